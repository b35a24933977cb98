// The Grandstream driver: check-in also inside a move, the check-out code before the check-out,
// the move task with its information line, a name task on every update, and its own
// restriction routine.
// Fixtures: server 1 has "checkincode" "2", "checkoutcode" " 3 " and phone codes 1, 2, 3 and 6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_grandstream.h"
#include "stay_harness.h"

using namespace PELMORA::HOSTEL;
using STAYTEST::DriverCase;
using STAYTEST::MSG_UPDATE;

namespace {

class GrandstreamDriver : public STAYTEST::StayHarness {};

// A check-in posts the check-in task and then the check-in code (2) as a restriction; inside a
// move it posts no code. A check-out posts the check-out code (3) before the check-out task,
// inside a move or not. Room 7999 (not found) and 7200 (not a room mailbox) return false with no
// tasks.
TEST_F(GrandstreamDriver, CheckInAndCheckOut) {
    PBXLinkGrandstream driver(130, kLogId);
    RunCases(driver, {
        {"check-in, then the check-in code", MSG_CHECK_IN, {}, {"action=10", "action=5 group=2"}},
        {"check-in inside a move: no code", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=10"}},
        {"check-out: the code first", MSG_CHECK_OUT, {}, {"action=5 group=3", "action=11"}},
        {"check-out inside a move: the same", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=5 group=3", "action=11"}},
        {"check-in, room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
        {"check-out, not a room mailbox", MSG_CHECK_OUT, {{TAG_ROOM, "7200"}}, {}, false},
    });
    EXPECT_TRUE(Traced("PBXLinkGrandstream::checkOut("));

    // The codes go through the driver's own restriction routine.
    Replace("hostel", "1", R"({"_id": "1", "checkincode": "8", "checkoutcode": "3", "phone": [{"pbxvalue": "3"}]})");
    // Only 3 is a phone code now. The check-in task still goes out, but restrictionSet refuses 8,
    // so no code task follows.
    RunChecked(driver, {"check-in code that is no phone code", MSG_CHECK_IN, {}, {"action=10"}});
    EXPECT_TRUE(Traced("PBXLinkGrandstream::restrictionSet("));
    EXPECT_TRUE(Traced("Phone restriction value [8] is not valid."));
}

TEST_F(GrandstreamDriver, Move) {
    PBXLinkGrandstream driver(130, kLogId);
    // With an empty profile the move post fails with error 3 and no success line is traced, yet
    // the case still expects the call to return true.
    RunChecked(driver, {"move without profile", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_PROFILE_ID, ""}}, {}});
    EXPECT_TRUE(Traced("PBXLinkGrandstream::move("));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
    EXPECT_TRUE(NotTraced("Posted room move"));

    // A posted move traces its source and destination. A missing source (7999) or destination
    // (7200) returns false and posts nothing.
    RunCases(driver, {
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"source missing", MSG_MOVE, {{TAG_ROOM, "7999"}, {TAG_DESTINATION, "7102"}}, {}, false},
        {"destination missing", MSG_MOVE, {{TAG_DESTINATION, "7200"}}, {}, false},
    });
    EXPECT_TRUE(Traced("Posted room move to pbxlink, from 7101 to 7102."));
    EXPECT_TRUE(Traced("Could not find destination room mailbox [7200]."));
}

TEST_F(GrandstreamDriver, Update) {
    PBXLinkGrandstream driver(130, kLogId);
    // Every update posts a name task, even with no change or with TAG_NAME_CHANGED "0". DND, VIP,
    // MWI and maid status add nothing. A valid class of service adds its restriction task after
    // the name task, and a refused one (9) leaves just the name task.
    RunCases(driver, {
        {"a name task without any change", MSG_UPDATE, {}, {"action=4"}},
        {"no dnd, vip, message-waiting or maid-status task", MSG_UPDATE,
         {{TAG_DND, "1"}, {TAG_VIP, "1"}, {TAG_MWI, "1"}, {TAG_MAID_STATUS, "1"}, {TAG_NAME_CHANGED, "0"}},
         {"action=4"}},
        {"class of service after the name", MSG_UPDATE, {{TAG_COS, "6"}}, {"action=4", "action=5 group=6"}},
        {"refused class of service", MSG_UPDATE, {{TAG_COS, "9"}}, {"action=4"}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}}, {}, false},
    });

    // Two updates, two name tasks.
    ClearTasks();
    // Sending the same request twice must post twice: updates are not merged. Each task raises one
    // signal on p1.
    const PLUTIL::TagMessage request = Request(MSG_UPDATE, {});
    EXPECT_TRUE(driver.update(request));
    EXPECT_TRUE(driver.update(request));
    EXPECT_EQ(Tasks(), (std::vector<std::string>{"action=4", "action=4"}));
    EXPECT_EQ(Signals("p1"), 2);
}

// Calls restrictionSet directly, in order, with the state carried from case to case. A value
// outside the phone codes, an empty value or an unknown mailbox returns false and posts nothing. A
// phone code posts one task and records the value both in the phone state and in room.restrict.
// The last case shows a refused 4 leaving the earlier 6 in place.
TEST_F(GrandstreamDriver, Restriction) {
    struct Case {
        const char* name;
        const char* room;
        const char* value;
        bool result;
        std::vector<std::string> tasks;
        const char* phoneState;
        const char* restrict;
    };
    const std::vector<Case> cases = {
        {"not a phone code", "7101", "9", false, {}, "<none>", "1"},
        {"empty value", "7101", "", false, {}, "<none>", "1"},
        {"no such mailbox", "7999", "2", false, {}, "<none>", "<missing>"},
        {"a phone code", "7101", "6", true, {"action=5 group=6"}, "6", "6"},
        {"no change after a refused value", "7101", "4", false, {}, "6", "6"},
    };
    PBXLinkGrandstream driver(130, kLogId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTasks();
        EXPECT_EQ(driver.restrictionSet(c.room, "p1", c.value), c.result);
        EXPECT_EQ(Tasks(), c.tasks);
        EXPECT_EQ(PhoneState(c.room), c.phoneState);
        EXPECT_EQ(FieldText(StoredMailbox(c.room), "room.restrict"), c.restrict);
    }
    EXPECT_TRUE(Traced("PBXLinkGrandstream::restrictionSet("));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
    EXPECT_TRUE(Traced("Could not find room mailbox [7999]."));
}

}  // namespace
