// Accept loop shared by the test peers and the stand-in peers.
#include "peerkit/listener.h"

#include <exception>

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

namespace PEERKIT {

namespace {

constexpr long kPollMicros = 20000;

Poco::Net::SocketAddress LoopbackAddress(const std::string& host, uint16_t port) {
    Poco::Net::SocketAddress address(host, port);
    if (!address.host().isLoopback())
        throw Poco::InvalidArgumentException("not a loopback address: " + address.host().toString());
    return address;
}

}  // namespace

PeerListener::PeerListener(uint16_t port)
    : socket_(std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", port), 16)),
      port_(socket_->address().port()) {}

PeerListener::PeerListener(const std::string& host, uint16_t port)
    : socket_(std::make_unique<Poco::Net::ServerSocket>(LoopbackAddress(host, port), 16)),
      port_(socket_->address().port()) {}

PeerListener::PeerListener(const Poco::Net::ServerSocket& socket)
    : socket_(std::make_unique<Poco::Net::ServerSocket>(socket)), port_(socket_->address().port()) {}

PeerListener::~PeerListener() { stop(); }

void PeerListener::start(Handler handler) {
    handler_ = std::move(handler);
    thread_ = std::thread([this] { Run(); });
}

void PeerListener::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (socket_) {
        socket_->close();
        socket_.reset();
    }
}

bool PeerListener::stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

void PeerListener::waitForStop() const {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait(lock, [this] { return stop_; });
}

void PeerListener::Run() {
    while (!stopping()) {
        try {
            if (!socket_->poll(Poco::Timespan(0, kPollMicros), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket connection = socket_->acceptConnection();
            handler_(connection);
        } catch (const std::exception&) {
            // a failed handshake or a client that went away: wait for the next one
        }
    }
}

void SendAll(Poco::Net::StreamSocket& socket, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < size) {
        const int n = socket.sendBytes(bytes + sent, static_cast<int>(size - sent));
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace PEERKIT
