// "_id" given to a record's SetField names the stored document: a later write updates that
// document instead of adding a second one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dbaccess/isiitems.h"
#include "dbaccess/mdsactivity.h"
#include "dbaccess/reporteas.h"
#include "dbaccess/wakeupcall.h"
#include "dbaccess/wakeuplog.h"
#include "tasks_testutil.h"

namespace {

using ACTIVITYTEST::Str;
using dbtest::FieldOf;

// Runs against the server of dbtest::ServerTest; raw_ stores and reads documents without the
// record classes.
class RecordId : public dbtest::ServerTest {};

// For three collections a document is stored under a fixed ObjectId. A fresh record is then given
// that id through SetField and writes a change, and the collection must still hold one document,
// with the same id and the new value.
TEST_F(RecordId, IdSetThroughSetFieldIsUpdatedInPlace) {
    const std::string oid = "65aa000000000000000000d1";
    struct Case {
        const char* collection;
        const char* stored;  // the document's fields beside its "_id"
        // Builds a record, sets "_id" through SetField, changes a field and writes.
        std::function<int(const std::string& id, std::string& error)> write;
        const char* changedKey;
        const char* changedValue;
    };
    const Case cases[] = {
        {"reporteas", R"("detail": "queued", "result": {"$numberInt": "4"})",
         [](const std::string& id, std::string& error) {
             DBACCESS::ReportEASActivityDB report("Fire", "2001", "555", 1, "delivered");
             // SetField returns false for _id, which marks the field as taken into the record.
             EXPECT_FALSE(report.SetField("_id", id));
             return report.Write(error);
         },
         "detail", "delivered"},
        {"wakeuplog", R"("mailbox": "2001", "notes": "old")",
         [](const std::string& id, std::string& error) {
             DBACCESS::WakeupLogDB entry;
             EXPECT_FALSE(entry.SetField("_id", id));
             entry.notes = "new";
             return entry.Write(error);
         },
         "notes", "new"},
        {"wakeupcall", R"("mailbox": "2001", "eventtime": "20250101070000")",
         [](const std::string& id, std::string& error) {
             // Another time: without the id the write would add a call for it.
             DBACCESS::WakeupCallEntry call;
             call.eventtime = "20250101080000";
             call.mailbox = "2001";
             EXPECT_FALSE(call.SetField("_id", id));
             return call.Write(error);
         },
         "eventtime", "20250101080000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        // The id goes in as an extended JSON $oid, so the stored _id is an ObjectId while SetField
        // receives it as text.
        raw_->Insert(c.collection, std::string(R"({"_id": {"$oid": ")") + oid + "\"}, " + c.stored + "}");
        std::string error;
        ASSERT_EQ(c.write(oid, error), 0) << error;
        // A count of one shows that the write updated the document instead of inserting a second
        // one.
        EXPECT_EQ(raw_->CountAll(c.collection), 1);
        const std::string doc = raw_->FindOne(c.collection, "{}");
        EXPECT_NE(doc.find(oid), std::string::npos) << doc;
        EXPECT_EQ(FieldOf(doc, c.changedKey), Str(c.changedValue)) << doc;
    }
}

// Every listed record type takes _id through SetField the same way. HasId is false before it;
// afterwards id holds the given text and _id is not among keptFields.
TEST_F(RecordId, SetFieldIdSetsTheIdTextOfEveryRecord) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DBACCESS::MongoDBBase>()> make;
    };
    const Case cases[] = {
        {"MDSActivityDB", [] { return std::make_unique<DBACCESS::MDSActivityDB>(); }},
        {"ReportEASActivityDB", [] { return std::make_unique<DBACCESS::ReportEASActivityDB>("", "", "", 0, ""); }},
        {"WakeupCallEntry", [] { return std::make_unique<DBACCESS::WakeupCallEntry>(); }},
        {"WakeupLogDB", [] { return std::make_unique<DBACCESS::WakeupLogDB>(); }},
        {"ISIPost", [] { return std::make_unique<DBACCESS::ISIPost>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each record is used only through the MongoDBBase pointer, so the same calls apply to
        // every type.
        std::unique_ptr<DBACCESS::MongoDBBase> record = c.make();
        EXPECT_FALSE(record->HasId());
        EXPECT_FALSE(record->SetField("_id", "md-7"));  // consumed
        EXPECT_TRUE(record->HasId());
        EXPECT_EQ(record->id, "md-7");
        EXPECT_EQ(record->keptFields.count("_id"), 0u);
    }
}

}  // namespace
