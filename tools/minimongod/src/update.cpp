/*
 * Parses and applies update specifications: operator documents ($set, $unset, $inc, $push, $pull,
 * $currentDate), replacement documents, and pipelines of $set, $addFields and $unset stages. The
 * UpdateSpec constructor checks everything up front, sorts operator mods with PathLess and refuses
 * two paths where one is a prefix of the other. Apply first tries SetInPlace, which rewrites the
 * BSON bytes level by level for updates that only $set fields; otherwise it parses the document
 * into a Node tree, applies the mods or the pipeline, checks that _id is unchanged and writes the
 * bytes again. UpsertDocument builds the document to insert from the filter's equality fields and
 * then runs the same steps. CheckStorable and WithIdFirst also serve the store's loaders.
 */
#include "update.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

namespace minimongod {

namespace {

// Writes the one node as a single-field document and renders that with ShellText, so the text has
// braces around it.
std::string NodeText(const Node& n) {
  bson_t b;
  bson_init(&b);
  AppendNode(&b, n, n.key.data(), static_cast<int>(n.key.size()));
  std::string s = ShellText(&b);
  bson_destroy(&b);
  return s;
}

// MongoDB's text: the element as "name: value" in braces, e.g. "Cannot create field 'b' in element {a: 5}".
[[noreturn]] void NotViable(const std::string& part, const std::string& name, const Node& at) {
  // The copy takes the parent's name, so the message names the field that holds the value.
  Node named = at;
  named.key = name;
  std::string text = NodeText(named);  // "{ name: value }"
  // Drops the two leading and two trailing characters of ShellText's padded braces: "{ a: 5 }"
  // becomes "{a: 5}". Texts shorter than four characters are used as they are.
  if (text.size() >= 4) text = "{" + text.substr(2, text.size() - 4) + "}";
  throw CommandError(28, "Cannot create field '" + part + "' in element " + text);
}

// Deepest nesting a stored document may reach, as MongoDB enforces for user documents. Paths that
// would create more levels are refused before any tree is built (deep trees are walked recursively).
constexpr size_t kMaxStorageDepth = 100;

// Counts path parts, not the depth already in the document, so a path of 101 parts is refused at
// once.
void CheckCreateDepth(const std::vector<std::string>& parts) {
  if (parts.size() > kMaxStorageDepth)
    throw CommandError(15, "Document exceeds maximum nesting depth of " + std::to_string(kMaxStorageDepth));
}

Node ValueNode(const std::string& key, const Value& v) { return MakeNode(key, v.get()); }

Node NullNode(const std::string& key) {
  Node n;
  n.key = key;
  n.type = BSON_TYPE_NULL;
  return n;
}

Node DocNode(const std::string& key) {
  Node n;
  n.key = key;
  n.type = BSON_TYPE_DOCUMENT;
  return n;
}

// Child slot for parts[i] in a container, created (when create) as an empty document or a
// value. Returns null when missing and not created.
Node* Child(Node& cur, const std::vector<std::string>& parts, size_t i, bool create, bool last) {
  const std::string& p = parts[i];
  if (cur.type == BSON_TYPE_DOCUMENT) {
    for (auto& k : cur.kids)
      if (k.key == p) return &k;
    if (!create) return nullptr;
    // The last part gets a null placeholder that the caller overwrites; an inner part gets an
    // empty document to walk into.
    cur.kids.push_back(last ? NullNode(p) : DocNode(p));
    return &cur.kids.back();
  }
  if (cur.type == BSON_TYPE_ARRAY) {
    size_t idx = 0;
    if (!IsArrayIndex(p, idx)) {
      if (!create) return nullptr;
      NotViable(p, i > 0 ? parts[i - 1] : cur.key, cur);
    }
    if (idx < cur.kids.size()) return &cur.kids[idx];
    if (!create) return nullptr;
    // Checked before padding, so a huge index fails without growing the array.
    if (idx > 1500000) throw CommandError(2, "can't backfill more than 1500000 elements");
    while (cur.kids.size() < idx) cur.kids.push_back(NullNode(std::string()));
    cur.kids.push_back(last ? NullNode(std::string()) : DocNode(std::string()));
    return &cur.kids.back();
  }
  return nullptr;
}

// Walks to the parent container of the last part; null when a part is missing and create
// is false. Throws PathNotViable when a part runs into a value that is not a container.
Node* Parent(Node& root, const std::vector<std::string>& parts, bool create) {
  Node* cur = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Node* next = Child(*cur, parts, i, create, false);
    if (!next) return nullptr;
    if (!next->container()) {
      if (!create) return nullptr;
      NotViable(parts[i + 1], parts[i], *next);
    }
    cur = next;
  }
  return cur;
}

Value MakeInt32(int32_t v) {
  bson_value_t x;
  x.value_type = BSON_TYPE_INT32;
  x.value.v_int32 = v;
  return Value(&x);
}
Value MakeInt64(int64_t v) {
  bson_value_t x;
  x.value_type = BSON_TYPE_INT64;
  x.value.v_int64 = v;
  return Value(&x);
}
Value MakeDouble(double v) {
  bson_value_t x;
  x.value_type = BSON_TYPE_DOUBLE;
  x.value.v_double = v;
  return Value(&x);
}

// Any non-numeric type reads as 0; Add calls it only after decimals are refused and when one side
// is a double.
double AsDouble(const bson_value_t* v) {
  switch (v->value_type) {
    case BSON_TYPE_INT32: return v->value.v_int32;
    case BSON_TYPE_INT64: return static_cast<double>(v->value.v_int64);
    case BSON_TYPE_DOUBLE: return v->value.v_double;
    default: return 0;
  }
}

// Result type: any decimal is refused; a double on either side gives a double; two int32 values
// give an int32 unless the sum leaves its range, e.g. 2147483647 + 1 gives int64 2147483648; every
// other mix is added as int64 and overflow throws.
Value Add(const bson_value_t* a, const bson_value_t* b, const std::string& idText) {
  if (a->value_type == BSON_TYPE_DECIMAL128 || b->value_type == BSON_TYPE_DECIMAL128)
    throw CommandError(2, "Failed to apply $inc operations to a decimal value for document " + idText);
  if (a->value_type == BSON_TYPE_DOUBLE || b->value_type == BSON_TYPE_DOUBLE)
    return MakeDouble(AsDouble(a) + AsDouble(b));
  if (a->value_type == BSON_TYPE_INT32 && b->value_type == BSON_TYPE_INT32) {
    int64_t s = int64_t(a->value.v_int32) + b->value.v_int32;
    if (s >= INT32_MIN && s <= INT32_MAX) return MakeInt32(static_cast<int32_t>(s));
    return MakeInt64(s);
  }
  // An int32 side is widened to int64 before adding.
  int64_t x = a->value_type == BSON_TYPE_INT32 ? a->value.v_int32 : a->value.v_int64;
  int64_t y = b->value_type == BSON_TYPE_INT32 ? b->value.v_int32 : b->value.v_int64;
  int64_t s = 0;
  if (__builtin_add_overflow(x, y, &s))
    throw CommandError(2, "Failed to apply $inc operations to current value (" + ShellText(a) + ") for document " + idText);
  return MakeInt64(s);
}

// Order of field names in which 5.0 applies update operators: numbers numerically, others
// byte-wise, component by component.
bool PathLess(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    size_t x = 0, y = 0;
    if (IsArrayIndex(a[i], x) && IsArrayIndex(b[i], y)) return x < y;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

// At the top level every $-prefixed name is refused. Below it, $ref is allowed, and $id and $db
// only after a $ref in the same level: {x: {$ref: "c", $id: 1}} passes, {x: {$id: 1, $ref: "c"}}
// throws at $id. insertStyle picks which error text is used.
void CheckLevel(const uint8_t* data, uint32_t len, const std::string& prefix, int code, bool insertStyle, bool top) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return;
  bool dbref = false;
  while (bson_iter_next(&it)) {
    const char* key = bson_iter_key(&it);
    std::string path = prefix.empty() ? key : prefix + "." + key;
    if (key[0] == '$') {
      bool refField = !top && (std::strcmp(key, "$ref") == 0 || std::strcmp(key, "$id") == 0 ||
                               std::strcmp(key, "$db") == 0);
      // dbref is local to this call, so a $ref in one embedded document does not allow $id in
      // another.
      if (std::strcmp(key, "$ref") == 0) dbref = true;
      if (!(refField && (dbref || std::strcmp(key, "$ref") == 0))) {
        if (insertStyle) throw CommandError(code, std::string("Document can't have $ prefixed field names: ") + key);
        throw CommandError(code, std::string("The dollar ($) prefixed field '") + key + "' in '" + path +
                                     "' is not valid for storage.");
      }
    }
    uint32_t l = 0;
    const uint8_t* d = nullptr;
    // Arrays are checked like documents; their elements are never top level, so the reference
    // fields follow the same rule inside them.
    if (bson_iter_type(&it) == BSON_TYPE_DOCUMENT) {
      bson_iter_document(&it, &l, &d);
      CheckLevel(d, l, path, code, insertStyle, false);
    } else if (bson_iter_type(&it) == BSON_TYPE_ARRAY) {
      bson_iter_array(&it, &l, &d);
      CheckLevel(d, l, path, code, insertStyle, false);
    }
  }
}

const Node* FindId(const std::vector<Node>& kids) {
  for (const auto& k : kids)
    if (k.key == "_id") return &k;
  return nullptr;
}

std::string IdText(const std::vector<Node>& kids) {
  const Node* id = FindId(kids);
  // NodeText gives "{ _id: 1 }"; dropping its first character and adding "{" gives "{_id: 1 }" for
  // messages, or "{}" without an _id.
  return id ? "{" + NodeText(*id).substr(1) : "{}";
}

// Compares serialised bytes, so the type counts: int32 1 and double 1.0 are different.
bool SameNode(const Node& a, const Node& b) {
  std::vector<Node> x{a}, y{b};
  return NodesBytes(x) == NodesBytes(y);
}

void IdToFront(std::vector<Node>& kids) {
  for (size_t i = 0; i < kids.size(); ++i) {
    if (kids[i].key == "_id") {
      // rotate moves _id to the front and keeps the other fields in their order.
      if (i != 0) std::rotate(kids.begin(), kids.begin() + static_cast<long>(i), kids.begin() + static_cast<long>(i) + 1);
      return;
    }
  }
}

void CheckId(const std::vector<Node>& kids) {
  const Node* id = FindId(kids);
  if (id && id->type == BSON_TYPE_ARRAY) throw CommandError(53, "The '_id' value cannot be of type array");
}

// True when every array in the document has the keys "0", "1", ... in order, so its bytes are
// what rebuilding it from a tree would write.
bool CanonicalArrays(const uint8_t* data, uint32_t len, bool array) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return false;
  uint32_t i = 0;
  while (bson_iter_next(&it)) {
    if (array) {
      char buf[16];
      const char* key = nullptr;
      // bson_uint32_to_string writes the decimal key for i, the form a rebuilt array uses.
      size_t kl = bson_uint32_to_string(i++, &key, buf, sizeof buf);
      if (bson_iter_key_len(&it) != kl || std::memcmp(bson_iter_key(&it), key, kl) != 0) return false;
    }
    const bson_type_t t = bson_iter_type(&it);
    if (t == BSON_TYPE_DOCUMENT || t == BSON_TYPE_ARRAY) {
      uint32_t l = 0;
      const uint8_t* d = nullptr;
      if (t == BSON_TYPE_DOCUMENT)
        bson_iter_document(&it, &l, &d);
      else
        bson_iter_array(&it, &l, &d);
      if (!CanonicalArrays(d, l, t == BSON_TYPE_ARRAY)) return false;
    }
  }
  return true;
}

// A document whose first key starts with "$" (operators, not fields).
bool HasOperatorKey(const bson_value_t* v) {
  if (v->value_type != BSON_TYPE_DOCUMENT) return false;
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, v->value.v_doc.data, v->value.v_doc.data_len) || !bson_iter_init(&it, &b)) return false;
  return bson_iter_next(&it) && bson_iter_key(&it)[0] == '$';
}

// The elements a $pull condition removes. A document whose first key is an operator (not a logical
// one) applies to each element itself, matched as the field "v" of a filter; any other document is
// a query on each element that is a document; any other value removes the elements equal to it.
class PullCondition {
 public:
  // A non-document condition stays Equal with no matcher. An empty document gives an empty first
  // key and so a Query with an empty filter, which matches every element that is a document.
  explicit PullCondition(const bson_value_t* cond) : cond_(cond) {  // throws on a malformed query
    if (cond->value_type != BSON_TYPE_DOCUMENT) return;
    bson_t b;
    bson_iter_t it;
    if (!bson_init_static(&b, cond->value.v_doc.data, cond->value.v_doc.data_len) || !bson_iter_init(&it, &b))
      throw CommandError(2, "malformed $pull condition");
    const char* first = bson_iter_next(&it) ? bson_iter_key(&it) : "";
    const bool logical = std::strcmp(first, "$and") == 0 || std::strcmp(first, "$or") == 0 ||
                         std::strcmp(first, "$nor") == 0;
    // A logical first key makes the whole condition a query over document elements; an operator
    // such as $gt is instead wrapped as {v: {$gt: 5}}.
    kind_ = first[0] == '$' && !logical ? Operators : Query;
    BsonPtr filter;
    if (kind_ == Query)
      bson_concat(filter.get(), &b);
    else
      bson_append_value(filter.get(), "v", 1, cond);
    matcher_ = std::make_unique<Matcher>(filter.get());
  }

  // Each element is wrapped as the field v of a document. Operators match that wrapper, Query
  // matches the element's own value and skips non-documents, and Equal compares the element with
  // the condition by CompareValues.
  bool Removes(const Node& element) const {
    if (kind_ == Query && element.type != BSON_TYPE_DOCUMENT) return false;
    BsonPtr wrapped;
    AppendNode(wrapped.get(), element, "v", 1);
    if (kind_ == Operators) return matcher_->Matches(wrapped.get());
    bson_iter_t it;
    if (!bson_iter_init_find(&it, wrapped.get(), "v")) return false;
    if (kind_ == Query) return matcher_->MatchesValue(*bson_iter_value(&it));
    return CompareValues(bson_iter_value(&it), cond_) == 0;
  }

 private:
  enum Kind { Equal, Operators, Query };
  const bson_value_t* cond_;
  Kind kind_ = Equal;
  std::unique_ptr<Matcher> matcher_;  // none for Equal
};

// Path of a field an aggregation stage names ("a.b" -> a, b).
std::vector<std::string> StagePath(const std::string& path) {
  if (path.empty()) throw CommandError(40352, "FieldPath cannot be constructed with empty string");
  auto parts = SplitPath(path);
  for (const auto& p : parts) {
    if (p.empty()) throw CommandError(15998, "FieldPath field names may not be empty strings.");
    if (p[0] == '$')
      throw CommandError(16410, "FieldPath field names may not start with '$'. Consider using $getField or $setField.");
  }
  CheckCreateDepth(parts);
  return parts;
}

// Fields of a $set / $addFields stage; an embedded document without operators names fields below.
void ParseSetFields(const bson_value_t* spec, const std::vector<std::string>& prefix, const std::string& stage,
                    std::vector<std::pair<std::vector<std::string>, std::shared_ptr<Expression>>>& out) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, spec->value.v_doc.data, spec->value.v_doc.data_len) || !bson_iter_init(&it, &b))
    throw CommandError(2, "malformed " + stage + " stage");
  while (bson_iter_next(&it)) {
    std::vector<std::string> path = prefix;
    for (auto& p : StagePath(std::string(bson_iter_key(&it), bson_iter_key_len(&it)))) path.push_back(std::move(p));
    const bson_value_t* v = bson_iter_value(&it);
    if (v->value_type == BSON_TYPE_DOCUMENT && !HasOperatorKey(v)) {
      if (v->value.v_doc.data_len <= 5) {
        std::string text;
        for (const auto& p : path) text += (text.empty() ? "" : ".") + p;
        throw CommandError(40180, "an empty object is not a valid value. Found empty object at path " + text);
      }
      ParseSetFields(v, path, stage, out);
      continue;
    }
    out.emplace_back(std::move(path), std::shared_ptr<Expression>(Expression::Parse(v)));
  }
}

// Declared ahead because SetInto and SetPath call each other.
void SetPath(Node& doc, const std::vector<std::string>& parts, size_t i, const ExprResult& v);

// Sets the rest of a path inside n: a document takes it, an array gives it to each element, and
// any other value is replaced by a document (as $addFields does).
void SetInto(Node& n, const std::vector<std::string>& parts, size_t i, const ExprResult& v) {
  if (n.type == BSON_TYPE_ARRAY) {
    for (auto& e : n.kids) SetInto(e, parts, i, v);
    return;
  }
  if (n.type != BSON_TYPE_DOCUMENT) n = DocNode(n.key);
  SetPath(n, parts, i, v);
}

void SetPath(Node& doc, const std::vector<std::string>& parts, size_t i, const ExprResult& v) {
  // Only the first child with that key is found and changed.
  auto it = std::find_if(doc.kids.begin(), doc.kids.end(), [&](const Node& k) { return k.key == parts[i]; });
  if (i + 1 == parts.size()) {
    if (!v) {
      if (it != doc.kids.end()) doc.kids.erase(it);  // a missing value removes the field
    } else if (it != doc.kids.end()) {
      *it = MakeNode(parts[i], v->get());
    } else {
      doc.kids.push_back(MakeNode(parts[i], v->get()));
    }
    return;
  }
  if (it == doc.kids.end()) {
    // A missing value creates nothing on the way; it can only remove a field that exists.
    if (!v) return;
    doc.kids.push_back(DocNode(parts[i]));
    it = doc.kids.end() - 1;
  }
  SetInto(*it, parts, i + 1, v);
}

// Removes a path, from every document of an array on the way.
void UnsetPath(Node& n, const std::vector<std::string>& parts, size_t i) {
  if (n.type == BSON_TYPE_ARRAY) {
    for (auto& e : n.kids) UnsetPath(e, parts, i);
    return;
  }
  if (n.type != BSON_TYPE_DOCUMENT) return;
  auto it = std::find_if(n.kids.begin(), n.kids.end(), [&](const Node& k) { return k.key == parts[i]; });
  if (it == n.kids.end()) return;
  if (i + 1 == parts.size())
    n.kids.erase(it);
  else
    UnsetPath(*it, parts, i + 1);
}

// The value $currentDate writes for its argument: true / false (a date) or {$type: "date" | "timestamp"}.
Value CurrentDate(const std::string& path, const bson_value_t* arg, int64_t now) {
  // One counter for the whole process, so timestamps made in the same second still differ.
  static std::atomic<uint32_t> increment{0};
  bson_value_t v;
  v.value_type = BSON_TYPE_DATE_TIME;
  v.value.v_datetime = now;
  if (arg->value_type == BSON_TYPE_BOOL) return Value(&v);
  if (arg->value_type != BSON_TYPE_DOCUMENT)
    throw CommandError(2, path + ": " + ShellText(arg) +
                              " is not valid type for $currentDate. Please use a boolean ('true') or a $type "
                              "expression ({$type: 'timestamp/date'}).");
  bson_t b;
  bson_iter_t it;
  std::string type;
  if (!bson_init_static(&b, arg->value.v_doc.data, arg->value.v_doc.data_len) || !bson_iter_init(&it, &b))
    throw CommandError(2, "malformed $currentDate");
  while (bson_iter_next(&it)) {
    if (std::strcmp(bson_iter_key(&it), "$type") != 0)
      throw CommandError(2, std::string("Unrecognized $currentDate option: ") + bson_iter_key(&it));
    if (BSON_ITER_HOLDS_UTF8(&it)) type = bson_iter_utf8(&it, nullptr);
    if (type != "date" && type != "timestamp")
      throw CommandError(2, "The '$type' string field is required to be 'date' or 'timestamp': "
                            "{$currentDate: {field : {$type: 'date'}}}");
  }
  if (type.empty())
    throw CommandError(2, "The '$type' string field is required to be 'date' or 'timestamp': "
                          "{$currentDate: {field : {$type: 'date'}}}");
  if (type == "timestamp") {
    v.value_type = BSON_TYPE_TIMESTAMP;
    // The timestamp keeps whole seconds; now is in milliseconds.
    v.value.v_timestamp.timestamp = static_cast<uint32_t>(now / 1000);
    v.value.v_timestamp.increment = ++increment;
  }
  return Value(&v);
}

}  // namespace

// Starts at the top level with an empty path prefix.
void CheckStorable(const bson_t* doc, int code, bool insertStyle) {
  CheckLevel(bson_get_data(doc), doc->len, std::string(), code, insertStyle, true);
}

// Three cases: _id already first gives a copy of the bytes; _id elsewhere is written first and
// skipped once where it stood; no _id gets a new ObjectId in front, with *added set when asked.
std::string WithIdFirst(const bson_t* doc, bool* added) {
  if (added) *added = false;
  bson_iter_t it;
  if (bson_iter_init_find(&it, doc, "_id")) {
    bson_iter_t first;
    bson_iter_init(&first, doc);
    bson_iter_next(&first);
    if (std::strcmp(bson_iter_key(&first), "_id") == 0) return Bytes(doc);
    bson_t out;
    bson_init(&out);
    bson_append_iter(&out, nullptr, 0, &it);
    bson_iter_init(&it, doc);
    bool seen = false;
    while (bson_iter_next(&it)) {
      // Only the first _id is skipped, the one bson_iter_init_find found and wrote first.
      if (!seen && std::strcmp(bson_iter_key(&it), "_id") == 0) {
        seen = true;
        continue;
      }
      bson_append_iter(&out, nullptr, 0, &it);
    }
    std::string s = Bytes(&out);
    bson_destroy(&out);
    return s;
  }
  bson_t out;
  bson_init(&out);
  bson_oid_t oid;
  bson_oid_init(&oid, nullptr);
  bson_append_oid(&out, "_id", 3, &oid);
  bson_concat(&out, doc);
  std::string s = Bytes(&out);
  bson_destroy(&out);
  if (added) *added = true;
  return s;
}

// An array is a pipeline; a document whose first key does not start with $ (or an empty document)
// is a replacement; anything else must be a document of operators.
UpdateSpec::UpdateSpec(const bson_value_t* u, int64_t now) : now_(now) {
  if (u->value_type == BSON_TYPE_ARRAY) {
    pipeline_ = true;
    bson_t b;
    bson_iter_t it;
    if (!bson_init_static(&b, u->value.v_doc.data, u->value.v_doc.data_len) || !bson_iter_init(&it, &b))
      throw CommandError(2, "malformed update pipeline");
    while (bson_iter_next(&it)) ParseStage(bson_iter_value(&it));
    return;
  }
  if (u->value_type != BSON_TYPE_DOCUMENT) throw CommandError(14, "Update argument must be either an object or an array");
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, u->value.v_doc.data, u->value.v_doc.data_len) || !bson_iter_init(&it, &b))
    throw CommandError(2, "malformed update");
  // Only the first key decides the kind; a later key without $ in an operator document fails as an
  // unknown modifier.
  bson_iter_t first = it;
  if (!bson_iter_next(&first) || bson_iter_key(&first)[0] != '$') {
    replacement_ = true;
    replacementDoc_ = ParseNodes(&b);
    return;
  }
  while (bson_iter_next(&it)) {
    std::string op = bson_iter_key(&it);
    Mod::Kind kind;
    if (op == "$set")
      kind = Mod::Set;
    else if (op == "$unset")
      kind = Mod::Unset;
    else if (op == "$inc")
      kind = Mod::Inc;
    else if (op == "$push")
      kind = Mod::Push;
    else if (op == "$pull")
      kind = Mod::Pull;
    else if (op == "$currentDate")
      kind = Mod::Set;  // the time is fixed for the whole command
    else
      throw CommandError(9, "Unknown modifier: " + op +
                                ". Expected a valid update modifier or pipeline-style update specified as an array");
    if (bson_iter_type(&it) != BSON_TYPE_DOCUMENT)
      throw CommandError(9, "Modifiers operate on fields but we found type " +
                                std::string(BsonTypeName(bson_iter_type(&it))) + " instead. For example: {$mod: {<field>: ...}} not {" +
                                op + ": " + ShellText(bson_iter_value(&it)) + "}");
    bson_iter_t f;
    bson_iter_recurse(&it, &f);
    while (bson_iter_next(&f)) {
      Mod m;
      m.kind = kind;
      m.path = bson_iter_key(&f);
      m.parts = SplitPath(m.path);
      for (const auto& p : m.parts) {
        if (p.empty()) {
          if (m.path.empty()) throw CommandError(56, "An empty update path is not valid.");
          throw CommandError(56, "The update path '" + m.path + "' contains an empty field name, which is not allowed.");
        }
        if (p[0] == '$')
          throw CommandError(52, "The dollar ($) prefixed field '" + p + "' in '" + m.path + "' is not valid for storage.");
      }
      // $unset and $pull never create fields, so their depth is not limited here.
      if (kind != Mod::Unset && kind != Mod::Pull) CheckCreateDepth(m.parts);
      // $currentDate becomes a $set of a value computed once, from now_, when the spec is parsed.
      m.value = op == "$currentDate" ? CurrentDate(m.path, bson_iter_value(&f), now_) : Value(bson_iter_value(&f));
      if (kind == Mod::Push && m.value.type() == BSON_TYPE_DOCUMENT && HasOperatorKey(m.value.get()))
        throw CommandError(2, "$push modifiers ($each, $slice, $sort, $position) are not supported by this server");
      if (kind == Mod::Pull) {
        // Built only to check the condition; ApplyMods builds it again for each document.
        PullCondition check(m.value.get());  // a malformed condition fails here
      }
      // Checked at parse time, so a non-numeric $inc fails even when no document matches.
      if (kind == Mod::Inc && !IsNumber(m.value.type()))
        throw CommandError(14, "Cannot increment with non-numeric argument: {" + m.path + ": " +
                                   ShellText(m.value.get()) + "}");
      mods_.push_back(std::move(m));
    }
  }
  // stable_sort keeps the given order of equal paths, which the following check then refuses.
  // Because a path sorts right before the paths it is a prefix of, comparing neighbours finds,
  // e.g., a with a.b in {$set: {a: 1}, $inc: {"a.b": 1}} and throws code 40.
  std::stable_sort(mods_.begin(), mods_.end(), [](const Mod& a, const Mod& b) { return PathLess(a.parts, b.parts); });
  for (size_t i = 0; i + 1 < mods_.size(); ++i) {
    const auto& a = mods_[i].parts;
    const auto& b = mods_[i + 1].parts;
    if (a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin()))
      throw CommandError(40, "Updating the path '" + mods_[i + 1].path + "' would create a conflict at '" +
                                 mods_[i].path + "'");
  }
}

void UpdateSpec::ParseStage(const bson_value_t* stage) {
  if (stage->value_type != BSON_TYPE_DOCUMENT)
    throw CommandError(14, "Each element of the 'pipeline' array must be an object");
  bson_t b;
  bson_iter_t it;
  size_t fields = 0;
  if (!bson_init_static(&b, stage->value.v_doc.data, stage->value.v_doc.data_len) || !bson_iter_init(&it, &b))
    throw CommandError(2, "malformed pipeline stage");
  // A copy of the iterator counts the fields, leaving it on the first one.
  for (bson_iter_t all = it; bson_iter_next(&all);) ++fields;
  if (fields != 1 || !bson_iter_next(&it))
    throw CommandError(40323, "A pipeline stage object must contain exactly one field.");
  const std::string name = bson_iter_key(&it);
  const bson_value_t* arg = bson_iter_value(&it);
  Stage st;
  if (name == "$set" || name == "$addFields") {
    if (arg->value_type != BSON_TYPE_DOCUMENT)
      throw CommandError(40272, name + " stage must be an object, got " + BsonTypeName(arg->value_type));
    if (arg->value.v_doc.data_len <= 5)
      throw CommandError(40177, "Invalid " + name + " :: caused by :: the stage must name at least one field");
    ParseSetFields(arg, {}, name, st.sets);
    // Every ordered pair is compared: a path equal to or a prefix of another fails, e.g. a and a.b
    // give "Path collision at a.b".
    for (size_t i = 0; i < st.sets.size(); ++i) {
      for (size_t j = 0; j < st.sets.size(); ++j) {
        const auto& a = st.sets[i].first;
        const auto& c = st.sets[j].first;
        if (i != j && a.size() <= c.size() && std::equal(a.begin(), a.end(), c.begin())) {
          std::string text;
          for (const auto& p : c) text += (text.empty() ? "" : ".") + p;
          throw CommandError(31250, "Invalid " + name + " :: caused by :: Path collision at " + text);
        }
      }
    }
  } else if (name == "$unset") {
    st.unset = true;
    if (arg->value_type == BSON_TYPE_UTF8) {
      st.unsets.push_back(StagePath(std::string(arg->value.v_utf8.str, arg->value.v_utf8.len)));
    } else if (arg->value_type == BSON_TYPE_ARRAY) {
      bson_t a;
      bson_iter_t e;
      if (bson_init_static(&a, arg->value.v_doc.data, arg->value.v_doc.data_len) && bson_iter_init(&e, &a)) {
        while (bson_iter_next(&e)) {
          if (!BSON_ITER_HOLDS_UTF8(&e))
            throw CommandError(31120, "$unset takes a string or an array containing only string values");
          uint32_t len = 0;
          const char* s = bson_iter_utf8(&e, &len);
          st.unsets.push_back(StagePath(std::string(s, len)));
        }
      }
      // Also reached when the array cannot be read, which then fails the same way.
      if (st.unsets.empty())
        throw CommandError(31119, "$unset takes a string or an array with at least one field");
    } else {
      throw CommandError(31002, "$unset takes a string or an array");
    }
  } else if (name == "$project" || name == "$replaceRoot" || name == "$replaceWith") {
    throw CommandError(2, "the pipeline stage " + name + " is not supported by this server");
  } else {
    static const char* kNotInUpdate[] = {
        "$match", "$group", "$sort", "$limit", "$skip", "$lookup", "$unwind", "$count", "$facet", "$bucket",
        "$bucketAuto", "$sample", "$out", "$merge", "$geoNear", "$graphLookup", "$sortByCount", "$redact",
        "$collStats", "$indexStats", "$currentOp", "$listSessions", "$listLocalSessions", "$planCacheStats",
        "$unionWith", "$setWindowFields", "$densify", "$fill", "$documents", "$changeStream", "$search"};
    for (const char* s : kNotInUpdate)
      if (name == s) throw CommandError(72, name + " is not allowed to be used within an update");
    throw CommandError(40324, "Unrecognized pipeline stage name: '" + name + "'");
  }
  stages_.push_back(std::move(st));
}

void UpdateSpec::ApplyPipeline(std::vector<Node>& kids) const {
  Node root = DocNode(std::string());
  root.kids.swap(kids);
  for (const auto& st : stages_) {
    if (st.unset) {
      for (const auto& parts : st.unsets) UnsetPath(root, parts, 0);
      continue;
    }
    // Every expression of a stage sees the document as the stage received it.
    const std::string bytes = NodesBytes(root.kids);
    bson_t b;
    if (!View(bytes, &b)) throw CommandError(1, "could not build the document");
    const bson_value_t doc = DocValue(&b);
    std::vector<ExprResult> values;
    values.reserve(st.sets.size());
    for (const auto& f : st.sets) values.push_back(f.second->Evaluate(doc, now_));
    // Results are written in the stage's field order after all are computed; a missing result
    // removes the field.
    for (size_t i = 0; i < st.sets.size(); ++i) SetPath(root, st.sets[i].first, 0, values[i]);
  }
  kids.swap(root.kids);
}

// The $set mods[0..n) (in applying order, all sharing their first depth parts) written into a copy
// of one document level: fields they name are replaced where they stand, the others copied as they
// are, missing ones appended in order (as empty documents on the way down). False, with out
// unusable, where the tree has to decide (a path through an array or into a value).
bool UpdateSpec::SetLevel(const uint8_t* data, uint32_t len, const Mod* const* mods, size_t n, size_t depth,
                          bson_t* out) const {
  // Groups of mods by their part at this depth, in the order of their first mod.
  std::vector<std::pair<size_t, size_t>> groups;  // [first, end) in the reordered list
  // Mods sharing their part at this depth are brought together, in the order of each group's first
  // mod, so each field is written once. Example: a.x, b, a.y at depth 0 become a.x, a.y, b with
  // groups [0, 2) and [2, 3).
  std::vector<const Mod*> order;
  order.reserve(n);
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    const size_t first = order.size();
    for (size_t j = i; j < n; ++j) {
      if (!taken[j] && mods[j]->parts[depth] == mods[i]->parts[depth]) {
        taken[j] = true;
        order.push_back(mods[j]);
      }
    }
    groups.emplace_back(first, order.size());
  }
  std::vector<bool> done(groups.size(), false);
  // One group into out under key: the value where the path ends here, else a document below.
  auto write = [&](size_t g, const char* key, int keyLen, const uint8_t* sub, uint32_t subLen) {
    const Mod* m = order[groups[g].first];
    if (m->parts.size() == depth + 1) {
      // Documents and arrays are rebuilt from a node, which writes array keys 0, 1, ...; other
      // values are appended as they are.
      if (m->value.type() == BSON_TYPE_DOCUMENT || m->value.type() == BSON_TYPE_ARRAY) {
        AppendNode(out, ValueNode(m->parts[depth], m->value), key, keyLen);
        return true;
      }
      return bson_append_value(out, key, keyLen, m->value.get());
    }
    bson_t child;
    if (!bson_append_document_begin(out, key, keyLen, &child)) return false;
    const bool ok = SetLevel(sub, subLen, order.data() + groups[g].first, groups[g].second - groups[g].first,
                             depth + 1, &child);
    // The child document is closed even when the level below failed, and that failure is passed
    // up.
    return bson_append_document_end(out, &child) && ok;
  };
  // The empty document used as the existing level below a field that is missing.
  static const uint8_t kEmpty[5] = {5, 0, 0, 0, 0};
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return false;
  while (bson_iter_next(&it)) {
    const char* key = bson_iter_key(&it);
    const uint32_t keyLen = bson_iter_key_len(&it);
    size_t g = 0;
    // done keeps a repeated key in the document from taking a group twice; its later copy is
    // written as it is.
    while (g < groups.size() && (done[g] || order[groups[g].first]->parts[depth].size() != keyLen ||
                                 std::memcmp(order[groups[g].first]->parts[depth].data(), key, keyLen) != 0))
      ++g;
    if (g == groups.size()) {
      if (!bson_append_iter(out, key, static_cast<int>(keyLen), &it)) return false;
      continue;
    }
    done[g] = true;
    const uint8_t* sub = kEmpty;
    uint32_t subLen = sizeof kEmpty;
    if (order[groups[g].first]->parts.size() > depth + 1) {
      // A path going on through an array or a value hands the whole update to the tree.
      if (!BSON_ITER_HOLDS_DOCUMENT(&it)) return false;
      bson_iter_document(&it, &subLen, &sub);
    }
    if (!write(g, key, static_cast<int>(keyLen), sub, subLen)) return false;
  }
  // Groups whose field was not found are appended in group order, each built from an empty level.
  for (size_t g = 0; g < groups.size(); ++g) {
    const std::string& key = order[groups[g].first]->parts[depth];
    if (!done[g] && !write(g, key.data(), static_cast<int>(key.size()), kEmpty, sizeof kEmpty)) return false;
  }
  return true;
}

// Only for updates made of $set alone that do not touch _id or its subfields. A document with an
// array _id or with arrays keyed out of order goes to the tree path.
bool UpdateSpec::SetInPlace(const std::string& doc, std::string& out) const {
  if (replacement_ || pipeline_ || mods_.empty()) return false;
  for (const auto& m : mods_)
    if (m.kind != Mod::Set || m.parts[0] == "_id") return false;
  const auto* data = reinterpret_cast<const uint8_t*>(doc.data());
  bson_t b;
  bson_iter_t id;
  if (!View(doc, &b) || (bson_iter_init_find(&id, &b, "_id") && BSON_ITER_HOLDS_ARRAY(&id))) return false;
  if (!CanonicalArrays(data, static_cast<uint32_t>(doc.size()), false)) return false;
  std::vector<const Mod*> mods;
  mods.reserve(mods_.size());
  for (const auto& m : mods_) mods.push_back(&m);
  bson_t next;
  bson_init(&next);
  const bool ok = SetLevel(data, static_cast<uint32_t>(doc.size()), mods.data(), mods.size(), 0, &next);
  if (ok) out = Bytes(&next);
  bson_destroy(&next);
  return ok;
}

// Mods run in the constructor's sorted order, each on the tree the previous one left.
void UpdateSpec::ApplyMods(std::vector<Node>& kids) const {
  Node root = DocNode(std::string());
  root.kids.swap(kids);
  std::string idText;
  for (const auto& m : mods_) {
    if (m.kind == Mod::Unset) {
      Node* parent = Parent(root, m.parts, false);
      // A missing path makes $unset do nothing.
      if (!parent) continue;
      const std::string& last = m.parts.back();
      if (parent->type == BSON_TYPE_DOCUMENT) {
        auto it = std::find_if(parent->kids.begin(), parent->kids.end(), [&](const Node& n) { return n.key == last; });
        if (it != parent->kids.end()) parent->kids.erase(it);
      } else if (parent->type == BSON_TYPE_ARRAY) {
        size_t idx = 0;
        // An unset array element becomes null, so the following elements keep their indexes.
        if (IsArrayIndex(last, idx) && idx < parent->kids.size()) parent->kids[idx] = NullNode(std::string());
      }
      continue;
    }
    if (m.kind == Mod::Pull) {
      Node* parent = Parent(root, m.parts, false);
      Node* slot = parent ? Child(*parent, m.parts, m.parts.size() - 1, false, true) : nullptr;
      // A missing field makes $pull do nothing; an existing non-array fails.
      if (!slot) continue;
      if (slot->type != BSON_TYPE_ARRAY) throw CommandError(2, "Cannot apply $pull to a non-array value");
      const PullCondition cond(m.value.get());
      std::vector<Node> kept;
      for (auto& element : slot->kids)
        if (!cond.Removes(element)) kept.push_back(std::move(element));
      slot->kids.swap(kept);
      continue;
    }
    Node* parent = Parent(root, m.parts, true);
    // Looked up before creating, so a $push or $inc on a missing field can tell that it made the
    // slot.
    bool existed = Child(*parent, m.parts, m.parts.size() - 1, false, true) != nullptr;
    if (m.kind == Mod::Push) {
      // A slot just created is turned into an empty array and then gets the value; an existing one
      // must already be an array.
      Node* slot = Child(*parent, m.parts, m.parts.size() - 1, true, true);
      if (!existed) {
        slot->type = BSON_TYPE_ARRAY;
        slot->kids.clear();
      } else if (slot->type != BSON_TYPE_ARRAY) {
        throw CommandError(2, "The field '" + m.parts.back() + "' must be an array but is of type " +
                                  BsonTypeName(slot->type) + " in document " + IdText(root.kids));
      }
      slot->kids.push_back(ValueNode(std::string(), m.value));
      continue;
    }
    Node* slot = Child(*parent, m.parts, m.parts.size() - 1, true, true);
    std::string key = slot->key;
    // $inc on a missing field sets it to the increment: {$inc: {n: 5}} on a document without n
    // gives n: 5.
    if (m.kind == Mod::Set || !existed) {
      *slot = ValueNode(key, m.value);
    } else {
      if (!IsNumber(slot->type)) {
        throw CommandError(14, "Cannot apply $inc to a value of non-numeric type. " + IdText(root.kids) +
                                   " has the field '" + m.parts.back() + "' of non-numeric type " + BsonTypeName(slot->type));
      }
      // Type of the sum follows Add's rules, so an int32 field may become int64.
      Value sum = Add(slot->scalar.get(), m.value.get(), IdText(root.kids));
      *slot = ValueNode(key, sum);
    }
  }
  kids.swap(root.kids);
}

std::string UpdateSpec::Apply(const std::string& doc) const {
  std::string next;
  if (SetInPlace(doc, next)) {
    bson_t b;
    // The same storage check as the tree path, with code 52.
    if (View(next, &b)) CheckStorable(&b, 52, false);
    return next;
  }
  std::vector<Node> kids = ParseNodes(reinterpret_cast<const uint8_t*>(doc.data()), static_cast<uint32_t>(doc.size()));
  const Node* oldIdPtr = FindId(kids);
  Node oldId;
  bool hadId = oldIdPtr != nullptr;
  if (hadId) oldId = *oldIdPtr;
  if (replacement_ || pipeline_) {
    // A pipeline's result is applied as a replacement: _id kept when removed, refused when changed.
    std::vector<Node> next = replacementDoc_;
    if (pipeline_) {
      next = kids;
      ApplyPipeline(next);
    }
    const Node* newId = FindId(next);
    if (newId && hadId && !SameNode(*newId, oldId))
      throw CommandError(66, "After applying the update, the (immutable) field '_id' was found to have been altered to _id: " +
                                 NodeText(*newId).substr(7, NodeText(*newId).size() - 9));
    // A result without _id gets the old one back, and IdToFront then puts _id first.
    if (!newId && hadId) next.insert(next.begin(), oldId);
    IdToFront(next);
    kids.swap(next);
  } else {
    ApplyMods(kids);
    const Node* newId = FindId(kids);
    // With mods, removing _id is refused as well as changing it.
    if (hadId && (!newId || !SameNode(*newId, oldId)))
      throw CommandError(66, "Performing an update on the path '_id' would modify the immutable field '_id'");
  }
  CheckId(kids);
  std::string out = NodesBytes(kids);
  bson_t b;
  if (View(out, &b)) CheckStorable(&b, 52, false);
  return out;
}

// Example: filter {"a.b": 1, _id: 7} with {$inc: {n: 1}} gives {_id: 7, a: {b: 1}, n: 1}. A
// replacement instead takes its own document and gets the filter's _id only when it has none.
std::string UpdateSpec::UpsertDocument(const Matcher& filter) const {
  std::vector<Node> kids;
  auto fields = filter.EqualityFields();
  if (replacement_) {
    kids = replacementDoc_;
    if (!FindId(kids)) {
      for (const auto& f : fields)
        if (f.first == "_id") kids.insert(kids.begin(), ValueNode("_id", f.second));
    }
  } else {
    Node root = DocNode(std::string());
    for (const auto& f : fields) {
      auto parts = SplitPath(f.first);
      bool bad = false;
      // Equality paths with an empty part or a part starting with $ are left out of the new
      // document rather than refused.
      for (const auto& p : parts) bad = bad || p.empty() || p[0] == '$';
      if (bad) continue;
      CheckCreateDepth(parts);
      Node* parent = Parent(root, parts, true);
      Node* slot = Child(*parent, parts, parts.size() - 1, true, true);
      *slot = ValueNode(slot->key, f.second);
    }
    kids.swap(root.kids);
    const Node* queryId = FindId(kids);
    Node id;
    bool hadId = queryId != nullptr;
    if (hadId) id = *queryId;
    if (pipeline_) {
      ApplyPipeline(kids);
      const Node* newId = FindId(kids);
      if (hadId && newId && !SameNode(*newId, id))
        throw CommandError(66, "After applying the update, the (immutable) field '_id' was found to have been altered to _id: " +
                                   NodeText(*newId).substr(7, NodeText(*newId).size() - 9));
      if (hadId && !newId) kids.insert(kids.begin(), id);
    } else {
      ApplyMods(kids);
      const Node* newId = FindId(kids);
      if (hadId && (!newId || !SameNode(*newId, id)))
        throw CommandError(66, "Performing an update on the path '_id' would modify the immutable field '_id'");
    }
  }
  IdToFront(kids);
  CheckId(kids);
  std::string bytes = NodesBytes(kids);
  bson_t b;
  if (!View(bytes, &b)) throw CommandError(1, "could not build the upserted document");
  CheckStorable(&b, 52, false);
  // WithIdFirst adds a generated ObjectId when neither the filter nor the update gave an _id.
  return WithIdFirst(&b);
}

}  // namespace minimongod
