#pragma once
// The writes shared by the activity and wake-up records: new documents are inserted with an "_id"
// of the server's choosing (the record does not learn it), loaded ones are updated by their id.
#include <Poco/MongoDB/Document.h>

#include "dbaccess/mongodbaccess.h"
#include "dbaccess/mongodbbase.h"

namespace DBACCESS {
namespace activitywrite {

// {"_id": id}: an ObjectId when the record's id was read from one, else the id text.
Poco::MongoDB::Document IdSelector(const MongoDBBase& record);

// Update of the record's collection with {"$set": fields} and the upsert flag.
WriteResult UpsertSet(MongoConnection& connection, const MongoDBBase& record, const Poco::MongoDB::Document& selector,
                      const Poco::MongoDB::Document& fields);

// With an id: UpsertSet by IdSelector. Without: an insert of the fields alone.
WriteResult InsertOrUpsert(MongoConnection& connection, const MongoDBBase& record,
                           const Poco::MongoDB::Document& fields);

// Without an id: an insert of the document into the collection. With one: an upsert of
// {"$set": document} by ObjectIdSelector(id).
WriteResult InsertOrSetByObjectId(MongoConnection& connection, const std::string& collection, const std::string& id,
                                  const Poco::MongoDB::Document::Ptr& document);

}  // namespace activitywrite
}  // namespace DBACCESS
