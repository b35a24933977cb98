#pragma once
// The activity collector's side in a test: a ZeroMQ PULL socket of its own context bound to a
// free loopback port. With a host it also runs the process's activity sender (as the activity
// thread does), so activity events and trace lines reach it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace PLUTIL {
class ActivityDisplay;
namespace ZEROMQ {
class ZContext;
}
}  // namespace PLUTIL

namespace TESTSUPPORT {

class TempRegistry;

class ActivityCollector {
public:
    ActivityCollector();
    ~ActivityCollector();
    ActivityCollector(const ActivityCollector&) = delete;
    ActivityCollector& operator=(const ActivityCollector&) = delete;

    const std::string& endpoint() const { return endpoint_; }
    // Writes [Stand-in] ActivityEndpoint into the test's registry.
    void pointRegistry(TempRegistry& registry) const;
    // Starts the process's activity sender (and its ZeroMQ context) and waits until it runs;
    // stopped again by the destructor. False when it did not start.
    bool startSender();
    void stopSender();

    // One message, or false when none came within the time.
    bool receive(std::string& message, int timeoutMs = 10000);
    // The first message (received now or kept from before) that the test accepts; the others
    // are kept. False when none came within the time.
    bool waitFor(const std::function<bool(const std::string&)>& accept, std::string& message,
                 int timeoutMs = 10000);
    // The activity event of a service with that event code ("01~" reports only): its JSON.
    bool waitForEvent(int32_t serviceId, int32_t eventCode, std::string& json, int timeoutMs = 10000);
    // The event codes of a service's activity events ("01~" reports) in the order they arrived,
    // once one with lastCode came (or the time ran out). Nothing is taken: the events stay for
    // waitForEvent.
    std::vector<int32_t> eventCodes(int32_t serviceId, int32_t lastCode, int timeoutMs = 10000);
    // Every message received so far and not yet taken, after draining what is there now.
    std::vector<std::string> drain(int quietMs = 200);

private:
    void* context_ = nullptr;
    void* socket_ = nullptr;
    std::string endpoint_;
    std::vector<std::string> kept_;
    std::unique_ptr<PLUTIL::ZEROMQ::ZContext> senderContext_;
    std::unique_ptr<PLUTIL::ActivityDisplay> host_;
};

}  // namespace TESTSUPPORT
