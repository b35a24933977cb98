#pragma once
// The listening half of a peer: a socket on a loopback address and one thread that accepts
// connections one at a time and hands each to the peer's handler. An exception thrown while
// serving ends only that connection.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // Starts accepting; the handler runs on the listener's thread, one connection at a time.
    void start(Handler handler);
    // Ends the accept loop once the connection being served is done and closes the socket:
    // further connections are refused. A handler that may block waits in waitForStop or polls
    // stopping().
    void stop();
    bool stopping() const;
    // Blocks until stop is called.
    void waitForStop() const;

private:
    void Run();

    std::unique_ptr<Poco::Net::ServerSocket> socket_;
    uint16_t port_ = 0;
    Handler handler_;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable stopped_;
    bool stop_ = false;
};

// Writes all bytes; stops early when the connection takes no more.
void SendAll(Poco::Net::StreamSocket& socket, const void* data, std::size_t size);

}  // namespace PEERKIT
