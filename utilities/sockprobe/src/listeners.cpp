/*
 * Implements both sockprobe listeners: each HTTP request gets a fresh handler that prints the
 * decoded target, the request head and the body, then answers an empty 200 with Connection: close;
 * each raw TCP connection loops, printing every received byte until the peer closes. Peer text
 * goes through Printable before it is shown.
 */
#include "listeners.h"

#include "console_out.h"
#include "https/request_deadline.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <iostream>
#include <sstream>

namespace {

// Returns the percent-decoded text, or the raw text when Poco rejects an escape, so "%zz" stays
// "%zz".
std::string DecodedOrRaw(const std::string& raw)
{
    try {
        std::string decoded;
        Poco::URI::decode(raw, decoded);
        return decoded;
    } catch (const Poco::Exception&) {
        return raw;
    }
}

// The path and the query of a request target, percent-decoded. A part with a bad escape is shown
// as it came, so such a request is still printed and answered like any other.
void TargetParts(const std::string& target, std::string& path, std::string& query)
{
    try {
        const Poco::URI uri(target);
        path = uri.getPath();
        query = uri.getQuery();
        return;
    } catch (const Poco::Exception&) {
    }
    // Fallback when Poco cannot parse the target: the fragment is dropped and the text is split at
    // the first '?', so "/a%zz?x=1#f" gives path "/a%zz" and query "x=1".
    const std::string raw = target.substr(0, target.find('#'));
    const std::string::size_type mark = raw.find('?');
    path = DecodedOrRaw(raw.substr(0, mark));
    query = mark == std::string::npos ? std::string() : DecodedOrRaw(raw.substr(mark + 1));
}

}  // namespace

void RestRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    // Taken once and used both for the Location header and for the Server line printed below.
    const std::string local = request.serverAddress().toString();
    response.setDate(Poco::Timestamp());
    response.set("Connection", "close");
    response.set("Content-Language", "en");
    response.set("User-Agent", "Pelmora/" + ProbeVersionText() + " SOCKPROBE");
    response.set("Access-Control-Allow-Origin", "*");
    response.set("Location", local);

    std::string path, query;
    TargetParts(request.getURI(), path, query);
    PrintLine("Connected:");
    PrintLine("  Client: " + request.clientAddress().toString());
    PrintLine("  Server: " + local);
    PrintLine("  Path: " + Printable(path));
    PrintLine("  Query: " + Printable(query));

    Print("\r\n");
    PrintLine("Request:");
    PrintLine(Printable(request.getMethod() + " " + request.getURI() + " " + request.getVersion()));
    for (const auto& header : request)
        PrintLine(Printable(header.first + ": " + header.second));
    PrintLine("");

    // The body is printed as it arrives, so what a peer sends is never held whole.
    if (request.hasContentLength() && request.getContentLength64() > 0) {
        std::istream& in = request.stream();
        char buffer[8192];
        // The deadline is pushed out before the first read and after each chunk, so a slow body is
        // limited per chunk, not in total; a body without Content-Length is never read or printed.
        HTTPS::ExtendRequestDeadline();
        // read fails on the last partial chunk but gcount still holds its size, so a 10000-byte
        // body prints 8192, then 1808, then stops on a zero count.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            Print(Printable(std::string(buffer, static_cast<std::size_t>(in.gcount())), true));
            HTTPS::ExtendRequestDeadline();
        }
        PrintLine("");
    }
    HTTPS::ClearRequestDeadline();

    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);

    // The status line and headers are printed from the response object itself before send, so the
    // console shows what goes out; the body sent is always empty.
    PrintLine("\r\nResponse:");
    try {
        std::ostringstream text;
        text << static_cast<int>(response.getStatus()) << " "
             << Poco::Net::HTTPResponse::getReasonForStatus(response.getStatus()) << " " << response.getVersion()
             << "\r\n";
        for (const auto& header : response)
            text << header.first << ": " << header.second << "\r\n";
        text << "\r\n";
        Print(text.str());
    } catch (const Poco::Exception& e) {
        PrintLine("RestRequestHandler::handleRequest(418) Read error: " + e.displayText());
    } catch (const std::exception& e) {
        PrintLine(std::string("RestRequestHandler::handleRequest(418) Read error: ") + e.what());
    }

    response.send();
    PrintLine("\r\n");
}

Poco::Net::HTTPRequestHandler* RestRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&)
{
    return new RestRequestHandler;
}

RawPacketConnection::RawPacketConnection(const Poco::Net::StreamSocket& socket) : TCPServerConnection(socket) {}

void RawPacketConnection::run()
{
    Poco::Net::StreamSocket& sock = socket();
    // Sends and receives give up after 10 seconds; the outer loop wakes every 2 seconds while
    // nothing arrives.
    const Poco::Timespan ioTimeout(10, 0);
    const Poco::Timespan pollTime(2, 0);
    std::string peer;
    try {
        peer = sock.peerAddress().toString();
        sock.setSendTimeout(ioTimeout);
        sock.setReceiveTimeout(ioTimeout);
    } catch (const Poco::Exception& e) {
        PrintLine("Error: " + e.displayText());
        PrintLine("\r\nClosing connection to " + peer);
        return;
    }
    PrintLine("\r\nConnect from " + peer);

    // open turns false only when the peer closes (a zero-byte read); errors other than time-outs
    // leave through the return below.
    bool open = true;
    while (open) {
        try {
            if (!sock.poll(pollTime, Poco::Net::Socket::SELECT_READ))
                continue;
            // Bytes are read one at a time until a read times out or fails, so each byte is
            // printed as soon as it arrives.
            for (;;) {
                char c = 0;
                const int n = sock.receiveBytes(&c, 1);
                if (n == 0) {
                    open = false;
                    break;
                }
                if (n < 0)
                    break;
                // NUL bytes are dropped; the rest go out escaped, with tab, CR and LF kept,
                // straight to std::cout with no line end.
                if (c != '\0')
                    std::cout << Printable(std::string(1, c), true) << std::flush;
            }
        } catch (const Poco::TimeoutException&) {
            // No further byte within the receive time-out: back to waiting.
        } catch (const Poco::Exception& e) {
            PrintLine("Error: " + e.displayText());
            PrintLine("\r\nClosing connection to " + peer);
            return;
        }
    }
    PrintLine("\r\nDisconnect from " + peer);
}

Poco::Net::TCPServerConnection* RawPacketConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket)
{
    return new RawPacketConnection(socket);
}
