/*
 * Filters, sorts and projects BSON documents through libbson. Matcher parses a filter into a tree
 * of Expr nodes (And, Or, Nor, Path, Aggregate), and each Path node holds a list of Pred
 * operators. At evaluation time, CollectPath gathers every value a dotted path reaches into a
 * PathValues, and a predicate holds if any gathered value satisfies it. SortSpec computes one key
 * per document per sort field and then stable-sorts an index permutation. Projection turns its
 * spec into a Tree of field names that Include and Exclude walk while they copy fields into a new
 * document.
 */
#include "query.h"

#include "expr.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

namespace minimongod {

namespace {

// Copies the iterator's value struct, so any string or subdocument pointer in out still points
// into the iterated buffer, which must outlive out.
bool ValueFromIterOk(const bson_iter_t* it, bson_value_t& out) {
  const bson_value_t* v = bson_iter_value(const_cast<bson_iter_t*>(it));
  if (!v) return false;
  out = *v;
  return true;
}

// Looks up the first element named key in a document value.
bool FindField(const bson_value_t& doc, const std::string& key, bson_value_t& out) {
  // Reads doc.value.v_doc, so it works for arrays as well as documents. If a key is duplicated,
  // the later copies are never seen, and bytes that fail to parse count as not found.
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, doc.value.v_doc.data, doc.value.v_doc.data_len) || !bson_iter_init(&it, &b))
    return false;
  while (bson_iter_next(&it)) {
    if (bson_iter_key_len(&it) == key.size() && std::memcmp(bson_iter_key(&it), key.data(), key.size()) == 0)
      return ValueFromIterOk(&it, out);
  }
  return false;
}

// Calls f on each element of a document or array value in stored order. It does nothing on bytes
// that fail to parse, and it skips elements whose value can't be read.
template <typename F>
void ForEachElement(const bson_value_t& arr, F&& f) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, arr.value.v_doc.data, arr.value.v_doc.data_len) || !bson_iter_init(&it, &b)) return;
  while (bson_iter_next(&it)) {
    bson_value_t v;
    if (ValueFromIterOk(&it, v)) f(v);
  }
}

// Walks parts from index i. At the end of the path it records the value itself (fromArray false)
// and, if that value is an array, each of its elements (fromArray true), so {a:[1,2]} on "a"
// yields [1,2], 1 and 2. A missing field anywhere along a branch sets out.missing, even when other
// branches do yield values.
void Collect(const bson_value_t& cur, const std::vector<std::string>& parts, size_t i, PathValues& out) {
  if (i == parts.size()) {
    out.values.push_back({cur, false});
    if (cur.value_type == BSON_TYPE_ARRAY) ForEachElement(cur, [&](const bson_value_t& e) { out.values.push_back({e, true}); });
    return;
  }
  if (cur.value_type == BSON_TYPE_DOCUMENT) {
    bson_value_t next;
    if (FindField(cur, parts[i], next))
      Collect(next, parts, i + 1, out);
    else
      out.missing = true;
    return;
  }
  if (cur.value_type == BSON_TYPE_ARRAY) {
    size_t index = 0;
    // A numeric segment addresses an array position: "a.1" on {a:[5,6]} reaches 6. An index past
    // the end marks the path missing.
    if (IsArrayIndex(parts[i], index)) {
      size_t n = 0;
      bool found = false;
      ForEachElement(cur, [&](const bson_value_t& e) {
        if (n++ == index) {
          found = true;
          Collect(e, parts, i + 1, out);
        }
      });
      if (!found) out.missing = true;
    }
    // Both readings apply to every array segment, so for {a:[{b:1},{b:2}]} the path "a.b" stays at
    // the same segment and descends into each document element, collecting 1 and 2. Elements that
    // are not documents are skipped here.
    ForEachElement(cur, [&](const bson_value_t& e) {
      if (e.value_type == BSON_TYPE_DOCUMENT) Collect(e, parts, i, out);
    });
    return;
  }
  // A scalar met before the path ends means the remaining segments cannot exist.
  out.missing = true;
}

}  // namespace

void CollectPath(const bson_value_t& root, const std::vector<std::string>& parts, PathValues& out) {
  Collect(root, parts, 0, out);
}

// Wraps a bson_t as a document value without copying, so the value borrows doc's buffer. The
// memset leaves the unused fields zeroed.
bson_value_t DocValue(const bson_t* doc) {
  bson_value_t v;
  std::memset(&v, 0, sizeof v);
  v.value_type = BSON_TYPE_DOCUMENT;
  v.value.v_doc.data = const_cast<uint8_t*>(bson_get_data(doc));
  v.value.v_doc.data_len = doc->len;
  return v;
}

// ---------------------------------------------------------------- filter tree

namespace {
enum class Op { Eq, Ne, Gt, Gte, Lt, Lte, In, Exists, ElemMatch, Type };
}

// A single operator on a path. Comparisons read arg, $in reads list, $type reads types and $exists
// reads flag. For $elemMatch, ParseOperator fills exactly one of sub and subPreds.
struct Pred {
  Op op = Op::Eq;
  Value arg;
  std::vector<Value> list;
  std::vector<bson_type_t> types;  // $type
  bool flag = false;
  std::shared_ptr<Matcher::Expr> sub;  // $elemMatch with a query on documents
  std::vector<Pred> subPreds;          // $elemMatch with operators on the element itself
};

// An And node needs all of its kids, Or needs any kid and Nor needs none. A Path node needs all of
// its preds to hold over the values at parts. An Aggregate node evaluates a $expr, with now as its
// time.
struct Matcher::Expr {
  enum Kind { And, Or, Nor, Path, Aggregate } kind = And;
  std::vector<std::unique_ptr<Expr>> kids;
  std::shared_ptr<Expression> aggregate;  // $expr
  int64_t now = 0;                        // $$NOW of the command
  std::string path;
  std::vector<std::string> parts;
  std::vector<Pred> preds;
};

namespace {

using Expr = Matcher::Expr;

std::unique_ptr<Expr> ParseQuery(const uint8_t* data, uint32_t len, int depth, bool top, int64_t now, bool noExpr);

// Only the first key decides. {a:{$gt:1,b:2}} is read as operators and then throws "unknown
// operator: b", while {a:{b:1,$gt:2}} is a literal equality on a subdocument.
bool IsOperatorDoc(const bson_value_t* v) {
  if (v->value_type != BSON_TYPE_DOCUMENT) return false;
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, v->value.v_doc.data, v->value.v_doc.data_len) || !bson_iter_init(&it, &b)) return false;
  return bson_iter_next(&it) && bson_iter_key(&it)[0] == '$';
}

std::vector<Pred> ParseOperators(const bson_value_t* v, int depth, int64_t now);

// The BSON types a $type argument names: an alias ("number" is every numeric type), a type code,
// or an array of them.
void TypesOf(const bson_value_t* arg, std::vector<bson_type_t>& out, bool inArray) {
  // minKey carries -1 in this table and is mapped to BSON_TYPE_MINKEY explicitly below, since -1
  // is not a bson_type_t code.
  static const struct {
    const char* name;
    int code;
  } kTypes[] = {{"double", 1},   {"string", 2},     {"object", 3},      {"array", 4},    {"binData", 5},
                {"undefined", 6}, {"objectId", 7},  {"bool", 8},        {"date", 9},     {"null", 10},
                {"regex", 11},   {"dbPointer", 12}, {"javascript", 13}, {"symbol", 14},  {"javascriptWithScope", 15},
                {"int", 16},     {"timestamp", 17}, {"long", 18},       {"decimal", 19}, {"minKey", -1},
                {"maxKey", 127}};
  // Only the outer array is expanded. An array nested inside it reaches the number check and
  // throws code 14.
  if (arg->value_type == BSON_TYPE_ARRAY && !inArray) {
    ForEachElement(*arg, [&](const bson_value_t& e) { TypesOf(&e, out, true); });
    return;
  }
  if (arg->value_type == BSON_TYPE_UTF8) {
    std::string alias(arg->value.v_utf8.str, arg->value.v_utf8.len);
    // "number" expands to four types, so {$type:"number"} accepts doubles, int32, int64 and
    // decimal128 alike.
    if (alias == "number") {
      for (bson_type_t t : {BSON_TYPE_DOUBLE, BSON_TYPE_INT32, BSON_TYPE_INT64, BSON_TYPE_DECIMAL128}) out.push_back(t);
      return;
    }
    for (const auto& t : kTypes) {
      if (alias == t.name) {
        out.push_back(t.code == -1 ? BSON_TYPE_MINKEY : static_cast<bson_type_t>(t.code));
        return;
      }
    }
    throw CommandError(2, "Unknown type name alias: " + alias);
  }
  if (!IsNumber(arg->value_type)) throw CommandError(14, "type must be represented as a number or a string");
  int64_t code = 0;
  if (!AsInt64(arg, code)) throw CommandError(2, "Invalid numerical type code: " + ShellText(arg));
  for (const auto& t : kTypes) {
    if (code == t.code) {
      out.push_back(t.code == -1 ? BSON_TYPE_MINKEY : static_cast<bson_type_t>(t.code));
      return;
    }
  }
  throw CommandError(2, "Invalid numerical type code: " + std::to_string(code));
}

// Turns one "$op: arg" pair into a Pred. Any name outside the handled operators throws code 2.
Pred ParseOperator(const char* name, const bson_value_t* arg, int depth, int64_t now) {
  Pred p;
  std::string op = name;
  if (op == "$eq" || op == "$ne" || op == "$gt" || op == "$gte" || op == "$lt" || op == "$lte") {
    p.op = op == "$eq" ? Op::Eq
           : op == "$ne" ? Op::Ne
           : op == "$gt" ? Op::Gt
           : op == "$gte" ? Op::Gte
           : op == "$lt" ? Op::Lt
                         : Op::Lte;
    p.arg = Value(arg);
    return p;
  }
  if (op == "$in") {
    if (arg->value_type != BSON_TYPE_ARRAY) throw CommandError(2, "$in needs an array");
    p.op = Op::In;
    ForEachElement(*arg, [&](const bson_value_t& e) { p.list.emplace_back(&e); });
    return p;
  }
  if (op == "$type") {
    p.op = Op::Type;
    TypesOf(arg, p.types, false);
    return p;
  }
  if (op == "$exists") {
    p.op = Op::Exists;
    p.flag = Truthy(arg);
    return p;
  }
  // If the first key is an operator other than $and, $or, $nor or $expr, the operators apply to
  // each element itself, as in {$elemMatch:{$gt:3}}. Otherwise the argument is a sub-query on
  // document elements, as in {$elemMatch:{b:1}}. An empty {} becomes a sub-query with no kids,
  // which matches any document element.
  if (op == "$elemMatch") {
    if (arg->value_type != BSON_TYPE_DOCUMENT) throw CommandError(2, "$elemMatch needs an Object");
    p.op = Op::ElemMatch;
    bson_t b;
    bson_iter_t it;
    bool ops = false;
    if (bson_init_static(&b, arg->value.v_doc.data, arg->value.v_doc.data_len) && bson_iter_init(&it, &b) &&
        bson_iter_next(&it)) {
      const char* k = bson_iter_key(&it);
      ops = k[0] == '$' && std::strcmp(k, "$and") != 0 && std::strcmp(k, "$or") != 0 && std::strcmp(k, "$nor") != 0 &&
            std::strcmp(k, "$expr") != 0;
    }
    if (ops)
      p.subPreds = ParseOperators(arg, depth + 1, now);
    else
      p.sub = std::shared_ptr<Expr>(
          ParseQuery(arg->value.v_doc.data, arg->value.v_doc.data_len, depth + 1, false, now, false));
    return p;
  }
  throw CommandError(2, "unknown operator: " + op);
}

// Every key must be an operator, and the resulting Preds keep the document's key order.
std::vector<Pred> ParseOperators(const bson_value_t* v, int depth, int64_t now) {
  std::vector<Pred> preds;
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, v->value.v_doc.data, v->value.v_doc.data_len) || !bson_iter_init(&it, &b))
    throw CommandError(2, "malformed query operator document");
  while (bson_iter_next(&it)) preds.push_back(ParseOperator(bson_iter_key(&it), bson_iter_value(&it), depth, now));
  return preds;
}

// Builds an implicit And of the document's keys. Plain keys become Path nodes, and $-keys must be
// $expr, $and, $or or $nor. depth grows with each $and/$or/$nor entry and each $elemMatch. top is
// passed unchanged into logical children, so $expr stays legal inside a top-level $or.
std::unique_ptr<Expr> ParseQuery(const uint8_t* data, uint32_t len, int depth, bool top, int64_t now, bool noExpr) {
  if (depth > 100) throw CommandError(2, "query is nested too deeply");
  auto root = std::make_unique<Expr>();
  root->kind = Expr::And;
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) throw CommandError(2, "malformed query");
  while (bson_iter_next(&it)) {
    const char* key = bson_iter_key(&it);
    const bson_value_t* v = bson_iter_value(&it);
    if (key[0] == '$') {
      std::string k = key;
      if (k == "$expr") {
        // Only on whole documents: not inside $elemMatch.
        if (!top) throw CommandError(2, "$expr can only be applied to the top-level document");
        if (noExpr) throw CommandError(224, "$expr is not allowed in the query predicate for an upsert");
        auto node = std::make_unique<Expr>();
        node->kind = Expr::Aggregate;
        node->aggregate = Expression::Parse(v);
        node->now = now;
        root->kids.push_back(std::move(node));
        continue;
      }
      if (k != "$and" && k != "$or" && k != "$nor") throw CommandError(2, "unknown top level operator: " + k);
      // A non-array argument and an empty array both report the same error; the emptiness check
      // comes after parsing the entries.
      if (v->value_type != BSON_TYPE_ARRAY) throw CommandError(2, "$and/$or/$nor must be a nonempty array");
      auto node = std::make_unique<Expr>();
      node->kind = k == "$and" ? Expr::And : k == "$or" ? Expr::Or : Expr::Nor;
      ForEachElement(*v, [&](const bson_value_t& e) {
        if (e.value_type != BSON_TYPE_DOCUMENT) throw CommandError(2, "$or/$and/$nor entries need to be full objects");
        node->kids.push_back(ParseQuery(e.value.v_doc.data, e.value.v_doc.data_len, depth + 1, top, now, noExpr));
      });
      if (node->kids.empty()) throw CommandError(2, "$and/$or/$nor must be a nonempty array");
      root->kids.push_back(std::move(node));
      continue;
    }
    auto node = std::make_unique<Expr>();
    node->kind = Expr::Path;
    node->path = key;
    node->parts = SplitPath(node->path);
    // Without a leading operator the value is matched by equality, so {a:{b:1}} compares the whole
    // subdocument.
    if (IsOperatorDoc(v)) {
      node->preds = ParseOperators(v, depth, now);
    } else {
      Pred p;
      p.op = Op::Eq;
      p.arg = Value(v);
      node->preds.push_back(std::move(p));
    }
    root->kids.push_back(std::move(node));
  }
  return root;
}

bool IsNullish(const bson_value_t& v) {
  return v.value_type == BSON_TYPE_NULL || v.value_type == BSON_TYPE_UNDEFINED;
}

// A null argument matches a missing field, an empty collection or any null/undefined value. For
// example, {"a.b":null} matches {a:[{b:1},{c:2}]} because the second element lacks b. Any other
// argument needs some collected value that compares equal.
bool EqMatch(const bson_value_t* arg, const PathValues& pv) {
  if (arg->value_type == BSON_TYPE_NULL) {
    if (pv.missing || pv.values.empty()) return true;
    for (const auto& c : pv.values)
      if (IsNullish(c.value)) return true;
    return false;
  }
  for (const auto& c : pv.values)
    if (CompareValues(&c.value, arg) == 0) return true;
  return false;
}

// A null argument behaves like equality for $gte and $lte and never matches for $gt and $lt.
// Otherwise only values of the same canonical type are compared, so {$gt:1} ignores strings.
// MinKey and MaxKey arguments compare against every type.
bool CompareMatch(Op op, const bson_value_t* arg, const PathValues& pv) {
  if (arg->value_type == BSON_TYPE_NULL) {
    if (op == Op::Gte || op == Op::Lte) return EqMatch(arg, pv);
    return false;
  }
  bool anyType = arg->value_type == BSON_TYPE_MINKEY || arg->value_type == BSON_TYPE_MAXKEY;
  for (const auto& c : pv.values) {
    if (!anyType && CanonicalType(c.value.value_type) != CanonicalType(arg->value_type)) continue;
    int r = CompareValues(&c.value, arg);
    bool ok = op == Op::Gt ? r > 0 : op == Op::Gte ? r >= 0 : op == Op::Lt ? r < 0 : r <= 0;
    if (ok) return true;
  }
  return false;
}

bool EvalExpr(const Expr& e, const bson_value_t& doc);

bool EvalPreds(const std::vector<Pred>& preds, const PathValues& pv);

// Looks only at arrays that the path reached directly (fromArray false), never at arrays found as
// elements of another array. ForEachElement cannot stop early, so hit skips the remaining work
// once an element has matched.
bool ElemMatch(const Pred& p, const PathValues& pv) {
  for (const auto& c : pv.values) {
    if (c.fromArray || c.value.value_type != BSON_TYPE_ARRAY) continue;
    bool hit = false;
    ForEachElement(c.value, [&](const bson_value_t& e) {
      if (hit) return;
      if (p.sub) {
        if (e.value_type == BSON_TYPE_DOCUMENT && EvalExpr(*p.sub, e)) hit = true;
      } else {
        // In operator mode each element is treated like a single-field path: the element plus, if
        // it is an array, its items. So {$elemMatch:{$eq:2}} matches [[2]].
        PathValues one;
        one.values.push_back({e, false});
        if (e.value_type == BSON_TYPE_ARRAY)
          ForEachElement(e, [&](const bson_value_t& x) { one.values.push_back({x, true}); });
        if (EvalPreds(p.subPreds, one)) hit = true;
      }
    });
    if (hit) return true;
  }
  return false;
}

bool EvalPred(const Pred& p, const PathValues& pv) {
  switch (p.op) {
    case Op::Eq: return EqMatch(p.arg.get(), pv);
    // Negating equality means {$ne:1} also matches documents that lack the field.
    case Op::Ne: return !EqMatch(p.arg.get(), pv);
    case Op::Gt:
    case Op::Gte:
    case Op::Lt:
    case Op::Lte: return CompareMatch(p.op, p.arg.get(), pv);
    case Op::In:
      for (const auto& v : p.list)
        if (EqMatch(v.get(), pv)) return true;
      return false;
    // A path that reaches an empty array still records the array itself, so the field counts as
    // existing.
    case Op::Exists: return p.flag == !pv.values.empty();
    case Op::ElemMatch: return ElemMatch(p, pv);
    case Op::Type:
      // A field holding an array is tested both as an array and through each of its elements.
      for (const auto& c : pv.values)
        if (std::find(p.types.begin(), p.types.end(), c.value.value_type) != p.types.end()) return true;
      return false;
  }
  return false;
}

// Each predicate may be met by a different value. For example, {$gt:1,$lt:3} matches a:[0,5]
// because 5 passes $gt and 0 passes $lt.
bool EvalPreds(const std::vector<Pred>& preds, const PathValues& pv) {
  for (const auto& p : preds)
    if (!EvalPred(p, pv)) return false;
  return true;
}

// An empty And is true. Parsing rejects empty Or and Nor lists.
bool EvalExpr(const Expr& e, const bson_value_t& doc) {
  switch (e.kind) {
    case Expr::And:
      for (const auto& k : e.kids)
        if (!EvalExpr(*k, doc)) return false;
      return true;
    case Expr::Or:
      for (const auto& k : e.kids)
        if (EvalExpr(*k, doc)) return true;
      return false;
    case Expr::Nor:
      for (const auto& k : e.kids)
        if (EvalExpr(*k, doc)) return false;
      return true;
    case Expr::Aggregate: return ExprTruthy(e.aggregate->Evaluate(doc, e.now));
    case Expr::Path: {
      PathValues pv;
      CollectPath(doc, e.parts, pv);
      return EvalPreds(e.preds, pv);
    }
  }
  return false;
}

// Only values that pass here are offered by IdCandidates as direct _id keys. Null, for one, also
// matches a missing field in EqMatch, so it cannot act as a plain key.
bool IndexableId(const bson_value_t* v) {
  switch (v->value_type) {
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY:
    case BSON_TYPE_REGEX:
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED:
    case BSON_TYPE_MINKEY:
    case BSON_TYPE_MAXKEY: return false;
    default: return true;
  }
}

// Descends only through And nodes, so equalities under $or or $nor are not gathered. Both implicit
// and explicit $eq are collected, except regex arguments, in tree order.
void GatherEquality(const Expr& e, std::vector<std::pair<std::string, Value>>& out) {
  if (e.kind == Expr::And) {
    for (const auto& k : e.kids) GatherEquality(*k, out);
    return;
  }
  if (e.kind != Expr::Path) return;
  for (const auto& p : e.preds) {
    if (p.op != Op::Eq || p.arg.type() == BSON_TYPE_REGEX) continue;
    for (const auto& f : out) {
      const std::string& a = f.first;
      const std::string& b = e.path;
      // Two paths clash if they are equal or one is a whole-segment prefix of the other: "a"
      // clashes with "a.b" but not with "ab".
      bool clash = a == b || (a.size() < b.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '.') ||
                   (b.size() < a.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '.');
      if (clash) throw CommandError(54, "cannot infer query fields to set, path '" + a + "' is matched twice");
    }
    out.emplace_back(e.path, p.arg);
  }
}

}  // namespace

Matcher::Matcher(const bson_t* filter, int64_t now, Use use) {
  // A null filter leaves root_ empty, and Empty then makes every document match. For Use::Upsert,
  // $expr is rejected.
  if (filter) root_ = ParseQuery(bson_get_data(filter), filter->len, 0, true, now, use == Use::Upsert);
}

Matcher::~Matcher() = default;

// True for a null filter or for {}. A filter holding only a logical operator still has one kid.
bool Matcher::Empty() const { return !root_ || root_->kids.empty(); }

bool Matcher::Matches(const bson_t* doc) const {
  if (Empty()) return true;
  return EvalExpr(*root_, DocValue(doc));
}

bool Matcher::MatchesValue(const bson_value_t& docValue) const {
  if (Empty()) return true;
  return EvalExpr(*root_, docValue);
}

// Considers only top-level Path kids named exactly "_id", not ones nested under $and. The first
// usable predicate wins. An $in with an empty list returns true with no ids. On false, ids is left
// untouched.
bool Matcher::IdCandidates(std::vector<Value>& ids) const {
  if (!root_) return false;
  for (const auto& k : root_->kids) {
    if (k->kind != Expr::Path || k->path != "_id") continue;
    for (const auto& p : k->preds) {
      if (p.op == Op::Eq && IndexableId(p.arg.get())) {
        ids.clear();
        ids.push_back(p.arg);
        return true;
      }
      if (p.op == Op::In) {
        bool all = std::all_of(p.list.begin(), p.list.end(), [](const Value& v) { return IndexableId(v.get()); });
        if (all) {
          ids = p.list;
          return true;
        }
      }
    }
  }
  return false;
}

// Can throw code 54 when two equality paths overlap.
std::vector<std::pair<std::string, Value>> Matcher::EqualityFields() const {
  std::vector<std::pair<std::string, Value>> out;
  if (root_) GatherEquality(*root_, out);
  return out;
}

// ---------------------------------------------------------------- sort

SortSpec::SortSpec(const bson_t* sort) {
  // A null sort leaves keys_ empty, so Apply does nothing.
  if (!sort) return;
  bson_iter_t it;
  if (!bson_iter_init(&it, sort)) throw CommandError(2, "malformed sort");
  while (bson_iter_next(&it)) {
    int64_t dir = 0;
    if (!AsInt64(bson_iter_value(&it), dir) || (dir != 1 && dir != -1))
      throw CommandError(15975, "$sort key ordering must be 1 (for ascending) or -1 (for descending)");
    std::string path = bson_iter_key(&it);
    if (path.empty()) throw CommandError(40352, "FieldPath cannot be constructed with empty string");
    if (path == "$natural") {
      // The empty parts vector is the marker that Apply checks for $natural.
      keys_.emplace_back(std::vector<std::string>(), static_cast<int>(dir));  // insertion order
      continue;
    }
    if (path[0] == '$') throw CommandError(16410, "FieldPath field names may not start with '$'.");
    keys_.emplace_back(SplitPath(path), static_cast<int>(dir));
  }
}

// Fills a flat table with one key per document per sort field, where entry d*nk+k holds field k of
// document d. It then stable-sorts indices, so documents with equal keys keep their input order. A
// document that View cannot read keeps default-constructed keys.
void SortSpec::Apply(std::vector<DocPtr>& docs) const {
  if (keys_.empty() || docs.size() < 2) return;
  const size_t nk = keys_.size();
  std::vector<ValueRef> keyVals(docs.size() * nk);
  for (size_t d = 0; d < docs.size(); ++d) {
    bson_t b;
    if (!View(*docs[d], &b)) continue;
    bson_value_t root = DocValue(&b);
    for (size_t k = 0; k < nk; ++k) {
      // The position in the incoming vector, so {$natural:-1} reverses the input order.
      if (keys_[k].first.empty()) {  // $natural: the position in natural order
        bson_value_t pos;
        std::memset(&pos, 0, sizeof pos);
        pos.value_type = BSON_TYPE_INT64;
        pos.value.v_int64 = static_cast<int64_t>(d);
        keyVals[d * nk + k].v = pos;
        continue;
      }
      PathValues pv;
      CollectPath(root, keys_[k].first, pv);
      // The key is the least (ascending) or greatest (descending) of the values found; an empty
      // array gives undefined, and a missing field (also in one document of an array) gives null.
      bson_value_t best;
      std::memset(&best, 0, sizeof best);
      bool have = false;
      // Keeps the least value when ascending and the greatest when descending. For a:[3,1,2],
      // ascending keys on 1 and descending keys on 3.
      auto consider = [&](const bson_value_t& v) {
        int r = have ? CompareValues(&v, &best) : 0;
        if (!have || (keys_[k].second > 0 ? r < 0 : r > 0)) {
          best = v;
          have = true;
        }
      };
      bson_value_t special;
      std::memset(&special, 0, sizeof special);
      for (const auto& c : pv.values) {
        // The whole array never competes; only its elements do. An empty BSON array is 5 bytes
        // (length plus terminator), so it contributes undefined.
        if (!c.fromArray && c.value.value_type == BSON_TYPE_ARRAY) {
          if (c.value.value.v_doc.data_len <= 5) {
            special.value_type = BSON_TYPE_UNDEFINED;
            consider(special);
          }
          continue;
        }
        consider(c.value);
      }
      // A missing branch or a field with no candidates adds null, which competes with the values
      // already found.
      if (pv.missing || !have) {
        special.value_type = BSON_TYPE_NULL;
        consider(special);
      }
      keyVals[d * nk + k].v = best;
    }
  }
  std::vector<size_t> order(docs.size());
  std::iota(order.begin(), order.end(), 0);
  // The first key that differs decides, and its direction flips the comparison.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    for (size_t k = 0; k < nk; ++k) {
      int r = CompareValues(&keyVals[a * nk + k].v, &keyVals[b * nk + k].v);
      if (r != 0) return keys_[k].second > 0 ? r < 0 : r > 0;
    }
    return false;
  });
  std::vector<DocPtr> sorted;
  sorted.reserve(docs.size());
  for (size_t i : order) sorted.push_back(docs[i]);
  docs.swap(sorted);
}

// ---------------------------------------------------------------- projection

struct Projection::Tree {
  // Set when the spec names this exact path. A leaf and kids never coexist, because the
  // constructor rejects such collisions.
  bool leaf = false;
  // Children for the next path segment, built from dotted paths such as "a.b".
  std::map<std::string, std::unique_ptr<Tree>> kids;
};

Projection::~Projection() = default;

// A null or empty spec leaves root_ null, so Apply returns documents unchanged. _id only sets
// includeId_. The first other field fixes inclusion or exclusion mode, and mixing the two throws
// 31254 or 31253.
Projection::Projection(const bson_t* spec) {
  if (!spec || bson_empty(spec)) return;
  bson_iter_t it;
  if (!bson_iter_init(&it, spec)) throw CommandError(2, "malformed projection");
  auto root = std::make_unique<Tree>();
  bool modeSet = false, idSet = false;
  while (bson_iter_next(&it)) {
    std::string path = bson_iter_key(&it);
    const bson_value_t* v = bson_iter_value(&it);
    switch (v->value_type) {
      case BSON_TYPE_BOOL:
      case BSON_TYPE_INT32:
      case BSON_TYPE_INT64:
      case BSON_TYPE_DOUBLE:
      case BSON_TYPE_DECIMAL128: break;
      default: throw CommandError(2, "Unsupported projection option: " + path + ": " + ShellText(v));
    }
    if (path.empty() || path[0] == '$') throw CommandError(2, "Unsupported projection option: " + path);
    bool include = Truthy(v);
    if (path == "_id") {
      includeId_ = include;
      idSet = true;
      continue;
    }
    if (!modeSet) {
      inclusion_ = include;
      modeSet = true;
    } else if (include != inclusion_) {
      if (inclusion_) throw CommandError(31254, "Cannot do exclusion on field " + path + " in inclusion projection");
      throw CommandError(31253, "Cannot do inclusion on field " + path + " in exclusion projection");
    }
    Tree* t = root.get();
    auto parts = SplitPath(path);
    if (parts.size() > 200) throw CommandError(15, "FieldPath is too long");
    for (size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].empty()) throw CommandError(2, "FieldPath field names may not be empty strings.");
      // Catches "a" followed by "a.b". The check after the loop catches "a.b" followed by "a", as
      // well as a repeated path.
      if (t->leaf) throw CommandError(31250, "Path collision at " + path);
      auto& child = t->kids[parts[i]];
      if (!child) child = std::make_unique<Tree>();
      t = child.get();
    }
    if (t->leaf || !t->kids.empty()) throw CommandError(31250, "Path collision at " + path);
    t->leaf = true;
  }
  // A spec naming only _id takes its mode from _id: {_id:0} becomes an exclusion of _id, and
  // {_id:1} keeps only _id.
  if (!modeSet) {
    if (!idSet) return;
    inclusion_ = includeId_;
  }
  // In exclusion mode, an excluded _id is added as a leaf so that Exclude drops it like any other
  // field.
  if (!inclusion_ && !includeId_) {
    auto& id = root->kids["_id"];
    if (!id) id = std::make_unique<Tree>();
    id->leaf = true;
  }
  root_ = std::move(root);
}

namespace {

void Include(const Projection::Tree& t, const uint8_t* data, uint32_t len, bson_t* out);
void Exclude(const Projection::Tree& t, const uint8_t* data, uint32_t len, bson_t* out);

// Applies the same subtree to every element. Subdocuments are projected, nested arrays recurse,
// and scalars are kept only when excluding. i counts only the elements written, so the output keys
// stay 0, 1, 2 and so on, with no gaps.
template <bool Inc>
void ProjectArray(const Projection::Tree& t, const uint8_t* data, uint32_t len, bson_t* out) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return;
  uint32_t i = 0;
  while (bson_iter_next(&it)) {
    char buf[16];
    const char* key = nullptr;
    size_t kl = bson_uint32_to_string(i, &key, buf, sizeof buf);
    bson_type_t ty = bson_iter_type(&it);
    uint32_t l = 0;
    const uint8_t* d = nullptr;
    if (ty == BSON_TYPE_DOCUMENT) {
      bson_iter_document(&it, &l, &d);
      bson_t child;
      bson_append_document_begin(out, key, static_cast<int>(kl), &child);
      if (Inc)
        Include(t, d, l, &child);
      else
        Exclude(t, d, l, &child);
      bson_append_document_end(out, &child);
      ++i;
    } else if (ty == BSON_TYPE_ARRAY) {
      bson_iter_array(&it, &l, &d);
      bson_t child;
      bson_append_array_begin(out, key, static_cast<int>(kl), &child);
      ProjectArray<Inc>(t, d, l, &child);
      bson_append_array_end(out, &child);
      ++i;
    } else if (!Inc) {
      bson_append_value(out, key, static_cast<int>(kl), bson_iter_value(&it));
      ++i;
    }
  }
}

// Handles a field whose tree node has children. Documents and arrays recurse, but a scalar cannot
// contain the deeper path, so inclusion drops it and exclusion keeps it.
template <bool Inc>
void ProjectChild(const Projection::Tree& sub, bson_iter_t* it, bson_t* out) {
  uint32_t l = 0;
  const uint8_t* d = nullptr;
  bson_t child;
  if (bson_iter_type(it) == BSON_TYPE_DOCUMENT) {
    bson_iter_document(it, &l, &d);
    bson_append_document_begin(out, bson_iter_key(it), static_cast<int>(bson_iter_key_len(it)), &child);
    if (Inc)
      Include(sub, d, l, &child);
    else
      Exclude(sub, d, l, &child);
    bson_append_document_end(out, &child);
  } else if (bson_iter_type(it) == BSON_TYPE_ARRAY) {
    bson_iter_array(it, &l, &d);
    bson_append_array_begin(out, bson_iter_key(it), static_cast<int>(bson_iter_key_len(it)), &child);
    ProjectArray<Inc>(sub, d, l, &child);
    bson_append_array_end(out, &child);
  } else if (!Inc) {
    bson_append_iter(out, nullptr, 0, it);
  }
}

// Keeps only listed fields, in the document's order rather than the spec's.
void Include(const Projection::Tree& t, const uint8_t* data, uint32_t len, bson_t* out) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return;
  while (bson_iter_next(&it)) {
    auto f = t.kids.find(bson_iter_key(&it));
    if (f == t.kids.end()) continue;
    if (f->second->leaf)
      bson_append_iter(out, nullptr, 0, &it);
    else
      ProjectChild<true>(*f->second, &it, out);
  }
}

// Copies unlisted fields, drops leaf fields and recurses into fields that have deeper paths.
void Exclude(const Projection::Tree& t, const uint8_t* data, uint32_t len, bson_t* out) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return;
  while (bson_iter_next(&it)) {
    auto f = t.kids.find(bson_iter_key(&it));
    if (f == t.kids.end()) {
      bson_append_iter(out, nullptr, 0, &it);
    } else if (!f->second->leaf) {
      ProjectChild<false>(*f->second, &it, out);
    }
  }
}

}  // namespace

DocPtr Projection::Apply(const DocPtr& doc) const {
  // Returns the same DocPtr when there is no projection.
  if (!root_) return doc;
  bson_t out;
  bson_init(&out);
  const uint8_t* data = reinterpret_cast<const uint8_t*>(doc->data());
  uint32_t len = static_cast<uint32_t>(doc->size());
  if (inclusion_) {
    bson_t b;
    bson_iter_t it;
    if (bson_init_static(&b, data, len) && bson_iter_init(&it, &b)) {
      while (bson_iter_next(&it)) {
        const char* key = bson_iter_key(&it);
        // In inclusion mode _id reaches the tree only through a dotted path such as "_id.x", and
        // then the tree projects it. Otherwise includeId_ alone decides.
        if (std::strcmp(key, "_id") == 0 && root_->kids.find("_id") == root_->kids.end()) {
          if (includeId_) bson_append_iter(&out, nullptr, 0, &it);
          continue;
        }
        auto f = root_->kids.find(key);
        if (f == root_->kids.end()) continue;
        if (f->second->leaf)
          bson_append_iter(&out, nullptr, 0, &it);
        else
          ProjectChild<true>(*f->second, &it, &out);
      }
    }
  } else {
    Exclude(*root_, data, len, &out);
  }
  // The bytes are taken into a new string before out is destroyed, so the result owns its buffer.
  auto result = std::make_shared<const std::string>(Bytes(&out));
  bson_destroy(&out);
  return result;
}

}  // namespace minimongod
