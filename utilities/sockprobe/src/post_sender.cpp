/*
 * Posts one test packet to the -url address, either with a hand-built HTTP request over a plain
 * socket (-raw) or through Poco's HTTP or HTTPS client session, chosen from the URL's scheme. Post
 * checks the packet and the URL and splits the URL; PostRaw and PostHttp print what they send and
 * what comes back, and report each failure as a numbered Post(...) line instead of throwing.
 */
#include "post_sender.h"

#include "console_out.h"
#include "https/https_client.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <cstring>
#include <exception>
#include <memory>
#include <sstream>

namespace {

// The raw path waits 5 seconds each for connect, send and the reply read; the client sessions wait
// up to 120 seconds.
const Poco::Timespan kRawTimeout(5, 0);
const Poco::Timespan kHttpTimeout(120, 0);
constexpr std::size_t kRawReplySize = 2048;

// text starts with the closing parenthesis: Message(976, ") Error: No data to post") prints
// "Post(976) Error: No data to post".
void Message(int number, const std::string& text) { PrintLine("Post(" + std::to_string(number) + text); }

// JSON packets go as application/json; any other protocol value is sent as text/xml.
std::string ContentType(int protocol) { return protocol == kProtocolJson ? "application/json" : "text/xml"; }

template <class Headers>
void AppendHeaders(std::ostringstream& text, const Headers& headers)
{
    for (const auto& header : headers)
        text << header.first << ": " << header.second << "\r\n";
}

void PostRaw(const std::string& host, Poco::UInt16 port, const std::string& target, int protocol,
             const std::string& userAgent, const std::string& packet)
{
    Message(1025, ") " + host + " " + std::to_string(port));

    Poco::Net::StreamSocket socket;
    try {
        socket.connect(Poco::Net::SocketAddress(host, port), kRawTimeout);
    } catch (const Poco::TimeoutException& e) {
        Message(1040, ") Error: " + e.displayText());
        return;
    } catch (const Poco::Net::NetException& e) {
        Message(1035, ") Error: " + e.displayText());
        return;
    } catch (...) {
        Message(1045, ") Unknown error");
        return;
    }

    // Only these three headers are written, and the body follows the blank line in the same
    // buffer.
    const std::string request = "POST " + target + " HTTP/1.1\r\n" + "Content-Type: " + ContentType(protocol) +
                                "\r\n" + "User-Agent: " + userAgent + "\r\n" +
                                "Content-Length: " + std::to_string(packet.size()) + "\r\n" + "\r\n" + packet;
    PrintLine("Posting:\r\n" + request);
    try {
        socket.setSendTimeout(kRawTimeout);
        std::size_t sent = 0;
        // sendBytes may take fewer bytes than offered, so the loop resends the rest; a zero or
        // negative count becomes a NetException and is reported like any send failure.
        while (sent < request.size()) {
            const int n = socket.sendBytes(request.data() + sent, static_cast<int>(request.size() - sent));
            if (n <= 0)
                throw Poco::Net::NetException("send failed");
            sent += static_cast<std::size_t>(n);
        }
    } catch (const Poco::TimeoutException& e) {
        Message(1069, ") Error: " + e.displayText());
        return;
    } catch (const Poco::Net::NetException& e) {
        Message(1064, ") Error: " + e.displayText());
        return;
    } catch (...) {
        Message(1074, ") Unknown error");
        return;
    }

    char reply[kRawReplySize];
    std::size_t received = 0;
    try {
        socket.setReceiveTimeout(kRawTimeout);
        // Only one read is made, so at most the first 2048 bytes of the reply are shown; after a
        // read error the message is printed and then an empty reply.
        const int n = socket.receiveBytes(reply, static_cast<int>(sizeof reply));
        if (n == 0) {
            Message(1089, ") Zerio bytes read");
            return;
        }
        if (n > 0)
            received = static_cast<std::size_t>(n);
    } catch (const Poco::Net::ConnectionResetException& e) {
        Message(1095, ") Connection reset: " + e.displayText());
    } catch (const Poco::TimeoutException& e) {
        Message(1103, ") Timeout: " + e.displayText());
    } catch (const Poco::Net::NetException& e) {
        Message(1099, ") Error: " + e.displayText());
    } catch (...) {
        Message(1107, ") Other error");
    }
    // strnlen stops at the first NUL in the reply, so bytes after it are not shown.
    PrintLine("\r\nReceived:\r\n" + Printable(std::string(reply, strnlen(reply, received)), true));
    socket.close();
}

void PostHttp(bool https, const std::string& host, Poco::UInt16 port, const std::string& path, int protocol,
              const std::string& userAgent, const std::string& packet)
{
    const int errorNumber = https ? 1192 : 1286;
    try {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (https)
            session.reset(new Poco::Net::HTTPSClientSession(host, port, HTTPS::ClientContext()));
        else
            session.reset(new Poco::Net::HTTPClientSession(host, port));
        session->setTimeout(kHttpTimeout);

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Date", Poco::DateTimeFormatter::format(Poco::Timestamp(), Poco::DateTimeFormat::ISO8601_FORMAT));
        request.set("User-Agent", userAgent);
        request.setContentLength(static_cast<std::streamsize>(packet.size()));
        request.setContentType(ContentType(protocol));

        // The HTTPS branch shows only the packet; the plain branch shows the request line and
        // headers from the request object, then the packet.
        if (https) {
            PrintLine("Posting:\r\n" + packet);
        } else {
            PrintLine("Sending request");
            try {
                std::ostringstream text;
                text << "POST " << request.getURI() << " " << request.getVersion() << "\r\n";
                AppendHeaders(text, request);
                text << "\r\n" << packet;
                Print(text.str());
            } catch (const std::exception& e) {
                const auto* pe = dynamic_cast<const Poco::Exception*>(&e);
                Message(1240, ") Read error: " + (pe != nullptr ? pe->displayText() : std::string(e.what())));
            }
        }

        // The body goes out on the stream sendRequest returns, after Poco has written the head
        // built above.
        std::ostream& out = session->sendRequest(request);
        out << packet;

        Poco::Net::HTTPResponse response;
        std::ostringstream body;
        // A failed or timed-out read is reported but not fatal: the response is still printed
        // below with whatever status and headers it holds.
        try {
            std::istream& in = session->receiveResponse(response);
            Poco::StreamCopier::copyStream(in, body, 8192);
        } catch (const Poco::TimeoutException& e) {
            Message(https ? 1163 : 1257, ") Read timeout: " + e.displayText());
        } catch (const Poco::Exception& e) {
            Message(https ? 1167 : 1261, ") Read error: " + e.displayText());
        } catch (const std::exception& e) {
            Message(https ? 1167 : 1261, ") Read error: " + std::string(e.what()));
        }

        if (https)
            Print("\r\nReceived:\r\n");
        else
            PrintLine("\r\nReceived response");
        // The first line is version, reason, then status code; the HTTPS output adds one extra
        // blank line before the body.
        try {
            std::ostringstream text;
            text << response.getVersion() << " " << response.getReason() << " "
                 << static_cast<int>(response.getStatus()) << "\r\n";
            AppendHeaders(text, response);
            text << (https ? "\r\n\r\n" : "\r\n") << body.str() << "\r\n";
            Print(Printable(text.str(), true));
        } catch (const std::exception& e) {
            PrintLine("\r\nResponse code: " + std::to_string(static_cast<int>(response.getStatus())) + " " +
                      response.getReason());
            const auto* pe = dynamic_cast<const Poco::Exception*>(&e);
            Message(https ? 1187 : 1281, ") Error: " + (pe != nullptr ? pe->displayText() : std::string(e.what())));
        }
    } catch (const Poco::Exception& e) {
        // Session, connect and send errors land here, numbered 1192 for HTTPS and 1286 for plain
        // HTTP.
        Message(errorNumber, ") Error: " + e.displayText());
    } catch (const std::exception& e) {
        Message(errorNumber, ") Error: " + std::string(e.what()));
    }
}

}  // namespace

void Post(const OptionMap& options, int protocol, const std::string& userAgent, const std::string& packet)
{
    // Checks run in order: empty packet, missing URL, unparseable URL; each prints its message and
    // posts nothing.
    if (packet.empty()) {
        Message(976, ") Error: No data to post");
        return;
    }
    const std::string url = OptionText(options, "URL", "");
    if (url.empty()) {
        Message(985, ") Error: No URL given");
        return;
    }

    Poco::URI uri;
    try {
        uri = Poco::URI(url);
    } catch (const Poco::Exception& e) {
        Message(990, ") Error: Invalid URL: " + e.displayText());
        return;
    }
    const std::string host = uri.getHost();
    const Poco::UInt16 port = uri.getPort();
    std::string target = uri.getPath();
    if (target.empty())
        target = "/";

    // The raw post takes the path as it is; only the HTTP paths get the trailing slash below.
    if (FindOption(options, "RAW") != nullptr) {
        PostRaw(host, port, target, protocol, userAgent, packet);
        return;
    }
    if (target.back() != '/')
        target += '/';
    const bool https = url.size() > 5 && url[4] != ':';
    PostHttp(https, host, port, target, protocol, userAgent, packet);
}
