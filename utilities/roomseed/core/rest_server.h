#pragma once
// The local HTTP listener on 127.0.0.3: answers every request with 200 and logs it.
//
// Stopping: the dialog's Restart pulses the named event "ROOMSEEDSERVER_SHUTDOWN" (every listener
// waiting on it, in any process, stops). At close, the program calls StopRestServers() and then
// joins its listener thread: that stops this process's listeners only, also one that is still
// starting, and leaves the named event alone.
#include <chrono>
#include <cstdint>

namespace ROOMSEED {

// Name of the listener's shutdown event (manual reset).
extern const char* const kRestServerShutdownEvent;  // "ROOMSEEDSERVER_SHUTDOWN"

// Thread body: serves on 127.0.0.3:port until the shutdown event is pulsed or set, or
// StopRestServers() is called. Returns at once, serving nothing, for a port at or below 1024 or
// above 65535, when the port cannot be bound, or after StopRestServers(). A connection whose
// request head has not arrived within kRequestHeadLimit is cut.
void RunRestServer(int32_t port);

// The time a peer has for its request head (and then for each part of a body).
constexpr std::chrono::milliseconds kRequestHeadLimit{10000};

// RunRestServer with another limit for the request.
void RunRestServerWithLimit(int32_t port, std::chrono::milliseconds requestLimit);

// Ends every listener of this process within a fraction of a second and keeps new ones from
// starting (for the program's close). True when none runs any more within timeoutMs.
bool StopRestServers(int timeoutMs = 5000);

// Listeners of this process between start and return of RunRestServer.
int RunningRestServers();

}  // namespace ROOMSEED
