// Emergency-alert reports: one inserted document per channel attempt, and a loaded report
// written back in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbaccess/reporteas.h"
#include "tasks_testutil.h"
#include "testsupport/ports.h"

namespace {

using ACTIVITYTEST::Int;
using ACTIVITYTEST::Str;
using DBACCESS::ReportEASActivityDB;
using dbtest::FieldOf;
using dbtest::NamesOf;

// Runs against the server of dbtest::ServerTest; raw_ reads the stored reports directly.
class ReportEas : public dbtest::ServerTest {};


// Seven attempts, three of them on channel 6, each insert their own document, because a report
// made by the constructor has no id.
TEST_F(ReportEas, EachChannelInsertsItsReport) {
    struct Attempt {
        int channel;
        const char* called;
        const char* detail;
    };
    const std::vector<Attempt> attempts = {
        {1, "100", "Message delivered"}, {2, "ops@example.test", "Mail sent"}, {4, "", "Callout queued"},
        {5, "#alerts", "Posted"},       {6, "5550001", "SMS sent"},         {6, "5550002", "SMS failed"},
        {6, "5550003", "SMS sent"}};
    for (const Attempt& a : attempts) {
        ReportEASActivityDB report("Fire", "2001", a.called, a.channel, a.detail);
        // The constructor sets state 1000 and a 17-character timestamp. Write keeps that timestamp
        // and clears the error text it was given.
        EXPECT_EQ(report.state.value, 1000);
        EXPECT_EQ(report.timestamp.value.size(), 17u);
        const std::string built = report.timestamp.value;
        std::string error = "stale";
        ASSERT_EQ(report.Write(error), 0) << error;
        EXPECT_EQ(error, "");
        EXPECT_EQ(report.timestamp.value, built);  // the time of construction
        EXPECT_FALSE(report.HasId());
    }
    // All seven attempts were stored, including the three on the same channel.
    EXPECT_EQ(raw_->CountAll("reporteas"), 7);
    const std::string doc = raw_->FindOne("reporteas", R"({"called": "5550002"})");
    // Fields are stored in this fixed order, with state and result as integers and the rest as
    // text. Fields the constructor does not fill are stored as empty text.
    EXPECT_EQ(NamesOf(doc), (std::vector<std::string>{"_id", "state", "caller", "called", "source", "result",
                                                      "timestamp", "mailbox", "name", "raw", "detail"}));
    EXPECT_EQ(FieldOf(doc, "state"), Int(1000));
    EXPECT_EQ(FieldOf(doc, "result"), Int(6));
    EXPECT_EQ(FieldOf(doc, "detail"), Str("SMS failed"));
    EXPECT_EQ(FieldOf(doc, "source"), Str("Fire"));
    EXPECT_EQ(FieldOf(doc, "caller"), Str("2001"));
    for (const char* key : {"mailbox", "name", "raw"}) EXPECT_EQ(FieldOf(doc, key), Str("")) << key;
}

TEST_F(ReportEas, FieldsPassTheirFiltersAndAnEmptiedTimeIsFilledOnWrite) {
    // source drops the tab but keeps its spaces, and caller drops the control byte. raw is stored
    // as given, tab, control byte and $set text included, and FieldOf shows them escaped.
    ReportEASActivityDB report(" Fire\tdrill ", "ext\x01" "2001", "555", 1, "ok");
    report.raw = "a\tb\x01{\"$set\": 1}";
    // The timestamp filter drops the dashes, so 2025-01-02 becomes 20250102.
    report.timestamp = "2025-01-02";
    EXPECT_EQ(report.timestamp.value, "20250102");
    // Once emptied, the timestamp is refilled by Write with a fresh 17-character one.
    report.timestamp = "";
    EXPECT_EQ(report.source.value, " Firedrill ");  // safe characters, not trimmed
    EXPECT_EQ(report.caller.value, "ext2001");
    std::string error;
    ASSERT_EQ(report.Write(error), 0) << error;
    EXPECT_EQ(report.timestamp.value.size(), 17u);
    const std::string doc = raw_->FindOne("reporteas", "{}");
    EXPECT_EQ(FieldOf(doc, "raw"), Str("a\\tb\\u0001{\\\"$set\\\": 1}"));
    EXPECT_EQ(FieldOf(doc, "source"), Str(" Firedrill "));
    EXPECT_EQ(FieldOf(doc, "timestamp"), Str(report.timestamp.value));
}

// A report read back with an _id is updated in place: still one document, the non-empty timestamp
// untouched, result still an integer and the unknown seen field kept.
TEST_F(ReportEas, LoadedReportIsUpdatedInPlace) {
    raw_->Insert("reporteas", R"({"_id": {"$oid": "65aa000000000000000000e1"}, "state": {"$numberInt": "1000"},
        "result": {"$numberInt": "4"}, "detail": "queued", "timestamp": "20250101000000000", "seen": true})");
    ReportEASActivityDB report("", "", "", 0, "");
    Poco::MongoDB::Document filter;
    // The empty filter matches the single stored report.
    ASSERT_EQ(report.FromDocument(report.FindDocuments(filter)), 1u);
    EXPECT_EQ(report.id, "65aa000000000000000000e1");
    EXPECT_EQ(report.result.value, 4);
    report.detail = "delivered";
    std::string error;
    ASSERT_EQ(report.Write(error), 0) << error;
    EXPECT_EQ(raw_->CountAll("reporteas"), 1);
    const std::string doc = raw_->FindOne("reporteas", "{}");
    EXPECT_EQ(FieldOf(doc, "detail"), Str("delivered"));
    EXPECT_EQ(FieldOf(doc, "timestamp"), Str("20250101000000000"));
    EXPECT_EQ(FieldOf(doc, "result"), Int(4));
    EXPECT_EQ(FieldOf(doc, "seen"), R"({ "v" : true })");
}

// One insert fails through the fail point; Write returns -46 and passes on the server's message.
TEST_F(ReportEas, ServerRefusal) {
    ReportEASActivityDB report("Fire", "2001", "100", 1, "ok");
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["insert"], "errorCode": 2}})");
    std::string error;
    EXPECT_EQ(report.Write(error), -46);
    EXPECT_NE(error.find("failCommand"), std::string::npos) << error;
}

// With no server on the chosen port, Write returns -50 and clears the error text instead of
// filling it.
TEST(ReportEasNoServer, WriteGivesMinus50WithoutText) {
    TESTSUPPORT::TempRegistry registry;
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    ReportEASActivityDB report("Fire", "2001", "100", 1, "ok");
    std::string error = "stale";
    EXPECT_EQ(report.Write(error), -50);
    EXPECT_EQ(error, "");
}

}  // namespace
