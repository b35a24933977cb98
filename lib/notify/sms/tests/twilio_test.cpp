// The Twilio sender against local HTTP and HTTPS peers: the form and its credentials, answer
// parsing and the mapping of error statuses.
#include <gtest/gtest.h>

#include <Poco/Base64Encoder.h>

#include <map>
#include <sstream>

#include "libsms/smstwilio.h"
#include "notify_test_env.h"

namespace {

using LIBSMS::SMSTwilio;
using notifytest::Cert;
using notifytest::LevelsOf;
using notifytest::NotifyTest;
using notifytest::SenderHeaderNames;
using TESTSUPPORT::HttpPeer;

// kAccount is the id of the "Main" fixture; kToken is that fixture's token without its padding, so
// the trace checks below look for the token exactly as it would be sent.
const char* const kAccount = "5f00000000000000000000d1";
const char* const kToken = "tw-SECRET-90b1c2";

// Builds the expected Basic credential. close() flushes the last group and its padding; without
// it, the final bytes of the encoding would be missing from out.
std::string Base64(const std::string& text) {
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder << text;
    encoder.close();
    return out.str();
}

// Two accounts are seeded: "Main", whose sid, token and sender number are padded with spaces that
// the expectations below show trimmed, and "No token", which has only a sid and no url until a
// test points it at a peer.
class TwilioTest : public NotifyTest {
protected:
    std::string Fixtures() const override {
        return R"({"corvel": {"twilio": [
          {"_id": {"$oid": "5f00000000000000000000d1"}, "description": "Main", "sid": " AC77 ",
           "token": " tw-SECRET-90b1c2 ", "from": " +1 555 0100 "},
          {"_id": {"$oid": "5f00000000000000000000d2"}, "description": "No token", "sid": "AC1"}]}})";
    }
    // The account's url pointed at the peer.
    void PointAccountAt(const std::string& url) {
        // Sets the url field on the "Main" document only. The url is spliced into the JSON text,
        // so it must not contain a quote.
        raw_->Command("corvel", R"({"update": "twilio", "updates": [{"q": {"_id": {"$oid": ")" + std::string(kAccount) +
                                    R"("}}, "u": {"$set": {"url": ")" + url + R"("}}}]})");
    }
};

TEST_F(TwilioTest, FormAndCredentialsGoToTheAccountResource) {
    HttpPeer peer;
    PointAccountAt(peer.url("/2010-04-01/Accounts"));  // no trailing slash: the sid follows directly
    // One canned answer serves every request, so all three sends below succeed.
    peer.reply(201, R"({"sid":"SM1","status":"queued","error_code":null,"error_message":null})");
    struct Case {
        std::string number;
        std::string text;
        std::string body;
    };
    // The number is sent with a leading "+" (15550001 becomes %2B15550001), but "00+44" keeps its
    // digits and only has its "+" encoded. Spaces, "&" and "%" become %20, %26 and %25, while ~_.-
    // stay as they are. The 2000-character text arrives cut to 1600, and the fields always come in
    // the order From, Body, To.
    const Case cases[] = {
        {"15550001", "Fire & smoke 100%", "From=%2B1%20555%200100&Body=Fire%20%26%20smoke%20100%25&To=%2B15550001"},
        {"00+44", "a~b_c.d-e", "From=%2B1%20555%200100&Body=a~b_c.d-e&To=00%2B44"},
        {"1", std::string(2000, 'y'), "From=%2B1%20555%200100&Body=" + std::string(1600, 'y') + "&To=%2B1"},
    };
    // One sender is used for all cases, so the peer's requests accumulate and case i is request i.
    SMSTwilio sender(kAccount);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].number);
        const SMSTwilio::MessageError error = sender.SendText(cases[i].number, cases[i].text);
        EXPECT_EQ(error.code, 0);
        ASSERT_EQ(peer.requests().size(), i + 1);
        const TESTSUPPORT::HttpRequestSeen request = peer.requests()[i];
        EXPECT_EQ(request.method, "POST");
        // The trimmed sid is appended straight to the url path, followed by /Messages.json.
        EXPECT_EQ(request.target, "/2010-04-01/AccountsAC77/Messages.json");
        EXPECT_EQ(request.body, cases[i].body);
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request.header("Authorization"), "Basic " + Base64("AC77:tw-SECRET-90b1c2"));
        // Checks both which headers the sender set and their order.
        EXPECT_EQ(SenderHeaderNames(request),
                  (std::vector<std::string>{"Date", "User-Agent", "Content-Length", "Content-Type", "Authorization"}));
    }
    const std::string trace = Trace();
    // Each of the three sends logs its Authorization header masked, and neither the token nor its
    // encoded credential may appear anywhere in the trace.
    EXPECT_EQ(LevelsOf(trace, "Authorization: <hidden>").size(), 3u) << trace;
    EXPECT_EQ(trace.find(kToken), std::string::npos);
    EXPECT_EQ(trace.find(Base64("AC77:tw-SECRET-90b1c2")), std::string::npos);
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSTwilio::PostData(463) POST /2010-04-01/AccountsAC77/Messages.json").size(), 3u);
}

TEST_F(TwilioTest, ParseSendResponseCases) {
    struct Case {
        const char* name;
        const char* body;
        int code;
        const char* text;
        const char* detail;
        const char* traceLine;
    };
    // A null error_code means success even when code and message are present. Both error forms map
    // code, message and more_info to code, text and detail. A numeric error_code with a null
    // message and a non-object answer both give -100, and an empty or non-JSON answer gives -101.
    const Case cases[] = {
        {"error_code null wins", R"({"error_code":null,"error_message":null,"code":5,"message":"x"})", 0, "", "",
         nullptr},
        {"service error form", R"({"code":21211,"message":"Invalid 'To'","more_info":"https://err/21211","status":400})",
         21211, "Invalid 'To'", "https://err/21211", nullptr},
        {"message error form", R"({"error_code":30003,"error_message":"Unreachable","more_info":"m"})", 30003,
         "Unreachable", "m", nullptr},
        {"numeric code, null message", R"({"error_code":30003,"error_message":null})", -100, "", "",
         "LIBSMS::SMSTwilio::ParseSendResponse(266) "},
        {"array", "[]", -100, "", "", "LIBSMS::SMSTwilio::ParseSendResponse(266) "},
        {"empty body", "", -101, "", "", "LIBSMS::SMSTwilio::ParseSendResponse(272) "},
        {"not JSON", "<xml/>", -101, "", "", "LIBSMS::SMSTwilio::ParseSendResponse(272) "},
        {"no error keys", R"({"sid":"SM1"})", 0, "", "", nullptr},
    };
    SMSTwilio sender(kAccount);
    // The trace accumulates over the test, so the n-th case sharing a prefix expects n matching
    // lines. For example, "array" is the second -100 case and must find 2, the last one logged at
    // level 3.
    std::map<std::string, std::size_t> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SMSTwilio::MessageError error = sender.ParseSendResponse(c.body);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.text, c.text);
        EXPECT_EQ(error.detail, c.detail);
        if (c.traceLine) {
            const std::vector<std::string> levels = LevelsOf(Trace(), c.traceLine);
            EXPECT_EQ(levels.size(), ++seen[c.traceLine]);
            EXPECT_EQ(levels.back(), "3");
        }
    }
}

TEST_F(TwilioTest, ErrorStatusWithoutErrorInTheBodyIsAnError) {
    struct Case {
        int status;
        const char* body;
        int code;
        const char* text;
    };
    // A 2xx answer without an error gives 0, and an error in the body wins over the status. With
    // no error in the body, a 4xx or 5xx status becomes the code, with text "Server error" and the
    // raw body as detail. An unreadable body gives -101 whatever the status.
    const Case cases[] = {
        {201, R"({"sid":"SM1"})", 0, ""},
        {200, R"({"error_code":null})", 0, ""},
        {400, R"({"code":21211,"message":"Invalid"})", 21211, "Invalid"},
        {500, R"({"sid":"SM1"})", 500, "Server error"},
        {404, R"({})", 404, "Server error"},
        {503, "", -101, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HttpPeer peer;
        PointAccountAt(peer.url("/"));
        peer.reply(c.status, c.body);
        const SMSTwilio::MessageError error = SMSTwilio(kAccount).SendText("1", "text");
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.text, c.text);
        // The detail is the raw body only in the rows where the status became the code (500 and
        // 404). The 400 row has no more_info, so its detail is empty.
        EXPECT_EQ(error.detail, c.code == c.status ? std::string(c.body) : std::string());
    }
}

// Neither a missing token nor empty text reaches the peer. The first is logged as "Not configured"
// and gives -101 with no text; the second gives -1 with its own text.
TEST_F(TwilioTest, NothingGoesOutWithoutCredentialsOrInput) {
    HttpPeer peer;
    PointAccountAt(peer.url("/"));
    const SMSTwilio::MessageError noToken = SMSTwilio("5f00000000000000000000d2").SendText("1", "text");
    EXPECT_EQ(noToken.code, -101);
    EXPECT_EQ(noToken.text, "");
    const SMSTwilio::MessageError noText = SMSTwilio(kAccount).SendText("1", "");
    EXPECT_EQ(noText.code, -1);
    EXPECT_EQ(noText.text, "Missing number or text");
    EXPECT_TRUE(peer.requests().empty());
    const std::string trace = Trace();
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSTwilio::PostData(285) Not configured"), std::vector<std::string>{"3"});
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSTwilio::SendText(134) Not enough information"), std::vector<std::string>{"3"});
}

TEST_F(TwilioTest, HttpsRefusalsEndInAnUnreadableAnswer) {
    // Only the trusted certificate completes the handshake. With a wrong host or an untrusted
    // certificate the peer never sees a request, the answer counts as unreadable (-101), and the
    // trace holds one 201 line and two error lines.
    for (Cert cert : {Cert::Trusted, Cert::WrongHost, Cert::Untrusted}) {
        SCOPED_TRACE(static_cast<int>(cert));
        HttpPeer peer(HttpsSocket(cert));
        PointAccountAt(peer.url("/A/", "https"));
        peer.reply(201, R"({"sid":"SM1","error_code":null})");
        const SMSTwilio::MessageError error = SMSTwilio(kAccount).SendText("1", "text");
        EXPECT_EQ(error.code, cert == Cert::Trusted ? 0 : -101);
        EXPECT_EQ(peer.requests().size(), cert == Cert::Trusted ? 1u : 0u);
    }
    const std::string trace = Trace();
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSTwilio::PostData(364) Response code: 201 Created").size(), 1u) << trace;
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSTwilio::PostData(408) Error ").size(), 2u) << trace;
    EXPECT_EQ(trace.find(kToken), std::string::npos);
}

}  // namespace
