// The Panasonic KX-NS driver: check-in and check-out at priority 50 ending with DND on, the name
// at check-out, the check-in code also inside a move, and message-waiting from the text count.
// Fixtures: server 1 has "checkincode" "2", "checkoutcode" " 3 " and phone codes 1, 2, 3 and 6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_panasonickxns.h"
#include "stay_harness.h"

using namespace PELMORA::HOSTEL;
using STAYTEST::DriverCase;
using STAYTEST::MSG_UPDATE;

namespace {

class PanasonicKXNSDriver : public STAYTEST::StayHarness {};

TEST_F(PanasonicKXNSDriver, CheckInAndCheckOut) {
    // Check-in posts 10, then the code, then DND on, whether or not a move is under way. Check-out
    // adds the name before the code. Without a profile each post fails and is traced with error 3,
    // yet the call still returns true.
    PBXLinkPanasonicKXNS driver(123, kLogId);
    RunCases(driver, {
        {"check-in: 10, the check-in code, dnd on", MSG_CHECK_IN, {},
         {"action=10 priority=50", "action=5 group=2", "action=1 dnd=1"}},
        {"check-in inside a move: the same", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}},
         {"action=10 priority=50", "action=5 group=2", "action=1 dnd=1"}},
        {"check-out: 11, name, the check-out code, dnd on", MSG_CHECK_OUT, {},
         {"action=11 priority=50", "action=4", "action=5 group=3", "action=1 dnd=1"}},
        {"check-in, room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
        {"check-out without profile: posts fail, still true", MSG_CHECK_OUT, {{TAG_PROFILE_ID, ""}}, {}},
    });
    EXPECT_TRUE(Traced("PBXLinkPanasonicKXNS::checkOut("));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));

    // Server 1 keeps codes "2" and "3", which stay valid phone codes, but call accounting type 2
    // makes both check-in and check-out skip the code task.
    Replace("hostel", "1",
            R"({"_id": "1", "checkincode": "2", "checkoutcode": "3", "callaccttype": 2,
                "phone": [{"pbxvalue": "2", "pos": 0}, {"pbxvalue": "3", "pos": 1}]})");
    RunCases(driver, {
        {"check-in with call accounting: no code", MSG_CHECK_IN, {}, {"action=10 priority=50", "action=1 dnd=1"}},
        {"check-out with call accounting: no code", MSG_CHECK_OUT, {},
         {"action=11 priority=50", "action=4", "action=1 dnd=1"}},
    });
}

TEST_F(PanasonicKXNSDriver, Update) {
    PBXLinkPanasonicKXNS driver(123, kLogId);
    // Update reads the text count, not the MWI tag. A count of 0 posts action 2 with no mwi key,
    // and a count of 2 adds mwi=2. DND 1 posts action 1 with no dnd key. Whatever the tag order,
    // tasks go name, restriction, DND, then message-waiting.
    RunCases(driver, {
        {"nothing", MSG_UPDATE, {}, {}},
        {"message-waiting tag is not read", MSG_UPDATE, {{TAG_MWI, "1"}, {TAG_VIP, "1"}}, {}},
        {"text count 0: no mwi key", MSG_UPDATE, {{TAG_TEXT_COUNT, "0"}}, {"action=2"}},
        {"text count 2", MSG_UPDATE, {{TAG_TEXT_COUNT, "2"}}, {"action=2 mwi=2"}},
        {"dnd 1: no dnd key", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=1"}},
        {"name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"class of service", MSG_UPDATE, {{TAG_COS, "6"}}, {"action=5 group=6"}},
        {"refused class of service", MSG_UPDATE, {{TAG_COS, "9"}}, {}},
        {"everything in order", MSG_UPDATE,
         {{TAG_TEXT_COUNT, "3"}, {TAG_DND, "0"}, {TAG_COS, "1"}, {TAG_NAME_CHANGED, "1"}},
         {"action=4", "action=5 group=1", "action=1", "action=2 mwi=3"}},
        {"room of server 0", MSG_UPDATE, {{TAG_ROOM, "7401"}, {TAG_DND, "0"}}, {"action=1 mailbox=7401"}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_DND, "0"}}, {}, false},
    });
    // Phone state "1" comes from class of service 1 in the "everything" case, the last restriction
    // posted for 7101.
    EXPECT_EQ(PhoneState("7101"), "1");
    // The restriction goes through the base class routine, which traces its own name.
    EXPECT_TRUE(Traced("PBXLinkBase::restrictionSet("));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
}

}  // namespace
