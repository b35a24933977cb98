#pragma once
// Base of every stored record: collection, id, borrowed connection, last error and the fields of
// the stored document that the record does not declare (kept fields). Documents are read into a
// record through its slots SetField, SetArray and SetDocument, which answer false when the record
// took the element and true when the base is to keep it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>
#include <Poco/Timestamp.h>

#include "dbaccess/fields.h"
#include "dbaccess/mongodbaccess.h"

namespace DBACCESS {

// Record result codes.
enum DbResult : int {
    DB_OK = 0,
    DB_ENTRY_REFUSED = 2,   // empty, invalid or already present
    DB_NO_KEY = 3,          // no key given
    DB_WRITE_FAILED = -46,  // the server's error text or the driver's exception
    DB_NOT_FOUND = -47,     // no document, or the driver failed while reading
    DB_NO_CONNECTION = -50, // no connection, or no id
    DB_INVALID = -96,       // invalid type or document
};

// A write result of the database failing (refused, driver failure, no connection), not of a
// request it cannot take.
inline bool IsDatabaseFailure(int result) { return result == DB_WRITE_FAILED || result == DB_NO_CONNECTION; }

// What a read came to. A read that could not be made (no connection) or that the server or the
// driver failed is Failed. A query that answered with no document is Missing, and so is one whose
// document cannot be decoded into the record (the record's undecodable flag then says so).
enum class ReadOutcome { Found, Missing, Failed };


// BSON type codes as stored in DocumentField::bsonType.
enum BsonTypeCode : int {
    BSON_DOUBLE = 1,
    BSON_STRING = 2,
    BSON_DOCUMENT = 3,
    BSON_ARRAY = 4,
    BSON_OBJECTID = 7,
    BSON_BOOLEAN = 8,
    BSON_DATETIME = 9,
    BSON_INT32 = 16,
    BSON_INT64 = 18,
};

// One kept field: its BSON type, and its name and text held in a text field with a modified flag.
class DocumentField {
public:
    int bsonType = 0;
    BaseStrVar<StrModifier> content;  // key = the field's name (dotted for nested fields)
    // The element as read; it is what a write sends while the text is unmodified.
    Poco::MongoDB::Element::Ptr original;
    // Names from the document that was read down to this field (a.b.c for c in b in a).
    std::vector<std::string> path;

    DocumentField() = default;
    // A field of that type, name and text, not modified; its path is the name split at the points.
    DocumentField(int type, const std::string& name, const std::string& text);
    // A field read from an element.
    DocumentField(int type, const std::string& name, const std::string& text,
                  const Poco::MongoDB::Element::Ptr& element, std::vector<std::string> fieldPath);
    DocumentField(const DocumentField&) = default;
    DocumentField& operator=(const DocumentField&) = default;
    virtual ~DocumentField() = default;

    // An element named after the key built from the type and the text (1 double, 2 string,
    // 8 boolean, 9 UTC datetime from milliseconds, 16 int32, 18 int64); while the text is
    // unmodified, the element as read (renamed when needed). Empty when the type cannot be built
    // from text.
    Poco::MongoDB::Element::Ptr ToElement() const;
    Poco::MongoDB::Element::Ptr ToElement(const std::string& name) const;
    // What a write sends: ToElement, or a changed text of a type that cannot be rebuilt as a
    // string element. Empty only for an unmodified field without an element to send.
    Poco::MongoDB::Element::Ptr WriteElement(const std::string& name) const;
    // The path joined by points.
    std::string FullPath() const;

    const std::string& GetName() const { return content.key; }
    const std::string& GetValue() const { return content.value; }
    bool IsModified() const { return content.modified; }
};

using FieldMap = std::map<std::string, DocumentField>;      // a result: name -> field
using SearchResult = FieldMap;
using SearchResultList = std::vector<SearchResult>;          // in the order the server sent them
using KeyedResults = std::map<std::string, SearchResult>;    // key text -> result
using ValueList = std::multimap<std::string, std::string>;   // name -> text
using Projection = std::set<std::string>;                    // field names to fetch

// A field name that may be put into a query or an update: not empty, not starting with "$",
// without a NUL.
bool IsValidFieldName(const std::string& name);
// The current local time in the stored form "%Y%m%d%H%M%S%s".
std::string StoredTimeNow();
// The text of a caught failure: a POCO exception's display text, else what().
std::string ExceptionText(const std::exception& e);
// A document as text for a trace line or a display, with the values of keys that name secrets
// (passwords, PINs, API keys, tokens, private keys) masked. Records are dumped only this way.
std::string MaskedDump(const Poco::MongoDB::Document& document);
// Runs a query that answers its outcome and may let the driver's exception through: its outcome,
// or Failed when it threw. error, when given, gets why a failed one failed: the driver's text,
// else "Unable to connect to the database" (a failed query that threw nothing had no connection).
template <class Query>
ReadOutcome GuardedRead(Query query, std::string* error = nullptr) {
    ReadOutcome outcome = ReadOutcome::Failed;
    std::string why = "Unable to connect to the database";
    try {
        outcome = query();
    } catch (const std::exception& e) {
        outcome = ReadOutcome::Failed;
        why = ExceptionText(e);
    }
    if (error) *error = outcome == ReadOutcome::Failed ? why : std::string();
    return outcome;
}

// True for 24 hexadecimal digits (either case): the text of an ObjectId.
bool IsObjectIdHex(const std::string& text);
// {"_id": ObjectId(id)}; an id that is not 24 hexadecimal digits is matched as a string.
Poco::MongoDB::Document ObjectIdSelector(const std::string& id);

// Chosen top-level keys of one stored document exactly as they were (absent ones too): a write
// guarded by them is made only while the stored document still holds them so, and they can be
// put back.
class KeySnapshot {
public:
    KeySnapshot() = default;
    // Those keys of the document.
    KeySnapshot(const std::vector<std::string>& keys, const Poco::MongoDB::Document& document);
    // False for a snapshot of nothing (default-made).
    bool taken() const { return !keys_.empty(); }
    // The same keys, each absent in both or stored in both with one type and one value.
    bool operator==(const KeySnapshot& other) const;
    bool operator!=(const KeySnapshot& other) const { return !(*this == other); }
    // The same keys with those that the "$set" document of a write holds as it holds them.
    KeySnapshot After(const Poco::MongoDB::Document& set) const;
    // Adds to a selector: each key equal to its element, or not stored.
    void AddGuard(Poco::MongoDB::Document& selector) const;
    // An update putting every key back as taken: "$set" of the stored ones, "$unset" of the others.
    Poco::MongoDB::Document Restore() const;

private:
    std::vector<std::string> keys_;
    std::map<std::string, Poco::MongoDB::Element::Ptr> stored_;
};

// A limit in time on writes: a write under it is made only while the database server's own clock
// is before WriteLimit().
class WriteFence {
public:
    virtual ~WriteFence() = default;
    virtual Poco::Timestamp WriteLimit() const = 0;
};

// Adds to a selector a condition on the server's time: {"$expr": {op: ["$$NOW", operand]}}.
template <class T>
void AddServerTimeCondition(Poco::MongoDB::Document& selector, const std::string& op, const T& operand) {
    Poco::MongoDB::Array::Ptr operands = new Poco::MongoDB::Array();
    operands->add("0", std::string("$$NOW"));
    operands->add("1", operand);
    Poco::MongoDB::Document::Ptr condition = new Poco::MongoDB::Document();
    condition->add(op, operands);
    selector.add("$expr", condition);
}

class MongoDBBase {
public:
    MongoDBAccess access;
    std::string collection;  // empty for sub-records
    std::string lastError;
    // What the last read of this record came to (Missing before any read): ReadById, ReadOne,
    // FindDocuments, a search's query, and every record's own Read. Callers that act on a read
    // ask this, never the result code or the error text.
    ReadOutcome lastRead = ReadOutcome::Missing;
    // The last read's document came back but could not be decoded into the record (a field of a
    // type the record does not take): lastRead is Missing, the record is as Init leaves it, and
    // lastError says why. Callers that would write the record anew where it was missing ask this.
    bool undecodable = false;
    bool recordModified = false;
    MongoConnectionPtr connection;
    int idKind = 0;  // 0 none, 1 ObjectId, 2 string
    std::string id;
    FieldMap keptFields;
    // The embedded document this (sub-)record was last loaded from by FlattenDocument with an
    // empty prefix; a sub-document rebuilds its write from it.
    Poco::MongoDB::Document::Ptr loadedDocument;
    // When set, UpdateMatching and DeleteMatching write only while the server's clock is before
    // its limit. Not copied with the record.
    const WriteFence* fence = nullptr;
    // The last of them matched nothing while its selector without the limit still matched a
    // document: the limit had passed.
    bool fencedOut = false;

    explicit MongoDBBase(const std::string& collectionName);
    MongoDBBase();
    // Copies the port, the change flag, the read outcome, the kept fields, the collection and the
    // id; the copy has no connection and no error text.
    MongoDBBase(const MongoDBBase& other);
    MongoDBBase& operator=(const MongoDBBase& other);
    virtual ~MongoDBBase();

    // Slots.
    virtual void Init();
    virtual bool HasId() const;
    virtual bool SetArray(const std::string& name, Poco::MongoDB::Array::Ptr array);
    virtual bool SetDocument(const std::string& name, Poco::MongoDB::Document::Ptr document);
    virtual bool SetField(const std::string& name, const std::string& text);

    // {"_id": id}: an ObjectId when the id was read as one (ObjectIdSelector), else the id text.
    Poco::MongoDB::Document IdSelector() const;
    // "_id" given to a record's SetField: the id text. Its kind stays as read when the text is the
    // id of the document being loaded; otherwise 24 hexadecimal digits are an ObjectId, any other
    // text a string. Answers false (consumed), for SetField to return.
    bool TakeId(const std::string& text);

    // Borrows a connection unless one is held (a broken one is given up first).
    bool Connect();

    // Reads the documents, in order, into the record; returns how many. Driver exceptions pass.
    std::size_t FromDocument(const Poco::MongoDB::Document::Vector& documents);
    // FromDocument for a record's own read of a query's documents: one that cannot be decoded
    // leaves the record undecodable (see above) and is logged as function(line) DBError. False then.
    bool DecodeDocuments(const Poco::MongoDB::Document::Vector& documents, const char* function, int line);
    // Reads an embedded document through the slots; returns the fields not taken, which are also
    // added to keptFields.
    FieldMap FlattenDocument(const Poco::MongoDB::Document::Ptr& document, const std::string& prefix);
    // Loads this sub-record from an embedded document (FlattenDocument with an empty prefix).
    void LoadSubDocument(const Poco::MongoDB::Document::Ptr& document);
    static void LoadSubDocument(MongoDBBase& subRecord, const Poco::MongoDB::Document::Ptr& document);
    // Sets a kept field's text, adding a string field when absent (marked modified).
    void SetValue(const std::string& name, const std::string& text);
    bool IsModified() const;

    // The common read by id: 0 found, -47 not found, not decodable or the driver failed (the text
    // goes to lastError and error and is logged as function(line) DBError), -50 empty id or no
    // connection. lastRead tells them apart: an empty id is Missing, no connection Failed.
    int ReadById(const std::string& idText, std::string& error, const char* function, int line);
    // The same with a filter of the caller's; 0 when a document came back.
    int ReadOne(const Poco::MongoDB::Document& filter, std::string& error, const char* function, int line);

    // The outcome of the last read; true when it failed.
    bool ReadFailed() const { return lastRead == ReadOutcome::Failed; }
    // For a record's own read, before its query: -50 with lastRead Missing for an empty key,
    // -50 with lastRead Failed when no connection can be had; 0 when the read may go on.
    int StartRead(bool keyEmpty);
    // After a query of ReadOne/ReadById (its result): a document that did not give the record's
    // key is Missing (-47); any other result is passed on as it is.
    int FinishRead(int result, bool keyRead);

    // Queries of the caller's on this record's collection: every document of every batch.
    // Empty without a connection; driver exceptions pass. lastRead: Found when a document came,
    // Missing when none, Failed without a connection or when the driver throws.
    Poco::MongoDB::Document::Vector FindDocuments(const Poco::MongoDB::Document& filter,
                                                  const FindOptions& options = FindOptions());
    // The documents of a query reply as results.
    SearchResultList ReadResults(const Poco::MongoDB::Document::Vector& documents);
    // The elements of an array under prefix.index keys (documents flattened, strings kept).
    SearchResult FlattenArray(const Poco::MongoDB::Array::Ptr& array, const std::string& prefix);

    // Writing. The write helpers append every kept field whose text is modified, under its
    // full dotted path; the server's error text or the driver's display text becomes lastError
    // and error; 0, -46 or -50.
    // Update {"_id": id as a string} with {"$set": set} and the upsert flag.
    int WriteSet(const std::string& idText, const Poco::MongoDB::Document& set, std::string& error,
                 const char* function, int line);
    // Records with ObjectIds: inserted with a new ObjectId when without an id (which the record
    // then holds), else updated by their id with "$set" and the upsert flag.
    int WriteRecord(const Poco::MongoDB::Document& fields, std::string& error, const char* function, int line);
    // Appends the modified kept fields to a "$set" document.
    void AppendKeptFields(Poco::MongoDB::Document& set) const;
    // The update WriteSet sends: {"$set": set with the modified kept fields appended}.
    Poco::MongoDB::Document SetUpdate(const Poco::MongoDB::Document& set) const;
    // One update of this record's collection by the selector, without upsert; matched tells
    // whether a document matched (see fence). 0, -46, -50.
    int UpdateMatching(const Poco::MongoDB::Document& selector, const Poco::MongoDB::Document& update, bool& matched,
                       std::string& error, const char* function, int line);
    // Deletes the documents of this record's collection the selector matches; matched tells whether
    // any did (see fence). 0, -46, -50.
    int DeleteMatching(const Poco::MongoDB::Document& selector, bool& matched, std::string& error,
                       const char* function, int line);

    // One key of one stored document, at once, with the upsert flag.
    bool UpdateField(const std::string& idText, const std::string& key, bool value);
    bool UpdateField(const std::string& idText, const std::string& key, const std::string& value);
    bool UpdateField(const std::string& idText, const std::string& key, const char* value);
    bool UpdateField(const std::string& idText, const std::string& key, int32_t value);

    int DeleteById(const std::string& idText, std::string& error);
    int DeleteByObjectId(const std::string& idText, std::string& error);
    // Documents whose key equals value (as a 64-bit integer); 0 on any failure.
    int64_t Count(const std::string& key, int64_t value);
    // A new UUID text (36 characters); pauses 100 ms.
    static std::string CreateUniqueId();
    // Fills the record from a JSON document naming this collection in "configdetail"; 0 or -96.
    int ImportDocument(const std::string& idText, const std::string& json);

protected:
    using WriteOperation = std::function<WriteResult(MongoConnection&)>;
    int SendWrite(const WriteOperation& op, std::string& error, const char* function, int line);
    bool SendUpdateField(const std::string& idText, const std::string& key, Poco::MongoDB::Element::Ptr value);

private:
    // After a fenced write that matched nothing: whether the selector alone still matches.
    void CheckFencedOut(const Poco::MongoDB::Document& selector);
    // Deletes the document the selector names; the connection is held.
    int DeleteOne(const Poco::MongoDB::Document& selector, std::string& error);
    FieldMap Flatten(const Poco::MongoDB::Document& document, const std::string& prefix,
                     const std::vector<std::string>& basePath);
    void ReadDocument(const Poco::MongoDB::Document& document);
    // After a document that the record could not take: the record as Init leaves it, lastRead
    // Missing, undecodable set, why in lastError, logged as function(line) DBError.
    void Undecoded(const std::exception& e, const char* function, int line);
    // A document straight from the reply's BSON; POCO elements are made only where a slot or a
    // kept field needs one.
    void ReadBson(const _bson_t* document);
    // One top-level element through the slots (a POCO element or a BSON iterator).
    template <class Item>
    void ReadItem(const Item& item);
    // ReadOne with the filter as a document or, when that is null, in BSON.
    int ReadFirst(const Poco::MongoDB::Document* filter, const _bson_t* bsonFilter, std::string& error,
                  const char* function, int line);
};

}  // namespace DBACCESS
