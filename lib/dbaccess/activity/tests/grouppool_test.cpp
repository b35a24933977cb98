// The lease on a tenant's pool of group mailboxes against the database stand-in.
#include "dbaccess/grouppool.h"

#include <chrono>
#include <memory>
#include <thread>

#include "tasks_testutil.h"

using namespace DBACCESS;
using namespace std::chrono_literals;

namespace {

class GroupPoolLeaseTest : public ACTIVITYTEST::ActivityDbTest {
protected:
    std::string Lease(const std::string& tenant) { return raw_->FindOne("grouppool", R"({"_id": ")" + tenant + R"("})"); }
    std::string OwnerOf(const std::string& tenant) { return ACTIVITYTEST::TextOf(Lease(tenant), "owner"); }
};

}  // namespace

// One run at a time holds a tenant's lease; other tenants' leases are apart; the document is
// there only while it is held.
TEST_F(GroupPoolLeaseTest, OneRunAtATimeHoldsATenantsLease) {
    auto first = std::make_unique<GroupPoolLease>("t1");
    ASSERT_TRUE(first->held()) << first->why();
    EXPECT_NE(OwnerOf("t1"), "");
    {
        GroupPoolLease busy("t1", GroupPoolLease::kLease, 200ms);
        EXPECT_FALSE(busy.held());
        EXPECT_EQ(busy.why(), "other runs held it for 200 ms");
        GroupPoolLease other("t2");
        EXPECT_TRUE(other.held()) << other.why();
    }
    EXPECT_EQ(Lease("t2"), "");
    EXPECT_NE(Lease("t1"), "") << "kept by its holder";

    // A run waiting for it gets it once it is given back.
    bool waited = false;
    std::thread waiting([&] {
        GroupPoolLease second("t1", GroupPoolLease::kLease, 10s);
        waited = second.held();
    });
    std::this_thread::sleep_for(100ms);
    first.reset();
    waiting.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(Lease("t1"), "");
}

// A lease whose owner stays the same for the lease's time belongs to a run that died: it is taken
// over. One this process could not give back is taken over by its next run at once.
TEST_F(GroupPoolLeaseTest, ALeaseLeftBehindIsTakenOver) {
    raw_->Insert("grouppool", R"({"_id": "t1", "owner": "a run that died", "taken": "20261215000000000"})");
    const auto start = std::chrono::steady_clock::now();
    {
        GroupPoolLease lease("t1", 300ms, 10s);
        ASSERT_TRUE(lease.held()) << lease.why();
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        EXPECT_NE(OwnerOf("t1"), "a run that died");
    }
    EXPECT_EQ(Lease("t1"), "");

    std::string owner;
    {
        GroupPoolLease lease("t1");
        ASSERT_TRUE(lease.held()) << lease.why();
        owner = OwnerOf("t1");
        raw_->FailCommandWith("delete", 2, 1);
    }
    raw_->FailPointOff();
    EXPECT_EQ(OwnerOf("t1"), owner) << "not given back";
    {
        // A take-over the database fails leaves it for the next run of the process.
        raw_->FailCommandWith("update", 2, 1);
        GroupPoolLease failed("t1", GroupPoolLease::kLease, 1s);
        raw_->FailPointOff();
        EXPECT_FALSE(failed.held());
        EXPECT_EQ(OwnerOf("t1"), owner);
    }
    GroupPoolLease next("t1", GroupPoolLease::kLease, 1s);
    EXPECT_TRUE(next.held()) << next.why();
    EXPECT_NE(OwnerOf("t1"), owner);
}

// A database that fails the lease's write or read: the lease is not held, and says why.
TEST_F(GroupPoolLeaseTest, ADatabaseFailureIsNoLease) {
    for (const char* command : {"insert", "find"}) {
        SCOPED_TRACE(command);
        GroupPoolLease holder("t1");
        ASSERT_TRUE(holder.held());
        raw_->FailCommandWith(command, 2, 1);
        // The insert fails outright; or it finds the lease taken and its read fails.
        GroupPoolLease lease("t1", GroupPoolLease::kLease, 1s);
        raw_->FailPointOff();
        EXPECT_FALSE(lease.held());
        EXPECT_EQ(lease.why().rfind("the database failed: ", 0), 0u) << lease.why();
    }
}
