#pragma once
// Helpers of the minimongod tests: a libmongoc client on a started server, commands written as
// Extended JSON, and exact reply comparison with a few wildcards.
#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <string>
#include <vector>

namespace mmtest {

// Parses Extended JSON; fails the test (and returns an empty document) on a syntax error. A key
// "$type" is taken as written (a query or update operator, not legacy binary).
struct Json {
  explicit Json(const std::string& text);
  ~Json();
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;
  bson_t* get() const { return doc_; }

 private:
  bson_t* doc_;
};

class Client {
 public:
  explicit Client(const std::string& uri);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  mongoc_client_t* get() const { return client_; }

  // Runs a command (Extended JSON) on a database; returns the raw reply (ok 0 included).
  // The reply is empty when the command did not reach the server.
  std::string Command(const std::string& db, const std::string& json, bson_error_t* error = nullptr);
  // Every document of a collection in natural order, as canonical Extended JSON array text.
  std::vector<std::string> All(const std::string& db, const std::string& coll);

 private:
  mongoc_client_t* client_;
};

// Compares a document with an expected Extended JSON text exactly: same keys in the same
// order, same types and values. Wildcards in the expected text: "$$any" (anything),
// "$$oid" (any ObjectId), "$$date" (any UTC datetime), "$$absent" is not supported.
// Returns an empty text on a match, else where and why it differs.
std::string Diff(const std::string& expectedJson, const bson_t* actual);
std::string Diff(const std::string& expectedJson, const std::string& actualBytes);

std::string ToJson(const bson_t* doc);
std::string ToJson(const std::string& bytes);

}  // namespace mmtest
