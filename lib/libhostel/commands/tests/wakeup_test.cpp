// The wake-up command on the hotel test bed, with the platform's test clock at 2030-03-10 07:00
// local time: sets with their lock, records, message-server requests, notice and event; the time
// rules; cancels and their schedule event files; call results and the class-of-service block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "foundation/semaphore.h"
#include "foundation/tagmessage.h"
#include "libhostel/msgserver.h"
#include "libhostel/wakeup.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/wintime.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;
using TESTSUPPORT::MsgServerReply;

// Module id for every run; wake-up events are looked up in the collector under it.
constexpr int32_t kModule = 1077;
constexpr int64_t kNowUtcMs = 1899356400000;  // 2030-03-10 07:00:00 UTC

class Wakeup : public ::testing::Test {
protected:
    // TZ set to UTC makes local time match the clock's UTC value. Every test in the suite then
    // sees the same fixed now.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        PLATFORM::SetTestClock([] { return kNowUtcMs; });
    }
    // Removes the test clock once the suite is done.
    static void TearDownTestSuite() { PLATFORM::SetTestClock(nullptr); }

    // An empty date or time leaves its tag off, which is not the same as sending an empty string.
    // The user, the test-app source and reply types 3074, 3075 and 3076 are always set.
    static PLUTIL::TagMessage Request(int32_t type, const std::string& room, const std::string& date,
                                      const std::string& time) {
        PLUTIL::TagMessage request(type);
        request.SetString(TAG_ROOM, room);
        if (!date.empty()) request.SetString(TAG_DATE, date);
        if (!time.empty()) request.SetString(TAG_TIME, time);
        request.SetString(TAG_USER, "RoomSeed");
        request.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
        request.SetUInt(TAG_REPLY_NOT_FOUND, 3074);
        request.SetUInt(TAG_REPLY_FAILURE, 3075);
        request.SetUInt(TAG_REPLY_SUCCESS, 3076);
        return request;
    }

    // A new CommandWakeup for each call, so no command state carries between runs.
    CommandResponse Run(PLUTIL::TagMessage& request, int32_t server = 0) {
        CommandWakeup command;
        return command.run(request, kModule, server);
    }

    // The message server names the created event of request 29.
    void TemplateReply(const std::string& name = "EVT1") {
        MsgServerReply reply;
        // The name is written at kText2Offset, ending in a NUL. Request 30 later carries it at
        // offset 490.
        reply.texts = {{MSGSERVER::kText2Offset, name + std::string(1, '\0')}};
        bed.msgServer().script(reply);
    }

    std::string Stored(const std::string& collection, const std::string& filter, const std::string& path) {
        const auto docs = bed.stored(collection, filter);
        return docs.empty() ? "<none>" : HotelTestbed::fieldText(docs.back(), path);
    }

    // Backslash path to room 1201's schedule event folder under the bed's data path.
    std::string EventFolder() const { return bed.dataPath() + "\\VMUSER\\1201\\SCHEDEVENTS\\"; }

    HotelTestbed bed;
};

TEST_F(Wakeup, SetSchedulesStoresLogsReportsNotifiesAndRaisesItsEvent) {
    TemplateReply("EVT1");
    PLUTIL::TagMessage request = Request(MSG_WAKEUP_SET, "1201", "20300310", "0800");
    request.SetUInt(TAG_PROMPT_ID, 5001);
    const CommandResponse response = Run(request);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.description, "Set wakeup for 1201");
    EXPECT_EQ(response.reply.GetMessageType(), 3076);
    EXPECT_EQ(response.reply.GetTag(TAG_REPLY_ROOM).AsString(""), "1201");
    // The id the log stored must be the same one the reply returns in TAG_ID.
    const std::string wakeupId = Stored("wakeuplog", R"({"mailbox": "1201"})", "wakeupid");
    EXPECT_EQ(response.reply.GetTag(TAG_ID).AsString(""), wakeupId);
    EXPECT_FALSE(wakeupId.empty());

    // The event time is stored as twelve digits, date then hours and minutes.
    EXPECT_EQ(Stored("wakeupcall", R"({"mailbox": "1201"})", "eventtime"), "203003100800");
    EXPECT_EQ(Stored("wakeupcall", R"({"mailbox": "1201"})", "promptid"), "5001");
    EXPECT_EQ(Stored("wakeuplog", R"({"mailbox": "1201"})", "result"), "0");
    EXPECT_EQ(Stored("wakeuplog", R"({"mailbox": "1201"})", "notes"), "2030/03/10 08:00");
    EXPECT_EQ(Stored("reportmbactivity", R"({"activity": 24})", "result"), "0");
    EXPECT_EQ(Stored("reportmbactivity", R"({"activity": 24})", "method"), "13");
    EXPECT_EQ(Stored("reportmbactivity", R"({"activity": 24})", "detail"), "By: RoomSeed 2030/03/10 08:00");

    const auto requests = bed.msgServer().requests();
    // Exactly two requests: 29 creates the "reminder" event for the room, and 30 schedules it.
    // Request 30 carries the name from the scripted reply and the text "<eventtime>,<promptid>".
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Code(), 29);
    EXPECT_EQ(requests[0].TextAt(108, 64), "reminder");
    EXPECT_EQ(requests[0].TextAt(236, 254), "1201");
    EXPECT_EQ(requests[0].Int32At(32), 254);
    EXPECT_EQ(requests[0].Int32At(44), 1);
    EXPECT_EQ(requests[1].Code(), 30);
    EXPECT_EQ(requests[1].Int32At(8), 5);
    EXPECT_EQ(requests[1].TextAt(236, 254), "1201");
    EXPECT_EQ(requests[1].TextAt(490, 254), "EVT1");
    EXPECT_EQ(requests[1].TextAt(744, 254), "203003100800,5001");
    const std::vector<uint8_t> when = {3, 0, 10, 0, 0xEE, 0x07, 8, 0, 0, 0, 0, 0};
    EXPECT_EQ(requests[1].payload, when);

    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    // The set notice is 2056: 4002 holds the user, 4032 the event time and 4081 source 10.
    EXPECT_EQ(bed.hostel(1).lines()[0],
              "?id=2901&4001=2056&4002=RoomSeed&4032=203003100800&4046=1201&4081=10\r\n");
    std::string json;
    ASSERT_TRUE(bed.collector().waitForEvent(kModule, EVENT_WAKEUP_SET, json));
    EXPECT_NE(json.find("\"room\":\"1201\""), std::string::npos) << json;
    EXPECT_EQ(request.GetTag(TAG_HOSTEL_SERVER).AsULong(0), 1u);

    // The same time again: answered OK, but nothing is scheduled and the report says so.
    PLUTIL::TagMessage again = Request(MSG_WAKEUP_SET, "1201", "20300310", "0800");
    // Same slot again: answered with success, but no new request is made, report result 6 is
    // logged and there is still a single call.
    const CommandResponse second = Run(again, 1);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(second.reply.GetMessageType(), 3076);
    EXPECT_EQ(bed.msgServer().requests().size(), 2u);
    EXPECT_EQ(Stored("reportmbactivity", R"({"activity": 24})", "result"), "6");
    EXPECT_EQ(Stored("wakeuplog", R"({"mailbox": "1201"})", "notes"), "A wakeup is already pending for this time.");
    EXPECT_EQ(bed.stored("wakeupcall").size(), 1u);
}

TEST_F(Wakeup, SetWaitsForTheRoomLockHeldElsewhere) {
    TemplateReply();
    // Holds the room's named lock, so the set on the runner thread has to wait for it.
    SEMAPHORE::MutexAutoLock held("1201", "_");
    ASSERT_TRUE(held.IsLocked());
    std::atomic<bool> done{false};
    CommandResponse response;
    std::thread runner([&] {
        PLUTIL::TagMessage request = Request(MSG_WAKEUP_SET, "1201", "", "0900");
        response = Run(request, 1);
        done = true;
    });
    // The set may not check or schedule anything while the lock is held.
    EXPECT_FALSE(bed.msgServer().waitForRequests(1, 500));
    EXPECT_FALSE(done);
    // Unlocking lets the waiting set go on; join then waits for it to finish.
    held.Unlock();
    runner.join();
    EXPECT_TRUE(response.success);
    // Given no date and a time later than now, the call falls on today.
    EXPECT_EQ(Stored("wakeupcall", R"({"mailbox": "1201"})", "eventtime"), "203003100900");
}

TEST_F(Wakeup, TimeRules) {
    struct Case {
        const char* date;
        const char* time;
        const char* id;
        const char* eventTime;  // nullptr: refused
    };
    // Traced rules: with no date or time, the call is one minute from now. A twelve-digit id
    // supplies the date and time; a shorter id is ignored. A time alone means today, or tomorrow
    // if it has passed. Five minutes in the past is accepted, eleven is refused. Malformed fields,
    // impossible dates and past days are refused.
    const Case cases[] = {
        {"", "", "", "203003100701"},                   // one minute from now
        {"", "", "203003121015", "203003121015"},       // date and time from the id
        {"", "", "2030031210", "203003100701"},         // id too short: one minute from now
        {"300310", "0800", "", "203003100800"},         // six-digit date
        {"", "0800", "", "203003100800"},               // later today
        {"", "0600", "", "203003110600"},               // earlier: tomorrow
        {"20300310", "0655", "", "203003100655"},       // 5 minutes past: allowed
        {"20300310", "0649", "", nullptr},              // 11 minutes past
        {"", "0960", "", nullptr},                      // minute 60
        {"", "930", "", nullptr},                       // too short
        {"", "08a0", "", nullptr},                      // time not numeric
        {"2030o310", "0800", "", nullptr},              // date not numeric
        {"20300310", "", "", nullptr},                  // date without time
        {"2030031", "0800", "", nullptr},               // seven-digit date
        {"21000229", "0800", "", nullptr},              // no leap day in 2100
        {"20320229", "0800", "", "203202290800"},       // leap day
        {"20300309", "0800", "", nullptr},              // yesterday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + "/" + c.time + "/" + c.id);
        bed.removeAll("wakeupcall");
        bed.removeAll("wakeuplog");
        // A template reply is queued only for cases that are expected to schedule.
        if (c.eventTime) TemplateReply();
        PLUTIL::TagMessage request = Request(MSG_WAKEUP_SET, "1201", c.date, c.time);
        if (*c.id) request.SetString(TAG_ID, c.id);
        const CommandResponse response = Run(request, 1);
        if (c.eventTime) {
            EXPECT_TRUE(response.success) << response.resultText;
            // The filter can be empty because the calls were cleared before each case.
            EXPECT_EQ(Stored("wakeupcall", "{}", "eventtime"), c.eventTime);
        } else {
            EXPECT_FALSE(response.success);
            EXPECT_EQ(response.resultText, "Wakeup time not valid");
            // A refused time gives result code 10, failure reply type 3075, and a log entry with
            // result 10.
            EXPECT_EQ(response.resultCode, 10);
            EXPECT_EQ(response.reply.GetMessageType(), 3075);
            EXPECT_EQ(response.reply.GetTag(TAG_ROOM).AsString(""), "1201");
            EXPECT_TRUE(bed.stored("wakeupcall").empty());
            EXPECT_EQ(Stored("wakeuplog", "{}", "result"), "10");
        }
    }
    // The notes of a refused set quote what was asked.
    PLUTIL::TagMessage request = Request(MSG_WAKEUP_SET, "1201", "20300310", "0649");
    Run(request, 1);
    EXPECT_EQ(Stored("wakeuplog", "{}", "notes"), "2030/03/10 06:49 is already past or is not valid; wakeup not scheduled");
}

TEST_F(Wakeup, CancelDeletesOnlyTheListedMatchingEventFile) {
    TemplateReply();
    PLUTIL::TagMessage set = Request(MSG_WAKEUP_SET, "1201", "20300310", "0800");
    ASSERT_TRUE(Run(set, 1).success);
    const std::size_t before = bed.msgServer().requests().size();

    // Four event files are made in the room's folder, plus one file outside it that must survive.
    ASSERT_TRUE(PLATFORM::CreateDirectories(EventFolder()));
    for (const char* name : {"a.evt", "b.evt", "c.evt", "d.evt"})
        std::ofstream(PLATFORM::NativePath(EventFolder() + name)) << "event";
    const std::string victim = bed.dataFile("victim.txt");
    std::ofstream(victim) << "keep";

    // Builds one event record: result 1, then kEventRecordSize zero bytes with the kind at 116,
    // the path at 256 and the time at 320.
    auto record = [](const std::string& kind, const std::string& path, const std::string& time) {
        MsgServerReply reply;
        reply.result = 1;
        reply.payload.assign(kEventRecordSize, 0);
        std::copy(kind.begin(), kind.end(), reply.payload.begin() + 116);
        std::copy(path.begin(), path.end(), reply.payload.begin() + 256);
        std::copy(time.begin(), time.end(), reply.payload.begin() + 320);
        return reply;
    };
    // Replies are handed out in request order, one for each file in the folder: a, b, then c. b's
    // record points at the outside file.
    bed.msgServer().script(record("Message Notification", EventFolder() + "a.evt", "203003100800"));  // other kind
    bed.msgServer().script(record("Wakeup Call", victim, "203003100800"));                       // foreign path
    // The kind differs in case and the time has four extra trailing digits, yet this is the record
    // that gets deleted.
    bed.msgServer().script(record("WAKEUP CALL", EventFolder() + "c.evt", "2030031008001234"));  // the match
    bed.msgServer().script(record("Wakeup Call", EventFolder() + "d.evt", "203003100800"));      // never asked

    PLUTIL::TagMessage cancel = Request(MSG_WAKEUP_CANCEL, "1201", "20300310", "0800");
    const CommandResponse response = Run(cancel);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_EQ(response.reply.GetMessageType(), 3076);

    const auto requests = bed.msgServer().requests();
    // Three 37 requests, one per file up to the match, so d is never asked about.
    ASSERT_EQ(requests.size(), before + 3);
    const char* asked[] = {"a.evt", "b.evt", "c.evt"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[before + i].Code(), 37);
        EXPECT_EQ(requests[before + i].TextAt(236, 254), "GETMBOXEVENTS");
        EXPECT_EQ(requests[before + i].TextAt(490, 254), EventFolder() + asked[i]);
    }
    EXPECT_TRUE(PLATFORM::FileExists(EventFolder() + "a.evt"));
    EXPECT_TRUE(PLATFORM::FileExists(EventFolder() + "b.evt"));
    EXPECT_FALSE(PLATFORM::FileExists(EventFolder() + "c.evt"));
    EXPECT_TRUE(PLATFORM::FileExists(EventFolder() + "d.evt"));
    // The file outside the folder stays, even though b's record named it.
    EXPECT_TRUE(PLATFORM::FileExists(victim));

    EXPECT_TRUE(bed.stored("wakeupcall").empty());
    EXPECT_EQ(Stored("wakeuplog", R"({"action": 1})", "notes"), "Canceled the wakeup scheduled for: 2030/03/10 08:00");
    EXPECT_EQ(Stored("reportmbactivity", R"({"activity": 25})", "result"), "0");
    ASSERT_TRUE(bed.hostel(1).waitForLines(1));
    // The cancel notice is 2057, with the same fields as the set notice.
    EXPECT_EQ(bed.hostel(1).lines()[0], "?id=2901&4001=2057&4002=RoomSeed&4032=203003100800&4046=1201&4081=10\r\n");
    std::string json;
    EXPECT_TRUE(bed.collector().waitForEvent(kModule, EVENT_WAKEUP_CANCEL, json));

    // Nothing left to cancel.
    PLUTIL::TagMessage again = Request(MSG_WAKEUP_CANCEL, "1201", "20300310", "0800");
    // With nothing left, the cancel still succeeds, with result code 6 and "already canceled".
    const CommandResponse gone = Run(again, 1);
    EXPECT_TRUE(gone.success);
    EXPECT_EQ(gone.resultText, "Wakeup already canceled");
    EXPECT_EQ(gone.resultCode, 6);
}

TEST_F(Wakeup, CancelWithReplaceRemovesEveryCallEvenForAnInvalidTime) {
    for (const char* time : {"0800", "0900"}) {
        TemplateReply();
        PLUTIL::TagMessage set = Request(MSG_WAKEUP_SET, "1201", "", time);
        ASSERT_TRUE(Run(set, 1).success);
    }
    ASSERT_EQ(bed.stored("wakeupcall").size(), 2u);
    // Time 9999 is invalid, but the replace flag removes every call anyway and logs result 8 for
    // each.
    PLUTIL::TagMessage cancel = Request(MSG_WAKEUP_CANCEL, "1201", "", "9999");
    cancel.SetString(TAG_REPLACE_CALLS, "Y");
    const CommandResponse response = Run(cancel, 1);
    EXPECT_TRUE(response.success);
    EXPECT_EQ(response.resultText, "OK");
    EXPECT_TRUE(bed.stored("wakeupcall").empty());
    EXPECT_EQ(bed.stored("wakeuplog", R"({"result": 8})").size(), 2u);
}

TEST_F(Wakeup, CallResultsAndRefusals) {
    struct Case {
        uint32_t result;
        bool valid;
        const char* passedOn;
    };
    // Results 1, 5 and 7 are passed on in 4077 as 10, 8 and 9. Results 2 and 8 are refused.
    for (const Case& c : {Case{1, true, "10"}, Case{2, false, ""}, Case{5, true, "8"}, Case{7, true, "9"},
                          Case{8, false, ""}}) {
        SCOPED_TRACE(c.result);
        const std::size_t lines = bed.hostel(1).lines().size();
        PLUTIL::TagMessage request = Request(MSG_WAKEUP_RESULT, "1201", "", "");
        request.SetString(TAG_ID, "W1");
        request.SetUInt(TAG_CALL_RESULT, c.result);
        const CommandResponse response = Run(request);
        EXPECT_EQ(response.success, c.valid);
        EXPECT_EQ(response.resultText, c.valid ? "OK" : "Invalid call result");
        // Result messages answer with reply type 0, whatever reply types the request carried.
        EXPECT_EQ(response.reply.GetMessageType(), 0);
        if (c.valid) {
            ASSERT_TRUE(bed.hostel(1).waitForLines(lines + 1));
            EXPECT_EQ(bed.hostel(1).lines()[lines],
                      std::string("?id=2901&4001=2088&4032=W1&4046=1201&4077=") + c.passedOn + "\r\n");
        }
    }

    // A vacant room whose class of service blocks wake-ups: refused unless the PMS asks.
    DBACCESS::MongoConnection raw(bed.mongo().address());
    raw.Update("corvel", "mailbox", *HotelTestbed::document(R"({"_id": "1201"})"),
               *HotelTestbed::document(R"({"$set": {"cosname": "vip"}})"), false, false);
    PLUTIL::TagMessage blocked = Request(MSG_WAKEUP_SET, "1201", "", "0800");
    const CommandResponse refused = Run(blocked, 1);
    EXPECT_FALSE(refused.success);
    // The refusal carries code 16 and schedules nothing.
    EXPECT_EQ(refused.resultCode, 16);
    EXPECT_EQ(refused.resultText, "Operation not allowed");
    EXPECT_TRUE(bed.stored("wakeupcall").empty());
    TemplateReply();
    PLUTIL::TagMessage pms = Request(MSG_WAKEUP_SET, "1201", "", "0800");
    // The source tag is removed before the PMS source is set on the same request.
    pms.RemoveTag(TAG_SOURCE);
    pms.SetInt(TAG_SOURCE, SOURCE_PMS);
    EXPECT_TRUE(Run(pms, 1).success);

    // Unknown rooms and types.
    PLUTIL::TagMessage unknown = Request(MSG_WAKEUP_SET, "../1201", "", "0800");
    const CommandResponse missing = Run(unknown, 1);
    EXPECT_EQ(missing.resultText, "Invalid room");
    EXPECT_EQ(missing.reply.GetMessageType(), 3074);
    PLUTIL::TagMessage other = Request(2001, "1201", "", "0800");
    // A message type the command does not handle fails with code 10 and "Packet UR".
    const CommandResponse packet = Run(other, 1);
    EXPECT_FALSE(packet.success);
    EXPECT_EQ(packet.description, "Packet UR");
    EXPECT_EQ(packet.resultCode, 10);
}

}  // namespace
