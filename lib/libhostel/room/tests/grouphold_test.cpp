// Runs that start and join one group by name, each in a process of its own (grouprun_test_helper),
// with one run's mailbox writes held back by a proxy on the database wire protocol so that they
// reach the stand-in after another run's; and the proxy itself.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include "dbaccess/mongodbaccess.h"
#include "driver_harness.h"
#include "libhostel/roomhelpers.h"
#include "testsupport/doc_fields.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/mongo_hold_proxy.h"
#include "testsupport/program_run.h"

using namespace std::chrono_literals;
using TESTSUPPORT::MongoHoldProxy;

namespace {

// One run of grouprun_test_helper: lines to its standard input, one answer a line back.
class GroupRun {
public:
    explicit GroupRun(const std::vector<std::string>& args = {}) : run_(GROUPRUN_TEST_HELPER, args, Options()) {}
    ~GroupRun() { run_.write("quit\n", 1s); }
    GroupRun(const GroupRun&) = delete;
    GroupRun& operator=(const GroupRun&) = delete;

    bool send(const std::string& line) { return run_.write(line + "\n"); }
    // The next answer within the wait; false when none came.
    bool answer(std::chrono::milliseconds wait, std::string& line) {
        return run_.readLine(line, wait) == TESTSUPPORT::ProgramRun::Line::Read;
    }

private:
    static TESTSUPPORT::ProgramRun::Options Options() {
        TESTSUPPORT::ProgramRun::Options options;
        options.writableInput = true;
        options.ownErrors = true;
        return options;
    }
    TESTSUPPORT::ProgramRun run_;
};

std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Tenant t1 with rooms 5001 to 5003 (vacant) and two free mailboxes of its group pool, 900 and
// 901, named "Group <number>"; hostel 1 makes group ids of tenant t1.
class GroupHoldTest : public ROOMTEST::RoomPeerDb {
protected:
    static constexpr const char* kPool[] = {"900", "901"};

    void SetUp() override {
        RoomPeerDb::SetUp();
        Replace("tenant", "t1", R"({"_id": "t1", "name": "Harbour", "pmsid": 1, "profileid": "p0",
                                    "overrides": {"group_delete": "30"}})");
        Replace("hostel", "1", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
        for (const char* room : {"5001", "5002", "5003"})
            Insert("mailbox", std::string(R"({"_id": ")") + room +
                                  R"(", "type": 5, "tenantid": "t1", "room": {"occupied": false}})");
        for (const std::string number : kPool)
            GroupMailbox(number, R"(, "assign_how": 1, "directory": true, "name": {"first_display": "Group )" + number +
                                     R"("})");
    }

    // A copy of the test's registry whose database is the proxy.
    std::string RegistryThrough(const MongoHoldProxy& proxy) {
        std::string content;
        {
            std::ifstream in(registry.file(), std::ios::binary);
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const std::string file = registry.dir().write("through-proxy.ini", content);
        proxy.pointRegistryFile(file);
        return file;
    }
};

// R1 (through the proxy) and R2 start group "Tour" at once from the pool; while R1's mailbox
// writes are held back, R2 may take the other pool mailbox and R3 joins "Tour" by name. A run that
// finds the group started twice may give its mailbox back, but never one a room joined meanwhile:
// all three rooms end in the one mailbox named Tour, each run answered it, and the other pool
// mailbox is free and as it was. Where the runs are serialized instead, R2 and R3 answer only
// after R1, and R1 writes its mailbox once: the waits for them run out and the test goes on.
TEST_F(GroupHoldTest, AGiveBackNeverUndoesAJoinByName) {
    MongoHoldProxy proxy(server->address());
    const std::string throughProxy = RegistryThrough(proxy);
    GroupRun r1({"--registry", throughProxy});
    GroupRun r2;
    GroupRun r3;
    // Whatever ends the test, R1 is not left waiting on the proxy while the runs are ended.
    struct ReleaseAtEnd {
        MongoHoldProxy& proxy;
        ~ReleaseAtEnd() {
            proxy.disarm();
            proxy.release();
        }
    } releaseAtEnd{proxy};
    for (GroupRun* run : {&r1, &r2, &r3}) {
        std::string line;
        ASSERT_TRUE(run->answer(10s, line)) << "a run did not start";
        ASSERT_EQ(line, "ready");
    }
    std::string a1, a2, a3;

    // R1's take renames its pool mailbox: held.
    proxy.holdNext("update", "mailbox", 2);
    ASSERT_TRUE(r1.send("join 5001 Tour"));
    ASSERT_TRUE(proxy.waitHeld(10s)) << "R1 wrote no mailbox";

    // R2 starts the same group meanwhile.
    ASSERT_TRUE(r2.send("join 5002 Tour"));
    r2.answer(1s, a2);

    // R1's rename goes on; its next mailbox write (a hand-back of its take) is held again.
    proxy.release();
    for (const auto end = std::chrono::steady_clock::now() + 2s;
         std::chrono::steady_clock::now() < end && proxy.heldNow() == 0 && a1.empty();)
        r1.answer(50ms, a1);

    // R3 joins the group by name while that write waits.
    ASSERT_TRUE(r3.send("join 5003 Tour"));
    r3.answer(2s, a3);

    proxy.disarm();
    proxy.release();
    for (auto run : {std::make_pair(&r1, &a1), std::make_pair(&r2, &a2), std::make_pair(&r3, &a3)})
        if (run.second->empty()) run.first->answer(10s, *run.second);

    std::string held;
    for (const auto& command : proxy.heldLog()) held += "\n  " + command.substr(0, 220);
    SCOPED_TRACE("R1 answered \"" + a1 + "\", R2 \"" + a2 + "\", R3 \"" + a3 + "\"; R1's writes held:" + held);
    const std::string tour = PELMORA::HOSTEL::FindGroupMailbox("Tour");
    ASSERT_TRUE(tour == kPool[0] || tour == kPool[1]) << "Tour is in mailbox \"" << tour << "\"";
    EXPECT_EQ(a1, "joined " + tour);
    EXPECT_EQ(a2, "joined " + tour);
    EXPECT_EQ(a3, "joined " + tour);
    EXPECT_EQ(Sorted(Members(tour)), (std::vector<std::string>{"5001", "5002", "5003"}));
    EXPECT_EQ(FieldText(StoredMailbox(tour), "name.first_display"), "Tour");

    ExpectFreeAsLaid(tour == kPool[0] ? kPool[1] : kPool[0]);
}

// --- The proxy ---------------------------------------------------------------------------------

// The stand-in with mailbox "1" (n: 0), a proxy in front of it and a direct connection.
class MongoHoldProxyTest : public ::testing::Test {
protected:
    std::unique_ptr<TESTSUPPORT::MiniMongod> server;
    std::unique_ptr<MongoHoldProxy> proxy;
    std::unique_ptr<DBACCESS::MongoConnection> direct;

    void SetUp() override {
        TESTSUPPORT::MiniMongod::Options o;
        o.pointRegistry = false;
        server = std::make_unique<TESTSUPPORT::MiniMongod>(o);
        proxy = std::make_unique<MongoHoldProxy>(server->address());
        direct = std::make_unique<DBACCESS::MongoConnection>(server->address());
        ASSERT_TRUE(direct->Insert("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "1", "n": 0})")).error.empty());
    }

    std::string StoredN(DBACCESS::MongoConnection& connection) {
        std::string n = "<none>";
        connection.Find("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "1"})"), DBACCESS::FindOptions(),
                        [&](const Poco::MongoDB::Document::Ptr& d) { n = TESTSUPPORT::FieldText(d, "n"); });
        return n;
    }

    // Sets n on that connection: the server's refusal, "thrown: ..." on an exception, or "".
    static std::string SetN(DBACCESS::MongoConnection& connection, int n) {
        try {
            return connection
                .Update("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "1"})"),
                        *ROOMTEST::Doc(R"({"$set": {"n": )" + std::to_string(n) + "}}"), false)
                .error;
        } catch (const std::exception& e) {
            return std::string("thrown: ") + e.what();
        }
    }

    // Sets n through the proxy on a thread of its own, on a connection of its own.
    struct Writer {
        std::thread thread;
        std::atomic<bool> done{false};
        std::string error;
        ~Writer() {
            if (thread.joinable()) thread.join();
        }
    };
    void StartWriter(Writer& writer, int n) {
        const std::string address = proxy->address();
        writer.thread = std::thread([&writer, address, n] {
            try {
                DBACCESS::MongoConnection through(address);
                writer.error = SetN(through, n);
            } catch (const std::exception& e) {
                writer.error = std::string("thrown: ") + e.what();
            }
            writer.done = true;
        });
    }
};

// Held updates reach the stand-in only once released (or once their limit runs out); meanwhile
// reads of the same collection and updates of another flow through the proxy, and a release lets
// the next armed command be held again.
TEST_F(MongoHoldProxyTest, HeldCommandsReachTheServerOnlyWhenReleased) {
    DBACCESS::MongoConnection through(proxy->address());
    proxy->holdNext("update", "mailbox", 2);
    for (int n : {1, 2}) {
        SCOPED_TRACE("update " + std::to_string(n));
        Writer writer;
        StartWriter(writer, n);
        ASSERT_TRUE(proxy->waitHeld(10s));
        EXPECT_EQ(proxy->heldNow(), 1u);
        EXPECT_EQ(StoredN(through), std::to_string(n - 1));
        EXPECT_TRUE(through.Update("corvel", "group", *ROOMTEST::Doc(R"({"_id": "g"})"),
                                   *ROOMTEST::Doc(R"({"$set": {"n": 1}})"), true)
                        .error.empty());
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(writer.done);
        EXPECT_EQ(StoredN(*direct), std::to_string(n - 1));
        proxy->release();
        writer.thread.join();
        EXPECT_EQ(writer.error, "");
        EXPECT_EQ(StoredN(*direct), std::to_string(n));
        EXPECT_EQ(proxy->heldNow(), 0u);
    }
    // The arms are used up: the next update flows.
    EXPECT_TRUE(through.Update("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "1"})"),
                               *ROOMTEST::Doc(R"({"$set": {"n": 3}})"), false)
                    .error.empty());
    EXPECT_EQ(StoredN(*direct), "3");

    // One that nobody releases goes on after its limit.
    proxy->holdNext("update", "mailbox", 1, 300ms);
    EXPECT_TRUE(through.Update("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "1"})"),
                               *ROOMTEST::Doc(R"({"$set": {"n": 4}})"), false)
                    .error.empty());
    EXPECT_EQ(StoredN(*direct), "4");
    EXPECT_EQ(proxy->expired(), 1);

    const auto held = proxy->heldLog();
    ASSERT_EQ(held.size(), 3u);
    for (const auto& command : held) EXPECT_EQ(command.rfind(R"({ "update" : "mailbox")", 0), 0u) << command;
}

// A proxy that stops while it holds a command closes that connection without sending it on.
TEST_F(MongoHoldProxyTest, StoppingWhileACommandIsHeldDropsIt) {
    Writer writer;
    proxy->holdNext("update", "mailbox", 1);
    StartWriter(writer, 1);
    ASSERT_TRUE(proxy->waitHeld(10s));
    proxy.reset();
    writer.thread.join();
    EXPECT_NE(writer.error, "");
    EXPECT_EQ(StoredN(*direct), "0");
}

// A request whose length does not fit a request (shorter than its header, longer than the
// server's limit) closes the connection.
TEST_F(MongoHoldProxyTest, ARequestLengthOutOfBoundsClosesTheConnection) {
    const uint32_t lengths[] = {0, 15, MongoHoldProxy::kMaxMessageBytes + 1, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t length : lengths) {
        SCOPED_TRACE("length " + std::to_string(length));
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress(proxy->address()), Poco::Timespan(5, 0));
        socket.setReceiveTimeout(Poco::Timespan(5, 0));
        char header[16] = {};
        for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        header[12] = static_cast<char>(2013 & 0xFF);
        header[13] = static_cast<char>(2013 >> 8);
        ASSERT_EQ(socket.sendBytes(header, sizeof header), 16);
        char byte = 0;
        int got = -1;
        try {
            got = socket.receiveBytes(&byte, 1);
        } catch (const Poco::TimeoutException&) {
            got = -2;  // still open
        } catch (const std::exception&) {
            got = 0;  // reset
        }
        EXPECT_EQ(got, 0);
    }
    // The proxy still serves others.
    DBACCESS::MongoConnection through(proxy->address());
    EXPECT_EQ(StoredN(through), "0");
}

// An update whose reply is dropped reaches the stand-in, yet its client gets a network error; other
// commands on that connection flow before it, the next connection works as before, and an arm
// taken back by disarm drops nothing.
TEST_F(MongoHoldProxyTest, ADroppedReplyLeavesTheWriteAppliedAndItsClientWithAnError) {
    proxy->dropReplyOfNext("update", "mailbox", 1);
    proxy->disarm();
    {
        DBACCESS::MongoConnection through(proxy->address());
        EXPECT_EQ(SetN(through, 1), "");
    }
    EXPECT_EQ(proxy->dropped(), 0);

    proxy->dropReplyOfNext("update", "mailbox", 1);
    {
        DBACCESS::MongoConnection through(proxy->address());
        EXPECT_EQ(StoredN(through), "1");
        EXPECT_TRUE(through.Update("corvel", "group", *ROOMTEST::Doc(R"({"_id": "g"})"),
                                   *ROOMTEST::Doc(R"({"$set": {"n": 1}})"), true)
                        .error.empty());
        EXPECT_NE(SetN(through, 2), "");
        EXPECT_TRUE(through.IsBroken());
    }
    EXPECT_EQ(proxy->dropped(), 1);
    EXPECT_EQ(StoredN(*direct), "2");

    DBACCESS::MongoConnection again(proxy->address());
    EXPECT_EQ(SetN(again, 3), "");
    EXPECT_EQ(StoredN(again), "3");
    EXPECT_EQ(StoredN(*direct), "3");
    EXPECT_EQ(proxy->dropped(), 1);
}

// Replies of several 64 KiB chunks reach the client whole and in order, and the reply after one
// is framed as well.
TEST_F(MongoHoldProxyTest, LargeRepliesFlowWhole) {
    std::string text(300 * 1024, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 1000) % 26);
    ASSERT_TRUE(direct->Insert("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "big", "text": ")" + text + R"("})"))
                    .error.empty());
    DBACCESS::MongoConnection through(proxy->address());
    for (int round : {1, 2}) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string got;
        int found = 0;
        through.Find("corvel", "mailbox", *ROOMTEST::Doc(R"({"_id": "big"})"), DBACCESS::FindOptions(),
                     [&](const Poco::MongoDB::Document::Ptr& d) {
                         got = TESTSUPPORT::FieldText(d, "text");
                         ++found;
                     });
        EXPECT_EQ(found, 1);
        EXPECT_EQ(got.size(), text.size());
        EXPECT_TRUE(got == text);
    }
    EXPECT_EQ(StoredN(through), "0");
}

// A reply whose length does not fit a reply (shorter than its header, longer than the server's
// limit) closes the client's connection before any of it is forwarded; one that fits goes on.
TEST(MongoHoldProxyReplyTest, AReplyLengthOutOfBoundsClosesTheConnection) {
    struct Case {
        uint32_t length;
        bool forwarded;
    };
    const Case cases[] = {{20, true},
                          {0, false},
                          {15, false},
                          {MongoHoldProxy::kMaxMessageBytes + 1, false},
                          {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        // A server that answers a request's header with a reply header of that length and 4 bytes.
        PEERKIT::PeerListener upstream;
        upstream.start([&c](Poco::Net::StreamSocket& s) {
            s.setReceiveTimeout(Poco::Timespan(5, 0));
            char request[16];
            for (int got = 0; got < 16;) {
                const int n = s.receiveBytes(request + got, 16 - got);
                if (n <= 0) return;
                got += n;
            }
            std::string reply = std::string(16, '\0') + "abcd";
            for (int i = 0; i < 4; ++i) reply[i] = static_cast<char>((c.length >> (8 * i)) & 0xFF);
            reply[12] = static_cast<char>(2013 & 0xFF);
            reply[13] = static_cast<char>(2013 >> 8);
            s.sendBytes(reply.data(), static_cast<int>(reply.size()));
            char byte = 0;
            s.receiveBytes(&byte, 1);  // until the proxy closes
        });
        MongoHoldProxy fake("127.0.0.1:" + std::to_string(upstream.port()));

        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress(fake.address()), Poco::Timespan(5, 0));
        socket.setReceiveTimeout(Poco::Timespan(5, 0));
        char header[16] = {16};
        header[12] = static_cast<char>(2013 & 0xFF);
        header[13] = static_cast<char>(2013 >> 8);
        ASSERT_EQ(socket.sendBytes(header, sizeof header), 16);
        std::string received;
        bool closed = false;
        while (received.size() < 20 && !closed) {
            char buffer[20];
            try {
                const int n = socket.receiveBytes(buffer, static_cast<int>(20 - received.size()));
                if (n <= 0) closed = true;
                else received.append(buffer, static_cast<std::size_t>(n));
            } catch (const Poco::TimeoutException&) {
                break;  // still open
            } catch (const std::exception&) {
                closed = true;  // reset
            }
        }
        if (c.forwarded) {
            EXPECT_EQ(received.size(), 20u);
            EXPECT_EQ(received.substr(16), "abcd");
        } else {
            EXPECT_EQ(received, "");
            EXPECT_TRUE(closed);
        }
    }
}

}  // namespace
