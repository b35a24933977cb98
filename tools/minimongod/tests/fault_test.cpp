// Faults: malformed and truncated messages, oversized lengths, sockets closed mid-message, fail
// points, and many clients writing at once.
#include <gtest/gtest.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine.h"
#include "mongo_test_util.h"
#include "testsupport/minimongod_fixture.h"
#include "wire.h"

namespace {

std::string Doc(const std::string& json) {
  mmtest::Json j(json);
  return std::string(reinterpret_cast<const char*>(bson_get_data(j.get())), j.get()->len);
}

// Overwrites four bytes at offset at with v as laid out in host memory. std::memcpy does no bounds
// check, so the caller must keep at + 4 within s.size().
void PutI32At(std::string& s, size_t at, int32_t v) { std::memcpy(&s[at], &v, 4); }

// A raw connection that sends bytes and reads whole reply messages.
class Raw {
 public:
  // Both the connect and every receive time out after 5 s, so a server that neither answers nor
  // closes makes Poco throw instead of hanging the test.
  explicit Raw(uint16_t port) {
    sock_.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(5, 0));
    sock_.setReceiveTimeout(Poco::Timespan(5, 0));
  }
  void Send(const std::string& bytes) { sock_.sendBytes(bytes.data(), static_cast<int>(bytes.size())); }
  // The next message, or "" when the server closed the connection.
  std::string Read() {
    // The 16-byte header's first int32 is the whole message length. A length of exactly 16 reads
    // no body, because ReadFull with n = 0 returns true at once. A receive timeout is thrown out
    // of Read rather than turned into "".
    std::string msg(16, '\0');
    if (!ReadFull(&msg[0], 16)) return std::string();
    int32_t len = 0;
    std::memcpy(&len, msg.data(), 4);
    // The upper bound equals the maxMessageSizeBytes the handshake test expects. Anything outside
    // 16..48000000 counts as no message.
    if (len < 16 || len > 48000000) return std::string();
    msg.resize(static_cast<size_t>(len));
    if (!ReadFull(&msg[16], msg.size() - 16)) return std::string();
    return msg;
  }
  // True when the server closed the connection (no further byte arrives).
  bool Closed() {
    char c;
    try {
      // receiveBytes returns 0 only on an orderly end of stream. If a byte arrives instead, the
      // connection is still open and the result is false.
      return sock_.receiveBytes(&c, 1) == 0;
    } catch (const Poco::Exception&) {
      // Any Poco exception counts as closed here, a reset or a receive timeout alike.
      return true;
    }
  }
  Poco::Net::StreamSocket& socket() { return sock_; }

 private:
  // Loops because a stream socket may deliver fewer bytes than asked. r <= 0 means end of stream
  // or an error, and the partial data is abandoned.
  bool ReadFull(char* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      int r = sock_.receiveBytes(p + got, static_cast<int>(n - got));
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }
  Poco::Net::StreamSocket sock_;
};

// Body document of an OP_MSG reply.
std::string MsgBody(const std::string& msg) {
  // Bytes 16..19 are the flag bits and byte 20 is the first section's kind. Only kind 0, a single
  // body document, is accepted. Everything after byte 20 is returned, so any later section or
  // trailing checksum stays attached.
  if (msg.size() < 21 || msg[20] != 0) return std::string();
  return msg.substr(21);
}

class MinimongodFaults : public ::testing::Test {
 protected:
  // Every test gets a fresh server started here, so fail points and stored data never leak between
  // tests.
  void SetUp() override {
    TESTSUPPORT::MiniMongod::Options o;
    o.pointRegistry = false;
    server_ = std::make_unique<TESTSUPPORT::MiniMongod>(o);
  }
  // Opens a new connection, proving the server as a whole survived and not only some earlier
  // socket. An ASSERT inside this void helper returns only from the helper, so the calling test
  // continues.
  void ExpectAlive() {
    Raw r(server_->port());
    r.Send(minimongod::BuildOpMsg(1, 0, Doc(R"({"ping": 1, "$db": "admin"})")));
    std::string reply = r.Read();
    ASSERT_FALSE(reply.empty()) << "server no longer answers";
    EXPECT_EQ(mmtest::Diff(R"({"ok": 1.0})", MsgBody(reply)), "");
    EXPECT_TRUE(server_->running());
  }
  std::unique_ptr<TESTSUPPORT::MiniMongod> server_;
};

TEST_F(MinimongodFaults, MalformedMessagesCloseOnlyThatConnection) {
  // Each malformed variant is a copy of this valid ping with a single field patched, so exactly
  // one thing is wrong per case.
  std::string ping = minimongod::BuildOpMsg(7, 0, Doc(R"({"ping": 1, "$db": "admin"})"));
  std::string badBodyLength = ping;
  // Offset 21 is the body document's own length field, right after the section-kind byte.
  PutI32At(badBodyLength, 21, 4000);  // body claims more bytes than the message has
  std::string badSectionKind = ping;
  // Byte 20 is the section kind, and 9 is neither kind 0 nor kind 1.
  badSectionKind[20] = 9;
  std::string unknownFlag = ping;
  // The flag bits start at offset 16, and this sets bit 4, a flag the test treats as unknown.
  PutI32At(unknownFlag, 16, 1 << 4);
  std::string badChecksum = minimongod::BuildOpMsg(7, 0, Doc(R"({"ping": 1, "$db": "admin"})"), minimongod::kChecksumPresent);
  // With kChecksumPresent set, the last four bytes are the checksum, so flipping bits in the final
  // byte leaves everything else valid.
  badChecksum[badChecksum.size() - 1] ^= 0x55;
  std::string unknownOpcode = ping;
  // Offset 12 holds the opcode.
  PutI32At(unknownOpcode, 12, 2001);
  std::string queryNotHandshake = minimongod::BuildOpQuery(8, "corvel.c", Doc(R"({"a": 1})"));
  std::string lengthTooSmall = ping;
  // A length of 5 is smaller than the 16-byte header itself.
  PutI32At(lengthTooSmall, 0, 5);
  std::string oversized = ping;
  // This is 209715200 bytes, far above the 48000000 limit the server advertises.
  PutI32At(oversized, 0, 200 * 1024 * 1024);
  std::string negative = ping;
  PutI32At(negative, 0, -1);
  std::string deep;
  {
    // {"ping": 1, "$db": "admin", "x": {"a": {"a": ... 1000 levels}}}, built by hand (the JSON
    // reader refuses that depth).
    std::string inner = Doc(R"({"a": 1})");
    // Each pass wraps inner in a document with one embedded-document element (type 0x03) named
    // "a". The pieces are a 4-byte length placeholder, the type byte, "a\0", inner and a
    // terminator, and then the length is patched. Starting from the 12-byte {"a": 1}, the first
    // pass gives 4 + 1 + 2 + 12 + 1 = 20 bytes.
    for (int i = 0; i < 1000; ++i) {
      std::string outer(4, '\0');
      outer += '\x03';
      outer += std::string("a") + '\0' + inner + '\0';
      PutI32At(outer, 0, static_cast<int32_t>(outer.size()));
      inner.swap(outer);
    }
    std::string base = Doc(R"({"ping": 1, "$db": "admin"})");
    base.pop_back();
    base += '\x03';
    base += std::string("x") + '\0' + inner + '\0';
    PutI32At(base, 0, static_cast<int32_t>(base.size()));
    deep = minimongod::BuildOpMsg(9, 0, base);
  }
  struct Bad {
    const char* name;
    std::string bytes;
  } cases[] = {{"body length", badBodyLength},   {"section kind", badSectionKind},
               {"unknown flag", unknownFlag},    {"checksum", badChecksum},
               {"opcode", unknownOpcode},        {"OP_QUERY other than handshake", queryNotHandshake},
               {"length too small", lengthTooSmall}, {"oversized length", oversized},
               {"negative length", negative},    {"nested too deeply", deep}};
  // Each case uses its own connection. The server must close that one and still answer a ping on a
  // fresh connection.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Raw r(server_->port());
    r.Send(c.bytes);
    EXPECT_TRUE(r.Closed());
    ExpectAlive();
  }
}

// Paths of very many parts (a 200 kB key is a valid message) are refused where they would build
// nested documents or trees, and read-only uses simply find nothing.
TEST_F(MinimongodFaults, VeryLongPathsAreRefusedNotFatal) {
  // path(n) joins n parts "a" with dots, e.g. path(3) is "a.a.a", so path(100000) is 199999
  // characters long.
  auto path = [](int parts) {
    std::string p = "a";
    for (int i = 1; i < parts; ++i) p += ".a";
    return p;
  };
  const std::string deep = path(100000);
  // Writes that would build nested fields ($set, $inc, an upsert from the filter) fail with code
  // 15. $unset matches the document but modifies nothing, and a projection fails the whole
  // command. A filter finds nothing, a sort still returns the document, and path(100), the depth
  // named in the error text, succeeds.
  struct Case {
    const char* name;
    std::string command;
    std::string reply;
  } cases[] = {
      {"set", R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {")" + deep + R"(": 1}}}]})",
       R"({"n": 0, "writeErrors": [{"index": 0, "code": 15, "errmsg": "Document exceeds maximum nesting depth of 100"}], "nModified": 0, "ok": 1.0})"},
      {"inc", R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$inc": {")" + deep + R"(": 1}}}]})",
       R"({"n": 0, "writeErrors": [{"index": 0, "code": 15, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})"},
      {"upsert from the filter", R"({"update": "c", "updates": [{"q": {")" + deep + R"(": 1}, "u": {"$set": {"x": 1}}, "upsert": true}]})",
       R"({"n": 0, "writeErrors": [{"index": 0, "code": 15, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})"},
      {"unset", R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$unset": {")" + deep + R"(": 1}}}]})",
       R"({"n": 1, "nModified": 0, "ok": 1.0})"},
      {"projection", R"({"find": "c", "projection": {")" + deep + R"(": 1}})",
       R"({"ok": 0.0, "errmsg": "FieldPath is too long", "code": 15, "codeName": "Overflow"})"},
      {"filter", R"({"find": "c", "filter": {")" + deep + R"(": 1}})",
       R"({"cursor": {"firstBatch": [], "id": {"$numberLong": "0"}, "ns": "corvel.c"}, "ok": 1.0})"},
      {"sort", R"({"find": "c", "sort": {")" + deep + R"(": 1}, "projection": {"_id": 1}})",
       R"({"cursor": {"firstBatch": [{"_id": 1}], "id": {"$numberLong": "0"}, "ns": "corvel.c"}, "ok": 1.0})"},
      {"set at the deepest allowed level", R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {")" + path(100) + R"(": 1}}}]})",
       R"({"n": 1, "nModified": 1, "ok": 1.0})"},
  };
  mmtest::Client client(server_->uri());
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the collection to exactly {_id: 1} before each case so the n and nModified counts are
    // comparable. A limit of 0 deletes every match.
    client.Command("corvel", R"({"delete": "c", "deletes": [{"q": {}, "limit": 0}]})");
    client.Command("corvel", R"({"insert": "c", "documents": [{"_id": 1}]})");
    std::string reply = client.Command("corvel", c.command);
    EXPECT_EQ(mmtest::Diff(c.reply, reply), "") << mmtest::ToJson(reply);
    ExpectAlive();
  }
}

TEST_F(MinimongodFaults, TruncatedAndAbandonedMessages) {
  std::string ping = minimongod::BuildOpMsg(7, 0, Doc(R"({"ping": 1, "$db": "admin"})"));
  // The cuts fall inside the length field (3), exactly at the end of the header (16), after the
  // flags but before the section kind (20), and one byte short of the end.
  for (size_t cut : {size_t(3), size_t(16), size_t(20), ping.size() - 1}) {
    SCOPED_TRACE(cut);
    Raw r(server_->port());
    r.Send(ping.substr(0, cut));
    // shutdownSend ends the stream on the client side, so the server sees end of stream partway
    // through a message.
    r.socket().shutdownSend();  // closed mid-message
    EXPECT_TRUE(r.Closed());
    ExpectAlive();
  }
  // A client that vanishes mid-message without a clean shutdown.
  {
    Raw r(server_->port());
    r.Send(ping.substr(0, 10));
    // close() without shutdown drops the socket abruptly. The server must survive this as well.
    r.socket().close();
  }
  ExpectAlive();
}

TEST_F(MinimongodFaults, ChecksumSequencesAndMoreToCome) {
  Raw r(server_->port());
  r.Send(minimongod::BuildOpMsg(11, 0, Doc(R"({"ping": 1, "$db": "admin"})"), minimongod::kChecksumPresent));
  std::string reply = r.Read();
  ASSERT_FALSE(reply.empty());
  int32_t responseTo = 0;
  // responseTo sits at offset 8 of the header and must echo the request id 11.
  std::memcpy(&responseTo, reply.data() + 8, 4);
  EXPECT_EQ(responseTo, 11);

  // A kind-1 sequence of two documents, sent without expecting a reply.
  std::string body = Doc(R"({"insert": "c", "$db": "corvel"})");
  std::string seq;
  std::string d1 = Doc(R"({"_id": 1})"), d2 = Doc(R"({"_id": 2})");
  // The sequence size counts its own 4 bytes and "documents\0" (10 bytes) but not the kind byte.
  // Each {"_id": n} here is 14 bytes, so size is 4 + 10 + 14 + 14 = 42.
  int32_t size = static_cast<int32_t>(4 + 10 + d1.size() + d2.size());
  seq.push_back(1);
  seq.append(reinterpret_cast<const char*>(&size), 4);
  seq += std::string("documents") + '\0' + d1 + d2;
  std::string msg = minimongod::BuildOpMsg(12, 0, body + seq, minimongod::kMoreToCome);
  // BuildOpMsg put the kind-0 marker before body; the sequence follows the body section.
  r.Send(msg);
  // The server must send nothing for the moreToCome message. The next reply therefore answers id
  // 13, and a count of 2 shows both sequence documents were inserted.
  r.Send(minimongod::BuildOpMsg(13, 0, Doc(R"({"count": "c", "$db": "corvel"})")));
  reply = r.Read();
  ASSERT_FALSE(reply.empty());
  std::memcpy(&responseTo, reply.data() + 8, 4);
  EXPECT_EQ(responseTo, 13) << "no reply may come for a moreToCome message";
  EXPECT_EQ(mmtest::Diff(R"({"n": 2, "ok": 1.0})", MsgBody(reply)), "");

  // The OP_QUERY handshake answers with OP_REPLY.
  r.Send(minimongod::BuildOpQuery(14, "admin.$cmd", Doc(R"({"isMaster": 1})")));
  reply = r.Read();
  // An OP_REPLY is the 16-byte header, then responseFlags (4), cursorID (8), startingFrom (4) and
  // numberReturned (4), so its first document starts at byte 36.
  ASSERT_GE(reply.size(), 36u);
  int32_t opCode = 0;
  std::memcpy(&opCode, reply.data() + 12, 4);
  EXPECT_EQ(opCode, minimongod::kOpReply);
  EXPECT_EQ(mmtest::Diff(R"({"ismaster": true, "maxBsonObjectSize": 16777216, "maxMessageSizeBytes": 48000000,
      "maxWriteBatchSize": 100000, "localTime": "$$date", "connectionId": "$$any", "minWireVersion": 0,
      "maxWireVersion": 13, "readOnly": false, "ok": 1.0})",
                         reply.substr(36)),
            "");
}

TEST_F(MinimongodFaults, FailCommandTimesAlwaysOnAndOff) {
  mmtest::Client client(server_->uri());
  bson_error_t err;
  std::string r = client.Command("admin",
                                 R"({"configureFailPoint": "failCommand", "mode": {"times": 2},
                                     "data": {"failCommands": ["insert"], "errorCode": 91}})");
  // The reply to configureFailPoint reports the count of the point it replaced. On a fresh server
  // that is 0.
  ASSERT_EQ(mmtest::Diff(R"({"count": {"$numberLong": "0"}, "ok": 1.0})", r), "");
  const std::string insert = R"({"insert": "c", "documents": [{"a": 1}]})";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "Failing command via 'failCommand' failpoint", "code": 91,
                                "codeName": "ShutdownInProgress"})",
                           client.Command("corvel", insert)),
              "");
  // After its two failures the times-2 point is spent, so the third insert succeeds.
  EXPECT_EQ(mmtest::Diff(R"({"n": 1, "ok": 1.0})", client.Command("corvel", insert)), "");
  EXPECT_EQ(mmtest::Diff(R"({"ok": 1.0})", client.Command("corvel", R"({"ping": 1})")), "") << "other commands unaffected";

  client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": "alwaysOn",
                              "data": {"failCommands": ["find", "update"], "errorCode": 2}})");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 2, "codeName": "BadValue"})",
                           client.Command("corvel", R"({"find": "c"})")),
              "");
  client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": "off"})");
  EXPECT_EQ(mmtest::Diff(R"({"cursor": "$$any", "ok": 1.0})", client.Command("corvel", R"({"find": "c"})")), "");
  // Only the third insert stored a document; both failed inserts left nothing behind.
  EXPECT_EQ(client.All("corvel", "c").size(), 1u) << "failed inserts stored nothing";

  // findAndModify is failed by its own name, and only by it.
  client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                              "data": {"failCommands": ["findAndModify"], "errorCode": 112}})");
  // The query can only match through an upsert, so a stored document would show as a second entry
  // in the collection.
  const std::string take = R"({"findAndModify": "c", "query": {"_id": "t1"}, "update": {"$set": {"o": 1}}, "upsert": true})";
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 112, "codeName": "WriteConflict"})",
                         client.Command("corvel", take)),
            "");
  EXPECT_EQ(client.All("corvel", "c").size(), 1u) << "the failed findAndModify stored nothing";
  // value is null because no document existed before the upsert and "new" is not set.
  EXPECT_EQ(mmtest::Diff(R"({"lastErrorObject": {"n": 1, "updatedExisting": false, "upserted": "t1"}, "value": null, "ok": 1.0})",
                         client.Command("corvel", take)),
            "");
  (void)err;
}

TEST_F(MinimongodFaults, FailCommandSkipLetsCommandsThroughThenFails) {
  mmtest::Client client(server_->uri());
  const std::string insert = R"({"insert": "c", "documents": [{"a": 1}]})";
  const std::string failed = R"({"ok": 0.0, "errmsg": "$$any", "code": 2, "codeName": "BadValue"})";
  const std::string ok = R"({"n": 1, "ok": 1.0})";
  struct Case {
    const char* mode;
    std::vector<bool> outcomes;  // true: the insert goes through
    int seen;                    // matching commands while the point was on
  };
  // With skip 2, two inserts pass and every later one fails, and all five are counted. Skip 0
  // fails from the first insert. With skip 1 and times 1, one insert passes and one fails, and the
  // point then turns off, so only those two are counted.
  const Case cases[] = {
      {R"({"skip": 2})", {true, true, false, false, false}, 5},
      {R"({"skip": 0})", {false, false}, 2},
      {R"({"skip": 1, "times": 1})", {true, false, true, true}, 2},  // off after its one failure
  };
  for (const Case& c : cases) {
    client.Command("admin", std::string(R"({"configureFailPoint": "failCommand", "mode": )") + c.mode +
                                R"(, "data": {"failCommands": ["insert"], "errorCode": 2}})");
    for (size_t i = 0; i < c.outcomes.size(); ++i)
      EXPECT_EQ(mmtest::Diff(c.outcomes[i] ? ok : failed, client.Command("corvel", insert)), "")
          << c.mode << " insert " << i;
    EXPECT_EQ(mmtest::Diff(R"({"ok": 1.0})", client.Command("corvel", R"({"ping": 1})")), "") << c.mode;
    // Turning it off reports the matching commands seen while it was on, skipped ones too.
    std::string off = client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": "off"})");
    EXPECT_EQ(mmtest::Diff("{\"count\": {\"$numberLong\": \"" + std::to_string(c.seen) +
                               "\"}, \"ok\": 1.0}",
                           off),
              "")
        << c.mode;
  }
  // A negative skip and an unknown mode key are both rejected with BadValue.
  for (const char* bad : {R"({"skip": -1})", R"({"other": 1})"})
    EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 2, "codeName": "BadValue"})",
                           client.Command("admin", std::string(R"({"configureFailPoint": "failCommand", "mode": )") +
                                                       bad + R"(, "data": {"failCommands": ["insert"], "errorCode": 2}})")),
              "")
        << bad;
}

TEST_F(MinimongodFaults, FailCommandClosesConnection) {
  mmtest::Client client(server_->uri());
  client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                              "data": {"failCommands": ["insert"], "closeConnection": true}})");
  mongoc_collection_t* coll = mongoc_client_get_collection(client.get(), "corvel", "c");
  mmtest::Json doc(R"({"_id": 1})");
  bson_error_t err;
  // The first insert meets a closed connection, which the driver reports in its stream error
  // domain.
  EXPECT_FALSE(mongoc_collection_insert_one(coll, doc.get(), nullptr, nullptr, &err));
  EXPECT_EQ(err.domain, static_cast<uint32_t>(MONGOC_ERROR_STREAM)) << err.message;
  // The driver reconnects and the next insert goes through.
  EXPECT_TRUE(mongoc_collection_insert_one(coll, doc.get(), nullptr, nullptr, &err)) << err.message;
  mongoc_collection_destroy(coll);
  // A single document means the failed attempt wrote nothing. Had it stored _id 1, the retry of
  // the same document could not have succeeded as a plain insert.
  EXPECT_EQ(client.All("corvel", "c").size(), 1u);
}

// writeConcernError: the write runs and is applied, and its reply carries the given document, for
// as many matching writes as the mode says.
TEST_F(MinimongodFaults, FailCommandWriteConcernError) {
  mmtest::Client client(server_->uri());
  // A JSON fragment used both as the fail point's data and inside every expected reply.
  const std::string wce = R"("writeConcernError": {"code": 91, "errmsg": "Replication is being shut down"})";
  // mode and commands are spliced in as raw JSON, e.g. {"times": 1} and ["find", "update"].
  const auto configure = [&](const std::string& mode, const std::string& commands) {
    return client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": )" + mode +
                                       R"(, "data": {"failCommands": )" + commands + ", " + wce + "}}");
  };
  struct Case {
    const char* name;
    std::string command;
    std::string reply;  // without the writeConcernError, which comes before "ok"
    std::string stored;  // part of the collection afterwards, as canonical JSON
  };
  const Case cases[] = {
      {"findAndModify",
       R"({"findAndModify": "c", "query": {"_id": "t1", "owner": "u1"}, "update": [{"$set": {"expires": "$$NOW"}}],
           "upsert": true, "new": true, "fields": {"expires": 1}})",
       R"("lastErrorObject": {"n": 1, "updatedExisting": false, "upserted": "t1"}, "value": {"_id": "t1", "expires": "$$date"})",
       R"({ "_id" : "t1", "owner" : "u1", "expires" : )"},
      {"update", R"({"update": "c", "updates": [{"q": {"_id": "t1"}, "u": {"$set": {"owner": "u2"}}}]})",
       R"("n": 1, "nModified": 1)", R"({ "_id" : "t1", "owner" : "u2", "expires" : )"},
      {"insert", R"({"insert": "c", "documents": [{"_id": "t2"}]})", R"("n": 1)", R"({ "_id" : "t2" })"},
      {"delete", R"({"delete": "c", "deletes": [{"q": {"_id": "t2"}, "limit": 1}]})", R"("n": 1)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The point it replaces reports the one write it fired for, and no read.
    const std::string count = &c == cases ? "0" : "1";
    ASSERT_EQ(mmtest::Diff(R"({"count": {"$numberLong": ")" + count + R"("}, "ok": 1.0})",
                           configure(R"({"times": 1})", std::string(R"(["find", ")") + c.name + R"("])")),
              "");
    // A read, though listed, neither carries it nor spends the one time.
    EXPECT_EQ(mmtest::Diff(R"({"cursor": "$$any", "ok": 1.0})", client.Command("corvel", R"({"find": "c"})")), "");
    std::string r = client.Command("corvel", c.command);
    // The expected reply places the writeConcernError between the command's own fields and "ok".
    EXPECT_EQ(mmtest::Diff("{" + c.reply + ", " + wce + R"(, "ok": 1.0})", r), "") << mmtest::ToJson(r);
    std::string all;
    // All documents are joined as canonical JSON and searched for the stored prefix. The prefix
    // stops before "expires", whose date value varies.
    for (const auto& d : client.All("corvel", "c")) all += d;
    if (!c.stored.empty()) {
      EXPECT_NE(all.find(c.stored), std::string::npos) << all;
    }
  }
  // t1 remains after every case; t2 was inserted and then deleted.
  EXPECT_EQ(client.All("corvel", "c").size(), 1u) << "t2 inserted, then deleted";

  // {times: 2} on two commands: the third matching write replies plainly; "count" tells two.
  configure(R"({"times": 2})", R"(["insert", "update"])");
  const std::string insert = R"({"insert": "c", "documents": [{"a": 1}]})";
  EXPECT_EQ(mmtest::Diff(R"({"n": 1, )" + wce + R"(, "ok": 1.0})", client.Command("corvel", insert)), "");
  // The update matches nothing, yet as a listed write it still carries the error and spends one of
  // the two times.
  EXPECT_EQ(mmtest::Diff(R"({"n": 0, "nModified": 0, )" + wce + R"(, "ok": 1.0})",
                         client.Command("corvel", R"({"update": "c", "updates": [{"q": {"_id": "none"}, "u": {"$set": {"a": 2}}}]})")),
            "");
  EXPECT_EQ(mmtest::Diff(R"({"n": 1, "ok": 1.0})", client.Command("corvel", insert)), "");
  EXPECT_EQ(mmtest::Diff(R"({"count": {"$numberLong": "2"}, "ok": 1.0})",
                         client.Command("admin", R"({"configureFailPoint": "failCommand", "mode": "off"})")),
            "");
  // Three documents: t1 plus the two {"a": 1} inserts, both of which were applied despite the
  // writeConcernError.
  EXPECT_EQ(client.All("corvel", "c").size(), 3u);

  // A write that fails carries it after its error; skip lets writes through first.
  configure(R"({"skip": 1, "times": 1})", R"(["findAndModify"])");
  // owner u9 does not match t1, so the upsert tries to create a second t1 and fails with a
  // duplicate key every time.
  const std::string take = R"({"findAndModify": "c", "query": {"_id": "t1", "owner": "u9"}, "update": {"$set": {"x": 1}}, "upsert": true})";
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 11000, "codeName": "DuplicateKey", "keyPattern": "$$any",
                             "keyValue": "$$any"})",
                         client.Command("corvel", take)),
            "")
      << "skipped";
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 11000, "codeName": "DuplicateKey", "keyPattern": "$$any",
                             "keyValue": "$$any", )" + wce + "}",
                         client.Command("corvel", take)),
            "");
  EXPECT_EQ(mmtest::Diff(R"({"ok": 0.0, "errmsg": "$$any", "code": 11000, "codeName": "DuplicateKey", "keyPattern": "$$any",
                             "keyValue": "$$any"})",
                         client.Command("corvel", take)),
            "")
      << "times spent";
}

TEST_F(MinimongodFaults, ConcurrentWritersLoseAndDuplicateNothing) {
  // 16 threads of 150 iterations each give 2400 inserts and 2400 increments of one counter.
  const int kThreads = 16, kPerThread = 150;
  mmtest::Client setup(server_->uri());
  setup.Command("corvel", R"({"insert": "counter", "documents": [{"_id": "total", "n": 0}]})");
  mongoc_uri_t* uri = mongoc_uri_new(server_->uri().c_str());
  mongoc_client_pool_t* pool = mongoc_client_pool_new(uri);
  // Set on the pool before any client is popped.
  mongoc_client_pool_set_error_api(pool, MONGOC_ERROR_API_VERSION_2);
  // A pool larger than the thread count means no thread waits in mongoc_client_pool_pop.
  mongoc_client_pool_max_size(pool, kThreads + 4);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      mongoc_client_t* c = mongoc_client_pool_pop(pool);
      mongoc_collection_t* docs = mongoc_client_get_collection(c, "corvel", "docs");
      mongoc_collection_t* counter = mongoc_client_get_collection(c, "corvel", "counter");
      mmtest::Json sel(R"({"_id": "total"})"), inc(R"({"$inc": {"n": 1}})");
      for (int i = 0; i < kPerThread; ++i) {
        bson_t* d = BCON_NEW("t", BCON_INT32(t), "i", BCON_INT32(i));
        bson_error_t err;
        // failures is shared by all threads, hence atomic.
        if (!mongoc_collection_insert_one(docs, d, nullptr, nullptr, &err)) ++failures;
        bson_destroy(d);
        if (!mongoc_collection_update_one(counter, sel.get(), inc.get(), nullptr, nullptr, &err)) ++failures;
        // Every tenth iteration runs a full scan of docs and drains it, so reads overlap the
        // writes.
        if (i % 10 == 0) {  // readers run alongside the writers
          bson_t empty = BSON_INITIALIZER;
          mongoc_cursor_t* cur = mongoc_collection_find_with_opts(docs, &empty, nullptr, nullptr);
          const bson_t* x;
          while (mongoc_cursor_next(cur, &x)) {
          }
          if (mongoc_cursor_error(cur, &err)) ++failures;
          mongoc_cursor_destroy(cur);
        }
      }
      mongoc_collection_destroy(docs);
      mongoc_collection_destroy(counter);
      mongoc_client_pool_push(pool, c);
    });
  }
  for (auto& th : threads) th.join();
  mongoc_client_pool_destroy(pool);
  mongoc_uri_destroy(uri);
  EXPECT_EQ(failures.load(), 0);

  auto all = setup.All("corvel", "docs");
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
  std::set<std::string> distinct;
  // Keeping only the text from the "t" key onward drops the generated _id, so two stored documents
  // with the same (t, i) collapse into one set entry.
  for (auto& j : all) distinct.insert(j.substr(j.find("\"t\"")));  // (t, i) without the _id
  EXPECT_EQ(distinct.size(), all.size()) << "a write was duplicated";
  // The counter must equal 2400, so no concurrent increment was lost.
  EXPECT_EQ(mmtest::Diff(R"({"cursor": {"firstBatch": [{"_id": "total", "n": )" + std::to_string(kThreads * kPerThread) +
                             R"(}], "id": {"$numberLong": "0"}, "ns": "corvel.counter"}, "ok": 1.0})",
                         setup.Command("corvel", R"({"find": "counter"})")),
            "");
}

// In-process: random damage to valid messages never crashes the handler, and it answers
// or closes.
TEST(MinimongodWireFuzz, RandomDamageIsAnsweredOrClosed) {
  // The handler is called directly on an engine and connection state, with no socket.
  minimongod::Engine engine;
  minimongod::ConnContext conn;
  const std::string seeds[] = {
      minimongod::BuildOpMsg(1, 0, Doc(R"({"insert": "c", "documents": [{"_id": 1, "a": [1, {"b": 2}]}], "$db": "x"})")),
      minimongod::BuildOpMsg(2, 0, Doc(R"({"find": "c", "filter": {"a.b": {"$in": [2, 3]}}, "sort": {"a": -1}, "$db": "x"})")),
      minimongod::BuildOpMsg(3, 0, Doc(R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"a.1.c": 1}}, "upsert": true}], "$db": "x"})"),
                             minimongod::kChecksumPresent),
      minimongod::BuildOpQuery(4, "admin.$cmd", Doc(R"({"isMaster": 1})")),
  };
  // A fixed seed makes every run damage the same bytes in the same way.
  std::mt19937 rng(12345);
  int answered = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string m = seeds[static_cast<size_t>(i) % 4];
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // Offsets start at 16, so the header, including its length, is never altered.
      size_t at = 16 + rng() % (m.size() - 16);  // keep the header length consistent
      // An edit writes a random byte, flips one bit, or writes 0xFF.
      switch (rng() % 3) {
        case 0: m[at] = static_cast<char>(rng()); break;
        case 1: m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8))); break;
        default: m[at] = static_cast<char>(0xFF); break;
      }
    }
    minimongod::Outcome o = minimongod::HandleMessage(engine, conn, m, i);
    if (o.action == minimongod::Action::Reply) {
      ++answered;
      // A reply must at least hold the 16-byte header, 4 flag bytes and a section-kind byte.
      ASSERT_GE(o.reply.size(), 21u);
    }
  }
  // Some damaged messages must still be answered, so the reply path is exercised and not only
  // closing.
  EXPECT_GT(answered, 0);
}

// ---------------------------------------------------------------- what one peer can make the server hold

// Resident memory of a process in kB (VmRSS), 0 when unknown.
long ResidentKb(pid_t pid) {
  // Reads the Linux /proc status file for the process. std::stol skips the spaces after "VmRSS:"
  // and stops at " kB".
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return 0;
}

// Eight peers each announce the largest accepted message and send nothing more. Resident growth is
// sampled every 50 ms for one second, and the peak must stay below 64 MiB (64 * 1024 kB).
TEST(MinimongodPeerLimits, AnnouncedLengthIsNotReservedBeforeTheBytesArrive) {
  TESTSUPPORT::MiniMongod::Options o;
  o.pointRegistry = false;
  TESTSUPPORT::MiniMongod server(o);
  const long before = ResidentKb(server.pid());
  ASSERT_GT(before, 0);
  // Headers announcing the largest message accepted, and nothing after them.
  std::string header(16, '\0');
  PutI32At(header, 0, minimongod::kMaxMessageBytes);
  // Offset 4 is the request id and offset 12 the opcode.
  PutI32At(header, 4, 1);
  PutI32At(header, 12, minimongod::kOpMsg);
  std::vector<std::unique_ptr<Raw>> peers;
  for (int i = 0; i < 8; ++i) {
    peers.push_back(std::make_unique<Raw>(server.port()));
    peers.back()->Send(header);
  }
  long most = 0;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1); std::chrono::steady_clock::now() < end;) {
    most = std::max(most, ResidentKb(server.pid()) - before);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LT(most, 64 * 1024) << "resident memory grew by " << most << " kB";
  // The server must still answer a ping while those eight peers hang mid-message.
  Raw r(server.port());
  r.Send(minimongod::BuildOpMsg(1, 0, Doc(R"({"ping": 1, "$db": "admin"})")));
  EXPECT_EQ(mmtest::Diff(R"({"ok": 1.0})", MsgBody(r.Read())), "");
}

struct StallCase {
  const char* name;
  size_t firstPart;   // bytes of a ping message sent at once (0: the whole message, then a second)
  int pauseMs;        // silence before the rest
  bool closed;        // the server drops the connection during the silence
};

// gtest uses this to print a parameter as its case name.
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class MinimongodStalls : public ::testing::TestWithParam<StallCase> {};

// The server drops a connection that goes silent inside a message for longer than
// messageTimeoutMillis (400 ms). The header and body stalls pause 4000 ms and must see a close. A
// 150 ms pause stays open, and 1200 ms of idleness between whole messages stays open too.
TEST_P(MinimongodStalls, SilenceInsideAMessageEndsTheConnection) {
  const StallCase& c = GetParam();
  TESTSUPPORT::MiniMongod::Options o;
  o.pointRegistry = false;
  o.extraArgs = {"--setParameter", "messageTimeoutMillis=400"};
  TESTSUPPORT::MiniMongod server(o);
  const std::string ping = minimongod::BuildOpMsg(5, 0, Doc(R"({"ping": 1, "$db": "admin"})"));
  Raw r(server.port());
  if (c.firstPart == 0) {
    r.Send(ping);
    ASSERT_EQ(mmtest::Diff(R"({"ok": 1.0})", MsgBody(r.Read())), "");
  } else {
    r.Send(ping.substr(0, c.firstPart));
  }
  const auto start = std::chrono::steady_clock::now();
  // Closed: end of stream. Open: the wait for a byte runs out.
  r.socket().setReceiveTimeout(Poco::Timespan(0, c.pauseMs * 1000));
  char byte;
  bool closed = false;
  try {
    closed = r.socket().receiveBytes(&byte, 1) == 0;
  } catch (const Poco::TimeoutException&) {
  } catch (const Poco::Exception&) {
    closed = true;
  }
  EXPECT_EQ(closed, c.closed);
  if (closed) {
    // The close must not be immediate: it has to come at least 300 ms after the pause began.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    return;
  }
  r.socket().setReceiveTimeout(Poco::Timespan(5, 0));
  // After an idle gap the whole ping is sent again; otherwise the rest of the interrupted message
  // completes it.
  r.Send(c.firstPart == 0 ? ping : ping.substr(c.firstPart));
  EXPECT_EQ(mmtest::Diff(R"({"ok": 1.0})", MsgBody(r.Read())), "");
}

const StallCase kStallCases[] = {
    {"InsideTheHeader", 5, 4000, true},
    {"InsideTheBody", 20, 4000, true},
    {"ShortPauseInsideTheBody", 20, 150, false},
    {"IdleBetweenMessages", 0, 1200, false},
};

// Uses each case's name as the generated test's name.
INSTANTIATE_TEST_SUITE_P(Cases, MinimongodStalls, ::testing::ValuesIn(kStallCases),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return std::string(info.param.name); });

// A command built by hand, since names that are not valid UTF-8 cannot be written as JSON.
struct BadTextCase {
  const char* name;
  // Captureless lambdas in the table convert to this function pointer, and each call builds a
  // fresh command.
  std::string (*command)();
  const char* errmsgPath;  // where the reply's error text is
  std::string expected;    // the error text, bad bytes shown as \xNN
};

// Takes ownership of b: the bytes are copied and then b is destroyed.
std::string Bytes(bson_t* b) {
  std::string s(reinterpret_cast<const char*>(bson_get_data(b)), b->len);
  bson_destroy(b);
  return s;
}

const BadTextCase kBadTextCases[] = {
    {"CommandName",
     [] {
       bson_t* b = bson_new();
       BSON_APPEND_INT32(b, "\xff\xfeping", 1);
       BSON_APPEND_UTF8(b, "$db", "admin");
       return Bytes(b);
     },
     "errmsg", "no such command: '\\xff\\xfeping'"},
    {"OperatorInAFilter",
     [] {
       bson_t* b = bson_new();
       BSON_APPEND_UTF8(b, "find", "c");
       bson_t filter;
       BSON_APPEND_DOCUMENT_BEGIN(b, "filter", &filter);
       BSON_APPEND_INT32(&filter, "$\xc3(", 1);
       bson_append_document_end(b, &filter);
       BSON_APPEND_UTF8(b, "$db", "corvel");
       return Bytes(b);
     },
     "errmsg", "unknown top level operator: $\\xc3("},
    {"FieldOfAnInsertedDocument",
     [] {
       bson_t* b = bson_new();
       BSON_APPEND_UTF8(b, "insert", "c");
       bson_t docs, doc;
       BSON_APPEND_ARRAY_BEGIN(b, "documents", &docs);
       BSON_APPEND_DOCUMENT_BEGIN(&docs, "0", &doc);
       BSON_APPEND_INT32(&doc, "$\xed\xa0\x80", 1);  // an encoded surrogate
       bson_append_document_end(&docs, &doc);
       bson_append_array_end(b, &docs);
       BSON_APPEND_UTF8(b, "$db", "corvel");
       return Bytes(b);
     },
     "writeErrors.0.errmsg", "Document can't have $ prefixed field names: $\\xed\\xa0\\x80"},
};

TEST(MinimongodPeerLimits, ErrorTextsAreValidUtf8) {
  TESTSUPPORT::MiniMongod::Options o;
  o.pointRegistry = false;
  TESTSUPPORT::MiniMongod server(o);
  Raw r(server.port());
  int32_t id = 1;
  for (const BadTextCase& c : kBadTextCases) {
    SCOPED_TRACE(c.name);
    // Every case uses one connection with increasing request ids, so each Read returns the reply
    // to the message just sent.
    r.Send(minimongod::BuildOpMsg(id++, 0, c.command()));
    const std::string body = MsgBody(r.Read());
    bson_t reply;
    // bson_init_static does not copy the bytes, so body must outlive reply, as it does within this
    // loop iteration.
    ASSERT_TRUE(bson_init_static(&reply, reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    size_t offset = 0;
    EXPECT_TRUE(bson_validate(&reply, BSON_VALIDATE_UTF8, &offset)) << "invalid UTF-8 at " << offset;
    bson_iter_t it, found;
    // bson_iter_find_descendant follows a dotted path through arrays too, e.g.
    // writeErrors.0.errmsg.
    ASSERT_TRUE(bson_iter_init(&it, &reply) && bson_iter_find_descendant(&it, c.errmsgPath, &found))
        << mmtest::ToJson(&reply);
    ASSERT_TRUE(BSON_ITER_HOLDS_UTF8(&found));
    EXPECT_EQ(std::string(bson_iter_utf8(&found, nullptr)), c.expected);
  }
}

TEST(MinimongodPeerLimits, LoggedNamesShowControlBytesEscaped) {
  TESTSUPPORT::MiniMongod::Options o;
  o.pointRegistry = false;
  o.logRequests = true;
  TESTSUPPORT::MiniMongod server(o);
  Raw r(server.port());
  bson_t* b = bson_new();
  // The collection name embeds control bytes and a CR LF followed by text that imitates a log
  // prefix.
  BSON_APPEND_UTF8(b, "find", "a\x1b[2Jb\r\nminimongod: forged");
  BSON_APPEND_UTF8(b, "$db", "corvel");
  r.Send(minimongod::BuildOpMsg(1, 0, Bytes(b)));
  ASSERT_FALSE(r.Read().empty());
  const std::string logged = "a\\x1b[2Jb\\x0d\\x0aminimongod: forged";
  std::string out;
  // The reply can arrive before the line appears in the output, so the output is polled every 20
  // ms for up to 5 s.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       (out = server.output()).find(logged) == std::string::npos && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(out.find(logged), std::string::npos) << out;
  // No raw escape byte may reach the output. Because CR LF were escaped, the imitated prefix can
  // never start a line of its own.
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find("\nminimongod: forged"), std::string::npos) << out;
}

}  // namespace
