// Wake-up calls: the upsert by mailbox and time, the fields a load fixes, missed reads, the lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbaccess/wakeupcall.h"
#include "tasks_testutil.h"
#include "testsupport/ports.h"

namespace {

using ACTIVITYTEST::Int;
using ACTIVITYTEST::Str;
using DBACCESS::WakeupCallEntry;
using DBACCESS::WakeupCallList;
using dbtest::FieldOf;
using dbtest::NamesOf;

// Uses plain ServerTest with no fixtures and no kernel object folder, unlike the task tests.
class WakeupCall : public dbtest::ServerTest {};


// An upsert stores its fields in the server's order: the names are compared sorted.
std::vector<std::string> SortedNames(const std::string& doc) {
    std::vector<std::string> names = NamesOf(doc);
    std::sort(names.begin(), names.end());
    return names;
}

// Kept in sorted order to match SortedNames.
const std::vector<std::string> kStoredNames = {
    "_id",      "actor",  "attempts", "completed", "created", "eventtime", "mailbox",  "profileid", "promptid",
    "recurs",   "result", "scheduled", "snoozes",  "source",  "status",    "tenantid", "timestamp", "wakeupid"};

// A new entry is upserted by mailbox and event time, so writing it again, or writing another new
// entry for the same pair, leaves one document.
TEST_F(WakeupCall, NewCallsAreUpsertedByMailboxAndTime) {
    WakeupCallEntry first;
    // The constructor already gives a 36-character wakeupid and makes it read-only.
    EXPECT_EQ(first.wakeupid.value.size(), 36u);
    EXPECT_TRUE(first.wakeupid.readOnly);
    first.wakeupid = "mine";  // refused from Init on
    EXPECT_NE(first.wakeupid.value, "mine");
    // Only digits are kept, so "12-34 room" becomes "1234".
    first.mailbox = "12-34 room";
    EXPECT_EQ(first.mailbox.value, "1234");
    first.eventtime = "202501021030";
    std::string error = "stale";
    ASSERT_EQ(first.Write(error), 0) << error;
    EXPECT_EQ(error, "");
    EXPECT_FALSE(first.HasId());  // the server's id is not learnt

    std::string doc = raw_->FindOne("wakeupcall", R"({"mailbox": "1234"})");
    EXPECT_EQ(SortedNames(doc), kStoredNames);
    EXPECT_EQ(FieldOf(doc, "scheduled"), Str("202501021030"));
    // created and timestamp both take the time of the write, which Write also leaves in
    // first.timestamp.
    EXPECT_EQ(FieldOf(doc, "created"), Str(first.timestamp.value));
    EXPECT_EQ(FieldOf(doc, "timestamp"), Str(first.timestamp.value));
    EXPECT_EQ(first.timestamp.value.size(), 17u);
    // The values a new entry is written with when the caller sets nothing else.
    EXPECT_EQ(FieldOf(doc, "promptid"), Int(1668));
    EXPECT_EQ(FieldOf(doc, "result"), Int(-1));
    EXPECT_EQ(FieldOf(doc, "source"), Int(-1));
    EXPECT_EQ(FieldOf(doc, "status"), Int(0));
    EXPECT_EQ(FieldOf(doc, "attempts"), Int(0));
    EXPECT_EQ(FieldOf(doc, "recurs"), R"({ "v" : false })");
    EXPECT_EQ(FieldOf(doc, "wakeupid"), Str(first.wakeupid.value));

    // Written again: the same document.
    ASSERT_EQ(first.Write(error), 0) << error;
    // The match is by mailbox and event time, so the second write updates the same document.
    EXPECT_EQ(raw_->CountAll("wakeupcall"), 1);

    // Another new call for the same mailbox and time replaces it.
    WakeupCallEntry second;
    // A new object with the same mailbox and time overwrites wakeupid, created and recurs with its
    // own values instead of adding a document.
    second.mailbox = "1234";
    second.eventtime = "202501021030";
    second.recurs.Set(true);
    ASSERT_EQ(second.Write(error), 0) << error;
    EXPECT_EQ(raw_->CountAll("wakeupcall"), 1);
    doc = raw_->FindOne("wakeupcall", R"({"mailbox": "1234"})");
    EXPECT_EQ(FieldOf(doc, "wakeupid"), Str(second.wakeupid.value));
    EXPECT_EQ(FieldOf(doc, "created"), Str(second.created.value));
    EXPECT_EQ(FieldOf(doc, "recurs"), R"({ "v" : true })");

    // A mailbox longer than 20 digits keeps its first 20; another time is another call.
    WakeupCallEntry third;
    // 24 digits are given and the first 20 kept; the different event time makes a second document.
    third.mailbox = "123456789012345678901234";
    third.eventtime = "202501021031";
    ASSERT_EQ(third.Write(error), 0) << error;
    EXPECT_EQ(third.mailbox.value, "12345678901234567890");
    EXPECT_EQ(raw_->CountAll("wakeupcall"), 2);
}

// Each case lacks the mailbox, the event time, or both. All return -50, clear the error, fill no
// created time and store nothing.
TEST_F(WakeupCall, WriteNeedsMailboxAndEventTime) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"", "202501021030"}, {"1234", ""}, {"", ""}};
    for (const auto& c : cases) {
        WakeupCallEntry call;
        call.mailbox = c.first;
        call.eventtime = c.second;
        std::string error = "stale";
        EXPECT_EQ(call.Write(error), -50) << c.first << "/" << c.second;
        EXPECT_EQ(error, "");
        EXPECT_EQ(call.created.value, "");
    }
    EXPECT_EQ(raw_->CountAll("wakeupcall"), 0);
}

TEST_F(WakeupCall, LoadedCallKeepsItsTimeAndIdAndIsWrittenBackById) {
    raw_->Insert("wakeupcall", R"({"_id": {"$oid": "65aa000000000000000000c1"}, "wakeupid": "W-1",
        "eventtime": "202501020700", "mailbox": "100", "status": {"$numberInt": "1"},
        "created": "20250101000000000", "recurs": true, "note": "kept"})");
    std::string error = "stale";
    WakeupCallEntry byId;
    // ReadById matches the wakeupid field, not _id, and learns the document's object id for the
    // later write.
    ASSERT_EQ(byId.ReadById("W-1", error), 0);
    EXPECT_EQ(error, "");
    EXPECT_EQ(byId.id, "65aa000000000000000000c1");
    EXPECT_EQ(byId.status.value, 1);
    EXPECT_TRUE(byId.recurs.value);
    EXPECT_TRUE(byId.IsValid());

    // A load makes eventtime and wakeupid read-only, so these two assignments are ignored while
    // the status change is kept.
    byId.eventtime = "209901010000";
    byId.wakeupid = "other";
    byId.status.Set(2);
    EXPECT_EQ(byId.eventtime.value, "202501020700");
    EXPECT_EQ(byId.wakeupid.value, "W-1");
    // The write goes by the loaded id: still one document, created and the unknown "note" kept,
    // and scheduled set to the event time.
    ASSERT_EQ(byId.Write(error), 0) << error;
    EXPECT_EQ(raw_->CountAll("wakeupcall"), 1);
    const std::string doc = raw_->FindOne("wakeupcall", R"({"wakeupid": "W-1"})");
    EXPECT_EQ(FieldOf(doc, "eventtime"), Str("202501020700"));
    EXPECT_EQ(FieldOf(doc, "status"), Int(2));
    EXPECT_EQ(FieldOf(doc, "created"), Str("20250101000000000"));
    EXPECT_EQ(FieldOf(doc, "scheduled"), Str("202501020700"));
    EXPECT_EQ(FieldOf(doc, "note"), Str("kept"));

    // The same call by mailbox and time, through the constructor.
    WakeupCallEntry byTime("202501020700", "100");
    EXPECT_EQ(byTime.lastResult, 0);
    EXPECT_EQ(byTime.wakeupid.value, "W-1");
    EXPECT_TRUE(byTime.eventtime.readOnly);
    // Setting status to -99 makes IsValid false.
    byTime.status.Set(-99);
    EXPECT_FALSE(byTime.IsValid());
}

TEST_F(WakeupCall, MissedAndRefusedReads) {
    raw_->Insert("wakeupcall", R"({"wakeupid": "W-1", "eventtime": "202501020700", "mailbox": "100"})");
    std::string error = "stale";
    WakeupCallEntry call;
    call.mailbox = "555";
    // A missed ReadById returns -47 with the error cleared and resets the object, so the mailbox
    // set before is lost and a fresh wakeupid is made.
    EXPECT_EQ(call.ReadById("nothing", error), -47);
    EXPECT_EQ(error, "");
    EXPECT_EQ(call.id, "");
    EXPECT_EQ(call.mailbox.value, "");  // back to the defaults
    EXPECT_EQ(call.wakeupid.value.size(), 36u);
    EXPECT_NE(call.wakeupid.value, "nothing");
    EXPECT_TRUE(call.wakeupid.readOnly);
    EXPECT_TRUE(call.eventtime.readOnly);
    EXPECT_FALSE(call.IsValid());

    // The one-text constructor reads by id and records the -47 of the miss in lastResult.
    WakeupCallEntry missed("nothing");
    EXPECT_EQ(missed.lastResult, -47);
    EXPECT_EQ(missed.ReadByMailboxTime("202501020700", "101", error), -47);

    // A stored call without a wakeupid is read with a new one.
    raw_->Insert("wakeupcall", R"({"eventtime": "202501020900", "mailbox": "100"})");
    // A stored entry without a wakeupid is read with a new 36-character one.
    EXPECT_EQ(missed.ReadByMailboxTime("202501020900", "100", error), 0);
    EXPECT_EQ(missed.wakeupid.value.size(), 36u);
    EXPECT_TRUE(missed.wakeupid.readOnly);
    EXPECT_TRUE(missed.IsValid());

    struct Refused {
        std::string eventTime, mailbox;
    };
    // An empty event time or mailbox is refused with -50 and this error text, which lastError also
    // holds.
    for (const Refused& r : {Refused{"", "100"}, Refused{"202501020700", ""}}) {
        EXPECT_EQ(call.ReadByMailboxTime(r.eventTime, r.mailbox, error), -50);
        EXPECT_EQ(error, "Unable to connect to database");
        EXPECT_EQ(call.lastError, error);
    }
    // An empty id is refused with -50 too, but with a different text from ReadByMailboxTime.
    EXPECT_EQ(call.ReadById("", error), -50);
    EXPECT_EQ(error, "Error connecting to database");
    EXPECT_EQ(call.lastResult, -50);
}

// One failed update gives -46 with the server's message, and the next write succeeds, which shows
// that Write goes through update.
TEST_F(WakeupCall, FailuresOfTheServer) {
    raw_->Insert("wakeupcall", R"({"wakeupid": "W-1", "eventtime": "202501020700", "mailbox": "100"})");
    WakeupCallEntry call;
    call.mailbox = "100";
    call.eventtime = "202501020800";
    std::string error;
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["update"], "errorCode": 2}})");
    EXPECT_EQ(call.Write(error), -46);
    EXPECT_NE(error.find("failCommand"), std::string::npos) << error;
    EXPECT_EQ(call.Write(error), 0) << error;

    // Reads and lists leave the client's exceptions to their callers.
    raw_->CloseConnectionOn("find", 2);
    // A closed connection during the find escapes ReadById as an exception rather than a code.
    EXPECT_ANY_THROW(call.ReadById("W-1", error));
    // Clears the fail point before the next step, so the list call below starts clean.
    raw_->FailPointOff();
    raw_->CloseConnectionOn("find", 2);
    // ListWakeupCalls lets the exception through in the same way.
    EXPECT_ANY_THROW(DBACCESS::ListWakeupCalls("100", "wakeupcall"));
    raw_->FailPointOff();
    EXPECT_EQ(call.ReadById("W-1", error), 0) << error;
}

TEST_F(WakeupCall, ListsByMailboxAndActiveOnly) {
    raw_->InsertMany("wakeupcall", {
        R"({"wakeupid": "10", "mailbox": "100", "status": {"$numberInt": "0"}})",
        R"({"wakeupid": "9", "mailbox": "100", "status": {"$numberInt": "1"}})",
        R"({"wakeupid": "8", "mailbox": "100", "status": {"$numberInt": "2"}})",
        R"({"wakeupid": "7", "mailbox": "100", "status": {"$numberInt": "-99"}})",
        R"({"wakeupid": "9", "mailbox": "200", "status": {"$numberInt": "1"}})",
        R"({"wakeupid": "6", "mailbox": "200"})",
        R"({"mailbox": "100", "status": {"$numberInt": "0"}})",
        R"({"wakeupid": "5", "status": {"$numberInt": "0"}})",
    });
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // Copies the list into pairs of wakeupid and mailbox so that whole lists can be compared.
    auto entries = [](const WakeupCallList& list) { return Entries(list.begin(), list.end()); };

    // The documents lacking a wakeupid or a mailbox are left out. The expected lists are ordered
    // by wakeupid as a number, 6 to 10, then by mailbox.
    EXPECT_EQ(entries(DBACCESS::ListWakeupCalls("100", "wakeupcall")),
              (Entries{{"7", "100"}, {"8", "100"}, {"9", "100"}, {"10", "100"}}));
    // An empty mailbox lists every mailbox.
    EXPECT_EQ(entries(DBACCESS::ListWakeupCalls("", "wakeupcall")),
              (Entries{{"6", "200"}, {"7", "100"}, {"8", "100"}, {"9", "100"}, {"9", "200"}, {"10", "100"}}));
    // Of this data only status 0 and 1 count as active: 8 (status 2), 7 (status -99) and 6 (no
    // status) are left out.
    EXPECT_EQ(entries(DBACCESS::ListActiveWakeupCalls("", "wakeupcall")),
              (Entries{{"9", "100"}, {"9", "200"}, {"10", "100"}}));
    EXPECT_EQ(entries(DBACCESS::ListActiveWakeupCalls("200", "wakeupcall")), (Entries{{"9", "200"}}));
    EXPECT_TRUE(DBACCESS::ListWakeupCalls("300", "wakeupcall").empty());
}

// With no server answering, writes and reads return -50 with the same texts seen above, and lists
// come back empty instead of throwing.
TEST(WakeupCallNoServer, ReadsWritesAndListsGiveUp) {
    TESTSUPPORT::TempRegistry registry;
    // Points the MongoDB setting at a port from FreeTcpPort, where the test expects no server to
    // answer.
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    WakeupCallEntry call;
    call.mailbox = "100";
    call.eventtime = "202501020700";
    std::string error = "stale";
    EXPECT_EQ(call.Write(error), -50);
    EXPECT_EQ(error, "");
    EXPECT_EQ(call.created.value, "");
    EXPECT_EQ(call.ReadById("W-1", error), -50);
    EXPECT_EQ(error, "Error connecting to database");
    EXPECT_EQ(call.ReadByMailboxTime("202501020700", "100", error), -50);
    EXPECT_EQ(error, "Unable to connect to database");
    // Both list calls give empty lists here, whereas a connection closed mid-find made
    // ListWakeupCalls throw.
    EXPECT_TRUE(DBACCESS::ListWakeupCalls("", "wakeupcall").empty());
    EXPECT_TRUE(DBACCESS::ListActiveWakeupCalls("100", "wakeupcall").empty());
}

}  // namespace
