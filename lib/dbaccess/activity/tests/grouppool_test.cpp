// The lease on a tenant's pool of group mailboxes against the database stand-in.
#include "dbaccess/grouppool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "traced_testutil.h"

using namespace DBACCESS;
using namespace std::chrono_literals;

namespace {

// While it lives no thread can be made by the thread that made it: that thread loses the
// capabilities that lift the limit on processes, and the process runs as another real user whose
// limit is one. Root only; made() tells whether it could be set up.
class NoNewThreads {
public:
    NoNewThreads() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (geteuid() != 0 || syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_SYS_RESOURCE, CAP_SYS_ADMIN}) lowered[cap / 32].effective &= ~(1u << (cap % 32));
        if (getrlimit(RLIMIT_NPROC, &limit_) != 0) return;
        const rlimit one{1, limit_.rlim_max};
        if (setresuid(65534, -1, -1) != 0) return;
        made_ = setrlimit(RLIMIT_NPROC, &one) == 0 && syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~NoNewThreads() {
        syscall(SYS_capset, &header_, saved_);
        setrlimit(RLIMIT_NPROC, &limit_);
        setresuid(0, -1, -1);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;
    bool made() const { return made_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    rlimit limit_{};
    bool made_ = false;
};

class GroupPoolLeaseTest : public ACTIVITYTEST::TracedDbTest {
protected:
    void TearDown() override {
        GroupPoolLease::SetDefaultLease(GroupPoolLease::kLease);
        TracedDbTest::TearDown();
    }
    std::string Lease(const std::string& tenant) { return raw_->FindOne("grouppool", R"({"_id": ")" + tenant + R"("})"); }
    std::string OwnerOf(const std::string& tenant) { return ACTIVITYTEST::TextOf(Lease(tenant), "owner"); }
    std::string RenewedOf(const std::string& tenant) { return ACTIVITYTEST::TextOf(Lease(tenant), "renewed"); }
    // A time of the stored lease in milliseconds since the epoch; -1 when it is no date.
    int64_t DateOf(const std::string& tenant, const std::string& key) {
        const std::string v = dbtest::FieldOf(Lease(tenant), key);
        const std::string head = "{ \"v\" : { \"$date\" : { \"$numberLong\" : \"";
        if (v.compare(0, head.size(), head) != 0) return -1;
        return std::strtoll(v.c_str() + head.size(), nullptr, 10);
    }
    // Extended JSON of a date that many milliseconds from now.
    static std::string DateFromNow(int64_t ms) {
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        return R"({"$date": {"$numberLong": ")" + std::to_string(now + ms) + R"("}})";
    }
    // The threads of this process.
    static std::size_t Threads() {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    }
    // Asks the lease for its limit as writes do, every 20 ms for that long.
    static void WorkUnder(const GroupPoolLease& lease, std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            lease.WriteLimit();
            std::this_thread::sleep_for(20ms);
        }
    }
    // Another run's change of the stored lease, as its take-over or its renewal makes it.
    static void SetLease(dbtest::RawClient& client, const std::string& tenant, const std::string& setJson) {
        client.Command("corvel", R"({"update": "grouppool", "updates": [{"q": {"_id": ")" + tenant +
                                     R"("}, "u": {"$set": )" + setJson + "}}]}");
    }
    // Waits up to 10 s for the condition.
    template <class Condition>
    static bool Eventually(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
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
// over. One this process could not give back, with nothing written under it, is taken over by its
// next run at once.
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
        raw_->FailCommandWith("findAndModify", 2, 2);
        GroupPoolLease failed("t1", GroupPoolLease::kLease, 1s);
        raw_->FailPointOff();
        EXPECT_FALSE(failed.held());
        EXPECT_EQ(OwnerOf("t1"), owner);
    }
    GroupPoolLease next("t1", GroupPoolLease::kLease, 1s);
    EXPECT_TRUE(next.held()) << next.why();
    EXPECT_NE(OwnerOf("t1"), owner);
}

// A lease left by a hold that wrote under it is taken over only once its end and the grace have
// passed on the server's clock, as any other: a write of that hold may still be on its way.
TEST_F(GroupPoolLeaseTest, ALeaseLeftAfterAWriteIsTakenOverOnlyOnceItsEndAndGracePass) {
    int64_t leftEnd = 0;
    {
        GroupPoolLease lease("t1", 600ms, 1s);
        ASSERT_TRUE(lease.held()) << lease.why();
        EXPECT_NE(lease.WriteLimit(), Poco::Timestamp(0));
        leftEnd = DateOf("t1", "expires");
        raw_->FailCommandWith("delete", 2, 1);
    }
    raw_->FailPointOff();
    ASSERT_GT(leftEnd, 0) << "not given back";
    GroupPoolLease next("t1", 600ms, 3s);
    ASSERT_TRUE(next.held()) << next.why();
    EXPECT_GE(DateOf("t1", "taken"), leftEnd + 60) << Lease("t1");
}

// A take-over waits a grace past the stored end on the server's clock: a tenth of the lease, a
// second at most.
TEST_F(GroupPoolLeaseTest, ATakeOverWaitsTheGracePastTheEnd) {
    for (const auto lease : {10000ms, 2000ms}) {
        SCOPED_TRACE(lease.count());
        raw_->Command("corvel", R"({"delete": "grouppool", "deletes": [{"q": {}, "limit": 0}]})");
        raw_->Insert("grouppool", R"({"_id": "t1", "owner": "a run that died", "expires": )" + DateFromNow(-100) + "}");
        const int64_t end = DateOf("t1", "expires");
        GroupPoolLease waiter("t1", lease, 5s);
        ASSERT_TRUE(waiter.held()) << waiter.why();
        const int64_t grace = std::min<int64_t>(1000, lease.count() / 10);
        EXPECT_GE(DateOf("t1", "taken"), end + grace) << Lease("t1");
        EXPECT_LT(DateOf("t1", "taken"), end + grace + 600) << Lease("t1");
    }
}

// A reply that says the lease's write was made but not as durably as asked (a write concern
// error) is a failure: the take is no lease, and a renewal moves no end.
TEST_F(GroupPoolLeaseTest, AWriteConcernErrorIsAFailure) {
    const std::string failNext =
        R"({"configureFailPoint": "failCommand", "mode": {"times": 1}, "data": {"failCommands": ["findAndModify"],
            "writeConcernError": {"code": 64, "errmsg": "waiting for replication timed out"}}})";
    raw_->Command("admin", failNext);
    {
        GroupPoolLease lease("t1", GroupPoolLease::kLease, 1s);
        EXPECT_FALSE(lease.held());
        EXPECT_EQ(lease.why(), "the database failed: waiting for replication timed out");
    }
    raw_->FailPointOff();
    // It was stored: the next run of the process takes it over at once, nothing was written.
    GroupPoolLease next("t1", 3s, 1s);
    ASSERT_TRUE(next.held()) << next.why();
    const Poco::Timestamp firstEnd = next.WriteLimit();
    const int64_t storedEnd = DateOf("t1", "expires");
    raw_->Command("admin", failNext);
    // The first renewal, due at a third of the lease, is made but fails; the next is due a
    // second later.
    std::this_thread::sleep_for(1050ms);
    next.WriteLimit();
    EXPECT_TRUE(Eventually([&] { return DateOf("t1", "expires") > storedEnd; })) << Lease("t1");
    EXPECT_EQ(next.WriteLimit(), firstEnd);
    EXPECT_TRUE(Eventually([&] { return next.WriteLimit() > firstEnd; }));
    EXPECT_FALSE(next.lost());
}

// A hold that only reads, for several lease times, renews its lease as one that writes does; a
// hold that stops making calls renews nothing, and its lease is taken over once it has ended.
TEST_F(GroupPoolLeaseTest, AHoldRenewsWhileItMakesDatabaseCallsOfAnyKind) {
    auto holder = std::make_unique<GroupPoolLease>("t1", 300ms, 1s);
    ASSERT_TRUE(holder->held()) << holder->why();
    const int64_t firstEnd = DateOf("t1", "expires");
    MongoDBBase reader("mailbox");
    Poco::MongoDB::Document all;
    const auto readUntil = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < readUntil) {
        reader.FindDocuments(all);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(holder->renewing());
    EXPECT_FALSE(holder->lost());
    EXPECT_GT(DateOf("t1", "expires"), firstEnd + 700) << Lease("t1");
    {
        GroupPoolLease busy("t1", 300ms, 100ms);
        EXPECT_FALSE(busy.held());
    }

    // Stalled: no call for a lease time and more. Another run takes it over; the holder learns it
    // at its next call's renewal.
    const std::string owner = OwnerOf("t1");
    GroupPoolLease other("t1", 10s, 3s);
    ASSERT_TRUE(other.held()) << other.why();
    EXPECT_NE(OwnerOf("t1"), owner);
    EXPECT_TRUE(Eventually([&] {
        reader.FindDocuments(all);
        return holder->lost();
    }));
    EXPECT_EQ(holder->WriteLimit(), Poco::Timestamp(0));
    holder.reset();
    EXPECT_NE(Lease("t1"), "") << "the old holder gave back the new one's lease";
}

// A hold that ends before its first renewal is due starts no thread and opens no connection.
TEST_F(GroupPoolLeaseTest, AShortHoldStartsNoThreadAndOpensNoConnection) {
    { GroupPoolLease warm("t1"); }  // the holder's connection, kept by the pool
    const std::size_t threads = Threads();
    const std::size_t connections = ConnectionPool().Size();
    for (int i = 0; i < 20; ++i) {
        GroupPoolLease lease("t1", 3s, 1s);
        ASSERT_TRUE(lease.held()) << lease.why();
        lease.WriteLimit();
        EXPECT_FALSE(lease.renewing());
        EXPECT_EQ(Threads(), threads);
    }
    EXPECT_EQ(ConnectionPool().Size(), connections);
    EXPECT_EQ(Lease("t1"), "");
}

// A lease whose keep-alive cannot start (no thread can be made) is given back and lost: nothing is
// written under it any more.
TEST_F(GroupPoolLeaseTest, ALeaseWhoseKeepAliveCannotStartIsGivenBack) {
    GroupPoolLease lease("t1", 300ms, 1s);
    ASSERT_TRUE(lease.held()) << lease.why();
    std::this_thread::sleep_for(150ms);
    Poco::Timestamp limit;
    {
        NoNewThreads none;
        if (!none.made()) GTEST_SKIP() << "threads can be limited by root only";
        EXPECT_THROW(std::thread([] {}).join(), std::system_error);
        limit = lease.WriteLimit();
    }
    EXPECT_EQ(limit, Poco::Timestamp(0));
    EXPECT_TRUE(lease.lost());
    EXPECT_FALSE(lease.renewing());
    EXPECT_EQ(Lease("t1"), "") << "given back";
    EXPECT_TRUE(Traced("The group pool lease of tenant t1 could not be kept")) << TraceNow();
}

// A lease whose end has passed on the server's clock is taken over at once, whatever its owner; one
// whose end is still to come is not, however long it stays the same.
TEST_F(GroupPoolLeaseTest, ALeaseIsTakenOverOnceItsEndPassesOnTheServersClock) {
    raw_->Insert("grouppool", R"({"_id": "t1", "owner": "a run that died", "renewed": )" + DateFromNow(-3000) +
                                  R"(, "expires": )" + DateFromNow(-1000) + "}");
    const auto start = std::chrono::steady_clock::now();
    {
        GroupPoolLease lease("t1", 5s, 3s);
        ASSERT_TRUE(lease.held()) << lease.why();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_NE(OwnerOf("t1"), "a run that died");
    }
    raw_->Insert("grouppool", R"({"_id": "t1", "owner": "a live run", "renewed": )" + DateFromNow(0) +
                                  R"(, "expires": )" + DateFromNow(60000) + "}");
    GroupPoolLease waiter("t1", 300ms, 1500ms);
    EXPECT_FALSE(waiter.held());
    EXPECT_EQ(OwnerOf("t1"), "a live run");
}

// A lease taken over under its holder: the holder's next renewal finds it lost and traces it; the
// holder renews and gives back nothing more, and the other run's lease stays.
TEST_F(GroupPoolLeaseTest, ALeaseTakenOverUnderItsHolderIsLost) {
    auto holder = std::make_unique<GroupPoolLease>("t1", 300ms, 1s);
    ASSERT_TRUE(holder->held()) << holder->why();
    EXPECT_FALSE(holder->lost());
    SetLease(*raw_, "t1", R"({"owner": "another run", "renewed": "20261215000000000"})");
    EXPECT_TRUE(Eventually([&] { return holder->WriteLimit() == Poco::Timestamp(0) && holder->lost(); }));
    EXPECT_TRUE(Traced("The group pool lease of tenant t1 was taken over by another run.")) << TraceNow();
    holder.reset();
    EXPECT_EQ(OwnerOf("t1"), "another run");
    EXPECT_EQ(RenewedOf("t1"), "20261215000000000");
}

// Writes under a lease that was taken over: the server refuses every one that reaches it after the
// lease's end on its clock, whichever document it touches, and says so apart from a changed one.
TEST_F(GroupPoolLeaseTest, WritesAfterATakeOverMatchNothing) {
    raw_->Insert("mailbox", R"({"_id": "900", "n": 0})");
    auto holder = std::make_unique<GroupPoolLease>("t1", 300ms, 1s);
    ASSERT_TRUE(holder->held()) << holder->why();
    MongoDBBase record("mailbox");
    record.fence = holder.get();
    Poco::MongoDB::Document selector;
    selector.add("_id", std::string("900"));
    Poco::MongoDB::Document::Ptr set = new Poco::MongoDB::Document();
    set->add("n", 1);
    Poco::MongoDB::Document update;
    update.add("$set", set);
    bool matched = false;
    std::string error;
    ASSERT_EQ(record.UpdateMatching(selector, update, matched, error, "test", __LINE__), DB_OK) << error;
    EXPECT_TRUE(matched);
    EXPECT_FALSE(record.fencedOut);

    // Stalled past its end (it asked for no renewal meanwhile); another run takes it over.
    std::this_thread::sleep_for(400ms);
    GroupPoolLease other("t1", 10s, 1s);
    ASSERT_TRUE(other.held()) << other.why();
    Poco::MongoDB::Document::Ptr late = new Poco::MongoDB::Document();
    late->add("n", 2);
    update = Poco::MongoDB::Document();
    update.add("$set", late);
    ASSERT_EQ(record.UpdateMatching(selector, update, matched, error, "test", __LINE__), DB_OK) << error;
    EXPECT_FALSE(matched);
    EXPECT_TRUE(record.fencedOut);
    ASSERT_EQ(record.DeleteMatching(selector, matched, error, "test", __LINE__), DB_OK) << error;
    EXPECT_FALSE(matched);
    EXPECT_TRUE(record.fencedOut);
    EXPECT_NE(raw_->FindOne("mailbox", R"({"_id": "900", "n": 1})"), "");

    // A write that matches nothing for another reason is not taken for a late one.
    MongoDBBase current("mailbox");
    current.fence = &other;
    Poco::MongoDB::Document gone;
    gone.add("_id", std::string("901"));
    ASSERT_EQ(current.UpdateMatching(gone, update, matched, error, "test", __LINE__), DB_OK) << error;
    EXPECT_FALSE(matched);
    EXPECT_FALSE(current.fencedOut);
    ASSERT_EQ(current.UpdateMatching(selector, update, matched, error, "test", __LINE__), DB_OK) << error;
    EXPECT_TRUE(matched);
    holder.reset();
    EXPECT_NE(Lease("t1"), "") << "the old holder gave back the new one's lease";
}

// A lease whose owner and renewal stay the same for the lease time is taken over (by a lease made
// without a lease time, which takes the default); one another run keeps renewing is not, until
// its renewals stop.
TEST_F(GroupPoolLeaseTest, ALeaseIsTakenOverOnlyOnceItsRenewalsStop) {
    GroupPoolLease::SetDefaultLease(300ms);
    EXPECT_EQ(GroupPoolLease::DefaultLease(), 300ms);
    raw_->Insert("grouppool", R"({"_id": "t1", "owner": "a run that died", "taken": "20261215000000000",
                                  "renewed": "20261215000000001"})");
    const auto start = std::chrono::steady_clock::now();
    {
        GroupPoolLease lease("t1");
        ASSERT_TRUE(lease.held()) << lease.why();
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        EXPECT_NE(OwnerOf("t1"), "a run that died");
        EXPECT_GT(DateOf("t1", "expires"), 0) << Lease("t1");
    }
    EXPECT_EQ(Lease("t1"), "");

    raw_->Insert("grouppool", R"({"_id": "t1", "owner": "a live run", "taken": "20261215000000000"})");
    std::atomic<bool> stop{false};
    std::thread renewing([&] {
        dbtest::RawClient client(server_->uri());
        for (int n = 0; !stop; ++n) {
            SetLease(client, "t1", R"({"renewed": ")" + std::to_string(n) + R"("})");
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_TRUE(Eventually([&] { return RenewedOf("t1") != ""; }));
    {
        GroupPoolLease waiter("t1", 300ms, 1500ms);
        EXPECT_FALSE(waiter.held());
        EXPECT_EQ(waiter.why(), "other runs held it for 1500 ms");
    }
    stop = true;
    renewing.join();
    EXPECT_EQ(OwnerOf("t1"), "a live run");
    GroupPoolLease after("t1", 300ms, 10s);
    EXPECT_TRUE(after.held()) << after.why();
    EXPECT_NE(OwnerOf("t1"), "a live run");
}

// A lease document whose owner or renewal is stored as no text, and stays the same for the lease
// time, is left as any other and is taken over.
TEST_F(GroupPoolLeaseTest, ALeaseStoredWithValuesThatAreNoTextIsTakenOverOnceItStaysTheSame) {
    for (const char* stored : {R"({"_id": "t1", "owner": "a run that died", "renewed": 5})",
                               R"({"_id": "t1", "owner": 7, "renewed": "20261215000000001"})"}) {
        SCOPED_TRACE(stored);
        raw_->Command("corvel", R"({"delete": "grouppool", "deletes": [{"q": {}, "limit": 0}]})");
        raw_->Insert("grouppool", stored);
        GroupPoolLease lease("t1", 300ms, 3s);
        EXPECT_TRUE(lease.held()) << lease.why();
    }
}
