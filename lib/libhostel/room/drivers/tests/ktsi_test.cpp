// The KTSI driver: check-in and check-out tasks of its own, DND cleared on check-in, and values
// above 5 as a room-to-room block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers_d2_cases.h"
#include "libhostel/pbxlink_ktsi.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::DriverTable;
using ROOMTEST::MSG_UPDATE;

namespace {

// Server 1 with phone codes for the restriction ranges, a check-in code that blocks and a check-out
// code that restricts.
constexpr const char* kKTSIServer =
    R"({"_id": "1", "checkincode": " 07 ", "checkoutcode": "2", "callaccttype": 0,
        "phone": [{"pbxvalue": "0", "pos": 0}, {"pbxvalue": "2", "pos": 1}, {"pbxvalue": "5", "pos": 2},
                  {"pbxvalue": "6", "pos": 3}, {"pbxvalue": "7", "pos": 4}, {"pbxvalue": "9", "pos": 5},
                  {"pbxvalue": "07", "pos": 6}, {"pbxvalue": "A", "pos": 7}]})";

// PBX id 108, with the phone codes of kKTSIServer. A check-in posts the check-in task, then DND
// off (no dnd field), then the code; code 07 goes out as a block. Inside a move, a check-in posts
// only its own task and never a name, whereas a check-out still posts check-out, name and code. In
// updates, DND "0" is sent as dnd=1, and 4 is not a phone code. An empty profile makes every post
// fail, yet the call returns true, and a move posts nothing.
TEST_F(DriverTable, KTSIOperations) {
    Replace("hostel", "1", kKTSIServer);
    PBXLinkKTSI driver(108, kLogId);
    const std::vector<DriverCase> cases = {
        {"check-in: check in, DND off, the check-in code (07 blocks)", MSG_CHECK_IN, {{TAG_DND, "1"}, {TAG_VIP, "1"}},
         {"action=10", "action=1", "action=3 block=1"}},
        {"check-in of a move: the check-in task only", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=10"}},
        {"check-in with a name change posts no name", MSG_CHECK_IN, {{TAG_NAME_CHANGED, "1"}, {TAG_PART_OF_MOVE, "Y"}},
         {"action=10"}},
        {"check-out: check out, name, the check-out code", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=11", "action=4", "action=5 group=2"}},
        {"update without changes", MSG_UPDATE, {{TAG_VIP, "1"}, {TAG_MWI, "1"}, {TAG_MAID_STATUS, "3"}}, {}},
        {"update: name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"update: DND 0 is sent as on", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1 dnd=1"}},
        {"update: name, DND, then the restriction in its own task", MSG_UPDATE,
         {{TAG_COS, "5"}, {TAG_DND, "2"}, {TAG_NAME_CHANGED, "1"}},
         {"action=4", "action=1 dnd=1", "action=5 group=5"}},
        {"update: an invalid value", MSG_UPDATE, {{TAG_COS, "4"}}, {}},
        {"room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
        {"not a room mailbox", MSG_UPDATE, {{TAG_ROOM, "7200"}, {TAG_DND, "1"}}, {}, false},
        {"no profile: every post fails", MSG_CHECK_OUT, {{TAG_PROFILE_ID, ""}}, {}},
        {"move: nothing", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {}},
    };
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkKTSI::checkIn("));
    EXPECT_TRUE(Traced("Phone restriction value [4] is not valid."));
    EXPECT_TRUE(Traced("PBXLinkKTSI::restrictionSet("));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
}

// With callaccttype 1, even the valid check-in code 2 is not sent, and the blank check-out code
// adds nothing either way.
TEST_F(DriverTable, KTSICodesCountOnlyWithoutCallAccounting) {
    Replace("hostel", "1", R"({"_id": "1", "checkincode": "2", "checkoutcode": "   ", "callaccttype": 1,
                               "phone": [{"pbxvalue": "2", "pos": 0}]})");
    PBXLinkKTSI driver(108, kLogId);
    RunCases(driver, {{"check-in", MSG_CHECK_IN, {}, {"action=10", "action=1"}},
                      {"check-out", MSG_CHECK_OUT, {}, {"action=11", "action=4"}}});
}

// Calls restrictionSet directly, in order; the state carries from row to row.
TEST_F(DriverTable, KTSIRestrictionEncoding) {
    Replace("hostel", "1", kKTSIServer);
    struct Case {
        const char* room;
        const char* profile;
        const char* value;
        bool result;
        std::vector<std::string> tasks;
        const char* phoneState;  // the room's CRL afterwards
        const char* restrict;    // the room mailbox's "restrict" afterwards
    };
    // 7103 has no class of service yet; blocks record nothing.
    const std::vector<Case> cases = {
        {"7103", "p1", "6", true, {"action=3"}, "<none>", "<missing>"},
        {"7103", "p1", "7", true, {"action=3 block=1"}, "<none>", "<missing>"},
        {"7103", "p1", "9", true, {"action=3 block=1"}, "<none>", "<missing>"},
        {"7103", "p1", "07", true, {"action=3 block=1"}, "<none>", "<missing>"},
        {"7103", "p1", "4", false, {}, "<none>", "<missing>"},
        {"7103", "", "7", true, {}, "<none>", "<missing>"},
        {"7103", "", "2", true, {}, "<none>", "<missing>"},
        {"7103", "p1", "5", true, {"action=5 group=5"}, "5", "5"},
        {"7103", "p1", "0", true, {"action=5 group=0"}, "0", "0"},
        {"7103", "p1", "A", true, {"action=5 group=A"}, "A", "A"},
        {"7103", "p1", "7", true, {"action=3 block=1"}, "A", "A"},
        {"7101", "p1", "2", true, {"action=5 group=2"}, "2", "2"},
        {"7999", "p1", "2", false, {}, "<none>", "<missing>"},
    };
    PBXLinkKTSI driver(108, kLogId);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.room) + " [" + c.value + "] " + c.profile);
        ClearTasks();
        room = c.room;
        EXPECT_EQ(driver.restrictionSet(c.room, c.profile, c.value), c.result);
        EXPECT_EQ(Tasks(), c.tasks);
        // Each posted task raises exactly one signal on p1, so a case that posts nothing signals
        // nothing.
        EXPECT_EQ(Signals("p1"), static_cast<int>(c.tasks.size()));
        EXPECT_EQ(PhoneState(c.room), c.phoneState);
        EXPECT_EQ(FieldText(StoredMailbox(c.room), "room.restrict"), c.restrict);
    }
    EXPECT_TRUE(Traced("Could not find room mailbox [7999]."));
}

}  // namespace
