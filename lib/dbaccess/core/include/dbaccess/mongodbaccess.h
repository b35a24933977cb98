#pragma once
// Connections to the MongoDB server and the process-wide pool of them. A connection owns one
// libmongoc client and connects (ping) when it is created; records borrow one from the pool at
// their first database operation and hand it back when they are destroyed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/MongoDB/Document.h>
#include <Poco/ObjectPool.h>

struct _bson_t;
struct _mongoc_client_t;
struct _mongoc_collection_t;

namespace DBACCESS {

// A failure reported by the server (command refused, bad query).
POCO_DECLARE_EXCEPTION(, MongoDBException, Poco::RuntimeException)

// Options of a find.
struct FindOptions {
    Poco::MongoDB::Document::Ptr projection;  // fields to return, each {name: 1}
    Poco::MongoDB::Document::Ptr sort;        // {name: direction, ...} in order
    int32_t limit = 0;                        // 0: no limit
    bool singleBatch = false;
    int32_t batchSize = 0;                    // 0: the server's default
};

// What the server answered to a write command.
struct WriteResult {
    int64_t n = 0;          // documents matched, inserted or deleted
    int64_t modified = 0;   // documents changed by an update
    bool upserted = false;  // an update inserted a document
    std::string error;      // the server's error text; empty on success
    int32_t code = 0;       // the server's error code (11000: duplicate key); 0 without one
};

// Told of the database calls that a thread starts on its connections while it is watched: a hold
// that must know whether its thread is still at work.
class CallWatch {
public:
    // Called on the watched thread as each call starts, before anything is sent.
    virtual void OnDatabaseCall() = 0;

protected:
    CallWatch() = default;
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;
    // Watches the calling thread until Unwatch, which may be called from any thread (and is
    // called at destruction at the latest).
    void Watch();
    void Unwatch();

private:
    std::shared_ptr<struct CallWatchList> list_;
};

// While it lives, the database calls of its thread tell no watch (a hold's own commands).
class QuietCalls {
public:
    QuietCalls();
    ~QuietCalls();
    QuietCalls(const QuietCalls&) = delete;
    QuietCalls& operator=(const QuietCalls&) = delete;
};

// One client connection to the server at "host:port".
class MongoConnection {
public:
    // Connects and pings; throws Poco::Net::ConnectionRefusedException (server down or
    // refusing) or Poco::InvalidArgumentException (malformed address).
    explicit MongoConnection(const std::string& address);
    ~MongoConnection();
    MongoConnection(const MongoConnection&) = delete;
    MongoConnection& operator=(const MongoConnection&) = delete;

    const std::string& Address() const { return address_; }
    // True once an operation failed for a network reason; such a connection is never reused.
    bool IsBroken() const { return broken_; }

    using DocumentHandler = std::function<void(const Poco::MongoDB::Document::Ptr&)>;
    // Runs a find on db.collection and hands over every document of every batch in order.
    // Network errors throw Poco::IOException (and break the connection), server errors
    // MongoDBException.
    void Find(const std::string& db, const std::string& collection, const Poco::MongoDB::Document& filter,
              const FindOptions& options, const DocumentHandler& onDocument);
    using BsonHandler = std::function<void(const _bson_t*)>;
    // The same with the filter in BSON, handing over every reply document as the driver holds it
    // (valid only during the call).
    void FindBson(const std::string& db, const std::string& collection, const _bson_t* filter,
                  const FindOptions& options, const BsonHandler& onDocument);
    // The first document of a find limited to one document in one batch, run as a single command
    // without a driver cursor; its BSON bytes go to document. False when nothing matched. Throws
    // as Find does.
    bool FindFirst(const std::string& db, const std::string& collection, const _bson_t* filter,
                   std::string& document);
    // Write commands. The server's refusal comes back in WriteResult::error; network errors throw.
    WriteResult Update(const std::string& db, const std::string& collection, const Poco::MongoDB::Document& selector,
                       const Poco::MongoDB::Document& update, bool upsert, bool multi = false);
    WriteResult Insert(const std::string& db, const std::string& collection, const Poco::MongoDB::Document& doc);
    // Removes every document that matches.
    WriteResult Delete(const std::string& db, const std::string& collection, const Poco::MongoDB::Document& selector);
    // Any other command; the reply. Throws as Find does.
    Poco::MongoDB::Document::Ptr Command(const std::string& db, const Poco::MongoDB::Document& command);

private:
    WriteResult WriteBson(const std::string& db, const _bson_t* command);
    [[noreturn]] void Fail(const void* error);
    // The handle of db.collection, made once per connection and kept while it lives.
    _mongoc_collection_t* CollectionHandle(const std::string& db, const std::string& collection);

    struct CachedCollection {
        std::string db;
        std::string name;
        _mongoc_collection_t* handle;
    };

    std::string address_;
    _mongoc_client_t* client_ = nullptr;
    bool broken_ = false;
    std::vector<CachedCollection> collections_;
};

using MongoConnectionPtr = std::shared_ptr<MongoConnection>;

// The server address in use: the [Stand-in] "MongoDB" setting, default "127.0.0.1:27017".
std::string MongoDBAddress();
// Splits an address as connections read it: "host:port" with a plain host name, an IPv4 address
// or a bracketed IPv6 address; the port 1 to 65535, 27017 when none is given. Throws
// Poco::InvalidArgumentException for anything else.
void ParseMongoDBAddress(const std::string& address, std::string& host, uint16_t& port);
// The database every record works in; "corvel" at start. Empty: no connection is handed out.
std::string& DatabaseName();

// Object pool factory: new connections go to the current address; a broken connection, or one
// to an address that is no longer configured, is destroyed when it comes back.
class MongoConnectionFactory {
public:
    MongoConnectionPtr createObject();
    bool validateObject(const MongoConnectionPtr& c);
    void activateObject(const MongoConnectionPtr&) {}
    void deactivateObject(const MongoConnectionPtr&) {}
    void destroyObject(const MongoConnectionPtr&) {}
};

// A pool of connections: keeps up to capacity idle ones (the last returned is lent first), lets
// up to peak exist, and waits at most waitMs for one when peak are lent.
class MongoDBPool {
public:
    MongoDBPool(std::size_t capacity, std::size_t peak, long waitMs);
    // A connection, or an empty pointer after waiting in vain; throws when a new connection
    // cannot be made.
    MongoConnectionPtr Borrow();
    // Gives a connection back (empty pointers are ignored) and empties the caller's pointer.
    void Return(MongoConnectionPtr& c);
    std::size_t Size() const;  // connections in existence (idle and lent)
    std::size_t Idle() const;

private:
    Poco::ObjectPool<MongoConnection, MongoConnectionPtr, MongoConnectionFactory> pool_;
    long waitMs_;
};

// The process-wide pool: 16 idle, 2048 in existence, 2000 ms wait.
MongoDBPool& ConnectionPool();

// Each record's access to the pool.
class MongoDBAccess {
public:
    int port = 27017;          // not used for connecting: the pool's address rules
    std::string connectError;  // display text of the last failed borrow or return

    MongoDBAccess() = default;
    MongoDBAccess(const MongoDBAccess&) = default;
    MongoDBAccess& operator=(const MongoDBAccess&) = default;
    virtual ~MongoDBAccess() = default;

    // A connection from the process pool; empty when the database name is empty, when
    // connecting failed (the text goes to connectError and the trace log) or when none came
    // within the wait.
    MongoConnectionPtr GetConnection();
    // Hands a connection back; the pointer is empty afterwards.
    void ReleaseConnection(MongoConnectionPtr& c);
    // One level-3 trace line under the process default module.
    static void LogError(const std::string& text);
};

}  // namespace DBACCESS
