/*
 * Helpers for working on libbson values: checking that raw BSON is well formed up to a nesting
 * limit, ordering and comparing values across types, building index keys and shell-style text, and
 * converting between BSON bytes and an editable tree of Node values. Every comparison first goes
 * through CanonicalType, so values of different types are ordered by type rank, and only values of
 * the same rank reach the per-type code. CompareDocs and CompareValues call each other to walk
 * nested documents. IndexKey reuses the numeric handling of comparison, so equal numbers of
 * different BSON types get the same key. Trees are built by ParseNodes and MakeNode and written
 * back by AppendNodes and AppendNode. AppendValidUtf8 stores text that may contain bad UTF-8 by
 * escaping the bytes it cannot keep.
 */
#include "bsonutil.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace minimongod {

std::string CodeName(int code) {
  // The table is built once on first use and only read after that. A code that is not listed falls
  // back to "Location" followed by its number, so 12345 gives "Location12345".
  static const std::map<int, const char*> names = {
      {1, "InternalError"},
      {2, "BadValue"},
      {4, "NoSuchKey"},
      {6, "HostUnreachable"},
      {7, "HostNotFound"},
      {9, "FailedToParse"},
      {11, "UserNotFound"},
      {13, "Unauthorized"},
      {14, "TypeMismatch"},
      {15, "Overflow"},
      {17, "ProtocolError"},
      {26, "NamespaceNotFound"},
      {28, "PathNotViable"},
      {40, "ConflictingUpdateOperators"},
      {43, "CursorNotFound"},
      {48, "NamespaceExists"},
      {50, "MaxTimeMSExpired"},
      {52, "DollarPrefixedFieldName"},
      {56, "EmptyFieldName"},
      {59, "CommandNotFound"},
      {66, "ImmutableField"},
      {72, "InvalidOptions"},
      {73, "InvalidNamespace"},
      {89, "NetworkTimeout"},
      {91, "ShutdownInProgress"},
      {96, "OperationFailed"},
      {112, "WriteConflict"},
      {168, "InvalidPipelineOperator"},
      {189, "PrimarySteppedDown"},
      {224, "QueryFeatureNotAllowed"},
      {262, "ExceededTimeLimit"},
      {10107, "NotWritablePrimary"},
      {10334, "BSONObjectTooLarge"},
      {11000, "DuplicateKey"},
      {11600, "InterruptedAtShutdown"},
      {11602, "InterruptedDueToReplStateChange"},
      {13435, "NotPrimaryNoSecondaryOk"},
      {13436, "NotPrimaryOrSecondary"},
      {40415, "Location40415"},
      {51024, "Location51024"},
  };
  auto it = names.find(code);
  if (it != names.end()) return it->second;
  return "Location" + std::to_string(code);
}

// ---------------------------------------------------------------- validation

static bool ValidLevel(const uint8_t* data, size_t len, int depth, int maxDepth) {
  // Depth counts from 0 at the top document. With maxDepth 1, a document holding a subdocument
  // passes, but a further level inside that fails when it is checked at depth 2.
  if (depth > maxDepth) return false;
  bson_t b;
  // bson_init_static fails when the length prefix or the trailing zero does not match len, so a
  // truncated buffer is refused before any element is read.
  if (!bson_init_static(&b, data, len)) return false;
  bson_iter_t it;
  if (!bson_iter_init(&it, &b)) return false;
  while (bson_iter_next(&it)) {
    switch (bson_iter_type(&it)) {
      case BSON_TYPE_DOCUMENT:
      case BSON_TYPE_ARRAY: {
        uint32_t l = 0;
        const uint8_t* d = nullptr;
        if (bson_iter_type(&it) == BSON_TYPE_DOCUMENT)
          bson_iter_document(&it, &l, &d);
        else
          bson_iter_array(&it, &l, &d);
        // An embedded document or array is checked by recursing on its own bytes. A null pointer
        // means the iterator could not read it.
        if (!d || !ValidLevel(d, l, depth + 1, maxDepth)) return false;
        break;
      }
      case BSON_TYPE_CODEWSCOPE: {
        uint32_t codeLen = 0, scopeLen = 0;
        const uint8_t* scope = nullptr;
        // Code-with-scope carries a document of its own. That scope is validated like a
        // subdocument and counts as one level of depth.
        if (!bson_iter_codewscope(&it, &codeLen, &scopeLen, &scope) || !scope) return false;
        if (!ValidLevel(scope, scopeLen, depth + 1, maxDepth)) return false;
        break;
      }
      default:
        break;
    }
  }
  // bson_iter_next stops both at the end and on a corrupt element. A nonzero err_off marks the
  // second case, so a document whose elements run past its length fails here.
  return it.err_off == 0;
}

bool ValidBson(const uint8_t* data, size_t len, int maxDepth) {
  return ValidLevel(data, len, 0, maxDepth);
}

// ---------------------------------------------------------------- order

int CanonicalType(bson_type_t t) {
  // These ranks order values of different types. All four numeric types share one rank, and
  // strings and symbols share another, so 5 and 5.0 reach the same-type comparison. Any unlisted
  // type ranks 126, which is above every listed type except MaxKey.
  switch (t) {
    case BSON_TYPE_MINKEY: return -1;
    case BSON_TYPE_UNDEFINED: return 0;
    case BSON_TYPE_NULL: return 5;
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128: return 10;
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL: return 15;
    case BSON_TYPE_DOCUMENT: return 20;
    case BSON_TYPE_ARRAY: return 25;
    case BSON_TYPE_BINARY: return 30;
    case BSON_TYPE_OID: return 35;
    case BSON_TYPE_BOOL: return 40;
    case BSON_TYPE_DATE_TIME: return 45;
    case BSON_TYPE_TIMESTAMP: return 47;
    case BSON_TYPE_REGEX: return 50;
    case BSON_TYPE_DBPOINTER: return 55;
    case BSON_TYPE_CODE: return 60;
    case BSON_TYPE_CODEWSCOPE: return 65;
    case BSON_TYPE_MAXKEY: return 127;
    default: return 126;
  }
}

// Converts any numeric value to long double for mixed comparisons and reports NaN separately.
// Decimal128 goes through its string form, so its precision is whatever strtold keeps. Non-numeric
// types give 0.
static long double NumberOf(const bson_value_t* v, bool& isNan) {
  isNan = false;
  switch (v->value_type) {
    case BSON_TYPE_INT32: return v->value.v_int32;
    case BSON_TYPE_INT64: return static_cast<long double>(v->value.v_int64);
    case BSON_TYPE_DOUBLE:
      isNan = std::isnan(v->value.v_double);
      return v->value.v_double;
    case BSON_TYPE_DECIMAL128: {
      char buf[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&v->value.v_decimal128, buf);
      // A decimal NaN is flagged instead of parsed, so callers never compare it with < or >.
      if (std::strstr(buf, "NaN")) {
        isNan = true;
        return 0;
      }
      return std::strtold(buf, nullptr);
    }
    default: return 0;
  }
}

static int CompareNumbers(const bson_value_t* a, const bson_value_t* b) {
  bool aInt = a->value_type == BSON_TYPE_INT32 || a->value_type == BSON_TYPE_INT64;
  bool bInt = b->value_type == BSON_TYPE_INT32 || b->value_type == BSON_TYPE_INT64;
  // Two integers are compared exactly as int64. This keeps large int64 values that differ by one
  // in the right order even where long double is no wider than double.
  if (aInt && bInt) {
    int64_t x = a->value_type == BSON_TYPE_INT32 ? a->value.v_int32 : a->value.v_int64;
    int64_t y = b->value_type == BSON_TYPE_INT32 ? b->value.v_int32 : b->value.v_int64;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  bool an = false, bn = false;
  long double x = NumberOf(a, an), y = NumberOf(b, bn);
  if (an || bn) return an && bn ? 0 : (an ? -1 : 1);  // NaN sorts below every number
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Compares the common prefix byte by byte, then by length, so "ab" sorts before "abc". Embedded
// zero bytes take part in the comparison.
static int CompareBytes(const char* a, size_t al, const char* b, size_t bl) {
  int c = std::memcmp(a, b, al < bl ? al : bl);
  if (c != 0) return c < 0 ? -1 : 1;
  return al < bl ? -1 : (al > bl ? 1 : 0);
}

// Walks both documents element by element. The first difference decides: type rank first, then
// field name when names is set, then value. When one document runs out first it sorts lower, so {
// a: 1 } is below { a: 1, b: 0 }. If either buffer cannot be opened, the result is 0.
static int CompareDocs(const uint8_t* ad, uint32_t al, const uint8_t* bd, uint32_t bl, bool names) {
  bson_t a, b;
  bson_iter_t ia, ib;
  if (!bson_init_static(&a, ad, al) || !bson_init_static(&b, bd, bl) || !bson_iter_init(&ia, &a) ||
      !bson_iter_init(&ib, &b))
    return 0;
  for (;;) {
    bool ha = bson_iter_next(&ia), hb = bson_iter_next(&ib);
    if (!ha || !hb) return ha == hb ? 0 : (ha ? 1 : -1);
    int ta = CanonicalType(bson_iter_type(&ia)), tb = CanonicalType(bson_iter_type(&ib));
    if (ta != tb) return ta < tb ? -1 : 1;
    if (names) {
      int c = std::strcmp(bson_iter_key(&ia), bson_iter_key(&ib));
      if (c != 0) return c < 0 ? -1 : 1;
    }
    int c = CompareValues(bson_iter_value(&ia), bson_iter_value(&ib));
    if (c != 0) return c;
  }
}

// Values of the same rank may still have different BSON types. The number and string cases read
// each side by its own type, so an int32 against a double, or a symbol against a string, is
// handled.
int CompareValues(const bson_value_t* a, const bson_value_t* b) {
  int ta = CanonicalType(a->value_type), tb = CanonicalType(b->value_type);
  if (ta != tb) return ta < tb ? -1 : 1;
  switch (a->value_type) {
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128: return CompareNumbers(a, b);
    case BSON_TYPE_UTF8:
    case BSON_TYPE_SYMBOL: {
      const char* as = a->value_type == BSON_TYPE_UTF8 ? a->value.v_utf8.str : a->value.v_symbol.symbol;
      size_t al = a->value_type == BSON_TYPE_UTF8 ? a->value.v_utf8.len : a->value.v_symbol.len;
      const char* bs = b->value_type == BSON_TYPE_UTF8 ? b->value.v_utf8.str : b->value.v_symbol.symbol;
      size_t bl = b->value_type == BSON_TYPE_UTF8 ? b->value.v_utf8.len : b->value.v_symbol.len;
      return CompareBytes(as, al, bs, bl);
    }
    case BSON_TYPE_DOCUMENT:
    case BSON_TYPE_ARRAY:
      // Arrays compare like documents keyed by their indexes, so [1, 2] and [1, 3] differ at the
      // second element.
      return CompareDocs(a->value.v_doc.data, a->value.v_doc.data_len, b->value.v_doc.data,
                         b->value.v_doc.data_len, true);
    case BSON_TYPE_BINARY: {
      // Binary values order by length first, then by subtype, and only then by content. A shorter
      // value therefore sorts lower whatever its bytes.
      if (a->value.v_binary.data_len != b->value.v_binary.data_len)
        return a->value.v_binary.data_len < b->value.v_binary.data_len ? -1 : 1;
      if (a->value.v_binary.subtype != b->value.v_binary.subtype)
        return a->value.v_binary.subtype < b->value.v_binary.subtype ? -1 : 1;
      return CompareBytes(reinterpret_cast<const char*>(a->value.v_binary.data), a->value.v_binary.data_len,
                          reinterpret_cast<const char*>(b->value.v_binary.data), b->value.v_binary.data_len);
    }
    case BSON_TYPE_OID: {
      int c = std::memcmp(a->value.v_oid.bytes, b->value.v_oid.bytes, 12);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // false sorts before true.
    case BSON_TYPE_BOOL: return (a->value.v_bool ? 1 : 0) - (b->value.v_bool ? 1 : 0);
    case BSON_TYPE_DATE_TIME:
      return a->value.v_datetime < b->value.v_datetime ? -1 : (a->value.v_datetime > b->value.v_datetime ? 1 : 0);
    case BSON_TYPE_TIMESTAMP: {
      // Seconds go into the high 32 bits and the increment into the low 32 bits, so one unsigned
      // comparison orders by seconds, then by increment.
      uint64_t x = (uint64_t(a->value.v_timestamp.timestamp) << 32) | a->value.v_timestamp.increment;
      uint64_t y = (uint64_t(b->value.v_timestamp.timestamp) << 32) | b->value.v_timestamp.increment;
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    case BSON_TYPE_REGEX: {
      int c = std::strcmp(a->value.v_regex.regex, b->value.v_regex.regex);
      if (c == 0) c = std::strcmp(a->value.v_regex.options, b->value.v_regex.options);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case BSON_TYPE_DBPOINTER: {
      int c = CompareBytes(a->value.v_dbpointer.collection, a->value.v_dbpointer.collection_len,
                           b->value.v_dbpointer.collection, b->value.v_dbpointer.collection_len);
      if (c == 0) c = std::memcmp(a->value.v_dbpointer.oid.bytes, b->value.v_dbpointer.oid.bytes, 12);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case BSON_TYPE_CODE:
      return CompareBytes(a->value.v_code.code, a->value.v_code.code_len, b->value.v_code.code,
                          b->value.v_code.code_len);
    case BSON_TYPE_CODEWSCOPE: {
      int c = CompareBytes(a->value.v_codewscope.code, a->value.v_codewscope.code_len, b->value.v_codewscope.code,
                           b->value.v_codewscope.code_len);
      if (c != 0) return c;
      return CompareDocs(a->value.v_codewscope.scope_data, a->value.v_codewscope.scope_len,
                         b->value.v_codewscope.scope_data, b->value.v_codewscope.scope_len, true);
    }
    // MinKey, MaxKey, null, undefined and unlisted types carry no compared payload, so two values
    // of one such type always compare equal.
    default: return 0;
  }
}

// Equality means equal in the ordering, so int32 1, int64 1 and double 1.0 are all equal.
bool ValuesEqual(const bson_value_t* a, const bson_value_t* b) { return CompareValues(a, b) == 0; }

// ---------------------------------------------------------------- index keys and texts

static std::string ElementBytes(const bson_value_t* v) {
  // Encodes the value as the only element of a document under an empty key. The resulting bytes
  // capture both the type and the content.
  bson_t b;
  bson_init(&b);
  bson_append_value(&b, "", 0, v);
  std::string s = Bytes(&b);
  bson_destroy(&b);
  return s;
}

static std::string NumberKey(const bson_value_t* v) {
  int64_t i = 0;
  // Any number with an exact int64 value keys as N plus that value; this includes the double 3.0
  // and a decimal 3, which both key as N3. Other numbers key as D plus 21 significant digits, and
  // NaN keys as NaN.
  if (AsInt64(v, i)) return "N" + std::to_string(i);
  bool nan = false;
  long double d = NumberOf(v, nan);
  if (nan) return "NaN";
  char buf[64];
  std::snprintf(buf, sizeof buf, "D%.21Lg", d);
  return buf;
}

std::string IndexKey(const bson_value_t* v) {
  switch (v->value_type) {
    case BSON_TYPE_INT32:
    case BSON_TYPE_INT64:
    case BSON_TYPE_DOUBLE:
    case BSON_TYPE_DECIMAL128: return NumberKey(v);
    // Strings and symbols both key with S, matching their shared comparison rank. Using the
    // explicit length keeps embedded zero bytes in the key.
    case BSON_TYPE_UTF8: return "S" + std::string(v->value.v_utf8.str, v->value.v_utf8.len);
    case BSON_TYPE_SYMBOL: return "S" + std::string(v->value.v_symbol.symbol, v->value.v_symbol.len);
    case BSON_TYPE_OID: return "O" + std::string(reinterpret_cast<const char*>(v->value.v_oid.bytes), 12);
    case BSON_TYPE_NULL:
    // null and undefined share the key Z.
    case BSON_TYPE_UNDEFINED: return "Z";
    // Every other type keys as T, followed by its comparison rank and its encoded element from
    // ElementBytes.
    default: return "T" + std::to_string(CanonicalType(v->value_type)) + ElementBytes(v);
  }
}

// Writes s as a double-quoted string. Quotes and backslashes are backslash-escaped, and bytes
// below 0x20 become \xNN. Bytes from 0x80 up pass through unchanged.
static void QuoteTo(std::string& out, const char* s, size_t n) {
  out += '"';
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      AppendHexEscape(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  out += '"';
}

static void DocText(std::string& out, const uint8_t* data, uint32_t len, bool array);

// Writes one value in a shell-like notation. Types without a case here, such as symbol or code,
// are written as ?.
static void ValueText(std::string& out, const bson_value_t* v) {
  char buf[64];
  switch (v->value_type) {
    case BSON_TYPE_INT32: out += std::to_string(v->value.v_int32); break;
    case BSON_TYPE_INT64: out += std::to_string(v->value.v_int64); break;
    case BSON_TYPE_DOUBLE:
      std::snprintf(buf, sizeof buf, "%.17g", v->value.v_double);
      out += buf;
      // %.17g prints 3.0 as 3, so .0 is added to keep it recognisable as a double. Output that
      // already holds a point or an exponent, or is nan or inf (both contain n), is left as
      // printed.
      if (!std::strpbrk(buf, ".eEn")) out += ".0";
      break;
    case BSON_TYPE_DECIMAL128: {
      char d[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&v->value.v_decimal128, d);
      out += "NumberDecimal('";
      out += d;
      out += "')";
      break;
    }
    case BSON_TYPE_UTF8: QuoteTo(out, v->value.v_utf8.str, v->value.v_utf8.len); break;
    case BSON_TYPE_OID: {
      char hex[25];
      bson_oid_to_string(&v->value.v_oid, hex);
      out += "ObjectId('";
      out += hex;
      out += "')";
      break;
    }
    case BSON_TYPE_BOOL: out += v->value.v_bool ? "true" : "false"; break;
    case BSON_TYPE_NULL: out += "null"; break;
    case BSON_TYPE_UNDEFINED: out += "undefined"; break;
    // Dates are printed as their signed milliseconds since the epoch.
    case BSON_TYPE_DATE_TIME: out += "new Date(" + std::to_string(v->value.v_datetime) + ")"; break;
    case BSON_TYPE_TIMESTAMP:
      out += "Timestamp(" + std::to_string(v->value.v_timestamp.timestamp) + ", " +
             std::to_string(v->value.v_timestamp.increment) + ")";
      break;
    case BSON_TYPE_REGEX:
      out += "/";
      out += v->value.v_regex.regex;
      out += "/";
      out += v->value.v_regex.options;
      break;
    case BSON_TYPE_DOCUMENT: DocText(out, v->value.v_doc.data, v->value.v_doc.data_len, false); break;
    case BSON_TYPE_ARRAY: DocText(out, v->value.v_doc.data, v->value.v_doc.data_len, true); break;
    // Binary content itself is not printed, only its subtype and length, as in BinData(0, 16
    // bytes).
    case BSON_TYPE_BINARY:
      out += "BinData(" + std::to_string(v->value.v_binary.subtype) + ", " +
             std::to_string(v->value.v_binary.data_len) + " bytes)";
      break;
    case BSON_TYPE_MINKEY: out += "MinKey"; break;
    case BSON_TYPE_MAXKEY: out += "MaxKey"; break;
    default: out += "?"; break;
  }
}

// Field names are written unquoted. An empty document gives {}, a nonempty one gives { a: 1, b:
// "x" }, and a buffer that cannot be opened gives ?.
static void DocText(std::string& out, const uint8_t* data, uint32_t len, bool array) {
  bson_t b;
  bson_iter_t it;
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) {
    out += "?";
    return;
  }
  out += array ? "[" : "{";
  bool first = true;
  while (bson_iter_next(&it)) {
    out += first ? " " : ", ";
    first = false;
    if (!array) {
      out += bson_iter_key(&it);
      out += ": ";
    }
    ValueText(out, bson_iter_value(&it));
  }
  out += first ? (array ? "]" : "}") : (array ? " ]" : " }");
}

std::string ShellText(const bson_value_t* v) {
  std::string s;
  ValueText(s, v);
  return s;
}

std::string ShellText(const bson_t* doc) {
  std::string s;
  // doc->len covers the whole document, so the text is built from its top-level fields.
  DocText(s, bson_get_data(doc), doc->len, false);
  return s;
}

// Uses wall-clock time, so the result can move backwards if the system clock is set back.
int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Returns lower-case type names, for example long for int64, javascript for code, and unknown for
// an unlisted type.
const char* BsonTypeName(bson_type_t t) {
  switch (t) {
    case BSON_TYPE_DOUBLE: return "double";
    case BSON_TYPE_UTF8: return "string";
    case BSON_TYPE_DOCUMENT: return "object";
    case BSON_TYPE_ARRAY: return "array";
    case BSON_TYPE_BINARY: return "binData";
    case BSON_TYPE_UNDEFINED: return "undefined";
    case BSON_TYPE_OID: return "objectId";
    case BSON_TYPE_BOOL: return "bool";
    case BSON_TYPE_DATE_TIME: return "date";
    case BSON_TYPE_NULL: return "null";
    case BSON_TYPE_REGEX: return "regex";
    case BSON_TYPE_DBPOINTER: return "dbPointer";
    case BSON_TYPE_CODE: return "javascript";
    case BSON_TYPE_SYMBOL: return "symbol";
    case BSON_TYPE_CODEWSCOPE: return "javascriptWithScope";
    case BSON_TYPE_INT32: return "int";
    case BSON_TYPE_TIMESTAMP: return "timestamp";
    case BSON_TYPE_INT64: return "long";
    case BSON_TYPE_DECIMAL128: return "decimal";
    case BSON_TYPE_MINKEY: return "minKey";
    case BSON_TYPE_MAXKEY: return "maxKey";
    default: return "unknown";
  }
}

// Only false, zero numbers, null and undefined count as false. Every other value is true,
// including an empty string or an empty document. A double NaN is true because NaN != 0.0, and a
// decimal NaN is made true explicitly to match.
bool Truthy(const bson_value_t* v) {
  switch (v->value_type) {
    case BSON_TYPE_BOOL: return v->value.v_bool;
    case BSON_TYPE_INT32: return v->value.v_int32 != 0;
    case BSON_TYPE_INT64: return v->value.v_int64 != 0;
    case BSON_TYPE_DOUBLE: return v->value.v_double != 0.0;
    case BSON_TYPE_DECIMAL128: {
      bool nan = false;
      return NumberOf(v, nan) != 0 || nan;
    }
    case BSON_TYPE_NULL:
    case BSON_TYPE_UNDEFINED: return false;
    default: return true;
  }
}

bool AsInt64(const bson_value_t* v, int64_t& out) {
  switch (v->value_type) {
    case BSON_TYPE_INT32: out = v->value.v_int32; return true;
    case BSON_TYPE_INT64: out = v->value.v_int64; return true;
    case BSON_TYPE_DOUBLE: {
      double d = v->value.v_double;
      // Only finite whole doubles in the range from -2^63 up to but not including 2^63 convert;
      // both bounds are exact doubles. So 2.5, 1e19 and infinity return false, and -2^63 converts.
      if (!std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return false;
      out = static_cast<int64_t>(d);
      return true;
    }
    case BSON_TYPE_DECIMAL128: {
      bool nan = false;
      long double d = NumberOf(v, nan);
      // The same checks are applied to the decimal's long double value, so a whole decimal such as
      // 7.00 converts to 7.
      if (nan || !std::isfinite(d) || d != std::floor(d) || d < -9223372036854775808.0L ||
          d >= 9223372036854775808.0L)
        return false;
      out = static_cast<int64_t>(d);
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------- document tree

Node MakeNode(const std::string& key, const bson_value_t* v) {
  // Containers get their children parsed recursively from the embedded bytes. Any other value is
  // kept in scalar.
  Node n;
  n.key = key;
  n.type = v->value_type;
  if (n.container())
    n.kids = ParseNodes(v->value.v_doc.data, v->value.v_doc.data_len);
  else
    n.scalar = Value(v);
  return n;
}

std::vector<Node> ParseNodes(const uint8_t* data, uint32_t len) {
  std::vector<Node> out;
  bson_t b;
  bson_iter_t it;
  // Bytes that cannot be opened give an empty list.
  if (!bson_init_static(&b, data, len) || !bson_iter_init(&it, &b)) return out;
  while (bson_iter_next(&it)) out.push_back(MakeNode(std::string(bson_iter_key(&it), bson_iter_key_len(&it)), bson_iter_value(&it)));
  return out;
}

void AppendNode(bson_t* out, const Node& n, const char* key, int keyLen) {
  // Documents and arrays are rebuilt from their children between the begin and end calls. Every
  // other type is appended from its scalar value.
  if (n.type == BSON_TYPE_DOCUMENT) {
    bson_t child;
    bson_append_document_begin(out, key, keyLen, &child);
    AppendNodes(&child, n.kids, false);
    bson_append_document_end(out, &child);
  } else if (n.type == BSON_TYPE_ARRAY) {
    bson_t child;
    bson_append_array_begin(out, key, keyLen, &child);
    AppendNodes(&child, n.kids, true);
    bson_append_array_end(out, &child);
  } else {
    bson_append_value(out, key, keyLen, n.scalar.get());
  }
}

void AppendNodes(bson_t* out, const std::vector<Node>& nodes, bool asArray) {
  // Array elements are keyed by position (0, 1, 2 and so on), and their stored keys are ignored.
  // An array that lost or gained elements is therefore still written with consecutive indexes.
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (asArray) {
      char buf[16];
      const char* key = nullptr;
      // bson_uint32_to_string points key at either buf or a prebuilt string, and returns the key's
      // length.
      size_t len = bson_uint32_to_string(static_cast<uint32_t>(i), &key, buf, sizeof buf);
      AppendNode(out, nodes[i], key, static_cast<int>(len));
    } else {
      AppendNode(out, nodes[i], nodes[i].key.data(), static_cast<int>(nodes[i].key.size()));
    }
  }
}

std::string NodesBytes(const std::vector<Node>& nodes) {
  bson_t b;
  bson_init(&b);
  AppendNodes(&b, nodes, false);
  std::string s = Bytes(&b);
  bson_destroy(&b);
  return s;
}

// Splits on every dot and keeps empty parts. For example, a.b gives a and b, a..b gives a, an
// empty part and b, and an empty path gives one empty part.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    if (dot == std::string::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
}

bool IsArrayIndex(const std::string& part, size_t& index) {
  // Accepts 1 to 9 decimal digits with no leading zero, so 0 and 12 pass but 012, -1 and 1a do
  // not. The nine-digit limit keeps v below 10^9, so it cannot overflow.
  if (part.empty() || part.size() > 9) return false;
  if (part.size() > 1 && part[0] == '0') return false;
  size_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  index = v;
  return true;
}

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when there is none.
static size_t Utf8SequenceAt(const unsigned char* p, size_t n) {
  // A zero byte counts as invalid here, so AppendValidUtf8 escapes NUL rather than copying it.
  const unsigned char b = p[0];
  if (b > 0 && b < 0x80) return 1;
  size_t len = 0;
  uint32_t cp = 0;
  // Lead bytes 0x80 to 0xC1 and any byte above 0xF4 are refused at once, since none of them can
  // start a valid shortest-form sequence.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong three- and four-byte forms, UTF-16 surrogates and code points above 0x10FFFF.
  // For example, E0 80 80 decodes to 0 and is refused.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

// Writes \x followed by two lower-case hex digits, so byte 0xFF becomes \xff.
void AppendHexEscape(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Copies each valid UTF-8 sequence unchanged and replaces every other byte with its \xNN text, so
// the stored string is always valid UTF-8. For example, a, byte 0xFF, b is stored as the six
// characters a\xffb.
void AppendValidUtf8(bson_t* doc, const char* key, const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t len = Utf8SequenceAt(p + i, text.size() - i);
    if (len) {
      out.append(text, i, len);
      i += len;
      continue;
    }
    AppendHexEscape(out, p[i]);
    ++i;
  }
  bson_append_utf8(doc, key, -1, out.data(), static_cast<int>(out.size()));
}

}  // namespace minimongod
