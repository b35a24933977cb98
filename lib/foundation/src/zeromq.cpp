// PUSH sockets to the local activity collector on libzmq 4.3.
#include "foundation/zeromq.h"

#include <zmq.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "globals_internal.h"
#include "platform/settings.h"

namespace PLUTIL {
namespace ZEROMQ {

const char* const kNoErrorText = "None";
const char* const kLocalHost = "127.0.0.1";

namespace {

// Plain process-wide counters and the context handle: trivially destructible, so they stay
// valid whatever the order of static destruction.
std::atomic<void*> g_context{nullptr};
std::atomic<int32_t> g_contextUsers{0};
std::atomic<int32_t> g_openSockets{0};
std::atomic<int32_t> g_serviceUsers{0};

// The destructor waits only this long for the context guard. If the wait times out, the user count
// still drops, but the context is left alive for a later user or Open to end.
constexpr uint32_t kContextGuardWaitMs = 50;

bool IsLoopbackEndpoint(const std::string& endpoint) {
    if (endpoint.compare(0, 6, "ipc://") == 0) return endpoint.size() > 6;
    if (endpoint.compare(0, 6, "tcp://") != 0) return false;
    std::string rest = endpoint.substr(6);
    // rfind takes the last colon, so the port is everything after it. A host that itself holds a
    // colon leaves characters that fail the digit-and-dot check below.
    std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon + 1 >= rest.size()) return false;
    std::string host = rest.substr(0, colon);
    std::string port = rest.substr(colon + 1);
    // The port is checked for digits before std::stoi sees it, so stoi is never given non-numeric
    // text. An empty port was already ruled out by the colon + 1 >= size test.
    for (char c : port)
        if (c < '0' || c > '9') return false;
    // The library would cut a larger port to 16 bits and reach another one.
    if (port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535) return false;
    if (host == "localhost") return true;
    // 127.a.b.c with decimal parts 0..255 (no signs or blanks, which the scan would accept).
    for (char c : host)
        if ((c < '0' || c > '9') && c != '.') return false;
    unsigned parts[4];
    char tail = 0;
    // The trailing %c catches anything after the fourth part. "127.0.0.1." converts five items and
    // fails, and so does a short form such as "127.1", which converts only two.
    if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &tail) != 4)
        return false;
    for (unsigned p : parts)
        if (p > 255) return false;
    // Only the first part is compared, so every 127.a.b.c address counts as local.
    return parts[0] == 127;
}

int32_t ErrorNumber() { return zmq_errno(); }

}  // namespace

std::string MakeEndpoint(const std::string& host) {
    return "tcp://" + host + ":" + std::to_string(kCollectorPort);
}

std::string CollectorEndpoint() {
    // The fallback is also returned when the ActivityEndpoint setting fails IsLoopbackEndpoint, so
    // the result is always an ipc endpoint or a local tcp one.
    std::string fallback = MakeEndpoint(kLocalHost);
    std::string endpoint = PLATFORM::StandInSetting("ActivityEndpoint", fallback);
    return IsLoopbackEndpoint(endpoint) ? endpoint : fallback;
}

// Puts kind and id before payload, each followed by a tilde, with a space after the id. zeroFill
// pads with zeros, otherwise with spaces. For example, kind 3 and id 42 give "03~000042~ " or " 3~
// 42~ ". Wider values print in full.
std::string FormatPushMessage(int kind, int64_t id, bool zeroFill, const std::string& payload) {
    char prefix[48];
    int n = std::snprintf(prefix, sizeof prefix, zeroFill ? "%02d~%06lld~ " : "%2d~%6lld~ ", kind,
                          static_cast<long long>(id));
    // If snprintf fails, n is negative and the message is the payload alone.
    std::string message(prefix, n > 0 ? static_cast<size_t>(n) : 0);
    message += payload;
    return message;
}

// ---- ZContext ----------------------------------------------------------------------------

ZContext::ZContext(bool create) {
    // Without globals there is no guard to take, so only the count changes and no context is
    // created.
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) {
        ++g_contextUsers;
        return;
    }
    detail::MutexGuard guard(globals->contextGuard, detail::kWaitForever);
    // before is the count without this user. A context is made only by the first user of a process
    // that has none, and only if the guard was actually taken.
    int32_t before = g_contextUsers++;
    if (create && before == 0 && g_context.load() == nullptr && guard.locked()) {
        void* context = zmq_ctx_new();
        // A failed zmq_ctx_new stores nullptr, so Exists stays false and later opens fail.
        if (context) zmq_ctx_set(context, ZMQ_IO_THREADS, 1);
        g_context.store(context);
    }
}

ZContext::~ZContext() {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) {
        --g_contextUsers;
        return;
    }
    // Counting, the open-socket check and taking the context happen under one guard, so no
    // socket can be created on a context that is being terminated. The termination itself
    // (which may wait for lingering messages) runs after the guard is released.
    void* ending = nullptr;
    {
        // If this guard wait times out, the context is not taken even when this was the last user.
        detail::MutexGuard guard(globals->contextGuard, kContextGuardWaitMs);
        int32_t left = --g_contextUsers;
        if (left == 0 && guard.locked() && g_openSockets.load() == 0) ending = g_context.exchange(nullptr);
    }
    // zmq_ctx_term blocks until every socket on the context is closed and lingering messages are
    // sent or time out. That is why it runs after the guard is released.
    if (ending) zmq_ctx_term(ending);
}

// These are unguarded snapshots, and another thread may change them right after the read.
bool ZContext::Exists() { return g_context.load() != nullptr; }
int32_t ZContext::Users() { return g_contextUsers.load(); }
int32_t ZContext::OpenSockets() { return g_openSockets.load(); }

// ---- ZBase -------------------------------------------------------------------------------

ZBase::ZBase() : lastErrorText_(kNoErrorText) {}

// ReleaseBuffer runs first, then CloseSocket. CloseSocket also lowers g_openSockets, which must
// reach zero before any user can terminate the context.
ZBase::~ZBase() {
    ReleaseBuffer();
    CloseSocket();
}

// After this, the pointer the last Receive returned no longer points to the message. Every Receive
// and Open calls this first.
void ZBase::ReleaseBuffer() {
    std::free(receiveBuffer_);
    receiveBuffer_ = nullptr;
    receiveLength_ = 0;
}

bool ZBase::IsOpen() const { return socket_ != nullptr; }

// Must follow the failing library call directly, before anything else can change errno.
void ZBase::RecordError() {
    lastError_ = ErrorNumber();
    lastErrorText_ = zmq_strerror(lastError_);
}

// zmq_setsockopt returns 0 or -1, so any nonzero rc is taken as a failure.
void ZBase::RecordResult(int rc) {
    // errno is only meaningful after a failure; a call that succeeded leaves no error.
    if (rc == 0) ClearError();
    else RecordError();
}

void ZBase::ClearError() {
    lastError_ = 0;
    lastErrorText_ = kNoErrorText;
}

// Does nothing when no socket is open. The count therefore drops only for a socket that was
// counted, and callers may call it unconditionally.
void ZBase::CloseSocket() {
    if (!socket_) return;
    zmq_close(socket_);
    socket_ = nullptr;
    --g_openSockets;
}

// Negative values and a missing socket return early. The outcome of zmq_setsockopt is not recorded
// in the error fields.
void ZBase::SetLinger(int32_t milliseconds) {
    if (milliseconds < 0 || !socket_) return;
    int value = milliseconds;
    zmq_setsockopt(socket_, ZMQ_LINGER, &value, sizeof value);
}

void ZBase::SetHighWaterMark(int32_t count) {
    // The old ZMQ_HWM is the send high-water mark of a PUSH socket.
    int value = count;
    RecordResult(zmq_setsockopt(socket_, ZMQ_SNDHWM, &value, sizeof value));
}

// Receive calls this only when the requested time-out differs from receiveTimeout_. The libzmq
// value -1 waits forever, and 0 returns at once.
void ZBase::SetReceiveTimeout(int32_t milliseconds) {
    int value = milliseconds;
    RecordResult(zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &value, sizeof value));
}

void ZBase::SetSendTimeout(int32_t milliseconds) {
    int value = milliseconds;
    RecordResult(zmq_setsockopt(socket_, ZMQ_SNDTIMEO, &value, sizeof value));
}

// Opens a socket of socketType on the shared context and connects or binds it. Returns 0, or -1
// with the error recorded. Without globals it fails with EFAULT before touching the current
// socket.
int ZBase::Open(const std::string& endpoint, int socketType, bool connect) {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) {
        errno = EFAULT;
        lastError_ = EFAULT;
        lastErrorText_ = zmq_strerror(EFAULT);
        return -1;
    }
    ReleaseBuffer();
    CloseSocket();   // a socket opened again replaces the one it had
    // Becoming a user, creating the socket and counting it happen under the context guard.
    int result = -1;
    void* ending = nullptr;
    {
        detail::MutexGuard guard(globals->contextGuard, detail::kWaitForever);
        // Being a user for the whole open keeps a ZContext destructor from terminating the context
        // between loading it and creating the socket.
        ++g_contextUsers;
        // Open never creates a context. With none, or without the guard, zmq_socket gets a null
        // context and fails, and that error is recorded.
        void* context = guard.locked() ? g_context.load() : nullptr;
        socket_ = zmq_socket(context, socketType);
        if (!socket_) {
            RecordError();
        } else {
            result = connect ? zmq_connect(socket_, endpoint.c_str())
                             : zmq_bind(socket_, endpoint.c_str());
            if (result != 0) {
                RecordError();
                ReleaseBuffer();
                // The failed socket is closed with zmq_close, not CloseSocket. It was never
                // counted in g_openSockets, so CloseSocket's decrement would be wrong.
                zmq_close(socket_);
                socket_ = nullptr;
            } else {
                // Only connected sockets get kConnectLingerMs, which bounds how long closing one
                // waits for unsent messages. Bound sockets keep the library default.
                if (connect) SetLinger(kConnectLingerMs);
                ++g_openSockets;
            }
        }
        // Stop being a user: the last one terminates a context that a creating user left
        // behind, once no socket is open.
        if (--g_contextUsers == 0 && guard.locked() && g_openSockets.load() == 0)
            ending = g_context.exchange(nullptr);
    }
    if (ending) zmq_ctx_term(ending);
    // Runs outside the guard, once the socket is open. Its outcome replaces the error fields but
    // not the returned 0.
    if (result == 0) SetHighWaterMark(kHighWaterMark);
    return result;
}

int ZBase::Bind(const std::string& endpoint, int socketType) { return Open(endpoint, socketType, false); }

int ZBase::Connect(const std::string& endpoint, int socketType) {
    ClearError();
    return Open(endpoint, socketType, true);
}

// Sends a copy of bytes without blocking. EAGAIN, such as a full queue, returns -1 with a cleared
// error and the message dropped. EFAULT, ENOTSOCK and ETERM close the socket. Other errors are
// recorded and the socket is kept.
int ZBase::Send(const void* bytes, size_t length, bool more) {
    ClearError();
    if (!socket_) return -1;
    zmq_msg_t message;
    zmq_msg_init_size(&message, length);
    if (length) std::memcpy(zmq_msg_data(&message), bytes, length);
    int rc = zmq_msg_send(&message, socket_, ZMQ_DONTWAIT | (more ? ZMQ_SNDMORE : 0));
    int error = rc < 0 ? ErrorNumber() : 0;
    if (rc < 0) {
        if (error == EAGAIN) {
            ClearError();
        } else {
            RecordError();
            if (error == EFAULT || error == ENOTSOCK || error == ETERM) {
                ReleaseBuffer();
                CloseSocket();
            }
        }
    }
    // A failed zmq_msg_send leaves the message with the caller, so it must be closed on both
    // paths.
    zmq_msg_close(&message);
    return rc < 0 ? -1 : 0;
}

// Every failure, EAGAIN included, records the error and closes the socket. ZPushService::Send
// erases the endpoint on this -1, so its next send connects afresh.
int ZBase::Send(const std::string& text, bool more) {
    ClearError();
    if (!socket_) return -1;
    zmq_msg_t message;
    zmq_msg_init_size(&message, text.size());
    if (!text.empty()) std::memcpy(zmq_msg_data(&message), text.data(), text.size());
    int rc = zmq_msg_send(&message, socket_, ZMQ_DONTWAIT | (more ? ZMQ_SNDMORE : 0));
    if (rc < 0) {
        ReleaseBuffer();
        RecordError();
        CloseSocket();
    }
    zmq_msg_close(&message);
    return rc < 0 ? -1 : 0;
}

// Waits up to milliseconds for one message part. Returns a NUL-terminated copy that lasts until
// the next ReleaseBuffer, Receive, Open or destruction, and sets length. On time-out, failure, or
// with no socket, returns nullptr.
const char* ZBase::Receive(size_t& length, int32_t milliseconds) {
    ClearError();
    ReleaseBuffer();
    length = 0;
    if (!socket_) {
        // With no socket the call still sleeps like a timed-out receive, so a polling loop around
        // it does not spin. lastError_ becomes -1 while lastErrorText_ stays kNoErrorText.
        lastError_ = -1;
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return nullptr;
    }
    if (milliseconds != receiveTimeout_) {
        receiveTimeout_ = milliseconds;
        SetReceiveTimeout(milliseconds);
    }
    zmq_msg_t message;
    zmq_msg_init(&message);
    int rc = zmq_msg_recv(&message, socket_, 0);
    if (rc < 0) {
        int error = ErrorNumber();
        RecordError();
        if (error == EAGAIN) ClearError();
        else if (error == EFAULT || error == ENOTSOCK || error == ETERM) CloseSocket();
        zmq_msg_close(&message);
        return nullptr;
    }
    receiveLength_ = zmq_msg_size(&message);
    // The extra byte holds a terminator so text can be used as a C string. If malloc fails, the
    // message is lost and nullptr is returned with no error set.
    receiveBuffer_ = static_cast<char*>(std::malloc(receiveLength_ + 1));
    if (receiveBuffer_) {
        if (receiveLength_) std::memcpy(receiveBuffer_, zmq_msg_data(&message), receiveLength_);
        receiveBuffer_[receiveLength_] = '\0';
        length = receiveLength_;
    } else {
        receiveLength_ = 0;
    }
    zmq_msg_close(&message);
    return receiveBuffer_;
}

// An empty result may mean no message or an empty one. The pointer form tells the two apart.
std::string ZBase::Receive(int32_t milliseconds) {
    size_t length = 0;
    const char* bytes = Receive(length, milliseconds);
    std::string text = bytes ? std::string(bytes, length) : std::string();
    ReleaseBuffer();
    return text;
}

// ---- ZPush -------------------------------------------------------------------------------

int ZPush::Bind(const std::string& endpoint) { return ZBase::Bind(endpoint, ZMQ_PUSH); }

int ZPush::Connect(const std::string& endpoint) { return ZBase::Connect(endpoint, ZMQ_PUSH); }

// Returning early keeps the recorded error of the failure that closed the socket, because
// ZBase::Send would clear it first.
int ZPush::Send(const std::string& text) {
    if (!IsOpen()) return -1;
    return ZBase::Send(text, false);
}

// ---- ZPushService ------------------------------------------------------------------------

ZPushService::ZPushServiceSocket::~ZPushServiceSocket() { Close(); }

// Only the first Connect opens the socket, and later calls just add a use and return 0. If that
// first connect fails, useCount_ still stays raised.
int ZPushService::ZPushServiceSocket::Connect(const std::string& endpoint) {
    if (useCount_++ > 0) return 0;
    return ZPush::Connect(endpoint);
}

int ZPushService::ZPushServiceSocket::Send(const std::string& text) { return ZPush::Send(text); }

// The socket closes only on the last use. Extra calls hold the count at zero. The destructor calls
// this too.
void ZPushService::ZPushServiceSocket::Close() {
    if (--useCount_ <= 0) {
        useCount_ = 0;
        ReleaseBuffer();
        CloseSocket();
    }
}

ZPushService::ZPushService() { ++g_serviceUsers; }

// Only the last ZPushService closes the shared sockets. Each gets one Close here. The sockets are
// then destroyed by clear, and the base destructors close any socket still open.
ZPushService::~ZPushService() {
    if (--g_serviceUsers != 0) return;
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    if (!guard.locked()) return;
    for (auto& entry : globals->endpoints) entry.second->Close();
    globals->endpoints.clear();
}

// A known endpoint just gains a use. A new one enters the map only after a successful connect.
int ZPushService::Connect(const std::string& endpoint) {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return -1;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    if (!guard.locked()) return -1;
    auto found = globals->endpoints.find(endpoint);
    if (found != globals->endpoints.end()) return found->second->Connect(endpoint);
    auto socket = std::make_unique<ZPushServiceSocket>();
    int result = socket->Connect(endpoint);
    if (result == 0) globals->endpoints.emplace(endpoint, std::move(socket));
    return result;
}

void ZPushService::SetLinger(const std::string& endpoint, int32_t milliseconds) {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals || milliseconds < 0) return;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    if (!guard.locked()) return;
    auto found = globals->endpoints.find(endpoint);
    if (found != globals->endpoints.end()) found->second->SetLinger(milliseconds);
}

void ZPushService::Send(const std::string& endpoint, const std::string& text) {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return;
    // Without a context no socket can be made (lodgefeed, sockprobe): nothing to try.
    if (g_context.load() == nullptr) return;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    if (!guard.locked()) return;
    auto found = globals->endpoints.find(endpoint);
    // Unknown endpoints are connected on their first send. If the connect or the first send fails,
    // the unique_ptr destroys the socket, and the next call tries again.
    if (found == globals->endpoints.end()) {
        auto socket = std::make_unique<ZPushServiceSocket>();
        if (socket->Connect(endpoint) != 0) return;
        if (socket->Send(text) != 0) return;   // the socket is closed and dropped
        globals->endpoints.emplace(endpoint, std::move(socket));
        return;
    }
    // A failed send has already closed the socket. Erasing the entry drops it, so the next Send
    // reconnects, and this message is lost.
    if (found->second->Send(text) != 0) globals->endpoints.erase(found);
}

// Removes the entry whatever its use count. Close lowers the count once, and erase destroys the
// socket.
void ZPushService::Close(const std::string& endpoint) {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    if (!guard.locked()) return;
    auto found = globals->endpoints.find(endpoint);
    if (found == globals->endpoints.end()) return;
    found->second->Close();
    globals->endpoints.erase(found);
}

size_t ZPushService::SocketCount() {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return 0;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    return globals->endpoints.size();
}

bool ZPushService::HasSocket(const std::string& endpoint) {
    detail::FoundationGlobals* globals = detail::Globals();
    if (!globals) return false;
    detail::MutexGuard guard(globals->serviceMutex, detail::kWaitForever);
    return globals->endpoints.count(endpoint) != 0;
}

int32_t ZPushService::Users() { return g_serviceUsers.load(); }

}  // namespace ZEROMQ
}  // namespace PLUTIL
