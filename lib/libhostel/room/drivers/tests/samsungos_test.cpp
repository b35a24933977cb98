// The Samsung OfficeServ driver: check-in with credit and message-waiting, DND on after check-in
// and check-out, update with its own failure lines and two credit actions, and status queries
// for the profile of the room's tenant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_samsungos.h"
#include "stay_harness.h"

using namespace PELMORA::HOSTEL;
using STAYTEST::DriverCase;
using STAYTEST::MSG_UPDATE;

namespace {

class SamsungOSDriver : public STAYTEST::StayHarness {};

TEST_F(SamsungOSDriver, CheckInAndCheckOut) {
    // Check-in posts 10 and then DND on, carrying any credit and message-waiting onto both tasks.
    // With no message-waiting given, mwi is -1, while "0" drops the key. No check-in code or
    // restriction is posted, and the move flag changes nothing.
    PBXLinkSamsungOS driver(126, kLogId);
    RunCases(driver, {
        {"check-in without credit or message-waiting: mwi -1 on both", MSG_CHECK_IN, {},
         {"action=10 mwi=-1 priority=50", "action=1 dnd=1 mwi=-1"}},
        {"check-in with credit and message-waiting, carried to the dnd task", MSG_CHECK_IN,
         {{TAG_CREDIT, "25.00"}, {TAG_MESSAGE_WAITING, "3"}},
         {"action=10 amount=25.00 mwi=3 priority=50", "action=1 amount=25.00 dnd=1 mwi=3"}},
        {"message-waiting 0: no mwi key", MSG_CHECK_IN, {{TAG_MESSAGE_WAITING, "0"}},
         {"action=10 priority=50", "action=1 dnd=1"}},
        {"no check-in code is applied", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}, {TAG_COS, "2"}},
         {"action=10 mwi=-1 priority=50", "action=1 dnd=1 mwi=-1"}},
        {"check-out: dnd on", MSG_CHECK_OUT, {}, {"action=11 priority=50", "action=1 dnd=1"}},
        {"check-in of a room of server 0", MSG_CHECK_IN, {{TAG_ROOM, "7401"}, {TAG_MESSAGE_WAITING, "0"}},
         {"action=10 mailbox=7401 priority=50", "action=1 dnd=1 mailbox=7401"}},
        {"check-in, room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
        {"check-out without profile: both posts fail, still true", MSG_CHECK_OUT, {{TAG_PROFILE_ID, ""}}, {}},
    });
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("PBXLinkSamsungOS::checkOut("));
    // Error 3 comes from the profile-less check-out, where both posts fail and true is still
    // returned.
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
}

TEST_F(SamsungOSDriver, Update) {
    // Update ignores the MWI, VIP and class of service tags. Tasks go name, then DND (action 1,
    // with no dnd key for 0 or 1), then text count (action 2), then credit. Credit is action 19 on
    // an update and 20 on a credit add, and the credit task carries the text count as mwi.
    PBXLinkSamsungOS driver(126, kLogId);
    RunCases(driver, {
        {"nothing", MSG_UPDATE, {}, {}},
        {"message-waiting tag is not read", MSG_UPDATE, {{TAG_MWI, "1"}, {TAG_VIP, "1"}, {TAG_COS, "2"}}, {}},
        {"name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"dnd 0: no dnd key", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1"}},
        {"text count 0: no mwi key", MSG_UPDATE, {{TAG_TEXT_COUNT, "0"}}, {"action=2"}},
        {"text count and credit added", MSG_CREDIT_ADD, {{TAG_TEXT_COUNT, "3"}, {TAG_CREDIT, "12.50"}},
         {"action=2 mwi=3", "action=20 amount=12.50 mwi=3"}},
        {"text count and credit", MSG_UPDATE, {{TAG_TEXT_COUNT, "3"}, {TAG_CREDIT, "12.50"}},
         {"action=2 mwi=3", "action=19 amount=12.50 mwi=3"}},
        {"everything in order", MSG_UPDATE,
         {{TAG_CREDIT, "5"}, {TAG_TEXT_COUNT, "2"}, {TAG_DND, "1"}, {TAG_NAME_CHANGED, "1"}},
         {"action=4", "action=1", "action=2 mwi=2", "action=19 amount=5 mwi=2"}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_NAME_CHANGED, "1"}}, {}, false},
        {"no profile: every post fails with its own line", MSG_UPDATE,
         {{TAG_PROFILE_ID, ""}, {TAG_NAME_CHANGED, "1"}, {TAG_DND, "1"}, {TAG_TEXT_COUNT, "1"}, {TAG_CREDIT, "1"}},
         {}},
    });
    EXPECT_TRUE(Traced("PBXLinkSamsungOS::update("));
    // Without a profile each of the four posts fails on its own, and each traces a line naming its
    // change.
    for (const char* what : {"name change", "DND change", "MWI change", "credit change"}) {
        EXPECT_TRUE(Traced(std::string("Unable to post ") + what + " to pbxlink for 7101 : error 3.")) << what;
    }
}

TEST_F(SamsungOSDriver, Query) {
    struct Case {
        const char* name;
        uint32_t type;
        const char* room;
        bool result;
        std::vector<std::string> tasks;
    };
    const std::vector<Case> cases = {
        {"room status", 0, "7101", true, {"action=18"}},
        {"phone status", 1, "7101", true, {"action=18"}},
        {"credit", 2, "7101", true, {"action=18"}},
        {"unsupported type", 3, "7101", false, {}},
        {"no room", 1, "", false, {}},
        {"unknown room: not created", 1, "7999", false, {}},
        {"not a room mailbox", 1, "7200", false, {}},
        {"tenant without profile", 1, "7601", false, {}},
        {"the tenant's profile", 1, "7501", true, {"action=18 mailbox=7501 taskref=pmitel"}},
        {"a profile without a switch writes nothing", 1, "7301", true, {}},
    };
    // Query types 0, 1 and 2 all post action 18. A missing room, a mailbox that is not a room, or
    // a tenant with no profile returns false. Room 7501 posts under its tenant's profile with a
    // taskref. The profile reached from 7301 has no switch, so the query returns true and posts
    // nothing.
    PBXLinkSamsungOS driver(126, kLogId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each case leaves only that query's posts in Tasks().
        ClearTasks();
        EXPECT_EQ(driver.query(c.type, c.room), c.result);
        EXPECT_EQ(Tasks(), c.tasks);
    }
    // An unknown mailbox is not created by the query.
    EXPECT_TRUE(StoredMailbox("7999").isNull());
    EXPECT_TRUE(Traced("PBXLinkSamsungOS::query("));
    EXPECT_TRUE(Traced("No room/mailbox specified; query failed."));
    EXPECT_TRUE(Traced("Specified mailbox does not exist or is not of type Guest : 7999."));
    EXPECT_TRUE(Traced("Specified mailbox does not exist or is not of type Guest : 7200."));
    EXPECT_TRUE(Traced("Specified query type not supported : 3."));
    EXPECT_TRUE(Traced("Unable to read profile for mailbox : 7601."));
}

}  // namespace
