// Activity-collector stand-in.
#include "activitystand.h"

#include <zmq.h>

#include <cstdio>
#include <stdexcept>

#include <Poco/Net/IPAddress.h>

#include "foundation/peerprobe.h"
#include "standlog.h"

namespace PEERSTAND {

namespace {

// Upper bound on each poll wait, so after stop_ is set the destructor's join waits at most about
// this long plus the handling of one message.
constexpr int kPollMs = 200;

// "tcp://HOST:PORT" with a loopback address as HOST.
bool LoopbackEndpoint(const std::string& endpoint) {
    const std::string scheme = "tcp://";
    if (endpoint.compare(0, scheme.size(), scheme) != 0) return false;
    std::string host;
    int port = 0;
    if (!PLUTIL::SplitHostPort(endpoint.substr(scheme.size()), host, port)) return false;
    Poco::Net::IPAddress address;
    return Poco::Net::IPAddress::tryParse(host, address) && address.isLoopback();
}

}  // namespace

ActivityStandIn::ActivityStandIn(const std::string& endpoint, bool print, RequestLog& log)
    : print_(print), log_(log) {
    if (!LoopbackEndpoint(endpoint)) throw std::runtime_error("not a tcp:// endpoint on a loopback address");
    context_ = zmq_ctx_new();
    socket_ = context_ ? zmq_socket(context_, ZMQ_PULL) : nullptr;
    const int linger = 0;
    // ZMQ_MAXMSGSIZE takes an int64_t, so the limit is passed through a variable of that type.
    const int64_t maxSize = kMaxActivityMessage;
    if (socket_ == nullptr || zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger) != 0 ||
        zmq_setsockopt(socket_, ZMQ_MAXMSGSIZE, &maxSize, sizeof maxSize) != 0 ||
        zmq_bind(socket_, endpoint.c_str()) != 0) {
        // The error text is taken before cleanup, because zmq_close and zmq_ctx_term may set a new
        // errno.
        const std::string error = zmq_strerror(zmq_errno());
        if (socket_ != nullptr) zmq_close(socket_);
        if (context_ != nullptr) zmq_ctx_term(context_);
        throw std::runtime_error(error);
    }
    // Started last, once the socket is bound, so Run never sees a half-built object.
    thread_ = std::thread([this] { Run(); });
}

ActivityStandIn::~ActivityStandIn() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // The socket is closed only after the thread has joined, since ZeroMQ sockets must not be
    // shared across threads, and before the context is terminated, which would otherwise block on
    // the open socket.
    zmq_close(socket_);
    zmq_ctx_term(context_);
}

ActivityCounts ActivityStandIn::Counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

void ActivityStandIn::Run() {
    while (!stop_) {
        zmq_pollitem_t item{socket_, 0, ZMQ_POLLIN, 0};
        // A timeout or a poll error just loops back to check stop_.
        if (zmq_poll(&item, 1, kPollMs) <= 0) continue;
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        if (zmq_msg_recv(&msg, socket_, ZMQ_DONTWAIT) >= 0) {
            const std::string text(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
            // A message that starts with neither prefix counts as a trace line, including one
            // shorter than three bytes.
            const bool event = text.compare(0, 3, "01~") == 0;
            const bool display = text.compare(0, 3, "00~") == 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++(event ? counts_.events : display ? counts_.displays : counts_.traceLines);
            }
            // Trailing CR and LF are stripped from a copy for logging and printing; the count
            // above used the raw text.
            std::string body = text;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            const std::string shown = Shown(body, 400);
            log_.Line("activity", shown);
            if (print_) {
                std::printf("activity: %s\n", shown.c_str());
                std::fflush(stdout);
            }
        }
        // Runs on every path, matching the init even when the receive fails.
        zmq_msg_close(&msg);
    }
}

}  // namespace PEERSTAND
