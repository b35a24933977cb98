#pragma once
// The in-memory store: databases of collections of documents in insertion order, each
// collection with an index on _id. One lock guards it all.
#include "bsonutil.h"
#include "query.h"

#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace minimongod {

// Index key of a document's _id (the empty text when it has none).
std::string DocIdKey(const std::string& doc);

class Collection {
 public:
  // Appends; false (and nothing stored) when the _id is taken.
  bool Insert(DocPtr doc);
  // The slot of a document by its _id key, or npos.
  size_t FindSlot(const std::string& idKey) const;
  const DocPtr& At(size_t slot) const { return slots_[slot]; }
  // Replaces a document in place; its _id must be unchanged.
  void Replace(size_t slot, DocPtr doc) { slots_[slot] = std::move(doc); }
  void Erase(size_t slot);
  size_t Count() const { return live_; }
  size_t SlotCount() const { return slots_.size(); }
  // Slots of the documents that may match, in natural order (by _id when the filter fixes it).
  std::vector<size_t> Candidates(const Matcher& m) const;
  // Drops deleted slots when there are many; invalidates slot numbers.
  void Compact();

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  std::vector<DocPtr> slots_;  // natural order; null = deleted
  std::unordered_map<std::string, size_t> index_;
  size_t live_ = 0;
};

struct Store {
  mutable std::shared_mutex mu;
  std::map<std::string, std::map<std::string, Collection>> dbs;
  uint64_t generation = 0;  // raised by every change, under the lock

  Collection* Find(const std::string& db, const std::string& coll);
};

// Fixture file: Extended JSON {"db": {"collection": [documents]}}; a top-level array value is
// a collection of the database "corvel". Each named collection is replaced by the file's
// documents. Returns false with a message on any error (and changes nothing).
bool LoadFixture(Store& store, const std::string& path, std::string& err);

// Persistence in DIR/minimongod.db, written through a temporary file and a rename.
bool SaveStore(Store& store, const std::string& dir, std::string& err);
bool LoadStore(Store& store, const std::string& dir, std::string& err);

}  // namespace minimongod
