/*
 * Checks whether a TCP peer accepts connections, splits "host:port" text, and keeps a process-wide
 * record of silent peers. ProbePeer resolves the host, then tries a non-blocking connect to each
 * address in turn and stops at the first one that answers. The silent-peer record is shared by all
 * threads behind one mutex. While skipping is on, NotePeerSilent records each peer once and queues
 * it, PeerSkipped reports whether a peer is recorded, and TakeSilentPeers drains the queue.
 * Turning skipping off forgets every peer.
 */
#include "foundation/peerprobe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace PLUTIL {

PeerReach ProbePeer(const std::string& host, int port, int timeoutMs) {
    if (port < 1 || port > 65535) return PeerReach::Unresolved;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || list == nullptr)
        return PeerReach::Unresolved;
    // Only success overwrites the result after a timeout, so one timed-out address leaves TimedOut
    // even when later addresses refuse.
    PeerReach result = PeerReach::Refused;
    for (const addrinfo* a = list; a != nullptr && result != PeerReach::Answers; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect mostly returns EINPROGRESS; writability then marks completion,
        // and SO_ERROR tells whether it succeeded. An immediate success skips the wait.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = poll(&p, 1, timeoutMs);
            if (rc == 0) {
                result = PeerReach::TimedOut;
                // Set to -1 so the check below does not count the timeout as an answer.
                rc = -1;
            } else if (rc > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                rc = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 0 : -1;
            }
        }
        if (rc == 0) result = PeerReach::Answers;
        close(fd);
    }
    freeaddrinfo(list);
    return result;
}

// Splits at the last colon, so "::1:80" gives host "::1" and port 80. The host must be non-empty,
// and "h:070" gives 70. On false, host and port are left untouched.
bool SplitHostPort(const std::string& address, std::string& host, int& port) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string digits = address.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int p = std::stoi(digits);
    if (p < 1 || p > 65535) return false;
    host = address.substr(0, colon);
    port = p;
    return true;
}

namespace {

// The set holds every peer noted since skipping was turned on. The vector holds those not yet
// handed out.
struct SilentPeers {
    std::mutex lock;
    bool skipping = false;
    std::set<std::string> known;
    std::vector<SilentPeer> untold;
};

SilentPeers& Silent() {
    static SilentPeers peers;
    return peers;
}

}  // namespace

void SkipSilentPeers(bool on) {
    SilentPeers& s = Silent();
    std::lock_guard<std::mutex> guard(s.lock);
    s.skipping = on;
    if (!on) {
        s.known.clear();
        s.untold.clear();
    }
}

bool PeerSkipped(const std::string& peer) {
    SilentPeers& s = Silent();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.skipping && s.known.count(peer) != 0;
}

void NotePeerSilent(const std::string& peer, const std::string& reason) {
    SilentPeers& s = Silent();
    std::lock_guard<std::mutex> guard(s.lock);
    // A duplicate insert returns false, so each peer is queued once per skipping period. Nothing
    // is recorded while skipping is off.
    if (!s.skipping || !s.known.insert(peer).second) return;
    s.untold.push_back(SilentPeer{peer, reason});
}

std::vector<SilentPeer> TakeSilentPeers() {
    SilentPeers& s = Silent();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<SilentPeer> told;
    // The swap empties the queue under the lock, so each entry is handed out once. The set keeps
    // the peer, so it stays skipped.
    told.swap(s.untold);
    return told;
}

}  // namespace PLUTIL
