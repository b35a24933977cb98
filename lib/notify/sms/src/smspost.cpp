/*
 * Performs one HTTP POST for an SMS provider and returns the status and body read. SMSPost builds
 * the request and lets the caller's authorize callback add credentials. It traces the outgoing
 * packet with any Authorization value hidden, opens the session and sends, then reads the answer
 * and traces it masked. Each trace line carries the caller's function name and a number from its
 * SMSPostLines table, picked by whether the URL is plain HTTP. Failures while building, sending or
 * receiving are caught and logged, and the caller gets whatever status was read before the
 * failure.
 */
#include "libsms/smspost.h"

#include <exception>
#include <memory>
#include <sstream>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include "foundation/mask.h"
#include "foundation/tracelog.h"
#include "notify/httppost.h"

namespace LIBSMS {

namespace {

// Writes each header as "name: value\r\n"; the name test ignores case, so "authorization" is
// hidden too. Being a template lets the same loop serve the request and the response, which both
// iterate as name/value pairs.
template <class Headers>
void AppendHeaders(std::ostringstream& text, const Headers& headers) {
    for (const auto& header : headers) {
        text << header.first << ": ";
        if (Poco::icompare(header.first, "Authorization") == 0)
            text << "<hidden>";
        else
            text << header.second;
        text << "\r\n";
    }
}

// Renders the request as it goes on the wire, for the trace only: request line, headers, blank
// line, body, e.g. "POST /messages HTTP/1.1\r\n...\r\n\r\n{}".
std::string PacketText(const Poco::Net::HTTPRequest& request, const std::string& body) {
    std::ostringstream text;
    text << request.getMethod() << ' ' << request.getURI() << ' ' << request.getVersion() << "\r\n";
    AppendHeaders(text, request);
    text << "\r\n" << body;
    return text.str();
}

std::string AnswerText(const Poco::Net::HTTPResponse& response, const std::string& body) {
    std::ostringstream text;
    // The status line is written as version, reason, then code, e.g. "HTTP/1.1 Accepted 202".
    text << response.getVersion() << ' ' << response.getReason() << ' ' << static_cast<int>(response.getStatus())
         << "\r\n";
    AppendHeaders(text, response);
    text << "\r\n" << body;
    // Unlike the packet, the whole answer text goes through Printable and MaskSecrets before it is
    // traced.
    return PLUTIL::MaskSecrets(NOTIFY::Printable(text.str()));
}

}  // namespace

SMSPostReply SMSPost(const SMSPostLines& lines, const std::string& url, const std::string& body,
                     const std::string& contentType, const SMSAuthorize& authorize) {
    const char* const function = lines.function;
    // The URL decides both the transport passed to OpenSession and which number of each
    // SMSPostLines pair is logged.
    const bool plain = NOTIFY::IsPlainHttp(url);
    // Index 1 of every pair serves plain HTTP, index 0 every other URL.
    const int branch = plain ? 1 : 0;
    SMSPostReply reply;
    // Declared outside the first try because the receive stage below reads from the same session.
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    try {
        const Poco::URI uri(url);
        const std::string target = NOTIFY::RequestTarget(uri);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, target, Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Date", NOTIFY::DateHeader());
        request.set("User-Agent", NOTIFY::UserAgent());
        // An empty body sends no Content-Length header.
        if (!body.empty()) request.setContentLength(static_cast<std::streamsize>(body.size()));
        request.setContentType(contentType);
        // Runs after the standard headers, so credentials come last in the header order the trace
        // and the peer see.
        authorize(request);

        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceData, "%s(%d) Packet", function, lines.packet[branch]);
        // A failure while rendering the trace text is logged on its own and the send still goes
        // ahead.
        try {
            TraceLogText(PLUTIL::kTraceData, PacketText(request, body));
        } catch (const std::exception& e) {
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceData, "%s(%d) Read error %s", function,
                      lines.packetError[branch], NOTIFY::FailureText(e).c_str());
        }
        // Any throw from here to the send, such as a refused connection, lands in the outer catch,
        // so no response is read.
        session = NOTIFY::OpenSession(uri, plain);
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo, "%s(%d) POST %s", function, lines.post[branch],
                  NOTIFY::Printable(target).c_str());
        NOTIFY::SendRequest(*session, request, body);
    } catch (const std::exception& e) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Error %s", function, lines.error[branch],
                  NOTIFY::FailureText(e).c_str());
        // A fresh reply rather than reply, so the caller sees the default status and an empty
        // body.
        return SMSPostReply();
    }

    Poco::Net::HTTPResponse response;
    bool statusRead = false;
    try {
        std::istream& in = session->receiveResponse(response);
        // The status is stored before the body is read, so a later read failure still reports it:
        // a 503 whose body is cut short gives 503.
        reply.status = static_cast<int32_t>(response.getStatus());
        statusRead = true;
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo, "%s(%d) Response code: %d %s", function,
                  lines.response[branch], reply.status, NOTIFY::Printable(response.getReason()).c_str());
        reply.body = NOTIFY::ReadBody(in, *session, response);
    } catch (const Poco::TimeoutException& e) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Read timeout %s", function,
                  lines.readTimeout[branch], NOTIFY::FailureText(e).c_str());
        reply.body.clear();
        return reply;
    } catch (const std::exception& e) {
        // Without a status line the status stays 500: nothing was answered.
        if (statusRead && reply.status == 200)
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceInfo, "%s(%d) Response code: %d %s Error %s", function,
                      lines.readError200[branch], reply.status, NOTIFY::Printable(response.getReason()).c_str(),
                      NOTIFY::FailureText(e).c_str());
        else
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Read error %s", function,
                      lines.readError[branch], NOTIFY::FailureText(e).c_str());
        // Every receive failure hands back an empty body, whatever ReadBody managed to read.
        reply.body.clear();
        return reply;
    }

    // The answer is traced only after a complete read; a failure while rendering it is logged and
    // the reply is still returned.
    TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceData, "%s(%d) Received", function, lines.received[branch]);
    try {
        TraceLogText(PLUTIL::kTraceData, AnswerText(response, reply.body));
    } catch (const std::exception& e) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Response code: %d %s Error %s", function,
                  lines.receivedError[branch], reply.status, NOTIFY::Printable(response.getReason()).c_str(),
                  NOTIFY::FailureText(e).c_str());
    }
    return reply;
}

}  // namespace LIBSMS
