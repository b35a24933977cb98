/*
 * Tests the process layer against real processes and signals. IsServiceRunning is checked with a
 * copy of /bin/sleep under a unique name, a helper program is run in several modes for signals and
 * key reads, and raised signals go to console control routines that run on a separate watcher
 * thread. Spawn starts children through posix_spawn with optional stdin and stdout files.
 * WaitBounded and WaitUntil poll against a deadline, so a hung child or condition fails the test
 * instead of stalling it. The console routine test keeps what it observes in globals guarded by
 * one mutex.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "testsupport/tempdir.h"

extern char** environ;

namespace {

using TESTSUPPORT::TempDir;

// Starts a program with posix_spawn; stdin and stdout may be redirected to files.
pid_t Spawn(const std::vector<std::string>& args, const std::string& in = "", const std::string& out = "") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // argv must end with a null pointer. The pointers borrow from args, which outlives the spawn
    // call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, so any failure is mapped to -1
    // here.
    return rc == 0 ? pid : -1;
}

// Waits for the child at most timeoutMs; kills it when it does not end. Returns the wait status.
int WaitBounded(pid_t pid, int timeoutMs) {
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop polls every 10 ms.
    // After the deadline the child is killed with SIGKILL and reaped by a blocking wait so no
    // zombie is left, and the overrun is recorded as a failure.
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "child " << pid << " did not end in time";
    return status;
}

// Polls pred every 10 ms, returning true as soon as it holds and false once timeoutMs, by default
// 5000, has passed.
template <typename Pred>
bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Process, ServiceRunningFollowsARealProcess) {
    TempDir dir("svc");
    // A name of this test run alone, within the 15 bytes the kernel keeps.
    std::string name = "cvsvc" + std::to_string(::getpid());
    // The spawned process runs from a file carrying the test's unique name, which is the name
    // IsServiceRunning is asked about.
    std::string program = dir.file(name);
    ASSERT_TRUE(PLATFORM::CopyFile("/bin/sleep", program));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);

    EXPECT_FALSE(PLATFORM::IsServiceRunning(name));
    pid_t pid = Spawn({program, "30"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitUntil([&] { return PLATFORM::IsServiceRunning(name); }));
    EXPECT_FALSE(PLATFORM::IsServiceRunning(name.substr(0, name.size() - 1))) << "whole names only";
    EXPECT_FALSE(PLATFORM::IsServiceRunning("CVSVC" + name.substr(5))) << "names keep their case";

    // Stopped counts as not running, continued as running again.
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    EXPECT_TRUE(WaitUntil([&] { return !PLATFORM::IsServiceRunning(name); }));
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_TRUE(WaitUntil([&] { return PLATFORM::IsServiceRunning(name); }));

    // A dead process that has not been reaped yet (a zombie) is not running.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([&] { return !PLATFORM::IsServiceRunning(name); }));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(PLATFORM::IsServiceRunning(name));
    // An empty name matches nothing.
    EXPECT_FALSE(PLATFORM::IsServiceRunning(""));
}

// Shared between the test thread and the thread the routines run on. Every access takes g_mutex,
// and g_cv wakes WaitEvents whenever an event is recorded.
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<uint32_t> g_events;
std::thread::id g_routineThread;

// Records each event and the thread it ran on, then returns true so the event counts as handled.
bool Recorder(uint32_t event) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_events.push_back(event);
    g_routineThread = std::this_thread::get_id();
    g_cv.notify_all();
    return true;
}

// Refuses every event, so each one also reaches Recorder.
bool Declines(uint32_t) { return false; }

// Blocks up to 5 seconds until at least count events are recorded. The predicate form copes with
// spurious wakeups and with events recorded before the wait began.
bool WaitEvents(size_t count) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_cv.wait_for(lock, std::chrono::seconds(5), [&] { return g_events.size() >= count; });
}

TEST(Process, ConsoleHandlerGetsCtrlCAndClose) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_events.clear();
    }
    ASSERT_TRUE(PLATFORM::SetConsoleCtrlHandler(Recorder, true));
    ASSERT_TRUE(PLATFORM::SetConsoleCtrlHandler(Declines, true));  // asked first, passes the event on
    // SIGINT reaches the routines as CTRL_C_EVENT and SIGHUP as CTRL_CLOSE_EVENT, as the check
    // below confirms.
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(WaitEvents(1));
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_TRUE(WaitEvents(2));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EXPECT_EQ(g_events, (std::vector<uint32_t>{PLATFORM::CTRL_C_EVENT, PLATFORM::CTRL_CLOSE_EVENT}));
        EXPECT_NE(g_routineThread, std::this_thread::get_id()) << "the routine runs on the watcher thread";
    }
    EXPECT_TRUE(PLATFORM::SetConsoleCtrlHandler(Declines, false));
    EXPECT_FALSE(PLATFORM::SetConsoleCtrlHandler(Declines, false)) << "already removed";
    // Ctrl-C ignored: nothing reaches the routine, the process lives on.
    ASSERT_TRUE(PLATFORM::SetConsoleCtrlHandler(nullptr, true));
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    // Only the SIGHUP gets through, so the third event must be a close and the count stays at 3.
    ASSERT_TRUE(WaitEvents(3));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        EXPECT_EQ(g_events.back(), PLATFORM::CTRL_CLOSE_EVENT);
        EXPECT_EQ(g_events.size(), 3u);
    }
    // Both registrations are undone so later tests in this process start without them.
    ASSERT_TRUE(PLATFORM::SetConsoleCtrlHandler(nullptr, false));
    EXPECT_TRUE(PLATFORM::SetConsoleCtrlHandler(Recorder, false));
}

TEST(Process, SignalsTheRoutinesDoNotTake) {
    const struct {
        const char* mode;
        bool signaled;
        int value;  // signal or exit code
    } cases[] = {
        {"ctrl-unhandled", true, SIGINT},
        {"sigterm", true, SIGTERM},
        {"ctrl-ignored", false, 7},
    };
    for (const auto& c : cases) {
        // The expected ending of each helper mode is either death by the listed signal or a normal
        // exit with the listed code.
        pid_t pid = Spawn({PLATFORM_TEST_HELPER, c.mode});
        ASSERT_GT(pid, 0);
        // The 10-second bound keeps a mode that never ends from hanging the whole run.
        int status = WaitBounded(pid, 10000);
        if (c.signaled) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.value) << c.mode << " status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.value) << c.mode << " status " << status;
        }
    }
}

TEST(Process, ReadKeyReturnsAtOnceWithoutATerminal) {
    TempDir dir("key");
    std::string in = dir.write("in.txt", "x");
    std::string out = dir.file("out.txt");
    // Stdin comes from a file holding "x" instead of a terminal, so the key read must not wait;
    // the helper prints -1 and exits with 0.
    pid_t pid = Spawn({PLATFORM_TEST_HELPER, "readkey"}, in, out);
    ASSERT_GT(pid, 0);
    int status = WaitBounded(pid, 10000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dir.read("out.txt"), "-1\n");
}

TEST(Process, SmallCalls) {
    EXPECT_EQ(PLATFORM::GetCurrentProcessId(), (uint32_t)::getpid());
    uint32_t mine = PLATFORM::GetCurrentThreadId();
    uint32_t other = 0;
    std::thread([&] { other = PLATFORM::GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, other);
    EXPECT_EQ(mine, (uint32_t)::getpid()) << "the main thread's id is the process id";
    EXPECT_EQ(PLATFORM::SetErrorMode(0x8003), 0u);

    auto start = std::chrono::steady_clock::now();
    PLATFORM::Sleep(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // Without IgnoreSigpipe the write below would kill the process with SIGPIPE instead of failing
    // with EPIPE.
    PLATFORM::IgnoreSigpipe();
    int fds[2];
    // The read end is closed right after the pipe is made, so the write finds no reader.
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(::write(fds[1], "x", 1), -1) << "a write to a closed pipe fails instead of killing";
    EXPECT_EQ(errno, EPIPE);
    ::close(fds[1]);
}

}  // namespace
