#pragma once
// The write shared by the activity, task and wake-up records: new documents are inserted with an
// "_id" of the server's choosing (the record does not learn it), known ones are updated by a selector.
#include <string>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/mongodbaccess.h"

namespace DBACCESS {
namespace activitywrite {

// With an empty selector: an insert of the fields into the collection. Else: an update of the
// collection by the selector with {"$set": fields} and the upsert flag.
WriteResult InsertOrUpsert(MongoConnection& connection, const std::string& collection,
                           const Poco::MongoDB::Document& selector, const Poco::MongoDB::Document& fields);

}  // namespace activitywrite
}  // namespace DBACCESS
