/*
 * Turns a RequestInput (URL, method, headers, body, stored cookies, session, credentials) into a
 * Poco request and runs it as an HTTP or a WebSocket exchange. PrepareRequest builds the escaped
 * request target, the cookies that match the origin recorded earlier, a Date header and the
 * Authorization header. ExchangeHttp sends the request and collects the status, headers, body and
 * parsed Set-Cookie rows, then records the URL's origin so those cookies can be matched next time;
 * a JSON answer is also scanned for a session and token. ExchangeWebSocket does the handshake
 * without cookies and collects frames until the peer stops. Failures come back as error text in
 * the result fields, not as exceptions.
 */
#include "probe_core.h"

#include "https/https_client.h"

#include <Poco/Base64Encoder.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Format.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPCookie.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace APIPROBE {

using Poco::Net::HTTPRequest;

// Returns the HMAC-SHA256 of data under key as lowercase hex, two characters per digest byte, so
// 32 bytes give 64 characters. A failed HMAC call throws instead of returning a partial string.
std::string HmacSha256Hex(const std::string& data, const std::string& key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length) == nullptr)
        throw Poco::RuntimeException("HMAC-SHA256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xa5 becomes "a5".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

// Every occurrence of piece is dropped rather than replaced: ("ab\r\ncd", "\r\n") gives "abcd". An
// empty piece returns the text unchanged, which also keeps find from matching at every position
// without end.
std::string ReplaceAll(const std::string& text, const std::string& piece)
{
    if (piece.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::string::size_type from = 0;
    // Each match copies the text before it and then jumps past the match, so matches never
    // overlap.
    for (std::string::size_type at; (at = text.find(piece, from)) != std::string::npos; from = at + piece.size())
        out.append(text, from, at - from);
    // The tail after the last match, or the whole text when there is no match.
    out.append(text, from, std::string::npos);
    return out;
}

std::string Base64Encode(const std::string& text)
{
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);  // breaks its lines with CR LF
    encoder << text;
    // close writes the final group and its padding; the line breaks are removed afterwards so the
    // value fits on one header line.
    encoder.close();
    return ReplaceAll(out.str(), "\r\n");
}

std::string UrlPath(const Poco::URI& uri)
{
    // The API key signature is computed over this decoded path, with no query and no fragment.
    return uri.getPath();  // POCO keeps the path decoded
}

std::string IsoDate(const Poco::Timestamp& when)
{
    // ISO 8601 in UTC with a trailing Z, not the HTTP-date format.
    return Poco::DateTimeFormatter::format(when, "%Y-%m-%dT%H:%M:%SZ");
}

// An API key wins over user name and password. Otherwise both must be non-empty, and then quillon,
// admin and plain Basic are chosen in that order. Because this runs last in PrepareRequest and set
// replaces a value, any header it writes overrides the session header and any header row named
// Authorization.
void BuildAuthorization(HTTPRequest& request, const Credentials& c, const std::string& urlPath)
{
    if (!c.apiKey.empty()) {
        // The key signs the URL path; the user name and the hex signature are joined with a colon
        // and Base64-encoded, and the password is not used.
        request.set("Authorization", "APIKEY " + Base64Encode(c.userName + ":" + HmacSha256Hex(urlPath, c.apiKey)));
        return;
    }
    if (c.userName.empty() || c.password.empty())
        return;
    if (c.quillon) {
        request.set("Authorization", "Quillon " + Base64Encode(c.userName + ":" + c.password));
    } else if (c.admin) {
        request.set("Authorization", "Admin " + Base64Encode(c.userName + ":" + c.password));
    } else {
        try {
            Poco::Net::HTTPBasicCredentials(c.userName, c.password).authenticate(request);
        } catch (const Poco::Exception&) {
            // the request simply goes without credentials
        }
    }
}

namespace {

std::string Lower(const std::string& s)
{
    return Poco::toLower(s);
}

bool IsAddress(const std::string& host)
{
    Poco::Net::IPAddress ip;
    return Poco::Net::IPAddress::tryParse(host, ip);
}

// RFC 6265 5.1.3 domain-match.
bool DomainMatches(const std::string& host, std::string domain)
{
    // A leading dot is ignored, so ".site.org" matches the same hosts as "site.org".
    if (!domain.empty() && domain[0] == '.')
        domain.erase(0, 1);
    const std::string h = Lower(host);
    const std::string d = Lower(domain);
    if (h == d)
        return true;
    return !IsAddress(h) && h.size() > d.size() && h.compare(h.size() - d.size(), d.size(), d) == 0 &&
           h[h.size() - d.size() - 1] == '.';
}

// RFC 6265 5.1.4 path-match.
bool PathMatches(const std::string& requestPath, const std::string& cookiePath)
{
    // cookiePath must be non-empty; CookiesFor always passes one that starts with '/'.
    if (requestPath == cookiePath)
        return true;
    if (requestPath.compare(0, cookiePath.size(), cookiePath) != 0)
        return false;
    // Cookie path "/api" matches "/api/v1", whose next character is '/', but not "/apix"; a cookie
    // path ending in '/' matches any request path it prefixes.
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::string DefaultPath(const std::string& path)
{
    // "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or relative path gives "/".
    if (path.empty() || path[0] != '/')
        return "/";
    const std::string::size_type last = path.rfind('/');
    return last == 0 ? std::string("/") : path.substr(0, last);
}

std::string RequestPath(const Poco::URI& uri)
{
    // An empty path counts as "/", so cookies with path "/" also match a bare host URL.
    return uri.getPath().empty() ? std::string("/") : uri.getPath();
}

// Keeps escapes as typed and escapes what may not appear in a request line (blanks, controls, 8-bit).
std::string EscapeUnsafe(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // '%' is not in the set, so "%2F" passes through unchanged; a space becomes "%20" and byte
        // 0xE9 becomes "%E9", with uppercase hex.
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        } else {
            out += ch;
        }
    }
    return out;
}

// The URL's path, query and fragment, escaped again for the request line.
std::string RequestTarget(const Poco::URI& uri)
{
    std::string target;
    // encode appends to target and also escapes what may not appear in a path, so a decoded "/a b"
    // becomes "/a%20b", and a literal '?' in the path does not start a query.
    Poco::URI::encode(uri.getPath(), "?#", target);
    // An empty or relative path gets a leading '/', so "" becomes "/".
    if (target.empty() || target[0] != '/')
        target.insert(0, "/");
    if (!uri.getRawQuery().empty())
        target += '?' + EscapeUnsafe(uri.getRawQuery());
    if (!uri.getFragment().empty()) {
        target += '#';
        // The fragment is taken decoded and escaped in full, unlike the query.
        Poco::URI::encode(uri.getFragment(), "", target);
    }
    return target;
}

}  // namespace

// Recorded after each successful HTTP exchange. CookiesFor later sends cookies only to this
// scheme, host and port, and defaultPath serves cookies that carry no usable path.
CookieOrigin OriginOf(const Poco::URI& uri)
{
    CookieOrigin origin;
    origin.scheme = Lower(uri.getScheme());
    origin.host = uri.getHost();
    origin.port = uri.getPort();
    origin.defaultPath = DefaultPath(uri.getPath());
    return origin;
}

std::vector<std::pair<std::string, std::string>> CookiesFor(const RequestInput& input, const Poco::URI& target)
{
    std::vector<std::pair<std::string, std::string>> out;
    const CookieOrigin& origin = input.cookieOrigin;
    // An empty origin scheme means no origin was recorded, so no cookie is sent; scheme and host
    // compare case-insensitively, the port exactly.
    if (origin.scheme.empty() || Lower(target.getScheme()) != origin.scheme ||
        Lower(target.getHost()) != Lower(origin.host) || target.getPort() != origin.port)
        return out;
    const std::string path = RequestPath(target);
    for (const CookieRow& row : input.cookies) {
        if (row.name.empty())
            continue;
        // A row without a domain is host-only, and the check above has already ensured the host is
        // the same one.
        if (!row.domain.empty() && !DomainMatches(target.getHost(), row.domain))
            continue;
        // A path that is missing or does not start with '/' falls back to the origin's default
        // path.
        const std::string cookiePath = (!row.path.empty() && row.path[0] == '/') ? row.path : origin.defaultPath;
        if (!PathMatches(path, cookiePath))
            continue;
        // Matching rows keep their stored order.
        out.emplace_back(row.name, row.value);
    }
    return out;
}

PreparedRequest PrepareRequest(const RequestInput& input, bool withCookies, const Poco::Timestamp& now)
{
    PreparedRequest p;
    // A malformed URL can throw here; both exchange functions turn that into error text.
    p.uri = Poco::URI(input.url);
    HTTPRequest& request = p.request;
    request.setMethod(input.method);
    request.setURI(RequestTarget(p.uri));
    request.setVersion(Poco::Net::HTTPMessage::HTTP_1_1);

    // The WebSocket handshake passes false, so it carries no cookies.
    if (withCookies) {
        Poco::Net::NameValueCollection cookies;
        for (const auto& pair : CookiesFor(input, p.uri))
            cookies.add(pair.first, pair.second);
        if (!cookies.empty())
            request.setCookies(cookies);
    }
    if (!input.session.empty())
        request.set("Authorization", "Session " + Base64Encode(input.session + ":" + input.token));
    request.set("Date", IsoDate(now));
    // A row with an empty field or value is skipped. set replaces, so when fields repeat the last
    // row wins, and a row named Authorization replaces the session header.
    for (const HeaderRow& row : input.headers) {
        if (!row.field.empty() && !row.value.empty())
            request.set(row.field, row.value);
    }
    if (!input.body.empty()) {
        // A body containing '{' anywhere is sent as JSON and any other non-empty body as a form;
        // an empty body gets neither a type nor a length.
        request.setContentType(input.body.find('{') != std::string::npos ? "application/json"
                                                                         : "application/x-www-form-urlencoded");
        request.setContentLength(static_cast<std::streamsize>(input.body.size()));
    }
    // Runs last, so credentials, when present, decide the Authorization header.
    BuildAuthorization(request, input.credentials, UrlPath(p.uri));
    return p;
}

// An array answer, or an object without "session", gives an empty update with no error. A session
// that cannot be converted sets error and leaves hasSession false. An empty session needs no
// token; a non-empty one requires "token", and if it is missing the error is set while session and
// hasSession stay set.
SessionUpdate ParseSession(const std::string& body)
{
    SessionUpdate update;
    try {
        Poco::JSON::Parser parser;
        Poco::Dynamic::Var parsed = parser.parse(body);
        if (parsed.type() == typeid(Poco::JSON::Array::Ptr))
            return update;
        if (parsed.type() != typeid(Poco::JSON::Object::Ptr))
            throw Poco::JSON::JSONException("the answer is neither a JSON object nor an array");
        Poco::JSON::Object::Ptr object = parsed.extract<Poco::JSON::Object::Ptr>();
        if (!object->has("session"))
            return update;
        update.session = object->get("session").convert<std::string>();  // throws for null: nothing taken
        update.hasSession = true;
        if (update.session.empty())
            return update;
        if (!object->has("token"))
            throw Poco::NotFoundException("token");
        update.token = object->get("token").convert<std::string>();
        update.hasToken = true;
    } catch (const Poco::Exception& e) {
        update.error = e.displayText();
    } catch (const std::exception& e) {
        update.error = e.what();
    }
    return update;
}

namespace {

// Throws for a URL with no host. https in any letter case gets a TLS session with the shared
// client context, and every other scheme gets a plain one.
std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, const Timeouts& timeouts)
{
    if (uri.getHost().empty())
        throw Poco::SyntaxException("The URL names no host", uri.toString());
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (Lower(uri.getScheme()) == "https")
        session.reset(new Poco::Net::HTTPSClientSession(uri.getHost(), uri.getPort(), HTTPS::ClientContext()));
    else
        session.reset(new Poco::Net::HTTPClientSession(uri.getHost(), uri.getPort()));
    // All three time-outs are set before any byte is sent.
    session->setTimeout(timeouts.connect, timeouts.send, timeouts.receive);
    return session;
}

bool NameLess(const CookieRow& a, const CookieRow& b)
{
    // Case-insensitive order first, then byte order only for names that differ just in case, so
    // "ID" sorts before "id" and both sort before "Key".
    const int c = Poco::icompare(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
}

// A result that carries only the error text; anything gathered before the failure is discarded.
HttpResult Failed(const std::string& error)
{
    HttpResult result;
    result.error = error;
    return result;
}

}  // namespace

// Any Poco or standard exception, from URL parsing to reading the body, returns Failed with its
// text. The origin is set only on success, so cookies from this answer can later be sent back to
// the same place.
HttpResult ExchangeHttp(const RequestInput& input, const Timeouts& timeouts)
{
    HttpResult result;
    try {
        PreparedRequest p = PrepareRequest(input, true);
        std::unique_ptr<Poco::Net::HTTPClientSession> session = OpenSession(p.uri, timeouts);
        std::ostream& out = session->sendRequest(p.request);
        // The body follows the headers and matches the Content-Length that PrepareRequest set.
        if (!input.body.empty())
            out << input.body;

        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        for (const auto& header : response) {
            result.headers.push_back({header.first, header.second});
            // Only a header named exactly "Content-Type" whose value contains "json" marks the
            // answer as JSON.
            if (header.first == "Content-Type" && header.second.find("json") != std::string::npos)
                result.json = true;
        }
        result.statusLine = Poco::format("%d %s", static_cast<int>(response.getStatus()), response.getReason());
        // The whole body is read into memory before the cookies are parsed.
        Poco::StreamCopier::copyToString(in, result.body);

        // One cookie at a time: a cookie with a broken attribute (Max-Age, Expires) is skipped, not the answer.
        for (const auto& header : response) {
            if (Poco::icompare(header.first, Poco::Net::HTTPResponse::SET_COOKIE) != 0)
                continue;
            try {
                Poco::Net::NameValueCollection attributes;
                // The header value is split into its name=value pairs, and HTTPCookie builds the
                // cookie from them.
                Poco::Net::MessageHeader::splitParameters(header.second.begin(), header.second.end(), attributes);
                const Poco::Net::HTTPCookie c(attributes);
                result.cookies.push_back({c.getName(), c.getValue(), c.getMaxAge(), c.getComment(), c.getDomain(), c.getPath()});
            } catch (const Poco::Exception&) {
            }
        }
        // stable_sort keeps cookies with identical names in the order they arrived.
        std::stable_sort(result.cookies.begin(), result.cookies.end(), NameLess);
        result.origin = OriginOf(p.uri);
        result.ok = true;
    } catch (const Poco::Exception& e) {
        return Failed(e.displayText());
    } catch (const std::exception& e) {
        return Failed(e.what());
    }
    // Parsed outside the try, so malformed JSON only sets result.session.error while the exchange
    // itself stays ok.
    if (result.json && !result.body.empty())
        result.session = ParseSession(result.body);
    return result;
}

// opened shows whether the handshake succeeded; error can be set even when frames were collected
// before it.
WebSocketResult ExchangeWebSocket(const RequestInput& input, const Timeouts& timeouts)
{
    WebSocketResult result;
    try {
        PreparedRequest p = PrepareRequest(input, false);
        std::unique_ptr<Poco::Net::HTTPClientSession> session = OpenSession(p.uri, timeouts);
        Poco::Net::HTTPResponse response;
        Poco::Net::WebSocket socket(*session, p.request, response);
        socket.setSendTimeout(timeouts.send);
        socket.setReceiveTimeout(timeouts.receive);
        result.opened = true;

        char buffer[1024];
        for (;;) {
            // Zeroing the buffer and reading at most 1023 bytes leave a terminating zero after
            // every frame.
            std::memset(buffer, 0, sizeof buffer);
            int flags = 0;
            int received = 0;
            try {
                received = socket.receiveFrame(buffer, static_cast<int>(sizeof buffer) - 1, flags);
            } catch (const Poco::Exception& e) {
                // A frame that does not fit, a broken frame or the time-out: the rest of the stream can
                // no longer be read, so the exchange ends with what came so far.
                result.error = e.displayText();
                break;
            }
            // A zero-length frame ends the loop just as a close frame does.
            if (received <= 0 ||
                (flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_CLOSE)
                break;
            result.collected.append(buffer);  // up to the first zero byte
            // Each frame is followed by CR LF, so frames "a" and "b" give "a\r\nb\r\n".
            result.collected.append("\r\n");
        }
        try {
            socket.shutdown();
            socket.close();
        } catch (const Poco::Exception&) {
            // the peer may already be gone; what was received stands
        }
        // Also resets the HTTP session's connection once the socket is finished.
        session->reset();
    } catch (const Poco::Exception& e) {
        result.error = e.displayText();
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

}  // namespace APIPROBE
