// Hospitality-server peer for the client and command tests.
#include "testsupport/hostel_peer.h"

#include <chrono>
#include <thread>

#include <Poco/Exception.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "peerkit/framing.h"

namespace TESTSUPPORT {

namespace {

// 20 ms receive poll, so the serving loop rechecks listener_.stopping() at least that often.
constexpr long kPollMicros = 20000;

}  // namespace

HostelReply HostelReply::Line(const std::string& text) { return Pieces({text}); }

// Pieces are sent in order with pauseMs between consecutive pieces, never before the first one.
HostelReply HostelReply::Pieces(const std::vector<std::string>& pieces, int pauseMs) {
    HostelReply r;
    r.pieces = pieces;
    r.pauseMs = pauseMs;
    return r;
}

// Silence consumes one line's turn without writing or closing; Serve writes only for Answer mode.
HostelReply HostelReply::Silence() {
    HostelReply r;
    r.mode = Mode::Silence;
    return r;
}

HostelReply HostelReply::Close() {
    HostelReply r;
    r.mode = Mode::Close;
    return r;
}

// Marked replies are taken only by the greeting step of a new connection, never in answer to a
// line.
HostelReply HostelReply::OnConnect(const std::vector<std::string>& pieces, int pauseMs) {
    HostelReply r = Pieces(pieces, pauseMs);
    r.onConnect = true;
    return r;
}

// The default answer is used whenever no matching scripted reply is at the front of the queue.
HostelPeer::HostelPeer(uint16_t port) : default_(HostelReply::Line("?id=2901&4024=0\r\n")), listener_(port) {
    listener_.start([this](Poco::Net::StreamSocket& socket) { Accept(socket); });
}

HostelPeer::~HostelPeer() { stopListening(); }

void HostelPeer::script(const HostelReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(reply);
}

void HostelPeer::setDefaultReply(const HostelReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = reply;
}

std::vector<std::string> HostelPeer::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> HostelPeer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Counts connections through received_, because Accept adds exactly one entry per accepted socket.
std::size_t HostelPeer::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
}

// Woken through changed_ by Serve; returns false if the count is not reached before the timeout.
bool HostelPeer::waitForLines(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lines_.size() >= count; });
}

bool HostelPeer::waitForClosed(std::size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return closed_ >= count; });
}

void HostelPeer::stopListening() { listener_.stop(); }

// The queue is strictly first-in, first-out. If the front's onConnect flag does not match, the
// front stays queued and the default is returned. For example, a queued greeting does not answer a
// line; it waits for the next connection.
HostelReply HostelPeer::Next(bool onConnect, bool& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    found = !replies_.empty() && replies_.front().onConnect == onConnect;
    if (!found) return default_;
    HostelReply r = replies_.front();
    replies_.pop_front();
    return r;
}

void HostelPeer::Write(Poco::Net::StreamSocket& socket, const HostelReply& reply) {
    for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
        SendAll(socket, reply.pieces[i].data(), reply.pieces[i].size());
    }
}

// The slot index is reserved under the lock, so concurrent connections record into separate
// entries.
void HostelPeer::Accept(Poco::Net::StreamSocket& socket) {
    std::size_t index;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        index = received_.size();
        received_.emplace_back();
    }
    // Poco exceptions are swallowed, so closed_ is still counted and waitForClosed callers are
    // still woken.
    try {
        Serve(socket, index);
    } catch (const Poco::Exception&) {
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++closed_;
    }
    changed_.notify_all();
}

void HostelPeer::Serve(Poco::Net::StreamSocket& socket, std::size_t index) {
    // A 5-second send timeout keeps a write to a non-reading client from blocking forever.
    socket.setSendTimeout(Poco::Timespan(5, 0));
    bool found = false;
    HostelReply greeting = Next(true, found);
    // A greeting is sent only when one is scripted; the default reply is never sent on connect.
    if (found) Write(socket, greeting);
    PEERKIT::LineSplitter splitter(kHostelPeerMaxLine);
    char buffer[4096];
    while (!listener_.stopping()) {
        const int n = PEERKIT::ReceiveSome(socket, buffer, sizeof buffer, kPollMicros);
        // Zero means nothing arrived within the poll, so the loop re-polls; a negative value ends
        // the connection.
        if (n == 0) continue;
        if (n < 0) break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Raw bytes are appended only while under the cap, so the record can exceed it by at
            // most one buffer.
            if (received_[index].size() < kHostelPeerMaxLine) received_[index].append(buffer, static_cast<std::size_t>(n));
        }
        changed_.notify_all();
        std::vector<std::string> lines;
        splitter.Feed(buffer, static_cast<std::size_t>(n), lines);
        for (const std::string& line : lines) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                lines_.push_back(line);
            }
            changed_.notify_all();
            // Every complete line consumes one reply, scripted or default, in arrival order.
            const HostelReply reply = Next(false, found);
            if (reply.mode == HostelReply::Mode::Close) {
                socket.close();
                return;
            }
            if (reply.mode == HostelReply::Mode::Answer) Write(socket, reply);
        }
        // A line longer than kHostelPeerMaxLine ends the connection.
        if (splitter.Overflowed()) break;
    }
    socket.close();
}

}  // namespace TESTSUPPORT
