// The hospitality-server client against line peers on 127.0.0.1: the request/reply exchange,
// and the framing modes of the socket client on both sides.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/tagtextmessage.h"
#include "libhostel/ipcsclient.h"
#include "libhostel/msgserver.h"
#include "testsupport/hostel_peer.h"
#include "testsupport/msgserver_peer.h"
#include "testsupport/registry_fixture.h"

namespace {

using IPCS::CIPCSSocketClient;
using PELMORA::CHostelIPCS;
using PELMORA::CSDKIPCS;
using TESTSUPPORT::HostelPeer;
using TESTSUPPORT::HostelReply;

// Builds the notice that every exchange test sends. The checks after the reply loop expect it on
// the wire as "?id=2901&4001=2001&4046=1203\r\n", with the tags in the order they are set here.
PLUTIL::TagTextMessage Notice() {
    PLUTIL::TagTextMessage notice(2901);
    notice.SetUInt(4001, 2001);
    notice.SetString(4046, "1203");
    return notice;
}

// The reply wait is a static setting of CSDKIPCS, so both SetUp and TearDown put it back to 30
// seconds. Otherwise a test that lowers it to 1 would shorten the wait for every test after it.
class HostelClient : public ::testing::Test {
protected:
    void SetUp() override { CSDKIPCS::SetReplyWaitSeconds(30); }
    void TearDown() override { CSDKIPCS::SetReplyWaitSeconds(30); }

    TESTSUPPORT::TempRegistry registry;
    HostelPeer peer;
};

struct ReplyCase {
    const char* name;
    HostelReply reply;
    int result;
    int replyType;  // of the parsed reply when one came
};

TEST_F(HostelClient, RequestSendsOneLineAndReadsTheResultOfTheReply) {
    // The result comes from tag 4024 of the reply: "4024=5" returns 5. A missing or empty 4024, or
    // a close with no line, returns 6. The split cases check that reads join across segments, with
    // CR and LF apart or a tag name cut into "40" and "24=3". With no parsed line the reply's
    // message type stays 0.
    const std::vector<ReplyCase> cases = {
        {"success", HostelReply::Line("?id=2902&4024=0&4046=1203\r\n"), 0, 2902},
        {"result 5", HostelReply::Line("?id=2902&4024=5\r\n"), 5, 2902},
        {"no result tag", HostelReply::Line("?id=2902&4046=1203\r\n"), 6, 2902},
        {"empty result", HostelReply::Line("?id=2902&4024=\r\n"), 6, 2902},
        {"LF in a later segment", HostelReply::Pieces({"?id=2902&4024=0\r", "\n"}), 0, 2902},
        {"split inside a tag", HostelReply::Pieces({"?id=2902&40", "24=3\r\n"}), 3, 2902},
        {"closed without reply", HostelReply::Close(), 6, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer's reply is scripted before the client connects, and each case opens its own
        // client.
        peer.script(c.reply);
        CHostelIPCS client(peer.port());
        ASSERT_EQ(client.Open("libhostel"), 0);
        PLUTIL::TagTextMessage notice = Notice();
        PLUTIL::TagMessage reply;
        const auto started = std::chrono::steady_clock::now();
        // Request must return within 10 seconds in every case, including the close case, so no
        // outcome falls back to the 30-second wait.
        EXPECT_EQ(client.Request(notice, reply), c.result);
        // Every case ends long before the 30-second wait.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(reply.GetMessageType(), c.replyType);
    }
    // The peer records exactly one line per case, and every line is identical. So Request sends
    // the notice once and unchanged, however the reply arrives.
    const std::vector<std::string> lines = peer.lines();
    ASSERT_EQ(lines.size(), cases.size());
    for (const std::string& line : lines) EXPECT_EQ(line, "?id=2901&4001=2001&4046=1203\r\n");
}

// The reply starts with type 2036 and a stale tag 4099. Afterwards it holds only the three tags of
// the line, so Request replaces the reply rather than merging into it. The "&#38;" in the value
// arrives as "&".
TEST_F(HostelClient, ReplyTagsAreCopiedIntoTheReply) {
    peer.script(HostelReply::Line("?id=2902&4024=0&4046=1203&4083=MM&#38;OK\r\n"));
    CHostelIPCS client(peer.port());
    ASSERT_EQ(client.Open("libhostel"), 0);
    PLUTIL::TagTextMessage notice = Notice();
    PLUTIL::TagMessage reply(2036);
    reply.SetString(4099, "stale");
    ASSERT_EQ(client.Request(notice, reply), 0);
    EXPECT_EQ(reply.GetMessageType(), 2902);
    EXPECT_EQ(reply.GetTags().size(), 3u);
    EXPECT_EQ(reply.GetTag(4083).AsString(""), "MM&OK");
    EXPECT_EQ(reply.GetTag(4099).GetSize(), 0u);
}

TEST_F(HostelClient, SilenceEndsTheWaitWithResult6) {
    CSDKIPCS::SetReplyWaitSeconds(1);
    peer.script(HostelReply::Silence());
    CHostelIPCS client(peer.port());
    ASSERT_EQ(client.Open("libhostel"), 0);
    PLUTIL::TagTextMessage notice = Notice();
    PLUTIL::TagMessage reply;
    const auto started = std::chrono::steady_clock::now();
    // With a 1-second wait and a silent peer, Request returns 6 after at least 900 ms, which
    // allows for timer granularity, and well under 5 seconds.
    EXPECT_EQ(client.Request(notice, reply), 6);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
    // Confirms that the notice went out before the wait ran out, so the 6 comes from the missing
    // reply and not from a failed send.
    EXPECT_TRUE(peer.waitForLines(1));
}

TEST_F(HostelClient, ALineThatNeverEndsFailsInsteadOfGrowing) {
    // 70 KiB without LF, then the connection stays open.
    peer.script(HostelReply::Pieces({std::string(70 * 1024, 'x')}));
    CHostelIPCS client(peer.port());
    ASSERT_EQ(client.Open("libhostel"), 0);
    PLUTIL::TagTextMessage notice = Notice();
    PLUTIL::TagMessage reply;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Request(notice, reply), 6);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The client disconnects after the oversized line, so no partial data is left for a later
    // Request.
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(HostelClient, RefusedConnection) {
    // The port is read before stopListening, so the client aims at a port with no listener.
    const uint16_t port = peer.port();
    peer.stopListening();
    CHostelIPCS client(port);
    EXPECT_EQ(client.Open("libhostel"), -1);
    EXPECT_FALSE(client.IsConnected());
    PLUTIL::TagTextMessage notice = Notice();
    PLUTIL::TagMessage reply;
    // A Request on a client that failed to open still returns 6 at once rather than waiting.
    EXPECT_EQ(client.Request(notice, reply), 6);
}

TEST_F(HostelClient, HostAndBasePortComeFromTheStandInSettings) {
    // The base port is set two below the peer, so HostelPort(2) = base + 2 = peer.port(); for
    // example, a peer on 40002 gives a base of 40000.
    registry.setStandIn("HostelBasePort", std::to_string(peer.port() - 2));
    EXPECT_EQ(PELMORA::HostelPort(2), peer.port());
    registry.setStandIn("HostelHost", "localhost");
    CHostelIPCS client(PELMORA::HostelPort(2));
    EXPECT_EQ(client.host, "localhost");
    EXPECT_EQ(client.Open("libhostel"), 0);
}

TEST_F(HostelClient, ATricklingReplyEndsWithTheReplyWait) {
    // Every byte comes well within the wait, the whole line does not.
    CSDKIPCS::SetReplyWaitSeconds(1);
    // The reply is split into 17 one-byte pieces at intervals. The test's comment says each piece
    // arrives within the 1-second wait but the whole line does not, so the wait covers the whole
    // line, not each read.
    std::vector<std::string> bytes;
    for (char c : std::string("?id=2902&4024=0\r\n")) bytes.emplace_back(1, c);
    peer.script(HostelReply::Pieces(bytes, 150));
    CHostelIPCS client(peer.port());
    ASSERT_EQ(client.Open("libhostel"), 0);
    PLUTIL::TagTextMessage notice = Notice();
    PLUTIL::TagMessage reply;
    EXPECT_EQ(client.Request(notice, reply), 6);
    EXPECT_EQ(reply.GetMessageType(), 0);
}

TEST_F(HostelClient, PortsOutsideTheRangeAreNeverUsed) {
    // Each setting cut to 16 bits would name the peer's port.
    const int wrapped = peer.port() + 65536;
    TESTSUPPORT::MsgServerPeer messageServer;
    const int wrappedMessageServer = messageServer.port() + 65536;
    struct Case {
        const char* name;
        const char* setting;
        std::string value;
        std::function<bool()> used;  // true when the exchange went through
    };
    // Counts the exchange as used when Open succeeds or Request returns anything other than 6.
    // HostelPort(serverNumber) adds the server number to the base port.
    const auto notified = [](int serverNumber) {
        CHostelIPCS client(PELMORA::HostelPort(serverNumber));
        PLUTIL::TagTextMessage notice = Notice();
        PLUTIL::TagMessage reply;
        return client.Open("libhostel") == 0 || client.Request(notice, reply) != 6;
    };
    // Any return other than -1 from the message-server call counts as delivered.
    const auto delivered = [] { return SendMessageServerRequest51("7101") != -1; };
    // Worked sums: (wrapped - 2) + 2 = wrapped, which is above 65535. (port - 65536 - 3) + 3 is
    // negative. 2147483647 + 1 overflows int, so the sum must be rejected rather than wrap to a
    // small port.
    const Case cases[] = {
        {"base port plus server number past 65535", "HostelBasePort", std::to_string(wrapped - 2),
         [&] { return notified(2); }},
        {"negative sum", "HostelBasePort", std::to_string(peer.port() - 65536 - 3), [&] { return notified(3); }},
        {"sum past the int range", "HostelBasePort", "2147483647", [&] { return notified(1); }},
        {"message server port past 65535", "MessageServer", "127.0.0.1:" + std::to_string(wrappedMessageServer),
         delivered},
        {"message server port 0", "MessageServer", "127.0.0.1:0", delivered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry.setStandIn(c.setting, c.value);
        EXPECT_FALSE(c.used());
    }
    // Zero connections on both peers shows that every case was refused before connecting, not
    // after reaching a peer.
    EXPECT_EQ(peer.connections(), 0u);
    EXPECT_EQ(messageServer.connections(), 0u);
    // A direct client with such a port is refused as well.
    CIPCSSocketClient direct("127.0.0.1", wrapped);
    EXPECT_EQ(direct.Connect(), -1);
    EXPECT_EQ(peer.connections(), 0u);
}

// With an empty host every call fails or returns empty without any network traffic. The outputs
// are still reset: count goes from 7 to 0 and out from "x" to "". Drain returns 0 rather than -1.
TEST_F(HostelClient, AClientWithoutHostTouchesNoNetwork) {
    CIPCSSocketClient client("", peer.port());
    char buffer[8];
    int count = 7;
    std::string out = "x";
    EXPECT_EQ(client.Connect(), -1);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.SendString("abc"), -1);
    EXPECT_EQ(client.SendFramed("abc", 1), -1);
    EXPECT_EQ(client.ReceiveWait(buffer, sizeof buffer, count, 0), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(client.Drain(), 0);
    EXPECT_EQ(client.ReadAvailable(-1, 0), "");
    EXPECT_EQ(client.ReceiveDelimited(0, 1, '\n', 0, false, {}), "");
    EXPECT_EQ(client.ReceiveFramed(out, 0, 3, 0, 0, false, {}), -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(peer.connections(), 0u);
}

// ---- framing ----------------------------------------------------------------------------------

struct SendCase {
    const char* name;
    std::string text;
    int mode;
    std::string wire;
};

// Each client lives in its own block, so its destructor closes the connection. waitForClosed(i +
// 1) then ensures that received().at(i) holds the whole wire of that connection.
TEST_F(HostelClient, SendFramedWritesTheFrameOfEachMode) {
    // Mode 1 appends CR LF to "abc" but leaves "a\r\nb", which already holds CR LF, unchanged.
    // Modes 3 and 16 prefix a length of 4 and 2 bytes, so "abc" goes out as 7 and 5 bytes. Modes 8
    // and 0 send the text as it is, and all 1300 bytes are returned as sent.
    const std::vector<SendCase> cases = {
        {"line gets CR LF", "abc", 1, "abc\r\n"},
        {"line with CR LF inside", "a\r\nb", 1, "a\r\nb"},
        {"4-byte length", "abc", 3, std::string("\x03\x00\x00\x00" "abc", 7)},
        {"2-byte length", "abc", 16, std::string("\x03\x00" "abc", 5)},
        {"other modes as they are", "\x02xyz\x03", 8, "\x02xyz\x03"},
        {"1300 bytes in chunks", std::string(1300, 'k'), 0, std::string(1300, 'k')},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const SendCase& c = cases[i];
        SCOPED_TRACE(c.name);
        {
            CIPCSSocketClient client("127.0.0.1", peer.port());
            ASSERT_EQ(client.Connect(), 0);
            EXPECT_EQ(client.SendFramed(c.text, c.mode), static_cast<int>(c.wire.size()));
        }
        ASSERT_TRUE(peer.waitForClosed(i + 1));
        EXPECT_EQ(peer.received().at(i), c.wire);
    }
    CIPCSSocketClient client("127.0.0.1", peer.port());
    ASSERT_EQ(client.Connect(), 0);
    // An empty text with a length prefix is refused with -1 rather than sent as a zero-length
    // frame.
    EXPECT_EQ(client.SendPrefixed("", 0, 3), -1);
}

struct ReceiveCase {
    const char* name;
    std::string wire;  // sent by the peer as soon as the client connects
    // The mode selects the framing. end is the caller's end byte for mode 0, dle turns on
    // escaping, and abort lists single bytes that end the read when seen outside a frame.
    int mode;
    uint8_t end;
    uint8_t start;
    bool dle;
    std::set<uint8_t> abort;
    std::string frame;  // what the client returns
};

// A string literal would end at its zero byte, so the single NUL is built by count.
const std::string NUL(1, '\0');

TEST_F(HostelClient, ReceiveFramedReadsOneFrameOfEachMode) {
    // Bytes before STX are skipped, and in modes 14 and 15 so is the leading junk. A DLE before
    // ETX keeps ETX from ending the frame. A missing block check byte is returned as a zero byte.
    // A frame with no end, and a length that is over the limit, give "".
    const std::vector<ReceiveCase> cases = {
        {"line", "abc\r\nnext", 1, '\n', 0, false, {}, "abc\r\n"},
        {"end byte of the caller's", "ab;cd", 0, ';', 0, false, {}, "ab;"},
        {"STX ETX skips bytes before STX", "zz\x02" "abc\x03tail", 8, 0, 0, false, {}, "\x02" "abc\x03"},
        {"abort byte outside a frame", "\x06\x02" "abc\x03", 9, 0, 0, false, {0x06}, "\x06"},
        {"DLE escapes the end byte", "\x02" "a\x10\x03" "b\x03", 8, 0, 0, true, {}, "\x02" "a\x10\x03" "b\x03"},
        {"block check byte", "\x02" "abc\x03" "Z", 10, 0, 0, false, {}, "\x02" "abc\x03" "Z"},
        {"block check byte missing", "\x02" "abc\x03", 11, 0, 0, false, {}, "\x02" "abc\x03" + NUL},
        {"mode 14 EOT alone", "zz\x04" "more", 14, 0, 0, false, {}, "\x04"},
        {"mode 14 to ENQ", "z1abc\x05", 14, 0, 0, false, {}, "1abc\x05"},
        {"mode 14 STX frame with check", "\x02" "ab\x03" "C", 14, 0, 0, false, {}, "\x02" "ab\x03" "C"},
        {"mode 15 six bytes", "x3abcdeX", 15, 0, 0, false, {}, "3abcde"},
        {"mode 15 five bytes", "6abcdX", 15, 0, 0, false, {}, "6abcd"},
        {"mode 15 to ETX", "q1ab\x03", 15, 0, 0, false, {}, "1ab\x03"},
        {"4-byte length", std::string("\x03\x00\x00\x00" "abcdef", 10), 3, 0, 0, false, {}, "abc"},
        {"4-byte length 0", std::string("\x00\x00\x00\x00" "abc", 7), 3, 0, 0, false, {}, ""},
        {"4-byte length beyond the limit", std::string("\x00\x2d\x31\x01" "abc", 7), 3, 0, 0, false, {}, ""},
        {"2-byte length", std::string("\x03\x00" "abcdef", 8), 16, 0, 0, false, {}, "abc"},
        {"frame without its end", "\x02" "abc", 8, 0, 0, false, {}, ""},
    };
    for (const ReceiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        peer.script(HostelReply::OnConnect({c.wire}));
        CIPCSSocketClient client("127.0.0.1", peer.port());
        ASSERT_EQ(client.Connect(), 0);
        // The frame starts as "junk", so every case also shows that ReceiveFramed overwrites its
        // output, including when it returns "".
        std::string frame = "junk";
        const int length = client.ReceiveFramed(frame, 1, c.mode, c.end, c.start, c.dle, c.abort);
        EXPECT_EQ(frame, c.frame);
        // The return value is the frame's length, so it is 0 for the empty results.
        EXPECT_EQ(length, static_cast<int>(c.frame.size()));
    }
}

// Three calls read in order from one stream. A DLE returns together with the byte after it, a byte
// outside a frame returns alone, and an STX frame runs to an ETX without a DLE before it.
TEST_F(HostelClient, ReceiveEscapedReturnsFramesPairsAndSingleBytes) {
    peer.script(HostelReply::OnConnect({"\x10" "A" "q" "\x02" "a\x10\x03" "b\x03"}));
    CIPCSSocketClient client("127.0.0.1", peer.port());
    ASSERT_EQ(client.Connect(), 0);
    EXPECT_EQ(client.ReceiveEscaped(1, 0x03, 0x02, true), "\x10" "A");
    EXPECT_EQ(client.ReceiveEscaped(1, 0x03, 0x02, true), "q");
    EXPECT_EQ(client.ReceiveEscaped(1, 0x03, 0x02, true), "\x02" "a\x10\x03" "b\x03");
}

TEST_F(HostelClient, ReadAvailableTakesWhatIsPending) {
    peer.script(HostelReply::OnConnect({"hello world"}));
    CIPCSSocketClient client("127.0.0.1", peer.port());
    ASSERT_EQ(client.Connect(), 0);
    // The first argument caps the read at 5 bytes and leaves " world" pending for the next call. A
    // call with a wait of 0 and nothing pending returns "".
    EXPECT_EQ(client.ReadAvailable(5, 2), "hello");
    EXPECT_EQ(client.ReadAvailable(-1, 2), " world");
    EXPECT_EQ(client.ReadAvailable(-1, 0), "");
}

TEST_F(HostelClient, APeerThatClosesClosesTheClient) {
    // The peer sends "ab" when the client connects, then closes once it reads the client's line.
    peer.script(HostelReply::OnConnect({"ab"}));
    peer.setDefaultReply(HostelReply::Close());
    CIPCSSocketClient client("127.0.0.1", peer.port());
    ASSERT_EQ(client.Connect(), 0);
    ASSERT_GT(client.SendString("x\n"), 0);
    char buffer[16];
    int count = 0;
    EXPECT_EQ(client.ReceiveWait(buffer, sizeof buffer, count, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // The close shows up as -1 on the next read and drops the connection, so later reads fail at
    // once.
    EXPECT_EQ(client.ReceiveWait(buffer, sizeof buffer, count, 2), -1);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.ReceiveWait(buffer, sizeof buffer, count, 0), -1);
}

}  // namespace
