/*
 * Converts between libbson's bson_t buffers and Poco MongoDB Document and Element trees, both
 * ways. Reading walks a bson_iter_t one element at a time, builds a ConcreteElement for each BSON
 * type, and recurses into documents, arrays and code scopes. Writing switches on each element's
 * type code and appends it to a bson_t, recursing the same way. Types the Poco classes lack
 * (undefined, symbol, dbpointer, code with scope, decimal128, min/max key, out-of-range dates) are
 * held as Bson* value structs. Corrupt input and an element class that does not match its type
 * both throw Poco::DataFormatException.
 */
#include "dbaccess/bsonconvert.h"

#include <limits>

#include <Poco/MongoDB/Binary.h>
#include <Poco/MongoDB/JavaScriptCode.h>
#include <Poco/MongoDB/ObjectId.h>
#include <Poco/MongoDB/RegularExpression.h>
#include <Poco/Timestamp.h>

namespace DBACCESS {

using Poco::MongoDB::Array;
using Poco::MongoDB::BSONTimestamp;
using Poco::MongoDB::ConcreteElement;
using Poco::MongoDB::Document;
using Poco::MongoDB::Element;
using Poco::MongoDB::NullValue;

namespace {

// Reaches the protected element list of a document.
struct ElementAccess : Document {
    // The element list is protected in Document, but a derived struct may form the member pointer
    // &ElementAccess::_elements and apply it to any Document. This gives read access to the list
    // without copying it.
    static const Poco::MongoDB::ElementSet& Of(const Document& d) { return d.*(&ElementAccess::_elements); }
};

template <class T>
Element::Ptr Make(const std::string& name, const T& v) {
    // Wraps a copy of v in a new element that carries the given name.
    return new ConcreteElement<T>(name, v);
}

std::string OidHex(const bson_oid_t* oid) {
    // bson_oid_to_string writes 24 hex digits plus a terminating NUL, hence 25 bytes. Only the 24
    // digits are kept.
    char hex[25];
    bson_oid_to_string(oid, hex);
    return std::string(hex, 24);
}

bson_oid_t OidFromHex(const std::string& hex) {
    // Any text that is not exactly 24 hex digits is refused here, so bson_oid_init_from_string
    // only ever sees a valid text.
    if (!bson_oid_is_valid(hex.c_str(), hex.size()) || hex.size() != 24)
        throw Poco::DataFormatException("invalid ObjectId", hex);
    bson_oid_t oid;
    bson_oid_init_from_string(&oid, hex.c_str());
    return oid;
}

void ReadInto(bson_iter_t* it, Document& out);

// Enters the current document or array value. An array becomes a Poco Array so that ReadElement
// can cast it to Array::Ptr. Throws if the value cannot be entered.
Document::Ptr ReadChild(bson_iter_t* it, bool array) {
    bson_iter_t child;
    if (!bson_iter_recurse(it, &child)) throw Poco::DataFormatException("corrupt embedded document");
    Document::Ptr d = array ? new Array() : new Document();
    ReadInto(&child, *d);
    return d;
}

// Builds the element under the iterator, under its own key. A type code outside the cases below
// throws, with the code as text.
Element::Ptr ReadElement(bson_iter_t* it) {
    const std::string name(bson_iter_key(it), bson_iter_key_len(it));
    switch (bson_iter_type(it)) {
    case BSON_TYPE_DOUBLE:
        return Make<double>(name, bson_iter_double(it));
    case BSON_TYPE_UTF8: {
        uint32_t len = 0;
        const char* s = bson_iter_utf8(it, &len);
        // Uses the returned length rather than the NUL, so strings that contain NUL bytes are kept
        // whole.
        return Make<std::string>(name, std::string(s, len));
    }
    case BSON_TYPE_DOCUMENT:
        return Make<Document::Ptr>(name, ReadChild(it, false));
    case BSON_TYPE_ARRAY: {
        Document::Ptr d = ReadChild(it, true);
        return Make<Array::Ptr>(name, d.cast<Array>());
    }
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_binary(it, &subtype, &len, &data);
        Poco::MongoDB::Binary::Ptr b =
            new Poco::MongoDB::Binary(data, static_cast<Poco::Int32>(len), static_cast<unsigned char>(subtype));
        return Make<Poco::MongoDB::Binary::Ptr>(name, b);
    }
    case BSON_TYPE_UNDEFINED:
        return Make<BsonUndefined>(name, BsonUndefined{});
    case BSON_TYPE_OID: {
        Poco::MongoDB::ObjectId::Ptr oid = new Poco::MongoDB::ObjectId(OidHex(bson_iter_oid(it)));
        return Make<Poco::MongoDB::ObjectId::Ptr>(name, oid);
    }
    case BSON_TYPE_BOOL:
        return Make<bool>(name, bson_iter_bool(it));
    case BSON_TYPE_DATE_TIME:
        // MakeDateTime chooses Poco::Timestamp or BsonDateTime, depending on whether the
        // milliseconds fit in microseconds.
        return MakeDateTime(name, bson_iter_date_time(it));
    case BSON_TYPE_NULL:
        return Make<NullValue>(name, NullValue());
    case BSON_TYPE_REGEX: {
        const char* options = nullptr;
        const char* pattern = bson_iter_regex(it, &options);
        Poco::MongoDB::RegularExpression::Ptr r =
            new Poco::MongoDB::RegularExpression(pattern ? pattern : "", options ? options : "");
        return Make<Poco::MongoDB::RegularExpression::Ptr>(name, r);
    }
    case BSON_TYPE_DBPOINTER: {
        uint32_t len = 0;
        const char* coll = nullptr;
        const bson_oid_t* oid = nullptr;
        bson_iter_dbpointer(it, &len, &coll, &oid);
        // Keeps the collection name and the id as hex text; writing parses the hex back through
        // OidFromHex.
        return Make<BsonDBPointer>(name, BsonDBPointer{std::string(coll, len), OidHex(oid)});
    }
    case BSON_TYPE_CODE: {
        uint32_t len = 0;
        const char* code = bson_iter_code(it, &len);
        Poco::MongoDB::JavaScriptCode::Ptr c = new Poco::MongoDB::JavaScriptCode();
        c->setCode(std::string(code, len));
        return Make<Poco::MongoDB::JavaScriptCode::Ptr>(name, c);
    }
    case BSON_TYPE_SYMBOL: {
        uint32_t len = 0;
        const char* s = bson_iter_symbol(it, &len);
        return Make<BsonSymbol>(name, BsonSymbol{std::string(s, len)});
    }
    case BSON_TYPE_CODEWSCOPE: {
        uint32_t len = 0, scopeLen = 0;
        const uint8_t* scopeData = nullptr;
        const char* code = bson_iter_codewscope(it, &len, &scopeLen, &scopeData);
        bson_t scope;
        // The static bson_t only borrows the scope bytes. BsonToDocument then builds an
        // independent Document from them.
        if (!bson_init_static(&scope, scopeData, scopeLen)) throw Poco::DataFormatException("corrupt code scope");
        return Make<BsonCodeWScope>(name, BsonCodeWScope{std::string(code, len), BsonToDocument(&scope)});
    }
    case BSON_TYPE_INT32:
        return Make<Poco::Int32>(name, bson_iter_int32(it));
    case BSON_TYPE_TIMESTAMP: {
        uint32_t t = 0, i = 0;
        bson_iter_timestamp(it, &t, &i);
        BSONTimestamp ts;
        // The seconds part becomes a Poco::Timestamp. The increment is stored as Int32 and cast
        // back to uint32_t when written.
        ts.ts = Poco::Timestamp::fromEpochTime(static_cast<std::time_t>(t));
        ts.inc = static_cast<Poco::Int32>(i);
        return Make<BSONTimestamp>(name, ts);
    }
    case BSON_TYPE_INT64:
        return Make<Poco::Int64>(name, bson_iter_int64(it));
    case BSON_TYPE_DECIMAL128: {
        bson_decimal128_t d;
        bson_iter_decimal128(it, &d);
        BsonDecimal128 v;
        v.high = d.high;
        v.low = d.low;
        return Make<BsonDecimal128>(name, v);
    }
    case BSON_TYPE_MAXKEY:
        return Make<BsonMaxKey>(name, BsonMaxKey{});
    case BSON_TYPE_MINKEY:
        return Make<BsonMinKey>(name, BsonMinKey{});
    default:
        throw Poco::DataFormatException("unknown BSON type", std::to_string(int(bson_iter_type(it))));
    }
}

// A nonzero err_off means the iteration stopped on bad bytes, not at the end. Without this check,
// a truncated document would read as a shorter valid one.
void ReadInto(bson_iter_t* it, Document& out) {
    while (bson_iter_next(it)) out.addElement(ReadElement(it));
    if (it->err_off != 0) throw Poco::DataFormatException("corrupt BSON document");
}

template <class T>
T ValueOf(const Element& e) {
    // Checks that the element's class really matches its type code before reading the value. A
    // mismatch throws with the element's name.
    const auto* c = dynamic_cast<const ConcreteElement<T>*>(&e);
    if (!c) throw Poco::DataFormatException("element class does not match its BSON type", e.name());
    return c->value();
}

// Writes e under the given key, which may differ from e's own name; CloneElement relies on this.
// BSON keys end at a NUL, so a key containing one is refused.
void AppendElement(bson_t* out, const std::string& key, const Element& e) {
    if (key.find('\0') != std::string::npos) throw Poco::DataFormatException("element name holds a NUL");
    const int klen = static_cast<int>(key.size());
    const char* k = key.c_str();
    bool ok = true;
    switch (e.type()) {
    case BSON_TYPE_DOUBLE:
        ok = bson_append_double(out, k, klen, ValueOf<double>(e));
        break;
    case BSON_TYPE_UTF8: {
        const std::string s = ValueOf<std::string>(e);
        ok = bson_append_utf8(out, k, klen, s.data(), static_cast<int>(s.size()));
        break;
    }
    case BSON_TYPE_DOCUMENT: {
        Document::Ptr d = ValueOf<Document::Ptr>(e);
        bson_t child;
        ok = bson_append_document_begin(out, k, klen, &child);
        // A null Document::Ptr is written as an empty document. The end call runs only if begin
        // succeeded.
        if (ok && !d.isNull()) DocumentToBson(*d, &child);
        ok = ok && bson_append_document_end(out, &child);
        break;
    }
    case BSON_TYPE_ARRAY: {
        Array::Ptr a = ValueOf<Array::Ptr>(e);
        bson_t child;
        ok = bson_append_array_begin(out, k, klen, &child);
        if (ok && !a.isNull()) DocumentToBson(*a, &child);
        ok = ok && bson_append_array_end(out, &child);
        break;
    }
    case BSON_TYPE_BINARY: {
        Poco::MongoDB::Binary::Ptr b = ValueOf<Poco::MongoDB::Binary::Ptr>(e);
        if (b.isNull()) throw Poco::DataFormatException("empty binary element", key);
        ok = bson_append_binary(out, k, klen, static_cast<bson_subtype_t>(b->subtype()), b->buffer().begin(),
                                static_cast<uint32_t>(b->buffer().size()));
        break;
    }
    case BSON_TYPE_UNDEFINED:
        // For types with no value, ValueOf only checks the element class.
        ValueOf<BsonUndefined>(e);
        ok = bson_append_undefined(out, k, klen);
        break;
    case BSON_TYPE_OID: {
        Poco::MongoDB::ObjectId::Ptr id = ValueOf<Poco::MongoDB::ObjectId::Ptr>(e);
        if (id.isNull()) throw Poco::DataFormatException("empty ObjectId element", key);
        // An ObjectId goes through its hex text, which OidFromHex validates before it becomes
        // binary.
        bson_oid_t oid = OidFromHex(id->toString());
        ok = bson_append_oid(out, k, klen, &oid);
        break;
    }
    case BSON_TYPE_BOOL:
        ok = bson_append_bool(out, k, klen, ValueOf<bool>(e));
        break;
    case BSON_TYPE_DATE_TIME: {
        int64_t ms = 0;
        // Accepts either date class that DateTimeMillis knows, as milliseconds since the epoch.
        if (!DateTimeMillis(e, ms)) throw Poco::DataFormatException("element class does not match its BSON type", key);
        ok = bson_append_date_time(out, k, klen, ms);
        break;
    }
    case BSON_TYPE_NULL:
        ValueOf<NullValue>(e);
        ok = bson_append_null(out, k, klen);
        break;
    case BSON_TYPE_REGEX: {
        Poco::MongoDB::RegularExpression::Ptr r = ValueOf<Poco::MongoDB::RegularExpression::Ptr>(e);
        if (r.isNull()) throw Poco::DataFormatException("empty regular expression element", key);
        ok = bson_append_regex(out, k, klen, r->getPattern().c_str(), r->getOptions().c_str());
        break;
    }
    case BSON_TYPE_DBPOINTER: {
        const BsonDBPointer p = ValueOf<BsonDBPointer>(e);
        bson_oid_t oid = OidFromHex(p.oid);
        ok = bson_append_dbpointer(out, k, klen, p.collection.c_str(), &oid);
        break;
    }
    case BSON_TYPE_CODE: {
        Poco::MongoDB::JavaScriptCode::Ptr c = ValueOf<Poco::MongoDB::JavaScriptCode::Ptr>(e);
        if (c.isNull()) throw Poco::DataFormatException("empty code element", key);
        ok = bson_append_code(out, k, klen, c->getCode().c_str());
        break;
    }
    case BSON_TYPE_SYMBOL: {
        const BsonSymbol s = ValueOf<BsonSymbol>(e);
        ok = bson_append_symbol(out, k, klen, s.symbol.data(), static_cast<int>(s.symbol.size()));
        break;
    }
    case BSON_TYPE_CODEWSCOPE: {
        const BsonCodeWScope c = ValueOf<BsonCodeWScope>(e);
        BsonDoc scope;
        // With a null scope, nothing is appended to scope before the code is written with it.
        if (!c.scope.isNull()) DocumentToBson(*c.scope, scope.get());
        ok = bson_append_code_with_scope(out, k, klen, c.code.c_str(), scope.get());
        break;
    }
    case BSON_TYPE_INT32:
        ok = bson_append_int32(out, k, klen, ValueOf<Poco::Int32>(e));
        break;
    case BSON_TYPE_TIMESTAMP: {
        const BSONTimestamp ts = ValueOf<BSONTimestamp>(e);
        // epochTime gives whole seconds, so any sub-second part of the Timestamp is dropped.
        ok = bson_append_timestamp(out, k, klen, static_cast<uint32_t>(ts.ts.epochTime()),
                                   static_cast<uint32_t>(ts.inc));
        break;
    }
    case BSON_TYPE_INT64:
        ok = bson_append_int64(out, k, klen, ValueOf<Poco::Int64>(e));
        break;
    case BSON_TYPE_DECIMAL128: {
        const BsonDecimal128 v = ValueOf<BsonDecimal128>(e);
        bson_decimal128_t d;
        d.high = v.high;
        d.low = v.low;
        ok = bson_append_decimal128(out, k, klen, &d);
        break;
    }
    case BSON_TYPE_MAXKEY:
        ValueOf<BsonMaxKey>(e);
        ok = bson_append_maxkey(out, k, klen);
        break;
    case BSON_TYPE_MINKEY:
        ValueOf<BsonMinKey>(e);
        ok = bson_append_minkey(out, k, klen);
        break;
    default:
        throw Poco::DataFormatException("unknown BSON type", std::to_string(e.type()));
    }
    // Any false result from libbson ends up here as one exception naming the key.
    if (!ok) throw Poco::DataFormatException("document too large or invalid key", key);
}

}  // namespace

// Exposes the element list, in document order, to the rest of the library.
const Poco::MongoDB::ElementSet& Elements(const Document& doc) { return ElementAccess::Of(doc); }

bool DateTimeMillis(const Element& e, int64_t& millis) {
    if (const auto* t = dynamic_cast<const ConcreteElement<Poco::Timestamp>*>(&e)) {
        // Microseconds to milliseconds, rounding toward minus infinity as the value was stored.
        const Poco::Int64 us = t->value().epochMicroseconds();
        // Floors the value for negative times: -1500 µs gives -((1500 + 999) / 1000) = -2 ms, and
        // 1500 µs gives 1 ms.
        millis = us >= 0 ? us / 1000 : -((-us + 999) / 1000);
        return true;
    }
    // Dates outside the Timestamp range were kept as raw milliseconds.
    if (const auto* d = dynamic_cast<const ConcreteElement<BsonDateTime>*>(&e)) {
        millis = d->value().millis;
        return true;
    }
    return false;
}

Element::Ptr MakeDateTime(const std::string& name, int64_t millis) {
    // limit is INT64_MAX / 1000, about 9.22e15 ms. Beyond it, multiplying by 1000 would overflow,
    // so for example 1e16 ms is kept as a BsonDateTime unchanged.
    const int64_t limit = std::numeric_limits<int64_t>::max() / 1000;
    if (millis > limit || millis < -limit) return Make<BsonDateTime>(name, BsonDateTime{millis});
    return Make<Poco::Timestamp>(name, Poco::Timestamp(static_cast<Poco::Timestamp::TimeVal>(millis) * 1000));
}

// Text forms of the custom value types, written in an extended-JSON style. The collection, symbol
// and code are placed between quotes exactly as they are.
std::string ElementText(const BsonDBPointer& v) {
    return "{ \"$dbPointer\" : { \"$ref\" : \"" + v.collection + "\", \"$id\" : \"" + v.oid + "\" } }";
}
std::string ElementText(const BsonSymbol& v) { return "\"" + v.symbol + "\""; }
std::string ElementText(const BsonCodeWScope& v) {
    return "{ \"$code\" : \"" + v.code + "\", \"$scope\" : " + (v.scope.isNull() ? "{}" : v.scope->toString()) + " }";
}
std::string ElementText(const BsonDecimal128& v) {
    bson_decimal128_t d;
    d.high = v.high;
    d.low = v.low;
    // BSON_DECIMAL128_STRING is libbson's buffer size for the longest decimal128 text.
    char text[BSON_DECIMAL128_STRING];
    bson_decimal128_to_string(&d, text);
    return text;
}
// Plain decimal milliseconds.
std::string ElementText(const BsonDateTime& v) { return std::to_string(v.millis); }

// Throws on a null pointer or a header the iterator refuses. Otherwise it returns a new top-level
// Document.
Document::Ptr BsonToDocument(const bson_t* bson) {
    bson_iter_t it;
    if (!bson || !bson_iter_init(&it, bson)) throw Poco::DataFormatException("corrupt BSON document");
    Document::Ptr d = new Document();
    ReadInto(&it, *d);
    return d;
}

void DocumentToBson(const Document& doc, bson_t* out) {
    // Appends the elements in the document's own order and under their own names. For arrays,
    // these names are the index keys that were read.
    for (const auto& e : Elements(doc)) {
        if (e.isNull()) throw Poco::DataFormatException("empty element");
        AppendElement(out, e->name(), *e);
    }
}

// Reads from a copy of the iterator, so the caller's position does not move.
Element::Ptr BsonToElement(const bson_iter_t* it) {
    bson_iter_t at = *it;
    return ReadElement(&at);
}

// Makes a deep copy by writing the element into a one-element BSON under the new name and reading
// it back. Nested documents are copied too, and the copy throws in the same cases as writing.
Element::Ptr CloneElement(const Element& e, const std::string& name) {
    BsonDoc one;
    AppendElement(one.get(), name, e);
    bson_iter_t it;
    if (!bson_iter_init(&it, one.get()) || !bson_iter_next(&it)) throw Poco::DataFormatException("element copy");
    return ReadElement(&it);
}

}  // namespace DBACCESS
