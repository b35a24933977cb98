// The ACM driver: single check-in, check-out and move tasks, combined updates, and restriction
// values encoded with the room's call blocking unless an ACM PMS sent them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers_d2_cases.h"
#include "libhostel/guestroom.h"
#include "libhostel/pbxlink_acm.h"
#include "libhostel/pbxlink_mitel.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverCase;
using ROOMTEST::DriverTable;
using ROOMTEST::MSG_UPDATE;

namespace {

// Case by case: with call blocking "2" becomes "7", and without it "7" becomes "2". Values outside
// 0 to 2 and 5 to 7, such as "3", "8" and "-1", pass unchanged. Non-numeric "A" is read as 0 and
// becomes "5". " 06x" is read as 6 and becomes "1", and "+2" becomes "7".
TEST(ACMRestrictionText, EncodesWithCallBlockingUnlessAnACMPMSSentIt) {
    struct Case {
        const char* value;
        bool callBlocking;
        int32_t protocol;
        int32_t source;
        const char* text;
    };
    // Only protocols 32, 36 and 45 with source 5 keep "01" or "07" as sent. The same values with
    // source 4 or 1, or from protocol 33, are encoded: "01" becomes "1", or "6" with call
    // blocking, and "07" becomes "2".
    const std::vector<Case> cases = {
        // another PMS: 0 to 2 move up with call blocking, 5 to 7 down without it
        {"0", true, 17, 5, "5"},   {"2", true, 17, 5, "7"},   {"1", false, 17, 5, "1"},  {"3", true, 17, 5, "3"},
        {"4", false, 17, 5, "4"},  {"5", true, 17, 5, "5"},   {"5", false, 17, 5, "0"},  {"7", false, 17, 5, "2"},
        {"6", true, 17, 5, "6"},   {"8", false, 17, 5, "8"},  {"8", true, 17, 5, "8"},   {"-1", true, 17, 5, "-1"},
        {"A", true, 0, 5, "5"},    {" 06x", false, 0, 5, "1"}, {"+2", true, 17, 5, "7"},
        // an ACM PMS's own values pass as they are, but only from the PMS
        {"01", false, 32, 5, "01"}, {"01", true, 36, 5, "01"}, {"07", false, 45, 5, "07"},
        {"01", false, 36, 4, "1"},  {"01", true, 36, 4, "6"},  {"07", false, 45, 1, "2"}, {"01", true, 33, 5, "6"},
    };
    for (const Case& c : cases) {
        // The label names value, protocol and source, so a failing case can be told apart.
        SCOPED_TRACE(std::string("[") + c.value + "] " + std::to_string(c.protocol) + " " + std::to_string(c.source));
        EXPECT_EQ(PBXLinkACM::restrictionText(c.value, c.callBlocking, c.protocol, c.source), c.text);
    }
}

// Server 1 of the fixtures: a PMS of another kind, "checkincode" "2", "checkoutcode" " 3 ", phone
// codes 1, 2, 3 and 6. 7101 has class of service "1" and no call blocking, 7102 none and call
// blocking.
TEST_F(DriverTable, ACMOperations) {
    PBXLinkACM driver(100, kLogId);
    // Requests default to room 7101; mailbox= appears in an expected task only for another room,
    // and a trailing false expects the driver to return false.
    const std::vector<DriverCase> cases = {
        {"DND re-sends the current class of service", MSG_UPDATE, {{TAG_DND, "0"}}, {"action=5 group=1"}},
        {"DND for a room without one: invalid, nothing", MSG_UPDATE, {{TAG_ROOM, "7102"}, {TAG_DND, "1"}}, {}},
        {"check-in: check in and the check-in code", MSG_CHECK_IN, {{TAG_DND, "1"}, {TAG_NAME_CHANGED, "1"}},
         {"action=10", "action=5 group=2"}},
        {"check-in of a blocking room: the code encoded", MSG_CHECK_IN, {{TAG_ROOM, "7102"}},
         {"action=10 mailbox=7102", "action=5 group=7 mailbox=7102"}},
        {"check-in of a move: one combined update", MSG_CHECK_IN, {{TAG_PART_OF_MOVE, "1"}}, {"action=13"}},
        {"check-out", MSG_CHECK_OUT, {{TAG_DND, "1"}}, {"action=11", "action=5 group=3"}},
        {"check-out of a move: still the check-out code", MSG_CHECK_OUT, {{TAG_PART_OF_MOVE, "1"}},
         {"action=5 group=3"}},
        {"move", MSG_MOVE, {{TAG_DESTINATION, "7102"}}, {"action=12 tomailbox=7102"}},
        {"move from a room of server 0", MSG_MOVE, {{TAG_ROOM, "7401"}, {TAG_DESTINATION, "7101"}},
         {"action=12 tomailbox=7101 mailbox=7401"}},
        {"move: source missing", MSG_MOVE, {{TAG_ROOM, "7999"}, {TAG_DESTINATION, "7102"}}, {}, false},
        {"move: destination missing", MSG_MOVE, {{TAG_DESTINATION, "7998"}}, {}, false},
        {"move without a profile", MSG_MOVE, {{TAG_DESTINATION, "7102"}, {TAG_PROFILE_ID, ""}}, {}},
        {"update: name", MSG_UPDATE, {{TAG_NAME_CHANGED, "1"}}, {"action=13"}},
        {"update: language", MSG_UPDATE, {{TAG_LANGUAGE, "2"}}, {"action=13"}},
        {"update: language 0", MSG_UPDATE, {{TAG_LANGUAGE, "0"}, {TAG_VIP, "1"}, {TAG_MWI, "1"}}, {}},
        {"update: value of a blocking room, DND and source ignored", MSG_UPDATE,
         {{TAG_ROOM, "7102"}, {TAG_COS, "1"}, {TAG_DND, "1"}, {TAG_SOURCE, "1"}, {TAG_NAME_CHANGED, "1"}},
         {"action=13 mailbox=7102", "action=5 group=6 mailbox=7102"}},
        {"update: invalid value", MSG_UPDATE, {{TAG_COS, "5"}}, {}},
        {"room not found", MSG_CHECK_IN, {{TAG_ROOM, "7999"}}, {}, false},
    };
    // Room 7101's "1" is re-sent for DND, and 7102's "1" and check-in code "2" go out encoded as
    // "6" and "7". "5" is not among the phone codes, so it sends nothing.
    RunCases(driver, cases);
    EXPECT_TRUE(Traced("PBXLinkACM::move("));
    EXPECT_TRUE(Traced("Could not find source room mailbox [7999]."));
    EXPECT_TRUE(Traced("Could not find destination room mailbox [7998]."));
    EXPECT_TRUE(Traced("PMS server id not configured for room [7401]; assuming server 1."));
    // The move without a profile fails its post but still returns true.
    EXPECT_TRUE(Traced("Unable to post change to pbxlink for 7101 : error 3."));
    EXPECT_TRUE(Traced("PBXLinkACM::restrictionSet("));
    // DND for 7102, which has no class of service, is traced as an empty value.
    EXPECT_TRUE(Traced("Phone restriction value [] is not valid."));
}

TEST_F(DriverTable, ACMWithAnACMPMS) {
    // With this record "01" is itself a phone code, so it can be sent as it is.
    Replace("hostel", "1",
            R"({"_id": "1", "checkincode": "01", "callaccttype": 0, "pmslink": {"pms": 180},
                "phone": [{"pbxvalue": "01", "pos": 0}, {"pbxvalue": "1", "pos": 1}, {"pbxvalue": "6", "pos": 2}]})");
    PBXLinkACM driver(100, kLogId);
    // DND with no source re-sends "01" unencoded, while DND from source 4 sends "1". For blocking
    // room 7102, source 1 encodes "1" as "6".
    const std::vector<DriverCase> cases = {
        {"check-in: the code as it is", MSG_CHECK_IN, {{TAG_ROOM, "7102"}},
         {"action=10 mailbox=7102", "action=5 group=01 mailbox=7102"}},
        {"a value from the PMS as it is", MSG_UPDATE, {{TAG_COS, "01"}, {TAG_SOURCE, "4"}}, {"action=5 group=01"}},
        {"DND from another source: encoded", MSG_UPDATE, {{TAG_DND, "1"}, {TAG_SOURCE, "4"}}, {"action=5 group=1"}},
        {"DND without a source counts as the PMS", MSG_UPDATE, {{TAG_DND, "1"}}, {"action=5 group=01"}},
        {"DND of a blocking room from another source", MSG_UPDATE,
         {{TAG_ROOM, "7102"}, {TAG_DND, "1"}, {TAG_SOURCE, "1"}}, {"action=5 group=6 mailbox=7102"}},
    };
    RunCases(driver, cases);
}

TEST_F(DriverTable, ACMRecordsTheTextAndKeepsTheValue) {
    PBXLinkACM driver(100, kLogId);
    room = "7102";
    // The four-argument form encodes: "1" from source 4 is posted and recorded as "6", while the
    // mailbox keeps the raw "1".
    EXPECT_TRUE(driver.restrictionSet("7102", "p1", "1", 4));
    EXPECT_EQ(Tasks(), (std::vector<std::string>{"action=5 group=6"}));
    EXPECT_EQ(PhoneState("7102"), "6");
    EXPECT_EQ(FieldText(StoredMailbox("7102"), "room.restrict"), "1");

    // The three-argument form is the base driver's: no encoding.
    ClearTasks();
    PBXLinkBase& base = driver;
    // Both the base reference and the three-argument call send "2" and "3" unencoded, even though
    // 7102 has call blocking.
    EXPECT_TRUE(base.restrictionSet("7102", "p1", "2"));
    EXPECT_TRUE(driver.restrictionSet("7102", "p1", "3"));
    EXPECT_EQ(Tasks(), (std::vector<std::string>{"action=5 group=2", "action=5 group=3"}));

    // Not valid, no mailbox, a failed post.
    ClearTasks();
    // "5" is invalid and 7999 has no mailbox, so both return false with no task.
    EXPECT_FALSE(driver.restrictionSet("7102", "p1", "5", 5));
    EXPECT_FALSE(driver.restrictionSet("7999", "p1", "1", 5));
    // An empty profile makes the post fail, yet the call returns true and leaves no phone state
    // and no stored restriction.
    EXPECT_TRUE(driver.restrictionSet("7103", "", "1", 5));
    EXPECT_EQ(Tasks(), std::vector<std::string>());
    EXPECT_EQ(PhoneState("7103"), "<none>");
    EXPECT_EQ(FieldText(StoredMailbox("7103"), "room.restrict"), "<missing>");
}

// GuestRoom::pbxSendRequest gives no update to the ACM link of a vacant room.
TEST_F(DriverTable, ACMUpdatesOfAVacantRoomAreSkippedByTheRoom) {
    struct Case {
        const char* room;
        int32_t type;
        std::vector<std::string> tasks;
    };
    // For update, vacant 7501 gets only the Mitel task, while 7502 gets the ACM task as well.
    // Check-in of 7501 reaches both links.
    const std::vector<Case> cases = {
        {"7501", MSG_UPDATE, {"action=4 taskref=pmitel"}},
        {"7502", MSG_UPDATE, {"action=13 taskref=pacm", "action=4 taskref=pmitel"}},
        {"7501", MSG_CHECK_IN,
         {"action=10 taskref=pacm", "action=5 group=2 taskref=pacm", "action=10 taskref=pmitel priority=50",
          "action=4 taskref=pmitel", "action=5 group=2 taskref=pmitel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.room) + " " + std::to_string(c.type));
        ClearTasks();
        room = c.room;
        GuestRoom r(c.room, kLogId, 0, false);
        // Two links must already exist; the replacements reuse their keys, so the tasks carry
        // taskref pacm and pmitel.
        ASSERT_EQ(r.links.size(), 2u);
        r.links["pacm"] = std::make_shared<PBXLinkACM>(100, kLogId);
        r.links["pmitel"] = std::make_shared<PBXLinkMitel>(111, kLogId);
        PLUTIL::TagMessage m(c.type);
        m.SetString(TAG_ROOM, c.room);
        m.SetString(TAG_NAME_CHANGED, "1");
        EXPECT_TRUE(r.pbxSendRequest(m));
        EXPECT_EQ(Tasks(), c.tasks);
        // One signal per task written to the queue: check-in of 7501, for example, signals pacm
        // twice and pmitel three times.
        for (const std::string queue : {"pacm", "pmitel"}) {
            int written = 0;
            for (const std::string& t : c.tasks) written += t.find("taskref=" + queue) != std::string::npos;
            EXPECT_EQ(Signals(queue), written) << queue;
        }
    }
    // The skipped ACM update of 7501 is traced.
    EXPECT_TRUE(Traced("skipping PBX update for 7501."));
}

}  // namespace
