#include "dbaccess/mongodbsearch.h"

#include <Poco/MongoDB/Array.h>

#include "dbaccess/bsonconvert.h"

namespace DBACCESS {

using Poco::MongoDB::ConcreteElement;
using Poco::MongoDB::Document;
using Poco::MongoDB::Element;

namespace {

// Batch size the single-field finds pass to Run; the FindAll variants pass 0 instead.
const int32_t kFindBatchSize = 15000;

// True when every projected name passes IsValidFieldName; an empty projection counts as valid
// here, and Run refuses it separately.
bool AllValid(const Projection& projection) {
    for (const auto& name : projection)
        if (!IsValidFieldName(name)) return false;
    return true;
}

}  // namespace

// --- MongoDBSearch ---------------------------------------------------------------------------

void MongoDBSearch::AddSortField(const std::string& name) {
    // An invalid name is dropped silently; every sort field added here sorts ascending (1).
    if (IsValidFieldName(name)) sortFields.emplace_back(name, 1);
}

// Builds the find options from the projection, an optional key and the stored sort fields, then
// hands each decoded result to onResult; lastRead ends as Missing, Failed or Found.
void MongoDBSearch::Run(const Document& filter, const Projection& projection, const std::string& key, bool sorted,
                        int32_t batchSize, const ResultHandler& onResult) {
    // A query that cannot be asked finds nothing; one that was not answered failed.
    lastRead = ReadOutcome::Missing;
    if (projection.empty() || !AllValid(projection)) return;
    if (!key.empty() && !IsValidFieldName(key)) return;
    // Set before connecting so that a failed connection, or an exception out of Find, leaves the
    // read marked Failed and not Missing.
    lastRead = ReadOutcome::Failed;
    if (!Connect()) return;
    bool any = false;
    // MongoDB returns "_id" even when the projection does not ask for it, so the result drops it
    // unless the caller listed it.
    const bool keepId = projection.count("_id") != 0;
    FindOptions options;
    options.projection = new Document();
    for (const auto& name : projection) options.projection->add<Poco::Int32>(name, 1);
    // The key is projected even when the caller did not ask for it, so Keyed can find it in each
    // result; it is not removed afterwards.
    if (!key.empty() && projection.count(key) == 0) options.projection->add<Poco::Int32>(key, 1);
    // Sorting is applied only when the caller asks for it and at least one sort field was added;
    // the single-field finds always pass false.
    if (sorted && !sortFields.empty()) {
        options.sort = new Document();
        for (const auto& s : sortFields) options.sort->add<Poco::Int32>(s.first, s.second);
    }
    options.batchSize = batchSize;
    connection->Find(DatabaseName(), collection, filter, options, [&](const Document::Ptr& d) {
        any = true;
        for (auto& result : ReadResults(Document::Vector{d})) {
            if (!keepId) result.erase("_id");
            onResult(result);
        }
    });
    // Found as soon as one document came back, even when ReadResults produced no result from it.
    lastRead = any ? ReadOutcome::Found : ReadOutcome::Missing;
}

SearchResultList MongoDBSearch::Find(const std::string& field, const std::string& value, const Projection& projection) {
    SearchResultList list;
    if (!IsValidFieldName(field)) return list;
    Document filter;
    // The filter is an equality match on the string value; a number stored under that field does
    // not match.
    filter.add(field, value);
    Run(filter, projection, std::string(), false, kFindBatchSize,
        [&](SearchResult& r) { list.push_back(std::move(r)); });
    return list;
}

ValueList MongoDBSearch::FindValues(const std::string& field, const std::string& value, const Projection& projection) {
    ValueList values;
    if (!IsValidFieldName(field)) return values;
    Document filter;
    filter.add(field, value);
    Run(filter, projection, std::string(), false, kFindBatchSize, [&](SearchResult& r) {
        // The fields of every matching result go into one list keyed by field name.
        for (const auto& f : r) values.emplace(f.first, f.second.content.value);
    });
    return values;
}

KeyedResults MongoDBSearch::Keyed(const Document& filter, const std::string& key, const Projection& projection,
                                  bool sorted, int32_t batchSize) {
    KeyedResults keyed;
    // Checked here even though Run checks it too, so an invalid key gives an empty map without
    // touching lastRead.
    if (!IsValidFieldName(key)) return keyed;
    Run(filter, projection, key, sorted, batchSize, [&](SearchResult& r) {
        auto k = r.find(key);
        // A result that lacks the key is dropped; when two results share a key value, emplace
        // keeps the first.
        if (k == r.end()) return;
        const std::string text = k->second.content.value;
        keyed.emplace(text, std::move(r));
    });
    return keyed;
}

KeyedResults MongoDBSearch::FindKeyed(const std::string& key, const std::string& field, const std::string& value,
                                      const Projection& projection) {
    if (!IsValidFieldName(field)) return KeyedResults();
    Document filter;
    filter.add(field, value);
    return Keyed(filter, key, projection, false, kFindBatchSize);
}

KeyedResults MongoDBSearch::FindKeyed(const std::string& key, const std::string& field, int32_t value,
                                      const Projection& projection) {
    if (!IsValidFieldName(field)) return KeyedResults();
    Document filter;
    filter.add<Poco::Int32>(field, value);
    return Keyed(filter, key, projection, false, kFindBatchSize);
}

// Looks up documents by one field and maps each "_id" to its whole document when that "_id" is a
// string, or to a null pointer otherwise, so callers can read those by number.
DocumentsById MongoDBSearch::FindWholeById(const std::string& field, const std::string& value) {
    DocumentsById found;
    lastRead = ReadOutcome::Missing;
    if (!IsValidFieldName(field)) return found;
    Document filter;
    filter.add(field, value);
    FindOptions options;
    options.batchSize = kFindBatchSize;
    for (Document::Ptr d : FindDocuments(filter, options)) {
        // Null documents and documents without "_id" are skipped.
        if (d.isNull() || !d->exists("_id")) continue;
        Document& document = *d;
        if (document.isType<std::string>("_id")) {
            found.emplace(document.get<std::string>("_id"), d);
            continue;
        }
        for (auto& result : ReadResults(Document::Vector{d})) {
            const auto k = result.find("_id");
            // A non-string "_id" is turned into text through ReadResults, and the null pointer
            // tells the caller no whole document is kept for it.
            if (k != result.end()) found.emplace(k->second.content.value, Document::Ptr());
        }
    }
    return found;
}

SearchResultList MongoDBSearch::FindAll(const Projection& projection) {
    SearchResultList list;
    // The empty filter matches every document; the result is sorted by the stored sort fields when
    // any were added.
    Run(Document(), projection, std::string(), true, 0, [&](SearchResult& r) { list.push_back(std::move(r)); });
    return list;
}

KeyedResults MongoDBSearch::FindAllKeyed(const std::string& key, const Projection& projection) {
    return Keyed(Document(), key, projection, true, 0);
}

// --- SubDocument -----------------------------------------------------------------------------

namespace {

// A document under construction: elements in order; embedded documents stay open for more.
struct Node {
    std::string name;
    Element::Ptr leaf;           // set for a plain element
    std::vector<Node> children;  // for an embedded document
    bool isDocument = false;

    // Linear search by name; returns the first match, or nullptr.
    Node* Child(const std::string& childName) {
        for (auto& c : children)
            if (c.name == childName) return &c;
        return nullptr;
    }

    // Children become elements in their stored order; a non-document child without a leaf is left
    // out.
    Document::Ptr Build() const {
        Document::Ptr d = new Document();
        for (const auto& c : children) {
            if (c.isDocument)
                d->add(c.name, c.Build());
            else if (!c.leaf.isNull())
                d->addElement(c.leaf);
        }
        return d;
    }
};

// Joins the path with a NUL after each part, so {"a","b"} gives "a\0b\0" and cannot collide with
// {"ab"}, which gives "ab\0".
std::string PathKey(const std::vector<std::string>& path) {
    std::string k;
    for (const auto& p : path) {
        k += p;
        k += '\0';
    }
    return k;
}

// Copies the document read, taking each leaf from its kept field when there is one.
void Rebuild(const Document& source, std::vector<std::string>& path,
             const std::map<std::string, const DocumentField*>& byPath, std::set<std::string>& used, Node& out) {
    // path holds the names from the root down to e while e is handled, and is popped back before
    // the next element.
    for (const auto& e : Elements(source)) {
        path.push_back(e->name());
        Node node;
        node.name = e->name();
        const auto* sub = dynamic_cast<const ConcreteElement<Document::Ptr>*>(e.get());
        // An embedded document with a null value is treated as a leaf.
        if (sub && !sub->value().isNull()) {
            node.isDocument = true;
            Rebuild(*sub->value(), path, byPath, used, node);
        } else {
            auto it = byPath.find(PathKey(path));
            if (it != byPath.end()) {
                used.insert(it->second->content.key);
                node.leaf = it->second->WriteElement(node.name);
            } else {
                node.leaf = e;  // not kept (a key taken twice): as read
            }
        }
        path.pop_back();
        // A leaf whose element is null, for example when WriteElement gave none, is not added.
        if (node.isDocument || !node.leaf.isNull()) out.children.push_back(std::move(node));
    }
}

// Places a field at its path, replacing what is there.
void Place(Node& root, const DocumentField& field) {
    Node* at = &root;
    const auto& path = field.path;
    // Walks every path part but the last and makes each one an embedded document, replacing a leaf
    // of the same name. For {"a","b"} with "a" stored as a leaf, "a" becomes an empty document and
    // "b" is added under it.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        Node* next = at->Child(path[i]);
        if (!next || !next->isDocument) {
            if (next) {
                *next = Node();
                next->name = path[i];
            } else {
                at->children.emplace_back();
                next = &at->children.back();
                next->name = path[i];
            }
            next->isDocument = true;
        }
        at = next;
    }
    Element::Ptr e = field.WriteElement(path.back());
    // When the field writes no element, nothing is placed, but any documents made along the path
    // stay.
    if (e.isNull()) return;
    Node* existing = at->Child(path.back());
    if (!existing) {
        at->children.emplace_back();
        existing = &at->children.back();
    }
    *existing = Node();
    existing->name = path.back();
    existing->leaf = e;
}

}  // namespace

void SubDocument::Init() {
    keptFields.clear();
    loadedDocument = nullptr;
    // A freshly initialised sub-document counts as modified.
    recordModified = true;
}

Document::Ptr SubDocument::ToDocument() const {
    std::map<std::string, const DocumentField*> byPath;
    // Kept fields with an empty path have no place in the document and are ignored.
    for (const auto& kept : keptFields)
        if (!kept.second.path.empty()) byPath.emplace(PathKey(kept.second.path), &kept.second);
    Node root;
    root.isDocument = true;
    std::set<std::string> used;
    if (!loadedDocument.isNull()) {
        std::vector<std::string> path;
        // Copying the loaded document first keeps its element order; kept fields whose path was
        // found replace the elements read there.
        Rebuild(*loadedDocument, path, byPath, used, root);
    }
    for (const auto& kept : keptFields)
        if (used.count(kept.first) == 0 && !kept.second.path.empty()) Place(root, kept.second);
    return root.Build();
}

// --- NumericStringLess -----------------------------------------------------------------------

bool NumericStringLess(const std::string& a, const std::string& b) {
    // Both strings are left-padded with spaces to 19 characters, so a shorter digit string sorts
    // first: "99" becomes 17 spaces plus "99" and "100" becomes 16 spaces plus "100", and since a
    // space sorts before '1', 99 comes before 100. Strings of 19 or more characters compare as
    // they are.
    const std::size_t width = 19;
    const std::string pa = a.size() < width ? std::string(width - a.size(), ' ') + a : a;
    const std::string pb = b.size() < width ? std::string(width - b.size(), ' ') + b : b;
    return pa < pb;
}

}  // namespace DBACCESS
