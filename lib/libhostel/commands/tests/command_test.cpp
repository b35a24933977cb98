// The frame of a command run on the hotel test bed: a minimal command kind that follows the
// check-in frame (configuration, room, notice to the room's hospitality server, reply type,
// event, report) around a step that succeeds or fails on request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/plhostel.h"
#include "foundation/msgnames.h"
#include "foundation/tagmessage.h"
#include "libhostel/command.h"
#include "libhostel/guestroom.h"
#include "libhostel/ipcsclient.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HostelReply;

// The module id every run passes to run(); the check-in event is later awaited under this same id.
constexpr int32_t kModule = 1077;

// Check-in's frame with no work of its own: succeeds unless told to fail.
class FrameCommand : public Command, public RequestFields {
public:
    // run reads this only after the configuration and room lookups succeed, so a room that is not
    // found answers "not found" whatever the flag says.
    bool fail = false;

    // The steps run in a fixed order: read the request fields, read the configuration, find the
    // room, decide success, notify, set the reply type, raise the event, write the report. The two
    // early returns (configuration error, unknown room) skip the notice, the event and the report.
    // Past them, the report is written whether the step succeeded or not.
    CommandResponse run(PLUTIL::TagMessage& request, int32_t module, int32_t server) override {
        CommandResponse response;
        // This fills room, moduleId, serverNumber and the other RequestFields members that every
        // later step reads, so it must come first.
        readRequest(request, module, server);
        response.description = "Check in " + room;
        DBACCESS::PLHostel hostel;
        // On a failed configuration read the reply keeps its default type, unlike the not-found
        // path below, which sets one.
        if (!readHostel_(hostel, serverNumber, moduleId, PL_FUNC, __LINE__)) {
            response.resultText = "Database error";
            return response;
        }
        // The room found here carries the server number of its tenant. The notice and
        // TAG_HOSTEL_SERVER use that number, not the server the request came from: room 2201
        // notifies server 2.
        GuestRoom guestRoom(room, moduleId, serverNumber, false);
        if (!guestRoom.found) {
            response.resultText = "Invalid room number";
            response.reply.SetMessageType(ReplyType(request, REPLY_NOT_FOUND));
            return response;
        }
        response.success = !fail;
        // Only a request not sent by a hospitality server (serverNumber 0) sends the notice, so a
        // server's own request is not echoed back to it. A failed run sends none.
        if (response.success && serverNumber == 0) {
            PLUTIL::TagTextMessage notice = noticeMessage_(MSG_CHECK_IN, room);
            // The notice's outcome is not checked. An error reply, silence or a refused connection
            // leaves success and "OK" unchanged; the failure only shows in the trace.
            notifyHostel_(notice, guestRoom.serverNumber, moduleId, PL_FUNC, __LINE__);
        }
        // ReplyType returns the type the requester put in the matching reply tag. With Request()
        // that is 2006 on success and 2005 on failure; with no such tag it is 0.
        response.reply.SetMessageType(ReplyType(request, response.success ? REPLY_SUCCESS : REPLY_FAILURE));
        response.resultText = response.success ? "OK" : "Database error";
        if (response.success) {
            // The tenant's server number is written into the request before the event is raised
            // from that request; for room 1203 it is 1.
            request.SetUInt(TAG_HOSTEL_SERVER, static_cast<uint32_t>(guestRoom.serverNumber));
            raiseEvent_(EVENT_CHECK_IN, request, moduleId);
        }
        // *this supplies the RequestFields (user, source) the report records. A failed run is
        // reported too, stored with result 6 where a success stores 0.
        writeReport_(DBACCESS::MBACTIVITY_CHECKIN, room, response.description, *this, response.success, PL_FUNC,
                     __LINE__);
        return response;
    }
};

// Each test gets a fresh test bed. TearDown puts the IPCS reply wait back to 30 seconds because
// the failed-notice test lowers it to 1.
class CommandFrame : public ::testing::Test {
protected:
    void TearDown() override { PELMORA::CSDKIPCS::SetReplyWaitSeconds(30); }

    // The three reply tags map not found, failure and success to 2004, 2005 and 2006, so each
    // outcome can be told by the reply's message type.
    static PLUTIL::TagMessage Request(const std::string& room) {
        PLUTIL::TagMessage request(2001);
        request.SetString(TAG_ROOM, room);
        request.SetUInt(TAG_REPLY_NOT_FOUND, 2004);
        request.SetUInt(TAG_REPLY_FAILURE, 2005);
        request.SetUInt(TAG_REPLY_SUCCESS, 2006);
        return request;
    }

    // The default server 0 marks a request from the desk rather than from a hospitality server, so
    // a successful run sends the notice.
    CommandResponse Run(PLUTIL::TagMessage& request, int32_t server = 0, bool fail = false) {
        FrameCommand command;
        command.fail = fail;
        return command.run(request, kModule, server);
    }

    TESTSUPPORT::HotelTestbed bed;
};

// Room 1203 belongs to server 1 in the bed, so server 1 gets the notice and server 2 sees no
// connection at all.
TEST_F(CommandFrame, ASuccessfulRunNotifiesTheRoomsServerReportsAndRaisesItsEvent) {
    PLUTIL::TagMessage request = Request("1203");
    request.SetString(TAG_USER, "frontdesk");
    request.SetString(TAG_PASSCODE, "86420");
    const CommandResponse response = Run(request);

    EXPECT_TRUE(response.success);
    // run never sets resultCode, so this checks the value a fresh CommandResponse has.
    EXPECT_EQ(response.resultCode, 0);
    EXPECT_EQ(response.description, "Check in 1203");
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.reply.GetMessageType(), 2006);
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).AsUInt(0), 1);

    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    // The notice arrives as a single CRLF-terminated query line carrying the room.
    EXPECT_EQ(bed.hostel(1).lines(), std::vector<std::string>{"?id=2901&4001=2001&4046=1203\r\n"});
    EXPECT_EQ(bed.hostel(2).connections(), 0u);

    const auto reports = bed.stored("reportmbactivity");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(bed.fieldText(reports[0], "activity"), "21");
    EXPECT_EQ(bed.fieldText(reports[0], "mailbox"), "1203");
    EXPECT_EQ(bed.fieldText(reports[0], "method"), "13");  // no source: -1
    EXPECT_EQ(bed.fieldText(reports[0], "result"), "0");
    EXPECT_EQ(bed.fieldText(reports[0], "username"), "frontdesk");
    EXPECT_EQ(bed.fieldText(reports[0], "detail"), "Check in 1203");

    std::string json;
    // The event's JSON shows room "1203A" while the mailbox stays "1203", and source "guest"
    // although the request has no source tag.
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_CHECK_IN, json));
    EXPECT_NE(json.find(R"("mailbox":"1203")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("room":"1203A")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("source":"guest")"), std::string::npos) << json;

    // The passcode went nowhere.
    EXPECT_EQ(bed.traceNow().find("86420"), std::string::npos);
    // The passcode is looked for in the raw bytes server 1 received, in the trace and in every
    // message the collector still holds.
    EXPECT_EQ(bed.hostel(1).received().at(0).find("86420"), std::string::npos);
    for (const std::string& m : bed.collector().drain()) EXPECT_EQ(m.find("86420"), std::string::npos);
}

// Room 2201's tenant is on server 2, so the notice goes there even though the request came with
// server 0.
TEST_F(CommandFrame, TheNoticeGoesToTheServerOfTheRoomsTenant) {
    PLUTIL::TagMessage request = Request("2201");
    ASSERT_TRUE(Run(request).success);
    ASSERT_TRUE(bed.hostel(2).waitForLines(1));
    EXPECT_EQ(bed.hostel(2).lines(), std::vector<std::string>{"?id=2901&4001=2001&4046=2201\r\n"});
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

// Server 1 marks the request as coming from hospitality server 1. The report is still written, but
// server 1 gets no connection.
TEST_F(CommandFrame, ARequestFromAHospitalityServerIsNotEchoedToIt) {
    PLUTIL::TagMessage request = Request("1203");
    const CommandResponse response = Run(request, 1);
    EXPECT_TRUE(response.success);
    EXPECT_EQ(bed.stored("reportmbactivity").size(), 1u);
    bed.traceNow();
    EXPECT_EQ(bed.hostel(1).connections(), 0u);
}

struct NoticeCase {
    const char* name;
    int kind;  // 0 reply, 1 silence, 2 refused
    HostelReply reply;
    // The text expected in the trace for that kind of failure.
    std::string trace;
};

TEST_F(CommandFrame, AFailedNoticeIsOnlyTraced) {
    // One second of reply wait keeps the silence case short; TearDown restores the wait
    // afterwards.
    PELMORA::CSDKIPCS::SetReplyWaitSeconds(1);
    const std::vector<NoticeCase> cases = {
        {"error result", 0, HostelReply::Line("?id=2901&4024=5\r\n"),
         "Error notifying hospitality server: " + PLUTIL::ResultCodeToText(5)},
        {"silence", 1, HostelReply::Silence(), "Error notifying hospitality server: " + PLUTIL::ResultCodeToText(6)},
        {"refused", 2, HostelReply(), "Error notifying hospitality server: Unable to connect to server."},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal is made by stopping the listener; the other kinds script the server's answer.
        // The cases share one bed, and the refused case is listed last.
        if (c.kind == 2) bed.hostel(1).stopListening();
        else bed.hostel(1).script(c.reply);
        PLUTIL::TagMessage request = Request("1201");
        const CommandResponse response = Run(request);
        EXPECT_TRUE(response.success);
        EXPECT_EQ(response.resultText, "OK");
        const std::string trace = bed.traceWith(c.trace);
        // The trace line also names the running method, so the failure can be traced to the
        // command.
        EXPECT_NE(trace.find("FrameCommand::run(") , std::string::npos);
        EXPECT_NE(trace.find(c.trace), std::string::npos);
    }
}

// Reports add up across the cases in one bed. The success adds one, the failure a second, and the
// unknown room none, so the count stays at 2.
TEST_F(CommandFrame, TheRequesterChoosesTheReplyTypeOfEachOutcome) {
    struct Case {
        const char* name;
        std::string room;
        bool fail;
        int32_t replyType;
        std::size_t reports;
    };
    const std::vector<Case> cases = {
        {"success", "1201", false, 2006, 1},
        {"failure", "1201", true, 2005, 2},
        {"room not found", "9999", false, 2004, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PLUTIL::TagMessage request = Request(c.room);
        const CommandResponse response = Run(request, 0, c.fail);
        EXPECT_EQ(response.reply.GetMessageType(), c.replyType);
        EXPECT_EQ(bed.stored("reportmbactivity").size(), c.reports);
    }
    // Only the failed run stored result 6, and its mailbox is the room it named.
    const auto failed = bed.stored("reportmbactivity", R"({"result": 6})");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(bed.fieldText(failed[0], "mailbox"), "1201");
    // Only the success notified the server.
    EXPECT_EQ(bed.hostel(1).lines().size(), 1u);
    PLUTIL::TagMessage none(2001);
    // A request with no reply tags gives reply type 0.
    EXPECT_EQ(ReplyType(none, REPLY_SUCCESS), 0);
}

TEST(CommandVocabulary, SourcesNameTheEventAndChooseTheReportMethod) {
    struct Case {
        int32_t source;
        const char* name;  // null: none
        bool actor;
        int32_t method;
    };
    // Sources 2, 3, 12 and -1 have no name, and only 4, 7 and 10 carry an actor. The report method
    // repeats for some sources (11 for 0 and 8) and falls back to 13 for most of the rest.
    const std::vector<Case> cases = {
        {0, "guest", false, 11},       {1, "admin", false, 12},     {2, nullptr, false, 13},
        {3, nullptr, false, 13},       {4, "restapi", true, 10},    {5, "pms", false, 9},
        {6, "system", false, 13},      {7, "restapi", true, 24},    {8, "pbxphone", false, 11},
        {9, "pbxconsole", false, 21},  {10, "testapp", true, 13},   {11, "callacct", false, 13},
        {12, nullptr, false, 13},      {-1, nullptr, false, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The cast turns -1 into the largest uint32_t, which must still give no name.
        const char* name = RequestSourceName(static_cast<uint32_t>(c.source));
        if (c.name) {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
        EXPECT_EQ(RequestSourceHasActor(static_cast<uint32_t>(c.source)), c.actor);
        EXPECT_EQ(ReportMethod(c.source), c.method);
    }
}

TEST(CommandVocabulary, RequestFieldsStartAsDocumentedAndReadTheirTags) {
    RequestFields fields;
    // A default RequestFields has only the top bit of moduleId set, server 0 and source 6.
    EXPECT_EQ(static_cast<uint32_t>(fields.moduleId), 0x80000000u);
    EXPECT_EQ(fields.serverNumber, 0);
    EXPECT_EQ(fields.source, 6);
    EXPECT_TRUE(fields.room.empty() && fields.guestId.empty() && fields.user.empty());

    PLUTIL::TagMessage request(2001);
    request.SetString(TAG_ROOM, "1201");
    request.SetString(TAG_DESTINATION, "1203");
    request.SetString(TAG_GUEST_ID, "G1");
    request.SetString(TAG_USER, "ops");
    fields.readRequest(request, 1077, 2);
    EXPECT_EQ(fields.moduleId, 1077);
    EXPECT_EQ(fields.serverNumber, 2);
    EXPECT_EQ(fields.room, "1201");
    EXPECT_EQ(fields.guestId, "G1");
    EXPECT_EQ(fields.user, "ops");
    // With no TAG_SOURCE tag, readRequest sets source to -1 rather than keeping the default 6.
    EXPECT_EQ(fields.source, -1);
    request.SetString(TAG_SOURCE, "5");
    // The optional last argument names the tag the room is read from, here TAG_DESTINATION. The
    // source given as the text "5" is read as the number 5.
    fields.readRequest(request, 1077, 0, TAG_DESTINATION);
    EXPECT_EQ(fields.room, "1203");
    EXPECT_EQ(fields.source, 5);
}

// Self-assignment through a reference must keep all four reply tags. Assigning over a target that
// holds another tag must replace its reply entirely.
TEST(CommandResponseCopy, CopiesEverythingAndSurvivesSelfAssignment) {
    CommandResponse source;
    source.success = true;
    source.resultCode = 4;
    source.description = "Move 1201";
    source.resultText = "OK";
    source.reply.SetMessageType(2036);
    source.reply.SetString(4046, "1201");
    source.reply.SetString(4092, "1203");
    source.reply.SetUInt(4024, 0);
    source.reply.SetString(4083, "MMOKAY");

    CommandResponse& alias = source;
    source = alias;
    EXPECT_TRUE(source.success);
    EXPECT_EQ(source.reply.GetTags().size(), 4u);

    CommandResponse target;
    target.reply.SetString(4099, "old");
    // The target is serialized before the assignment, so the length check shows the assignment
    // does not keep the target's earlier form.
    target.reply.Serialize();
    target = source;
    EXPECT_TRUE(target.success);
    EXPECT_EQ(target.resultCode, 4);
    EXPECT_EQ(target.description, "Move 1201");
    EXPECT_EQ(target.resultText, "OK");
    EXPECT_EQ(target.reply.GetMessageType(), 2036);
    EXPECT_EQ(target.reply.GetLength(), source.reply.GetLength());
    ASSERT_EQ(target.reply.GetTags().size(), 4u);
    EXPECT_EQ(target.reply.GetTag(4083).AsString(""), "MMOKAY");
    // Tag 4099 existed only in the target, so after the assignment it reads as empty.
    EXPECT_EQ(target.reply.GetTag(4099).GetSize(), 0u);
}

}  // namespace
