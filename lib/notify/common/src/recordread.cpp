/*
 * Reads one notification record by its id and leaves the record's id empty unless the read found a
 * document that has one.
 */
#include "notify/recordread.h"

namespace NOTIFY {

int ReadRecordById(DBACCESS::MongoDBBase& record, const std::string& idText, std::string& error,
                   const char* function, int line) {
    error.clear();
    record.Init();
    record.idKind = 0;
    record.id.clear();
    if (idText.empty() || !record.Connect()) return DBACCESS::DB_NO_CONNECTION;
    const int result = record.ReadOne(DBACCESS::ObjectIdSelector(idText), error, function, line);
    // A successful read that filled no id is reported as not found.
    if (result == DBACCESS::DB_OK && record.HasId()) return DBACCESS::DB_OK;
    record.idKind = 0;
    record.id.clear();
    return result == DBACCESS::DB_OK ? DBACCESS::DB_NOT_FOUND : result;
}

}  // namespace NOTIFY
