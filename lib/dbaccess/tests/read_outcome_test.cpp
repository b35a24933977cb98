// Every record read and lookup tells a found document, a missing one and a failed read apart:
// a server error, a connection the server closes, and no server listening are all Failed, never
// Missing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbaccess/configsection.h"
#include "dbaccess/guestdb.h"
#include "dbaccess/guestdid.h"
#include "dbaccess/isiitems.h"
#include "dbaccess/isisettings.h"
#include "dbaccess/mailboxlookups.h"
#include "dbaccess/plcos.h"
#include "dbaccess/plgroup.h"
#include "dbaccess/plhostel.h"
#include "dbaccess/plmailbox.h"
#include "dbaccess/plprofile.h"
#include "dbaccess/pltenant.h"
#include "dbaccess/pluser.h"
#include "dbaccess/pbxlinkrequest.h"
#include "dbaccess/reportmbactivity.h"
#include "dbaccess/tasks.h"
#include "dbaccess/wakeupcall.h"
#include "dbtest_util.h"
#include "testsupport/ports.h"

namespace {

using DBACCESS::ReadOutcome;

// One read: the key it is asked for; what it came to. Reads that let the driver's exception
// through are caught here: their record must say Failed all the same.
using ReadCall = std::function<ReadOutcome(const std::string& key)>;

// Builds a fresh Record, lets read work on it and returns its lastRead. A thrown std::exception is
// accepted only when lastRead already says Failed; otherwise the test is marked failed, and the
// outcome is still returned.
template <class Record, class Read>
ReadOutcome RecordRead(Read read) {
    Record record;
    try {
        read(record);
    } catch (const std::exception& e) {
        if (record.lastRead != ReadOutcome::Failed) ADD_FAILURE() << "threw without a failed outcome: " << e.what();
    }
    return record.lastRead;
}

// One read under test, with a key the SetUp documents hold and a key they do not.
struct ReadCase {
    const char* name;
    ReadCall read;
    std::string present;  // a key the fixtures hold
    std::string absent;   // a key they do not
    // False where an empty key is not tested. The ISIConfigServer case parses its key as a number,
    // and std::stoul throws on an empty string; the lookups keyed by a collection name are also
    // left out.
    bool emptyKeyIsMissing = true;
};

// Each lambda constructs its own record or output holder, so no case sees what an earlier call
// left behind.
std::vector<ReadCase> Cases() {
    return {
        {"GuestDB::Read",
         [](const std::string& k) {
             // The error text is dropped; only the record's lastRead counts.
             return RecordRead<DBACCESS::GuestDB>([&](DBACCESS::GuestDB& r) { std::string e; r.Read(k, e); });
         },
         "5551", "5559"},
        {"PLGroup::Read",
         [](const std::string& k) {
             return RecordRead<DBACCESS::PLGroup>([&](DBACCESS::PLGroup& r) { std::string e; r.Read(k, e); });
         },
         "9001", "9009"},
        {"PLMailbox::Read",
         [](const std::string& k) {
             return RecordRead<DBACCESS::PLMailbox>([&](DBACCESS::PLMailbox& r) { std::string e; r.Read(k, e); });
         },
         "7101", "7109"},
        {"PLTenant::Read",
         [](const std::string& k) {
             return RecordRead<DBACCESS::PLTenant>([&](DBACCESS::PLTenant& r) { std::string e; r.Read(k, e); });
         },
         "t1", "t9"},
        {"PLHostel::Read",
         [](const std::string& k) {
             return RecordRead<DBACCESS::PLHostel>([&](DBACCESS::PLHostel& r) { std::string e; r.Read(k, e); });
         },
         "1", "9"},
        {"PLProfile::Read",
         [](const std::string& k) {
             return RecordRead<DBACCESS::PLProfile>([&](DBACCESS::PLProfile& r) { std::string e; r.Read(k, e); });
         },
         "p1", "p9"},
        {"GuestDIDDB::Read",
         [](const std::string& k) {
             // GuestDIDDB reads in its constructor, so lastRead is taken right after construction.
             // ISIItem and ISIConfigServer below work the same way.
             DBACCESS::GuestDIDDB record(k);
             return record.lastRead;
         },
         "5550001", "5550009"},
        {"ConfigSection::Read",
         [](const std::string& k) {
             // A section of the config collection is read by its _id: guestdid is stored,
             // nosuchsection is not.
             DBACCESS::ConfigSection section("config", k);
             std::string e;
             section.Read(e);
             return section.lastRead;
         },
         "guestdid", "nosuchsection"},
        {"WakeupCallEntry::ReadById",
         [](const std::string& k) {
             // WakeupCallEntry is looked up by its wakeupid, w1, not by the document _id, c1.
             return RecordRead<DBACCESS::WakeupCallEntry>(
                 [&](DBACCESS::WakeupCallEntry& r) { std::string e; r.ReadById(k, e); });
         },
         "w1", "w9"},
        {"ISIItem::Read",
         [](const std::string& k) {
             DBACCESS::ISIItem item(k, "");
             return item.lastRead;
         },
         "i1", "i9"},
        {"ISIConfigServer::Read",
         [](const std::string& k) {
             // The key is parsed as a server number. In SetUp, 1 has the config document isi1 and
             // 4 has none.
             DBACCESS::ISIConfigServer server(static_cast<uint32_t>(std::stoul(k)));
             return server.lastRead;
         },
         "1", "4", false},
        {"PLCos::ReadByName",
         [](const std::string& k) {
             // Looked up by the cos name Guest rather than by its _id.
             return RecordRead<DBACCESS::PLCos>([&](DBACCESS::PLCos& r) { std::string e; r.ReadByName(k, e); });
         },
         "Guest", "Nobody"},
        {"PLUser::ReadByName",
         [](const std::string& k) {
             // The user is found by username; "front" is the one stored.
             DBACCESS::PLUser user("");
             std::string e;
             user.ReadByName(k, e);
             return user.lastRead;
         },
         "front", "back"},
        {"ReadTenantIdOfMailbox",
         [](const std::string& k) {
             std::string tenant;
             // Reads the mailbox's tenant id from the mailbox collection.
             return DBACCESS::ReadTenantIdOfMailbox(k, "mailbox", tenant);
         },
         "7101", "7109"},
        {"ReadPmsIdOfTenant",
         [](const std::string& k) {
             int32_t pmsId = 0;
             // In SetUp, tenant t1 holds pmsid 2.
             return DBACCESS::ReadPmsIdOfTenant(k, pmsId);
         },
         "t1", "t9"},
        {"ReadPmsIdOfMailbox",
         [](const std::string& k) {
             int32_t pmsId = 0;
             // Two finds: the mailbox, then its tenant.
             return DBACCESS::ReadPmsIdOfMailbox(k, pmsId);
         },
         "7101", "7109"},
        {"ReadGuestMailboxes",
         [](const std::string& k) {
             DBACCESS::MailboxNumberSet numbers;
             // The key is the collection to search; the empty collection "nothing" gives Missing,
             // not an empty Found.
             return DBACCESS::ReadGuestMailboxes(k, numbers);
         },
         "mailbox", "nothing", false},
        {"ReadMailboxesByFirstName",
         [](const std::string& k) {
             DBACCESS::MailboxNumberSet numbers;
             // "Smith" finds mailbox 7101, whose stored lc_first is "smith".
             return DBACCESS::ReadMailboxesByFirstName(k, "mailbox", numbers);
         },
         "Smith", "Jones"},
        {"ReadMailboxesWithFlag",
         [](const std::string& k) {
             DBACCESS::MailboxNumberSet numbers;
             // The key is a field name: 7101 carries assign_how, and no mailbox carries directory.
             return DBACCESS::ReadMailboxesWithFlag(k, "mailbox", numbers);
         },
         "assign_how", "directory"},
        {"ReadTenants",
         [](const std::string& k) {
             std::map<std::string, std::string> tenants;
             // The key names the collection to list; "nothing" holds no tenant.
             return DBACCESS::ReadTenants(k, tenants);
         },
         "tenant", "nothing", false},
        {"ProfileOfTenant", [](const std::string& k) { return DBACCESS::ProfileOfTenant(k).lastRead; }, "t1", "t9"},
        {"ReadGuestIds",
         [](const std::string& k) {
             DBACCESS::GuestIdSet ids;
             // Finds guests in the guest collection whose mailbox is the key; guest 5551 points at
             // 7101.
             return DBACCESS::ReadGuestIds(k, "guest", ids);
         },
         "7101", "7109"},
        {"ReadGuests",
         [](const std::string& k) {
             DBACCESS::GuestMap guests;
             return DBACCESS::ReadGuests(k, "guest", guests);
         },
         "7101", "7109"},
        {"ReadGroupsWithMember",
         [](const std::string& k) {
             DBACCESS::GroupIdSet ids;
             // Finds groups whose members include the key; group 9001 lists 7101.
             return DBACCESS::ReadGroupsWithMember(k, "group", ids);
         },
         "7101", "7109"},
        {"ReadWakeupCalls",
         [](const std::string& k) {
             DBACCESS::WakeupCallList calls;
             // Finds the mailbox's wakeup calls; c1 belongs to 7101.
             return DBACCESS::ReadWakeupCalls(k, "wakeupcall", calls);
         },
         "7101", "7109", false},
    };
}

class ReadOutcomes : public dbtest::ServerTest {
protected:
    void SetUp() override {
        // The base SetUp runs first, so raw_ exists before the inserts.
        ServerTest::SetUp();
        raw_->Insert("guest", R"({"_id": "5551", "mailbox": "7101", "language": 1})");
        raw_->Insert("group", R"({"_id": "9001", "type": 6, "members": [{"definition": "7101"}]})");
        // Mailbox 7101 serves several lookups: its tenant t1, its assign_how flag, its lowercased
        // first name and its extension at pos 0.
        raw_->Insert("mailbox", R"({"_id": "7101", "type": 5, "tenantid": "t1", "assign_how": 1,
                                    "name": {"lc_first": "smith"}, "room": {"roomid": "R7101"},
                                    "extension": [{"definition": "2101", "pos": 0}]})");
        // Tenant t1 names profile p1, which makes ProfileOfTenant a two-step read.
        raw_->Insert("tenant", R"({"_id": "t1", "name": "Harbour", "pmsid": 2, "profileid": "p1"})");
        raw_->Insert("hostel", R"({"_id": "1", "name": "server one"})");
        raw_->Insert("profile", R"({"_id": "p1", "pbxid": 3})");
        raw_->Insert("guestdid", R"({"_id": "5550001", "mailbox": "", "updated": "1"})");
        raw_->Insert("config", R"({"_id": "guestdid", "action": 1})");
        raw_->Insert("config", R"({"_id": "isi1", "enabled": true})");
        raw_->Insert("wakeupcall", R"({"_id": "c1", "wakeupid": "w1", "mailbox": "7101",
                                       "eventtime": "20260101070000", "status": 0})");
        raw_->Insert("isi-item", R"({"_id": "i1", "name": "Water"})");
        raw_->Insert("cos", R"({"_id": "c1", "name": "Guest"})");
        raw_->Insert("users", R"({"_id": "u1", "username": "front"})");
    }
};

TEST_F(ReadOutcomes, FoundMissingAndEmptyKeyAnsweredByTheServer) {
    for (const ReadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // For every case the stored key is Found and the absent key Missing.
        EXPECT_EQ(c.read(c.present), ReadOutcome::Found);
        EXPECT_EQ(c.read(c.absent), ReadOutcome::Missing);
        if (c.emptyKeyIsMissing) EXPECT_EQ(c.read(""), ReadOutcome::Missing);
    }
}

TEST_F(ReadOutcomes, EveryKindOfDatabaseFailureIsFailedNeverMissing) {
    // A port with no listener, used to make connecting fail.
    const uint16_t deadPort = TESTSUPPORT::FreeTcpPort();
    const struct Fault {
        const char* name;
        std::function<void()> on;
        std::function<void()> off;
    } faults[] = {
        {"server error", [this] { raw_->FailCommandWith("find", 2, 1); }, [this] { raw_->FailPointOff(); }},
        // The driver reads once more after a network error: both attempts are closed.
        {"connection closed", [this] { raw_->CloseConnectionOn("find", 2); }, [this] { raw_->FailPointOff(); }},
        {"no server listening",
         [this, deadPort] { registry_->setStandIn("MongoDB", "127.0.0.1:" + std::to_string(deadPort)); },
         [this] { server_->pointRegistry(*registry_); }},
    };
    // Each fault is turned on just before a single read and off right after it, so no other read
    // runs under it.
    for (const Fault& fault : faults) {
        for (const ReadCase& c : Cases()) {
            SCOPED_TRACE(std::string(fault.name) + ": " + c.name);
            // Both keys must come out Failed: a failed read says nothing about whether the
            // document exists.
            for (const std::string& key : {c.present, c.absent}) {
                fault.on();
                const ReadOutcome outcome = c.read(key);
                fault.off();
                EXPECT_EQ(outcome, ReadOutcome::Failed) << key << ": " << static_cast<int>(outcome);
            }
            // The same read with the fault gone.
            EXPECT_EQ(c.read(c.present), ReadOutcome::Found);
        }
    }
}

TEST_F(ReadOutcomes, TheSecondReadOfATwoStepLookupFailingIsFailed) {
    // Tenant t2 names profile p9, which is not stored.
    raw_->Insert("tenant", R"({"_id": "t2", "profileid": "p9"})");
    // The tenant's profile named but not stored is missing; a tenant without one too.
    EXPECT_EQ(DBACCESS::ProfileOfTenant("t2").lastRead, ReadOutcome::Missing);
    raw_->Insert("tenant", R"({"_id": "t3"})");
    EXPECT_EQ(DBACCESS::ProfileOfTenant("t3").lastRead, ReadOutcome::Missing);

    const struct {
        const char* name;
        ReadCall read;
    } cases[] = {
        {"ProfileOfTenant's profile", [](const std::string& k) { return DBACCESS::ProfileOfTenant(k).lastRead; }},
        {"ReadPmsIdOfMailbox's tenant",
         [](const std::string&) {
             int32_t pmsId = 0;
             return DBACCESS::ReadPmsIdOfMailbox("7101", pmsId);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // skip 1 lets the first find through (the tenant, or the mailbox) and fails the second
        // (the profile, or the mailbox's tenant).
        raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"skip": 1, "times": 1},
                                   "data": {"failCommands": ["find"], "errorCode": 2}})");
        const ReadOutcome outcome = c.read("t1");
        raw_->FailPointOff();
        EXPECT_EQ(outcome, ReadOutcome::Failed);
        // The same lookup succeeds once the fail point is off.
        EXPECT_EQ(c.read("t1"), ReadOutcome::Found);
    }
}

// A stored document that the database gives but that the record cannot take (an array element
// of another type than the record's list holds) is not there for the record: Missing, flagged,
// with why, and the record left as a read that found nothing leaves it. A guest is the exception:
// taken for a missing one it would be written over unread. A server error on the same read stays
// Failed.
TEST_F(ReadOutcomes, AStoredDocumentThatCannotBeDecodedIsMissingNotFailed) {
    // The three documents that cannot be decoded. Tenant t7, inserted below, reaches p7 through
    // its profileid.
    raw_->Insert("profile", R"({"_id": "p7", "pbxid": 102, "name": "Bad", "translations": [5]})");
    raw_->Insert("mailbox", R"({"_id": "7107", "type": 5, "tenantid": "t1", "extension": [5]})");
    raw_->Insert("hostel", R"({"_id": "7", "description": "server seven", "language": ["en"]})");
    const struct Case {
        const char* name;
        const char* key;
        // Reads the key; says whether the record kept anything of the document.
        std::function<ReadOutcome(const std::string& key, bool& undecodable, std::string& error, bool& kept)> read;
        bool saysWhy = true;  // a copy holds no error text
    } cases[] = {
        {"PLProfile::Read", "p7",
         [](const std::string& k, bool& undecodable, std::string& error, bool& kept) {
             DBACCESS::PLProfile r;
             r.Read(k, error);
             undecodable = r.undecodable;
             // Any id, pbxid, name or kept field left over would mean part of the bad document
             // stayed in the record.
             kept = !r.GetId().empty() || r.pbxid.value != 0 || !r.name.value.empty() || !r.keptFields.empty();
             return r.lastRead;
         }},
        {"ProfileOfTenant", "t7",
         [](const std::string& k, bool& undecodable, std::string&, bool& kept) {
             // ProfileOfTenant reads tenant t7 and then profile p7, and returns a copy with no
             // error text, hence saysWhy is false.
             DBACCESS::PLProfile r = DBACCESS::ProfileOfTenant(k);
             undecodable = r.undecodable;
             kept = !r.GetId().empty() || r.pbxid.value != 0;
             return r.lastRead;
         },
         false},
        {"PLMailbox::Read", "7107",
         [](const std::string& k, bool& undecodable, std::string& error, bool& kept) {
             DBACCESS::PLMailbox r;
             try {
                 r.Read(k, error);
             } catch (const std::exception&) {
                 // a driver failure passes with the outcome Failed
             }
             undecodable = r.undecodable;
             kept = !r.number.value.empty() || r.type.value != -1 || !r.tenantid.value.empty() || !r.keptFields.empty();
             return r.lastRead;
         }},
        {"PLHostel::ReadServer", "7",
         [](const std::string& k, bool& undecodable, std::string& error, bool& kept) {
             DBACCESS::PLHostel r;
             // The hostel is read by server number 7, which matches the stored _id "7".
             r.ReadServer(std::stoi(k), error);
             undecodable = r.undecodable;
             kept = r.serverId != "1" || !r.description.value.empty() || !r.languages.entries.empty();
             return r.lastRead;
         }},
    };
    // Inserted before the loop, after the cases were defined, so the ProfileOfTenant case can
    // reach p7 through t7.
    raw_->Insert("tenant", R"({"_id": "t7", "pmsid": 1, "profileid": "p7"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool undecodable = false;
        // kept starts true and undecodable false, so each must be set by the read itself for the
        // checks to pass.
        bool kept = true;
        std::string error;
        EXPECT_EQ(c.read(c.key, undecodable, error, kept), ReadOutcome::Missing);
        EXPECT_TRUE(undecodable);
        EXPECT_FALSE(kept);
        if (c.saysWhy) {
            // The error must carry the decoder's mismatch message.
            EXPECT_NE(error.find("Invalid type mismatch!"), std::string::npos) << error;
        }

        // The database failing the same read is a failure all the same.
        raw_->FailCommandWith("find", 2, 1);
        const ReadOutcome failed = c.read(c.key, undecodable, error, kept);
        raw_->FailPointOff();
        EXPECT_EQ(failed, ReadOutcome::Failed);
        EXPECT_FALSE(undecodable);
    }

    // A good read after an undecodable one on the same record is found, unflagged.
    DBACCESS::PLProfile profile;
    std::string error;
    // The bad read returns a nonzero code; the next read, of p1 on the same object, clears the
    // flag and finds the profile.
    EXPECT_NE(profile.Read("p7", error), 0);
    EXPECT_EQ(profile.Read("p1", error), 0);
    EXPECT_EQ(profile.lastRead, ReadOutcome::Found);
    EXPECT_FALSE(profile.undecodable);
    EXPECT_EQ(profile.GetId(), "p1");
}

// The writes whose result tells a command whether what it stores was stored: every database
// failure is a failure code, never 0.
TEST_F(ReadOutcomes, EveryKindOfDatabaseFailureFailsTheWrites) {
    // Profile p2 carries pbxlink settings and is the taskref of the PBXLinkRequest below.
    raw_->Insert("profile", R"({"_id": "p2", "pbxid": 3, "pbxlink": {"maxretries": 2, "interval": 5}})");
    const uint16_t deadPort = TESTSUPPORT::FreeTcpPort();
    const struct Write {
        const char* name;
        const char* command;  // the one it writes with
        std::function<int()> write;
    } writes[] = {
        {"ReportMailboxActivityDB::Write", "insert",
         [] {
             DBACCESS::ReportMailboxActivityDB report(1, "7101", "check-in");
             std::string e;
             return report.Write(e);
         }},
        {"TaskDB::Write", "insert",
         [] {
             DBACCESS::TaskDB task("tasks");
             task.mailbox = "7101";
             std::string e;
             return task.Write(e);
         }},
        {"PBXLinkRequest::Write", "insert",
         [] {
             DBACCESS::PBXLinkRequest task;
             task.taskref = "p2";
             task.mailbox = "7101";
             std::string e;
             return task.Write(e);
         }},
        {"GuestDB::Write", "update",
         [] {
             DBACCESS::GuestDB guest;
             // GuestDB writes with update, so its fault is set on that command.
             guest.guestid = "5552";
             guest.mailbox = "7101";
             std::string e;
             return guest.Write(e);
         }},
    };
    const struct Fault {
        const char* name;
        std::function<void(const char*)> on;
        std::function<void()> off;
    } faults[] = {
        {"server error", [this](const char* c) { raw_->FailCommandWith(c, 2, 1); }, [this] { raw_->FailPointOff(); }},
        {"connection closed", [this](const char* c) { raw_->CloseConnectionOn(c, 2); },
         [this] { raw_->FailPointOff(); }},
        {"no server listening",
         [this, deadPort](const char*) { registry_->setStandIn("MongoDB", "127.0.0.1:" + std::to_string(deadPort)); },
         [this] { server_->pointRegistry(*registry_); }},
    };
    // Each fault is set on the write's own command; the no-server fault ignores the command and
    // moves the registry address instead.
    for (const Fault& fault : faults) {
        for (const Write& w : writes) {
            SCOPED_TRACE(std::string(fault.name) + ": " + w.name);
            fault.on(w.command);
            // Any nonzero result counts as the failure code.
            const int result = w.write();
            fault.off();
            EXPECT_NE(result, 0);
            // Right after the fault is off, the same write must return 0.
            EXPECT_EQ(w.write(), 0);
        }
    }
}

}  // namespace
