// The Karel BCS and Matrix drivers: the class of service and DND in one restriction task, recorded
// in the phone state file only; Matrix with the guest id, Karel BCS with the text-message count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers_d2_cases.h"
#include "libhostel/pbxlink_karel.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::DriverTable;
using ROOMTEST::MSG_UPDATE;

namespace {

// Server 1 of the fixtures: "checkincode" "2", "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
TEST_F(DriverTable, KarelBCSOperations) {
    // PBX id 134.
    PBXLinkKarelBCS driver(134, kLogId);
    // A check-in posts the check-in task and then a restriction with the code and dnd=1, even
    // though the request has DND "0". A check-in inside a move is one combined update, but a
    // check-out inside a move is an ordinary check-out. In updates, a name change or a nonzero
    // language posts action=13, while language "0" posts nothing. A text count alone posts a
    // restriction task with mwi. When no count is given, the restriction task carries mwi=-1. The
    // invalid 9 drops only the group.
    const std::vector<DriverCase> cases = {
        {"check-in: check in, then the code with DND on", MSG_CHECK_IN, {{TAG_GUEST_ID, "G77"}, {TAG_DND, "0"}},
         {"action=10", "action=5 dnd=1 group=2"}},
        {"check-in of a move: one combined update", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=13"}},
        {"check-out: check out, then the code", MSG_CHECK_OUT, {}, {"action=11", "action=5 dnd=1 group=3"}},
        {"check-out of a move is a check-out", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=11", "action=5 dnd=1 group=3"}},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_GUEST_ID, "G77"}}, {"action=12 tomailbox=7102"}},
        {"move: destination missing", MSG_MOVE, {{TAG_DESTINATION, "7200"}}, {}, false},
        {"update: nothing to tell", MSG_UPDATE, {{TAG_VIP, "1"}, {TAG_MWI, "1"}}, {}},
        {"update: name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}, {TAG_GUEST_ID, "G77"}}, {"action=13"}},
        {"update: language", MSG_UPDATE, {{TAG_LANGUAGE, "3"}}, {"action=13"}},
        {"update: language 0", MSG_UPDATE, {{TAG_LANGUAGE, "0"}}, {}},
        {"update: text count only", MSG_UPDATE, {{TAG_TEXT_COUNT, "3"}}, {"action=5 mwi=3"}},
        {"update: text count 0 (the field's default)", MSG_UPDATE, {{TAG_TEXT_COUNT, "0"}}, {"action=5"}},
        {"update: value only, no count", MSG_UPDATE, {{TAG_COS, "1"}}, {"action=5 group=1 mwi=-1"}},
        {"update: DND 0 is on", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=5 dnd=1 mwi=-1"}},
        {"update: everything, two fresh tasks", MSG_UPDATE,
         {{TAG_NAME_CHANGED, "1"}, {TAG_COS, "6"}, {TAG_DND, "1"}, {TAG_TEXT_COUNT, "2"}},
         {"action=13", "action=5 dnd=1 group=6 mwi=2"}},
        {"update: invalid value only", MSG_UPDATE, {{TAG_COS, "9"}}, {}},
        {"update: invalid value with a name", MSG_UPDATE, {{TAG_COS, "9"}, {TAG_NAME_CHANGED, "1"}}, {"action=13"}},
        {"update: invalid value with DND: no group", MSG_UPDATE, {{TAG_COS, "9"}, {TAG_DND, "1"}},
         {"action=5 dnd=1 mwi=-1"}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_DND, "1"}}, {}, false},
        {"no profile", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}},
    };
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkKarelBCS::update("));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
    EXPECT_TRUE(Traced("Could not find destination room mailbox [7200]."));
}

TEST_F(DriverTable, MatrixOperations) {
    // PBX id 133. The guest id goes out as data on the check-in, check-in-code, move and
    // name-update tasks, but never on the update's restriction task, which also carries no text
    // count. A check-out has no restriction. A check-out inside a move posts nothing and succeeds
    // even for the missing room 7999. DND "2" is sent as dnd=1, and a text count alone posts
    // nothing.
    PBXLinkMatrix driver(133, kLogId);
    const std::vector<DriverCase> cases = {
        {"check-in: both tasks carry the guest id", MSG_CHECK_IN, {{TAG_GUEST_ID, "G77"}},
         {"action=10 data=G77", "action=5 data=G77 dnd=1 group=2"}},
        {"check-in without a guest id", MSG_CHECK_IN, {{TAG_GUEST_ID, ""}}, {"action=10", "action=5 dnd=1 group=2"}},
        {"check-in of a move", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}, {TAG_GUEST_ID, "G77"}}, {"action=13 data=G77"}},
        {"check-out: no restriction", MSG_CHECK_OUT, {{TAG_GUEST_ID, "G77"}}, {"action=11 data=G77"}},
        {"check-out of a move: nothing, not even a look-up", MSG_CHECK_OUT,
         {{TAG_ROOM, "7999"}, {TAG_PART_OF_MOVE, "1"}}, {}},
        {"check-out of a missing room", MSG_CHECK_OUT, {{TAG_ROOM, "7999"}}, {}, false},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_GUEST_ID, "G77"}},
         {"action=12 data=G77 tomailbox=7102"}},
        {"move: source missing", MSG_MOVE, {{TAG_ROOM, "7200"}, {TAG_DESTINATION, "7102"}}, {}, false},
        {"update: name with the guest id", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}, {TAG_GUEST_ID, "G77"}},
         {"action=13 data=G77"}},
        {"update: the restriction task has no guest id and no count", MSG_UPDATE,
         {{TAG_COS, "3"}, {TAG_DND, "2"}, {TAG_GUEST_ID, "G77"}, {TAG_TEXT_COUNT, "4"}},
         {"action=5 dnd=1 group=3"}},
        {"update: a text count alone is nothing", MSG_UPDATE, {{TAG_TEXT_COUNT, "4"}}, {}},
        {"update: value only", MSG_UPDATE, {{TAG_COS, "1"}}, {"action=5 group=1"}},
        {"update: invalid value only", MSG_UPDATE, {{TAG_COS, "4"}}, {}},
    };
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkMatrix::checkOut("));
    EXPECT_TRUE(Traced("Could not find source room mailbox [7200]."));
}

// What the restriction tasks leave behind: the phone state file only, and only for a written task
// with a group. Check-in and check-out codes are not checked against the phone codes.
TEST_F(DriverTable, KarelShapeRecordsWhatItPosts) {
    // Both drivers run through one table by PBXLinkBase reference, and the phone state carries
    // over from case to case. A failed post or a task without a group keeps the previous value.
    // With callaccttype 1, the check-out code is left out. A code outside the phone codes, such as
    // 9, is still sent and recorded. The code "4]x" is sent but not recorded, so 9 remains. A
    // server record with another id falls back to defaults, which is traced, and sends no group.
    PBXLinkKarelBCS karel(134, kLogId);
    PBXLinkMatrix matrix(133, kLogId);
    struct Case {
        const char* name;
        PBXLinkBase& driver;
        const char* server;  // hostel 1, or nullptr to keep it
        DriverCase run;
        const char* phoneState;  // of the case's room afterwards
    };
    const std::vector<Case> cases = {
        {"check-in code", karel, nullptr, {"", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1 group=2"}}, "2"},
        {"update value", matrix, nullptr, {"", MSG_UPDATE, {{TAG_COS, "6"}}, {"action=5 group=6"}}, "6"},
        {"failed post", karel, nullptr, {"", MSG_UPDATE, {{TAG_COS, "1"}, {TAG_PROFILE_ID, ""}}, {}}, "6"},
        {"DND without a value", matrix, nullptr, {"", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=5 dnd=1"}}, "6"},
        {"call accounting: no code", karel,
         R"({"_id": "1", "checkincode": "2", "checkoutcode": "3", "callaccttype": 1})",
         {"", MSG_CHECK_OUT, {}, {"action=11", "action=5 dnd=1"}}, "6"},
        {"a code that is no phone code", karel, R"({"_id": "1", "checkincode": " 9 ", "callaccttype": 0})",
         {"", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1 group=9"}}, "9"},
        {"a code that could forge a section is sent, not recorded", matrix,
         R"({"_id": "1", "checkincode": "4]x", "callaccttype": 0})",
         {"", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1 group=4]x"}}, "9"},
        {"no configuration", karel, R"({"_id": "other"})", {"", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1"}},
         "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null server keeps the hostel record from the previous case.
        if (c.server) Replace("hostel", "1", c.server);
        RunCases(c.driver, {c.run});
        EXPECT_EQ(PhoneState(room), c.phoneState);
        // Neither driver ever writes room.restrict; it stays "1" throughout.
        EXPECT_EQ(FieldText(StoredMailbox(room), "room.restrict"), "1");
    }
    EXPECT_TRUE(Traced("Could not read hospitality configuration for server 1; assuming default values."));
}

}  // namespace
