// The hospitality server configuration: defaults and limits of every part, code tables and
// their lookups, and the read's failures.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "config_testutil.h"
#include "dbaccess/plhostel.h"

namespace {

using cfgtest::FieldText;
using DBACCESS::PLHostel;

// Tests that reading a hospitality server configuration by number fills every part with its stored
// value when it is within limits, and with the default otherwise, and that the read never writes
// the document back. Each row becomes its own document through DocumentWith and cfgtest::Member,
// is inserted through raw_, and is read by a fresh PLHostel with ReadServer. PartFields then picks
// the field list that FieldText inspects. The other tests cover the code tables' capacity and
// lookups, the -47 and -50 results with their messages, the protocol lookup, and the reset between
// reads.
enum Part { kTop, kLink, kSerial, kIp, kLinkOverride, kOverride, kReports };

// kTop has no case of its own and reaches the top-level list through default, as would any other
// value.
DBACCESS::FieldList PartFields(PLHostel& h, Part p) {
    switch (p) {
    case kLink: return h.pmsLink.Fields();
    case kSerial: return h.pmsLink.serial.Fields();
    case kIp: return h.pmsLink.ip.Fields();
    case kLinkOverride: return h.pmsLink.overrides.Fields();
    case kOverride: return h.overrides.Fields();
    case kReports: return h.reports.Fields();
    default: return h.Fields();
    }
}

// The document of server id holding one value in one part.
std::string DocumentWith(const std::string& id, Part p, const std::string& member) {
    // The id is written as a JSON string, yet the tests read it with an integer and expect
    // serverId to equal its decimal text.
    const std::string open = "{\"_id\": \"" + id + "\", ";
    switch (p) {
    case kTop: return open + member + "}";
    case kLink: return open + "\"pmslink\": {" + member + "}}";
    case kSerial: return open + "\"pmslink\": {\"serial\": {" + member + "}}}";
    case kIp: return open + "\"pmslink\": {\"ip\": {" + member + "}}}";
    case kLinkOverride: return open + "\"pmslink\": {\"override\": {" + member + "}}}";
    case kOverride: return open + "\"override\": {" + member + "}}";
    default: return open + "\"reports\": {" + member + "}}";
    }
}

// One case: a stored value outside a limit reads back as the default. For example, callaccttype 3
// reads as 0 while 2 is kept, and groupexpire 121 reads as 0 while 120 is kept.
struct Row {
    Part part;
    const char* key;
    const char* stored;    // JSON value in the document
    const char* expected;  // after reading it
    const char* byDefault; // with no document
};

// Values inside and outside the limits of each part.
const Row kRows[] = {
    {kTop, "callaccttype", "3", "0", "0"},
    {kTop, "callaccttype", "2", "2", "0"},
    {kTop, "groupexpire", "121", "0", "0"},
    {kTop, "groupexpire", "120", "120", "0"},
    {kTop, "chkoutmaidstate", "57", "57", "0"},
    {kTop, "maintmaidstate", "-4", "-4", "0"},
    {kTop, "checkincode", "\"7\\t1\"", "71", ""},
    {kTop, "checkoutcode", "\"*9\"", "*9", ""},
    {kTop, "enabled", "\"on\"", "true", "false"},
    {kTop, "checkoutgroup", "true", "true", "false"},
    {kTop, "description", "\"Main \\\"PMS\\\"\"", "Main PMS", ""},
    {kLink, "pms", "146", "146", "0"},
    {kLink, "linktype", "4", "0", "0"},
    {kLink, "idletimeout", "90", "90", "0"},
    {kSerial, "baud", "100", "9600", "9600"},
    {kSerial, "baud", "115200", "115200", "9600"},
    {kSerial, "stop", "3", "1", "1"},
    {kSerial, "data", "4", "8", "8"},
    {kSerial, "port", "256", "0", "0"},
    {kSerial, "parity", "\"EVEN\"", "EVEN", "NONE"},
    {kIp, "port", "70000", "70000", "5000"},
    {kIp, "address", "\"127.0.0.1\"", "127.0.0.1", ""},
    {kLinkOverride, "movefixqueuesize", "4", "10", "10"},
    {kLinkOverride, "operamaxwaittime", "29", "60", "60"},
    {kLinkOverride, "pollinterval", "900", "900", "120"},
    {kLinkOverride, "pollinterval", "901", "120", "120"},
    {kLinkOverride, "enablechecksum", "\"off\"", "false", "true"},
    {kLinkOverride, "enableautocreate", "\"on\"", "true", "false"},
    {kLinkOverride, "salesoutletsmdr", "100000", "1", "1"},
    {kLinkOverride, "workstationid", "\"Desk\"", "Desk", "Pelmora"},
    {kLinkOverride, "allowallsmdr", "false", "false", "true"},
    {kOverride, "resetlanguage", "false", "false", "true"},
    {kOverride, "alwayssendmwioff", "0", "false", "true"},
    {kReports, "starthour", "24", "1", "1"},
    {kReports, "interval", "0", "1", "1"},
    {kReports, "emailformat", "2", "0", "0"},
    {kReports, "startmin", "59", "59", "0"},
};

class HostelTest : public dbtest::ServerTest {};

TEST_F(HostelTest, DefaultsAndLimitsOfEveryPart) {
    // Row i goes into server i + 10, so no server number below 10 is inserted, and row 0 is the
    // document checked at the end.
    std::vector<std::string> docs;
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        docs.push_back(DocumentWith(std::to_string(i + 10), kRows[i].part,
                                    cfgtest::Member(kRows[i].key, kRows[i].stored)));
    raw_->InsertMany("hostel", docs);

    // Server 2 is absent: the result is -47 with an empty message, unlike a refused number, and
    // every field keeps its byDefault text.
    PLHostel missing;
    std::string error;
    ASSERT_EQ(missing.ReadServer(2, error), -47);
    EXPECT_EQ(error, "");
    for (const Row& r : kRows) EXPECT_EQ(FieldText(PartFields(missing, r.part), r.key), r.byDefault) << r.key;
    EXPECT_EQ(missing.pmsLink.GetProtocol(), 0);

    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        const Row& r = kRows[i];
        PLHostel h;
        // A fresh object for each row, so no earlier row's values can leak into this check.
        ASSERT_EQ(h.ReadServer(static_cast<int32_t>(i + 10), error), 0) << error;
        EXPECT_EQ(h.serverId, std::to_string(i + 10));
        EXPECT_EQ(FieldText(PartFields(h, r.part), r.key), r.expected) << r.key << " = " << r.stored;
        // Values loaded by a read are not counted as modifications.
        EXPECT_FALSE(PartFields(h, r.part).IsModified()) << r.key;
    }
    // Reading never writes: the stored documents are as they were.
    EXPECT_EQ(raw_->CountAll("hostel"), static_cast<int64_t>(std::size(kRows)));
    // The out-of-limit 3 is still stored as an int32, in extended JSON form, even though the read
    // gave 0.
    EXPECT_NE(raw_->FindOne("hostel", R"({"_id": "10"})").find("\"callaccttype\" : { \"$numberInt\" : \"3\" }"),
              std::string::npos);
}

TEST_F(HostelTest, ServerNumbersBelowOneAreRefusedWithoutTheDatabase) {
    // The database is stopped first, so a message for 0 and -3 shows they are refused before any
    // connection is tried.
    server_->stop();
    for (int32_t n : {0, -3}) {
        PLHostel h;
        std::string error;
        EXPECT_EQ(h.ReadServer(n, error), -47);
        EXPECT_EQ(error, "Hospitality server " + std::to_string(n) + " does not exist.");
        EXPECT_EQ(h.lastError, error);
    }
}

TEST_F(HostelTest, NoDatabaseGivesMinusFiftyAndTheDefaults) {
    // Failing to connect returns -50 and leaves the defaults in place, such as resetlanguage true
    // and baud 9600.
    server_->stop();
    PLHostel h;
    std::string error;
    EXPECT_EQ(h.ReadServer(1, error), -50);
    EXPECT_EQ(error, "Could not connect to database");
    EXPECT_TRUE(h.overrides.resetlanguage.value);
    EXPECT_EQ(h.pmsLink.serial.baud.value, 9600);
}

TEST_F(HostelTest, ProtocolOfTheConfiguredInterface) {
    raw_->InsertMany("hostel", {R"({"_id": "1", "pmslink": {"pms": 146}})", R"({"_id": "2", "pmslink": {"pms": 162}})",
                                R"({"_id": "3", "pmslink": {"pms": 190}})", R"({"_id": "4"})"});
    // pms 146 gives 17, 162 gives 0, 190 gives 49, and a document without pmslink gives 0.
    const int32_t expected[] = {17, 0, 49, 0};
    for (int32_t n = 1; n <= 4; ++n) {
        PLHostel h;
        std::string error;
        ASSERT_EQ(h.ReadServer(n, error), 0);
        EXPECT_EQ(h.pmsLink.GetProtocol(), expected[n - 1]) << n;
    }
}

// The language table holds 20 ids: 101, 9999 and 201, then 300 to 316. Ids 100 and 10000 are
// refused, and 317 to 329 and the late 101 arrive after it is full.
TEST_F(HostelTest, CodeTablesKeepTheirLimits) {
    std::string languages;
    // 101, 100, 10000, 9999, then 201 twice (the second wins), then 30 more ids.
    for (int id : {101, 100, 10000, 9999}) languages += "{\"languageid\": " + std::to_string(id) + "},";
    // A repeated id replaces the earlier entry even when it carries an unknown member.
    languages += R"({"languageid": 201, "pmsvalue": "en"}, {"languageid": 201, "pmsvalue": "EN", "extra": 1},)";
    for (int id = 300; id < 330; ++id) languages += "{\"languageid\": " + std::to_string(id) + "},";
    languages += R"({"languageid": 101, "pmsvalue": "late"})";  // held already, but the table is full
    std::string maids = R"({"dialcode": 0, "displaytext": "Dirty"}, {"displaytext": "none"}, {"dialcode": 10},)"
                        R"({"dialcode": 11})";
    for (int code = 1; code <= 9; ++code) maids += ",{\"dialcode\": " + std::to_string(code) + "}";
    maids += R"(,{"dialcode": 0, "displaytext": "Late"})";
    std::string phones = R"({"pos": 7, "pbxvalue": "A", "pmsvalue": "1"}, {"pos": 7, "pbxvalue": "B"},)"
                         R"({"pos": 3, "pbxvalue": "A", "pmsvalue": "3"})";
    for (int i = 0; i < 20; ++i) phones += ",{\"pbxvalue\": \"P" + std::to_string(i) + "\"}";
    raw_->Insert("hostel", "{\"_id\": \"1\", \"language\": [" + languages + "], \"maid\": [" + maids +
                               "], \"phone\": [" + phones + "], \"other\": [1, 2], \"sub\": {\"a\": 1}, \"note\": \"x\"}");

    PLHostel h;
    std::string error;
    ASSERT_EQ(h.ReadServer(1, error), 0) << error;

    // begin() yielding 101 shows the entries are kept in id order.
    ASSERT_EQ(h.languages.entries.size(), 20u);
    EXPECT_EQ(h.languages.entries.begin()->first, 101);
    EXPECT_EQ(h.languages.entries.count(9999), 1u);
    EXPECT_EQ(h.languages.entries.count(100) + h.languages.entries.count(10000), 0u);
    EXPECT_EQ(h.languages.Find(101).pmsvalue.value, "");  // a full table refuses even a held id
    EXPECT_EQ(h.languages.Find(201).pmsvalue.value, "EN");
    // A missing id, including 0, returns an entry whose languageid is 0 rather than failing.
    EXPECT_EQ(h.languages.Find(0).languageid.value, 0);
    EXPECT_EQ(h.languages.Find(555).languageid.value, 0);
    EXPECT_EQ(h.languages.FindByPmsValue("EN").languageid.value, 201);
    EXPECT_EQ(h.languages.FindByPmsValue("en").languageid.value, 0);  // case-sensitive

    // Dial codes 0 to 10 kept, the element without one and 11 dropped, ten at most.
    ASSERT_EQ(h.maidCodes.entries.size(), 10u);
    // The late dial code 0 neither replaces nor adds, because the table is full.
    EXPECT_EQ(h.maidCodes.entries.at(0).displaytext.value, "Dirty");  // not replaced once full
    EXPECT_EQ(h.maidCodes.entries.count(10), 1u);
    EXPECT_EQ(h.maidCodes.entries.count(11), 0u);
    EXPECT_EQ(h.maidCodes.entries.count(9), 0u);  // the eleventh with a new code

    ASSERT_EQ(h.phoneCodes.entries.size(), 20u);
    // Positions come from input order: the stored pos 7, 7 and 3 are replaced by 0, 1 and 2.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(h.phoneCodes.entries.at(i).pos.value, i);
    // Two elements carry pbxvalue A; the lookup returns the first, whose pmsvalue is 1.
    EXPECT_EQ(h.phoneCodes.FindByPbxValue("A").pmsvalue.value, "1");
    EXPECT_EQ(h.phoneCodes.FindByPmsValue("3").pos.value, 2);
    const auto miss = h.phoneCodes.FindByPbxValue("Z");
    // A miss returns pos -1 and empty text, not a default-constructed position of 0.
    EXPECT_EQ(miss.pos.value, -1);
    EXPECT_EQ(miss.pbxvalue.value, "");
    // Three listed codes plus P0 to P16 fill the 20 places, so P16 sits at 19.
    EXPECT_EQ(h.phoneCodes.FindByPbxValue("P16").pos.value, 19);
    EXPECT_EQ(h.phoneCodes.FindByPbxValue("P17").pos.value, -1);  // the twenty-first

    // Other arrays and sub-documents are dropped, other scalars kept.
    EXPECT_EQ(h.keptFields.count("other"), 0u);
    EXPECT_EQ(h.keptFields.count("sub.a"), 0u);
    // Only the unknown scalar member survives, under its own name.
    EXPECT_EQ(h.keptFields.at("note").GetValue(), "x");
}

TEST_F(HostelTest, ASecondReadStartsFromTheDefaults) {
    // The first document sets a scalar, a language, a phone code and an override; the second sets
    // nothing.
    raw_->InsertMany("hostel", {R"({"_id": "1", "callaccttype": 2, "language": [{"languageid": 101}],)"
                                R"( "phone": [{"pbxvalue": "A"}], "override": {"resetlanguage": false}})",
                                R"({"_id": "2"})"});
    PLHostel h;
    std::string error;
    ASSERT_EQ(h.ReadServer(1, error), 0);
    ASSERT_EQ(h.languages.entries.size(), 1u);
    // Reading into the same object again clears both tables and returns each field to its default,
    // not to the previous server's value.
    ASSERT_EQ(h.ReadServer(2, error), 0);
    EXPECT_TRUE(h.languages.entries.empty());
    EXPECT_TRUE(h.phoneCodes.entries.empty());
    EXPECT_EQ(h.callaccttype.value, 0);
    EXPECT_TRUE(h.overrides.resetlanguage.value);
    EXPECT_EQ(h.serverId, "2");
}

TEST_F(HostelTest, AnElementOfTheWrongTypeEndsTheReadWithItsError) {
    // A string where a language sub-document is expected ends the read with -47, even though
    // callaccttype before it was valid.
    raw_->Insert("hostel", R"({"_id": "1", "callaccttype": 1, "language": ["en"]})");
    PLHostel h;
    std::string error;
    EXPECT_EQ(h.ReadServer(1, error), -47);
    // The same text is returned through error and kept in lastError.
    EXPECT_NE(error.find("Invalid type mismatch!"), std::string::npos) << error;
    EXPECT_EQ(h.lastError, error);
}

}  // namespace
