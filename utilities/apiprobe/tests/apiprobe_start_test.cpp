// The program starts from the build and keeps running with its window up (offscreen).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

TEST(ApiprobeProgram, StartsAndRunsUntilStopped)
{
    char program[] = APIPROBE_EXE;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);

    // Still running after a while: it got through start-up and waits in its event loop.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 15 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = waitpid(pid, &status, WNOHANG);
    }
    EXPECT_EQ(done, 0) << "apiprobe ended during start-up, status " << status;
    if (done == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
}
