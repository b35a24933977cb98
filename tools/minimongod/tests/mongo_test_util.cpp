/*
 * Implements the test helpers over libbson and libmongoc: Json turns Extended JSON text into a
 * bson_t it owns, Client wraps one mongoc_client_t and hands back command replies as raw BSON
 * bytes, and Diff walks an expected and an actual document side by side. libmongoc is set up once,
 * on the first Client, through a function-local static whose destructor cleans up at program exit.
 * Diff and ToJson take either a bson_t or raw bytes; the byte forms only view the string, so it
 * must outlive the view.
 */
#include "mongo_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mmtest {

namespace {

struct MongocLibrary {
  MongocLibrary() { mongoc_init(); }
  ~MongocLibrary() { mongoc_cleanup(); }
};

// The static is built on the first call only, so mongoc_init runs once however many Clients are
// made, and mongoc_cleanup runs when statics are destroyed at exit.
void EnsureMongoc() { static MongocLibrary lib; }

// Views the string's bytes without copying. It fails when they are not one well-formed BSON frame,
// for example an empty string, which is how an empty reply becomes "no reply" in Diff.
bool ViewBytes(const std::string& s, bson_t* b) {
  return bson_init_static(b, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string ValueJson(const bson_value_t* v) {
  bson_t b;
  bson_init(&b);
  bson_append_value(&b, "v", 1, v);
  std::string s = ToJson(&b);
  bson_destroy(&b);
  return s;
}

std::string DiffValue(const bson_value_t* e, const bson_value_t* a, const std::string& path);

// Walks both documents in lockstep, so key order matters: {a, b} against {b, a} fails at the first
// field. Only the first difference is returned, with a dotted path such as
// reply.cursor.firstBatch.0._id, where array elements use their index keys.
std::string DiffDoc(const uint8_t* ed, uint32_t el, const uint8_t* ad, uint32_t al, const std::string& path) {
  bson_t eb, ab;
  bson_iter_t ei, ai;
  if (!bson_init_static(&eb, ed, el) || !bson_init_static(&ab, ad, al) || !bson_iter_init(&ei, &eb) ||
      !bson_iter_init(&ai, &ab))
    return path + ": malformed";
  for (;;) {
    bool he = bson_iter_next(&ei), ha = bson_iter_next(&ai);
    if (!he && !ha) return std::string();
    if (!he) return path + ": unexpected field '" + bson_iter_key(&ai) + "'";
    if (!ha) return path + ": missing field '" + bson_iter_key(&ei) + "'";
    if (std::strcmp(bson_iter_key(&ei), bson_iter_key(&ai)) != 0)
      return path + ": field '" + bson_iter_key(&ai) + "' where '" + bson_iter_key(&ei) + "' was expected";
    std::string d = DiffValue(bson_iter_value(&ei), bson_iter_value(&ai), path + "." + bson_iter_key(&ei));
    if (!d.empty()) return d;
  }
}

std::string DiffValue(const bson_value_t* e, const bson_value_t* a, const std::string& path) {
  // Wildcards are recognised only in expected strings; an actual value "$$any" gets no special
  // treatment.
  if (e->value_type == BSON_TYPE_UTF8) {
    std::string s(e->value.v_utf8.str, e->value.v_utf8.len);
    if (s == "$$any") return std::string();
    if (s == "$$oid") return a->value_type == BSON_TYPE_OID ? std::string() : path + ": not an ObjectId";
    if (s == "$$date") return a->value_type == BSON_TYPE_DATE_TIME ? std::string() : path + ": not a date";
  }
  // Types must match before values are compared, so an expected 1 (int32) against an actual 1.0
  // (double) is reported here.
  if (e->value_type != a->value_type)
    return path + ": expected " + ValueJson(e) + " but got " + ValueJson(a);
  // Documents and arrays recurse, so wildcards work at any depth and the path grows by one key per
  // level.
  if (e->value_type == BSON_TYPE_DOCUMENT || e->value_type == BSON_TYPE_ARRAY)
    return DiffDoc(e->value.v_doc.data, e->value.v_doc.data_len, a->value.v_doc.data, a->value.v_doc.data_len, path);
  // Leaf values of the same type are compared through their canonical JSON text.
  if (ValueJson(e) != ValueJson(a)) return path + ": expected " + ValueJson(e) + " but got " + ValueJson(a);
  return std::string();
}

// libbson reads a "$type" key as part of a legacy binary value: the text carries it as kTypeKey,
// renamed after parsing.
const char kTypeKey[] = "__type__";

// Copies in into out and renames every kTypeKey key back to "$type" at each depth. Subdocuments
// and arrays are rebuilt with begin/end so that their children go through the same rename. An
// input that cannot be iterated leaves out unchanged.
void RenameTypeKeys(const bson_t* in, bson_t* out) {
  bson_iter_t it;
  if (!bson_iter_init(&it, in)) return;
  while (bson_iter_next(&it)) {
    const char* key = std::strcmp(bson_iter_key(&it), kTypeKey) == 0 ? "$type" : bson_iter_key(&it);
    if (BSON_ITER_HOLDS_DOCUMENT(&it) || BSON_ITER_HOLDS_ARRAY(&it)) {
      uint32_t len = 0;
      const uint8_t* data = nullptr;
      bson_t sub, child;
      const bool doc = BSON_ITER_HOLDS_DOCUMENT(&it);
      if (doc)
        bson_iter_document(&it, &len, &data);
      else
        bson_iter_array(&it, &len, &data);
      bson_init_static(&sub, data, len);
      if (doc)
        bson_append_document_begin(out, key, -1, &child);
      else
        bson_append_array_begin(out, key, -1, &child);
      RenameTypeKeys(&sub, &child);
      if (doc)
        bson_append_document_end(out, &child);
      else
        bson_append_array_end(out, &child);
    } else {
      bson_append_value(out, key, -1, bson_iter_value(&it));
    }
  }
}

}  // namespace

Json::Json(const std::string& text) {
  std::string escaped = text;
  // The search restarts at the replaced position; the replacement text holds no "$type", so the
  // loop moves on and ends.
  for (size_t at = 0; (at = escaped.find("\"$type\"", at)) != std::string::npos;)
    escaped.replace(at, 7, std::string("\"") + kTypeKey + "\"");
  bson_error_t err;
  bson_t* parsed =
      bson_new_from_json(reinterpret_cast<const uint8_t*>(escaped.data()), static_cast<ssize_t>(escaped.size()), &err);
  // On a syntax error the test is marked failed but continues with an empty document, so callers
  // still get a valid doc_ to send or compare.
  if (!parsed) {
    ADD_FAILURE() << "bad JSON in test: " << err.message << "\n" << text;
    doc_ = bson_new();
    return;
  }
  doc_ = bson_new();
  RenameTypeKeys(parsed, doc_);
  bson_destroy(parsed);
}

Json::~Json() { bson_destroy(doc_); }

Client::Client(const std::string& uri) {
  EnsureMongoc();
  bson_error_t err;
  mongoc_uri_t* u = mongoc_uri_new_with_error(uri.c_str(), &err);
  if (!u) throw std::runtime_error(std::string("bad uri: ") + err.message);
  client_ = mongoc_client_new_from_uri(u);
  mongoc_uri_destroy(u);
  // Error API version 2 selects libmongoc's newer error domains and codes for failures reported
  // through bson_error_t.
  mongoc_client_set_error_api(client_, MONGOC_ERROR_API_VERSION_2);
}

Client::~Client() { mongoc_client_destroy(client_); }

std::string Client::Command(const std::string& db, const std::string& json, bson_error_t* error) {
  Json cmd(json);
  bson_t reply;
  bson_error_t err;
  // The boolean result is not used: a server-side error shows up as ok 0 inside the reply, and a
  // transport failure leaves reply empty.
  mongoc_client_command_simple(client_, db.c_str(), cmd.get(), nullptr, &reply, &err);
  std::string out(reinterpret_cast<const char*>(bson_get_data(&reply)), reply.len);
  if (error) *error = err;
  bson_destroy(&reply);
  // An empty BSON document is 5 bytes (length plus terminator). That is what is left when the
  // command never reached the server, and it is turned into an empty string, which ViewBytes then
  // refuses.
  if (out.size() == 5) out.clear();
  return out;
}

std::vector<std::string> Client::All(const std::string& db, const std::string& coll) {
  std::vector<std::string> out;
  mongoc_collection_t* c = mongoc_client_get_collection(client_, db.c_str(), coll.c_str());
  bson_t filter = BSON_INITIALIZER;
  mongoc_cursor_t* cur = mongoc_collection_find_with_opts(c, &filter, nullptr, nullptr);
  const bson_t* doc;
  while (mongoc_cursor_next(cur, &doc)) out.push_back(ToJson(doc));
  bson_error_t err;
  // A cursor error fails the test, but the documents read before it are still returned.
  if (mongoc_cursor_error(cur, &err)) ADD_FAILURE() << "find failed: " << err.message;
  mongoc_cursor_destroy(cur);
  mongoc_collection_destroy(c);
  return out;
}

std::string Diff(const std::string& expectedJson, const bson_t* actual) {
  Json e(expectedJson);
  // The path starts at "reply", so mismatches read like "reply.n: expected ... but got ...".
  return DiffDoc(bson_get_data(e.get()), e.get()->len, bson_get_data(actual), actual->len, "reply");
}

std::string Diff(const std::string& expectedJson, const std::string& actualBytes) {
  bson_t b;
  if (!ViewBytes(actualBytes, &b)) return "no reply";
  return Diff(expectedJson, &b);
}

std::string ToJson(const bson_t* doc) {
  size_t len = 0;
  char* s = bson_as_canonical_extended_json(doc, &len);
  std::string out = s ? std::string(s, len) : std::string("<bad bson>");
  bson_free(s);
  return out;
}

std::string ToJson(const std::string& bytes) {
  bson_t b;
  if (!ViewBytes(bytes, &b)) return "<no document>";
  return ToJson(&b);
}

}  // namespace mmtest
