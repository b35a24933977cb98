// PBX types 124 and 125: the same tasks from both classes; check-in takes VIP and language from
// the room's mailbox, do-not-disturb goes off at check-in and check-out, and moves are sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libhostel/pbxlink_toshiba.h"
#include "switch_driver_test.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

namespace {

// Adds room 7105, VIP with language 3, beside the shared fixtures, so check-in can be seen to post
// vip and language taken from the mailbox.
class ToshibaHitachiDriver : public ROOMTEST::SwitchDriverTest {
protected:
    void SetUp() override {
        SwitchDriverTest::SetUp();
        // A VIP room with a language.
        Insert("mailbox", R"({"_id": "7105", "type": 5, "tenantid": "t1", "password": "1111", "language": 3,
                              "room": {"occupied": true, "vip": true}})");
    }
};

// Room 7101: not VIP, language 2; 7102: not VIP, language 0. Server 1: "checkincode" "2",
// "checkoutcode" " 3 ", phone codes 1, 2, 3 and 6.
const std::vector<DriverCase>& Cases() {
    // Static so both driver classes run the identical list. Check-in posts 10, then vip (14) only
    // for 7105, then language (17) for 7101 and 7105, whose languages are 2 and 3, but not for
    // 7102, whose language is 0. It then posts DND as action 1 with no value, then the check-in
    // code. Inside a move, check-in posts only the name.
    static const std::vector<DriverCase> cases = {
        {"check-in: language of the mailbox", MSG_CHECK_IN, {{TAG_DND, "1"}},
         {"action=10 priority=50", "action=17", "action=1", "action=5 group=2"}},
        {"check-in of a VIP room", MSG_CHECK_IN, {{TAG_ROOM, "7105"}},
         {"action=10 mailbox=7105 priority=50", "action=14 mailbox=7105", "action=17 mailbox=7105",
          "action=1 mailbox=7105", "action=5 group=2 mailbox=7105"}},
        {"check-in: the request's vip and language change nothing", MSG_CHECK_IN,
         {{TAG_ROOM, "7102"}, {TAG_VIP, "1"}, {TAG_LANGUAGE, "2"}, {TAG_NAME_CHANGED, "1"}},
         {"action=10 mailbox=7102 priority=50", "action=1 mailbox=7102", "action=5 group=2 mailbox=7102"}},
        {"check-in of a move: the name only", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=4"}},
        {"check-out", MSG_CHECK_OUT, {}, {"action=11 priority=50", "action=4", "action=1", "action=5 group=3"}},
        {"update: dnd 0 sends dnd on", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1 dnd=1"}},
        {"update: name, vip, language in order", MSG_UPDATE,
         {{TAG_LANGUAGE, "2"}, {TAG_VIP, "1"}, {TAG_NAME_CHANGED, "1"}}, {"action=4", "action=14", "action=17"}},
        {"update: a valid value through the restriction routine", MSG_UPDATE, {{TAG_COS, "6"}, {TAG_DND, "1"}},
         {"action=1 dnd=1", "action=5 group=6"}},
        {"update: no mwi or maid status", MSG_UPDATE, {{TAG_MWI, "1"}, {TAG_MAID_STATUS, "1"}}, {}},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move without a profile: still true", MSG_MOVE, {{TAG_DESTINATION, "7105"}, {TAG_PROFILE_ID, ""}}, {}},
        {"move to a missing room", MSG_MOVE, {{TAG_DESTINATION, "7999"}}, {}, false},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_DND, "1"}}, {}, false},
        {"check-in without a profile: still true", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}},
        {"check-out without a profile: still true", MSG_CHECK_OUT, {{TAG_PROFILE_ID, ""}}, {}},
    };
    return cases;
}

TEST_F(ToshibaHitachiDriver, BothTakeTheSameTasks) {
    // Both classes run in the same harness, one after the other, on the same stored data.
    for (const char* name : {"Toshiba", "Hitachi"}) {
        SCOPED_TRACE(name);
        // Held as PBXLinkBase so that one RunCases call covers both classes.
        std::unique_ptr<PBXLinkBase> driver;
        if (std::string(name) == "Toshiba")
            driver = std::make_unique<PBXLinkToshiba>(124, kLogId);
        else
            driver = std::make_unique<PBXLinkHitachi>(125, kLogId);
        RunCases(*driver, Cases());
        // Each trace names the operation with the full namespace and the class under test.
        for (const char* operation : {"checkIn(", "checkOut(", "update(", "move("})
            EXPECT_TRUE(Traced("PELMORA::HOSTEL::PBXLink" + std::string(name) + "::" + operation)) << operation;
    }
    // A move is traced as posted only when a post happened. The profile-less move to 7105 returns
    // true but leaves no such line.
    EXPECT_TRUE(Traced("Posted room move to pbxlink, from 7101 to 7102."));
    EXPECT_EQ(TraceNow().find("Posted room move to pbxlink, from 7101 to 7105."), std::string::npos);
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
}

TEST_F(ToshibaHitachiDriver, WithoutStayCodes) {
    // Hitachi type 125 on room 7102, which is neither VIP nor has a language. Without stay codes,
    // check-in posts only 10 and 1, and check-out posts only 11, the name and 1, so the phone
    // state stays empty.
    NoStayCodes();
    PBXLinkHitachi driver(125, kLogId);
    RunCases(driver, {{"check-in of a plain room", MSG_CHECK_IN, {{TAG_ROOM, "7102"}},
                       {"action=10 mailbox=7102 priority=50", "action=1 mailbox=7102"}},
                      {"check-out", MSG_CHECK_OUT, {}, {"action=11 priority=50", "action=4", "action=1"}}});
    EXPECT_EQ(PhoneState(room), "<none>");
}

}  // namespace
