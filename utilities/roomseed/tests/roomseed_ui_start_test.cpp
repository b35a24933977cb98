// The program from the build: it starts its services, logs its banner and keeps running with its
// window up until it is stopped.
#include "testsupport/hotel_testbed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

TEST(RoomseedProgram, StartsLogsItsBannerAndRunsUntilStopped)
{
    TESTSUPPORT::HotelTestbed bed;  // the program reads this bed's registry file through the environment
    bed.data().write("DATABASE/guestgen.sdb", "names");

    char program[] = ROOMSEED_EXE;
    char* argv[] = {program, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);

    const std::string trace = bed.traceWith("Built on ");
    EXPECT_TRUE(std::regex_search(trace, std::regex("Built on [A-Z][a-z]{2} [ 0-9]\\d \\d{4} Version: 8\\.0\\.26")))
        << trace;

    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 10 && done == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        done = waitpid(pid, &status, WNOHANG);
    }
    EXPECT_EQ(done, 0) << "roomseed ended during start-up, status " << status;
    if (done == 0) {
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
}
