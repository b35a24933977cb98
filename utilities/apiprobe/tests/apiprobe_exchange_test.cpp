// HTTP, HTTPS and WebSocket exchanges against local servers on free ports of 127.0.0.1.
#include "local_server.h"
#include "probe_core.h"
#include "test_ca.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

using namespace APIPROBE;
using APIPROBETEST::LocalServer;

// A GET to url carrying the three headers the dialog's grid starts with.
RequestInput Input(const std::string& url)
{
    RequestInput in;
    in.url = url;
    in.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept", "application/json"},
                  {"User-Agent", "APIPROBE/8.0.26 (PL7000 api tester)"}};
    return in;
}

// Connect, send and receive each get 0 s plus 400000 µs, well below the five-second bound the
// timeout tests check.
Timeouts Short()
{
    Timeouts t;
    t.connect = t.send = t.receive = Poco::Timespan(0, 400 * 1000);
    return t;
}

class ExchangeTest : public ::testing::Test {
protected:
    // Makes a temporary CA and writes its certificate to ca.pem. Pointing SSL_CERT_FILE and
    // SSL_CERT_DIR there lets the client's default OpenSSL verification trust the server
    // certificates issued in Tls(). This has to happen before any HTTPS exchange in the suite.
    static void SetUpTestSuite()
    {
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = new HTTPSTEST::TempDir;
        ca_ = new HTTPSTEST::TestCa("apiprobe test CA");
        ca_->writeCaFile(dir_->file("ca.pem"));
        setenv("SSL_CERT_FILE", dir_->file("ca.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", dir_->path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete ca_;
        delete dir_;
    }
    static Poco::Net::Context::Ptr Tls(const std::string& altNames = "IP:127.0.0.1")
    {
        static int n = 0;
        return HTTPSTEST::ServerContext(ca_->issue(dir_->path(), "server" + std::to_string(++n), altNames));
    }

    static HTTPSTEST::TempDir* dir_;
    static HTTPSTEST::TestCa* ca_;
};
HTTPSTEST::TempDir* ExchangeTest::dir_ = nullptr;
HTTPSTEST::TestCa* ExchangeTest::ca_ = nullptr;

// sid has Max-Age 3600 and Path /, while Alpha has no Max-Age and Path /rest. Sorted by name,
// Alpha comes first.
const std::vector<std::string> kTwoCookies = {"sid=abc; Path=/; Max-Age=3600", "Alpha=1; Path=/rest"};

TEST_F(ExchangeTest, SessionAnswerWithTokenAndTwoCookies)
{
    LocalServer server(APIPROBETEST::Answer(200, "application/json; charset=utf-8",
                                            R"({"session":"S1","token":"T1"})", kTwoCookies));
    RequestInput in = Input(server.url("/rest/user/login"));
    in.method = "POST";
    in.body = "user=alice";
    // User name and password without an API key or a login choice, so Basic authorization is
    // expected.
    in.credentials = {"alice", "pw", "", false, false};
    HttpResult r = ExchangeHttp(in);
    ASSERT_TRUE(r.ok) << r.error;

    const APIPROBETEST::SeenRequest seen = server.last();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.uri, "/rest/user/login");
    EXPECT_EQ(seen.body, "user=alice");
    EXPECT_EQ(seen.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.get("Authorization"), "Basic YWxpY2U6cHc=");
    EXPECT_EQ(seen.get("User-Agent"), "APIPROBE/8.0.26 (PL7000 api tester)");
    EXPECT_TRUE(seen.has("Date"));
    // No cookies are held yet, so no Cookie header goes out.
    EXPECT_FALSE(seen.has("Cookie"));

    EXPECT_EQ(r.statusLine, "200 OK");
    EXPECT_TRUE(r.json);
    EXPECT_EQ(r.body, R"({"session":"S1","token":"T1"})");
    std::string fields;  // in the order received
    for (const HeaderRow& h : r.headers)
        fields += h.field + ",";
    // Response header fields keep the order they were received in, and both Set-Cookie lines stay
    // separate.
    EXPECT_EQ(fields, "Date,Connection,Content-Type,Set-Cookie,Set-Cookie,Content-Length,");
    EXPECT_TRUE(r.session.hasSession && r.session.hasToken);
    EXPECT_EQ(r.session.session, "S1");
    EXPECT_EQ(r.session.token, "T1");
    ASSERT_EQ(r.cookies.size(), 2u);
    EXPECT_EQ(r.cookies[0].name, "Alpha");  // sorted by name
    EXPECT_EQ(r.cookies[0].maxAge, -1);
    EXPECT_EQ(r.cookies[0].path, "/rest");
    EXPECT_EQ(r.cookies[1].name, "sid");
    EXPECT_EQ(r.cookies[1].value, "abc");
    EXPECT_EQ(r.cookies[1].maxAge, 3600);

    // The next request carries the session and sends both cookies back in one header.
    RequestInput next = Input(server.url("/rest/mailbox?type=5"));
    // Passing back the result's session, token, cookies and origin is the step that connects one
    // send to the next.
    next.session = r.session.session;
    next.token = r.session.token;
    next.cookies = r.cookies;
    next.cookieOrigin = r.origin;
    HttpResult r2 = ExchangeHttp(next);
    ASSERT_TRUE(r2.ok) << r2.error;
    EXPECT_EQ(server.last().get("Authorization"), "Session " + Base64Encode("S1:T1"));
    // /rest/mailbox lies within both Path / and Path /rest, and the origin matches, so both
    // cookies are sent, in row order.
    EXPECT_EQ(server.last().get("Cookie"), "Alpha=1; sid=abc");
    EXPECT_EQ(server.last().uri, "/rest/mailbox?type=5");
}

TEST_F(ExchangeTest, SessionNeedsJsonContentTypeWithExactName)
{
    struct Case {
        const char* contentType;
        bool json;
    };
    // application/problem+json counts as JSON and yields the session. text/plain and an empty type
    // don't, so no session is read from the same body.
    const Case cases[] = {{"text/plain", false}, {"application/problem+json", true}, {"", false}};
    for (const Case& c : cases) {
        LocalServer server(APIPROBETEST::Answer(200, c.contentType, R"({"session":"S1","token":"T1"})"));
        HttpResult r = ExchangeHttp(Input(server.url("/rest/user/login")));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.json, c.json) << c.contentType;
        EXPECT_EQ(r.session.hasSession, c.json) << c.contentType;
    }
}

// A 404 is an answer, so ok is true and the status, body and empty cookie list are filled as for a
// 200.
TEST_F(ExchangeTest, NotFoundIsAnAnswer)
{
    LocalServer server(APIPROBETEST::Answer(404, "text/html", "<h1>missing</h1>"));
    HttpResult r = ExchangeHttp(Input(server.url("/rest/nothing")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.statusLine, "404 Not Found");
    EXPECT_EQ(r.body, "<h1>missing</h1>");
    EXPECT_FALSE(r.json);
    EXPECT_TRUE(r.cookies.empty());
}

// A session member without a token sets hasSession but not hasToken and fills the error. The
// cookies are still parsed.
TEST_F(ExchangeTest, BadJsonAnswerStillGivesCookies)
{
    LocalServer server(APIPROBETEST::Answer(200, "application/json", R"({"session":"S1"})", kTwoCookies));
    HttpResult r = ExchangeHttp(Input(server.url("/rest/user/login")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.session.hasSession);
    EXPECT_FALSE(r.session.hasToken);
    EXPECT_FALSE(r.session.error.empty());
    EXPECT_EQ(r.cookies.size(), 2u);
}

// Of the five Set-Cookie lines only sid and old remain. A Max-Age that is no number, an Expires
// that doesn't parse and a Max-Age beyond the range of int are each dropped without failing the
// answer.
TEST_F(ExchangeTest, BrokenCookieIsSkippedNotTheAnswer)
{
    LocalServer server(APIPROBETEST::Answer(200, "text/plain", "ok",
                                            {"a=1; Max-Age=abc", "sid=abc; Path=/", "b=2; Expires=garbage",
                                             "c=3; Max-Age=99999999999", "old=4; expires=Thu, 01-Jan-2037 00:00:01 GMT"}));
    HttpResult r = ExchangeHttp(Input(server.url("/rest/user/login")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.statusLine, "200 OK");
    EXPECT_EQ(r.body, "ok");
    std::string names;
    for (const CookieRow& c : r.cookies)
        names += c.name + ",";
    EXPECT_EQ(names, "old,sid,");
}

// On a timeout ok is false, the error names the timeout, and no status, headers or body are
// filled.
TEST_F(ExchangeTest, SilentServerHitsTheTimeout)
{
    LocalServer server(APIPROBETEST::Silent());
    const Poco::Timestamp start;
    HttpResult r = ExchangeHttp(Input(server.url("/rest/system")), Short());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;
    EXPECT_LT(start.elapsed(), 5 * Poco::Timestamp::resolution());
    EXPECT_TRUE(r.statusLine.empty() && r.headers.empty() && r.body.empty());
}

// An unparsable URL, a text with no scheme or host, a bare path and a closed port each give ok
// false with an error text.
TEST_F(ExchangeTest, FailuresBeforeAnyAnswer)
{
    // A port nobody listens on: take a free one and close it again.
    std::string closedUrl;
    {
        // The server is destroyed at the end of this block, so its port is closed again when the
        // URL is used.
        LocalServer gone(APIPROBETEST::Answer(200, "", ""));
        closedUrl = gone.url("/rest/system");
    }
    const char* const urls[] = {"http://[bad", "no-host-here", "/rest/system"};
    for (const char* url : urls) {
        HttpResult r = ExchangeHttp(Input(url), Short());
        EXPECT_FALSE(r.ok) << url;
        EXPECT_FALSE(r.error.empty()) << url;
    }
    HttpResult r = ExchangeHttp(Input(closedUrl), Short());
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
}

// The cookies came from the first server's port. The second server has the same host but another
// port, so it gets no Cookie header.
TEST_F(ExchangeTest, CookiesNotSentToAnotherOrigin)
{
    LocalServer first(APIPROBETEST::Answer(200, "text/plain", "ok", kTwoCookies));
    LocalServer second(APIPROBETEST::Answer(200, "text/plain", "ok"));
    HttpResult r = ExchangeHttp(Input(first.url("/rest/user/login")));
    ASSERT_TRUE(r.ok) << r.error;

    RequestInput next = Input(second.url("/rest/mailbox"));
    next.cookies = r.cookies;
    next.cookieOrigin = r.origin;
    ASSERT_TRUE(ExchangeHttp(next).ok);
    EXPECT_FALSE(second.last().has("Cookie"));

    // The same cookies sent back to their own origin go out together in one header.
    next.url = first.url("/rest/mailbox");
    ASSERT_TRUE(ExchangeHttp(next).ok);
    EXPECT_EQ(first.last().get("Cookie"), "Alpha=1; sid=abc");
}

TEST_F(ExchangeTest, HttpsWithTrustedCertificate)
{
    LocalServer server(APIPROBETEST::Answer(200, "application/json", R"({"session":"S2","token":"T2"})"), Tls());
    HttpResult r = ExchangeHttp(Input(server.url("/rest/user/login")));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.statusLine, "200 OK");
    EXPECT_EQ(r.session.session, "S2");
    EXPECT_EQ(r.origin.scheme, "https");
}

TEST_F(ExchangeTest, HttpsRefusesCertificateForAnotherHost)
{
    // The certificate names only another DNS host, so the handshake fails before any request
    // reaches the handler. Searching for "ertificate" matches either capitalization.
    LocalServer server(APIPROBETEST::Answer(200, "text/plain", "secret"), Tls("DNS:elsewhere.invalid"));
    HttpResult r = ExchangeHttp(Input(server.url("/rest/system")), Short());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("ertificate"), std::string::npos) << r.error;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ExchangeTest, WebSocketCollectsMessagesUntilClose)
{
    LocalServer server(APIPROBETEST::WebSocketSender({"one", "two", "three"}));
    WebSocketResult r = ExchangeWebSocket(Input(server.url("/ws/events")), Short());
    EXPECT_TRUE(r.opened);
    // Each text message ends with CR LF in collected, and the server's close ends the loop without
    // an error.
    EXPECT_EQ(r.collected, "one\r\ntwo\r\nthree\r\n");
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(server.last().uri, "/ws/events");
}

TEST_F(ExchangeTest, WebSocketBinaryMessageEndsAtZeroByte)
{
    // The second argument makes the server send binary frames. A message is cut at its first zero
    // byte, so "ab\0cd" gives "ab".
    LocalServer server(APIPROBETEST::WebSocketSender({std::string("ab\0cd", 5), "next"}, true));
    WebSocketResult r = ExchangeWebSocket(Input(server.url("/ws/bin")), Short());
    EXPECT_EQ(r.collected, "ab\r\nnext\r\n");
}

TEST_F(ExchangeTest, WebSocketFrameTooLargeEndsTheLoopWithWhatCame)
{
    // A 1023-byte message is still collected. The 1024-byte one ends the loop with an error, so
    // "never" is not read; opened stays true and what came before is kept.
    LocalServer server(APIPROBETEST::WebSocketSender({"first", std::string(1023, 'x'), std::string(1024, 'y'), "never"}));
    WebSocketResult r = ExchangeWebSocket(Input(server.url("/ws/big")), Short());
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.collected, "first\r\n" + std::string(1023, 'x') + "\r\n");
    EXPECT_FALSE(r.error.empty());
}

TEST_F(ExchangeTest, WebSocketSilentServerTimesOut)
{
    // The upgrade succeeds but no message comes, so the receive limit ends the loop with a timeout
    // error well before five seconds.
    LocalServer server(APIPROBETEST::WebSocketSilent());
    const Poco::Timestamp start;
    WebSocketResult r = ExchangeWebSocket(Input(server.url("/ws/quiet")), Short());
    EXPECT_TRUE(r.opened);
    EXPECT_TRUE(r.collected.empty());
    EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;
    EXPECT_LT(start.elapsed(), 5 * Poco::Timestamp::resolution());
}

TEST_F(ExchangeTest, WebSocketOverTls)
{
    LocalServer server(APIPROBETEST::WebSocketSender({"secure"}), Tls());
    WebSocketResult r = ExchangeWebSocket(Input(server.url("/ws/tls")), Short());
    EXPECT_TRUE(r.opened) << r.error;
    EXPECT_EQ(r.collected, "secure\r\n");
}

// The upgrade request carries the Session authorization but no Cookie header, even with a cookie
// held for the same origin.
TEST_F(ExchangeTest, WebSocketCarriesSessionButNoCookies)
{
    LocalServer server(APIPROBETEST::WebSocketSender({"hi"}));
    RequestInput in = Input(server.url("/ws/events"));
    in.session = "S1";
    in.token = "T1";
    in.cookies = {{"sid", "abc", -1, "", "", "/"}};
    in.cookieOrigin = OriginOf(Poco::URI(server.url("/")));
    WebSocketResult r = ExchangeWebSocket(in, Short());
    EXPECT_EQ(r.collected, "hi\r\n");
    EXPECT_EQ(server.last().get("Authorization"), "Session " + Base64Encode("S1:T1"));
    EXPECT_FALSE(server.last().has("Cookie"));
    EXPECT_EQ(server.last().get("Upgrade"), "websocket");
}

TEST_F(ExchangeTest, WebSocketRefusedUpgradeShowsNothing)
{
    // A 404 instead of an upgrade leaves opened false, collects nothing and reports an error.
    LocalServer server(APIPROBETEST::Answer(404, "text/plain", "no sockets here"));
    WebSocketResult r = ExchangeWebSocket(Input(server.url("/ws/none")), Short());
    EXPECT_FALSE(r.opened);
    EXPECT_TRUE(r.collected.empty());
    EXPECT_FALSE(r.error.empty());
}

}  // namespace
