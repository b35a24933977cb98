// The install folder, language folders and the installed languages.
#include <gtest/gtest.h>

#include <string>

#include "config_testutil.h"
#include "dbaccess/installpath.h"
#include "platform/files.h"
#include "testsupport/registry_fixture.h"

namespace {

using DBACCESS::GetInstallPath;
using DBACCESS::GetLanguagePath;

// Tests of how the install folder is found and extended with sub-folders and language folders,
// which language ids are accepted, and which languages ListLanguages reports. Each test sets the
// install location through a temporary registry. The language tests also insert documents on a
// test server and create LANGUAGE folders, since a language is listed only when both exist. With
// no location set, the folder falls back to "C:\vs".
TEST(InstallPathTest, WithoutRegistryValueTheFolderIsCvs) {
    TESTSUPPORT::TempRegistry registry;
    EXPECT_EQ(GetInstallPath(), "C:\\vs");
    EXPECT_EQ(GetLanguagePath(101), "C:\\vs\\LANGUAGE\\101");
    // An empty location counts as none and gives the same fallback.
    registry.setInstallLocation("");
    EXPECT_EQ(GetInstallPath(), "C:\\vs");
}

TEST(InstallPathTest, PartsAreAppendedInTurn) {
    TESTSUPPORT::TempRegistry registry;
    registry.setInstallLocation("D:\\Voice");
    // The rows show the joining rules: a leading backslash on a part is dropped, and an empty sub1
    // or sub2 ends the path there with the file left off. An empty sub3 still lets the file
    // follow, as in the second row.
    const struct {
        const char* sub1;
        const char* sub2;
        const char* sub3;
        const char* file;
        const char* path;
    } cases[] = {
        {"TRACE", "", "X", "a.txt", "D:\\Voice\\TRACE"},
        {"\\A", "B", "", "c.wav", "D:\\Voice\\A\\B\\c.wav"},
        {"A", "B", "C", "d", "D:\\Voice\\A\\B\\C\\d"},
        {"", "B", "C", "d", "D:\\Voice"},
        {"A", "\\B", "\\C", "", "D:\\Voice\\A\\B\\C"},
    };
    for (const auto& c : cases) EXPECT_EQ(GetInstallPath(c.sub1, c.sub2, c.sub3, c.file), c.path) << c.path;
    // A trailing backslash on the location is kept, so the joined path gets two.
    registry.setInstallLocation("D:\\Voice\\");
    EXPECT_EQ(GetInstallPath("A"), "D:\\Voice\\\\A");
    // Forward slashes in the location are used as given; the language parts still join with
    // backslashes.
    registry.setInstallLocation("/srv/corvel/vs");
    EXPECT_EQ(GetLanguagePath(1401), "/srv/corvel/vs\\LANGUAGE\\1401");
    EXPECT_EQ(GetLanguagePath(101, "CUSTOM"), "/srv/corvel/vs\\LANGUAGE\\101\\CUSTOM");
}

TEST(InstallPathTest, KnownLanguageIds) {
    // Accepted ids are a fixed set, not a pattern: 201 passes while 202 and 103 fail.
    for (int32_t id : {0, 101, 102, 201, 301, 401, 402, 501, 601, 701, 801, 901, 902, 1001, 1101, 1201, 1301, 1401})
        EXPECT_TRUE(DBACCESS::IsValidLanguageId(id)) << id;
    for (int32_t id : {100, 103, 1501, -1, 202, 9999}) EXPECT_FALSE(DBACCESS::IsValidLanguageId(id)) << id;
}

class LanguagesTest : public dbtest::ServerTest {};

TEST_F(LanguagesTest, OnlyLanguagesWithAFolderAreListed) {
    registry_->setInstallLocation(registry_->dir().path());
    for (const char* id : {"101", "202", "0"})
        ASSERT_TRUE(PLATFORM::CreateDirectories(registry_->dir().path() + "\\LANGUAGE\\" + id));
    // The id text is taken as a number, so "abc" is expected as 0 and "0101" as 101, carrying the
    // name "Second". 301 and 201 have no folder, so neither is listed.
    raw_->InsertMany("language", {R"({"_id": "101", "name": "English"})", R"({"_id": "202", "name": "Deutsch"})",
                                  R"({"_id": "301", "name": "Francais"})", R"({"_id": "201"})",
                                  R"({"_id": "abc", "name": "Zero"})", R"({"_id": "0101", "name": "Second"})"});
    const auto languages = DBACCESS::ListLanguages("language");
    const std::map<int32_t, std::string> expected = {{0, "Zero"}, {101, "Second"}, {202, "Deutsch"}};
    EXPECT_EQ(languages, expected);
}

TEST_F(LanguagesTest, NoFoldersOrNoDatabaseListNothing) {
    registry_->setInstallLocation(registry_->dir().path());
    raw_->Insert("language", R"({"_id": "101", "name": "English"})");
    // A document whose LANGUAGE folder is missing is not listed.
    EXPECT_TRUE(DBACCESS::ListLanguages("language").empty());
    ASSERT_TRUE(PLATFORM::CreateDirectories(registry_->dir().path() + "\\LANGUAGE\\101"));
    EXPECT_EQ(DBACCESS::ListLanguages("language").size(), 1u);
    raw_->CloseConnectionOn("find", 2);  // the driver retries a read once
    // A failed read gives an empty result rather than an error, and so does a stopped server.
    EXPECT_TRUE(DBACCESS::ListLanguages("language").empty());
    server_->stop();
    EXPECT_TRUE(DBACCESS::ListLanguages("language").empty());
}

}  // namespace
