#pragma once
// Processes, services, console and signals.
#include <cstdint>
#include <string>

namespace PLATFORM {

// True when a process whose /proc/PID/comm equals name exists and is neither a zombie nor
// stopped. Names longer than the kernel keeps (15 bytes) are compared by those 15 bytes.
bool IsServiceRunning(const std::string& name);

// Console control events passed to the handler routine.
enum : uint32_t { CTRL_C_EVENT = 0, CTRL_CLOSE_EVENT = 2 };
using ConsoleCtrlRoutine = bool (*)(uint32_t ctrlType);
// SIGINT is Ctrl-C and SIGHUP is console close. The signal handler only writes to a self-pipe;
// a watcher thread calls the routines, the last added first, until one returns true. When none
// does, the signal's default action ends the process. routine == nullptr with add=true ignores
// Ctrl-C (add=false stops ignoring it). add=false removes the routine (false when not registered).
// SIGTERM and SIGQUIT keep their default action.
bool SetConsoleCtrlHandler(ConsoleCtrlRoutine routine, bool add);

void Sleep(uint32_t milliseconds);
uint32_t SetErrorMode(uint32_t mode);  // no-op, returns 0
void IgnoreSigpipe();                  // every program calls it at start
uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

// Reads one key without echo when standard input is a terminal; returns -1 at once otherwise.
int ReadKeyNoEcho();

}  // namespace PLATFORM
