// The SMS sender over the database stand-in and local peers playing both services: which accounts
// send, and the outcome per number.
#include <gtest/gtest.h>

#include "libsms/smsclickatell.h"
#include "libsms/smssender.h"
#include "notify_test_env.h"

namespace {

using LIBSMS::SMSSender;
using notifytest::LevelsOf;
using notifytest::NotifyTest;
using TESTSUPPORT::HttpPeer;

// Accounts: Clickatell c1 (any tenant) and c2 (tenant "T2"); Twilio t1..t4 with tenants "",
// " T1 ", "t1" and "T2", each with a url on the Twilio peer (filled in by the test).
class SenderTest : public NotifyTest {
protected:
    std::string Fixtures() const override {
        return R"({"corvel": {
          "clickatell": [
            {"_id": {"$oid": "5f00000000000000000000c1"}, "description": "All", "apikey": "k1"},
            {"_id": {"$oid": "5f00000000000000000000c2"}, "description": "T2 only", "apikey": "k2", "tenantid": "T2"}],
          "twilio": [
            {"_id": {"$oid": "5f00000000000000000000e1"}, "description": "All", "sid": "ACt1", "token": "x"},
            {"_id": {"$oid": "5f00000000000000000000e2"}, "description": "T1", "sid": "ACt2", "token": "x", "tenantid": " T1 "},
            {"_id": {"$oid": "5f00000000000000000000e3"}, "description": "t1", "sid": "ACt3", "token": "x", "tenantid": "t1"},
            {"_id": {"$oid": "5f00000000000000000000e4"}, "description": "T2", "sid": "ACt4", "token": "x", "tenantid": "T2"}]}})";
    }
    void SetUp() override {
        NotifyTest::SetUp();
        Registry().setStandIn(LIBSMS::kClickatellApiSetting, clickatell_.url(""));
        raw_->Command("corvel", R"({"update": "twilio", "updates": [{"q": {}, "u": {"$set": {"url": ")" +
                                    twilio_.url("/") + R"("}}, "multi": true}]})");
    }
    // The sids whose message resource the Twilio peer was asked for, in order.
    std::vector<std::string> TwilioSids() const {
        std::vector<std::string> sids;
        for (const auto& r : twilio_.requests()) sids.push_back(r.target.substr(1, r.target.find('/', 1) - 1));
        return sids;
    }

    HttpPeer clickatell_;
    HttpPeer twilio_;
};

const char* const kAccepted = R"({"errorCode":null,"messages":[{"to":"15550001","accepted":true}]})";

TEST_F(SenderTest, TenantFilterPicksAccounts) {
    struct Case {
        const char* tenant;
        std::size_t clickatellRequests;
        std::vector<std::string> sids;
    };
    const Case cases[] = {
        {"T1", 1, {"ACt1", "ACt2"}},
        {"T2", 2, {"ACt1", "ACt4"}},
        {"", 1, {"ACt1"}},
    };
    clickatell_.reply(200, kAccepted);
    twilio_.reply(201, R"({"sid":"SM"})");
    std::size_t before = 0;
    std::size_t twilioBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tenant);
        const SMSSender::Results results = SMSSender(c.tenant).SendText({"15550001"}, "alert");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results.at("15550001").status, 0);
        EXPECT_EQ(clickatell_.requests().size() - before, c.clickatellRequests);
        const std::vector<std::string> sids = TwilioSids();
        EXPECT_EQ(std::vector<std::string>(sids.begin() + static_cast<long>(twilioBefore), sids.end()), c.sids);
        before = clickatell_.requests().size();
        twilioBefore = sids.size();
    }
}

TEST_F(SenderTest, FirstOutcomePerNumberStands) {
    // Clickatell fails as a whole; Twilio still sends and its acceptance is dropped.
    clickatell_.reply(500, R"({"error":"down"})");
    twilio_.reply(201, R"({"sid":"SM"})");
    SMSSender::Results results = SMSSender("T1").SendText({"15550001", "15550002"}, "alert");
    ASSERT_EQ(results.size(), 2u);
    for (const auto& entry : results) {
        EXPECT_EQ(entry.second.status, 1);
        EXPECT_EQ(entry.second.text, "");
    }
    EXPECT_EQ(twilio_.requests().size(), 4u);  // two accounts, two numbers

    // Clickatell answers per message: a reported form of the number keys the outcome; refused without code is 3.
    clickatell_.reply(200, R"({"errorCode":null,"messages":[{"to":"15550001","accepted":false},
                                {"to":"x15550002","accepted":true},{"to":"9","errorCode":4}]})");
    results = SMSSender("nobody").SendText({"+15550002"}, "alert");
    std::map<std::string, int> statuses;
    for (const auto& entry : results) statuses[entry.first] = entry.second.status;
    EXPECT_EQ(statuses, (std::map<std::string, int>{{"+15550002", 0}, {"15550001", 3}, {"9", 1}, {"x15550002", 0}}));
}

TEST_F(SenderTest, TwilioErrorsCarryTheProviderText) {
    clickatell_.reply(200, R"({"errorCode":null})");  // no usable entry: no outcome from Clickatell
    twilio_.reply(400, R"({"code":21211,"message":"Invalid 'To' Number"})");
    SMSSender::Results results = SMSSender("").SendText({"12"}, "alert");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at("12").status, 1);
    EXPECT_EQ(results.at("12").text, "Invalid 'To' Number");

    results = SMSSender("").SendText({"12"}, "");
    EXPECT_EQ(results.at("12").status, 1);
    EXPECT_EQ(results.at("12").text, "");  // Clickatell's refusal came first

    const std::string trace = Trace();
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSSender::SendText(108) Invalid 'To' Number"), std::vector<std::string>{"3"});
    EXPECT_EQ(LevelsOf(trace, "LIBSMS::SMSSender::SendText(108) Missing number or text"), std::vector<std::string>{"3"});
}

TEST_F(SenderTest, AnAccountThatCannotBeReadIsNotUsed) {
    // Listed (its "_id" is a string) but not found by the read, which looks for an ObjectId; its
    // "tenantid" must not count as empty.
    raw_->Insert("clickatell", R"({"_id": "5f00000000000000000000c0", "description": "T2 only",
                                   "apikey": "k0", "tenantid": "T2"})");
    raw_->Insert("twilio", R"({"_id": "5f00000000000000000000e0", "description": "T2 only",
                               "sid": "ACt0", "token": "x", "tenantid": "T2"})");
    clickatell_.reply(200, kAccepted);
    twilio_.reply(201, R"({"sid":"SM"})");
    for (const char* tenant : {"T1", "T2"}) {
        SCOPED_TRACE(tenant);
        const SMSSender::Results results = SMSSender(tenant).SendText({"15550001"}, "alert");
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results.at("15550001").status, 0);  // the readable accounts' outcome stands
    }
    EXPECT_EQ(clickatell_.requests().size(), 3u);  // c1 twice, c2 for T2
    EXPECT_EQ(TwilioSids(), (std::vector<std::string>{"ACt1", "ACt2", "ACt1", "ACt4"}));
    EXPECT_TRUE(LevelsOf(Trace(), "Not configured").empty());
}

TEST_F(SenderTest, NoNumbersSendNothing) {
    EXPECT_TRUE(SMSSender("T1").SendText({}, "alert").empty());
    EXPECT_TRUE(clickatell_.requests().empty());
    EXPECT_TRUE(twilio_.requests().empty());
}

TEST_F(SenderTest, ListingFailureLeavesThatKindOut) {
    twilio_.reply(201, R"({"sid":"SM"})");
    FailCommand("find", 1);  // the Clickatell listing
    const SMSSender::Results results = SMSSender("").SendText({"15550001"}, "alert");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.at("15550001").status, 0);
    EXPECT_TRUE(clickatell_.requests().empty());
    EXPECT_EQ(TwilioSids(), std::vector<std::string>{"ACt1"});
    EXPECT_EQ(LevelsOf(Trace(), "LIBSMS::SMSSender::SendText(").size(), 1u);
}

}  // namespace
