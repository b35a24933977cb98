// The Clickatell sender against local HTTP and HTTPS peers: request bytes, answer parsing, status
// mapping, receive failures and TLS refusals.
#include <gtest/gtest.h>

#include <regex>

#include "libsms/smsclickatell.h"
#include "notify_test_env.h"

namespace {

using LIBSMS::SMSClickatell;
using notifytest::Cert;
using notifytest::LevelsOf;
using notifytest::NotifyTest;
using notifytest::SenderHeaderNames;
using TESTSUPPORT::HttpPeer;

// Id of the fixture account that has a key; kSecretKey is that key without its surrounding blanks.
const char* const kAccount = "5f00000000000000000000c1";
const char* const kSecretKey = "ck-SECRET-4f9a77";

class ClickatellTest : public NotifyTest {
protected:
    // c1 stores its key padded with blanks; c2 has no key at all.
    std::string Fixtures() const override {
        return R"({"corvel": {"clickatell": [
          {"_id": {"$oid": "5f00000000000000000000c1"}, "description": "Main", "apikey": "  ck-SECRET-4f9a77  "},
          {"_id": {"$oid": "5f00000000000000000000c2"}, "description": "No key"}]}})";
    }
    // Points the Clickatell API base at the local peer for the current test.
    void PointApiAt(const std::string& base) { Registry().setStandIn(LIBSMS::kClickatellApiSetting, base); }
};

TEST_F(ClickatellTest, RequestCarriesJsonHeadersAndKey) {
    HttpPeer peer;
    // The peer answers with one accepted message although two numbers are sent.
    PointApiAt(peer.url(""));
    peer.reply(202, R"({"messages":[{"apiMessageId":"m1","accepted":true,"to":"15550001","errorCode":null}],
                        "errorCode":null,"error":null,"errorDescription":null})");
    SMSClickatell sender(kAccount);
    // 200 characters, so the 128-character cut in the request body shows.
    const std::string text(200, 'x');
    const SMSClickatell::Result result = sender.SendText({"15550001", "+15550002"}, text);

    ASSERT_EQ(peer.requests().size(), 1u);
    const TESTSUPPORT::HttpRequestSeen request = peer.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/messages");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // Header order follows SMSPost: standard headers first, then the Authorization the account
    // adds.
    EXPECT_EQ(SenderHeaderNames(request),
              (std::vector<std::string>{"Date", "User-Agent", "Content-Length", "Content-Type", "Authorization"}));
    EXPECT_TRUE(std::regex_match(request.header("Date"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << request.header("Date");
    EXPECT_EQ(request.header("User-Agent"), "Pelmora/8.0.26");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // The header carries the trimmed key, with no scheme in front.
    EXPECT_EQ(request.header("Authorization"), kSecretKey);
    // The content is cut to 128 characters, and the numbers come in std::set order, so "+15550002"
    // comes before "15550001".
    EXPECT_EQ(request.body, "{\n  \"content\": \"" + std::string(128, 'x') +
                                "\",\n  \"to\": [\n    \"+15550002\",\n    \"15550001\"\n  ]\n}");

    EXPECT_EQ(result.second.code, 0);
    // Only the messages the peer reported appear in the result.
    ASSERT_EQ(result.first.size(), 1u);
    const SMSClickatell::MessageResponse& response = result.first.at("15550001");
    EXPECT_TRUE(response.accepted);
    EXPECT_EQ(response.apiMessageId, "m1");
    EXPECT_EQ(response.error.code, 0);

    // The key never reaches the trace; the packet shows the header hidden.
    const std::string trace = Trace();
    // The packet trace shows the header with its value hidden, and the key text appears nowhere in
    // the trace.
    EXPECT_NE(trace.find("Authorization: <hidden>\r\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(kSecretKey), std::string::npos);
    // LevelsOf gives the level of each matching trace line; POST and response lines are written at
    // level 1.
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::PostData(548) POST /messages"), std::vector<std::string>{"1"});
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::PostData(563) Response code: 202 Accepted"),
              std::vector<std::string>{"1"});
}

TEST_F(ClickatellTest, AnswerStatusDecidesWhetherTheBodyIsParsed) {
    struct Case {
        int status;
        int code;
        const char* text;
        bool parsed;
    };
    const std::string body = R"({"errorCode":null,"messages":[{"to":"1","accepted":true}]})";
    // Only 200 and 202 lead to parsing. Every other status, 201 included, becomes "Server error"
    // with the raw body as detail and no messages.
    for (const Case& c : {Case{200, 0, "", true}, Case{202, 0, "", true}, Case{201, 201, "Server error", false},
                          Case{500, 500, "Server error", false}, Case{404, 404, "Server error", false}}) {
        SCOPED_TRACE(c.status);
        HttpPeer peer;
        PointApiAt(peer.url(""));
        peer.reply(c.status, body);
        const SMSClickatell::Result result = SMSClickatell(kAccount).SendText({"1"}, "hi");
        EXPECT_EQ(result.second.code, c.code);
        EXPECT_EQ(result.second.text, c.text);
        EXPECT_EQ(result.second.detail, c.parsed ? "" : body);
        EXPECT_EQ(result.first.size(), c.parsed ? 1u : 0u);
    }
}

TEST_F(ClickatellTest, ParseSendResponseCases) {
    struct Case {
        const char* name;
        const char* body;
        int code;
        const char* text;
        const char* detail;
        std::vector<std::string> keys;  // "to" keys; "key:code:accepted" checked below for the first
        int firstCode;
        bool firstAccepted;
        // Prefix of the parse-failure line expected in the trace, or nullptr when parsing
        // succeeds.
        const char* traceLine;
    };
    // Elements that are not objects, lack "to" or carry an errorCode that does not convert are
    // skipped, and a repeated "to" keeps its first entry. With "error": null the code 7 stays set,
    // but reading the text fails, so the messages are never read and the failure is logged.
    const Case cases[] = {
        {"nulls with one accepted message",
         R"({"errorCode":null,"error":null,"errorDescription":null,
             "messages":[{"apiMessageId":"a","accepted":true,"to":"+1555","errorCode":null}]})",
         0, "", "", {"+1555"}, 0, true, nullptr},
        {"no top-level errorCode", R"({"messages":[{"accepted":true,"to":"1"}]})", 0, "", "", {}, 0, false, nullptr},
        {"request error", R"({"errorCode":1001,"error":"Auth failed","errorDescription":"Bad key"})", 1001,
         "Auth failed", "Bad key", {}, 0, false, nullptr},
        {"message error", R"({"errorCode":null,"messages":[{"to":"7","accepted":false,"errorCode":105,
             "error":"Invalid destination","errorDescription":"x"}]})",
         0, "", "", {"7"}, 105, false, nullptr},
        {"refused without code", R"({"errorCode":null,"messages":[{"to":"7","accepted":false}]})", 0, "", "", {"7"}, 0,
         false, nullptr},
        {"bad elements skipped, first of a key kept",
         R"({"errorCode":null,"messages":[5,{"accepted":true},{"to":"2","errorCode":"abc"},
             {"to":"3","accepted":true},{"to":"3","accepted":false}]})",
         0, "", "", {"3"}, 0, true, nullptr},
        {"not JSON", "<html>", 0, "", "", {}, 0, false, "LIBSMS::SMSClickatell::ParseSendResponse(359) "},
        {"array", "[1,2]", 0, "", "", {}, 0, false, "LIBSMS::SMSClickatell::ParseSendResponse(354) "},
        {"null error text stops the reading", R"({"errorCode":7,"error":null,"messages":[{"to":"1"}]})", 7, "", "",
         {}, 0, false, "LIBSMS::SMSClickatell::ParseSendResponse(354) "},
    };
    SMSClickatell sender(kAccount);
    // The trace accumulates across cases, so a line expected by two cases must appear once for the
    // first and twice for the second.
    std::map<std::string, std::size_t> seen;  // trace line -> times written so far
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SMSClickatell::Result result = sender.ParseSendResponse(c.body);
        EXPECT_EQ(result.second.code, c.code);
        EXPECT_EQ(result.second.text, c.text);
        EXPECT_EQ(result.second.detail, c.detail);
        std::vector<std::string> keys;
        for (const auto& entry : result.first) keys.push_back(entry.first);
        EXPECT_EQ(keys, c.keys);
        if (!keys.empty()) {
            EXPECT_EQ(result.first.begin()->second.error.code, c.firstCode);
            EXPECT_EQ(result.first.begin()->second.accepted, c.firstAccepted);
        }
        if (c.traceLine) {
            const std::string trace = Trace();
            const std::vector<std::string> levels = LevelsOf(trace, c.traceLine);
            EXPECT_EQ(levels.size(), ++seen[c.traceLine]) << trace;
            // Parse failures are logged at level 3.
            EXPECT_EQ(levels.back(), "3");
        }
    }
}

TEST_F(ClickatellTest, MissingInputOrKeySendsNothing) {
    HttpPeer peer;
    PointApiAt(peer.url(""));
    SMSClickatell sender(kAccount);
    for (const auto& numbers : {std::set<std::string>{}, std::set<std::string>{"1"}}) {
        // An empty set with text, then one number with empty text: both are refused with -1 before
        // any request.
        const SMSClickatell::Result result = sender.SendText(numbers, numbers.empty() ? "text" : "");
        EXPECT_EQ(result.second.code, -1);
        EXPECT_EQ(result.second.text, "Missing number or text");
    }
    // An account without a key is refused before sending but reported as 500 "Server error" with
    // an empty detail.
    const SMSClickatell::Result noKey = SMSClickatell("5f00000000000000000000c2").SendText({"1"}, "text");
    EXPECT_EQ(noKey.second.code, 500);
    EXPECT_EQ(noKey.second.text, "Server error");
    EXPECT_EQ(noKey.second.detail, "");
    // None of the three calls reached the peer.
    EXPECT_TRUE(peer.requests().empty());
    const std::string trace = Trace();
    // Two refusals give two error-level lines.
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::SendText(232) Not enough information"),
              (std::vector<std::string>{"3", "3"}));
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::PostData(372) Not configured"), std::vector<std::string>{"3"});
}

// Receive failures of the shared exchange, seen through PostData.
TEST_F(ClickatellTest, ReceiveFailuresGiveTheStatusReadSoFar) {
    struct Case {
        const char* name;
        std::string raw;
        int status;
        const char* line;
        const char* level;
    };
    // A failure keeps only a status line that was fully read. A 200 with a cut body is logged at
    // level 1 with its reason; any other status is logged at level 3, the same as a missing status
    // line.
    const Case cases[] = {
        {"closed before the status line", "", 500, "PostData(597) Read error ", "3"},
        {"garbage instead of a status line", "hello\r\n\r\n", 500, "PostData(597) Read error ", "3"},
        {"200 with a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"errorCode\"", 200,
         "PostData(601) Response code: 200 OK Error ", "1"},
        {"503 with a body cut short", "HTTP/1.1 503 Busy\r\nContent-Length: 50\r\n\r\n{", 503,
         "PostData(597) Read error ", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpPeer peer;
        // The peer writes these bytes as they are instead of a well-formed answer.
        peer.reply(c.raw);
        const SMSClickatell::PostReply reply = SMSClickatell(kAccount).PostData(peer.url("/messages"), "{}");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, "");
        const std::string trace = Trace();
        const std::vector<std::string> levels = LevelsOf(trace, c.line);
        ASSERT_FALSE(levels.empty()) << trace;
        // The last matching line is checked because the trace still holds earlier cases' lines.
        EXPECT_EQ(levels.back(), c.level);
    }
}

TEST_F(ClickatellTest, HttpsNeedsATrustedCertificateForTheHost) {
    struct Case {
        Cert cert;
        int status;
        std::size_t requests;
    };
    // A certificate for another host or from an unknown issuer is refused: status 500 and no
    // request reaches the peer.
    for (const Case& c : {Case{Cert::Trusted, 200, 1}, Case{Cert::WrongHost, 500, 0}, Case{Cert::Untrusted, 500, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.cert));
        HttpPeer peer(HttpsSocket(c.cert));
        peer.reply(200, R"({"errorCode":null})");
        const SMSClickatell::PostReply reply =
            SMSClickatell(kAccount).PostData(peer.url("/messages?x=1", "https"), "{}");
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(peer.requests().size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(peer.requests()[0].target, "/messages");
        }
    }
    const std::string trace = Trace();
    // The POST line is written after the session opens but before the send, so all three cases log
    // it, while only the two refusals log an Error line.
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::PostData(435) POST /messages").size(), 3u) << trace;
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::PostData(494) Error ").size(), 2u) << trace;
    EXPECT_EQ(trace.find(kSecretKey), std::string::npos);
}

TEST_F(ClickatellTest, PlainHttpOnlyToLoopback) {
    // POST lines are counted first so the check below can show that the call adds none.
    const std::size_t posts = LevelsOf(Trace(), "PostData(548) POST").size();
    // A plain-HTTP URL to a non-loopback address is refused before the POST line is written.
    const SMSClickatell::PostReply reply = SMSClickatell(kAccount).PostData("http://192.0.2.10:8080/messages", "{}");
    EXPECT_EQ(reply.status, 500);
    const std::string trace = Trace();
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSClickatell::PostData(607) Error Net Exception: Plain HTTP refused").size(), 1u) << trace;
    EXPECT_EQ(LevelsOf(trace, "PostData(548) POST").size(), posts);
}

TEST_F(ClickatellTest, SilentPeerEndsInReadTimeout) {
    HttpPeer peer;
    // The peer takes the request and never answers, so the receive ends in a timeout with the
    // default status and an empty body.
    peer.stall();
    const SMSClickatell::PostReply reply = SMSClickatell(kAccount).PostData(peer.url("/messages"), "{}");
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(LevelsOf(Trace(), "LIBSMS::SMSClickatell::PostData(590) Read timeout "),
              std::vector<std::string>{"3"});
}

}  // namespace
