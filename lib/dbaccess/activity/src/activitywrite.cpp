/*
 * Sends new records as plain inserts and known ones as a $set update with upsert, so a write never
 * replaces a stored document whole.
 */
#include "activitywrite.h"

namespace DBACCESS {
namespace activitywrite {

using Poco::MongoDB::Document;

WriteResult InsertOrUpsert(MongoConnection& connection, const std::string& collection, const Document& selector,
                           const Document& fields) {
    if (selector.empty()) return connection.Insert(DatabaseName(), collection, fields);
    Document update;
    // $set leaves stored fields not named here untouched; the final true is the upsert flag,
    // inserting when the selector matches nothing.
    update.add("$set", Document::Ptr(new Document(fields)));
    return connection.Update(DatabaseName(), collection, selector, update, true);
}

}  // namespace activitywrite
}  // namespace DBACCESS
