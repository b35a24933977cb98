#pragma once
// The activity collector's side in the tests: a PULL socket of its own context, bound to a free
// loopback port.
#include <zmq.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "testsupport/ports.h"

namespace zeromqtest {

class Pull {
public:
    Pull() {
        context_ = zmq_ctx_new();
        socket_ = zmq_socket(context_, ZMQ_PULL);
        int linger = 0;
        zmq_setsockopt(socket_, ZMQ_LINGER, &linger, sizeof linger);
        for (int attempt = 0; attempt < 5; ++attempt) {
            endpoint_ = "tcp://127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort());
            if (zmq_bind(socket_, endpoint_.c_str()) == 0) return;
        }
        throw std::runtime_error("cannot bind a PULL socket");
    }
    ~Pull() {
        zmq_close(socket_);
        zmq_ctx_term(context_);
    }
    Pull(const Pull&) = delete;
    Pull& operator=(const Pull&) = delete;

    const std::string& Endpoint() const { return endpoint_; }

    // One message, or false when none came within the time.
    bool Receive(std::string& message, int timeoutMs = 10000) {
        zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &timeoutMs, sizeof timeoutMs);
        zmq_msg_t msg;
        zmq_msg_init(&msg);
        int rc = zmq_msg_recv(&msg, socket_, 0);
        if (rc >= 0) message.assign(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
        zmq_msg_close(&msg);
        return rc >= 0;
    }

private:
    void* context_ = nullptr;
    void* socket_ = nullptr;
    std::string endpoint_;
};

}  // namespace zeromqtest
