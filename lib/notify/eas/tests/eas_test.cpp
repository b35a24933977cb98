// The emergency alert on the hotel test bed: the alert mailbox, the gates, the callout task, the
// voice message through the message server, the Slack post and the SMS reports, with the secrets
// kept out of the trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include <Poco/Net/HTMLForm.h>

#include "eas_common.h"
#include "libeas/easnotification.h"
#include "libsms/smsclickatell.h"
#include "platform/wintime.h"
#include "testsupport/http_peer.h"

namespace {

using eastest::AlertTest;
using PELMORA::LIBEAS::CalloutData;
using PELMORA::LIBEAS::EASNotificationData;
using TESTSUPPORT::HttpPeer;

// Shares the hotel test bed and the raw client of AlertTest. Each test starts with a new bed.
class EasTest : public AlertTest {};

// Each case builds the prompts from a dialed number and an extension. An empty number leaves only
// the first prompt. An empty extension drops the "e=" part and the prompts that depend on it.
TEST(CalloutDataTest, QueryTexts) {
    struct Case {
        const char* number;
        const char* extension;
        const char* data;
    };
    const Case cases[] = {
        {"911", "2207", "t=1&e=2207&tt=0&pl=2100/1192/8802/8802/8800/8807/1218/1987/8809/8801/8801/&"},
        {"911", "", "t=1&tt=0&pl=2100/1218/1987/8809/8801/8801/&"},
        {"", "", "t=1&tt=0&pl=2100/&"},
        {"911", "22-07", "t=1&e=22-07&tt=0&pl=2100/1192/8802/8802/8800/8807/1218/1987/8809/8801/8801/&"},
    };
    for (const Case& c : cases) {
        CalloutData data;
        data.BuildCalloutPrompts(c.number, c.extension);
        // "22-07" and "2207" give the same prompt list, so the dash has no effect on the prompts.
        // The "e=" value still keeps the dash as it was given.
        EXPECT_EQ(data.BuildCalloutData(), c.data) << c.extension;
    }
    // With every field set, the text follows a fixed order: m, t, r, tt, ex, tid, fl, rl. Each
    // list item ends with "/" and each pair ends with "&".
    CalloutData all;
    all.m = "m1";
    all.r = "r1";
    all.ex = "x";
    all.tid = "t9";
    all.fl = {"a", "b"};
    all.rl = {"c"};
    EXPECT_EQ(all.BuildCalloutData(), "m=m1&t=1&r=r1&tt=0&ex=x&tid=t9&fl=a/b/&rl=c/&");
}

TEST_F(EasTest, RecordFiltersAndClock) {
    // The test clock is read when the alert is built, so the clock can be cleared right after the
    // constructor. TZ is set first so the local time shown is the UTC time.
    PLATFORM::SetTestClock([] { return int64_t(1704463500000); });  // 2024-01-05 14:05 UTC
    setenv("TZ", "UTC", 1);
    tzset();
    EASNotificationData alert;
    PLATFORM::SetTestClock(nullptr);
    EXPECT_EQ(alert.alertTime.value, "02:05 PM");
    EXPECT_EQ(alert.alertDate.value, "2024/01/05");
    // Each assignment cleans its text. Spaces and "+" are removed from the SMS number, the dash
    // from the extension, and CR/LF from the source.
    alert.smsNumber = std::string(" +1 555 0100 ");
    alert.callerExtension = std::string("22-07");
    alert.source = std::string("Tower\r\nOne");
    EXPECT_EQ(alert.smsNumber.value, "15550100");
    EXPECT_EQ(alert.callerExtension.value, "2207");
    EXPECT_EQ(alert.source.value, "TowerOne");
    // Until FindMailbox finds a mailbox, the mailbox type stays -1.
    EXPECT_EQ(alert.mailbox.type.value, -1);
}

TEST_F(EasTest, AlertMailboxLookup) {
    bed.insert("mailbox", R"({"_id": "300", "type": 0, "mwi": [{"definition": "100"}], "name": {"first_display": "Mwi"}})");
    bed.insert("mailbox", R"({"_id": "90", "type": 0, "mwi": [{"definition": "101"}]})");
    bed.insert("mailbox", R"({"_id": "200", "type": 0, "extension": [{"definition": "101"}]})");
    // Mailbox "1100" wins for extension 101 because "1100" sorts before "200" as text, even though
    // it is larger as a number. Mailbox 90 matches only through "mwi", and "mwi" is not searched
    // once an "extension" list has matched.
    bed.insert("mailbox", R"({"_id": "1100", "type": 0, "extension": [{"definition": "101"}]})");
    struct Case {
        const char* extension;
        const char* found;
    };
    // By number; by "mwi" when no "extension" list holds it; the lowest number as text among
    // "extension" matches, "mwi" not searched; none.
    const Case cases[] = {{"1202", "1202"}, {"100", "300"}, {"101", "1100"}, {"555", ""}, {"", ""}};
    for (const Case& c : cases) {
        EASNotificationData alert;
        alert.callerExtension = std::string(c.extension);
        alert.FindMailbox();
        EXPECT_EQ(alert.mailbox.number.value, c.found) << c.extension;
        // The expected type is 5 for "1202", which the bed already holds; 0 for the mailboxes
        // inserted here; and -1 when nothing is found.
        EXPECT_EQ(alert.mailbox.type.value, *c.found ? 0 + (std::string(c.found) == "1202" ? 5 : 0) : -1);
    }
}

// No channel has its destination set, so each post method returns false. Nothing is written or
// sent: no report, no callout task and no message server request.
TEST_F(EasTest, EmptyDestinationsPostNothing) {
    EASNotificationData alert;
    alert.callerExtension = std::string("1202");
    EXPECT_FALSE(alert.PostEmail(1077));
    EXPECT_FALSE(alert.PostCallout());
    EXPECT_FALSE(alert.PostVoiceMessage());  // empty operator mailbox: missing
    EXPECT_FALSE(alert.PostSlack(1077));
    EXPECT_FALSE(alert.PostSMS());
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(bed.stored("tasksrecmsgs").empty());
    EXPECT_TRUE(bed.msgServer().requests().empty());
}

TEST_F(EasTest, CalloutTaskAndReport) {
    EASNotificationData alert;
    alert.operatorExtension = std::string("1000");
    alert.callerExtension = std::string("1202");
    alert.calledNumber = std::string("911");
    alert.emergencyNumber = std::string("911");
    alert.source = std::string("Via RoomSeed");
    alert.raw = "raw\r\ndata";
    EXPECT_TRUE(alert.PostCallout());

    // The callout is stored as a single task in "tasksrecmsgs". The task's mailbox is the operator
    // extension, and the caller extension goes into the data text.
    const auto tasks = bed.stored("tasksrecmsgs");
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(Field(tasks[0], "tasktype"), "1");
    EXPECT_EQ(Field(tasks[0], "priority"), "100");
    EXPECT_EQ(Field(tasks[0], "calloptions"), "2049");
    EXPECT_EQ(Field(tasks[0], "mailbox"), "1000");
    EXPECT_EQ(Field(tasks[0], "data"), "t=1&e=1202&tt=0&pl=2100/1192/8801/8802/8800/8802/1218/1987/8809/8801/8801/&");
    EXPECT_NE(Field(tasks[0], "mdsid"), "");

    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The report's result code names the channel. In these tests callout is 4, voice 1, e-mail 2,
    // Slack 5 and SMS 6.
    EXPECT_EQ(Field(reports[0], "result"), "4");
    EXPECT_EQ(Field(reports[0], "state"), "1000");
    EXPECT_EQ(Field(reports[0], "detail"), "Callout alert to mailbox 1000");
    EXPECT_EQ(Field(reports[0], "source"), "Via RoomSeed");
    EXPECT_EQ(Field(reports[0], "caller"), "1202");
    EXPECT_EQ(Field(reports[0], "called"), "911");
    EXPECT_EQ(Field(reports[0], "mailbox"), "1202");
    // The name comes from the caller's mailbox 1202 that the bed holds.
    EXPECT_EQ(Field(reports[0], "name"), "Ada Lind");
    // The raw text keeps its CR/LF, while the source has them removed.
    EXPECT_EQ(Field(reports[0], "raw"), "raw\r\ndata");
    EXPECT_NE(bed.traceNow().find("PELMORA::LIBEAS::EASNotificationData::PostCallout(248) Via RoomSeed Posting alert "
                                  "to mailbox 1000"),
              std::string::npos);

    // A room mailbox is no callout target; a task that is not stored is reported.
    alert.operatorExtension = std::string("1201");
    EXPECT_FALSE(alert.PostCallout());
    EXPECT_NE(bed.traceNow().find("PostCallout(238) Via RoomSeed Unable to post EAS alert to missing mailbox 1201"),
              std::string::npos);
    alert.operatorExtension = std::string("1000");
    // Inserts fail but PostCallout still returns true, because the failure is written as a second
    // report. The task count stays at one.
    raw_->FailCommandWith("insert", 2, 2);  // the delivery activity and the task
    EXPECT_TRUE(alert.PostCallout());
    const auto after = Reports();
    ASSERT_EQ(after.size(), 2u);
    // An rfind at position 0 that returns 0 means the detail starts with this text; the error
    // number after it may vary.
    EXPECT_EQ(Field(after[1], "detail").rfind("Error creating callout, error ", 0), 0u) << Field(after[1], "detail");
    EXPECT_EQ(bed.stored("tasksrecmsgs").size(), 1u);

    // A report that cannot be stored makes the channel fail.
    raw_->FailCommandWith("insert", 2, 3);
    EXPECT_FALSE(alert.PostCallout());
    EXPECT_NE(bed.traceNow().find("PostCallout(288) Via RoomSeed Report error "), std::string::npos);
}

TEST_F(EasTest, VoiceMessageThroughTheMessageServer) {
    // Type 3 makes mailbox 700 a valid target. Room mailbox 1201 is not a valid target.
    bed.insert("mailbox", R"({"_id": "700", "type": 3})");
    struct Case {
        const char* target;
        const char* extension;
        int32_t serverResult;
        bool sent;
        const char* detail;
    };
    const Case cases[] = {
        {"1000", "2207", 0, true, "Voice message sent to mailbox 1000"},
        {"700", "", 0, true, "Voice message sent to mailbox 700"},
        {"1000", "2207", 5, true, "Error sending voice message to mailbox 1000, error 5"},
        {"1201", "2207", 0, false, nullptr},
    };
    // The message server keeps its requests across cases, so the expected count grows by one with
    // each case that sends.
    std::size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        bed.removeAll("reporteas");
        TESTSUPPORT::MsgServerReply reply;
        reply.result = c.serverResult;
        // A result other than zero from the server still counts as posted. It only changes the
        // report's detail to an error.
        bed.msgServer().script(reply);
        EASNotificationData alert;
        alert.operatorMailbox = std::string(c.target);
        alert.callerExtension = std::string(c.extension);
        alert.emergencyNumber = std::string("911");
        alert.source = std::string("Main Hotel");
        EXPECT_EQ(alert.PostVoiceMessage(), c.detail != nullptr);
        const auto reports = Reports();
        if (!c.detail) {
            EXPECT_TRUE(reports.empty());
            // A missing target sends nothing to the server and writes no report.
            EXPECT_EQ(bed.msgServer().requests().size(), requests);
            continue;
        }
        // The count is waited for before the last request is read, so the assertions never see a
        // request that has not arrived yet.
        ASSERT_TRUE(bed.msgServer().waitForRequests(++requests));
        const TESTSUPPORT::MsgServerRequest request = bed.msgServer().requests().back();
        EXPECT_EQ(request.Code(), 56);
        EXPECT_EQ(request.TextAt(236, 254), "SDKMESSAGE");
        const std::string text(request.payload.begin(), request.payload.end());
        // Unlike the callout data, the list without an extension keeps its second prompt. Only the
        // extension's own prompts are dropped.
        const std::string prompts = *c.extension ? "2100,1192,8802,8802,8800,8807,1218,1987,8809,8801,8801,"
                                                 : "2100,1192,1218,1987,8809,8801,8801,";
        // The "&4042=" tag appears only when there is an extension. std::string("\r\n", 3) also
        // takes the closing NUL, so the payload ends in CR, LF, NUL.
        EXPECT_EQ(text, std::string("?id=2006") + (*c.extension ? "&4042=2207" : "") + "&4063=1&4064=1&4070=7&4130=" +
                            c.target + "&4133=" + prompts + std::string("\r\n", 3));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(Field(reports[0], "result"), "1");
        EXPECT_EQ(Field(reports[0], "detail"), c.detail);
        // This channel never looks up the caller's mailbox, so the report has no mailbox.
        EXPECT_EQ(Field(reports[0], "mailbox"), "");  // no lookup for this channel
    }
    EXPECT_NE(bed.traceNow().find("PostVoiceMessage(312) Main Hotel Unable to post EAS alert to missing mailbox 1201"),
              std::string::npos);
}

TEST_F(EasTest, SlackPostAndReport) {
    HttpPeer peer;
    bed.insert("slackwebhook", R"({"_id": {"$oid": "60000000000000000000aa01"}, "channel": "#alerts",
        "username": "EAS", "url": ")" + peer.url("/services/T0/B0/hooksecret42?x=1") + R"("})");
    bed.insert("slackwebhook", R"({"_id": {"$oid": "60000000000000000000aa02"}, "channel": "alerts",
        "url": ")" + peer.url("/services/T0/B0/hooksecret42") + R"("})");
    struct Case {
        const char* id;
        const char* extension;
        int status;
        const char* detail;
        bool sent;
    };
    // Status 201 is reported as failed even though the post was sent. Extension 1000 produces no
    // text, so nothing is posted. Yet PostSlack returns true in all three cases, because each one
    // writes a report.
    const Case cases[] = {
        {"60000000000000000000aa01", "1202", 200, "Slack alert sent to #alerts as EAS successfull", true},
        {"60000000000000000000aa02", "1202", 201, "Slack alert sent to alerts failed", true},
        {"60000000000000000000aa01", "1000", 200, "Slack alert sent to #alerts as EAS failed", false},  // no text
    };
    std::size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        bed.removeAll("reporteas");
        // The peer gives this reply to the next request. It is set again for each case.
        peer.reply(c.status, "ok", "text/plain");
        EASNotificationData alert;
        alert.slackWebhookId = std::string(c.id);
        alert.callerExtension = std::string(c.extension);
        alert.emergencyNumber = std::string("911");
        alert.numberDialed = std::string("911");
        alert.source = std::string("Via RoomSeed");
        EXPECT_TRUE(alert.PostSlack(1077));
        const auto reports = Reports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(Field(reports[0], "result"), "5");
        EXPECT_EQ(Field(reports[0], "detail"), c.detail);
        if (c.sent) ++requests;
        ASSERT_EQ(peer.requests().size(), requests);
    }
    const std::string first = peer.requests()[0].body;
    // The stored URL of the first webhook carries "?x=1", but the target checked here does not.
    EXPECT_EQ(peer.requests()[0].target, "/services/T0/B0/hooksecret42");
    for (const char* part : {"\"channel\": \"#alerts\"", "\"color\": \"danger\"",
                             "\"fallback\": \"The emergency number 911 was dialed by 1202 Ada Lind\"",
                             "\"footer\": \"Via RoomSeed\\r\\nNumber dialed: 911\"",
                             "\"pretext\": \"EMERGENCY ALERT for 1202\"",
                             "\"text\": \"Guest: Ada Lind\\r\\nRoom is Occupied\"",
                             "\"title\": \"The emergency number 911 was dialed by extension 1202 Ada Lind\""})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n" << first;
    // The second webhook's channel "alerts" has no "#", so the body has no "channel" key.
    EXPECT_EQ(peer.requests()[1].body.find("\"channel\""), std::string::npos);

    // An unknown webhook: nothing posted, no report.
    bed.removeAll("reporteas");
    EASNotificationData unknown;
    unknown.slackWebhookId = std::string("60000000000000000000aa09");
    // An unknown webhook id writes no report and returns false. The hook's secret path never
    // appears in the trace.
    EXPECT_FALSE(unknown.PostSlack(1077));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(bed.traceNow().find("hooksecret42"), std::string::npos);
}

TEST_F(EasTest, SmsReportsPerOutcome) {
    HttpPeer clickatell;
    HttpPeer twilio;
    // Clickatell requests go to the local peer. Tenant "hotel" sends through Twilio, "annex"
    // through Clickatell, and "nobody" matches neither.
    bed.registry().setStandIn(LIBSMS::kClickatellApiSetting, clickatell.url(""));
    bed.insert("twilio", R"({"_id": {"$oid": "5f00000000000000000000e1"}, "description": "Front", "sid": "ACt1", "token": "tok3n5ecret",
        "tenantid": "hotel", "from": "15550000", "url": ")" + twilio.url("/") + R"("})");
    bed.insert("clickatell", R"({"_id": {"$oid": "5f00000000000000000000c1"}, "description": "Annex", "apikey": "k3y5ecret",
        "tenantid": "annex"})");
    bed.insert("mailbox", R"({"_id": "1300", "type": 5, "description": "Suite", "name": {"first_display": "Vi",
        "last_display": "P"}, "room": {"occupied": true, "vip": true}})");
    struct Case {
        const char* tenant;
        const char* extension;
        bool result;
        std::vector<std::string> details;
        const char* text;  // the message sent ("" when none)
    };
    // The text changes with the caller. An empty extension gives "Unknown". Room 1300 adds "VIP",
    // its full name and its description. Mailbox 1000 ends its text with a CR/LF after the name
    // line.
    const Case cases[] = {
        {"hotel", "1202", true, {"SMS alert sent to 15550100"}, "911 was dialed by 1202\r\nGuest: Ada Lind\r\nRoom is Occupied"},
        {"hotel", "", true, {"SMS alert sent to 15550100"}, "911 was dialed by Unknown"},
        {"hotel", "1300", true, {"SMS alert sent to 15550100"}, "911 was dialed by 1300\r\nVIP Guest: Vi P\r\nRoom is Occupied\r\nSuite"},
        {"hotel", "1000", true, {"SMS alert sent to 15550100"}, "911 was dialed by 1000\r\nName: Front Desk\r\n"},
        {"annex", "1202", false, {"Service denied SMS message to 15550100 "}, ""},
        {"nobody", "1202", false, {}, ""},
    };
    twilio.reply(201, R"({"sid":"SM1"})");
    // Clickatell answers 202 but marks the message as not accepted. That is reported as denied and
    // PostSMS returns false. Tenant "nobody" writes no report.
    clickatell.reply(202, R"({"errorCode":null,"messages":[{"to":"15550100","accepted":false}]})");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tenant) + " " + c.extension);
        bed.removeAll("reporteas");
        // Twilio's request list is kept across cases, so only the requests added in this case are
        // counted.
        const std::size_t before = twilio.requests().size();
        EASNotificationData alert;
        alert.smsNumber = std::string("+1 555 0100");
        alert.smsTenantId = std::string(c.tenant);
        alert.callerExtension = std::string(c.extension);
        alert.emergencyNumber = std::string("911");
        EXPECT_EQ(alert.PostSMS(), c.result);
        std::vector<std::string> details;
        for (const auto& report : Reports()) {
            EXPECT_EQ(Field(report, "result"), "6");
            details.push_back(Field(report, "detail"));
        }
        EXPECT_EQ(details, c.details);
        // Cases with an empty text send nothing through Twilio, so the form check is skipped.
        if (*c.text) {
            ASSERT_EQ(twilio.requests().size(), before + 1);
            Poco::Net::HTMLForm form;
            const std::string body = twilio.requests().back().body;
            std::istringstream in(body);
            form.read(in);
            EXPECT_EQ(form.get("Body", ""), c.text);
            // The number was cleaned to "15550100", and Twilio's "To" gets a "+" in front of it.
            EXPECT_EQ(form.get("To", ""), "+15550100");
        }
    }
    // A Twilio error is reported with the provider's text.
    twilio.reply(400, R"({"code":21211,"message":"Invalid 'To' Number"})");
    bed.removeAll("reporteas");
    EASNotificationData failing;
    failing.smsNumber = std::string("15550100");
    failing.smsTenantId = std::string("hotel");
    EXPECT_FALSE(failing.PostSMS());
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(Field(reports[0], "detail"), "Error sending SMS to 15550100 Invalid 'To' Number");

    const std::string trace = bed.traceNow();
    // Neither provider's credential appears anywhere in the trace.
    EXPECT_EQ(trace.find("tok3n5ecret"), std::string::npos);
    EXPECT_EQ(trace.find("k3y5ecret"), std::string::npos);
}

}  // namespace
