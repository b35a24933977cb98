/*
 * Wraps the mongoc C driver for the database layer. A MongoConnection parses "host:port", sets
 * timeouts and pings the server, throwing if that fails. Reads go through FindBson, which walks a
 * cursor, or FindFirst, which returns the raw bytes of the first match. Writes build a
 * one-statement insert, update or delete command that WriteBson runs and turns into a WriteResult.
 * Network-class errors mark a connection broken, and the pool factory then stops accepting it.
 * Before every call, the calling thread's CallWatch list is told about it; QuietCalls suppresses
 * that notice.
 */
#include "dbaccess/mongodbaccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <mongoc/mongoc.h>

#include <Poco/Net/NetException.h>

#include "dbaccess/bsonconvert.h"
#include "dblog.h"
#include "platform/settings.h"

namespace DBACCESS {

// Fail throws this for non-network driver errors, carrying the driver's error code.
POCO_IMPLEMENT_EXCEPTION(MongoDBException, Poco::RuntimeException, "MongoDB error")

using Poco::MongoDB::Document;

namespace {

// Both the connection constructor and the pool call this; the driver is set up once per process,
// and its cleanup runs at exit.
void InitDriver() {
    static std::once_flag once;
    std::call_once(once, [] {
        mongoc_init();
        std::atexit(mongoc_cleanup);
    });
}

// "host:port" with a plain host name, an IPv4 address or a bracketed IPv6 address.
void ParseAddress(const std::string& address, std::string& host, uint16_t& port) {
    // For example, "db1:27018" gives port 27018, while "db1" or "db1:" keeps the default 27017. An
    // unbracketed host containing a colon, or any character outside letters, digits, dots and
    // hyphens, throws.
    std::string hostPart = address;
    std::string portPart;
    if (!address.empty() && address[0] == '[') {
        const auto close = address.find(']');
        if (close == std::string::npos) throw Poco::InvalidArgumentException("invalid MongoDB address", address);
        hostPart = address.substr(1, close - 1);
        if (close + 1 < address.size()) {
            if (address[close + 1] != ':') throw Poco::InvalidArgumentException("invalid MongoDB address", address);
            // "]:" must follow the host; "[h]:" leaves the port empty, so the default is used.
            portPart = address.substr(close + 2);
        }
        // A bracketed host may hold only hex digits, colons and dots.
        if (hostPart.empty() || hostPart.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            throw Poco::InvalidArgumentException("invalid MongoDB address", address);
    } else {
        const auto colon = address.rfind(':');
        if (colon != std::string::npos) {
            hostPart = address.substr(0, colon);
            portPart = address.substr(colon + 1);
        }
        if (hostPart.empty() ||
            hostPart.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
                std::string::npos)
            throw Poco::InvalidArgumentException("invalid MongoDB address", address);
    }
    port = 27017;
    if (!portPart.empty()) {
        if (portPart.size() > 5 || portPart.find_first_not_of("0123456789") != std::string::npos)
            throw Poco::InvalidArgumentException("invalid MongoDB address", address);
        // At most five digits reach strtol, so it cannot overflow. Ports 0 and 65536 to 99999 are
        // rejected below.
        const long p = std::strtol(portPart.c_str(), nullptr, 10);
        if (p < 1 || p > 65535) throw Poco::InvalidArgumentException("invalid MongoDB address", address);
        port = static_cast<uint16_t>(p);
    }
    host = hostPart;
}

// Errors in these domains make Fail mark the connection broken and throw IOException instead of
// MongoDBException.
bool IsNetworkError(const bson_error_t& e) {
    return e.domain == MONGOC_ERROR_STREAM || e.domain == MONGOC_ERROR_SERVER_SELECTION ||
           e.domain == MONGOC_ERROR_PROTOCOL;
}

// Collection handles a connection keeps; past this many, the cache starts over.
constexpr std::size_t kMaxCachedCollections = 16;

// Destroys the driver cursor on every exit, including when a document handler throws.
struct Cursor {
    mongoc_cursor_t* c;
    explicit Cursor(mongoc_cursor_t* cursor) : c(cursor) {}
    ~Cursor() { mongoc_cursor_destroy(c); }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
};

// Returns 0 when the key is missing or holds no number.
int64_t NumberIn(const bson_t* doc, const char* key) {
    bson_iter_t it;
    if (!bson_iter_init_find(&it, doc, key)) return 0;
    if (BSON_ITER_HOLDS_NUMBER(&it)) return bson_iter_as_int64(&it);
    return 0;
}

// Reads "code" from the entry's sub-document, or 0 when it is absent or not a number.
int32_t CodeIn(bson_iter_t* entry) {
    bson_iter_t code;
    if (bson_iter_recurse(entry, &code) && bson_iter_find(&code, "code") && BSON_ITER_HOLDS_NUMBER(&code))
        return static_cast<int32_t>(bson_iter_as_int64(&code));
    return 0;
}

// The first errmsg and code of writeErrors, else of writeConcernError.
void ReadWriteError(const bson_t* reply, WriteResult& result) {
    // Only the first writeErrors entry is used. If that entry is not a document, the generic
    // "write error" text stays and the code is left unchanged.
    bson_iter_t it, child;
    if (bson_iter_init_find(&it, reply, "writeErrors") && BSON_ITER_HOLDS_ARRAY(&it) && bson_iter_recurse(&it, &child)) {
        while (bson_iter_next(&child)) {
            bson_iter_t entry;
            result.error = "write error";
            if (!BSON_ITER_HOLDS_DOCUMENT(&child)) return;
            result.code = CodeIn(&child);
            if (bson_iter_recurse(&child, &entry) && bson_iter_find(&entry, "errmsg") && BSON_ITER_HOLDS_UTF8(&entry)) {
                std::string text = bson_iter_utf8(&entry, nullptr);
                if (!text.empty()) result.error = text;
            }
            return;
        }
    }
    // Reached only when writeErrors is missing, empty or not an array.
    if (bson_iter_init_find(&it, reply, "writeConcernError") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
        result.error = "write concern error";
        result.code = CodeIn(&it);
        if (bson_iter_recurse(&it, &child) && bson_iter_find(&child, "errmsg") && BSON_ITER_HOLDS_UTF8(&child)) {
            std::string text = bson_iter_utf8(&child, nullptr);
            if (!text.empty()) result.error = text;
        }
    }
}

}  // namespace

// The watches of one thread's database calls.
struct CallWatchList {
    // Guards the list, because Unwatch may run on another thread through a watch's own shared
    // pointer.
    std::mutex lock;
    std::vector<CallWatch*> watches;
};

namespace {

// This thread's list, made at its first watch.
std::shared_ptr<CallWatchList>& ThreadWatches() {
    // Empty until the thread's first Watch, so calls on threads without watches skip the lock.
    thread_local std::shared_ptr<CallWatchList> list;
    return list;
}

// Above 0 while the thread's calls tell no watch.
thread_local int quietCalls = 0;

// Tells this thread's watches that it starts a database call; a call a watch makes itself tells
// nobody.
void NoteDatabaseCall() {
    const std::shared_ptr<CallWatchList>& list = ThreadWatches();
    if (!list || quietCalls > 0) return;
    // Raising the quiet count while telling keeps database calls made inside OnDatabaseCall from
    // recursing into this function. The lock is held during the callbacks, and std::mutex is not
    // recursive, so OnDatabaseCall must not Watch or Unwatch on this thread's list.
    const QuietCalls telling;
    std::lock_guard<std::mutex> guard(list->lock);
    for (CallWatch* watch : list->watches) watch->OnDatabaseCall();
}

}  // namespace

// A counter rather than a flag, so nested QuietCalls scopes work.
QuietCalls::QuietCalls() { ++quietCalls; }

QuietCalls::~QuietCalls() { --quietCalls; }

CallWatch::~CallWatch() { Unwatch(); }

// Unwatching first keeps a watch in at most one list. It registers on the list of the thread that
// calls Watch.
void CallWatch::Watch() {
    Unwatch();
    std::shared_ptr<CallWatchList>& list = ThreadWatches();
    if (!list) list = std::make_shared<CallWatchList>();
    std::lock_guard<std::mutex> guard(list->lock);
    list->watches.push_back(this);
    list_ = list;
}

// Uses the watch's stored list, so this works even from another thread; the list stays alive while
// any watch holds it.
void CallWatch::Unwatch() {
    if (!list_) return;
    {
        std::lock_guard<std::mutex> guard(list_->lock);
        auto& watches = list_->watches;
        watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
    }
    list_.reset();
}

void ParseMongoDBAddress(const std::string& address, std::string& host, uint16_t& port) {
    ParseAddress(address, host, port);
}

// The ping makes an unreachable server fail here, at construction, rather than on the first query.
MongoConnection::MongoConnection(const std::string& address) : address_(address) {
    InitDriver();
    std::string host;
    uint16_t port = 0;
    ParseAddress(address, host, port);
    mongoc_uri_t* uri = mongoc_uri_new_for_host_port(host.c_str(), port);
    if (!uri) throw Poco::InvalidArgumentException("invalid MongoDB address", address);
    // Connect and server selection give up after 2 s, and socket reads after 30 s.
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, 2000);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 2000);
    mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, 30000);
    client_ = mongoc_client_new_from_uri(uri);
    mongoc_uri_destroy(uri);
    if (!client_) throw Poco::InvalidArgumentException("invalid MongoDB address", address);
    // Version 2 of the error API sets the error domains that IsNetworkError checks.
    mongoc_client_set_error_api(client_, MONGOC_ERROR_API_VERSION_2);
    bson_t ping = BSON_INITIALIZER;
    BSON_APPEND_INT32(&ping, "ping", 1);
    bson_error_t error;
    const bool ok = mongoc_client_command_simple(client_, "admin", &ping, nullptr, nullptr, &error);
    bson_destroy(&ping);
    if (!ok) {
        // The client is destroyed here because a throwing constructor never runs the destructor.
        mongoc_client_destroy(client_);
        client_ = nullptr;
        throw Poco::Net::ConnectionRefusedException(address + ": " + error.message);
    }
}

// The collection handles come from client_, so they are destroyed before it.
MongoConnection::~MongoConnection() {
    for (auto& c : collections_) mongoc_collection_destroy(c.handle);
    if (client_) mongoc_client_destroy(client_);
}

// Linear lookup by db and collection name. When a 17th pair is asked for, all 16 cached handles
// are destroyed first, so a handle returned earlier must not be kept across calls.
mongoc_collection_t* MongoConnection::CollectionHandle(const std::string& db, const std::string& collection) {
    for (const auto& c : collections_)
        if (c.name == collection && c.db == db) return c.handle;
    if (collections_.size() >= kMaxCachedCollections) {
        for (auto& c : collections_) mongoc_collection_destroy(c.handle);
        collections_.clear();
    }
    collections_.push_back({db, collection, mongoc_client_get_collection(client_, db.c_str(), collection.c_str())});
    return collections_.back().handle;
}

// Always throws. Network errors set broken_ before throwing, so the pool will stop accepting the
// connection.
void MongoConnection::Fail(const void* e) {
    const bson_error_t& error = *static_cast<const bson_error_t*>(e);
    if (IsNetworkError(error)) {
        broken_ = true;
        throw Poco::IOException(error.message);
    }
    throw MongoDBException(error.message, static_cast<int>(error.code));
}

// Converts the filter to BSON once, then converts each result document back into a Document for
// the handler.
void MongoConnection::Find(const std::string& db, const std::string& collection, const Document& filter,
                           const FindOptions& options, const DocumentHandler& onDocument) {
    BsonDoc query(filter);
    FindBson(db, collection, query.get(), options, [&](const bson_t* doc) { onDocument(BsonToDocument(doc)); });
}

void MongoConnection::FindBson(const std::string& db, const std::string& collection, const bson_t* filter,
                               const FindOptions& options, const BsonHandler& onDocument) {
    NoteDatabaseCall();
    BsonDoc opts;
    // An empty projection or sort is left out of the options.
    if (!options.projection.isNull() && !options.projection->empty()) {
        BsonDoc p(*options.projection);
        BSON_APPEND_DOCUMENT(opts.get(), "projection", p.get());
    }
    if (!options.sort.isNull() && !options.sort->empty()) {
        BsonDoc s(*options.sort);
        BSON_APPEND_DOCUMENT(opts.get(), "sort", s.get());
    }
    // A limit or batch size of 0 or less is not sent, so no limit applies.
    if (options.limit > 0) BSON_APPEND_INT64(opts.get(), "limit", options.limit);
    if (options.singleBatch) BSON_APPEND_BOOL(opts.get(), "singleBatch", true);
    if (options.batchSize > 0) BSON_APPEND_INT64(opts.get(), "batchSize", options.batchSize);
    Cursor cursor(mongoc_collection_find_with_opts(CollectionHandle(db, collection), filter, opts.get(), nullptr));
    const bson_t* doc = nullptr;
    while (mongoc_cursor_next(cursor.c, &doc)) onDocument(doc);
    bson_error_t error;
    // Errors are checked only after the loop, so documents already handed to the handler stay
    // handled.
    if (mongoc_cursor_error(cursor.c, &error)) Fail(&error);
}

// Runs a raw find command with limit 1 in a single batch and copies the raw BSON bytes of the
// first match into document. Returns false when nothing matched, in which case document is left
// unchanged.
bool MongoConnection::FindFirst(const std::string& db, const std::string& collection, const bson_t* filter,
                                std::string& document) {
    NoteDatabaseCall();
    BsonDoc cmd;
    // The length 4 is the byte length of "find".
    bson_append_utf8(cmd.get(), "find", 4, collection.data(), static_cast<int>(collection.size()));
    BSON_APPEND_DOCUMENT(cmd.get(), "filter", filter);
    BSON_APPEND_INT64(cmd.get(), "limit", 1);
    BSON_APPEND_BOOL(cmd.get(), "singleBatch", true);
    bson_t reply;
    bson_error_t error;
    if (!mongoc_client_read_command_with_opts(client_, db.c_str(), cmd.get(), nullptr, nullptr, &reply, &error)) {
        // The reply is destroyed before Fail because Fail always throws.
        bson_destroy(&reply);
        Fail(&error);
    }
    bool found = false;
    int64_t cursorId = 0;
    bson_iter_t it, cursor;
    if (bson_iter_init_find(&it, &reply, "cursor") && BSON_ITER_HOLDS_DOCUMENT(&it) && bson_iter_recurse(&it, &cursor)) {
        while (bson_iter_next(&cursor)) {
            const char* key = bson_iter_key(&cursor);
            // The cursor id is taken only when it is an int64.
            if (std::strcmp(key, "id") == 0 && BSON_ITER_HOLDS_INT64(&cursor)) {
                cursorId = bson_iter_int64(&cursor);
            } else if (std::strcmp(key, "firstBatch") == 0 && BSON_ITER_HOLDS_ARRAY(&cursor)) {
                bson_iter_t batch;
                if (bson_iter_recurse(&cursor, &batch) && bson_iter_next(&batch) && BSON_ITER_HOLDS_DOCUMENT(&batch)) {
                    uint32_t len = 0;
                    const uint8_t* data = nullptr;
                    bson_iter_document(&batch, &len, &data);
                    document.assign(reinterpret_cast<const char*>(data), len);
                    found = true;
                }
            }
        }
    }
    bson_destroy(&reply);
    // A server that kept the cursor open anyway gets it closed, as the driver's cursor would.
    if (cursorId != 0) {
        BsonDoc kill;
        bson_append_utf8(kill.get(), "killCursors", 11, collection.data(), static_cast<int>(collection.size()));
        bson_t ids;
        bson_append_array_begin(kill.get(), "cursors", 7, &ids);
        bson_append_int64(&ids, "0", 1, cursorId);
        bson_append_array_end(kill.get(), &ids);
        // The result of killCursors is not checked, so its failure goes unreported.
        mongoc_client_command_simple(client_, db.c_str(), kill.get(), nullptr, nullptr, nullptr);
    }
    return found;
}

// A network failure throws through Fail. Any other failed write is returned with error and code
// set and the counts left at their defaults; an empty driver message becomes "write failed".
WriteResult MongoConnection::WriteBson(const std::string& db, const bson_t* command) {
    NoteDatabaseCall();
    bson_t reply;
    bson_error_t error;
    const bool ok = mongoc_client_write_command_with_opts(client_, db.c_str(), command, nullptr, &reply, &error);
    WriteResult result;
    if (!ok) {
        bson_destroy(&reply);
        if (IsNetworkError(error)) Fail(&error);
        result.error = error.message[0] ? error.message : "write failed";
        result.code = static_cast<int32_t>(error.code);
        return result;
    }
    result.n = NumberIn(&reply, "n");
    result.modified = NumberIn(&reply, "nModified");
    bson_iter_t it;
    // upserted is true whenever the reply holds the key, whatever its contents.
    result.upserted = bson_iter_init_find(&it, &reply, "upserted");
    ReadWriteError(&reply, result);
    bson_destroy(&reply);
    return result;
}

namespace {

// {name: collection, array: [{...statement...}], ordered: true}, the statement written by fill.
template <class Fill>
void WriteCommand(bson_t* cmd, const char* name, const std::string& collection, const char* array, Fill&& fill) {
    // Writes exactly one statement, at array index "0", and sets ordered to true; a length of -1
    // means the key's string length.
    bson_append_utf8(cmd, name, -1, collection.data(), static_cast<int>(collection.size()));
    bson_t statements, statement;
    bson_append_array_begin(cmd, array, -1, &statements);
    bson_append_document_begin(&statements, "0", 1, &statement);
    fill(&statement);
    bson_append_document_end(&statements, &statement);
    bson_append_array_end(cmd, &statements);
    BSON_APPEND_BOOL(cmd, "ordered", true);
}

// Throws DataFormatException when the sub-document cannot be opened or closed, so a failed append
// never reaches the server.
void AppendDocument(bson_t* out, const char* key, const Document& doc) {
    bson_t child;
    bool ok = bson_append_document_begin(out, key, -1, &child);
    if (ok) DocumentToBson(doc, &child);
    ok = ok && bson_append_document_end(out, &child);
    if (!ok) throw Poco::DataFormatException("document too large or invalid key", key);
}

}  // namespace

WriteResult MongoConnection::Update(const std::string& db, const std::string& collection, const Document& selector,
                                    const Document& update, bool upsert, bool multi) {
    BsonDoc cmd;
    WriteCommand(cmd.get(), "update", collection, "updates", [&](bson_t* entry) {
        AppendDocument(entry, "q", selector);
        AppendDocument(entry, "u", update);
        BSON_APPEND_BOOL(entry, "upsert", upsert);
        BSON_APPEND_BOOL(entry, "multi", multi);
    });
    return WriteBson(db, cmd.get());
}

WriteResult MongoConnection::Insert(const std::string& db, const std::string& collection, const Document& doc) {
    BsonDoc cmd;
    // The document is written straight into the statement, without the check that AppendDocument
    // makes.
    WriteCommand(cmd.get(), "insert", collection, "documents", [&](bson_t* entry) { DocumentToBson(doc, entry); });
    return WriteBson(db, cmd.get());
}

WriteResult MongoConnection::Delete(const std::string& db, const std::string& collection, const Document& selector) {
    BsonDoc cmd;
    WriteCommand(cmd.get(), "delete", collection, "deletes", [&](bson_t* entry) {
        AppendDocument(entry, "q", selector);
        // A limit of 0 deletes every matching document, not just the first.
        BSON_APPEND_INT32(entry, "limit", 0);
    });
    return WriteBson(db, cmd.get());
}

// Runs any command and returns the reply as a Document. The reply is destroyed on every path,
// including when the conversion throws.
Document::Ptr MongoConnection::Command(const std::string& db, const Document& command) {
    NoteDatabaseCall();
    BsonDoc cmd(command);
    bson_t reply;
    bson_error_t error;
    const bool ok = mongoc_client_command_simple(client_, db.c_str(), cmd.get(), nullptr, &reply, &error);
    if (!ok) {
        bson_destroy(&reply);
        Fail(&error);
    }
    Document::Ptr result;
    try {
        result = BsonToDocument(&reply);
    } catch (...) {
        bson_destroy(&reply);
        throw;
    }
    bson_destroy(&reply);
    return result;
}

// Read on every call, with a local default, so a changed setting takes effect at the next factory,
// validation or borrow check.
std::string MongoDBAddress() { return PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017"); }

// Returns a mutable reference, so callers can change the name. An empty name makes GetConnection
// return null.
std::string& DatabaseName() {
    static std::string name = "corvel";
    return name;
}

// The constructor pings, so a failed connection throws from here into Borrow.
MongoConnectionPtr MongoConnectionFactory::createObject() { return std::make_shared<MongoConnection>(MongoDBAddress()); }

// Rejects a missing connection, a broken one, or one whose address no longer matches the setting.
bool MongoConnectionFactory::validateObject(const MongoConnectionPtr& c) {
    return c && !c->IsBroken() && c->Address() == MongoDBAddress();
}

// ConnectionPool builds this with 16 kept connections, a peak of 2048, and a 2000 ms wait for
// borrowing.
MongoDBPool::MongoDBPool(std::size_t capacity, std::size_t peak, long waitMs)
    : pool_(capacity, peak), waitMs_(waitMs) {
    InitDriver();
}

MongoConnectionPtr MongoDBPool::Borrow() {
    // An idle connection to an address that is no longer configured goes back (and is
    // destroyed there) until a current one comes.
    for (;;) {
        // A null from the pool is passed straight on to the caller.
        MongoConnectionPtr c = pool_.borrowObject(waitMs_);
        if (!c || c->Address() == MongoDBAddress()) return c;
        pool_.returnObject(c);
    }
}

void MongoDBPool::Return(MongoConnectionPtr& c) {
    if (!c) return;
    // Moving out empties the caller's pointer even if returnObject throws.
    MongoConnectionPtr give = std::move(c);
    c.reset();
    pool_.returnObject(give);
}

std::size_t MongoDBPool::Size() const { return pool_.size(); }

std::size_t MongoDBPool::Idle() const {
    // available() counts the idle ones plus the room left below peak.
    return pool_.available() + pool_.size() - pool_.peakCapacity();
}

MongoDBPool& ConnectionPool() {
    // Function-local static: made on first use and shared by all threads.
    static MongoDBPool pool(16, 2048, 2000);
    return pool;
}

// Returns null without an error text when the database name is empty. A Poco exception while
// borrowing, such as a refused connection from the constructor's ping, is stored in connectError
// and logged, and null is returned.
MongoConnectionPtr MongoDBAccess::GetConnection() {
    connectError.clear();
    if (DatabaseName().empty()) return MongoConnectionPtr();
    try {
        return ConnectionPool().Borrow();
    } catch (const Poco::Exception& e) {
        connectError = e.displayText();
        LogError(connectError);
    }
    return MongoConnectionPtr();
}

void MongoDBAccess::ReleaseConnection(MongoConnectionPtr& c) {
    try {
        ConnectionPool().Return(c);
    } catch (const Poco::Exception& e) {
        connectError = e.displayText();
        LogError(connectError);
    }
    // The caller's pointer is emptied even when returning it to the pool failed.
    c.reset();
}

// Goes through dblog::Error, which masks secrets in the text.
void MongoDBAccess::LogError(const std::string& text) { dblog::Error(text); }

}  // namespace DBACCESS
