/*
 * Runs an HTTP or HTTPS server in the test process on a loopback port the system picks. Each
 * connection gets a Handler from Factory. The Handler copies method, URI, headers and body into a
 * SeenRequest, appends it under the mutex, then hands the request to the test's handler function.
 * Tests read copies through requests() or last(). Handlers that must not answer block on the
 * released_ event until the destructor sets it.
 */
#include "local_server.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>

namespace APIPROBETEST {

using namespace Poco::Net;

// Compares names without regard to case and stops at the first match.
bool SeenRequest::has(const std::string& name) const
{
    for (const auto& h : headers)
        if (Poco::icompare(h.first, name) == 0)
            return true;
    return false;
}

// For a repeated header, the first one seen wins. An empty result cannot tell a missing header
// from an empty one.
std::string SeenRequest::get(const std::string& name) const
{
    for (const auto& h : headers)
        if (Poco::icompare(h.first, name) == 0)
            return h.second;
    return std::string();
}

class LocalServer::Factory : public HTTPRequestHandlerFactory {
public:
    explicit Factory(LocalServer& owner) : owner_(owner) {}

    class Handler : public HTTPRequestHandler {
    public:
        explicit Handler(LocalServer& owner) : owner_(owner) {}
        void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override
        {
            SeenRequest seen;
            seen.method = request.getMethod();
            seen.uri = request.getURI();
            for (const auto& h : request)
                seen.headers.emplace_back(h.first, h.second);
            // An upgrade request may announce a body it never sends.
            if (!request.has("Upgrade") && request.hasContentLength() && request.getContentLength() > 0)
                Poco::StreamCopier::copyToString(request.stream(), seen.body);
            // The request is recorded before the test handler runs, so even a Silent handler's
            // request appears in requests().
            owner_.record(seen);
            // The handler also receives the server, so it can call waitForRelease.
            owner_.handler_(request, response, owner_);
        }

    private:
        LocalServer& owner_;
    };

    // A new Handler object is made for each request; the HTTP server deletes it afterwards.
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override { return new Handler(owner_); }

private:
    LocalServer& owner_;
};

// Port 0 lets the system choose a free port, which is read back after binding. The parameters
// object goes to the server, which takes ownership of it.
LocalServer::LocalServer(Handler handler, Poco::Net::Context::Ptr tls) : handler_(std::move(handler)), tls_(!tls.isNull())
{
    auto* params = new HTTPServerParams;
    params->setMaxThreads(8);
    params->setTimeout(Poco::Timespan(10, 0));
    if (tls_) {
        // The socket is handed to the server, which goes on listening after this local object
        // ends.
        SecureServerSocket socket(SocketAddress("127.0.0.1", 0), 16, tls);
        port_ = socket.address().port();
        server_.reset(new HTTPServer(new Factory(*this), pool_, socket, params));
    } else {
        ServerSocket socket(SocketAddress("127.0.0.1", 0), 16);
        port_ = socket.address().port();
        server_.reset(new HTTPServer(new Factory(*this), pool_, socket, params));
    }
    server_->start();
}

// Setting released_ first ends every waitForRelease. Otherwise stopAll and joinAll could sit
// behind a silent handler for up to 30 seconds.
LocalServer::~LocalServer()
{
    released_.set();
    server_->stopAll(true);
    pool_.joinAll();
}

std::string LocalServer::url(const std::string& path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Handlers run on pool threads, so every access to seen_ takes the mutex.
void LocalServer::record(SeenRequest request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::move(request));
}

std::vector<SeenRequest> LocalServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy lets a test read while further requests are still arriving.
    return seen_;
}

SeenRequest LocalServer::last() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.empty() ? SeenRequest() : seen_.back();
}

LocalServer::Handler Answer(int status, const std::string& contentType, const std::string& body,
                            const std::vector<std::string>& setCookies)
{
    // Captures by value, so the handler keeps its own status, body and cookies after the caller's
    // arguments are gone.
    return [=](HTTPServerRequest&, HTTPServerResponse& response, LocalServer&) {
        response.setStatusAndReason(static_cast<HTTPResponse::HTTPStatus>(status));
        if (!contentType.empty())
            response.set("Content-Type", contentType);
        for (const std::string& cookie : setCookies)
            response.add("Set-Cookie", cookie);
        // The length is set before send(), so the body goes out with a fixed Content-Length.
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send() << body;
    };
}

LocalServer::Handler Silent()
{
    return [](HTTPServerRequest&, HTTPServerResponse&, LocalServer& server) { server.waitForRelease(30000); };
}

LocalServer::Handler WebSocketSender(const std::vector<std::string>& frames, bool binary)
{
    return [=](HTTPServerRequest& request, HTTPServerResponse& response, LocalServer&) {
        // Constructing the WebSocket answers the upgrade handshake; a request that is not an
        // upgrade throws here.
        WebSocket socket(request, response);
        // Each string goes out as one whole frame, with FIN set.
        const int flags = WebSocket::FRAME_FLAG_FIN | (binary ? WebSocket::FRAME_OP_BINARY : WebSocket::FRAME_OP_TEXT);
        try {
            for (const std::string& frame : frames)
                socket.sendFrame(frame.data(), static_cast<int>(frame.size()), flags);
            socket.shutdown();
        } catch (const Poco::Exception&) {
            // the client may have gone already
        }
    };
}

LocalServer::Handler WebSocketSilent()
{
    return [](HTTPServerRequest& request, HTTPServerResponse& response, LocalServer& server) {
        // The socket stays open while the handler waits and closes when it goes out of scope.
        WebSocket socket(request, response);
        server.waitForRelease(30000);
    };
}

}  // namespace APIPROBETEST
