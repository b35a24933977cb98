// Message-server peer for the client tests.
#include "testsupport/msgserver_peer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/socket.h>

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "testsupport/registry_fixture.h"

namespace TESTSUPPORT {

// Builds a byte area of size bytes with each int32 at its given offset, through PEERKIT::Area.
std::vector<uint8_t> MsgServerReply::Ints(std::size_t size, const std::vector<std::pair<std::size_t, int32_t>>& values) {
    return PEERKIT::Area(size, values);
}

MsgServerPeer::MsgServerPeer() {
    // The count goes up for every accepted connection, even one that never sends a whole request.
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

// Scripted replies are used once each, in order, and come before any standing answer.
void MsgServerPeer::script(const MsgServerReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(reply);
}

// Replaces any earlier standing reply for the code; it is used whenever no scripted reply is
// queued.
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
    // Refused requests count too, since Serve records them and notifies.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

std::size_t MsgServerPeer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

void MsgServerPeer::stopListening() { listener_.stop(); }

// Each connection carries one request and at most one reply, then is closed.
void MsgServerPeer::Serve(Poco::Net::StreamSocket& socket) {
    // The 5-second timeouts keep a silent client from holding the thread.
    socket.setReceiveTimeout(Poco::Timespan(5, 0));
    socket.setSendTimeout(Poco::Timespan(5, 0));
    MsgServerRequest request = PEERKIT::ReadPacketRequest(socket, kMsgPeerMaxPayload);
    // A request that never arrived whole is not recorded and takes no reply.
    if (!request.Whole()) {
        socket.close();
        return;
    }
    // A refused request is recorded but gets no answer and uses up no scripted reply.
    if (request.refused) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();
        socket.close();
        return;
    }

    // A default reply is sent when nothing is scripted and no standing answer matches the code.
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

    // The reply carries the request's code unless the reply names its own.
    PEERKIT::PacketReply packet(reply.code ? *reply.code : request.Code(), reply.result);
    for (const auto& v : reply.ints) packet.SetInt32(v.first, v.second);
    for (const auto& t : reply.texts) packet.SetBytes(t.first, t.second);
    packet.SetPayload(reply.payload);
    // Set after the payload, so the announced length can differ from the payload actually sent.
    if (reply.announcedLength) packet.SetInt64(kMsgPayloadLengthOffset, *reply.announcedLength);
    const std::vector<uint8_t> out = packet.Bytes();
    try {
        switch (reply.mode) {
        case MsgServerReply::Mode::Answer:
            SendAll(socket, out.data(), out.size());
            break;
        case MsgServerReply::Mode::Split: {
            // splitAt past the end sends the whole packet in the first part.
            const std::size_t first = std::min(reply.splitAt, out.size());
            SendAll(socket, out.data(), first);
            // Lets the first part leave on its own segment.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            SendAll(socket, out.data() + first, out.size() - first);
            break;
        }
        case MsgServerReply::Mode::Short:
            // Sends fewer than kMsgPacketSize bytes, then closes.
            SendAll(socket, out.data(), std::min(reply.splitAt, kMsgPacketSize - 1));
            break;
        case MsgServerReply::Mode::Close:
            break;
        case MsgServerReply::Mode::Reset:
            // Lingering with a zero timeout makes the close below reset the connection instead of
            // ending it in order.
            socket.setLinger(true, 0);
            break;
        case MsgServerReply::Mode::Trickle: {
            // Sends up to splitAt at once, then one byte every trickleMs until done, the send
            // fails or the listener is stopping.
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
