// The NEAX driver: its own check-in, check-out and combined update actions, the two move forms,
// the update choices of the two PBX types, and restriction levels shifted by the room's DND.
// Fixtures: room 7101 does not block calls and holds class of service "1", 7102 blocks calls;
// server 1 has "checkincode" "2", "checkoutcode" " 3 " and phone codes 1, 2, 3 and 6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_neax.h"
#include "stay_harness.h"

using namespace PELMORA::HOSTEL;
using STAYTEST::DriverCase;
using STAYTEST::MSG_UPDATE;

namespace {

// Adds nothing to the stay harness. Within one RunCases list the cases run in order on the same
// stored data, so a later case can depend on a value an earlier case stored.
class NEAXDriver : public STAYTEST::StayHarness {};

TEST_F(NEAXDriver, CheckInAndCheckOut) {
    // Type 112: check-in posts 10 and then the check-in code "2" as group 2. A check-out inside a
    // move drops 11 but keeps 13 and the code. Both "1" and "Y" count as the move flag. Without a
    // profile the posts fail, but the call still returns true.
    PBXLinkNEAX driver(112, kLogId);
    RunCases(driver, {
        {"check-in, then the check-in code", MSG_CHECK_IN, {}, {"action=10", "action=5 group=2"}},
        {"check-in inside a move: nothing", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {}},
        {"check-in inside a move, room of server 0", MSG_CHECK_IN, {{TAG_ROOM, "7401"}, {TAG_PART_OF_MOVE, "Y"}}, {}},
        {"check-in, room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
        {"check-in without profile: posts fail, still true", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}}, {}},
        {"check-out: 11, 13, then the check-out code", MSG_CHECK_OUT, {},
         {"action=11", "action=13", "action=5 group=3"}},
        {"check-out inside a move: 13 and the code", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=13", "action=5 group=3"}},
        {"check-out, room not found", MSG_CHECK_OUT, {{TAG_ROOM, "7200"}}, {}, false},
    });
    // Room 7401 has no PMS server, so it is traced as server 1, even in the move case that then
    // posts nothing.
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    EXPECT_TRUE(Traced("PBXLinkNEAX::checkIn("));
    EXPECT_TRUE(Traced("Could not find room mailbox [7200]."));
}

TEST_F(NEAXDriver, Moves) {
    // Type 121: the NEAX flag turns move action 12 into 15. A missing source or a missing
    // destination returns false and writes its own trace line.
    PBXLinkNEAX driver(121, kLogId);
    RunCases(driver, {
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move with the NEAX flag", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_NEAX_MOVE, "1"}},
         {"action=15 tomailbox=7102"}},
        {"move from a room of server 0", MSG_MOVE, {{TAG_ROOM, "7401"}, {TAG_DESTINATION, "7101"}},
         {"action=12 tomailbox=7101 mailbox=7401"}},
        {"source missing", MSG_MOVE, {{TAG_ROOM, "7999"}, {TAG_DESTINATION, "7102"}}, {}, false},
        {"destination missing", MSG_MOVE, {{TAG_DESTINATION, "7998"}, {TAG_NEAX_MOVE, "1"}}, {}, false},
        {"no profile", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_PROFILE_ID, ""}}, {}},
    });
    EXPECT_TRUE(Traced("PBXLinkNEAX::move("));
    EXPECT_TRUE(Traced("Could not find source room mailbox [7999]."));
    EXPECT_TRUE(Traced("Could not find destination room mailbox [7998]."));
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
}

TEST_F(NEAXDriver, UpdateOnType112) {
    PBXLinkNEAX driver(112, kLogId);
    // Type 112 posts nothing for maid status, key status, data A or the group tag. A name change
    // posts 4, and vip or language posts 13. Class of service and DND go through restrictionSet as
    // action 5.
    RunCases(driver, {
        {"nothing", MSG_UPDATE, {}, {}},
        {"maid status alone posts nothing", MSG_UPDATE, {{TAG_MAID_STATUS, "3"}}, {}},
        {"name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"vip", MSG_UPDATE, {{TAG_VIP, "1"}}, {"action=13"}},
        {"language", MSG_UPDATE, {{TAG_LANGUAGE, "Y"}}, {"action=13"}},
        {"name and vip", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}, {TAG_VIP, "1"}}, {"action=4", "action=13"}},
        {"key status and group are not this type's", MSG_UPDATE,
         {{TAG_KEY_STATUS, "1"}, {PBXLinkNEAX::kTagGroup, "g1"}, {TAG_DATA_A, "1"}}, {}},
        {"dnd re-sends the room's class of service, no dnd task", MSG_UPDATE, {{TAG_DND, "1"}},
         {"action=5 group=1"}},
        {"class of service", MSG_UPDATE, {{TAG_COS, "3"}}, {"action=5 group=3"}},
        {"dnd re-sends the class of service stored last", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=5 group=3"}},
        {"class of service wins over dnd", MSG_UPDATE, {{TAG_DND, "0"}, {TAG_COS, "2"}}, {"action=5 group=2"}},
        {"dnd of a blocking room shifts its level", MSG_UPDATE,
         {{TAG_ROOM, "7102"}, {TAG_DND, "1"}, {TAG_COS, "1"}}, {"action=5 group=6 mailbox=7102"}},
        {"refused class of service", MSG_UPDATE, {{TAG_COS, "9"}, {TAG_NAME_CHANGED, "1"}}, {"action=4"}},
        {"room not found", MSG_UPDATE, {{TAG_ROOM, "7999"}, {TAG_NAME_CHANGED, "1"}}, {}, false},
    });
    // The DND cases form a chain. With nothing stored, DND re-sends 7101's fixture value "1". Once
    // "3" is stored, DND re-sends "3". With both tags, the new value "2" is posted once. On
    // blocking room 7102 the value 1 is posted as 6. Value 9 is not one of server 1's phone codes,
    // so only the name is posted.
    EXPECT_TRUE(Traced("PBXLinkNEAX::restrictionSet("));
    EXPECT_TRUE(Traced("Phone restriction value [9] is not valid."));
}

TEST_F(NEAXDriver, UpdateOnType121) {
    // Type 121 posts 16 only for maid status alone; the other tags, or maid status together with
    // them, give a single 13. Value 6 on room 7101, which does not block calls, is posted as 1.
    // DND alone then posts that same 1 again from the stored value.
    PBXLinkNEAX driver(121, kLogId);
    RunCases(driver, {
        {"nothing", MSG_UPDATE, {}, {}},
        {"maid status alone", MSG_UPDATE, {{TAG_MAID_STATUS, "3"}}, {"action=16"}},
        {"maid status and name: only 13", MSG_UPDATE, {{TAG_MAID_STATUS, "3"}, {TAG_NAME_CHANGED, "1"}},
         {"action=13"}},
        {"key status", MSG_UPDATE, {{TAG_KEY_STATUS, "1"}}, {"action=13"}},
        {"data A", MSG_UPDATE, {{TAG_DATA_A, "1"}}, {"action=13"}},
        {"data B", MSG_UPDATE, {{TAG_DATA_B, "1"}}, {"action=13"}},
        {"language", MSG_UPDATE, {{TAG_LANGUAGE, "1"}}, {"action=13"}},
        {"vip", MSG_UPDATE, {{TAG_VIP, "1"}}, {"action=13"}},
        {"group", MSG_UPDATE, {{PBXLinkNEAX::kTagGroup, "g1"}}, {"action=13"}},
        {"name and vip: one task", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}, {TAG_VIP, "1"}}, {"action=13"}},
        {"13 then the restriction", MSG_UPDATE, {{TAG_VIP, "1"}, {TAG_COS, "6"}}, {"action=13", "action=5 group=1"}},
        {"dnd alone", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=5 group=1"}},
    });
}

// For blocking rooms, 0 maps to 5 and 1 maps to 6. For rooms that do not block, 5 maps to 0 and 6
// maps to 1. Other numbers pass through unchanged. The text is read as a leading number, so "01"
// and "1a" count as 1, "+6" counts as 6, and "x" and "" count as 0.
TEST_F(NEAXDriver, RestrictionLevels) {
    struct Case {
        const char* value;
        bool callBlocking;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"0", true, "5"},  {"1", true, "6"},  {"5", true, "5"},  {"6", true, "6"},  {"0", false, "0"},
        {"1", false, "1"}, {"5", false, "0"}, {"6", false, "1"}, {"2", true, "2"},  {"4", false, "4"},
        {"7", true, "7"},  {"-1", true, "-1"}, {"01", true, "6"}, {"+6", false, "1"}, {"1a", true, "6"},
        {"x", true, "5"},  {"", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + (c.callBlocking ? " blocking" : " not blocking"));
        EXPECT_EQ(PBXLinkNEAX::restrictionText(c.value, c.callBlocking), c.text);
    }
}

TEST_F(NEAXDriver, RestrictionPostsTheLevelAndStoresTheValue) {
    Insert("profile", R"({"_id": "p121", "name": "NEAX 121", "pbxid": 121})");
    // Rewrites server 1 with the given PMS id and with phone codes 0, 1, 5 and 6 only. It is
    // called before each case so that the case's PMS id holds.
    const auto server1 = [this](int pms) {
        Replace("hostel", "1",
                R"({"_id": "1", "callaccttype": 0, "pmslink": {"pms": )" + std::to_string(pms) + R"(},
                    "phone": [{"pbxvalue": "0", "pos": 0}, {"pbxvalue": "1", "pos": 1},
                              {"pbxvalue": "5", "pos": 2}, {"pbxvalue": "6", "pos": 3}]})");
    };
    struct Case {
        const char* name;
        int pms;              // 146: protocol 17; 169: protocol 30
        const char* room;
        const char* profile;
        const char* value;
        bool result;
        std::vector<std::string> tasks;
        const char* phoneState;
        const char* restrict;
    };
    const std::vector<Case> cases = {
        {"blocking room on a type 112 profile", 146, "7102", "p1", "0", true, {"action=5 group=5"}, "5", "0"},
        {"not blocking", 146, "7101", "p1", "5", true, {"action=5 group=0"}, "0", "5"},
        {"type 121 profile: unchanged", 146, "7102", "p121", "0", true, {"action=5 group=0"}, "0", "0"},
        {"PMS protocol 30: unchanged", 169, "7102", "p1", "1", true, {"action=5 group=1"}, "1", "1"},
        {"not a phone code", 146, "7102", "p1", "3", false, {}, "1", "1"},
        {"no such mailbox", 146, "7999", "p1", "1", false, {}, "<none>", "<missing>"},
        {"failed post: nothing recorded", 146, "7101", "", "6", true, {}, "0", "5"},
    };
    // The cases share stored data in order. "not a phone code" and "failed post" post nothing, so
    // they leave the phone state and room.restrict as the earlier case on that room set them. The
    // posted level goes to the phone state, while room.restrict keeps the raw value: blocking 7102
    // with "0" shows 5 and "0". Profile p121 and PMS 169 skip the shift.
    PBXLinkNEAX driver(112, kLogId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server1(c.pms);
        ClearTasks();
        room = c.room;
        profile = c.profile;
        EXPECT_EQ(driver.restrictionSet(c.room, c.profile, c.value), c.result);
        EXPECT_EQ(Tasks(), c.tasks);
        EXPECT_EQ(PhoneState(c.room), c.phoneState);
        EXPECT_EQ(FieldText(StoredMailbox(c.room), "room.restrict"), c.restrict);
    }
    EXPECT_TRUE(Traced("Phone restriction value [3] is not valid."));
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
}

}  // namespace
