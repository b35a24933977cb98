/*
 * Checks ReportMailboxActivityDB::Write into the reportmbactivity collection. A new report, made
 * by the constructor from activity, mailbox and detail or filled by hand, is inserted with all
 * sixteen keys in one order. Its text fields pass through their length and character rules, and
 * its timestamp is the one taken at construction. A report given an _id through SetField upserts
 * instead: declared fields are replaced, other stored fields stay, and a missing document is
 * created under that id. Failed writes return -46 with a message, and an unreachable server gives
 * -50 with an empty one.
 */
#include "dbaccess/reportmbactivity.h"

#include <functional>

#include "tasks_testutil.h"

using namespace DBACCESS;
using namespace ACTIVITYTEST;

namespace {

// Every stored report has these keys in this order, fifteen declared fields after _id, whatever
// was set.
const std::vector<std::string> kReportKeys = {"_id",       "activity", "mailbox",     "method",   "result",
                                              "number",    "timestamp", "line",       "detail",   "msgtofrom",
                                              "msgfile",   "msgenvelope", "uniqueid", "expiration", "username",
                                              "msgcreatedby"};

class ReportTest : public ActivityDbTest {
protected:
    // Returns every stored report as JSON text.
    std::vector<std::string> Reports() { return raw_->FindAll("reportmbactivity"); }
};

}  // namespace

// The constructor case stores MBACTIVITY_CHECKIN as 21, every unset integer as 0 and every unset
// text as empty.
TEST_F(ReportTest, EveryFieldIsStoredInItsOrderAndType) {
    struct Case {
        const char* what;
        std::function<ReportMailboxActivityDB()> make;
        std::vector<std::pair<std::string, std::string>> values;
    };
    const Case cases[] = {
        {"a check-in report written at once",
         [] { return ReportMailboxActivityDB(MBACTIVITY_CHECKIN, "7101", ""); },
         {{"activity", Int(21)}, {"mailbox", Str("7101")}, {"method", Int(0)}, {"result", Int(0)},
          {"line", Int(0)}, {"number", Str("")}, {"detail", Str("")}, {"msgtofrom", Str("")},
          {"msgfile", Str("")}, {"msgenvelope", Str("")}, {"uniqueid", Str("")}, {"expiration", Str("")},
          {"username", Str("")}, {"msgcreatedby", Str("")}}},
        {"texts cut and filtered by their field rules",
         [] {
             ReportMailboxActivityDB r;
             // MBACTIVITY_MOVE is stored as 27.
             r.activity.Set(MBACTIVITY_MOVE, true);
             // The 24 digits are cut to the first 20.
             r.mailbox = "123456789012345678901234";
             r.method.Set(9, true);
             r.result.Set(6, true);
             r.detail = "Hospitality Server ID:3";
             // The bell character is dropped, which leaves front desk.
             r.username = "front\x07 desk";
             // Only the file name after the last backslash is kept.
             r.msgfile = "C:\\vs\\VMUSER\\7101\\msg0001.wav";
             // Angle brackets and the bar are removed, so env<1>|2.txt becomes env12.txt.
             r.msgenvelope = "env<1>|2.txt";
             // The 70 digits are cut to 60.
             r.number = std::string(70, '5');
             return r;
         },
         {{"activity", Int(27)}, {"mailbox", Str("12345678901234567890")}, {"method", Int(9)},
          {"result", Int(6)}, {"detail", Str("Hospitality Server ID:3")}, {"username", Str("front desk")},
          {"msgfile", Str("msg0001.wav")}, {"msgenvelope", Str("env12.txt")}, {"number", Str(std::string(60, '5'))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The collection is dropped so that each case reads back only its own report.
        raw_->Command("corvel", R"({"drop": "reportmbactivity"})");
        ReportMailboxActivityDB report = c.make();
        // The timestamp is fixed at construction, and that is the one written.
        const std::string constructed = report.timestamp.value;
        EXPECT_EQ(constructed.size(), 17u);
        std::string error = "stale";
        ASSERT_EQ(report.Write(error), 0) << error;
        EXPECT_EQ(error, "");
        const auto docs = Reports();
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(dbtest::NamesOf(docs[0]), kReportKeys);
        EXPECT_EQ(dbtest::FieldOf(docs[0], "timestamp"), Str(constructed));
        for (const auto& v : c.values) EXPECT_EQ(dbtest::FieldOf(docs[0], v.first), v.second) << v.first;
    }
}

// Each Write of a report without an id inserts, so two calls give two documents and HasId stays
// false.
TEST_F(ReportTest, EachWriteOfANewReportInsertsOne) {
    ReportMailboxActivityDB report(MBACTIVITY_CHECKOUT, "7101", "");
    std::string error;
    ASSERT_EQ(report.Write(error), 0) << error;
    report.timestamp = "";
    ASSERT_EQ(report.Write(error), 0) << error;
    EXPECT_FALSE(report.HasId());
    const auto docs = Reports();
    ASSERT_EQ(docs.size(), 2u);
    // The emptied time stamp of a new report becomes the time of the write.
    EXPECT_EQ(TextOf(docs[1], "timestamp").size(), 17u);
}

// The stored document has an extra field, note. The upsert replaces activity and detail with the
// report's values, MBACTIVITY_UPDATE being 23, and leaves note as it was.
TEST_F(ReportTest, AReportWithAnIdReplacesTheFifteenFieldsAndKeepsTheRest) {
    raw_->Insert("reportmbactivity", R"({"_id": {"$oid": "65f0a1b2c3d4e5f601234567"}, "activity": 21,
        "mailbox": "7101", "detail": "old", "note": "kept"})");
    ReportMailboxActivityDB report(MBACTIVITY_UPDATE, "7102", "Hospitality Server ID:1");
    // SetField returns true for a name the record does not declare, and the value x is not used.
    EXPECT_TRUE(report.SetField("note", "x"));  // not declared: not taken
    EXPECT_FALSE(report.SetField("_id", "65f0a1b2c3d4e5f601234567"));
    report.timestamp = "";
    std::string error;
    ASSERT_EQ(report.Write(error), 0) << error;
    const auto docs = Reports();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(dbtest::FieldOf(docs[0], "activity"), Int(23));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "detail"), Str("Hospitality Server ID:1"));
    EXPECT_EQ(dbtest::FieldOf(docs[0], "timestamp"), Str(""));  // the update path stamps nothing
    EXPECT_EQ(dbtest::FieldOf(docs[0], "note"), Str("kept"));

    // Without a matching document the upsert creates it under that id.
    ReportMailboxActivityDB other(MBACTIVITY_WAKEUP_SET, "7103", "");
    other.SetField("_id", "65f0a1b2c3d4e5f601234568");
    ASSERT_EQ(other.Write(error), 0) << error;
    // The report is found by ObjectId, so the text id given to SetField was stored as an ObjectId.
    EXPECT_NE(raw_->FindOne("reportmbactivity", R"({"_id": {"$oid": "65f0a1b2c3d4e5f601234568"}})"), "");
}

// An insert failing with code 91 or on a dropped connection returns -46 with a message and stores
// nothing. With the server down, a new report gets -50 and its error text is cleared.
TEST_F(ReportTest, FailedWritesReportTheirCause) {
    ReportMailboxActivityDB report(MBACTIVITY_CHECKIN, "7101", "");
    std::string error;
    raw_->FailCommandWith("insert", 91, 1);
    EXPECT_EQ(report.Write(error), -46);
    EXPECT_NE(error, "");
    raw_->CloseConnectionOn("insert", 1);
    EXPECT_EQ(report.Write(error), -46);
    EXPECT_NE(error, "");
    EXPECT_TRUE(Reports().empty());

    ServerDown();
    ReportMailboxActivityDB offline(MBACTIVITY_CHECKIN, "7101", "");
    error = "stale";
    EXPECT_EQ(offline.Write(error), -50);
    EXPECT_EQ(error, "");
}
