// Message-delivery activity: the inserted document, the retry on a taken id, the arrays read back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dbaccess/mdsactivity.h"
#include "tasks_testutil.h"
#include "testsupport/ports.h"

namespace {

using ACTIVITYTEST::Str;
using DBACCESS::MDSActivityDB;
using dbtest::FieldOf;
using dbtest::NamesOf;

// Each test runs against the server of dbtest::ServerTest; raw_ stores and reads documents there
// without going through MDSActivityDB.
class MdsActivity : public dbtest::ServerTest {};


// Insert writes every field as a string, in a fixed key order that is not alphabetical (created
// comes before contactnumber). Fields never set still appear with their defaults, such as language
// 101 and urgent 0.
TEST_F(MdsActivity, InsertStoresEveryFieldAsText) {
    MDSActivityDB record;
    record.confirm.Set(true);
    record.daysbeforecheckout.Set(2);
    // The second Set is refused, so daysbeforecheckout keeps 2, and that is what the stored
    // document must show.
    record.daysbeforecheckout.Set(5);  // refused: 0 to 3
    record.type.Set(1);
    record.calloptions.Set(2049);
    // Text fields pass filters before storage: description and textvoice come back trimmed, and
    // recid keeps only its digits, so 12ab3 is stored as 123.
    record.description = "  Fire drill ";
    record.textvoice = " leading";
    record.recid = "12ab3";
    record.filepath = "C:\\vs\\msg|1.wav";
    ASSERT_EQ(record.Insert("M-1"), 0) << record.lastError;

    // FindOne returns the document as JSON text, which NamesOf and FieldOf then pick apart.
    const std::string doc = raw_->FindOne("mdsactivity", R"({"_id": "M-1"})");
    EXPECT_EQ(NamesOf(doc),
              (std::vector<std::string>{"_id", "accountingid", "calloptions", "confirm", "created", "contactnumber",
                                        "creator", "deliver", "delafterpost", "daysbeforecheckout", "description",
                                        "expiration", "filepath", "language", "operator", "recid", "text",
                                        "textvoice", "type", "timestamp", "urgent"}));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"confirm", "1"},       {"language", "101"},         {"daysbeforecheckout", "2"}, {"type", "1"},
        {"calloptions", "2049"}, {"description", "Fire drill"}, {"textvoice", "leading"},   {"recid", "123"},
        {"urgent", "0"},        {"deliver", ""},             {"accountingid", ""}};
    for (const auto& e : expected) EXPECT_EQ(FieldOf(doc, e.first), Str(e.second)) << e.first;
    // Insert fills created on the record itself with a 17-character time stamp, and the same text
    // goes into both created and timestamp.
    EXPECT_EQ(record.created.value.size(), 17u);
    EXPECT_EQ(FieldOf(doc, "created"), Str(record.created.value));
    EXPECT_EQ(FieldOf(doc, "timestamp"), Str(record.created.value));
}

// An empty id is rejected with -96 before any connection is opened.
TEST_F(MdsActivity, RefusedInserts) {
    MDSActivityDB record;
    EXPECT_EQ(record.Insert(""), -96);
    EXPECT_FALSE(record.connection);  // nothing was asked of the server

    // The fail point makes exactly one insert fail, with error code 2. The next Insert with the
    // same id succeeds, so this error is not retried the way a taken id is, or the retry would
    // already have returned 0.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["insert"], "errorCode": 2}})");
    EXPECT_EQ(record.Insert("M-2"), -46);
    EXPECT_NE(record.lastError.find("failCommand"), std::string::npos) << record.lastError;
    // The failed insert leaves the collection empty, so the next Insert is a first insert rather
    // than a duplicate.
    EXPECT_EQ(raw_->CountAll("mdsactivity"), 0);
    EXPECT_EQ(record.Insert("M-2"), 0) << record.lastError;
}

// A duplicate-key error is retried. Ten attempts with 200 ms pauses give nine pauses, so at least
// 1800 ms pass before -46 is returned.
TEST_F(MdsActivity, TakenIdIsTriedTenTimesThenReported) {
    raw_->Insert("mdsactivity", R"({"_id": "D-1", "text": "first"})");
    MDSActivityDB record;
    record.text = "second";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(record.Insert("D-1"), -46);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(record.lastError.find("duplicate key"), std::string::npos) << record.lastError;
    EXPECT_GE(waited, std::chrono::milliseconds(9 * 200));
    // The existing document is compared whole, showing that no attempt overwrote it.
    EXPECT_EQ(raw_->FindOne("mdsactivity", "{}"), R"({ "_id" : "D-1", "text" : "first" })");
}

// FromDocument reads the activity array into entries keyed by trimmed timestamp and accepts the
// activity number either as an int or as digit text. Two entries may share one timestamp.
TEST_F(MdsActivity, ArraysAreReadIntoEntries) {
    raw_->Insert("mdsactivity", R"({"_id": "R-1", "type": "1", "extra": "kept",
        "activity": [
            {"timestamp": " 20250102070000000 ", "activity": {"$numberInt": "4"}, "detail": "first",
             "mailbox": "100", "number": "5551234", "other": "dropped"},
            {"detail": "no time"},
            "not a document",
            {"timestamp": "20250102070000000", "activity": "7", "detail": "second"}],
        "recipients": [
            {"activity": "3", "mailbox": "100", "name": "A", "room": "1"},
            {"activity": {"$numberInt": "3"}, "mailbox": "200", "name": "B", "room": "2"},
            {"activity": {"$numberInt": "1"}, "mailbox": "300", "name": "C"},
            {"activity": {"$numberLong": "1"}, "mailbox": "400", "name": "D", "room": "4"}],
        "events": ["x"]})");
    MDSActivityDB record;
    Poco::MongoDB::Document filter;
    filter.add("_id", std::string("R-1"));
    // FindDocuments returns the documents matching the _id filter, and FromDocument returns how
    // many it loaded, here one.
    ASSERT_EQ(record.FromDocument(record.FindDocuments(filter)), 1u);
    EXPECT_EQ(record.id, "R-1");
    EXPECT_EQ(record.type.value, 1);

    // Of four array elements two survive; the element without a timestamp and the plain string are
    // dropped.
    ASSERT_EQ(record.activities.size(), 2u);
    auto first = record.activities.begin();
    EXPECT_EQ(first->first, "20250102070000000");
    EXPECT_EQ(first->second.detail.value, "first");
    EXPECT_EQ(first->second.activity.value, 4);
    EXPECT_EQ(first->second.number.value, "5551234");
    EXPECT_EQ(std::next(first)->first, "20250102070000000");
    EXPECT_EQ(std::next(first)->second.detail.value, "second");
    EXPECT_EQ(std::next(first)->second.activity.value, 7);

    // Only mailbox 200 survives, keyed by its mailbox; the other recipients differ from it by a
    // text activity, a missing room or a 64-bit number.
    ASSERT_EQ(record.recipients.size(), 1u);
    const auto& recipient = record.recipients.begin()->second;
    EXPECT_EQ(record.recipients.begin()->first, "200");
    EXPECT_EQ(recipient.activity.value, 3);
    EXPECT_EQ(recipient.name.value, "B");
    EXPECT_EQ(recipient.room.value, "2");

    // An unknown plain field such as extra is kept for later writes, but the events array is not.
    EXPECT_EQ(record.keptFields.count("extra"), 1u);
    EXPECT_EQ(record.keptFields.count("events"), 0u);
}

// The MongoDB registry entry points at a port from FreeTcpPort with no server behind it, so Insert
// cannot connect and returns -50.
TEST(MdsActivityNoServer, InsertGivesMinus50) {
    TESTSUPPORT::TempRegistry registry;
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    MDSActivityDB record;
    EXPECT_EQ(record.Insert("M-1"), -50);
}

}  // namespace
