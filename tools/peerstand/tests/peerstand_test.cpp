// The stand-in peers against the real clients: the message-server request functions and the
// commands that use them (wake-up set and cancel, check-out purge), the hospitality-server client
// and the process's activity sender, on the hotel test bed with the registry pointed at the
// stand-ins. Malformed and oversized input from raw sockets, clients that hold their connection,
// a flood against the request log, and the program itself on ports in use and unusable registry
// files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "foundation/activity.h"
#include "foundation/tagtextmessage.h"
#include "libhostel/checkout.h"
#include "libhostel/command.h"
#include "libhostel/ipcsclient.h"
#include "libhostel/msgserver.h"
#include "libhostel/wakeup.h"
#include "peerkit/framing.h"
#include "platform/wintime.h"
#include "standins.h"
#include "testsupport/hotel_testbed.h"
#include "testsupport/ports.h"
#include "testsupport/program_run.h"
#include "testsupport/registry_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;
constexpr int64_t kNowUtcMs = 1899356400000;  // 2030-03-10 07:00:00 UTC

HotelTestbed::Options BedOptions() {
    HotelTestbed::Options options;
    options.hostelServers = {};
    options.activitySender = false;
    return options;
}

// Waits (up to 10 s) until the condition holds.
bool Eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class StandIns : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        PLATFORM::SetTestClock([] { return kNowUtcMs; });
    }
    static void TearDownTestSuite() { PLATFORM::SetTestClock(nullptr); }

    void SetUp() override {
        msgPort = TESTSUPPORT::FreeTcpPort();
        hostelPort = TESTSUPPORT::FreeTcpPort();
        bed.registry().setStandIn("MessageServer", "127.0.0.1:" + std::to_string(msgPort));
        bed.registry().setStandIn("HostelBasePort", std::to_string(hostelPort - 1));
        bed.registry().setStandIn("ActivityEndpoint",
                                  "tcp://127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
        PEERSTAND::StandInOptions options;
        options.logFile = bed.dataFile("peerstand.log");
        peers = std::make_unique<PEERSTAND::StandIns>(options);
    }

    // New and urgent counts of a mailbox (request 14).
    static std::pair<int32_t, int32_t> Counts(const std::string& mailbox) {
        uint8_t area[128] = {};
        EXPECT_EQ(QueryMailboxMessages(mailbox, area, sizeof area), 0);
        return {static_cast<int32_t>(PEERKIT::LoadLe32(area + 4)), static_cast<int32_t>(PEERKIT::LoadLe32(area + 8))};
    }

    // One raw request packet with its payload (and another announced length when given); the
    // reply's result, or -1 when no whole reply came.
    int32_t Raw(int32_t code, const std::vector<std::pair<std::size_t, std::string>>& texts,
                const std::vector<uint8_t>& payload = {}, std::optional<int64_t> announced = std::nullopt) {
        PEERKIT::PacketReply packet(code, 0);
        for (const auto& t : texts) packet.SetBytes(t.first, t.second);
        packet.SetPayload(payload);
        if (announced) packet.SetInt64(PEERKIT::kPayloadLengthOffset, *announced);
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", msgPort));
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        const std::vector<uint8_t> bytes = packet.Bytes();
        PEERKIT::SendAll(socket, bytes.data(), bytes.size());
        uint8_t reply[PEERKIT::kPacketSize];
        if (PEERKIT::ReadUpTo(socket, reply, sizeof reply) != sizeof reply) return -1;
        return static_cast<int32_t>(PEERKIT::LoadLe32(reply + 4));
    }

    std::string Summary() { return peers->Summary(); }
    static std::string Row(const std::string& name, int value) {
        std::string row = "  " + name;
        row.resize(28, ' ');
        return row + std::to_string(value) + "\n";
    }

    HotelTestbed bed{BedOptions()};
    uint16_t msgPort = 0;
    uint16_t hostelPort = 0;
    std::unique_ptr<PEERSTAND::StandIns> peers;
};

// A wake-up set or cancel for room 1201 at 2030-03-10 08:00, run as roomseed runs it.
CommandResponse RunWakeup(int32_t type) {
    PLUTIL::TagMessage request(type);
    request.SetString(TAG_ROOM, "1201");
    request.SetString(TAG_USER, "RoomSeed");
    request.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
    request.SetString(TAG_DATE, "20300310");
    request.SetString(TAG_TIME, "0800");
    CommandWakeup command;
    return command.run(request, kModule, 0);
}

TEST_F(StandIns, WakeupCallIsScheduledWithItsEventFileAndCancelledByTheCommand) {
    const CommandResponse scheduled = RunWakeup(MSG_WAKEUP_SET);
    ASSERT_TRUE(scheduled.success) << scheduled.resultText;
    ASSERT_EQ(bed.stored("wakeupcall").size(), 1u);

    const fs::path folder = fs::path(bed.dataPath()) / "VMUSER" / "1201" / "SCHEDEVENTS";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);

    const CommandResponse cancelled = RunWakeup(MSG_WAKEUP_CANCEL);
    ASSERT_TRUE(cancelled.success) << cancelled.resultText;
    EXPECT_FALSE(fs::exists(files.front())) << "the command found no matching event for its file";
    EXPECT_TRUE(bed.stored("wakeupcall").empty());

    const std::string summary = Summary();
    EXPECT_NE(summary.find(Row("wake-up calls scheduled", 1)), std::string::npos) << summary;
    EXPECT_NE(summary.find(Row("wake-up calls cancelled", 1)), std::string::npos) << summary;
    // Both runs told the room's hospitality server.
    EXPECT_NE(summary.find(Row("notices received", 2)), std::string::npos) << summary;
}

TEST_F(StandIns, MessageCountsFollowDeliveriesMovesAndTheCheckOutPurge) {
    ASSERT_EQ(DeliverMessageFile("C:\\vs\\VMUSER\\MESSAGES\\a.wav", 4, "1202", "", 0), 0);
    ASSERT_EQ(DeliverMessageFile("C:\\vs\\VMUSER\\MESSAGES\\b.wav", 4, "1202", "", 0), 0);
    PLUTIL::TagTextMessage voice(2006);
    voice.SetString(4130, "1202");
    std::string reply;
    ASSERT_EQ(SendSDKMessage(voice.SerializeText(), reply), 0);
    EXPECT_EQ(PLUTIL::TagTextMessage(reply).GetTag(4024).AsString("<none>"), "0");
    EXPECT_EQ(Counts("1202"), std::make_pair(3, 1));

    // Request 57 moves them; the source is left empty.
    MessageServerPacket move;
    move.SetTextAt(MSGSERVER::kShortTextOffset, MSGSERVER::kShortTextSize, "1202");
    move.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, "1203");
    int32_t result = -1;
    ASSERT_EQ(SendRequestToMessageServer(move, MSGSERVER::kMoveMessages, result), MSGSERVER::kMoveMessages);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Counts("1202"), std::make_pair(0, 0));
    EXPECT_EQ(Counts("1203"), std::make_pair(3, 1));
    ASSERT_EQ(DeliverMessageFile("C:\\vs\\VMUSER\\MESSAGES\\c.wav", 4, "1202", "", 0), 0);

    // The occupied room 1202 checked out with its new messages archived: the purge's requests
    // (26, 14, 23, 51, 22) all answer, and the counts are gone.
    PLUTIL::TagMessage checkOut(2002);
    checkOut.SetString(TAG_ROOM, "1202");
    checkOut.SetInt(TAG_SOURCE, SOURCE_TESTAPP);
    checkOut.SetInt(TAG_ARCHIVE, 1);
    CommandCheckOut command;
    const CommandResponse response = command.run(checkOut, kModule, 0);
    ASSERT_TRUE(response.success) << response.resultText;
    EXPECT_EQ(Counts("1202"), std::make_pair(0, 0));
    EXPECT_EQ(bed.traceNow().find("Couldn't log in"), std::string::npos);
    EXPECT_NE(Summary().find(Row("messages delivered", 4)), std::string::npos) << Summary();
}

TEST_F(StandIns, EveryEventTypeHasATemplateThatRequestSixReads) {
    struct Case {
        const char* eventType;
        bool known;
    };
    const Case cases[] = {
        {"all messages", true}, {"retrieve new messages", true}, {"listen to new messages", true},
        {"reminder", true},     {"birthday", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eventType);
        std::string name;
        const int32_t created = CreateTemplateEvent("1201", c.eventType, &name);
        if (!c.known) {
            EXPECT_EQ(created, 0);
            EXPECT_TRUE(name.empty());
            continue;
        }
        ASSERT_EQ(created, 1);
        MessageServerPacket read;
        read.SetInt64At(MSGSERVER::kKindOffset, 3);
        read.SetTextAt(MSGSERVER::kText1Offset, MSGSERVER::kTextSize, name);
        uint8_t area[432] = {};
        int32_t result = -1;
        ASSERT_EQ(SendRequestToMessageServer(read, MSGSERVER::kReadTemplate, result, area, sizeof area),
                  MSGSERVER::kReadTemplate);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(PEERKIT::LoadLe32(area + 68), 1u);
        // With that value the lamp notification is scheduled.
        EXPECT_EQ(ScheduleEvent("1201", name, 8, nullptr, 1, "ForceMWI"), 0);
    }
}

TEST_F(StandIns, RefusesWhatIsNotAMailboxATemplateOrARequest) {
    using Texts = std::vector<std::pair<std::size_t, std::string>>;
    // 2030-03-10 08:00 as month, day, year, hour, minute, 0.
    const std::vector<uint8_t> eightOClock{3, 0, 10, 0, 0xEE, 0x07, 8, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> month13{13, 0, 10, 0, 0xEE, 0x07, 8, 0, 0, 0, 0, 0};
    const std::string wakeupKind("\x05", 1);
    struct Case {
        const char* what;
        int32_t code;
        Texts texts;
        std::vector<uint8_t> payload;
        int32_t result;
    };
    const Case cases[] = {
        {"delivery to a path", 3, {{236, "../../x"}}, {}, 1},
        {"counts of a name", 14, {{236, "room"}}, {}, 1},
        {"unknown request", 99, {{236, "1201"}}, {}, 1},
        {"template read without kind 3", 6, {{236, "Wakeup Call"}}, {}, 1},
        {"template read of an unknown template", 6, {{8, "\x03"}, {236, "Birthday"}}, {}, 1},
        {"wake-up without its time record", 30, {{8, wakeupKind}, {236, "1201"}, {490, "Wakeup Call"}}, {}, 1},
        {"wake-up in month 13", 30, {{8, wakeupKind}, {236, "1201"}, {490, "Wakeup Call"}}, month13, 1},
        {"wake-up into another folder", 30, {{8, wakeupKind}, {236, "../1202"}, {490, "Wakeup Call"}}, eightOClock, 1},
        {"wake-up of an unknown template", 30, {{8, wakeupKind}, {236, "1201"}, {490, "Birthday"}}, eightOClock, 1},
        {"event search of another request", 37, {{236, "1201"}, {490, "/etc/passwd"}}, {}, 0},
        {"event search of a file it did not write", 37, {{236, "GETMBOXEVENTS"}, {490, "/etc/passwd"}}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Raw(c.code, c.texts, c.payload), c.result);
    }
    EXPECT_FALSE(fs::exists(fs::path(bed.dataPath()) / "VMUSER" / "1202" / "SCHEDEVENTS"));
    EXPECT_FALSE(fs::exists(fs::path(bed.dataPath()) / "VMUSER" / "1201" / "SCHEDEVENTS"));
}

TEST_F(StandIns, OversizedInputEndsOnlyItsOwnConnection) {
    // A payload announced far beyond the limit: no reply, nothing reserved, the next one answers.
    EXPECT_EQ(Raw(56, {{236, "SDKMESSAGE"}}, {}, int64_t{1} << 40), -1);
    EXPECT_EQ(Raw(56, {{236, "SDKMESSAGE"}}, {}, -5), -1);
    EXPECT_EQ(Raw(23, {{236, "1201"}}), 0);

    // A hospitality line without its end past the limit closes the connection; a line that is
    // not a message is answered with result 10 and not counted as a notice.
    {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", hostelPort));
        socket.setReceiveTimeout(Poco::Timespan(10, 0));
        const std::string endless(PEERSTAND::kMaxNoticeLine + 100, 'a');
        PEERKIT::SendAll(socket, endless.data(), endless.size());
        char byte = 0;
        int n = -1;
        try {
            n = socket.receiveBytes(&byte, 1);
        } catch (const Poco::Exception&) {
            n = 0;  // reset: closed as well
        }
        EXPECT_EQ(n, 0);
    }
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", hostelPort));
    socket.setReceiveTimeout(Poco::Timespan(10, 0));
    const std::string garbage = "hello\x1b[2J\r\n";
    PEERKIT::SendAll(socket, garbage.data(), garbage.size());
    char reply[64] = {};
    const int n = socket.receiveBytes(reply, sizeof reply);
    EXPECT_EQ(std::string(reply, n > 0 ? n : 0), "?id=2901&4024=10\r\n");
    EXPECT_NE(Summary().find(Row("notices received", 0)), std::string::npos);
    // The log line shows the escape byte escaped.
    EXPECT_TRUE(Eventually([&] { return bed.data().read("peerstand.log").find("hello\\x1B[2J") != std::string::npos; }));
}

TEST_F(StandIns, HospitalityServerAnswersTheClientsNotice) {
    PELMORA::CHostelIPCS client(PELMORA::HostelPort(1));
    ASSERT_EQ(client.Open("libhostel"), 0);
    PLUTIL::TagTextMessage notice(2901);
    notice.SetInt(4001, 2001);
    notice.SetString(4046, "1201");
    PLUTIL::TagMessage reply;
    EXPECT_EQ(client.Request(notice, reply), 0);
    EXPECT_EQ(reply.GetMessageType(), 2901);
    EXPECT_NE(Summary().find(Row("notices received", 1)), std::string::npos);
}

TEST_F(StandIns, ActivityCollectorCountsTheSendersEvents) {
    ASSERT_TRUE(bed.collector().startSender());
    // The first report of a process starts its sender; later ones reach the collector.
    PLUTIL::ActivityEvent(kModule, 9, "{\"room\":\"1201\"}");
    // Until the push socket has connected, a send is dropped: report again until one arrives.
    ASSERT_TRUE(Eventually([&] {
        PLUTIL::ActivityEvent(kModule, 9, "{\"room\":\"1201\"}");
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return Summary().find(Row("activity events", 0)) == std::string::npos;
    }));
}

TEST_F(StandIns, EachClientIsServedWhileOthersHoldTheirConnections) {
    // Clients that connect and send nothing (and one that sent a whole notice line and then waits
    // before its next) hold their connections up to the stand-in's own deadline; a good request
    // meanwhile is answered at once.
    PLUTIL::TagTextMessage notice(2901);
    notice.SetInt(4001, 2001);
    notice.SetString(4046, "1201");
    const std::string noticeLine = std::string(notice.SerializeText()) + "\r\n";
    PEERKIT::PacketReply login(23, 0);
    login.SetBytes(236, "1201");
    const std::vector<uint8_t> loginBytes = login.Bytes();
    struct Case {
        const char* what;
        uint16_t port;
        std::string request;
        std::size_t replySize;
        std::string reply;  // its start
    };
    const Case cases[] = {
        {"message server", msgPort, std::string(loginBytes.begin(), loginBytes.end()), PEERKIT::kPacketSize,
         std::string("\x17\0\0\0\0\0\0\0", 8)},
        {"hospitality server", hostelPort, noticeLine, 17, "?id=2901&4024=0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Poco::Net::StreamSocket>> idle;
        for (int i = 0; i < 4; ++i)
            idle.push_back(std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress("127.0.0.1", c.port)));
        if (c.port == hostelPort) {
            // One more that is served a line, then goes quiet with its connection open.
            idle.push_back(std::make_unique<Poco::Net::StreamSocket>(Poco::Net::SocketAddress("127.0.0.1", c.port)));
            PEERKIT::SendAll(*idle.back(), noticeLine.data(), noticeLine.size());
            uint8_t reply[17] = {};
            idle.back()->setReceiveTimeout(Poco::Timespan(2, 0));
            EXPECT_EQ(PEERKIT::ReadUpTo(*idle.back(), reply, sizeof reply), sizeof reply);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the idle ones are taken first

        Poco::Net::StreamSocket good(Poco::Net::SocketAddress("127.0.0.1", c.port));
        // Bounded: within two seconds although the idle connections may hold on for 5 to 10.
        good.setReceiveTimeout(Poco::Timespan(2, 0));
        PEERKIT::SendAll(good, c.request.data(), c.request.size());
        std::vector<uint8_t> reply(c.replySize);
        ASSERT_EQ(PEERKIT::ReadUpTo(good, reply.data(), reply.size()), reply.size());
        EXPECT_EQ(std::string(reply.begin(), reply.begin() + c.reply.size()), c.reply);
    }
}

TEST_F(StandIns, TheRequestLogIsBoundedWhileAClientFloodsIt) {
    // Lines that are not messages, each logged (cut to 200 bytes) and answered.
    const std::string line = std::string(300, 'a') + "\n";
    const std::string logged = bed.dataFile("peerstand.log");
    const std::size_t lines = static_cast<std::size_t>(PEERSTAND::kMaxLogBytes) * 5 / 2 / 200;
    const std::string reply = "?id=2901&4024=10\r\n";
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", hostelPort));
    socket.setReceiveTimeout(Poco::Timespan(20, 0));
    std::atomic<std::size_t> answered{0};
    // The replies are read meanwhile, so the stand-in never waits on a full socket.
    std::thread reader([&] {
        char buffer[65536];
        std::size_t bytes = 0;
        while (bytes < lines * reply.size()) {
            int n = 0;
            try {
                n = socket.receiveBytes(buffer, sizeof buffer);
            } catch (const Poco::Exception&) {
                break;
            }
            if (n <= 0) break;
            bytes += static_cast<std::size_t>(n);
            answered = bytes / reply.size();
        }
    });
    std::string batch;
    for (int i = 0; i < 200; ++i) batch += line;
    for (std::size_t sent = 0; sent < lines; sent += 200) PEERKIT::SendAll(socket, batch.data(), batch.size());
    reader.join();
    ASSERT_GE(answered.load(), lines) << "the flood was not answered to its end";

    const auto size = [](const std::string& file) {
        std::error_code ec;
        const auto n = fs::file_size(file, ec);
        return ec ? int64_t{-1} : static_cast<int64_t>(n);
    };
    // The log and its one older copy, each within the limit (and one line).
    EXPECT_LE(size(logged), PEERSTAND::kMaxLogBytes + 1024);
    EXPECT_GT(size(logged + ".1"), PEERSTAND::kMaxLogBytes / 2);
    EXPECT_LE(size(logged + ".1"), PEERSTAND::kMaxLogBytes + 1024);
    EXPECT_FALSE(fs::exists(logged + ".2"));
    // The newest lines are in the log.
    const std::string tail = bed.data().read("peerstand.log");
    EXPECT_NE(tail.rfind(std::string(200, 'a') + "... -> ?id=2901&4024=10\n"), std::string::npos);
}

// peerstand as a program, on a registry of the test's own with free ports.
class PeerstandProgram : public ::testing::Test {
protected:
    void SetUp() override {
        msgPort = TESTSUPPORT::FreeTcpPort();
        hostelPort = TESTSUPPORT::FreeTcpPort();
        activityPort = TESTSUPPORT::FreeTcpPort();
        registry.setDataLocation(registry.dir().path());
        registry.setStandIn("MessageServer", "127.0.0.1:" + std::to_string(msgPort));
        registry.setStandIn("HostelBasePort", std::to_string(hostelPort - 1));
        registry.setStandIn("ActivityEndpoint", "tcp://127.0.0.1:" + std::to_string(activityPort));
    }

    TESTSUPPORT::TempRegistry registry;
    uint16_t msgPort = 0;
    uint16_t hostelPort = 0;
    uint16_t activityPort = 0;
};

TEST_F(PeerstandProgram, PortsInUseAreRefusedAsAddressAlreadyInUse) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        uint16_t port;      // held by a plain listener; 0: every port by a first peerstand
        const char* named;  // the stand-in that cannot start (the first one started)
    };
    const Case cases[] = {
        {"a first peerstand on every port", 0, "peerstand: message server on 127.0.0.1:"},
        {"the message-server port", msgPort, "peerstand: message server on 127.0.0.1:"},
        {"the hospitality-server port", hostelPort, "peerstand: hospitality server 1 on 127.0.0.1:"},
        {"the activity port", activityPort, "peerstand: activity collector on tcp://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TESTSUPPORT::ProgramRun> first;
        std::unique_ptr<Poco::Net::ServerSocket> holder;
        if (c.port == 0) {
            first = std::make_unique<TESTSUPPORT::ProgramRun>(PEERSTAND_EXE, std::vector<std::string>{});
            ASSERT_TRUE(first->readUntil("peerstand: ready\n", 10s)) << first->output();
        } else {
            holder = std::make_unique<Poco::Net::ServerSocket>();
            holder->bind(Poco::Net::SocketAddress("127.0.0.1", c.port), true, false);
            holder->listen();
        }
        std::string output;
        EXPECT_EQ(TESTSUPPORT::ProgramRun::Run(PEERSTAND_EXE, {}, output, 10s), 1) << output;
        EXPECT_NE(output.find("Address already in use"), std::string::npos) << output;
        EXPECT_EQ(output.rfind(c.named, 0), 0u) << output;
        EXPECT_EQ(output.find("peerstand: ready"), std::string::npos) << output;
        if (first) {
            // The first one still serves and ends as asked.
            PELMORA::CHostelIPCS client(PELMORA::HostelPort(1));
            ASSERT_EQ(client.Open("libhostel"), 0);
            PLUTIL::TagTextMessage notice(2901);
            notice.SetInt(4001, 2001);
            PLUTIL::TagMessage reply;
            EXPECT_EQ(client.Request(notice, reply), 0);
            client.Close();
        }
    }
}

TEST_F(PeerstandProgram, CommandLinesItRefuses) {
    using namespace std::chrono_literals;
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"--hostel-servers", "1,1"}, "--hostel-servers takes distinct server numbers"},
        {{"--hostel-servers", "0,2,0"}, "--hostel-servers takes distinct server numbers"},
        {{"--hostel-servers", "1,,2"}, "--hostel-servers takes distinct server numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::string output;
        EXPECT_EQ(TESTSUPPORT::ProgramRun::Run(PEERSTAND_EXE, c.args, output, 10s), 2) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_EQ(output.find("ready"), std::string::npos) << output;
    }
}

TEST_F(PeerstandProgram, ARegistryFileThatCannotBeUsedIsNamedAndRefused) {
    using namespace std::chrono_literals;
    for (const TESTSUPPORT::UnusableRegistry& c : TESTSUPPORT::UnusableRegistries(registry.dir().path())) {
        SCOPED_TRACE(c.name);
        ::setenv("CORVEL_REGISTRY", c.file.c_str(), 1);
        std::string output;
        EXPECT_EQ(TESTSUPPORT::ProgramRun::Run(PEERSTAND_EXE, {}, output, 10s), 1) << output;
        EXPECT_NE(output.find(c.said + "\n"), std::string::npos) << output;
        EXPECT_EQ(output.find("ready"), std::string::npos) << output;
    }
    ::setenv("CORVEL_REGISTRY", registry.file().c_str(), 1);
}

}  // namespace
