/*
 * Checks TaskDB, the record every task type shares, against the test server. RealWrite takes extra
 * text and array fields and stores them after the fixed shared keys, while Write is used without
 * them. A new object is inserted each time it is written, because an insert does not learn the
 * server's id. A task loaded through FindDocuments and FromDocument carries its object id and is
 * upserted by it, keeping keys TaskDB does not know. The remaining tests cover the default expiry,
 * a load that throws, and the codes and error text of failed writes.
 */
#include "dbaccess/tasks.h"

#include <functional>

#include "foundation/helpers.h"
#include "tasks_testutil.h"

using namespace DBACCESS;
using namespace ACTIVITYTEST;

namespace {

// Builds a Poco MongoDB array whose elements are keyed "0", "1", ... in order, which is how BSON
// arrays are keyed.
Poco::MongoDB::Array::Ptr Texts(const std::vector<std::string>& texts) {
    Poco::MongoDB::Array::Ptr a = new Poco::MongoDB::Array();
    for (std::size_t i = 0; i < texts.size(); ++i) a->add(std::to_string(i), texts[i]);
    return a;
}

class TaskDBTest : public ActivityDbTest {};

}  // namespace

// Each case fills a fresh task and the extra field maps, writes them with RealWrite, then compares
// the stored key order and selected values, read as FieldOf text.
TEST_F(TaskDBTest, StoredLayoutFollowsTheFixedKeyOrder) {
    struct Case {
        const char* what;
        std::function<void(TaskDB&, TaskTextFields&, TaskArrayFields&)> fill;
        std::vector<std::string> keys;
        std::vector<std::pair<std::string, std::string>> values;  // path -> FieldOf text
    };
    const Case cases[] = {
        {"a bare task: every shared field at its default",
         [](TaskDB&, TaskTextFields&, TaskArrayFields&) {},
         TaskKeys(),
         {{"priority", Int(20)}, {"retries", Int(0)}, {"maxretries", Int(0)}, {"tasktype", Int(0)},
          {"interval", Int(0)}, {"taskref", Str("")}, {"mailbox", Str("")}, {"start", Str("")},
          {"end", Str("")}, {"expire", Str("")}, {"data", Str("")}}},
        {"fields set by a caller, texts filtered",
         [](TaskDB& t, TaskTextFields&, TaskArrayFields&) {
             t.mailbox = "7101";
             t.taskref = "P1";
             t.tasktype.Set(4, true);
             t.priority.Set(50, true);
             // The control character \x01 is dropped from stored data, so "guest\x01 42" becomes
             // "guest 42".
             t.data = "guest\x01 42";
             // The separators are stripped to give a 17-digit text, which is also copied into
             // "scheduled".
             t.start = "2026-03-01 12:00:00.000";
         },
         TaskKeys(),
         {{"mailbox", Str("7101")}, {"taskref", Str("P1")}, {"tasktype", Int(4)}, {"priority", Int(50)},
          {"data", Str("guest 42")}, {"start", Str("20260301120000000")}, {"scheduled", Str("20260301120000000")}}},
        {"extra texts by name, then arrays, then the list; empty names are dropped",
         [](TaskDB& t, TaskTextFields& texts, TaskArrayFields& arrays) {
             // Extra texts are stored sorted by name, so "alpha" comes before "zeta". An empty
             // value is kept, but an entry with an empty name is dropped.
             texts = {{"zeta", "z"}, {"alpha", ""}, {"", "dropped"}};
             // Arrays follow the texts. The unnamed array is dropped and "rooms" is stored as a
             // real array, so "rooms.1" reads "7102".
             arrays = {{"rooms", Texts({"7101", "7102"})}, {"", Texts({"x"})}};
             t.listdata = {"first", "second"};
         },
         TaskKeysWith({"alpha", "zeta", "rooms", "listdata"}),
         {{"alpha", Str("")}, {"zeta", Str("z")}, {"rooms.1", Str("7102")}, {"listdata.0", Str("first")},
          {"listdata.1", Str("second")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping the collection lets FindAll see only this case's document.
        raw_->Command("corvel", R"({"drop": "tasksmailbox"})");
        TaskDB task("tasksmailbox");
        TaskTextFields texts;
        TaskArrayFields arrays;
        c.fill(task, texts, arrays);
        // Preset so the test can see that a successful RealWrite clears the error text.
        std::string error = "stale";
        ASSERT_EQ(task.RealWrite(error, texts, arrays), 0) << error;
        EXPECT_EQ(error, "");
        const auto docs = raw_->FindAll("tasksmailbox");
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(dbtest::NamesOf(docs[0]), c.keys);
        for (const auto& v : c.values) EXPECT_EQ(dbtest::FieldOf(docs[0], v.first), v.second) << v.first;
        // "scheduled" is "start" when given, else the time of the write, as is "created".
        const std::string created = TextOf(docs[0], "created");
        EXPECT_EQ(created.size(), 17u);
        // A start time was given only in the second case, and there "scheduled" was checked
        // against start instead.
        if (task.start.value.empty()) {
            EXPECT_EQ(TextOf(docs[0], "scheduled"), created);
        }
        // An insert does not learn the server's id, so writing this object again would insert
        // again.
        EXPECT_FALSE(task.HasId());
    }
}

// The first Write fills created and scheduled on the object. The second Write reuses those times
// and inserts a second document with its own _id.
TEST_F(TaskDBTest, WritingOneObjectTwiceInsertsTwoTasksWithTheFirstTimes) {
    TaskDB task("tasksmailbox");
    task.mailbox = "7101";
    std::string error;
    ASSERT_EQ(task.Write(error), 0) << error;
    const std::string created = task.created.value;
    task.mailbox = "7102";
    ASSERT_EQ(task.Write(error), 0) << error;
    const auto docs = raw_->FindAll("tasksmailbox");
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_NE(dbtest::FieldOf(docs[0], "_id"), dbtest::FieldOf(docs[1], "_id"));
    EXPECT_EQ(TextOf(docs[0], "mailbox"), "7101");
    EXPECT_EQ(TextOf(docs[1], "mailbox"), "7102");
    for (const auto& d : docs) {
        EXPECT_EQ(TextOf(d, "created"), created);
        EXPECT_EQ(TextOf(d, "scheduled"), created);
    }
}

// The inserted document has an object id and a key TaskDB does not know, "owner". Loading it and
// writing it back must update that one document.
TEST_F(TaskDBTest, ATaskReadBackIsUpsertedByItsObjectId) {
    raw_->Insert("tasksmailbox", R"({"_id": {"$oid": "65f0a1b2c3d4e5f601234567"}, "mailbox": "7101",
        "priority": 30, "created": "20260301120000000", "scheduled": "20260301120000000",
        "listdata": ["a", "b"], "owner": "scheduler"})");
    TaskDB task("tasksmailbox");
    Poco::MongoDB::Document filter;
    // The empty filter matches the only stored document.
    task.FromDocument(task.FindDocuments(filter));
    ASSERT_EQ(task.id, "65f0a1b2c3d4e5f601234567");
    EXPECT_EQ(task.priority.value, 30);
    EXPECT_EQ(task.listdata, (std::vector<std::string>{"a", "b"}));

    task.retries.Set(2, true);
    task.listdata.push_back("c");
    std::string error;
    // Because the object now has an id, Write upserts: there is still one document, created keeps
    // its loaded value, listdata gains "c", and "owner" survives.
    ASSERT_EQ(task.Write(error), 0) << error;
    const auto docs = raw_->FindAll("tasksmailbox");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(dbtest::FieldOf(docs[0], "retries"), Int(2));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "created"), Str("20260301120000000"));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "listdata.2"), Str("c"));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "owner"), Str("scheduler"));  // other keys stay
}

// The number 5 in listdata is not text, and FromDocument throws instead of skipping it.
TEST_F(TaskDBTest, AListElementThatIsNoTextEndsTheLoad) {
    raw_->Insert("tasksmailbox", R"({"mailbox": "7101", "listdata": ["a", 5]})");
    TaskDB task("tasksmailbox");
    Poco::MongoDB::Document filter;
    EXPECT_ANY_THROW(task.FromDocument(task.FindDocuments(filter)));
}

TEST_F(TaskDBTest, DefaultExpireIsOneHourAhead) {
    TaskDB task("tasksmailbox");
    const PLUTIL::FileTime before = PLUTIL::GetLocalFileTime();
    task.SetDefaultExpire();
    PLUTIL::FileTime expire = 0;
    ASSERT_TRUE(PLUTIL::TimestampToFileTime(expire, task.expire.value)) << task.expire.value;
    // The lower bound is taken before the call and the upper bound after it, which brackets the
    // expiry SetDefaultExpire computes.
    EXPECT_GE(expire, before + kTaskHour - 10000);  // the text holds milliseconds
    EXPECT_LE(expire, PLUTIL::GetLocalFileTime() + kTaskHour);
}

// A failed insert and a dropped connection both return -46 with error text and store nothing. With
// the server stopped, RealWrite returns -50 with the error cleared.
TEST_F(TaskDBTest, FailedWritesReportTheirCause) {
    TaskDB task("tasksmailbox");
    task.mailbox = "7101";
    std::string error;

    // Makes the next insert fail with server error 91.
    raw_->FailCommandWith("insert", 91, 1);
    EXPECT_EQ(task.Write(error), -46);
    EXPECT_NE(error, "");

    raw_->CloseConnectionOn("insert", 1);
    EXPECT_EQ(task.Write(error), -46);
    EXPECT_NE(error, "");
    EXPECT_EQ(raw_->CountAll("tasksmailbox"), 0);

    ServerDown();
    // A fresh object is needed because task already had created filled by the earlier writes. This
    // shows that RealWrite fills no times when it cannot connect.
    TaskDB fresh("tasksmailbox");
    fresh.mailbox = "7101";
    error = "stale";
    EXPECT_EQ(fresh.RealWrite(error), -50);
    EXPECT_EQ(error, "");
    EXPECT_EQ(fresh.created.value, "");  // nothing filled in
    EXPECT_EQ(fresh.scheduled.value, "");
}
