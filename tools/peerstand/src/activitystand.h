#pragma once
// The stand-in for the activity collector: a ZeroMQ PULL socket bound to the activity endpoint,
// counting what arrives by kind (activity events "01~", displays "00~", and mirrored trace
// lines), and, when asked, printing each message on standard output.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace PEERSTAND {

class RequestLog;

// Longest message taken; a longer one is dropped by ZeroMQ with its connection.
constexpr int64_t kMaxActivityMessage = 64 * 1024;

struct ActivityCounts {
    int64_t events = 0;
    int64_t displays = 0;
    int64_t traceLines = 0;
};

class ActivityStandIn {
public:
    // Binds endpoint ("tcp://HOST:PORT" with a loopback host); throws std::runtime_error when it
    // cannot.
    ActivityStandIn(const std::string& endpoint, bool print, RequestLog& log);
    ~ActivityStandIn();
    ActivityStandIn(const ActivityStandIn&) = delete;
    ActivityStandIn& operator=(const ActivityStandIn&) = delete;

    ActivityCounts Counts();

private:
    void Run();

    bool print_;
    RequestLog& log_;
    void* context_ = nullptr;
    void* socket_ = nullptr;
    std::mutex mutex_;
    ActivityCounts counts_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace PEERSTAND
