#pragma once
// The accept loop of the test peers (shared with the stand-in peers).
#include "peerkit/listener.h"

namespace TESTSUPPORT {

using PEERKIT::PeerListener;
using PEERKIT::SendAll;

}  // namespace TESTSUPPORT
