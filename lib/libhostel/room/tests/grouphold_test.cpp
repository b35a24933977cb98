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

#include "dbaccess/grouppool.h"
#include "dbaccess/mongodbaccess.h"
#include "driver_harness.h"
#include "grouphold_fixture.h"
#include "libhostel/guestroom.h"
#include "libhostel/roomhelpers.h"
#include "testsupport/doc_fields.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/mongo_hold_proxy.h"
#include "testsupport/program_run.h"

using namespace std::chrono_literals;
using PELMORA::HOSTEL::GroupJoin;
using TESTSUPPORT::MongoHoldProxy;
using GROUPHOLD::ExpectReady;
using GROUPHOLD::GroupHoldTest;
using GROUPHOLD::GroupLeaseLostTest;
using GROUPHOLD::GroupRun;
using GROUPHOLD::Sorted;

namespace {

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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
        ~ReleaseAtEnd() { proxy.letGo(); }
    } releaseAtEnd{proxy};
    for (GroupRun* run : {&r1, &r2, &r3}) ASSERT_NO_FATAL_FAILURE(ExpectReady(*run));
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

    proxy.letGo();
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

// --- A run held up past the lease time --------------------------------------------------------

// R1 starts "Tour" and its rename of the free pool mailbox is held; R2 takes the lease over and
// starts "Tour" anew, R3 joins it by name. R1's rename, arriving after theirs, changes nothing:
// "Tour" is on one mailbox listing R2's and R3's rooms, R1 answers a database failure and its room
// is in no group.
TEST_F(GroupLeaseLostTest, AStartsRenameHeldPastTheLeaseTimeChangesNothing) {
    SendHeld("join 5001 Tour", "mailbox");
    const std::string a2 = Run(*r2, "join 5002 Tour");
    const std::string a3 = Run(*r3, "join 5003 Tour");
    const std::string a1 = ReleaseR1();
    SCOPED_TRACE("R1 \"" + a1 + "\", R2 \"" + a2 + "\", R3 \"" + a3 + "\"");
    EXPECT_EQ(a1, "failed");
    const std::vector<std::string> tour = NamedAfter("Tour");
    ASSERT_EQ(tour.size(), 1u) << "Tour is on " << tour.size() << " mailboxes";
    EXPECT_EQ(a2, "joined " + tour.front());
    EXPECT_EQ(a3, "joined " + tour.front());
    EXPECT_EQ(Sorted(Members(tour.front())), (std::vector<std::string>{"5002", "5003"}));
    EXPECT_TRUE(GroupsOf("5001").empty());
    ExpectFreeAsLaid(tour.front() == kPool[0] ? kPool[1] : kPool[0]);
    ExpectNoLeaseLeft();
}

// R1 joins "Tour" by name and its write of the mailbox is held; meanwhile the group's last room
// checks out (R2, which takes the lease over and hands the mailbox back) and R3 starts "Bus" in it.
// R1's write, arriving last, changes nothing: the mailbox serves "Bus" alone, R1 answers a
// database failure and its room is in no group.
TEST_F(GroupLeaseLostTest, AJoinByNameHeldPastTheLeaseTimeChangesNothing) {
    TourIn900();
    SendHeld("join 5002 Tour", "mailbox");
    const std::string a2 = Run(*r2, "leave 5001");
    const std::string a3 = Run(*r3, "join 5003 Bus");
    const std::string a1 = ReleaseR1();
    SCOPED_TRACE("R1 \"" + a1 + "\", R2 \"" + a2 + "\", R3 \"" + a3 + "\"");
    EXPECT_EQ(a1, "failed");
    EXPECT_EQ(a2, "left");
    EXPECT_EQ(a3, "joined 900");
    EXPECT_EQ(FieldText(StoredMailbox("900"), "name.first_display"), "Bus");
    EXPECT_EQ(Members("900"), (std::vector<std::string>{"5003"}));
    EXPECT_TRUE(NamedAfter("Tour").empty());
    EXPECT_TRUE(GroupsOf("5002").empty());
    ExpectFreeAsLaid("901");
    ExpectNoLeaseLeft();
}

// The last room of "Tour" checks out (R1) and its hand-back of the mailbox is held; R2 takes the
// lease over and joins "Tour" by name. The hand-back, arriving after the join, changes nothing:
// the mailbox stays "Tour" and lists R2's room, as if the runs had come one after the other.
TEST_F(GroupLeaseLostTest, AHandBackHeldPastTheLeaseTimeChangesNothing) {
    TourIn900();
    SendHeld("leave 5001", "mailbox");
    const std::string a2 = Run(*r2, "join 5002 Tour");
    const std::string a1 = ReleaseR1();
    SCOPED_TRACE("R1 \"" + a1 + "\", R2 \"" + a2 + "\"");
    EXPECT_EQ(a1, "left");
    EXPECT_EQ(a2, "joined 900");
    const auto tour = StoredMailbox("900");
    EXPECT_EQ(FieldText(tour, "name.first_display"), "Tour");
    EXPECT_EQ(FieldText(tour, "directory"), "false");
    EXPECT_EQ(FieldText(tour, "tenantid"), "t1");
    EXPECT_EQ(Members("900"), (std::vector<std::string>{"5002"}));
    ExpectFreeAsLaid("901");
    ExpectNoLeaseLeft();
}

// A room joins pool mailbox 900 by its number while R1's claim of it for "Tour" is held: the claim
// finds the group no longer empty, R1 gives the name back and takes the next mailbox.
TEST_F(GroupHoldTest, AJoinByNumberDuringATakeSendsTheTakeToTheNextMailbox) {
    Group(kPool[0], {});
    MongoHoldProxy proxy(server->address());
    GroupRun r1({"--registry", RegistryThrough(proxy)});
    GroupRun r2;
    for (GroupRun* run : {&r1, &r2}) ASSERT_NO_FATAL_FAILURE(ExpectReady(*run));
    std::string a1, a2;
    proxy.holdNext("update", "group", 1, 30s);
    ASSERT_TRUE(r1.send("join 5001 Tour"));
    ASSERT_TRUE(proxy.waitHeld(10s)) << "R1 claimed nothing";
    ASSERT_TRUE(r2.send(std::string("join 5002 ") + kPool[0]));
    ASSERT_TRUE(r2.answer(10s, a2));
    proxy.release();
    ASSERT_TRUE(r1.answer(20s, a1));
    EXPECT_EQ(a2, std::string("joined ") + kPool[0]);
    EXPECT_EQ(a1, std::string("joined ") + kPool[1]);
    EXPECT_EQ(FieldText(StoredMailbox(kPool[0]), "name.first_display"), std::string("Group ") + kPool[0]);
    EXPECT_EQ(FieldText(StoredMailbox(kPool[0]), "directory"), "true");
    EXPECT_EQ(Members(kPool[0]), (std::vector<std::string>{"5002"}));
    EXPECT_EQ(FieldText(StoredMailbox(kPool[1]), "name.first_display"), "Tour");
    EXPECT_EQ(Members(kPool[1]), (std::vector<std::string>{"5001"}));
}

// --- A take the database failed ----------------------------------------------------------------

// A take whose rename of the pool mailbox, or whose claim of its group (stored without members,
// or not stored yet), was applied but whose reply was lost: the look-up answers a database
// failure, what it wrote is given back, and the room's second try takes the first pool mailbox.
TEST_F(GroupHoldTest, ATakeWhoseWriteReplyIsLostLeavesThePoolAsItWas) {
    struct Case {
        const char* what;
        const char* command;
        const char* collection;
        bool groupStored;
    };
    const Case cases[] = {
        {"the rename", "update", "mailbox", true},
        {"the claim of a group stored without members", "update", "group", true},
        {"the claim of a group not stored yet", "insert", "group", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayPool(c.groupStored);
        const std::string laidUpdate = FieldText(StoredMailbox(kPool[0]), "updated");
        MongoHoldProxy proxy(server->address());
        GroupRun r1({"--registry", RegistryThrough(proxy)});
        ASSERT_NO_FATAL_FAILURE(ExpectReady(r1));
        std::string line;
        proxy.dropReplyOfNext(c.command, c.collection, 1);
        ASSERT_TRUE(r1.send("join 5001 Tour"));
        ASSERT_TRUE(r1.answer(20s, line));
        EXPECT_EQ(line, "failed");
        EXPECT_EQ(proxy.dropped(), 1);
        for (const std::string number : kPool) ExpectFreeAsLaid(number);
        if (!c.groupStored) EXPECT_TRUE(Stored("group").empty());
        // Given back with a time of update of its own: never again as a run read it before.
        EXPECT_NE(FieldText(StoredMailbox(kPool[0]), "updated"), laidUpdate);

        ASSERT_TRUE(r1.send("join 5001 Tour"));
        ASSERT_TRUE(r1.answer(20s, line));
        EXPECT_EQ(line, std::string("joined ") + kPool[0]);
        EXPECT_EQ(Members(kPool[0]), (std::vector<std::string>{"5001"}));
        ExpectFreeAsLaid(kPool[1]);
        EXPECT_TRUE(Stored("grouppool").empty());
    }
}

// A join by name whose member write was applied but whose reply was lost answers a database
// failure; its retry finds the room listed and answers the mailbox.
TEST_F(GroupHoldTest, AJoinByNameWhoseMemberWriteReplyIsLostIsJoinedOnItsRetry) {
    Delete("mailbox", R"({"_id": "900"})");
    GroupMailbox("900", R"(, "assign_how": 1, "directory": false, "last_assigned": "20261201000000000",
                            "name": {"first_display": "Tour", "lc_first": "tour"})");
    Group("900", {"5001"});
    MongoHoldProxy proxy(server->address());
    GroupRun r1({"--registry", RegistryThrough(proxy)});
    ASSERT_NO_FATAL_FAILURE(ExpectReady(r1));
    std::string line;
    proxy.dropReplyOfNext("update", "group", 1);
    ASSERT_TRUE(r1.send("join 5002 Tour"));
    ASSERT_TRUE(r1.answer(20s, line));
    EXPECT_EQ(line, "failed");
    EXPECT_EQ(proxy.dropped(), 1);
    EXPECT_EQ(Members("900"), (std::vector<std::string>{"5001", "5002"}));
    ASSERT_TRUE(r1.send("join 5002 Tour"));
    ASSERT_TRUE(r1.answer(20s, line));
    EXPECT_EQ(line, "joined 900");
    EXPECT_EQ(Members("900"), (std::vector<std::string>{"5001", "5002"}));
    ExpectFreeAsLaid("901");
    EXPECT_TRUE(Stored("grouppool").empty());
}

// A take whose second write the database refuses, and every command after it for a moment (the
// database back half a second later): the look-up answers a database failure and the pool is as
// it was; the room's second try takes the first pool mailbox.
class GroupTakeFaultTest : public GroupHoldTest {
protected:
    void SetUp() override {
        logRequests = true;
        GroupHoldTest::SetUp();
    }
    void TearDown() override {
        DBACCESS::GroupPoolLease::SetDefaultLease(DBACCESS::GroupPoolLease::kLease);
        GroupHoldTest::TearDown();
    }
    // The command of a take that goes through at which the database is to start refusing: its
    // second write of a mailbox or a group.
    int64_t SecondWriteOfATake() {
        std::string mailbox;
        LayPool(true);
        const std::vector<std::string> commands =
            CommandsOf([&] { EXPECT_EQ(Join("5001", "Tour", mailbox), GroupJoin::Joined); });
        int writes = 0;
        for (std::size_t i = 0; i < commands.size(); ++i)
            if ((commands[i].rfind("update ", 0) == 0 || commands[i].rfind("insert ", 0) == 0) &&
                (EndsWith(commands[i], ".mailbox") || EndsWith(commands[i], ".group")) && ++writes == 2)
                return static_cast<int64_t>(i) + 1;
        ADD_FAILURE() << "a take writes a mailbox and a group";
        return 0;
    }
    // A take of "Tour" for 5001 on the pool laid anew, the database refusing every command from
    // its second write on until it is back, that long after the start.
    GroupJoin TakeDuringRefusals(std::chrono::milliseconds back) {
        const int64_t n = SecondWriteOfATake();
        if (n == 0) return GroupJoin::UnusableId;
        LayPool(true);
        Faults().armFrom(TESTSUPPORT::FaultKind::ServerError, n);
        std::thread later([&] {
            std::this_thread::sleep_for(back);
            Faults().off();
        });
        std::string mailbox;
        const GroupJoin outcome = Join("5001", "Tour", mailbox);
        later.join();
        return outcome;
    }
    GroupJoin Join(const std::string& room, const std::string& groupId, std::string& mailbox) {
        PELMORA::HOSTEL::GuestRoom guest(room, kLogId, 1, false);
        GroupJoin outcome = GroupJoin::UnusableId;
        mailbox.clear();
        guest.groupAdd(mailbox, groupId, &outcome);
        return outcome;
    }
};

TEST_F(GroupTakeFaultTest, ATakeWhoseWritesTheDatabaseRefusesLeavesThePoolAsItWas) {
    EXPECT_EQ(TakeDuringRefusals(500ms), GroupJoin::DatabaseFailed);
    for (const std::string number : kPool) ExpectFreeAsLaid(number);

    std::string mailbox;
    EXPECT_EQ(Join("5001", "Tour", mailbox), GroupJoin::Joined);
    EXPECT_EQ(mailbox, kPool[0]);
    EXPECT_EQ(Members(kPool[0]), (std::vector<std::string>{"5001"}));
    ExpectFreeAsLaid(kPool[1]);
}

// The same with the database back only after the lease has ended: the give-back of the rename
// comes too late and is refused, so the name stays on a pool mailbox that lists no room; the next
// join by that name joins it.
TEST_F(GroupTakeFaultTest, AGiveBackAfterTheLeaseEndedLeavesTheNameOnAFreeMailbox) {
    DBACCESS::GroupPoolLease::SetDefaultLease(600ms);
    EXPECT_EQ(TakeDuringRefusals(1500ms), GroupJoin::DatabaseFailed);
    EXPECT_TRUE(Traced("may keep the name Tour of a take that failed")) << TraceNow();
    EXPECT_EQ(FieldText(StoredMailbox(kPool[0]), "name.first_display"), "Tour");
    EXPECT_EQ(Members(kPool[0]), std::vector<std::string>{});
    ExpectFreeAsLaid(kPool[1]);
    EXPECT_TRUE(Stored("grouppool").empty());

    std::string mailbox;
    EXPECT_EQ(Join("5002", "Tour", mailbox), GroupJoin::Joined);
    EXPECT_EQ(mailbox, kPool[0]);
    EXPECT_EQ(Members(kPool[0]), (std::vector<std::string>{"5002"}));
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

// Of two held updates, releaseFirst lets the one held first go on; the other waits for release.
TEST_F(MongoHoldProxyTest, ReleaseFirstLetsTheOldestHeldCommandGoOn) {
    proxy->holdNext("update", "mailbox", 2);
    Writer first, second;
    StartWriter(first, 1);
    ASSERT_TRUE(proxy->waitHeld(10s));
    StartWriter(second, 2);
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         proxy->heldNow() < 2 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(proxy->heldNow(), 2u);
    proxy->releaseFirst();
    first.thread.join();
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(StoredN(*direct), "1");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second.done);
    EXPECT_EQ(proxy->heldNow(), 1u);
    proxy->release();
    second.thread.join();
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(StoredN(*direct), "2");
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
