#pragma once
// Runs a piece of a test in a forked child with a time limit and a memory limit, so a call that
// blocks (a FIFO without a writer) or reads without end (/dev/zero) fails the test instead of
// hanging it, ending it, or taking the machine's memory.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <fstream>
#include <functional>
#include <string>

namespace PLATFORMTEST {

// Resident memory of a process in bytes; 0 when it cannot be read.
inline unsigned long long ResidentBytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * (unsigned long long)::sysconf(_SC_PAGESIZE);
}

struct ChildOutcome {
    bool ended = false;   // exited (by itself, with status 0) within the limit
    std::string output;   // what fn returned, or why it failed
};

// The child is killed when it does not end within the limit or holds more than maxResident bytes.
inline ChildOutcome RunInChild(const std::function<std::string()>& fn, std::chrono::milliseconds limit,
                               unsigned long long maxResident = 1ull << 30) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0) {
        outcome.output = "pipe failed";
        return outcome;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        outcome.output = "fork failed";
        return outcome;
    }
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        int code = 0;
        try {
            text = fn();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
            code = 3;
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += (size_t)n;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool eof = false;
    std::string why = "did not end within the limit: ";
    while (!eof) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (ResidentBytes(pid) > maxResident) {
            why = "held more than " + std::to_string(maxResident) + " bytes: ";
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, left.count() < 20 ? (int)left.count() : 20) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) eof = true;
        else outcome.output.append(buf, (size_t)n);
    }
    ::close(fds[0]);
    int status = 0;
    if (!eof) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        outcome.output = why + outcome.output;
        return outcome;
    }
    // The output ended: the child is exiting.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!outcome.ended)
        outcome.output = "ended badly (status " + std::to_string(status) + "): " + outcome.output;
    return outcome;
}

}  // namespace PLATFORMTEST
