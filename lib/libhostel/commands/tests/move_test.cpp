// The move command on the hotel test bed: room moves and copies with their nested check-in,
// wake-up sets and check-out, guest moves into vacant and occupied rooms, rooms that are not
// found, and the check-ins that hand a guest recorded in another room over to a nested move.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/pbxlinkrequest.h"
#include "foundation/tagmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/move.h"
#include "libhostel/msgserver.h"
#include "odd_dids.h"
#include "testsupport/hotel_testbed.h"
#include "update_faults.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;
using TESTSUPPORT::MsgServerReply;

// The module id passed to every run; the collector's event lookups are keyed by it.
constexpr int32_t kModule = 1077;

// Each test gets a fresh test bed. Raw writes fixtures and sets fail points directly in the
// database, outside the command code.
class Move : public ::testing::Test {
protected:
    void SetUp() override {
        // A switch whose driver posts check-outs (action 11) and moves (action 12) as such.
        Raw().Update("corvel", "profile", *HotelTestbed::document(R"({"_id": "pbx1"})"),
                     *HotelTestbed::document(R"({"$set": {"pbxid": 101}})"), false, false);
        // Wake-up sets find their template.
        MsgServerReply created;
        // The template id "EVT1" is followed by a zero byte that ends the text at kText2Offset.
        created.texts = {{MSGSERVER::kText2Offset, std::string("EVT1") + std::string(1, '\0')}};
        bed.msgServer().answer(MSGSERVER::kCreateTemplateEvent, created);
    }

    DBACCESS::MongoConnection& Raw() {
        // The direct connection is opened lazily, on first use, against the test bed's database
        // address.
        if (!raw_) raw_ = std::make_unique<DBACCESS::MongoConnection>(bed.mongo().address());
        return *raw_;
    }

    // Applies a $set to the mailbox document whose _id is the room number.
    void SetRoom(const std::string& room, const std::string& set) {
        Raw().Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": ")" + room + R"("})"),
                     *HotelTestbed::document(R"({"$set": )" + set + "}"), false, false);
    }

    // Sets the database's failCommand fail point, so the listed commands fail with error 11600.
    // mode is JSON, for example {"times": 1} for one failure or "alwaysOn".
    void FailPoint(const std::string& commands, const std::string& mode) {
        Raw().Command("admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": )" + mode +
                                                       R"(, "data": {"failCommands": [)" + commands +
                                                       R"(], "errorCode": 11600}})"));
    }
    // Must follow every run that set a fail point. Otherwise the fixture writes after it, and
    // later cases, would fail too.
    void FailPointOff() {
        Raw().Command("admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": "off"})"));
    }

    // Hospitality server 1 (rooms 1201 to 1203) keeps guests one by one; no guests yet.
    void GuestLevelHotel() {
        // Removes all guests and recreates hostel 1 with only pms 146, which drops any override an
        // earlier case or test set.
        bed.removeAll("guest");
        bed.removeAll("hostel", R"({"_id": "1"})");
        bed.insert("hostel", R"({"_id": "1", "pmslink": {"pms": 146}})");
    }

    // A guest of a room; the room is occupied and, when sponsor, names the guest.
    void Guest(const std::string& id, const std::string& room, const std::string& first, bool sponsor,
               const std::string& group = std::string()) {
        // Every guest gets language 102, VIP status and fixed arrival and departure dates. The
        // group field is stored even when it is empty.
        bed.insert("guest", R"({"_id": ")" + id + R"(", "mailbox": ")" + room + R"(", "group": ")" + group +
                                R"(", "language": 102, "vip": true, "arrivaldate": "20300301",)"
                                R"( "departuredate": "20300309", "name": {"first_display": ")" + first +
                                R"(", "last_display": "Guest", "title": ""}})");
        // The room is always marked occupied. Only a sponsor rewrites the room's sponsor and name,
        // so a companion added later leaves the first guest as sponsor.
        SetRoom(room, R"({"room.occupied": true})");
        if (sponsor)
            SetRoom(room, R"({"sponsor": ")" + id + R"(", "name.first_display": ")" + first +
                              R"(", "name.last_display": "Guest"})");
    }

    // The caller picks the reply codes, and the tests check response.reply's type against them:
    // 2004 not found, 2005 failure, 2006 success.
    static PLUTIL::TagMessage MoveRequest(const std::string& from, const std::string& to,
                                          const std::string& guest = std::string()) {
        PLUTIL::TagMessage request(MSG_MOVE);
        request.SetString(TAG_ROOM, from);
        // Leaving out the destination lets a case test a move that names no destination.
        if (!to.empty()) request.SetString(TAG_DESTINATION, to);
        if (!guest.empty()) request.SetString(TAG_GUEST_ID, guest);
        request.SetString(TAG_USER, "Desk");
        request.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
        request.SetUInt(TAG_REPLY_NOT_FOUND, 2004);
        request.SetUInt(TAG_REPLY_FAILURE, 2005);
        request.SetUInt(TAG_REPLY_SUCCESS, 2006);
        return request;
    }

    // A check-in from the PMS source with no not-found reply code. Its tests only expect failure
    // (2005) or success (2006).
    static PLUTIL::TagMessage CheckInRequest(const std::string& room, const std::string& guest) {
        PLUTIL::TagMessage request(MSG_CHECK_IN);
        request.SetString(TAG_ROOM, room);
        request.SetString(TAG_GUEST_ID, guest);
        request.SetString(TAG_FIRST_NAME, "Una");
        request.SetString(TAG_LAST_NAME, "Guest");
        request.SetString(TAG_USER, "Desk");
        request.SetInt(TAG_SOURCE, SOURCE_PMS);
        request.SetUInt(TAG_REPLY_FAILURE, 2005);
        request.SetUInt(TAG_REPLY_SUCCESS, 2006);
        return request;
    }

    // The server is passed as the run's third argument. The room-creation test shows that 0 and 1
    // behave differently.
    CommandResponse RunMove(PLUTIL::TagMessage& request, int32_t server = 0) {
        CommandMove command;
        return command.run(request, kModule, server);
    }

    std::string Field(const std::string& collection, const std::string& filter, const std::string& path) {
        const auto docs = bed.stored(collection, filter);
        return docs.empty() ? "<none>" : HotelTestbed::fieldText(docs.front(), path);
    }
    std::size_t Count(const std::string& collection, const std::string& filter) {
        return bed.stored(collection, filter).size();
    }

    // True when the trace holds the text. traceWith receives the text itself, presumably so it can
    // wait for that text to appear.
    bool Traced(const std::string& text) { return bed.traceWith(text).find(text) != std::string::npos; }

    HotelTestbed bed;
    // Members are destroyed in reverse order, so this connection closes before the test bed it
    // points into.
    std::unique_ptr<DBACCESS::MongoConnection> raw_;
};

TEST_F(Move, ARoomMoveTakesTheWholeStayAlongAndChecksTheSourceOut) {
    // Room 1202 (Ada Lind, personal passcode 7319) with text messages, do-not-disturb, guest
    // data, a group and two wake-up calls, one still pending.
    SetRoom("1202", R"({"room.textcount": 3, "callblocking": true, "room.guestinfo": {"note": "late"},)"
                    R"( "room.groupid": ["7001"]})");
    // Group 7001 lists 1101 before 1202. Group 7002 already lists both 1203 and 1202.
    bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1101", "type": 0},)"
                        R"( {"definition": "1202", "type": 0}]})");
    bed.insert("group", R"({"_id": "7002", "type": 6, "members": [{"definition": "1203", "type": 0},)"
                        R"( {"definition": "1202", "type": 0}]})");
    // w1 has status 0 (pending) and w2 has status 2 (finished). Only the pending call may be set
    // again.
    bed.insert("wakeupcall", R"({"wakeupid": "w1", "mailbox": "1202", "eventtime": "209901010700", "status": 0,)"
                             R"( "actor": "Desk", "source": 10, "tenantid": "hotel"})");
    bed.insert("wakeupcall", R"({"wakeupid": "w2", "mailbox": "1202", "eventtime": "209901020700", "status": 2,)"
                             R"( "actor": "Desk", "source": 10, "tenantid": "hotel"})");

    PLUTIL::TagMessage request = MoveRequest("1202", "1203");
    const CommandResponse response = RunMove(request);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.description, "Move from 1202 to 1203");
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "1202");
    EXPECT_EQ(response.reply.GetTag(TAG_STATUS_TEXT).AsString(""), "MMOKAY");
    // On success the run writes the resolved hospitality server, 1, into the request.
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).AsUInt(0), 1);

    const auto to = bed.stored("mailbox", R"({"_id": "1203"})").at(0);
    // The destination takes over the source's stay: sponsor, name and title, passcode, language
    // and arrival date, plus the fields set above.
    for (const auto& [path, value] : std::vector<std::pair<std::string, std::string>>{
             {"room.occupied", "true"}, {"sponsor", "G1202"}, {"name.first_display", "Ada"},
             {"name.last_display", "Lind"}, {"name.title", "Dr"}, {"password", "7319"}, {"language", "101"},
             {"room.arrivaldate", "20260301"}, {"room.textcount", "3"}, {"callblocking", "true"},
             {"room.guestinfo.note", "late"}}) {
        EXPECT_EQ(HotelTestbed::fieldText(to, path), value) << path;
    }
    EXPECT_NE(HotelTestbed::fieldText(to, "room.groupid").find("7001"), std::string::npos);
    EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "room.occupied"), "false");
    const std::string members = Field("group", R"({"_id": "7001"})", "members");
    EXPECT_NE(members.find("1203"), std::string::npos) << members;
    EXPECT_EQ(members.find("1202"), std::string::npos) << members;
    // In 7001, 1203 replaces 1202 in place, so 1101 still comes first.
    EXPECT_LT(members.find("1101"), members.find("1203")) << "the new member takes the old one's place";
    const std::string both = Field("group", R"({"_id": "7002"})", "members");
    EXPECT_EQ(both.find("1202"), std::string::npos) << both;
    // In 7002, 1202 is removed and 1203 is not added a second time. find equal to rfind proves
    // there is a single occurrence.
    EXPECT_EQ(both.find("1203"), both.rfind("1203")) << "listed once: " << both;

    // The pending call is set again in the destination; the finished one is not, and the
    // source's records stay.
    EXPECT_EQ(Count("wakeupcall", R"({"mailbox": "1203", "eventtime": "209901010700"})"), 1u);
    EXPECT_EQ(Count("wakeupcall", R"({"mailbox": "1203"})"), 1u);
    EXPECT_EQ(Count("wakeupcall", R"({"mailbox": "1202"})"), 2u);

    // Two move reports, then one report of each nested run.
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 27, "mailbox": "1202", "method": 13, "detail": "From: 1202 to 1203"})"), 1u);
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 27, "mailbox": "1203", "username": "Desk"})"), 1u);
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 21, "mailbox": "1203", "result": 0})"), 1u);
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 24, "mailbox": "1203", "result": 0})"), 1u);
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 22, "mailbox": "1202", "result": 0})"), 1u);

    // The switch hears of the move from the source room; the messages follow.
    EXPECT_EQ(Count("taskspbxlink", R"({"mailbox": "1202", "tomailbox": "1203", "action": "12"})"), 1u);
    bool messagesMoved = false;
    // Every kMoveMessages request must name 1202 in the short text and 1203 in text 1. At least
    // one must exist.
    for (const auto& r : bed.msgServer().requests()) {
        if (r.Code() != MSGSERVER::kMoveMessages) continue;
        messagesMoved = true;
        EXPECT_EQ(r.TextAt(MSGSERVER::kShortTextOffset, MSGSERVER::kShortTextSize), "1202");
        EXPECT_EQ(r.TextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize), "1203");
    }
    EXPECT_TRUE(messagesMoved);

    // Each nested run tells the room's server and raises its event, in the order they ran.
    ASSERT_TRUE(bed.hostel(1).waitForLines(3));
    // Three lines on hospitality server 1, in the same order as the events below. Only the prefix
    // of the middle line is fixed.
    const auto lines = bed.hostel(1).lines();
    EXPECT_EQ(lines.at(0), "?id=2901&4001=2001&4046=1203\r\n");
    EXPECT_EQ(lines.at(1).rfind("?id=2901&4001=2056&", 0), 0u) << lines.at(1);
    EXPECT_EQ(lines.at(2), "?id=2901&4001=2002&4046=1202\r\n");
    // The nested runs' events come before the move's own event.
    EXPECT_EQ(bed.collector().eventCodes(kModule, EVENT_MOVE),
              (std::vector<int32_t>{EVENT_CHECK_IN, EVENT_WAKEUP_SET, EVENT_CHECK_OUT, EVENT_MOVE}));
    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_MOVE, json));
    EXPECT_NE(json.find(R"("from":"1202")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("to":"1203")"), std::string::npos) << json;
    EXPECT_TRUE(Traced("Move room from [1202] to [1203] finished."));
    // Checks the whole trace, not one line, for the passcode.
    EXPECT_EQ(bed.traceNow().find("7319"), std::string::npos) << "the passcode stays out of the trace";
}

TEST_F(Move, ACopyKeepsTheSourceAndAnOccupiedDestinationIsCheckedOutFirst) {
    struct Case {
        const char* name;
        const char* copy;       // tag 4010, "" absent
        bool destinationOccupied;
        bool sourceStays;
        const char* finished;
    };
    const std::vector<Case> cases = {
        {"copy", "Y", false, true, "Copy room from [1202] to [1203] finished."},
        {"move over a missed check-out", "N", true, false, "Move room from [1202] to [1203] finished."},
    };
    // Each case clears reports and switch tasks and reseeds both rooms, so counts are per case and
    // the copy case leaves no trace in the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.removeAll("reportmbactivity");
        bed.removeAll("taskspbxlink");
        SetRoom("1202", R"({"room.occupied": true, "sponsor": "G1202", "name.first_display": "Ada"})");
        SetRoom("1203", std::string(R"({"room.occupied": )") + (c.destinationOccupied ? "true" : "false") +
                            R"(, "sponsor": "777", "name.first_display": "Old"})");
        PLUTIL::TagMessage request = MoveRequest("1202", "1203");
        // An empty copy value leaves tag 4010 unset. "Y" copies, and "N" moves explicitly.
        if (*c.copy) request.SetString(TAG_COPY_ROOM, c.copy);
        ASSERT_TRUE(RunMove(request).success);
        EXPECT_TRUE(Traced(c.finished));
        EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "room.occupied"), c.sourceStays ? "true" : "false");
        EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "sponsor"), "G1202");
        EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "name.first_display"), "Ada");
        // An occupied destination is checked out (22 on 1203) before the source's stay arrives.
        // The source is checked out (22 on 1202) only when it does not stay.
        EXPECT_EQ(Count("reportmbactivity", R"({"activity": 22, "mailbox": "1203"})"), c.destinationOccupied ? 1u : 0u);
        EXPECT_EQ(Count("reportmbactivity", R"({"activity": 22, "mailbox": "1202"})"), c.sourceStays ? 0u : 1u);
        // The switch hears of the move only once the destination is vacant.
        EXPECT_EQ(Count("taskspbxlink", R"({"mailbox": "1202", "tomailbox": "1203", "action": "12"})"), 1u);
    }
    // Only the second case has an occupied destination, so this trace comes from it.
    EXPECT_TRUE(Traced("Destination 1203 is occupied; assuming a missed checkout so we will check it out now."));
}

TEST_F(Move, AWakeupCallThatCannotBeSetAgainIsTracedUnderItsMove) {
    struct Case {
        const char* name;
        bool guestLevel;
        const char* eventTime;  // not a valid time: the nested wake-up set fails
        const char* function;
    };
    // Distinct event times keep the second case from finding the first case's trace line.
    const std::vector<Case> cases = {
        {"room move", false, "209901019901", "PELMORA::HOSTEL::CommandMove::moveRoom("},
        {"guest move", true, "209901019902", "PELMORA::HOSTEL::CommandMove::moveGuest("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bed.removeAll("wakeupcall");
        SetRoom("1203", R"({"room.occupied": false, "sponsor": ""})");
        if (c.guestLevel) {
            GuestLevelHotel();
            Guest("9001", "1202", "Una", true);
        }
        bed.insert("wakeupcall", std::string(R"({"wakeupid": "w1", "mailbox": "1202", "eventtime": ")") + c.eventTime +
                                     R"(", "status": 0, "actor": "Desk", "source": 10, "tenantid": "hotel"})");
        PLUTIL::TagMessage request = MoveRequest("1202", "1203", c.guestLevel ? "9001" : "");
        ASSERT_TRUE(RunMove(request).success);
        const std::string text = std::string("Error moving wakeup call [") + c.eventTime + "] from 1202 to 1203.";
        const std::string trace = bed.traceWith(text);
        const std::size_t at = trace.find(text);
        ASSERT_NE(at, std::string::npos);
        // The trace line starts after the last newline before the message. The text between that
        // start and the message must name the move function that traced it.
        const std::size_t end = trace.rfind('\n', at);
        const std::size_t start = end == std::string::npos ? 0 : end + 1;
        const std::string line = trace.substr(start, at - start);
        EXPECT_NE(line.find(c.function), std::string::npos) << line;
    }
}

TEST_F(Move, RoomsThatAreNotFoundEndTheMoveWithoutReports) {
    struct Case {
        const char* from;
        const char* to;
        const char* text;
        const char* replyRoom;
    };
    // The source is checked first, so with both rooms unknown the source is reported. Each reply's
    // TAG_ROOM names the unknown room, or "" when none was given.
    const std::vector<Case> cases = {
        {"9999", "1203", "Invalid source room number", "9999"},
        {"1202", "9998", "Invalid destination room number", "9998"},
        {"1202", "", "Invalid destination room number", ""},
        {"9999", "9998", "Invalid source room number", "9999"},
        {"1202", "1000", "Invalid destination room number", "1000"},  // not a room mailbox
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        PLUTIL::TagMessage request = MoveRequest(c.from, c.to);
        const CommandResponse response = RunMove(request);
        EXPECT_FALSE(response.success);
        EXPECT_EQ(response.resultText, c.text);
        EXPECT_EQ(response.reply.GetMessageType(), 2004);
        EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), c.replyRoom);
        // TAG_HOSTEL_SERVER stays unset, unlike a successful move, which writes 1.
        EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).GetSize(), 0u);
    }
    // No run wrote a report, and 1202 stays occupied.
    EXPECT_TRUE(bed.stored("reportmbactivity").empty());
    EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "room.occupied"), "true");
}

TEST_F(Move, OnlyAMoveFromAHospitalityServerCreatesAMissingRoom) {
    bed.removeAll("hostel", R"({"_id": "1"})");
    // Hostel 1 now has only the enableautocreate override, which lets a missing destination be
    // created.
    bed.insert("hostel", R"({"_id": "1", "pmslink": {"override": {"enableautocreate": true}}})");
    struct Case {
        int32_t server;
        bool created;
    };
    for (const Case& c : std::vector<Case>{{0, false}, {1, true}}) {
        SCOPED_TRACE(c.server);
        PLUTIL::TagMessage request = MoveRequest("1202", "1299");
        // The source tag is removed before it is set, which ensures the request carries
        // SOURCE_GUEST and not the value MoveRequest gave it.
        request.RemoveTag(TAG_SOURCE);
        request.SetInt(TAG_SOURCE, SOURCE_GUEST);
        const CommandResponse response = RunMove(request, c.server);
        EXPECT_EQ(response.success, c.created) << response.resultText;
        EXPECT_EQ(Count("mailbox", R"({"_id": "1299"})"), c.created ? 1u : 0u);
    }
    // A guest's move reports the method of other sources, unlike a guest's check-in.
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 27, "method": 13})"), 2u);
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 21, "method": 11})"), 1u);
}

TEST_F(Move, AGuestMovesToAVacantRoomAndTheSourceIsTidied) {
    struct Case {
        const char* name;
        bool companion;  // a second guest stays behind in the source room
    };
    // Each case clears reports, groups and switch tasks. GuestLevelHotel then removes all guests,
    // so the companion case leaves nothing behind.
    for (const Case& c : std::vector<Case>{{"companion stays", true}, {"last guest leaves", false}}) {
        SCOPED_TRACE(c.name);
        bed.removeAll("reportmbactivity");
        bed.removeAll("group");
        bed.removeAll("taskspbxlink");
        SetRoom("1203", R"({"room.occupied": false, "sponsor": ""})");
        GuestLevelHotel();
        Guest("9001", "1202", "Una", true, "7001");
        if (c.companion) Guest("9002", "1202", "Vic", false, "7002");
        // Room 1202 is in groups 7001 and 7002. Only 7001 exists as a document, listing 1202.
        SetRoom("1202", R"({"room.groupid": ["7001", "7002"]})");
        bed.insert("group", R"({"_id": "7001", "type": 6, "members": [{"definition": "1202", "type": 0}]})");

        PLUTIL::TagMessage request = MoveRequest("1202", "1203", "9001");
        const CommandResponse response = RunMove(request);
        ASSERT_TRUE(response.success) << response.resultText;
        EXPECT_EQ(response.description, "Move guest 9001 from 1202 to 1203");

        // The guest arrives through a check-in that brings the record along.
        EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "mailbox"), "1203");
        // The guest's own record keeps its language, 102. 1203 gets the passcode 7319 and 9001 as
        // its sponsor.
        EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "language"), "102");
        EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "sponsor"), "9001");
        EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "room.occupied"), "true");
        EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "password"), "7319");
        EXPECT_EQ(Count("taskspbxlink", R"({"mailbox": "1202", "tomailbox": "1203", "action": "12"})"), 1u);

        const auto from = bed.stored("mailbox", R"({"_id": "1202"})").at(0);
        // With a companion, 1202 stays occupied and its sponsor and name pass to 9002 (Vic), with
        // no check-out. As the last guest leaves, 1202 is vacated and checked out.
        if (c.companion) {
            EXPECT_EQ(HotelTestbed::fieldText(from, "room.occupied"), "true");
            EXPECT_EQ(HotelTestbed::fieldText(from, "sponsor"), "9002");
            EXPECT_EQ(HotelTestbed::fieldText(from, "name.first_display"), "Vic");
            EXPECT_EQ(Count("reportmbactivity", R"({"activity": 22})"), 0u);
        } else {
            EXPECT_EQ(HotelTestbed::fieldText(from, "room.occupied"), "false");
            EXPECT_EQ(Count("reportmbactivity", R"({"activity": 22, "mailbox": "1202", "result": 0})"), 1u);
        }
        EXPECT_TRUE(Traced("Move guest [9001] from room [1202] to [1203] finished."));
    }
    // After the loop the events are the check-in and then the move.
    EXPECT_EQ(bed.collector().eventCodes(kModule, EVENT_MOVE), (std::vector<int32_t>{EVENT_CHECK_IN, EVENT_MOVE}));
}

TEST_F(Move, AGuestMovingIntoAnOccupiedRoomKeepsWhatTheCheckInStored) {
    struct Case {
        const char* name;
        bool share;
        const char* sponsor;  // of the destination afterwards
        const char* trace;
    };
    // With TAG_MOVE_SHARE, 9003 keeps 1203 and stays sponsor. Without it, 1203's occupancy is
    // taken as a missed check-out, so 9003's record is removed and 9001 becomes sponsor.
    const std::vector<Case> cases = {
        {"shares the room", true, "9003", "Moving guest [9001] to room [1203]."},
        {"replaces a missed check-out", false, "9001", "Missed checkout! Clear room 1203 and perform full checkin of guest [9001]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestLevelHotel();
        Guest("9001", "1202", "Una", true);
        Guest("9002", "1202", "Vic", false);
        Guest("9003", "1203", "Wyn", true);
        SetRoom("1202", R"({"room.textcount": 2})");
        PLUTIL::TagMessage request = MoveRequest("1202", "1203", "9001");
        if (c.share) request.SetInt(TAG_MOVE_SHARE, 1);
        const CommandResponse response = RunMove(request);
        ASSERT_TRUE(response.success) << response.resultText;
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "mailbox"), "1203");
        const auto to = bed.stored("mailbox", R"({"_id": "1203"})").at(0);
        EXPECT_EQ(HotelTestbed::fieldText(to, "sponsor"), c.sponsor);
        EXPECT_EQ(HotelTestbed::fieldText(to, "room.occupied"), "true");
        // In both cases the source's text count of 2 reaches 1203, and 1202's sponsor passes to
        // 9002.
        EXPECT_EQ(HotelTestbed::fieldText(to, "room.textcount"), "2");
        EXPECT_EQ(Count("guest", R"({"_id": "9003"})"), c.share ? 1u : 0u);
        EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "sponsor"), "9002");
    }
}

TEST_F(Move, AGuestMoveWhoseCheckInFailsPutsTheGuestRecordBack) {
    GuestLevelHotel();
    Guest("9001", "1202", "Una", true);
    Guest("9002", "1202", "Vic", false);
    // The nested check-in's first write, the guest record, fails and ends it; the restore after
    // it works.
    FailPoint(R"("update")", R"({"times": 1})");
    PLUTIL::TagMessage request = MoveRequest("1202", "1203", "9001");
    const CommandResponse response = RunMove(request);
    FailPointOff();
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.resultText, "Database error");
    EXPECT_EQ(response.description, "Move guest 9001 from 1202 to 1203");
    EXPECT_EQ(response.reply.GetMessageType(), 2005);
    // The failure reply (2005) carries OA_ERR. The guest record is back in 1202 with its name and
    // language.
    EXPECT_EQ(response.reply.GetTag(TAG_STATUS_TEXT).AsString(""), "OA_ERR");
    EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "mailbox"), "1202");
    EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "name.first_display"), "Una");
    EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "language"), "102");
    EXPECT_TRUE(Traced("Guest 9001 restored in room 1202."));
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).GetSize(), 0u);
}

// A guest move naming the source's former DIDs: a release the database failed is tried once
// more; failed again, nothing is moved and the move answers failure, the DID still the source's.
TEST_F(Move, AFormerDidReleaseTheDatabaseFailedIsNoSuccess) {
    GuestLevelHotel();
    bed.removeAll("hostel", R"({"_id": "1"})");
    // The enableoperadid override is added to pms 146. DID 5550199 is recorded as active on 1202.
    bed.insert("hostel", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"enableoperadid": true}}})");
    Guest("9001", "1202", "Una", true);
    Guest("9002", "1202", "Vic", false);
    bed.insert("guestdid", R"({"_id": "5550199", "action": 0, "active": true, "updated": "", "mailbox": "1202"})");
    CommandResponse response;
    // Builds a fresh request on each run, so every fault pass starts from the same tags.
    auto run = [&] {
        PLUTIL::TagMessage request = MoveRequest("1202", "1203", "9001");
        request.SetString(TAG_PREVIOUS_DIDS, "5550199");
        request.SetString(TAG_PREVIOUS_DID_STATUS, "0");
        response = RunMove(request);
    };
    COMMANDTEST::UpdateFaults faults(bed.mongo().address());
    // The run must perform at least one update, so there is something to fail.
    ASSERT_GT(faults.count(run), 0);
    // The release is the guest move's first update.
    faults.onceThenTwice(1, run, [&](bool stored) {
        EXPECT_EQ(response.success, stored) << response.resultText;
        EXPECT_EQ(response.resultText, stored ? "OK" : "Database error");
        EXPECT_EQ(response.reply.GetMessageType(), stored ? 2006 : 2005);
        EXPECT_EQ(Field("guestdid", R"({"_id": "5550199"})", "mailbox"), stored ? "" : "1202");
        EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "mailbox"), stored ? "1203" : "1202");
    });
    EXPECT_TRUE(Traced("Release of DID 5550199 of room [1202] not stored."));
}

// The guest's record not removed from the source, the check-in of the move would take the guest
// for one recorded in another room and move the whole room: the move stops at once instead.
TEST_F(Move, ACheckInAndAGuestMoveThatCannotDeleteTheGuestStopAtOnce) {
    GuestLevelHotel();
    Guest("9001", "1202", "Una", true);
    Guest("9002", "1202", "Vic", false);
    // Every delete fails until FailPointOff. The check-in of 9001, recorded in 1202, into 1203
    // hands over to a move.
    FailPoint(R"("delete")", R"("alwaysOn")");
    PLUTIL::TagMessage request = CheckInRequest("1203", "9001");
    CommandCheckIn command;
    const CommandResponse response = command.run(request, kModule, 0);
    FailPointOff();
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.resultText, "Database error");
    EXPECT_TRUE(Traced("Removal of guest 9001 of room [1202] not stored."));
    // The run stops at the failed removal and does not go on to a deeper nested run.
    EXPECT_FALSE(Traced("deep; refused."));
    EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "mailbox"), "1202");
    // Both rooms keep their occupancy, and no line reaches hospitality server 1.
    EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "room.occupied"), "false");
    EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "room.occupied"), "true");
    // The one move reported both rooms and did not finish.
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 27})"), 2u);
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

TEST_F(Move, ACheckInOfAGuestRecordedInAnotherRoomMovesTheGuestFirst) {
    GuestLevelHotel();
    Guest("9001", "1202", "Una", true);
    Guest("9002", "1202", "Vic", false);

    // Vacant room: the recorded room's switch link takes the nested move as a check-out.
    PLUTIL::TagMessage request = CheckInRequest("1203", "9001");
    // The arrival date of the outer check-in is what 1203 stores.
    request.SetString(TAG_ARRIVAL, "20300402");
    CommandCheckIn command;
    const CommandResponse response = command.run(request, kModule, 0);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    EXPECT_TRUE(Traced("Moving guest [9001] to room [1203]; perform full move."));
    EXPECT_EQ(Field("guest", R"({"_id": "9001"})", "mailbox"), "1203");
    EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "sponsor"), "9001");
    EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "room.arrivaldate"), "20300402");
    // The source's switch link gets action 11 and never 12 for this vacant-room move.
    EXPECT_GE(Count("taskspbxlink", R"({"mailbox": "1202", "action": "11"})"), 1u);
    EXPECT_EQ(Count("taskspbxlink", R"({"action": "12"})"), 0u);
    EXPECT_EQ(bed.collector().eventCodes(kModule, EVENT_UPDATE),
              (std::vector<int32_t>{EVENT_CHECK_IN, EVENT_MOVE, EVENT_UPDATE}));
    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_UPDATE, json));
    // Two check-in events are expected: the nested one and the outer check-in's own.
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_IN, json));
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_IN, json)) << "the outer check-in's own";

    // Occupied room that is not shared: its guests are checked out, then the guest moves in.
    bed.removeAll("taskspbxlink");
    // 1201 is occupied by 9004, and 9002 is still recorded in 1202 as its last guest, since 9001
    // has left.
    Guest("9004", "1201", "Xia", true);
    request = CheckInRequest("1201", "9002");
    const CommandResponse missed = command.run(request, kModule, 0);
    ASSERT_TRUE(missed.success) << missed.resultText;
    EXPECT_EQ(missed.resultText, "OK");
    EXPECT_EQ(missed.reply.GetMessageType(), 2006);
    EXPECT_EQ(missed.reply.GetTag(TAG_ROOM).AsString(""), "1201");
    // No status text, unlike a move's reply, so this is the check-in's own reply for 1201.
    EXPECT_EQ(missed.reply.GetTag(TAG_STATUS_TEXT).GetSize(), 0u) << "the check-in's own reply";
    EXPECT_TRUE(Traced("Missed checkout! Clear room 1201 and perform full move of guest [9002] from room [1202]"));
    EXPECT_EQ(Count("guest", R"({"_id": "9004"})"), 0u);
    EXPECT_EQ(Field("guest", R"({"_id": "9002"})", "mailbox"), "1201");
    EXPECT_EQ(Field("mailbox", R"({"_id": "1201"})", "sponsor"), "9002");
    EXPECT_EQ(Count("taskspbxlink", R"({"mailbox": "1202", "tomailbox": "1201", "action": "12"})"), 1u);
    EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "room.occupied"), "false") << "its last guest left";
}

TEST_F(Move, AMissedGuestMoveThatFailsAnswersWithTheMovesResult) {
    // Guest ids carry a room suffix: the check-in reads the whole id, the move the id before "_".
    GuestLevelHotel();
    bed.removeAll("hostel", R"({"_id": "1"})");
    // The uniqueguestids override is set. Guest 90011 sits in 1202 and 9004 in 1201.
    bed.insert("hostel", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"uniqueguestids": true}}})");
    Guest("90011", "1202", "Una", true);
    Guest("9004", "1201", "Xia", true);
    PLUTIL::TagMessage request = CheckInRequest("1201", "9001_1");
    CommandCheckIn command;
    // The check-in finds the guest in 1202 and hands over to a move, which fails with Invalid
    // guest ID. The check-in answers with the move's response, whose room is 1202.
    const CommandResponse response = command.run(request, kModule, 0);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.resultText, "Invalid guest ID");
    EXPECT_EQ(response.description, "Move guest 9001_1 from 1202 to 1201");
    EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "1202") << "the move's reply";
    EXPECT_TRUE(Traced("Move guest 9001_1 from 1202 to 1201 failed.  Error :  Invalid guest ID"));
    // A single check-in report, with result 6.
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 21, "result": 6})"), 1u);
}

// A DID of the source stored outside the record form does not keep the source from being
// checked out: the move succeeds with the source's check-out, and the DID is released by its
// stored key where that can be done.
using COMMANDTEST::OddDid;

// Runs the Move fixture once for each entry of COMMANDTEST::OddDids(). Each entry gives a DID
// document, a filter for it and whether it is released.
class MoveWithOddDid : public Move, public ::testing::WithParamInterface<OddDid> {};

TEST_P(MoveWithOddDid, ChecksTheSourceOut) {
    const OddDid& c = GetParam();
    // Inserts the DID document as stored, outside the record form.
    bed.insert("guestdid", c.doc);
    PLUTIL::TagMessage request = MoveRequest("1202", "1203");
    const CommandResponse response = RunMove(request);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(Field("mailbox", R"({"_id": "1202"})", "room.occupied"), "false");
    EXPECT_EQ(Field("mailbox", R"({"_id": "1203"})", "room.occupied"), "true");
    EXPECT_EQ(Count("reportmbactivity", R"({"activity": 22, "mailbox": "1202", "result": 0})"), 1u);
    EXPECT_EQ(Count("taskspbxlink", R"({"mailbox": "1202", "tomailbox": "1203", "action": "12"})"), 1u);
    EXPECT_EQ(Count("taskspbxlink", R"({"mailbox": "1202", "action": "11"})"), 1u);
    // The DID's mailbox is cleared only where the case expects a release.
    EXPECT_EQ(Field("guestdid", c.filter, "mailbox") == "", c.released);
    ASSERT_TRUE(bed.hostel(1).waitForLines(2));
    // Only two lines reach hospitality server 1, in this order: the one naming 1203 and then the
    // one naming 1202.
    EXPECT_EQ(bed.hostel(1).lines(), (std::vector<std::string>{"?id=2901&4001=2001&4046=1203\r\n",
                                                               "?id=2901&4001=2002&4046=1202\r\n"}));
}

// OddDidName names each instantiated case.
INSTANTIATE_TEST_SUITE_P(
    OutsideTheRecordForm, MoveWithOddDid,
    ::testing::ValuesIn(COMMANDTEST::OddDids()), COMMANDTEST::OddDidName);

}  // namespace
