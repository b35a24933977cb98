#include "listeners.h"

#include "console_out.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Shuts down the sockets of connections whose deadline passed, so the read that holds their
// thread ends. One thread for the process; it lives to the end, like the server threads.
class DeadlineWatch {
public:
    static DeadlineWatch& Instance()
    {
        static DeadlineWatch* watch = new DeadlineWatch;
        return *watch;
    }

    uint64_t Add(const Poco::Net::StreamSocket& socket, Clock::time_point due)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t id = ++lastId_;
        entries_.emplace(id, Entry{socket, due});
        wake_.notify_one();
        return id;
    }

    // A new deadline; Clock::time_point::max() for none.
    void Set(uint64_t id, Clock::time_point due)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = entries_.find(id);
        if (it != entries_.end())
            it->second.due = due;
        wake_.notify_one();
    }

    void Remove(uint64_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.erase(id);
    }

private:
    struct Entry {
        Poco::Net::StreamSocket socket;
        Clock::time_point due;
    };

    DeadlineWatch() { std::thread([this] { Run(); }).detach(); }

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            Clock::time_point next = Clock::time_point::max();
            const Clock::time_point now = Clock::now();
            for (auto it = entries_.begin(); it != entries_.end();) {
                if (it->second.due <= now) {
                    try {
                        it->second.socket.shutdown();
                    } catch (const Poco::Exception&) {
                    }
                    it = entries_.erase(it);
                    continue;
                }
                next = std::min(next, it->second.due);
                ++it;
            }
            if (next == Clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<uint64_t, Entry> entries_;
    uint64_t lastId_ = 0;
};

// The deadline of the request being read on this thread.
struct RequestDeadline {
    uint64_t id;
    std::chrono::milliseconds limit;
};
thread_local RequestDeadline* currentDeadline = nullptr;

// Another limit from now for the next part of the request.
void ExtendRequestDeadline()
{
    if (currentDeadline != nullptr)
        DeadlineWatch::Instance().Set(currentDeadline->id, Clock::now() + currentDeadline->limit);
}

// The request has been read.
void ClearRequestDeadline()
{
    if (currentDeadline != nullptr)
        DeadlineWatch::Instance().Set(currentDeadline->id, Clock::time_point::max());
}

class DeadlineConnection : public Poco::Net::HTTPServerConnection {
public:
    DeadlineConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
                       Poco::Net::HTTPRequestHandlerFactory::Ptr factory, std::chrono::milliseconds limit)
        : HTTPServerConnection(socket, params, factory), limit_(limit)
    {
    }

    void run() override
    {
        RequestDeadline deadline{DeadlineWatch::Instance().Add(socket(), Clock::now() + limit_), limit_};
        struct Scope {
            RequestDeadline& deadline;
            explicit Scope(RequestDeadline& d) : deadline(d) { currentDeadline = &d; }
            ~Scope()
            {
                currentDeadline = nullptr;
                DeadlineWatch::Instance().Remove(deadline.id);
            }
        } scope(deadline);
        HTTPServerConnection::run();
    }

private:
    std::chrono::milliseconds limit_;
};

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
    const std::string raw = target.substr(0, target.find('#'));
    const std::string::size_type mark = raw.find('?');
    path = DecodedOrRaw(raw.substr(0, mark));
    query = mark == std::string::npos ? std::string() : DecodedOrRaw(raw.substr(mark + 1));
}

}  // namespace

void RestRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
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
        ExtendRequestDeadline();
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            Print(Printable(std::string(buffer, static_cast<std::size_t>(in.gcount())), true));
            ExtendRequestDeadline();
        }
        PrintLine("");
    }
    ClearRequestDeadline();

    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_OK);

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

    bool open = true;
    while (open) {
        try {
            if (!sock.poll(pollTime, Poco::Net::Socket::SELECT_READ))
                continue;
            for (;;) {
                char c = 0;
                const int n = sock.receiveBytes(&c, 1);
                if (n == 0) {
                    open = false;
                    break;
                }
                if (n < 0)
                    break;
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

DeadlineConnectionFactory::DeadlineConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
                                                     Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                                                     std::chrono::milliseconds limit)
    : params_(std::move(params)), factory_(std::move(factory)), limit_(limit)
{
}

Poco::Net::TCPServerConnection* DeadlineConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket)
{
    return new DeadlineConnection(socket, params_, factory_, limit_);
}

Poco::Net::TCPServerConnection* RawPacketConnectionFactory::createConnection(const Poco::Net::StreamSocket& socket)
{
    return new RawPacketConnection(socket);
}
