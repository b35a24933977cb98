// Accept loop shared by the test peers and the stand-in peers.
#include "peerkit/listener.h"

#include <chrono>
#include <exception>
#include <system_error>

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

namespace PEERKIT {

namespace {

constexpr long kPollMicros = 20000;

constexpr int kBacklog = 16;

Poco::Net::SocketAddress LoopbackAddress(const std::string& host, uint16_t port) {
    Poco::Net::SocketAddress address(host, port);
    if (!address.host().isLoopback())
        throw Poco::InvalidArgumentException("not a loopback address: " + address.host().toString());
    return address;
}

// SO_REUSEADDR (a port in TIME_WAIT can be taken again) but not SO_REUSEPORT, which Poco's
// ServerSocket(address) also sets: with it a second listener would share the port.
std::unique_ptr<Poco::Net::ServerSocket> Listen(const Poco::Net::SocketAddress& address) {
    auto socket = std::make_unique<Poco::Net::ServerSocket>();
    socket->bind(address, true, false);
    socket->listen(kBacklog);
    return socket;
}

}  // namespace

struct PeerListener::Connection {
    Poco::Net::StreamSocket socket;
    std::thread thread;
    bool done = false;
};

PeerListener::PeerListener(uint16_t port)
    : socket_(Listen(Poco::Net::SocketAddress("127.0.0.1", port))), port_(socket_->address().port()) {}

PeerListener::PeerListener(const std::string& host, uint16_t port)
    : socket_(Listen(LoopbackAddress(host, port))), port_(socket_->address().port()) {}

PeerListener::PeerListener(const Poco::Net::ServerSocket& socket)
    : socket_(std::make_unique<Poco::Net::ServerSocket>(socket)), port_(socket_->address().port()) {}

PeerListener::~PeerListener() { stop(); }

void PeerListener::start(Handler handler, std::size_t maxConnections) {
    handler_ = std::move(handler);
    maxConnections_ = maxConnections < 1 ? 1 : maxConnections;
    thread_ = std::thread([this] { Run(); });
}

void PeerListener::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    slotFreed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // No connection is added any more: wake the handlers still serving and wait for them.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& connection : connections_) {
            if (connection->done) continue;
            try {
                connection->socket.shutdown();
            } catch (const std::exception&) {
                // already closed by its peer
            }
        }
        connections.swap(connections_);
    }
    for (auto& connection : connections)
        if (connection->thread.joinable()) connection->thread.join();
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
        if (maxConnections_ > 1) {
            // At the cap, new connections wait in the backlog until one being served ends.
            std::unique_lock<std::mutex> lock(mutex_);
            Reap();
            if (connections_.size() >= maxConnections_) {
                slotFreed_.wait_for(lock, std::chrono::microseconds(kPollMicros));
                continue;
            }
        }
        try {
            if (!socket_->poll(Poco::Timespan(0, kPollMicros), Poco::Net::Socket::SELECT_READ)) continue;
            Poco::Net::StreamSocket connection = socket_->acceptConnection();
            if (maxConnections_ > 1) Spawn(connection);
            else handler_(connection);
        } catch (const std::exception&) {
            // a failed handshake or a client that went away: wait for the next one
        }
    }
}

void PeerListener::Spawn(const Poco::Net::StreamSocket& socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::make_unique<Connection>());
    Connection* connection = connections_.back().get();
    connection->socket = socket;
    try {
        connection->thread = std::thread([this, connection] {
            try {
                handler_(connection->socket);
            } catch (const std::exception&) {
                // ends only this connection
            }
            {
                // Closed under the lock, so stop never shuts down a descriptor already reused.
                std::lock_guard<std::mutex> done(mutex_);
                connection->done = true;
                try {
                    connection->socket.close();
                } catch (const std::exception&) {
                }
            }
            slotFreed_.notify_all();
        });
    } catch (const std::system_error&) {
        connections_.pop_back();  // no thread to be had: the connection closes with its socket
    }
}

void PeerListener::Reap() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

bool SendAll(Poco::Net::StreamSocket& socket, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < size) {
        const int n = socket.sendBytes(bytes + sent, static_cast<int>(size - sent));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace PEERKIT
