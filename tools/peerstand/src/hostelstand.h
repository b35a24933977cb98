#pragma once
// The stand-in for one of the product's hospitality servers: a line server on the server's port
// (its clients served at once, so an idle one delays no other) that reads hospitality messages in their text form, one per line, and answers each at once with
// one line of the same message type carrying result 0 (tag 4024), or 10 when the line is not a
// message.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "peerkit/listener.h"

namespace PEERSTAND {

class RequestLog;

// Longest line taken; a longer one ends the connection.
constexpr std::size_t kMaxNoticeLine = 8192;
// Seconds a connection may go without a whole line before it is closed.
constexpr int kIdleSeconds = 10;
// Connections served at once, each on its own thread; more wait in the backlog.
constexpr std::size_t kMaxHostelConnections = 32;

class HostelStandIn {
public:
    // Server number n listens on host:port (a loopback address); throws Poco::Exception when it
    // cannot.
    HostelStandIn(int serverNumber, const std::string& host, uint16_t port, RequestLog& log);
    ~HostelStandIn();
    HostelStandIn(const HostelStandIn&) = delete;
    HostelStandIn& operator=(const HostelStandIn&) = delete;

    uint16_t port() const { return listener_.port(); }
    int serverNumber() const { return serverNumber_; }
    // Messages received (lines that were not messages left out).
    int64_t Notices();

    // The reply line (CR LF included) to one received line; valid tells whether it was a message.
    static std::string Answer(const std::string& line, bool& valid);

private:
    void Serve(Poco::Net::StreamSocket& socket);

    int serverNumber_;
    std::string peer_;
    RequestLog& log_;
    std::mutex mutex_;
    int64_t notices_ = 0;
    PEERKIT::PeerListener listener_;  // last: its thread ends before the state above goes
};

}  // namespace PEERSTAND
