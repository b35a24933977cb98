#pragma once
// The local HTTP listener on 127.0.0.3: answers every request with 200 and logs it.
#include <cstdint>

namespace ROOMSEED {

// Thread body: serves until the event "ROOMSEEDSERVER_SHUTDOWN" is pulsed or set; returns at
// once when the server cannot start.
void RunRestServer(int32_t port);

}  // namespace ROOMSEED
