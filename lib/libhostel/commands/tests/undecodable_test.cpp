// Stored documents that the database gives but that cannot be decoded are no database failure:
// a PBX link profile gives no link (the others keep theirs), a room mailbox is an unknown room and
// is never written over, a hospitality configuration gives its defaults. Each is traced with why.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dbaccess/mongodbaccess.h"
#include "foundation/tagmessage.h"
#include "libhostel/checkin.h"
#include "libhostel/checkout.h"
#include "desk_request.h"
#include "testsupport/fault_sweep.h"
#include "testsupport/hotel_testbed.h"

namespace {

using namespace PELMORA::HOSTEL;
using TESTSUPPORT::HotelTestbed;

constexpr int32_t kModule = 1077;

// Each case changes the database directly and runs commands. It then goes back to the snapshot the
// constructor takes, so no case sees another's documents.
class Undecodable : public ::testing::Test {
protected:
    // Members are built in declaration order, so bed, declared before raw_ and start_, exists when
    // they take its address; the snapshot is the testbed's starting database.
    Undecodable() : raw_(bed.mongo().address()), start_(TESTSUPPORT::DatabaseSnapshot::Take(bed.mongo().address())) {}

    // Writes the fields into a corvel document over the fixture's own connection, so undecodable
    // values get stored without any command decoding them.
    void set(const std::string& collection, const std::string& id, const std::string& fields) {
        raw_.Update("corvel", collection, *HotelTestbed::document(R"({"_id": ")" + id + R"("})"),
                    *HotelTestbed::document(R"({"$set": )" + fields + "}"), false, false);
    }
    // The stored document as text; empty when there is none.
    std::string dump(const std::string& collection, const std::string& id) {
        // Only the first matching document counts; its text before and after a run shows whether a
        // command wrote it.
        const auto docs = bed.stored(collection, R"({"_id": ")" + id + R"("})");
        return docs.empty() ? std::string() : docs[0]->toString();
    }
    std::string field(const std::string& collection, const std::string& id, const std::string& path) {
        const auto docs = bed.stored(collection, R"({"_id": ")" + id + R"("})");
        return docs.empty() ? std::string("<none>") : HotelTestbed::fieldText(docs[0], path);
    }
    // Counts task documents tying the room to the profile; any at all means the room was linked to
    // that profile.
    std::size_t tasks(const std::string& room, const std::string& profile) {
        return bed.stored("taskspbxlink", R"({"mailbox": ")" + room + R"(", "taskref": ")" + profile + R"("})").size();
    }
    void restore() { start_.restore(bed.mongo().address()); }

    static PLUTIL::TagMessage Request(int32_t type, const std::string& room) {
        return COMMANDTEST::DeskRequest(type, room, SOURCE_TESTAPP);
    }
    static CommandResponse CheckIn(const std::string& room, int32_t server) {
        PLUTIL::TagMessage request = Request(MSG_CHECK_IN, room);
        request.SetString(TAG_FIRST_NAME, "Ann");
        request.SetString(TAG_LAST_NAME, "Smith");
        CommandCheckIn command;
        return command.run(request, kModule, server);
    }
    static CommandResponse CheckOut(const std::string& room, int32_t server) {
        PLUTIL::TagMessage request = Request(MSG_CHECK_OUT, room);
        CommandCheckOut command;
        return command.run(request, kModule, server);
    }

    HotelTestbed bed;

private:
    DBACCESS::MongoConnection raw_;
    TESTSUPPORT::DatabaseSnapshot start_;
};

// A check-in of the vacant 1201 and a check-out of the occupied 1202, no fault, with one stored
// document that cannot be decoded.
TEST_F(Undecodable, AStoredDocumentThatCannotBeDecodedTakesThePathOfOneThatCannotBeRead) {
    // Turns on auto-create of missing rooms in tenant "hotel"; used by the fourth case and again
    // after the loop.
    const std::string kAutoCreate =
        R"({"pmslink": {"override": {"enableautocreate": true, "autocreatetenant": "hotel"}}})";
    struct Untouched {
        std::string collection;
        std::string id;
    };
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int32_t server;                   // the commands' server number
        bool roomsFound;                  // else both answer "Invalid room number" and store nothing
        std::vector<Untouched> untouched; // the undecodable documents, never written
        std::vector<std::string> traced;  // lines the run traces
        std::vector<std::string> linked;  // profiles that get the rooms' tasks
        std::vector<std::string> unlinked;
    };
    // Each case stores an array such as [5] in a field, which the trace reports as a type
    // mismatch, so the document is read but cannot be decoded. The expected lines name its
    // collection and id.
    const std::vector<Case> cases = {
        {"main profile",
         [&] { set("profile", "pbx1", R"({"translations": [5]})"); },
         0,
         true,
         {{"profile", "pbx1"}},
         {"DBError: Stored profile document [pbx1] cannot be decoded: Bad cast exception: Invalid type mismatch!"},
         {},
         {"pbx1"}},
        {"one replicant profile",
         [&] {
             // pbx0 is undecodable and named as the tenant's replicant, so only pbx0 loses the
             // rooms' tasks while pbx1 still gets them.
             bed.insert("profile", R"({"_id": "pbx0", "name": "Spare", "pbxid": 102, "translations": [5]})");
             set("tenant", "hotel", R"({"profilereplicants": ["pbx0"]})");
         },
         0,
         true,
         {{"profile", "pbx0"}},
         {"DBError: Stored profile document [pbx0] cannot be decoded: Bad cast exception: Invalid type mismatch!"},
         {"pbx1"},
         {"pbx0"}},
        {"room mailbox",
         [&] {
             set("mailbox", "1201", R"({"extension": [5]})");
             set("mailbox", "1202", R"({"extension": [5]})");
         },
         0,
         false,
         {{"mailbox", "1201"}, {"mailbox", "1202"}},
         {"DBError: Stored mailbox document [1201] cannot be decoded: Bad cast exception: Invalid type mismatch!",
          "Mailbox 1201 does not exist.", "Mailbox 1202 does not exist."},
         {},
         {"pbx1"}},
        {"room mailbox, auto-create on",
         [&] {
             set("hostel", "1", kAutoCreate);
             set("mailbox", "1201", R"({"extension": [5]})");
             set("mailbox", "1202", R"({"extension": [5]})");
         },
         1,
         false,
         {{"mailbox", "1201"}, {"mailbox", "1202"}},
         {"DBError: Stored mailbox document [1202] cannot be decoded: Bad cast exception: Invalid type mismatch!",
          "Error creating room mailbox [1201]:  a stored mailbox that cannot be decoded has that number",
          "Error creating room mailbox [1202]:  a stored mailbox that cannot be decoded has that number"},
         {},
         {"pbx1"}},
        {"hospitality configuration",
         [&] { set("hostel", "1", R"({"language": ["en"]})"); },
         0,
         true,
         {{"hostel", "1"}},
         {"DBError: Stored hostel document [1] cannot be decoded: Bad cast exception: Invalid type mismatch!",
          "Could not read hospitality configuration for server 1; assuming default values."},
         {"pbx1"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setup runs first, so the texts saved below are of the undecodable documents themselves.
        c.setUp();
        std::vector<std::string> before;
        for (const Untouched& u : c.untouched) before.push_back(dump(u.collection, u.id));

        // Check-in of 1201, which starts vacant, then check-out of 1202, which starts occupied,
        // both on the case's server.
        const CommandResponse in = CheckIn("1201", c.server);
        const CommandResponse out = CheckOut("1202", c.server);
        // An undecodable profile or configuration still lets both rooms be found and change state.
        // Undecodable room mailboxes make both rooms unknown, even with auto-create on, where
        // creation is refused and traced.
        if (c.roomsFound) {
            EXPECT_TRUE(in.success) << in.resultText;
            EXPECT_EQ(in.resultText, "OK");
            EXPECT_TRUE(out.success) << out.resultText;
            EXPECT_EQ(out.resultText, "OK");
            EXPECT_EQ(field("mailbox", "1201", "room.occupied"), "true");
            EXPECT_EQ(field("mailbox", "1202", "room.occupied"), "false");
        } else {
            EXPECT_FALSE(in.success);
            EXPECT_EQ(in.resultText, "Invalid room number");
            // Both refusals carry reply type 2004, and no guest document may be stored for 1201.
            EXPECT_EQ(in.reply.GetMessageType(), 2004);
            EXPECT_FALSE(out.success);
            EXPECT_EQ(out.resultText, "Invalid room number");
            EXPECT_EQ(out.reply.GetMessageType(), 2004);
            EXPECT_TRUE(bed.stored("guest", R"({"mailbox": "1201"})").empty());
        }
        // Each undecodable document must match its saved text exactly, showing that no command
        // wrote over it.
        for (std::size_t i = 0; i < c.untouched.size(); ++i)
            EXPECT_EQ(dump(c.untouched[i].collection, c.untouched[i].id), before[i]) << c.untouched[i].id;
        // Linked profiles need tasks for both rooms; unlinked ones must have none for either.
        for (const std::string& profile : c.linked) {
            EXPECT_GT(tasks("1201", profile), 0u) << profile;
            EXPECT_GT(tasks("1202", profile), 0u) << profile;
        }
        for (const std::string& profile : c.unlinked) {
            EXPECT_EQ(tasks("1201", profile), 0u) << profile;
            EXPECT_EQ(tasks("1202", profile), 0u) << profile;
        }
        // Every expected line must be in the trace, giving the reason for the fallback taken.
        for (const std::string& line : c.traced)
            EXPECT_NE(bed.traceWith(line).find(line), std::string::npos) << line;
        // Back to the snapshot, so the next case starts without this case's undecodable documents.
        restore();
    }

    // The auto-create settings of the case above do create a room that is missing.
    set("hostel", "1", kAutoCreate);
    // After the restore, 1299 has no mailbox at all; the check-in on server 1 must create it as
    // type 5 and leave it occupied.
    const CommandResponse created = CheckIn("1299", 1);
    EXPECT_TRUE(created.success) << created.resultText;
    EXPECT_EQ(field("mailbox", "1299", "type"), "5");
    EXPECT_EQ(field("mailbox", "1299", "room.occupied"), "true");
}

// The last room of a pool group mailbox checks out: the mailbox goes back to the pool of the tenant
// the hospitality configuration names. A configuration that cannot be decoded names none: the
// mailbox is left as stored, as when the configuration cannot be read.
TEST_F(Undecodable, APoolGroupMailboxIsNotHandedBackByAConfigurationThatCannotBeDecoded) {
    // handedBack: whether the check-out returns 7005 to the tenant's pool or leaves it as stored.
    struct Case {
        const char* name;
        const char* configuration;
        bool handedBack;
    };
    // Both configurations name tenant "hotel". The second adds a language array, the same value
    // that made the configuration undecodable in the first test.
    const Case cases[] = {
        {"configuration naming the tenant", R"({"pmslink": {"override": {"autocreatetenant": "hotel"}}})", true},
        {"configuration that cannot be decoded",
         R"({"pmslink": {"override": {"autocreatetenant": "hotel"}}, "language": ["en"]})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pool group mailbox 7005 is assigned under a guest name, with 1202 as the only member of
        // its group, so checking out 1202 empties the group.
        bed.insert("mailbox", R"({"_id": "7005", "number": "7005", "type": 6, "tenantid": "hotel", "assign_how": 1,)"
                              R"( "directory": false, "last_assigned": "20260101000000000",)"
                              R"( "name": {"first_display": "Jones"}})");
        bed.insert("group", R"({"_id": "7005", "type": 6, "members": [{"definition": "1202", "type": 0}]})");
        set("hostel", "1", c.configuration);
        // Saved so the undecodable case can show that the mailbox kept every field.
        const std::string before = dump("mailbox", "7005");

        const CommandResponse out = CheckOut("1202", 1);
        EXPECT_TRUE(out.success) << out.resultText;
        EXPECT_EQ(out.resultText, "OK");
        // The room leaves the group in both cases; only the hand-back depends on the
        // configuration.
        EXPECT_TRUE(bed.stored("group", R"({"_id": "7005", "members.definition": "1202"})").empty())
            << "the room left the group";
        if (c.handedBack) {
            // Handing back puts the mailbox under the configured tenant, renames it "Group 7005"
            // and clears last_assigned.
            EXPECT_EQ(field("mailbox", "7005", "tenantid"), "hotel");
            EXPECT_EQ(field("mailbox", "7005", "name.first_display"), "Group 7005");
            EXPECT_EQ(field("mailbox", "7005", "last_assigned"), "");
        } else {
            // The stored mailbox text is unchanged, and the trace must say why.
            EXPECT_EQ(dump("mailbox", "7005"), before);
            const std::string line = "Group mailbox 7005 not handed back: the hospitality configuration of server 1 "
                                     "cannot be decoded; left as it is.";
            EXPECT_NE(bed.traceWith(line).find(line), std::string::npos);
        }
        // Returns to the fixture's snapshot, taken before 7005 existed, so the next case inserts
        // it afresh.
        restore();
    }
}

}  // namespace
