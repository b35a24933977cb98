// Packet and line framing of the local peers.
#include "peerkit/framing.h"

#include <algorithm>
#include <cstring>

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

namespace PEERKIT {

namespace {

// Payload bytes taken per receive call.
constexpr std::size_t kChunk = 4096;

}  // namespace

// Little-endian: bytes 01 02 03 04 give 0x04030201. The caller must have 4 readable bytes at p.
uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void StoreLe32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A Poco exception, such as a receive time-out or a reset, ends the read quietly, so callers must
// judge the result by the count alone.
std::size_t ReadUpTo(Poco::Net::StreamSocket& socket, uint8_t* data, std::size_t size, Deadline deadline) {
    std::size_t got = 0;
    try {
        while (got < size) {
            if (deadline != kNoDeadline) {
                const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                // The time-out is reset on every pass to the time left, so the whole read never
                // waits past the deadline.
                socket.setReceiveTimeout(Poco::Timespan(left.count()));
            }
            const int n = socket.receiveBytes(data + got, static_cast<int>(size - got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    } catch (const Poco::Exception&) {
    }
    return got;
}

int ReceiveSome(Poco::Net::StreamSocket& socket, char* buffer, std::size_t size, long pollMicros) {
    try {
        // A poll that finds no input yields 0. A receive of 0 bytes after a ready poll means the
        // peer closed, which is reported as -1.
        if (!socket.poll(Poco::Timespan(0, pollMicros), Poco::Net::Socket::SELECT_READ)) return 0;
        const int n = socket.receiveBytes(buffer, static_cast<int>(size));
        return n > 0 ? n : -1;
    } catch (const Poco::Exception&) {
        return -1;
    }
}

int32_t PacketRequest::Int32At(std::size_t offset) const {
    // Fields past the end of a short packet read as 0 instead of reading beyond the vector.
    if (offset + 4 > wire.size()) return 0;
    return static_cast<int32_t>(LoadLe32(wire.data() + offset));
}

int64_t PacketRequest::Int64At(std::size_t offset) const {
    if (offset + 8 > wire.size()) return 0;
    const uint64_t low = LoadLe32(wire.data() + offset);
    const uint64_t high = LoadLe32(wire.data() + offset + 4);
    // For example, low 5 and high 1 give 4294967301.
    return static_cast<int64_t>(low | (high << 32));
}

std::string PacketRequest::TextAt(std::size_t offset, std::size_t width) const {
    if (offset >= wire.size()) return std::string();
    // The width is clipped to the bytes that arrived; a field with no NUL is returned whole.
    width = std::min(width, wire.size() - offset);
    const uint8_t* field = wire.data() + offset;
    const void* nul = std::memchr(field, 0, width);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - field) : width;
    return std::string(reinterpret_cast<const char*>(field), n);
}

bool PacketRequest::ZeroAt(std::size_t offset, std::size_t width) const {
    // A range that did not fully arrive is not zero, so a short packet never passes this check.
    if (offset + width > wire.size()) return false;
    return std::all_of(wire.begin() + offset, wire.begin() + offset + width, [](uint8_t b) { return b == 0; });
}

PacketRequest ReadPacketRequest(Poco::Net::StreamSocket& socket, int64_t maxPayload, Deadline deadline) {
    PacketRequest request;
    request.wire.assign(kPacketSize, 0);
    request.wire.resize(ReadUpTo(socket, request.wire.data(), kPacketSize, deadline));
    // A short packet is returned with its wire cut to what came, an empty payload and refused left
    // false.
    if (!request.Whole()) return request;
    const int64_t length = request.Announced();
    if (length < 0 || length > maxPayload) {
        // The payload bytes stay unread on the socket.
        request.refused = true;
        return request;
    }
    // Grows with what arrives, so a peer that announces much and sends little costs little.
    uint8_t chunk[kChunk];
    // Each pass asks for at most 4096 bytes, and a short read ends the loop. For example, 10000
    // announced bytes are read as 4096, 4096 and 1808.
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        const std::size_t got = ReadUpTo(socket, chunk, std::min(left, kChunk), deadline);
        request.payload.insert(request.payload.end(), chunk, chunk + got);
        if (got < std::min(left, kChunk)) break;
        left -= got;
    }
    return request;
}

PacketReply::PacketReply(int32_t code, int32_t result) : wire_(kPacketSize, 0) {
    SetInt32(0, code);
    SetInt32(4, result);
}

void PacketReply::SetInt32(std::size_t offset, int32_t value) {
    // A write that would not fit wholly is dropped without notice.
    if (offset + 4 <= wire_.size()) StoreLe32(wire_.data() + offset, static_cast<uint32_t>(value));
}

void PacketReply::SetInt64(std::size_t offset, int64_t value) {
    const uint64_t v = static_cast<uint64_t>(value);
    SetInt32(offset, static_cast<int32_t>(static_cast<uint32_t>(v)));
    // Low half first. If only the first 4 bytes fit, just the low half is written.
    SetInt32(offset + 4, static_cast<int32_t>(static_cast<uint32_t>(v >> 32)));
}

void PacketReply::SetBytes(std::size_t offset, const std::string& bytes) {
    // Bytes are clipped at the end of the whole packet, not at a field boundary, and no NUL is
    // added.
    for (std::size_t i = 0; i < bytes.size() && offset + i < wire_.size(); ++i)
        wire_[offset + i] = static_cast<uint8_t>(bytes[i]);
}

void PacketReply::SetPayload(std::vector<uint8_t> payload) {
    payload_ = std::move(payload);
    // Keeps the length field in step with the attached payload.
    SetInt64(kPayloadLengthOffset, static_cast<int64_t>(payload_.size()));
}

std::vector<uint8_t> PacketReply::Bytes() const {
    std::vector<uint8_t> out = wire_;
    out.insert(out.end(), payload_.begin(), payload_.end());
    return out;
}

std::vector<uint8_t> Area(std::size_t size, const std::vector<std::pair<std::size_t, int32_t>>& ints,
                          const std::vector<std::pair<std::size_t, std::string>>& texts) {
    std::vector<uint8_t> area(size, 0);
    for (const auto& v : ints)
        if (v.first + 4 <= size) StoreLe32(area.data() + v.first, static_cast<uint32_t>(v.second));
    // The +1 in the condition leaves the area's last byte untouched. For example, size 8 with
    // "abcdefghij" at offset 4 writes "abc" and byte 7 stays 0.
    for (const auto& t : texts)
        for (std::size_t i = 0; i < t.second.size() && t.first + i + 1 < size; ++i)
            area[t.first + i] = static_cast<uint8_t>(t.second[i]);
    return area;
}

void LineSplitter::Feed(const char* data, std::size_t size, std::vector<std::string>& lines) {
    if (overflowed_) return;
    pending_.append(data, size);
    // Complete lines leave pending_ with their LF, and only the unfinished tail is kept for the
    // next call.
    for (std::size_t end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        lines.push_back(pending_.substr(0, end + 1));
        pending_.erase(0, end + 1);
    }
    // Only the unfinished tail is measured against maxLine_. For example, maxLine 4 fed
    // "ab\ncdefg" emits "ab\n", then overflows on the 5 pending bytes and drops them.
    if (pending_.size() > maxLine_) {
        overflowed_ = true;
        pending_.clear();
    }
}

}  // namespace PEERKIT
