// Message-server peer for the client tests.
#include "testsupport/msgserver_peer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/socket.h>

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "testsupport/registry_fixture.h"

namespace TESTSUPPORT {

namespace {

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void PutLe32(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

void PutLe64(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t v) {
    PutLe32(bytes, offset, static_cast<uint32_t>(v));
    PutLe32(bytes, offset + 4, static_cast<uint32_t>(v >> 32));
}

// Reads until size bytes arrived, the stream ended or the time-out passed.
std::size_t ReadUpTo(Poco::Net::StreamSocket& socket, uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    try {
        while (got < size) {
            int n = socket.receiveBytes(data + got, static_cast<int>(size - got));
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
    } catch (const Poco::Exception&) {
    }
    return got;
}

}  // namespace

int32_t MsgServerRequest::Int32At(std::size_t offset) const {
    if (offset + 4 > wire.size()) return 0;
    return static_cast<int32_t>(Le32(wire.data() + offset));
}

int64_t MsgServerRequest::Int64At(std::size_t offset) const {
    if (offset + 8 > wire.size()) return 0;
    uint64_t low = Le32(wire.data() + offset);
    uint64_t high = Le32(wire.data() + offset + 4);
    return static_cast<int64_t>(low | (high << 32));
}

std::string MsgServerRequest::TextAt(std::size_t offset, std::size_t width) const {
    if (offset >= wire.size()) return std::string();
    width = std::min(width, wire.size() - offset);
    const uint8_t* field = wire.data() + offset;
    const void* nul = std::memchr(field, 0, width);
    std::size_t n = nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - field) : width;
    return std::string(reinterpret_cast<const char*>(field), n);
}

bool MsgServerRequest::ZeroAt(std::size_t offset, std::size_t width) const {
    if (offset + width > wire.size()) return false;
    return std::all_of(wire.begin() + offset, wire.begin() + offset + width, [](uint8_t b) { return b == 0; });
}

std::vector<uint8_t> MsgServerReply::Ints(std::size_t size, const std::vector<std::pair<std::size_t, int32_t>>& values) {
    std::vector<uint8_t> bytes(size, 0);
    for (const auto& v : values) PutLe32(bytes, v.first, static_cast<uint32_t>(v.second));
    return bytes;
}

MsgServerPeer::MsgServerPeer() {
    listener_.start([this](Poco::Net::StreamSocket& socket) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
        }
        Serve(socket);
    });
}

MsgServerPeer::~MsgServerPeer() { stopListening(); }

std::string MsgServerPeer::address() const { return "127.0.0.1:" + std::to_string(port()); }

void MsgServerPeer::pointRegistry(TempRegistry& registry) const { registry.setStandIn("MessageServer", address()); }

void MsgServerPeer::script(const MsgServerReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(reply);
}

void MsgServerPeer::answer(int32_t requestCode, const MsgServerReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    standing_[requestCode] = reply;
}

std::vector<MsgServerRequest> MsgServerPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool MsgServerPeer::waitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

std::size_t MsgServerPeer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

void MsgServerPeer::stopListening() { listener_.stop(); }

void MsgServerPeer::Serve(Poco::Net::StreamSocket& socket) {
    socket.setReceiveTimeout(Poco::Timespan(5, 0));
    socket.setSendTimeout(Poco::Timespan(5, 0));
    MsgServerRequest request;
    request.wire.assign(kMsgPacketSize, 0);
    if (ReadUpTo(socket, request.wire.data(), kMsgPacketSize) != kMsgPacketSize) {
        socket.close();
        return;
    }
    int64_t length = request.Int64At(kMsgPayloadLengthOffset);
    if (length < 0 || length > kMsgPeerMaxPayload) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();
        socket.close();
        return;
    }
    if (length > 0) {
        request.payload.assign(static_cast<std::size_t>(length), 0);
        request.payload.resize(ReadUpTo(socket, request.payload.data(), request.payload.size()));
    }

    MsgServerReply reply;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!replies_.empty()) {
            reply = replies_.front();
            replies_.pop_front();
        } else {
            const auto standing = standing_.find(request.Code());
            if (standing != standing_.end()) reply = standing->second;
        }
        requests_.push_back(request);
    }
    changed_.notify_all();

    std::vector<uint8_t> out(kMsgPacketSize, 0);
    PutLe32(out, 0, static_cast<uint32_t>(reply.code ? *reply.code : request.Code()));
    PutLe32(out, 4, static_cast<uint32_t>(reply.result));
    for (const auto& v : reply.ints) PutLe32(out, v.first, static_cast<uint32_t>(v.second));
    for (const auto& t : reply.texts)
        for (std::size_t i = 0; i < t.second.size() && t.first + i < kMsgPacketSize; ++i)
            out[t.first + i] = static_cast<uint8_t>(t.second[i]);
    PutLe64(out, kMsgPayloadLengthOffset,
            static_cast<uint64_t>(reply.announcedLength ? *reply.announcedLength
                                                        : static_cast<int64_t>(reply.payload.size())));
    try {
        switch (reply.mode) {
        case MsgServerReply::Mode::Answer:
            out.insert(out.end(), reply.payload.begin(), reply.payload.end());
            SendAll(socket, out.data(), out.size());
            break;
        case MsgServerReply::Mode::Split: {
            out.insert(out.end(), reply.payload.begin(), reply.payload.end());
            std::size_t first = std::min(reply.splitAt, out.size());
            SendAll(socket, out.data(), first);
            // Lets the first part leave on its own segment.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendAll(socket, out.data() + first, out.size() - first);
            break;
        }
        case MsgServerReply::Mode::Short:
            SendAll(socket, out.data(), std::min(reply.splitAt, kMsgPacketSize - 1));
            break;
        case MsgServerReply::Mode::Close:
            break;
        case MsgServerReply::Mode::Reset:
            socket.setLinger(true, 0);
            break;
        case MsgServerReply::Mode::Trickle: {
            out.insert(out.end(), reply.payload.begin(), reply.payload.end());
            std::size_t sent = std::min(reply.splitAt, out.size());
            SendAll(socket, out.data(), sent);
            for (; sent < out.size() && !listener_.stopping(); ++sent) {
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.trickleMs));
                // No SIGPIPE when the client has gone.
                if (::send(socket.impl()->sockfd(), out.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
            }
            break;
        }
        }
        socket.close();
    } catch (const Poco::Exception&) {
    }
}

}  // namespace TESTSUPPORT
