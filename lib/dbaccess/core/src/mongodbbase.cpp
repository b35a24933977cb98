/*
 * Maps MongoDB documents onto a record's named text slots and sends the record's changes back. A
 * read fetches one document's raw BSON through a pooled connection and checks that it is well
 * formed. ReadItem then walks the top-level elements, handing scalars to SetField, arrays to
 * SetArray and embedded documents to SetDocument and Flatten. Each accepted value is kept as a
 * DocumentField under its dotted path, together with the element it came from. Writes turn the
 * modified kept fields back into typed elements under those paths, inside a $set update or an
 * insert, and the stored or generated id picks the selector. Outcomes land in lastRead,
 * undecodable, lastError and fencedOut, and a read clears the previous document's id and kept
 * fields before it starts.
 */
#include "dbaccess/mongodbbase.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <tuple>

#include <Poco/Environment.h>
#include <Poco/MongoDB/ObjectId.h>
#include <Poco/UUIDGenerator.h>

#include "dbaccess/bsonconvert.h"
#include "dblog.h"
#include "foundation/helpers.h"
#include "foundation/mask.h"

namespace DBACCESS {

using Poco::MongoDB::Array;
using Poco::MongoDB::ConcreteElement;
using Poco::MongoDB::Document;
using Poco::MongoDB::Element;

namespace {

// Gives null unless the element's dynamic type is exactly ConcreteElement<T>, so callers test the
// pointer rather than trusting type() alone.
template <class T>
const ConcreteElement<T>* As(const Element& e) {
    return dynamic_cast<const ConcreteElement<T>*>(&e);
}

// Splits a dotted name into its non-empty parts, so leading, trailing and doubled dots leave
// nothing behind. For example "a..b." gives {"a","b"}. A name with no non-empty part, such as ""
// or ".", gives one part equal to the whole name, so the result is never empty.
std::vector<std::string> SplitPath(const std::string& name) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = name.find('.', start);
        const std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!part.empty()) parts.push_back(part);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.empty()) parts.push_back(name);
    return parts;
}

// Returns a copy with name appended and leaves base untouched, so every sibling in a loop starts
// from the same parent path.
std::vector<std::string> Extend(const std::vector<std::string>& base, const std::string& name) {
    std::vector<std::string> p = base;
    p.push_back(name);
    return p;
}

// Uses default stream formatting with six significant digits: 3.14159265 becomes "3.14159" and
// 1e20 becomes "1e+20". The text can therefore lose precision compared with the stored double.
std::string DoubleText(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// The text a slot receives for a scalar element.
std::string ScalarText(const Element& e) {
    // A value is rendered only when its dynamic type matches its BSON type. A mismatch, or any
    // other type (document, array, binary, null), falls through to an empty string. Booleans
    // become "1" or "0", and dates become the milliseconds DateTimeMillis yields.
    switch (e.type()) {
    case BSON_DOUBLE:
        if (const auto* d = As<double>(e)) return DoubleText(d->value());
        break;
    case BSON_STRING:
        if (const auto* s = As<std::string>(e)) return s->value();
        break;
    case BSON_OBJECTID:
        // A null ObjectId pointer falls through to the empty text.
        if (const auto* o = As<Poco::MongoDB::ObjectId::Ptr>(e))
            if (!o->value().isNull()) return o->value()->toString();
        break;
    case BSON_BOOLEAN:
        if (const auto* b = As<bool>(e)) return b->value() ? "1" : "0";
        break;
    case BSON_DATETIME: {
        int64_t ms = 0;
        if (DateTimeMillis(e, ms)) return std::to_string(ms);
        break;
    }
    case BSON_INT32:
        if (const auto* i = As<Poco::Int32>(e)) return std::to_string(i->value());
        break;
    case BSON_INT64:
        if (const auto* l = As<Poco::Int64>(e)) return std::to_string(l->value());
        break;
    default:
        break;
    }
    return std::string();
}

// The same text for a scalar straight from BSON.
std::string ScalarText(const bson_iter_t* it) {
    // Mirrors the Element overload type by type, so a document read straight from BSON fills slots
    // the same way a converted one does. Unlisted types again give an empty string.
    switch (bson_iter_type(it)) {
    case BSON_TYPE_DOUBLE:
        return DoubleText(bson_iter_double(it));
    case BSON_TYPE_UTF8: {
        uint32_t len = 0;
        const char* s = bson_iter_utf8(it, &len);
        return std::string(s, len);
    }
    case BSON_TYPE_OID: {
        // Holds 24 hex digits plus the terminating NUL that bson_oid_to_string writes. Only the 24
        // digits are kept.
        char hex[25];
        bson_oid_to_string(bson_iter_oid(it), hex);
        return std::string(hex, 24);
    }
    case BSON_TYPE_BOOL:
        return bson_iter_bool(it) ? "1" : "0";
    case BSON_TYPE_DATE_TIME:
        return std::to_string(bson_iter_date_time(it));
    case BSON_TYPE_INT32:
        return std::to_string(bson_iter_int32(it));
    case BSON_TYPE_INT64:
        return std::to_string(bson_iter_int64(it));
    default:
        return std::string();
    }
}

// The array's own text at indent 0 is what a slot and a kept field receive for an array.
std::string ArrayText(const Array& a) { return a.toString(0); }

// The document, or array, an element holds; empty for other elements.
Document::Ptr DocumentOf(const Element& e) {
    if (const auto* d = As<Document::Ptr>(e)) return d->value();
    return Document::Ptr();
}
// Gives a null pointer for anything that is not an array element, and callers skip on null.
Array::Ptr ArrayOf(const Element& e) {
    if (const auto* a = As<Array::Ptr>(e)) return a->value();
    return Array::Ptr();
}

// True when every element, nested ones included, lies within its document, as the converter
// needs them to.
bool WellFormed(bson_iter_t it) {
    // Iterates a copy of the iterator, so the caller's iterator stays at its start. bson_iter_next
    // stops either at the end or at an element that runs past its buffer. In the second case it
    // leaves err_off non-zero, which the final test catches.
    while (bson_iter_next(&it)) {
        if (BSON_ITER_HOLDS_DOCUMENT(&it) || BSON_ITER_HOLDS_ARRAY(&it)) {
            bson_iter_t child;
            // A child that cannot be entered counts as damaged, just like a damaged element inside
            // it.
            if (!bson_iter_recurse(&it, &child) || !WellFormed(child)) return false;
        }
    }
    return it.err_off == 0;
}

// Top-level elements as ReadItem sees them: from a POCO document ...
class PocoItem {
public:
    // Holds a reference to the caller's pointer, so the item must not outlive the element being
    // iterated. ReadDocument builds each item as a temporary for one ReadItem call.
    explicit PocoItem(const Element::Ptr& e) : e_(e) {}
    const std::string& Name() const { return e_->name(); }
    int Type() const { return e_->type(); }
    Document::Ptr Sub() const { return DocumentOf(*e_); }
    Array::Ptr Arr() const { return ArrayOf(*e_); }
    std::string Text() const { return ScalarText(*e_); }
    const Element::Ptr& Elem() const { return e_; }

private:
    const Element::Ptr& e_;
};

// ... or straight from BSON, converting only what is asked for (an array once, for its slot and
// its kept field alike).
class BsonItem {
public:
    // Copies the iterator, so the item keeps reading the element that was current at construction
    // even after the caller's iterator moves on. The key and type are captured at once.
    explicit BsonItem(const bson_iter_t& it)
        : it_(it), name_(bson_iter_key(&it), bson_iter_key_len(&it)), type_(bson_iter_type(&it)) {}
    const std::string& Name() const { return name_; }
    int Type() const { return type_; }
    // Wraps the embedded bytes without copying them and converts them with BsonToDocument. Nothing
    // is cached, so each call builds a new document.
    Document::Ptr Sub() const {
        uint32_t len = 0;
        const uint8_t* data = nullptr;
        bson_iter_document(&it_, &len, &data);
        bson_t sub;
        // bson_init_static refuses a length that does not fit the document's framing. The throw
        // then surfaces to ReadFirst as an undecodable document.
        if (!bson_init_static(&sub, data, len)) throw Poco::DataFormatException("corrupt embedded document");
        return BsonToDocument(&sub);
    }
    // Goes through Elem so the array is converted only once. ReadItem reuses the cached element
    // when it builds the kept field.
    Array::Ptr Arr() const { return ArrayOf(*Elem()); }
    std::string Text() const { return ScalarText(&it_); }
    const Element::Ptr& Elem() const {
        // Converted lazily on first request and cached in the mutable member, so const calls can
        // fill it.
        if (element_.isNull()) element_ = BsonToElement(&it_);
        return element_;
    }

private:
    bson_iter_t it_;
    std::string name_;
    int type_;
    mutable Element::Ptr element_;
};

}  // namespace

// --- DocumentField ---------------------------------------------------------------------------

DocumentField::DocumentField(int type, const std::string& name, const std::string& text)
    : bsonType(type), content(name, std::string(), StrModifier()), path(SplitPath(name)) {
    // Has no original element, so ToElement always rebuilds the value from the text. The path
    // comes from splitting the dotted name.
    content.Load(text);
}

// Keeps the source element so an unmodified field can be written back unchanged. The path is
// passed in because a key can differ from the real nesting: Flatten keeps c of {a:{b:{c:1}}} under
// key "b.c" with path a, b, c.
DocumentField::DocumentField(int type, const std::string& name, const std::string& text, const Element::Ptr& element,
                             std::vector<std::string> fieldPath)
    : bsonType(type), content(name, std::string(), StrModifier()), original(element), path(std::move(fieldPath)) {
    content.Load(text);
}

// Uses the field's own key as the element name.
Element::Ptr DocumentField::ToElement() const { return ToElement(content.key); }

// Rebuilds a typed element from the text according to bsonType. Each numeric or boolean target
// starts at zero or false before parsing, so that value is what remains when the text does not
// parse.
Element::Ptr DocumentField::ToElement(const std::string& name) const {
    // Elements are never changed once built, so the one read can be shared under its own name.
    if (!content.modified && !original.isNull())
        return original->name() == name ? original : CloneElement(*original, name);
    const std::string& text = content.value;
    switch (bsonType) {
    case BSON_DOUBLE: {
        double v = 0;
        PELMORA::fields_detail::TextToValue(text, false, v);
        return new ConcreteElement<double>(name, v);
    }
    case BSON_STRING:
        return new ConcreteElement<std::string>(name, text);
    case BSON_DATETIME: {
        int64_t ms = 0;
        // Becomes a date only when the text is exactly a canonical decimal integer.
        // "1700000000000" becomes a date, but "0012" stays a string because std::to_string(12) is
        // "12".
        if (PELMORA::fields_detail::ParseInteger(text, ms) && std::to_string(ms) == text) return MakeDateTime(name, ms);
        return new ConcreteElement<std::string>(name, text);
    }
    case BSON_BOOLEAN: {
        bool v = false;
        PELMORA::fields_detail::TextToValue(text, false, v);
        return new ConcreteElement<bool>(name, v);
    }
    case BSON_INT32: {
        int32_t v = 0;
        PELMORA::fields_detail::TextToValue(text, false, v);
        return new ConcreteElement<Poco::Int32>(name, v);
    }
    case BSON_INT64: {
        int64_t v = 0;
        // A failed parse is reset to 0 explicitly, whatever ParseInteger left in v.
        if (!PELMORA::fields_detail::ParseInteger(text, v)) v = 0;
        return new ConcreteElement<Poco::Int64>(name, static_cast<Poco::Int64>(v));
    }
    default:
        // ObjectId, arrays, documents and any other type cannot be rebuilt from text, so they give
        // a null element that WriteElement handles.
        return Element::Ptr();
    }
}

// Falls back only for a modified field that ToElement could not rebuild. An unmodified field's
// result is returned as it is, even when it is null. For the fallback, 24 hex digits under
// BSON_OBJECTID become a lowercase ObjectId, and any other text is written as a string.
Element::Ptr DocumentField::WriteElement(const std::string& name) const {
    Element::Ptr e = ToElement(name);
    if (!e.isNull() || !content.modified) return e;
    if (bsonType == BSON_OBJECTID && IsObjectIdHex(content.value))
        return new ConcreteElement<Poco::MongoDB::ObjectId::Ptr>(
            name, new Poco::MongoDB::ObjectId(PELMORA::fields_detail::Lower(content.value)));
    return new ConcreteElement<std::string>(name, content.value);
}

// Joins the path parts with dots, so {"a","b","c"} gives "a.b.c", the form $set needs for a nested
// field. An empty path falls back to the key.
std::string DocumentField::FullPath() const {
    std::string p;
    for (const auto& part : path) {
        if (!p.empty()) p += '.';
        p += part;
    }
    return p.empty() ? content.key : p;
}

// --- helpers ---------------------------------------------------------------------------------

bool IsValidFieldName(const std::string& name) {
    // Rejects empty names, names starting with '$' (MongoDB's operator prefix) and names with an
    // embedded NUL, which a BSON key cannot hold.
    return !name.empty() && name[0] != '$' && name.find('\0') == std::string::npos;
}

// Renders the whole document as text and passes it through PLUTIL::MaskSecrets before it is shown
// or logged.
std::string MaskedDump(const Document& document) { return PLUTIL::MaskSecrets(document.toString()); }

bool IsObjectIdHex(const std::string& text) {
    // Requires exactly 24 hex digits in either case. Uppercase input is accepted here and lowered
    // wherever an ObjectId is built from it.
    return text.size() == 24 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// Matches _id as an ObjectId when the text has that form, and as a plain string otherwise. A
// string _id made of 24 hex digits is therefore looked up as an ObjectId.
Document ObjectIdSelector(const std::string& id) {
    Document selector;
    if (IsObjectIdHex(id))
        selector.add("_id",
                     Poco::MongoDB::ObjectId::Ptr(new Poco::MongoDB::ObjectId(PELMORA::fields_detail::Lower(id))));
    else
        selector.add("_id", id);
    return selector;
}

std::string StoredTimeNow() { return PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M%S%s"); }

std::string ExceptionText(const std::exception& e) {
    // Poco exceptions give displayText, which carries the message, because their what() yields
    // only the class name. Other exceptions give what().
    if (const auto* p = dynamic_cast<const Poco::Exception*>(&e)) return p->displayText();
    return e.what();
}

// --- MongoDBBase: life ----------------------------------------------------------------------

MongoDBBase::MongoDBBase(const std::string& collectionName) : collection(collectionName) {}

MongoDBBase::MongoDBBase() = default;

// Copies the record's read state and kept fields. The connection is not copied, so the copy takes
// its own from the pool on its first Connect. Of access, only the port is carried over.
MongoDBBase::MongoDBBase(const MongoDBBase& other)
    : collection(other.collection),
      lastRead(other.lastRead),
      undecodable(other.undecodable),
      recordModified(other.recordModified),
      idKind(other.idKind),
      id(other.id),
      keptFields(other.keptFields),
      loadedDocument(other.loadedDocument) {
    access.port = other.access.port;
}

// Keeps this record's own connection and lastError. As in the copy constructor, the port is the
// only part of access that is taken.
MongoDBBase& MongoDBBase::operator=(const MongoDBBase& other) {
    if (this == &other) return *this;
    access.port = other.access.port;
    recordModified = other.recordModified;
    lastRead = other.lastRead;
    undecodable = other.undecodable;
    keptFields = other.keptFields;
    collection = other.collection;
    idKind = other.idKind;
    id = other.id;
    loadedDocument = other.loadedDocument;
    return *this;
}

// Returns the connection to the pool, which owns it.
MongoDBBase::~MongoDBBase() {
    if (connection) access.ReleaseConnection(connection);
}

// Clears the state of one document. lastRead and undecodable are left for the caller to set.
void MongoDBBase::Init() {
    lastError.clear();
    recordModified = false;
    idKind = 0;
    id.clear();
    keptFields.clear();
    loadedDocument = nullptr;
}

bool MongoDBBase::HasId() const { return !id.empty(); }
// The base hooks accept every value. A hook returning false keeps that value out of keptFields,
// and for documents and arrays it also stops the value being flattened.
bool MongoDBBase::SetArray(const std::string&, Array::Ptr) { return true; }
bool MongoDBBase::SetDocument(const std::string&, Document::Ptr) { return true; }
bool MongoDBBase::SetField(const std::string&, const std::string&) { return true; }

// Reuses a healthy connection and hands a broken one back before taking a new one. Returns false
// when the pool gives none; every server operation checks this first.
bool MongoDBBase::Connect() {
    if (connection && !connection->IsBroken()) return true;
    if (connection) access.ReleaseConnection(connection);  // broken: the pool destroys it
    connection = access.GetConnection();
    return static_cast<bool>(connection);
}

// idKind 1 selects through ObjectIdSelector, and any other kind matches _id as a string. With no
// id at all, that string is empty.
Document MongoDBBase::IdSelector() const {
    if (idKind == 1) return ObjectIdSelector(id);
    Document selector;
    selector.add("_id", id);
    return selector;
}

// Reclassifies the id when the text changes or no kind is set yet: empty gives 0, 24 hex digits
// give 1, anything else gives 2. Returns false on every path.
bool MongoDBBase::TakeId(const std::string& text) {
    if (text != id || idKind == 0) {
        id = text;
        idKind = text.empty() ? 0 : IsObjectIdHex(text) ? 1 : 2;
    }
    return false;
}

// --- reading ---------------------------------------------------------------------------------

template <class Item>
void MongoDBBase::ReadItem(const Item& item) {
    // Shared by both item kinds so POCO and raw BSON reads fill slots alike. Documents go to
    // SetDocument and are flattened into dotted keys, arrays keep their text, and scalars keep
    // theirs. A top-level _id sets id and idKind only when it is a string or an ObjectId; an
    // integer _id, for example, leaves the record without an id.
    const std::string& name = item.Name();
    const int type = item.Type();
    std::string text;
    if (type == BSON_DOCUMENT) {
        Document::Ptr sub = item.Sub();
        if (sub.isNull()) return;
        // Flatten's returned map is dropped here; the fields it keeps already sit in keptFields.
        if (SetDocument(name, sub)) Flatten(*sub, name, {name});
        return;
    }
    if (type == BSON_ARRAY) {
        Array::Ptr a = item.Arr();
        if (a.isNull() || !SetArray(name, a)) return;
        text = ArrayText(*a);
    } else {
        text = item.Text();
        if (name == "_id" && (type == BSON_STRING || type == BSON_OBJECTID)) {
            idKind = type == BSON_STRING ? 2 : 1;
            id = text;
        }
    }
    // Builds the kept field in place with its element and a one-part path. emplace leaves an
    // existing key alone, so a repeated name keeps its first value.
    if (SetField(name, text))
        keptFields.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                           std::forward_as_tuple(type, name, text, item.Elem(), std::vector<std::string>{name}));
}

void MongoDBBase::ReadDocument(const Document& document) {
    for (const auto& e : Elements(document)) ReadItem(PocoItem(e));
}

void MongoDBBase::ReadBson(const bson_t* document) {
    // A damaged document goes the converting way, which refuses it before any slot sees it.
    bson_iter_t it;
    if (!bson_iter_init(&it, document) || !WellFormed(it)) {
        ReadDocument(*BsonToDocument(document));
        return;
    }
    while (bson_iter_next(&it)) ReadItem(BsonItem(it));
}

// Reads every non-null document into the same record without clearing, so later documents add to
// the kept fields of earlier ones. Returns the count passed in, null entries included.
std::size_t MongoDBBase::FromDocument(const Document::Vector& documents) {
    for (const auto& d : documents)
        if (!d.isNull()) ReadDocument(*d);
    return documents.size();
}

// Reports false after Undecoded has reset the record, so a caller sees either every document read
// or a clean, flagged record.
bool MongoDBBase::DecodeDocuments(const Document::Vector& documents, const char* function, int line) {
    undecodable = false;
    try {
        FromDocument(documents);
        return true;
    } catch (const std::exception& e) {
        Undecoded(e, function, line);
    }
    return false;
}

// Saves the id before Init clears it so the log can name the document. Afterwards the record reads
// as missing, flagged undecodable, with the exception text in lastError.
void MongoDBBase::Undecoded(const std::exception& e, const char* function, int line) {
    const std::string what = ExceptionText(e);
    const std::string key = id;
    Init();
    idKind = 0;
    id.clear();
    keptFields.clear();
    loadedDocument = nullptr;
    lastRead = ReadOutcome::Missing;
    undecodable = true;
    lastError = what;
    dblog::DBError(function, line,
                   "Stored " + collection + " document" + (key.empty() ? std::string() : " [" + key + "]") +
                       " cannot be decoded: " + what);
}

// Recurses into embedded documents. Each level's keys carry only the immediate parent's name,
// while the path carries the full chain, which FullPath later writes to. Returns what this level
// and all deeper levels kept, and also stores each of them in keptFields.
FieldMap MongoDBBase::Flatten(const Document& document, const std::string& prefix,
                              const std::vector<std::string>& basePath) {
    FieldMap found;
    for (const auto& e : Elements(document)) {
        const std::string& name = e->name();
        const int type = e->type();
        std::vector<std::string> path = Extend(basePath, name);
        std::string text;
        if (type == BSON_DOCUMENT) {
            Document::Ptr sub = DocumentOf(*e);
            if (sub.isNull()) continue;
            if (SetDocument(name, sub))
                for (auto& entry : Flatten(*sub, name, path)) found.emplace(entry.first, std::move(entry.second));
            continue;
        }
        if (type == BSON_ARRAY) {
            Array::Ptr a = ArrayOf(*e);
            if (a.isNull() || !SetArray(name, a)) continue;
            text = ArrayText(*a);
        } else {
            text = ScalarText(*e);  // an ObjectId renders its own value and sets no id
        }
        if (SetField(name, text)) {
            const std::string key = prefix.empty() ? name : prefix + "." + name;
            DocumentField field(type, key, text, e, std::move(path));
            // Copied into keptFields before being moved into found. Reversing the two would store
            // a moved-from field.
            keptFields.emplace(key, field);
            found.emplace(key, std::move(field));
        }
    }
    return found;
}

// An empty prefix marks the root: the document becomes loadedDocument and keys are bare names.
// With a prefix such as "a.b", its parts seed the path and keys start with "a.b.".
FieldMap MongoDBBase::FlattenDocument(const Document::Ptr& document, const std::string& prefix) {
    if (document.isNull()) return FieldMap();
    if (prefix.empty()) loadedDocument = document;
    return Flatten(*document, prefix, prefix.empty() ? std::vector<std::string>() : SplitPath(prefix));
}

// Loads as the root document without clearing fields kept earlier.
void MongoDBBase::LoadSubDocument(const Document::Ptr& document) { FlattenDocument(document, std::string()); }

void MongoDBBase::LoadSubDocument(MongoDBBase& subRecord, const Document::Ptr& document) {
    subRecord.LoadSubDocument(document);
}

// Invalid names are ignored without notice. An existing field keeps its type, source element and
// path and only takes the new text. A new field is typed as a string and marked modified, so the
// next write sends it.
void MongoDBBase::SetValue(const std::string& name, const std::string& text) {
    if (!IsValidFieldName(name)) return;
    auto it = keptFields.find(name);
    if (it != keptFields.end()) {
        it->second.content = text;
        return;
    }
    DocumentField field(BSON_STRING, name, text);
    field.content.modified = true;
    keptFields.emplace(name, std::move(field));
}

// True when the record itself is flagged or any kept field has been modified.
bool MongoDBBase::IsModified() const {
    if (recordModified) return true;
    for (const auto& kept : keptFields)
        if (kept.second.content.modified) return true;
    return false;
}

int MongoDBBase::ReadOne(const Document& filter, std::string& error, const char* function, int line) {
    return ReadFirst(&filter, nullptr, error, function, line);
}

// DB_OK with Found when a document is read. DB_NOT_FOUND with Missing when nothing matches or the
// document cannot be decoded. DB_NOT_FOUND with Failed when the query or its reply fails.
// DB_NO_CONNECTION with Failed, the previous document's state untouched, when there is no
// connection. A typed filter, when given, is converted to BSON and used instead of bsonFilter.
int MongoDBBase::ReadFirst(const Document* filter, const bson_t* bsonFilter, std::string& error,
                           const char* function, int line) {
    error.clear();
    lastError.clear();
    lastRead = ReadOutcome::Failed;
    undecodable = false;
    if (!Connect()) return DB_NO_CONNECTION;
    Init();
    // A new read starts from a clean base: the id and kept fields of a previous document must not
    // survive into this one.
    idKind = 0;
    id.clear();
    keptFields.clear();
    loadedDocument = nullptr;
    // Read once the find has fully succeeded, out of the bytes the reply held.
    std::string found;
    bson_t d;
    try {
        BsonDoc converted;
        if (filter) DocumentToBson(*filter, converted.get());
        // A find that returns nothing reports Missing and is not logged.
        if (!connection->FindFirst(DatabaseName(), collection, filter ? converted.get() : bsonFilter, found)) {
            lastRead = ReadOutcome::Missing;
            return DB_NOT_FOUND;
        }
        // A damaged reply is the driver's failure, as it is for a find that converts its documents.
        bson_iter_t it;
        if (!bson_init_static(&d, reinterpret_cast<const uint8_t*>(found.data()), found.size()) ||
            !bson_iter_init(&it, &d) || !WellFormed(it))
            throw Poco::DataFormatException("corrupt BSON document");
    } catch (const std::exception& e) {
        // Query errors are logged and reported through both lastError and error.
        lastError = ExceptionText(e);
        error = lastError;
        dblog::DBError(function, line, lastError);
        lastRead = ReadOutcome::Failed;
        return DB_NOT_FOUND;
    }
    // The database gave the document: one that the record cannot take is not there for it.
    try {
        // An exception here, for example from a corrupt embedded document, counts as undecodable
        // and not as a failed query.
        ReadBson(&d);
    } catch (const std::exception& e) {
        Undecoded(e, function, line);
        error = lastError;
        return DB_NOT_FOUND;
    }
    lastRead = ReadOutcome::Found;
    return DB_OK;
}

// An empty id is answered without contacting the server: Missing, with DB_NO_CONNECTION. The id is
// matched only as a UTF-8 string, so a document whose _id is an ObjectId does not match.
int MongoDBBase::ReadById(const std::string& idText, std::string& error, const char* function, int line) {
    if (idText.empty()) {
        error.clear();
        lastRead = ReadOutcome::Missing;
        undecodable = false;
        return DB_NO_CONNECTION;
    }
    BsonDoc filter;
    bson_append_utf8(filter.get(), "_id", 3, idText.data(), static_cast<int>(idText.size()));
    const int result = ReadFirst(nullptr, filter.get(), error, function, line);
    if (result != DB_OK) return result;
    // A document that yields no string or ObjectId _id counts as missing.
    if (HasId()) return DB_OK;
    lastRead = ReadOutcome::Missing;
    return DB_NOT_FOUND;
}

// First half of a read the caller performs itself. An empty key reports Missing and no connection
// reports Failed, both as DB_NO_CONNECTION. DB_OK means the query may go ahead.
int MongoDBBase::StartRead(bool keyEmpty) {
    undecodable = false;
    if (keyEmpty) {
        lastRead = ReadOutcome::Missing;
        return DB_NO_CONNECTION;
    }
    if (!Connect()) {
        lastRead = ReadOutcome::Failed;
        return DB_NO_CONNECTION;
    }
    return DB_OK;
}

// Passes failures through unchanged. A successful read that yielded no key becomes Missing with
// DB_NOT_FOUND. lastRead is not set to Found here.
int MongoDBBase::FinishRead(int result, bool keyRead) {
    if (result != DB_OK) return result;
    if (keyRead) return DB_OK;
    lastRead = ReadOutcome::Missing;
    return DB_NOT_FOUND;
}

// An exception from Find propagates to the caller and leaves lastRead as Failed.
Document::Vector MongoDBBase::FindDocuments(const Document& filter, const FindOptions& options) {
    Document::Vector documents;
    // Failed until the query has answered: no connection, or the driver's exception.
    lastRead = ReadOutcome::Failed;
    undecodable = false;
    if (!Connect()) return documents;
    connection->Find(DatabaseName(), collection, filter, options,
                     [&](const Document::Ptr& d) { documents.push_back(d); });
    lastRead = documents.empty() ? ReadOutcome::Missing : ReadOutcome::Found;
    return documents;
}

// Builds one SearchResult per non-null document and also adds each kept field to keptFields, so
// the record gathers fields from every document. Embedded documents are flattened with their name
// as prefix, and arrays are split into indexed entries. Only an ObjectId _id sets the id, and each
// later document's _id replaces the previous one.
SearchResultList MongoDBBase::ReadResults(const Document::Vector& documents) {
    SearchResultList list;
    list.reserve(documents.size());
    for (const auto& d : documents) {
        if (d.isNull()) continue;
        SearchResult result;
        for (const auto& e : Elements(*d)) {
            const std::string& name = e->name();
            const int type = e->type();
            if (type == BSON_DOCUMENT) {
                Document::Ptr sub = DocumentOf(*e);
                if (!sub.isNull() && SetDocument(name, sub))
                    for (auto& entry : FlattenDocument(sub, name)) result.emplace(entry.first, std::move(entry.second));
                continue;
            }
            if (type == BSON_ARRAY) {
                Array::Ptr a = ArrayOf(*e);
                if (!a.isNull() && SetArray(name, a))
                    for (auto& entry : FlattenArray(a, name)) result.emplace(entry.first, std::move(entry.second));
                continue;
            }
            const std::string text = ScalarText(*e);
            if (name == "_id" && type == BSON_OBJECTID) {
                idKind = 1;
                id = text;
            }
            if (SetField(name, text)) {
                DocumentField field(type, name, text, e, {name});
                keptFields.emplace(name, field);
                result.emplace(name, std::move(field));
            }
        }
        list.push_back(std::move(result));
    }
    return list;
}

// Keys entries as prefix.index. For tags ["x",{k:1}] this gives "tags.0" = "x" and, through
// FlattenDocument, "tags.1.k". Only string and document items give entries. String entries go only
// into the result, while document fields also reach keptFields.
SearchResult MongoDBBase::FlattenArray(const Array::Ptr& array, const std::string& prefix) {
    SearchResult result;
    if (array.isNull()) return result;
    const std::size_t n = array->size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string index = std::to_string(i);
        const std::string key = prefix + "." + index;
        // A POCO Array is a Document keyed "0", "1" and so on, so each item is fetched by its
        // index text.
        Element::Ptr e = static_cast<const Document&>(*array).get(index);
        if (e.isNull()) continue;
        if (e->type() == BSON_DOCUMENT) {
            Document::Ptr sub = DocumentOf(*e);
            if (!sub.isNull())
                for (auto& entry : FlattenDocument(sub, key)) result.emplace(entry.first, std::move(entry.second));
        } else if (const auto* s = As<std::string>(*e)) {
            result.emplace(key, DocumentField(BSON_STRING, key, s->value(), e, Extend(SplitPath(prefix), index)));
        }
    }
    return result;
}

// --- writing ---------------------------------------------------------------------------------

void MongoDBBase::AppendKeptFields(Document& set) const {
    // Adds each modified kept field under its full dotted path; unmodified fields are left as
    // stored. A path already present in set wins, so fields the caller passes take precedence.
    // Fields with no buildable element are skipped.
    for (const auto& kept : keptFields) {
        const DocumentField& field = kept.second;
        if (!field.content.modified) continue;
        const std::string path = field.FullPath();
        if (set.exists(path)) continue;
        Element::Ptr e = field.WriteElement(path);
        if (!e.isNull()) set.addElement(e);
    }
}

// Copies set first, so the caller's document is never changed by the kept fields added to it.
Document MongoDBBase::SetUpdate(const Document& set) const {
    Document::Ptr fields = new Document(set);
    AppendKeptFields(*fields);
    Document update;
    update.add("$set", fields);
    return update;
}

// The error text in the reply decides the result: empty means DB_OK, anything else
// DB_WRITE_FAILED. Only exceptions are logged here, not error texts that come back in the reply.
int MongoDBBase::SendWrite(const WriteOperation& op, std::string& error, const char* function, int line) {
    error.clear();
    lastError.clear();
    if (!Connect()) return DB_NO_CONNECTION;
    try {
        WriteResult result = op(*connection);
        lastError = result.error;
    } catch (const std::exception& e) {
        lastError = ExceptionText(e);
        // A failure never reads as success, even one without a text.
        if (lastError.empty()) lastError = "Database write failed";
        dblog::DBError(function, line, lastError);
    }
    error = lastError;
    return lastError.empty() ? DB_OK : DB_WRITE_FAILED;
}

// Matches _id as a plain string rather than through ObjectIdSelector. The caller's set and the
// modified kept fields go out as one $set.
int MongoDBBase::WriteSet(const std::string& idText, const Document& set, std::string& error, const char* function,
                          int line) {
    return SendWrite(
        [&](MongoConnection& c) {
            Document selector;
            selector.add("_id", idText);
            return c.Update(DatabaseName(), collection, selector, SetUpdate(set), true);
        },
        error, function, line);
}

namespace {

// The selector as sent: without a fence the selector itself, else a copy in fenced that matches
// only while the server's time is before the fence's limit.
const Document& UnderFence(const Document& selector, const WriteFence* fence, Document& fenced) {
    // fenced belongs to the caller, so the reference returned here stays valid only while the
    // caller's document does. Callers declare it next to sent for that reason.
    if (!fence) return selector;
    for (const auto& e : Elements(selector)) fenced.addElement(e);
    AddServerTimeCondition(fenced, "$lt", fence->WriteLimit());
    return fenced;
}

}  // namespace

// n is captured from inside the lambda. matched is true only when the write succeeded and reported
// at least one document. When nothing matched, CheckFencedOut tries the unfenced selector to tell
// whether the fence alone kept the document out.
int MongoDBBase::UpdateMatching(const Document& selector, const Document& update, bool& matched, std::string& error,
                                const char* function, int line) {
    int64_t n = 0;
    fencedOut = false;
    Document fenced;
    const Document& sent = UnderFence(selector, fence, fenced);
    const int result = SendWrite(
        [&](MongoConnection& c) {
            WriteResult written = c.Update(DatabaseName(), collection, sent, update, false);
            n = written.n;
            return written;
        },
        error, function, line);
    matched = result == DB_OK && n > 0;
    if (result == DB_OK && !matched) CheckFencedOut(selector);
    return result;
}

// Same flow as UpdateMatching, with a delete in place of the update.
int MongoDBBase::DeleteMatching(const Document& selector, bool& matched, std::string& error, const char* function,
                                int line) {
    int64_t n = 0;
    fencedOut = false;
    Document fenced;
    const Document& sent = UnderFence(selector, fence, fenced);
    const int result = SendWrite(
        [&](MongoConnection& c) {
            WriteResult written = c.Delete(DatabaseName(), collection, sent);
            n = written.n;
            return written;
        },
        error, function, line);
    matched = result == DB_OK && n > 0;
    if (result == DB_OK && !matched) CheckFencedOut(selector);
    return result;
}

// Runs only when a fence is set. A separate record searches the unfenced selector for at most one
// _id, so this record's read state stays as it was. fencedOut becomes true only when that search
// finds a document, meaning the document exists but the fenced write skipped it.
void MongoDBBase::CheckFencedOut(const Document& selector) {
    if (!fence) return;
    FindOptions options;
    options.projection = new Document();
    options.projection->add<Poco::Int32>("_id", 1);
    options.limit = 1;
    options.singleBatch = true;
    // A search of its own: the record keeps what it read.
    MongoDBBase search(collection);
    fencedOut = GuardedRead([&] {
                    search.FindDocuments(selector, options);
                    return search.lastRead;
                }) == ReadOutcome::Found;
}

// Keeps shared pointers to the document's elements for the listed keys only; if a name repeats,
// the last one wins. A key absent from the document stays absent, which later means it must not
// exist.
KeySnapshot::KeySnapshot(const std::vector<std::string>& keys, const Document& document) : keys_(keys) {
    for (const auto& e : Elements(document))
        if (std::find(keys.begin(), keys.end(), e->name()) != keys.end()) stored_[e->name()] = e;
}

// Predicts the snapshot after set is applied: keys in set take the new elements, and every other
// key keeps its old one. No key is removed.
KeySnapshot KeySnapshot::After(const Document& set) const {
    KeySnapshot after = *this;
    for (const auto& e : Elements(set))
        if (std::find(keys_.begin(), keys_.end(), e->name()) != keys_.end()) after.stored_[e->name()] = e;
    return after;
}

// Requires the same key list, in the same order, and the same type and text for each stored key.
// An Int32 5 and an Int64 5 therefore differ.
bool KeySnapshot::operator==(const KeySnapshot& other) const {
    if (keys_ != other.keys_ || stored_.size() != other.stored_.size()) return false;
    for (const auto& element : stored_) {
        const auto found = other.stored_.find(element.first);
        if (found == other.stored_.end() || found->second->type() != element.second->type() ||
            found->second->toString() != element.second->toString())
            return false;
    }
    return true;
}

// Makes the selector match only while each key still holds its snapshot value, or is still missing
// through {$exists:false}.
void KeySnapshot::AddGuard(Document& selector) const {
    for (const auto& key : keys_) {
        const auto found = stored_.find(key);
        if (found != stored_.end()) {
            selector.addElement(CloneElement(*found->second, key));
        } else {
            Document::Ptr absent = new Document();
            absent->add("$exists", false);
            selector.add(key, absent);
        }
    }
}

// Builds an update that puts every key back: stored keys through $set and missing ones through
// $unset, whose values the server ignores. With no keys, the result is an empty document.
Document KeySnapshot::Restore() const {
    Document::Ptr set = new Document();
    Document::Ptr unset = new Document();
    for (const auto& key : keys_) {
        const auto found = stored_.find(key);
        if (found != stored_.end())
            set->addElement(CloneElement(*found->second, key));
        else
            unset->add(key, std::string());
    }
    Document update;
    if (!set->empty()) update.add("$set", set);
    if (!unset->empty()) update.add("$unset", unset);
    return update;
}

// Without an id, inserts a new document with a freshly generated ObjectId, the given fields and
// the modified kept fields. The record takes the new id only when the insert reports no error, so
// a failed insert leaves it without one. With an id, the fields and modified kept fields go out as
// a $set through IdSelector.
int MongoDBBase::WriteRecord(const Document& fields, std::string& error, const char* function, int line) {
    if (!HasId()) {
        return SendWrite(
            [&](MongoConnection& c) {
                bson_oid_t oid;
                // A null context makes libbson use its default context to generate the ObjectId.
                bson_oid_init(&oid, nullptr);
                char hex[25];
                bson_oid_to_string(&oid, hex);
                const std::string newId(hex, 24);
                Document doc;
                doc.add("_id", Poco::MongoDB::ObjectId::Ptr(new Poco::MongoDB::ObjectId(newId)));
                for (const auto& e : Elements(fields))
                    if (e->name() != "_id") doc.addElement(e);
                AppendKeptFields(doc);
                WriteResult r = c.Insert(DatabaseName(), collection, doc);
                if (r.error.empty()) {
                    idKind = 1;
                    id = newId;
                }
                return r;
            },
            error, function, line);
    }
    return SendWrite(
        [&](MongoConnection& c) {
            const Document selector = IdSelector();
            Document::Ptr set = new Document();
            for (const auto& e : Elements(fields))
                if (e->name() != "_id") set->addElement(e);
            AppendKeptFields(*set);
            Document update;
            update.add("$set", set);
            return c.Update(DatabaseName(), collection, selector, update, true);
        },
        error, function, line);
}

// Sets one field on the document whose _id equals idText as a string. Returns false for an empty
// id, an invalid key, no connection, a reply error or an exception; only the last two leave a
// reason in lastError. Nothing is logged.
bool MongoDBBase::SendUpdateField(const std::string& idText, const std::string& key, Element::Ptr value) {
    lastError.clear();
    if (idText.empty() || !IsValidFieldName(key) || !Connect()) return false;
    try {
        Document selector;
        selector.add("_id", idText);
        Document::Ptr set = new Document();
        set->addElement(value);
        Document update;
        update.add("$set", set);
        lastError = connection->Update(DatabaseName(), collection, selector, update, true).error;
    } catch (const std::exception& e) {
        lastError = ExceptionText(e);
        return false;
    }
    return lastError.empty();
}

bool MongoDBBase::UpdateField(const std::string& idText, const std::string& key, bool value) {
    return SendUpdateField(idText, key, new ConcreteElement<bool>(key, value));
}

bool MongoDBBase::UpdateField(const std::string& idText, const std::string& key, const std::string& value) {
    return SendUpdateField(idText, key, new ConcreteElement<std::string>(key, value));
}

// A null pointer is written as an empty string.
bool MongoDBBase::UpdateField(const std::string& idText, const std::string& key, const char* value) {
    return UpdateField(idText, key, std::string(value ? value : ""));
}

bool MongoDBBase::UpdateField(const std::string& idText, const std::string& key, int32_t value) {
    return SendUpdateField(idText, key, new ConcreteElement<Poco::Int32>(key, value));
}

// Expects a connection already made: both delete entry points call Connect before reaching here.
int MongoDBBase::DeleteOne(const Document& selector, std::string& error) {
    int result = DB_OK;
    try {
        lastError = connection->Delete(DatabaseName(), collection, selector).error;
        if (!lastError.empty()) result = DB_WRITE_FAILED;
    } catch (const std::exception& e) {
        lastError = ExceptionText(e);
        result = DB_WRITE_FAILED;
    }
    error = lastError;
    return result;
}

// Matches _id only as a string. lastError is cleared first, so error comes back empty when there
// is no connection.
int MongoDBBase::DeleteById(const std::string& idText, std::string& error) {
    lastError.clear();
    if (!Connect()) {
        error = lastError;
        return DB_NO_CONNECTION;
    }
    Document selector;
    selector.add("_id", idText);
    return DeleteOne(selector, error);
}

// The hex check runs after Connect, so a malformed id with no connection still reports
// DB_NO_CONNECTION.
int MongoDBBase::DeleteByObjectId(const std::string& idText, std::string& error) {
    lastError.clear();
    if (!Connect()) {
        error = lastError;
        return DB_NO_CONNECTION;
    }
    if (!IsObjectIdHex(idText)) {
        lastError = "Invalid ObjectId: " + idText;
        error = lastError;
        return DB_WRITE_FAILED;
    }
    return DeleteOne(ObjectIdSelector(idText), error);
}

// Counts documents whose key equals value, sent as a 64-bit integer, using the count command. n
// may come back as a double, an Int32 or an Int64. Any other form, a missing n, no connection or
// an exception give 0, so only lastError tells a failure from an empty count.
int64_t MongoDBBase::Count(const std::string& key, int64_t value) {
    lastError.clear();
    if (!IsValidFieldName(key)) {
        lastError = "Invalid field name";
        return 0;
    }
    if (!Connect()) return 0;
    try {
        Document::Ptr query = new Document();
        query->add<Poco::Int64>(key, value);
        Document command;
        command.add("count", collection);
        command.add("query", query);
        Document::Ptr reply = connection->Command(DatabaseName(), command);
        Element::Ptr n = reply->get("n");
        if (n.isNull()) return 0;
        if (const auto* d = As<double>(*n)) return static_cast<int64_t>(d->value());
        if (const auto* i = As<Poco::Int32>(*n)) return i->value();
        if (const auto* l = As<Poco::Int64>(*n)) return l->value();
    } catch (const std::exception& e) {
        lastError = ExceptionText(e);
    }
    return 0;
}

// Creates a UUID text. The node check runs once and is kept in a static. A host with a non-zero
// node id gets time-and-node UUIDs, and any other host gets random ones. Each call then waits 100
// ms before returning.
std::string MongoDBBase::CreateUniqueId() {
    static Poco::UUIDGenerator generator;
    static const bool haveNode = [] {
        try {
            Poco::Environment::NodeId node;
            Poco::Environment::nodeId(node);
            for (unsigned char b : node)
                if (b != 0) return true;
        } catch (const Poco::Exception&) {
        }
        return false;
    }();
    const std::string text = haveNode ? generator.create().toString() : generator.createRandom().toString();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return text;
}

}  // namespace DBACCESS
