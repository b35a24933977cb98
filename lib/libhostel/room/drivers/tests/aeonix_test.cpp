// PBX type 101: combined update tasks, the class of service as a restriction task marked
// do-not-disturb, recorded in the phone state file once posted, and room moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_aeonix.h"
#include "switch_driver_test.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

namespace {

// Gives every test one driver of PBX type 101.
class AeonixDriver : public ROOMTEST::SwitchDriverTest {
protected:
    PBXLinkAeonix driver{101, kLogId};
};

// Server 1 of the fixtures: "checkincode" "2", "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
TEST_F(AeonixDriver, Requests) {
    // The check-out code " 3 " goes out trimmed as "3". A DND of 0 still sends dnd=1. The COS task
    // of an update carries no dnd. "9" is not among the phone codes, so it is dropped, while a DND
    // in the same request is kept.
    const std::vector<DriverCase> cases = {
        {"check-in: check-in, then the code as a restriction with dnd", MSG_CHECK_IN, {{TAG_DND, "0"}},
         {"action=10", "action=5 dnd=1 group=2"}},
        {"check-in of a move: the combined update only", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=13"}},
        {"check-in of a room of server 0 uses server 1", MSG_CHECK_IN, {{TAG_ROOM, "7401"}},
         {"action=10 mailbox=7401", "action=5 dnd=1 group=2 mailbox=7401"}},
        {"check-out: 11, 13, then 5 with the trimmed code", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=11", "action=13", "action=5 dnd=1 group=3"}},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move to a missing room", MSG_MOVE, {{TAG_DESTINATION, "7999"}}, {}, false},
        {"move from a missing room", MSG_MOVE, {{TAG_ROOM, "7998"}, {TAG_DESTINATION, "7102"}}, {}, false},
        {"update: dnd 0 still sends dnd on", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=5 dnd=1"}},
        {"update: name and a valid value come from two requests", MSG_UPDATE,
         {{TAG_NAME_CHANGED, "1"}, {TAG_COS, "6"}}, {"action=13", "action=5 group=6"}},
        {"update: language alone", MSG_UPDATE, {{TAG_LANGUAGE, "2"}}, {"action=13"}},
        {"update: language 0 is no change", MSG_UPDATE, {{TAG_LANGUAGE, "0"}}, {}},
        {"update: invalid value alone", MSG_UPDATE, {{TAG_COS, "9"}}, {}},
        {"update: invalid value dropped, dnd kept", MSG_UPDATE, {{TAG_COS, "9"}, {TAG_DND, "1"}},
         {"action=5 dnd=1"}},
        {"update: no vip, mwi or maid status tasks", MSG_UPDATE,
         {{TAG_VIP, "1"}, {TAG_MWI, "1"}, {TAG_MAID_STATUS, "3"}}, {}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_DND, "1"}}, {}, false},
        {"no profile: every post fails, still true", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}},
    };
    // A request without a profile fails every post but returns true.
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkAeonix::update("));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
    // Room 7401 has no server, so the driver falls back to server 1 and traces it.
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("PBXLinkAeonix::move(") && Traced("Could not find destination room mailbox [7999]."));
    EXPECT_TRUE(Traced("Could not find source room mailbox [7998]."));
}

TEST_F(AeonixDriver, PostedClassOfServiceIsRecorded) {
    struct Case {
        DriverCase request;
        const char* phoneState;  // CRL of room 7102 afterwards
    };
    // Requests go to 7102, and expected tasks show no mailbox for it.
    room = "7102";
    // The cases run in order against shared state, so each recorded value replaces the last: none,
    // none, "2", "6", "3".
    const std::vector<Case> cases = {
        {{"no profile: nothing posted, nothing recorded", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}}, "<none>"},
        {{"dnd alone records nothing", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=5 dnd=1"}}, "<none>"},
        {{"check-in code", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1 group=2"}}, "2"},
        {{"update value", MSG_UPDATE, {{TAG_COS, "6"}}, {"action=5 group=6"}}, "6"},
        {{"check-out code", MSG_CHECK_OUT, {}, {"action=11", "action=13", "action=5 dnd=1 group=3"}}, "3"},
    };
    for (const Case& c : cases) {
        RunCases(driver, {c.request});
        // The phone state is checked after each case, not only at the end.
        EXPECT_EQ(PhoneState("7102"), c.phoneState) << c.request.name;
    }
    // The mailbox keeps its restriction: this driver records only the phone state.
    EXPECT_EQ(FieldText(StoredMailbox("7102"), "room.restrict"), "");
}

TEST_F(AeonixDriver, CodesThatDoNotCount) {
    // callaccttype 1 makes codeCounting yield no code, so check-in and check-out post DND with no
    // group.
    Replace("hostel", "1",
            R"({"_id": "1", "checkincode": "2", "checkoutcode": "3", "callaccttype": 1,
                "phone": [{"pbxvalue": "2", "pos": 0}]})");
    RunCases(driver, {{"call accounting on: no group", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1"}},
                      {"check-out likewise", MSG_CHECK_OUT, {}, {"action=11", "action=13", "action=5 dnd=1"}}});
    // With no group posted, nothing is recorded.
    EXPECT_EQ(PhoneState(room), "<none>");

    // Without a record for server 1 there is no code and no phone code, so every class of service
    // is invalid.
    Replace("hostel", "1", R"({"_id": "other"})");
    RunCases(driver, {{"no configuration: no group", MSG_CHECK_IN, {}, {"action=10", "action=5 dnd=1"}},
                      {"no configuration: every value invalid", MSG_UPDATE, {{TAG_COS, "2"}}, {}}});
    // The failed read of the hostel record is traced.
    EXPECT_TRUE(Traced("Could not read hospitality configuration for server 1; assuming default values."));
}

TEST_F(AeonixDriver, CheckInCodeCannotForgeThePhoneState) {
    ForgingCheckInCode();
    // The check-in still posts its tasks.
    EXPECT_TRUE(Run(driver, Request(MSG_CHECK_IN, {})));
    EXPECT_FALSE(Tasks().empty());
    // Neither the default room nor 7102 gets a phone state from the check-in code that
    // ForgingCheckInCode sets.
    EXPECT_EQ(PhoneState(room), "<none>");
    EXPECT_EQ(PhoneState("7102"), "<none>");
}

}  // namespace
