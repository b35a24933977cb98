#pragma once
// A REST server stand-in for the tests: POCO's HTTP server (plain or TLS) on a free port of 127.0.0.1
// that records every request and answers through a handler the test gives.
#include <Poco/Event.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/ThreadPool.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace APIPROBETEST {

struct SeenRequest {
    std::string method;
    std::string uri;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received

    bool has(const std::string& name) const;
    std::string get(const std::string& name) const;  // "" when missing; names without regard to case
};

class LocalServer {
public:
    using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&, LocalServer&)>;

    // tls: a server context for HTTPS, nullptr for plain HTTP.
    explicit LocalServer(Handler handler, Poco::Net::Context::Ptr tls = nullptr);
    ~LocalServer();

    Poco::UInt16 port() const { return port_; }
    // "http(s)://127.0.0.1:<port>" followed by path.
    std::string url(const std::string& path) const;
    std::vector<SeenRequest> requests() const;
    SeenRequest last() const;

    // Handlers that keep silent wait here; the destructor releases them.
    bool waitForRelease(long milliseconds) { return released_.tryWait(milliseconds); }

private:
    class Factory;
    void record(SeenRequest request);

    Handler handler_;
    bool tls_;
    Poco::Event released_{Poco::Event::EVENT_MANUALRESET};
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    Poco::UInt16 port_ = 0;
    Poco::ThreadPool pool_{2, 8};  // own threads, joined before the members above go
    std::unique_ptr<Poco::Net::HTTPServer> server_;
};

// Ready-made handlers.
// Answers with status, content type, body and Set-Cookie lines.
LocalServer::Handler Answer(int status, const std::string& contentType, const std::string& body,
                            const std::vector<std::string>& setCookies = {});
// Never answers (until the server goes away).
LocalServer::Handler Silent();
// Accepts the WebSocket upgrade, sends the frames (text frames unless binary), then closes.
LocalServer::Handler WebSocketSender(const std::vector<std::string>& frames, bool binary = false);
// Accepts the WebSocket upgrade and then sends nothing.
LocalServer::Handler WebSocketSilent();

}  // namespace APIPROBETEST
