// Request building and authorization, without any network.
#include "probe_core.h"

#include <Poco/DateTime.h>
#include <Poco/Net/HTTPRequest.h>
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

namespace {

using namespace APIPROBE;
using Poco::Net::HTTPRequest;

// Each case feeds HmacSha256Hex a message and a key and compares the result with a fixed lowercase
// hex digest. The cases run from an empty message and key up to a key longer than the hash block.
TEST(ProbeHelpers, HmacSha256Vectors)
{
    struct Case {
        std::string data, key, hex;
    };
    const Case cases[] = {
        // RFC 4231 test cases 1 and 2
        {"Hi There", std::string(20, '\x0b'), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"what do ya want for nothing?", "Jefe", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
        // a key longer than the block is hashed first (RFC 4231 test case 6)
        {"Test Using Larger Than Block-Size Key - Hash Key First", std::string(131, '\xaa'),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    // The message is streamed into the failure text, so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(HmacSha256Hex(c.data, c.key), c.hex) << c.data;
}

// Every 3 input bytes become 4 characters. One or two leftover bytes are padded to a full group
// with "==" or "=". For example, 60 bytes give 60 / 3 * 4 = 80 characters, and 300 bytes give 400.
TEST(ProbeHelpers, Base64VectorsOnOneLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(c.first), c.second) << c.first;
    // The two-argument string constructor keeps the trailing zero byte, which a C-string
    // constructor would drop. This case checks that bytes above 0x7f and an embedded zero are
    // encoded.
    EXPECT_EQ(Base64Encode(std::string("\xff\xfe\x00", 3)), "//4A");

    // 60 bytes give 80 characters, beyond the encoder's 72-character lines, without any break.
    const std::string encoded = Base64Encode(std::string(60, 'x'));
    EXPECT_EQ(encoded.size(), 80u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    // A line break anywhere would add at least one character beyond 400, so the exact size also
    // proves the long output is not wrapped.
    EXPECT_EQ(Base64Encode(std::string(300, 'y')).size(), 400u);
}

// With two arguments, ReplaceAll deletes every occurrence of the piece. An empty piece leaves the
// text unchanged instead of matching forever, and text without the piece comes back as it was.
TEST(ProbeHelpers, ReplaceAllRemovesEveryPiece)
{
    struct Case {
        std::string text, piece, expected;
    };
    const Case cases[] = {
        {"a\r\nb\r\nc", "\r\n", "abc"},
        {"\r\n\r\n", "\r\n", ""},
        {"aaa", "aa", "a"},  // scanning goes on after each removal
        {"abc", "", "abc"},
        {"abc", "x", "abc"},
        {"", "x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.piece), c.expected);
}

// The cases pin down the order of choice in BuildAuthorization. A user name with an API key gives
// APIKEY, ahead of anything else. Otherwise a user name and a password are both needed: with the
// quillon flag set the scheme is Quillon, else with the admin flag it is Admin, else Basic. A
// missing user name or password adds no header at all.
TEST(ProbeAuthorization, EachScheme)
{
    struct Case {
        const char* what;
        Credentials credentials;
        const char* expected;  // nullptr: no Authorization header
    };
    const Case cases[] = {
        {"api key signs the path", {"alice", "", "secret", false, false},
         "APIKEY YWxpY2U6ZjI0Y2RkY2Q3OTQwN2Y4MzdjMThiZTNlMmE4Zjg5YWY1MTc5YTc0N2M3YjAyMmYxZDI0YjRlNjFjYmUyMmEzNg=="},
        {"api key wins over user and password", {"alice", "pw", "secret", true, false},
         "APIKEY YWxpY2U6ZjI0Y2RkY2Q3OTQwN2Y4MzdjMThiZTNlMmE4Zjg5YWY1MTc5YTc0N2M3YjAyMmYxZDI0YjRlNjFjYmUyMmEzNg=="},
        {"quillon", {"alice", "pw", "", true, false}, "Quillon YWxpY2U6cHc="},
        {"admin", {"alice", "pw", "", false, true}, "Admin YWxpY2U6cHc="},
        {"quillon before admin", {"alice", "pw", "", true, true}, "Quillon YWxpY2U6cHc="},
        {"basic", {"alice", "pw", "", false, false}, "Basic YWxpY2U6cHc="},
        {"user name only", {"alice", "", "", false, false}, nullptr},
        {"password only", {"", "pw", "", true, false}, nullptr},
        {"nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE tags every failure inside the loop body with the case description.
        SCOPED_TRACE(c.what);
        // A fresh request per case keeps a header set by an earlier case from leaking into the
        // next check.
        HTTPRequest request;
        // The API-key scheme signs this path. That is why both API-key cases expect the same value
        // even though the second one also has a password.
        BuildAuthorization(request, c.credentials, "/rest/mailbox");
        if (c.expected)
            EXPECT_EQ(request.get("Authorization", "<none>"), c.expected);
        else
            EXPECT_FALSE(request.has("Authorization"));
    }
}

TEST(ProbeAuthorization, LongBasicCredentialsStayOnOneLine)
{
    HTTPRequest request;
    // The joined "user:password" string is 70 + 1 + 70 = 141 bytes. It encodes to 141 / 3 * 4 =
    // 188 characters, well past the encoder's line width.
    BuildAuthorization(request, {std::string(70, 'u'), std::string(70, 'p'), "", false, false}, "/");
    const std::string value = request.get("Authorization");
    EXPECT_EQ(value, "Basic " + Base64Encode(std::string(70, 'u') + ":" + std::string(70, 'p')));
    EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos);
}

// StartGrid builds the same seven rows the dialog starts with: Content-Type, Accept and
// User-Agent, then four empty rows. Tests below index into it, using row 0 for Content-Type and
// rows 3 to 6 for their own headers.
RequestInput StartGrid(const std::string& url)
{
    RequestInput in;
    in.url = url;
    in.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Accept", "application/json"},
                  {"User-Agent", "APIPROBE/8.0.26 (PL7000 api tester)"},
                  {"", ""}, {"", ""}, {"", ""}, {"", ""}};
    return in;
}

// Written serialises the request head exactly as it would go out, so tests can search the raw
// text.
std::string Written(const HTTPRequest& request)
{
    std::ostringstream out;
    request.write(out);
    return out.str();
}

TEST(ProbeRequest, GetWithStartGrid)
{
    // A fixed timestamp makes the Date header predictable. It is written in ISO form with a
    // trailing "Z".
    const Poco::Timestamp when = Poco::DateTime(2026, 3, 4, 5, 6, 7).timestamp();
    // The boolean argument decides whether matching cookies are added. CookieHeaderInRowOrder
    // shows true adds them and false leaves them out.
    PreparedRequest p = PrepareRequest(StartGrid("http://127.0.0.1:10022/rest/mailbox?type=5"), true, when);
    EXPECT_EQ(p.request.getMethod(), "GET");
    // The request target keeps only path and query; scheme, host and port are gone.
    EXPECT_EQ(p.request.getURI(), "/rest/mailbox?type=5");
    EXPECT_EQ(p.request.getVersion(), "HTTP/1.1");
    EXPECT_EQ(p.request.get("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(p.request.get("Accept"), "application/json");
    EXPECT_EQ(p.request.get("User-Agent"), "APIPROBE/8.0.26 (PL7000 api tester)");
    EXPECT_EQ(p.request.get("Date"), "2026-03-04T05:06:07Z");
    // An empty body gets no Content-Length header at all.
    EXPECT_FALSE(p.request.has("Content-Length"));
    EXPECT_FALSE(p.request.has("Authorization"));
    EXPECT_FALSE(p.request.has("Cookie"));
    // UrlPath returns the path of the full URI without its query.
    EXPECT_EQ(UrlPath(p.uri), "/rest/mailbox");
    // Nothing empty slips in from the free rows.
    EXPECT_EQ(Written(p.request).find(": \r\n"), std::string::npos);
}

TEST(ProbeRequest, DateIsCurrentUtc)
{
    // Without a timestamp, PrepareRequest takes the current time. The call is bracketed by two
    // timestamps, and either second is accepted, because the call may cross a second boundary.
    const Poco::Timestamp before;
    PreparedRequest p = PrepareRequest(StartGrid("http://127.0.0.1/"), false);
    const Poco::Timestamp after;
    const std::string date = p.request.get("Date");
    // "YYYY-MM-DDTHH:MM:SSZ" is 20 characters. A wrong length stops the test before the index loop
    // reads past the end.
    ASSERT_EQ(date.size(), 20u) << date;
    const std::string pattern = "dddd-dd-ddTdd:dd:ddZ";
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'd') {
            // The cast to unsigned char keeps isdigit defined for bytes above 0x7f.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << date;
        } else {
            EXPECT_EQ(date[i], pattern[i]) << date;
        }
    }
    EXPECT_TRUE(date == IsoDate(before) || date == IsoDate(after)) << date;
}

// The body, not the grid row, sets Content-Type. A "{" anywhere in it gives JSON, and a non-empty
// body without one, as in these cases, gives form-urlencoded. An empty body leaves the grid's
// choice in place.
TEST(ProbeRequest, BodyDecidesContentType)
{
    struct Case {
        std::string gridType, body, expectedType;
    };
    const Case cases[] = {
        {"application/x-www-form-urlencoded", "a=1&b=2", "application/x-www-form-urlencoded"},
        {"application/json", "a=1&b=2", "application/x-www-form-urlencoded"},
        {"application/x-www-form-urlencoded", "{\"a\":1}", "application/json"},
        {"text/plain", "x=[1] {", "application/json"},  // a "{" anywhere
        {"application/json", "", "application/json"},  // no body: the grid's type stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        RequestInput in = StartGrid("http://127.0.0.1/rest/tenant");
        in.method = "POST";
        // Row 0 of StartGrid is the Content-Type row.
        in.headers[0].value = c.gridType;
        in.body = c.body;
        PreparedRequest p = PrepareRequest(in, true);
        EXPECT_EQ(p.request.getMethod(), "POST");
        EXPECT_EQ(p.request.get("Content-Type"), c.expectedType);
        // Content-Length appears only for a non-empty body and then equals its size in bytes.
        if (c.body.empty())
            EXPECT_FALSE(p.request.has("Content-Length"));
        else
            EXPECT_EQ(p.request.getContentLength(), static_cast<std::streamsize>(c.body.size()));
    }
    // A body kept from another method also counts for a GET, in bytes.
    RequestInput in = StartGrid("http://127.0.0.1/");
    // The value "n=" plus a two-byte UTF-8 sequence is 4 bytes but 3 characters. The expected 4
    // shows the length counts bytes. The method is left at its default, so the body goes out even
    // with GET.
    in.body = "n=\xc3\xa9";
    EXPECT_EQ(PrepareRequest(in, true).request.getContentLength(), 4);
}

// Grid rows are applied after the generated Date, session Authorization and Accept headers. A row
// whose name matches one of them without regard to case replaces it instead of adding a second. A
// row with a name but no value is skipped.
TEST(ProbeRequest, GridRowsReplaceEarlierHeaders)
{
    RequestInput in = StartGrid("http://127.0.0.1/rest/system");
    in.session = "S1";
    in.token = "T1";
    // The lower-case "date" still replaces the generated Date header.
    in.headers[3] = {"date", "yesterday"};
    in.headers[4] = {"AUTHORIZATION", "Bearer mine"};
    in.headers[5] = {"accept", "text/plain"};
    in.headers[6] = {"X-Only-Name", ""};  // skipped: no value
    PreparedRequest p = PrepareRequest(in, true);
    EXPECT_EQ(p.request.get("Date"), "yesterday");
    EXPECT_EQ(p.request.get("Authorization"), "Bearer mine");
    EXPECT_EQ(p.request.get("Accept"), "text/plain");
    EXPECT_FALSE(p.request.has("X-Only-Name"));
    const std::string written = Written(p.request);
    // Only the original Accept row carries "application/json" here, since Content-Type stays
    // form-urlencoded. Its absence proves the header was replaced, not duplicated.
    EXPECT_EQ(written.find("application/json"), std::string::npos) << written;  // one Accept only
}

// A held session and token give a "Session" Authorization header. Credentials set after that
// override it, because the authorization step runs last.
TEST(ProbeRequest, SessionAuthorizationAndCredentialsAfterIt)
{
    RequestInput in = StartGrid("http://127.0.0.1/rest/system");
    in.session = "S1";
    in.token = "T1";
    EXPECT_EQ(PrepareRequest(in, true).request.get("Authorization"), "Session UzE6VDE=");
    in.credentials = {"alice", "pw", "", false, false};  // the authorization step comes last
    EXPECT_EQ(PrepareRequest(in, true).request.get("Authorization"), "Basic YWxpY2U6cHc=");
}

// In the target, a space in the query becomes "%20", an existing escape such as "%26" is kept, a
// fragment stays, and a URL without a path gets "/". UrlPath decodes escapes and is empty when
// there is no path.
TEST(ProbeRequest, TargetKeepsQueryAndEscapes)
{
    struct Case {
        std::string url, target, path;
    };
    const Case cases[] = {
        {"http://127.0.0.1:10022/rest/profile?name=System Default", "/rest/profile?name=System%20Default", "/rest/profile"},
        {"http://127.0.0.1/rest/a%20b/c", "/rest/a%20b/c", "/rest/a b/c"},
        {"http://127.0.0.1:10022", "/", ""},
        {"https://127.0.0.1/x?y=1#top", "/x?y=1#top", "/x"},
        {"http://127.0.0.1/rest/mailbox?type=5&filter=in%26out", "/rest/mailbox?type=5&filter=in%26out", "/rest/mailbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        PreparedRequest p = PrepareRequest(StartGrid(c.url), false);
        EXPECT_EQ(p.request.getURI(), c.target);
        EXPECT_EQ(UrlPath(p.uri), c.path);
    }
    // The API key signs the decoded path without the query.
    RequestInput in = StartGrid("http://127.0.0.1:10022/rest/mailbox?type=5");
    in.credentials.userName = "alice";
    in.credentials.apiKey = "secret";
    // The expected value is built from the same helpers, so this checks which text is signed: the
    // decoded path without "?type=5".
    EXPECT_EQ(PrepareRequest(in, false).request.get("Authorization"),
              "APIKEY " + Base64Encode("alice:" + HmacSha256Hex("/rest/mailbox", "secret")));
}

// CookiesFor sends a row only when all of these hold: scheme, host and port equal the stored
// origin; a Domain, if set, covers the host; the row's path covers the request path on a "/"
// boundary; and the name is not empty. Rows come back in table order.
TEST(ProbeCookies, OnlyBackToTheirOrigin)
{
    RequestInput in;
    // Row fields are, in order, name, value, max age, comment, domain and path.
    in.cookies = {
        {"a", "1", -1, "", "", ""},              // default path "/rest" (set by /rest/login)
        {"b", "2", -1, "", "", "/"},
        {"c", "3", -1, "", "", "/rest/user"},
        {"d", "4", -1, "", "example.com", "/"},  // Domain not covering the origin host
        {"e", "5", -1, "", "127.0.0.1", "/"},
        {"", "6", -1, "", "", "/"},              // no name: never sent
    };
    // The origin is the URL whose answer set the cookies. An empty path falls back to the
    // directory of its path.
    in.cookieOrigin = OriginOf(Poco::URI("http://127.0.0.1:8080/rest/login"));

    struct Case {
        const char* url;
        const char* expected;  // names sent, in row order
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080/rest/mailbox", "abe"},
        {"http://127.0.0.1:8080/rest", "abe"},
        {"http://127.0.0.1:8080/rest/user/logout", "abce"},
        {"http://127.0.0.1:8080/restless", "be"},       // "/rest" does not cover "/restless"
        {"http://127.0.0.1:8080/rest/userx", "abe"},     // nor "/rest/user" "/rest/userx"
        {"http://127.0.0.1:8080/", "be"},
        {"http://127.0.0.1:8081/rest/mailbox", ""},     // another port
        {"https://127.0.0.1:8080/rest/mailbox", ""},    // another scheme
        {"http://127.0.0.2:8080/rest/mailbox", ""},     // another host
        {"http://example.com:8080/rest/mailbox", ""},
    };
    for (const Case& c : cases) {
        std::string names;
        // pair.first is the cookie name, so each case compares the names sent, concatenated.
        for (const auto& pair : CookiesFor(in, Poco::URI(c.url)))
            names += pair.first;
        EXPECT_EQ(names, c.expected) << c.url;
    }

    // Nothing is sent before any answer set cookies.
    RequestInput fresh;
    // A default-constructed cookieOrigin matches no URL, so rows without a recorded origin are
    // never sent.
    fresh.cookies = in.cookies;
    EXPECT_TRUE(CookiesFor(fresh, Poco::URI("http://127.0.0.1:8080/rest")).empty());
}

TEST(ProbeCookies, DomainCoversSubdomainsOfTheOriginHostOnly)
{
    RequestInput in;
    in.cookies = {{"x", "1", -1, "", ".lab.test", "/"}, {"y", "2", -1, "", "api.lab.test", "/"}, {"z", "3", -1, "", "other.test", "/"}};
    // The upper-case host in the origin still matches "api.lab.test", so host comparison ignores
    // case.
    in.cookieOrigin = OriginOf(Poco::URI("http://API.lab.test/"));
    std::string names;
    for (const auto& pair : CookiesFor(in, Poco::URI("http://api.lab.test/v1")))
        names += pair.first + "=" + pair.second + ";";
    // A leading-dot domain and the exact host both cover the request host; "other.test" does not.
    EXPECT_EQ(names, "x=1;y=2;");
}

// The Cookie header joins "name=value" pairs with "; " in row order. Max age plays no part in
// sending.
TEST(ProbeCookies, CookieHeaderInRowOrder)
{
    RequestInput in = StartGrid("http://127.0.0.1:8080/rest/tenant");
    in.cookies = {{"alpha", "1", -1, "", "", "/"}, {"Beta", "two", 60, "", "", "/"}};
    in.cookieOrigin = OriginOf(Poco::URI("http://127.0.0.1:8080/rest/user/login"));
    EXPECT_EQ(PrepareRequest(in, true).request.get("Cookie"), "alpha=1; Beta=two");
    EXPECT_FALSE(PrepareRequest(in, false).request.has("Cookie"));
}

// ParseSession reads "session" and "token" from a top-level JSON object, and numbers become their
// text. An empty session counts as present, but its token is then ignored. A session without a
// token, a null session, a non-object value and broken JSON each set an error. An object without
// "session" and a top-level array change nothing and set no error.
TEST(ProbeSession, TakenFromJsonAnswer)
{
    struct Case {
        const char* body;
        bool hasSession;
        const char* session;
        bool hasToken;
        const char* token;
        bool error;
    };
    const Case cases[] = {
        {R"({"session":"S1","token":"T1","user":"x"})", true, "S1", true, "T1", false},
        {R"({"session":12345,"token":678})", true, "12345", true, "678", false},
        {R"({"session":"","token":"T1"})", true, "", false, "", false},
        {R"({"session":"S1"})", true, "S1", false, "", true},
        {R"({"session":null,"token":"T1"})", false, "", false, "", true},  // the held session stays
        {R"({"user":"x"})", false, "", false, "", false},
        {R"([{"session":"S1","token":"T1"}])", false, "", false, "", false},
        {R"(42)", false, "", false, "", true},
        {R"({"session": )", false, "", false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        SessionUpdate u = ParseSession(c.body);
        EXPECT_EQ(u.hasSession, c.hasSession);
        EXPECT_EQ(u.session, c.session);
        EXPECT_EQ(u.hasToken, c.hasToken);
        EXPECT_EQ(u.token, c.token);
        // u.error is text, and an empty string means no error.
        EXPECT_EQ(!u.error.empty(), c.error) << u.error;
    }
}

}  // namespace
