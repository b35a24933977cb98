// Phone class-of-service state: PHONSTAT.INI in a data folder of the test's own and the room
// mailboxes in the database stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "libhostel/phonecos.h"
#include "platform/profile.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

// True only when the string has exactly the given length and every character is a decimal digit,
// so "2026" fails for length 12.
bool AllDigits(const std::string& s, std::size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789") == std::string::npos;
}

class PhoneStateTest : public ::testing::Test {
protected:
    // The registry's data location points at the temporary folder, so PhoneCollection and PhoneCOS
    // read and write PHONSTAT.INI there.
    TESTSUPPORT::TempRegistry registry;
    TESTSUPPORT::TempDir data{"phonstat"};

    void SetUp() override {
        registry.setDataLocation(data.path());
        // The DATABASE folder must exist before WriteIni can create PHONSTAT.INI in it.
        std::filesystem::create_directories(data.file("DATABASE"));
    }
    std::string Ini() const { return data.file("DATABASE/PHONSTAT.INI"); }
    void WriteIni(const std::string& content) const { data.write("DATABASE/PHONSTAT.INI", content); }
    std::string ReadIni() const { return data.read("DATABASE/PHONSTAT.INI"); }
};

// Without the file, load returns false and the collection stays unloaded. In the file written
// next, the repeated [7101] section keeps its first CRL, "R1" and not "late". A section without
// LastUpdate gives an empty string, and a 300-character CRL is read as 253 characters.
TEST_F(PhoneStateTest, LoadReadsEverySection) {
    PhoneCollection missing;
    EXPECT_FALSE(missing.load());
    EXPECT_FALSE(missing.loaded());

    WriteIni("; phone states\r\n[7101]\r\nCRL=R1\r\nLastUpdate=202601021304\r\n[7102]\r\nCRL=R2\r\n"
             "[7101]\r\nCRL=late\r\n[7103]\r\nLastUpdate=202601021305\r\nCRL=" + std::string(300, 'v') + "\r\n");
    PhoneCollection phones;
    ASSERT_TRUE(phones.load());
    EXPECT_TRUE(phones.loaded());
    ASSERT_EQ(phones.states().size(), 3u);
    EXPECT_EQ(phones.states().at("7101").crl, "R1");
    EXPECT_EQ(phones.states().at("7101").lastUpdate, "202601021304");
    EXPECT_EQ(phones.states().at("7102").crl, "R2");
    EXPECT_EQ(phones.states().at("7102").lastUpdate, "");
    EXPECT_EQ(phones.states().at("7103").crl, std::string(253, 'v'));

    // A file of sections only: no section, not loaded, the map kept.
    WriteIni("; nothing\r\n");
    // A file with no section makes load return false and keeps the states that are already loaded,
    // 3 of them.
    EXPECT_FALSE(phones.load());
    EXPECT_EQ(phones.states().size(), 3u);
}

// Each name takes 8 characters with its NUL, so 520 of them need 4160, which is more than 4096,
// and all 520 sections must still be read.
TEST_F(PhoneStateTest, LoadTakesSectionNamesBeyondAnyBufferSize) {
    std::string content;
    // 520 names of 7 digits: more than 4096 characters with their NULs.
    for (int i = 0; i < 520; ++i)
        content += "[" + std::to_string(1000000 + i) + "]\r\nCRL=C" + std::to_string(i) + "\r\n";
    WriteIni(content);
    PhoneCollection phones;
    ASSERT_TRUE(phones.load());
    EXPECT_EQ(phones.states().size(), 520u);
    EXPECT_EQ(phones.states().at("1000519").crl, "C519");
}

// stateSet works without a prior load: it adds 7102, replaces 7101 twice and stamps a 12-digit
// LastUpdate. The comment line and the key "Other" stay in the file, and a fresh load sees the
// same CRL and LastUpdate.
TEST_F(PhoneStateTest, StateSetAddsOrReplacesAndKeepsTheRestOfTheFile) {
    WriteIni("; kept\r\n[7101]\r\nCRL=R1\r\nLastUpdate=202601021304\r\nOther=x\r\n");
    PhoneCollection phones;  // no load first
    EXPECT_TRUE(phones.stateSet("7102", "R7"));
    EXPECT_TRUE(phones.stateSet("7101", "R4"));
    EXPECT_TRUE(phones.stateSet("7101", "R5"));
    EXPECT_EQ(phones.states().at("7101").crl, "R5");
    EXPECT_TRUE(AllDigits(phones.states().at("7101").lastUpdate, 12));

    EXPECT_EQ(PLATFORM::GetPrivateProfileString("7101", "CRL", "", Ini()), "R5");
    EXPECT_EQ(PLATFORM::GetPrivateProfileString("7101", "Other", "", Ini()), "x");
    EXPECT_EQ(PLATFORM::GetPrivateProfileString("7102", "CRL", "", Ini()), "R7");
    EXPECT_TRUE(AllDigits(PLATFORM::GetPrivateProfileString("7102", "LastUpdate", "", Ini()), 12));
    EXPECT_NE(ReadIni().find("; kept\r\n"), std::string::npos);

    PhoneCollection again;
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.states().at("7102").crl, "R7");
    EXPECT_EQ(again.states().at("7102").lastUpdate, phones.states().at("7102").lastUpdate);
}

// Any carriage return, line feed or ']' in the value or the extension, and an empty extension,
// make stateSet return false. The map stays empty and the file is unchanged byte for byte.
TEST_F(PhoneStateTest, StateSetRefusesTextThatCouldForgeSectionsOrKeys) {
    WriteIni("[7101]\r\nCRL=R1\r\n");
    const std::string before = ReadIni();
    struct Case {
        const char* name;
        std::string extension;
        std::string value;
    };
    const Case cases[] = {
        {"line break in the value", "7101", "R2\r\n[7199]\r\nCRL=R0"},
        {"line feed in the value", "7101", "R2\nCRL=R0"},
        {"bracket in the value", "7101", "R2]"},
        {"line break in the extension", "7102]\r\n[7101", "R2"},
        {"bracket in the extension", "71]02", "R2"},
        {"empty extension", "", "R2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneCollection phones;
        EXPECT_FALSE(phones.stateSet(c.extension, c.value));
        EXPECT_TRUE(phones.states().empty());
        EXPECT_EQ(ReadIni(), before);
    }
}

class PhoneCOSTest : public PhoneStateTest {
protected:
    // The tests in this class use the server started in SetUp to look up the room mailboxes.
    std::unique_ptr<TESTSUPPORT::MiniMongod> server;

    void SetUp() override {
        PhoneStateTest::SetUp();
        std::string fixture = data.write("rooms.json", R"({"corvel": {"mailbox": [
            {"_id": "7101", "number": "7101", "type": 5, "tenantid": "t1", "room": {"restrict": "R2", "occupied": true}},
            {"_id": "7102", "number": "7102", "type": 5, "tenantid": "t1", "room": {"restrict": "", "occupied": false}},
            {"_id": "7105", "number": "7105", "type": 6, "tenantid": "t1", "room": {"restrict": "G1"}}
        ]}})");
        TESTSUPPORT::MiniMongod::Options o;
        o.fixtures = {fixture};
        server = std::make_unique<TESTSUPPORT::MiniMongod>(o);
        // The file gives 7101 and 7102 values that differ from their mailboxes, so each result
        // shows which source won.
        WriteIni("[7101]\r\nCRL=R5\r\nLastUpdate=202601021304\r\n[7102]\r\nCRL=R9\r\nLastUpdate=202601021305\r\n"
                 "[7103]\r\nCRL=R3\r\nLastUpdate=202601021306\r\n");
    }
};

// The mailbox's "restrict" is taken first, whatever the mailbox type and even when it is empty,
// and then LastUpdate is the current time as 17 digits. Only with no mailbox is the file read
// (7103 gives R3 and its stored stamp), and with neither both values are empty.
TEST_F(PhoneCOSTest, MailboxFirstThenThePhoneStateFile) {
    struct Case {
        const char* extension;
        const char* cos;
        const char* lastUpdate;  // nullptr: the current time, 17 digits
    };
    const Case cases[] = {
        {"7101", "R2", nullptr},           // the mailbox wins over the file
        {"7102", "", nullptr},             // an empty "restrict" still wins
        {"7105", "G1", nullptr},           // any mailbox type counts
        {"7103", "R3", "202601021306"},    // no mailbox: the file
        {"7104", "", ""},                  // neither
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        PhoneCOS cos(c.extension);
        EXPECT_EQ(cos.cosGet(), c.cos);
        if (c.lastUpdate)
            EXPECT_EQ(cos.lastUpdateGet(), c.lastUpdate);
        else
            EXPECT_TRUE(AllDigits(cos.lastUpdateGet(), 17)) << cos.lastUpdateGet();
    }
}

}  // namespace
