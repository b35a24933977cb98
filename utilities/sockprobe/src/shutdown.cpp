#include "shutdown.h"

#include "platform/kernel.h"
#include "platform/process.h"

#include <atomic>

const char* const kShutdownEventName = "SOCKPROBE_SHUTDOWN";

namespace {

SEMAPHORE::EventSemaphore& ProcessEvent()
{
    static SEMAPHORE::EventSemaphore event;  // closed at process exit
    return event;
}

// Set once the process-wide handle exists; the handler runs on the console watcher thread.
std::atomic<bool> gEventReady{false};

}  // namespace

bool ConsoleCtrlHandler(uint32_t ctrlType)
{
    if (ctrlType != PLATFORM::CTRL_C_EVENT && ctrlType != PLATFORM::CTRL_CLOSE_EVENT)
        return false;
    if (gEventReady.load())
        PLATFORM::SetEvent(ProcessEvent().Handle());
    return true;
}

bool CreateShutdownEvent()
{
    const bool ok = ProcessEvent().Create(kShutdownEventName);
    gEventReady.store(ok);
    return ok;
}

bool OpenShutdownEvent(SEMAPHORE::EventSemaphore& event) { return event.Open(kShutdownEventName); }

void WaitForShutdown(const SEMAPHORE::EventSemaphore& event)
{
    // A failed wait (128) ends the wait too, so the listener stops rather than spins.
    PLATFORM::WaitForSingleObject(event.Handle(), PLATFORM::INFINITE);
}
