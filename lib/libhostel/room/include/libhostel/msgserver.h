#pragma once
// Client of the message server: one fixed 1260-byte packet over a fresh TCP connection per
// request, an optional payload after it, and a reply of the same form. The server's address is
// the [Stand-in] setting "MessageServer" (default 127.0.0.1:10020).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Wire layout (little-endian).
namespace MSGSERVER {
constexpr std::size_t kPacketSize = 1260;
constexpr std::size_t kRequestOffset = 0;      // int32: request code; the reply's first field
constexpr std::size_t kResultOffset = 4;       // int32: result set by the server
constexpr std::size_t kKindOffset = 8;         // int64 (request 30: int32 at 8 and at 12)
constexpr std::size_t kInt32Offset = 32;       // int32 fields at 32, 36, 40, 44
constexpr std::size_t kFlagsOffset = 48;       // 15 x int32, bytes 48..107
constexpr std::size_t kShortTextOffset = 108;  // char[64]
constexpr std::size_t kShortTextSize = 64;
constexpr std::size_t kText1Offset = 236;      // char[254]: mailbox or request name
constexpr std::size_t kText2Offset = 490;      // char[254]
constexpr std::size_t kText3Offset = 744;      // char[254]
constexpr std::size_t kTextSize = 254;
constexpr std::size_t kPayloadLengthOffset = 1252;  // int64: bytes that follow the packet

// Request codes of the request functions, and those that callers build themselves.
enum RequestCode : int32_t {
    kDeliverMessageFile = 3,
    kReadTemplate = 6,
    kQueryMailboxMessages = 14,
    kMifData = 15,
    kRequest26 = 26,
    kCreateTemplateEvent = 29,
    kScheduleEvent = 30,
    kRequest51 = 51,
    kSdkMessage = 56,
    kMoveMessages = 57,
};

// The largest reply payload any caller takes (request 56's area); a reply announcing more, or a
// negative length, is a reply of the wrong size.
constexpr int64_t kMaxReplyPayload = 12288;
// Time-outs of one exchange: at most 2 s to connect, and the whole exchange (connecting,
// sending and receiving together) ends 22 s after it started, however the reply trickles in.
constexpr int kConnectTimeoutSeconds = 2;
constexpr int kSendReceiveTimeoutSeconds = 22;
// The time one exchange may take (kSendReceiveTimeoutSeconds); tests shorten it (at least 1).
int ExchangeSeconds();
void SetExchangeSeconds(int seconds);
// Default address when the setting is missing.
extern const char* const kDefaultAddress;  // "127.0.0.1:10020"
// "host:port" of the message server from the settings.
std::string ServerAddress();
}  // namespace MSGSERVER

// One request or reply: the 1260 wire bytes plus an attached payload buffer.
class MessageServerPacket {
public:
    MessageServerPacket();  // all zero, no payload
    MessageServerPacket(const MessageServerPacket& other);
    // Copies the wire bytes; a payload of the source replaces the target's.
    MessageServerPacket& operator=(const MessageServerPacket& other);
    virtual ~MessageServerPacket();

    // Builds the packet from 1260 received wire bytes and attaches a zero-filled payload buffer of
    // the announced length. False (and no payload) when that length is negative or above
    // MSGSERVER::kMaxReplyPayload.
    bool CopyFromWire(const uint8_t* wire);
    void FreePayload();

    // Everything back to zero, payload freed.
    void Clear();

    uint8_t* wire() { return wire_.data(); }
    const uint8_t* wire() const { return wire_.data(); }

    int32_t Int32At(std::size_t offset) const;
    void SetInt32At(std::size_t offset, int32_t value);
    int64_t Int64At(std::size_t offset) const;
    void SetInt64At(std::size_t offset, int64_t value);
    // The NUL-terminated text of a field, read at most up to the field's end.
    std::string TextAt(std::size_t offset, std::size_t width) const;
    // Copies at most width - 1 characters and always ends the field with NUL; the rest of the
    // field is zeroed.
    void SetTextAt(std::size_t offset, std::size_t width, const std::string& text);

    int32_t RequestCode() const { return Int32At(MSGSERVER::kRequestOffset); }
    int32_t Result() const { return Int32At(MSGSERVER::kResultOffset); }
    int64_t PayloadLength() const { return Int64At(MSGSERVER::kPayloadLengthOffset); }

    // Attaches a copy of the bytes as the payload and sets the payload length field.
    void SetPayload(const void* data, std::size_t size);
    const std::vector<uint8_t>& Payload() const { return payload_; }
    std::vector<uint8_t>& Payload() { return payload_; }
    std::size_t PayloadSize() const { return payload_.size(); }

private:
    std::array<uint8_t, MSGSERVER::kPacketSize> wire_;
    std::vector<uint8_t> payload_;
};

// The area into which the payload of request 15 is copied (1132 bytes).
struct MifDataRecord {
    static constexpr std::size_t kSize = 1132;
    static constexpr std::size_t kPathSize = 256;       // bytes 0..255: message file path
    static constexpr std::size_t kSecondsOffset = 256;  // int32: message length in seconds
    static constexpr std::size_t kValueOffset = 792;    // int32: value passed on as field 40

    uint8_t bytes[kSize];

    MifDataRecord() { Clear(); }
    void Clear();
    std::string Path() const;  // bounded by its 256 bytes
    int32_t Seconds() const;
    int32_t Value() const;
};

// The 12-byte time value of request 30.
using ScheduleTime = std::array<uint8_t, 12>;

// One exchange: sends the packet with the request code in field 0 (and its payload when field
// 1252 matches the attached payload), reads the 1260-byte reply and its payload. Returns the
// reply's field 0, or -1 on any failure (field 0 of the packet then becomes -1 and result is not
// written). On success result = the reply's field 4, the packet holds the reply (wire bytes and
// payload), and at most areaSize bytes of the reply payload are copied into area when given.
int32_t SendRequestToMessageServer(MessageServerPacket& packet, int32_t requestCode, int32_t& result,
                                   void* area = nullptr, std::size_t areaSize = 0);

// The request functions. Each returns the server's result value, or -1 when the exchange failed.

// Request 3: delivers a message file into the mailbox; optionalText empty = not given.
int32_t DeliverMessageFile(const std::string& filePath, int32_t seconds, const std::string& mailbox,
                           const std::string& text, int32_t value,
                           const std::string& optionalText = std::string());
// Request 14: the mailbox's message counts; the reply payload into area (at most areaSize bytes).
int32_t QueryMailboxMessages(const std::string& mailbox, void* area, std::size_t areaSize);
// Request 15 "MIFDATA": record is zeroed first, then takes the reply payload.
int32_t RequestMifData(const std::string& data, MifDataRecord& record);
// Request 26: text cut to its first 20 characters (empty = none).
int32_t SendMessageServerRequest26(const std::string& mailbox, const std::string& text, int32_t value);
// Request 29: when the exchange worked, templateName is given and the reply names a template,
// the name is copied out and 1 returned; otherwise the result value (-1: exchange failed).
int32_t CreateTemplateEvent(const std::string& mailbox, const std::string& eventType,
                            std::string* templateName);
// Request 30: timeValue null = no payload; optionalText empty = not given.
int32_t ScheduleEvent(const std::string& mailbox, const std::string& templateName, int32_t eventType,
                      const ScheduleTime* timeValue, int32_t value,
                      const std::string& optionalText = std::string());
// Request 51.
int32_t SendMessageServerRequest51(const std::string& mailbox);
// Request 56 "SDKMESSAGE": the text with its NUL as payload; the reply payload (at most 12288
// bytes, up to its first NUL) becomes reply.
int32_t SendSDKMessage(const std::string& text, std::string& reply);
