// The SMS account records and their listing against the database stand-in.
#include <gtest/gtest.h>

#include "dbaccess/smsaccounts.h"
#include "notify_test_env.h"
#include "platform/settings.h"

namespace {

using notifytest::NotifyTest;

// ObjectId hex strings matching the fixture's "$oid" values; kC's record has no description.
const char* const kA = "5f0000000000000000000001";
const char* const kB = "5f0000000000000000000002";
const char* const kC = "5f0000000000000000000003";

class AccountsTest : public NotifyTest {
protected:
    // kB's record exercises trimming and character filtering, kA's has its own url and an unknown
    // field, kC's lacks a description, and plain-id uses a string _id.
    std::string Fixtures() const override {
        return R"({"corvel": {
          "twilio": [
            {"_id": {"$oid": "5f0000000000000000000002"}, "description": "  Front desk  ", "sid": " AC12 ",
             "token": "t0k\u00e9n ", "tenantid": "T1\r\n<x>", "from": "+1 555"},
            {"_id": {"$oid": "5f0000000000000000000001"}, "description": "Night", "sid": "AC9",
             "url": "http://127.0.0.1:1/base", "extra": 5},
            {"_id": {"$oid": "5f0000000000000000000003"}, "sid": "no description"},
            {"_id": "plain-id", "description": "string id"}
          ],
          "clickatell": [
            {"_id": {"$oid": "5f0000000000000000000001"}, "description": "Main", "apikey": " key with blanks ",
             "tenantid": "T\t2"}
          ]}})";
    }
};

TEST_F(AccountsTest, TwilioRecordsReadWithTheirFiltersAndDefaults) {
    struct Case {
        const char* id;
        int result;
        const char* sid;
        const char* token;
        const char* tenant;
        const char* from;
        std::string url;
    };
    const std::string defaultUrl = "https://api.twilio.com/2010-04-01/Accounts/";
    // Read keeps sid and token as stored, untrimmed, and drops CR and LF from tenantid. A missing
    // record gives -47 and an empty id -50, both leaving defaults.
    const Case cases[] = {
        {kB, 0, " AC12 ", "t0k\xc3\xa9n ", "T1<x>", "+1 555", defaultUrl},  // safe filter drops CR LF only
        {kA, 0, "AC9", "", "", "", "http://127.0.0.1:1/base"},
        {"5f00000000000000000000ff", -47, "", "", "", "", defaultUrl},  // no such record: defaults
        {"", -50, "", "", "", "", defaultUrl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        DBACCESS::Twilio record;
        // Stale values show that Read resets every field and the error text before reading.
        record.sid = "stale";
        std::string error = "stale";
        EXPECT_EQ(record.Read(c.id, error), c.result);
        EXPECT_EQ(error, "");
        EXPECT_EQ(record.sid.value, c.sid);
        EXPECT_EQ(record.token.value, c.token);
        EXPECT_EQ(record.tenantid.value, c.tenant);
        EXPECT_EQ(record.from.value, c.from);
        EXPECT_EQ(record.url.value, c.url);
        // The id is set only by a successful read.
        EXPECT_EQ(record.id, c.result == 0 ? std::string(c.id) : std::string());
    }
}

TEST_F(AccountsTest, ClickatellRecordKeepsTheKeyAsStored) {
    DBACCESS::Clickatell record;
    std::string error;
    ASSERT_EQ(record.Read(kA, error), 0);
    EXPECT_EQ(record.description.value, "Main");
    EXPECT_EQ(record.apikey.value, " key with blanks ");
    // The tab inside the tenantid is dropped as well, while the blanks in the key stay.
    EXPECT_EQ(record.tenantid.value, "T2");
    // A failed read clears the key left by the earlier read of the same record.
    EXPECT_EQ(record.Read(kB, error), -47);
    EXPECT_EQ(record.apikey.value, "");
}

TEST_F(AccountsTest, DefaultUrlFollowsTheApiSetting) {
    // The default url is built from this setting when the record is constructed; removing the
    // override afterwards gives later tests the normal default.
    Registry().setStandIn(DBACCESS::kTwilioApiSetting, "http://127.0.0.1:8080");
    DBACCESS::Twilio record;
    EXPECT_EQ(record.url.value, "http://127.0.0.1:8080/2010-04-01/Accounts/");
    Registry().remove("Stand-in", DBACCESS::kTwilioApiSetting);
}

TEST_F(AccountsTest, ListingTakesDescribedAccountsInIdOrder) {
    // The listing maps id to trimmed description in std::map key order and leaves out records with
    // no description, such as kC's.
    const auto twilio = DBACCESS::ListSMSAccounts("twilio");
    const std::map<std::string, std::string> expected = {
        {kA, "Night"}, {kB, "Front desk"}, {"plain-id", "string id"}};
    EXPECT_EQ(twilio, expected);
    EXPECT_EQ(DBACCESS::ListSMSAccounts("clickatell"), (std::map<std::string, std::string>{{kA, "Main"}}));
    EXPECT_TRUE(DBACCESS::ListSMSAccounts("nothing").empty());
    (void)kC;
}

TEST_F(AccountsTest, StringIdIsReadAsItIsListed) {
    DBACCESS::Twilio record;
    std::string error;
    EXPECT_EQ(record.Read("plain-id", error), 0);
    EXPECT_EQ(record.description.value, "string id");
}

TEST_F(AccountsTest, DatabaseFailuresAreLoggedOrReachTheListCaller) {
    // The next find fails once: Read reports it as -47 with error text and logs it, while the
    // listing lets the exception reach its caller and works again on the next call.
    FailCommand("find", 1);
    DBACCESS::Twilio record;
    std::string error;
    EXPECT_EQ(record.Read(kB, error), -47);
    EXPECT_NE(error, "");
    EXPECT_EQ(record.sid.value, "");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("DBACCESS::Twilio::Read(138) DBError: " + error), std::string::npos) << trace;

    FailCommand("find", 1);
    EXPECT_ANY_THROW(DBACCESS::ListSMSAccounts("twilio"));
    EXPECT_EQ(DBACCESS::ListSMSAccounts("twilio").size(), 3u);
}

}  // namespace
