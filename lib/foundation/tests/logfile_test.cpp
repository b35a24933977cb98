// Trace files: rotation by size and by day, the archive, files of other modules, and a second
// process writing during a rotation. Each scenario runs tracelog_child processes against a
// temporary data folder; sizes are reached with sparse files.
#include "foundation/logfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <dirent.h>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tracelog_driver.h"

namespace {

using tracelogtest::Child;
using tracelogtest::CountOf;
using tracelogtest::DataFolder;
using tracelogtest::Eventually;
using tracelogtest::Like;
using tracelogtest::Lines;
using tracelogtest::Numbers;
using tracelogtest::ReadAll;

// Names in the folder that match the pattern (see tracelogtest::Like).
std::vector<std::string> List(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            if (Like(entry->d_name, pattern)) names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int64_t SizeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A size rotation is over once the live file has been truncated and opened again (the opened
// line comes after the old copies were deleted).
bool Reopened(const std::string& live) {
    return SizeOf(live) < 1000 && ReadAll(live).find(" FFFFFFFF File opened") != std::string::npos;
}

const char kCopyOfRoomseed[] = "ROOMSEED-#################.ltt";

class LogFileRotation : public ::testing::Test {
protected:
    // A child with module 1077 open for rotation, its live file written once.
    void StartOwner(Child& child, const std::string& module = "1077") {
        ASSERT_EQ(child.Do("open 1 " + module), "ok 1");
        ASSERT_EQ(child.Do("default " + module), "ok");
        ASSERT_EQ(child.Do("log " + module + " 1 started"), "ok");
    }

    // Makes the log thread run at least one more cycle start: a line to another module's file
    // is written, then a second one (the cycle between them begins with the rotation checks).
    void Cycle(Child& child) {
        for (int i = 0; i < 2; ++i) {
            std::string text = "tick " + std::to_string(++ticks_);
            ASSERT_EQ(child.Do("log 1064 1 " + text), "ok");
            ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(folder.Trace("ROAMWELL.ltt")), text) == 1; }));
        }
    }

    DataFolder folder;
    int ticks_ = 0;
};

TEST_F(LogFileRotation, SizeLimitBoundary) {
    Child child(TRACELOG_CHILD);
    StartOwner(child);
    std::string live = folder.Trace("ROOMSEED.ltt");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "started") == 1; }));

    ASSERT_EQ(::truncate(live.c_str(), 49999999), 0);
    Cycle(child);
    EXPECT_TRUE(List(folder.traces, kCopyOfRoomseed).empty());
    EXPECT_EQ(SizeOf(live), 49999999);

    ASSERT_EQ(::truncate(live.c_str(), 50000000), 0);
    Cycle(child);
    ASSERT_TRUE(Eventually([&] { return Reopened(live); }));
    ASSERT_EQ(List(folder.traces, kCopyOfRoomseed).size(), 1u);
    std::string copy = folder.Trace(List(folder.traces, kCopyOfRoomseed)[0]);
    EXPECT_EQ(SizeOf(copy), 50000000);
    // The live file starts again with its opened line.
    std::vector<std::string> lines = Lines(ReadAll(live));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find(" FFFFFFFF File opened"), std::string::npos);
    EXPECT_LT(SizeOf(live), 1000);

    // A file opened without the rotate flag never rotates, whatever its size.
    std::string other = folder.Trace("ROAMWELL.ltt");
    ASSERT_EQ(::truncate(other.c_str(), 60000000), 0);
    Cycle(child);
    EXPECT_TRUE(List(folder.traces, "ROAMWELL-~").empty());
    EXPECT_GT(SizeOf(other), 60000000);
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(LogFileRotation, FiveSizeRotationsKeepLiveAndThreeNewest) {
    Child child(TRACELOG_CHILD);
    StartOwner(child);
    std::string live = folder.Trace("ROOMSEED.ltt");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "started") == 1; }));
    std::set<std::string> made;
    for (int rotation = 1; rotation <= 5; ++rotation) {
        ASSERT_EQ(::truncate(live.c_str(), 50000000), 0);
        Cycle(child);
        ASSERT_TRUE(Eventually([&] { return Reopened(live); })) << "rotation " << rotation;
        for (const std::string& name : List(folder.traces, kCopyOfRoomseed)) made.insert(name);
        // Each period has its own open time, so each copy its own name.
        EXPECT_EQ(made.size(), static_cast<size_t>(rotation));
    }
    std::vector<std::string> kept = List(folder.traces, kCopyOfRoomseed);
    std::vector<std::string> newest(std::prev(made.end(), 3), made.end());
    EXPECT_EQ(kept, newest);
    EXPECT_TRUE(PLATFORM::FileExists(live));
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

// The open time of the live file's period, from its opened line, as in a copy's name.
std::string OpenStamp(const std::string& live) {
    std::string text = ReadAll(live);
    std::size_t at = text.find(" FFFFFFFF File opened");
    if (at == std::string::npos || at < 23) return std::string();
    std::string time = text.substr(at - 23, 23);   // YYYY/MM/DD-hh:mm:ss:mmm
    if (!Like(time, "####/##/##-##:##:##:###")) return std::string();
    std::string stamp;
    for (char c : time)
        if (c >= '0' && c <= '9') stamp += c;
    return stamp;
}

TEST_F(LogFileRotation, DayChangeArchivesOwnCopiesOnly) {
    // Files of HOSTEL10 share the prefix of HOSTEL1 (module 1100) and must stay as they are,
    // while an older copy of HOSTEL1's own goes to the archive with the day's copy.
    folder.registry.dir().write("data/TRACELOGS/HOSTEL10.ltt", "other module\r\n");
    folder.registry.dir().write("data/TRACELOGS/HOSTEL10-20200101000000000.ltt", "other copy\r\n");
    folder.registry.dir().write("data/TRACELOGS/HOSTEL1-20200101000000000.ltt", "old own copy\r\n");
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1100"), "ok 1");
    ASSERT_EQ(child.Do("default 1100"), "ok");
    ASSERT_EQ(child.Do("log 1100 1 first day"), "ok");
    std::string live = folder.Trace("HOSTEL1.ltt");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "first day") == 1; }));
    std::string stamp = OpenStamp(live);
    ASSERT_EQ(stamp.size(), 17u);

    ASSERT_EQ(child.Do("clock 86400000"), "ok");
    ASSERT_EQ(child.Do("log 1100 1 end of day"), "ok");
    std::string archive = folder.traces + "/ARCHIVE";
    ASSERT_TRUE(Eventually([&] { return PLATFORM::FileExists(archive + "/HOSTEL1-" + stamp + ".ltt"); }));
    ASSERT_EQ(child.Do("log 1100 1 next day"), "ok");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "next day") == 1; }));
    ASSERT_EQ(child.Do("shutdown"), "ok");

    std::string day = ReadAll(archive + "/HOSTEL1-" + stamp + ".ltt");
    EXPECT_EQ(CountOf(day, "first day"), 1u);
    EXPECT_EQ(ReadAll(archive + "/HOSTEL1-20200101000000000.ltt"), "old own copy\r\n");
    std::string now = ReadAll(live);
    EXPECT_EQ(CountOf(now, "first day"), 0u);
    EXPECT_EQ(Lines(now)[0].find(" FFFFFFFF File opened") != std::string::npos, true);
    EXPECT_EQ(List(folder.traces, "HOSTEL1-~"), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(folder.Trace("HOSTEL10.ltt")), "other module\r\n");
    EXPECT_EQ(ReadAll(folder.Trace("HOSTEL10-20200101000000000.ltt")), "other copy\r\n");
    EXPECT_FALSE(PLATFORM::FileExists(archive + "/HOSTEL10-20200101000000000.ltt"));
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(LogFileRotation, FailedCopyLeavesTheLiveFileWhole) {
    Child child(TRACELOG_CHILD);
    StartOwner(child);
    std::string live = folder.Trace("ROOMSEED.ltt");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "started") == 1; }));
    // A folder where the copy would go: the copy fails.
    std::string stamp = OpenStamp(live);
    ASSERT_EQ(stamp.size(), 17u);
    ASSERT_EQ(::mkdir(folder.Trace("ROOMSEED-" + stamp + ".ltt").c_str(), 0770), 0);

    ASSERT_EQ(child.Do("clock 86400000"), "ok");
    ASSERT_EQ(child.Do("log 1077 1 end of day"), "ok");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "end of day") == 1; }));
    // The next line is handled after the cycle that tried the day rotation.
    Cycle(child);
    ASSERT_EQ(child.Do("log 1077 1 after"), "ok");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "after") == 1; }));
    std::string text = ReadAll(live);
    EXPECT_EQ(CountOf(text, "started"), 1u);
    EXPECT_EQ(CountOf(text, "end of day"), 1u);
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(LogFileRotation, SecondProcessWritingDuringRotationLosesNothing) {
    Child owner(TRACELOG_CHILD);
    StartOwner(owner);
    std::string live = folder.Trace("ROOMSEED.ltt");
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "started") == 1; }));

    // The second process logs under the same module without the rotate flag (as lodgefeed runs
    // roomseed's commands), steadily, while the first one rotates. Its log thread waits while the
    // copy holds the file; its queue keeps the last 200 lines, which at 10 ms a line covers a
    // copy of 2 s on a loaded machine.
    Child writer(TRACELOG_CHILD);
    const int count = 600;
    ASSERT_TRUE(writer.Send("paced 1077 " + std::to_string(count) + " 10000 writer"));
    ASSERT_TRUE(Eventually([&] { return CountOf(ReadAll(live), "writer ") > 50; }));
    ASSERT_EQ(::truncate(live.c_str(), 50000000), 0);
    Cycle(owner);
    ASSERT_TRUE(Eventually([&] { return List(folder.traces, kCopyOfRoomseed).size() == 1; }));
    ASSERT_EQ(writer.Reply(60000), "ok");
    ASSERT_EQ(writer.Do("shutdown"), "ok");
    ASSERT_EQ(owner.Do("shutdown"), "ok");

    std::string all = ReadAll(live);
    for (const std::string& name : List(folder.traces, kCopyOfRoomseed)) all += ReadAll(folder.Trace(name));
    std::vector<int> seen(count, 0);
    for (int n : Numbers(all, "writer"))
        if (n >= 0 && n < count) ++seen[n];
    int missing = 0, doubled = 0;
    for (int n : seen) {
        if (n == 0) ++missing;
        if (n > 1) ++doubled;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(doubled, 0);
    ASSERT_EQ(writer.Do("exit"), "ok");
    ASSERT_EQ(owner.Do("exit"), "ok");
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(owner.Wait(), 0);
}

}  // namespace
