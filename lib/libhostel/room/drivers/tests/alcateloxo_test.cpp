// The Alcatel OXO driver: one task per change, the check-in class of service in the check-in task,
// every update one combined task with the valid class of service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers_d2_cases.h"
#include "libhostel/pbxlink_alcateloxo.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::DriverTable;
using ROOMTEST::MSG_UPDATE;

namespace {

// Server 1 of the fixtures: "checkincode" "2", "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
TEST_F(DriverTable, AlcatelOXOOperations) {
    // PBX id 120. The cases run in order, so the phone state checked at the end is what the whole
    // sequence left behind.
    PBXLinkAlcatelOXO driver(120, kLogId);
    // The check-in code rides in the check-in task as its group, also for a check-in inside a
    // move. An update posts one task when DND (either value), a name change or a valid class of
    // service is present; VIP, language and MWI alone post nothing. The invalid 7 is dropped from
    // the task. A move posts nothing yet succeeds, and an empty profile posts nothing but still
    // returns true.
    const std::vector<DriverCase> cases = {
        {"check-in: the code in the check-in task", MSG_CHECK_IN, {{TAG_DND, "1"}, {TAG_NAME_CHANGED, "1"}},
         {"action=10 group=2"}},
        {"check-in of a move is the same", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=10 group=2"}},
        {"check-out: no code", MSG_CHECK_OUT, {{TAG_DND, "1"}}, {"action=11"}},
        {"update: nothing to tell", MSG_UPDATE, {{TAG_VIP, "1"}, {TAG_LANGUAGE, "2"}, {TAG_MWI, "1"}}, {}},
        {"update: DND only asks for the task", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=13"}},
        {"update: DND 0 as well", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=13"}},
        {"update: name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=13"}},
        {"update: name and value", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}, {TAG_COS, "6"}}, {"action=13 group=6"}},
        {"update: value only", MSG_UPDATE, {{TAG_COS, "3"}}, {"action=13 group=3"}},
        {"update: invalid value only", MSG_UPDATE, {{TAG_COS, "7"}}, {}},
        {"update: invalid value with DND", MSG_UPDATE, {{TAG_COS, "7"}, {TAG_DND, "1"}}, {"action=13"}},
        {"move: nothing", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {}},
        {"room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7999"}}, {}, false},
        {"no profile", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}},
    };
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkAlcatelOXO::update("));
    EXPECT_TRUE(Traced("Phone restriction value [7] is not valid."));
    // Traced by the empty-profile check-in, whose post fails for room 7101.
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
    // Only the check-in code is recorded, and only in the phone state file.
    EXPECT_EQ(PhoneState("7101"), "2");
    // Updates sent 6 and 3, yet the phone state holds the check-in code 2, and room.restrict stays
    // "1".
    EXPECT_EQ(FieldText(StoredMailbox("7101"), "room.restrict"), "1");
}

// Each case replaces the server-1 record before a check-in. A callaccttype of 1 drops the code,
// and so does a blank code. A code outside the phone codes, such as 8, is still sent and recorded.
// The phone state carries over from case to case, so the final "no configuration" case, which
// sends no group, still shows the 8 left by the case before it.
TEST_F(DriverTable, AlcatelOXOCheckInCode) {
    PBXLinkAlcatelOXO driver(120, kLogId);
    struct Case {
        const char* name;
        const char* server;
        std::vector<std::string> tasks;
        const char* phoneState;
    };
    const std::vector<Case> cases = {
        {"call accounting: no code", R"({"_id": "1", "checkincode": "2", "callaccttype": 1})", {"action=10"},
         "<none>"},
        {"blank code", R"({"_id": "1", "checkincode": "  ", "callaccttype": 0})", {"action=10"}, "<none>"},
        {"a code that is no phone code", R"({"_id": "1", "checkincode": "8", "callaccttype": 0})",
         {"action=10 group=8"}, "8"},
        {"no configuration", R"({"_id": "other"})", {"action=10"}, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Replace("hostel", "1", c.server);
        RunCases(driver, {{c.name, MSG_CHECK_IN, {}, c.tasks}});
        EXPECT_EQ(PhoneState("7101"), c.phoneState);
    }
}

}  // namespace
