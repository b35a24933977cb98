/*
 * Tests settings read from one INI file whose path comes from an environment variable, or from
 * kDefaultRegistryFile when it is unset. RegReadString and RegKeyExists look values up by hive,
 * subkey and name, StandInSetting and StandInSettingInt read single values with a default, and
 * RegistryFileStatus tells why a file could not be used. The file is read once and cached, so a
 * change made to it directly shows only after ReloadSettings. TempRegistry points the variable at
 * a file of its own for one scope and restores it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bounded_child.h"
#include "platform/settings.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

using TESTSUPPORT::TempRegistry;

const char* const kHive = "HKEY_LOCAL_MACHINE";
const char* const kSubKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel";

TEST(Settings, MissingFileKeyOrValueGivesTheDefaults) {
    TESTSUPPORT::TempDir dir("settings");
    ::setenv("CORVEL_REGISTRY", dir.file("absent.ini").c_str(), 1);
    // With the variable naming a missing file, every lookup fails. RegReadString returns false and
    // leaves its output untouched, and the setting functions return their defaults.
    PLATFORM::ReloadSettings();
    std::string value = "untouched";
    EXPECT_FALSE(PLATFORM::RegReadString(kHive, kSubKey, "DataLocation", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(PLATFORM::RegKeyExists(kHive, kSubKey));
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017"), "127.0.0.1:27017");
    EXPECT_EQ(PLATFORM::StandInSettingInt("HostelBasePort", 10100), 10100);
    ::unsetenv("CORVEL_REGISTRY");
    // Reloading after the unset drops the values cached from the missing file.
    PLATFORM::ReloadSettings();

    TempRegistry reg;
    reg.setStandIn("Other", "1");
    // A value in another section does not make the key exist. Once setInstallLocation creates the
    // key, DataLocation is still missing from it.
    EXPECT_FALSE(PLATFORM::RegReadString(kHive, kSubKey, "DataLocation", value)) << "no key";
    reg.setInstallLocation("/srv/x");
    EXPECT_TRUE(PLATFORM::RegKeyExists(kHive, kSubKey));
    EXPECT_FALSE(PLATFORM::RegReadString(kHive, kSubKey, "DataLocation", value)) << "no value";
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017"), "127.0.0.1:27017");
    reg.setStandIn("MongoDB", "");
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", "127.0.0.1:27017"), "127.0.0.1:27017") << "empty value";
}

TEST(Settings, DefaultFileWhenTheVariableIsUnset) {
    ::unsetenv("CORVEL_REGISTRY");
    // Unset means the fixed default path, which matches the exported constant.
    EXPECT_EQ(PLATFORM::RegistryFile(), "/etc/corvel/registry.ini");
    EXPECT_STREQ(PLATFORM::kDefaultRegistryFile, "/etc/corvel/registry.ini");
}

TEST(Settings, ValuesMatchWithoutCase) {
    TempRegistry reg;
    reg.setDataLocation("/srv/corvel/vs");
    reg.setStandIn("HostelBasePort", "20100");
    std::string value;
    ASSERT_TRUE(PLATFORM::RegReadString("hkey_local_machine", "SOFTWARE\\microsoft\\Windows\\CurrentVersion\\"
                                        "Uninstall\\CORVEL", "datalocation", value));
    EXPECT_EQ(value, "/srv/corvel/vs");
    // Leading and trailing backslashes on the subkey are ignored, and the lookup also succeeds
    // with the fifth argument false.
    ASSERT_TRUE(PLATFORM::RegReadString(kHive, std::string("\\") + kSubKey + "\\", "DataLocation", value, false));
    EXPECT_EQ(PLATFORM::StandInSettingInt("hostelbaseport", 1), 20100);
    EXPECT_EQ(reg.file(), PLATFORM::RegistryFile());
}

TEST(Settings, BadNumbersGiveTheDefault) {
    TempRegistry reg;
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"123", 123}, {"-5", -5}, {"12x", 7}, {"x", 7}, {"99999999999", 7}, {" 8", 8}};
    // Only a whole number after leading spaces is taken. Trailing text as in 12x, or overflow as
    // in 99999999999, gives the default 7, unlike the Atoi-style profile reads.
    for (const auto& c : cases) {
        reg.setStandIn("Port", c.text);
        EXPECT_EQ(PLATFORM::StandInSettingInt("Port", 7), c.expected) << c.text;
    }
}

TEST(Settings, ReadOnceUntilReloaded) {
    TempRegistry reg;
    reg.setStandIn("MessageServer", "127.0.0.1:1111");
    EXPECT_EQ(PLATFORM::StandInSetting("MessageServer", ""), "127.0.0.1:1111");
    reg.dir().write("registry.ini", "[Stand-in]\r\nMessageServer=127.0.0.1:2222\r\n");
    EXPECT_EQ(PLATFORM::StandInSetting("MessageServer", ""), "127.0.0.1:1111") << "read once";
    // Only the reload picks up the rewritten file.
    PLATFORM::ReloadSettings();
    EXPECT_EQ(PLATFORM::StandInSetting("MessageServer", ""), "127.0.0.1:2222");
}

TEST(Settings, FirstValueWinsAndCommentsAreSkipped) {
    TempRegistry reg;
    // Lines starting with # or ; are comments, spaces and one pair of quotes around a value are
    // removed, and sections named alike without case count as one. Of the two MongoDB values the
    // first is kept.
    reg.dir().write("registry.ini",
                    "# written by hand\n[Stand-in]\n; MongoDB=10.0.0.1:1\nMongoDB = 127.0.0.1:3333 \n"
                    "MongoDB=127.0.0.1:4444\n[stand-in]\nMessageServer=\"127.0.0.1:5555\"\n");
    PLATFORM::ReloadSettings();
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", ""), "127.0.0.1:3333");
    EXPECT_EQ(PLATFORM::StandInSetting("MessageServer", ""), "127.0.0.1:5555");
}

TEST(Settings, ManyThreadsReadTheSameValues) {
    TempRegistry reg;
    reg.setStandIn("ActivityEndpoint", "tcp://127.0.0.1:7777");
    PLATFORM::ReloadSettings();
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 200; ++i) {
                // Thread 0 reloads every 50 reads while the others keep reading, so no reader may
                // ever see a missing or different value during a reload.
                if (t == 0 && i % 50 == 0) PLATFORM::ReloadSettings();
                if (PLATFORM::StandInSetting("ActivityEndpoint", "") != "tcp://127.0.0.1:7777") ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int w : wrong) EXPECT_EQ(w, 0);
}

TEST(Settings, FixtureRestoresTheVariable) {
    ::setenv("CORVEL_REGISTRY", "/some/where.ini", 1);
    {
        TempRegistry reg;
        EXPECT_NE(PLATFORM::RegistryFile(), "/some/where.ini");
    }
    EXPECT_EQ(PLATFORM::RegistryFile(), "/some/where.ini");
    ::unsetenv("CORVEL_REGISTRY");
}

}  // namespace

TEST(Settings, StatusNamesAFileThatCannotBeUsed) {
    TESTSUPPORT::TempDir dir("settings");
    struct Case {
        const char* name;
        std::string file;      // native path (written below when content is given)
        const char* content;   // nullptr: not written
        bool read;
        bool missing;
        std::string problem;   // expected text after the file name; empty when read
    };
    // Comments with # and ;, a blank line, mixed line ends and a note after a section name must
    // all be accepted.
    const std::string good = "\xEF\xBB\xBF; comment\n# more\n\n[Stand-in]\r\nMongoDB=127.0.0.1:1\n[a] ; note\nx=1\n";
    const Case cases[] = {
        {"good file", dir.file("good.ini"), good.c_str(), true, false, ""},
        {"empty file", dir.file("empty.ini"), "", true, false, ""},
        {"missing", dir.file("absent.ini"), nullptr, false, true, " cannot be read: No such file or directory."},
        {"a folder", dir.path(), nullptr, false, false, " cannot be read: Is a directory."},
        {"a line of text", dir.file("text.ini"), "[Stand-in]\nMongoDB=127.0.0.1:1\nthis is not ini\n", false, false,
         ", line 3 is not a section, a value or a comment."},
        {"section without end", dir.file("open.ini"), "[Stand-in\nMongoDB=127.0.0.1:1\n", false, false,
         ", line 1 is a section name without its \"]\"."},
        {"value before any section", dir.file("early.ini"), "MongoDB=127.0.0.1:1\n[Stand-in]\n", false, false,
         ", line 1 holds a value before the first section."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name below the folder is recovered by cutting the folder and its separator off the
        // native path, since write takes a name relative to dir.
        if (c.content) dir.write(c.file.substr(dir.path().size() + 1), c.content);
        ::setenv("CORVEL_REGISTRY", c.file.c_str(), 1);
        PLATFORM::ReloadSettings();
        const PLATFORM::RegistryStatus status = PLATFORM::RegistryFileStatus();
        EXPECT_EQ(status.read, c.read);
        EXPECT_EQ(status.missing, c.missing);
        // A file that was read has no problem text. Otherwise the text names the file and the
        // reason, and a missing file is also flagged as missing.
        EXPECT_EQ(status.problem, c.read ? "" : "Registry file " + c.file + c.problem);
        // RegistryFileNamed holds while the variable names a file, whether or not it could be
        // read, and turns false once it is unset.
        EXPECT_TRUE(PLATFORM::RegistryFileNamed());
    }
    // A binary file: its NUL bytes are named, and what was understood still counts.
    const char binary[] = "[Stand-in]\nMongoDB=127.0.0.1:9\n\x7F" "ELF\0\0\x01";
    dir.write("binary.ini", std::string(binary, sizeof binary - 1));
    ::setenv("CORVEL_REGISTRY", dir.file("binary.ini").c_str(), 1);
    PLATFORM::ReloadSettings();
    EXPECT_EQ(PLATFORM::RegistryFileStatus().problem,
              "Registry file " + dir.file("binary.ini") + ", line 3 holds a NUL byte.");
    EXPECT_EQ(PLATFORM::StandInSetting("MongoDB", ""), "127.0.0.1:9");
    ::unsetenv("CORVEL_REGISTRY");
    PLATFORM::ReloadSettings();
    EXPECT_FALSE(PLATFORM::RegistryFileNamed());
}

// Every form a registry file may take, each read in a child with a time limit: a FIFO without a
// writer must not block, /dev/zero must not be read without end.
TEST(Settings, RegistryFormsAreReadOrNamedAsUnusableWithoutWaiting) {
    TESTSUPPORT::TempDir dir("settings");
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    const std::string head = "[Stand-in]\nMongoDB=127.0.0.1:1\n";
    // Builds a file of exactly size bytes: the head, one comment line padded with x, and a final
    // newline. size must exceed the head's length plus two.
    auto ofSize = [&head](size_t size) {
        std::string text = head + ";";
        text.append(size - text.size() - 1, 'x');
        return text + "\n";
    };
    // One file sits exactly at kMaxRegistryFileBytes and one a byte over, which pins down that the
    // limit itself is allowed.
    dir.write("atcap.ini", ofSize(PLATFORM::kMaxRegistryFileBytes));
    dir.write("overcap.ini", ofSize(PLATFORM::kMaxRegistryFileBytes + 1));
    // Writes the same settings with the given line end, so LF, CR LF and lone CR files can be
    // compared.
    auto lines = [&dir](const char* name, const std::string& end) {
        // A comment and a blank line between, the last line without its end.
        return dir.write(name, "; hand-written" + end + "[Stand-in]" + end + end + "MongoDB=127.0.0.1:1" + end +
                                   "MessageServer=127.0.0.1:2");
    };
    const std::string lf = lines("lf.ini", "\n"), crlf = lines("crlf.ini", "\r\n"), cr = lines("cr.ini", "\r");
    // A CR followed by LF is one line end, so "\r\n\r\n" is a line end plus a blank line, which is
    // skipped.
    const std::string mixed = dir.write("mixed.ini", "[Stand-in]\rMongoDB=127.0.0.1:1\r\n\r\nMessageServer=127.0.0.1:2\n");
    const std::string textLine = dir.write("crtext.ini", "[Stand-in]\rMongoDB=127.0.0.1:1\rremember the milk\r");
    const std::string notRegular = " cannot be read: Not a regular file.";
    const std::string tooLarge =
        " cannot be read: Larger than " + std::to_string(PLATFORM::kMaxRegistryFileBytes) + " bytes.";
    const struct {
        const char* name;
        std::string file;
        bool read;
        std::string problem;  // after "Registry file <file>"
        const char* values;   // MongoDB|MessageServer, "-" when missing
    } cases[] = {
        {"LF", lf, true, "", "127.0.0.1:1|127.0.0.1:2"},
        {"CR LF", crlf, true, "", "127.0.0.1:1|127.0.0.1:2"},
        {"CR alone", cr, true, "", "127.0.0.1:1|127.0.0.1:2"},
        {"CR, CR LF and LF in one file", mixed, true, "", "127.0.0.1:1|127.0.0.1:2"},
        {"CR alone, a line of text", textLine, false, ", line 3 is not a section, a value or a comment.",
         "127.0.0.1:1|-"},
        {"at the cap", dir.file("atcap.ini"), true, "", "127.0.0.1:1|-"},
        {"one byte over the cap", dir.file("overcap.ini"), false, tooLarge, "-|-"},
        {"FIFO without a writer", dir.file("fifo.ini"), false, notRegular, "-|-"},
        {"/dev/zero", "/dev/zero", false, notRegular, "-|-"},
        {"a folder", dir.path(), false, " cannot be read: Is a directory.", "-|-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file;
        // The child's result joins the read state, the problem text and both values with |, and is
        // compared below.
        const PLATFORMTEST::ChildOutcome out = PLATFORMTEST::RunInChild(
            [&file] {
                ::setenv("CORVEL_REGISTRY", file.c_str(), 1);
                PLATFORM::ReloadSettings();
                const PLATFORM::RegistryStatus status = PLATFORM::RegistryFileStatus();
                return std::string(status.read ? "read" : "not read") + (status.missing ? ", missing" : "") + "|" +
                       status.problem + "|" + PLATFORM::StandInSetting("MongoDB", "-") + "|" +
                       PLATFORM::StandInSetting("MessageServer", "-");
            },
            std::chrono::seconds(20));
        if (!out.ended) {
            ADD_FAILURE() << out.output;
            continue;
        }
        // A readable file gives no problem text. An unreadable one gives the file name, the reason
        // and whatever values were taken before reading stopped.
        EXPECT_EQ(out.output, c.read ? "read||" + std::string(c.values)
                                     : "not read|Registry file " + c.file + c.problem + "|" + c.values);
    }
    struct stat st;
    ASSERT_EQ(::stat(dir.file("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it is";
}
