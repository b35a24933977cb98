#pragma once
// Queries over a whole collection, the generic embedded document, and the order of mailbox
// number sets.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dbaccess/mongodbbase.h"

namespace DBACCESS {

// Texts right-aligned with blanks in 19 characters, then compared byte-wise.
bool NumericStringLess(const std::string& a, const std::string& b);

// The comparison object of sets of mailbox numbers.
struct NumericStringOrder {
    bool operator()(const std::string& a, const std::string& b) const { return NumericStringLess(a, b); }
};

// Whole documents by the text of their "_id", in the order of mailbox numbers.
using DocumentsById = std::map<std::string, Poco::MongoDB::Document::Ptr, NumericStringOrder>;

// A record-like object bound to a collection that returns every matching document as a map of
// fields. It takes no element: every field it reads is kept. Queries let driver exceptions
// through; an empty projection, a refused field name or no connection gives an empty answer.
// lastRead tells what the last query came to: Found, Missing (nothing matched, or a query that
// cannot be asked), Failed (no connection, or the driver threw).
class MongoDBSearch : public MongoDBBase {
public:
    std::vector<std::pair<std::string, int>> sortFields;  // used by FindAll and FindAllKeyed

    explicit MongoDBSearch(const std::string& collectionName) : MongoDBBase(collectionName) {}
    ~MongoDBSearch() override = default;

    // Appends (name, 1); an empty or refused name is ignored.
    void AddSortField(const std::string& name);

    // Documents whose field equals the text.
    SearchResultList Find(const std::string& field, const std::string& value, const Projection& projection);
    // The same query; every field of every result into one multimap.
    ValueList FindValues(const std::string& field, const std::string& value, const Projection& projection);
    // Documents whose field equals the value, keyed by the text of their key field (first wins).
    KeyedResults FindKeyed(const std::string& key, const std::string& field, const std::string& value,
                           const Projection& projection);
    KeyedResults FindKeyed(const std::string& key, const std::string& field, int32_t value,
                           const Projection& projection);
    // Documents whose field equals the text, whole, by the text of "_id" as FindKeyed keys them
    // (first wins); null for one whose "_id" is no string, which a read by that text would not
    // give.
    DocumentsById FindWholeById(const std::string& field, const std::string& value);
    // Every document of the collection, in sortFields order.
    SearchResultList FindAll(const Projection& projection);
    KeyedResults FindAllKeyed(const std::string& key, const Projection& projection);

private:
    using ResultHandler = std::function<void(SearchResult&)>;
    // Runs the query and hands over each result with "_id" dropped unless projected.
    void Run(const Poco::MongoDB::Document& filter, const Projection& projection, const std::string& key,
             bool sorted, int32_t batchSize, const ResultHandler& onResult);
    KeyedResults Keyed(const Poco::MongoDB::Document& filter, const std::string& key, const Projection& projection,
                       bool sorted, int32_t batchSize);
};

// Any embedded document, held as its kept fields and built again for a write.
class SubDocument : public MongoDBBase {
public:
    SubDocument() = default;
    ~SubDocument() override = default;

    // Empties the kept fields and sets the change flag.
    void Init() override;
    // The document to write: every element as it was read, in its place, with the kept fields
    // whose text was changed rebuilt from their text and fields added by SetValue placed at
    // their dotted path. A fresh document each time.
    virtual Poco::MongoDB::Document::Ptr ToDocument() const;
};

}  // namespace DBACCESS
