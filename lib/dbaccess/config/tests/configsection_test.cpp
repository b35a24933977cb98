// Configuration sections: typed getters, immediate updates, in-memory setters and the write.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config_testutil.h"
#include "dbaccess/configsection.h"

namespace {

using DBACCESS::ConfigSection;

// raw_ reads and writes the collections directly, so each check sees what was actually stored
// rather than what the section holds in memory.
class ConfigSectionTest : public dbtest::ServerTest {
protected:
    // The stored section as canonical Extended JSON.
    std::string Stored(const std::string& name = "sec") { return raw_->FindOne("config", "{\"_id\": \"" + name + "\"}"); }
    // Only the shape of the stamp is checked, 17 characters that are all digits, because its value
    // changes from run to run.
    static bool IsStamp(const std::string& text) {
        return text.size() == 17 && text.find_first_not_of("0123456789") == std::string::npos;
    }
};

TEST_F(ConfigSectionTest, GettersTakeStoredValuesOrDefaults) {
    // The stored section mixes a 32-bit int, a flag stored as text, a negative number, a text with
    // a tab, a 64-bit long and a key that differs from a looked-up one only in case.
    raw_->Insert("config", R"({"_id": "sec", "n": 5, "on": "on", "neg": -7, "txt": "a\tb", "big": {"$numberLong": "4000000000"},)"
                           R"( "updated": "20260101000000000", "Mixed": 1})");
    ConfigSection s("config", "sec");
    std::string error;
    ASSERT_EQ(s.Read(error), 0);
    EXPECT_EQ(s.updated.value, "20260101000000000");

    // Each row gives what every getter returns for one key: -7 read as unsigned wraps to
    // 4294967296 - 7 = 4294967289, the text "on" reads as 1 and true, and "txt" comes back as "ab"
    // with the tab removed and reads as 0.
    const struct {
        const char* key;
        int32_t asInt;
        int32_t asLong;
        uint32_t asUnsigned;
        bool asBool;
        const char* asString;
    } cases[] = {
        {"n", 5, 5, 5, true, "5"},
        {"on", 1, 1, 1, true, "on"},
        {"neg", -7, -7, 4294967289u, false, "-7"},  // a flag is set from 1 up
        {"txt", 0, 0, 0, false, "ab"},
        {"missing", 42, 43, 44, true, "dflt"},
        {"mixed", 42, 43, 44, true, "dflt"},    // keys are case-sensitive
        {"updated", 42, 43, 44, true, "dflt"},  // not a free key
        {"_id", 42, 43, 44, true, "dflt"},
    };
    // Missing keys, keys with different case and the reserved updated and _id all fall back to the
    // default passed in.
    for (const auto& c : cases) {
        EXPECT_EQ(s.GetInt(c.key, 42).value, c.asInt) << c.key;
        EXPECT_EQ(s.GetLong(c.key, 43).value, c.asLong) << c.key;
        EXPECT_EQ(s.GetUnsigned(c.key, 44).value, c.asUnsigned) << c.key;
        EXPECT_EQ(s.GetBool(c.key, true).value, c.asBool) << c.key;
        EXPECT_EQ(s.GetString(c.key, "dflt").value, c.asString) << c.key;
        // The returned value carries the key it was asked for as well as the value.
        EXPECT_EQ(s.GetInt(c.key, 42).key, c.key);
    }
}

TEST_F(ConfigSectionTest, MissingSectionAndMissingDatabase) {
    DBACCESS::GuestDIDConfig config;
    // A guest DID configuration that was never read reports action 0.
    EXPECT_EQ(config.GetAction(), 0);
    ConfigSection s("config", "nothing");
    std::string error;
    // A section with no stored document gives -47, and its getters then return their defaults.
    EXPECT_EQ(s.Read(error), -47);
    EXPECT_EQ(s.GetInt("action", 3).value, 3);

    ConfigSection unnamed("config", "");
    // An empty section name is refused with -50 and "Unable to connect", the same answer a stopped
    // server gives below.
    EXPECT_EQ(unnamed.Read(error), -50);
    EXPECT_EQ(unnamed.Write(error), -50);
    EXPECT_EQ(error, "Unable to connect");
    EXPECT_FALSE(unnamed.UpdateInt("k", 1));

    server_->stop();
    ConfigSection down("config", "sec");
    EXPECT_EQ(down.Read(error), -50);
    EXPECT_EQ(down.Write(error), -50);
    EXPECT_EQ(error, "Unable to connect");
    EXPECT_FALSE(down.UpdateString("k", "v"));
    // The in-memory setters need no server: SetInt answers true and GetInt sees the new value.
    EXPECT_TRUE(down.SetInt("k", 1));
    EXPECT_EQ(down.GetInt("k", 0).value, 1);
}

TEST_F(ConfigSectionTest, UpdatesSendTheirTypeAndStampTheSection) {
    ConfigSection s("config", "sec");
    EXPECT_TRUE(s.UpdateBool("flag", true));
    EXPECT_TRUE(s.UpdateInt("i", -3));
    EXPECT_TRUE(s.UpdateUnsigned("u", 4000000000u));
    EXPECT_TRUE(s.UpdateLong("l", -5));
    EXPECT_TRUE(s.UpdateString("s", "x"));
    // Each update is sent at once and stamps the section in memory with the same value that is
    // stored.
    EXPECT_TRUE(IsStamp(s.updated.value)) << s.updated.value;
    const std::string doc = Stored();
    EXPECT_EQ(dbtest::FieldOf(doc, "flag"), R"({ "v" : true })");
    EXPECT_EQ(dbtest::FieldOf(doc, "i"), R"({ "v" : { "$numberInt" : "-3" } })");
    // A value too large for int32 is stored as text, as is the long; the int is stored as a 32-bit
    // number and the bool as a boolean.
    EXPECT_EQ(dbtest::FieldOf(doc, "u"), R"({ "v" : "4000000000" })");
    EXPECT_EQ(dbtest::FieldOf(doc, "l"), R"({ "v" : "-5" })");
    EXPECT_EQ(dbtest::FieldOf(doc, "updated"), "{ \"v\" : \"" + s.updated.value + "\" }");
    // The free keys in memory are not changed by updates.
    EXPECT_EQ(s.GetInt("i", 9).value, 9);
}

TEST_F(ConfigSectionTest, UpdatesWithAnEmptyKeySendNothingAndFail) {
    ConfigSection s("config", "sec");
    EXPECT_FALSE(s.UpdateString("", "x"));
    EXPECT_FALSE(s.UpdateInt("", 1));
    EXPECT_FALSE(s.UpdateUnsigned("", 1));
    EXPECT_FALSE(s.UpdateBool("", true));
    EXPECT_FALSE(s.UpdateLong("", 1));
    // Nothing reached the collection and no stamp was set.
    EXPECT_EQ(raw_->CountAll("config"), 0);
    EXPECT_EQ(s.updated.value, "");
}

TEST_F(ConfigSectionTest, RefusedUpdateIsFalseAndLeavesNoStamp) {
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},)"
                           R"( "data": {"failCommands": ["update"], "errorCode": 2}})");
    ConfigSection s("config", "sec");
    // The fail point refuses only the next update, so this call fails, leaves no stamp, and the
    // following one succeeds.
    EXPECT_FALSE(s.UpdateInt("i", 1));
    EXPECT_EQ(s.updated.value, "");
    EXPECT_TRUE(s.UpdateInt("i", 2));
}

TEST_F(ConfigSectionTest, WriteSendsChangedKeysInTheirTypes) {
    raw_->Insert("config", R"({"_id": "sec", "n": 5, "b": true, "keep": "k", "sub": {"x": 1}})");
    ConfigSection s("config", "sec");
    std::string error;
    ASSERT_EQ(s.Read(error), 0);
    EXPECT_TRUE(s.SetInt("n", 6));
    EXPECT_TRUE(s.SetInt("fresh", 7));
    EXPECT_TRUE(s.SetBool("b", false));
    EXPECT_TRUE(s.SetString("sub.x", "2"));
    // Keys that were read keep the stored type, so "sub.x", set as the text "2", is written as a
    // 32-bit number; a key new to the section goes as text even when set with SetInt.
    ASSERT_EQ(s.Write(error), 0) << error;
    std::string doc = Stored();
    EXPECT_EQ(dbtest::FieldOf(doc, "n"), R"({ "v" : { "$numberInt" : "6" } })");
    EXPECT_EQ(dbtest::FieldOf(doc, "fresh"), R"({ "v" : "7" })");
    EXPECT_EQ(dbtest::FieldOf(doc, "b"), R"({ "v" : false })");
    EXPECT_EQ(dbtest::FieldOf(doc, "sub.x"), R"({ "v" : { "$numberInt" : "2" } })");
    // A key that was read but never changed is left as stored.
    EXPECT_EQ(dbtest::FieldOf(doc, "keep"), R"({ "v" : "k" })");
    EXPECT_TRUE(IsStamp(s.updated.value));

    // A second write sends the same keys again: a change made elsewhere in between is undone.
    raw_->Command("corvel", R"({"update": "config", "updates": [{"q": {"_id": "sec"}, "u": {"$set": {"n": 1}}}]})");
    ASSERT_EQ(s.Write(error), 0);
    EXPECT_EQ(dbtest::FieldOf(Stored(), "n"), R"({ "v" : { "$numberInt" : "6" } })");
}

TEST_F(ConfigSectionTest, WriteOfANewSectionCreatesIt) {
    ConfigSection s("config", "brand-new");
    s.SetLong("l", -1);
    std::string error;
    ASSERT_EQ(s.Write(error), 0);
    const std::string doc = Stored("brand-new");
    auto names = dbtest::NamesOf(doc);
    std::sort(names.begin(), names.end());
    // A new section is created holding only _id, the key that was set and the stamp.
    EXPECT_EQ(names, (std::vector<std::string>{"_id", "l", "updated"}));
    EXPECT_EQ(dbtest::FieldOf(doc, "l"), R"({ "v" : "-1" })");
}

TEST_F(ConfigSectionTest, RefusedWriteReturnsMinusFortySix) {
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},)"
                           R"( "data": {"failCommands": ["update"], "errorCode": 2}})");
    ConfigSection s("config", "sec");
    s.SetInt("k", 1);
    std::string error;
    // A refused write gives -46 with an error text; the fail point fires only once, so the retry
    // returns 0 and clears the error.
    EXPECT_EQ(s.Write(error), -46);
    EXPECT_NE(error, "");
    EXPECT_EQ(s.Write(error), 0);
    EXPECT_EQ(error, "");
}

TEST_F(ConfigSectionTest, LostConnectionOnWriteReturnsMinusFortySix) {
    ConfigSection s("config", "sec");
    s.SetInt("k", 1);
    std::string error;
    ASSERT_EQ(s.Read(error), -47);  // holds a connection now
    // The next update closes the connection, so the write fails with -46 rather than the -50 of a
    // missing server.
    raw_->CloseConnectionOn("update", 1);
    EXPECT_EQ(s.Write(error), -46);
    EXPECT_NE(error, "");
}

}  // namespace
