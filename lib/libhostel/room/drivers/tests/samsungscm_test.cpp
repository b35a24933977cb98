// PBX type 127: ordered check-in and check-out tasks, the room's DIDs assigned to the room and
// handed back to the operator extension, one name task for any change, and status queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libhostel/pbxlink_samsungscm.h"
#include "switch_driver_test.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::MSG_UPDATE;

namespace {

// Each test gets one type 127 driver shared by its cases. SetUp runs the base SetUp first and then
// rewrites tenant t1 so its operator extension is 7000, the mailbox that DIDs are handed back to.
class SamsungSCMDriver : public ROOMTEST::SwitchDriverTest {
protected:
    PBXLinkSamsungSCM driver{127, kLogId};
    void SetUp() override {
        SwitchDriverTest::SetUp();
        OperatorAt7000();
    }
};

TEST_F(SamsungSCMDriver, Requests) {
    // Check-in always posts 10 and then DND on, even for DND "0". DIDs are split on commas,
    // trimmed, stripped of empty pieces and put in text order, so "300, 100,200" gives 100, 200,
    // 300, each assigned with dnd=1.
    const std::vector<DriverCase> cases = {
        {"check-in: dnd on, then the DIDs in text order", MSG_CHECK_IN, {{TAG_DIDS, "300, 100,200"}},
         {"action=10 priority=50", "action=1 dnd=1", "action=22 did=100 dnd=1", "action=22 did=200 dnd=1",
          "action=22 did=300 dnd=1"}},
        {"check-in without DIDs", MSG_CHECK_IN, {{TAG_DND, "0"}, {TAG_PART_OF_MOVE, "1"}},
         {"action=10 priority=50", "action=1 dnd=1"}},
        {"check-in: an empty piece is no DID", MSG_CHECK_IN, {{TAG_DIDS, "100,,200, "}},
         {"action=10 priority=50", "action=1 dnd=1", "action=22 did=100 dnd=1", "action=22 did=200 dnd=1"}},
        {"check-out: dnd on, DIDs back to the operator", MSG_CHECK_OUT, {{TAG_DIDS, "200,100"}},
         {"action=11 priority=50", "action=4", "action=1 dnd=1", "action=22 did=100 dnd=1 mailbox=7000",
          "action=22 did=200 dnd=1 mailbox=7000"}},
        {"check-out of a room whose tenant is unknown: operator 0", MSG_CHECK_OUT,
         {{TAG_ROOM, "7601"}, {TAG_DIDS, "100"}},
         {"action=11 mailbox=7601 priority=50", "action=4 mailbox=7601", "action=1 dnd=1 mailbox=7601",
          "action=22 did=100 dnd=1 mailbox=0"}},
        {"update: a value is sent with the name, not as a restriction", MSG_UPDATE, {{TAG_COS, "3"}},
         {"action=4 group=3"}},
        {"update: vip", MSG_UPDATE, {{TAG_VIP, "Y"}}, {"action=4"}},
        {"update: maid status", MSG_UPDATE, {{TAG_MAID_STATUS, "2"}}, {"action=4"}},
        {"update: language", MSG_UPDATE, {{TAG_LANGUAGE, "2"}}, {"action=4"}},
        {"update: dnd 0", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=1"}},
        {"update: dnd 2", MSG_UPDATE, {{TAG_DND, "2"}}, {"action=1 dnd=1"}},
        {"update: DIDs to the room", MSG_UPDATE, {{TAG_DIDS, "20,10"}, {TAG_DID_ASSIGN, "1"}},
         {"action=22 did=10", "action=22 did=20"}},
        {"update: DIDs back to the operator", MSG_UPDATE, {{TAG_DIDS, "10"}, {TAG_DID_ASSIGN, "0"}},
         {"action=22 did=10 mailbox=7000"}},
        {"update: no assignment flag means back to the operator", MSG_UPDATE, {{TAG_DIDS, "10"}},
         {"action=22 did=10 mailbox=7000"}},
        {"update: fields carried in order", MSG_UPDATE,
         {{TAG_DIDS, "10"}, {TAG_DID_ASSIGN, "1"}, {TAG_DND, "1"}, {TAG_COS, "6"}},
         {"action=4 group=6", "action=1 dnd=1 group=6", "action=22 did=10 dnd=1 group=6"}},
        {"update: nothing to tell", MSG_UPDATE, {{TAG_MWI, "1"}}, {}},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move to a missing room", MSG_MOVE, {{TAG_DESTINATION, "7200"}}, {}, false},
        {"room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
    };
    // Check-out hands DIDs to the tenant's operator extension, or to mailbox 0 for room 7601,
    // whose tenant is unknown. On update, the class of service rides on the name task as group and
    // on every later task. DND "0" posts action 1 with no key, and other values post dnd=1.
    // DID_ASSIGN "1" sends DIDs to the room, while "0" or no flag sends them to 7000. A move posts
    // 12 and fails for 7200.
    RunCases(driver, cases);
    // A value sent with the name is no restriction: no phone state.
    EXPECT_EQ(PhoneState(room), "<none>");
}

// Each request lacks a profile, so every post fails. The trace names the change and its target:
// the room for stay tasks, the DID on check-in, and operator 7000 on check-out and on update,
// where no assign flag means handing back.
TEST_F(SamsungSCMDriver, FailedPostsNameTheirChange) {
    struct Case {
        DriverCase request;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"check-in", MSG_CHECK_IN, {{TAG_PROFILE_ID, ""}, {TAG_DIDS, "555"}}, {}},
         {"PBXLinkSamsungSCM::checkIn(", "Unable to post checkin to pbxlink for 7101 : error 3.",
          "Unable to post DND status to pbxlink for 7101 : error 3.",
          "Unable to post DID assignment to pbxlink for 555 : error 3."}},
        {{"check-out", MSG_CHECK_OUT, {{TAG_PROFILE_ID, ""}, {TAG_DIDS, "556"}}, {}},
         {"PBXLinkSamsungSCM::checkOut(", "Unable to post checkout to pbxlink for 7101 : error 3.",
          "Unable to post name update to pbxlink for 7101 : error 3.",
          "Unable to post DID re-assignment to pbxlink for 7000 : error 3."}},
        {{"update", MSG_UPDATE, {{TAG_PROFILE_ID, ""}, {TAG_VIP, "1"}, {TAG_DND, "1"}, {TAG_DIDS, "557"}}, {}},
         {"PBXLinkSamsungSCM::update(", "Unable to post name change to pbxlink for 7101 : error 3.",
          "Unable to post DND change to pbxlink for 7101 : error 3.",
          "Unable to post DID assignment to pbxlink for 7000 : error 3."}},
    };
    for (const Case& c : cases) {
        // One request per run, so its lines are checked against the trace built so far before the
        // next request runs.
        RunCases(driver, {c.request});
        for (const std::string& line : c.lines) EXPECT_TRUE(Traced(line)) << c.request.name << ": " << line;
    }
}

TEST_F(SamsungSCMDriver, Query) {
    struct Case {
        const char* name;
        uint32_t type;
        const char* room;
        bool result;
        std::vector<std::string> tasks;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"status of a room: the tenant's profile", 1, "7101", true, {"action=21"}, nullptr},
        {"another query type", 2, "7101", false, {}, "Specified query type not supported : 2."},
        {"no room", 1, "", false, {}, "No room/mailbox specified; query failed."},
        {"no such room", 1, "7999", false, {}, "Specified mailbox does not exist or is not of type Guest : 7999."},
        {"not a room", 1, "7200", false, {}, "Specified mailbox does not exist or is not of type Guest : 7200."},
        {"tenant without a profile", 1, "7601", false, {}, "Unable to read profile for mailbox : 7601."},
        {"profile without a switch writes nothing", 1, "7301", true, {}, nullptr},
    };
    // Type 1 posts action 21, while type 2 is refused by this driver. A null line means the case
    // checks no trace text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearTasks();
        EXPECT_EQ(driver.query(c.type, c.room), c.result);
        EXPECT_EQ(Tasks(), c.tasks);
        if (c.line) {
            EXPECT_TRUE(Traced(c.line));
        }
    }
    EXPECT_TRUE(Traced("PBXLinkSamsungSCM::query("));
}

}  // namespace
