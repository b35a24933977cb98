#pragma once
// The stand-in for the product's message server: one 1260-byte request packet (and the payload
// it announces) per connection, answered at once with result 0 and what the callers read. Its
// clients are served at once, so a slow one delays no other.
// Kept in memory: each mailbox's new and urgent message counts, the notification templates, and
// the wake-up events it scheduled, each with its event file in the room's SCHEDEVENTS folder
// under the data folder.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "peerkit/framing.h"
#include "peerkit/listener.h"

namespace PEERSTAND {

class RequestLog;

// Bounds of what peers can make the stand-in hold.
constexpr int64_t kMaxRequestPayload = 64 * 1024;
constexpr std::size_t kMaxMailboxes = 10000;
constexpr std::size_t kMaxEvents = 10000;
// Longest event file path the event record of request 37 carries (its field is 64 bytes).
constexpr std::size_t kMaxRecordPath = 63;
// Seconds a connection may take to send its whole request.
constexpr int kRequestSeconds = 5;
// Connections served at once, each on its own thread; more wait in the backlog.
constexpr std::size_t kMaxRequestConnections = 32;

struct MessageServerCounts {
    int64_t requests = 0;
    int64_t delivered = 0;        // messages delivered (requests 3 and 56)
    int64_t wakeupsScheduled = 0; // wake-up events scheduled (request 30, kind 5)
    int64_t wakeupsCancelled = 0; // scheduled wake-up events whose file has gone
    int64_t notifications = 0;    // message-waiting notifications (request 30, kind 8)
};

class MessageServerStandIn {
public:
    // Listens on host:port (a loopback address); throws Poco::Exception when it cannot.
    MessageServerStandIn(const std::string& host, uint16_t port, RequestLog& log);
    ~MessageServerStandIn();
    MessageServerStandIn(const MessageServerStandIn&) = delete;
    MessageServerStandIn& operator=(const MessageServerStandIn&) = delete;

    uint16_t port() const { return listener_.port(); }
    MessageServerCounts Counts();
    // The answer to one request; note is what the log line says about it.
    PEERKIT::PacketReply Answer(const PEERKIT::PacketRequest& request, std::string& note);

private:
    struct Mailbox {
        int32_t fresh = 0;  // new messages, urgent ones included
        int32_t urgent = 0;
    };
    struct WakeupEvent {
        std::string mailbox;
        std::string file;  // native path
        std::string time;  // YYYYMMDDHHMM
    };

    void Serve(Poco::Net::StreamSocket& socket);
    // Under the lock: the mailbox's counts, null when the number is not a mailbox number or no
    // room is left for another mailbox.
    Mailbox* MailboxOf(const std::string& number);
    PEERKIT::PacketReply Schedule(const PEERKIT::PacketRequest& request, std::string& note);
    PEERKIT::PacketReply FindEvent(const PEERKIT::PacketRequest& request, std::string& note);
    PEERKIT::PacketReply SdkMessage(const PEERKIT::PacketRequest& request, std::string& note);
    // Under the lock: drops the events whose file has gone.
    void Prune();

    RequestLog& log_;
    std::mutex mutex_;
    std::map<std::string, Mailbox> mailboxes_;
    std::vector<WakeupEvent> events_;
    uint64_t nextEvent_ = 1;
    MessageServerCounts counts_;
    PEERKIT::PeerListener listener_;  // last: its thread ends before the state above goes
};

}  // namespace PEERSTAND
