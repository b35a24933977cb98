#include "rest_server.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <istream>
#include <mutex>

#include "foundation/helpers.h"
#include "foundation/mask.h"
#include "foundation/plfunc.h"
#include "foundation/semaphore.h"
#include "foundation/tracelog.h"
#include "https/request_deadline.h"
#include "module_id.h"
#include "platform/kernel.h"
#include "rest_handler.h"

namespace ROOMSEED {

const char* const kRestServerShutdownEvent = "ROOMSEEDSERVER_SHUTDOWN";

namespace {

constexpr char kListenAddress[] = "127.0.0.3";
constexpr int kBacklog = 64;
// The request line's trace lines open with this name.
constexpr char kHandlerName[] = "RestRequestHandler::handleRequest";
// How often a waiting listener looks at the process's own stop request.
constexpr uint32_t kStopPollMs = 250;
// The most of a request body read (and dropped) so the peer sees the answer before the close.
constexpr std::streamsize kMaxDiscardedBody = 64 * 1024;

std::atomic<bool> gStopRequested{false};
std::mutex gRunningMutex;
std::condition_variable gRunningChanged;
int gRunning = 0;

// Counts a listener from the start to the end of RunRestServer.
class RunningMark {
public:
    RunningMark() {
        std::lock_guard<std::mutex> lock(gRunningMutex);
        ++gRunning;
    }
    ~RunningMark() {
        {
            std::lock_guard<std::mutex> lock(gRunningMutex);
            --gRunning;
        }
        gRunningChanged.notify_all();
    }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

// A request without a length and not chunked has no body: reading it would wait for the close.
void DiscardBody(Poco::Net::HTTPServerRequest& request) {
    if (!request.hasContentLength() && !request.getChunkedTransferEncoding()) return;
    try {
        std::istream& in = request.stream();
        char buffer[4096];
        std::streamsize total = 0;
        HTTPS::ExtendRequestDeadline();
        while (total < kMaxDiscardedBody && in.read(buffer, sizeof buffer)) {
            total += in.gcount();
            HTTPS::ExtendRequestDeadline();
        }
    } catch (const std::exception&) {
        // A peer that breaks off its body still gets the answer attempt.
    }
}

std::string Decoded(const std::string& text) {
    std::string decoded;
    try {
        Poco::URI::decode(text, decoded);
    } catch (const Poco::Exception&) {
        return text;
    }
    return decoded;
}

// A part of the target without parameters (the path, the fragment): masked as it stands, or,
// when a secret hides behind percent escapes ("p%61ssword=..."), decoded and masked.
std::string LoggedPart(const std::string& part) {
    const std::string masked = PLUTIL::MaskSecrets(part);
    if (masked != part) return masked;
    const std::string decoded = Decoded(part);
    const std::string maskedDecoded = PLUTIL::MaskSecrets(decoded);
    return maskedDecoded != decoded ? maskedDecoded : part;
}

// One query parameter. A key that names a secret, plain or behind escapes, is shown decoded with
// its whole value masked; any other parameter is looked at as a part of its own.
std::string LoggedParameter(const std::string& parameter) {
    const std::size_t equals = parameter.find('=');
    if (equals != std::string::npos) {
        const std::string key = Decoded(parameter.substr(0, equals));
        if (PLUTIL::IsSecretKey(key)) return key + "=" + PLUTIL::MaskSecret(parameter.substr(equals + 1));
    }
    return LoggedPart(parameter);
}

}  // namespace

std::string LoggedTarget(const std::string& target) {
    const std::size_t question = target.find('?');
    if (question == std::string::npos) return PLUTIL::EscapeControls(LoggedPart(target));
    const std::size_t hash = target.find('#', question);
    const std::size_t queryEnd = hash == std::string::npos ? target.size() : hash;
    // Every parameter on its own, so that one masked in one form does not let another through.
    std::string out = LoggedPart(target.substr(0, question)) + "?";
    std::size_t start = question + 1;
    while (start <= queryEnd) {
        std::size_t end = target.find_first_of("&;", start);
        if (end == std::string::npos || end > queryEnd) end = queryEnd;
        out += LoggedParameter(target.substr(start, end - start));
        if (end < queryEnd) out += target[end];
        start = end + 1;
    }
    if (hash != std::string::npos) out += LoggedPart(target.substr(hash));
    return PLUTIL::EscapeControls(out);
}

void RestRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
                                       Poco::Net::HTTPServerResponse& response) {
    response.set("Date", Poco::DateTimeFormatter::format(Poco::Timestamp(), Poco::DateTimeFormat::HTTP_FORMAT));
    response.set("Connection", "close");
    response.set("Content-Language", "en");
    response.set("User-Agent", "Pelmora/" + PLUTIL::GetVersionString(".") + " ROOMSEED");
    response.set("Access-Control-Allow-Origin", "*");
    response.set("Location", request.serverAddress().toString());

    std::string target;
    try {
        target = Poco::URI(request.getURI()).getPathEtc();
    } catch (const Poco::Exception&) {
        target = request.getURI();
    }
    TraceLog(kRoomseedModule, PLUTIL::kTraceInfo,
             "Client: " + request.clientAddress().toString() + " Method: " + PLUTIL::EscapeControls(request.getMethod()) +
                 " Request: " + LoggedTarget(target),
             kHandlerName, __LINE__);

    DiscardBody(request);
    HTTPS::ClearRequestDeadline();
    response.setStatus(Poco::Net::HTTPResponse::HTTP_OK);
    response.send();
}

Poco::Net::HTTPRequestHandler* RestRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest&) {
    return new RestRequestHandler;
}

void RestRequestHandlerFactory::AbortConnections() { serverStopped(this, true); }

void RunRestServer(int32_t port) { RunRestServerWithLimit(port, kRequestHeadLimit); }

void RunRestServerWithLimit(int32_t port, std::chrono::milliseconds requestLimit) {
    if (port <= 1024 || port > 65535) return;
    RunningMark mark;
    if (gStopRequested.load()) return;

    SEMAPHORE::EventSemaphore shutdown;
    if (!shutdown.Create(kRestServerShutdownEvent)) {
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) No shutdown event %s; the local HTTP server does not start.",
                  PL_FUNC, __LINE__, kRestServerShutdownEvent);
        return;
    }
    try {
        Poco::Net::ServerSocket socket;
        // No shared port: a port in use must fail here, not be served twice.
        socket.bind(Poco::Net::SocketAddress(kListenAddress, static_cast<Poco::UInt16>(port)), true, false);
        socket.listen(kBacklog);
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        Poco::SharedPtr<RestRequestHandlerFactory> handlers(new RestRequestHandlerFactory);
        // A peer that trickles its request in is cut at the limit, not held for each byte's time-out.
        Poco::Net::TCPServer server(new HTTPS::DeadlineConnectionFactory(params, handlers, requestLimit), socket, params);
        // Pulses from now on count, also one that comes between two of the waits below.
        uint32_t mark = PLATFORM::EventMark(shutdown.Handle());
        server.start();
        while (!gStopRequested.load()) {
            const uint32_t result = PLATFORM::WaitForEventSince(shutdown.Handle(), kStopPollMs, mark);
            if (result != PLATFORM::WAIT_TIMEOUT) break;  // pulsed, set, or the wait failed
        }
        server.stop();
        handlers->AbortConnections();
    } catch (const Poco::Exception& e) {
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Local HTTP server on %s:%d: %s", PL_FUNC, __LINE__,
                  kListenAddress, static_cast<int>(port), e.displayText().c_str());
    } catch (const std::exception& e) {
        TraceLogF(kRoomseedModule, PLUTIL::kTraceError, "%s(%d) Local HTTP server on %s:%d: %s", PL_FUNC, __LINE__,
                  kListenAddress, static_cast<int>(port), e.what());
    }
}

bool StopRestServers(int timeoutMs) {
    gStopRequested.store(true);
    std::unique_lock<std::mutex> lock(gRunningMutex);
    return gRunningChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return gRunning == 0; });
}

int RunningRestServers() {
    std::lock_guard<std::mutex> lock(gRunningMutex);
    return gRunning;
}

}  // namespace ROOMSEED
