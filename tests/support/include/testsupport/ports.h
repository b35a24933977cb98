#pragma once
// Free TCP ports on the loopback address for test peers.
#include <cstdint>

namespace TESTSUPPORT {

// A TCP port on 127.0.0.1 that was free a moment ago (the system picks it). Throws on failure.
uint16_t FreeTcpPort();

}  // namespace TESTSUPPORT
