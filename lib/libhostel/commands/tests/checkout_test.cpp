// The check-out command on the hotel test bed: a room checked in and out again, the purge's
// message-server requests and lamp rule, guest-level rooms, replies and a room that cannot be
// written.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/pbxlinkrequest.h"
#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "libhostel/msgserver.h"
#include "odd_dids.h"
#include "testsupport/hotel_testbed.h"
#include "update_faults.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;
using TESTSUPPORT::MsgServerReply;

// Module number passed to every command run; the event collector is later searched under this same
// value, so the check-out and check-in events are found only because both runs use it.
constexpr int32_t kModule = 1077;

// GoogleTest builds a new fixture for each TEST_F, so each test starts from its own HotelTestbed.
// The helpers build requests, seed hospitality servers and rooms, and read back what the message
// server received.
class CheckOut : public ::testing::Test {
protected:
    // The check-out the programs send for a room: type 2002.
    static PLUTIL::TagTextMessage ProgramCheckOut(const std::string& room) {
        // The user RoomSeed set here comes back later as the username of the activity report and
        // as a text field in the purge's request 26.
        PLUTIL::TagTextMessage request(MSG_CHECK_OUT);
        request.SetString(TAG_ROOM, room);
        request.SetString(TAG_USER, "RoomSeed");
        request.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
        return request;
    }

    // Builds a check-out in the PMS shape. It carries the three reply types the command answers
    // with: 2004 when the room is not found, 2005 on failure and 2006 on success. Tests can
    // therefore read the outcome from the reply's message type. A guest id is added only when one
    // is given, and that turns the request into a guest-level check-out.
    static PLUTIL::TagMessage PmsCheckOut(const std::string& room, const std::string& guest = std::string()) {
        PLUTIL::TagMessage request(MSG_CHECK_OUT);
        request.SetString(TAG_ROOM, room);
        if (!guest.empty()) request.SetString(TAG_GUEST_ID, guest);
        request.SetInt(TAG_SOURCE, SOURCE_PMS);
        request.SetUInt(TAG_REPLY_NOT_FOUND, 2004);
        request.SetUInt(TAG_REPLY_FAILURE, 2005);
        request.SetUInt(TAG_REPLY_SUCCESS, 2006);
        return request;
    }

    // The request is taken by non-const reference because the command writes tags back into it,
    // such as TAG_GUEST_ID, TAG_DIDS and TAG_HOSTEL_SERVER, and tests read them afterwards. The
    // server defaults to 0; passing 1 runs the command as if it came from hospitality server 1.
    CommandResponse Run(PLUTIL::TagMessage& request, int32_t server = 0) {
        CommandCheckOut command;
        return command.run(request, kModule, server);
    }

    // Hospitality server 1 with the check-out settings of a case.
    void HostelOne(int32_t maidState, bool alwaysOff, int32_t pms = 0) {
        // Server record 1 is removed before the insert so an earlier case's settings cannot leak
        // in and the insert does not meet an existing _id. In the purge test, a maidState of -1
        // leaves the room's status at 1 and 2 sets it to 2. The pms value 174 selects protocol 32
        // in the replies test.
        bed.removeAll("hostel", R"({"_id": "1"})");
        bed.insert("hostel", R"({"_id": "1", "chkoutmaidstate": )" + std::to_string(maidState) +
                                 R"(, "pmslink": {"pms": )" + std::to_string(pms) +
                                 R"(}, "override": {"resetlanguage": false, "alwayssendmwioff": )" +
                                 (alwaysOff ? "true" : "false") + "}}");
    }

    void SetRoom(const std::string& room, const std::string& set) {
        // Uses a raw connection to the testbed's database and wraps the given JSON in $set. Only
        // the named dotted fields change, and the rest of the seeded room stays as it was.
        DBACCESS::MongoConnection raw(bed.mongo().address());
        raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": ")" + room + R"("})"),
                   *HotelTestbed::document(R"({"$set": )" + set + "}"), false, false);
    }

    // Request codes the message server received from the index on.
    std::vector<int32_t> CodesFrom(std::size_t first) {
        // Starts at `first` so requests sent before the command, such as a check-in's, are left
        // out. For example, with first 10 and 16 logged requests, the codes of requests 10 through
        // 15 are returned.
        std::vector<int32_t> codes;
        const auto requests = bed.msgServer().requests();
        for (std::size_t i = first; i < requests.size(); ++i) codes.push_back(requests[i].Code());
        return codes;
    }

    // The purge's own requests: up to the lamp's (29 and the counts it asks for).
    static std::vector<int32_t> BeforeLamp(const std::vector<int32_t>& codes, bool& lamp) {
        // Copies codes until the first kCreateTemplateEvent, sets lamp from then on and drops
        // everything after it. For example, {14, 26, 29, 14} gives {14, 26} with lamp true, and a
        // list without 29 comes back whole with lamp false.
        std::vector<int32_t> out;
        lamp = false;
        for (int32_t code : codes) {
            if (code == MSGSERVER::kCreateTemplateEvent) lamp = true;
            if (!lamp) out.push_back(code);
        }
        return out;
    }

    // A scripted reply to a counts request, with fresh and urgent placed by Ints at 4 and 8. A
    // non-zero result, such as 7 in the "counts unknown" case, makes the counts request fail. In
    // the replies test, fresh 3 and urgent 1 come back as 2 waiting, 1 urgent and 3 in total.
    static MsgServerReply Counts(int32_t fresh, int32_t urgent, int32_t result = 0) {
        MsgServerReply reply;
        reply.result = result;
        reply.payload = MsgServerReply::Ints(128, {{4, fresh}, {8, urgent}});
        return reply;
    }

    // A reply carrying only a result code. In "log-in refused" the result 3 fails the log-in (23),
    // so the archive request (22) is never sent.
    static MsgServerReply Result(int32_t result) {
        MsgServerReply reply;
        reply.result = result;
        return reply;
    }

    // Shared by every helper. Each scripted reply and each logged request lives here for the
    // length of one test.
    HotelTestbed bed;
};

// Checks a room in through CommandCheckIn, then checks the room out and verifies the room record,
// DIDs, group, driver task, notice line, message-server order, report, event and trace.
TEST_F(CheckOut, ARoomCheckedInByTheProgramsIsCheckedOutWhole) {
    // Maid state 2 is the value room.status is expected to hold after the check-out.
    HostelOne(2, false);
    PLUTIL::TagTextMessage checkIn(0);
    checkIn.SetString(TAG_ROOM, "1203");
    checkIn.SetString(TAG_USER, "RoomSeed");
    checkIn.SetString(TAG_FIRST_NAME, "Ann");
    checkIn.SetString(TAG_LAST_NAME, "Smith");
    checkIn.SetInt(TAG_VIP, 1);
    checkIn.SetInt(TAG_TEXT_COUNT, 2);
    checkIn.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
    checkIn.SetString(TAG_GROUP, "7001");
    CommandCheckIn in;
    ASSERT_TRUE(in.run(checkIn, kModule, 0).success);
    // The sponsor is read before the check-out because the check-out empties it. The command then
    // writes the former sponsor into the request's TAG_GUEST_ID, which is compared below.
    const std::string sponsor = HotelTestbed::fieldText(bed.stored("mailbox", R"({"_id": "1203"})").at(0), "sponsor");
    ASSERT_EQ(bed.stored("guestdid", R"({"mailbox": "1203"})").size(), 1u);
    // Waits for the check-in's notice line, reads the PBX semaphore and clears the driver tasks.
    // The checks after the check-out then look at what the check-out itself produced.
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    bed.signals(DBACCESS::PBXLinkSemaphoreName("pbx1"));
    bed.removeAll("taskspbxlink");
    // Message-server log index taken before the check-out, so the order check covers only its
    // requests.
    const std::size_t before = bed.msgServer().requests().size();

    PLUTIL::TagTextMessage request = ProgramCheckOut("1203");
    const CommandResponse response = Run(request);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    // The description names the room; the guest-level form is checked in its own test.
    EXPECT_EQ(response.description, "Check out 1203");

    const auto room = bed.stored("mailbox", R"({"_id": "1203"})").at(0);
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "false");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.textcount"), "0");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.status"), "2");
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.vip"), "false");
    EXPECT_NE(HotelTestbed::fieldText(room, "room.checkedoutdate"), "");
    // A vacated room shows "Room" followed by its number as the first display name, and an empty
    // last name.
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.first_display"), "Room 1203");
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.last_display"), "");
    EXPECT_EQ(HotelTestbed::fieldText(room, "directory"), "true");
    EXPECT_EQ(HotelTestbed::fieldText(room, "lang_selected"), "false");
    EXPECT_EQ(HotelTestbed::fieldText(room, "sponsor"), "");

    // DIDs released, groups left, the drivers told with the former sponsor.
    EXPECT_TRUE(bed.stored("guestdid", R"({"mailbox": "1203"})").empty());
    EXPECT_EQ(HotelTestbed::fieldText(bed.stored("group", R"({"_id": "7001"})").at(0), "members").find("1203"),
              std::string::npos);
    // The request now carries the sponsor that the check-out removed from the room, together with
    // the released DIDs, for the drivers.
    EXPECT_EQ(request.GetTag(TAG_GUEST_ID).AsString(""), sponsor);
    EXPECT_FALSE(request.GetTag(TAG_DIDS).AsString("").empty());
    // A pbx-link task with action "4" is queued for the room, and the pbx1 semaphore is signalled.
    EXPECT_FALSE(bed.stored("taskspbxlink", R"({"mailbox": "1203", "action": "4"})").empty());
    EXPECT_GT(bed.signals(DBACCESS::PBXLinkSemaphoreName("pbx1")), 0);

    ASSERT_TRUE(bed.hostel(1).waitForLines(2));
    EXPECT_EQ(bed.hostel(1).lines().at(1), "?id=2901&4001=2002&4046=1203\r\n");

    // Counts, then the purge: 26, counts, log-in 23, 51, archive 22; two text messages: lamp off.
    bool lamp = false;
    // The leading 14 is the command's own counts request, made before the purge sequence the
    // comment above lists.
    EXPECT_EQ(BeforeLamp(CodesFrom(before), lamp), (std::vector<int32_t>{14, 26, 14, 23, 51, 22}));
    EXPECT_TRUE(lamp);
    // Index before + 1 skips the command's counts request and lands on request 26, whose text
    // fields hold the room and the user.
    const auto request26 = bed.msgServer().requests().at(before + 1);
    EXPECT_EQ(request26.TextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize), "1203");
    EXPECT_EQ(request26.TextAt(MSGSERVER::kText3Offset, MSGSERVER::kTextSize), "RoomSeed");

    const auto reports = bed.stored("reportmbactivity", R"({"activity": 22})");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "result"), "0");
    // The detail shows server ID 0 because Run was called with its default server 0.
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "detail"), "Hospitality Server ID:0");
    EXPECT_EQ(HotelTestbed::fieldText(reports[0], "username"), "RoomSeed");
    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_OUT, json));
    EXPECT_NE(json.find(R"("mailbox":"1203")"), std::string::npos) << json;
    // The request is tagged with the room's hospitality server 1, even though the command ran with
    // server 0.
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).AsUInt(0), 1);
    // traceWith's text is searched for the line, so the test fails unless the finish line was
    // traced.
    EXPECT_NE(bed.traceWith("Check out [1203] finished.").find("Check out [1203] finished."), std::string::npos);
}

// Runs purge-only check-outs on room 1202 and checks the message-server order, the lamp outcome
// and the room status for each case.
TEST_F(CheckOut, ThePurgeAsksTheMessageServerInOrderAndKeepsTheLampRule) {
    struct Case {
        const char* name;
        bool occupied;
        int32_t textCount;
        int32_t maidState;  // configuration; -1 leaves the status (1) alone
        bool alwaysOff;
        std::vector<MsgServerReply> replies;  // from the purge's counts on
        std::vector<int32_t> codes;
        bool lamp;
        std::string status;
    };
    // Expected results per case. With one waiting message, the lamp stays off unless always-off is
    // set. With none waiting, or a refused log-in, it is set. When the counts fail it stays off.
    // Vacant rooms stop after 26, and only the one with text sets the lamp.
    const std::vector<Case> cases = {
        {"archived, one waiting", true, 2, 2, false, {Counts(1, 0), Result(0)}, {14, 26, 14, 23, 51, 22}, false, "2"},
        {"archived, one waiting, always off", true, 2, 2, true, {Counts(1, 0), Result(0)}, {14, 26, 14, 23, 51, 22},
         true, "2"},
        {"archived, none waiting", true, 2, -1, false, {Counts(0, 0), Result(0)}, {14, 26, 14, 23, 51, 22}, true, "1"},
        {"log-in refused", true, 2, 2, false, {Counts(0, 0), Result(3)}, {14, 26, 14, 23, 51}, true, "2"},
        {"counts unknown", true, 2, 2, false, {Counts(0, 0, 7), Result(0)}, {14, 26, 14, 23, 51, 22}, false, "2"},
        {"vacant, no text", false, 0, 2, false, {}, {14, 26}, false, "2"},
        {"vacant, text", false, 1, 2, false, {}, {14, 26}, true, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostelOne(c.maidState, c.alwaysOff);
        // The status is seeded as 1, so the maidState -1 case can show that the status is left
        // alone.
        SetRoom("1202", std::string(R"({"room.occupied": )") + (c.occupied ? "true" : "false") +
                            R"(, "room.status": 1, "room.textcount": )" + std::to_string(c.textCount) + "}");
        const std::size_t before = bed.msgServer().requests().size();
        // Replies are served in the order scripted: the command's counts, then 26's result, then
        // the case's purge counts and log-in result. The vacant cases script nothing further.
        bed.msgServer().script(Counts(0, 0));  // the command's own counts
        bed.msgServer().script(Result(0));     // 26
        for (const auto& reply : c.replies) bed.msgServer().script(reply);
        PLUTIL::TagMessage request = PmsCheckOut("1202");
        // TAG_PURGE_ONLY limits the run to the purge, with no reply message, DID release, driver
        // task or notice.
        request.SetInt(TAG_PURGE_ONLY, 1);
        const CommandResponse response = Run(request, 1);
        EXPECT_TRUE(response.success);
        EXPECT_EQ(response.resultText, "OK");
        // A purge-only run answers with message type 0, even though the request names reply types.
        EXPECT_EQ(response.reply.GetMessageType(), 0);
        bool lamp = false;
        EXPECT_EQ(BeforeLamp(CodesFrom(before), lamp), c.codes);
        EXPECT_EQ(lamp, c.lamp);
        const auto room = bed.stored("mailbox", R"({"_id": "1202"})").at(0);
        EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "false");
        EXPECT_EQ(HotelTestbed::fieldText(room, "room.status"), c.status);
        EXPECT_EQ(HotelTestbed::fieldText(room, "name.first_display"), "Room 1202");
        // Purge only: no DID release, no driver, no notice, no event tag.
        EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).GetSize(), 0u);
    }
    // Left by the "log-in refused" case, where result 3 stopped the archive.
    EXPECT_NE(bed.traceWith("Purge(1202); Couldn't log in - unable to archive msgs from new queue").find("Purge(1202); Couldn't log in - unable to archive msgs from new queue"), std::string::npos);
    // Each case leaves one activity 30 report with result 0, the refused log-in included.
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 30, "result": 0})").size(), cases.size());
    EXPECT_TRUE(bed.stored("taskspbxlink").empty());
    // The runs use server 1, and none of them opens a connection to hospitality server 1.
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

TEST_F(CheckOut, RepliesFollowTheProtocolAndTheRequestedType) {
    struct Case {
        const char* name;
        int32_t pms;  // 174: protocol 32
        uint32_t success;
        int32_t fresh, urgent;
        int32_t type;
        std::string state;  // "" none
        bool counts;
    };
    // Protocol 32 answers with the check-out type and state code 3 when messages are counted, or 2
    // when none are. Other protocols answer with the requested success type. Asking for
    // kReplyWithCounts adds the count tags.
    const std::vector<Case> cases = {
        {"protocol 32, messages", 174, 2006, 3, 1, MSG_CHECK_OUT, "3", false},
        {"protocol 32, empty", 174, 2006, 0, 0, MSG_CHECK_OUT, "2", false},
        {"other protocol", 0, 2006, 3, 1, 2006, "", false},
        {"counts asked", 0, kReplyWithCounts, 3, 1, kReplyWithCounts, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostelOne(2, false, c.pms);
        SetRoom("1202", R"({"room.occupied": true})");
        // Only the command's own counts reply is scripted. Its fresh and urgent numbers decide the
        // state code and the counts in the reply.
        bed.msgServer().script(Counts(c.fresh, c.urgent));
        PLUTIL::TagMessage request = PmsCheckOut("1202");
        // The default 2006 is removed and replaced with the case's success type.
        request.RemoveTag(TAG_REPLY_SUCCESS);
        request.SetUInt(TAG_REPLY_SUCCESS, c.success);
        const CommandResponse response = Run(request, 1);
        ASSERT_TRUE(response.success) << response.resultText;
        EXPECT_EQ(response.reply.GetMessageType(), c.type);
        EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "1202");
        EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), c.state);
        if (c.counts) {
            // Fresh 3 with 1 urgent yields 2 waiting, 1 urgent and 3 in total.
            EXPECT_EQ(response.reply.GetTag(TAG_MSG_WAITING).AsUInt(-1), 2);
            EXPECT_EQ(response.reply.GetTag(TAG_MSG_URGENT).AsUInt(-1), 1);
            EXPECT_EQ(response.reply.GetTag(TAG_MSG_TOTAL).AsUInt(-1), 3);
        } else {
            EXPECT_EQ(response.reply.GetTag(TAG_MSG_TOTAL).GetSize(), 0u);
        }
    }
    // From a hospitality server: no notice.
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

TEST_F(CheckOut, AGuestLevelRoomKeepsItsOtherGuestsUntilTheLastLeaves) {
    bed.removeAll("hostel", R"({"_id": "2"})");
    // Server 2 with pms 146 is the room's server here, so notices are expected on hostel(2).
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    SetRoom("2201", R"({"room.occupied": true, "sponsor": "9001", "name.first_display": "Una"})");
    bed.insert("guest", R"({"_id": "9001", "mailbox": "2201", "name": {"first_display": "Una", "last_display": "Ash"}})");
    bed.insert("guest", R"({"_id": "9002", "mailbox": "2201", "name": {"first_display": "Vic", "last_display": "Birch"}})");
    bed.insert("guest", R"({"_id": "9003", "mailbox": "2201", "name": {"first_display": "Wyn", "last_display": "Cole"}})");

    // Naming guest 9001 removes only that guest. The sponsor and display name pass to 9002, the
    // room stays occupied, and no notice is sent.
    PLUTIL::TagMessage one = PmsCheckOut("2201", "9001");
    CommandResponse response = Run(one);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.description, "Check out guest 9001 from room 2201");
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    EXPECT_TRUE(bed.stored("guest", R"({"_id": "9001"})").empty());
    auto room = bed.stored("mailbox", R"({"_id": "2201"})").at(0);
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "true");
    EXPECT_EQ(HotelTestbed::fieldText(room, "sponsor"), "9002");
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.first_display"), "Vic");
    EXPECT_EQ(bed.hostel(2).connections(), 0u);

    // Without a guest id the remaining guests, 9002 and 9003, are removed and the room is vacated.
    // Only this second run sends server 2 a notice line.
    PLUTIL::TagMessage all = PmsCheckOut("2201");
    response = Run(all);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_NE(bed.traceWith("Removing guest # 9003 (Cole, Wyn) from room 2201").find("Removing guest # 9003 (Cole, Wyn) from room 2201"), std::string::npos);
    EXPECT_NE(bed.traceWith("Removing guest # 9002 (Birch, Vic) from room 2201").find("Removing guest # 9002 (Birch, Vic) from room 2201"), std::string::npos);
    EXPECT_TRUE(bed.stored("guest", R"({"mailbox": "2201"})").empty());
    room = bed.stored("mailbox", R"({"_id": "2201"})").at(0);
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "false");
    ASSERT_TRUE(bed.hostel(2).waitForLines(1));
    EXPECT_EQ(bed.hostel(2).lines().at(0), "?id=2901&4001=2002&4046=2201\r\n");
    // Each run leaves its own activity 22 report, so there are two.
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "result": 0})").size(), 2u);
}

// A PMS check-in to a room that is still occupied first checks out its guest, then checks in the
// new one.
TEST_F(CheckOut, ACheckInToARoomNeverCheckedOutChecksItOutFirst) {
    bed.removeAll("hostel", R"({"_id": "2"})");
    bed.insert("hostel", R"({"_id": "2", "pmslink": {"pms": 146}})");
    SetRoom("2201", R"({"room.occupied": true, "sponsor": "9001", "name.first_display": "Una"})");
    bed.insert("guest", R"({"_id": "9001", "mailbox": "2201", "name": {"first_display": "Una", "last_display": "Ash"}})");

    PLUTIL::TagMessage request(MSG_CHECK_IN);
    request.SetString(TAG_ROOM, "2201");
    request.SetString(TAG_GUEST_ID, "4008");
    request.SetString(TAG_FIRST_NAME, "Xia");
    request.SetString(TAG_LAST_NAME, "Dunn");
    request.SetString(TAG_USER, "Desk");
    request.SetInt(TAG_SOURCE, SOURCE_PMS);
    request.SetUInt(TAG_REPLY_SUCCESS, 2006);
    CommandCheckIn command;
    const CommandResponse response = command.run(request, kModule, 0);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    // The trace shows the check-in took the missed-checkout path rather than adding a guest.
    EXPECT_NE(bed.traceWith("Missed checkout! Clear room 2201 and perform full checkin of guest [4008]").find("Missed checkout! Clear room 2201 and perform full checkin of guest [4008]"), std::string::npos);

    EXPECT_TRUE(bed.stored("guest", R"({"_id": "9001"})").empty());
    EXPECT_EQ(bed.stored("guest", R"({"_id": "4008", "mailbox": "2201"})").size(), 1u);
    const auto room = bed.stored("mailbox", R"({"_id": "2201"})").at(0);
    EXPECT_EQ(HotelTestbed::fieldText(room, "room.occupied"), "true");
    EXPECT_EQ(HotelTestbed::fieldText(room, "sponsor"), "4008");
    EXPECT_EQ(HotelTestbed::fieldText(room, "name.last_display"), "Dunn");
    // Each run reports and tells the room's server: the check-out first.
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "result": 0, "username": "Desk"})").size(), 1u);
    // The check-in's own report is activity 21, alongside the check-out's activity 22.
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 21, "result": 0})").size(), 1u);
    ASSERT_TRUE(bed.hostel(2).waitForLines(2));
    // The check-out's notice (2002) comes before the check-in's (2001) on the same server.
    EXPECT_EQ(bed.hostel(2).lines(), (std::vector<std::string>{"?id=2901&4001=2002&4046=2201\r\n",
                                                               "?id=2901&4001=2001&4046=2201\r\n"}));
    std::string json;
    EXPECT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_OUT, json));
    EXPECT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_IN, json));
}

TEST_F(CheckOut, UnknownRoomsAnswerInTheirOwnShapeWithoutAReport) {
    // A MSG_PURGE_MAILBOX request is answered in its own type, echoing its room and state code and
    // adding TAG_UNKNOWN_ROOM "1".
    PLUTIL::TagMessage purge(MSG_PURGE_MAILBOX);
    purge.SetString(TAG_ROOM, "9999");
    purge.SetString(TAG_STATE_CODE, "A7");
    CommandResponse response = Run(purge);
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.resultText, "Invalid room number");
    EXPECT_EQ(response.reply.GetMessageType(), MSG_PURGE_MAILBOX);
    EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), "A7");
    EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "9999");
    EXPECT_EQ(response.reply.GetTag(TAG_UNKNOWN_ROOM).AsString(""), "1");

    // The PMS form answers an unknown room with its not-found type 2004. Neither unknown room
    // leaves an activity report.
    PLUTIL::TagMessage checkOut = PmsCheckOut("9999");
    response = Run(checkOut);
    EXPECT_EQ(response.reply.GetMessageType(), 2004);
    EXPECT_TRUE(bed.stored("reportmbactivity").empty());

    // A purge request for a known room answers done.
    purge.RemoveTag(TAG_ROOM);
    // The old room tag is removed first so the request names only 1202. Its state code A7 comes
    // back as 2.
    purge.SetString(TAG_ROOM, "1202");
    response = Run(purge);
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.reply.GetMessageType(), MSG_PURGE_MAILBOX);
    EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), "2");
}

TEST_F(CheckOut, ARoomThatCannotBeWrittenIsAFailedCheckOut) {
    // The DID is seeded so the end of the test can show that a failed check-out leaves it with the
    // room.
    bed.insert("guestdid", R"({"_id": "5550199", "action": 0, "active": true, "updated": "", "mailbox": "1202"})");
    struct Case {
        const char* name;
        int32_t type;
        bool purgeOnly;
        int32_t replyType;
        std::string state;
        std::string resultText;
        int32_t activity;
    };
    // A full check-out answers 2005. A purge-mailbox request answers in its own type with state 3.
    // Purge only answers type 0 with "OK", yet still fails. Each leaves one report with result 6,
    // under activity 22 or 30.
    const std::vector<Case> cases = {
        {"check-out", MSG_CHECK_OUT, false, 2005, "", "Database error", 22},
        {"purge mailbox", MSG_PURGE_MAILBOX, false, MSG_PURGE_MAILBOX, "3", "Database error", 22},
        {"purge only", MSG_CHECK_OUT, true, 0, "", "OK", 30},
    };
    // The raw connection sends admin commands. MongoDB's failCommand fail point makes every update
    // fail with the given error code until it is turned off.
    DBACCESS::MongoConnection raw(bed.mongo().address());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports are cleared for each case, so the count of exactly 1 belongs to this case.
        bed.removeAll("reportmbactivity");
        const std::size_t before = bed.msgServer().requests().size();
        // The fail point is switched on just before the run and off right after it, so the checks
        // and the next case can read and write normally.
        raw.Command("admin", *HotelTestbed::document(
                                 R"({"configureFailPoint": "failCommand", "mode": "alwaysOn",)"
                                 R"( "data": {"failCommands": ["update"], "errorCode": 11600}})"));
        PLUTIL::TagMessage request = PmsCheckOut("1202");
        request.SetMessageType(c.type);
        if (c.purgeOnly) request.SetInt(TAG_PURGE_ONLY, 1);
        const CommandResponse response = Run(request);
        raw.Command("admin", *HotelTestbed::document(R"({"configureFailPoint": "failCommand", "mode": "off"})"));
        EXPECT_FALSE(response.success);
        EXPECT_EQ(response.resultText, c.resultText);
        EXPECT_EQ(response.reply.GetMessageType(), c.replyType);
        EXPECT_EQ(response.reply.GetTag(TAG_STATE_CODE).AsString(""), c.state);
        EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).GetSize(), 0u);
        // Nothing reached the message server beyond the counts.
        EXPECT_EQ(CodesFrom(before), std::vector<int32_t>{14});
        EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": )" + std::to_string(c.activity) +
                                                     R"(, "result": 6})").size(),
                  1u);
    }
    EXPECT_NE(bed.traceWith("Failed updating record for room 1202; purge failed.").find("Failed updating record for room 1202; purge failed."), std::string::npos);
    // After all three cases the room is still occupied, its DID is still its own, no driver task
    // exists and no notice was sent.
    EXPECT_EQ(HotelTestbed::fieldText(bed.stored("mailbox", R"({"_id": "1202"})").at(0), "room.occupied"), "true");
    EXPECT_EQ(bed.stored("guestdid", R"({"mailbox": "1202"})").size(), 1u);
    EXPECT_TRUE(bed.stored("taskspbxlink").empty());
    bed.traceNow();
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

// A check-out naming the DIDs it releases: a release the database failed is tried once more;
// failed again, the check-out is not stored and answers failure, the DID still the room's.
TEST_F(CheckOut, ANamedDidReleaseTheDatabaseFailedIsNoSuccess) {
    // Server 1 is replaced with one whose pmslink override sets enableoperadid.
    bed.removeAll("hostel", R"({"_id": "1"})");
    bed.insert("hostel", R"({"_id": "1", "pmslink": {"pms": 0, "override": {"enableoperadid": true}}})");
    bed.insert("guestdid", R"({"_id": "5550199", "action": 0, "active": true, "updated": "", "mailbox": "1202"})");
    PLUTIL::TagMessage request;
    CommandResponse response;
    // The request is rebuilt on each run because the command writes tags into it.
    auto run = [&] {
        request = PmsCheckOut("1202");
        request.SetString(TAG_DIDS, "5550199");
        request.SetString(TAG_DID_LIST_3, "0");
        response = Run(request);
    };
    COMMANDTEST::UpdateFaults faults(bed.mongo().address());
    // The release is the check-out's last update.
    const int64_t updates = faults.count(run);
    // count runs the check-out and reports how many updates it made. The release is the last of
    // them, per the comment above.
    ASSERT_GT(updates, 0);
    // The callback checks both outcomes. With stored true it expects success and a released DID;
    // otherwise it expects "Database error", reply 2005, the DID still with 1202, no driver task
    // and a result 6 report.
    faults.onceThenTwice(updates, run, [&](bool stored) {
        const std::string holder = HotelTestbed::fieldText(bed.stored("guestdid", R"({"_id": "5550199"})").at(0), "mailbox");
        // In both outcomes the room is already vacated, because the release comes after the room's
        // own update.
        EXPECT_EQ(HotelTestbed::fieldText(bed.stored("mailbox", R"({"_id": "1202"})").at(0), "room.occupied"), "false");
        if (stored) {
            EXPECT_TRUE(response.success) << response.resultText;
            EXPECT_EQ(response.resultText, "OK");
            EXPECT_EQ(holder, "");
            EXPECT_EQ(request.GetTag(TAG_DIDS).AsString(""), "5550199");
            EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "mailbox": "1202", "result": 0})").size(), 1u);
        } else {
            EXPECT_FALSE(response.success);
            EXPECT_EQ(response.resultText, "Database error");
            EXPECT_EQ(response.reply.GetMessageType(), 2005);
            EXPECT_EQ(holder, "1202");
            EXPECT_TRUE(bed.stored("taskspbxlink", R"({"mailbox": "1202", "action": "4"})").empty());
            EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "mailbox": "1202", "result": 6})").size(), 1u);
            const std::string line = "Release of DID 5550199 of room [1202] not stored.";
            EXPECT_NE(bed.traceWith(line).find(line), std::string::npos);
        }
    });
}

// A DID of the room stored outside the record form: the check-out still succeeds whole, and
// the DID is released by its stored key where that can be done.
using COMMANDTEST::OddDid;

// Runs the check-out fixture once for each DID form from OddDids.
class CheckOutWithOddDid : public CheckOut, public ::testing::WithParamInterface<OddDid> {};

TEST_P(CheckOutWithOddDid, SucceedsWithItsTasksNoticeAndReport) {
    const OddDid& c = GetParam();
    bed.insert("guestdid", c.doc);
    // The stored "updated" value is kept so the test can tell afterwards whether the check-out
    // touched that DID.
    const std::string stored = HotelTestbed::fieldText(bed.stored("guestdid", c.filter).at(0), "updated");

    PLUTIL::TagMessage request = PmsCheckOut("1202");
    const CommandResponse response = Run(request);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    // TAG_DIDS lists exactly what the case expects the check-out to name, which may differ from
    // the stored key.
    EXPECT_EQ(request.GetTag(TAG_DIDS).AsString(""), c.listed);

    const auto did = bed.stored("guestdid", c.filter).at(0);
    // A released DID loses its mailbox and gets a new "updated" value. One that could not be
    // released by its key keeps its old value.
    if (c.released) {
        EXPECT_EQ(HotelTestbed::fieldText(did, "mailbox"), "");
        EXPECT_NE(HotelTestbed::fieldText(did, "updated"), stored);
    } else {
        EXPECT_EQ(HotelTestbed::fieldText(did, "updated"), stored);
    }
    EXPECT_EQ(HotelTestbed::fieldText(bed.stored("mailbox", R"({"_id": "1202"})").at(0), "room.occupied"), "false");
    EXPECT_EQ(bed.stored("taskspbxlink", R"({"mailbox": "1202", "action": "4"})").size(), 1u);
    EXPECT_EQ(bed.stored("reportmbactivity", R"({"activity": 22, "mailbox": "1202", "result": 0})").size(), 1u);
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    EXPECT_EQ(bed.hostel(1).lines().at(0), "?id=2901&4001=2002&4046=1202\r\n");
}

// Each case is named by OddDidName in the test output.
INSTANTIATE_TEST_SUITE_P(
    OutsideTheRecordForm, CheckOutWithOddDid,
    ::testing::ValuesIn(COMMANDTEST::OddDids()), COMMANDTEST::OddDidName);

}  // namespace
