/*
 * Helpers for posting notifications over HTTP. They choose and open a client session, build the
 * request target and fixed header values, send a request, read its answer within a size limit and
 * turn failures into printable, masked text. OpenSession allows plain HTTP only to loopback hosts
 * and gives every session the same connect, send and receive timeout with keep-alive off.
 * SendRequest and ReadBody check the session's network exception, so a socket error surfaces with
 * its own text rather than as a generic stream failure.
 */
#include "notify/httppost.h"

#include <cstdio>

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "https/https_client.h"

namespace NOTIFY {

// Index 4 holds a colon only in an "http:" scheme, since "https:" has an s there; a URL of five
// characters or fewer also counts as plain.
bool IsPlainHttp(const std::string& url) { return url.size() <= 5 || url[4] == ':'; }

bool IsLoopbackHost(const std::string& host) {
    if (Poco::icompare(host, "localhost") == 0) return true;
    Poco::Net::IPAddress address;
    std::string literal = host;
    // A bracketed IPv6 literal such as "[::1]" is unwrapped to "::1" before parsing; apart from
    // localhost, a host that does not parse as an IP address is not loopback.
    if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    return Poco::Net::IPAddress::tryParse(literal, address) && address.isLoopback();
}

std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, bool plain) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (plain) {
        if (!IsLoopbackHost(uri.getHost()))
            throw Poco::Net::NetException("Plain HTTP refused to a host that is not a loopback address",
                                          uri.getHost());
        session = std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
    } else {
        session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(),
                                                                  HTTPS::ClientContext());
    }
    const Poco::Timespan timeout(kTimeoutSeconds, 0);
    session->setTimeout(timeout, timeout, timeout);
    // With keep-alive off, each session carries a single request.
    session->setKeepAlive(false);
    return session;
}

std::string RequestTarget(const Poco::URI& uri) {
    std::string target = uri.getPathEtc();
    // The query and fragment are cut off, so "/hooks/a?x=1" gives "/hooks/a"; an empty path
    // becomes "/".
    const std::size_t cut = target.find_first_of("?#");
    if (cut != std::string::npos) target.erase(cut);
    return target.empty() ? std::string("/") : target;
}

std::string UserAgent() { return "Pelmora/" + PLUTIL::GetVersionString("."); }

std::string DateHeader() { return Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%dT%H:%M:%SZ"); }

std::string ReadBody(std::istream& in, Poco::Net::HTTPClientSession& session,
                     const Poco::Net::HTTPResponse& response, std::size_t limit) {
    std::string body;
    char buffer[8192];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n <= 0) break;
        // The limit is checked before appending, so the body never grows past it; an answer of
        // exactly limit bytes is accepted.
        if (body.size() + static_cast<std::size_t>(n) > limit)
            throw Poco::DataFormatException("Answer body longer than " + std::to_string(limit) + " bytes");
        body.append(buffer, static_cast<std::size_t>(n));
    }
    if (in.bad()) {
        // A stream gone bad is reported with the session's own network exception when it has one,
        // and with a generic I/O error otherwise.
        if (const Poco::Exception* failure = session.networkException()) failure->rethrow();
        throw Poco::IOException("Error reading the answer body");
    }
    const std::streamsize announced = response.getContentLength();
    // An answer that ends before its announced Content-Length is a failure; when the length is
    // unknown, this check is skipped.
    if (announced != Poco::Net::HTTPMessage::UNKNOWN_CONTENT_LENGTH &&
        body.size() < static_cast<std::size_t>(announced))
        throw Poco::IOException("Answer body ended after " + std::to_string(body.size()) + " of " +
                                std::to_string(announced) + " bytes");
    return body;
}

void SendRequest(Poco::Net::HTTPClientSession& session, Poco::Net::HTTPRequest& request, const std::string& body) {
    std::ostream& out = session.sendRequest(request);
    if (!body.empty()) out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.flush();
    // The network exception is checked before the stream state, so a socket error is rethrown with
    // its own text.
    if (const Poco::Exception* failure = session.networkException()) failure->rethrow();
    if (!out) throw Poco::IOException("Error sending the request");
}

std::string FailureText(const std::exception& failure) {
    const auto* poco = dynamic_cast<const Poco::Exception*>(&failure);
    // Poco exceptions give their display text and others give what(); control characters are
    // escaped before secrets are masked.
    return PLUTIL::MaskSecrets(Printable(poco ? poco->displayText() : std::string(failure.what())));
}

std::string Printable(const std::string& text) { return PLUTIL::EscapeControls(text, true); }

}  // namespace NOTIFY
