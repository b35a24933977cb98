// The connection pool with small limits, and the process pool as records use it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <Poco/Net/NetException.h>

#include "dbaccess/mongodbaccess.h"
#include "dbtest_util.h"

namespace {

using namespace DBACCESS;
using dbtest::TestRecord;

// The dbtest server fixture supplies the server_, raw_ and registry_ used below.
class Pool : public dbtest::ServerTest {};

TEST_F(Pool, LendsTheLastReturnedFirst) {
    // This pool keeps up to 2 idle and lends at most 3; the third argument is how long a borrow
    // waits at that peak.
    MongoDBPool pool(2, 3, 200);
    MongoConnectionPtr a = pool.Borrow();
    MongoConnectionPtr b = pool.Borrow();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    MongoConnection* second = b.get();
    // Return takes the connection back and clears the caller's pointer, as the check on a shows.
    pool.Return(a);
    pool.Return(b);
    EXPECT_FALSE(a);
    EXPECT_EQ(pool.Idle(), 2u);
    EXPECT_EQ(pool.Size(), 2u);
    // b was returned last, so it is lent first, and no connection is opened while one is idle.
    MongoConnectionPtr c = pool.Borrow();
    EXPECT_EQ(c.get(), second);
    EXPECT_EQ(pool.Size(), 2u) << "no new connection while one is idle";
    pool.Return(c);
}

// Three loans at once reach the peak of 3, leaving none idle.
TEST_F(Pool, KeepsAtMostCapacityIdle) {
    MongoDBPool pool(2, 3, 200);
    std::vector<MongoConnectionPtr> lent;
    for (int i = 0; i < 3; ++i) lent.push_back(pool.Borrow());
    EXPECT_EQ(pool.Size(), 3u);
    EXPECT_EQ(pool.Idle(), 0u);
    // Returning all three keeps only the idle capacity of 2. The third return closes its
    // connection, so Size drops to 2.
    for (auto& c : lent) pool.Return(c);
    EXPECT_EQ(pool.Idle(), 2u);
    EXPECT_EQ(pool.Size(), 2u) << "the third was closed";
}

TEST_F(Pool, AtPeakABorrowerWaitsForAReturnOrGivesUp) {
    // Idle capacity 1, peak 2, wait 1000. With both connections lent, a third borrow waits out the
    // whole wait and gets null.
    MongoDBPool pool(1, 2, 1000);
    MongoConnectionPtr a = pool.Borrow();
    MongoConnectionPtr b = pool.Borrow();
    EXPECT_FALSE(pool.Borrow()) << "nothing after the wait";
    MongoConnection* given = a.get();
    // The helper returns a after 50 ms, well inside the 1000 wait, so the blocked Borrow below
    // wakes with that same connection.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pool.Return(a);
    });
    MongoConnectionPtr c = pool.Borrow();
    giver.join();
    EXPECT_EQ(c.get(), given);
    pool.Return(b);
    pool.Return(c);
}

TEST_F(Pool, ManyThreadsNeverExceedThePeak) {
    MongoDBPool pool(2, 3, 2000);
    // lent counts connections held right now, most the largest lent ever seen, and failures the
    // borrows that came back null.
    std::atomic<int> lent{0}, most{0}, failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                MongoConnectionPtr c = pool.Borrow();
                if (!c) {
                    ++failures;
                    continue;
                }
                // The compare-exchange loop raises most to now unless another thread stored a
                // larger value first. A failed exchange reloads seen, so the loop ends once most
                // is at least now.
                const int now = ++lent;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // Holding each connection a moment makes the threads overlap, so the peak is
                // really reached.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                --lent;
                pool.Return(c);
            }
        });
    for (auto& t : threads) t.join();
    // The 2000 wait is long enough that no borrow gives up. At most 3 connections are held at
    // once, and after all returns no more than the idle capacity stays open.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_LE(most.load(), 3);
    EXPECT_LE(pool.Size(), 2u);
}

TEST_F(Pool, AConnectionThatLostTheServerIsDestroyedOnReturn) {
    MongoDBPool pool(2, 3, 200);
    MongoConnectionPtr c = pool.Borrow();
    // The raw connection makes the server close the connection on finds, so the borrowed
    // connection's find throws.
    raw_->CloseConnectionOn("find", 2);
    Poco::MongoDB::Document filter;
    EXPECT_THROW(c->Find("corvel", "x", filter, FindOptions(), [](const Poco::MongoDB::Document::Ptr&) {}),
                 Poco::IOException);
    raw_->FailPointOff();
    // The failed find marks the connection broken. Return destroys a broken connection instead of
    // keeping it idle, so the pool counts nothing.
    EXPECT_TRUE(c->IsBroken());
    pool.Return(c);
    EXPECT_EQ(pool.Size(), 0u);
    EXPECT_EQ(pool.Idle(), 0u);
    // The next borrow opens a new connection, which works once the fault is off.
    MongoConnectionPtr fresh = pool.Borrow();
    ASSERT_TRUE(fresh);
    EXPECT_NO_THROW(fresh->Find("corvel", "x", filter, FindOptions(), [](const Poco::MongoDB::Document::Ptr&) {}));
    pool.Return(fresh);
}

// A connection keeps the handles of the collections it found in; past the cache's size it starts
// over, and every database and collection still gets its own documents.
TEST_F(Pool, OneConnectionFindsInManyCollectionsAndDatabases) {
    // A connection made directly, outside any pool.
    MongoConnection c(server_->address());
    for (int i = 0; i < 20; ++i) {
        const std::string name = "coll" + std::to_string(i);
        raw_->Insert(name, R"({"_id": "x", "n": )" + std::to_string(i) + "}");
    }
    Poco::MongoDB::Document filter;
    filter.add("_id", std::string("x"));
    // The second round reads each collection again, with the cache already filled by the first
    // round.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            std::vector<std::string> seen;
            c.Find("corvel", "coll" + std::to_string(i), filter, FindOptions(),
                   [&](const Poco::MongoDB::Document::Ptr& d) { seen.push_back(d->toString()); });
            ASSERT_EQ(seen.size(), 1u) << i;
            // Each collection holds one document whose n is its own index, so a handle mixed up
            // between collections shows as a wrong n.
            EXPECT_EQ(seen[0], R"({"_id":"x","n":)" + std::to_string(i) + "}");
            // The same collection name in another database is another collection.
            std::size_t other = 0;
            c.Find("otherdb", "coll" + std::to_string(i), filter, FindOptions(),
                   [&](const Poco::MongoDB::Document::Ptr&) { ++other; });
            EXPECT_EQ(other, 0u) << i;
        }
    }
}

TEST_F(Pool, ConnectingToNoServerThrowsAndCountsNothing) {
    MongoDBPool pool(2, 3, 200);
    const std::string address = server_->address();
    server_->stop();
    // A refused connect throws out of Borrow and leaves the pool's count at 0.
    EXPECT_THROW(pool.Borrow(), Poco::Net::ConnectionRefusedException);
    EXPECT_EQ(pool.Size(), 0u);
    // After the registry is pointed at an address with that query, the next Borrow throws
    // InvalidArgumentException and still counts nothing.
    registry_->setStandIn("MongoDB", "127.0.0.1:27017/?authSource=x");
    EXPECT_THROW(pool.Borrow(), Poco::InvalidArgumentException);
    EXPECT_EQ(pool.Size(), 0u);
}

TEST_F(Pool, RecordsReuseTheConnectionOfADestroyedRecord) {
    raw_->Insert("testrec", R"({"_id": "p1"})");
    MongoConnection* first = nullptr;
    {
        // Records take their connection from the process pool only at their first operation.
        TestRecord a;
        EXPECT_FALSE(a.connection) << "no connection before the first operation";
        std::string error;
        ASSERT_EQ(a.Read("p1", error), DB_OK) << error;
        first = a.connection.get();
    }
    // Destroying a returned its connection, and the last returned is lent first, so b gets the
    // same one.
    TestRecord b;
    std::string error;
    ASSERT_EQ(b.Read("p1", error), DB_OK);
    EXPECT_EQ(b.connection.get(), first);
}

TEST_F(Pool, SeventeenRecordsLeaveSixteenIdle) {
    raw_->Insert("testrec", R"({"_id": "p1"})");
    {
        std::vector<std::unique_ptr<TestRecord>> records;
        // All 17 records hold a connection at the same time, so 17 are open together.
        for (int i = 0; i < 17; ++i) {
            records.push_back(std::make_unique<TestRecord>());
            std::string error;
            ASSERT_EQ(records.back()->Read("p1", error), DB_OK) << error;
        }
        EXPECT_EQ(ConnectionPool().Size(), 17u);
    }
    // Destroying the records returns all 17, but the process pool keeps 16 idle and closes the
    // rest.
    EXPECT_EQ(ConnectionPool().Idle(), 16u);
    EXPECT_EQ(ConnectionPool().Size(), 16u);
}

TEST_F(Pool, AfterAServerRestartRecordsWorkAgain) {
    raw_->Insert("testrec", R"({"_id": "r1", "name": "x"})");
    {
        TestRecord warm;
        std::string error;
        ASSERT_EQ(warm.Read("r1", error), DB_OK);
    }
    // The warm-up read leaves one idle connection to the old server.
    ASSERT_EQ(ConnectionPool().Idle(), 1u);
    // The same port, an empty server.
    const std::string port = std::to_string(server_->port());
    // The raw connection and the server are released first so the new server can take the same
    // port, which the registry still names.
    raw_.reset();
    server_.reset();
    TESTSUPPORT::MiniMongod::Options options;
    options.extraArgs = {"--port", port};
    server_ = std::make_unique<TESTSUPPORT::MiniMongod>(options);

    TestRecord r;
    r.id = "r1";
    r.name = "y";
    std::string error;
    int failures = 0;
    // The idle connection is dead after the restart, so the first Write may fail on it. At most
    // one retry is allowed, and the second attempt must succeed and clear error.
    for (int attempt = 0; attempt < 2 && r.Write(error) != DB_OK; ++attempt) ++failures;
    EXPECT_LE(failures, 1) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(r.connection->IsBroken());
    // Only the new, working connection is still counted.
    EXPECT_EQ(ConnectionPool().Size(), 1u) << "the broken connection did not stay";
    TestRecord back;
    ASSERT_EQ(back.Read("r1", error), DB_OK) << error;
    EXPECT_EQ(back.name.value, "y");
}

TEST(PoolSettings, NoDatabaseNameNoConnection) {
    // DatabaseName returns a reference to the shared name, so clearing it affects every access
    // until it is restored.
    const std::string saved = DatabaseName();
    DatabaseName().clear();
    MongoDBAccess access;
    access.connectError = "old";
    // Without a database name GetConnection gives null and clears any earlier connectError.
    EXPECT_FALSE(access.GetConnection());
    EXPECT_EQ(access.connectError, "");
    // Restores the name so later tests find it unchanged.
    DatabaseName() = saved;
    EXPECT_EQ(DatabaseName(), "corvel");
}

}  // namespace
