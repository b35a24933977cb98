// A run whose write under the group pool lease is held back past the lease time, while other runs
// take the lease over and decide: the late write changes nothing, even where it finds the
// document as the run read it (unchanged, or changed and back again), and the late run answers a
// database failure.
//
// Each row forces one late write with the runs of GroupLeaseLostTest (the short lease, R1 through
// the proxy), R2 going through a proxy of its own as well.

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "grouphold_fixture.h"

using namespace std::chrono_literals;
using GROUPHOLD::GroupLeaseLostTest;
using GROUPHOLD::GroupRun;
using GROUPHOLD::kAnswerWait;
using GROUPHOLD::kHoldLimit;
using GROUPHOLD::kShortLease;
using GROUPHOLD::Sorted;
using TESTSUPPORT::MongoHoldProxy;

namespace {

class GroupFenceTest;

struct FenceCase {
    const char* name;
    // Lays the ground and runs the lines, up to R1's late write held back; the other runs'
    // answers go to others.
    void (GroupFenceTest::*force)();
    std::vector<std::string> others;  // the other runs' answers, in order
    const char* lateRoom;             // R1's room
    std::vector<std::string> handedBack;  // back in the pool, listing no room
    const char* tourOn;  // the one mailbox named "Tour"; nullptr: none
    std::vector<std::string> tourMembers;
    std::vector<std::string> asLaid;
};

void PrintTo(const FenceCase& c, std::ostream* out) { *out << c.name; }

class GroupFenceTest : public GroupLeaseLostTest, public ::testing::WithParamInterface<FenceCase> {
public:
    void JoinByNameOnTheEmptiedGroup();
    void JoinByNameDecidedAgain();
    void ClaimAfterAJoinByNumberAndItsCheckOut();
    void RenameAfterTheTakeOver();

protected:
    std::unique_ptr<MongoHoldProxy> proxy2;
    std::vector<std::string> others;

    // R2 is started anew through proxy2.
    void SetUp() override {
        GroupLeaseLostTest::SetUp();
        if (HasFatalFailure()) return;
        proxy2 = std::make_unique<MongoHoldProxy>(server->address());
        r2 = std::make_unique<GroupRun>(std::vector<std::string>{
            "--registry", RegistryThrough(*proxy2, "through-proxy2.ini"), "--lease-ms", kShortLease});
        ASSERT_NO_FATAL_FAILURE(GROUPHOLD::ExpectReady(*r2));
    }

    void TearDown() override {
        if (proxy2) proxy2->letGo();
        r2.reset();
        proxy2.reset();
        GroupLeaseLostTest::TearDown();
    }

    // R1 runs the line with its next count updates of the collection held; true once the first is.
    bool SendR1Held(const std::string& line, const std::string& collection, int count = 1) {
        proxy->holdNext("update", collection, count, kHoldLimit);
        return r1->send(line) && proxy->waitHeld(10s);
    }
    // R2's next taking of the lease held.
    void HoldR2Lease() { proxy2->holdNext("findAndModify", "grouppool", 1, kHoldLimit); }
    void LetR2Go() { proxy2->letGo(); }
    // True once R1 had that many commands held.
    bool WaitR1HeldCount(std::size_t count) {
        for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(10ms))
            if (proxy->heldLog().size() >= count && proxy->heldNow() > 0) return true;
        return false;
    }
    // The run's answer to a line sent before.
    static std::string AnswerOf(GroupRun& run) {
        std::string answer;
        return run.answer(kAnswerWait, answer) ? answer : "<no answer>";
    }

    // A pool mailbox as its group's last check-out hands it back: named "Group <number>", in the
    // directory, not assigned, of tenant t1's pool, its group listing no room.
    void ExpectHandedBack(const std::string& number) {
        SCOPED_TRACE("handed back " + number);
        const auto back = StoredMailbox(number);
        EXPECT_EQ(FieldText(back, "name.first_display"), "Group " + number);
        EXPECT_EQ(FieldText(back, "directory"), "true");
        const std::string assigned = FieldText(back, "last_assigned");
        EXPECT_TRUE(assigned.empty() || assigned == "<missing>") << assigned;
        EXPECT_EQ(FieldText(back, "tenantid"), "t1");
        EXPECT_EQ(FieldText(back, "assign_how"), "1");
        EXPECT_EQ(Members(number), std::vector<std::string>{});
    }
};

// "Tour" in 900 lists 5001. R2 checks 5001 out: the group is emptied without the lease, then R2's
// taking of the lease for the hand-back is held. R1 joins "Tour" by name under the lease, reads the
// emptied group, and its member write (guarded on no members) is held with its renewals. R2 takes
// the lease over and hands 900 back; R1's member write arrives last.
void GroupFenceTest::JoinByNameOnTheEmptiedGroup() {
    TourIn900();
    HoldR2Lease();
    ASSERT_TRUE(r2->send("leave 5001"));
    ASSERT_TRUE(proxy2->waitHeld(10s)) << "R2 took no lease";
    ASSERT_EQ(Members("900"), std::vector<std::string>{});
    ASSERT_TRUE(SendR1Held("join 5002 Tour", "group")) << "R1 wrote no group";
    HoldRenewals();
    LetR2Go();
    others.push_back(AnswerOf(*r2));
}

// As above, but R1's first member write (guarded on 5001 listed) is held while R2 empties the
// group, so it is refused; R1 decides again on the emptied group and its second write is held.
void GroupFenceTest::JoinByNameDecidedAgain() {
    TourIn900();
    ASSERT_TRUE(SendR1Held("join 5002 Tour", "group", 2)) << "R1 wrote no group";
    HoldR2Lease();
    ASSERT_TRUE(r2->send("leave 5001"));
    ASSERT_TRUE(proxy2->waitHeld(10s)) << "R2 took no lease";
    ASSERT_EQ(Members("900"), std::vector<std::string>{});
    proxy->release();
    ASSERT_TRUE(WaitR1HeldCount(2)) << "R1 did not write the group again";
    HoldRenewals();
    LetR2Go();
    others.push_back(AnswerOf(*r2));
}

// R1 takes 900 for "Tour" (groups stored without members): the rename lands, the claim of the
// group (guarded on no members) is held with the renewals. R2 joins 900 by its number and checks
// out, which empties the group again, takes the lease over and hands 900 back.
void GroupFenceTest::ClaimAfterAJoinByNumberAndItsCheckOut() {
    LayPool(true);
    ASSERT_TRUE(SendR1Held("join 5001 Tour", "group")) << "R1 claimed no group";
    HoldRenewals();
    others.push_back(Run(*r2, "join 5003 900"));
    others.push_back(Run(*r2, "leave 5003"));
}

// 900 is in group "Old" listing 5009; R1 takes "Tour" from the pool, reads free 901 and its rename
// of 901 is held with the renewals. R2 checks 5009 out: it takes the lease over and hands 900
// back; R3 starts "Tour", in 900. Then R1's rename goes on, and its renewal half a second later.
void GroupFenceTest::RenameAfterTheTakeOver() {
    Delete("mailbox", R"({"_id": "900"})");
    GroupMailbox("900", R"(, "assign_how": 1, "directory": false, "last_assigned": "20261201000000000",
                            "name": {"first_display": "Old", "lc_first": "old"})");
    Group("900", {"5009"});
    Insert("mailbox", R"({"_id": "5009", "type": 5, "tenantid": "t1", "room": {"occupied": true}})");
    ASSERT_TRUE(SendR1Held("join 5001 Tour", "mailbox")) << "R1 renamed no mailbox";
    HoldRenewals();
    others.push_back(Run(*r2, "leave 5009"));
    others.push_back(Run(*r3, "join 5003 Tour"));
    proxy->releaseFirst();
    std::this_thread::sleep_for(500ms);
}

TEST_P(GroupFenceTest, ALateWriteUnderALostLeaseChangesNothing) {
    const FenceCase& c = GetParam();
    (this->*c.force)();
    if (HasFatalFailure()) return;
    const std::string a1 = ReleaseR1();
    std::string answers = "R1 \"" + a1 + "\"";
    for (const auto& answer : others) answers += ", \"" + answer + "\"";
    SCOPED_TRACE(answers);
    EXPECT_EQ(a1, "failed");
    EXPECT_EQ(others, c.others);
    EXPECT_EQ(GroupsOf(c.lateRoom), std::vector<std::string>{});
    for (const auto& number : c.handedBack) ExpectHandedBack(number);
    if (c.tourOn) {
        EXPECT_EQ(NamedAfter("Tour"), std::vector<std::string>{c.tourOn});
        EXPECT_EQ(Sorted(Members(c.tourOn)), c.tourMembers);
    } else {
        EXPECT_EQ(NamedAfter("Tour"), std::vector<std::string>{});
    }
    for (const auto& number : c.asLaid) ExpectFreeAsLaid(number);
    ExpectNoLeaseLeft();
}

const FenceCase kCases[] = {
    {"AJoinByNameOnTheGroupItsCheckOutEmptied", &GroupFenceTest::JoinByNameOnTheEmptiedGroup, {"left"}, "5002",
     {"900"}, nullptr, {}, {"901"}},
    {"AJoinByNameDecidedAgainOnTheEmptiedGroup", &GroupFenceTest::JoinByNameDecidedAgain, {"left"}, "5002", {"900"},
     nullptr, {}, {"901"}},
    {"ATakesClaimAfterAJoinByNumberAndItsCheckOut", &GroupFenceTest::ClaimAfterAJoinByNumberAndItsCheckOut,
     {"joined 900", "left"}, "5001", {"900"}, nullptr, {}, {"901"}},
    {"ATakesRenameAfterTheTakeOver", &GroupFenceTest::RenameAfterTheTakeOver, {"left", "joined 900"}, "5001", {},
     "900", {"5003"}, {"901"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, GroupFenceTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FenceCase>& info) { return info.param.name; });

}  // namespace
