#pragma once
// The one converter between libmongoc's bson_t (the wire) and POCO MongoDB documents (the
// records' in-memory model), both directions, keeping element order, names and types.
#include <bson/bson.h>

#include <Poco/MongoDB/Array.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/bsontypes.h"

namespace DBACCESS {

// Every element of bson, in order. Throws Poco::DataFormatException on a corrupt document.
Poco::MongoDB::Document::Ptr BsonToDocument(const bson_t* bson);
// Appends every element of doc to out (an initialised bson_t), in order. Throws
// Poco::DataFormatException for an element whose class does not match its type.
void DocumentToBson(const Poco::MongoDB::Document& doc, bson_t* out);

// The element an iterator stands on, converted as BsonToDocument converts it.
Poco::MongoDB::Element::Ptr BsonToElement(const bson_iter_t* it);

// A copy of e under another name (nested documents copied too).
Poco::MongoDB::Element::Ptr CloneElement(const Poco::MongoDB::Element& e, const std::string& name);

// An owned bson_t that frees itself.
class BsonDoc {
public:
    BsonDoc() { bson_init(&b_); }
    explicit BsonDoc(const Poco::MongoDB::Document& doc) : BsonDoc() { DocumentToBson(doc, &b_); }
    ~BsonDoc() { bson_destroy(&b_); }
    BsonDoc(const BsonDoc&) = delete;
    BsonDoc& operator=(const BsonDoc&) = delete;
    bson_t* get() { return &b_; }
    const bson_t* get() const { return &b_; }

private:
    bson_t b_;
};

}  // namespace DBACCESS
