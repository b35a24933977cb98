#pragma once
// Command dispatcher of the stand-in server: runs one command document against the store
// and builds the reply a MongoDB 5.0 standalone would send.
#include "bsonutil.h"
#include "store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace minimongod {

struct ConnContext {
  int64_t connectionId = 0;
};

struct CommandResult {
  std::string reply;             // BSON bytes of the reply document
  bool closeConnection = false;  // close without replying (failCommand closeConnection)
  std::string name;              // command name, for request logs
  std::string ns;                // namespace the command worked on, for request logs
};

struct EngineOptions {
  std::chrono::milliseconds cursorTimeout{10 * 60 * 1000};
};

class Engine {
 public:
  explicit Engine(EngineOptions opts = {});

  // cmd is the merged OP_MSG body (kind 1 sections appended as arrays), with "$db".
  CommandResult Run(const bson_t* cmd, ConnContext& conn);
  // The OP_QUERY handshake (hello / isMaster on admin.$cmd); false for any other query.
  bool Handshake(const bson_t* query, ConnContext& conn, std::string& reply);

  Store& store() { return store_; }
  uint64_t Generation() const;
  // Drops cursors idle for longer than the cursor time-out.
  void ExpireCursors();
  size_t OpenCursors() const;
  int64_t NextConnectionId() { return ++connections_; }

 private:
  struct Cursor {
    std::string ns;
    std::vector<DocPtr> docs;
    size_t pos = 0;
    std::chrono::steady_clock::time_point lastUsed;
  };
  struct FailPoint {
    enum Mode { Off, AlwaysOn, Times } mode = Off;
    int64_t times = 0;
    int64_t skip = 0;
    std::set<std::string> commands;
    int errorCode = 0;
    bool hasErrorCode = false;
    bool closeConnection = false;
    std::string writeConcernError;  // BSON document added to a write's reply; empty when not set
    int64_t entered = 0;
  };

  void Dispatch(const std::string& name, const bson_t* cmd, const std::string& db, ConnContext& conn, bson_t* reply,
                CommandResult& result);
  void Hello(const bson_t* cmd, const std::string& name, ConnContext& conn, bson_t* reply);
  void BuildInfo(bson_t* reply);
  void ListDatabases(const bson_t* cmd, bson_t* reply);
  void ListCollections(const bson_t* cmd, const std::string& db, bson_t* reply);
  void Drop(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void DropDatabase(const std::string& db, bson_t* reply);
  void Insert(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void Update(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void Delete(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void FindAndModify(const bson_t* cmd, const std::string& name, const std::string& db, bson_t* reply,
                     CommandResult& result);
  void Find(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void GetMore(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void KillCursors(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void Count(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void Distinct(const bson_t* cmd, const std::string& db, bson_t* reply, CommandResult& result);
  void ConfigureFailPoint(const bson_t* cmd, const std::string& db, bson_t* reply);
  bool FailCommand(const std::string& name, int& code, bool& close);
  // After a write ran: the writeConcernError its reply carries, when the fail point fires for it.
  bool WriteConcernFailure(const std::string& name, std::string& error);
  bool FailPointFires();  // failMu_ held

  // Appends a cursor reply: {cursor: {firstBatch|nextBatch, id, ns}}; keeps the rest open.
  void CursorReply(bson_t* reply, const char* batchName, const std::string& ns, std::vector<DocPtr> docs,
                   size_t start, int64_t batchSize, bool singleBatch, int64_t existingId);

  EngineOptions opts_;
  Store store_;
  mutable std::mutex cursorMu_;
  std::unordered_map<int64_t, Cursor> cursors_;
  int64_t nextCursor_;
  std::mutex failMu_;
  FailPoint fail_;
  std::atomic<int64_t> connections_{0};
};

}  // namespace minimongod
