/*
 * Runs command documents against an in-memory store of collections of shared BSON documents. Run
 * checks $db and the failCommand fail point, then Dispatch picks a handler by the command's first
 * key; the handler fills a reply bson_t, and any CommandError it throws becomes an {ok: 0} reply,
 * to which a configured writeConcernError may be added. Three locks guard three kinds of shared
 * state: store_.mu for the store (shared for reads, unique for writes, with store_.generation
 * bumped on changes), cursorMu_ for open cursors and failMu_ for the fail point. Write handlers
 * parse and check their statements before taking the store lock. Read handlers collect DocPtr
 * snapshots and hand them to CursorReply, which sends the first batch and keeps the rest in a
 * cursor that getMore resumes.
 */
#include "engine.h"

#include "query.h"
#include "update.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace minimongod {

namespace {

// 16 * 1024 * 1024 = 16777216 bytes; hello and buildInfo report it, and it bounds inserted
// documents and documents produced by updates.
constexpr int32_t kMaxBsonObjectSize = 16 * 1024 * 1024;
constexpr int32_t kMaxMessageSize = 48000000;
constexpr int32_t kMaxWriteBatchSize = 100000;
// 16777216 - 65536 = 16711680; CursorReply stops a batch before its documents would pass this,
// leaving 64 KiB below the object limit for the rest of the reply.
constexpr size_t kMaxBatchBytes = 16 * 1024 * 1024 - 64 * 1024;
// Used by CursorReply when a first batch is built without a batchSize.
constexpr int64_t kDefaultFirstBatch = 101;

// Type names shown in wrong-type messages; every type not listed here is reported as "other".
const char* TypeWord(bson_type_t t) {
  switch (t) {
    case BSON_TYPE_DOUBLE: return "double";
    case BSON_TYPE_UTF8: return "string";
    case BSON_TYPE_DOCUMENT: return "object";
    case BSON_TYPE_ARRAY: return "array";
    case BSON_TYPE_BOOL: return "bool";
    case BSON_TYPE_INT32: return "int";
    case BSON_TYPE_INT64: return "long";
    case BSON_TYPE_NULL: return "null";
    case BSON_TYPE_OID: return "objectId";
    case BSON_TYPE_DECIMAL128: return "decimal";
    default: return "other";
  }
}

// Always throws code 14, for example "BSON field 'find.filter' is the wrong type 'string',
// expected type 'object'".
[[noreturn]] void WrongType(const std::string& cmd, const char* field, bson_type_t got, const char* want) {
  throw CommandError(14, "BSON field '" + cmd + "." + field + "' is the wrong type '" + TypeWord(got) +
                             "', expected type '" + want + "'");
}

// Optional document field; false when absent or null.
bool GetDoc(const bson_t* cmd, const std::string& name, const char* field, bson_t* out) {
  // On success, out is a static view into cmd's own bytes, so it is only valid while cmd is alive.
  bson_iter_t it;
  if (!bson_iter_init_find(&it, cmd, field) || BSON_ITER_HOLDS_NULL(&it)) return false;
  if (!BSON_ITER_HOLDS_DOCUMENT(&it)) WrongType(name, field, bson_iter_type(&it), "object");
  uint32_t len = 0;
  const uint8_t* data = nullptr;
  bson_iter_document(&it, &len, &data);
  if (!bson_init_static(out, data, len)) throw CommandError(2, std::string("malformed ") + field);
  return true;
}

// Accepts any of the four numeric types. A non-number throws code 14 naming 'long'. A number that
// AsInt64 rejects, such as 2.5, throws code 2. A missing field or null returns false and leaves
// out untouched.
bool GetNumber(const bson_t* cmd, const std::string& name, const char* field, int64_t& out) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, cmd, field) || BSON_ITER_HOLDS_NULL(&it)) return false;
  if (!IsNumber(bson_iter_type(&it))) WrongType(name, field, bson_iter_type(&it), "long");
  if (!AsInt64(bson_iter_value(&it), out))
    throw CommandError(2, "BSON field '" + name + "." + field + "' must be an integer");
  return true;
}

// Absent or null keeps the caller's default in out. A negative value, such as skip: -1, throws
// code 51024.
bool GetNonNegative(const bson_t* cmd, const std::string& name, const char* field, int64_t& out) {
  if (!GetNumber(cmd, name, field, out)) return false;
  if (out < 0)
    throw CommandError(51024, std::string("BSON field '") + field + "' value must be >= 0, actual value '" +
                                  std::to_string(out) + "'");
  return true;
}

// Only absence gives def; a present field, null included, is judged by Truthy.
bool GetBool(const bson_t* cmd, const char* field, bool def) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, cmd, field)) return def;
  return Truthy(bson_iter_value(&it));
}

// The name must be 1 to 63 bytes long and contain none of the twelve listed characters and no NUL
// byte; otherwise code 73 is thrown.
void CheckDbName(const std::string& db) {
  if (db.empty() || db.size() > 63 || db.find_first_of(std::string("/\\. \"$*<>:|?", 12)) != std::string::npos ||
      db.find('\0') != std::string::npos)
    throw CommandError(73, "Invalid database name: '" + db + "'");
}

// Rejects an empty name, any NUL or '$', and a leading '.'. The empty check comes first, so
// coll[0] is never read on an empty string.
void CheckCollName(const std::string& db, const std::string& coll) {
  if (coll.empty() || coll.find('\0') != std::string::npos || coll.find('$') != std::string::npos ||
      coll[0] == '.')
    throw CommandError(73, "Invalid namespace specified '" + db + "." + coll + "'");
}

// The collection named by the command's first element.
std::string CollectionOf(const bson_t* cmd, const std::string& name, const std::string& db) {
  // Run has already confirmed that the command has a first element, so the unchecked
  // bson_iter_next lands on it. For {insert: "users", ...} the result is "users".
  bson_iter_t it;
  bson_iter_init(&it, cmd);
  bson_iter_next(&it);
  if (!BSON_ITER_HOLDS_UTF8(&it))
    throw CommandError(73, "collection name has invalid type " + std::string(TypeWord(bson_iter_type(&it))));
  uint32_t len = 0;
  const char* s = bson_iter_utf8(&it, &len);
  std::string coll(s, len);
  CheckCollName(db, coll);
  (void)name;
  return coll;
}

// ok is written as a double, as in every reply this file builds.
void AppendOk(bson_t* reply) { BSON_APPEND_DOUBLE(reply, "ok", 1.0); }

// Builds {ok: 0.0, errmsg, code, codeName}. errmsg goes through AppendValidUtf8 because messages
// can echo client bytes, such as a collection or command name.
std::string ErrorReply(int code, const std::string& msg) {
  bson_t r;
  bson_init(&r);
  BSON_APPEND_DOUBLE(&r, "ok", 0.0);
  AppendValidUtf8(&r, "errmsg", msg);
  BSON_APPEND_INT32(&r, "code", code);
  std::string cn = CodeName(code);
  bson_append_utf8(&r, "codeName", -1, cn.data(), static_cast<int>(cn.size()));
  std::string s = Bytes(&r);
  bson_destroy(&r);
  return s;
}

// The reply with a writeConcernError added: before the closing "ok" of a command that succeeded,
// after the fields of an error.
std::string WithWriteConcernError(const std::string& reply, const std::string& error) {
  // If either input fails to parse as BSON, the reply is returned unchanged.
  bson_t in, wce, out;
  bson_iter_t it;
  if (!View(reply, &in) || !View(error, &wce) || !bson_iter_init(&it, &in)) return reply;
  bson_init(&out);
  bool added = false;
  // A copy of the iterator looks one element ahead, so the code knows which element is the last
  // one before copying it.
  while (bson_iter_next(&it)) {
    bson_iter_t next = it;
    // The document goes in just before a final "ok", so {n: 1, ok: 1.0} becomes {n: 1,
    // writeConcernError: {...}, ok: 1.0}.
    if (!bson_iter_next(&next) && std::strcmp(bson_iter_key(&it), "ok") == 0) {
      bson_append_document(&out, "writeConcernError", -1, &wce);
      added = true;
    }
    bson_append_iter(&out, nullptr, 0, &it);
  }
  // An error reply ends in codeName, not ok, so the document is appended after all of its fields
  // instead.
  if (!added) bson_append_document(&out, "writeConcernError", -1, &wce);
  std::string s = Bytes(&out);
  bson_destroy(&out);
  return s;
}

// A duplicate _id as a command's error: MongoDB adds the index's key pattern and the value.
std::string DuplicateKeyReply(const DuplicateKeyError& e) {
  std::string base = ErrorReply(e.code, e.what());
  bson_t b, r, kp, kv;
  if (!View(base, &b)) return base;
  bson_init(&r);
  bson_concat(&r, &b);
  bson_append_document_begin(&r, "keyPattern", -1, &kp);
  BSON_APPEND_INT32(&kp, "_id", 1);
  bson_append_document_end(&r, &kp);
  bson_append_document_begin(&r, "keyValue", -1, &kv);
  bson_append_value(&kv, "_id", 3, e.id.get());
  bson_append_document_end(&r, &kv);
  std::string s = Bytes(&r);
  bson_destroy(&r);
  return s;
}

// One entry of writeErrors; index is the statement's position in the command's array. When dup is
// set, the entry also carries keyPattern and keyValue.
struct WriteError {
  int32_t index;
  int code;
  std::string msg;
  Value dupId;  // the _id of a duplicate key error
  bool dup = false;
};

// With no errors the writeErrors field is left out entirely. Array keys "0", "1", ... come from
// bson_uint32_to_string, and its 16-byte buffer holds any uint32 in decimal.
void AppendWriteErrors(bson_t* reply, const std::vector<WriteError>& errors) {
  if (errors.empty()) return;
  bson_t arr;
  bson_append_array_begin(reply, "writeErrors", -1, &arr);
  for (size_t i = 0; i < errors.size(); ++i) {
    char buf[16];
    const char* key = nullptr;
    size_t kl = bson_uint32_to_string(static_cast<uint32_t>(i), &key, buf, sizeof buf);
    bson_t e;
    bson_append_document_begin(&arr, key, static_cast<int>(kl), &e);
    BSON_APPEND_INT32(&e, "index", errors[i].index);
    BSON_APPEND_INT32(&e, "code", errors[i].code);
    if (errors[i].dup) {
      bson_t kp, kv;
      bson_append_document_begin(&e, "keyPattern", -1, &kp);
      BSON_APPEND_INT32(&kp, "_id", 1);
      bson_append_document_end(&e, &kp);
      bson_append_document_begin(&e, "keyValue", -1, &kv);
      bson_append_value(&kv, "_id", 3, errors[i].dupId.get());
      bson_append_document_end(&e, &kv);
    }
    AppendValidUtf8(&e, "errmsg", errors[i].msg);
    bson_append_document_end(&arr, &e);
  }
  bson_append_array_end(reply, &arr);
}

// The _id is read back from the stored bytes. If the document cannot be viewed or has no _id,
// dupId stays the default null Value, and the message shows that value.
WriteError DuplicateKey(int32_t index, const std::string& ns, const std::string& doc) {
  WriteError w;
  w.index = index;
  w.code = 11000;
  w.dup = true;
  bson_t b;
  bson_iter_t it;
  if (View(doc, &b) && bson_iter_init_find(&it, &b, "_id")) w.dupId = Value(bson_iter_value(&it));
  w.msg = "E11000 duplicate key error collection: " + ns + " index: _id_ dup key: { _id: " + ShellText(w.dupId.get()) + " }";
  return w;
}

// The array of statements (documents / updates / deletes) of a write command.
void Statements(const bson_t* cmd, const std::string& name, const char* field, std::vector<ValueRef>& out) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, cmd, field))
    throw CommandError(40414, "BSON field '" + name + "." + field + "' is missing but a required field");
  if (!BSON_ITER_HOLDS_ARRAY(&it)) WrongType(name, field, bson_iter_type(&it), "array");
  bson_iter_t a;
  bson_iter_recurse(&it, &a);
  while (bson_iter_next(&a)) {
    if (!BSON_ITER_HOLDS_DOCUMENT(&a))
      throw CommandError(14, "BSON field '" + name + "." + field + "." + bson_iter_key(&a) + "' is the wrong type '" +
                                 TypeWord(bson_iter_type(&a)) + "', expected type 'object'");
    // Only the bson_value_t is copied, so each ValueRef points into cmd's bytes and must not
    // outlive cmd.
    out.push_back({*bson_iter_value(&a)});
  }
  if (out.empty()) throw CommandError(2, std::string("Write batch sizes must be between 1 and 100000. Got 0 operations."));
  if (out.size() > static_cast<size_t>(kMaxWriteBatchSize))
    throw CommandError(2, "Write batch sizes must be between 1 and 100000. Got " + std::to_string(out.size()) +
                              " operations.");
}

// A document of exactly 16777216 bytes still passes; one byte more throws code 17419.
void CheckUpdatedSize(const std::string& doc) {
  if (doc.size() > static_cast<size_t>(kMaxBsonObjectSize))
    throw CommandError(17419, "Resulting document after update is larger than " + std::to_string(kMaxBsonObjectSize));
}

// A view of the statement's nested document bytes; like the ValueRef it comes from, it is tied to
// the command buffer.
bool StatementDoc(const ValueRef& r, bson_t* out) {
  return bson_init_static(out, r.v.value.v_doc.data, r.v.value.v_doc.data_len);
}

// A filter that is only {_id: value} with a string, ObjectId or integer value: the _id index key
// alone decides which document matches, so no matcher is needed.
bool PlainIdFilter(const bson_t* filter, bson_value_t& id) {
  bson_iter_t it;
  if (!bson_iter_init(&it, filter) || !bson_iter_next(&it)) return false;
  if (bson_iter_key_len(&it) != 3 || std::memcmp(bson_iter_key(&it), "_id", 3) != 0) return false;
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_UTF8:
    case BSON_TYPE_OID:
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64: break;
    default: return false;
  }
  id = *bson_iter_value(&it);
  return !bson_iter_next(&it);
}

// The slot of the document whose _id equals id, or npos.
size_t SlotById(const Collection& c, const bson_value_t& id) {
  size_t slot = c.FindSlot(IndexKey(&id));
  return slot != Collection::npos && c.At(slot) ? slot : Collection::npos;
}

}  // namespace

// Two random_device draws are combined (the first shifted left 20, then XORed with the second) and
// masked to the low 48 bits. The first cursor id therefore starts non-negative and below 2^48, and
// 0 is replaced because a reply id of 0 means the cursor is exhausted.
Engine::Engine(EngineOptions opts) : opts_(opts) {
  std::random_device rd;
  nextCursor_ = static_cast<int64_t>((uint64_t(rd()) << 20) ^ rd()) & 0x0000ffffffffffffLL;
  if (nextCursor_ == 0) nextCursor_ = 1;
}

// Readers compare this counter to notice that the store changed; only writes under the unique lock
// bump it.
uint64_t Engine::Generation() const {
  std::shared_lock<std::shared_mutex> lock(store_.mu);
  return store_.generation;
}

// Idle time is measured from lastUsed on steady_clock, so wall-clock jumps do not expire cursors.
// erase returns the next iterator, which keeps the loop valid while entries are removed.
void Engine::ExpireCursors() {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(cursorMu_);
  for (auto it = cursors_.begin(); it != cursors_.end();) {
    if (now - it->second.lastUsed > opts_.cursorTimeout)
      it = cursors_.erase(it);
    else
      ++it;
  }
}

size_t Engine::OpenCursors() const {
  std::lock_guard<std::mutex> lock(cursorMu_);
  return cursors_.size();
}

// The command name is the first key, and an empty command gets code 59 with an empty name. A $db
// that is missing or not a string throws code 40571.
CommandResult Engine::Run(const bson_t* cmd, ConnContext& conn) {
  CommandResult result;
  bson_iter_t it;
  if (!bson_iter_init(&it, cmd) || !bson_iter_next(&it)) {
    result.reply = ErrorReply(59, "no such command: ''");
    return result;
  }
  std::string name = bson_iter_key(&it);
  result.name = name;
  std::string db;
  bson_iter_t dbIt;
  if (bson_iter_init_find(&dbIt, cmd, "$db") && BSON_ITER_HOLDS_UTF8(&dbIt)) db = bson_iter_utf8(&dbIt, nullptr);
  result.ns = db;
  bool ran = false;  // the command itself ran (it may have failed)
  try {
    if (db.empty()) throw CommandError(40571, "OP_MSG requests require a $db argument");
    CheckDbName(db);
    // configureFailPoint is never failed by the fail point, so a point that lists it can still be
    // switched off.
    if (name != "configureFailPoint") {
      int code = 0;
      bool close = false;
      if (FailCommand(name, code, close)) {
        // A connection-closing failure returns an empty reply; the caller sees closeConnection and
        // drops the connection.
        if (close) {
          result.closeConnection = true;
          return result;
        }
        result.reply = ErrorReply(code, "Failing command via 'failCommand' failpoint");
        return result;
      }
    }
    BsonPtr reply;
    // Set only just before Dispatch. Errors in the name or $db, and fail-point replies, therefore
    // never get a writeConcernError.
    ran = true;
    Dispatch(name, cmd, db, conn, reply.get(), result);
    result.reply = Bytes(reply.get());
  } catch (const DuplicateKeyError& e) {
    result.reply = DuplicateKeyReply(e);
  } catch (const CommandError& e) {
    result.reply = ErrorReply(e.code, e.what());
  } catch (const std::bad_alloc&) {
    result.reply = ErrorReply(146, "out of memory");
  } catch (const std::exception& e) {
    result.reply = ErrorReply(1, e.what());
  }
  std::string writeConcernError;
  // This also applies when the command threw; WithWriteConcernError then appends the document
  // after the error fields.
  if (ran && WriteConcernFailure(name, writeConcernError))
    result.reply = WithWriteConcernError(result.reply, writeConcernError);
  return result;
}

// Names are compared case-sensitively, with only the listed spellings accepted as aliases. ping
// and endSessions reply with ok alone, and any other name throws code 59.
void Engine::Dispatch(const std::string& name, const bson_t* cmd, const std::string& db, ConnContext& conn,
                      bson_t* reply, CommandResult& result) {
  if (name == "hello" || name == "isMaster" || name == "ismaster") return Hello(cmd, name, conn, reply);
  if (name == "ping" || name == "endSessions") return AppendOk(reply);
  if (name == "buildInfo" || name == "buildinfo") return BuildInfo(reply);
  if (name == "listDatabases") return ListDatabases(cmd, reply);
  if (name == "listCollections") return ListCollections(cmd, db, reply);
  if (name == "drop") return Drop(cmd, db, reply, result);
  if (name == "dropDatabase") return DropDatabase(db, reply);
  if (name == "insert") return Insert(cmd, db, reply, result);
  if (name == "update") return Update(cmd, db, reply, result);
  if (name == "delete") return Delete(cmd, db, reply, result);
  if (name == "findAndModify" || name == "findandmodify") return FindAndModify(cmd, name, db, reply, result);
  if (name == "find") return Find(cmd, db, reply, result);
  if (name == "getMore") return GetMore(cmd, db, reply, result);
  if (name == "killCursors") return KillCursors(cmd, db, reply, result);
  if (name == "count") return Count(cmd, db, reply, result);
  if (name == "distinct") return Distinct(cmd, db, reply, result);
  if (name == "configureFailPoint") return ConfigureFailPoint(cmd, db, reply);
  throw CommandError(59, "no such command: '" + name + "'");
}

// ---------------------------------------------------------------- handshake and server info

void Engine::Hello(const bson_t* cmd, const std::string& name, ConnContext& conn, bson_t* reply) {
  // helloOk is echoed only when the client sent a truthy helloOk.
  if (GetBool(cmd, "helloOk", false)) BSON_APPEND_BOOL(reply, "helloOk", true);
  // hello answers with isWritablePrimary, and the legacy names with ismaster; both are always true
  // here.
  if (name == "hello")
    BSON_APPEND_BOOL(reply, "isWritablePrimary", true);
  else
    BSON_APPEND_BOOL(reply, "ismaster", true);
  BSON_APPEND_INT32(reply, "maxBsonObjectSize", kMaxBsonObjectSize);
  BSON_APPEND_INT32(reply, "maxMessageSizeBytes", kMaxMessageSize);
  BSON_APPEND_INT32(reply, "maxWriteBatchSize", kMaxWriteBatchSize);
  BSON_APPEND_DATE_TIME(reply, "localTime",
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
  // The connection id is truncated to int32 for the reply.
  BSON_APPEND_INT32(reply, "connectionId", static_cast<int32_t>(conn.connectionId));
  BSON_APPEND_INT32(reply, "minWireVersion", 0);
  BSON_APPEND_INT32(reply, "maxWireVersion", 13);
  BSON_APPEND_BOOL(reply, "readOnly", false);
  AppendOk(reply);
}

// Handles a legacy query whose command may be wrapped as {$query: {...}}. It returns false,
// leaving reply untouched, when unwrapping fails or the command is not one of the three hello
// names.
bool Engine::Handshake(const bson_t* query, ConnContext& conn, std::string& reply) {
  bson_t inner;
  const bson_t* q = query;
  bson_iter_t it;
  if (bson_iter_init_find(&it, query, "$query") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&it, &len, &data);
    if (!bson_init_static(&inner, data, len)) return false;
    q = &inner;
  }
  if (!bson_iter_init(&it, q) || !bson_iter_next(&it)) return false;
  std::string name = bson_iter_key(&it);
  if (name != "hello" && name != "isMaster" && name != "ismaster") return false;
  BsonPtr r;
  Hello(q, name, conn, r.get());
  reply = Bytes(r.get());
  return true;
}

// Every field is fixed. versionArray [5, 0, 0, 0] mirrors the "5.0.0" version string, and arr is
// reused for three arrays, each closed before the next is begun.
void Engine::BuildInfo(bson_t* reply) {
  BSON_APPEND_UTF8(reply, "version", "5.0.0");
  BSON_APPEND_UTF8(reply, "gitVersion", "minimongod");
  bson_t arr;
  bson_append_array_begin(reply, "modules", -1, &arr);
  bson_append_array_end(reply, &arr);
  BSON_APPEND_UTF8(reply, "allocator", "system");
  BSON_APPEND_UTF8(reply, "javascriptEngine", "none");
  BSON_APPEND_UTF8(reply, "sysInfo", "deprecated");
  bson_append_array_begin(reply, "versionArray", -1, &arr);
  BSON_APPEND_INT32(&arr, "0", 5);
  BSON_APPEND_INT32(&arr, "1", 0);
  BSON_APPEND_INT32(&arr, "2", 0);
  BSON_APPEND_INT32(&arr, "3", 0);
  bson_append_array_end(reply, &arr);
  BSON_APPEND_INT32(reply, "bits", 64);
  BSON_APPEND_BOOL(reply, "debug", false);
  BSON_APPEND_INT32(reply, "maxBsonObjectSize", kMaxBsonObjectSize);
  bson_append_array_begin(reply, "storageEngines", -1, &arr);
  BSON_APPEND_UTF8(&arr, "0", "inMemory");
  bson_append_array_end(reply, &arr);
  AppendOk(reply);
}

// Sizes are the summed byte lengths of live documents, gathered under the shared lock. Entries are
// built after the lock is released.
void Engine::ListDatabases(const bson_t* cmd, bson_t* reply) {
  bson_t filterDoc;
  bool hasFilter = GetDoc(cmd, "listDatabases", "filter", &filterDoc);
  Matcher filter(hasFilter ? &filterDoc : nullptr);
  bool nameOnly = GetBool(cmd, "nameOnly", false);
  std::vector<std::pair<std::string, int64_t>> dbs;
  {
    std::shared_lock<std::shared_mutex> lock(store_.mu);
    for (auto& db : store_.dbs) {
      // A database whose collection map is empty is not listed.
      if (db.second.empty()) continue;
      int64_t size = 0;
      for (auto& c : db.second)
        for (size_t s = 0; s < c.second.SlotCount(); ++s)
          if (c.second.At(s)) size += static_cast<int64_t>(c.second.At(s)->size());
      dbs.emplace_back(db.first, size);
    }
  }
  bson_t arr;
  bson_append_array_begin(reply, "databases", -1, &arr);
  int64_t total = 0;
  uint32_t i = 0;
  for (auto& d : dbs) {
    bson_t e;
    bson_init(&e);
    BSON_APPEND_UTF8(&e, "name", d.first.c_str());
    // With nameOnly the entry holds only name, so a filter on sizeOnDisk or empty matches nothing.
    if (!nameOnly) {
      BSON_APPEND_DOUBLE(&e, "sizeOnDisk", static_cast<double>(d.second));
      BSON_APPEND_BOOL(&e, "empty", d.second == 0);
    }
    // The filter is applied to each entry as built. The key counter i advances only for entries
    // that match, so array keys stay contiguous.
    if (filter.Matches(&e)) {
      char buf[16];
      const char* key = nullptr;
      size_t kl = bson_uint32_to_string(i++, &key, buf, sizeof buf);
      bson_append_document(&arr, key, static_cast<int>(kl), &e);
      total += d.second;
    }
    bson_destroy(&e);
  }
  bson_append_array_end(reply, &arr);
  if (!nameOnly) {
    BSON_APPEND_DOUBLE(reply, "totalSize", static_cast<double>(total));
    // Integer division: 3000000 bytes in total gives a totalSizeMb of 2.
    BSON_APPEND_DOUBLE(reply, "totalSizeMb", static_cast<double>(total / (1024 * 1024)));
  }
  AppendOk(reply);
}

// Only the names are copied under the lock; entries are built after it is released. Each
// collection is described with the same _id index, and the filter sees the whole entry unless
// nameOnly is set.
void Engine::ListCollections(const bson_t* cmd, const std::string& db, bson_t* reply) {
  bson_t filterDoc;
  bool hasFilter = GetDoc(cmd, "listCollections", "filter", &filterDoc);
  Matcher filter(hasFilter ? &filterDoc : nullptr);
  bool nameOnly = GetBool(cmd, "nameOnly", false);
  int64_t batchSize = -1;
  bson_t cursorOpt;
  // An absent cursor.batchSize stays -1, so CursorReply sends up to 101 entries; 0 sends none in
  // the first batch and keeps them all in a cursor.
  if (GetDoc(cmd, "listCollections", "cursor", &cursorOpt)) GetNonNegative(&cursorOpt, "listCollections", "batchSize", batchSize);
  std::vector<std::string> names;
  {
    std::shared_lock<std::shared_mutex> lock(store_.mu);
    auto it = store_.dbs.find(db);
    if (it != store_.dbs.end())
      for (auto& c : it->second) names.push_back(c.first);
  }
  std::vector<DocPtr> docs;
  for (const auto& n : names) {
    bson_t e;
    bson_init(&e);
    BSON_APPEND_UTF8(&e, "name", n.c_str());
    BSON_APPEND_UTF8(&e, "type", "collection");
    if (!nameOnly) {
      bson_t o;
      bson_append_document_begin(&e, "options", -1, &o);
      bson_append_document_end(&e, &o);
      bson_append_document_begin(&e, "info", -1, &o);
      BSON_APPEND_BOOL(&o, "readOnly", false);
      bson_append_document_end(&e, &o);
      bson_append_document_begin(&e, "idIndex", -1, &o);
      BSON_APPEND_INT32(&o, "v", 2);
      bson_t k;
      bson_append_document_begin(&o, "key", -1, &k);
      BSON_APPEND_INT32(&k, "_id", 1);
      bson_append_document_end(&o, &k);
      BSON_APPEND_UTF8(&o, "name", "_id_");
      bson_append_document_end(&e, &o);
    }
    if (filter.Matches(&e)) docs.push_back(std::make_shared<const std::string>(Bytes(&e)));
    bson_destroy(&e);
  }
  CursorReply(reply, "firstBatch", db + ".$cmd.listCollections", std::move(docs), 0, batchSize, false, 0);
  AppendOk(reply);
}

void Engine::Drop(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "drop", db);
  result.ns = db + "." + coll;
  {
    std::unique_lock<std::shared_mutex> lock(store_.mu);
    auto it = store_.dbs.find(db);
    // A missing database or collection throws code 26. Erasing the last collection also removes
    // the database entry, so listDatabases stops listing it.
    if (it == store_.dbs.end() || it->second.erase(coll) == 0) throw CommandError(26, "ns not found");
    if (it->second.empty()) store_.dbs.erase(it);
    ++store_.generation;
  }
  // Always 1, since every collection is reported with the single _id index.
  BSON_APPEND_INT32(reply, "nIndexesWas", 1);
  std::string ns = db + "." + coll;
  BSON_APPEND_UTF8(reply, "ns", ns.c_str());
  AppendOk(reply);
}

void Engine::DropDatabase(const std::string& db, bson_t* reply) {
  {
    std::unique_lock<std::shared_mutex> lock(store_.mu);
    // Succeeds even when the database does not exist; the generation changes only when something
    // was removed.
    if (store_.dbs.erase(db) > 0) ++store_.generation;
  }
  BSON_APPEND_UTF8(reply, "dropped", db.c_str());
  AppendOk(reply);
}

// ---------------------------------------------------------------- writes

void Engine::Insert(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "insert", db);
  std::string ns = db + "." + coll;
  result.ns = ns;
  std::vector<ValueRef> docs;
  Statements(cmd, "insert", "documents", docs);
  bool ordered = GetBool(cmd, "ordered", true);
  std::vector<WriteError> errors;
  int32_t n = 0;
  // Documents are checked and given their _id before the lock is taken.
  std::vector<DocPtr> prepared(docs.size());
  std::vector<WriteError> prepErrors(docs.size());
  std::vector<bool> bad(docs.size(), false);
  for (size_t i = 0; i < docs.size(); ++i) {
    bson_t d;
    try {
      if (!StatementDoc(docs[i], &d)) throw CommandError(2, "malformed document");
      CheckStorable(&d, 2, true);
      bson_iter_t id;
      if (bson_iter_init_find(&id, &d, "_id")) {
        if (BSON_ITER_HOLDS_ARRAY(&id)) throw CommandError(2, "can't use an array for _id");
        if (BSON_ITER_HOLDS_REGEX(&id)) throw CommandError(2, "can't use a regex for _id");
      }
      prepared[i] = std::make_shared<const std::string>(WithIdFirst(&d));
      // The size is checked on the bytes WithIdFirst produced, which are the bytes that get
      // stored. Past 16777216 bytes the document fails with code 10334.
      if (prepared[i]->size() > static_cast<size_t>(kMaxBsonObjectSize))
        throw CommandError(10334, "object to insert too large. size in bytes: " + std::to_string(prepared[i]->size()) +
                                      ", max size: " + std::to_string(kMaxBsonObjectSize));
    } catch (const CommandError& e) {
      bad[i] = true;
      prepErrors[i].index = static_cast<int32_t>(i);
      prepErrors[i].code = e.code;
      prepErrors[i].msg = e.what();
    }
  }
  {
    std::unique_lock<std::shared_mutex> lock(store_.mu);
    // operator[] creates the database and collection if they are missing, so the collection exists
    // afterwards even if every document failed.
    Collection& c = store_.dbs[db][coll];
    for (size_t i = 0; i < docs.size(); ++i) {
      if (bad[i]) {
        errors.push_back(prepErrors[i]);
      } else if (!c.Insert(prepared[i])) {
        errors.push_back(DuplicateKey(static_cast<int32_t>(i), ns, *prepared[i]));
      } else {
        ++n;
        continue;
      }
      // Reached only after an error, whether from checking or from a duplicate _id, so an ordered
      // insert stops at its first failed document.
      if (ordered) break;
    }
    // The generation is bumped even when nothing was inserted.
    ++store_.generation;
  }
  BSON_APPEND_INT32(reply, "n", n);
  AppendWriteErrors(reply, errors);
  AppendOk(reply);
}

// Every statement's q and u are read before the lock. A missing q or u, or a malformed statement,
// fails the whole command instead of adding a writeError.
void Engine::Update(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "update", db);
  std::string ns = db + "." + coll;
  result.ns = ns;
  std::vector<ValueRef> stmts;
  Statements(cmd, "update", "updates", stmts);
  bool ordered = GetBool(cmd, "ordered", true);
  std::vector<WriteError> errors;
  struct Upserted {
    int32_t index;
    Value id;
  };
  std::vector<Upserted> upserted;
  int32_t n = 0, nModified = 0;
  // Required fields are checked first: a statement without them fails the whole command.
  // (Pointers into the command: bson_t and bson_iter_t are over-aligned and stay on the stack.)
  struct Statement {
    const uint8_t* q;
    uint32_t qLen;
    bson_value_t u;
    bool upsert;
    bool multi;
  };
  std::vector<Statement> parsed(stmts.size());
  // The same time is passed to every Matcher and UpdateSpec of the command.
  const int64_t now = NowMillis();  // $$NOW and $currentDate: one time for the whole command
  for (size_t i = 0; i < stmts.size(); ++i) {
    bson_t st, q;
    bson_iter_t uIt;
    if (!StatementDoc(stmts[i], &st)) throw CommandError(2, "malformed update statement");
    if (!GetDoc(&st, "update.updates", "q", &q))
      throw CommandError(40414, "BSON field 'update.updates.q' is missing but a required field");
    if (!bson_iter_init_find(&uIt, &st, "u"))
      throw CommandError(40414, "BSON field 'update.updates.u' is missing but a required field");
    // Only the pointer and length of q are kept; they point into the command buffer, which
    // outlives this call.
    parsed[i].q = bson_get_data(&q);
    parsed[i].qLen = q.len;
    parsed[i].u = *bson_iter_value(&uIt);
    parsed[i].upsert = GetBool(&st, "upsert", false);
    parsed[i].multi = GetBool(&st, "multi", false);
  }

  std::unique_lock<std::shared_mutex> lock(store_.mu);
  for (size_t i = 0; i < stmts.size(); ++i) {
    try {
      const Statement& stmt = parsed[i];
      const bool upsert = stmt.upsert;
      const bool multi = stmt.multi;
      bson_t q;
      bson_init_static(&q, stmt.q, stmt.qLen);
      bson_value_t idValue;
      // A plain _id filter skips building a Matcher and looks the document up through the index.
      const bool byId = PlainIdFilter(&q, idValue);
      const Matcher::Use use = upsert ? Matcher::Use::Upsert : Matcher::Use::Query;
      std::unique_ptr<Matcher> matcher;
      if (!byId) matcher = std::make_unique<Matcher>(&q, now, use);
      UpdateSpec spec(&stmt.u, now);
      // Reported as a writeError with code 9 for this statement, not as a command failure.
      if (multi && spec.Replacement())
        throw CommandError(9, "multi update is not supported for replacement-style update");

      Collection* c = store_.Find(db, coll);
      bool matched = false;
      int32_t stmtN = 0, stmtModified = 0;  // counted once the statement succeeded
      // Every matched document counts toward n, but it is replaced, counted in nModified and bumps
      // the generation only if the new bytes differ. For example, {$set: {a: 1}} on a document
      // with a: 1 gives n 1 and nModified 0.
      auto apply = [&](size_t slot) {
        const DocPtr& doc = c->At(slot);
        matched = true;
        std::string next = spec.Apply(*doc);
        CheckUpdatedSize(next);
        ++stmtN;
        if (next != *doc) {
          c->Replace(slot, std::make_shared<const std::string>(std::move(next)));
          ++stmtModified;
          ++store_.generation;
        }
      };
      if (c && byId) {
        const size_t slot = SlotById(*c, idValue);
        if (slot != Collection::npos) apply(slot);
      } else if (c) {
        // Candidates may include documents that do not match, so each is checked with Matches
        // before the update is applied.
        for (size_t slot : c->Candidates(*matcher)) {
          bson_t b;
          if (!View(*c->At(slot), &b) || !matcher->Matches(&b)) continue;
          apply(slot);
          // A statement without multi updates at most the first match, in candidate order.
          if (!multi) break;
        }
      }
      // Per-statement counts join the totals only here, so a statement that throws adds nothing to
      // n or nModified.
      n += stmtN;
      nModified += stmtModified;
      if (!matched && upsert) {
        // The matcher is built here when the _id fast path skipped it, since UpsertDocument needs
        // it to seed the new document.
        if (!matcher) matcher = std::make_unique<Matcher>(&q, now, use);
        auto doc = std::make_shared<const std::string>(spec.UpsertDocument(*matcher));
        CheckUpdatedSize(*doc);
        // operator[] creates the collection if the statement found none to update.
        Collection& target = store_.dbs[db][coll];
        // A duplicate _id on upsert becomes this statement's writeError; ordered stops, unordered
        // moves to the next statement.
        if (!target.Insert(doc)) {
          errors.push_back(DuplicateKey(static_cast<int32_t>(i), ns, *doc));
          if (ordered) break;
          continue;
        }
        ++store_.generation;
        // An upsert counts toward n and not toward nModified, and its _id is reported under
        // upserted with the statement index.
        ++n;
        bson_t b;
        bson_iter_t id;
        View(*doc, &b);
        bson_iter_init_find(&id, &b, "_id");
        upserted.push_back({static_cast<int32_t>(i), Value(bson_iter_value(&id))});
      }
    } catch (const CommandError& e) {
      WriteError w;
      w.index = static_cast<int32_t>(i);
      w.code = e.code;
      w.msg = e.what();
      errors.push_back(std::move(w));
      if (ordered) break;
    }
  }
  // The reply is built after the store lock is released; everything it needs has been copied into
  // locals.
  lock.unlock();

  BSON_APPEND_INT32(reply, "n", n);
  AppendWriteErrors(reply, errors);
  if (!upserted.empty()) {
    bson_t arr;
    bson_append_array_begin(reply, "upserted", -1, &arr);
    for (size_t k = 0; k < upserted.size(); ++k) {
      char buf[16];
      const char* key = nullptr;
      size_t kl = bson_uint32_to_string(static_cast<uint32_t>(k), &key, buf, sizeof buf);
      bson_t e;
      bson_append_document_begin(&arr, key, static_cast<int>(kl), &e);
      BSON_APPEND_INT32(&e, "index", upserted[k].index);
      bson_append_value(&e, "_id", 3, upserted[k].id.get());
      bson_append_document_end(&arr, &e);
    }
    bson_append_array_end(reply, &arr);
  }
  BSON_APPEND_INT32(reply, "nModified", nModified);
  AppendOk(reply);
}

// Every statement is checked first. A missing q or limit, or a limit other than 0 or 1, fails the
// whole command. A filter the Matcher rejects becomes a writeError for that statement only.
void Engine::Delete(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "delete", db);
  result.ns = db + "." + coll;
  std::vector<ValueRef> stmts;
  Statements(cmd, "delete", "deletes", stmts);
  bool ordered = GetBool(cmd, "ordered", true);
  // Statements are parsed first: a malformed one fails the whole command, as MongoDB does.
  std::vector<std::unique_ptr<Matcher>> matchers;
  std::vector<bool> justOne;
  std::vector<WriteError> errors;
  std::vector<int> parseError(stmts.size(), 0);
  std::vector<std::string> parseMsg(stmts.size());
  const int64_t now = NowMillis();
  for (size_t i = 0; i < stmts.size(); ++i) {
    bson_t st, q;
    if (!StatementDoc(stmts[i], &st)) throw CommandError(2, "malformed delete statement");
    if (!GetDoc(&st, "delete.deletes", "q", &q))
      throw CommandError(40414, "BSON field 'delete.deletes.q' is missing but a required field");
    int64_t limit = 0;
    if (!GetNumber(&st, "delete.deletes", "limit", limit))
      throw CommandError(40414, "BSON field 'delete.deletes.limit' is missing but a required field");
    if (limit != 0 && limit != 1)
      throw CommandError(9, "The limit field in delete objects must be 0 or 1. Got " + std::to_string(limit));
    // limit 1 deletes at most one document; limit 0 deletes every match.
    justOne.push_back(limit == 1);
    try {
      matchers.push_back(std::make_unique<Matcher>(&q, now));
    } catch (const CommandError& e) {
      matchers.push_back(nullptr);
      parseError[i] = e.code;
      parseMsg[i] = e.what();
    }
  }
  int32_t n = 0;
  {
    std::unique_lock<std::shared_mutex> lock(store_.mu);
    for (size_t i = 0; i < stmts.size(); ++i) {
      if (!matchers[i]) {
        // The fields are index, code, msg, dupId and dup, in WriteError's order.
        errors.push_back({static_cast<int32_t>(i), parseError[i], parseMsg[i], Value(), false});
        if (ordered) break;
        continue;
      }
      Collection* c = store_.Find(db, coll);
      // A statement on a missing collection deletes nothing and is not an error.
      if (!c) continue;
      try {
        for (size_t slot : c->Candidates(*matchers[i])) {
          bson_t b;
          if (!View(*c->At(slot), &b) || !matchers[i]->Matches(&b)) continue;
          c->Erase(slot);
          ++n;
          ++store_.generation;
          if (justOne[i]) break;
        }
      } catch (const CommandError& e) {  // a $expr that cannot be evaluated
        errors.push_back({static_cast<int32_t>(i), e.code, e.what(), Value(), false});
        // Compact runs once per statement after its scan ends, whether or not the scan threw.
        c->Compact();
        if (ordered) break;
        continue;
      }
      c->Compact();
    }
  }
  BSON_APPEND_INT32(reply, "n", n);
  AppendWriteErrors(reply, errors);
  AppendOk(reply);
}

// The update or removal happens under one unique lock together with the search, so no other write
// can change the chosen document in between.
void Engine::FindAndModify(const bson_t* cmd, const std::string& name, const std::string& db, bson_t* reply,
                           CommandResult& result) {
  std::string coll = CollectionOf(cmd, name, db);
  std::string ns = db + "." + coll;
  result.ns = ns;
  const int64_t now = NowMillis();
  bson_t queryDoc, sortDoc, fieldsDoc;
  const bool hasQuery = GetDoc(cmd, name, "query", &queryDoc);
  const bool hasSort = GetDoc(cmd, name, "sort", &sortDoc);
  const bool hasFields = GetDoc(cmd, name, "fields", &fieldsDoc);
  bson_iter_t uIt;
  // An update given as null counts as absent.
  const bool hasUpdate = bson_iter_init_find(&uIt, cmd, "update") && !BSON_ITER_HOLDS_NULL(&uIt);
  const bool remove = GetBool(cmd, "remove", false);
  const bool returnNew = GetBool(cmd, "new", false);
  const bool upsert = GetBool(cmd, "upsert", false);
  // Invalid flag combinations are checked in this order, so {remove: true, update: {...}, upsert:
  // true} reports only the first message.
  if (remove && hasUpdate) throw CommandError(9, "Cannot specify both an update and remove=true");
  if (!remove && !hasUpdate) throw CommandError(9, "Either an update or remove=true must be specified");
  if (remove && upsert) throw CommandError(9, "Cannot specify both upsert=true and remove=true");
  if (remove && returnNew)
    throw CommandError(9, "Cannot specify both new=true and remove=true; 'remove' always returns the deleted document");
  Matcher matcher(hasQuery ? &queryDoc : nullptr, now, upsert ? Matcher::Use::Upsert : Matcher::Use::Query);
  SortSpec sort(hasSort ? &sortDoc : nullptr);
  Projection proj(hasFields ? &fieldsDoc : nullptr);
  std::unique_ptr<UpdateSpec> spec;
  if (hasUpdate) spec = std::make_unique<UpdateSpec>(bson_iter_value(&uIt), now);

  bool found = false;
  DocPtr value;  // the document the reply shows (before or after, as asked)
  Value upsertedId;
  bool upserted = false;
  {
    std::unique_lock<std::shared_mutex> lock(store_.mu);
    Collection* c = store_.Find(db, coll);
    size_t slot = Collection::npos;
    if (c) {
      // Without a sort, the first matching candidate is taken.
      if (sort.Empty()) {
        for (size_t s : c->Candidates(matcher)) {
          bson_t b;
          if (View(*c->At(s), &b) && matcher.Matches(&b)) {
            slot = s;
            break;
          }
        }
      } else {
        std::vector<DocPtr> docs;
        // Each stored document is its own shared string, so its address still identifies its slot
        // after the sort reorders docs.
        std::unordered_map<const std::string*, size_t> slots;
        for (size_t s : c->Candidates(matcher)) {
          bson_t b;
          if (!View(*c->At(s), &b) || !matcher.Matches(&b)) continue;
          docs.push_back(c->At(s));
          slots[c->At(s).get()] = s;
        }
        sort.Apply(docs);
        if (!docs.empty()) slot = slots[docs.front().get()];
      }
    }
    if (slot != Collection::npos) {
      found = true;
      // value keeps the pre-image; the DocPtr keeps those bytes alive even after the slot is
      // erased or replaced.
      DocPtr before = c->At(slot);
      value = before;
      if (remove) {
        c->Erase(slot);
        c->Compact();
        ++store_.generation;
      } else {
        std::string next = spec->Apply(*before);
        CheckUpdatedSize(next);
        if (next != *before) {
          c->Replace(slot, std::make_shared<const std::string>(std::move(next)));
          ++store_.generation;
        }
        // At(slot) now holds the replaced document, or the same one when the update changed
        // nothing.
        if (returnNew) value = c->At(slot);
      }
    } else if (upsert) {
      auto doc = std::make_shared<const std::string>(spec->UpsertDocument(matcher));
      CheckUpdatedSize(*doc);
      bson_t b;
      bson_iter_t id;
      // An upserted document without an _id throws code 1.
      if (!View(*doc, &b) || !bson_iter_init_find(&id, &b, "_id")) throw CommandError(1, "upserted document has no _id");
      upsertedId = Value(bson_iter_value(&id));
      Collection& target = store_.dbs[db][coll];
      // Unlike the update command, a duplicate here fails the whole command; Run turns this error
      // into a reply with keyPattern and keyValue.
      if (!target.Insert(doc)) throw DuplicateKeyError(ns, upsertedId.get());
      ++store_.generation;
      upserted = true;
      if (returnNew) value = doc;
    }
  }

  bson_t leo;
  bson_append_document_begin(reply, "lastErrorObject", -1, &leo);
  // n is 1 when a document was found or upserted. updatedExisting is left out for remove, and
  // upserted holds the new _id.
  BSON_APPEND_INT32(&leo, "n", found || upserted ? 1 : 0);
  if (!remove) BSON_APPEND_BOOL(&leo, "updatedExisting", found);
  if (upserted) bson_append_value(&leo, "upserted", -1, upsertedId.get());
  bson_append_document_end(reply, &leo);
  bson_t v;
  // The projection runs after the lock is released, on the DocPtr snapshot.
  if (value && !proj.Empty()) value = proj.Apply(value);
  if (value && View(*value, &v))
    bson_append_document(reply, "value", -1, &v);
  else
    bson_append_null(reply, "value", -1);
  AppendOk(reply);
}

// ---------------------------------------------------------------- reads

void Engine::CursorReply(bson_t* reply, const char* batchName, const std::string& ns, std::vector<DocPtr> docs,
                         size_t start, int64_t batchSize, bool singleBatch, int64_t existingId) {
  size_t pos = start;
  bool first = std::strcmp(batchName, "firstBatch") == 0;
  // A positive batchSize sets the limit. For a first batch, 0 means no documents and an absent
  // size (-1) means 101. For a nextBatch, an absent size leaves the count unlimited (-1), with
  // only the byte cap applying.
  int64_t maxDocs = batchSize > 0 ? batchSize : (batchSize == 0 && first ? 0 : (first ? kDefaultFirstBatch : -1));
  bson_t cur, arr;
  bson_append_document_begin(reply, "cursor", -1, &cur);
  bson_append_array_begin(&cur, batchName, -1, &arr);
  size_t bytes = 0;
  uint32_t k = 0;
  while (pos < docs.size() && (maxDocs < 0 || static_cast<int64_t>(k) < maxDocs)) {
    const std::string& d = *docs[pos];
    // At least one document always goes out. After that the batch stops before its counted bytes
    // would pass 16711680.
    if (k > 0 && bytes + d.size() > kMaxBatchBytes) break;
    char buf[16];
    const char* key = nullptr;
    size_t kl = bson_uint32_to_string(k, &key, buf, sizeof buf);
    bson_t b;
    if (View(d, &b)) bson_append_document(&arr, key, static_cast<int>(kl), &b);
    // Each entry costs its document bytes plus its key and 2 more bytes: the element's type byte
    // and the key's terminating NUL. Key "0" thus adds 3 bytes.
    bytes += d.size() + kl + 2;
    ++k;
    ++pos;
  }
  bson_append_array_end(&cur, &arr);
  int64_t id = 0;
  // A cursor is stored only when documents remain and singleBatch is off; otherwise id 0 tells the
  // client the results are complete.
  if (pos < docs.size() && !singleBatch) {
    std::lock_guard<std::mutex> lock(cursorMu_);
    // getMore passes its own id back, so the client keeps using the same cursor id across batches.
    if (existingId != 0) {
      id = existingId;
    } else {
      do {
        // A linear congruential step, shifted right by one so the id fits in a non-negative int64.
        // It repeats while the id is 0 or already in use.
        uint64_t x = static_cast<uint64_t>(nextCursor_) * 6364136223846793005ULL + 1442695040888963407ULL;
        nextCursor_ = static_cast<int64_t>(x >> 1);
      } while (nextCursor_ == 0 || cursors_.count(nextCursor_));
      id = nextCursor_;
    }
    // The cursor keeps the remaining DocPtr snapshot and the resume position, and lastUsed is
    // refreshed for ExpireCursors.
    Cursor& c = cursors_[id];
    c.ns = ns;
    c.docs = std::move(docs);
    c.pos = pos;
    c.lastUsed = std::chrono::steady_clock::now();
  }
  BSON_APPEND_INT64(&cur, "id", id);
  BSON_APPEND_UTF8(&cur, "ns", ns.c_str());
  bson_append_document_end(reply, &cur);
}

void Engine::Find(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "find", db);
  std::string ns = db + "." + coll;
  result.ns = ns;
  bson_t filterDoc, sortDoc, projDoc;
  bool hasFilter = GetDoc(cmd, "find", "filter", &filterDoc);
  bool hasSort = GetDoc(cmd, "find", "sort", &sortDoc);
  bool hasProj = GetDoc(cmd, "find", "projection", &projDoc);
  int64_t skip = 0, limit = 0, batchSize = -1;
  GetNonNegative(cmd, "find", "skip", skip);
  GetNonNegative(cmd, "find", "limit", limit);
  // An absent batchSize stays -1, so the first batch holds up to 101 documents.
  GetNonNegative(cmd, "find", "batchSize", batchSize);
  bool singleBatch = GetBool(cmd, "singleBatch", false);
  std::vector<DocPtr> docs;
  bson_value_t idValue;
  // Sort and projection would need the full path, so this fast path needs both absent. Any limit
  // is ignored because at most one document can match.
  if (hasFilter && !hasSort && !hasProj && PlainIdFilter(&filterDoc, idValue)) {
    // A plain _id lookup: at most one document, straight from the index.
    {
      std::shared_lock<std::shared_mutex> lock(store_.mu);
      Collection* c = store_.Find(db, coll);
      const size_t slot = c ? SlotById(*c, idValue) : Collection::npos;
      // Any skip of at least 1 skips the only possible document.
      if (slot != Collection::npos && skip == 0) docs.push_back(c->At(slot));
    }
    CursorReply(reply, "firstBatch", ns, std::move(docs), 0, batchSize, singleBatch, 0);
    AppendOk(reply);
    return;
  }
  Matcher matcher(hasFilter ? &filterDoc : nullptr);
  SortSpec sort(hasSort ? &sortDoc : nullptr);
  Projection proj(hasProj ? &projDoc : nullptr);

  {
    std::shared_lock<std::shared_mutex> lock(store_.mu);
    Collection* c = store_.Find(db, coll);
    if (c) {
      // Without a sort, the scan can stop once skip + limit documents matched.
      size_t enough = sort.Empty() && limit > 0 ? static_cast<size_t>(skip + limit) : static_cast<size_t>(-1);
      // With no sort and limit > 0, the scan stops once skip + limit documents match; skip 5 and
      // limit 10 stops after 15. A sort has to see every match.
      for (size_t slot : c->Candidates(matcher)) {
        const DocPtr& d = c->At(slot);
        bson_t b;
        if (!View(*d, &b) || !matcher.Matches(&b)) continue;
        docs.push_back(d);
        if (docs.size() >= enough) break;
      }
    }
  }
  sort.Apply(docs);
  // A skip larger than the match count erases everything.
  if (skip > 0) docs.erase(docs.begin(), docs.begin() + static_cast<long>(std::min<size_t>(docs.size(), static_cast<size_t>(skip))));
  if (limit > 0 && docs.size() > static_cast<size_t>(limit)) docs.resize(static_cast<size_t>(limit));
  if (!proj.Empty())
    for (auto& d : docs) d = proj.Apply(d);
  CursorReply(reply, "firstBatch", ns, std::move(docs), 0, batchSize, singleBatch, 0);
  AppendOk(reply);
}

// The cursor id must be an int64, so an int32 id throws code 14. The collection must name the
// cursor's own namespace, or code 13 is thrown.
void Engine::GetMore(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  bson_iter_t it;
  bson_iter_init(&it, cmd);
  bson_iter_next(&it);
  if (!BSON_ITER_HOLDS_INT64(&it)) WrongType("getMore", "getMore", bson_iter_type(&it), "long");
  int64_t id = bson_iter_int64(&it);
  bson_iter_t c;
  if (!bson_iter_init_find(&c, cmd, "collection"))
    throw CommandError(40414, "BSON field 'getMore.collection' is missing but a required field");
  if (!BSON_ITER_HOLDS_UTF8(&c)) WrongType("getMore", "collection", bson_iter_type(&c), "string");
  std::string coll = bson_iter_utf8(&c, nullptr);
  CheckCollName(db, coll);
  std::string ns = db + "." + coll;
  result.ns = ns;
  int64_t batchSize = -1;
  GetNonNegative(cmd, "getMore", "batchSize", batchSize);
  // On getMore, 0 means the same as absent: CursorReply sends as many documents as the byte cap
  // allows.
  if (batchSize == 0) batchSize = -1;
  Cursor cur;
  {
    std::lock_guard<std::mutex> lock(cursorMu_);
    auto f = cursors_.find(id);
    if (f == cursors_.end()) throw CommandError(43, "cursor id " + std::to_string(id) + " not found");
    if (f->second.ns != ns)
      throw CommandError(13, "Requested getMore on namespace '" + ns + "', but cursor belongs to a different namespace " +
                                 f->second.ns);
    // The cursor leaves the map while its batch is built, and CursorReply puts it back under the
    // same id only if documents remain. A second getMore on the same id meanwhile gets code 43.
    cur = std::move(f->second);
    cursors_.erase(f);
  }
  CursorReply(reply, "nextBatch", ns, std::move(cur.docs), cur.pos, batchSize, false, id);
  AppendOk(reply);
}

// An id is killed only if its cursor exists in this namespace; an id from another namespace is
// reported as not found. cursorsAlive and cursorsUnknown are always empty.
void Engine::KillCursors(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "killCursors", db);
  std::string ns = db + "." + coll;
  result.ns = ns;
  bson_iter_t it;
  if (!bson_iter_init_find(&it, cmd, "cursors"))
    throw CommandError(40414, "BSON field 'killCursors.cursors' is missing but a required field");
  if (!BSON_ITER_HOLDS_ARRAY(&it)) WrongType("killCursors", "cursors", bson_iter_type(&it), "array");
  std::vector<int64_t> killed, notFound;
  bson_iter_t a;
  bson_iter_recurse(&it, &a);
  {
    std::lock_guard<std::mutex> lock(cursorMu_);
    while (bson_iter_next(&a)) {
      // Each entry must be an int64, as in getMore.
      if (!BSON_ITER_HOLDS_INT64(&a)) WrongType("killCursors", "cursors", bson_iter_type(&a), "long");
      int64_t id = bson_iter_int64(&a);
      auto f = cursors_.find(id);
      if (f != cursors_.end() && f->second.ns == ns) {
        cursors_.erase(f);
        killed.push_back(id);
      } else {
        notFound.push_back(id);
      }
    }
  }
  // Writes ids as an int64 array with keys "0", "1", ...
  auto list = [&](const char* name, const std::vector<int64_t>& ids) {
    bson_t arr;
    bson_append_array_begin(reply, name, -1, &arr);
    for (size_t i = 0; i < ids.size(); ++i) {
      char buf[16];
      const char* key = nullptr;
      size_t kl = bson_uint32_to_string(static_cast<uint32_t>(i), &key, buf, sizeof buf);
      bson_append_int64(&arr, key, static_cast<int>(kl), ids[i]);
    }
    bson_append_array_end(reply, &arr);
  };
  list("cursorsKilled", killed);
  list("cursorsNotFound", notFound);
  list("cursorsAlive", {});
  list("cursorsUnknown", {});
  AppendOk(reply);
}

void Engine::Count(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "count", db);
  result.ns = db + "." + coll;
  bson_t q;
  bool hasQuery = GetDoc(cmd, "count", "query", &q);
  int64_t skip = 0, limit = 0;
  GetNonNegative(cmd, "count", "skip", skip);
  // A negative limit is turned positive, so -5 counts like 5; 0 means no limit.
  if (GetNumber(cmd, "count", "limit", limit) && limit < 0) limit = -limit;
  Matcher matcher(hasQuery ? &q : nullptr);
  int64_t n = 0;
  {
    std::shared_lock<std::shared_mutex> lock(store_.mu);
    Collection* c = store_.Find(db, coll);
    if (c) {
      // An empty filter takes the collection's own count without scanning documents.
      if (matcher.Empty()) {
        n = static_cast<int64_t>(c->Count());
      } else {
        for (size_t slot : c->Candidates(matcher)) {
          bson_t b;
          if (View(*c->At(slot), &b) && matcher.Matches(&b)) ++n;
        }
      }
    }
  }
  // For example, 12 matches with skip 10 and limit 5 give max(0, 2) = 2, and min(2, 5) = 2.
  n = std::max<int64_t>(0, n - skip);
  if (limit > 0) n = std::min(n, limit);
  BSON_APPEND_INT32(reply, "n", static_cast<int32_t>(n));
  AppendOk(reply);
}

// The key must be a non-empty string, split at dots, and every value CollectPath finds at that
// path in a matching document is a candidate.
void Engine::Distinct(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result) {
  std::string coll = CollectionOf(cmd, "distinct", db);
  result.ns = db + "." + coll;
  bson_iter_t k;
  if (!bson_iter_init_find(&k, cmd, "key"))
    throw CommandError(40414, "BSON field 'distinct.key' is missing but a required field");
  if (!BSON_ITER_HOLDS_UTF8(&k)) WrongType("distinct", "key", bson_iter_type(&k), "string");
  std::string key = bson_iter_utf8(&k, nullptr);
  if (key.empty()) throw CommandError(40352, "FieldPath cannot be constructed with empty string");
  auto parts = SplitPath(key);
  bson_t q;
  bool hasQuery = GetDoc(cmd, "distinct", "query", &q);
  Matcher matcher(hasQuery ? &q : nullptr);
  std::vector<Value> values;
  {
    std::shared_lock<std::shared_mutex> lock(store_.mu);
    Collection* c = store_.Find(db, coll);
    if (c) {
      for (size_t slot : c->Candidates(matcher)) {
        bson_t b;
        if (!View(*c->At(slot), &b) || !matcher.Matches(&b)) continue;
        PathValues pv;
        CollectPath(DocValue(&b), parts, pv);
        for (const auto& cand : pv.values) {
          // A candidate that is itself an array is dropped unless fromArray is set for it.
          if (!cand.fromArray && cand.value.value_type == BSON_TYPE_ARRAY) continue;
          // Values are copied into owned Values while the shared lock is held, since cand.value
          // points into stored document bytes.
          values.emplace_back(&cand.value);
        }
      }
    }
  }
  // std::unique drops neighbours that compare equal, so only the first value of each equal run is
  // kept. int32 1 and double 1.0 give a single entry because CompareValues orders numbers by
  // value.
  std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return CompareValues(a.get(), b.get()) < 0; });
  values.erase(std::unique(values.begin(), values.end(),
                           [](const Value& a, const Value& b) { return CompareValues(a.get(), b.get()) == 0; }),
               values.end());
  bson_t arr;
  bson_append_array_begin(reply, "values", -1, &arr);
  for (size_t i = 0; i < values.size(); ++i) {
    char buf[16];
    const char* key2 = nullptr;
    size_t kl = bson_uint32_to_string(static_cast<uint32_t>(i), &key2, buf, sizeof buf);
    bson_append_value(&arr, key2, static_cast<int>(kl), values[i].get());
  }
  bson_append_array_end(reply, &arr);
  AppendOk(reply);
}

// ---------------------------------------------------------------- fail points

void Engine::ConfigureFailPoint(const bson_t* cmd, const std::string& db, bson_t* reply) {
  // Only the admin database accepts this command, and only the failCommand point exists. The first
  // element's value names the point.
  if (db != "admin") throw CommandError(13, "configureFailPoint may only be run against the admin database.");
  bson_iter_t it;
  bson_iter_init(&it, cmd);
  bson_iter_next(&it);
  if (!BSON_ITER_HOLDS_UTF8(&it)) throw CommandError(2, "fail point name must be a string");
  std::string fp = bson_iter_utf8(&it, nullptr);
  if (fp != "failCommand") throw CommandError(2, "Cannot find failpoint: " + fp);

  FailPoint next;
  bson_iter_t m;
  if (!bson_iter_init_find(&m, cmd, "mode")) throw CommandError(2, "Missing mode");
  // A string mode is "alwaysOn" or "off"; any other string throws code 2.
  if (BSON_ITER_HOLDS_UTF8(&m)) {
    std::string mode = bson_iter_utf8(&m, nullptr);
    if (mode == "alwaysOn")
      next.mode = FailPoint::AlwaysOn;
    else if (mode == "off")
      next.mode = FailPoint::Off;
    else
      throw CommandError(2, "unknown mode: " + mode);
  } else if (BSON_ITER_HOLDS_DOCUMENT(&m)) {
    bson_t md;
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    bson_iter_document(&m, &len, &data);
    bson_init_static(&md, data, len);
    // {times: N} fails the next N matching commands; {skip: N} lets N through, then fails every one.
    // Both together: skip N, then fail the next M.
    int64_t times = 0, skip = 0;
    bool hasTimes = GetNumber(&md, "mode", "times", times);
    bool hasSkip = GetNumber(&md, "mode", "skip", skip);
    if (!hasTimes && !hasSkip) throw CommandError(2, "mode object must have 'times' or 'skip'");
    if (times < 0) throw CommandError(2, "mode.times must be >= 0");
    if (skip < 0) throw CommandError(2, "mode.skip must be >= 0");
    // {times: 0} switches the point off, {times: N} fails N times, and {skip: N} alone fails every
    // command after the first N. {skip: 2, times: 1} lets two through, fails the third, then goes
    // off.
    if (hasTimes)
      next.mode = times == 0 ? FailPoint::Off : FailPoint::Times;
    else
      next.mode = FailPoint::AlwaysOn;
    next.times = times;
    next.skip = skip;
  } else {
    throw CommandError(14, "mode must be a string or an object");
  }
  bson_t data;
  if (GetDoc(cmd, "configureFailPoint", "data", &data)) {
    bson_iter_t d;
    if (bson_iter_init_find(&d, &data, "failCommands")) {
      if (!BSON_ITER_HOLDS_ARRAY(&d)) throw CommandError(2, "'failCommands' must be an array of strings");
      bson_iter_t a;
      bson_iter_recurse(&d, &a);
      while (bson_iter_next(&a)) {
        if (!BSON_ITER_HOLDS_UTF8(&a)) throw CommandError(2, "'failCommands' must be an array of strings");
        next.commands.insert(bson_iter_utf8(&a, nullptr));
      }
    }
    int64_t code = 0;
    if (GetNumber(&data, "data", "errorCode", code)) {
      // The error code is truncated to int.
      next.errorCode = static_cast<int>(code);
      next.hasErrorCode = true;
    }
    // An absent closeConnection defaults to false.
    next.closeConnection = GetBool(&data, "closeConnection", false);
    bson_t wce;
    if (GetDoc(&data, "data", "writeConcernError", &wce)) next.writeConcernError = Bytes(&wce);
  }
  // A point that is on must name at least one command.
  if (next.mode != FailPoint::Off && next.commands.empty())
    throw CommandError(2, "'failCommands' must be a non-empty array of strings");
  int64_t entered = 0;
  {
    std::lock_guard<std::mutex> lock(failMu_);
    entered = fail_.entered;
    // The whole configuration is replaced, and the reply reports the entered count of the
    // configuration it replaced.
    fail_ = next;
  }
  BSON_APPEND_INT64(reply, "count", entered);
  AppendOk(reply);
}

// Runs before a command. It fires only for listed names whose configuration has closeConnection or
// errorCode; a point that only carries a writeConcernError is left to WriteConcernFailure. The two
// conditions never hold together, so each fire consumes skip and times once.
bool Engine::FailCommand(const std::string& name, int& code, bool& close) {
  std::lock_guard<std::mutex> lock(failMu_);
  if (fail_.mode == FailPoint::Off || !fail_.commands.count(name)) return false;
  if (!fail_.closeConnection && !fail_.hasErrorCode) return false;
  if (!FailPointFires()) return false;
  close = fail_.closeConnection;
  code = fail_.errorCode;
  return true;
}

bool Engine::WriteConcernFailure(const std::string& name, std::string& error) {
  // Only these write commands get a writeConcernError, which is added after the command ran.
  static const std::set<std::string> kWrites = {"insert", "update", "delete", "findAndModify", "findandmodify"};
  if (!kWrites.count(name)) return false;
  std::lock_guard<std::mutex> lock(failMu_);
  if (fail_.mode == FailPoint::Off || !fail_.commands.count(name)) return false;
  // An error code or a closed connection stopped the command before it ran.
  if (fail_.closeConnection || fail_.hasErrorCode || fail_.writeConcernError.empty()) return false;
  error = fail_.writeConcernError;
  return FailPointFires();
}

// Callers hold failMu_. Skipped commands still advance entered; once skip reaches 0, each call
// fires. In Times mode each fire decrements times, and the one that brings it to 0 switches the
// point off: times 2 fires exactly twice.
bool Engine::FailPointFires() {
  // "count" tells how many matching commands arrived while the point was on, skipped ones included,
  // so a fault-free run under {skip: large} counts an operation's commands.
  ++fail_.entered;
  if (fail_.skip > 0) {
    --fail_.skip;
    return false;
  }
  if (fail_.mode == FailPoint::Times && --fail_.times <= 0) fail_.mode = FailPoint::Off;
  return true;
}

}  // namespace minimongod
