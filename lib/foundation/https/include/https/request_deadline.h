#pragma once
// HTTP server connections whose request must arrive in time: the head within the limit, and then,
// while the handler reads the body, each part within the limit again, else the connection's
// socket is shut down (the read holding its thread ends). Slow peers cannot hold a server's
// threads.
//
//   Poco::Net::TCPServer server(new HTTPS::DeadlineConnectionFactory(params, handlers, limit), socket, params);
//
// Inside a handler: ExtendRequestDeadline() before each part of the body it reads, and
// ClearRequestDeadline() once the request is read (the answer is then not timed).
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include <chrono>

namespace HTTPS {

class DeadlineConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
public:
    DeadlineConnectionFactory(Poco::Net::HTTPServerParams::Ptr params, Poco::Net::HTTPRequestHandlerFactory::Ptr factory,
                              std::chrono::milliseconds limit);
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;

private:
    Poco::Net::HTTPServerParams::Ptr params_;
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory_;
    std::chrono::milliseconds limit_;
};

// Another limit from now for the next part of the request read on this thread (nothing outside a
// deadline connection).
void ExtendRequestDeadline();

// The request read on this thread is complete: no deadline any more.
void ClearRequestDeadline();

}  // namespace HTTPS
