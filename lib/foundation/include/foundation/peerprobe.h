#pragma once
// Whether a TCP peer accepts a connection, and "host:port" settings.
#include <string>
#include <vector>

namespace PLUTIL {

enum class PeerReach { Answers, Refused, TimedOut, Unresolved };

// Connects to every address the name resolves to, in turn, each attempt for at most timeoutMs,
// and closes again at once. Unresolved also for a port outside 1 to 65535.
PeerReach ProbePeer(const std::string& host, int port, int timeoutMs);

// "host:port" split at the last colon, with a port of digits from 1 to 65535; false otherwise.
bool SplitHostPort(const std::string& address, std::string& host, int& port);

// Peers that did not answer an exchange in time, kept for the process. Off unless a program
// turns it on (a run of many exchanges in a row): then an exchange with a peer that timed out
// once fails at once, as with a peer that is not listening. Thread-safe.
void SkipSilentPeers(bool on);
// True when skipping is on and the peer ("host:port") timed out before.
bool PeerSkipped(const std::string& peer);
// Records that the peer did not answer in time (only while skipping is on).
void NotePeerSilent(const std::string& peer, const std::string& reason);
struct SilentPeer {
    std::string peer;    // "host:port"
    std::string reason;  // what the exchange saw
};
// The peers noted since the last call, each once.
std::vector<SilentPeer> TakeSilentPeers();

}  // namespace PLUTIL
