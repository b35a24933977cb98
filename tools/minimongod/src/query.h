#pragma once
// Query filters, sort orders and projections with MongoDB's semantics.
#include "bsonutil.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace minimongod {

// A value found along a path: the terminal value, or an element of a terminal array.
struct Candidate {
  bson_value_t value;
  bool fromArray;  // an element of an array reached at the end of the path
};
struct PathValues {
  std::vector<Candidate> values;
  bool missing = false;  // the path ended somewhere without a value
};
// Values at a dotted path (through embedded documents, array indexes and arrays of documents).
void CollectPath(const bson_value_t& root, const std::vector<std::string>& parts, PathValues& out);
bson_value_t DocValue(const bson_t* doc);

class Matcher {
 public:
  // What a filter may hold: an upsert's filter refuses $expr anywhere (code 224).
  enum class Use { Query, Upsert };
  // Throws CommandError (code 2) on an unknown operator or a malformed filter. now is $$NOW
  // for $expr (milliseconds since the epoch). Matches() throws when a $expr fails to evaluate.
  explicit Matcher(const bson_t* filter, int64_t now = NowMillis(), Use use = Use::Query);
  ~Matcher();
  Matcher(const Matcher&) = delete;
  Matcher& operator=(const Matcher&) = delete;

  bool Matches(const bson_t* doc) const;
  bool MatchesValue(const bson_value_t& docValue) const;
  bool Empty() const;
  // The _id values a match must have, when the filter fixes _id by equality or $in at top level.
  bool IdCandidates(std::vector<Value>& ids) const;
  // Fields fixed by equality (top level and inside $and), for the document an upsert inserts.
  std::vector<std::pair<std::string, Value>> EqualityFields() const;

  struct Expr;

 private:
  std::unique_ptr<Expr> root_;
};

class SortSpec {
 public:
  explicit SortSpec(const bson_t* sort);  // throws CommandError
  bool Empty() const { return keys_.empty(); }
  // Stable sort of documents given in natural order (which breaks ties; "$natural" sorts by it).
  void Apply(std::vector<DocPtr>& docs) const;

 private:
  std::vector<std::pair<std::vector<std::string>, int>> keys_;
};

class Projection {
 public:
  explicit Projection(const bson_t* spec);  // throws CommandError; null = whole documents
  ~Projection();
  bool Empty() const { return !root_; }
  DocPtr Apply(const DocPtr& doc) const;

  struct Tree;

 private:
  std::unique_ptr<Tree> root_;
  bool inclusion_ = true;
  bool includeId_ = true;
};

}  // namespace minimongod
