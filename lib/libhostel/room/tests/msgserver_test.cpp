// Message-server client against a real peer on 127.0.0.1: the bytes of every request at their
// offsets, the use of the reply, and a peer that misbehaves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include "libhostel/msgserver.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/msgserver_peer.h"
#include "testsupport/registry_fixture.h"

using TESTSUPPORT::MsgServerPeer;
using TESTSUPPORT::MsgServerReply;
using TESTSUPPORT::MsgServerRequest;
using Mode = TESTSUPPORT::MsgServerReply::Mode;

namespace {

class MsgServerTest : public ::testing::Test {
protected:
    TESTSUPPORT::TempRegistry registry;
    MsgServerPeer peer;

    void SetUp() override { peer.pointRegistry(registry); }
    // Restores the default exchange time limit after every test. MisbehavingPeerFailsTheExchange
    // lowers it to one second, and without this reset every later test would run under that short
    // limit.
    void TearDown() override { MSGSERVER::SetExchangeSeconds(MSGSERVER::kSendReceiveTimeoutSeconds); }

    // Records a failure unless the peer saw exactly one request. On an empty list it returns a
    // default request instead of calling front(), so the test keeps running after the failed
    // expectation.
    MsgServerRequest OnlyRequest() {
        std::vector<MsgServerRequest> r = peer.requests();
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? MsgServerRequest() : r.front();
    }
};

// One expected field of a request. Its offset and width also mark which bytes the zero check may
// skip.
struct Field {
    std::size_t offset;
    std::size_t width;       // 4 or 8 for numbers, the field width for texts
    int64_t number;          // for width 4 and 8 when text is not given
    const char* text;        // text field when not null
};

struct RequestCase {
    const char* name;
    int32_t code;
    std::function<int32_t()> call;
    std::vector<Field> fields;     // every byte outside these must be zero (beside 0 and 1252)
    std::string payload;           // expected request payload
};

// Int, Int64 and Text build Field entries so each case can list its fields on one line.
Field Int(std::size_t offset, int64_t v) { return {offset, 4, v, nullptr}; }
Field Int64(std::size_t offset, int64_t v) { return {offset, 8, v, nullptr}; }
Field Text(std::size_t offset, std::size_t width, const char* t) { return {offset, width, 0, t}; }

// Thirty characters, longer than the twenty that request 26 keeps, so the cut can be seen.
const std::string k30(30, 'u');


TEST_F(MsgServerTest, EachRequestSetsItsFieldsAndNothingElse) {
    // These are static so the captureless lambdas below can use them; a lambda with no captures
    // may name only variables with static storage.
    static uint8_t area[128];
    static MifDataRecord mif;
    static std::string name;
    static std::string reply;
    // These twelve bytes are expected, in order, as the schedule request's payload, with 12
    // written as the int64 at 1252.
    static const ScheduleTime when = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<RequestCase> cases = {
        {"deliver", 3, [] { return DeliverMessageFile("C:\\vs\\msg\\a.wav", 17, "7101", "sender", 9, "extra"); },
         {Text(490, 254, "C:\\vs\\msg\\a.wav"), Int(32, 17), Text(236, 254, "7101"), Text(108, 64, "sender"), Int(40, 9),
          Text(744, 254, "extra")}, ""},
        {"deliver without optional text", 3, [] { return DeliverMessageFile("p.wav", 5, "7101", "", 0); },
         {Text(490, 254, "p.wav"), Int(32, 5), Text(236, 254, "7101")}, ""},
        {"query messages", 14, [] { return QueryMailboxMessages("7102", area, sizeof(area)); },
         {Text(236, 254, "7102")}, ""},
        {"mif data", 15, [] { return RequestMifData("key=1", mif); },
         {Text(236, 254, "MIFDATA"), Text(490, 254, "key=1")}, ""},
        {"request 26 cuts its text at 20", 26, [] { return SendMessageServerRequest26("7103", k30, 4); },
         {Text(236, 254, "7103"), Int(44, 4), Int(48, 1), Int(64, 1), Int(84, 1), Int(88, 1),
          Text(744, 254, "uuuuuuuuuuuuuuuuuuuu")}, ""},
        {"request 26 without text", 26, [] { return SendMessageServerRequest26("7103", "", 0); },
         {Text(236, 254, "7103"), Int(48, 1), Int(64, 1), Int(84, 1), Int(88, 1)}, ""},
        {"create template event", 29, [] { return CreateTemplateEvent("7104", "all messages", &name); },
         {Text(236, 254, "7104"), Text(108, 64, "all messages"), Int(32, 254), Int(44, 1)}, ""},
        {"schedule with time", 30, [] { return ScheduleEvent("7105", "tpl", 5, &when, 3, "ForceMWI"); },
         {Int64(8, 5), Text(236, 254, "7105"), Text(490, 254, "tpl"), Int(40, 3), Text(744, 254, "ForceMWI"),
          Int64(1252, 12)},
         std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12)},
        {"schedule without time", 30, [] { return ScheduleEvent("7105", "tpl", 8, nullptr, 0); },
         {Int64(8, 8), Text(236, 254, "7105"), Text(490, 254, "tpl")}, ""},
        {"request 51", 51, [] { return SendMessageServerRequest51("7106"); }, {Text(236, 254, "7106")}, ""},
        {"sdk message", 56, [] { return SendSDKMessage("2006|4046=7101", reply); },
         {Text(236, 254, "SDKMESSAGE"), Int64(1252, 15)}, std::string("2006|4046=7101\0", 15)},
    };
    // Each case gets a fresh peer that answers with result 7. A return value of 7 then shows that
    // the function passes the reply's result back to its caller.
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // This peer is pointed at the same registry as the fixture's, and the checks below require
        // the request to reach this one.
        TESTSUPPORT::MsgServerPeer one;
        one.pointRegistry(registry);
        MsgServerReply r;
        r.result = 7;
        one.script(r);
        EXPECT_EQ(c.call(), 7);
        std::vector<MsgServerRequest> got = one.requests();
        ASSERT_EQ(got.size(), 1u);
        const MsgServerRequest& q = got.front();
        EXPECT_EQ(q.Code(), c.code);
        // Bytes 0 to 3 carry the request code checked above, so they are always exempt from the
        // zero check.
        std::vector<bool> named(1260, false);
        for (int i = 0; i < 4; ++i) named[i] = true;
        for (const Field& f : c.fields) {
            // A text field marks its whole width. For example, Text(236, 254, "7104") exempts
            // bytes 236 to 489, so the padding after the text is not checked here.
            for (std::size_t i = 0; i < f.width; ++i) named[f.offset + i] = true;
            if (f.text) {
                EXPECT_EQ(q.TextAt(f.offset, f.width), f.text) << "text at " << f.offset;
            } else if (f.width == 4) {
                EXPECT_EQ(q.Int32At(f.offset), f.number) << "int32 at " << f.offset;
            } else {
                EXPECT_EQ(q.Int64At(f.offset), f.number) << "int64 at " << f.offset;
            }
        }
        // Catches stray writes. In "deliver without optional text", bytes 108 to 171 and 744 to
        // 997 must stay zero because that call passes no sender or extra text.
        for (std::size_t i = 0; i < 1260; ++i) {
            if (!named[i]) {
                EXPECT_EQ(q.wire[i], 0) << "byte " << i;
            }
        }
        // The SDK case expects 15 bytes: 14 characters and their NUL, matching the int64 15 at
        // 1252.
        EXPECT_EQ(std::string(q.payload.begin(), q.payload.end()), c.payload);
    }
}

// A 400-character path in a 254-byte field keeps 253 characters and a NUL at 743. A 100-character
// text in the 64-byte field keeps 63 characters and a NUL at 171.
TEST_F(MsgServerTest, TextsLongerThanTheirFieldAreCutAndEndWithNul) {
    std::string longPath(400, 'p');
    std::string longText(100, 't');
    DeliverMessageFile(longPath, 1, "7101", longText, 0, longPath);
    MsgServerRequest q = OnlyRequest();
    EXPECT_EQ(q.TextAt(490, 254), std::string(253, 'p'));
    EXPECT_EQ(q.wire[490 + 253], 0);
    EXPECT_EQ(q.TextAt(108, 64), std::string(63, 't'));
    EXPECT_EQ(q.wire[108 + 63], 0);
    EXPECT_EQ(q.TextAt(744, 254), std::string(253, 'p'));
    // The bytes after the third text field must stay zero, so the cut text does not spill past its
    // field.
    EXPECT_TRUE(q.ZeroAt(998, 254));
}

// The exchange overwrites the caller's packet with the reply. It returns the reply's code, 99, not
// the request code 57, and writes the reply's result into the out value.
TEST_F(MsgServerTest, ExchangeReturnsReplyCodeAndResultAndKeepsReplyBytes) {
    MsgServerReply r;
    r.code = 99;
    r.result = 12;
    r.texts = {{744, "from server"}};
    r.payload = {1, 2, 3};
    peer.script(r);

    MessageServerPacket packet;
    packet.SetTextAt(MSGSERVER::kShortTextOffset, MSGSERVER::kShortTextSize, "7101");
    packet.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, "7102");
    int32_t result = -5;
    uint8_t area[8] = {0};
    EXPECT_EQ(SendRequestToMessageServer(packet, 57, result, area, sizeof(area)), 99);
    EXPECT_EQ(result, 12);
    EXPECT_EQ(packet.RequestCode(), 99);
    EXPECT_EQ(packet.TextAt(744, 254), "from server");
    EXPECT_EQ(packet.TextAt(236, 254), "");  // the reply's bytes, not the request's
    EXPECT_EQ(packet.PayloadLength(), 3);
    // Only the three payload bytes land in the eight-byte area; byte 3 keeps its zero.
    EXPECT_EQ(std::vector<uint8_t>(area, area + 4), (std::vector<uint8_t>{1, 2, 3, 0}));

    // The peer saw the packet as built before the exchange: code 57, the short text at 108 and the
    // first text at 236.
    MsgServerRequest q = OnlyRequest();
    EXPECT_EQ(q.Code(), 57);
    EXPECT_EQ(q.TextAt(108, 64), "7101");
    EXPECT_EQ(q.TextAt(236, 254), "7102");
}

// Each case gives the bytes of the area that may change. For example, a 200-byte payload into a
// 128-byte area writes bytes 0 to 127 only.
TEST_F(MsgServerTest, ReplyPayloadIsCutAtTheAreaAndFillsOnlyItsLength) {
    struct Case {
        const char* name;
        std::size_t payloadSize;
        std::size_t written;  // bytes of the area that change
    };
    const Case cases[] = {{"longer than the area", 200, 128}, {"shorter", 16, 16}, {"none", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgServerReply r;
        r.payload.resize(c.payloadSize);
        // Values start at 1, so a written byte differs from both zero and the 0xAA fill within the
        // bytes that count.
        for (std::size_t i = 0; i < c.payloadSize; ++i) r.payload[i] = static_cast<uint8_t>(i + 1);
        peer.script(r);
        // Eight extra guard bytes past the 128 given to the call must never be touched.
        uint8_t area[128 + 8];
        std::memset(area, 0xAA, sizeof(area));
        EXPECT_EQ(QueryMailboxMessages("7101", area, 128), 0);
        for (std::size_t i = 0; i < sizeof(area); ++i) {
            uint8_t want = i < c.written ? static_cast<uint8_t>(i + 1) : 0xAA;
            ASSERT_EQ(area[i], want) << "byte " << i;
        }
    }
}

TEST_F(MsgServerTest, RepliesThatRequestFunctionsUse) {
    // Request 15: the record takes the payload.
    MsgServerReply mif;
    // The payload is zero-filled, so the 15 path characters copied without a NUL are still
    // terminated.
    mif.payload.assign(MifDataRecord::kSize, 0);
    std::memcpy(mif.payload.data(), "C:\\vs\\mif\\m.wav", 15);
    // Ints builds a record-sized buffer holding int32 42 at 256 and -3 at 792. Copying only from
    // 256 onward keeps the path in the first bytes. The record is expected to read these as
    // Seconds and Value.
    std::vector<uint8_t> ints = MsgServerReply::Ints(MifDataRecord::kSize, {{256, 42}, {792, -3}});
    std::copy(ints.begin() + 256, ints.end(), mif.payload.begin() + 256);
    peer.script(mif);
    MifDataRecord record;
    EXPECT_EQ(RequestMifData("x", record), 0);
    EXPECT_EQ(record.Path(), "C:\\vs\\mif\\m.wav");
    EXPECT_EQ(record.Seconds(), 42);
    EXPECT_EQ(record.Value(), -3);

    // Request 29: a named template gives 1 and the name; none gives the result value.
    struct Case {
        const char* name;
        std::string replyName;
        int32_t result;
        bool wantOut;
        int32_t expect;
        std::string expectName;
    };
    const Case cases[] = {
        {"named", "tpl-7", 0, true, 1, "tpl-7"},
        {"none found", "", 0, true, 0, "before"},
        {"none, other result", "", 5, true, 5, "before"},
        {"named, no out buffer", "tpl-7", 0, false, 0, "before"},
        // A reply text without its NUL is read no further than its field.
        {"name filling its field", std::string(254, 'n'), 0, true, 1, std::string(254, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsgServerReply r;
        r.result = c.result;
        // The text at 744 sits right after the 254-byte field at 490. The full-field case then
        // shows that reading stops at the field's end and does not run into "next field".
        if (!c.replyName.empty()) r.texts = {{490, c.replyName}, {744, "next field"}};
        peer.script(r);
        std::string out = "before";
        EXPECT_EQ(CreateTemplateEvent("7101", "all messages", c.wantOut ? &out : nullptr), c.expect);
        EXPECT_EQ(out, c.expectName);
    }

    // Request 56: the reply payload is the reply text.
    MsgServerReply sdk;
    sdk.result = 0;
    std::string text = "2007|ok";
    sdk.payload.assign(text.begin(), text.end());
    // The NUL ends the reply text, so the 'x' after it must not appear in the result.
    sdk.payload.push_back(0);
    sdk.payload.push_back('x');
    peer.script(sdk);
    std::string reply = "old";
    EXPECT_EQ(SendSDKMessage("2006", reply), 0);
    EXPECT_EQ(reply, "2007|ok");
}

// Splitting the reply at byte 700 sends the 1260-byte packet in two writes. The client must still
// collect the whole packet and then its payload.
TEST_F(MsgServerTest, ReplySplitAcrossSegmentsIsReadWhole) {
    MsgServerReply r;
    r.mode = Mode::Split;
    r.splitAt = 700;
    r.result = 3;
    r.payload = MsgServerReply::Ints(16, {{4, 5}, {8, 2}});
    peer.script(r);
    uint8_t area[128] = {0};
    EXPECT_EQ(QueryMailboxMessages("7101", area, sizeof(area)), 3);
    int32_t fresh;
    std::memcpy(&fresh, area + 4, 4);
    EXPECT_EQ(fresh, 5);

    // The split inside the payload as well.
    MsgServerReply p;
    p.mode = Mode::Split;
    // Splitting at 1266 puts the break six bytes into the payload.
    p.splitAt = 1260 + 6;
    p.payload = MsgServerReply::Ints(16, {{4, 9}, {8, 1}});
    peer.script(p);
    std::memset(area, 0, sizeof(area));
    EXPECT_EQ(QueryMailboxMessages("7101", area, sizeof(area)), 0);
    std::memcpy(&fresh, area + 4, 4);
    EXPECT_EQ(fresh, 9);
}

// The peer announces a 64-byte payload but sends only 4 bytes. The expectations require bytes 4 to
// 63 to be zeroed and bytes from 64 on to keep 0xAA, and the exchange still returns 0.
TEST_F(MsgServerTest, PayloadCutShortLeavesZerosAfterWhatArrived) {
    MsgServerReply r;
    r.payload = {7, 7, 7, 7};
    r.announcedLength = 64;
    peer.script(r);
    uint8_t area[128];
    std::memset(area, 0xAA, sizeof(area));
    EXPECT_EQ(QueryMailboxMessages("7101", area, sizeof(area)), 0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(area[i], 7);
    for (std::size_t i = 4; i < 64; ++i) ASSERT_EQ(area[i], 0) << i;
    for (std::size_t i = 64; i < sizeof(area); ++i) ASSERT_EQ(area[i], 0xAA) << i;
}

// For every fault the exchange returns -1, sets the packet's code to -1, and leaves both the
// result and the area as they were.
TEST_F(MsgServerTest, MisbehavingPeerFailsTheExchange) {
    struct Case {
        const char* name;
        MsgServerReply reply;
    };
    // By default the reply breaks off at byte 600 of the packet.
    auto make = [](Mode mode, std::size_t splitAt = 600) {
        MsgServerReply r;
        r.mode = mode;
        r.splitAt = splitAt;
        r.result = 0;
        return r;
    };
    MsgServerReply negative;
    negative.announcedLength = -1;
    MsgServerReply huge;
    // The announced length is one past the largest allowed payload, while only 16 bytes are
    // actually sent.
    huge.announcedLength = MSGSERVER::kMaxReplyPayload + 1;
    huge.payload.assign(16, 1);
    // A reply whose every byte comes well within the exchange's time, but not the whole of it.
    MSGSERVER::SetExchangeSeconds(1);
    // Sends the reply slowly, with 150 ms between parts, against the one-second limit set above.
    // The total exceeds the limit even though no single wait does.
    auto trickle = [&](std::size_t splitAt, std::size_t payload) {
        MsgServerReply r = make(Mode::Trickle, splitAt);
        r.trickleMs = 150;
        r.payload.assign(payload, 7);
        return r;
    };
    const Case cases[] = {
        {"short reply", make(Mode::Short, 600)},
        {"one byte short", make(Mode::Short, 1259)},
        {"closed without reply", make(Mode::Close)},
        {"reset", make(Mode::Reset)},
        {"negative payload length", negative},
        {"payload length above the largest area", huge},
        {"the packet trickles", trickle(MSGSERVER::kPacketSize - 12, 0)},
        {"the payload trickles", trickle(MSGSERVER::kPacketSize + 2, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.script(c.reply);
        MessageServerPacket packet;
        packet.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, "7101");
        int32_t result = 55;
        uint8_t area[16];
        std::memset(area, 0xAA, sizeof(area));
        EXPECT_EQ(SendRequestToMessageServer(packet, 14, result, area, sizeof(area)), -1);
        EXPECT_EQ(packet.RequestCode(), -1);
        EXPECT_EQ(result, 55);
        for (uint8_t b : area) ASSERT_EQ(b, 0xAA);
    }
}

TEST_F(MsgServerTest, RequestFunctionsReportAFailedExchange) {
    // A dead message server must not read as "no messages" or "no template".
    peer.stopListening();
    uint8_t area[128];
    std::memset(area, 0xAA, sizeof(area));
    EXPECT_EQ(QueryMailboxMessages("7101", area, sizeof(area)), -1);
    // The area is left untouched on failure.
    EXPECT_EQ(area[0], 0xAA);
    std::string name = "before";
    EXPECT_EQ(CreateTemplateEvent("7101", "all messages", &name), -1);
    EXPECT_EQ(name, "before");
    EXPECT_EQ(DeliverMessageFile("p.wav", 1, "7101", "", 0), -1);
    EXPECT_EQ(ScheduleEvent("7101", "t", 8, nullptr, 0, "ForceMWI"), -1);
    EXPECT_EQ(SendMessageServerRequest26("7101", "u", 1), -1);
    EXPECT_EQ(SendMessageServerRequest51("7101"), -1);
    MifDataRecord record;
    EXPECT_EQ(RequestMifData("x", record), -1);
    std::string reply = "old";
    EXPECT_EQ(SendSDKMessage("t", reply), -1);
    // Unlike the template name, the SDK reply string is emptied when the exchange fails.
    EXPECT_EQ(reply, "");

    MessageServerPacket packet;
    int32_t result = 9;
    EXPECT_EQ(SendRequestToMessageServer(packet, 6, result), -1);
    EXPECT_EQ(packet.RequestCode(), -1);
    EXPECT_EQ(result, 9);

    // A setting that names no address fails the same way.
    registry.setStandIn("MessageServer", "no address here");
    packet.Clear();
    EXPECT_EQ(SendRequestToMessageServer(packet, 6, result), -1);
    EXPECT_EQ(packet.RequestCode(), -1);
}

TEST_F(MsgServerTest, PeerStoppedAfterTheDatabaseStartedRefusesConnections) {
    // The database stand-in starts while the peer listens; it must not keep the peer's socket.
    TESTSUPPORT::MiniMongod::Options options;
    // With pointRegistry off, the database process leaves the registry setting alone. The refused
    // connection below then shows that the peer's listening socket was really closed.
    options.pointRegistry = false;
    TESTSUPPORT::MiniMongod server(options);
    peer.stopListening();
    Poco::Net::StreamSocket socket;
    EXPECT_THROW(socket.connect(Poco::Net::SocketAddress("127.0.0.1", peer.port()), Poco::Timespan(2, 0)),
                 Poco::Net::ConnectionRefusedException);
}

TEST(MessageServerPacketTest, CopyAndPayloadRules) {
    MessageServerPacket a;
    // The packet announces three payload bytes but holds none. Copying its wire bytes into b gives
    // b a payload of three zeros.
    a.SetInt64At(MSGSERVER::kPayloadLengthOffset, 3);
    uint8_t wire[1260];
    std::memcpy(wire, a.wire(), sizeof(wire));
    MessageServerPacket b;
    ASSERT_TRUE(b.CopyFromWire(wire));
    EXPECT_EQ(b.Payload(), (std::vector<uint8_t>{0, 0, 0}));

    // Assignment copies the wire bytes; a source without payload leaves the target's.
    MessageServerPacket c;
    c.SetPayload("xy", 2);
    MessageServerPacket d;
    d.SetInt32At(4, 8);
    // Assignment copies d's result of 8, but d has no payload, so c keeps its own two bytes.
    c = d;
    EXPECT_EQ(c.Result(), 8);
    EXPECT_EQ(c.PayloadSize(), 2u);
    // Assigning from b, which does have a payload, replaces c's payload with b's three zeros.
    c = b;
    EXPECT_EQ(c.Payload(), (std::vector<uint8_t>{0, 0, 0}));
    c.FreePayload();
    EXPECT_EQ(c.PayloadSize(), 0u);

    // A negative announced length makes CopyFromWire fail, and b's earlier three-byte payload is
    // dropped.
    a.SetInt64At(MSGSERVER::kPayloadLengthOffset, -2);
    std::memcpy(wire, a.wire(), sizeof(wire));
    EXPECT_FALSE(b.CopyFromWire(wire));
    EXPECT_EQ(b.PayloadSize(), 0u);

    // Little-endian at odd alignment; the int64 at 1252 is not 8-byte aligned.
    MessageServerPacket e;
    // Little-endian order puts the low byte 0x08 at 1252 and the high byte 0x01 at 1259.
    e.SetInt64At(1252, 0x0102030405060708LL);
    EXPECT_EQ(e.wire()[1252], 0x08);
    EXPECT_EQ(e.wire()[1259], 0x01);
}

}  // namespace
