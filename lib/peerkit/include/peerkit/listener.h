#pragma once
// The listening half of a peer: a socket on a loopback address (bound without SO_REUSEPORT, so a
// second listener on a port in use fails with "Address already in use") and one thread that
// accepts connections and hands each to the peer's handler, either one at a time on that thread
// or each on a thread of its own up to a cap. An exception thrown while serving ends only that
// connection.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Poco {
namespace Net {
class ServerSocket;
class StreamSocket;
}  // namespace Net
}  // namespace Poco

namespace PEERKIT {

class PeerListener {
public:
    using Handler = std::function<void(Poco::Net::StreamSocket&)>;

    // Listens on 127.0.0.1:port (0: a port the system picks); throws Poco::Exception when it
    // cannot bind.
    explicit PeerListener(uint16_t port = 0);
    // Listens on host:port; host must be a loopback address (Poco::InvalidArgumentException
    // otherwise), since a peer here has no authentication.
    PeerListener(const std::string& host, uint16_t port);
    // On a listening socket of the caller's (bound to 127.0.0.1), e.g. a secure one.
    explicit PeerListener(const Poco::Net::ServerSocket& socket);
    ~PeerListener();
    PeerListener(const PeerListener&) = delete;
    PeerListener& operator=(const PeerListener&) = delete;

    uint16_t port() const { return port_; }
    // Starts accepting. With maxConnections 1 the handler runs on the listener's thread, one
    // connection at a time; with more, each connection is served on a thread of its own, at most
    // maxConnections at once (further ones wait in the backlog until one ends); such a handler
    // leaves closing its socket to the listener.
    void start(Handler handler, std::size_t maxConnections = 1);
    // Ends the accept loop, shuts down the connections being served (a handler blocked in a
    // receive returns), waits for their handlers and closes the socket: further connections are
    // refused. A handler that may block waits in waitForStop or polls stopping().
    void stop();
    bool stopping() const;
    // Blocks until stop is called.
    void waitForStop() const;

private:
    struct Connection;

    void Run();
    // Serves one accepted connection on a thread of its own.
    void Spawn(const Poco::Net::StreamSocket& socket);
    // Under the lock: joins the threads of connections that ended.
    void Reap();

    std::unique_ptr<Poco::Net::ServerSocket> socket_;
    uint16_t port_ = 0;
    Handler handler_;
    std::size_t maxConnections_ = 1;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable stopped_;
    std::condition_variable slotFreed_;
    std::list<std::unique_ptr<Connection>> connections_;
    bool stop_ = false;
};

// Writes all bytes; stops early when the connection takes no more (false).
bool SendAll(Poco::Net::StreamSocket& socket, const void* data, std::size_t size);

}  // namespace PEERKIT
