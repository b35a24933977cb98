/*
 * Exercises the file layer, which accepts paths written with backslashes and drive letters and
 * maps them onto native POSIX paths. NativePath drops a leading letter-and-colon drive and turns
 * backslashes into slashes, and JoinPath joins with a backslash. Most calls below are handed such
 * joined paths, so each test relies on that mapping before it touches the disk. Each test works in
 * its own TempDir and checks both the results and what remains on disk afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/tempdir.h"

namespace {

using TESTSUPPORT::TempDir;

TEST(Paths, NativePathMapping) {
    const struct {
        const char* windows;
        const char* native;
    } cases[] = {
        {"C:\\vs", "/vs"},
        {"C:\\vs\\DATABASE\\guestgen.sdb", "/vs/DATABASE/guestgen.sdb"},
        {"d:\\Data", "/Data"},
        {"/srv/corvel/vs\\DATABASE", "/srv/corvel/vs/DATABASE"},
        {"/srv/corvel/vs", "/srv/corvel/vs"},
        {"C:relative\\x", "relative/x"},
        {"TEMPLATES\\guest.mbx.json", "TEMPLATES/guest.mbx.json"},
        {"\\vs\\TEMP", "/vs/TEMP"},
        {"1:\\x", "1:/x"},
        {"C:", ""},
        {"", ""},
        {"x\\C:\\y", "x/C:/y"},
    };
    // Only a letter followed by a colon at the very start counts as a drive: "1:\x" and the inner
    // "C:" of "x\C:\y" stay. A bare "C:" maps to an empty path, and "C:relative\x" becomes
    // relative.
    for (const auto& c : cases) EXPECT_EQ(PLATFORM::NativePath(c.windows), c.native) << c.windows;
}

TEST(Paths, PlainComponents) {
    const struct {
        std::string text;
        bool plain;
    } cases[] = {
        {"101", true},
        {"guest.mbx.json", true},
        {"M\xc3\xbcller and Sons", true},
        {"...", true},
        {"1:2", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"..\\x", false},
        {"/", false},
        {"\\", false},
        {"a\nb", false},
        {"a\tb", false},
        {"a\rb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"C:", false},
        {"c:x", false},
    };
    // A plain component is one nonempty name that can neither climb nor split a path. "." and ".."
    // are refused but "..." passes. Any slash or backslash is refused, as are control bytes such
    // as tab, CR, LF, NUL and 0x7f, and a letter-colon drive prefix. "1:2" and bytes above 0x7f
    // pass.
    for (const auto& c : cases) EXPECT_EQ(PLATFORM::IsPlainComponent(c.text), c.plain) << '"' << c.text << '"';
}

TEST(Paths, JoinPath) {
    // JoinPath keeps exactly one backslash between the parts. It trims a trailing separator of the
    // first part, even a slash as in "/srv/vs/", and a leading one of the second. When the first
    // part is empty it returns the second alone.
    EXPECT_EQ(PLATFORM::JoinPath("C:\\vs", "DATABASE"), "C:\\vs\\DATABASE");
    EXPECT_EQ(PLATFORM::JoinPath("C:\\vs\\", "\\DATABASE"), "C:\\vs\\DATABASE");
    EXPECT_EQ(PLATFORM::JoinPath("/srv/vs/", "TEMP"), "/srv/vs\\TEMP");
    EXPECT_EQ(PLATFORM::JoinPath("", "TEMP"), "TEMP");
    EXPECT_EQ(PLATFORM::NativePath(PLATFORM::JoinPath("/srv/vs", "TEMP")), "/srv/vs/TEMP");
}

// Reduces entries to their names so a whole listing, order included, can be checked in one
// expectation.
std::vector<std::string> Names(const std::vector<PLATFORM::FindEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

TEST(Files, FindFilesMatchesWithoutCaseAndSorts) {
    TempDir dir("find");
    for (const char* name : {"b.LTT", "A.ltt", "c.txt", "a2.ltt", "noext", ".hidden.ltt"}) dir.write(name, "xyz");
    ASSERT_EQ(::mkdir(dir.file("D.ltt").c_str(), 0755), 0);
    std::vector<PLATFORM::FindEntry> entries;

    // Matching ignores case in both pattern and name, a leading dot hides nothing, and folders are
    // listed too. Results are sorted by name without case, so ".hidden.ltt" comes before "A.ltt"
    // and "b.LTT" before "D.ltt".
    ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\*.ltt", entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{".hidden.ltt", "A.ltt", "a2.ltt", "b.LTT", "D.ltt"}));
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].size, 3u);
    EXPECT_GT(entries[1].writeTime, 1000000000);
    EXPECT_TRUE(entries[4].isDirectory);

    ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\*.*", entries));
    EXPECT_EQ(entries.size(), 7u) << "*.* lists names without a dot too";
    // Bracket classes also match without case, so [AB] takes a2.ltt. ? matches exactly one
    // character, which leaves a2.ltt out of the next match.
    ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\[AB]*.ltt", entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A.ltt", "a2.ltt", "b.LTT"}));
    ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\?.LtT", entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"A.ltt", "b.LTT", "D.ltt"}));
    ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\nothing*", entries));
    EXPECT_TRUE(entries.empty());

    // A missing folder is a failure, unlike a pattern that matches nothing; the output is empty in
    // both situations.
    EXPECT_FALSE(PLATFORM::FindFiles(dir.path() + "\\missing\\*", entries));
    EXPECT_TRUE(entries.empty());
}

TEST(Files, SharedAppendFromTwoHandles) {
    TempDir dir("files");
    std::string path = dir.file("log.ltt");
    FILE* a = PLATFORM::OpenShared(path, "a", 0640);
    FILE* b = PLATFORM::OpenShared(path, "a", 0640);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each handle is flushed before the other writes. The lines can then land in write order only
    // if every write goes to the current end of the file, not to the handle's own offset.
    std::fputs("one\n", a);
    std::fflush(a);
    std::fputs("two\n", b);
    std::fflush(b);
    std::fputs("three\n", a);
    std::fclose(a);
    std::fclose(b);
    EXPECT_EQ(dir.read("log.ltt"), "one\ntwo\nthree\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Opening gives nullptr for a path in a missing folder and for an unknown mode string.
    EXPECT_EQ(PLATFORM::OpenShared(dir.file("no/such/x"), "a"), nullptr);
    EXPECT_EQ(PLATFORM::OpenShared(path, "q"), nullptr);
}

TEST(Files, CopyKeepsContentModeAndModificationTime) {
    TempDir dir("files");
    std::string src = dir.write("src.dat", std::string(200000, 'x') + "end");
    ASSERT_EQ(::chmod(src.c_str(), 0604), 0);
    // Nanoseconds are set on the modification time so the checks below prove the copy keeps
    // sub-second precision, not just whole seconds. The first entry is the access time.
    timespec times[2] = {{978307200, 0}, {978307200, 123456789}};  // 2001-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);

    ASSERT_TRUE(PLATFORM::CopyFile(src, dir.file("copy.dat")));
    EXPECT_EQ(dir.read("copy.dat"), dir.read("src.dat"));
    struct stat st;
    ASSERT_EQ(::stat(dir.file("copy.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mode & 0777, 0604u);

    // Refusing an existing target leaves it as it was; replacing overwrites it.
    dir.write("other.dat", "keep");
    EXPECT_FALSE(PLATFORM::CopyFile(src, dir.file("other.dat"), true));
    EXPECT_EQ(dir.read("other.dat"), "keep");
    EXPECT_TRUE(PLATFORM::CopyFile(src, dir.file("new.dat"), true));
    EXPECT_TRUE(PLATFORM::CopyFile(src, dir.file("other.dat"), false));
    // Overwriting replaced the 4-byte "keep" with the full source, 200000 + 3 bytes.
    EXPECT_EQ(PLATFORM::FileSize(dir.file("other.dat")), 200003);

    EXPECT_FALSE(PLATFORM::CopyFile(dir.file("missing"), dir.file("x")));
    // A folder as source also fails. The listing then shows that the failed copies left behind
    // neither a target nor any temporary file.
    EXPECT_FALSE(PLATFORM::CopyFile(dir.path(), dir.file("x")));
    std::vector<PLATFORM::FindEntry> entries;
    ASSERT_TRUE(PLATFORM::FindFiles(dir.path() + "\\*", entries));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"copy.dat", "new.dat", "other.dat", "src.dat"}))
        << "no temporary file may stay behind";
}

TEST(Files, FoldersDeleteMoveSizeAndAtomicWrite) {
    TempDir dir("files");
    std::string nested = dir.path() + "\\a\\b\\c";
    // CreateDirectory makes only the last level, so it fails while a and b are missing.
    // CreateDirectories makes every level and still succeeds when they exist.
    EXPECT_FALSE(PLATFORM::CreateDirectory(nested));
    EXPECT_TRUE(PLATFORM::CreateDirectories(nested));
    EXPECT_TRUE(PLATFORM::DirectoryExists(nested));
    EXPECT_TRUE(PLATFORM::CreateDirectories(nested)) << "existing folders are fine";
    // An existing folder also counts as success for CreateDirectory.
    EXPECT_TRUE(PLATFORM::CreateDirectory(dir.path() + "\\a"));

    ASSERT_TRUE(PLATFORM::WriteFileAtomic(nested + "\\f.txt", "hello"));
    EXPECT_TRUE(PLATFORM::FileExists(nested + "\\f.txt"));
    EXPECT_FALSE(PLATFORM::DirectoryExists(nested + "\\f.txt"));
    EXPECT_EQ(PLATFORM::FileSize(nested + "\\f.txt"), 5);
    // FileSize gives -1 for a missing file rather than 0.
    EXPECT_EQ(PLATFORM::FileSize(nested + "\\none"), -1);
    EXPECT_FALSE(PLATFORM::CreateDirectory(nested + "\\f.txt")) << "a file is in the way";
    EXPECT_FALSE(PLATFORM::CreateDirectories(nested + "\\f.txt\\sub"));

    ASSERT_TRUE(PLATFORM::WriteFileAtomic(nested + "\\f.txt", "replaced"));
    std::string content;
    ASSERT_TRUE(PLATFORM::ReadFile(nested + "\\f.txt", content));
    EXPECT_EQ(content, "replaced");
    EXPECT_FALSE(PLATFORM::ReadFile(nested + "\\none", content));
    // WriteFileAtomic does not create missing folders on its own.
    EXPECT_FALSE(PLATFORM::WriteFileAtomic(dir.path() + "\\missing\\f.txt", "x"));

    ASSERT_TRUE(PLATFORM::MoveFile(nested + "\\f.txt", dir.path() + "\\g.txt"));
    EXPECT_FALSE(PLATFORM::FileExists(nested + "\\f.txt"));
    EXPECT_EQ(dir.read("g.txt"), "replaced");
    EXPECT_TRUE(PLATFORM::DeleteFile(dir.path() + "\\g.txt"));
    // A second delete fails, so the result tells whether something was actually removed.
    EXPECT_FALSE(PLATFORM::DeleteFile(dir.path() + "\\g.txt"));
    EXPECT_FALSE(PLATFORM::DeleteFile(nested)) << "a folder is not deleted as a file";
}

TEST(Files, CurrentDirectoryIsNative) {
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    // CurrentDirectory must equal getcwd's text exactly.
    EXPECT_EQ(PLATFORM::CurrentDirectory(), buf);
}

}  // namespace
