#pragma once
// apiprobe's requests without any window: building a REST request from the dialog's inputs, its
// authorization, the HTTP/HTTPS and WebSocket exchanges and their results. The dialog gathers a
// RequestInput, runs an exchange (on a worker thread) and shows the result.
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/Types.h>
#include <Poco/URI.h>

#include <string>
#include <utility>
#include <vector>

namespace APIPROBE {

struct HeaderRow {
    std::string field;
    std::string value;
};

struct CookieRow {
    std::string name;
    std::string value;
    int maxAge = -1;  // -1: the cookie has none
    std::string comment;
    std::string domain;
    std::string path;
};

// Where the held cookies came from; cookies only go back there.
struct CookieOrigin {
    std::string scheme;       // lower case; empty: no cookies held
    std::string host;         // as in the URL
    Poco::UInt16 port = 0;
    std::string defaultPath;  // cookie path for a cookie without Path (RFC 6265 default-path)
};

struct Credentials {
    std::string userName;
    std::string password;
    std::string apiKey;
    bool quillon = false;  // radio button "Quillon" checked
    bool admin = false;    // radio button "Admin" checked
};

// Everything a request is built from. Credentials, session and token are only ever kept in memory.
struct RequestInput {
    std::string method = "GET";
    std::string url;
    std::vector<HeaderRow> headers;  // header grid rows, in row order
    std::string body;
    Credentials credentials;
    std::string session;  // held session, empty when none
    std::string token;
    std::vector<CookieRow> cookies;  // cookie list rows, in row order
    CookieOrigin cookieOrigin;
};

struct Timeouts {
    Poco::Timespan connect{20, 0};
    Poco::Timespan send{20, 0};
    Poco::Timespan receive{20, 0};
};

// HMAC-SHA256 of data under key as 64 lowercase hex digits.
std::string HmacSha256Hex(const std::string& data, const std::string& key);
// Standard Base64 with "=" padding, on one line.
std::string Base64Encode(const std::string& text);
// text with every occurrence of piece removed (an empty piece removes nothing).
std::string ReplaceAll(const std::string& text, const std::string& piece);

// The URL's path, percent escapes decoded, without query or fragment.
std::string UrlPath(const Poco::URI& uri);
// "YYYY-MM-DDTHH:MM:SSZ" in UTC.
std::string IsoDate(const Poco::Timestamp& when);

// Sets "Authorization" from the API key or the user name and password (Quillon, Admin or HTTP Basic);
// leaves the request alone when neither is given.
void BuildAuthorization(Poco::Net::HTTPRequest& request, const Credentials& credentials, const std::string& urlPath);

// The held cookies that may go to target: same scheme, host and port as their origin, the host within
// the cookie's Domain and the path within its Path. Pairs of name and value in row order.
std::vector<std::pair<std::string, std::string>> CookiesFor(const RequestInput& input, const Poco::URI& target);
CookieOrigin OriginOf(const Poco::URI& uri);

struct PreparedRequest {
    Poco::URI uri;
    Poco::Net::HTTPRequest request;
};
// Parses the URL and builds the request: method and target, cookies (when withCookies), the session
// authorization, "Date", the grid headers, the body's content type and length, the authorization.
PreparedRequest PrepareRequest(const RequestInput& input, bool withCookies, const Poco::Timestamp& now = Poco::Timestamp());

// What a JSON answer says about the session.
struct SessionUpdate {
    bool hasSession = false;  // the answer is an object with a "session" member
    std::string session;
    bool hasToken = false;    // ... and a "token" member, read when the session is not empty
    std::string token;
    std::string error;        // the body did not parse, was no object or array, or lacked the token
};
SessionUpdate ParseSession(const std::string& body);

struct HttpResult {
    bool ok = false;
    std::string error;  // display text of the failure when !ok; nothing else is set then
    std::string statusLine;
    std::vector<HeaderRow> headers;  // in the order received
    std::string body;
    bool json = false;
    SessionUpdate session;           // only when json and the body is not empty
    std::vector<CookieRow> cookies;  // sorted by name
    CookieOrigin origin;
};
HttpResult ExchangeHttp(const RequestInput& input, const Timeouts& timeouts = Timeouts());

struct WebSocketResult {
    bool opened = false;    // the upgrade was accepted; collected is worth showing
    std::string collected;  // each message up to its first zero byte, followed by CR LF
    std::string error;      // display text of the failure that ended the exchange, if any
};
WebSocketResult ExchangeWebSocket(const RequestInput& input, const Timeouts& timeouts = Timeouts());

}  // namespace APIPROBE
