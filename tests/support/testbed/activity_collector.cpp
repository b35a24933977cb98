// ZeroMQ PULL collector for the end-to-end tests.
#include "testsupport/activity_collector.h"

#include <zmq.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include "foundation/activity.h"
#include "foundation/zeromq.h"
#include "testsupport/ports.h"
#include "testsupport/registry_fixture.h"

namespace TESTSUPPORT {

// Binds a PULL socket to a free loopback port; zero linger lets close drop pending messages
// instead of waiting.
ActivityCollector::ActivityCollector() {
    context_ = zmq_ctx_new();
    socket_ = zmq_socket(context_, ZMQ_PULL);
    int linger = 0;
    zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
    // Up to five ports are tried, since a port reported free can be in use by the time of the
    // bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        endpoint_ = "tcp://127.0.0.1:" + std::to_string(FreeTcpPort());
        if (zmq_bind(socket_, endpoint_.c_str()) == 0) return;
    }
    // After five failed binds the socket and context are released before throwing.
    zmq_close(socket_);
    zmq_ctx_term(context_);
    throw std::runtime_error("cannot bind a PULL socket");
}

ActivityCollector::~ActivityCollector() {
    // The sender goes first, then the socket is closed before its context is ended.
    stopSender();
    zmq_close(socket_);
    zmq_ctx_term(context_);
}

void ActivityCollector::pointRegistry(TempRegistry& registry) const {
    registry.setStandIn("ActivityEndpoint", endpoint_);
}

bool ActivityCollector::startSender() {
    // A second call returns true without starting anything.
    if (host_) return true;
    senderContext_ = std::make_unique<PLUTIL::ZEROMQ::ZContext>(true);
    host_ = std::make_unique<PLUTIL::ActivityDisplay>(-1);
    try {
        host_->Start();
    } catch (const std::exception&) {
        return false;
    }
    // Start may return before the sender runs, so SenderRunning is polled every 2 ms for up to 10
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!PLUTIL::ActivityBase::SenderRunning()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void ActivityCollector::stopSender() {
    // The display is destroyed before the context it was created after.
    host_.reset();
    senderContext_.reset();
}

bool ActivityCollector::receive(std::string& message, int timeoutMs) {
    // The timeout is set on each call; message is left unchanged when nothing arrives in time.
    zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    const int rc = zmq_msg_recv(&msg, socket_, 0);
    if (rc >= 0) message.assign(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
    zmq_msg_close(&msg);
    return rc >= 0;
}

bool ActivityCollector::waitFor(const std::function<bool(const std::string&)>& accept, std::string& message,
                                int timeoutMs) {
    // Messages kept earlier are tried first, oldest first; the accepted one is removed from kept_.
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (accept(*it)) {
            message = *it;
            kept_.erase(it);
            return true;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        std::string next;
        if (!receive(next, static_cast<int>(left.count()))) return false;
        if (accept(next)) {
            message = next;
            return true;
        }
        // Messages not accepted are kept for later calls, in arrival order.
        kept_.push_back(next);
    }
}

namespace {

// The event code of a service's event report; -1 for any other message.
int32_t EventCodeOf(const std::string& message, int32_t serviceId) {
    // Only messages starting with this prefix and holding a JSON object from their first "{"
    // count; a parse error or missing field gives -1.
    const std::string prefix = "01~";
    if (message.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::size_t brace = message.find('{');
    if (brace == std::string::npos) return -1;
    try {
        Poco::JSON::Parser parser;
        auto object = parser.parse(message.substr(brace)).extract<Poco::JSON::Object::Ptr>();
        if (object->getValue<int32_t>("service_id") != serviceId) return -1;
        return object->getValue<int32_t>("event");
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

bool ActivityCollector::waitForEvent(int32_t serviceId, int32_t eventCode, std::string& json, int timeoutMs) {
    std::string report;
    const bool found = waitFor(
        [&](const std::string& m) { return eventCode >= 0 && EventCodeOf(m, serviceId) == eventCode; }, report,
        timeoutMs);
    // The JSON starts at the report's first "{".
    if (found) json = report.substr(report.find('{'));
    return found;
}

std::vector<int32_t> ActivityCollector::eventCodes(int32_t serviceId, int32_t lastCode, int timeoutMs) {
    // Lists the event codes of serviceId across all kept messages, in order, without removing any.
    auto codes = [&]() {
        std::vector<int32_t> out;
        for (const std::string& m : kept_) {
            const int32_t code = EventCodeOf(m, serviceId);
            if (code >= 0) out.push_back(code);
        }
        return out;
    };
    // When lastCode is already kept, nothing more is received.
    for (int32_t code : codes())
        if (code == lastCode) return codes();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::string next;
        if (left.count() <= 0 || !receive(next, static_cast<int>(left.count()))) return codes();
        // Every message received is kept, whatever its service; the list returns once lastCode
        // arrives or time runs out.
        kept_.push_back(next);
        if (EventCodeOf(next, serviceId) == lastCode) return codes();
    }
}

std::vector<std::string> ActivityCollector::drain(int quietMs) {
    std::string next;
    while (receive(next, quietMs)) kept_.push_back(next);
    return kept_;
}

}  // namespace TESTSUPPORT
