// Class of service, PBX link profiles, users and the ISI settings: defaults and limits, reads
// by name and id, and their failures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config_testutil.h"
#include "dbaccess/isisettings.h"
#include "dbaccess/plcos.h"
#include "dbaccess/plprofile.h"
#include "dbaccess/pluser.h"

namespace {

using cfgtest::FieldText;
using cfgtest::Member;

// Tests of the class of service, PBX link profile, user and ISI records against a test server.
// Each read fills typed fields from a stored document, reverts out-of-range values to defaults,
// cuts or lower-cases some text, and keeps some unknown members. Reads return 0 on success, -47
// when no document matches or the read fails, and -50 for an empty key. Tables pair a stored value
// with its expected result and default, and one document per row is read back.
class RecordsTest : public dbtest::ServerTest {};

// One field case: the member key, the stored value as raw JSON (so strings carry quotes), the text
// expected after reading it, and the text on an object never read.
struct Row {
    const char* key;
    const char* stored;
    const char* expected;
    const char* byDefault;
};

// --- class of service ----------------------------------------------------------------------

const Row kCosRows[] = {
    {"maxmsgstorage", "20000", "20000", "10800"},
    {"promptdefaultgrt", "1", "1", "1595"},
    {"tessmailrecordingformat", "3", "3", "17"},
    {"numrepetitions", "2", "2", "7"},
    {"snoozewaitfordtmf", "4", "4", "10"},
    {"minmsgsize", "0", "1", "1"},
    {"minmsgsize", "91", "1", "1"},
    {"minmsgsize", "90", "90", "1"},
    {"wakeupBackupDelay", "0", "5", "5"},
    {"wakeupBackupDelay", "21", "5", "5"},
    {"wakeupBackupDelay", "20", "20", "5"},
    {"playmessageinfo", "7", "7", "1"},
    {"maxmsgsize", "100000", "100000", "300"},
    {"wakdisableoncheckout", "true", "true", "false"},
    {"autoSaveOnSkip", "true", "true", "false"},
    {"operatorWakeupNotificationMethod", "2", "2", "0"},
    {"allowhospitality", "false", "false", "true"},
    {"acctexpiredmailbox", "\"1\\t00\"", "100", ""},
};

// Out-of-range values revert to the default rather than to the nearest limit: minmsgsize 0 and 91
// both give 1 while 90 is kept, and wakeupBackupDelay 0 and 21 give 5 while 20 is kept. The tab in
// acctexpiredmailbox is stripped.
TEST_F(RecordsTest, CosDefaultsAndLimits) {
    std::vector<std::string> docs;
    // Each row gets its own document, id "c<i>" and name "Class<i>", so each value is read back on
    // its own.
    for (std::size_t i = 0; i < std::size(kCosRows); ++i)
        docs.push_back("{\"_id\": \"c" + std::to_string(i) + "\", \"name\": \"Class" + std::to_string(i) + "\", " +
                       Member(kCosRows[i].key, kCosRows[i].stored) + "}");
    raw_->InsertMany("cos", docs);

    DBACCESS::PLCos none;
    std::string error = "x";
    // A name with no match gives -47 and empties the error text that was preset to "x".
    EXPECT_EQ(none.ReadByName("nothing", error), -47);
    EXPECT_EQ(error, "");
    EXPECT_EQ(none.cosId, "");
    for (const Row& r : kCosRows) EXPECT_EQ(FieldText(none.Fields(), r.key), r.byDefault) << r.key;

    for (std::size_t i = 0; i < std::size(kCosRows); ++i) {
        DBACCESS::PLCos cos;
        ASSERT_EQ(cos.ReadByName("Class" + std::to_string(i), error), 0);
        EXPECT_EQ(cos.cosId, "c" + std::to_string(i));
        EXPECT_EQ(FieldText(cos.Fields(), kCosRows[i].key), kCosRows[i].expected) << kCosRows[i].key;
    }
}

TEST_F(RecordsTest, CosNameIsMatchedExactlyAndReadLowerCased) {
    const std::string longName(40, 'N'), longText(150, 'd');
    raw_->InsertMany("cos", {R"({"_id": {"$oid": "0123456789abcdef01234567"}, "name": "Guest", "rights": "x"})",
                             "{\"_id\": \"L\", \"name\": \"" + longName + "\", \"description\": \"" + longText + "\"}"});
    std::string error;
    DBACCESS::PLCos lower;
    // Names match case-sensitively, so "guest" does not find "Guest"; the name field is read-only
    // even after this failed read.
    EXPECT_EQ(lower.ReadByName("guest", error), -47);
    EXPECT_TRUE(lower.name.readOnly);

    DBACCESS::PLCos cos;
    ASSERT_EQ(cos.ReadByName("Guest", error), 0);
    // An ObjectId _id is read as its 24-digit hexadecimal text.
    EXPECT_EQ(cos.cosId, "0123456789abcdef01234567");
    EXPECT_EQ(cos.name.value, "guest");
    EXPECT_EQ(cos.keptFields.at("rights").GetValue(), "x");
    cos.name = std::string("other");
    EXPECT_EQ(cos.name.value, "guest");  // read-only once read

    DBACCESS::PLCos cut;
    ASSERT_EQ(cut.ReadByName(longName, error), 0);
    // The 40-character name is cut to 30 and lower-cased; the 150-character description is cut to
    // 120.
    EXPECT_EQ(cut.name.value, std::string(30, 'n'));
    EXPECT_EQ(cut.description.value, std::string(120, 'd'));

    DBACCESS::PLCos empty;
    // An empty name is refused with -50 instead of -47.
    EXPECT_EQ(empty.ReadByName("", error), -50);
}

TEST_F(RecordsTest, CosReadSurvivesALostConnection) {
    raw_->Insert("cos", R"({"_id": "g", "name": "Guest", "wakdisableoncheckout": true})");
    DBACCESS::PLCos cos;
    std::string error;
    ASSERT_EQ(cos.ReadByName("Guest", error), 0);  // holds its connection now
    raw_->CloseConnectionOn("find", 2);  // the driver retries a read once
    // The dropped connection makes the read fail, and the field returns to its default false
    // rather than keeping the earlier true.
    EXPECT_EQ(cos.ReadByName("Guest", error), -47);
    EXPECT_FALSE(cos.wakdisableoncheckout.value);
    EXPECT_EQ(cos.ReadByName("Guest", error), 0);  // a new connection next time
    EXPECT_TRUE(cos.wakdisableoncheckout.value);
}

// --- PBX link profile ----------------------------------------------------------------------

enum ProfilePart { kProfile, kLink, kSerial, kOverride };

// The field list of one nesting level of a profile: the profile itself, its pbxlink, the link's
// serial settings or the link's overrides.
DBACCESS::FieldList ProfileFields(DBACCESS::PLProfile& p, ProfilePart part) {
    switch (part) {
    case kLink: return p.pbxlink.Fields();
    case kSerial: return p.pbxlink.serial.Fields();
    case kOverride: return p.pbxlink.overrides.Fields();
    default: return p.Fields();
    }
}

struct ProfileRow {
    ProfilePart part;
    Row row;
};

// pbxid 100000 and mwimin 1000 revert to 0 while 99999 is kept; interval 5 and maxretries 0 or 21
// revert to 60 and 3; parity "EVEN" is stored as "E". Unlike acctexpiredmailbox, the tab and quote
// in mwioncode and the spaces in name are kept.
const ProfileRow kProfileRows[] = {
    {kProfile, {"pbxid", "100000", "0", "0"}},
    {kProfile, {"pbxid", "99999", "99999", "0"}},
    {kProfile, {"mwimin", "1000", "0", "0"}},
    {kProfile, {"mwioncode", "\"*1\\t\\\"2\"", "*1\t\"2", ""}},
    {kProfile, {"name", "\" Front \"", " Front ", ""}},
    {kLink, {"interval", "5", "60", "60"}},
    {kLink, {"interval", "500", "500", "60"}},
    {kLink, {"maxretries", "0", "3", "3"}},
    {kLink, {"maxretries", "21", "3", "3"}},
    {kLink, {"timeout", "0", "0", "10"}},
    {kLink, {"option18", "\"x\"", "x", ""}},
    {kLink, {"port", "8080", "8080", "0"}},
    {kSerial, {"parity", "\"EVEN\"", "E", "N"}},
    {kSerial, {"baud", "19200", "19200", "9600"}},
    {kOverride, {"postdelay", "2001", "100", "100"}},
    {kOverride, {"waitforresponse", "4", "15", "15"}},
    {kOverride, {"staffidsize", "6", "6", "3"}},
    {kOverride, {"creditamount", "\"12.5\"", "12.5", "0"}},
    {kOverride, {"pauselength", "11", "1", "1"}},
    {kOverride, {"gpinenabled", "true", "true", "false"}},
};

// Places a member at the depth of its part; overrides are stored under the key "override".
std::string ProfileDocument(const std::string& id, ProfilePart part, const std::string& member) {
    const std::string open = "{\"_id\": \"" + id + "\", ";
    switch (part) {
    case kProfile: return open + member + "}";
    case kLink: return open + "\"pbxlink\": {" + member + "}}";
    case kSerial: return open + "\"pbxlink\": {\"serial\": {" + member + "}}}";
    default: return open + "\"pbxlink\": {\"override\": {" + member + "}}}";
    }
}

TEST_F(RecordsTest, ProfileDefaultsAndLimits) {
    std::vector<std::string> docs;
    for (std::size_t i = 0; i < std::size(kProfileRows); ++i)
        docs.push_back(ProfileDocument(std::to_string(i), kProfileRows[i].part,
                                       Member(kProfileRows[i].row.key, kProfileRows[i].row.stored)));
    raw_->InsertMany("profile", docs);

    DBACCESS::PLProfile none;
    std::string error = "x";
    EXPECT_EQ(none.Read("missing", error), -47);
    EXPECT_EQ(error, "");
    EXPECT_EQ(none.GetId(), "");
    for (const auto& r : kProfileRows)
        EXPECT_EQ(FieldText(ProfileFields(none, r.part), r.row.key), r.row.byDefault) << r.row.key;

    for (std::size_t i = 0; i < std::size(kProfileRows); ++i) {
        // Constructing with an id reads that profile at once; GetId then reports the id read.
        DBACCESS::PLProfile p(std::to_string(i));
        ASSERT_EQ(p.GetId(), std::to_string(i));
        EXPECT_EQ(FieldText(ProfileFields(p, kProfileRows[i].part), kProfileRows[i].row.key),
                  kProfileRows[i].row.expected)
            << kProfileRows[i].row.key;
    }
}

TEST_F(RecordsTest, ProfileLinesTranslationsAndOtherKeys) {
    raw_->Insert("profile", R"({"_id": "7", "pbxid": 126, "calloutlines": [5, "7", 9.0, 5, 2, "x1", {"$numberLong": "3"}],)"
                            R"( "mwilines": ["12"], "translations": [{"pattern": "9", "length": 4, "other": 1},)"
                            R"( {"pattern": "8", "replacement": "0"}], "keep": "k", "list": [1],)"
                            R"( "pbxlink": {"password": "s3cret", "extra": {"a": 1}, "serial": {"parity": "O"}}})");
    DBACCESS::PLProfile p("7");
    ASSERT_EQ(p.GetId(), "7");
    // Line lists become sets of int32: 5 and "7" are taken and duplicates collapse, while 9.0,
    // "x1" and the 64-bit 3 are dropped, leaving {2, 5, 7}.
    EXPECT_EQ(p.calloutlines.values.values, (std::set<int32_t>{2, 5, 7}));
    EXPECT_EQ(p.mwilines.values.values, (std::set<int32_t>{12}));
    ASSERT_EQ(p.translations.items.size(), 2u);
    EXPECT_EQ(p.translations.items[0].pattern.value, "9");
    EXPECT_EQ(p.translations.items[0].length.value, 4);
    // Unknown members inside a translation are not kept, and neither is the top-level array
    // "list".
    EXPECT_TRUE(p.translations.items[0].keptFields.empty());
    EXPECT_EQ(p.translations.items[1].replacement.value, "0");
    EXPECT_EQ(p.keptFields.at("keep").GetValue(), "k");
    EXPECT_EQ(p.keptFields.count("list"), 0u);
    EXPECT_EQ(p.pbxlink.password.value, "s3cret");
    EXPECT_EQ(p.pbxlink.serial.parity.value, "O");
    // A nested unknown document is not kept under a dotted name.
    EXPECT_EQ(p.pbxlink.keptFields.count("extra.a"), 0u);

    // A second read of the same object starts again.
    std::string error;
    ASSERT_EQ(p.Read("7", error), 0);
    EXPECT_EQ(p.translations.items.size(), 2u);

    // GetProfilePbxId gives 0 for an unknown or empty id.
    EXPECT_EQ(DBACCESS::GetProfilePbxId("7"), 126);
    EXPECT_EQ(DBACCESS::GetProfilePbxId("8"), 0);
    EXPECT_EQ(DBACCESS::GetProfilePbxId(""), 0);
}

TEST_F(RecordsTest, ProfileWithABadTranslationFailsWithoutShowingItsSecrets) {
    raw_->Insert("profile", R"({"_id": "9", "pbxid": 5, "pbxlink": {"password": "pw-9"}, "translations": ["9"]})");
    DBACCESS::PLProfile p;
    std::string error;
    // A translation stored as a string instead of a document fails the whole read with -47 and a
    // type-mismatch message that leaves out the password.
    EXPECT_EQ(p.Read("9", error), -47);
    EXPECT_NE(error.find("Invalid type mismatch!"), std::string::npos) << error;
    EXPECT_EQ(error.find("pw-9"), std::string::npos);
    // The empty id is refused with -50 and clears the error left by the previous read.
    EXPECT_EQ(p.Read("", error), -50);
    EXPECT_EQ(error, "");
}

TEST_F(RecordsTest, ProfileOfTenant) {
    // Tenant 1's profileid has spaces around it, which are trimmed before lookup; tenant 2 has no
    // profileid and tenant 3 does not exist.
    raw_->InsertMany("tenant", {R"({"_id": "1", "name": "A", "profileid": " 7 "})", R"({"_id": "2", "name": "B"})"});
    raw_->Insert("profile", R"({"_id": "7", "pbxid": 119, "pbxlink": {"override": {"gpinenabled": true}}})");
    const struct {
        const char* tenant;
        const char* profileId;
        int32_t pbxid;
    } cases[] = {{"1", "7", 119}, {"2", "", 0}, {"3", "", 0}, {"", "", 0}};
    for (const auto& c : cases) {
        DBACCESS::PLProfile p = DBACCESS::ProfileOfTenant(c.tenant);
        EXPECT_EQ(p.GetId(), c.profileId) << c.tenant;
        EXPECT_EQ(p.pbxid.value, c.pbxid) << c.tenant;
        EXPECT_EQ(p.pbxlink.overrides.gpinenabled.value, c.pbxid == 119);
    }
}

// --- users ---------------------------------------------------------------------------------

TEST_F(RecordsTest, UserReadByName) {
    raw_->InsertMany("users", {R"({"_id": {"$oid": "0123456789abcdef01234567"}, "username": "front",)"
                               R"( "first_name": "Ann", "groups": "Desk", "pincode": "12-34", "rights": ["a"]})",
                               "{\"_id\": \"u2\", \"username\": \"" + std::string(70, 'u') + "\"}"});
    DBACCESS::PLUser user("front");
    EXPECT_EQ(user.userId, "0123456789abcdef01234567");
    EXPECT_EQ(user.first_name.value, "Ann");
    EXPECT_EQ(user.groups.value, "Desk");
    // Members absent from the document take defaults: type 2 and guilanguage "en".
    EXPECT_EQ(user.type.value, 2);
    EXPECT_EQ(user.guilanguage.value, "en");
    // Only the digits of the pin code are kept, so "12-34" reads as "1234".
    EXPECT_EQ(user.pincode.value, "1234");
    // Unlike profiles, users keep array members such as rights.
    EXPECT_EQ(user.keptFields.count("rights"), 1u);
    user.groups = std::string("FRONT");
    // groups is lower-cased on assignment, while the read-only username ignores assignment.
    EXPECT_EQ(user.groups.value, "front");
    user.username = std::string("other");
    EXPECT_EQ(user.username.value, "front");

    DBACCESS::PLUser longName(std::string(70, 'u'));
    // A 70-character user name is still found but is cut to 60 on reading.
    EXPECT_EQ(longName.username.value, std::string(60, 'u'));

    DBACCESS::PLUser missing("nobody");
    std::string error;
    EXPECT_EQ(missing.ReadByName("nobody", error), -47);
    EXPECT_EQ(missing.userId, "");
    // A failed read leaves type at its default 2.
    EXPECT_EQ(missing.type.value, 2);
    EXPECT_EQ(missing.ReadByName("", error), -50);
}

TEST_F(RecordsTest, UserWithoutDatabaseHasUndeclaredFields) {
    server_->stop();
    DBACCESS::PLUser user("front");
    // With the server stopped the fields are never declared: type has no key and holds 0, not its
    // default 2.
    EXPECT_EQ(user.type.key, "");
    EXPECT_EQ(user.type.value, 0);
}

// --- ISI settings --------------------------------------------------------------------------

TEST_F(RecordsTest, IsiServerSettings) {
    raw_->InsertMany("config", {R"({"_id": "isi1", "enabled": true, "maxattempts": 5, "password": "p"})",
                                R"({"_id": "isi2", "interval": 10, "maxattempts": 0})",
                                R"({"_id": "isi3", "interval": 400, "portnumber": 65535, "sequenceid": -9})"});
    // The constructor reads the config document "isi<n>"; absent members take defaults such as
    // interval 60 and portnumber 80.
    DBACCESS::ISIConfigServer one(1);
    EXPECT_EQ(one.idText, "isi1");
    EXPECT_TRUE(one.enabled.value);
    EXPECT_EQ(one.maxattempts.value, 5);
    EXPECT_EQ(one.interval.value, 60);
    EXPECT_EQ(one.portnumber.value, 80);

    DBACCESS::ISIConfigServer two(2);
    // Interval 10 and 400 both revert to 60, and maxattempts 0 reverts to 30; portnumber 65535 and
    // a negative sequenceid are kept.
    EXPECT_EQ(two.interval.value, 60);
    EXPECT_EQ(two.maxattempts.value, 30);

    DBACCESS::ISIConfigServer three(3);
    EXPECT_EQ(three.interval.value, 60);
    EXPECT_EQ(three.portnumber.value, 65535);
    EXPECT_EQ(three.sequenceid.value, -9);

    DBACCESS::ISIConfigServer four(4);
    std::string error;
    // A server number with no document gives -47 and leaves the defaults: enabled false and
    // roomsperpacket 100.
    EXPECT_EQ(four.Read(error), -47);
    EXPECT_FALSE(four.enabled.value);
    EXPECT_EQ(four.roomsperpacket.value, 100);
}

TEST_F(RecordsTest, IsiRoomByIdAndTenant) {
    raw_->InsertMany("isi-room", {R"({"_id": "101", "description": "Suite\u00e9 1", "tenantid": "8"})",
                                  R"({"_id": "1a02", "tenantid": "7"})"});
    const struct {
        const char* room;
        const char* tenant;
        int32_t result;
        const char* id;
    } cases[] = {{"101", "", 0, "101"}, {"101", "8", 0, "101"}, {"101", "7", -47, ""}, {"1a02", "7", 0, "102"},
                 {"999", "", -47, ""}};
    for (const auto& c : cases) {
        // A tenant that does not match the room's tenantid fails with -47 and an empty id, while
        // an empty tenant matches any. The letter in "1a02" is dropped, so its id reads as "102".
        DBACCESS::ISIRSIRoom room(c.room, c.tenant);
        std::string error;
        EXPECT_EQ(room.Read(c.room, c.tenant, error), c.result) << c.room << "/" << c.tenant;
        EXPECT_EQ(room.roomId.value, c.id);
    }
    DBACCESS::ISIRSIRoom room("101", "");
    // The non-ASCII character in the description is dropped.
    EXPECT_EQ(room.description.value, "Suite 1");
    EXPECT_TRUE(room.roomId.readOnly);
}

}  // namespace
