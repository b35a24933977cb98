// The server as a process: cursors, idle expiry, fixture files, persistence, start-up errors,
// signals and the registry setting the fixture writes.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "mongo_test_util.h"
#include "platform/settings.h"
#include "query.h"
#include "wire.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include "store.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

using TESTSUPPORT::MiniMongod;

MiniMongod::Options Quiet() {
  MiniMongod::Options o;
  o.pointRegistry = false;
  return o;
}

// First batch / next batch and cursor id of a cursor reply.
struct Page {
  // Canonical Extended JSON of each document in the batch, in reply order.
  std::vector<std::string> docs;
  // -1 means the reply had no cursor field; 0 is the server saying the cursor is exhausted.
  int64_t id = -1;
};

// Reads cursor.id and whichever of firstBatch or nextBatch is present. A reply that is not BSON,
// or has no cursor, gives an empty page with id -1. Batch elements are read as documents.
Page ReadPage(const std::string& reply) {
  Page p;
  bson_t b;
  bson_iter_t it, cur, batch;
  if (!bson_init_static(&b, reinterpret_cast<const uint8_t*>(reply.data()), reply.size()) ||
      !bson_iter_init_find(&it, &b, "cursor") || !bson_iter_recurse(&it, &cur))
    return p;
  while (bson_iter_next(&cur)) {
    std::string key = bson_iter_key(&cur);
    if (key == "id") p.id = bson_iter_int64(&cur);
    if (key == "firstBatch" || key == "nextBatch") {
      bson_iter_recurse(&cur, &batch);
      while (bson_iter_next(&batch)) {
        uint32_t len;
        const uint8_t* data;
        bson_iter_document(&batch, &len, &data);
        bson_t d;
        bson_init_static(&d, data, len);
        p.docs.push_back(mmtest::ToJson(&d));
      }
    }
  }
  return p;
}

// Inserts documents with int32 _id 0..n-1 and v "x" in one insert command; for n = 2 the array is
// [{"_id": 0, "v": "x"}, {"_id": 1, "v": "x"}]. The ASSERT returns only from this helper, so
// callers carry on after a failed insert.
void InsertNumbered(mmtest::Client& c, int n) {
  std::string docs = "[";
  for (int i = 0; i < n; ++i) docs += (i ? ", " : "") + std::string(R"({"_id": )") + std::to_string(i) + R"(, "v": "x"})";
  docs += "]";
  ASSERT_EQ(mmtest::Diff(R"({"n": )" + std::to_string(n) + R"(, "ok": 1.0})",
                         c.Command("corvel", R"({"insert": "c", "documents": )" + docs + "}")),
            "");
}

// 250 documents are read twice: through the driver's cursor and by hand with find, getMore and
// killCursors.
TEST(MinimongodCursors, BatchesUntilExhausted) {
  MiniMongod server(Quiet());
  mmtest::Client client(server.uri());
  InsertNumbered(client, 250);

  // Through the driver's cursor (getMore under the hood).
  mongoc_collection_t* coll = mongoc_client_get_collection(client.get(), "corvel", "c");
  // Descending _id in batches of 7: 250 documents take 35 full batches and a last one of 5, and
  // the driver fetches each batch after the first with getMore.
  mmtest::Json filter("{}"), opts(R"({"batchSize": 7, "sort": {"_id": -1}})");
  mongoc_cursor_t* cur = mongoc_collection_find_with_opts(coll, filter.get(), opts.get(), nullptr);
  const bson_t* doc;
  int expect = 249;
  while (mongoc_cursor_next(cur, &doc)) {
    bson_iter_t it;
    ASSERT_TRUE(bson_iter_init_find(&it, doc, "_id"));
    // JSON integers parse as int32, so _id is read with bson_iter_int32.
    EXPECT_EQ(bson_iter_int32(&it), expect--);
  }
  bson_error_t err;
  EXPECT_FALSE(mongoc_cursor_error(cur, &err)) << err.message;
  // expect ends at -1 only if all 250 documents came back, from 249 down to 0.
  EXPECT_EQ(expect, -1);
  mongoc_cursor_destroy(cur);
  mongoc_collection_destroy(coll);

  // By hand: default first batch of 101, then getMore with and without a batch size.
  Page p = ReadPage(client.Command("corvel", R"({"find": "c"})"));
  // With no batchSize the first batch holds 101 documents and the cursor stays open.
  EXPECT_EQ(p.docs.size(), 101u);
  ASSERT_NE(p.id, 0);
  std::string id = std::to_string(p.id);
  // A getMore that names a collection other than the cursor's is refused with code 13. It does not
  // end the cursor: the next getMore still continues it.
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 13, "codeName": "Unauthorized"})",
                         client.Command("corvel", R"({"getMore": {"$numberLong": ")" + id + R"("}, "collection": "other"})")),
            "");
  // A batch of 100 continues where the first batch stopped and keeps the same cursor id.
  Page q = ReadPage(client.Command("corvel", R"({"getMore": {"$numberLong": ")" + id + R"("}, "collection": "c", "batchSize": 100})"));
  EXPECT_EQ(q.docs.size(), 100u);
  EXPECT_EQ(q.id, p.id);
  EXPECT_EQ(q.docs.front(), R"({ "_id" : { "$numberInt" : "101" }, "v" : "x" })");
  // With no batch size the remaining 250 - 101 - 100 = 49 come back, and id 0 says the server has
  // closed the cursor.
  Page r = ReadPage(client.Command("corvel", R"({"getMore": {"$numberLong": ")" + id + R"("}, "collection": "c"})"));
  EXPECT_EQ(r.docs.size(), 49u);
  EXPECT_EQ(r.id, 0);
  // Once closed, the id is unknown to the server: code 43.
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 43, "codeName": "CursorNotFound"})",
                         client.Command("corvel", R"({"getMore": {"$numberLong": ")" + id + R"("}, "collection": "c"})")),
            "");

  // killCursors ends an open cursor.
  Page k = ReadPage(client.Command("corvel", R"({"find": "c", "batchSize": 1})"));
  ASSERT_NE(k.id, 0);
  std::string kid = std::to_string(k.id);
  // The killed id comes back as an int64 in cursorsKilled, and the other three lists are empty.
  EXPECT_EQ(mmtest::Diff(R"({"cursorsKilled": [{"$numberLong": ")" + kid +
                             R"("}], "cursorsNotFound": [], "cursorsAlive": [], "cursorsUnknown": [], "ok": 1.0})",
                         client.Command("corvel", R"({"killCursors": "c", "cursors": [{"$numberLong": ")" + kid + R"("}]})")),
            "");
}

TEST(MinimongodCursors, IdleCursorsExpire) {
  auto o = Quiet();
  // Idle cursors expire after 200 ms. The sleep below is far longer, so the test does not depend
  // on when the server checks for idle cursors.
  o.extraArgs = {"--setParameter", "cursorTimeoutMillis=200"};
  MiniMongod server(o);
  mmtest::Client client(server.uri());
  InsertNumbered(client, 3);
  // A batch of 1 out of 3 leaves the cursor open.
  Page p = ReadPage(client.Command("corvel", R"({"find": "c", "batchSize": 1})"));
  ASSERT_NE(p.id, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 43, "codeName": "CursorNotFound"})",
                         client.Command("corvel", R"({"getMore": {"$numberLong": ")" + std::to_string(p.id) +
                                                      R"("}, "collection": "c"})")),
            "");
}

TEST(MinimongodFixtures, LoadsDatabasesAndCollections) {
  TESTSUPPORT::TempDir dir("mmfixture");
  // At the top level, an object is a database of collections and an array is a collection in
  // corvel (tenant is read back from corvel below). An empty array still creates its collection.
  std::string file = dir.write("fixture.json", R"({
    "corvel": {"mailbox": [{"number": "101", "_id": "101", "type": {"$numberInt": "5"}},
                           {"_id": {"$oid": "5f0000000000000000000002"}, "when": {"$date": {"$numberLong": "5"}}}]},
    "tenant": [{"_id": 1, "name": "A"}],
    "other": {"empty": []}})");
  auto o = Quiet();
  o.fixtures = {file};
  MiniMongod server(o);
  mmtest::Client client(server.uri());
  auto mailbox = client.All("corvel", "mailbox");
  ASSERT_EQ(mailbox.size(), 2u);
  // _id is moved ahead of the other fields on load, and the remaining keys keep their order.
  EXPECT_EQ(mailbox[0], R"({ "_id" : "101", "number" : "101", "type" : { "$numberInt" : "5" } })");
  EXPECT_EQ(mailbox[1], R"({ "_id" : { "$oid" : "5f0000000000000000000002" }, "when" : { "$date" : { "$numberLong" : "5" } } })");
  EXPECT_EQ(client.All("corvel", "tenant").size(), 1u);
  // Database other holds just the empty collection.
  EXPECT_EQ(mmtest::Diff(R"({"cursor": {"firstBatch": [{"name": "empty", "type": "collection"}], "id": "$$any", "ns": "$$any"}, "ok": 1.0})",
                         client.Command("other", R"({"listCollections": 1, "nameOnly": true})")),
            "");
}

TEST(MinimongodFixtures, BadFilesAreRefusedClearly) {
  TESTSUPPORT::TempDir dir("mmbad");
  // Each case gives a file and text the start-up error must contain; every case must also exit
  // with status 2 and say "bad fixture file". In dup.json, 1 and 1.0 count as the same _id.
  struct Bad {
    const char* name;
    const char* content;
    const char* says;
  } cases[] = {
      {"syntax.json", R"({"c": [)", "not valid Extended JSON"},
      {"scalar.json", R"({"c": 5})", "must be a database (object) or a collection (array)"},
      {"notdoc.json", R"({"c": [1]})", "corvel.c[0]: not a document"},
      {"dup.json", R"({"c": [{"_id": 1}, {"_id": 1.0}]})", "duplicate _id"},
      {"dollar.json", R"({"c": [{"$set": 1}]})", "$ prefixed"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = Quiet();
    o.fixtures = {dir.write(c.name, c.content)};
    try {
      MiniMongod server(o);
      ADD_FAILURE() << "the server started";
    } catch (const std::runtime_error& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("status 2"), std::string::npos) << what;
      EXPECT_NE(what.find("bad fixture file"), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
  auto o = Quiet();
  o.fixtures = {dir.file("missing.json")};
  // A fixture path that does not exist also stops start-up; only the exception is checked here.
  EXPECT_THROW(MiniMongod server(o), std::runtime_error);
}

TEST(MinimongodStartUp, PortInUseAndNonLoopbackAreRefused) {
  MiniMongod first(Quiet());
  auto o = Quiet();
  o.extraArgs = {"--port", std::to_string(first.port())};
  try {
    MiniMongod second(o);
    ADD_FAILURE() << "a second server started on the same port";
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("status 3"), std::string::npos) << what;
    EXPECT_NE(what.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << what;
  }
  o.extraArgs = {"--bind", "0.0.0.0"};
  try {
    MiniMongod open(o);
    ADD_FAILURE() << "listened on a non-loopback address";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("loopback only"), std::string::npos) << e.what();
  }
  // Neither failed start disturbed the first server.
  EXPECT_TRUE(first.running());
}

TEST(MinimongodPersistence, StoreSurvivesCleanStopAndPeriodicSave) {
  TESTSUPPORT::TempDir dir("mmdb");
  // A nested path inside the temp dir; the store file is minimongod.db directly in it.
  std::string dbpath = dir.file("db/sub");
  // Covers double, int64, decimal128, binary and a subdocument whose keys are not in sorted order,
  // so the reload checks both types and key order.
  const std::string types =
      R"({"_id": 1, "d": {"$numberDouble": "2.5"}, "l": {"$numberLong": "9000000000"}, "dec": {"$numberDecimal": "1.10"},
          "b": {"$binary": {"base64": "AQID", "subType": "00"}}, "o": {"z": 1, "a": 2}})";
  std::string before;
  {
    auto o = Quiet();
    o.dbpath = dbpath;
    MiniMongod server(o);
    mmtest::Client client(server.uri());
    client.Command("corvel", R"({"insert": "c", "documents": [)" + types + R"(, {"_id": 2}, {"_id": 3}]})");
    client.Command("corvel", R"({"update": "c", "updates": [{"q": {"_id": 2}, "u": {"$set": {"x": 1}}}]})");
    client.Command("corvel", R"({"delete": "c", "deletes": [{"q": {"_id": 3}, "limit": 1}]})");
    // An upsert through a pipeline update creates _id 5 with at set from $$NOW, a datetime that is
    // checked after the restart.
    client.Command("corvel", R"({"findAndModify": "c", "query": {"_id": 5}, "update": [{"$set": {"at": "$$NOW"}}], "upsert": true})");
    client.Command("corvel", R"({"findAndModify": "c", "query": {"_id": 2}, "update": {"$set": {"y": 2}}})");
    auto all = client.All("corvel", "c");
    // before holds one canonical JSON line per document: _id 1, 2 and 5, since 3 was deleted.
    for (auto& s : all) before += s + "\n";
    // SIGINT stops the server cleanly with exit status 0; the server output is shown on failure.
    EXPECT_EQ(server.stop(SIGINT), 0) << server.output();
  }
  struct stat st;
  EXPECT_EQ(::stat((dbpath + "/minimongod.db").c_str(), &st), 0);
  // A clean stop must leave no .tmp file next to the store.
  EXPECT_NE(::stat((dbpath + "/minimongod.db.tmp").c_str(), &st), 0) << "temporary file left behind";
  {
    auto o = Quiet();
    o.dbpath = dbpath;
    MiniMongod server(o);
    mmtest::Client client(server.uri());
    std::string after;
    for (auto& s : client.All("corvel", "c")) after += s + "\n";
    // Same documents, order and types after a restart.
    EXPECT_EQ(after, before);
    EXPECT_NE(before.find(R"("_id" : { "$numberInt" : "5" }, "at" : { "$date")"), std::string::npos) << before;
    // Saved every few seconds while running: a killed server keeps what was saved.
    client.Command("corvel", R"({"insert": "c", "documents": [{"_id": 4}]})");
    // 3.5 s is expected to include a periodic save, so _id 4 reaches the file even though SIGKILL
    // allows no save on exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    // A process killed by a signal reports 128 plus the signal number, 137 for SIGKILL.
    EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
  }
  {
    auto o = Quiet();
    o.dbpath = dbpath;
    MiniMongod server(o);
    mmtest::Client client(server.uri());
    // _id 1, 2 and 5 from before, plus 4 saved before the kill.
    EXPECT_EQ(client.All("corvel", "c").size(), 4u);
    EXPECT_EQ(server.stop(SIGTERM), 0);
  }
  // A damaged store file stops the start with a clear message.
  {
    // Appends trailing bytes, and the next block keeps only the first half of the result, so the
    // file ends up cut short.
    std::ofstream f(dbpath + "/minimongod.db", std::ios::binary | std::ios::app);
    f << "garbage";
  }
  {
    std::ifstream in(dbpath + "/minimongod.db", std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(dbpath + "/minimongod.db", std::ios::binary | std::ios::trunc);
    out << data.substr(0, data.size() / 2);
  }
  auto o = Quiet();
  o.dbpath = dbpath;
  try {
    MiniMongod server(o);
    ADD_FAILURE() << "started on a damaged store";
  } catch (const std::runtime_error& e) {
    // Start-up fails with a message saying the store is truncated or damaged.
    EXPECT_NE(std::string(e.what()).find("truncated or damaged"), std::string::npos) << e.what();
  }
}

TEST(MinimongodRegistry, FixturePointsTheStandInSetting) {
  {
    // A temporary registry with one unrelated setting, to check that the fixture adds MongoDB
    // without dropping MessageServer.
    TESTSUPPORT::TempRegistry registry;
    registry.setStandIn("MessageServer", "127.0.0.1:1");
    MiniMongod server;
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", ""), server.address());
    EXPECT_EQ(PLATFORM::StandInSetting("MessageServer", ""), "127.0.0.1:1") << "other settings kept";
  }
  // The second part runs with CORVEL_REGISTRY unset; the old value is put back afterwards only if
  // there was one.
  const char* prev = std::getenv("CORVEL_REGISTRY");
  std::string saved = prev ? prev : "";
  ::unsetenv("CORVEL_REGISTRY");
  {
    MiniMongod server;
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", ""), server.address());
    // The address in the setting is usable: directConnection makes the driver talk to that one
    // server, and ping answers ok 1.
    mmtest::Client client("mongodb://" + PLATFORM::StandInSetting("MongoDB", "") + "/?directConnection=true");
    EXPECT_EQ(mmtest::Diff(R"({"ok": 1.0})", client.Command("admin", R"({"ping": 1})")), "");
  }
  if (prev) ::setenv("CORVEL_REGISTRY", saved.c_str(), 1);
}

TEST(MinimongodLogging, RequestLinesNameCommandsNotContents) {
  auto o = Quiet();
  // With request logging on, each command is expected to produce one line naming it, its namespace
  // and its outcome.
  o.logRequests = true;
  MiniMongod server(o);
  {
    mmtest::Client client(server.uri());
    // The same secret text is sent in a document, a filter and an update, so any logged content
    // would contain "s3cret".
    client.Command("corvel", R"({"insert": "users", "documents": [{"_id": "u1", "password": "s3cret-value"}]})");
    client.Command("corvel", R"({"find": "users", "filter": {"password": "s3cret-value"}})");
    client.Command("corvel", R"({"nosuch": 1})");
    client.Command("corvel", R"({"findAndModify": "users", "query": {"_id": "u1"}, "update": {"$set": {"password": "s3cret-2"}}})");
  }
  server.stop(SIGTERM);
  std::string out = server.output();
  EXPECT_NE(out.find("insert corvel.users -> ok"), std::string::npos) << out;
  EXPECT_NE(out.find("find corvel.users -> ok"), std::string::npos) << out;
  // The unknown command is logged with the database only, since there is no collection, and error
  // code 59.
  EXPECT_NE(out.find("nosuch corvel -> error 59"), std::string::npos) << out;
  EXPECT_NE(out.find("findAndModify corvel.users -> ok"), std::string::npos) << out;
  EXPECT_EQ(out.find("s3cret"), std::string::npos) << "document contents reached the log";
}

TEST(MinimongodLimits, DocumentsOverSixteenMegabytesRefused) {
  MiniMongod server(Quiet());
  mmtest::Client client(server.uri());
  // 16 MiB of text alone, plus the _id and field overhead, makes the document larger than 16 MiB.
  std::string big(16 * 1024 * 1024, 'x');
  bson_t* doc = BCON_NEW("_id", BCON_INT32(1), "s", BCON_UTF8(big.c_str()));
  bson_t* cmd = BCON_NEW("insert", BCON_UTF8("c"));
  bson_t arr;
  bson_append_array_begin(cmd, "documents", -1, &arr);
  bson_append_document(&arr, "0", 1, doc);
  bson_append_array_end(cmd, &arr);
  bson_t reply;
  bson_error_t err;
  // The command is built with libbson and sent through the raw driver call, so the reply can be
  // compared as a bson_t.
  mongoc_client_command_simple(client.get(), "corvel", cmd, nullptr, &reply, &err);
  // The oversized document is a write error at index 0 with code 10334, while the command itself
  // answers ok 1 with n 0.
  EXPECT_EQ(mmtest::Diff(R"({"n": 0, "writeErrors": [{"index": 0, "code": 10334, "errmsg": "$$any"}], "ok": 1.0})", &reply),
            "") << err.message;
  bson_destroy(&reply);
  bson_destroy(cmd);
  bson_destroy(doc);
  // Nothing was stored.
  EXPECT_TRUE(client.All("corvel", "c").empty());
}

TEST(MinimongodLimits, UnfinishedMessagesShareOneCap) {
  // A cap of 1 MB: two connections each holding 600 KB of a message that never ends cannot both
  // keep theirs.
  auto o = Quiet();
  // 1048576 bytes is 1 MiB across all connections; two partial messages of 600 KiB (1228800 bytes
  // together) exceed it.
  o.extraArgs = {"--setParameter", "maxPendingBytes=1048576"};
  MiniMongod server(o);
  // A 600 KiB prefix of a message whose header announces 2 MiB, so the server keeps waiting for
  // bytes that never come.
  const auto partial = [] {
    std::string bytes(600 * 1024, 'x');
    const int32_t announced = 2 * 1024 * 1024;
    // The length goes little-endian into bytes 0-3: 2097152 = 0x00200000 gives 00 00 20 00.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((announced >> (8 * i)) & 0xFF);
    bytes[12] = static_cast<char>(0xDD);  // opCode 2013 (OP_MSG)
    bytes[13] = 0x07;
    for (int i = 14; i < 16; ++i) bytes[i] = 0;
    // requestID and responseTo (bytes 4-11) are zero, like the high bytes of the opCode; the rest
    // stays 'x'.
    for (int i = 4; i < 12; ++i) bytes[i] = 0;
    return bytes;
  }();
  Poco::Net::StreamSocket first, second;
  first.connect(Poco::Net::SocketAddress("127.0.0.1", server.port()));
  second.connect(Poco::Net::SocketAddress("127.0.0.1", server.port()));
  // The closed one may refuse the rest of its bytes: no SIGPIPE.
  const auto send = [&](Poco::Net::StreamSocket& s) {
    for (size_t sent = 0; sent < partial.size();) {
      // MSG_NOSIGNAL makes a write to a closed socket fail with an error instead of raising
      // SIGPIPE; a zero or negative result ends the sending.
      const ssize_t n = ::send(s.impl()->sockfd(), partial.data() + sent, partial.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  };
  send(first);
  send(second);
  // The server closes one (both, when both crossed the cap at the same moment): its end of stream
  // comes.
  pollfd fds[2] = {{first.impl()->sockfd(), POLLIN, 0}, {second.impl()->sockfd(), POLLIN, 0}};
  // Waits up to 20 s for at least one socket to become readable, which here means the server
  // closed it.
  ASSERT_GE(::poll(fds, 2, 20000), 1) << server.output();
  char byte = 0;
  // When both were closed, first is taken as the dropped one.
  Poco::Net::StreamSocket& dropped = (fds[0].revents & POLLIN) ? first : second;
  Poco::Net::StreamSocket& kept = (fds[0].revents & POLLIN) ? second : first;
  // recv gives 0 at end of stream or -1 on a reset; either one means the server closed it.
  EXPECT_LE(::recv(dropped.impl()->sockfd(), &byte, 1, 0), 0);

  // The closed connection's bytes count no more, and the other's go when it closes: a whole
  // message of 900 KB then fits.
  kept.close();
  mmtest::Client client(server.uri());
  // 900 KiB fits under the 1 MiB cap only if neither earlier partial message is still counted.
  const std::string big(900 * 1024, 'y');
  bson_t* cmd = BCON_NEW("insert", BCON_UTF8("c"), "documents", "[", "{", "s", BCON_UTF8(big.c_str()), "}", "]");
  bson_error_t error;
  bool ok = false;
  // The server notices the close within its 200 ms receive wake-up; the driver retries a write once.
  for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
    ok = mongoc_client_command_simple(client.get(), "corvel", cmd, nullptr, nullptr, &error);
    if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bson_destroy(cmd);
  EXPECT_TRUE(ok) << error.message;
  server.stop(SIGTERM);
  // The server must have logged why it closed a connection, naming the cap.
  EXPECT_NE(server.output().find("unfinished messages would hold more than 1048576 bytes; closing"),
            std::string::npos)
      << server.output();
}

TEST(MinimongodStartUp, StopEndsConnectionsThatDoNotRead) {
  MiniMongod server(Quiet());
  {
    mmtest::Client client(server.uri());
    std::string big(1024 * 1024, 'x');
    // Fifteen documents of 1 MiB each, so one find reply with batchSize 100 carries about 15 MB.
    for (int i = 0; i < 15; ++i) {
      bson_t* cmd = BCON_NEW("insert", BCON_UTF8("c"), "documents", "[", "{", "s", BCON_UTF8(big.c_str()), "}", "]");
      ASSERT_TRUE(mongoc_client_command_simple(client.get(), "corvel", cmd, nullptr, nullptr, nullptr));
      bson_destroy(cmd);
    }
  }
  // A client asks for about 15 MB and never reads the reply; an idle client just stays.
  Poco::Net::StreamSocket stuck, idle;
  stuck.connect(Poco::Net::SocketAddress("127.0.0.1", server.port()));
  idle.connect(Poco::Net::SocketAddress("127.0.0.1", server.port()));
  // $db goes in the body because the message is sent raw over the socket, not through the driver.
  mmtest::Json find(R"({"find": "c", "batchSize": 100, "$db": "corvel"})");
  std::string body(reinterpret_cast<const char*>(bson_get_data(find.get())), find.get()->len);
  std::string msg = minimongod::BuildOpMsg(1, 0, body);
  // The reply is never read, so the server's send can fill the socket buffers and block.
  stuck.sendBytes(msg.data(), static_cast<int>(msg.size()));
  // Gives the server time to start writing the reply before the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto t0 = std::chrono::steady_clock::now();
  // SIGTERM must still end the server with status 0 within 8 s, despite the stuck reader and the
  // idle connection.
  EXPECT_EQ(server.stop(SIGTERM), 0) << server.output();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

// The _id index: a by-_id lookup visits one slot, not the collection.
TEST(MinimongodIndex, ByIdDoesNotScan) {
  // A Collection used directly, without a server; each Insert takes a shared, immutable BSON
  // string.
  minimongod::Collection c;
  for (int i = 0; i < 10000; ++i) {
    bson_t* d = BCON_NEW("_id", BCON_INT32(i), "v", BCON_INT32(i));
    // Documents are inserted in _id order, so the document with _id i sits in slot i.
    ASSERT_TRUE(c.Insert(std::make_shared<const std::string>(reinterpret_cast<const char*>(bson_get_data(d)), d->len)));
    bson_destroy(d);
  }
  // byId gives _id as int64 4321 against the stored int32 4321. byIn mixes int32 9, double 3.0 and
  // a 99999 that is not stored. scan has no _id condition.
  mmtest::Json byId(R"({"_id": {"$numberLong": "4321"}, "v": 4321})"), byIn(R"({"_id": {"$in": [9, 3.0, 99999]}})"),
      scan(R"({"v": 4321})");
  // Candidates returns slot numbers, and the extra condition on v does not widen the result past
  // the _id slot.
  EXPECT_EQ(c.Candidates(minimongod::Matcher(byId.get())), (std::vector<size_t>{4321}));
  // $in on _id yields the slots of the values found, in ascending order: 3.0 matches _id 3, and
  // 99999 has no slot.
  EXPECT_EQ(c.Candidates(minimongod::Matcher(byIn.get())), (std::vector<size_t>{3, 9}));
  // Without an _id condition every slot is a candidate.
  EXPECT_EQ(c.Candidates(minimongod::Matcher(scan.get())).size(), 10000u);
  // 4321 is both the _id and the slot here; after Erase the index no longer yields it.
  c.Erase(4321);
  EXPECT_TRUE(c.Candidates(minimongod::Matcher(byId.get())).empty());
}

}  // namespace
