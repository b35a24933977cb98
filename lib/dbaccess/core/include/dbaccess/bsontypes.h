#pragma once
// The in-memory document model is POCO MongoDB's Document/Element/Array/ObjectId. These value
// types give it the BSON types it has no class for, so that every element read from the server
// is held, and written back, without loss. They travel only through the libmongoc converter
// (bsonconvert.h); POCO's own BSON reader and writer do not handle them.
#include <cstdint>
#include <string>

#include <Poco/Exception.h>
#include <Poco/MongoDB/Document.h>
#include <Poco/MongoDB/Element.h>

namespace DBACCESS {

struct BsonUndefined {};                 // 0x06
struct BsonDBPointer {                   // 0x0C
    std::string collection;
    std::string oid;  // 24 lower-case hexadecimal digits
};
struct BsonSymbol {  // 0x0E
    std::string symbol;
};
struct BsonCodeWScope {  // 0x0F
    std::string code;
    Poco::MongoDB::Document::Ptr scope;
};
struct BsonDecimal128 {  // 0x13
    uint64_t high = 0;
    uint64_t low = 0;
};
struct BsonMinKey {};  // 0xFF
struct BsonMaxKey {};  // 0x7F
// 0x09 outside the range of Poco::Timestamp (more than about 292,000 years from 1970).
struct BsonDateTime {
    int64_t millis = 0;
};

std::string ElementText(const BsonDBPointer& v);
std::string ElementText(const BsonSymbol& v);
std::string ElementText(const BsonCodeWScope& v);
std::string ElementText(const BsonDecimal128& v);
std::string ElementText(const BsonDateTime& v);

// The elements of a document (or array) in their order, duplicates included.
const Poco::MongoDB::ElementSet& Elements(const Poco::MongoDB::Document& doc);

// Milliseconds since the epoch of a UTC datetime element (type 9); false for other elements.
bool DateTimeMillis(const Poco::MongoDB::Element& e, int64_t& millis);
// A UTC datetime element of that many milliseconds since the epoch.
Poco::MongoDB::Element::Ptr MakeDateTime(const std::string& name, int64_t millis);

}  // namespace DBACCESS

namespace Poco {
namespace MongoDB {

#define CORVEL_BSON_TRAITS(T, ID, TEXT)                                                               \
    template <>                                                                                       \
    struct ElementTraits<T> {                                                                         \
        enum { TypeId = ID };                                                                         \
        static std::string toString(const T& value, int indent = 0) {                                 \
            (void)value;                                                                              \
            (void)indent;                                                                             \
            return TEXT;                                                                              \
        }                                                                                             \
    };                                                                                                \
    template <>                                                                                       \
    inline void BSONReader::read<T>(T&) {                                                             \
        throw Poco::NotImplementedException("BSON type " #ID " is read through libmongoc only");     \
    }                                                                                                 \
    template <>                                                                                       \
    inline void BSONWriter::write<T>(T&) {                                                            \
        throw Poco::NotImplementedException("BSON type " #ID " is written through libmongoc only");  \
    }

CORVEL_BSON_TRAITS(DBACCESS::BsonUndefined, 0x06, "undefined")
CORVEL_BSON_TRAITS(DBACCESS::BsonDBPointer, 0x0C, DBACCESS::ElementText(value))
CORVEL_BSON_TRAITS(DBACCESS::BsonSymbol, 0x0E, DBACCESS::ElementText(value))
CORVEL_BSON_TRAITS(DBACCESS::BsonCodeWScope, 0x0F, DBACCESS::ElementText(value))
CORVEL_BSON_TRAITS(DBACCESS::BsonDecimal128, 0x13, DBACCESS::ElementText(value))
CORVEL_BSON_TRAITS(DBACCESS::BsonMinKey, 0xFF, "{ \"$minKey\" : 1 }")
CORVEL_BSON_TRAITS(DBACCESS::BsonMaxKey, 0x7F, "{ \"$maxKey\" : 1 }")
CORVEL_BSON_TRAITS(DBACCESS::BsonDateTime, 0x09, DBACCESS::ElementText(value))

#undef CORVEL_BSON_TRAITS

}  // namespace MongoDB
}  // namespace Poco
