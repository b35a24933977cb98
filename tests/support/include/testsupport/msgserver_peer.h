#pragma once
// A message-server peer for one test: listens on 127.0.0.1 (a port the system picks), reads exactly
// one 1260-byte packet and the payload it announces per connection, records the request, and
// answers the next scripted reply (or, by default, the request code with result 0 and nothing
// else). A reply can misbehave: arrive split in two, be cut short, never come, or the connection
// can be reset, or trickle in a byte at a time; stopListening makes further connections be refused.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peerkit/framing.h"
#include "testsupport/peer_listener.h"

namespace TESTSUPPORT {

class TempRegistry;

constexpr std::size_t kMsgPacketSize = PEERKIT::kPacketSize;
constexpr std::size_t kMsgPayloadLengthOffset = PEERKIT::kPayloadLengthOffset;
// A request announcing a negative payload length or more than this is recorded without payload
// and the connection closed without a reply.
constexpr int64_t kMsgPeerMaxPayload = 1 << 20;

// One decoded request as it arrived.
using MsgServerRequest = PEERKIT::PacketRequest;

struct MsgServerReply {
    enum class Mode {
        Answer,  // the whole reply in one write
        Split,   // the reply in two writes, the first splitAt bytes, a short pause, the rest
        Short,   // only the first splitAt bytes of the packet, then the connection closes
        Close,   // the connection closes without a reply
        Reset,   // the connection is reset without a reply
        Trickle, // the first splitAt bytes of packet and payload at once, then one byte every
                 // trickleMs until all is sent, the client is gone or the peer stops
    };
    Mode mode = Mode::Answer;
    std::optional<int32_t> code;  // field 0; the request's code when not given
    int32_t result = 0;           // field 4
    std::vector<std::pair<std::size_t, int32_t>> ints;         // further int32 fields
    std::vector<std::pair<std::size_t, std::string>> texts;    // texts written at offsets (no NUL added)
    std::vector<uint8_t> payload;                              // sent after the packet
    std::optional<int64_t> announcedLength;                    // field 1252; payload size when not given
    std::size_t splitAt = 600;
    int trickleMs = 200;

    // A payload of little-endian int32 values at the given byte offsets, size bytes long.
    static std::vector<uint8_t> Ints(std::size_t size, const std::vector<std::pair<std::size_t, int32_t>>& values);
};

class MsgServerPeer {
public:
    MsgServerPeer();
    ~MsgServerPeer();
    MsgServerPeer(const MsgServerPeer&) = delete;
    MsgServerPeer& operator=(const MsgServerPeer&) = delete;

    uint16_t port() const { return listener_.port(); }
    std::string address() const;  // "127.0.0.1:PORT"
    // Writes [Stand-in] MessageServer = address() into the test's registry.
    void pointRegistry(TempRegistry& registry) const;

    // Replies are used in order, one per connection; the default reply once they run out.
    void script(const MsgServerReply& reply);
    // The reply to every request of that code while no scripted reply waits (in place of the
    // default reply).
    void answer(int32_t requestCode, const MsgServerReply& reply);
    // Every request recorded so far.
    std::vector<MsgServerRequest> requests() const;
    // Waits until at least count requests were recorded; false after the time-out.
    bool waitForRequests(std::size_t count, int timeoutMs = 5000) const;
    // Connections accepted so far (also those that sent no whole packet).
    std::size_t connections() const;
    // Closes the listening socket: further connections are refused.
    void stopListening();

private:
    void Serve(Poco::Net::StreamSocket& socket);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<MsgServerReply> replies_;
    std::map<int32_t, MsgServerReply> standing_;
    std::vector<MsgServerRequest> requests_;
    std::size_t connections_ = 0;
    PeerListener listener_;  // last: its thread ends before the state above goes
};

}  // namespace TESTSUPPORT
