// Message-server client: the packet, one exchange per request, and the request functions.
#include "libhostel/msgserver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "foundation/peerprobe.h"
#include "foundation/tracelog.h"
#include "platform/settings.h"

namespace MSGSERVER {

// The second argument of the settings lookup in ServerAddress: a host and a port, which Exchange
// later parses with SocketAddress.
const char* const kDefaultAddress = "127.0.0.1:10020";

// Called again by every exchange rather than cached here, so the skip check, the connect and the
// silent-peer note of one exchange all use one reading.
std::string ServerAddress() { return PLATFORM::StandInSetting("MessageServer", kDefaultAddress); }

namespace {
// The time budget for one whole exchange (connect, send and receive), shared by the whole process.
// It is atomic, so a setter on one thread and exchanges on other threads need no lock.
std::atomic<int> g_exchangeSeconds{kSendReceiveTimeoutSeconds};
}  // namespace

int ExchangeSeconds() { return g_exchangeSeconds.load(); }

// Clamped to at least one second: 0 or a negative value would give a deadline that has already
// passed, and TimeLeft would throw before the connect. For example, SetExchangeSeconds(-5) stores
// 1.
void SetExchangeSeconds(int seconds) { g_exchangeSeconds.store(std::max(seconds, 1)); }

}  // namespace MSGSERVER

namespace {

using namespace MSGSERVER;

// Printed at the start of every trace line of the exchange, in place of a function name.
const char* const kExchangeName = "SendRequestToMessageServer";

using Clock = std::chrono::steady_clock;

// What is left of the exchange's time for the next send or receive; none left throws.
Poco::Timespan TimeLeft(Clock::time_point deadline) {
    // Microseconds remaining. Poco's Timespan counts TimeDiff in microseconds, so the count passes
    // to it unchanged.
    const auto rest = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    // Exchange catches this TimeoutException like a socket timeout, so a spent deadline also marks
    // the peer as silent.
    if (rest <= 0) throw Poco::TimeoutException("the exchange took too long");
    return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(rest));
}

// Loops because sendBytes may take fewer bytes than asked. Each pass sets the send timeout to what
// is left of the shared deadline, so the passes together never go past it. A return of 0 or less
// is treated as a closed connection and thrown as an IOException kind.
void SendAll(Poco::Net::StreamSocket& socket, const uint8_t* data, std::size_t size, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < size) {
        socket.setSendTimeout(TimeLeft(deadline));
        int n = socket.sendBytes(data + sent, static_cast<int>(size - sent));
        if (n <= 0) throw Poco::Net::NetException("connection closed while sending");
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until size bytes arrived or the peer ended the stream; the deadline passing throws,
// however the bytes trickle in.
std::size_t ReceiveUpTo(Poco::Net::StreamSocket& socket, uint8_t* data, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    // A return of 0 or less ends the loop and returns a short count. The caller compares that
    // count with the size it expected.
    while (got < size) {
        socket.setReceiveTimeout(TimeLeft(deadline));
        int n = socket.receiveBytes(data + got, static_cast<int>(size - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// One exchange; false on any failure (logged, field 0 of the packet set to -1).
bool Exchange(MessageServerPacket& packet, int32_t requestCode, int32_t& result, void* area,
              std::size_t areaSize, int32_t& replyCode) {
    // The request code is written first, so every failure path below can overwrite the same field
    // with -1, the marker a caller sees on its packet.
    packet.SetInt32At(kRequestOffset, requestCode);
    int line = 0;
    std::string error;
    bool network = false;
    const std::string peer = ServerAddress();
    // A server that kept silent before is not waited for again, when the program asked so.
    if (PLUTIL::PeerSkipped(peer)) {
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Error the server did not answer before",
                  kExchangeName, __LINE__);
        packet.SetInt32At(kRequestOffset, -1);
        return false;
    }
    try {
        // One deadline for the whole exchange: a peer that trickles bytes cannot stretch it.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(ExchangeSeconds());
        const Poco::Net::SocketAddress address(peer);
        // An address with no port parses to port 0. InvalidArgumentException is neither a timeout
        // nor an IOException, so it ends in catch(...) and is traced as "Network exception".
        if (address.port() == 0) throw Poco::InvalidArgumentException("no port in the message server address");
        Poco::Net::StreamSocket socket;
        // The connect waits for the smaller of the fixed connect timeout and whatever is left of
        // the deadline.
        socket.connect(address, std::min(Poco::Timespan(kConnectTimeoutSeconds, 0), TimeLeft(deadline)));

        SendAll(socket, packet.wire(), kPacketSize, deadline);
        // The body is sent only when the header's length field equals the size of the body held.
        // For example, length 12 with 12 bytes held sends them, while length 12 with nothing held
        // sends only the header.
        int64_t length = packet.PayloadLength();
        if (length != 0 && !packet.Payload().empty() &&
            static_cast<uint64_t>(length) == packet.Payload().size())
            SendAll(socket, packet.Payload().data(), packet.Payload().size(), deadline);

        uint8_t reply[kPacketSize];
        MessageServerPacket answer;
        // Rejects a short reply (the peer closed the stream early) and a header whose length is
        // negative or above kMaxReplyPayload. CopyFromWire also sizes answer's body buffer to the
        // length the header announces.
        if (ReceiveUpTo(socket, reply, kPacketSize, deadline) != kPacketSize || !answer.CopyFromWire(reply)) {
            line = __LINE__;
            TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) packet wrong size", kExchangeName, line);
            packet.SetInt32At(kRequestOffset, -1);
            return false;
        }
        // The body goes into the buffer CopyFromWire sized. If the body is cut short, the rest of
        // that buffer keeps the zeros CopyFromWire put there.
        if (answer.PayloadSize() > 0) ReceiveUpTo(socket, answer.Payload().data(), answer.PayloadSize(), deadline);
        // Copies at most areaSize bytes; for example, an areaSize of 64 with a 200-byte body
        // copies 64.
        if (area != nullptr && areaSize > 0 && answer.PayloadSize() > 0)
            std::memcpy(area, answer.Payload().data(), std::min(areaSize, answer.PayloadSize()));

        // The reply replaces the request in the caller's packet, so callers read reply fields from
        // their own packet afterwards (CreateTemplateEvent reads its template name this way).
        packet = answer;
        result = answer.Result();
        replyCode = answer.RequestCode();
        socket.close();
        return true;
    } catch (const Poco::TimeoutException& e) {
        line = __LINE__;
        error = e.displayText();
        network = true;
        // Only timeouts mark the peer as silent. Other I/O errors are traced, but later exchanges
        // still try that peer.
        PLUTIL::NotePeerSilent(peer, error);
    } catch (const Poco::IOException& e) {
        line = __LINE__;
        error = e.displayText();
        network = true;
    } catch (...) {
        line = __LINE__;
    }
    if (network)
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Error %s", kExchangeName, line, error.c_str());
    else
        TraceLogF(PLUTIL::kDefaultModule, PLUTIL::kTraceError, "%s(%d) Network exception", kExchangeName, line);
    // The same failure marker as the early returns, for every caught exception.
    packet.SetInt32At(kRequestOffset, -1);
    return false;
}

// The request functions' exchange: the result value, or -1 when the exchange failed (exchanged
// tells which).
int32_t Request(MessageServerPacket& packet, int32_t requestCode, void* area = nullptr, std::size_t areaSize = 0,
                bool* exchanged = nullptr) {
    int32_t result = 0;
    int32_t replyCode = -1;
    bool ok = Exchange(packet, requestCode, result, area, areaSize, replyCode);
    // Frees the bodies of both the request and the reply. By this point any reply body has already
    // been copied into area.
    packet.FreePayload();
    if (exchanged != nullptr) *exchanged = ok;
    // A server result of -1 looks the same as a failed exchange; exchanged is how a caller tells
    // the two apart.
    return ok ? result : -1;
}

// Reads little-endian whatever the host's byte order is, matching StoreLe32.
uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A NUL-terminated text inside a field of width bytes.
std::string BoundedText(const uint8_t* field, std::size_t width) {
    const void* end = std::memchr(field, 0, width);
    // With no NUL in the field, the whole width is taken. For example, "ab\0cd" with width 5 gives
    // "ab", and "abcde" with width 5 gives "abcde".
    std::size_t n = end ? static_cast<std::size_t>(static_cast<const uint8_t*>(end) - field) : width;
    return std::string(reinterpret_cast<const char*>(field), n);
}

}  // namespace

// ---- MessageServerPacket ----

MessageServerPacket::MessageServerPacket() { wire_.fill(0); }

MessageServerPacket::MessageServerPacket(const MessageServerPacket& other) = default;

MessageServerPacket& MessageServerPacket::operator=(const MessageServerPacket& other) {
    if (this == &other) return *this;
    wire_ = other.wire_;
    if (!other.payload_.empty()) payload_ = other.payload_;
    return *this;
}

MessageServerPacket::~MessageServerPacket() = default;

bool MessageServerPacket::CopyFromWire(const uint8_t* wire) {
    // The wire bytes are copied before the check, so a rejected header still leaves them in the
    // packet, but with no body.
    std::memcpy(wire_.data(), wire, kPacketSize);
    payload_.clear();
    int64_t length = PayloadLength();
    // For example, a length of -1 or of kMaxReplyPayload + 1 returns false and leaves the body
    // empty.
    if (length < 0 || length > kMaxReplyPayload) return false;
    payload_.assign(static_cast<std::size_t>(length), 0);
    return true;
}

void MessageServerPacket::FreePayload() {
    payload_.clear();
    // clear alone keeps the capacity; shrink_to_fit asks for a body of up to kMaxReplyPayload
    // bytes to be released.
    payload_.shrink_to_fit();
}

void MessageServerPacket::Clear() {
    wire_.fill(0);
    FreePayload();
}

int32_t MessageServerPacket::Int32At(std::size_t offset) const {
    // A field that would run past the packet reads as 0, which cannot be told apart from a stored
    // 0.
    if (offset + 4 > kPacketSize) return 0;
    return static_cast<int32_t>(LoadLe32(wire_.data() + offset));
}

void MessageServerPacket::SetInt32At(std::size_t offset, int32_t value) {
    if (offset + 4 > kPacketSize) return;
    StoreLe32(wire_.data() + offset, static_cast<uint32_t>(value));
}

int64_t MessageServerPacket::Int64At(std::size_t offset) const {
    if (offset + 8 > kPacketSize) return 0;
    uint64_t low = LoadLe32(wire_.data() + offset);
    uint64_t high = LoadLe32(wire_.data() + offset + 4);
    // Both halves are widened to 64 bits before the shift, so the high word is not lost.
    return static_cast<int64_t>(low | (high << 32));
}

void MessageServerPacket::SetInt64At(std::size_t offset, int64_t value) {
    if (offset + 8 > kPacketSize) return;
    uint64_t v = static_cast<uint64_t>(value);
    StoreLe32(wire_.data() + offset, static_cast<uint32_t>(v));
    StoreLe32(wire_.data() + offset + 4, static_cast<uint32_t>(v >> 32));
}

std::string MessageServerPacket::TextAt(std::size_t offset, std::size_t width) const {
    if (offset >= kPacketSize || width == 0) return std::string();
    // The width is clipped to the end of the packet, so a field near the end yields a shorter text
    // instead of reading past it.
    return BoundedText(wire_.data() + offset, std::min(width, kPacketSize - offset));
}

void MessageServerPacket::SetTextAt(std::size_t offset, std::size_t width, const std::string& text) {
    if (offset >= kPacketSize || width == 0) return;
    width = std::min(width, kPacketSize - offset);
    uint8_t* field = wire_.data() + offset;
    // The field is zeroed first, and at most width - 1 bytes are copied, so at least one NUL
    // always ends it. For example, width 4 with "hello" stores "hel\0", and text with an embedded
    // NUL stops there.
    std::memset(field, 0, width);
    std::size_t n = std::min(text.size(), width - 1);
    const void* nul = std::memchr(text.data(), 0, n);
    if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    std::memcpy(field, text.data(), n);
}

void MessageServerPacket::SetPayload(const void* data, std::size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    payload_.assign(bytes, bytes + size);
    // Keeps the header's length field equal to the body size, which is the condition Exchange
    // checks before sending the body.
    SetInt64At(kPayloadLengthOffset, static_cast<int64_t>(size));
}

// ---- MifDataRecord ----

void MifDataRecord::Clear() { std::memset(bytes, 0, sizeof(bytes)); }

// These accessors read the raw bytes that RequestMifData copied in from the reply body.
std::string MifDataRecord::Path() const { return BoundedText(bytes, kPathSize); }

int32_t MifDataRecord::Seconds() const { return static_cast<int32_t>(LoadLe32(bytes + kSecondsOffset)); }

int32_t MifDataRecord::Value() const { return static_cast<int32_t>(LoadLe32(bytes + kValueOffset)); }

// ---- the exchange and the requests ----

int32_t SendRequestToMessageServer(MessageServerPacket& packet, int32_t requestCode, int32_t& result, void* area,
                                   std::size_t areaSize) {
    int32_t replyCode = -1;
    // Returns the reply's request code and not the result; the result goes out through the result
    // parameter.
    if (!Exchange(packet, requestCode, result, area, areaSize, replyCode)) return -1;
    return replyCode;
}

int32_t DeliverMessageFile(const std::string& filePath, int32_t seconds, const std::string& mailbox,
                           const std::string& text, int32_t value, const std::string& optionalText) {
    MessageServerPacket p;
    p.SetTextAt(kText2Offset, kTextSize, filePath);
    p.SetInt32At(32, seconds);
    p.SetTextAt(kText1Offset, kTextSize, mailbox);
    p.SetTextAt(kShortTextOffset, kShortTextSize, text);
    p.SetInt32At(40, value);
    // An empty optionalText leaves that field as zeros rather than writing an empty text.
    if (!optionalText.empty()) p.SetTextAt(kText3Offset, kTextSize, optionalText);
    return Request(p, kDeliverMessageFile);
}

int32_t QueryMailboxMessages(const std::string& mailbox, void* area, std::size_t areaSize) {
    MessageServerPacket p;
    p.SetTextAt(kText1Offset, kTextSize, mailbox);
    return Request(p, kQueryMailboxMessages, area, areaSize);
}

int32_t RequestMifData(const std::string& data, MifDataRecord& record) {
    // Cleared first, so a failed exchange or a short reply body leaves zeros rather than stale
    // data.
    record.Clear();
    MessageServerPacket p;
    p.SetTextAt(kText1Offset, kTextSize, "MIFDATA");
    p.SetTextAt(kText2Offset, kTextSize, data);
    return Request(p, kMifData, record.bytes, sizeof(record.bytes));
}

int32_t SendMessageServerRequest26(const std::string& mailbox, const std::string& text, int32_t value) {
    MessageServerPacket p;
    p.SetTextAt(kText1Offset, kTextSize, mailbox);
    p.SetInt32At(44, value);
    for (std::size_t offset : {48u, 64u, 84u, 88u}) p.SetInt32At(offset, 1);
    // The text is cut to its first 20 characters before SetTextAt applies its own limit.
    p.SetTextAt(kText3Offset, kTextSize, text.substr(0, 20));
    return Request(p, kRequest26);
}

int32_t CreateTemplateEvent(const std::string& mailbox, const std::string& eventType, std::string* templateName) {
    MessageServerPacket p;
    p.SetTextAt(kText1Offset, kTextSize, mailbox);
    p.SetTextAt(kShortTextOffset, kShortTextSize, eventType);
    p.SetInt32At(32, 254);
    p.SetInt32At(44, 1);
    bool exchanged = false;
    int32_t result = Request(p, kCreateTemplateEvent, nullptr, 0, &exchanged);
    // Only a completed exchange has put the reply into p. Without this check, the name would be
    // read back from the request's own unset field.
    if (!exchanged) return -1;
    std::string name = p.TextAt(kText2Offset, kTextSize);
    // A non-empty name is handed back and reported as 1 instead of the server's result. With no
    // name, or with no place to store it, the server's result is returned.
    if (templateName != nullptr && !name.empty()) {
        *templateName = name;
        return 1;
    }
    return result;
}

int32_t ScheduleEvent(const std::string& mailbox, const std::string& templateName, int32_t eventType,
                      const ScheduleTime* timeValue, int32_t value, const std::string& optionalText) {
    MessageServerPacket p;
    p.SetInt32At(kKindOffset, eventType);
    p.SetTextAt(kText1Offset, kTextSize, mailbox);
    p.SetTextAt(kText2Offset, kTextSize, templateName);
    p.SetInt32At(40, value);
    if (!optionalText.empty()) p.SetTextAt(kText3Offset, kTextSize, optionalText);
    // The body is attached only when a time is given. SetPayload also sets the length field, so
    // Exchange sends the body.
    if (timeValue != nullptr) p.SetPayload(timeValue->data(), timeValue->size());
    return Request(p, kScheduleEvent);
}

int32_t SendMessageServerRequest51(const std::string& mailbox) {
    MessageServerPacket p;
    p.SetTextAt(kText1Offset, kTextSize, mailbox);
    return Request(p, kRequest51);
}

int32_t SendSDKMessage(const std::string& text, std::string& reply) {
    reply.clear();
    MessageServerPacket p;
    p.SetTextAt(kText1Offset, kTextSize, "SDKMESSAGE");
    std::vector<uint8_t> body(text.begin(), text.end());
    // The text is sent with a closing NUL as part of the body.
    body.push_back(0);
    p.SetPayload(body.data(), body.size());
    // Sized to kMaxReplyPayload, the largest body CopyFromWire accepts, so any accepted reply
    // fits.
    std::vector<uint8_t> area(static_cast<std::size_t>(kMaxReplyPayload), 0);
    int32_t result = Request(p, kSdkMessage, area.data(), area.size());
    // Stops at the first NUL or at the end of the buffer. A failed exchange leaves the buffer
    // zeroed, so the reply is empty.
    reply = BoundedText(area.data(), area.size());
    return result;
}
