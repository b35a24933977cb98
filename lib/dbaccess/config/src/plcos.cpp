/*
 * Reads a class-of-service record from "cos" by its name; "_id" goes to cosId, "name" is loaded
 * and locked read-only, and other keys fill the field table.
 */
#include "dbaccess/plcos.h"

namespace DBACCESS {

PLCos::PLCos() : MongoDBBase("cos") { PLCos::Init(); }

void PLCos::Init() {
    CFG_DECLARE(PLCOS_TABLE)
    name.preCase = -1;
}

bool PLCos::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        cosId = text;
        return false;
    }
    if (key == "name") {
        name.Load(text);
        name.readOnly = true;
        return false;
    }
    return Fields().SetField(key, text);
}

int32_t PLCos::ReadByName(const std::string& cosName, std::string& error) {
    error.clear();
    if (StartRead(cosName.empty()) != DB_OK) return DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    filter.add("name", cosName);
    // Cleared first so an id from an earlier read cannot make a miss count as found, since found
    // is judged by cosId alone.
    cosId.clear();
    name.readOnly = false;
    // Runs Init and the query; a driver exception is logged once and reads as not found.
    std::string readError;
    const int32_t result = ReadOne(filter, readError, "DBACCESS::PLCos::ReadByName", __LINE__);
    name.readOnly = true;
    return FinishRead(result, !cosId.empty()) == DB_OK ? DB_OK : DB_NOT_FOUND;
}

}  // namespace DBACCESS
