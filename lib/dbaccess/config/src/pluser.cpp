#include "dbaccess/pluser.h"

namespace DBACCESS {

PLUser::PLUser(const std::string& name) : MongoDBBase("users") {
    std::string error;
    ReadByName(name, error);
}

void PLUser::Init() { CFG_DECLARE(PLUSER_TABLE) }

bool PLUser::SetField(const std::string& key, const std::string& text) {
    if (key == "_id") {
        userId = text;
        return false;
    }
    if (key == "groups") {
        groups.Load(text);
        groups.preCase = -1;  // later stores are lower-cased first
        return false;
    }
    return Fields().SetField(key, text);
}

int32_t PLUser::ReadByName(const std::string& name, std::string& error) {
    error.clear();
    if (StartRead(name.empty()) != DB_OK) return DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    filter.add("username", name);
    userId.clear();
    // Runs Init (which leaves "username" writable) and the query; a driver exception is
    // logged and reads as not found.
    std::string readError;
    const int32_t result = ReadOne(filter, readError, "DBACCESS::PLUser::ReadByName", __LINE__);
    username.readOnly = true;
    return FinishRead(result, !userId.empty()) == DB_OK ? DB_OK : DB_NOT_FOUND;
}

}  // namespace DBACCESS
