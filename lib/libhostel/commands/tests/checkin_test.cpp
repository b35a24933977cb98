// The check-in command on the hotel test bed: the request of the programs' "Check in All", a
// PMS check-in, the kinds of check-in, and a room that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/pbxlinkrequest.h"
#include "foundation/helpers.h"
#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/msgserver.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;

// gtest builds a new fixture for each test, so each test has its own HotelTestbed instance.
class CheckIn : public ::testing::Test {
protected:
    // The request "Check in All" sends for a room: type 0, tags in the sender's order.
    static PLUTIL::TagTextMessage CheckInAll(const std::string& room) {
        PLUTIL::TagTextMessage request(0);
        request.SetString(TAG_ROOM, room);
        request.SetString(TAG_USER, "RoomSeed");
        request.SetString(TAG_FIRST_NAME, "Ann");
        request.SetString(TAG_LAST_NAME, "Smith");
        request.SetInt(TAG_VIP, 1);
        request.SetInt(TAG_TEXT_COUNT, 2);
        request.SetInt(TAG_SOURCE, 10);
        request.SetInt(TAG_LANGUAGE, 102);
        request.SetString(TAG_GROUP, "7001");
        // Arrival and departure are sent as yyyymmdd and are expected back unchanged in the room
        // record.
        request.SetString(TAG_ARRIVAL, "20300105");
        request.SetString(TAG_DEPARTURE, "20300110");
        return request;
    }

    // A PMS check-in of type 2001 with the reply types chosen.
    static PLUTIL::TagMessage PmsCheckIn(const std::string& room, const std::string& guest = std::string()) {
        PLUTIL::TagMessage request(MSG_CHECK_IN);
        request.SetString(TAG_ROOM, room);
        if (!guest.empty()) request.SetString(TAG_GUEST_ID, guest);
        request.SetString(TAG_FIRST_NAME, "Bo");
        request.SetString(TAG_LAST_NAME, "Ek");
        request.SetInt(TAG_SOURCE, SOURCE_PMS);
        request.SetString(TAG_LANGUAGE, "FR");
        request.SetString(TAG_PASSCODE, "JAZZ7");
        request.SetString(TAG_TITLE, "Club Platinum");
        // The tests read these reply types back: 2004 for an unknown room, 2005 for a failure and
        // 2006 for success.
        request.SetUInt(TAG_REPLY_NOT_FOUND, 2004);
        request.SetUInt(TAG_REPLY_FAILURE, 2005);
        request.SetUInt(TAG_REPLY_SUCCESS, 2006);
        return request;
    }

    CommandResponse Run(PLUTIL::TagMessage& request, int32_t server = 0) {
        // A new command is made for each run. server defaults to 0, and the PMS test passes 1.
        CommandCheckIn command;
        return command.run(request, kModule, server);
    }

    // Collects the codes of every request the message server stub has seen in this test.
    std::vector<int32_t> MsgCodes() {
        std::vector<int32_t> codes;
        for (const auto& r : bed.msgServer().requests()) codes.push_back(r.Code());
        return codes;
    }

    // Makes hospitality server 2 (room 2201) keep guests one by one.
    void GuestLevelAnnex() {
        // The stored record is removed first so that the insert does not clash on _id "2".
        bed.removeAll("hostel", R"({"_id": "2"})");
        bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}, "language": [{"languageid": 102, "pmsvalue": "FR"}]})");
    }

    HotelTestbed bed;
};

TEST_F(CheckIn, CheckInAllFillsTheRoomAndTellsEveryone) {
    // Installs a welcome prompt of 8000 bytes for language 102, which is the request's language.
    std::filesystem::create_directories(bed.dataFile("LANGUAGE/102/Custom"));
    bed.data().write("LANGUAGE/102/Custom/1959.WAV", std::string(8000, 'w'));
    PLUTIL::TagTextMessage request = CheckInAll("1203");
    const CommandResponse response = Run(request);

    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.description, "Check in 1203");
    // The command writes the serving hospitality server back into the request itself; it is 1
    // here.
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).AsUInt(0), 1);

    const auto rooms = bed.stored("mailbox", R"({"_id": "1203"})");
    ASSERT_EQ(rooms.size(), 1u);
    const auto& room = rooms[0];
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "true");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.vip"), "true");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.textcount"), "2");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.arrivaldate"), "20300105");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.departuredate"), "20300110");
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.first_display"), "Ann");
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.last_display"), "Smith");
    EXPECT_EQ(HotelTestbed::fieldText(room, "language"), "102");
    EXPECT_EQ(HotelTestbed::fieldText(room, "directory"), "false");
    // The sponsor is generated, so only its form is checked: it must be non-empty and all digits.
    const std::string sponsor = HotelTestbed::fieldText(room, "sponsor");
    EXPECT_FALSE(sponsor.empty());
    EXPECT_EQ(sponsor.find_first_not_of("0123456789"), std::string::npos) << sponsor;

    // One DID of the pool, the group with the room as member.
    EXPECT_EQ(bed.stored("guestdid", R"({"mailbox": "1203"})").size(), 1u);
    const auto groups = bed.stored("group", R"({"_id": "7001"})");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_NE(HotelTestbed::fieldText(groups[0], "members").find("1203"), std::string::npos);

    // The drivers queued their tasks and woke the link of the room's profile.
    EXPECT_GT(bed.signals(DBACCESS::PBXLinkSemaphoreName("pbx1")), 0);
    // pbx2 staying at zero shows that the signal went only to the room's own link.
    EXPECT_EQ(bed.signals(DBACCESS::PBXLinkSemaphoreName("pbx2")), 0);

    // waitForLines waits for the first line before the exact content, with the room after 4046=,
    // is compared.
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    EXPECT_EQ(bed.hostel(1).lines(), std::vector<std::string>{"?id=2901&4001=2001&4046=1203\r\n"});

    // The welcome prompt went to the room's mailbox: 8000 bytes are two seconds.
    bool delivered = false;
    for (const auto& r : bed.msgServer().requests()) {
        // Only the presence of a deliver request is checked, not its target or its size.
        if (r.Code() != MSGSERVER::kDeliverMessageFile) continue;
        delivered = true;
    }
    EXPECT_TRUE(delivered);

    const auto reports = bed.stored("reportmbactivity");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "activity"), "21");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "result"), "0");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), "Hospitality Server ID:0");
    // Exactly one activity report is stored, and its username comes from the request's TAG_USER.
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "username"), "RoomSeed");

    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_IN, json));
    EXPECT_NE(json.find(R"("mailbox":"1203")"), std::string::npos) << json;
    // The trace text returned once the finish line appears must also hold the full check-in line.
    EXPECT_NE(bed.traceWith("Check in [1203] finished").find("Perform full check-in of room [1203]"),
              std::string::npos);
}

TEST_F(CheckIn, APmsCheckInMapsLanguageTitleAndPasscodeAndKeepsThePasscodeSecret) {
    PLUTIL::TagMessage request = PmsCheckIn("1201");
    // Runs as if the request came from hospitality server 1.
    const CommandResponse response = Run(request, 1);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "1201");

    const auto room = bed.stored("mailbox", R"({"_id": "1201"})").at(0);
    EXPECT_EQ(HotelTestbed::fieldText(room, "language"), "102");
    // The PMS language "FR" is stored as 102, and "Club Platinum" is stored as "OBW", the same
    // mapping VipTextMap is tested for below.
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.title"), "OBW");
    // The stored password is a digit string, not the passcode text that was sent.
    EXPECT_EQ(HotelTestbed::fieldText(room, "password"), "52997");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "true");
    // No welcome prompt installed: nothing delivered. From a hospitality server: no notice.
    for (int32_t code : MsgCodes()) EXPECT_NE(code, MSGSERVER::kDeliverMessageFile);
    EXPECT_EQ(HotelTestbed::fieldText(bed.stored("reportmbactivity").at(0), "method"), "9");
    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_IN, json));
    // The passcode text must appear neither in the event JSON nor in the trace so far.
    EXPECT_EQ(json.find("JAZZ7"), std::string::npos) << json;
    EXPECT_EQ(bed.traceNow().find("JAZZ7"), std::string::npos);
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

TEST(VipText, ChainTitlesBecomeOBW) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Club Platinum", "OBW"}, {"ELITE", "OBW"}, {"Gold", "Gold"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(VipTextMap(in), out) << in;
}

TEST_F(CheckIn, EachKindIsRecognisedFromTheRequestAndTheStoredGuests) {
    // Server 2 now keeps guests one by one, so the cases on room 2201 run at guest level while
    // those on 1203 stay at room level.
    GuestLevelAnnex();
    // Guest 3003 starts in room 1201 for the share-move case; the loop never seeds it again.
    bed.insert("guest", R"({"_id": "3003", "mailbox": "1201", "name": {"first_display": "X"}})");
    struct Case {
        const char* name;
        std::string room;
        std::string guest;
        bool occupied;
        bool move, share, sync;
        std::string recordedIn;  // the guest's stored room, "" none
        std::string trace;
    };
    const std::vector<Case> cases = {
        {"0 move into occupied", "1203", "", true, true, false, false, "", "Destination room [1203] already checked in"},
        {"1 vacant", "1203", "", false, false, false, false, "", "Perform full check-in of room [1203]"},
        {"6 move into vacant", "1203", "", false, true, false, false, "", "Moving to room [1203]; perform full check-in."},
        {"7 duplicate", "1203", "", true, false, false, false, "", "Duplicate check-in for room [1203]"},
        {"1 guest level", "2201", "4001", false, false, false, false, "", "Perform full check-in of guest [4001] to room [2201]"},
        {"2 sync", "2201", "4002", false, false, false, false, "2201", "Perform sync check-in of guest [4002] to room [2201]"},
        {"3 add guest", "2201", "4003", true, false, true, false, "", "Adding guest [4003] to room [2201]"},
        {"4 data sync", "2201", "4004", true, false, false, true, "2201", "Update guest [4004] in room [2201]; data sync"},
        {"5 move guest", "2201", "4005", true, true, false, false, "2201", "Moving guest [4005] to room [2201]; perform add guest"},
        {"7 guest duplicate", "2201", "4007", true, false, false, false, "2201", "Duplicate check-in of guest [4007] to room [2201]"},
        {"9 share move", "2201", "3003", true, false, true, false, "1201", "Moving guest [3003] to room [2201]."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no guests in 2201. The case's guest is seeded there only when it
        // is recorded in 2201, so the 1201 case relies on guest 3003 inserted above.
        bed.removeAll("guest", R"({"mailbox": "2201"})");
        if (!c.recordedIn.empty() && c.recordedIn == "2201")
            bed.insert("guest", R"({"_id": ")" + c.guest + R"(", "mailbox": "2201", "name": {"first_display": "G"}})");
        const std::string occupied = c.occupied ? "true" : "false";
        // Occupancy is set directly through a raw connection, so each case sees the room in the
        // state it names.
        DBACCESS::MongoConnection raw(bed.mongo().address());
        raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": ")" + c.room + R"("})"),
                   *HotelTestbed::document(R"({"$set": {"room.occupied": )" + occupied + "}}"), false, false);
        PLUTIL::TagMessage request = PmsCheckIn(c.room, c.guest);
        // Tag 4052 is set for the move cases, and TAG_SHARE and TAG_SYNC for the others as listed.
        if (c.move) request.SetInt(4052, 1);
        if (c.share) request.SetInt(TAG_SHARE, 1);
        if (c.sync) request.SetInt(TAG_SYNC, 1);
        const CommandResponse response = Run(request);
        EXPECT_TRUE(response.success) << response.resultText;
        // The cases are told apart only by their trace lines; every kind must succeed.
        EXPECT_NE(bed.traceWith(c.trace).find(c.trace), std::string::npos);
    }
    // The shared guest now lives in the annex room.
    EXPECT_EQ(bed.stored("guest", R"({"_id": "3003", "mailbox": "2201"})").size(), 1u);
}

TEST_F(CheckIn, ASecondIdenticalCheckInIsADuplicate) {
    // The first run is a full check-in of the vacant room. The second run finds the room occupied.
    PLUTIL::TagTextMessage first = CheckInAll("1203");
    ASSERT_TRUE(Run(first).success);
    const std::string sponsor = HotelTestbed::fieldText(bed.stored("mailbox", R"({"_id": "1203"})").at(0), "sponsor");
    PLUTIL::TagTextMessage second = CheckInAll("1203");
    // The last name is removed before being set again, so the second request carries "Smythe".
    second.RemoveTag(TAG_LAST_NAME);
    second.SetString(TAG_LAST_NAME, "Smythe");
    ASSERT_TRUE(Run(second).success);
    bed.traceWith("Duplicate check-in for room [1203]");
    const auto room = bed.stored("mailbox", R"({"_id": "1203"})").at(0);
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.last_display"), "Smythe");
    // A duplicate still updates the name but keeps the generated sponsor, and both runs leave a
    // result 0 report.
    EXPECT_EQ(HotelTestbed::fieldText(room, "sponsor"), sponsor);  // no new full check-in
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"result": 0})").size(), 2u);
}

TEST_F(CheckIn, UnknownRoomsAndActivateRequestsAnswerInTheirOwnShape) {
    // Room 9999 is not stored, so the PMS request gets its own not-found type, 2004.
    PLUTIL::TagMessage unknown = PmsCheckIn("9999");
    CommandResponse response = Run(unknown);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.resultText, "Invalid room number");
    EXPECT_EQ(response.reply.GetMessageType(), 2004);

    // An activate request answers with its own type, echoes TAG_STATE_CODE and sets
    // TAG_UNKNOWN_ROOM to "1". No activity report is stored for it.
    PLUTIL::TagMessage activate(MSG_ACTIVATE);
    activate.SetString(TAG_DESTINATION, "9999");
    activate.SetString(TAG_STATE_CODE, "A7");
    response = Run(activate);
    EXPECT_EQ(response.reply.GetMessageType(), MSG_ACTIVATE);
    EXPECT_EQ(response.reply.GetTag(TAG_UNKNOWN_ROOM).AsString(""), "1");
    EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), "A7");
    EXPECT_TRUE(bed.stored("reportmbactivity").empty());

    activate.SetString(TAG_DESTINATION, "1203");
    activate.RemoveTag(TAG_DESTINATION);
    activate.SetString(TAG_DESTINATION, "1203");
    // For a known room, the reply's state code is "2" instead of the "A7" that was sent, and the
    // destination is echoed.
    response = Run(activate);
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.description, "Activate 1203");
    EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), "2");
    EXPECT_EQ(response.reply.GetTag(TAG_DESTINATION).AsString(""), "1203");
}

TEST_F(CheckIn, ARoomThatCannotBeWrittenIsAFailedCheckIn) {
    struct Case {
        const char* name;
        bool occupied;  // false: full check-in; true: duplicate
    };
    // The full path (vacant room) and the duplicate path (occupied room) must fail in the same way
    // when the room cannot be written.
    for (const Case& c : std::vector<Case>{{"full", false}, {"duplicate", true}}) {
        SCOPED_TRACE(c.name);
        DBACCESS::MongoConnection raw(bed.mongo().address());
        raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": "1201"})"),
                   *HotelTestbed::document(std::string(R"({"$set": {"room.occupied": )") +
                                           (c.occupied ? "true" : "false") + "}}"),
                   false, false);
        // MongoDB's failCommand fail point makes the next two update commands fail with the given
        // error code. It is switched off right after the run so that the next case and the checks
        // after it are not affected.
        raw.Command("admin", *HotelTestbed::document(
                                 R"({"configureFailPoint": "failCommand", "mode": {"times": 2},)"
                                 R"( "data": {"failCommands": ["update"], "errorCode": 11600}})"));
        PLUTIL::TagMessage request = PmsCheckIn("1201");
        const CommandResponse response = Run(request);
        raw.Command("admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": "off"})"));
        EXPECT_FALSE(response.success);
        EXPECT_EQ(response.resultText, "Database error");
        EXPECT_EQ(response.reply.GetMessageType(), 2005);
        // On failure, no hospitality server is written into the request.
        EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).GetSize(), 0u);
    }
    // One failed report (result 6) is stored per case.
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"result": 6})").size(), 2u);
    bed.traceNow();
    // Neither failure opened a connection to server 1.
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

// The day's check-in group mailbox exists already: whichever database command fails, the check-in
// never writes it anew over what is stored.
TEST_F(CheckIn, ADailyGroupMailboxTheDatabaseDidNotGiveIsNotWrittenAnew) {
    const std::string address = bed.mongo().address();
    DBACCESS::MongoConnection raw(address);
    // Turns on checkingroup for hospitality server 1 so that a check-in reaches the day's group
    // mailbox.
    raw.Update("corvel", "hostel", *HotelTestbed::document(R"({"_id": "1"})"),
               *HotelTestbed::document(R"({"$set": {"checkingroup": true}})"), false, false);
    // The daily group id is "01" followed by today's yyyymmdd.
    const std::string daily = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "01%Y%m%d");
    bed.insert("mailbox", R"({"_id": ")" + daily +
                              R"(", "type": 6, "tenantid": "hotel", "description": "Front desk list"})");
    // The snapshot is taken after setup, so every restore brings the existing mailbox back.
    const auto start = TESTSUPPORT::DatabaseSnapshot::Take(address);
    TESTSUPPORT::FaultInjector faults(address);

    // A clean run counts the database commands a check-in issues, and that total bounds the fault
    // points.
    faults.startCounting();
    PLUTIL::TagMessage request = PmsCheckIn("1203");
    ASSERT_TRUE(Run(request).success);
    const int64_t total = faults.stopCounting();
    for (TESTSUPPORT::FaultKind kind : {TESTSUPPORT::FaultKind::ServerError, TESTSUPPORT::FaultKind::CloseConnection}) {
        // A closed connection costs the client a pause before it reconnects: a few points only.
        for (int64_t n : TESTSUPPORT::SampleEvenly(total, kind == TESTSUPPORT::FaultKind::ServerError ? total : 6)) {
            SCOPED_TRACE(std::string(TESTSUPPORT::FaultKindName(kind)) + " at command " + std::to_string(n));
            // Restoring before arming means each fault point starts from the same stored data,
            // whatever the previous run left.
            start.restore(address);
            faults.arm(kind, n);
            PLUTIL::TagMessage again = PmsCheckIn("1203");
            // Whatever the run returns, it must not throw, and the mailbox must still hold one
            // record with its first description.
            EXPECT_NO_THROW(Run(again));
            faults.off();
            const auto stored = bed.stored("mailbox", R"({"_id": ")" + daily + R"("})");
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(HotelTestbed::fieldText(stored[0], "description"), "Front desk list");
        }
    }
}

TEST_F(CheckIn, NoDidToGiveIsNoDatabaseError) {
    struct Case {
        const char* name;
        const char* room;  // vacant
        int action;
        const char* requested;
    };
    // There are two ways to have no DID to give: an empty pool with action 0, or action 2 with the
    // requested DID already held by room 2201.
    const std::vector<Case> cases = {
        {"pool", "1203", 0, ""},
        {"requested DID held by another room", "1201", 2, "5550100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The DID pool, its config and the link tasks are cleared for each case, so the checks
        // below see only this run.
        bed.removeAll("guestdid");
        bed.removeAll("config", R"({"_id": "guestdid"})");
        bed.insert("config", R"({"_id": "guestdid", "action": )" + std::to_string(c.action) + "}");
        if (*c.requested) bed.insert("guestdid", R"({"_id": "5550100", "updated": "1", "mailbox": "2201"})");
        bed.removeAll("taskspbxlink");
        const std::string room = c.room;
        PLUTIL::TagMessage request = PmsCheckIn(room);
        if (*c.requested) request.SetString(TAG_DIDS, c.requested);
        const CommandResponse response = Run(request);
        ASSERT_TRUE(response.success) << response.resultText;
        EXPECT_EQ(response.resultText, "OK");
        EXPECT_EQ(HotelTestbed::fieldText(bed.stored("mailbox", R"({"_id": ")" + room + R"("})").at(0), "room.occupied"),
                  "true");
        // The check-in still succeeds and marks the room occupied. It stores no DID for the room
        // but still queues a link task, and it traces an empty DID without a "not stored" line.
        EXPECT_TRUE(bed.stored("guestdid", R"({"mailbox": ")" + room + R"("})").empty());
        EXPECT_FALSE(bed.stored("taskspbxlink", R"({"mailbox": ")" + room + R"("})").empty());
        EXPECT_NE(bed.traceNow().find("DID [] assigned to room [" + room + "]"), std::string::npos);
        EXPECT_EQ(bed.traceNow().find("DID of room [" + room + "] not stored"), std::string::npos);
    }
}

}  // namespace
