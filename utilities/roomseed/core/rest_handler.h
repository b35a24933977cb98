#pragma once
// Request handling of the local HTTP listener: every request gets 200, six fixed headers and no
// body, and one trace line (module 1077, level 1).
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>

#include <string>

namespace ROOMSEED {

class RestRequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;
};

class RestRequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    // A new handler for every request; the server deletes it.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
    // Shuts down the sockets of the connections still open, so their threads end.
    void AbortConnections();
};

// The request target as the trace line shows it: secrets masked, also those hidden behind
// percent escapes, control bytes escaped.
std::string LoggedTarget(const std::string& target);

}  // namespace ROOMSEED
