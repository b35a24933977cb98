// Filling a record from a JSON document (the mailbox templates).
#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/MongoDB/Array.h>

#include "dbaccess/mongodbbase.h"
#include "dblog.h"

namespace DBACCESS {

using Poco::Dynamic::Var;

namespace {

// The function name reported with each error line that ImportDocument logs.
const char* const kImportFunction = "DBACCESS::MongoDBBase::ImportDocument";

// Parsed JSON can hold an object either by pointer or by value, so both forms are checked; the
// same applies to arrays below.
bool IsObject(const Var& v) {
    return v.type() == typeid(Poco::JSON::Object::Ptr) || v.type() == typeid(Poco::JSON::Object);
}
bool IsArray(const Var& v) {
    return v.type() == typeid(Poco::JSON::Array::Ptr) || v.type() == typeid(Poco::JSON::Array);
}
Poco::JSON::Object::Ptr ObjectOf(const Var& v) {
    // A by-value object is copied into a new pointer, so callers always get the pointer form.
    if (v.type() == typeid(Poco::JSON::Object)) return new Poco::JSON::Object(v.extract<Poco::JSON::Object>());
    return v.extract<Poco::JSON::Object::Ptr>();
}
Poco::JSON::Array::Ptr ArrayOf(const Var& v) {
    if (v.type() == typeid(Poco::JSON::Array)) return new Poco::JSON::Array(v.extract<Poco::JSON::Array>());
    return v.extract<Poco::JSON::Array::Ptr>();
}

// Booleans, integers (32-bit; a larger one throws) and strings; false for anything else.
bool AddScalar(Poco::MongoDB::Document& out, const std::string& name, const Var& v) {
    if (v.isBoolean()) {
        out.add(name, v.extract<bool>());
        return true;
    }
    if (v.isInteger()) {
        // convert<Int32> throws for integers outside the 32-bit range; ImportDocument's second
        // catch turns that into DB_INVALID.
        out.add<Poco::Int32>(name, v.convert<Poco::Int32>());
        return true;
    }
    if (v.isString()) {
        out.add(name, v.convert<std::string>());
        return true;
    }
    return false;
}

void JsonToArray(const Poco::JSON::Array& in, Poco::MongoDB::Array& out);

// Members are taken in the parsed object's iteration order. Nested objects and arrays become
// sub-documents and sub-arrays of the same name.
void JsonToDocument(const Poco::JSON::Object& in, Poco::MongoDB::Document& out) {
    for (auto it = in.begin(); it != in.end(); ++it) {
        const std::string& name = it->first;
        const Var& v = it->second;
        if (IsObject(v)) {
            Poco::MongoDB::Document::Ptr sub = new Poco::MongoDB::Document();
            JsonToDocument(*ObjectOf(v), *sub);
            out.add(name, sub);
        } else if (IsArray(v)) {
            Poco::MongoDB::Array::Ptr sub = new Poco::MongoDB::Array();
            JsonToArray(*ArrayOf(v), *sub);
            out.add(name, sub);
        } else if (v.isEmpty()) {
            throw Poco::DataFormatException("null member", name);
        } else if (!AddScalar(out, name, v) && !v.isNumeric()) {
            throw Poco::DataFormatException("unsupported member", name);
        }
        // Numbers with a fraction or an exponent are left out.
    }
}

// Unlike JsonToDocument, this never throws for nulls or unsupported values; they are simply
// dropped.
void JsonToArray(const Poco::JSON::Array& in, Poco::MongoDB::Array& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::string name = std::to_string(i);
        const Var v = in.get(static_cast<unsigned int>(i));
        if (IsObject(v)) {
            Poco::JSON::Object::Ptr obj = ObjectOf(v);
            Poco::MongoDB::Document::Ptr sub = new Poco::MongoDB::Document();
            // Objects inside arrays keep only their scalar members; nested objects, arrays and
            // nulls inside them are dropped.
            for (auto it = obj->begin(); it != obj->end(); ++it)
                if (!IsObject(it->second) && !IsArray(it->second) && !it->second.isEmpty())
                    AddScalar(*sub, it->first, it->second);
            out.add(name, sub);
        } else if (IsArray(v)) {
            Poco::MongoDB::Array::Ptr sub = new Poco::MongoDB::Array();
            JsonToArray(*ArrayOf(v), *sub);
            out.add(name, sub);
        } else if (!v.isEmpty()) {
            AddScalar(out, name, v);  // fractions are left out; their index stays used
        }
    }
}

}  // namespace

// Checks and reshapes the JSON, converts it to a MongoDB document, and reloads this record from
// it. Returns DB_OK on success, or DB_INVALID for empty text, a failed check or any exception.
int MongoDBBase::ImportDocument(const std::string& idText, const std::string& json) {
    if (json.empty()) return DB_INVALID;
    Poco::JSON::Object::Ptr top;
    try {
        Poco::JSON::Parser parser;  // members in key order
        Var parsed = parser.parse(json);
        // These early returns leave lastError as it was; only the catch blocks set it.
        if (!IsObject(parsed)) return DB_INVALID;
        top = ObjectOf(parsed);
        // A top-level _id is always dropped; the id comes only from configdetail or from idText.
        top->remove("_id");
        if (!top->has("configdetail")) return DB_INVALID;
        Var detailVar = top->get("configdetail");
        if (!IsObject(detailVar)) throw Poco::DataFormatException("\"configdetail\" is not an object");
        Poco::JSON::Object::Ptr detail = ObjectOf(detailVar);
        if (!detail->has("collection")) return DB_INVALID;
        // The template must name this record's own collection, or it is refused.
        if (detail->get("collection").convert<std::string>() != collection) return DB_INVALID;
        if (detail->has("_id")) top->set("_id", detail->get("_id"));
        top->remove("configdetail");
        // A non-empty idText overrides any _id taken from configdetail.
        if (!idText.empty()) top->set("_id", idText);
    } catch (const std::exception& e) {
        lastError = ExceptionText(e);
        dblog::DBError(kImportFunction, __LINE__, lastError);
        return DB_INVALID;
    }
    try {
        Poco::MongoDB::Document::Ptr document = new Poco::MongoDB::Document();
        JsonToDocument(*top, *document);
        // Conversion finishes before Init is called, so a conversion error returns before Init or
        // FromDocument touches the record.
        Init();
        FromDocument(Poco::MongoDB::Document::Vector{document});
    } catch (const std::exception& e) {
        // A document that could not be converted or read is not accepted.
        lastError = ExceptionText(e);
        dblog::DBError(kImportFunction, __LINE__, lastError);
        return DB_INVALID;
    }
    return DB_OK;
}

}  // namespace DBACCESS
