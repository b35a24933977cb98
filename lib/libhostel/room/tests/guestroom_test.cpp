// The guest room against the database stand-in: loading, creation, the server check, the links,
// the setters and their dirty rules, saving, and the hand-over of requests to the drivers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbaccess/guestdb.h"
#include "dbaccess/plmailbox.h"
#include "driver_harness.h"
#include "libhostel/guestroom.h"
#include "libhostel/pbxlinkbase.h"

using namespace PELMORA::HOSTEL;
using ROOMTEST::DriverHarness;
using ROOMTEST::RoomDb;

namespace {

// The ids come back in the links map's iteration order. `RequestsGoToEveryDriverInProfileOrder`
// shows that order is byte order, so "B" comes before "a".
std::vector<std::string> LinkIds(const GuestRoom& r) {
    std::vector<std::string> ids;
    for (const auto& l : r.links) ids.push_back(l.first);
    return ids;
}

TEST_F(RoomDb, ConstructionFindsChecksAndLinks) {
    struct Case {
        const char* room;
        int32_t server;
        bool autoCreate;
        bool found;
        int32_t serverAfter;
        std::vector<std::string> links;
        bool guestPMS;
    };
    const std::vector<Case> cases = {
        // server 0 takes the tenant's; its PMS type has protocol 17
        {"7101", 0, false, true, 1, {"p1", "p2"}, true},
        {"7101", 1, false, true, 1, {"p1", "p2"}, true},
        // another server: not found, no links, the given number stays
        {"7101", 2, false, false, 2, {}, false},
        // a mailbox that is not a room mailbox loads but is not found, and is never created
        {"7200", 0, true, false, 0, {}, false},
        {"7200", 1, true, false, 1, {}, false},
        // missing, creation allowed but no server: not created
        {"7999", 0, true, false, 0, {}, false},
        {"7999", 1, false, false, 1, {}, false},
        // a profile without a switch gives no link; no configuration for server 2
        {"7301", 0, false, true, 2, {}, false},
        // a tenant on server 0
        {"7401", 0, false, true, 0, {"p1"}, false},
        // a tenant that cannot be read: server 1, no links
        {"7601", 0, false, true, 1, {}, true},
        {"", 0, true, false, 0, {}, false},
    };
    // Each case builds its room afresh. A construction must never leave the room dirty, whether or
    // not the room was found.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.room) + " server " + std::to_string(c.server));
        GuestRoom r(c.room, kLogId, c.server, c.autoCreate);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.serverNumber, c.serverAfter);
        EXPECT_EQ(LinkIds(r), c.links);
        EXPECT_EQ(r.guestPMS, c.guestPMS);
        EXPECT_FALSE(r.dirty);
    }
    // Of all the cases, only the one with creation allowed on server 0 could have created 7999,
    // and it did not.
    EXPECT_TRUE(StoredMailbox("7999").isNull());
    // 7200 had creation allowed in two cases, yet its stored type is still 0, so it was not
    // rewritten as a room.
    EXPECT_EQ(FieldText(StoredMailbox("7200"), "type"), "0");
    // The line of the last case: every earlier one is written by then.
    const std::string trace = TraceWith("No room/mailbox number specified.");
    EXPECT_NE(trace.find("Mailbox 7999 does not exist."), std::string::npos);
    EXPECT_NE(trace.find("GuestRoom::GuestRoom"), std::string::npos);
    EXPECT_NE(trace.find("Room 7101 cannot be managed by server 2 because it is in a location assigned to server 1."),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Could not read hospitality configuration for server 2; assuming default values."),
              std::string::npos);
    EXPECT_NE(trace.find("No room/mailbox number specified."), std::string::npos);
}

// Server 3 has a tenant to create under: the new mailbox is a type-5 room of tenant tauto with
// password 4786, found at once with link p1.
TEST_F(RoomDb, AutoCreateWritesARoomMailboxForTheServersTenant) {
    GuestRoom r("7998", kLogId, 3, true);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.serverNumber, 3);
    EXPECT_EQ(r.tenantIdGet(), "tauto");
    EXPECT_EQ(LinkIds(r), (std::vector<std::string>{"p1"}));
    EXPECT_FALSE(r.guestPMS);
    const auto stored = StoredMailbox("7998");
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(FieldText(stored, "type"), "5");
    EXPECT_EQ(FieldText(stored, "tenantid"), "tauto");
    EXPECT_EQ(FieldText(stored, "password"), "4786");
    EXPECT_TRUE(Traced("Mailbox [7998] auto-created"));

    // A server without configuration gives a mailbox without a tenant, which then belongs to
    // server 1 and not to the server that asked.
    GuestRoom other("7997", kLogId, 5, true);
    EXPECT_FALSE(other.found);
    EXPECT_EQ(FieldText(StoredMailbox("7997"), "tenantid"), "");
}

// A room that does not exist, or whose tenant has no switch or does not exist, is no load
// failure; a database that fails the load is one, and nothing is created under it.
TEST_F(RoomDb, LoadFailedOnlyWhenTheDatabaseFailsTheLoad) {
    struct Case {
        const char* name;
        const char* room;
        int32_t server;
        bool create;
        bool fault;  // every command fails with a server error
        bool found;
        bool loadFailed;
        std::size_t links;
    };
    const std::vector<Case> cases = {
        {"a room of a tenant with PBX profiles", "7101", 0, false, false, true, false, 2},
        {"no such room", "7999", 0, false, false, false, false, 0},
        {"a mailbox that is not a room", "7200", 0, false, false, false, false, 0},
        {"a tenant whose profile has no switch", "7301", 0, false, false, true, false, 0},
        {"a tenant without a PBX profile", "7701", 0, false, false, true, false, 0},
        {"a tenant that does not exist", "7601", 0, false, false, true, false, 0},
        {"the database fails", "7101", 0, false, true, false, true, 0},
        {"the database fails a room that may be created", "7999", 3, true, true, false, true, 0},
    };
    // Tenant tnone has no profileid; room 7701 of it is the case "a tenant without a PBX profile".
    Insert("tenant", R"({"_id": "tnone", "name": "Lodge", "pmsid": 1})");
    Insert("mailbox", R"({"_id": "7701", "type": 5, "tenantid": "tnone", "room": {"occupied": false}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the first command on, every database command fails until `off`.
        if (c.fault) Faults().armFrom(TESTSUPPORT::FaultKind::ServerError, 1);
        GuestRoom r(c.room, kLogId, c.server, c.create);
        // Faults are switched off right after construction, so the checks and the next case read a
        // working database.
        Faults().off();
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.loadFailed, c.loadFailed);
        EXPECT_EQ(r.links.size(), c.links);
    }
    EXPECT_TRUE(StoredMailbox("7999").isNull()) << "a room whose read failed was created";

    // The copy reads the room again: a failed read marks it.
    GuestRoom a("7101", kLogId, 0, false);
    GuestRoom b("7102", kLogId, 0, false);
    Faults().armFrom(TESTSUPPORT::FaultKind::ServerError, 1);
    b = a;
    Faults().off();
    EXPECT_FALSE(b.found);
    EXPECT_TRUE(b.loadFailed);
}

// A room number longer than a mailbox number (20 digits) is not found, never read, created or
// changed under its first 20 digits, even with creation allowed, and is traced escaped and cut.
TEST_F(RoomDb, OverLongRoomNumbersAreNeverReadOrCreated) {
    // Exactly `kMaxMailboxDigits` long and stored as a vacant room, so a write under a number cut
    // to 20 digits would show in its fields.
    const std::string twenty = "71010000000000000001";
    ASSERT_EQ(twenty.size(), DBACCESS::kMaxMailboxDigits);
    Insert("mailbox", R"({"_id": ")" + twenty + R"(", "type": 5, "tenantid": "t1", "room": {"occupied": false}})");
    const std::string twentyOne = twenty + "7";
    const std::string huge(5000, '8');
    const std::string control = "7\x01" + std::string(40, '9');  // a control byte
    // The count before the loop; `Stored("mailbox").size()` after the loop must be unchanged, so
    // nothing was created.
    const size_t mailboxes = Stored("mailbox").size();
    for (const std::string& number : {twentyOne, huge, control}) {
        for (int32_t server : {0, 3}) {
            // A count of zero database commands between `startCounting` and `stopCounting` proves
            // the number was never looked up.
            Faults().startCounting();
            GuestRoom r(number, kLogId, server, true);
            EXPECT_EQ(Faults().stopCounting(), 0) << "the number was looked up";
            EXPECT_FALSE(r.found);
            EXPECT_FALSE(r.loadFailed);
            EXPECT_TRUE(r.links.empty());
            // Assigning the unusable room onto a found one leaves the copy not found, as the copy
            // reads again under the long number.
            GuestRoom copy("7101", kLogId, 0, false);
            copy = r;
            EXPECT_FALSE(copy.found);
        }
    }
    EXPECT_EQ(Stored("mailbox").size(), mailboxes);
    EXPECT_EQ(FieldText(StoredMailbox(twenty), "room.occupied"), "false");
    EXPECT_EQ(FieldText(StoredMailbox(twenty), "updated"), "<missing>") << "the room under the cut number was written";
    EXPECT_TRUE(Traced("Room number [" + twentyOne + "] is longer than 20 digits; not used."));
    // Traced numbers are cut after 32 characters and end in "..." and the full length. For
    // `control` that is 7, the escaped `\x01` and 30 nines, out of 42 characters, where the
    // control byte counts as one.
    const std::string trace = TraceWith("(5000 characters)");
    EXPECT_NE(trace.find("Room number [" + std::string(32, '8') + "... (5000 characters)] is longer"), std::string::npos);
    EXPECT_EQ(trace.find(std::string(33, '8')), std::string::npos) << "the number was traced whole";
    EXPECT_NE(trace.find("Room number [7\\x01" + std::string(30, '9') + "... (42 characters)]"), std::string::npos);
}

TEST_F(RoomDb, SettersMarkTheRoomDirtyByTheirRules) {
    struct Case {
        const char* name;
        std::function<bool(GuestRoom&)> set;  // the setter's result (true for setters without one)
        bool result;
        bool dirty;
        std::function<bool(const GuestRoom&)> check;
    };
    auto yes = [](const GuestRoom&) { return true; };
    // Each case starts from a freshly loaded 7101. Setters without a result mark the room dirty
    // even when given the stored value, such as "Anna". `maidStatusSet` and `passwordSet` return
    // false and stay clean when the value does not change.
    const std::vector<Case> cases = {
        {"first name", [](GuestRoom& r) { r.firstNameSet("Zoe"); return true; }, true, true,
         [](const GuestRoom& r) { return r.firstNameGet() == "Zoe"; }},
        {"same first name still dirty", [](GuestRoom& r) { r.firstNameSet("Anna"); return true; }, true, true, yes},
        {"last name and title",
         [](GuestRoom& r) {
             r.lastNameSet("Quist");
             r.titleSet("Dr");
             return true;
         },
         true, true,
         [](const GuestRoom& r) { return r.lastNameGet() == "Quist" && r.mailbox.name.title.value == "Dr"; }},
        {"language 100 clears the selection", [](GuestRoom& r) { r.languageSet(100); return true; }, true, true,
         [](const GuestRoom& r) { return r.mailbox.language.value == 100 && !r.mailbox.lang_selected.value; }},
        {"language 101 keeps it", [](GuestRoom& r) { r.languageSet(101); return true; }, true, true,
         [](const GuestRoom& r) { return r.mailbox.language.value == 101 && r.mailbox.lang_selected.value; }},
        {"maid status changed", [](GuestRoom& r) { return r.maidStatusSet(4); }, true, true,
         [](const GuestRoom& r) { return r.mailbox.room.status.value == 4; }},
        {"maid status unchanged", [](GuestRoom& r) { return r.maidStatusSet(2); }, false, false, yes},
        {"password changed, digits only", [](GuestRoom& r) { return r.passwordSet("12ab34"); }, true, true,
         [](const GuestRoom& r) { return r.passwordGet() == "1234"; }},
        {"password unchanged", [](GuestRoom& r) { return r.passwordSet("9921"); }, false, false, yes},
        {"text count", [](GuestRoom& r) { r.textCountSet(3); return true; }, true, true,
         [](const GuestRoom& r) { return r.mailbox.room.textcount.value == 3; }},
        {"vip", [](GuestRoom& r) { r.vipSet(true); return true; }, true, true,
         [](const GuestRoom& r) { return r.mailbox.room.vip.value; }},
        {"dnd", [](GuestRoom& r) { r.dndSet(true); return true; }, true, true,
         [](const GuestRoom& r) { return r.mailbox.callblocking.value; }},
        {"directory", [](GuestRoom& r) { r.directorySet(false); return true; }, true, true,
         [](const GuestRoom& r) { return !r.mailbox.directory.value; }},
        {"own guest info", [](GuestRoom& r) { r.roomInfoSet(r.mailbox.room.guestinfo); return true; }, true, true,
         [](const GuestRoom& r) { return r.roomInfoGet().keptFields.at("note").GetValue() == "late arrival"; }},
        {"own room info", [](GuestRoom& r) { r.customInfoSet(r.mailbox.room.roominfo); return true; }, true, true,
         [](const GuestRoom& r) { return r.customInfoGet().keptFields.at("portid").GetValue() == "P7"; }},
    };
    // `ASSERT_TRUE` stops the test if 7101 is not found, so the checks never run against an empty
    // room.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuestRoom r("7101", kLogId, 0, false);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(c.set(r), c.result);
        EXPECT_EQ(r.dirty, c.dirty);
        EXPECT_TRUE(c.check(r));
    }
}

TEST_F(RoomDb, SaveWritesTheRecordAndClearsDirty) {
    GuestRoom r("7101", kLogId, 0, false);
    GuestRoom vacant("7102", kLogId, 0, false);
    // After `save`, `loadTime` must be no earlier than this.
    const PLUTIL::FileTime loaded = r.loadTime.time;
    r.firstNameSet("Zoe");
    // Copies vacant 7102's info and room array. The stored result has keystatus 0, no portid and
    // no guest note, and the groups read back as g2 and g3.
    r.customInfoSet(vacant.customInfoGet());
    r.roomInfoSet(vacant.roomInfoGet());
    r.roomArrayCopy(vacant);
    EXPECT_TRUE(r.dirty);
    ASSERT_TRUE(r.save());
    EXPECT_FALSE(r.dirty);
    EXPECT_GE(r.loadTime.time, loaded);

    const auto stored = StoredMailbox("7101");
    EXPECT_EQ(FieldText(stored, "name.first_display"), "Zoe");
    EXPECT_EQ(FieldText(stored, "room.roominfo.keystatus"), "0");
    EXPECT_EQ(FieldText(stored, "room.roominfo.portid"), "<missing>");
    EXPECT_EQ(FieldText(stored, "room.guestinfo.note"), "<missing>");
    GuestRoom again("7101", kLogId, 0, false);
    EXPECT_EQ(again.mailbox.room.groupid.values, (std::set<std::string>{"g2", "g3"}));

    // `sponsorSet` writes the stored record at once, without a `save`.
    EXPECT_TRUE(r.sponsorSet("6001"));
    EXPECT_EQ(FieldText(StoredMailbox("7101"), "sponsor"), "6001");

    // The database gone: the save fails, the room stays dirty.
    r.vipSet(true);
    // With the database stopped the save fails and the changes stay pending.
    server->stop();
    EXPECT_FALSE(r.save());
    EXPECT_TRUE(r.dirty);
    EXPECT_NE(TraceWith("Error updating room 7101:  ").find("GuestRoom::save"), std::string::npos);
}

TEST_F(RoomDb, OccupancyStampsAndEmptiesTheStay) {
    // A 17-character local time stamp in the format used for the stay dates, taken before any
    // stamp is made.
    const std::string before = PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M%S%s");

    // Check-out of the occupied room.
    GuestRoom r("7101", kLogId, 0, false);
    // The check-out empties the stay dates, email, phone and guest info, and all room info except
    // the port id. It stamps `checkedoutdate` and marks the room dirty.
    r.occupiedSet(false);
    const DBACCESS::PLRoom& out = r.mailbox.room;
    EXPECT_FALSE(out.occupied.value);
    EXPECT_EQ(out.checkedindate.value, "");
    EXPECT_GE(out.checkedoutdate.value, before);
    EXPECT_EQ(out.checkedoutdate.value.size(), 17u);
    EXPECT_EQ(out.arrivaldate.value, "");
    EXPECT_EQ(out.departuredate.value, "");
    EXPECT_TRUE(r.mailbox.email.entries.empty());
    EXPECT_TRUE(r.mailbox.phone.entries.empty());
    EXPECT_TRUE(out.guestinfo.keptFields.empty());
    ASSERT_EQ(out.roominfo.keptFields.size(), 1u) << "only the port id stays";
    EXPECT_EQ(out.roominfo.keptFields.at("portid").GetValue(), "P7");
    EXPECT_TRUE(r.dirty);
    // The saved record drops keystatus and keeps the port id.
    ASSERT_TRUE(r.save());
    const auto stored = StoredMailbox("7101");
    EXPECT_EQ(FieldText(stored, "room.occupied"), "false");
    EXPECT_EQ(FieldText(stored, "room.roominfo.portid"), "P7");
    EXPECT_EQ(FieldText(stored, "room.roominfo.keystatus"), "<missing>");

    // Check-in of the vacant room: no port id to keep.
    GuestRoom in("7102", kLogId, 0, false);
    in.occupiedSet(true);
    EXPECT_TRUE(in.mailbox.room.occupied.value);
    EXPECT_GE(in.mailbox.room.checkedindate.value, before);
    EXPECT_EQ(in.mailbox.room.checkedoutdate.value, "");
    EXPECT_TRUE(in.mailbox.room.roominfo.keptFields.empty());

    // The state the room already has changes no stamp.
    GuestRoom same("7101", kLogId, 0, false);
    // 7101 was saved vacant above, so the stamp equals the earlier one, but the room is still
    // marked dirty.
    same.occupiedSet(false);
    EXPECT_EQ(same.mailbox.room.checkedoutdate.value, out.checkedoutdate.value);
    EXPECT_TRUE(same.dirty);
}

TEST_F(RoomDb, StayDatesTakeSixOrEightDigitsOfAValidDate) {
    struct Case {
        const char* text;
        bool ok;
        const char* stored;  // the field afterwards
        const char* line;    // trace line of a refusal
    };
    // Six digits get "20" put in front: "261224" is stored as "20261224". An empty date is taken
    // and stored empty. Other lengths, such as "1224", are refused as non-numeric; impossible
    // days, such as 2023-02-29, as not valid. A refusal keeps the stored 20261201, leaves the room
    // clean and escapes a newline as `\x0A` in the trace.
    const std::vector<Case> cases = {
        {"261224", true, "20261224", nullptr},
        {"20240229", true, "20240229", nullptr},
        {"", true, "", nullptr},
        {"260230", false, "20261201", "date [260230] is not a valid date."},
        {"20230229", false, "20261201", "date [20230229] is not a valid date."},
        {"1224", false, "20261201", "date [1224] contains non-numeric characters."},
        {"2026-12", false, "20261201", "date [2026-12] contains non-numeric characters."},
        {"2026122\n", false, "20261201", "date [2026122\\x0A] contains non-numeric characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GuestRoom r("7101", kLogId, 0, false);
        EXPECT_EQ(r.arrivalSet(c.text), c.ok);
        EXPECT_EQ(r.mailbox.room.arrivaldate.value, c.stored);
        EXPECT_EQ(r.dirty, c.ok);
        if (c.line) {
            EXPECT_TRUE(Traced(std::string("rrival ") + c.line));
        }
    }
    GuestRoom r("7101", kLogId, 0, false);
    // Month 13 is refused and the stored 20261205 stays.
    EXPECT_FALSE(r.departureSet("261331"));
    EXPECT_EQ(r.mailbox.room.departuredate.value, "20261205");
    const std::string trace = TraceWith("Departure date [261331] is not a valid date.");
    EXPECT_NE(trace.find("GuestRoom::departureSet"), std::string::npos) << trace;
    // The earlier arrival refusal is still in the trace.
    EXPECT_NE(TraceNow().find("Arrival date [260230] is not a valid date."), std::string::npos);
    EXPECT_TRUE(r.departureSet("20270101"));
    EXPECT_EQ(r.mailbox.room.departuredate.value, "20270101");
}

// `guestCopy` saves on success, so the room is clean afterwards. The guest id becomes the sponsor.
TEST_F(RoomDb, GuestCopyTakesTheGuestAndSaves) {
    DBACCESS::GuestDB guest;
    guest.guestid = "6002";
    guest.name.first_display = "Ola";
    guest.vip.Set(true);
    guest.language.Set(3);
    guest.arrivaldate = "20270101";
    guest.departuredate = "20270105";

    GuestRoom r("7101", kLogId, 0, false);
    ASSERT_TRUE(r.guestCopy(guest));
    EXPECT_FALSE(r.dirty);
    const auto stored = StoredMailbox("7101");
    EXPECT_EQ(FieldText(stored, "name.first_display"), "Ola");
    EXPECT_EQ(FieldText(stored, "name.last_display"), "Berg") << "an empty part keeps the room's";
    EXPECT_EQ(FieldText(stored, "name.title"), "Ms");
    EXPECT_EQ(FieldText(stored, "directory"), "false");
    EXPECT_EQ(FieldText(stored, "room.vip"), "true");
    EXPECT_EQ(FieldText(stored, "language"), "3");
    EXPECT_EQ(FieldText(stored, "sponsor"), "6002");
    EXPECT_EQ(FieldText(stored, "room.arrivaldate"), "20270101");
    EXPECT_EQ(FieldText(stored, "room.departuredate"), "20270105");

    // No name to copy: the directory flag stays; a negative language is not taken.
    DBACCESS::GuestDB nameless;
    nameless.guestid = "6003";
    nameless.language.Set(-1);
    GuestRoom listed("7102", kLogId, 0, false);
    listed.directorySet(true);
    ASSERT_TRUE(listed.guestCopy(nameless));
    EXPECT_TRUE(listed.mailbox.directory.value);
    // A negative language leaves the loaded 0.
    EXPECT_EQ(listed.mailbox.language.value, 0);
    EXPECT_EQ(FieldText(StoredMailbox("7102"), "sponsor"), "6003");
}

TEST_F(RoomDb, CustomPasswordIsNeitherTheDefaultNorTheRoomNumber) {
    struct Case {
        const char* room;
        bool custom;
    };
    // By default only 7101 has a custom password.
    for (const Case& c : std::vector<Case>{{"7101", true}, {"7102", false}, {"7103", false}}) {
        GuestRoom r(c.room, kLogId, 0, false);
        EXPECT_EQ(r.hasCustomPassword(), c.custom) << c.room;
    }
    // The default password is a setting.
    registry.setStandIn("DefaultMailboxPassword", "9921");
    GuestRoom r("7101", kLogId, 0, false);
    EXPECT_FALSE(r.hasCustomPassword());
    GuestRoom v("7102", kLogId, 0, false);
    EXPECT_TRUE(v.hasCustomPassword());
}

TEST_F(RoomDb, GettersAndFieldNames) {
    GuestRoom r("7101", kLogId, 0, false);
    EXPECT_EQ(r.tenantIdGet(), "t1");
    EXPECT_EQ(r.firstNameGet(), "Anna");
    EXPECT_EQ(r.lastNameGet(), "Berg");
    EXPECT_EQ(r.cosNameGet(), "guest");
    EXPECT_EQ(r.sponsorGet(), "5001");
    EXPECT_EQ(r.passwordGet(), "9921");
    EXPECT_EQ(r.profileGet().GetId(), "p1");
    EXPECT_EQ(r.profileGet().name.value, "Main PBX");

    // Codes 1000 to 1006 and 2000 to 2001 have names; their neighbours 999, 1007 and 2002 give an
    // empty name.
    const std::map<int32_t, std::string> names = {
        {1000, "keystatus"},         {1001, "portid"},       {1002, "credit_type"},
        {1003, "credit_limit"},      {1004, "credit_limit_time"}, {1005, "credit_value"},
        {1006, "credit_value_time"}, {2000, "data_a"},       {2001, "data_b"},
        {999, ""},                   {1007, ""},             {2002, ""},
    };
    for (const auto& n : names) EXPECT_EQ(GuestRoom::creditFieldName(n.first), n.second) << n.first;
}

// Assignment takes the room number and the dirty flag from `a` but reads the record again, so
// `a`'s unsaved first name is lost. The drivers are shared: the same object, with a use count of
// 2.
TEST_F(RoomDb, AssignmentSharesTheDriversAndReadsTheRoomAgain) {
    GuestRoom a("7101", kLogId, 0, false);
    a.firstNameSet("Zed");
    GuestRoom b("7102", kLogId, 0, false);
    b = a;
    EXPECT_EQ(b.room, "7101");
    EXPECT_TRUE(b.found);
    EXPECT_TRUE(b.dirty);
    EXPECT_EQ(b.serverNumber, 1);
    EXPECT_EQ(b.firstNameGet(), "Anna") << "the record is read again";
    ASSERT_EQ(b.links.size(), 2u);
    EXPECT_EQ(b.links.at("p1").get(), a.links.at("p1").get());
    EXPECT_EQ(a.links.at("p1").use_count(), 2);
}

// --- the hand-over to the drivers --------------------------------------------------------------

// A driver that records which operation it was asked for and the profile tag it saw.
class RecordingDriver : public PBXLinkBase {
public:
    // Every operation records "operation profile-tag" in the shared list and returns the fixed
    // answer. The list must outlive the driver.
    RecordingDriver(int32_t pbxType, bool answer, std::vector<std::string>& calls)
        : PBXLinkBase(pbxType, 1101), answer_(answer), calls_(calls) {}
    bool checkIn(const PLUTIL::TagMessage& m) override { return Note("checkIn", m); }
    bool checkOut(const PLUTIL::TagMessage& m) override { return Note("checkOut", m); }
    bool move(const PLUTIL::TagMessage& m) override { return Note("move", m); }
    bool update(const PLUTIL::TagMessage& m) override { return Note("update", m); }

private:
    bool Note(const char* what, const PLUTIL::TagMessage& m) {
        // "-" stands for a request without a profile tag.
        calls_.push_back(std::string(what) + " " + m.GetTag(TAG_PROFILE_ID).AsString("-"));
        return answer_;
    }
    bool answer_;
    std::vector<std::string>& calls_;
};

TEST_F(RoomDb, RequestsGoToEveryDriverInProfileOrder) {
    struct Case {
        int32_t type;
        const char* operation;
    };
    // Message types 2001, 2002, 2016 and 2042 reach `checkIn`, `checkOut`, `move` and `update`.
    for (const Case& c : std::vector<Case>{{2001, "checkIn"}, {2002, "checkOut"}, {2016, "move"}, {2042, "update"}}) {
        SCOPED_TRACE(c.operation);
        std::vector<std::string> calls;
        GuestRoom r("7101", kLogId, 0, false);
        r.links.clear();
        // Only "a" answers true, and one success is enough for `pbxSendRequest` to return true.
        r.links["b"] = std::make_shared<RecordingDriver>(102, false, calls);
        r.links["a"] = std::make_shared<RecordingDriver>(102, true, calls);
        r.links["B"] = std::make_shared<RecordingDriver>(102, false, calls);
        PLUTIL::TagMessage m(c.type);
        // Setting the tag twice beforehand checks that each driver sees its own link id and not
        // the stale values. After the call one tag remains, holding the last link's id.
        m.SetString(TAG_PROFILE_ID, "stale");
        m.SetString(TAG_PROFILE_ID, "stale too");
        EXPECT_TRUE(r.pbxSendRequest(m));
        const std::string op = c.operation;
        EXPECT_EQ(calls, (std::vector<std::string>{op + " B", op + " a", op + " b"}));
        EXPECT_EQ(m.GetTag(TAG_PROFILE_ID).AsString(""), "b");
        m.RemoveTag(TAG_PROFILE_ID);
        EXPECT_EQ(m.GetTag(TAG_PROFILE_ID).GetSize(), 0u) << "one tag 4123 only";
    }

    // All drivers fail, or a link has no driver: false; no links at all: true.
    std::vector<std::string> calls;
    GuestRoom r("7101", kLogId, 0, false);
    r.links.clear();
    // A null link is traced with its profile's name and skipped, while the other links still get
    // the request.
    r.links["p1"] = nullptr;
    r.links["x"] = std::make_shared<RecordingDriver>(102, false, calls);
    PLUTIL::TagMessage m(2001);
    EXPECT_FALSE(r.pbxSendRequest(m));
    EXPECT_EQ(calls, (std::vector<std::string>{"checkIn x"}));
    EXPECT_TRUE(Traced("Memory error for PBX link assigned to profile Main PBX"));
    r.links.clear();
    EXPECT_TRUE(r.pbxSendRequest(m));
}

// A task write the database fails is told by pbxStoreFailed, whatever the drivers answered (each
// took the request); the next hand-over starts clean. A room without links answers true with the
// database down, as it stores nothing.
TEST_F(DriverHarness, PbxSendRequestTellsATaskThatWasNotStored) {
    GuestRoom r("7101", kLogId, 0, false);
    ASSERT_EQ(r.links.size(), 2u);
    PLUTIL::TagMessage request = Request(ROOMTEST::MSG_UPDATE, {{TAG_DND, "1"}});
    // Counts the commands of a clean hand-over, which stores one task for each of the two links.
    Faults().startCounting();
    EXPECT_TRUE(r.pbxSendRequest(request));
    EXPECT_FALSE(r.pbxStoreFailed());
    const int64_t commands = Faults().stopCounting();
    ASSERT_EQ(Tasks().size(), 2u);
    // The last command is the insert of the last task (of profile p2).
    ClearTasks();
    // Fails only the command with that count, the last task insert. `pbxSendRequest` still returns
    // true, but `pbxStoreFailed` tells the loss and only p1's task is stored.
    Faults().arm(TESTSUPPORT::FaultKind::ServerError, commands);
    EXPECT_TRUE(r.pbxSendRequest(request));
    EXPECT_TRUE(r.pbxStoreFailed());
    Faults().off();
    EXPECT_EQ(Tasks(), (std::vector<std::string>{"action=1 dnd=1"}));
    EXPECT_TRUE(Traced("PBX link tasks for room 7101 and profile p2 were not all stored."));
    ClearTasks();
    EXPECT_TRUE(r.pbxSendRequest(request));
    EXPECT_FALSE(r.pbxStoreFailed());

    GuestRoom none("7301", kLogId, 0, false);
    ASSERT_TRUE(none.found);
    ASSERT_TRUE(none.links.empty());
    // Every command fails here, yet with no links nothing is stored, so there is no store failure.
    Faults().armFrom(TESTSUPPORT::FaultKind::ServerError, 1);
    EXPECT_TRUE(none.pbxSendRequest(request));
    EXPECT_FALSE(none.pbxStoreFailed());
    Faults().off();
}

TEST_F(DriverHarness, UpdatesOfAVacantRoomSkipTheACMLink) {
    struct Case {
        const char* room;
        int32_t type;
        std::vector<std::string> tasks;
    };
    // An update of vacant 7501 reaches only the pmitel link, while 7502 gets tasks from both. A
    // check-out of 7501 still reaches both links.
    const std::vector<Case> cases = {
        {"7501", 2042, {"action=4 taskref=pmitel"}},
        {"7502", 2042, {"action=13 taskref=pacm", "action=4 taskref=pmitel"}},
        // check-out reaches both, with the check-out restriction of server 1
        {"7501", 2002, {"action=11 taskref=pacm", "action=5 group=3 taskref=pacm",
                        "action=11 taskref=pmitel priority=50", "action=4 taskref=pmitel",
                        "action=5 group=3 taskref=pmitel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.room) + " " + std::to_string(c.type));
        ClearTasks();
        room = c.room;
        GuestRoom r(c.room, kLogId, 0, false);
        ASSERT_EQ(LinkIds(r), (std::vector<std::string>{"pacm", "pmitel"}));
        PLUTIL::TagMessage m(c.type);
        m.SetString(TAG_ROOM, c.room);
        m.SetString(TAG_NAME_CHANGED, "1");
        EXPECT_TRUE(r.pbxSendRequest(m));
        EXPECT_EQ(Tasks(), c.tasks);
    }
    EXPECT_TRUE(Traced("ACM disallows updates to checked-out room extensions; skipping PBX update for 7501."));

    // Only the ACM link, vacant room: no driver succeeded.
    Replace("tenant", "tacm", R"({"_id": "tacm", "pmsid": 1, "profileid": "pacm"})");
    GuestRoom acm("7501", kLogId, 0, false);
    PLUTIL::TagMessage m(2042);
    m.SetString(TAG_ROOM, "7501");
    EXPECT_FALSE(acm.pbxSendRequest(m));
    EXPECT_FALSE(acm.pbxStoreFailed()) << "a declined update is no store failure";
}

}  // namespace
