/*
 * Tests the INI-style profile functions against files on disk. WritePrivateProfileString edits one
 * key or removes a key or section in place, keeping comments, odd lines and a byte order mark, and
 * writes the file back with CR LF line ends. The Get functions match sections and keys without
 * case and return the first match. Table-driven tests compare the resulting text byte for byte.
 * Later tests check the kept file mode, a reader running beside a writer, several writing threads,
 * and files that are not regular or are too large, the last inside a time-limited child.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bounded_child.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "testsupport/tempdir.h"

namespace {

using TESTSUPPORT::TempDir;

const char* const kMissing = "\x01missing";  // marks "no file before the write"

// One call of WritePrivateProfileString with the file before and after it. after is compared byte
// for byte, so line ends and line order matter.
struct WriteCase {
    const char* what;
    const char* before;   // kMissing: no file
    const char* section;
    const char* key;      // nullptr deletes the section
    const char* value;    // nullptr deletes the key
    bool ok;
    const char* after;    // kMissing: still no file
};

TEST(Profile, WriteSemantics) {
    // A new key goes right behind the section's last key, so a comment before the next section
    // stays with that section. Deleting a section removes every section of that name, in any case.
    // Text that could begin a new line, section or key is refused and the file stays as it was; a
    // key of only spaces counts as empty. Deleting something absent succeeds without creating a
    // file.
    const WriteCase cases[] = {
        {"new file", kMissing, "S", "k", "v", true, "[S]\r\nk=v\r\n"},
        {"names match without case, first spelling kept", "[Sec]\r\nKey=old\r\n", "SEC", "KEY", "new", true,
         "[Sec]\r\nKey=new\r\n"},
        {"new key behind the section's last key", "[A]\r\na=1\r\n; about B\r\n[B]\r\nb=2\r\n", "a", "c", "3", true,
         "[A]\r\na=1\r\nc=3\r\n; about B\r\n[B]\r\nb=2\r\n"},
        {"new key in an empty section", "[A]\r\n[B]\r\n", "A", "x", "1", true, "[A]\r\nx=1\r\n[B]\r\n"},
        {"new section at the end", "[A]\r\na=1\r\n", "B", "b", "2", true, "[A]\r\na=1\r\n[B]\r\nb=2\r\n"},
        {"delete key keeps comments", "[A]\r\n; keep me\r\na=1\r\nb=2\r\n", "A", "A", nullptr, true,
         "[A]\r\n; keep me\r\nb=2\r\n"},
        {"delete key leaves other sections", "[A]\r\na=1\r\n[B]\r\na=1\r\n", "b", "a", nullptr, true,
         "[A]\r\na=1\r\n[B]\r\n"},
        {"delete section", "; head\r\n[A]\r\na=1\r\n[B]\r\nb=2\r\n", "a", nullptr, nullptr, true,
         "; head\r\n[B]\r\nb=2\r\n"},
        {"delete section repeated", "[A]\r\na=1\r\n[B]\r\nb=2\r\n[a]\r\nc=3\r\n", "A", nullptr, nullptr, true,
         "[B]\r\nb=2\r\n"},
        {"LF lines become CR LF, odd lines kept", "junk line\n[A]\nx=1\n\n", "A", "y", "2", true,
         "junk line\r\n[A]\r\nx=1\r\ny=2\r\n\r\n"},
        {"last line without line end", "[A]\r\nx=1", "A", "x", "5", true, "[A]\r\nx=5\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "A", "y", "2", true,
         "\xEF\xBB\xBF[A]\r\nx=1\r\ny=2\r\n"},
        {"empty value", "[A]\r\nx=1\r\n", "A", "x", "", true, "[A]\r\nx=\r\n"},
        {"value with ] is harmless", kMissing, "A", "x", "a]b[c", true, "[A]\r\nx=a]b[c\r\n"},
        {"delete in a missing file", kMissing, "A", "x", nullptr, true, kMissing},
        {"delete a missing section", "[A]\r\nx=1\r\n", "B", nullptr, nullptr, true, "[A]\r\nx=1\r\n"},
        {"value forging a section", "[A]\r\nx=1\r\n", "A", "x", "1\r\n[Evil]", false, "[A]\r\nx=1\r\n"},
        {"value with LF", "[A]\r\nx=1\r\n", "A", "x", "1\nEvil=1", false, "[A]\r\nx=1\r\n"},
        {"value with CR", kMissing, "A", "x", "1\r", false, kMissing},
        {"key with ]", kMissing, "A", "x]", "1", false, kMissing},
        {"key with =", kMissing, "A", "x=y", "1", false, kMissing},
        {"key starting with [", kMissing, "A", "[B", "1", false, kMissing},
        {"key starting with ;", kMissing, "A", ";x", "1", false, kMissing},
        {"empty key", kMissing, "A", " ", "1", false, kMissing},
        {"section with ]", kMissing, "A]x", "k", "1", false, kMissing},
        {"section with line break", kMissing, "A\r\n[B", "k", "1", false, kMissing},
        {"empty section", kMissing, "", "k", "1", false, kMissing},
        {"no section", kMissing, nullptr, "k", "1", false, kMissing},
    };
    // Each entry gets its own folder, so the listing at the end may hold only test.ini. A second
    // entry would be a temporary file left behind.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("profile");
        std::string file = dir.file("test.ini");
        // kMissing is compared by content through std::string, so a before text equal to it would
        // also mean no file.
        if (std::string(c.before) != kMissing) dir.write("test.ini", c.before);
        EXPECT_EQ(PLATFORM::WritePrivateProfileString(c.section, c.key, c.value, file), c.ok);
        if (std::string(c.after) == kMissing) {
            EXPECT_FALSE(PLATFORM::FileExists(file));
        } else {
            EXPECT_EQ(dir.read("test.ini"), c.after);
        }
        std::vector<PLATFORM::FindEntry> entries;
        ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\*", entries));
        EXPECT_LE(entries.size(), 1u) << "a temporary file was left behind";
    }
}

struct ReadCase {
    const char* content;
    const char* section;
    const char* key;
    const char* expected;  // the default is "DEF"
};

TEST(Profile, ReadSemantics) {
    // Reading trims spaces around names and values, strips one pair of matching quotes but keeps
    // unmatched ones, and skips ; and # comments and any key before the first section. The value
    // is split at the first =. The first of two equal keys wins, and a later section of the same
    // name is searched when the first lacks the key.
    const ReadCase cases[] = {
        {"[A]\r\nkey = value \r\n", "A", "key", "value"},
        {"[Alpha]\r\nKey=v\r\n", "ALPHA", "kEY", "v"},
        {"[ A ]\nk=v\n", "a", "k", "v"},
        {"[A]\r\nk=v\r\n", "A", "other", "DEF"},
        {"[A]\r\nk=v\r\n", "B", "k", "DEF"},
        {"k=v\r\n[A]\r\n", "A", "k", "DEF"},
        {"[A]\r\n;k=v\r\n#k=w\r\n", "A", "k", "DEF"},
        {"[A]\r\nk=\"  quoted  \"\r\n", "A", "k", "  quoted  "},
        {"[A]\r\nk='x'\r\n", "A", "k", "x"},
        {"[A]\r\nk=\"x'\r\n", "A", "k", "\"x'"},
        {"[A]\r\nk=\r\n", "A", "k", ""},
        {"[A]\r\nk=first\r\nk=second\r\n", "A", "k", "first"},
        {"[A]\r\nx=1\r\n[B]\r\nk=b\r\n[a]\r\nk=a2\r\n", "A", "k", "a2"},
        {"[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        {"[A]\r\nk=v", "A", "k", "v"},
        {"\xEF\xBB\xBF[A]\r\nk=bom\r\n", "A", "k", "bom"},
    };
    for (const ReadCase& c : cases) {
        TempDir dir("profile");
        std::string file = dir.write("r.ini", c.content);
        EXPECT_EQ(PLATFORM::GetPrivateProfileString(c.section, c.key, "DEF", file), c.expected)
            << "[" << c.section << "] " << c.key << " in " << c.content;
    }
    // A missing file, even in a missing folder, yields the default.
    EXPECT_EQ(PLATFORM::GetPrivateProfileString("A", "k", "DEF", "/nonexistent/x.ini"), "DEF");
}

TEST(Profile, IntValues) {
    TempDir dir("profile");
    std::string file = dir.write("i.ini", "[N]\r\na=12abc\r\nb= -7\r\nc=\r\nd=abc\r\ne=99999999999\r\n");
    // The value is parsed like Atoi, stopping at the first non-digit and clamping at 2147483647.
    // An empty value gives the default 5, but non-numeric text gives 0.
    EXPECT_EQ(PLATFORM::GetPrivateProfileInt("N", "a", 5, file), 12);
    EXPECT_EQ(PLATFORM::GetPrivateProfileInt("N", "b", 5, file), -7);
    EXPECT_EQ(PLATFORM::GetPrivateProfileInt("N", "c", 5, file), 5);
    EXPECT_EQ(PLATFORM::GetPrivateProfileInt("N", "d", 5, file), 0);
    EXPECT_EQ(PLATFORM::GetPrivateProfileInt("N", "e", 5, file), 2147483647);
    EXPECT_EQ(PLATFORM::GetPrivateProfileInt("N", "missing", 5, file), 5);
}

TEST(Profile, SectionAndKeyLists) {
    TempDir dir("profile");
    std::string file = dir.write("l.ini", "x=0\r\n[One]\r\na=1\r\n; c\r\nB=2\r\n[two]\r\n[ONE]\r\nb=3\r\nc=4\r\n");
    // Section names come back once each, in file order and in their first spelling. Keys of every
    // section with a matching name are joined, so "one" lists a, B and c. x sits before any
    // section and belongs to none.
    EXPECT_EQ(PLATFORM::GetPrivateProfileSectionNames(file), (std::vector<std::string>{"One", "two"}));
    EXPECT_EQ(PLATFORM::GetPrivateProfileKeys("one", file), (std::vector<std::string>{"a", "B", "c"}));
    EXPECT_TRUE(PLATFORM::GetPrivateProfileKeys("two", file).empty());
    EXPECT_TRUE(PLATFORM::GetPrivateProfileSectionNames(dir.file("none.ini")).empty());
}

TEST(Profile, WriteNeedsTheFolderAndKeepsTheFileMode) {
    TempDir dir("profile");
    // A missing folder is not created, so the write fails and no part of the path appears.
    EXPECT_FALSE(PLATFORM::WritePrivateProfileString("A", "k", "v", dir.file("no/such/x.ini")));
    EXPECT_FALSE(PLATFORM::FileExists(dir.file("no")));

    std::string file = dir.write("m.ini", "[A]\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The rewrite keeps the existing file's 0640 mode.
    ASSERT_TRUE(PLATFORM::WritePrivateProfileString("A", "k", "v", file));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Writes go through a temporary file and a rename: a reader running alongside many writes must see
// either the old or the new file, never a part of one.
TEST(Profile, ReaderNeverSeesAHalfWrittenFile) {
    TempDir dir("profile");
    std::string file = dir.file("busy.ini");
    const size_t width = 20000;
    // Two keys let the reader spot a cut-short file: a truncated copy would shorten data or lose
    // end.
    ASSERT_TRUE(PLATFORM::WritePrivateProfileString("S", "data", std::string(width, 'a').c_str(), file));
    ASSERT_TRUE(PLATFORM::WritePrivateProfileString("S", "end", "1", file));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            std::string data = PLATFORM::GetPrivateProfileString("S", "data", "", file);
            std::string end = PLATFORM::GetPrivateProfileString("S", "end", "", file);
            // A whole value is width copies of one letter, so mixed letters or another length mean
            // the reader saw parts of two writes.
            bool whole = data.size() == width && data.find_first_not_of(data[0]) == std::string::npos;
            if (!whole || end != "1") ++bad;
            ++reads;
        }
    });
    // 300 rewrites cycle through the letters, each of 20000 bytes, giving the reader many chances
    // to catch a partial file. The writes may end before the reader has run much, so the loop
    // after them waits for at least 10 reads before stopping it.
    for (int i = 0; i < 300; ++i) {
        std::string value(width, char('a' + i % 26));
        ASSERT_TRUE(PLATFORM::WritePrivateProfileString("S", "data", value.c_str(), file));
    }
    while (reads.load() < 10) std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
}

TEST(Profile, ConcurrentWritersOfOneProcessLoseNothing) {
    TempDir dir("profile");
    std::string file = dir.file("many.ini");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&file, t] {
            for (int i = 0; i < 25; ++i) {
                std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
                // Every thread writes distinct keys into one file. All 4 times 25 = 100 keys must
                // survive, so no write may be based on a file that misses another thread's
                // finished write.
                PLATFORM::WritePrivateProfileString("S", key.c_str(), "1", file);
            }
        });
    }
    for (auto& w : writers) w.join();
    EXPECT_EQ(PLATFORM::GetPrivateProfileKeys("S", file).size(), 100u);
}

}  // namespace

// A profile file that is not a regular file, or far too large, reads as missing and is not
// rewritten; each form is tried in a child with a time limit, so a FIFO without a writer or
// /dev/zero cannot hang the test.
TEST(Profile, FilesThatAreNotRegularOrTooLargeReadAsMissingWithoutWaiting) {
    TempDir dir("profile");
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero.ini").c_str()), 0);
    const std::string huge = dir.write("huge.ini", "[A]\r\nk=v\r\n");
    ASSERT_EQ(::truncate(huge.c_str(), 1ll << 30), 0);  // sparse: no disk space taken
    const std::string plain = dir.write("plain.ini", "[A]\r\nk=v\r\n");
    const struct {
        const char* name;
        std::string file;
        bool write;          // try a write too (never on /dev/zero itself)
        const char* result;  // value|section names|write result
    } cases[] = {
        {"regular file", plain, true, "v|A|written"},
        {"FIFO without a writer", dir.file("fifo.ini"), true, "DEF||refused, Invalid argument"},
        {"/dev/zero", "/dev/zero", false, "DEF||"},
        {"a link to /dev/zero", dir.file("zero.ini"), true, "DEF||refused, Invalid argument"},
        {"1 GiB", huge, true, "DEF||refused, File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = c.file;
        const bool write = c.write;
        // The lambda's returned text is compared as out.output. When the child does not end in
        // time, its output is reported as a failure instead.
        const PLATFORMTEST::ChildOutcome out = PLATFORMTEST::RunInChild(
            [&file, write] {
                std::string result = PLATFORM::GetPrivateProfileString("A", "k", "DEF", file) + "|";
                for (const std::string& name : PLATFORM::GetPrivateProfileSectionNames(file)) result += name;
                result += "|";
                if (write) {
                    // errno is reset so the appended reason comes from this write: Invalid
                    // argument for the FIFO and the link, File too large for the 1 GiB file.
                    errno = 0;
                    const bool ok = PLATFORM::WritePrivateProfileString("A", "k", "w", file);
                    result += ok ? "written" : std::string("refused, ") + std::strerror(errno);
                }
                return result;
            },
            std::chrono::seconds(20));
        if (!out.ended) {
            ADD_FAILURE() << out.output;
            continue;
        }
        EXPECT_EQ(out.output, c.result);
    }
    // The FIFO, the link and the large file must still be what they were, so the refused writes
    // replaced nothing. The regular file holds the written w.
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(dir.file("zero.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(huge.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1ll << 30);
    EXPECT_EQ(dir.read("plain.ini"), "[A]\r\nk=w\r\n");
}
