#pragma once
// Drives a tracelog_child process over pipes (spawned, never forked): one command line in, one
// reply line out; other output lines (console echo) are kept. Everything is bounded in time.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/registry_fixture.h"

extern char** environ;

namespace tracelogtest {

class Child {
public:
    explicit Child(const std::string& program) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
        int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + program);
    }

    ~Child() {
        if (toChild_ >= 0) ::close(toChild_);
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Sends one command and returns its reply ("ok ..."); "timeout" when none came in time.
    std::string Do(const std::string& command, int timeoutMs = 20000) {
        if (!Send(command)) return "write failed";
        return Reply(timeoutMs);
    }

    // Sends a command without waiting for its reply.
    bool Send(const std::string& command) {
        std::string text = command + "\n";
        return ::write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next reply line.
    std::string Reply(int timeoutMs = 20000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::string line;
            if (!ReadLine(line, deadline)) return "timeout";
            if (line.compare(0, 2, "ok") == 0 || line.compare(0, 5, "error") == 0) return line;
            other_.push_back(line);
        }
    }

    // Waits for the exit (after "exit" or a closed input); the exit status, or -1 on time-out.
    int Wait(int timeoutMs = 30000) {
        if (toChild_ >= 0) {
            ::close(toChild_);
            toChild_ = -1;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string line;
        while (ReadLine(line, deadline)) other_.push_back(line);
        for (;;) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Output lines that were not replies (console echo), with their CR kept.
    const std::vector<std::string>& Other() const { return other_; }

private:
    bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) return false;
            pollfd p{fromChild_, POLLIN, 0};
            int ready = ::poll(&p, 1, static_cast<int>(left));
            if (ready <= 0) continue;
            char chunk[4096];
            ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool exited_ = false;
    std::string buffer_;
    std::vector<std::string> other_;
};

// A data folder with TRACELOGS and a registry that names it; kernel objects in a folder of
// their own. Children started afterwards inherit CORVEL_REGISTRY.
struct DataFolder {
    TESTSUPPORT::TempRegistry registry;
    std::string data;
    std::string traces;

    DataFolder() {
        data = registry.dir().path() + "/data";
        traces = data + "/TRACELOGS";
        ::mkdir(data.c_str(), 0770);
        ::mkdir(traces.c_str(), 0770);
        std::string kernel = registry.dir().path() + "/kobj";
        registry.setDataLocation(data);
        registry.setStandIn("KernelObjectDir", kernel);
    }

    std::string Trace(const std::string& name) const { return traces + "/" + name; }
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Polls until the condition holds or the time is up.
template <typename Condition>
bool Eventually(Condition done, int timeoutMs = 20000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Pattern match of a whole text: '#' one digit, '+' one or more digits, '~' one or more
// characters other than a blank; every other character stands for itself.
inline bool Like(const std::string& text, const std::string& pattern, std::size_t t = 0, std::size_t p = 0) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (p < pattern.size()) {
        char c = pattern[p];
        if (c == '+' || c == '~') {
            auto fits = [&](char x) { return c == '+' ? digit(x) : x != ' '; };
            std::size_t end = t;
            while (end < text.size() && fits(text[end])) ++end;
            for (std::size_t stop = end; stop > t; --stop)
                if (Like(text, pattern, stop, p + 1)) return true;
            return false;
        }
        if (t >= text.size()) return false;
        if (c == '#' ? !digit(text[t]) : text[t] != c) return false;
        ++t;
        ++p;
    }
    return t == text.size();
}

// The numbers n of every "<prefix> <n>\r\n" in the text, in order.
inline std::vector<int> Numbers(const std::string& text, const std::string& prefix) {
    std::vector<int> numbers;
    std::string head = prefix + " ";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        std::size_t digits = at + head.size(), end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > digits && text.compare(end, 2, "\r\n") == 0) numbers.push_back(std::stoi(text.substr(digits, end - digits)));
    }
    return numbers;
}

inline std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

}  // namespace tracelogtest
