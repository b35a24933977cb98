#pragma once
// Whether a TCP peer accepts a connection, and "host:port" settings.
#include <string>

namespace PLUTIL {

enum class PeerReach { Answers, Refused, TimedOut, Unresolved };

// Connects to every address the name resolves to, in turn, each attempt for at most timeoutMs,
// and closes again at once. Unresolved also for a port outside 1 to 65535.
PeerReach ProbePeer(const std::string& host, int port, int timeoutMs);

// "host:port" split at the last colon, with a port of digits from 1 to 65535; false otherwise.
bool SplitHostPort(const std::string& address, std::string& host, int& port);

}  // namespace PLUTIL
