#pragma once
// A scripted HTTP peer on 127.0.0.1 for the tests of HTTP and HTTPS clients: it records every
// request (request line, headers in order, body) and answers with the bytes the test queued, so a
// test can play a service, a broken one, or one that never answers. HTTPS: hand it a listening
// Poco::Net::SecureServerSocket.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <Poco/Net/ServerSocket.h>

#include "testsupport/peer_listener.h"

namespace TESTSUPPORT {

struct HttpRequestSeen {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The first header of that name (any case); empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    // Names of the headers in order.
    std::vector<std::string> headerNames() const;
};

class HttpPeer {
public:
    // Plain HTTP on a free port of 127.0.0.1.
    HttpPeer();
    // On a listening socket of the caller's (bound to 127.0.0.1).
    explicit HttpPeer(const Poco::Net::ServerSocket& socket);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    uint16_t port() const { return listener_.port(); }
    // scheme + "://127.0.0.1:" + port + path.
    std::string url(const std::string& path, const std::string& scheme = "http") const;

    // A complete answer: status line (the standard reason unless one is given), Content-Type,
    // Content-Length and "Connection: close", then the body.
    static std::string Answer(int status, const std::string& body, const std::string& contentType = "application/json",
                              const std::string& reason = std::string());
    // Queues raw bytes for the next request; the last queued answer stays for every later one.
    // Empty bytes close the connection without an answer.
    void reply(const std::string& raw);
    void reply(int status, const std::string& body, const std::string& contentType = "application/json");
    // The next request gets no answer: the connection is held until the peer is destroyed.
    void stall();

    std::vector<HttpRequestSeen> requests() const;
    // Connections accepted (also those whose TLS handshake failed).
    std::size_t connections() const;

private:
    void serve(Poco::Net::StreamSocket& connection);
    std::string nextAnswer(bool& stall);

    mutable std::mutex mutex_;
    std::deque<std::pair<bool, std::string>> answers_;  // (stall, bytes)
    std::pair<bool, std::string> lastAnswer_{false, std::string()};
    std::vector<HttpRequestSeen> requests_;
    std::size_t connections_ = 0;
    PeerListener listener_;  // last: its thread ends before the state above goes
};

}  // namespace TESTSUPPORT
