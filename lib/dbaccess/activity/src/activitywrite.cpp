#include "activitywrite.h"

#include <Poco/MongoDB/ObjectId.h>

#include "objectidselector.h"

namespace DBACCESS {
namespace activitywrite {

using Poco::MongoDB::Document;

Document IdSelector(const MongoDBBase& record) {
    Document selector;
    if (record.idKind == 1)
        selector.add("_id", Poco::MongoDB::ObjectId::Ptr(new Poco::MongoDB::ObjectId(record.id)));
    else
        selector.add("_id", record.id);
    return selector;
}

WriteResult UpsertSet(MongoConnection& connection, const MongoDBBase& record, const Document& selector,
                      const Document& fields) {
    Document update;
    update.add("$set", Document::Ptr(new Document(fields)));
    return connection.Update(DatabaseName(), record.collection, selector, update, true);
}

WriteResult InsertOrUpsert(MongoConnection& connection, const MongoDBBase& record, const Document& fields) {
    if (record.HasId()) return UpsertSet(connection, record, IdSelector(record), fields);
    return connection.Insert(DatabaseName(), record.collection, fields);
}

WriteResult InsertOrSetByObjectId(MongoConnection& connection, const std::string& collection, const std::string& id,
                                  const Document::Ptr& document) {
    if (id.empty()) return connection.Insert(DatabaseName(), collection, *document);
    Document update;
    update.add("$set", document);
    return connection.Update(DatabaseName(), collection, ObjectIdSelector(id), update, true);
}

}  // namespace activitywrite
}  // namespace DBACCESS
