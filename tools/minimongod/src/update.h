#pragma once
// Update documents: $set, $unset, $inc, $push (one value), $pull (a value or a condition),
// $currentDate, whole-document replacement and pipelines of $set / $addFields / $unset stages,
// with MongoDB's rules for paths, field order, the immutable _id and field names allowed in storage.
#include "bsonutil.h"
#include "expr.h"
#include "query.h"

#include <memory>

#include <string>
#include <vector>

namespace minimongod {

class UpdateSpec {
 public:
  // u is the "u" element of an update statement (a document or a pipeline). Throws CommandError on a
  // malformed update. now is $$NOW and the time $currentDate writes.
  explicit UpdateSpec(const bson_value_t* u, int64_t now = NowMillis());

  bool Replacement() const { return replacement_; }
  // New bytes of a stored document. Throws CommandError (28, 14, 66, 52, ...) when it cannot apply.
  std::string Apply(const std::string& doc) const;
  // The document an upsert inserts: the filter's equality fields with _id first, then the update.
  std::string UpsertDocument(const Matcher& filter) const;

 private:
  struct Mod {
    enum Kind { Set, Unset, Inc, Push, Pull } kind;
    std::string path;
    std::vector<std::string> parts;
    Value value;
  };
  // A pipeline stage: $set / $addFields (paths and their expressions) or $unset (paths).
  struct Stage {
    bool unset = false;
    std::vector<std::pair<std::vector<std::string>, std::shared_ptr<Expression>>> sets;
    std::vector<std::vector<std::string>> unsets;
  };
  void ApplyMods(std::vector<Node>& root) const;
  void ApplyPipeline(std::vector<Node>& kids) const;
  void ParseStage(const bson_value_t* stage);
  // $set alone, written straight into a copy of the document's bytes; false where the tree
  // has to decide (other operators, _id, paths through arrays or into values).
  bool SetInPlace(const std::string& doc, std::string& out) const;
  bool SetLevel(const uint8_t* data, uint32_t len, const Mod* const* mods, size_t n, size_t depth, bson_t* out) const;

  bool replacement_ = false;
  bool pipeline_ = false;
  std::vector<Stage> stages_;
  int64_t now_ = 0;
  std::vector<Node> replacementDoc_;
  std::vector<Mod> mods_;
};

// Refuses field names that start with "$" anywhere in a document (code 52 for updates).
void CheckStorable(const bson_t* doc, int code, bool insertStyle);
// Puts _id first (moving it when present, adding a new ObjectId when missing).
std::string WithIdFirst(const bson_t* doc, bool* added = nullptr);

}  // namespace minimongod
