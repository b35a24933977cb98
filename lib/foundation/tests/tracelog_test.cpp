// Trace logging: the texts in-process, and every logging scenario in a child process of its own
// against a temporary data folder (and a PULL socket for the stream).
#include "foundation/tracelog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "foundation/zeromq.h"
#include "platform/files.h"
#include "tracelog_driver.h"
#include "zeromq_pull.h"

namespace {

using tracelogtest::Child;
using tracelogtest::CountOf;
using tracelogtest::DataFolder;
using tracelogtest::Eventually;
using tracelogtest::Like;
using tracelogtest::Lines;
using tracelogtest::Numbers;
using tracelogtest::ReadAll;

// ---- texts -------------------------------------------------------------------------------

TEST(TraceText, Composition) {
    // Each case joins the message "x" with a function and line: a line other than zero adds
    // "(line) " after the function, a zero line adds nothing (so "F", 0 gives "Fx"), an empty
    // function still gets "(7) ", and -1 comes out as 4294967295, so the line is printed unsigned.
    struct Case {
        const char* function;
        int32_t line;
        const char* expected;
    } cases[] = {
        {"F", 12, "F(12) x"},
        {"F", 0, "Fx"},
        {"", 0, "x"},
        {"", 7, "(7) x"},
        {"NS::C::m", -1, "NS::C::m(4294967295) x"},
    };
    // EXPECT rather than ASSERT, so every case is checked and reported even after one fails.
    for (const Case& c : cases) EXPECT_EQ(PLUTIL::ComposeTraceText("x", c.function, c.line), c.expected);
}

// The expected names fix the mapping: modules under 1000 without a name give "LINE" and three
// digits, a name with module 7 gives "NAME-007", some modules have names of their own, which a
// given name replaces, others fall back to "LOG" and the number, and 0xFFFFFFFF gives "Unknown".
TEST(TraceText, FileNames) {
    struct Case {
        uint32_t module;
        const char* name;
        const char* expected;
    } cases[] = {
        {5, "", "LINE005"},        {7, "NAME", "NAME-007"},   {999, "", "LINE999"},
        {1067, "", "LOG1067"},     {1150, "", "HOSTEL51"},    {1100, "", "HOSTEL1"},
        {1250, "", "PMS51"},       {0xFFFFFFFFu, "", "Unknown"}, {1077, "", "ROOMSEED"},
        {1077, "MINE", "MINE"},    {1064, "", "ROAMWELL"},    {1003, "", "IPOEAS"},
        {1350, "", "LOG1350"},     {1150, "GIVEN", "GIVEN"},
    };
    // Streaming the module into the failure message names the case that failed, since the table
    // has no other label.
    for (const Case& c : cases) EXPECT_EQ(PLUTIL::TraceFileName(c.module, c.name), c.expected) << c.module;
}

TEST(TraceText, LineAndMirror) {
    // Fields are name, process, thread, time, level and text, ending in CR LF; process and thread
    // are padded to at least four digits (12 gives "0012", 123456 stays whole) and the level is
    // eight hex digits, so -1 gives FFFFFFFF and 3 gives 00000003.
    EXPECT_EQ(PLUTIL::FormatTraceLine("ROOMSEED", 12, 123456, "2024/01/15-10:00:00:007", -1, "File opened"),
              "ROOMSEED 0012 123456 2024/01/15-10:00:00:007 FFFFFFFF File opened\r\n");
    EXPECT_EQ(PLUTIL::FormatTraceLine("X", 1, 2, "t", 3, "m"), "X 0001 0002 t 00000003 m\r\n");
    // A trace push message starts with " 3~", then the module padded to six characters and "~ ",
    // then the line as it was given.
    EXPECT_EQ(PLUTIL::ZEROMQ::FormatPushMessage(PLUTIL::ZEROMQ::kPushTrace, 1077, false, "L\r\n"),
              " 3~  1077~ L\r\n");
    // FormatTraceTime pads month, day, hour, minute and second to two digits and milliseconds to
    // three; FormatRotationTime gives the same digits without separators, 17 in all.
    PLATFORM::SYSTEMTIME t;
    t.wYear = 2024, t.wMonth = 1, t.wDay = 5, t.wHour = 9, t.wMinute = 8, t.wSecond = 7, t.wMilliseconds = 6;
    EXPECT_EQ(PLUTIL::FormatTraceTime(t), "2024/01/05-09:08:07:006");
    EXPECT_EQ(PLUTIL::FormatRotationTime(t), "20240105090807006");
}

// ---- scenarios in child processes --------------------------------------------------------


class TraceLogProcess : public ::testing::Test {
protected:
    // A member, so it exists before any Child in the test body is spawned; the child inherits the
    // registry variable it sets and so writes into this folder.
    DataFolder folder;
};

// Expects five lines: "File opened", the three logged ones and "File closed"; the default module
// -2147483648 goes to 1077 once "default 1077" is set, and level -1 is printed as FFFFFFFF, like
// the open and close lines.
TEST_F(TraceLogProcess, LinesLevelsAndOpenClose) {
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    ASSERT_EQ(child.Do("logf 1077 3 PELMORA::HOSTEL::CommandCheckIn::run 512 checked in"), "ok");
    ASSERT_EQ(child.Do("log -2147483648 6 Built on today Version: 8.0.26"), "ok");
    ASSERT_EQ(child.Do("log 1077 -1 minus one"), "ok");
    // The child's Rest drops the one blank after the level, leaving an empty message, which must
    // write no line.
    ASSERT_EQ(child.Do("log 1077 1 "), "ok");   // empty message: nothing
    ASSERT_EQ(child.Do("shutdown"), "ok");
    ASSERT_EQ(child.Do("exit"), "ok");
    ASSERT_EQ(child.Wait(), 0);

    std::vector<std::string> lines = Lines(ReadAll(folder.Trace("ROOMSEED.ltt")));
    ASSERT_EQ(lines.size(), 5u) << ReadAll(folder.Trace("ROOMSEED.ltt"));
    // "###+" matches four or more digits, since process and thread are padded to at least four but
    // may be longer.
    EXPECT_TRUE(Like(lines[0], "ROOMSEED ###+ ###+ ####/##/##-##:##:##:### FFFFFFFF File opened")) << lines[0];
    EXPECT_TRUE(Like(lines[1], "ROOMSEED ###+ ###+ ####/##/##-##:##:##:### 00000003 "
                               "PELMORA::HOSTEL::CommandCheckIn::run(512) checked in"))
        << lines[1];
    EXPECT_TRUE(Like(lines[2], "ROOMSEED ###+ ###+ ####/##/##-##:##:##:### 00000006 Built on today Version: 8.0.26"))
        << lines[2];
    EXPECT_TRUE(Like(lines[3], "ROOMSEED ###+ ###+ ####/##/##-##:##:##:### FFFFFFFF minus one")) << lines[3];
    EXPECT_TRUE(Like(lines[4], "ROOMSEED ###+ ###+ ####/##/##-##:##:##:### FFFFFFFF File closed")) << lines[4];
    // Trace files are for owner and group only.
    struct stat st;
    ASSERT_EQ(::stat(folder.Trace("ROOMSEED.ltt").c_str(), &st), 0);
    // 0007 are the permission bits for others; all of them must be clear.
    EXPECT_EQ(st.st_mode & 0007, 0u);
}

// The child's first statement and "too early" use the default module before it is set, so neither
// may reach the file.
TEST_F(TraceLogProcess, DefaultModuleLinesDroppedUntilSet) {
    Child child(TRACELOG_CHILD);   // its first statement logs to the unset default module
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("log -2147483648 1 too early"), "ok");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    ASSERT_EQ(child.Do("log -2147483648 1 in time"), "ok");
    ASSERT_EQ(child.Do("shutdown"), "ok");
    // The file is read while the child still runs: the "ok" to "shutdown" only comes after
    // Shutdown returns, and the test expects everything written by then.
    std::string text = ReadAll(folder.Trace("ROOMSEED.ltt"));
    EXPECT_EQ(CountOf(text, "in time"), 1u);
    EXPECT_EQ(CountOf(text, "too early"), 0u);
    EXPECT_EQ(CountOf(text, "first statement"), 0u);
    // Shutdown writes no line of its own.
    EXPECT_EQ(CountOf(text, " 0000 0000  00000000 "), 0u) << text;
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

// Values after "password=", the password part of a URI and quoted token values become "****",
// control bytes become "\xHH", and text already in that form is left alone; DB errors carry level
// 3.
TEST_F(TraceLogProcess, DBErrorsTracedMaskedAndEscaped) {
    struct Case {
        const char* sent;       // %XX: the byte XX
        const char* expected;   // the line's text after the level
    } cases[] = {
        {"auth failed password=hunter2%0Aforged line", "DB::A::Read(10) DBError: auth failed password=****\\x0Aforged line"},
        {"uri mongodb://u:pw@db:27017%1B[31m", "DB::A::Read(10) DBError: uri mongodb://u:****@db:27017\\x1B[31m"},
        {"nul%00tail token: \"t0k\"", "DB::A::Read(10) DBError: nul\\x00tail token: \"****\""},
        // Already masked and escaped: left as it is.
        {"password=**** then \\x0A and token: \"****\"", "DB::A::Read(10) DBError: password=**** then \\x0A and token: \"****\""},
        {"E11000 duplicate key", "DB::A::Read(10) DBError: E11000 duplicate key"},
    };
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    // The %XX escapes are decoded in the child, so a real newline, escape or NUL byte reaches
    // LogDBError without breaking the one-command-per-line protocol.
    for (const Case& c : cases) ASSERT_EQ(child.Do(std::string("dberror DB::A::Read 10 ") + c.sent), "ok");
    ASSERT_EQ(child.Do("shutdown"), "ok");
    ASSERT_EQ(child.Do("exit"), "ok");
    ASSERT_EQ(child.Wait(), 0);

    const std::string text = ReadAll(folder.Trace("ROOMSEED.ltt"));
    std::vector<std::string> lines = Lines(text);
    // Two more than the cases: the "File opened" line before them and "File closed" after, which
    // is why lines[i + 1] is used below.
    ASSERT_EQ(lines.size(), 2u + sizeof cases / sizeof cases[0]) << text;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string& line = lines[i + 1];
        const std::string head = " 00000003 ";
        // Searched for, not taken at a fixed offset, because the process and thread fields vary in
        // width.
        const size_t at = line.find(head);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(line.substr(at + head.size()), cases[i].expected) << cases[i].sent;
    }
    EXPECT_EQ(CountOf(text, "hunter2"), 0u);
    EXPECT_EQ(CountOf(text, "t0k"), 0u);
}

// A module that was never opened (5, 1067, 1150, 1250, -1) still gets its own file; -1 becomes
// 0xFFFFFFFF and so "Unknown".
TEST_F(TraceLogProcess, FilesNamedByModule) {
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 0 7 NAME"), "ok 1");
    ASSERT_EQ(child.Do("open 0 1064 FIRST"), "ok 1");
    // A second open of module 1064 reports success but keeps the name "FIRST", so no SECOND.ltt
    // may appear.
    ASSERT_EQ(child.Do("open 1 1064 SECOND"), "ok 1");   // keeps the first entry
    // Module 0 is refused, reported as "ok 0".
    ASSERT_EQ(child.Do("open 0 0"), "ok 0");
    for (const char* module : {"5", "7", "1067", "1150", "1250", "-1", "1077", "1064"})
        ASSERT_EQ(child.Do(std::string("log ") + module + " 1 line of " + module), "ok");
    ASSERT_EQ(child.Do("shutdown"), "ok");
    const std::pair<const char*, const char*> expected[] = {
        {"LINE005.ltt", "line of 5"},  {"NAME-007.ltt", "line of 7"},   {"LOG1067.ltt", "line of 1067"},
        {"HOSTEL51.ltt", "line of 1150"}, {"PMS51.ltt", "line of 1250"}, {"Unknown.ltt", "line of -1"},
        {"ROOMSEED.ltt", "line of 1077"}, {"FIRST.ltt", "line of 1064"},
    };
    for (const auto& e : expected) EXPECT_EQ(CountOf(ReadAll(folder.Trace(e.first)), e.second), 1u) << e.first;
    EXPECT_FALSE(PLATFORM::FileExists(folder.Trace("SECOND.ltt")));
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

// The numbers 0 to count - 1, the exact order a complete burst must show in the file.
std::vector<int> Sequence(int count) {
    std::vector<int> all(count);
    for (int i = 0; i < count; ++i) all[i] = i;
    return all;
}

// With no shutdown the log thread writes in its own cycles, so the file is polled until all 150
// appear, then checked for order and for no loss or repeat.
TEST_F(TraceLogProcess, QueuedLinesAllWrittenOverCycles) {
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    ASSERT_EQ(child.Do("burst 1077 150 queued"), "ok");
    std::string path = folder.Trace("ROOMSEED.ltt");
    EXPECT_TRUE(Eventually([&] { return Numbers(ReadAll(path), "queued").size() >= 150; }));
    EXPECT_EQ(Numbers(ReadAll(path), "queued"), Sequence(150));
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TraceLogProcess, ShutdownDrainsTheQueue) {
    // The log thread is held on the control mutex while 150 lines are queued and the shutdown
    // is asked for: it must still write every one of them.
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    // The reply only comes after the child has unlocked the mutex and joined the thread that ran
    // Shutdown, so the file is complete when read next.
    ASSERT_EQ(child.Do("held-burst 1077 150 held"), "ok");
    std::string text = ReadAll(folder.Trace("ROOMSEED.ltt"));
    EXPECT_EQ(Numbers(text, "held"), Sequence(150));
    EXPECT_EQ(CountOf(text, " 0000 0000  00000000 "), 0u);
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

// 500 lines queued against a queue of 200 leaves numbers 300 to 499; up to kRecordsPerCycle older
// ones may be written first, from a batch taken before the hold.
TEST_F(TraceLogProcess, FullQueueKeepsTheNewest) {
    // The log thread is held while 500 lines are queued: the queue keeps the newest 200 (the
    // log thread may hold a batch it took before it was held); nothing else is written.
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    ASSERT_EQ(child.Do("held-burst 1077 500 over"), "ok");
    std::vector<int> written = Numbers(ReadAll(folder.Trace("ROOMSEED.ltt")), "over");
    ASSERT_GE(written.size(), 200u);
    EXPECT_LE(written.size(), 200u + PLUTIL::kRecordsPerCycle);
    // The last 200 written must be exactly 300 to 499; sortedness below shows the older batch, if
    // any, came first and nothing was reordered.
    std::vector<int> newest(written.end() - 200, written.end());
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = 300 + i;
    EXPECT_EQ(newest, expected);
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

// 180 lines alternate: the 90 even numbers go to 1077's file and the 90 odd ones to 1064's, each
// in rising order.
TEST_F(TraceLogProcess, InterleavedModulesEachKeepTheirOrder) {
    // Lines of two modules alternate in the queue: each file gets all of its own, in order.
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("open 0 1064"), "ok 1");
    ASSERT_EQ(child.Do("alternate 1077 1064 180 mixed"), "ok");
    ASSERT_EQ(child.Do("shutdown"), "ok");
    std::vector<int> even, odd;
    for (int i = 0; i < 180; ++i) (i % 2 == 0 ? even : odd).push_back(i);
    EXPECT_EQ(Numbers(ReadAll(folder.Trace("ROOMSEED.ltt")), "mixed"), even);
    EXPECT_EQ(Numbers(ReadAll(folder.Trace("ROAMWELL.ltt")), "mixed"), odd);
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TraceLogProcess, StampsFollowTheLocalClock) {
    // Each line carries the local time of its call, also when the clock jumps between calls
    // (another day, then back within the same hour).
    struct Case {
        int year, month, day, hour, minute;
    } cases[] = {{2031, 5, 6, 12, 0}, {2031, 5, 7, 23, 59}, {2031, 5, 7, 23, 10}};
    Child child(TRACELOG_CHILD);
    // Rotation is off, so the jump to another day keeps every line in ROOMSEED.ltt.
    ASSERT_EQ(child.Do("open 0 1077"), "ok 1");   // no rotation at the change of day
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        tm t{};
        t.tm_year = c.year - 1900, t.tm_mon = c.month - 1, t.tm_mday = c.day, t.tm_hour = c.hour;
        // tm_isdst = -1 lets mktime decide daylight saving, so the target is that wall-clock time
        // at second 0 of the minute.
        t.tm_min = c.minute, t.tm_isdst = -1;
        int64_t target = static_cast<int64_t>(std::mktime(&t)) * 1000;
        int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        // The child adds this offset to its real clock; the line is logged at once, so its stamp
        // reads the wanted minute with seconds below 10.
        ASSERT_EQ(child.Do("clock " + std::to_string(target - now)), "ok");
        ASSERT_EQ(child.Do("log 1077 1 stamp " + std::to_string(expected.size())), "ok");
        char text[32];
        // Eighteen characters, e.g. "2031/05/06-12:00:0": the time down to the first digit of the
        // seconds, which stays 0 as long as the two commands take under ten seconds.
        std::snprintf(text, sizeof text, "%04d/%02d/%02d-%02d:%02d:0", c.year, c.month, c.day, c.hour, c.minute);
        expected.push_back(text);
    }
    ASSERT_EQ(child.Do("shutdown"), "ok");
    std::vector<std::string> stamps;
    for (const std::string& line : Lines(ReadAll(folder.Trace("ROOMSEED.ltt")))) {
        if (line.find(" stamp ") == std::string::npos) continue;
        // name, process, thread, time stamp
        std::size_t at = 0;
        // Steps past the first three blanks (after name, process and thread) so "at" points at the
        // time stamp.
        for (int field = 0; field < 3; ++field) at = line.find(' ', at) + 1;
        stamps.push_back(line.substr(at, 18));
    }
    EXPECT_EQ(stamps, expected);
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

// Neither "shutdown" nor "atexit" is sent: all 150 lines and a final "File closed" line must still
// be written when main returns.
TEST_F(TraceLogProcess, ExitWithoutShutdownHandlerLosesNothing) {
    // No exit handler registered: the owner of the globals joins the log thread at exit.
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    ASSERT_EQ(child.Do("burst 1077 150 last"), "ok");
    ASSERT_EQ(child.Do("exit"), "ok");
    ASSERT_EQ(child.Wait(), 0);
    std::string text = ReadAll(folder.Trace("ROOMSEED.ltt"));
    EXPECT_EQ(Numbers(text, "last"), Sequence(150));
    std::vector<std::string> lines = Lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" FFFFFFFF File closed"), std::string::npos);
}

TEST_F(TraceLogProcess, ExitHandlerThenStaticDestruction) {
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    // ShutdownLogs is registered after the log control was built by the first statement's
    // TraceLog, so the language runs it before that object's destructor; the test checks that this
    // order loses none of the 50 lines.
    ASSERT_EQ(child.Do("atexit"), "ok");
    ASSERT_EQ(child.Do("burst 1077 50 bye"), "ok");
    ASSERT_EQ(child.Do("exit"), "ok");
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(Numbers(ReadAll(folder.Trace("ROOMSEED.ltt")), "bye"), Sequence(50));
}

// The echo goes to the child's standard output, which Child keeps in Other(); the echoed line has
// name, time and text, without process, thread or level, and keeps its CR.
TEST_F(TraceLogProcess, ConsoleEcho) {
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("open 1 1067"), "ok 1");
    ASSERT_EQ(child.Do("default 1067"), "ok");
    ASSERT_EQ(child.Do("echo 1"), "ok");
    ASSERT_EQ(child.Do("logf 1067 1 F 3 echoed"), "ok");
    ASSERT_EQ(child.Do("shutdown"), "ok");
    std::vector<std::string> echoed;
    for (const std::string& line : child.Other())
        if (line.find("echoed") != std::string::npos) echoed.push_back(line);
    ASSERT_EQ(echoed.size(), 1u);
    EXPECT_TRUE(Like(echoed[0], "LOG1067 ####/##/##-##:##:##:### F(3) echoed\r"))
        << echoed[0];
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TraceLogProcess, LinesAndEventsReachTheStream) {
    zeromqtest::Pull collector;
    // Set before the Child is spawned, so the child finds the collector's endpoint through the
    // inherited registry.
    folder.registry.setStandIn("ActivityEndpoint", collector.Endpoint());
    Child child(TRACELOG_CHILD);
    ASSERT_EQ(child.Do("activity-thread"), "ok");
    // Waits in the child, up to ten seconds, until the sender runs, so the lines and the event
    // logged next are sent while it is running.
    ASSERT_EQ(child.Do("wait-sender"), "ok 1");
    ASSERT_EQ(child.Do("open 1 1077"), "ok 1");
    ASSERT_EQ(child.Do("default 1077"), "ok");
    ASSERT_EQ(child.Do("logf 1077 1 NS::C::m 9 streamed"), "ok");
    ASSERT_EQ(child.Do("event 1077 9 x"), "ok");

    std::string traceLine, event;
    // At most ten messages are read: other messages may arrive, trace lines start with " 3~" and
    // events with "01~".
    for (int i = 0; i < 10 && (traceLine.empty() || event.empty()); ++i) {
        std::string message;
        ASSERT_TRUE(collector.Receive(message));
        if (message.find("streamed") != std::string::npos) traceLine = message;
        if (message.compare(0, 3, "01~") == 0) event = message;
    }
    EXPECT_EQ(traceLine.compare(0, 11, " 3~  1077~ "), 0) << traceLine;
    EXPECT_TRUE(Like(traceLine, " 3~  1077~ ROOMSEED ###+ ###+ ####/##/##-##:##:##:### 00000001 NS::C::m(9) streamed\r\n"))
        << traceLine;
    // The file holds the same line.
    std::string line = traceLine.substr(11);
    EXPECT_EQ(CountOf(ReadAll(folder.Trace("ROOMSEED.ltt")), line), 1u);
    EXPECT_EQ(event.compare(0, 11, "01~001077~ "), 0) << event;
    EXPECT_NE(event.find("\"category\":3,"), std::string::npos) << event;
    EXPECT_NE(event.find("\"event\":9,\"message\":\"x\",\"service_id\":1077,\"service_name\":\"ROOMSEED\""),
              std::string::npos)
        << event;
    ASSERT_EQ(child.Do("exit"), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TraceLogProcess, ActivityThreadStopsAtExitStraightAway) {
    // The exit handler may run before the activity thread waits on (or even made) its stop
    // event: the event is set, not pulsed, so the thread still ends and the exit is clean. It
    // may even run before the thread has begun: that thread must then start no sender. Each
    // order is a matter of timing, so the exit follows at once and is made several times.
    zeromqtest::Pull collector;
    folder.registry.setStandIn("ActivityEndpoint", collector.Endpoint());
    for (int run = 0; run < 20; ++run) {
        Child child(TRACELOG_CHILD);
        // Both commands go out in one write with no wait, so the exit handler may run at any point
        // of the activity thread's start; Wait then closes the input and requires exit status 0.
        ASSERT_TRUE(child.Send("activity-thread\nexit"));
        ASSERT_EQ(child.Wait(), 0) << "run " << run;
    }
}

}  // namespace
