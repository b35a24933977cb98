#pragma once
// Documents of tests written as relaxed Extended JSON.
#include <stdexcept>
#include <string>

#include <bson/bson.h>
#include <Poco/MongoDB/Document.h>

#include "dbaccess/bsonconvert.h"

namespace TESTSUPPORT {

// The document the JSON writes; throws on JSON that is not one.
inline Poco::MongoDB::Document::Ptr DocFromJson(const std::string& json) {
    bson_error_t error;
    bson_t* b = bson_new_from_json(reinterpret_cast<const uint8_t*>(json.data()), static_cast<ssize_t>(json.size()),
                                   &error);
    if (!b) throw std::runtime_error(std::string("bad test JSON: ") + error.message + ": " + json);
    Poco::MongoDB::Document::Ptr d = DBACCESS::BsonToDocument(b);
    bson_destroy(b);
    return d;
}

}  // namespace TESTSUPPORT
