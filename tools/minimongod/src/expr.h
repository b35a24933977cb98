#pragma once
// Aggregation expressions ($expr in filters, pipeline-style updates): field paths, $$NOW /
// $$ROOT / $$CURRENT / $$REMOVE, literals, comparisons, $add, $subtract, $and / $or / $not,
// $cond and $type, with MongoDB's evaluation rules and errors.
#include "bsonutil.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace minimongod {

// The result of an expression: a value, or nothing (a missing field).
using ExprResult = std::optional<Value>;

class Expression {
 public:
  // Throws CommandError (168 for an unknown operator, 16020 for a wrong argument count, ...).
  static std::unique_ptr<Expression> Parse(const bson_value_t* spec);
  ~Expression();

  // root is the document ($$ROOT, and the start of field paths); now is $$NOW in milliseconds.
  // Throws CommandError on a type error (16554 for $add of a string, ...).
  ExprResult Evaluate(const bson_value_t& root, int64_t now) const;

  struct Node;

 private:
  explicit Expression(std::unique_ptr<Node> n);
  std::unique_ptr<Node> node_;
};

// Truthiness as aggregation sees it: false, null, undefined, missing and numeric zero are false.
bool ExprTruthy(const ExprResult& v);

}  // namespace minimongod
