// The Slack webhook record and the webhook sender: the payload, the request, the answer status,
// TLS refusals and the webhook URL kept out of the trace.
#include <gtest/gtest.h>

#include "dbaccess/slackwebhook.h"
#include "libslack/slackwebhook.h"
#include "notify_test_env.h"

namespace {

using LIBSLACK::SlackAttachment;
using LIBSLACK::SlackWebhook;
using notifytest::Cert;
using notifytest::LevelsOf;
using notifytest::NotifyTest;
using TESTSUPPORT::HttpPeer;

// This path of the webhook URL is treated as secret; each test that traces an exchange checks that
// its last segment never shows up in the trace.
const char* const kSecretPath = "/services/T000/B000/hooksecret42";

// Each test runs in NotifyTest's environment, and Fixtures supplies its database contents: one
// webhook document in the "corvel" database.
class SlackTest : public NotifyTest {
protected:
    std::string Fixtures() const override {
        // The username carries a trailing CR LF, which RecordReads expects to be gone after Read.
        return R"({"corvel": {"slackwebhook": [
          {"_id": {"$oid": "60000000000000000000aa01"}, "description": "Alerts", "channel": "#alerts",
           "username": "EAS\r\n", "url": "https://hooks.example/services/x", "other": 1}]}})";
    }
    // Every text is set and the severity is 3, so the payload carries all six attachment keys; the
    // footer's CR LF checks JSON escaping.
    static SlackAttachment RoomAlert() {
        SlackAttachment a;
        a.severity = 3;
        a.fallback = "The emergency number 911 was dialed by 2207 Test Guest";
        a.pretext = "EMERGENCY ALERT for 2207";
        a.title = "The emergency number 911 was dialed by extension 2207 Test Guest";
        a.text = "Guest: Test Guest\r\nRoom is Occupied";
        a.footer = "Via RoomSeed\r\n";
        return a;
    }
};

TEST_F(SlackTest, RecordReads) {
    DBACCESS::SlackWebhook record;
    std::string error;
    // An id given in upper case is still found, and record.id comes back in lower case.
    ASSERT_EQ(record.Read("60000000000000000000AA01", error), 0);
    EXPECT_EQ(record.id, "60000000000000000000aa01");
    EXPECT_EQ(record.description.value, "Alerts");
    EXPECT_EQ(record.channel.value, "#alerts");
    EXPECT_EQ(record.username.value, "EAS");
    EXPECT_EQ(record.url.value, "https://hooks.example/services/x");
    // A missing id gives -47 and clears the fields read just before; an empty id gives -50.
    EXPECT_EQ(record.Read("60000000000000000000aa02", error), -47);
    EXPECT_EQ(record.id, "");
    EXPECT_EQ(record.url.value, "");
    EXPECT_EQ(record.Read("", error), -50);

    // This makes the next database find fail once: Read still gives -47, fills error, and logs it
    // once at trace level 3.
    FailCommand("find", 1);
    EXPECT_EQ(record.Read("60000000000000000000aa01", error), -47);
    EXPECT_NE(error, "");
    EXPECT_EQ(LevelsOf(Trace(), "DBACCESS::SlackWebhook::Read(128) DBError: " + error), std::vector<std::string>{"3"});
}

TEST_F(SlackTest, PayloadAndRequest) {
    HttpPeer peer;
    peer.reply(200, "ok", "text/plain");
    // The query and the fragment of the URL must stay out of the request target, which is expected
    // to be the bare path.
    SlackWebhook webhook(peer.url(std::string(kSecretPath) + "?token=q#frag"), "#alerts", "EAS");
    EXPECT_EQ(webhook.BuildPayload(RoomAlert(), "", ""), 200);

    ASSERT_EQ(peer.requests().size(), 1u);
    const TESTSUPPORT::HttpRequestSeen request = peer.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kSecretPath);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("User-Agent"), "Pelmora/8.0.26");
    EXPECT_TRUE(request.hasHeader("Date"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
    // This is the exact body: keys sorted at both levels, indent 2, CR LF escaped, and the channel
    // and user name taken from the webhook because the overrides are empty.
    EXPECT_EQ(request.body,
              "{\n"
              "  \"attachments\": [\n"
              "    {\n"
              "      \"color\": \"danger\",\n"
              "      \"fallback\": \"The emergency number 911 was dialed by 2207 Test Guest\",\n"
              "      \"footer\": \"Via RoomSeed\\r\\n\",\n"
              "      \"pretext\": \"EMERGENCY ALERT for 2207\",\n"
              "      \"text\": \"Guest: Test Guest\\r\\nRoom is Occupied\",\n"
              "      \"title\": \"The emergency number 911 was dialed by extension 2207 Test Guest\"\n"
              "    }\n"
              "  ],\n"
              "  \"channel\": \"#alerts\",\n"
              "  \"username\": \"EAS\"\n"
              "}");
    const std::string trace = Trace();
    // The peer is plain HTTP, so the response line carries the tag 320, at trace level 1.
    EXPECT_EQ(LevelsOf(trace, "LIBSLACK::SlackWebhook::SendData(320) Response 200"), std::vector<std::string>{"1"});
    EXPECT_EQ(trace.find("hooksecret42"), std::string::npos);
}

TEST_F(SlackTest, ChannelUserNameAndColourChoices) {
    struct Case {
        const char* name;
        const char* channel;
        const char* username;
        const char* channelOverride;
        const char* usernameOverride;
        int severity;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The cases trace PayloadText's choices. A channel lacking '#' is dropped, overrides beat the
    // webhook's values, and an override lacking '#' falls back to the webhook channel. Severities
    // 0 and 4 give no colour.
    const Case cases[] = {
        {"channel without #", "alerts", "", "", "", 1, {"\"color\": \"good\""}, {"\"channel\"", "\"username\""}},
        {"record channel", "#alerts", "bot", "", "", 2, {"\"channel\": \"#alerts\"", "\"username\": \"bot\"",
                                                          "\"color\": \"warning\""}, {}},
        {"overrides win", "#alerts", "bot", "#ops", "me", 0, {"\"channel\": \"#ops\"", "\"username\": \"me\""},
         {"\"color\"", "#alerts", "bot"}},
        {"override without #", "#alerts", "", "ops", "", 4, {"\"channel\": \"#alerts\""}, {"\"color\"", "ops"}},
    };
    HttpPeer peer;
    peer.reply(200, "ok", "text/plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlackAttachment a;
        a.severity = c.severity;
        a.fallback = "f";
        a.text = "t";
        // A new webhook is made for each case against the same peer, so requests().back() is this
        // case's request.
        SlackWebhook webhook(peer.url("/hook"), c.channel, c.username);
        EXPECT_EQ(webhook.BuildPayload(a, c.channelOverride, c.usernameOverride), 200);
        const std::string body = peer.requests().back().body;
        for (const std::string& p : c.present) EXPECT_NE(body.find(p), std::string::npos) << body;
        for (const std::string& p : c.absent) EXPECT_EQ(body.find(p), std::string::npos) << body;
        // Only fallback and text are set, so the optional keys must be absent in every case.
        EXPECT_EQ(body.find("\"footer\""), std::string::npos);
        EXPECT_EQ(body.find("\"title\""), std::string::npos);
    }
}

TEST_F(SlackTest, NothingToSendIs500) {
    HttpPeer peer;
    SlackAttachment noText = RoomAlert();
    noText.text.clear();
    SlackAttachment noFallback = RoomAlert();
    noFallback.fallback.clear();
    // An empty text, an empty fallback and an empty URL each give 500 without the peer ever seeing
    // a connection.
    EXPECT_EQ(SlackWebhook(peer.url("/hook"), "", "").BuildPayload(noText, "", ""), 500);
    EXPECT_EQ(SlackWebhook(peer.url("/hook"), "", "").BuildPayload(noFallback, "", ""), 500);
    EXPECT_EQ(SlackWebhook("", "", "").BuildPayload(RoomAlert(), "", ""), 500);
    EXPECT_EQ(peer.connections(), 0u);
}

TEST_F(SlackTest, StatusAndFailuresOfTheExchange) {
    struct Case {
        const char* name;
        std::string raw;
        int status;
        const char* line;
    };
    // The answer's status passes through unchanged, whether it is 404 with a body or 201 without
    // one. A peer that sends nothing ends in 500 and the error line tagged 328.
    const Case cases[] = {
        {"not found", HttpPeer::Answer(404, "no_service", "text/plain"), 404, "SendData(320) Response 404"},
        {"created", HttpPeer::Answer(201, "", "text/plain"), 201, "SendData(320) Response 201"},
        {"closed", "", 500, "SendData(328) Error "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer;
        peer.reply(c.raw);
        EXPECT_EQ(SlackWebhook(peer.url(kSecretPath), "", "").SendData("{}"), c.status);
        EXPECT_FALSE(LevelsOf(Trace(), c.line).empty());
    }
    // Plain HTTP goes only to a loopback address: another host is refused before connecting.
    EXPECT_EQ(SlackWebhook(std::string("http://198.51.100.7") + kSecretPath, "", "").SendData("{}"), 500);
    // Neither the refusal nor the answers above may show the secret path.
    const std::string trace = Trace();
    EXPECT_FALSE(LevelsOf(trace, "SendData(328) Error Net Exception: Plain HTTP refused").empty()) << trace;
    EXPECT_EQ(trace.find("hooksecret42"), std::string::npos);
}

TEST_F(SlackTest, HttpsNeedsATrustedCertificateForTheHost) {
    // Only a certificate that is trusted and matches the host lets the request through; the other
    // two fail before any request reaches the peer.
    for (Cert cert : {Cert::Trusted, Cert::WrongHost, Cert::Untrusted}) {
        SCOPED_TRACE(static_cast<int>(cert));
        HttpPeer peer(HttpsSocket(cert));
        peer.reply(200, "ok", "text/plain");
        EXPECT_EQ(SlackWebhook(peer.url(kSecretPath, "https"), "", "").SendData("{}"),
                  cert == Cert::Trusted ? 200 : 500);
        EXPECT_EQ(peer.requests().size(), cert == Cert::Trusted ? 1u : 0u);
    }
    const std::string trace = Trace();
    // These are the HTTPS tags: 272 on the one response, 281 on the two failures.
    EXPECT_EQ(LevelsOf(trace, "LIBSLACK::SlackWebhook::SendData(272) Response 200").size(), 1u) << trace;
    EXPECT_EQ(LevelsOf(trace, "LIBSLACK::SlackWebhook::SendData(281) Error ").size(), 2u) << trace;
    EXPECT_EQ(trace.find("hooksecret42"), std::string::npos);
}

}  // namespace
