// The mailbox record against the database stand-in: reading every field, writing it back
// unchanged, the written field set, defaults and limits, errors and the write's fix-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbaccess/plmailbox.h"
#include "foundation/helpers.h"
#include "mailbox_testutil.h"
#include "testsupport/ports.h"

using namespace DBACCESS;
using MAILBOXTEST::MailboxDb;

namespace {

std::string Text(const ValueVar<int32_t>& f) { return f.ToString(); }
std::string Text(const ValueVar<bool>& f) { return f.ToString(); }
template <class M>
std::string Text(const BaseStrVar<M>& f) {
    return f.value;
}

using Accessor = std::function<std::string(const PLMailbox&)>;

#define FIELD(path, expr) \
    { path, [](const PLMailbox& m) { return Text(m.expr); } }

// Every scalar of the record by its stored key (sub-records by their dotted path).
const std::map<std::string, Accessor>& Fields() {
    static const std::map<std::string, Accessor> fields = {
        FIELD("_id", number), FIELD("updated", updated), FIELD("adminaccess", adminaccess),
        FIELD("assign_how", assign_how), FIELD("blocking_greeting", blocking_greeting),
        FIELD("busy_greeting", busy_greeting), FIELD("callblocking", callblocking),
        FIELD("callscreening", callscreening), FIELD("cosname", cosname), FIELD("created", created),
        FIELD("description", description), FIELD("directory", directory), FIELD("expiry", expiry),
        FIELD("fax_printing", fax_printing), FIELD("language", language), FIELD("lang_selected", lang_selected),
        FIELD("last_assigned", last_assigned), FIELD("lastlogin", lastlogin), FIELD("profileid", profileid),
        FIELD("locked", locked), FIELD("msg_volume", msg_volume), FIELD("msg_speed", msg_speed),
        FIELD("manage_mailbox", manage_mailbox), FIELD("manage_messages", manage_messages),
        FIELD("mwi_line", mwi_line), FIELD("name_recording", name_recording), FIELD("notify_access", notify_access),
        FIELD("notify_address", notify_address), FIELD("password", password), FIELD("prompt_speed", prompt_speed),
        FIELD("prompt_volume", prompt_volume), FIELD("rna_greeting", rna_greeting), FIELD("sdafile", sdafile),
        FIELD("script", script), FIELD("sponsor", sponsor), FIELD("systemmailbox", systemmailbox),
        FIELD("tenantid", tenantid), FIELD("sendgroupmsgs", sendgroupmsgs), FIELD("timezone", timezone),
        FIELD("tutorial", tutorial), FIELD("type", type),
        FIELD("name.first_display", name.first_display), FIELD("name.last_display", name.last_display),
        FIELD("name.title", name.title), FIELD("name.first_dtmf", name.first_dtmf),
        FIELD("name.last_dtmf", name.last_dtmf), FIELD("name.lc_first", name.lc_first),
        FIELD("name.lc_last", name.lc_last), FIELD("room.restrict", room.restrict),
        FIELD("room.occupied", room.occupied), FIELD("room.status", room.status),
        FIELD("room.textcount", room.textcount), FIELD("room.vip", room.vip), FIELD("room.roomid", room.roomid),
        FIELD("room.checkedindate", room.checkedindate), FIELD("room.checkedoutdate", room.checkedoutdate),
        FIELD("room.arrivaldate", room.arrivaldate), FIELD("room.departuredate", room.departuredate),
    };
    return fields;
}

#undef FIELD

// The element's text as the stored document shows it.
std::string ElementText(const Poco::MongoDB::Document::Ptr& doc, const std::string& path) {
    std::string::size_type dot = path.find('.');
    if (dot != std::string::npos) {
        auto sub = doc->get<Poco::MongoDB::Document::Ptr>(path.substr(0, dot), nullptr);
        return sub.isNull() ? "<missing>" : ElementText(sub, path.substr(dot + 1));
    }
    Poco::MongoDB::Element::Ptr e = doc->get(path);
    if (e.isNull()) return "<missing>";
    if (e->type() == Poco::MongoDB::ElementTraits<bool>::TypeId) return doc->get<bool>(path) ? "1" : "0";
    if (e->type() == Poco::MongoDB::ElementTraits<std::string>::TypeId) return doc->get<std::string>(path);
    return e->toString();
}

std::vector<std::string> Names(const Poco::MongoDB::Document::Ptr& d) {
    std::vector<std::string> names;
    d->elementNames(names);
    return names;
}

}  // namespace

// Three fixture mailboxes are read. Each declared scalar in Fields() must give the same text as
// the stored element, so the read can neither drop nor reshape a stored value. After that, lists,
// sets and kept keys are checked on the room mailbox 7101.
TEST_F(MailboxDb, ReadsEveryFieldOfTheFixtureMailboxes) {
    for (const char* number : {"7101", "200", "100"}) {
        SCOPED_TRACE(number);
        PLMailbox m(number);
        // A constructor given a number reads at once. When the read fails, the number stays empty
        // and lastError holds the message, so this assertion reports why.
        ASSERT_EQ(m.number.value, number) << m.lastError;
        // After a read, the number and the type are locked against change, but the creation stamp
        // is not.
        EXPECT_TRUE(m.number.readOnly);
        EXPECT_TRUE(m.type.readOnly);
        EXPECT_FALSE(m.created.readOnly);
        Poco::MongoDB::Document::Ptr stored = StoredMailbox(number);
        for (const auto& [path, get] : Fields()) {
            // Room sub-fields are compared only for room-type mailboxes. For other types they are
            // skipped, whatever the record holds for them.
            if (path.rfind("room.", 0) == 0 && m.type.value != MAILBOX_TYPE_ROOM) continue;
            EXPECT_EQ(get(m), ElementText(stored, path)) << path;
        }
    }
    // List entries are indexed by position. 7101 has two extension entries, so index 1 is its
    // second.
    PLMailbox room("7101");
    EXPECT_EQ(room.extension.entries.at(1).definition.value, "7191");
    EXPECT_EQ(room.extension.entries.at(1).extra_data.value, "wall");
    EXPECT_EQ(room.phone.entries.at(0).rank.value, 2);
    EXPECT_EQ(room.email.entries.at(0).definition.value, "guest7101@hotel.example");
    EXPECT_TRUE(room.ntf.entries.at(2).disabled.value);
    EXPECT_EQ(room.evt.entries.at(0).filepath.value, "c:\\vs\\events\\wakeup.evt");
    EXPECT_EQ(room.prompts.entries.at(3).data.value, "welcome");
    // groupid is read into a set, so its order compares as sorted text.
    EXPECT_EQ(room.room.groupid.values, (std::set<std::string>{"conf-a", "wedding"}));
    // Sub-records keep their own undeclared keys in keptFields, apart from the top-level ones.
    EXPECT_EQ(room.room.roominfo.keptFields.at("data_b").GetValue(), "y");
    EXPECT_EQ(room.custominfo.keptFields.at("floor").GetValue(), "7");
    // Undeclared keys: a scalar is kept by the record, a top-level array is not.
    EXPECT_EQ(room.keptFields.at("legacy").GetValue(), "keep-me");
    // The "greetings" array is not kept by the record, yet ChangedKeptFieldIsWritten shows it is
    // still stored as an array after a write.
    EXPECT_EQ(room.keptFields.count("greetings"), 0u);
}

// A record that is read and written back unchanged must leave every key, its order and its BSON
// type as stored. The only exception is "updated", which every write stamps anew.
TEST_F(MailboxDb, WriteBackLeavesEveryStoredFieldAsItWas) {
    for (const char* number : {"7101", "200", "100"}) {
        SCOPED_TRACE(number);
        Poco::MongoDB::Document::Ptr before = StoredMailbox(number);
        PLMailbox m(number);
        std::string error;
        // Write returns 0 on success and leaves the error text empty.
        ASSERT_EQ(m.Write(error), 0) << error;
        EXPECT_TRUE(error.empty());
        Poco::MongoDB::Document::Ptr after = StoredMailbox(number);
        // The key names are compared in order, not as sets, so the write must also keep the stored
        // key order.
        EXPECT_EQ(Names(after), Names(before));
        for (const std::string& key : Names(before)) {
            if (key == "updated") continue;
            // Both text and type are checked, so that an int32 turned into a string with the same
            // digits still fails.
            EXPECT_EQ(after->get(key)->toString(), before->get(key)->toString()) << key;
            EXPECT_EQ(after->get(key)->type(), before->get(key)->type()) << key;
        }
        // The new stamp is 17 characters: four digits for the year and two each for month, day,
        // hour, minute and second make 14, plus three digits of milliseconds.
        EXPECT_NE(after->get<std::string>("updated"), before->get<std::string>("updated"));
        EXPECT_EQ(after->get<std::string>("updated").size(), 17u);
    }
}

// Every new mailbox, whatever its type, stores these keys. Only a room-type mailbox also stores
// "room".
TEST_F(MailboxDb, WriteSendsTheWholeFieldSet) {
    const std::vector<std::string> common = {
        "_id",           "updated",         "extension",     "mailbox",        "mwi",          "email",
        "pager",         "phone",           "evt",           "msg",            "ntf",          "crp",
        "custominfo",    "folders",         "lists",         "prompts",        "adminaccess",  "assign_how",
        "blocking_greeting", "busy_greeting", "callblocking", "callscreening", "cosname",      "created",
        "description",   "directory",       "expiry",        "fax_printing",   "language",     "lang_selected",
        "last_assigned", "lastlogin",       "profileid",     "locked",         "msg_volume",   "msg_speed",
        "manage_mailbox", "manage_messages", "mwi_line",     "name",           "name_recording", "notify_access",
        "notify_address", "password",       "prompt_speed",  "prompt_volume",  "rna_greeting", "sdafile",
        "script",        "sponsor",         "systemmailbox", "tenantid",       "sendgroupmsgs", "timezone",
        "tutorial",      "type"};
    struct Case {
        const char* number;
        int32_t type;
        bool room;
    };
    // The records are new and unread, so number and type are not locked and can be set directly
    // before the first write.
    for (const Case& c : {Case{"8001", MAILBOX_TYPE_USER, false}, Case{"8002", MAILBOX_TYPE_ROOM, true},
                          Case{"8003", MAILBOX_TYPE_GROUP, false}}) {
        SCOPED_TRACE(c.number);
        PLMailbox m;
        m.number = c.number;
        m.type.Set(c.type);
        std::string error;
        ASSERT_EQ(m.Write(error), 0) << error;
        // The room flag adds "room", which is the only key that differs between types.
        std::vector<std::string> expected = common;
        if (c.room) expected.push_back("room");
        Poco::MongoDB::Document::Ptr stored = StoredMailbox(c.number);
        // The server applies "$set" to a new document in key order, so the stored order says
        // nothing of the order sent: compare the sets.
        std::vector<std::string> names = Names(stored);
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);

        // Types as stored: integers as int32, flags as booleans, texts as strings.
        struct TypeCase {
            const char* key;
            int bsonType;
        };
        // These are standard BSON type numbers: 2 is string, 3 is embedded document, 4 is array, 8
        // is boolean and 16 is int32.
        for (const TypeCase& t : {TypeCase{"updated", 2}, TypeCase{"extension", 4}, TypeCase{"custominfo", 3},
                                  TypeCase{"adminaccess", 8}, TypeCase{"assign_how", 16}, TypeCase{"name", 3},
                                  TypeCase{"password", 2}, TypeCase{"timezone", 16}, TypeCase{"tutorial", 8},
                                  TypeCase{"type", 16}})
            EXPECT_EQ(stored->get(t.key)->type(), t.bsonType) << t.key;

        // A new record writes its defaults: password "4786", timezone "-800", sdafile "standard".
        EXPECT_EQ(ElementText(stored, "password"), "4786");
        EXPECT_EQ(ElementText(stored, "timezone"), "-800");
        EXPECT_EQ(ElementText(stored, "sdafile"), "standard");
        // On the first write, the creation stamp takes the same value as the update stamp.
        EXPECT_EQ(ElementText(stored, "created"), ElementText(stored, "updated"));
        // The extension list gets the mailbox number at position 0.
        auto ext = stored->get<Poco::MongoDB::Array::Ptr>("extension");
        // A BSON array is a document keyed "0", "1" and so on. The base Document::get is named
        // explicitly to fetch element "0" as a sub-document.
        auto first = ext->Document::get<Poco::MongoDB::Document::Ptr>("0");
        EXPECT_EQ(first->get<std::string>("definition"), c.number);
        // Position 0 is stored as an int32, and its definition is the mailbox number.
        EXPECT_EQ(first->get<Poco::Int32>("pos"), 0);
        if (c.room) {
            // A new room that has no room id gets its own number as the room id.
            EXPECT_EQ(ElementText(stored, "room.roomid"), c.number);
        }
    }
}

// A default-built record shows these values before any read. Its type is -1, which Write refuses
// with "Invalid type" (see WriteRefusalsSendNothing).
TEST_F(MailboxDb, DefaultsOfANewRecord) {
    PLMailbox m;
    const std::map<std::string, std::string> defaults = {
        {"_id", ""},          {"updated", ""},        {"adminaccess", "0"},   {"assign_how", "0"},
        {"cosname", ""},      {"created", ""},        {"description", ""},    {"language", "0"},
        {"msg_volume", "0"},  {"mwi_line", "0"},      {"password", "4786"},   {"sdafile", "standard"},
        {"script", ""},       {"timezone", "-800"},   {"tutorial", "1"},      {"type", "-1"},
        {"room.occupied", "0"}, {"room.roomid", ""},  {"name.first_display", ""}, {"systemmailbox", "0"}};
    for (const auto& [key, value] : defaults) EXPECT_EQ(Fields().at(key)(m), value) << key;
    // The list capacities differ by list: 30 extensions, 20 events, 10 folders.
    EXPECT_EQ(m.extension.capacity, 30u);
    EXPECT_EQ(m.evt.capacity, 20u);
    EXPECT_EQ(m.folders.capacity, 10u);
    EXPECT_EQ(m.collection, "mailbox");
}

// Each stored value goes through the field's limit or filter on read. Out-of-range numbers read as
// 0: msg_volume 9 becomes 0 while -5 stays. Texts are cut to leading digits, lowercased, stripped
// of set characters or truncated: 30 'F' characters in first_display become 24.
TEST_F(MailboxDb, StoredValuesGoThroughLimitsAndFilters) {
    struct Case {
        std::string key;     // stored key (dotted inside "name" or "room")
        std::string stored;  // JSON value
        std::string read;    // the field's text after Read
    };
    const std::vector<Case> cases = {
        {"msg_volume", "9", "0"},          {"msg_volume", "-5", "-5"},       {"msg_speed", "-6", "0"},
        {"prompt_speed", "5", "5"},        {"prompt_volume", "6", "0"},      {"mwi_line", "2000", "2000"},
        {"mwi_line", "2001", "0"},         {"mwi_line", "-1", "0"},          {"timezone", "720", "720"},
        {"assign_how", "\"12abc\"", "12"}, {"language", "\"none\"", "0"},    {"tutorial", "false", "0"},
        {"adminaccess", "\"ON\"", "1"},    {"locked", "1", "1"},             {"directory", "2.5", "1"},
        {"password", "\"12ab34\"", "1234"}, {"cosname", "\"Guest\"", "guest"}, {"sdafile", "\"FRENCH\"", "french"},
        {"script", "\"Main_Menu\"", "main_menu"}, {"description", "\"a\\\"b\\tc\"", "abc"},
        {"expiry", "\"2026-12-31\"", "20261231"}, {"sponsor", "\"G-77\"", "G-77"},
        {"name.first_display", "\"" + std::string(30, 'F') + "\"", std::string(24, 'F')},
        {"name.title", "\"" + std::string(35, 'T') + "\"", std::string(29, 'T')},
        {"name.lc_first", "\"ANNA\"", "anna"},  {"name.first_dtmf", "\"26e6\"", "266"},
        {"room.roomid", "\"" + std::string(60, '9') + "\"", std::string(59, '9')},
        {"room.checkedindate", "\"2026-12-10 14:00\"", "202612101400"},
        {"room.status", "\"3\"", "3"},      {"room.vip", "\"true\"", "1"}};
    // Each case gets its own mailbox, numbered 5000 plus its index (case 0 is "5000"), so the
    // cases never overwrite each other.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string number = std::to_string(5000 + i);
        std::string field = c.key;
        std::string json;
        // A dotted key becomes a nested document. For example, "name.title" is stored as "name":
        // {"title": value}.
        std::string::size_type dot = c.key.find('.');
        if (dot == std::string::npos)
            json = "\"" + c.key + "\": " + c.stored;
        else
            json = "\"" + c.key.substr(0, dot) + "\": {\"" + c.key.substr(dot + 1) + "\": " + c.stored + "}";
        Insert("mailbox", "{\"_id\": \"" + number + "\", \"type\": 5, " + json + "}");
        PLMailbox m(number);
        ASSERT_EQ(m.number.value, number) << m.lastError;
        EXPECT_EQ(Fields().at(field)(m), c.read) << c.key << " stored as " << c.stored;
    }
}

// Read gives 3 for an empty number and -47 for an unknown one. A failed read leaves the type at -1
// and the number empty.
TEST_F(MailboxDb, ReadResults) {
    PLMailbox m;
    std::string error = "stale";
    EXPECT_EQ(m.Read("", error), 3);
    EXPECT_EQ(error, "No number specified");
    EXPECT_EQ(m.type.value, -1);

    EXPECT_EQ(m.Read("4040", error), -47);
    EXPECT_EQ(error, "Mailbox not found");
    EXPECT_TRUE(m.number.value.empty());

    PLMailbox missing("4040");
    EXPECT_TRUE(missing.number.value.empty());
    EXPECT_EQ(missing.lastError, "Mailbox not found");

    // Reading another mailbox keeps nothing of the one read before.
    ASSERT_EQ(m.Read("7101", error), 0) << error;
    ASSERT_EQ(m.Read("200", error), 0) << error;
    EXPECT_EQ(m.keptFields.count("legacy"), 0u);
    EXPECT_EQ(m.room.roomid.value, "");
    EXPECT_EQ(m.extension.entries.size(), 1u);
}

// Both refusals happen before anything is sent. The update stamp is not even set, so the checks
// come before stamping.
TEST_F(MailboxDb, WriteRefusalsSendNothing) {
    std::string error;
    PLMailbox noNumber;
    noNumber.type.Set(0);
    EXPECT_EQ(noNumber.Write(error), 3);
    EXPECT_EQ(error, "No number specified");

    PLMailbox noType;
    noType.number = "9100";
    EXPECT_EQ(noType.Write(error), -96);
    EXPECT_EQ(error, "Invalid type");
    EXPECT_TRUE(StoredMailbox("9100").isNull());
    EXPECT_TRUE(noType.updated.value.empty());
}

TEST_F(MailboxDb, NoServerGivesUnableToConnect) {
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    PLMailbox m;
    m.number = "9200";
    m.type.Set(0);
    std::string error;
    EXPECT_EQ(m.Write(error), -50);
    EXPECT_EQ(error, "Unable to connect");
    EXPECT_EQ(m.Read("9200", error), -50);
    EXPECT_EQ(error, "Unable to connect");
}

// The server stops after a successful read. The write then fails with -46, and lastError mirrors
// the returned text.
TEST_F(MailboxDb, WriteToALostServerFails) {
    PLMailbox m("200");
    ASSERT_EQ(m.number.value, "200") << m.lastError;
    server->stop();
    m.description = "after the server went";
    std::string error;
    EXPECT_EQ(m.Write(error), -46);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m.lastError, error);
}

// On write, a room id held by another mailbox is replaced with the writer's own number. A room id
// the writer already holds, or one nobody holds, is kept.
TEST_F(MailboxDb, RoomIdFixUpsOnWrite) {
    // 7101 holds the room id 7101A; a new room claiming it gets its own number instead.
    PLMailbox claimant;
    claimant.number = "7102";
    claimant.type.Set(MAILBOX_TYPE_ROOM);
    claimant.room.roomid = "7101A";
    std::string error;
    ASSERT_EQ(claimant.Write(error), 0) << error;
    EXPECT_EQ(ElementText(StoredMailbox("7102"), "room.roomid"), "7102");

    // Its own room id stays.
    PLMailbox own("7101");
    ASSERT_EQ(own.Write(error), 0) << error;
    EXPECT_EQ(ElementText(StoredMailbox("7101"), "room.roomid"), "7101A");

    // A free room id stays.
    PLMailbox fresh;
    fresh.number = "7103";
    fresh.type.Set(MAILBOX_TYPE_ROOM);
    fresh.room.roomid = "103B";
    ASSERT_EQ(fresh.Write(error), 0) << error;
    EXPECT_EQ(ElementText(StoredMailbox("7103"), "room.roomid"), "103B");

    // A user mailbox writes no room, and a stored one stays.
    PLMailbox user("200");
    // A user mailbox writes no "room" sub-document at all.
    ASSERT_EQ(user.Write(error), 0);
    EXPECT_EQ(ElementText(StoredMailbox("200"), "room"), "<missing>");
}

// The room id is replaced even though the writer itself holds it, because a second mailbox holds
// it too.
TEST_F(MailboxDb, RoomIdHeldByAnyOtherMailboxIsReplaced) {
    // Two mailboxes hold the room id; the one listed first is the writer itself.
    Insert("mailbox", R"({"_id": "6001", "type": 5, "room": {"roomid": "SUITE"}})");
    Insert("mailbox", R"({"_id": "6002", "type": 5, "room": {"roomid": "SUITE"}})");
    PLMailbox m("6001");
    std::string error;
    ASSERT_EQ(m.Write(error), 0) << error;
    EXPECT_EQ(ElementText(StoredMailbox("6001"), "room.roomid"), "6001");
}

// "name" and "room" are written whole, so their undeclared sub-keys are dropped even though the
// record read "minibar". A top-level undeclared document is kept by its dotted path and survives
// the write.
TEST_F(MailboxDb, WholeNameAndRoomReplaceUndeclaredKeys) {
    Insert("mailbox", R"({"_id": "6100", "type": 5,
                          "name": {"first_display": "Eve", "nickname": "E"},
                          "room": {"roomid": "61", "minibar": "full"},
                          "extra": {"a": 1}})");
    PLMailbox m("6100");
    EXPECT_EQ(m.room.keptFields.at("minibar").GetValue(), "full");
    EXPECT_EQ(m.keptFields.at("extra.a").GetValue(), "1");
    std::string error;
    ASSERT_EQ(m.Write(error), 0) << error;
    Poco::MongoDB::Document::Ptr stored = StoredMailbox("6100");
    EXPECT_EQ(ElementText(stored, "name.nickname"), "<missing>");
    EXPECT_EQ(ElementText(stored, "room.minibar"), "<missing>");
    EXPECT_EQ(ElementText(stored, "extra.a"), "1");
    // The write derives lc_first and first_dtmf from first_display: "Eve" gives "eve" and its
    // dialpad form.
    EXPECT_EQ(ElementText(stored, "name.lc_first"), "eve");
    EXPECT_EQ(ElementText(stored, "name.first_dtmf"), "383");
}

// SetValue changes a kept scalar and is sent on write. The unkept "greetings" array is left in the
// stored document as an array.
TEST_F(MailboxDb, ChangedKeptFieldIsWritten) {
    PLMailbox m("7101");
    m.SetValue("legacy", "changed");
    std::string error;
    ASSERT_EQ(m.Write(error), 0) << error;
    EXPECT_EQ(ElementText(StoredMailbox("7101"), "legacy"), "changed");
    EXPECT_EQ(StoredMailbox("7101")->get("greetings")->type(), 4);
}

// The creation stamp survives repeated writes, while the update stamp changes on each one and is
// stored as the record holds it.
TEST_F(MailboxDb, StampsOfRepeatedWrites) {
    PLMailbox m("200");
    std::string error;
    ASSERT_EQ(m.Write(error), 0);
    const std::string first = m.updated.value;
    EXPECT_EQ(m.created.value, "20250101080000000");
    // The stamp has millisecond resolution: wait for it to move on.
    while (PLUTIL::FormatFileTime(PLUTIL::GetLocalFileTime(), "%Y%m%d%H%M%S%s") == first) {
    }
    ASSERT_EQ(m.Write(error), 0);
    EXPECT_NE(m.updated.value, first);
    EXPECT_EQ(ElementText(StoredMailbox("200"), "updated"), m.updated.value);
    EXPECT_EQ(ElementText(StoredMailbox("200"), "created"), "20250101080000000");
}

// Copy assignment carries values, the read-only and modified marks, sub-records, lists and kept
// keys. It does not carry the database connection.
TEST_F(MailboxDb, CopyAssignmentCopiesValuesAndMarks) {
    PLMailbox source("7101");
    source.description = "changed";
    PLMailbox copy;
    copy = source;
    EXPECT_EQ(copy.number.value, "7101");
    EXPECT_TRUE(copy.number.readOnly);
    EXPECT_TRUE(copy.description.modified);
    EXPECT_EQ(copy.room.roomid.value, "7101A");
    EXPECT_EQ(copy.extension.entries.size(), 2u);
    EXPECT_EQ(copy.keptFields.at("legacy").GetValue(), "keep-me");
    EXPECT_FALSE(copy.connection);
}
