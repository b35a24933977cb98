// The wake-up log: new entries hold the call's id and time and only the fields that were changed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbaccess/wakeuplog.h"
#include "tasks_testutil.h"
#include "testsupport/ports.h"

namespace {

using ACTIVITYTEST::Int;
using ACTIVITYTEST::Str;
using DBACCESS::WakeupLogDB;
using dbtest::FieldOf;
using dbtest::NamesOf;

// Every server test here uses raw_ to insert, find, count and delete in "wakeuplog" directly, next
// to the record under test.
class WakeupLog : public dbtest::ServerTest {};


// For each case, a fresh entry is filled and written. The stored document is then checked for its
// exact key names in order, for the listed values, and for a 17-character timestamp equal to the
// entry's own.
TEST_F(WakeupLog, NewEntriesHoldOnlyWhatWasChanged) {
    struct Case {
        const char* name;
        std::function<void(WakeupLogDB&)> fill;
        std::vector<std::string> names;  // after "_id"
        std::vector<std::pair<std::string, std::string>> values;
    };
    const std::vector<Case> cases = {
        {"set call",
         [](WakeupLogDB& e) {
             // The expected stored mailbox is "123", so the x is dropped when the mailbox is
             // stored.
             e.mailbox = "12x3";
             // Calling Set(0) marks action and result as changed, so both are stored. The unset
             // wakeupid and eventtime are still stored, as empty texts.
             e.action.Set(0);
             e.result.Set(0);
         },
         {"wakeupid", "eventtime", "action", "mailbox", "result", "timestamp"},
         {{"wakeupid", Str("")}, {"eventtime", Str("")}, {"action", Int(0)}, {"mailbox", Str("123")},
          {"result", Int(0)}}},
        {"defaults assigned again",
         [](WakeupLogDB& e) {
             // Neither result nor notes appears in this case's expected keys, unlike result.Set(0)
             // in the first case, so these two assignments do not count as changes.
             e.result.Set(-1);
             e.notes = "";
             e.promptid.Set(1668);
             e.wakeupid = "W-1";
             // This is stored as "202501020700", with the dash, space and colon dropped.
             e.eventtime = "2025-01-02 07:00";
         },
         {"wakeupid", "eventtime", "promptid", "timestamp"},
         {{"wakeupid", Str("W-1")}, {"eventtime", Str("202501020700")}, {"promptid", Int(1668)}}},
        {"caller's timestamp and every text",
         [](WakeupLogDB& e) {
             // The caller's timestamp is kept as given. It is assigned first but stored after
             // "source", because key order follows the record, not the order of assignment.
             e.timestamp = "20240101000000000";
             e.actor = "front desk";
             e.fname = "Ann";
             e.lname = "Lee";
             e.tenantid = "t1";
             e.notes = "Canceled wakeup call scheduled for: 2025/01/02 07:00";
             e.source.Set(5);
         },
         {"wakeupid", "eventtime", "actor", "fname", "lname", "notes", "source", "timestamp", "tenantid"},
         {{"timestamp", Str("20240101000000000")},
          {"notes", Str("Canceled wakeup call scheduled for: 2025/01/02 07:00")},
          {"source", Int(5)}}},
    };
    for (const Case& c : cases) {
        WakeupLogDB entry;
        entry.count.Set(0);  // unchanged: not written
        c.fill(entry);
        // The error text starts as "stale" and is expected to be "" afterwards, so a successful
        // Write clears it.
        std::string error = "stale";
        ASSERT_EQ(entry.Write(error), 0) << c.name << ": " << error;
        EXPECT_EQ(error, "");
        // The filter "{}" finds this case's entry only because the delete at the end of each case
        // empties the collection.
        const std::string doc = raw_->FindOne("wakeuplog", "{}");
        std::vector<std::string> expected = c.names;
        expected.insert(expected.begin(), "_id");
        EXPECT_EQ(NamesOf(doc), expected) << c.name;
        for (const auto& v : c.values) EXPECT_EQ(FieldOf(doc, v.first), v.second) << c.name << " " << v.first;
        EXPECT_EQ(FieldOf(doc, "timestamp"), Str(entry.timestamp.value)) << c.name;
        EXPECT_EQ(entry.timestamp.value.size(), 17u);
        // A limit of 0 deletes every matching document, so the next case starts with an empty
        // collection.
        raw_->Command("corvel", R"({"delete": "wakeuplog", "deletes": [{"q": {}, "limit": 0}]})");
    }
}

TEST_F(WakeupLog, EachWriteOfANewEntryInsertsOne) {
    WakeupLogDB entry;
    entry.mailbox = "100";
    std::string error;
    ASSERT_EQ(entry.Write(error), 0) << error;
    ASSERT_EQ(entry.Write(error), 0) << error;
    EXPECT_EQ(raw_->CountAll("wakeuplog"), 2);
    // After writing, the entry still has no id, so a second Write inserts again instead of
    // updating the first document.
    EXPECT_FALSE(entry.HasId());
}

TEST_F(WakeupLog, LoadedEntryIsWrittenBackByItsIdWithItsCall) {
    raw_->Insert("wakeuplog", R"({"_id": {"$oid": "65aa000000000000000000d1"}, "wakeupid": "W-1",
        "eventtime": "202501020700", "notes": "old", "result": {"$numberInt": "0"}, "extra": "kept"})");
    WakeupLogDB entry;
    Poco::MongoDB::Document filter;
    filter.add("wakeupid", std::string("W-1"));
    // One stored document matches, and FromDocument returns 1. The ObjectId becomes 24 hex digits
    // in id, and the loaded result is not marked as changed.
    ASSERT_EQ(entry.FromDocument(entry.FindDocuments(filter)), 1u);
    EXPECT_EQ(entry.id, "65aa000000000000000000d1");
    EXPECT_EQ(entry.result.value, 0);
    EXPECT_FALSE(entry.result.modified);

    // These two changes do not reach the store, since the written document keeps "W-1" and the old
    // eventtime. Only notes and timestamp change, and "extra" survives, so the write updates the
    // document rather than replacing it.
    entry.wakeupid = "W-2";
    entry.eventtime = "209901010000";
    entry.notes = "new";
    std::string error;
    ASSERT_EQ(entry.Write(error), 0) << error;
    EXPECT_EQ(raw_->CountAll("wakeuplog"), 1);
    const std::string doc = raw_->FindOne("wakeuplog", "{}");
    EXPECT_EQ(FieldOf(doc, "wakeupid"), Str("W-1"));
    EXPECT_EQ(FieldOf(doc, "eventtime"), Str("202501020700"));
    EXPECT_EQ(FieldOf(doc, "notes"), Str("new"));
    EXPECT_EQ(FieldOf(doc, "result"), Int(0));
    EXPECT_EQ(FieldOf(doc, "extra"), Str("kept"));
    EXPECT_EQ(FieldOf(doc, "timestamp"), Str(entry.timestamp.value));
}

TEST_F(WakeupLog, ServerRefusal) {
    WakeupLogDB entry;
    // The fail point makes the next insert fail once with code 2. Write then returns -46 with the
    // server's text, and nothing is stored.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["insert"], "errorCode": 2}})");
    std::string error;
    EXPECT_EQ(entry.Write(error), -46);
    EXPECT_NE(error.find("failCommand"), std::string::npos) << error;
    EXPECT_EQ(raw_->CountAll("wakeuplog"), 0);
}

TEST(WakeupLogNoServer, WriteGivesMinus50WithText) {
    TESTSUPPORT::TempRegistry registry;
    // The "MongoDB" setting points at a free local port where the test expects no server, so Write
    // returns -50 with a fixed text.
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    WakeupLogDB entry;
    entry.mailbox = "100";
    std::string error;
    EXPECT_EQ(entry.Write(error), -50);
    EXPECT_EQ(error, "Unable to connect to database");
}

}  // namespace
