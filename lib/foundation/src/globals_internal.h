#pragma once
// The foundation's process-wide objects in one owner, built in order at the first use (the first
// log call, at the latest) and destroyed in reverse at exit: the log thread is started once
// everything it uses exists, and it is joined (after writing every queued line) before anything
// it uses goes. Built on first use rather than by a static initialiser of this library, the
// owner goes at exit before the static state of the libraries linked after it (settings, clock)
// that the log thread reads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/semaphore.h"
#include "foundation/tracelog.h"
#include "foundation/workstack.h"
#include "foundation/zeromq.h"

namespace PLUTIL {
namespace detail {

constexpr uint32_t kWaitForever = PLATFORM::INFINITE;

// Takes a SEMAPHORE::Mutex for a scope, waiting up to the given time.
class MutexGuard {
public:
    MutexGuard(SEMAPHORE::Mutex& mutex, uint32_t milliseconds) : mutex_(mutex) {
        uint32_t result = mutex_.Lock(milliseconds);
        // A mutex whose owner thread ended is released again: wait once more.
        if (result == PLATFORM::WAIT_ABANDONED && mutex_.Handle()) result = mutex_.Lock(milliseconds);
        locked_ = result == PLATFORM::WAIT_OBJECT_0;
    }
    ~MutexGuard() {
        if (locked_) mutex_.Unlock();
    }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    bool locked() const { return locked_; }

private:
    SEMAPHORE::Mutex& mutex_;
    bool locked_ = false;
};

struct FoundationGlobals {
    FoundationGlobals();
    ~FoundationGlobals();
    FoundationGlobals(const FoundationGlobals&) = delete;
    FoundationGlobals& operator=(const FoundationGlobals&) = delete;

    // In the order of building.
    LogsControl logs{false};                 // the log queue; its thread starts last
    WorkStack<std::string> activityQueue;    // activity texts
    SEMAPHORE::Mutex contextGuard;           // creating and terminating the ZeroMQ context
    SEMAPHORE::Mutex serviceMutex;           // the endpoint map and every use of its sockets
    std::map<std::string, std::unique_ptr<ZEROMQ::ZPushService::ZPushServiceSocket>> endpoints;
};

// The owner, built on first use; nullptr once it has been destroyed at exit.
FoundationGlobals* Globals();

}  // namespace detail
}  // namespace PLUTIL
