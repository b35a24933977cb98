/*
 * TCP client that sends and receives messages framed by lines, delimiter bytes or length prefixes.
 * SockBase owns the descriptor and handles polling, pending-byte counts and chunked sends. Any
 * failed read or send closes it, so callers learn of failure through Valid(). CIPCSSocketClient
 * connects with a bounded wait and reads frames mostly byte by byte through ReadByte_.
 * ReceiveDelimited picks a reader by frame mode, and deadline_, set only around
 * ReceiveLineWithin_, caps every byte wait. CSDKIPCS builds a request/reply exchange of tag text
 * messages on top, with a process-wide reply wait.
 */
#include "libhostel/ipcsclient.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/peerprobe.h"
#include "platform/settings.h"

namespace IPCS {

namespace {

constexpr int kNotConfigured = -1;

// A negative wait means kDefaultWaitSeconds, and zero stays zero, which means do not wait.
int Seconds(int waitSeconds) { return waitSeconds < 0 ? kDefaultWaitSeconds : waitSeconds; }

int Milliseconds(int seconds) {
    // Negative seconds become 0, and the product is capped at INT_MAX to fit poll's timeout. For
    // example 3 gives 3000, and 3000000 gives 2147483647 instead of overflowing.
    return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(std::max(seconds, 0)) * 1000, INT_MAX));
}

// Returns -1 on a poll error, 0 on timeout, and 1 when the requested event is ready. Hangup and
// error also count as ready, so the caller's next recv or send meets the failure at once instead
// of waiting. An interrupted poll restarts with the full wait.
int PollFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return rc;
    return (p.revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

}  // namespace

// ---- SockBase --------------------------------------------------------------------------------

SockBase::~SockBase() {
    // Only a socket marked closeOnDestroy is closed when destroyed.
    if (closeOnDestroy) Close();
}

// Idempotent. A socket value of -1 marks the socket closed, and every other member checks it.
void SockBase::Close() {
    if (socket < 0) return;
    ::send(socket, "", 0, MSG_NOSIGNAL);
    ::close(socket);
    socket = -1;
}

bool SockBase::WaitForInput(int seconds) { return WaitForInputMs(Milliseconds(seconds)); }

// True means there is nothing to read: a timeout, no socket, or a poll error, which also closes
// the socket. Callers tell a timeout from a failure by Valid() afterwards. False means input or a
// hangup is ready.
bool SockBase::WaitForInputMs(int ms) {
    if (socket < 0) return true;
    const int rc = PollFor(socket, POLLIN, std::max(ms, 0));
    if (rc < 0) {
        Close();
        return true;
    }
    return rc == 0;
}

int SockBase::Pending() const {
    if (socket < 0) return 0;
    int count = 0;
    // A failed FIONREAD is treated as no bytes pending.
    if (::ioctl(socket, FIONREAD, &count) != 0) return 0;
    return std::max(count, 0);
}

// First waits up to kSendWaitSeconds for the socket to become writable. Returns 0 when closed or
// not writable in time, and -1 after a failed send, which closes the socket. Otherwise returns all
// of length.
int SockBase::Send(const void* data, int length) {
    if (socket < 0) return 0;
    const int rc = PollFor(socket, POLLOUT, Milliseconds(kSendWaitSeconds));
    if (rc < 0) {
        Close();
        return 0;
    }
    if (rc == 0) return 0;
    // A length of zero or less sends an empty write and returns send's result.
    if (length <= 0) return static_cast<int>(::send(socket, "", 0, MSG_NOSIGNAL));
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        // Data goes out in kSendChunk pieces. The inner loop repeats send because one call may
        // take only part of a piece.
        const int chunk = std::min(kSendChunk, length - sent);
        int done = 0;
        while (done < chunk) {
            const ssize_t n = ::send(socket, bytes + sent + done, static_cast<size_t>(chunk - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                Close();
                return -1;
            }
            done += static_cast<int>(n);
        }
        sent += chunk;
    }
    return sent;
}

// ---- CIPCSSocketClient -----------------------------------------------------------------------

CIPCSSocketClient::CIPCSSocketClient() : sock(new SockClient) {}

CIPCSSocketClient::CIPCSSocketClient(const std::string& hostName, int portNumber)
    : host(hostName), port(portNumber), sock(new SockClient) {}

// A client built with no host does not close its socket here.
CIPCSSocketClient::~CIPCSSocketClient() {
    if (sock && !host.empty()) sock->Close();
}

bool CIPCSSocketClient::IsConnected() const { return sock && sock->Valid(); }

// Returns kNotConfigured when the client is not usable, -1 for a bad port or a failed lookup or
// connect, and 0 once connected.
int CIPCSSocketClient::Connect() {
    if (!Usable()) return kNotConfigured;
    // Any earlier connection is closed first, so reconnecting does not keep the old descriptor.
    sock->Close();
    // A port outside 1 to 65535 is refused, never cut to 16 bits.
    if (port < 1 || port > 65535) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // The descriptor is stored before the lookup, so every later failure path releases it through
    // sock->Close().
    sock->socket = fd;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The lookup is limited to IPv4 stream addresses, and only the first result is used. The port
    // is filled in afterwards because no service is given.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        sock->Close();
        return -1;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<uint16_t>(port));

    // The connect waits at most kConnectWaitSeconds.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    // The connect is non-blocking. EINPROGRESS is followed by a poll for writability, and SO_ERROR
    // then gives the outcome. The original flags are restored afterwards, so later reads and sends
    // block as before.
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EINPROGRESS) {
        if (PollFor(fd, POLLOUT, Milliseconds(kConnectWaitSeconds)) == 1) {
            int error = 0;
            socklen_t size = sizeof error;
            rc = (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) ? 0 : -1;
        } else {
            rc = -1;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (rc != 0) {
        sock->Close();
        return -1;
    }
    sock->address = address;
    int sendBuffer = 0;
    socklen_t size = sizeof sendBuffer;
    // The kernel's send buffer size becomes chunkSize, which ReadAvailable uses to cap each recv.
    if (::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, &size) == 0 && sendBuffer > 0)
        sock->chunkSize = sendBuffer;
    // A chunk that cannot go out within the send wait fails instead of blocking.
    timeval limit{kSendWaitSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return 0;
}

void CIPCSSocketClient::Close() {
    if (Usable()) sock->Close();
}

// Collects bytes that are already pending, up to maxLength, or kMaxMessageBytes when maxLength is
// negative. It waits at most once, only before the first byte and only when waitSeconds is
// positive. A peer close or error closes the socket and returns what was gathered.
std::string CIPCSSocketClient::ReadAvailable(int maxLength, int waitSeconds) {
    std::string out;
    if (!sock) return out;
    const std::size_t limit =
        maxLength < 0 ? kMaxMessageBytes : static_cast<std::size_t>(maxLength);
    bool waited = false;
    while (out.size() < limit) {
        const int pending = sock->Pending();
        if (pending <= 0) {
            if (out.empty() && !waited && waitSeconds > 0) {
                waited = true;
                if (sock->WaitForInput(waitSeconds)) break;
                continue;
            }
            break;
        }
        // Each recv takes the smallest of pending, chunkSize, kReadChunk and the room left. With
        // limit 10, nothing read yet and 50 bytes pending, it takes 10 (assuming kReadChunk and
        // chunkSize are at least 10).
        const std::size_t take = std::min<std::size_t>(
            {static_cast<std::size_t>(pending), static_cast<std::size_t>(std::max(sock->chunkSize, 1)),
             static_cast<std::size_t>(kReadChunk), limit - out.size()});
        char buffer[kReadChunk];
        const ssize_t n = ::recv(sock->socket, buffer, take, 0);
        if (n <= 0) {
            sock->Close();
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// Returns -1 for bad arguments, a closed socket or a peer close, which closes the socket. Returns
// 0 on timeout with the socket still open. Otherwise returns the number of bytes read, which is
// also placed in count. A negative waitSeconds means no wait here, not the default wait.
int CIPCSSocketClient::ReceiveWait(void* buffer, int size, int& count, int waitSeconds) {
    count = 0;
    if (!Usable() || !sock->Valid() || !buffer || size <= 0) return -1;
    if (sock->WaitForInput(waitSeconds)) return sock->Valid() ? 0 : -1;
    ssize_t n;
    do {
        n = ::recv(sock->socket, buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        sock->Close();
        return -1;
    }
    count = static_cast<int>(n);
    return count;
}

int CIPCSSocketClient::ReceiveWait(void* buffer, int size, int waitSeconds) {
    int count = 0;
    return ReceiveWait(buffer, size, count, waitSeconds);
}

int CIPCSSocketClient::ReceiveNoWait(void* buffer, int size, int& count) {
    return ReceiveWait(buffer, size, count, 0);
}

int CIPCSSocketClient::Receive(void* buffer, int size) {
    int count = 0;
    return ReceiveWait(buffer, size, count, 0);
}

// Discards input until kDrainWaitSeconds pass with nothing arriving, then returns the byte count
// still pending, which is 0 once the socket is closed.
int CIPCSSocketClient::Drain() {
    if (!Usable()) return 0;
    char buffer[kDrainChunk];
    while (sock->Valid() && !sock->WaitForInput(kDrainWaitSeconds)) {
        const ssize_t n = ::recv(sock->socket, buffer, sizeof buffer, 0);
        if (n <= 0) {
            sock->Close();
            break;
        }
    }
    return sock->Pending();
}

// Returns 1 with a byte, 0 on timeout or a passed deadline with the socket still open, and -1 on
// failure. When a deadline is set, each wait is cut to the time left: with waitSeconds 30 and 1200
// ms left, it waits at most 1200 ms.
int CIPCSSocketClient::ReadByte_(uint8_t& byte, int waitSeconds) {
    if (!sock->Valid()) return -1;
    int waitMs = Milliseconds(waitSeconds);
    if (deadline_ != Clock::time_point::max()) {
        // Within a deadline nothing more is read once it has passed, however bytes trickle in.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return 0;
        waitMs = static_cast<int>(std::min<int64_t>(waitMs, left));
    }
    if (sock->WaitForInputMs(waitMs)) return sock->Valid() ? 0 : -1;
    ssize_t n;
    do {
        n = ::recv(sock->socket, &byte, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        sock->Close();
        return -1;
    }
    return 1;
}

// The deadline bounds the whole line, not just each byte. It is reset to max afterwards, so later
// reads are not cut short.
std::string CIPCSSocketClient::ReceiveLineWithin_(int seconds, uint8_t endByte) {
    deadline_ = Clock::now() + std::chrono::seconds(std::max(seconds, 0));
    std::string line = ReceiveDelimited(seconds, FRAME_LINE, endByte, 0, false, {});
    deadline_ = Clock::time_point::max();
    return line;
}

// Reads up to endByte, keeping the start and end bytes in the result. When startByte is nonzero,
// bytes before it are skipped, except that one found in abortBytes is returned alone. A timeout,
// failure or overflow drops the partial text and returns empty. With dle set, the byte after a DLE
// never ends the frame.
std::string CIPCSSocketClient::ReadDelimited_(int waitSeconds, uint8_t endByte, uint8_t startByte, bool dle,
                                              const std::set<uint8_t>& abortBytes) {
    const int wait = Seconds(waitSeconds);
    std::string text;
    bool started = startByte == 0;
    bool escaped = false;
    bool atOnce = false;  // after a byte, the next is taken only when it is there at once
    std::size_t consumed = 0;
    for (;;) {
        uint8_t byte = 0;
        // The first byte gets the full wait. After a byte, the next read polls without waiting,
        // and if nothing is there the loop retries with the full wait. So a frame ends only after
        // a full wait passes with no byte, and total time is not bounded by that wait.
        const int rc = ReadByte_(byte, atOnce ? 0 : wait);
        if (rc < 0) return std::string();
        if (rc == 0) {
            if (!atOnce) return std::string();
            atOnce = false;
            continue;
        }
        // Skipped bytes count too, so a stream that never shows its start byte also closes the
        // socket after kMaxMessageBytes.
        if (++consumed > kMaxMessageBytes) {
            // A message without its end: what follows can no longer be framed.
            sock->Close();
            return std::string();
        }
        if (!started) {
            if (byte != startByte) {
                if (abortBytes.count(byte)) return std::string(1, static_cast<char>(byte));
                continue;
            }
            started = true;
            text += static_cast<char>(byte);
            atOnce = true;
            continue;
        }
        text += static_cast<char>(byte);
        atOnce = true;
        if (escaped) {
            escaped = false;
        } else if (dle && byte == kDLE) {
            escaped = true;
        } else if (byte == endByte) {
            return text;
        }
    }
}

// Reads until one of leads arrives and returns it in found. Returns false on timeout or failure,
// and closes the socket after kMaxMessageBytes bytes with no lead.
bool CIPCSSocketClient::SkipTo_(const std::set<uint8_t>& leads, int waitSeconds, uint8_t& found) {
    for (std::size_t skipped = 0; skipped < kMaxMessageBytes; ++skipped) {
        if (ReadByte_(found, waitSeconds) != 1) return false;
        if (leads.count(found)) return true;
    }
    sock->Close();
    return false;
}

// Applies only to a frame ending in ETX, which is then followed by one check byte. If that byte
// does not arrive, 0 is appended instead, so the frame still has a byte after ETX.
void CIPCSSocketClient::AppendCheckByte_(std::string& text, int waitSeconds) {
    if (text.empty() || static_cast<uint8_t>(text.back()) != kETX) return;
    uint8_t check = 0;
    if (ReadByte_(check, Seconds(waitSeconds)) != 1) check = 0;
    text += static_cast<char>(check);
}

// Succeeds only with all size bytes. Each recv gets its own full wait, so the total time can
// exceed waitSeconds.
bool CIPCSSocketClient::ReadExactly_(uint8_t* buffer, int size, int waitSeconds) {
    int got = 0;
    while (got < size) {
        if (!sock->Valid() || sock->WaitForInput(waitSeconds)) return false;
        ssize_t n;
        do {
            n = ::recv(sock->socket, buffer + got, static_cast<size_t>(size - got), 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            sock->Close();
            return false;
        }
        got += static_cast<int>(n);
    }
    return true;
}

// Returns at most what is pending right now, so the body can be shorter than length. Unread bytes
// stay in the socket for the next read.
std::string CIPCSSocketClient::ReadBody_(uint32_t length) {
    // Only what is here already: the announced length is never reserved up front.
    const std::size_t take = std::min<std::size_t>(length, static_cast<std::size_t>(sock->Pending()));
    std::string body(take, '\0');
    if (take == 0) return body;
    ssize_t n;
    do {
        n = ::recv(sock->socket, &body[0], take, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        sock->Close();
        return std::string();
    }
    body.resize(static_cast<std::size_t>(n));
    return body;
}

// Returns an empty string when the socket is closed or the frame is not completed in time.
// FRAME_LINE and unlisted modes fall to the default case with the caller's end and start bytes.
std::string CIPCSSocketClient::ReceiveDelimited(int waitSeconds, int mode, uint8_t endByte, uint8_t startByte,
                                                bool dle, const std::set<uint8_t>& abortBytes) {
    if (!sock || !sock->Valid()) return std::string();
    const int wait = Seconds(waitSeconds);
    switch (mode) {
    case FRAME_STX_ETX:
    case FRAME_STX_ETX_2:
        return ReadDelimited_(wait, kETX, kSTX, dle, abortBytes);
    case FRAME_STX_ETX_BCC:
    case FRAME_STX_ETX_BCC_2: {
        std::string text = ReadDelimited_(wait, kETX, kSTX, dle, abortBytes);
        AppendCheckByte_(text, wait);
        return text;
    }
    case FRAME_STX_ENQ_EOT: {
        // Skip to STX, '1' or EOT: the first two lead a frame, EOT stands alone.
        uint8_t first = 0;
        if (!SkipTo_({kSTX, '1', kEOT}, wait, first)) return std::string();
        const std::string lead(1, static_cast<char>(first));
        if (first == kEOT) return lead;
        // A frame led by STX ends at ETX and is followed by a check byte. A frame led by '1' ends
        // at ENQ and has none. For example, "1abc" plus ENQ is returned whole.
        std::string rest = ReadDelimited_(wait, first == kSTX ? kETX : kENQ, 0, dle, {});
        if (rest.empty()) return std::string();
        std::string text = lead + rest;
        if (first == kSTX) AppendCheckByte_(text, wait);
        return text;
    }
    // '1' and '2' lead frames that end at ETX. The other digits lead fixed-length frames: '3' and
    // '4' give 6 bytes in all, '5' and '6' give 5.
    case FRAME_DIGIT_LED: {
        uint8_t first = 0;
        if (!SkipTo_({'1', '2', '3', '4', '5', '6'}, wait, first)) return std::string();
        const std::string lead(1, static_cast<char>(first));
        if (first == '1' || first == '2') {
            std::string rest = ReadDelimited_(wait, kETX, 0, dle, {});
            return rest.empty() ? std::string() : lead + rest;
        }
        const int more = (first == '3' || first == '4') ? 5 : 4;
        uint8_t buffer[5];
        if (!ReadExactly_(buffer, more, wait)) return std::string();
        return lead + std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(more));
    }
    default:
        return ReadDelimited_(wait, endByte, startByte, dle, abortBytes);
    }
}

// Reads one byte. If it is a nonzero startByte, the frame through endByte is read. A DLE is
// returned with the byte after it when that byte arrives, and any other byte is returned alone.
std::string CIPCSSocketClient::ReceiveEscaped(int waitSeconds, uint8_t endByte, uint8_t startByte, bool dle) {
    if (!sock || !sock->Valid()) return std::string();
    const int wait = Seconds(waitSeconds);
    uint8_t byte = 0;
    if (ReadByte_(byte, wait) != 1) return std::string();
    if (byte == startByte && startByte != 0) {
        std::string rest = ReadDelimited_(wait, endByte, 0, dle, {});
        return rest.empty() ? std::string() : std::string(1, static_cast<char>(byte)) + rest;
    }
    std::string single(1, static_cast<char>(byte));
    if (byte == kDLE) {
        uint8_t next = 0;
        if (ReadByte_(next, wait) == 1) single += static_cast<char>(next);
    }
    return single;
}

// Returns kNotConfigured when the client is not usable. Returns 0 for a closed socket, a timeout
// or a rejected length. Otherwise returns the size of out.
int CIPCSSocketClient::ReceiveFramed(std::string& out, int waitSeconds, int mode, uint8_t endByte,
                                     uint8_t startByte, bool dle, const std::set<uint8_t>& abortBytes) {
    out.clear();
    if (!Usable()) return kNotConfigured;
    if (!sock->Valid()) return 0;
    if (mode == FRAME_LENGTH4 || mode == FRAME_LENGTH2) {
        const int size = mode == FRAME_LENGTH4 ? 4 : 2;
        // A 4-byte prefix uses kLength4WaitSeconds and ignores waitSeconds.
        const int wait = mode == FRAME_LENGTH4 ? kLength4WaitSeconds : Seconds(waitSeconds);
        uint8_t prefix[4] = {0, 0, 0, 0};
        if (!ReadExactly_(prefix, size, wait)) return 0;
        // The length is little-endian. The prefix bytes 05 01 00 00 give 261, and a 2-byte prefix
        // leaves the upper bytes 0.
        const uint32_t length = static_cast<uint32_t>(prefix[0]) | (static_cast<uint32_t>(prefix[1]) << 8) |
                                (static_cast<uint32_t>(prefix[2]) << 16) | (static_cast<uint32_t>(prefix[3]) << 24);
        // A zero length is rejected, and a 4-byte length above kMaxLength4 is too; the body is
        // still left unread in the socket.
        if (length == 0 || (mode == FRAME_LENGTH4 && length > kMaxLength4)) return 0;
        out = ReadBody_(length);
        return static_cast<int>(out.size());
    }
    out = ReceiveDelimited(waitSeconds, mode, endByte, startByte, dle, abortBytes);
    return static_cast<int>(out.size());
}

int CIPCSSocketClient::Send(const void* data, int length) {
    if (!Usable()) return kNotConfigured;
    return sock->Send(data, length);
}

// Sizes beyond int are refused, because Send takes an int length.
int CIPCSSocketClient::SendString(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return -1;
    return Send(text.data(), static_cast<int>(text.size()));
}

// Adds a little-endian length prefix: 300 in FRAME_LENGTH2 gives 2C 01 before the data. A 2-byte
// prefix refuses lengths above 65535, and other modes send the data with no prefix.
int CIPCSSocketClient::SendPrefixed(const void* data, int length, int mode) {
    if (!Usable() || !data || length <= 0) return -1;
    std::string frame;
    const uint32_t n = static_cast<uint32_t>(length);
    if (mode == FRAME_LENGTH4) {
        for (int i = 0; i < 4; ++i) frame += static_cast<char>((n >> (8 * i)) & 0xFF);
    } else if (mode == FRAME_LENGTH2) {
        if (n > 0xFFFF) return -1;
        frame += static_cast<char>(n & 0xFF);
        frame += static_cast<char>((n >> 8) & 0xFF);
    }
    frame.append(static_cast<const char*>(data), static_cast<std::size_t>(length));
    return SendString(frame);
}

int CIPCSSocketClient::SendFramed(const std::string& text, int mode) {
    if (mode == FRAME_LINE) {
        // CRLF is added only when the text contains none anywhere, so "a\r\nb" is sent unchanged
        // without a trailing CRLF.
        if (text.find("\r\n") != std::string::npos) return SendString(text);
        return SendString(text + "\r\n");
    }
    if (mode == FRAME_LENGTH4 || mode == FRAME_LENGTH2) {
        if (text.size() > static_cast<std::size_t>(INT_MAX)) return -1;
        return SendPrefixed(text.data(), static_cast<int>(text.size()), mode);
    }
    return SendString(text);
}

}  // namespace IPCS

namespace PELMORA {

namespace {

constexpr int32_t kTagResult = 4024;
constexpr int kResultFailed = 6;
// One reply wait shared by every CSDKIPCS in the process. It is atomic so it can be set from any
// thread.
std::atomic<int> g_replyWaitSeconds{30};

}  // namespace

CSDKIPCS::~CSDKIPCS() = default;

// A host and port that PLUTIL::PeerSkipped reports is refused with -1, without trying to connect.
int CSDKIPCS::Connect() {
    Close();
    // A peer that kept silent before is not waited for again, when the program asked so.
    if (PLUTIL::PeerSkipped(host + ":" + std::to_string(port))) return -1;
    return CIPCSSocketClient::Connect();
}

int CSDKIPCS::ReplyWaitSeconds() { return g_replyWaitSeconds.load(); }

// Negative values are clamped to 0.
void CSDKIPCS::SetReplyWaitSeconds(int seconds) { g_replyWaitSeconds.store(std::max(seconds, 0)); }

// Sends the serialized message, then waits up to ReplyWaitSeconds for one newline-ended line and
// returns its result tag. Any failure gives kResultFailed. The send's return is not checked: a
// failed send closes the socket, so the empty reply is not noted as silence.
int CSDKIPCS::Request(PLUTIL::TagTextMessage& message, PLUTIL::TagMessage& reply) {
    if (!IsConnected()) return kResultFailed;
    const char* text = message.SerializeText();
    if (!text) return kResultFailed;
    SendString(text);
    const std::string line = ReceiveLineWithin_(ReplyWaitSeconds(), '\n');
    if (line.empty()) {
        // Still connected: the peer took the request and gave no reply line in time.
        if (IsConnected())
            PLUTIL::NotePeerSilent(host + ":" + std::to_string(port),
                                   "no reply within " + std::to_string(ReplyWaitSeconds()) + " s");
        return kResultFailed;
    }
    // The reply line is parsed into a tag message and copied into the caller's reply before the
    // result tag is read.
    PLUTIL::TagTextMessage parsed(line);
    reply = parsed;
    const PLUTIL::TagValue result = reply.GetTag(kTagResult);
    switch (result.GetKind()) {
    case PLUTIL::TVK_INT:
    case PLUTIL::TVK_UINT:
    case PLUTIL::TVK_LONG:
    case PLUTIL::TVK_ULONG:
        // Numeric result kinds are cut to 32 bits.
        return static_cast<int32_t>(result.RawValue());
    // A text result is parsed as unsigned, with kResultFailed as the fallback.
    case PLUTIL::TVK_STRING:
        // An empty value carries no result.
        return result.GetSize() == 0 ? kResultFailed : result.AsUInt(kResultFailed);
    default:
        return kResultFailed;
    }
}

// The host comes from the "HostelHost" setting, which defaults to the loopback address.
CHostelIPCS::CHostelIPCS(int portNumber)
    : CSDKIPCS(PLATFORM::StandInSetting("HostelHost", "127.0.0.1"), portNumber) {}

// The client name is ignored, and reopening drops any current connection first.
int CHostelIPCS::Open(const std::string& /*clientName*/) {
    Close();
    return Connect();
}

// The port is the base port setting plus the server number: base 10100 and server 3 give 10103. A
// sum outside int gives -1, which Connect then refuses along with anything outside 1 to 65535.
int HostelPort(int serverNumber) {
    const int64_t port = static_cast<int64_t>(PLATFORM::StandInSettingInt("HostelBasePort", 10100)) + serverNumber;
    return port < INT_MIN || port > INT_MAX ? -1 : static_cast<int>(port);
}

}  // namespace PELMORA
