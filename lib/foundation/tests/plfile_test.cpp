#include "foundation/files.h"
#include "foundation/plfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel_spawn.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/wintime.h"
#include "testsupport/registry_fixture.h"

using CONFIG::PLFile;
using CONFIG::ToBase36;

namespace {

using Clock = std::chrono::steady_clock;

// The counter values the first n names use: a value that would repeat an earlier name is passed
// over (v % 36 == 26 from 62 on, whose text ends in the padding digit "0").
std::vector<int> HandedOut(int n) {
    std::vector<int> values;
    for (int v = 1; static_cast<int>(values.size()) < n; ++v)
        if (!(v > 26 && v % 36 == 26)) values.push_back(v);
    return values;
}

std::string PaddedName(int value) {
    std::string n = ToBase36(value);
    n.append(8 - n.size(), '0');
    return n;
}

// A data folder, a kernel object folder and a message folder of the test's own.
class PLFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dataDir_ = registry_.dir().file("data");
        ASSERT_EQ(mkdir(dataDir_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((dataDir_ + "/DATABASE").c_str(), 0700), 0);
        registry_.setDataLocation(dataDir_);
        registry_.setStandIn("KernelObjectDir", registry_.dir().file("kobj"));
        msgDir_ = registry_.dir().file("msgs");
        ASSERT_EQ(mkdir(msgDir_.c_str(), 0700), 0);
    }

    std::string CounterFile() const { return dataDir_ + "/DATABASE/filenames.dat"; }
    std::string Counter() const {
        return PLATFORM::GetPrivateProfileString("SYSTEM", "LastUniqueFile", "", CounterFile());
    }
    void SetCounter(int value) {
        ASSERT_TRUE(PLATFORM::WritePrivateProfileString("SYSTEM", "LastUniqueFile",
                                                        std::to_string(value).c_str(), CounterFile()));
    }
    static void Touch(const std::string& path) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << path;
        close(fd);
    }

    TESTSUPPORT::TempRegistry registry_;
    std::string dataDir_, msgDir_;
};

}  // namespace

TEST(PLFileTypes, Base36Digits) {
    struct Case {
        int32_t number;
        const char* text;
    } cases[] = {{0, ""}, {1, "B"}, {25, "Z"}, {26, "0"}, {35, "9"}, {36, "BA"}, {1295, "99"},
                 {1296, "BAA"}, {2147483647, "9SUA9T"}, {-5, ""}};
    for (const Case& c : cases) EXPECT_EQ(ToBase36(c.number), c.text) << c.number;
}

TEST(PLFileTypes, ExtensionsBothWays) {
    struct Case {
        const char* extension;
        int32_t type;
    } fromExt[] = {{".msg", 29}, {"html", 15}, {".DBG.APP", 1}, {"xyz", 0}, {"", 0}, {"..msg", 0},
                   {"Wav", 44}, {"ZIP", 46}};
    for (const Case& c : fromExt) EXPECT_EQ(PLFile::TypeFromExtension(c.extension), c.type) << c.extension;
    EXPECT_EQ(PLFile::ExtensionForType(5, true), "");
    EXPECT_EQ(PLFile::ExtensionForType(29, true), ".MSG");
    EXPECT_EQ(PLFile::ExtensionForType(29, false), "MSG");
    EXPECT_EQ(PLFile::ExtensionForType(1, true), ".DBG.APP");
    EXPECT_EQ(PLFile::ExtensionForType(99, true), "");
    EXPECT_EQ(PLFile::ExtensionForType(-1, true), "");
    for (int32_t t = 0; t <= CONFIG::PLFT_LAST; ++t) {
        std::string ext = PLFile::ExtensionForType(t, true);
        if (!ext.empty()) {
            EXPECT_EQ(PLFile::TypeFromExtension(ext), t) << ext;
        }
    }
}

TEST_F(PLFileTest, FolderOfEachType) {
    registry_.setDataLocation("D:\\Data");
    PLFile file(msgDir_, "");   // any object: the folder does not depend on it
    struct Case {
        int32_t type;
        const char* folder;
        const char* expected;
    } cases[] = {
        {13, "", "D:\\Data\\VMUSER\\GREETINGS"}, {99, "C:\\x", "C:\\x\\TEMP"},
        {7, "", "D:\\Data"},                      {24, "C:\\x", "C:\\x"},
        {6, "", "D:\\Data\\TEMPLATES"},           {41, "", "D:\\Data\\TEMPLATES"},
        {23, "", "D:\\Data\\TRACELOGS"},          {29, "", "D:\\Data\\VMUSER\\MESSAGES"},
        {45, "", "D:\\Data\\VMUSER\\MESSAGES"},   {30, "", "D:\\Data\\VMUSER\\NOTIFICATIONS"},
        {31, "", "D:\\Data\\VMSYSTEM\\PBXTEMPLATE"}, {38, "", "D:\\Data\\SCHEDEVENTS"},
        {0, "", "D:\\Data\\TEMP"},
    };
    for (const Case& c : cases) EXPECT_EQ(file.FolderForType(c.type, c.folder), c.expected) << c.type;
}

TEST_F(PLFileTest, CounterNamesAndTheCounterFile) {
    ASSERT_NE(access(CounterFile().c_str(), F_OK), 0);
    EXPECT_EQ(PLFile::UniqueName(""), "B0000000");
    EXPECT_EQ(Counter(), "1");
    std::string text;
    ASSERT_TRUE(PLATFORM::ReadFile(CounterFile(), text));
    EXPECT_NE(text.find("[SYSTEM]"), std::string::npos) << text;
    EXPECT_EQ(PLFile::UniqueName(""), "C0000000");

    SetCounter(34);
    EXPECT_EQ(PLFile::UniqueName(""), "90000000");
    EXPECT_EQ(PLFile::UniqueName(""), "BA000000");
    EXPECT_EQ(PLFile::UniqueName("XYZ"), "XYZBB000");   // the prefix, then cut at 8
    EXPECT_EQ(Counter(), "37");

    // 62 would be "B0" and repeat the first name: it is passed over.
    SetCounter(61);
    EXPECT_EQ(PLFile::UniqueName(""), "B1000000");
    EXPECT_EQ(Counter(), "63");
    SetCounter(25);
    EXPECT_EQ(PLFile::UniqueName(""), "00000000");   // 26 repeats no earlier name

    SetCounter(2147483647);
    EXPECT_EQ(PLFile::UniqueName(""), "B0000000");   // starts again rather than overflowing
}

TEST_F(PLFileTest, CounterFileIsReplacedNeverRewrittenInPlace) {
    PLFile::UniqueName("");
    struct stat before, after;
    ASSERT_EQ(stat(CounterFile().c_str(), &before), 0);
    // Another name keeps the old file open: it must still hold the old counter.
    int fd = open(CounterFile().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PLFile::UniqueName("");
    ASSERT_EQ(stat(CounterFile().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    char buf[256] = {};
    ASSERT_GT(read(fd, buf, sizeof(buf) - 1), 0);
    close(fd);
    EXPECT_NE(std::strstr(buf, "LastUniqueFile=1"), nullptr) << buf;
    EXPECT_EQ(Counter(), "2");
}

TEST_F(PLFileTest, MissingCounterFolderHandsOutTheSameNameAgain) {
    ASSERT_EQ(rmdir((dataDir_ + "/DATABASE").c_str()), 0);
    EXPECT_EQ(PLFile::UniqueName(""), "B0000000");
    EXPECT_EQ(PLFile::UniqueName(""), "B0000000");
}

TEST_F(PLFileTest, NamesAreUniqueAcrossThreadsAndProcesses) {
    constexpr int kThreads = 4, kEach = 40, kOther = 60;
    KERNELTEST::HelperProcess other(PLFILE_TEST_HELPER, {std::to_string(kOther)});
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                std::string n = PLFile::UniqueName("");
                std::lock_guard<std::mutex> l(lock);
                names.push_back(n);
            }
        });
    for (auto& t : threads) t.join();
    for (;;) {
        std::string line = other.ReadLine(30000);
        if (line == "done") break;
        ASSERT_EQ(line.size(), 8u) << line;
        names.push_back(line);
    }
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    EXPECT_EQ(Counter(), std::to_string(HandedOut(kThreads * kEach + kOther).back()));
}

TEST_F(PLFileTest, NameFromTheTimeWhileAnotherProcessHoldsTheCounter) {
    KERNELTEST::HelperProcess holder(KERNEL_TEST_HELPER);
    ASSERT_EQ(holder.Ask("create-mutex Global\\UNIQUEFILENAME"), "Created 1");
    ASSERT_EQ(holder.Ask("wait 0"), "waiting");
    ASSERT_EQ(holder.ReadLine(), "0");
    // 1 January, 10:05:07 UTC: day 0 (nothing), K, F, H, then the process's fallback counter.
    PLATFORM::SetTestClock([] { return int64_t(1735725907000); });
    auto start = Clock::now();
    std::string first = PLFile::UniqueName("");
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::string second = PLFile::UniqueName("");
    PLATFORM::SetTestClock(nullptr);
    EXPECT_GE(waited, 990);
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first.substr(0, 3), "KFH");
    // Consecutive fallback counters; the first fallback of a process is 1 ("KFHB0000").
    std::string counter = first.substr(3);
    counter.erase(counter.find_last_not_of('0') + 1);
    int value = 0;
    for (char c : counter) value = value * 36 + (c >= 'A' && c <= 'Z' ? c - 'A' : c - '0' + 26);
    ASSERT_GE(value, 1);
    std::string next = "KFH" + ToBase36(value + 1);
    next.append(8 - next.size(), '0');
    EXPECT_EQ(second, next);
    EXPECT_NE(access(CounterFile().c_str(), F_OK), 0);   // the counter was not touched

    EXPECT_EQ(holder.Ask("release-mutex"), "1");
    EXPECT_EQ(PLFile::UniqueName(""), "B0000000");
}

TEST_F(PLFileTest, MessagePathSkipsTakenNames) {
    PLFile plain(msgDir_, "W");
    EXPECT_EQ(plain.Path(), msgDir_ + "\\WB0000000.MSG");
    EXPECT_EQ(plain.Type(), 29);
    EXPECT_EQ(plain.GetExtension(), ".MSG");
    PLFile slash(msgDir_ + "\\", "W");
    EXPECT_EQ(slash.Path(), msgDir_ + "\\WC0000000.MSG");   // no doubled backslash

    Touch(msgDir_ + "/WD0000000.MSG");
    ASSERT_EQ(mkdir((msgDir_ + "/WE0000000.MSG").c_str(), 0700), 0);
    PLFile skipped(msgDir_, "W");
    EXPECT_EQ(skipped.Path(), msgDir_ + "\\WF0000000.MSG");
    EXPECT_EQ(Counter(), "5");
}

TEST_F(PLFileTest, DeleteOnDestroyRemovesOnlyARegularFile) {
    std::string kept, removed;
    {
        PLFile a(msgDir_, "");
        PLFile b(msgDir_, "");
        kept = PLATFORM::NativePath(a.Path());
        removed = PLATFORM::NativePath(b.Path());
        Touch(kept);
        Touch(removed);
        b.SetDeleteOnDestroy(true);
    }
    EXPECT_EQ(access(kept.c_str(), F_OK), 0);
    EXPECT_NE(access(removed.c_str(), F_OK), 0);
    {
        PLFile c(msgDir_, "");
        ASSERT_EQ(mkdir(PLATFORM::NativePath(c.Path()).c_str(), 0700), 0);
        c.SetDeleteOnDestroy(true);
        removed = PLATFORM::NativePath(c.Path());
    }
    EXPECT_EQ(access(removed.c_str(), F_OK), 0);
}

TEST_F(PLFileTest, NineThousandTakenNamesLeaveNoPath) {
    std::vector<int> values = HandedOut(9000);
    for (int v : values) Touch(msgDir_ + "/" + PaddedName(v) + ".MSG");
    PLFile file(msgDir_, "");
    EXPECT_EQ(file.Path(), "");
    EXPECT_EQ(file.Type(), 0);
    EXPECT_EQ(Counter(), std::to_string(values.back()));
}

TEST_F(PLFileTest, MakeAbsoluteCompletesOnlyRelativePaths) {
    std::string current = PLATFORM::CurrentDirectory();
    for (char& c : current)
        if (c == '/') c = '\\';
    if (current.back() != '\\') current += '\\';
    struct Case {
        const char* path;
        bool completed;
    } cases[] = {{"name.msg", true}, {"sub\\x.msg", true}, {"data/x", true}, {"C:\\x\\y", false},
                 {"ab\\x", false},   {"\\x\\y", false},    {"\\x", false},   {"/srv/corvel/vs\\x", false}};
    for (const Case& c : cases)
        EXPECT_EQ(PLFile::MakeAbsolute(c.path), c.completed ? current + c.path : std::string(c.path)) << c.path;
}

TEST_F(PLFileTest, FindFilesListsFilesOnly) {
    std::string dir = registry_.dir().file("logs");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    Touch(dir + "/b.ltt");
    Touch(dir + "/A.LTT");
    Touch(dir + "/c.txt");
    ASSERT_EQ(mkdir((dir + "/sub.ltt").c_str(), 0700), 0);
    struct timespec times[2] = {{0, UTIME_OMIT}, {2000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/A.LTT").c_str(), times, 0), 0);
    times[1].tv_sec = 1000;
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/b.ltt").c_str(), times, 0), 0);

    PLUTIL::FindFiles found;
    EXPECT_EQ(found.List(dir, "*.ltt"), 2u);
    ASSERT_EQ(found.Files().size(), 2u);
    const PLUTIL::File& a = found.Files()[0];
    EXPECT_EQ(a.name, "A.LTT");
    EXPECT_EQ(a.fullPath, dir + "\\A.LTT");
    EXPECT_EQ(a.type, PLUTIL::File::kFile);
    EXPECT_EQ(found.Files()[1].upperName, "B.LTT");
    EXPECT_EQ(found.Files()[1].upperPath.substr(found.Files()[1].upperPath.size() - 6), "\\B.LTT");
    EXPECT_EQ(a.lastWriteTime, 2000);

    EXPECT_EQ(found.List(dir, "*.ltt"), 4u);   // not emptied first
    auto sorted = found.SortedByWriteTime();
    std::vector<std::string> order;
    for (const auto& [time, file] : sorted) order.push_back(time + " " + file.name);
    EXPECT_EQ(order, (std::vector<std::string>{"1000 b.ltt", "1000 b.ltt", "2000 A.LTT", "2000 A.LTT"}));

    EXPECT_EQ(found.List(dir + "/missing", "*"), 4u);
    found.Clear();
    EXPECT_TRUE(found.Files().empty());
}
