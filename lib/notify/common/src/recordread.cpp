#include "notify/recordread.h"

#include <Poco/MongoDB/ObjectId.h>
#include <Poco/String.h>

namespace NOTIFY {

namespace {

bool IsObjectIdHex(const std::string& text) {
    return text.size() == 24 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

int ReadRecordById(DBACCESS::MongoDBBase& record, std::string& idSlot, const std::string& idText,
                   std::string& error, const char* function, int line) {
    error.clear();
    record.Init();
    idSlot.clear();
    if (idText.empty() || !record.Connect()) return DBACCESS::DB_NO_CONNECTION;
    Poco::MongoDB::Document filter;
    if (IsObjectIdHex(idText))
        filter.add("_id", Poco::MongoDB::ObjectId::Ptr(new Poco::MongoDB::ObjectId(Poco::toLower(idText))));
    else
        filter.add("_id", idText);
    const int result = record.ReadOne(filter, error, function, line);
    if (result != DBACCESS::DB_OK) return result;
    return idSlot.empty() ? DBACCESS::DB_NOT_FOUND : DBACCESS::DB_OK;
}

}  // namespace NOTIFY
