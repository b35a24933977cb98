/*
 * Relays MongoDB wire traffic between each client and one upstream server, and can stall or
 * discard chosen OP_MSG requests for a test. Each accepted connection runs Serve, which connects
 * upstream and runs two pumps: ClientToServer on the connection's own thread and ServerToClient on
 * a second thread. ClientToServer passes each request to Armed, which matches its first key and
 * text value against the arms queued by holdNext and dropReplyOfNext. A hold keeps the request in
 * Hold until release, releaseFirst, its limit or destruction. A drop sets a flag shared with the
 * reply pump, which reads the next reply whole, discards it and closes the client. All arms, holds
 * and counters are shared under mutex_, and changed_ wakes every waiter on each change.
 */
#include "testsupport/mongo_hold_proxy.h"

#include <bson/bson.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "peerkit/framing.h"
#include "platform/profile.h"

namespace TESTSUPPORT {

namespace {

// The wire header is four little-endian int32 fields: message length, request id, response id and
// opcode, so the opcode sits at offset 12.
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr int32_t kOpMsg = 2013;
// Bit 0 of the OP_MSG flag word means a 4-byte checksum ends the message, outside the sections.
constexpr uint32_t kChecksumPresent = 1u;
// Longest JSON text kept per held request in heldLog; longer text is cut and "..." appended.
constexpr std::size_t kLogTextLimit = 400;
constexpr long kConnectSeconds = 2;

// Reads exactly size bytes; false when the connection ended first.
bool ReadExact(Poco::Net::StreamSocket& socket, char* data, std::size_t size) {
    // ReadUpTo reports how many bytes arrived, so any short count means the peer closed or failed.
    return PEERKIT::ReadUpTo(socket, reinterpret_cast<uint8_t*>(data), size) == size;
}

// Sends every byte; false when the connection took no more.
bool SendExact(Poco::Net::StreamSocket& socket, const char* data, std::size_t size) {
    try {
        // Send errors become false, so a pump stops quietly instead of throwing out of its thread.
        return PEERKIT::SendAll(socket, data, size);
    } catch (const std::exception&) {
        return false;
    }
}

// Shutting a socket down wakes the pump blocked reading it; a socket already closed throws, which
// is ignored.
void Shutdown(Poco::Net::StreamSocket& socket) {
    try {
        socket.shutdown();
    } catch (const std::exception&) {
        // not connected any more
    }
}

// The body document (section kind 0) of an OP_MSG request; false when it has none or the
// sections do not fit the message.
bool OpMsgBody(const std::string& message, bson_t* body) {
    // Sections start after the header and the 4-byte flag word, at offset 20; with a checksum the
    // last 4 bytes are left out of the scan.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(message.data());
    std::size_t end = message.size();
    if (end < kHeaderBytes + 4) return false;
    if (PEERKIT::LoadLe32(p + kHeaderBytes) & kChecksumPresent) {
        // A checksummed message needs the header, flags and checksum, 24 bytes at least.
        if (end < kHeaderBytes + 8) return false;
        end -= 4;
    }
    std::size_t at = kHeaderBytes + 4;
    while (at < end) {
        const uint8_t kind = p[at++];
        // After the kind byte, four more bytes must remain for the section size.
        if (end - at < 4) return false;
        const uint32_t size = PEERKIT::LoadLe32(p + at);
        // Five bytes is the smallest BSON document. For a 40-byte message with a kind byte at 20,
        // the size at 21 must lie in 5..19.
        if (size < 5 || size > end - at) return false;
        // The body points into message without copying, so it stays valid only while message
        // lives.
        if (kind == 0) return bson_init_static(body, p + at, size);
        if (kind != 1) return false;
        at += size;  // a document sequence: its size counts itself
    }
    // Reached when the sections hold only document sequences, or none at all.
    return false;
}

// The first key of the body and its text value ("update", "mailbox"); false when the first
// value is not text.
bool FirstKey(const bson_t* body, std::string& key, std::string& value) {
    bson_iter_t it;
    if (!bson_iter_init(&it, body) || !bson_iter_next(&it) || !BSON_ITER_HOLDS_UTF8(&it)) return false;
    key = bson_iter_key(&it);
    uint32_t length = 0;
    const char* text = bson_iter_utf8(&it, &length);
    // The length is used rather than a terminator, so text with embedded NUL bytes is kept whole.
    value.assign(text, length);
    return true;
}

// Takes one from the count of the first arm for command and collection; false when none is.
template <class Arms>
bool TakeArm(Arms& arms, const std::string& command, const std::string& collection,
             std::chrono::milliseconds& limit) {
    // Arms are tried in the order they were added; a later duplicate only applies once the earlier
    // one is used up.
    for (auto arm = arms.begin(); arm != arms.end(); ++arm) {
        if (arm->command != command || arm->collection != collection) continue;
        limit = arm->limit;
        // With count 2, the first match leaves 1 and the second erases the arm; returning at once
        // keeps the erased iterator from being used.
        if (--arm->count == 0) arms.erase(arm);
        return true;
    }
    return false;
}

// Renders the body as relaxed extended JSON for heldLog; text libbson cannot render becomes a
// fixed marker.
std::string JsonText(const bson_t* body) {
    std::size_t length = 0;
    char* json = bson_as_relaxed_extended_json(body, &length);
    if (!json) return "<not printable>";
    std::string text(json, length);
    bson_free(json);
    if (text.size() > kLogTextLimit) text = text.substr(0, kLogTextLimit) + "...";
    return text;
}

}  // namespace

MongoHoldProxy::MongoHoldProxy(const std::string& upstream) : upstream_(upstream) {
    // Serve runs for every accepted client connection.
    listener_.start([this](Poco::Net::StreamSocket& client) { Serve(client); }, 64);
}

// stopping_ is set before the listener stops, so every Hold returns at once and its connection
// ends instead of waiting out its limit.
MongoHoldProxy::~MongoHoldProxy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    listener_.stop();
}

std::string MongoHoldProxy::address() const { return "127.0.0.1:" + std::to_string(port()); }

// Writes this proxy's loopback address as the MongoDB value of the given profile file; throws when
// the write fails.
void MongoHoldProxy::pointRegistryFile(const std::string& file) const {
    if (!PLATFORM::WritePrivateProfileString("Stand-in", "MongoDB", address().c_str(), file))
        throw std::runtime_error("cannot write [Stand-in] MongoDB to " + file);
}

// Holds the next count requests whose first key is command and whose value is collection, each for
// at most limit; a count of zero or less adds nothing.
void MongoHoldProxy::holdNext(const std::string& command, const std::string& collection, int count,
                              std::chrono::milliseconds limit) {
    if (count <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    arms_.push_back({command, collection, count, limit});
}

void MongoHoldProxy::dropReplyOfNext(const std::string& command, const std::string& collection, int count) {
    if (count <= 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    dropArms_.push_back({command, collection, count, std::chrono::milliseconds{0}});
}

// Only arms still waiting are removed; requests already held stay held.
void MongoHoldProxy::disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    arms_.clear();
    dropArms_.clear();
}

// Removing every id lets each waiting Hold see its own id gone, so the request goes on upstream
// without counting as expired.
void MongoHoldProxy::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.clear();
    }
    changed_.notify_all();
}

void MongoHoldProxy::releaseFirst() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Releases the one id at the front of held_'s order, if any.
        if (!held_.empty()) held_.erase(held_.begin());
    }
    changed_.notify_all();
}

bool MongoHoldProxy::waitHeld(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // True only when a request is held: a timeout, or stopping with nothing held, gives false.
    return changed_.wait_for(lock, timeout, [this] { return stopping_ || !held_.empty(); }) && !held_.empty();
}

std::size_t MongoHoldProxy::heldNow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.size();
}

std::vector<std::string> MongoHoldProxy::heldLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldLog_;
}

// Number of holds that ran out their limit without a release.
int MongoHoldProxy::expired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
}

// Number of replies read and thrown away.
int MongoHoldProxy::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void MongoHoldProxy::Serve(Poco::Net::StreamSocket& client) {
    Poco::Net::StreamSocket server;
    try {
        // The upstream connect waits at most kConnectSeconds.
        server.connect(Poco::Net::SocketAddress(upstream_), Poco::Timespan(kConnectSeconds, 0));
        server.setNoDelay(true);
        client.setNoDelay(true);
    } catch (const std::exception&) {
        return;  // the client sees its connection closed
    }
    // Set before a request goes to the server, taken by the reply that follows it.
    std::atomic<bool> dropReply{false};
    // The thread uses server, client and dropReply by reference, so it is joined before any of
    // them goes away.
    std::thread replies([&] { ServerToClient(server, client, dropReply); });
    ClientToServer(client, server, dropReply);
    // Both shutdowns end the reply pump's blocked read so that join can return.
    Shutdown(server);
    Shutdown(client);
    replies.join();
    try {
        server.close();
    } catch (const std::exception&) {
    }
}

void MongoHoldProxy::ClientToServer(Poco::Net::StreamSocket& client, Poco::Net::StreamSocket& server,
                                    std::atomic<bool>& dropReply) {
    for (;;) {
        char header[kHeaderBytes];
        if (!ReadExact(client, header, kHeaderBytes)) return;
        const uint32_t length = PEERKIT::LoadLe32(reinterpret_cast<const uint8_t*>(header));
        // A length below the header size or above kMaxMessageBytes ends the connection.
        if (length < kHeaderBytes || length > kMaxMessageBytes) return;  // not a request: closed
        std::string message(length, '\0');
        // The header is kept at the front, so the request goes upstream byte for byte.
        std::memcpy(&message[0], header, kHeaderBytes);
        if (!ReadExact(client, &message[kHeaderBytes], length - kHeaderBytes)) return;
        const Match match = Armed(message);
        // A request is held before forwarding; Hold returns false only while stopping, and the
        // connection then ends.
        if (match.hold && !Hold(match.text, match.limit)) return;
        // The flag is set before the request is sent, so its reply cannot reach the reply pump
        // first.
        if (match.dropReply) dropReply = true;
        if (!SendExact(server, message.data(), message.size())) return;
    }
}

void MongoHoldProxy::ServerToClient(Poco::Net::StreamSocket& server, Poco::Net::StreamSocket& client,
                                    std::atomic<bool>& dropReply) {
    // A reply goes on in chunks as it arrives; one thrown away is read whole first.
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
        char header[kHeaderBytes];
        if (!ReadExact(server, header, kHeaderBytes)) break;
        const uint32_t length = PEERKIT::LoadLe32(reinterpret_cast<const uint8_t*>(header));
        if (length < kHeaderBytes || length > kMaxMessageBytes) break;  // not a reply: closed
        // Exchanging to false lets each flag discard exactly one reply.
        const bool drop = dropReply.exchange(false);
        if (!drop && !SendExact(client, header, kHeaderBytes)) break;
        std::size_t left = length - kHeaderBytes;
        while (left > 0) {
            const std::size_t size = std::min(left, chunk.size());
            // A short read leaves left above zero, which ends the outer loop as well.
            if (!ReadExact(server, chunk.data(), size)) break;
            if (!drop && !SendExact(client, chunk.data(), size)) break;
            left -= size;
        }
        if (left > 0) break;
        // After a discarded reply the pump stops, so the client sees its connection closed and no
        // answer.
        if (drop) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++dropped_;
            break;
        }
    }
    // A server that closes, or a reply thrown away, closes the client's side too.
    Shutdown(client);
}

MongoHoldProxy::Match MongoHoldProxy::Armed(const std::string& message) {
    Match match;
    // ClientToServer only passes messages of at least the 16-byte header, so offset 12 is in
    // range.
    const int32_t opCode = static_cast<int32_t>(PEERKIT::LoadLe32(reinterpret_cast<const uint8_t*>(message.data()) + 12));
    if (opCode != kOpMsg) return match;
    bson_t body;
    std::string command, collection;
    // Requests that are not OP_MSG, or whose body or first text value cannot be read, match no
    // arm.
    if (!OpMsgBody(message, &body) || !FirstKey(&body, command, collection)) return match;
    std::lock_guard<std::mutex> lock(mutex_);
    // One request can use up both a hold arm and a drop arm.
    match.hold = TakeArm(arms_, command, collection, match.limit);
    if (match.hold) match.text = JsonText(&body);
    std::chrono::milliseconds unused{0};
    // Drop arms carry no limit, so the found value is ignored.
    match.dropReply = TakeArm(dropArms_, command, collection, unused);
    return match;
}

bool MongoHoldProxy::Hold(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return false;
    // Ids start at 1 and rise for each hold.
    const uint64_t id = ++nextHold_;
    held_.insert(id);
    // heldLog_ grows for every hold; none of the shown methods clears it.
    heldLog_.push_back(text);
    changed_.notify_all();
    changed_.wait_for(lock, limit, [&] { return stopping_ || held_.count(id) == 0; });
    // The id is still present only when the limit elapsed; that counts as expired and wakes
    // waiters on heldNow. A stop removes it without counting.
    if (held_.erase(id) != 0 && !stopping_) {
        ++expired_;
        changed_.notify_all();
    }
    return !stopping_;
}

}  // namespace TESTSUPPORT
