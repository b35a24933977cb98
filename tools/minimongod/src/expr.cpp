/*
 * Turns an aggregation expression, given as a BSON value, into a tree of Nodes and evaluates that
 * tree against one document. Expression::Parse calls ParseNode, which sends strings to ParseString
 * (field paths and $$ variables) and one-key '$' documents to ParseOperator, and builds Array and
 * Object nodes for the rest. Each nested level adds to a depth count. Evaluate calls Eval, which
 * walks the tree: Field and Root nodes read the document through Walk, and operators go through
 * EvalOperator, Add and Subtract. Bad specs and type errors throw CommandError with a numeric
 * code, and a missing field travels as an empty ExprResult.
 */
#include "expr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace minimongod {

namespace {

// EvalOperator switches on these; ParseOperator maps operator names to them through its kOps
// table.
enum class Op { Eq, Ne, Gt, Gte, Lt, Lte, Cmp, Add, Subtract, And, Or, Not, Cond, Type };

// The Make helpers below fill only the type and one payload member of a stack bson_value_t before
// handing it here.
Value Scalar(bson_value_t v) { return Value(&v); }

using Payload = decltype(bson_value_t::value);

// A value of that type whose payload is x.
template <class T>
Value Make(bson_type_t type, T Payload::*field, T x) {
  bson_value_t v;
  v.value_type = type;
  // The pointer-to-member chooses which union member of the payload receives x, so one template
  // serves every fixed-size type.
  v.value.*field = x;
  return Scalar(v);
}

Value MakeInt32(int32_t x) { return Make(BSON_TYPE_INT32, &Payload::v_int32, x); }
Value MakeInt64(int64_t x) { return Make(BSON_TYPE_INT64, &Payload::v_int64, x); }
Value MakeDouble(double x) { return Make(BSON_TYPE_DOUBLE, &Payload::v_double, x); }
Value MakeDate(int64_t ms) { return Make(BSON_TYPE_DATE_TIME, &Payload::v_datetime, ms); }
Value MakeBool(bool b) { return Make(BSON_TYPE_BOOL, &Payload::v_bool, b); }
Value MakeString(const char* s) {
  bson_value_t v;
  v.value_type = BSON_TYPE_UTF8;
  v.value.v_utf8.str = const_cast<char*>(s);
  // The length comes from strlen, so s must be NUL-terminated, and an embedded NUL ends the
  // string.
  v.value.v_utf8.len = static_cast<uint32_t>(std::strlen(s));
  return Scalar(v);
}
// Prints x with 34 significant digits, the digit count of a 128-bit decimal, and parses that text.
// The digits that are right are limited by long double. If the parse fails, the result is decimal
// NaN.
Value MakeDecimal(long double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.34Lg", x);
  bson_value_t v;
  v.value_type = BSON_TYPE_DECIMAL128;
  if (!bson_decimal128_from_string(buf, &v.value.v_decimal128)) bson_decimal128_from_string("NaN", &v.value.v_decimal128);
  return Scalar(v);
}
// Presents the bytes of a document or array built in a bson_t as a value of the given type; the
// callers destroy b right after this returns.
Value Container(bson_type_t type, const bson_t* b) {
  bson_value_t v;
  v.value_type = type;
  v.value.v_doc.data = const_cast<uint8_t*>(bson_get_data(b));
  v.value.v_doc.data_len = b->len;
  return Value(&v);
}

// Any numeric BSON type becomes a long double, and decimal128 goes through its string form and
// strtold. Every non-numeric type gives 0, so callers check IsNumber first.
long double NumberValue(const bson_value_t* v) {
  switch (v->value_type) {
    case BSON_TYPE_INT32: return v->value.v_int32;
    case BSON_TYPE_INT64: return static_cast<long double>(v->value.v_int64);
    case BSON_TYPE_DOUBLE: return v->value.v_double;
    case BSON_TYPE_DECIMAL128: {
      char buf[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&v->value.v_decimal128, buf);
      return std::strtold(buf, nullptr);
    }
    default: return 0;
  }
}

// $add and $subtract stop at once when an operand is missing, null or undefined.
bool Nullish(const ExprResult& r) {
  return !r || r->type() == BSON_TYPE_NULL || r->type() == BSON_TYPE_UNDEFINED;
}

// An absent result is named 'missing', which is what $type reports for it.
const char* ResultTypeName(const ExprResult& r) { return r ? BsonTypeName(r->type()) : "missing"; }

// Aggregation's order: as the query order, with missing equal to undefined and below null.
int CompareResults(const ExprResult& a, const ExprResult& b) {
  // When either side is missing, only the canonical type ranks are compared, with missing ranked
  // 0. For example, $eq of two missing fields is true because both ranks are 0.
  if (a && b) return CompareValues(a->get(), b->get());
  int ta = a ? CanonicalType(a->type()) : 0, tb = b ? CanonicalType(b->type()) : 0;
  return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

// Scans the top-level keys in order and copies out the first key that matches by length and bytes.
// It gives false when the key is absent or the bytes do not parse. The string or subdocument
// pointers in out point into doc's bytes.
bool FieldOf(const bson_value_t& doc, const std::string& key, bson_value_t& out) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, doc.value.v_doc.data, doc.value.v_doc.data_len) || !bson_iter_init(&it, &b)) return false;
  while (bson_iter_next(&it)) {
    if (bson_iter_key_len(&it) == key.size() && std::memcmp(bson_iter_key(&it), key.data(), key.size()) == 0) {
      out = *bson_iter_value(&it);
      return true;
    }
  }
  return false;
}

// A field path from cur: through documents; an array maps the rest of the path over its
// documents and arrays, giving an array of what was found.
ExprResult Walk(const bson_value_t& cur, const std::vector<std::string>& parts, size_t i) {
  // When every part has been used, the current value is the result; with no parts at all this is
  // the whole root, which is how $$ROOT works.
  if (i == parts.size()) return Value(&cur);
  if (cur.value_type == BSON_TYPE_DOCUMENT) {
    bson_value_t next;
    if (!FieldOf(cur, parts[i], next)) return std::nullopt;
    return Walk(next, parts, i + 1);
  }
  // A scalar with path still left over means the field is missing.
  if (cur.value_type != BSON_TYPE_ARRAY) return std::nullopt;
  bson_t arr, b;
  bson_iter_t it;
  bson_init(&arr);
  uint32_t n = 0;
  if (bson_init_static(&b, cur.value.v_doc.data, cur.value.v_doc.data_len) && bson_iter_init(&it, &b)) {
    while (bson_iter_next(&it)) {
      const bson_value_t* e = bson_iter_value(&it);
      // Scalars inside the array are skipped because a path cannot go on through them. For
      // example, for {a: [{b: 1}, 5, {b: 2}]} the path a.b gives [1, 2].
      if (e->value_type != BSON_TYPE_DOCUMENT && e->value_type != BSON_TYPE_ARRAY) continue;
      // Elements are walked with the same index i, so an array nested in the array gives a nested
      // result array rather than being flattened.
      ExprResult r = Walk(*e, parts, i);
      // Elements lacking the field add nothing. A path that reaches an array therefore always
      // gives an array, possibly empty, and never missing.
      if (!r) continue;
      char buf[16];
      const char* key = nullptr;
      // Keys are the decimal indices 0, 1, 2, counted only over the elements that were appended,
      // so they stay consecutive.
      size_t kl = bson_uint32_to_string(n++, &key, buf, sizeof buf);
      bson_append_value(&arr, key, static_cast<int>(kl), r->get());
    }
  }
  Value out = Container(BSON_TYPE_ARRAY, &arr);
  bson_destroy(&arr);
  return out;
}

// Splits a dotted path and rejects any empty component and any component that starts with '$'.
std::vector<std::string> FieldPathParts(const std::string& path) {
  auto parts = SplitPath(path);
  for (const auto& p : parts) {
    if (p.empty()) throw CommandError(15998, "FieldPath field names may not be empty strings.");
    if (p[0] == '$')
      throw CommandError(16410, "FieldPath field names may not start with '$'. Consider using $getField or $setField.");
  }
  return parts;
}

}  // namespace

// kind decides which members are used: literal for Literal, parts for Field and Root, fields (in
// spec order) for Object, args for Array and Operator, and op and name for Operator.
struct Expression::Node {
  enum Kind { Literal, Field, Now, Root, Remove, Object, Array, Operator } kind = Literal;
  Value literal;
  std::vector<std::string> parts;  // Field, Root (a path below $$ROOT)
  std::vector<std::pair<std::string, std::unique_ptr<Node>>> fields;
  std::vector<std::unique_ptr<Node>> args;
  Op op = Op::Eq;
  std::string name;  // operator name, for messages
};

namespace {

using Node = Expression::Node;

std::unique_ptr<Node> ParseNode(const bson_value_t* v, int depth);

// A string that does not start with '$' is a literal, '$$name' or '$$name.path' is a variable, and
// '$path' is a field path.
std::unique_ptr<Node> ParseString(const bson_value_t* v) {
  auto n = std::make_unique<Node>();
  std::string s(v->value.v_utf8.str, v->value.v_utf8.len);
  if (s.empty() || s[0] != '$') {
    n->literal = Value(v);
    return n;
  }
  if (s.size() > 1 && s[1] == '$') {
    size_t dot = s.find('.');
    // var is the text between '$$' and the first dot; for example, '$$ROOT.a.b' gives var ROOT and
    // parts [a, b].
    std::string var = s.substr(2, dot == std::string::npos ? std::string::npos : dot - 2);
    if (var.empty()) throw CommandError(9, "empty variable names are not allowed");
    if (dot != std::string::npos) n->parts = FieldPathParts(s.substr(dot + 1));
    // CURRENT is handled exactly like ROOT. For NOW and REMOVE a parsed path is kept but Eval
    // never reads it.
    if (var == "ROOT" || var == "CURRENT")
      n->kind = Node::Root;
    else if (var == "NOW")
      n->kind = Node::Now;
    else if (var == "REMOVE")
      n->kind = Node::Remove;
    else
      throw CommandError(17276, "Use of undefined variable: " + var);
    return n;
  }
  if (s.size() == 1) throw CommandError(16872, "'$' by itself is not a valid FieldPath");
  n->kind = Node::Field;
  n->parts = FieldPathParts(s.substr(1));
  return n;
}

// Throws 16020 when an operator was given a number of arguments other than want.
void Arity(const Node& n, size_t want) {
  if (n.args.size() != want)
    throw CommandError(16020, "Expression " + n.name + " takes exactly " + std::to_string(want) + " arguments. " +
                                  std::to_string(n.args.size()) + " were passed in.");
}

std::unique_ptr<Node> ParseOperator(const std::string& name, const bson_value_t* arg, int depth) {
  auto n = std::make_unique<Node>();
  n->kind = Node::Operator;
  n->name = name;
  // $literal keeps its argument unparsed, so {$literal: '$a'} is the string '$a' and not a field
  // path.
  if (name == "$literal") {
    n->kind = Node::Literal;
    n->literal = Value(arg);
    return n;
  }
  static const std::pair<const char*, Op> kOps[] = {
      {"$eq", Op::Eq},   {"$ne", Op::Ne},   {"$gt", Op::Gt},   {"$gte", Op::Gte},           {"$lt", Op::Lt},
      {"$lte", Op::Lte}, {"$cmp", Op::Cmp}, {"$add", Op::Add}, {"$subtract", Op::Subtract}, {"$and", Op::And},
      {"$or", Op::Or},   {"$not", Op::Not}, {"$cond", Op::Cond}, {"$type", Op::Type}};
  bool known = false;
  for (const auto& o : kOps) {
    if (name == o.first) {
      n->op = o.second;
      known = true;
    }
  }
  // An unknown name fails with 168 before its argument is parsed.
  if (!known) throw CommandError(168, "Unrecognized expression '" + name + "'");

  // $cond accepts a document {if, then, else} with keys in any order, as well as the array form.
  // Both forms end as three args in if, then, else order.
  if (n->op == Op::Cond && arg->value_type == BSON_TYPE_DOCUMENT) {
    // {if, then, else}
    std::unique_ptr<Node> parts[3];
    static const char* kNames[3] = {"if", "then", "else"};
    bson_t b;
    bson_iter_t it;
    if (!bson_init_static(&b, arg->value.v_doc.data, arg->value.v_doc.data_len) || !bson_iter_init(&it, &b))
      throw CommandError(2, "malformed $cond");
    while (bson_iter_next(&it)) {
      const char* k = bson_iter_key(&it);
      int slot = -1;
      for (int i = 0; i < 3; ++i)
        if (std::strcmp(k, kNames[i]) == 0) slot = i;
      // A key other than if, then or else fails at once; a repeated key replaces the earlier slot.
      if (slot < 0) throw CommandError(17083, std::string("Unrecognized parameter to $cond: ") + k);
      parts[slot] = ParseNode(bson_iter_value(&it), depth + 1);
    }
    static const int kMissing[3] = {17080, 17081, 17082};
    for (int i = 0; i < 3; ++i) {
      if (!parts[i]) throw CommandError(kMissing[i], std::string("Missing '") + kNames[i] + "' parameter to $cond");
      n->args.push_back(std::move(parts[i]));
    }
    return n;
  }

  // An array argument gives one arg per element, and any other value, a document included, is a
  // single argument, so {$not: true} and {$not: [true]} parse the same.
  if (arg->value_type == BSON_TYPE_ARRAY) {
    bson_t b;
    bson_iter_t it;
    if (bson_init_static(&b, arg->value.v_doc.data, arg->value.v_doc.data_len) && bson_iter_init(&it, &b))
      while (bson_iter_next(&it)) n->args.push_back(ParseNode(bson_iter_value(&it), depth + 1));
  } else {
    n->args.push_back(ParseNode(arg, depth + 1));
  }
  // $add, $and and $or take any count, including zero: {$and: []} is true, {$or: []} is false and
  // {$add: []} is int32 0.
  switch (n->op) {
    case Op::Add:
    case Op::And:
    case Op::Or: break;
    case Op::Not:
    case Op::Type: Arity(*n, 1); break;
    case Op::Cond: Arity(*n, 3); break;
    default: Arity(*n, 2); break;
  }
  return n;
}

std::unique_ptr<Node> ParseNode(const bson_value_t* v, int depth) {
  // depth grows by one for each nested array element, object field or operator argument; past 150
  // the parse fails with code 15.
  if (depth > 150) throw CommandError(15, "expression is nested too deeply");
  if (v->value_type == BSON_TYPE_UTF8) return ParseString(v);
  if (v->value_type == BSON_TYPE_ARRAY) {
    auto n = std::make_unique<Node>();
    n->kind = Node::Array;
    bson_t b;
    bson_iter_t it;
    if (bson_init_static(&b, v->value.v_doc.data, v->value.v_doc.data_len) && bson_iter_init(&it, &b))
      while (bson_iter_next(&it)) n->args.push_back(ParseNode(bson_iter_value(&it), depth + 1));
    return n;
  }
  if (v->value_type != BSON_TYPE_DOCUMENT) {
    auto n = std::make_unique<Node>();
    n->literal = Value(v);
    return n;
  }
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, v->value.v_doc.data, v->value.v_doc.data_len) || !bson_iter_init(&it, &b))
    throw CommandError(2, "malformed expression");
  // A copy of the iterator peeks at the first key. The document is an operator only when that key
  // starts with '$', and then it must have exactly one field.
  bson_iter_t first = it;
  if (bson_iter_next(&first) && bson_iter_key(&first)[0] == '$') {
    size_t count = 0;
    bson_iter_t all = it;
    while (bson_iter_next(&all)) ++count;
    if (count != 1)
      throw CommandError(15983, "an expression must contain exactly one field, the name of the "
                                "expression. Found " + std::to_string(count) + " fields in " + ShellText(v));
    return ParseOperator(bson_iter_key(&first), bson_iter_value(&first), depth);
  }
  // Otherwise it is an object expression, and an empty document is an empty object. A later key
  // starting with '$' fails with 16404, and a key such as 'a.b' fails with 16412.
  auto n = std::make_unique<Node>();
  n->kind = Node::Object;
  while (bson_iter_next(&it)) {
    std::string key(bson_iter_key(&it), bson_iter_key_len(&it));
    if (!key.empty() && key[0] == '$')
      throw CommandError(16404, "an expression object's field names may not start with '$' (found '" + key + "')");
    if (key.find('.') != std::string::npos)
      throw CommandError(16412, "FieldPath field names may not contain '.'.");
    n->fields.emplace_back(key, ParseNode(bson_iter_value(&it), depth + 1));
  }
  return n;
}

ExprResult Eval(const Node& n, const bson_value_t& root, int64_t now);

// Sums every argument twice: exactly into intSum as int64 and approximately into total as long
// double. widest, the widest type seen, decides which sum is returned and as what type. For
// example, int32 2147483647 + int32 1 stays I32 but returns int64 2147483648.
ExprResult Add(const Node& n, const bson_value_t& root, int64_t now) {
  enum { I32, I64, Dbl, Dec } widest = I32;
  int64_t intSum = 0;
  long double total = 0;
  bool haveDate = false;
  for (const auto& a : n.args) {
    ExprResult r = Eval(*a, root, now);
    // One nullish argument ends the sum; the arguments after it are neither evaluated nor
    // type-checked.
    if (Nullish(r)) return Value();
    const bson_value_t* v = r->get();
    if (v->value_type == BSON_TYPE_DATE_TIME) {
      // A second date fails with 16612. A date adds its milliseconds to both sums, and an int64
      // overflow there moves the result to the total path.
      if (haveDate) throw CommandError(16612, "only one date allowed in an $add expression");
      haveDate = true;
      if (__builtin_add_overflow(intSum, v->value.v_datetime, &intSum) && widest < Dbl) widest = Dbl;
      total += static_cast<long double>(v->value.v_datetime);
      continue;
    }
    if (!IsNumber(v->value_type))
      throw CommandError(16554, std::string("$add only supports numeric or date types, not ") + ResultTypeName(r));
    total += NumberValue(v);
    switch (v->value_type) {
      case BSON_TYPE_INT32:
      case BSON_TYPE_INT64: {
        if (v->value_type == BSON_TYPE_INT64 && widest < I64) widest = I64;
        int64_t x = v->value_type == BSON_TYPE_INT32 ? v->value.v_int32 : v->value.v_int64;
        if (__builtin_add_overflow(intSum, x, &intSum) && widest < Dbl) widest = Dbl;  // a long overflows to double
        break;
      }
      case BSON_TYPE_DOUBLE:
        if (widest < Dbl) widest = Dbl;
        break;
      default: widest = Dec; break;
    }
  }
  // When a date is present, the result is always a date. It is exact from intSum unless a double,
  // a decimal or an overflow was seen; otherwise total is rounded after a range check. For
  // example, Date(1000) + 0.6 gives Date(1001).
  if (haveDate) {
    if (widest < Dbl) return MakeDate(intSum);
    if (!(total >= -9.2233720368547758e18L && total < 9.2233720368547758e18L))
      throw CommandError(15, "date overflow in $add");
    return MakeDate(std::llround(static_cast<double>(total)));
  }
  // With no date, int32 values that fit stay int32, any int64 gives int64, a double or an integer
  // overflow gives a double from total, and any decimal gives a decimal.
  switch (widest) {
    case I32:
      if (intSum >= INT32_MIN && intSum <= INT32_MAX) return MakeInt32(static_cast<int32_t>(intSum));
      return MakeInt64(intSum);
    case I64: return MakeInt64(intSum);
    case Dbl: return MakeDouble(static_cast<double>(total));
    default: return MakeDecimal(total);
  }
}

// Decimal wins over double, and double over integers. Two integers subtract exactly, fall back to
// double on int64 overflow, and give int32 only when both are int32 and the result fits; for
// example, int32 5 - int64 3 gives int64 2.
Value SubtractNumbers(const bson_value_t* a, const bson_value_t* b) {
  if (a->value_type == BSON_TYPE_DECIMAL128 || b->value_type == BSON_TYPE_DECIMAL128)
    return MakeDecimal(NumberValue(a) - NumberValue(b));
  if (a->value_type == BSON_TYPE_DOUBLE || b->value_type == BSON_TYPE_DOUBLE)
    return MakeDouble(static_cast<double>(NumberValue(a) - NumberValue(b)));
  int64_t x = a->value_type == BSON_TYPE_INT32 ? a->value.v_int32 : a->value.v_int64;
  int64_t y = b->value_type == BSON_TYPE_INT32 ? b->value.v_int32 : b->value.v_int64;
  int64_t d = 0;
  if (__builtin_sub_overflow(x, y, &d)) return MakeDouble(static_cast<double>(x) - static_cast<double>(y));
  if (a->value_type == BSON_TYPE_INT32 && b->value_type == BSON_TYPE_INT32 && d >= INT32_MIN && d <= INT32_MAX)
    return MakeInt32(static_cast<int32_t>(d));
  return MakeInt64(d);
}

ExprResult Subtract(const Node& n, const bson_value_t& root, int64_t now) {
  // Both operands are evaluated before the null check, so a type error in either one is raised
  // even when the other is missing.
  ExprResult l = Eval(*n.args[0], root, now), r = Eval(*n.args[1], root, now);
  if (Nullish(l) || Nullish(r)) return Value();
  const bson_value_t* a = l->get();
  const bson_value_t* b = r->get();
  if (IsNumber(a->value_type) && IsNumber(b->value_type)) return SubtractNumbers(a, b);
  if (a->value_type == BSON_TYPE_DATE_TIME) {
    // Date minus date gives the difference in milliseconds as int64. Date minus a number uses
    // AsInt64 when it succeeds and otherwise truncates the long double value.
    if (b->value_type == BSON_TYPE_DATE_TIME) return MakeInt64(a->value.v_datetime - b->value.v_datetime);
    if (IsNumber(b->value_type)) {
      int64_t ms = 0;
      if (!AsInt64(b, ms)) ms = static_cast<int64_t>(NumberValue(b));
      return MakeDate(a->value.v_datetime - ms);
    }
    throw CommandError(16613, std::string("cant $subtract a ") + ResultTypeName(r) + " from a Date");
  }
  // A number minus a date, or any other non-number on the left, fails with 16556 and names both
  // types.
  throw CommandError(16556, std::string("cant $subtract a ") + ResultTypeName(r) + " from a " + ResultTypeName(l));
}

ExprResult EvalOperator(const Node& n, const bson_value_t& root, int64_t now) {
  switch (n.op) {
    case Op::Eq:
    case Op::Ne:
    case Op::Gt:
    case Op::Gte:
    case Op::Lt:
    case Op::Lte:
    case Op::Cmp: {
      // Comparisons go through CompareResults, so missing operands compare by type rank instead of
      // throwing. $cmp reduces the result to -1, 0 or 1.
      int c = CompareResults(Eval(*n.args[0], root, now), Eval(*n.args[1], root, now));
      switch (n.op) {
        case Op::Eq: return MakeBool(c == 0);
        case Op::Ne: return MakeBool(c != 0);
        case Op::Gt: return MakeBool(c > 0);
        case Op::Gte: return MakeBool(c >= 0);
        case Op::Lt: return MakeBool(c < 0);
        case Op::Lte: return MakeBool(c <= 0);
        default: return MakeInt32(c < 0 ? -1 : (c > 0 ? 1 : 0));
      }
    }
    case Op::Add: return Add(n, root, now);
    case Op::Subtract: return Subtract(n, root, now);
    // $and and $or stop at the first argument that decides the answer, so later arguments are
    // neither evaluated nor able to throw.
    case Op::And:
      for (const auto& a : n.args)
        if (!ExprTruthy(Eval(*a, root, now))) return MakeBool(false);
      return MakeBool(true);
    case Op::Or:
      for (const auto& a : n.args)
        if (ExprTruthy(Eval(*a, root, now))) return MakeBool(true);
      return MakeBool(false);
    case Op::Not: return MakeBool(!ExprTruthy(Eval(*n.args[0], root, now)));
    case Op::Cond:
      // Only the chosen branch is evaluated.
      return Eval(*n.args[ExprTruthy(Eval(*n.args[0], root, now)) ? 1 : 2], root, now);
    // For a missing operand, $type gives the string 'missing' rather than an error.
    case Op::Type: return MakeString(ResultTypeName(Eval(*n.args[0], root, now)));
  }
  return std::nullopt;
}

ExprResult Eval(const Node& n, const bson_value_t& root, int64_t now) {
  switch (n.kind) {
    case Node::Literal: return n.literal;
    case Node::Field:
    case Node::Root: return Walk(root, n.parts, 0);
    case Node::Now: return MakeDate(now);
    case Node::Remove: return std::nullopt;
    // A missing element becomes null so that indices stay aligned: ['$nosuch', 1] evaluates to
    // [null, 1].
    case Node::Array: {
      bson_t arr;
      bson_init(&arr);
      uint32_t i = 0;
      for (const auto& a : n.args) {
        ExprResult r = Eval(*a, root, now);
        char buf[16];
        const char* key = nullptr;
        size_t kl = bson_uint32_to_string(i++, &key, buf, sizeof buf);
        if (r)
          bson_append_value(&arr, key, static_cast<int>(kl), r->get());
        else
          bson_append_null(&arr, key, static_cast<int>(kl));
      }
      Value out = Container(BSON_TYPE_ARRAY, &arr);
      bson_destroy(&arr);
      return out;
    }
    // A field whose value is missing is left out, which is how $$REMOVE drops a field: {a:
    // '$$REMOVE', b: 1} gives {b: 1}.
    case Node::Object: {
      bson_t doc;
      bson_init(&doc);
      for (const auto& f : n.fields) {
        ExprResult r = Eval(*f.second, root, now);
        if (r) bson_append_value(&doc, f.first.data(), static_cast<int>(f.first.size()), r->get());
      }
      Value out = Container(BSON_TYPE_DOCUMENT, &doc);
      bson_destroy(&doc);
      return out;
    }
    case Node::Operator: return EvalOperator(n, root, now);
  }
  return std::nullopt;
}

}  // namespace

// A missing result is false; any present value is judged by Truthy.
bool ExprTruthy(const ExprResult& v) { return v && Truthy(v->get()); }

Expression::Expression(std::unique_ptr<Node> n) : node_(std::move(n)) {}
Expression::~Expression() = default;

std::unique_ptr<Expression> Expression::Parse(const bson_value_t* spec) {
  // new is used directly because the constructor is private and std::make_unique could not call
  // it.
  return std::unique_ptr<Expression>(new Expression(ParseNode(spec, 0)));
}

// The same now is passed through the whole tree, so every $$NOW in one evaluation gives the same
// date.
ExprResult Expression::Evaluate(const bson_value_t& root, int64_t now) const { return Eval(*node_, root, now); }

}  // namespace minimongod
