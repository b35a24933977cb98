// The tenant record and its functions against the database stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "dbaccess/pltenant.h"
#include "mailbox_testutil.h"

using namespace DBACCESS;
using MAILBOXTEST::MailboxDb;

// Reads fixture tenant t1 through the constructor, which loads by id, and checks plain fields, set
// fields and the stored keys the record keeps without a member of its own.
TEST_F(MailboxDb, TenantReadsItsFieldsAndSubRecords) {
    PLTenant t("t1");
    ASSERT_EQ(t.tenantId, "t1");
    EXPECT_EQ(t.name.value, "Harbour Hotel");
    EXPECT_EQ(t.aamailbox.value, "100");
    EXPECT_EQ(t.omailbox.value, "200");
    EXPECT_EQ(t.pmsid.value, 3);
    EXPECT_EQ(t.profileid.value, "avaya1");
    EXPECT_EQ(t.timezone.value, "America/New_York");
    EXPECT_EQ(t.utcoffset.value, -300);
    EXPECT_EQ(t.share.values, (std::set<std::string>{"t2"})) << "an empty string is not added";
    EXPECT_EQ(t.profilereplicants.values, (std::set<std::string>{"mitel2"}));
    // Stored keys with no member of their own go into overrides.keptFields, and each reads back
    // its stored text through GetValue, here "1".
    EXPECT_EQ(t.overrides.keptFields.at("group_delete").GetValue(), "1");
    EXPECT_EQ(t.overrides.keptFields.at("maid").GetValue(), "1");

    // The tessmail block is read into its own config record, whose configId is "tessmail" for t1
    // here and for t2 below.
    const TessMailConfig& m = t.tessmail;
    EXPECT_TRUE(m.enabled.value);
    EXPECT_EQ(m.senderaddress.value, "voicemail@hotel.example");
    EXPECT_EQ(m.sendername.value, "Voice Mail");
    EXPECT_EQ(m.popdelay.value, 60);
    EXPECT_EQ(m.popport.value, 995);
    EXPECT_TRUE(m.popssl.value);
    EXPECT_EQ(m.poppassword.value, "s3cret");
    EXPECT_EQ(m.smtpdelay.value, 45);
    EXPECT_EQ(m.smtpretries.value, 1);
    // The member name smtpretrydealy is used as it stands; the test expects it to hold 5 while
    // keptFields also holds the stored key smtpretrydelay.
    EXPECT_EQ(m.smtpretrydealy.value, 5);
    EXPECT_EQ(m.keptFields.count("smtpretrydelay"), 1u);
    EXPECT_EQ(m.smtpport.value, 25);
    EXPECT_EQ(m.smtpservername.value, "mail.hotel.example");
    EXPECT_EQ(m.configId, "tessmail");

    // Only the length of the single pattern is checked. The group and infirst patterns are
    // compared whole, and legacy_pattern has no member, so it is kept.
    EXPECT_EQ(t.name_convert.single.value.size(), 120u);
    EXPECT_EQ(t.name_convert.group.value, "Grp ${last}");
    EXPECT_EQ(t.name_convert.infirst.value, "${first}");
    EXPECT_EQ(t.name_convert.keptFields.count("legacy_pattern"), 1u);
}

TEST_F(MailboxDb, TenantDefaultsAndFilters) {
    // t2 differs from t1 here: pmsid reads 0 and the POP port 110, where t1 has 3 and 995.
    PLTenant t2("t2");
    ASSERT_EQ(t2.tenantId, "t2");
    EXPECT_EQ(t2.oextension.value, "123");
    EXPECT_EQ(t2.pmsid.value, 0);
    EXPECT_EQ(t2.tessmail.popport.value, 110);
    EXPECT_EQ(t2.tessmail.configId, "tessmail");
    EXPECT_EQ(t2.name_convert.single.value, "${vip} ${lastfirst}");

    PLTenant t4("t4");
    EXPECT_EQ(t4.oextension.value, "0");

    // A default-constructed record is reused for several Read calls; error starts as "stale" so
    // the test can see a successful read clear it.
    PLTenant t;
    std::string error = "stale";
    // An empty id gives -50 and an unknown id -47, and neither failed read sets tenantId.
    EXPECT_EQ(t.Read("", error), -50);
    EXPECT_EQ(t.Read("nobody", error), -47);
    EXPECT_TRUE(t.tenantId.empty());
    EXPECT_EQ(t.Read("t1", error), 0);
    EXPECT_TRUE(error.empty());
    // A second read starts from the defaults.
    EXPECT_EQ(t.Read("t4", error), 0);
    // All three were set by the t1 read; after reading t4 they are empty, empty and false, so
    // nothing of t1 survives.
    EXPECT_EQ(t.name.value, "");
    EXPECT_TRUE(t.share.values.empty());
    EXPECT_FALSE(t.tessmail.enabled.value);
}

TEST_F(MailboxDb, TenantOperatorExtension) {
    EXPECT_EQ(TenantOperatorExtension("t1"), "200");  // the operator mailbox's extension at position 0
    EXPECT_EQ(TenantOperatorExtension("t2"), "100");
    EXPECT_EQ(TenantOperatorExtension("t3"), "0");    // no such mailbox, no own extension
    // An unknown tenant gives "0", the same answer as a tenant whose operator mailbox does not
    // exist.
    EXPECT_EQ(TenantOperatorExtension("nobody"), "0");

    // An operator mailbox without an extension at position 0 gives the tenant's own.
    Insert("mailbox", R"({"_id": "555", "type": 0, "extension": [{"definition": "5550", "pos": 3}]})");
    Insert("tenant", R"({"_id": "t5", "omailbox": "555", "oextension": "9"})");
    EXPECT_EQ(TenantOperatorExtension("t5"), "9");
    // The inserts leave t3's answer unchanged.
    EXPECT_EQ(TenantOperatorExtension("t3"), "0");
}

// The outcome form tells a read the database failed (the tenant's or the operator mailbox's) from
// a tenant that is missing and from an operator mailbox that cannot be decoded, which falls back
// to the tenant's own extension; the plain form answers as before.
TEST_F(MailboxDb, OperatorExtensionTellsAFailedRead) {
    // Tenant t6's operator mailbox 556 has an extension at pos 0, so the found answer is "5560".
    Insert("mailbox", R"({"_id": "556", "type": 0, "extension": [{"definition": "5560", "pos": 0}]})");
    Insert("tenant", R"({"_id": "t6", "omailbox": "556", "oextension": "9"})");
    // Mailbox 557's extension array holds a number instead of a document, so it cannot be decoded.
    // t7 then answers with its oextension "8" and the outcome stays Found.
    Insert("mailbox", R"({"_id": "557", "type": 0, "extension": [5]})");
    Insert("tenant", R"({"_id": "t7", "omailbox": "557", "oextension": "8"})");
    const struct {
        const char* name;
        const char* tenant;
        int failingFind;  // from 1; 0: none
        const char* extension;
        ReadOutcome outcome;
    } cases[] = {
        {"read", "t6", 0, "5560", ReadOutcome::Found},
        {"tenant failed", "t6", 1, "0", ReadOutcome::Failed},
        {"operator mailbox failed", "t6", 2, "9", ReadOutcome::Failed},
        {"no such tenant", "nobody", 0, "0", ReadOutcome::Missing},
        {"operator mailbox undecodable", "t7", 0, "8", ReadOutcome::Found},
    };
    // failingFind counts finds from 1, while the fail point's skip counts the finds it lets
    // through, hence n - 1. A value of 1 fails the tenant's find; 2 lets that find pass and fails
    // the operator mailbox's. times 1 limits the fault to one find.
    auto failFind = [&](int n) {
        if (n == 0) return;
        Raw().Command("admin", *MAILBOXTEST::Doc(R"({"configureFailPoint": "failCommand", "mode": {"skip": )" +
                                                std::to_string(n - 1) +
                                                R"(, "times": 1}, "data": {"failCommands": ["find"], "errorCode": 2}})"));
    };
    // Turns the fail point off after each call, so the next call runs against a working server.
    auto off = [&] { Raw().Command("admin", *MAILBOXTEST::Doc(R"({"configureFailPoint": "failCommand", "mode": "off"})")); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failFind(c.failingFind);
        std::string extension;
        // When the operator mailbox's find fails, the extension still falls back to t6's "9" but
        // the outcome is Failed; when the tenant read fails, the extension is "0".
        const ReadOutcome outcome = ReadTenantOperatorExtension(c.tenant, extension);
        off();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(extension, c.extension);

        // The plain form runs under the same fault and must give the same extension without
        // throwing.
        failFind(c.failingFind);
        std::string plain;
        EXPECT_NO_THROW(plain = TenantOperatorExtension(c.tenant));
        off();
        EXPECT_EQ(plain, c.extension);
    }
}

// PmsIdOfTenant returns a stored 0 as it is (t2) and gives 1 for a tenant it cannot find.
TEST_F(MailboxDb, PmsIdOfTenantAndMailbox) {
    EXPECT_EQ(PmsIdOfTenant("t1"), 3);
    EXPECT_EQ(PmsIdOfTenant("t2"), 0);
    EXPECT_EQ(PmsIdOfTenant("nobody"), 1);

    Insert("mailbox", R"({"_id": "400", "type": 0})");
    Insert("mailbox", R"({"_id": "401", "type": 0, "tenantid": "nobody"})");
    // PmsIdOfMailbox follows the mailbox's tenantid to that tenant, so 7101 gives t1's 3. Each
    // case below that reaches no usable tenant gives 1, including a tenant whose pmsid is 0.
    EXPECT_EQ(PmsIdOfMailbox("7101"), 3);
    EXPECT_EQ(PmsIdOfMailbox("100"), 1) << "pmsid 0";
    EXPECT_EQ(PmsIdOfMailbox("400"), 1) << "no tenant";
    EXPECT_EQ(PmsIdOfMailbox("401"), 1) << "tenant missing";
    // Mailbox 4040 is not stored at all.
    EXPECT_EQ(PmsIdOfMailbox("4040"), 1);
}

TEST_F(MailboxDb, PmsIdOfATenantTheDatabaseFailsIsServerOneAndAFailedRead) {
    // Mailbox 401 names tenant nobody, which is not stored; the last case uses it.
    Insert("mailbox", R"({"_id": "401", "type": 0, "tenantid": "nobody"})");
    // skip: the finds that go through first (the mailbox's own read), then the tenant's fails.
    // pmsId and outcome: what the Read form gives with the fault off; with it on, it gives 1
    // and Failed, and the plain form 1 without throwing.
    const struct {
        const char* name;
        std::function<int32_t()> plain;
        std::function<DBACCESS::ReadOutcome(int32_t&)> read;
        int skip;
        int32_t pmsId;
        DBACCESS::ReadOutcome outcome;
    } cases[] = {
        {"tenant", [] { return PmsIdOfTenant("t1"); }, [](int32_t& id) { return ReadPmsIdOfTenant("t1", id); }, 0, 3,
         DBACCESS::ReadOutcome::Found},
        {"mailbox itself", [] { return PmsIdOfMailbox("7101"); },
         [](int32_t& id) { return ReadPmsIdOfMailbox("7101", id); }, 0, 3, DBACCESS::ReadOutcome::Found},
        {"mailbox's tenant", [] { return PmsIdOfMailbox("7101"); },
         [](int32_t& id) { return ReadPmsIdOfMailbox("7101", id); }, 1, 3, DBACCESS::ReadOutcome::Found},
        {"mailbox's missing tenant", [] { return PmsIdOfMailbox("401"); },
         [](int32_t& id) { return ReadPmsIdOfMailbox("401", id); }, 1, 1, DBACCESS::ReadOutcome::Missing},
    };
    // Here skip goes straight to the fail point: 0 fails the first find, and 1 lets one find
    // through and fails the second, which is the tenant read behind a mailbox.
    auto failFind = [&](int skip) {
        Raw().Command("admin", *MAILBOXTEST::Doc(R"({"configureFailPoint": "failCommand", "mode": {"skip": )" +
                                                std::to_string(skip) +
                                                R"(, "times": 1}, "data": {"failCommands": ["find"], "errorCode": 2}})"));
    };
    auto off = [&] { Raw().Command("admin", *MAILBOXTEST::Doc(R"({"configureFailPoint": "failCommand", "mode": "off"})")); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Under the fault the plain form gives 1 and does not throw.
        failFind(c.skip);
        int32_t plain = 0;
        EXPECT_NO_THROW(plain = c.plain());
        off();
        EXPECT_EQ(plain, 1);

        // Under the same fault the Read form answers Failed and also sets pmsId to 1.
        failFind(c.skip);
        int32_t pmsId = 0;
        const DBACCESS::ReadOutcome failed = c.read(pmsId);
        off();
        EXPECT_EQ(failed, DBACCESS::ReadOutcome::Failed);
        EXPECT_EQ(pmsId, 1);

        // With the fault off, the Read form's outcome and value match the case, and the plain form
        // gives the same number. For mailbox 401 that is 1 with Missing.
        EXPECT_EQ(c.read(pmsId), c.outcome);
        EXPECT_EQ(pmsId, c.pmsId);
        EXPECT_EQ(c.plain(), c.pmsId);
    }
}

TEST_F(MailboxDb, ListTenantsByIdWithFirstNameWinning) {
    // ListTenants maps each tenant id in the named collection to its name.
    const std::map<std::string, std::string> tenants = ListTenants("tenant");
    // t3 shares its name with t2, which the server lists first; t4 has no name.
    EXPECT_EQ(tenants, (std::map<std::string, std::string>{{"t1", "Harbour Hotel"}, {"t2", "Annex"}}));
    // A collection with no documents gives an empty map.
    EXPECT_TRUE(ListTenants("nothing").empty());
}
