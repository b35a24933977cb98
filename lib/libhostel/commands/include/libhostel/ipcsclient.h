#pragma once
// Blocking TCP client of the product's socket services with its framing modes, and the
// request/reply client of a local hospitality server (one text line out, one line back).
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "foundation/tagmessage.h"
#include "foundation/tagtextmessage.h"

namespace IPCS {

// Framing modes of ReceiveFramed, ReceiveDelimited and SendFramed.
enum FrameMode : int32_t {
    FRAME_LINE = 1,
    FRAME_LENGTH4 = 3,
    FRAME_STX_ETX = 8,
    FRAME_STX_ETX_2 = 9,
    FRAME_STX_ETX_BCC = 10,
    FRAME_STX_ETX_BCC_2 = 11,
    FRAME_STX_ENQ_EOT = 14,
    FRAME_DIGIT_LED = 15,
    FRAME_LENGTH2 = 16,
};

constexpr uint8_t kSTX = 0x02;
constexpr uint8_t kETX = 0x03;
constexpr uint8_t kEOT = 0x04;
constexpr uint8_t kENQ = 0x05;
constexpr uint8_t kDLE = 0x10;

constexpr int kSendChunk = 512;
constexpr int kReadChunk = 1024;
constexpr int kDrainChunk = 255;
constexpr int kSendWaitSeconds = 10;
constexpr int kConnectWaitSeconds = 10;
constexpr int kDrainWaitSeconds = 2;
constexpr int kLength4WaitSeconds = 20;
constexpr int kDefaultWaitSeconds = 300;        // a negative wait
constexpr uint32_t kMaxLength4 = 19999999;      // largest body a 4-byte length may announce
// Most bytes one receive takes from a peer: a message that has not ended by then is dropped.
constexpr std::size_t kMaxMessageBytes = 64 * 1024;

// A socket and the primitives every operation uses.
class SockBase {
public:
    int socket = -1;
    sockaddr_in address{};
    int chunkSize = kReadChunk;
    bool closeOnDestroy = true;

    SockBase() = default;
    SockBase(const SockBase&) = delete;
    SockBase& operator=(const SockBase&) = delete;
    virtual ~SockBase();

    bool Valid() const { return socket >= 0; }
    // A zero-length send, then the socket is closed and marked invalid.
    void Close();
    // True when nothing is readable within the whole seconds (0: poll). A closed socket gives
    // true at once; a wait error closes the socket and gives true.
    bool WaitForInput(int seconds);
    // The same in milliseconds.
    bool WaitForInputMs(int ms);
    // Bytes readable now (0 when none or on failure).
    int Pending() const;
    // 0 when closed or not writable within 10 s; -1 (socket closed) when a chunk fails; the
    // length when everything went out in chunks of at most 512 bytes.
    int Send(const void* data, int length);
};

class SockClient : public SockBase {};

class CIPCSSocketClient {
public:
    std::string host;
    int port = 0;
    std::unique_ptr<SockBase> sock;

    CIPCSSocketClient();
    CIPCSSocketClient(const std::string& hostName, int portNumber);
    CIPCSSocketClient(const CIPCSSocketClient&) = delete;
    CIPCSSocketClient& operator=(const CIPCSSocketClient&) = delete;
    virtual ~CIPCSSocketClient();

    virtual bool IsConnected() const;
    // 0 connected; -1 no host, a port outside 1 to 65535, no address or refused. A socket that
    // cannot be created gives 0 and leaves the client unconnected.
    virtual int Connect();
    virtual void Close();
    // What is pending now (waiting once up to waitSeconds when nothing is); maxLength -1: all.
    virtual std::string ReadAvailable(int maxLength, int waitSeconds);
    // At most size bytes if some are readable now: their count, 0 when none, -1 when the
    // connection failed or the peer closed it (the socket is then closed).
    virtual int ReceiveNoWait(void* buffer, int size, int& count);
    virtual int Receive(void* buffer, int size);
    // Discards input while more arrives within 2 s; the bytes still pending.
    virtual int Drain();
    virtual int ReceiveWait(void* buffer, int size, int& count, int waitSeconds);
    virtual int ReceiveWait(void* buffer, int size, int waitSeconds);
    // One frame of the mode into out; its length (0 when nothing came).
    virtual int ReceiveFramed(std::string& out, int waitSeconds, int mode, uint8_t endByte, uint8_t startByte,
                              bool dle, const std::set<uint8_t>& abortBytes);
    // One frame of the mode; empty when nothing whole came in time.
    virtual std::string ReceiveDelimited(int waitSeconds, int mode, uint8_t endByte, uint8_t startByte, bool dle,
                                         const std::set<uint8_t>& abortBytes);
    // A frame, or outside one a DLE pair or any other single byte.
    virtual std::string ReceiveEscaped(int waitSeconds, uint8_t endByte, uint8_t startByte, bool dle);
    virtual int SendString(const std::string& text);
    virtual int Send(const void* data, int length);
    // Mode 3: 4-byte little-endian length first; mode 16: 2-byte. Empty data gives -1.
    virtual int SendPrefixed(const void* data, int length, int mode);
    // Mode 1: the text and CR LF unless it holds CR LF; 3 and 16 length-prefixed; else as is.
    virtual int SendFramed(const std::string& text, int mode);

protected:
    using Clock = std::chrono::steady_clock;

    bool Usable() const { return sock && !host.empty(); }
    // One line (up to endByte) that must end within seconds from now, however its bytes trickle
    // in; empty when it did not.
    std::string ReceiveLineWithin_(int seconds, uint8_t endByte);

private:
    // One byte: 1 read, 0 none within the wait, -1 failed or closed (socket closed).
    int ReadByte_(uint8_t& byte, int waitSeconds);
    // The delimited reader; every byte counts against kMaxMessageBytes.
    std::string ReadDelimited_(int waitSeconds, uint8_t endByte, uint8_t startByte, bool dle,
                               const std::set<uint8_t>& abortBytes);
    // Skips bytes up to one of leads (counted against kMaxMessageBytes); false when none came.
    bool SkipTo_(const std::set<uint8_t>& leads, int waitSeconds, uint8_t& found);
    // Appends the block check byte after an ETX (a NUL when it does not come).
    void AppendCheckByte_(std::string& text, int waitSeconds);
    // Exactly size bytes within the wait; false when they did not all come.
    bool ReadExactly_(uint8_t* buffer, int size, int waitSeconds);
    // Up to length bytes of what is readable now.
    std::string ReadBody_(uint32_t length);

    // While ReceiveLineWithin_ reads: no byte is read after this time.
    Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace IPCS

namespace PELMORA {

// Request/reply over one line of text per message.
class CSDKIPCS : public IPCS::CIPCSSocketClient {
public:
    std::string serviceName;

    CSDKIPCS() = default;
    CSDKIPCS(const std::string& hostName, int portNumber) : CIPCSSocketClient(hostName, portNumber) {}
    ~CSDKIPCS() override;

    // Closes any open socket, then connects.
    int Connect() override;
    // Sends the message's text form and reads one reply line into reply. The reply's tag 4024
    // (6 when the client is not connected, the whole line did not come within the reply wait,
    // or the tag is missing).
    int Request(PLUTIL::TagTextMessage& message, PLUTIL::TagMessage& reply);

    // Seconds a request waits for its reply line (30; tests make it short).
    static int ReplyWaitSeconds();
    static void SetReplyWaitSeconds(int seconds);
};

// The client of one local hospitality server.
class CHostelIPCS : public CSDKIPCS {
public:
    // Host: the [Stand-in] setting HostelHost (127.0.0.1).
    explicit CHostelIPCS(int portNumber);
    ~CHostelIPCS() override = default;

    // Closes any open socket and connects; the name only says who is calling.
    virtual int Open(const std::string& clientName);
};

// Port of hospitality server n: the [Stand-in] setting HostelBasePort (10100) plus n; -1 when the
// sum does not fit an int. The sum is not checked further: Connect refuses a port outside 1 to
// 65535.
int HostelPort(int serverNumber);

}  // namespace PELMORA
