#pragma once
// BSON helpers of the stand-in server: owned documents, MongoDB's value order, a mutable
// document tree for updates and projections, and the error type of commands.
#include <bson/bson.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace minimongod {

// A command failure: becomes {ok: 0, errmsg, code, codeName}.
struct CommandError : std::runtime_error {
  CommandError(int c, const std::string& msg) : std::runtime_error(msg), code(c) {}
  int code;
};

// Name MongoDB gives to an error code ("Location<code>" when it is not one we know).
std::string CodeName(int code);

// A stored document: its BSON bytes, shared read-only between the store and open cursors.
using DocPtr = std::shared_ptr<const std::string>;

// Owned heap bson_t.
class BsonPtr {
 public:
  BsonPtr() : b_(bson_new()) {}
  ~BsonPtr() { bson_destroy(b_); }
  BsonPtr(const BsonPtr&) = delete;
  BsonPtr& operator=(const BsonPtr&) = delete;
  bson_t* get() const { return b_; }

 private:
  bson_t* b_;
};
inline std::string Bytes(const bson_t* b) {
  return std::string(reinterpret_cast<const char*>(bson_get_data(b)), b->len);
}

// Read-only view of BSON bytes. False when the bytes are not one BSON document.
inline bool View(const std::string& s, bson_t* b) {
  return bson_init_static(b, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Structure check of a whole document (every nested element, at most maxDepth levels).
bool ValidBson(const uint8_t* data, size_t len, int maxDepth = 200);

// MongoDB's order of values across types (numbers by value, strings byte-wise, documents
// element by element). Returns <0, 0, >0.
int CompareValues(const bson_value_t* a, const bson_value_t* b);
// The type bracket used by comparisons ({$gt: 5} only looks at numbers).
int CanonicalType(bson_type_t t);
inline bool IsNumber(bson_type_t t) {
  return t == BSON_TYPE_INT32 || t == BSON_TYPE_INT64 || t == BSON_TYPE_DOUBLE || t == BSON_TYPE_DECIMAL128;
}
bool ValuesEqual(const bson_value_t* a, const bson_value_t* b);

// Key of a value in the _id index: equal keys exactly when the values compare equal.
std::string IndexKey(const bson_value_t* v);

// A value in the style of the server's messages: 1, "abc", ObjectId('...'), { a: 1 }.
std::string ShellText(const bson_value_t* v);
std::string ShellText(const bson_t* doc);

// Milliseconds since the epoch now (a BSON date's value).
int64_t NowMillis();

// MongoDB's name of a BSON type ("double", "string", "date", "int", "long", ...).
const char* BsonTypeName(bson_type_t t);

// Truthiness of a projection / $exists / flag argument.
bool Truthy(const bson_value_t* v);
// Integer value of a numeric element; false when not a number or not integral.
bool AsInt64(const bson_value_t* v, int64_t& out);

// A borrowed value (pointers into a document that outlives it).
struct ValueRef {
  bson_value_t v;
};

// Owned copy of one value (documents and arrays as their bytes).
class Value {
 public:
  Value() { v_.value_type = BSON_TYPE_NULL; }
  explicit Value(const bson_value_t* src) { bson_value_copy(src, &v_); }
  Value(const Value& o) { bson_value_copy(&o.v_, &v_); }
  Value(Value&& o) noexcept : v_(o.v_) { o.v_.value_type = BSON_TYPE_NULL; }
  Value& operator=(const Value& o) {
    if (this != &o) {
      bson_value_destroy(&v_);
      bson_value_copy(&o.v_, &v_);
    }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      bson_value_destroy(&v_);
      v_ = o.v_;
      o.v_.value_type = BSON_TYPE_NULL;
    }
    return *this;
  }
  ~Value() { bson_value_destroy(&v_); }
  const bson_value_t* get() const { return &v_; }
  bson_type_t type() const { return v_.value_type; }

 private:
  bson_value_t v_{};
};

// A duplicate _id on insert, as a command error: the reply also carries keyPattern and keyValue.
struct DuplicateKeyError : CommandError {
  DuplicateKeyError(const std::string& ns, const bson_value_t* dupId)
      : CommandError(11000, "E11000 duplicate key error collection: " + ns + " index: _id_ dup key: { _id: " +
                                ShellText(dupId) + " }"),
        id(dupId) {}
  Value id;
};

// Mutable document tree: a node is a named element; documents and arrays hold children
// (array children are renamed "0", "1", ... when written).
struct Node {
  std::string key;
  bson_type_t type = BSON_TYPE_NULL;
  std::vector<Node> kids;
  Value scalar;

  bool container() const { return type == BSON_TYPE_DOCUMENT || type == BSON_TYPE_ARRAY; }
};
Node MakeNode(const std::string& key, const bson_value_t* v);
std::vector<Node> ParseNodes(const uint8_t* data, uint32_t len);
inline std::vector<Node> ParseNodes(const bson_t* b) { return ParseNodes(bson_get_data(b), b->len); }
void AppendNode(bson_t* out, const Node& n, const char* key, int keyLen);
void AppendNodes(bson_t* out, const std::vector<Node>& nodes, bool asArray);
std::string NodesBytes(const std::vector<Node>& nodes);

// Path split at dots ("a.b.c" -> a, b, c).
std::vector<std::string> SplitPath(const std::string& path);
bool IsArrayIndex(const std::string& part, size_t& index);

// Appends byte as "\xNN" (small hex digits), the escaped form of a byte not written as it is.
void AppendHexEscape(std::string& out, unsigned char byte);

// Appends text as a string element; a byte that is not part of valid UTF-8 (or is NUL) becomes
// "\xNN", so a reply never carries text a driver cannot decode.
void AppendValidUtf8(bson_t* doc, const char* key, const std::string& text);

}  // namespace minimongod
