// PBX types 104 and 118: ordered check-in and check-out tasks, do-not-disturb tasks without a
// value at both, and the class of service last, through the restriction routine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_nortel.h"
#include "switch_driver_test.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

namespace {

using NortelDriver = ROOMTEST::SwitchDriverTest;

// Server 1 of the fixtures: "checkincode" "2", "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
TEST_F(NortelDriver, Requests) {
    // Type 118: check-in posts 10, then the name (4) when the name changes or a language is given,
    // then vip (14), then DND as action 1 with no value, then the check-in code. Inside a move it
    // stops after the name and vip.
    PBXLinkNortel driver(118, kLogId);
    // On update, any DND other than "0" posts dnd=1. Fields go in the order name, vip, DND, then
    // the value through restrictionSet. Value 9, MWI, maid status and moves post nothing.
    const std::vector<DriverCase> cases = {
        {"check-in: dnd without a value, then the code", MSG_CHECK_IN, {{TAG_DND, "1"}},
         {"action=10 priority=50", "action=1", "action=5 group=2"}},
        {"check-in with name and vip", MSG_CHECK_IN, {{TAG_NAME_CHANGED, "1"}, {TAG_VIP, "1"}},
         {"action=10 priority=50", "action=4", "action=14", "action=1", "action=5 group=2"}},
        {"check-in: language sends the name", MSG_CHECK_IN, {{TAG_LANGUAGE, "3"}},
         {"action=10 priority=50", "action=4", "action=1", "action=5 group=2"}},
        {"check-in of a move: no dnd, no code", MSG_CHECK_IN,
         {{TAG_PART_OF_MOVE, "1"}, {TAG_NAME_CHANGED, "1"}, {TAG_VIP, "1"}},
         {"action=10 priority=50", "action=4", "action=14"}},
        {"check-out", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=11 priority=50", "action=4", "action=1", "action=5 group=3"}},
        {"update: dnd 0", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1"}},
        {"update: dnd 1", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=1 dnd=1"}},
        {"update: a valid value through the restriction routine", MSG_UPDATE, {{TAG_COS, "6"}},
         {"action=5 group=6"}},
        {"update: an invalid value", MSG_UPDATE, {{TAG_COS, "9"}}, {}},
        {"update: everything, the value last", MSG_UPDATE,
         {{TAG_COS, "1"}, {TAG_DND, "2"}, {TAG_VIP, "1"}, {TAG_LANGUAGE, "1"}},
         {"action=4", "action=14", "action=1 dnd=1", "action=5 group=1"}},
        {"update: no mwi or maid status", MSG_UPDATE, {{TAG_MWI, "1"}, {TAG_MAID_STATUS, "1"}}, {}},
        {"move is not sent", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {}},
        {"room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7200"}}, {}, false},
        {"check-out without a profile: still true", MSG_CHECK_OUT, {{TAG_PROFILE_ID, ""}}, {}},
        {"check-in without a profile: still true", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}},
    };
    RunCases(driver, cases);
    // The last restriction posted was group 1 in the "everything" case. No later case posts one,
    // so the room's phone state holds "1".
    EXPECT_EQ(PhoneState(room), "1");
    EXPECT_TRUE(Traced("PBXLinkNortel::checkIn("));
    EXPECT_TRUE(Traced("PBXLinkNortel::checkOut("));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
}

TEST_F(NortelDriver, WithoutStayCodes) {
    // With empty codes on server 1, neither check-in nor check-out posts action 5, so no phone
    // state is written for the room.
    NoStayCodes();
    PBXLinkNortel driver(104, kLogId);
    RunCases(driver, {{"plain check-in", MSG_CHECK_IN, {}, {"action=10 priority=50", "action=1"}},
                      {"check-out", MSG_CHECK_OUT, {}, {"action=11 priority=50", "action=4", "action=1"}}});
    EXPECT_EQ(PhoneState(room), "<none>");
}

}  // namespace
