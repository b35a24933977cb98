#pragma once
// One-way pushes of short texts to the local activity collector over ZeroMQ.
//
// ZContext is the process's one context (reference counted); ZBase/ZPush wrap a socket with its
// last error; ZPushService keeps one shared PUSH socket per endpoint. Sends never block: a socket
// whose send fails is dropped and the next send to that endpoint connects a new one. This layer
// never logs.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace PLUTIL {
namespace ZEROMQ {

// Last error text of a socket without error.
extern const char* const kNoErrorText;       // "None"
// Host of the local services and the collector's port.
extern const char* const kLocalHost;         // "127.0.0.1"
constexpr int kCollectorPort = 10001;
constexpr int kHighWaterMark = 500;
constexpr int kConnectLingerMs = 30000;

// Kinds of push message.
enum PushKind : int { kPushDisplay = 0, kPushEvent = 1, kPushTrace = 3 };

// "tcp://" + host + ":" + 10001.
std::string MakeEndpoint(const std::string& host);

// The collector endpoint in use: the [Stand-in] setting "ActivityEndpoint", default
// MakeEndpoint("127.0.0.1"). Only loopback endpoints are taken (tcp:// on 127.x.x.x or
// "localhost" with a port from 1 to 65535, or ipc://); any other value falls back to the default.
std::string CollectorEndpoint();

// A process-wide context user. A creating user makes the context (1 I/O thread) when none exists;
// a plain user only counts. The last user to go terminates the context, but only while no
// socket is open.
class ZContext {
public:
    explicit ZContext(bool create = false);
    virtual ~ZContext();
    ZContext(const ZContext&) = delete;
    ZContext& operator=(const ZContext&) = delete;

    // Inspection (tests, diagnostics).
    static bool Exists();
    static int32_t Users();
    static int32_t OpenSockets();
};

// A socket with its last error.
class ZBase {
public:
    ZBase();
    virtual ~ZBase();
    ZBase(const ZBase&) = delete;
    ZBase& operator=(const ZBase&) = delete;

    virtual void ReleaseBuffer();
    virtual bool IsOpen() const;
    virtual void SetLinger(int32_t milliseconds);
    virtual void SetHighWaterMark(int32_t count);
    virtual void SetReceiveTimeout(int32_t milliseconds);
    // Bytes received into the receive buffer (valid until ReleaseBuffer or the next receive).
    virtual const char* Receive(size_t& length, int32_t milliseconds);
    virtual std::string Receive(int32_t milliseconds);
    virtual int Send(const void* bytes, size_t length, bool more);
    virtual int Send(const std::string& text, bool more);
    virtual void SetSendTimeout(int32_t milliseconds);

    int32_t GetLastError() const { return lastError_; }
    const std::string& GetLastErrorText() const { return lastErrorText_; }

protected:
    // 0 on success; -1 (or the bind/connect result) on failure.
    int Bind(const std::string& endpoint, int socketType);
    int Connect(const std::string& endpoint, int socketType);
    void CloseSocket();
    void RecordError();
    void RecordResult(int rc);
    void ClearError();

private:
    int Open(const std::string& endpoint, int socketType, bool connect);

    int32_t lastError_ = 0;
    std::string lastErrorText_;
    void* socket_ = nullptr;
    int32_t receiveTimeout_ = 0;
    char* receiveBuffer_ = nullptr;
    size_t receiveLength_ = 0;
};

// A PUSH socket.
class ZPush : public ZBase {
public:
    ZPush() = default;
    ~ZPush() override = default;
    using ZBase::Send;
    virtual int Bind(const std::string& endpoint);
    virtual int Connect(const std::string& endpoint);
    virtual int Send(const std::string& text);
};

// The process-wide map of shared PUSH sockets by endpoint.
class ZPushService {
public:
    // A PUSH socket shared by the users of one endpoint.
    class ZPushServiceSocket : public ZPush {
    public:
        ZPushServiceSocket() = default;
        ~ZPushServiceSocket() override;
        // Counted: the first use connects, later uses only count (and return 0).
        int Connect(const std::string& endpoint) override;
        int Send(const std::string& text) override;
        using ZPush::Send;
        // Counted: the socket closes when the last use goes.
        virtual void Close();
        int32_t UseCount() const { return useCount_.load(); }

    private:
        std::atomic<int32_t> useCount_{0};
    };

    ZPushService();
    virtual ~ZPushService();
    ZPushService(const ZPushService&) = delete;
    ZPushService& operator=(const ZPushService&) = delete;

    virtual int Connect(const std::string& endpoint);
    virtual void SetLinger(const std::string& endpoint, int32_t milliseconds);
    // Sends text as one message; connects the endpoint's socket first when it has none.
    void Send(const std::string& endpoint, const std::string& text);
    void Close(const std::string& endpoint);

    // Inspection (tests, diagnostics).
    static size_t SocketCount();
    static bool HasSocket(const std::string& endpoint);
    static int32_t Users();
};

// The push message: kind right-aligned in 2 columns, "~", id right-aligned in 6 columns, "~",
// " ", payload. zeroFill pads with zeros (activity reports), otherwise with blanks (trace lines).
std::string FormatPushMessage(int kind, int64_t id, bool zeroFill, const std::string& payload);

}  // namespace ZEROMQ
}  // namespace PLUTIL
