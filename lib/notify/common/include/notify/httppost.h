#pragma once
// What the Slack and SMS senders share of one HTTP or HTTPS post: the choice of the connection by
// the URL, the session (the shared TLS client set-up for HTTPS; plain HTTP only to a loopback
// address, so credentials never cross a network in the clear), the fixed request headers, and a
// bounded read of the answer body.
#include <cstddef>
#include <exception>
#include <istream>
#include <memory>
#include <string>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/URI.h>

namespace NOTIFY {

// Connect, send and receive time-out of every session, in seconds.
constexpr int kTimeoutSeconds = 10;
// The most of an answer body a sender holds.
constexpr std::size_t kMaxAnswerBody = 1024 * 1024;

// True when the URL goes over plain HTTP: five characters or fewer, or a colon as its fifth
// character (as in "http:"). Every other URL goes over HTTPS.
bool IsPlainHttp(const std::string& url);
// "localhost" or a loopback IP address (127.0.0.0/8, ::1); names are not resolved.
bool IsLoopbackHost(const std::string& host);
// A session to the URI's host and port (the scheme's default port when none is given) with the
// time-outs set. HTTPS sessions verify the server through HTTPS::ClientContext. A plain session to a
// host that is not a loopback address is refused with Poco::Net::NetException.
std::unique_ptr<Poco::Net::HTTPClientSession> OpenSession(const Poco::URI& uri, bool plain);
// The request target: the URI's path ("/" when empty) without query and fragment.
std::string RequestTarget(const Poco::URI& uri);
// "Pelmora/" and the product version joined by points.
std::string UserAgent();
// The current UTC time as 2024-01-15T10:20:30Z.
std::string DateHeader();
// The whole answer body from the session's response stream. Throws what broke the stream (the
// session's network exception, Poco::TimeoutException among them), Poco::IOException for a body
// shorter than its Content-Length, Poco::DataFormatException for one longer than limit bytes.
std::string ReadBody(std::istream& in, Poco::Net::HTTPClientSession& session,
                     const Poco::Net::HTTPResponse& response, std::size_t limit = kMaxAnswerBody);
// Sends the request and the body (when not empty); throws what broke the connection, the TLS
// handshake or the sending.
void SendRequest(Poco::Net::HTTPClientSession& session, Poco::Net::HTTPRequest& request, const std::string& body);
// The display text of a failure, made safe for a trace line (Printable, then MaskSecrets).
std::string FailureText(const std::exception& failure);
// Outside text made safe for a trace line: control bytes other than CR, LF and TAB (and DEL)
// written as \xNN.
std::string Printable(const std::string& text);

}  // namespace NOTIFY
