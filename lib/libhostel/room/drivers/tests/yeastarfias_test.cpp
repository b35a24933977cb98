// The Yeastar FIAS driver: halves of a move ignored, check-in and check-out at priority 50 with
// the tenant's profile as fallback and no restriction, the move task, and name and DND updates.
// Fixtures: server 1 has check-in and check-out codes (never applied here); room 7501's tenant
// has profile "pmitel".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_yeastarfias.h"
#include "stay_harness.h"

using namespace PELMORA::HOSTEL;
using STAYTEST::DriverCase;
using STAYTEST::MSG_UPDATE;

namespace {

class YeastarFIASDriver : public STAYTEST::StayHarness {};

// Check-in and check-out apply no stay code here. Either half of a move returns true before any
// look-up, so the unknown rooms 7999 and 7998 leave no trace.
TEST_F(YeastarFIASDriver, CheckInAndCheckOut) {
    PBXLinkYeastarFIAS driver(137, kLogId);
    RunCases(driver, {
        {"check-in inside a move, unknown room: true at once", MSG_CHECK_IN,
         {{TAG_ROOM, "7999"}, {TAG_PART_OF_MOVE, "1"}}, {}},
        {"check-out inside a move, unknown room: true at once", MSG_CHECK_OUT,
         {{TAG_ROOM, "7998"}, {TAG_PART_OF_MOVE, "1"}}, {}},
        {"check-in: no check-in code", MSG_CHECK_IN, {}, {"action=10 priority=50"}},
        {"check-out: no check-out code", MSG_CHECK_OUT, {}, {"action=11 priority=50"}},
        {"check-in without profile: the tenant's", MSG_CHECK_IN, {{TAG_ROOM, "7501"}, {TAG_PROFILE_ID, ""}},
         {"action=10 mailbox=7501 taskref=pmitel priority=50"}},
        {"check-out without profile, tenant without one", MSG_CHECK_OUT, {{TAG_ROOM, "7601"}, {TAG_PROFILE_ID, ""}},
         {}},
        {"check-in of a room of server 0: no notice", MSG_CHECK_IN, {{TAG_ROOM, "7401"}},
         {"action=10 mailbox=7401 priority=50"}},
        {"check-out, room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7200"}}, {}, false},
    });
    // One snapshot of the trace serves every search below.
    const std::string trace = TraceNow();
    EXPECT_EQ(trace.find("[7999]"), std::string::npos);
    EXPECT_EQ(trace.find("[7998]"), std::string::npos);
    // Room 7401 of server 0 passes without the server notice because these stay tasks read no
    // server.
    EXPECT_EQ(trace.find("PMS server id not configured"), std::string::npos);
    EXPECT_NE(trace.find("PBXLinkYeastarFIAS::checkOut("), std::string::npos);
    // In the 7601 case the tenant has no profile, so the post refuses the empty profile id with 3.
    EXPECT_NE(trace.find("Unable to post change to pbxlink for 7601 : error 3."), std::string::npos);
    EXPECT_NE(trace.find("Could not find room mailbox [7200]."), std::string::npos);
}

// Unlike check-in and check-out, a move with an empty profile tag takes no tenant fallback, so its
// post for source 7101 fails with error 3.
TEST_F(YeastarFIASDriver, Move) {
    PBXLinkYeastarFIAS driver(137, kLogId);
    RunCases(driver, {
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move without profile: no fallback", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_PROFILE_ID, ""}}, {}},
        {"move from a room of server 0", MSG_MOVE, {{TAG_ROOM, "7401"}, {TAG_DESTINATION, "7101"}},
         {"action=12 tomailbox=7101 mailbox=7401"}},
        {"source missing", MSG_MOVE, {{TAG_ROOM, "7999"}, {TAG_DESTINATION, "7102"}}, {}, false},
        {"destination missing", MSG_MOVE, {{TAG_DESTINATION, ""}}, {}, false},
    });
    EXPECT_TRUE(Traced("PBXLinkYeastarFIAS::move("));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
    // The source 7401 of server 0 gives the notice, and the move is still posted, from mailbox
    // 7401 to 7101.
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("Could not find source room mailbox [7999]."));
    // An empty destination tag is reported as a missing destination with an empty name.
    EXPECT_TRUE(Traced("Could not find destination room mailbox []."));
}

// Only a name change and a DND value make tasks: the name as action 4 before DND as action 1. The
// DND task text is the same for 0, 1 and 2 and carries no dnd key. Class of service and maid
// status make no task.
TEST_F(YeastarFIASDriver, Update) {
    PBXLinkYeastarFIAS driver(137, kLogId);
    // The first case is refused before any server read, so room 7401 gives no server notice.
    RunCases(driver, {
        {"neither name nor dnd: refused, no notice", MSG_UPDATE, {{TAG_ROOM, "7401"}, {TAG_VIP, "1"}}, {}, false},
        {"dnd 0: no dnd key", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1"}},
        {"dnd 1: still no dnd key", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=1"}},
        {"name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"name and dnd", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}, {TAG_DND, "2"}}, {"action=4", "action=1"}},
        {"class of service and maid status are not this driver's", MSG_UPDATE,
         {{TAG_COS, "2"}, {TAG_MAID_STATUS, "1"}, {TAG_DND, "0"}}, {"action=1"}},
        {"no profile: no fallback", MSG_UPDATE, {{TAG_ROOM, "7501"}, {TAG_PROFILE_ID, ""}, {TAG_DND, "1"}}, {}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_DND, "1"}}, {}, false},
    });
    EXPECT_TRUE(Traced("PBXLinkYeastarFIAS::update("));
    EXPECT_TRUE(Traced("No change to DND status or guest name indicated for [7401]; nothing to do."));
    EXPECT_TRUE(NotTraced("PMS server id not configured for room [7401]"));
    // For room 7501 with an empty profile tag, the update keeps the profile empty, unlike
    // check-in, and the post fails.
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7501 : error 3."));
}

}  // namespace
