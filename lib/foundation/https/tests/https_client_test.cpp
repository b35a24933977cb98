// The client set-up against a real local HTTPS server: which server certificates it accepts.
#include "https/https_client.h"
#include "test_ca.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

using namespace Poco::Net;

// The fixed body "hello" shows that the request got through the handshake and was served.
class HelloHandler : public HTTPRequestHandler {
public:
    void handleRequest(HTTPServerRequest&, HTTPServerResponse& response) override
    {
        response.setContentType("text/plain");
        response.send() << "hello";
    }
};

class HelloFactory : public HTTPRequestHandlerFactory {
public:
    HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override { return new HelloHandler; }
};

// An HTTPS server on a free port of 127.0.0.1 presenting the given certificate.
class LocalHttpsServer {
public:
    // Port 0 lets the system choose a free port (read back by port()). The 16 is the listen
    // backlog.
    explicit LocalHttpsServer(const HTTPSTEST::IssuedCert& cert)
        : socket_(SocketAddress("127.0.0.1", 0), 16, HTTPSTEST::ServerContext(cert)),
          server_(new HelloFactory, socket_, new HTTPServerParams)
    {
        server_.start();
    }
    // stopAll(true) also aborts open connections, so the destructor does not wait on a client left
    // hanging by a refused handshake.
    ~LocalHttpsServer() { server_.stopAll(true); }
    Poco::UInt16 port() const { return socket_.address().port(); }

private:
    SecureServerSocket socket_;
    HTTPServer server_;
};

class HttpsClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A refused handshake can close the socket under a write; ignoring SIGPIPE turns that into
        // an error instead of killing the test process.
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = new HTTPSTEST::TempDir;
        trusted_ = new HTTPSTEST::TestCa("Corvel Test CA");
        stranger_ = new HTTPSTEST::TestCa("Unknown CA");
        // The variables must be set before any client context loads the default trust paths, so
        // this runs before every test of the suite.
        trusted_->writeCaFile(dir_->file("ca.pem"));
        // Only the test CA is trusted in this process.
        setenv("SSL_CERT_FILE", dir_->file("ca.pem").c_str(), 1);
        // Pointing the directory at the temporary one keeps the system's certificate directory out
        // of the trust set.
        setenv("SSL_CERT_DIR", dir_->path().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete stranger_;
        delete trusted_;
        delete dir_;
    }

    // Each call builds a fresh context from ClientContext. The 10-second timeout stops a stalled
    // handshake from hanging the test.
    static std::string Get(Poco::UInt16 port, const std::string& host = "127.0.0.1")
    {
        HTTPSClientSession session(host, port, HTTPS::ClientContext());
        session.setTimeout(Poco::Timespan(10, 0));
        HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
        session.sendRequest(request);
        HTTPResponse response;
        std::string body;
        Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
        return body;
    }

    static HTTPSTEST::TempDir* dir_;
    static HTTPSTEST::TestCa* trusted_;
    static HTTPSTEST::TestCa* stranger_;
};

HTTPSTEST::TempDir* HttpsClientTest::dir_ = nullptr;
HTTPSTEST::TestCa* HttpsClientTest::trusted_ = nullptr;
HTTPSTEST::TestCa* HttpsClientTest::stranger_ = nullptr;

TEST_F(HttpsClientTest, AcceptsCertificateOfTrustedAuthorityForTheHost)
{
    // The certificate names both the IP and the DNS name, and Get connects by IP address.
    LocalHttpsServer server(trusted_->issue(dir_->path(), "good", "IP:127.0.0.1,DNS:localhost"));
    EXPECT_EQ(Get(server.port()), "hello");
}

TEST_F(HttpsClientTest, RefusesBadCertificates)
{
    struct Case {
        const char* what;
        HTTPSTEST::TestCa* ca;
        const char* altNames;
    };
    // Each case fails exactly one check: the chain in the first, and in the other two a
    // certificate naming only a DNS host or a different IP address than 127.0.0.1.
    const Case cases[] = {
        {"unknown authority", stranger_, "IP:127.0.0.1,DNS:localhost"},
        {"issued for another host", trusted_, "DNS:other-host.invalid"},
        {"issued for another address", trusted_, "IP:127.0.0.2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A distinct name per case keeps issued files from overwriting one another in the shared
        // directory.
        LocalHttpsServer server(c.ca->issue(dir_->path(), "bad" + std::to_string(n++), c.altNames));
        try {
            Get(server.port());
            ADD_FAILURE() << "certificate accepted";
        } catch (const SSLException& e) {
            // Refused by the certificate check, not by some other handshake fault.
            EXPECT_NE(e.displayText().find("ertificate"), std::string::npos) << e.displayText();
        }
    }
}

TEST_F(HttpsClientTest, InstallsRefusingHandlerOnce)
{
    HTTPS::InitializeClient();
    // The handler is read back after initialization to compare it with the one seen after a second
    // call.
    auto handler = SSLManager::instance().clientCertificateHandler();
    ASSERT_FALSE(handler.isNull());
    EXPECT_NE(dynamic_cast<RejectCertificateHandler*>(handler.get()), nullptr);
    HTTPS::InitializeClient();
    // The same pointer after a second call shows that the set-up ran once.
    EXPECT_EQ(SSLManager::instance().clientCertificateHandler().get(), handler.get());
    // The default client context is the strict one, so sessions built without a context verify too.
    EXPECT_EQ(SSLManager::instance().defaultClientContext()->verificationMode(), Context::VERIFY_STRICT);
}

TEST_F(HttpsClientTest, DefaultSessionContextRefusesUnknownAuthority)
{
    HTTPS::InitializeClient();
    LocalHttpsServer server(stranger_->issue(dir_->path(), "stranger", "IP:127.0.0.1"));
    // No context is passed, so the session falls back to the SSL manager's default client context
    // set by InitializeClient.
    HTTPSClientSession session("127.0.0.1", server.port());
    session.setTimeout(Poco::Timespan(10, 0));
    HTTPRequest request(HTTPRequest::HTTP_GET, "/", HTTPMessage::HTTP_1_1);
    // The handshake happens on the first send, so the refusal surfaces there.
    EXPECT_THROW(session.sendRequest(request), SSLException);
}

}  // namespace
