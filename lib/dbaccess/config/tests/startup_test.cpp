// A program on the start-up values starts, logs and exits cleanly with no database running.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "testsupport/ports.h"
#include "testsupport/registry_fixture.h"

// Runs the start-up probe as a child process with its database and activity endpoints aimed at
// unused local ports. It then checks the exit status, the printed hostel result and the trace log
// lines. environ is handed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

// Runs the program with standard output into a file; its exit status, or -1 after 60 s.
int RunProgram(const std::string& program, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is opened on the output file, replacing the child's standard output; an
    // existing file is truncated.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // -2 marks a failed spawn, kept apart from -1 for a timeout.
    if (rc != 0) return -2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // Polls without blocking every 20 ms; a child still running after 60 s is killed and reaped
    // before returning.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A child ended by a signal reports 128 plus the signal number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StartupTest, RunsLogsAndExitsWithoutADatabase) {
    TESTSUPPORT::TempRegistry registry;
    const std::string data = registry.dir().path();
    registry.setDataLocation(data);
    registry.setInstallLocation(data);
    // Nothing listens on these ports.
    registry.setStandIn("MongoDB", "127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    registry.setStandIn("ActivityEndpoint", "tcp://127.0.0.1:" + std::to_string(TESTSUPPORT::FreeTcpPort()));
    // The probe's trace file goes under TRACELOGS and is read back below as LOG1067.ltt, after its
    // module 1067.
    ASSERT_TRUE(PLATFORM::CreateDirectories(data + "\\TRACELOGS"));

    const std::string output = data + "/out.txt";
    ASSERT_EQ(RunProgram(CONFIG_STARTUP_PROBE, output), 0);
    std::string printed, trace;
    ASSERT_TRUE(PLATFORM::ReadFile(output, printed));
    // The hostel read result printed by the probe must be -50 with no database reachable.
    EXPECT_EQ(printed, "hostel -50\n");
    ASSERT_TRUE(PLATFORM::ReadFile(data + "/TRACELOGS/LOG1067.ltt", trace));
    EXPECT_NE(trace.find(") Started: database corvel at 127.0.0.1:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("DBACCESS::PLHostel::Read("), std::string::npos) << trace;
    EXPECT_NE(trace.find("DBError: Could not connect to database"), std::string::npos) << trace;
    EXPECT_NE(trace.find("hostel -50 action 0 did '' languages 0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Stopping"), std::string::npos) << trace;
}

}  // namespace
