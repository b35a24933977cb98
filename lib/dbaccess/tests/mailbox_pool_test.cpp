// A pool mailbox written only while it is as read, the write undone, and the search of a tenant's
// pool, against the database stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbaccess/mailboxlookups.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/plmailbox.h"
#include "mailbox_testutil.h"
#include "testsupport/ports.h"

using namespace DBACCESS;
using MAILBOXTEST::Doc;
using MAILBOXTEST::MailboxDb;

namespace {

// A free pool mailbox: no "last_assigned" yet.
const char* const kPoolMailbox = R"({"_id": "8500", "type": 6, "tenantid": "tp", "assign_how": 1,
    "name": {"first_display": "Pool one", "lc_first": "pool one"}, "directory": true,
    "updated": "20261201101500123", "created": "20261101090000000", "description": "pool"})";

class PoolMailboxTest : public MailboxDb {
protected:
    void SetUp() override {
        MailboxDb::SetUp();
        Insert("mailbox", kPoolMailbox);
    }
    // The stored mailbox 8500 as text; "" when there is none.
    std::string Stored8500() {
        const Poco::MongoDB::Document::Ptr d = StoredMailbox("8500");
        return d.isNull() ? std::string() : d->toString();
    }
    // A key of the stored mailbox 8500: a text as it is, anything else as the document shows it.
    std::string KeyOf8500(const std::string& key) { return KeyText(StoredMailbox("8500"), key); }
    static std::string KeyText(Poco::MongoDB::Document::Ptr d, const std::string& key) {
        if (d.isNull() || !d->exists(key)) return "<missing>";
        if (d->isType<std::string>(key)) return d->get<std::string>(key);
        return d->get(key)->toString();
    }
    // Another writer's update of the mailbox.
    void Change(const std::string& updateJson) {
        const WriteResult r = Raw().Update("corvel", "mailbox", *Doc(R"({"_id": "8500"})"), *Doc(updateJson), false);
        ASSERT_TRUE(r.error.empty()) << r.error;
        ASSERT_EQ(r.n, 1) << updateJson;
    }
    void FailNext(const std::string& command) {
        Raw().Command("admin", *Doc(R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                                       "data": {"failCommands": [")" + command + R"("], "errorCode": 2}})"));
    }
    void FailOff() { Raw().Command("admin", *Doc(R"({"configureFailPoint": "failCommand", "mode": "off"})")); }
    // A pool mailbox taken for a group, as the record changes it.
    static void Take(PLMailbox& m) {
        m.name.first_display = "Wedding";
        m.last_assigned = StoredTimeNow();
        m.directory.Set(false, true);
        m.description = "taken";
    }
};

std::vector<std::string> List(const MailboxNumberSet& s) { return std::vector<std::string>(s.begin(), s.end()); }

}  // namespace

// Another writer's change between the read and the write: a change of a pool key (added, changed
// or taken away) stops the write, and one of any other key does not; after the write, the same
// change stops its undoing and shows in StillAsWritten.
TEST_F(PoolMailboxTest, AChangeOfAPoolKeyStopsTheWriteAndItsUndoing) {
    struct Case {
        const char* what;
        const char* update;  // another writer's
        bool poolKey;
    };
    const Case cases[] = {
        {"name", R"({"$set": {"name.first_display": "Other group"}})", true},
        {"last_assigned set where it was absent", R"({"$set": {"last_assigned": "20261215000000000"}})", true},
        {"tenantid", R"({"$set": {"tenantid": "tq"}})", true},
        {"directory taken away", R"({"$unset": {"directory": ""}})", true},
        {"updated", R"({"$set": {"updated": "20261215000000001"}})", true},
        {"assign_how", R"({"$set": {"assign_how": 0}})", true},
        {"type", R"({"$set": {"type": 0}})", true},
        {"name taken away", R"({"$unset": {"name": ""}})", true},
        {"description", R"({"$set": {"description": "another's"}})", false},
        {"a key of its own", R"({"$set": {"note": "x"}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changed between the read and the write.
        Raw().Delete("corvel", "mailbox", *Doc(R"({"_id": "8500"})"));
        Insert("mailbox", kPoolMailbox);
        PLMailbox m("8500");
        ASSERT_EQ(m.number.value, "8500") << m.lastError;
        Take(m);
        Change(c.update);
        std::string before = Stored8500();
        bool matched = !c.poolKey;
        std::string error;
        EXPECT_EQ(m.WriteAsRead(matched, error), DB_OK) << error;
        EXPECT_EQ(matched, !c.poolKey);
        if (c.poolKey) {
            EXPECT_EQ(Stored8500(), before);
            EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Missing);
            EXPECT_EQ(m.UndoWrite(matched, error), DB_OK) << error;
            EXPECT_FALSE(matched);
            EXPECT_EQ(Stored8500(), before);
        } else {
            EXPECT_NE(KeyOf8500("name").find("Wedding"), std::string::npos);
            EXPECT_EQ(KeyOf8500("description"), "taken");
            EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Found);
        }

        // Changed after the write.
        Raw().Delete("corvel", "mailbox", *Doc(R"({"_id": "8500"})"));
        Insert("mailbox", kPoolMailbox);
        PLMailbox w("8500");
        Take(w);
        ASSERT_EQ(w.WriteAsRead(matched, error), DB_OK) << error;
        ASSERT_TRUE(matched);
        Change(c.update);
        before = Stored8500();
        EXPECT_EQ(w.StillAsWritten(), c.poolKey ? ReadOutcome::Missing : ReadOutcome::Found);
        EXPECT_EQ(w.UndoWrite(matched, error), DB_OK) << error;
        EXPECT_EQ(matched, !c.poolKey);
        if (c.poolKey) {
            EXPECT_EQ(Stored8500(), before);
        } else {
            EXPECT_NE(KeyOf8500("name").find("Pool one"), std::string::npos);
            EXPECT_EQ(KeyOf8500("last_assigned"), "<missing>");
        }
    }
}

// A write as read, its check and its undoing: the pool keys go back to their values as read (a key
// absent then is taken away again) but for the time of update, which is new, so that a mailbox
// given back is never again as a run read it before; the undoing is made once.
TEST_F(PoolMailboxTest, AWriteAsReadIsUndoneToThePoolKeysAsRead) {
    const Poco::MongoDB::Document::Ptr read = StoredMailbox("8500");
    PLMailbox m("8500");
    ASSERT_EQ(m.number.value, "8500") << m.lastError;
    EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Missing) << "nothing written yet";
    Take(m);
    bool matched = false;
    std::string error;
    ASSERT_EQ(m.WriteAsRead(matched, error), DB_OK) << error;
    ASSERT_TRUE(matched);
    EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Found);
    EXPECT_NE(KeyOf8500("name").find("Wedding"), std::string::npos);
    EXPECT_EQ(KeyOf8500("last_assigned"), m.last_assigned.value);
    EXPECT_EQ(KeyOf8500("directory"), "false");
    EXPECT_NE(KeyOf8500("updated"), KeyText(read, "updated"));

    ASSERT_EQ(m.UndoWrite(matched, error), DB_OK) << error;
    EXPECT_TRUE(matched);
    for (const char* key : {"type", "tenantid", "assign_how", "name", "directory"})
        EXPECT_EQ(KeyOf8500(key), KeyText(read, key)) << key;
    EXPECT_EQ(KeyOf8500("last_assigned"), "<missing>");
    EXPECT_NE(KeyOf8500("updated"), KeyText(read, "updated"));
    EXPECT_EQ(KeyOf8500("updated").size(), 17u) << KeyOf8500("updated");
    EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Missing);

    // Undone once: a second undoing finds nothing of this record's to put back.
    Change(R"({"$set": {"name.first_display": "Other group"}})");
    const std::string before = Stored8500();
    EXPECT_EQ(m.UndoWrite(matched, error), DB_OK) << error;
    EXPECT_FALSE(matched);
    EXPECT_EQ(Stored8500(), before);
}

// Never an insert: a record that was not read, or whose mailbox went since, writes nothing.
TEST_F(PoolMailboxTest, AWriteAsReadNeverInserts) {
    PLMailbox unread;
    unread.number = "8600";
    unread.type.Set(MAILBOX_TYPE_GROUP);
    bool matched = true;
    std::string error;
    EXPECT_EQ(unread.WriteAsRead(matched, error), DB_OK);
    EXPECT_FALSE(matched);
    EXPECT_TRUE(StoredMailbox("8600").isNull());
    EXPECT_EQ(unread.StillAsWritten(), ReadOutcome::Missing);

    PLMailbox missing("8601");
    missing.number.readOnly = false;
    missing.number = "8601";
    missing.type.readOnly = false;
    missing.type.Set(MAILBOX_TYPE_GROUP);
    matched = true;
    EXPECT_EQ(missing.WriteAsRead(matched, error), DB_OK);
    EXPECT_FALSE(matched);
    EXPECT_TRUE(StoredMailbox("8601").isNull());

    PLMailbox gone("8500");
    ASSERT_EQ(gone.number.value, "8500") << gone.lastError;
    Raw().Delete("corvel", "mailbox", *Doc(R"({"_id": "8500"})"));
    Take(gone);
    matched = true;
    EXPECT_EQ(gone.WriteAsRead(matched, error), DB_OK) << error;
    EXPECT_FALSE(matched);
    EXPECT_TRUE(StoredMailbox("8500").isNull());
}

// The database failing the guarded write, its check or its undoing: the failure is told, never
// taken for a changed mailbox.
TEST_F(PoolMailboxTest, DatabaseFailuresAreToldApartFromAChangedMailbox) {
    PLMailbox m("8500");
    Take(m);
    const std::string before = Stored8500();
    bool matched = true;
    std::string error;
    FailNext("update");
    EXPECT_EQ(m.WriteAsRead(matched, error), DB_WRITE_FAILED);
    FailOff();
    EXPECT_FALSE(matched);
    EXPECT_NE(error, "");
    EXPECT_EQ(Stored8500(), before);

    ASSERT_EQ(m.WriteAsRead(matched, error), DB_OK) << error;
    ASSERT_TRUE(matched);
    FailNext("find");
    EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Failed);
    FailOff();
    FailNext("update");
    EXPECT_EQ(m.UndoWrite(matched, error), DB_WRITE_FAILED);
    FailOff();
    EXPECT_FALSE(matched);
    EXPECT_EQ(m.StillAsWritten(), ReadOutcome::Found) << "still this record's to undo";
    EXPECT_EQ(m.UndoWrite(matched, error), DB_OK) << error;
    EXPECT_TRUE(matched);
}

// The pool of a tenant: its mailboxes whose "assign_how" is the integer 1, no others; the tenant as
// the mailbox record reads it.
TEST_F(PoolMailboxTest, ThePoolOfATenantIsItsMailboxesAssignedHowOne) {
    Insert("mailbox", R"({"_id": "8501", "type": 6, "tenantid": "tp", "assign_how": 1})");
    Insert("mailbox", R"({"_id": "8502", "type": 6, "tenantid": "tp", "assign_how": 0})");
    Insert("mailbox", R"({"_id": "8503", "type": 6, "tenantid": "tp"})");
    Insert("mailbox", R"({"_id": "8504", "type": 6, "tenantid": "tq", "assign_how": 1})");
    Insert("mailbox", R"({"_id": "8505", "type": 6, "assign_how": 1})");
    Insert("mailbox", R"({"_id": "8506", "type": 6, "tenantid": "tp", "assign_how": "1"})");
    Insert("mailbox", R"({"_id": "8507", "type": 6, "tenantid": "TP", "assign_how": 1})");
    Insert("mailbox", R"({"_id": "8508", "type": 6, "tenantid": " tp", "assign_how": 1})");
    Insert("mailbox", R"({"_id": "8509", "type": 6, "tenantid": "tp", "assign_how": 2})");
    // A tab the mailbox record drops: the record reads the tenant "tp".
    Insert("mailbox", R"({"_id": "8510", "type": 6, "tenantid": "t\tp", "assign_how": 1})");
    struct Case {
        const char* tenant;
        ReadOutcome outcome;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"tp", ReadOutcome::Found, {"8500", "8501", "8510"}},
        {"tq", ReadOutcome::Found, {"8504"}},
        {"t1", ReadOutcome::Found, {"200"}},  // the fixtures' pool mailbox
        {"t2", ReadOutcome::Missing, {}},
        {"nobody", ReadOutcome::Missing, {}},
        {"", ReadOutcome::Found, {"8505"}},  // no tenant stored: read as none
        {R"({"$ne": ""})", ReadOutcome::Missing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tenant);
        MailboxNumberSet numbers{"stale"};
        std::string error;
        EXPECT_EQ(ReadPoolMailboxesOf(c.tenant, "mailbox", numbers, &error), c.outcome) << error;
        EXPECT_EQ(List(numbers), c.numbers);
    }
}

TEST_F(PoolMailboxTest, APoolSearchTheDatabaseFailsIsFailed) {
    const std::function<void()> faults[] = {
        [&] { FailNext("find"); },
        [&] { registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort())); },
    };
    for (std::size_t i = 0; i < std::size(faults); ++i) {
        SCOPED_TRACE(i);
        faults[i]();
        MailboxNumberSet numbers{"stale"};
        std::string error;
        EXPECT_EQ(ReadPoolMailboxesOf("tp", "mailbox", numbers, &error), ReadOutcome::Failed);
        FailOff();
        EXPECT_TRUE(numbers.empty());
        EXPECT_NE(error, "");
    }
}

// The mailboxes of a first name read whole by the search: the numbers the search by name gives,
// each mailbox as its own read decodes it (its pool keys guard its write); a mailbox whose "_id"
// is no string comes without its document, as its read by the number finds none.
TEST_F(PoolMailboxTest, MailboxesFoundWholeByNameReadAsTheirOwnReads) {
    Insert("mailbox", R"({"_id": "8501", "type": 6, "tenantid": "tq", "name": {"first_display": "POOL ONE",
                         "lc_first": "pool one"}, "updated": "20261201101500999"})");
    Insert("mailbox", R"({"_id": 8502, "type": 6, "tenantid": "tp", "name": {"lc_first": "pool one"}})");
    Insert("mailbox", R"({"_id": "8503", "type": 6, "tenantid": "tp", "name": {"lc_first": "pool two"}})");
    Insert("mailbox", R"({"_id": "950", "type": 5, "tenantid": "tp", "name": {"lc_first": "pool one"}})");
    DocumentsById found;
    std::string error;
    ASSERT_EQ(ReadMailboxDocumentsByFirstName("Pool One", "mailbox", found, &error), ReadOutcome::Found) << error;
    MailboxNumberSet numbers;
    ASSERT_EQ(ReadMailboxesByFirstName("Pool One", "mailbox", numbers), ReadOutcome::Found);
    std::vector<std::string> keys;
    for (const auto& f : found) keys.push_back(f.first);
    EXPECT_EQ(keys, List(numbers));
    EXPECT_EQ(keys, (std::vector<std::string>{"950", "8500", "8501", "8502"})) << "in the order of numbers";
    EXPECT_TRUE(found["8502"].isNull());

    for (const std::string number : {"8500", "8501"}) {
        SCOPED_TRACE(number);
        PLMailbox whole;
        PLMailbox own;
        ASSERT_EQ(whole.ReadFound(found[number], error), DB_OK) << error;
        ASSERT_EQ(own.Read(number, error), DB_OK) << error;
        EXPECT_EQ(whole.lastRead, ReadOutcome::Found);
        EXPECT_EQ(whole.number.value, own.number.value);
        EXPECT_EQ(whole.tenantid.value, own.tenantid.value);
        EXPECT_EQ(whole.updated.value, own.updated.value);
        EXPECT_EQ(whole.name.first_display.value, own.name.first_display.value);
        EXPECT_EQ(whole.type.value, own.type.value);
    }
    // The pool keys as found guard the write.
    PLMailbox taken;
    ASSERT_EQ(taken.ReadFound(found["8500"], error), DB_OK);
    Change(R"({"$set": {"directory": false}})");
    Take(taken);
    bool matched = true;
    EXPECT_EQ(taken.WriteAsRead(matched, error), DB_OK) << error;
    EXPECT_FALSE(matched) << "changed since the search";
    PLMailbox none;
    EXPECT_EQ(none.ReadFound(Poco::MongoDB::Document::Ptr(), error), DB_NOT_FOUND);
    EXPECT_EQ(none.lastRead, ReadOutcome::Missing);

    EXPECT_EQ(ReadMailboxDocumentsByFirstName("nobody", "mailbox", found), ReadOutcome::Missing);
    EXPECT_TRUE(found.empty());
    FailNext("find");
    found["stale"] = nullptr;
    EXPECT_EQ(ReadMailboxDocumentsByFirstName("Pool One", "mailbox", found, &error), ReadOutcome::Failed);
    FailOff();
    EXPECT_TRUE(found.empty());
    EXPECT_NE(error, "");
}
