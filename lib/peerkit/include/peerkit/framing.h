#pragma once
// The server side of the two local framings the product's peers speak: the message server's
// 1260-byte packet with the payload it announces, and the hospitality servers' lines. Bytes are
// taken as they arrive: nothing is reserved for a length a peer announces.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Poco {
namespace Net {
class StreamSocket;
}  // namespace Net
}  // namespace Poco

namespace PEERKIT {

constexpr std::size_t kPacketSize = 1260;
constexpr std::size_t kPayloadLengthOffset = 1252;

uint32_t LoadLe32(const uint8_t* p);
void StoreLe32(uint8_t* p, uint32_t value);

using Deadline = std::chrono::steady_clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

// Reads until size bytes arrived, the stream ended, the socket's receive time-out passed, the
// deadline passed or the connection failed; the count read.
std::size_t ReadUpTo(Poco::Net::StreamSocket& socket, uint8_t* data, std::size_t size,
                     Deadline deadline = kNoDeadline);

// Waits up to pollMicros for input and reads what is there, at most size bytes: the count, 0 when
// nothing came, -1 when the peer ended the stream or the connection failed.
int ReceiveSome(Poco::Net::StreamSocket& socket, char* buffer, std::size_t size, long pollMicros);

// One request packet as it arrived.
struct PacketRequest {
    std::vector<uint8_t> wire;     // the 1260 bytes (fewer when the packet came short)
    std::vector<uint8_t> payload;  // the announced payload, as far as it arrived

    int32_t Code() const { return Int32At(0); }
    int32_t Int32At(std::size_t offset) const;
    int64_t Int64At(std::size_t offset) const;
    // The text of a field up to its first NUL (at most width bytes).
    std::string TextAt(std::size_t offset, std::size_t width) const;
    // True when every byte of [offset, offset + width) is 0.
    bool ZeroAt(std::size_t offset, std::size_t width) const;

    bool Whole() const { return wire.size() == kPacketSize; }
    int64_t Announced() const { return Int64At(kPayloadLengthOffset); }
    // The announced length is negative or above the reader's limit: the payload was not read.
    bool refused = false;
};

// Reads one packet and then the payload it announces, up to maxPayload bytes, all of it before
// the deadline.
PacketRequest ReadPacketRequest(Poco::Net::StreamSocket& socket, int64_t maxPayload,
                                Deadline deadline = kNoDeadline);

// A reply packet under construction: 1260 zero bytes, fields written at their offsets.
class PacketReply {
public:
    PacketReply(int32_t code, int32_t result);
    void SetInt32(std::size_t offset, int32_t value);
    void SetInt64(std::size_t offset, int64_t value);
    // At most the bytes that fit before the field's end; no NUL added.
    void SetBytes(std::size_t offset, const std::string& bytes);
    // Attaches the payload and writes its length into the length field.
    void SetPayload(std::vector<uint8_t> payload);
    // The packet followed by its payload.
    std::vector<uint8_t> Bytes() const;
    const std::vector<uint8_t>& Wire() const { return wire_; }

private:
    std::vector<uint8_t> wire_;
    std::vector<uint8_t> payload_;
};

// A zero-filled area of size bytes with little-endian int32 values and texts at offsets (a
// text is cut so that at least one NUL follows it within the area).
std::vector<uint8_t> Area(std::size_t size, const std::vector<std::pair<std::size_t, int32_t>>& ints,
                          const std::vector<std::pair<std::size_t, std::string>>& texts = {});

// Cuts a byte stream into lines (each ending with LF, which stays part of it). A line that grows
// past maxLine bytes without its LF overflows the splitter; it then takes nothing more.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}
    // Appends the bytes and moves every complete line to lines.
    void Feed(const char* data, std::size_t size, std::vector<std::string>& lines);
    bool Overflowed() const { return overflowed_; }

private:
    std::size_t maxLine_;
    std::string pending_;
    bool overflowed_ = false;
};

}  // namespace PEERKIT
