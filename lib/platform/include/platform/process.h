#pragma once
// Processes, services, console and signals.
#include <cstdint>
#include <string>

namespace PLATFORM {

// True when a process whose /proc/PID/comm equals name exists.
bool IsServiceRunning(const std::string& name);

// Console control events passed to the handler routine.
enum : uint32_t { CTRL_C_EVENT = 0, CTRL_CLOSE_EVENT = 2 };
using ConsoleCtrlRoutine = bool (*)(uint32_t ctrlType);
// SIGINT is Ctrl-C and SIGHUP is console close. The signal handler only writes to a self-pipe;
// a watcher thread calls the routine. add=false removes the routine.
bool SetConsoleCtrlHandler(ConsoleCtrlRoutine routine, bool add);

void Sleep(uint32_t milliseconds);
uint32_t SetErrorMode(uint32_t mode);  // no-op, returns 0
void IgnoreSigpipe();                  // every program calls it at start
uint32_t GetCurrentProcessId();
uint32_t GetCurrentThreadId();

// Reads one key without echo when standard input is a terminal; returns -1 at once otherwise.
int ReadKeyNoEcho();

}  // namespace PLATFORM
