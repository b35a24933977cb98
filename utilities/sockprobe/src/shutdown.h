#pragma once
// The shutdown event shared by every running sockprobe: "Global\SOCKPROBE_SHUTDOWN", manual reset,
// never reset. Setting it (Ctrl-C or console close in any sockprobe) stops every listener.
#include "foundation/semaphore.h"

#include <cstdint>

extern const char* const kShutdownEventName;  // "SOCKPROBE_SHUTDOWN"

// Console control handler: Ctrl-C and console close set the shutdown event (when this process
// holds it) and are handled; every other event is left to the default handling.
bool ConsoleCtrlHandler(uint32_t ctrlType);

// Creates or opens the event into the process-wide holder, which keeps it until process exit.
bool CreateShutdownEvent();

// Closes what event holds and opens the existing shutdown event into it.
bool OpenShutdownEvent(SEMAPHORE::EventSemaphore& event);

// Waits without time limit until the event is set (or the wait fails).
void WaitForShutdown(const SEMAPHORE::EventSemaphore& event);
