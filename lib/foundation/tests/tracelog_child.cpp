// A small program driven over standard input by the logging tests: one process per scenario,
// since the log control exists once per process. Each command line gets one reply line
// ("ok ..." or "error ...") on standard output.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/activity.h"
#include "foundation/tracelog.h"
#include "foundation/zeromq.h"
#include "platform/wintime.h"

namespace {

int64_t RealMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t> g_clockOffset{0};

void Reply(const std::string& text) {
    std::cout << text << std::endl;
}

std::string Rest(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
}

std::string Decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

int main() {
    // Logging works from the first statement: nothing is set up yet.
    TraceLog(PLUTIL::kDefaultModule, 1, "first statement");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "open") {
            int rotate = 0;
            long long module = 0;
            in >> rotate >> module;
            std::string name = Rest(in);
            bool ok = PLUTIL::Logs().OpenLog(rotate != 0, static_cast<uint32_t>(module), name);
            Reply(ok ? "ok 1" : "ok 0");
        } else if (command == "default") {
            int32_t module = 0;
            in >> module;
            PLUTIL::LogsControl::SetDefaultModule(module);
            Reply("ok");
        } else if (command == "atexit") {
            std::atexit(PLUTIL::ShutdownLogs);
            Reply("ok");
        } else if (command == "log") {
            // log <module> <level> <text>
            long long module = 0;
            int32_t level = 0;
            in >> module >> level;
            TraceLog(static_cast<int32_t>(module), level, Rest(in));
            Reply("ok");
        } else if (command == "logf") {
            // logf <module> <level> <function> <line> <text>
            long long module = 0;
            int32_t level = 0, sourceLine = 0;
            std::string function;
            in >> module >> level >> function >> sourceLine;
            TraceLog(static_cast<int32_t>(module), level, Rest(in), function, sourceLine);
            Reply("ok");
        } else if (command == "dberror") {
            // dberror <function> <line> <text>; %XX in the text stands for the byte XX.
            std::string function;
            int32_t sourceLine = 0;
            in >> function >> sourceLine;
            LogDBError(function, sourceLine, Decoded(Rest(in)));
            Reply("ok");
        } else if (command == "burst") {
            // burst <module> <count> <prefix>: count lines "<prefix> <n>"
            long long module = 0;
            int count = 0;
            in >> module >> count;
            std::string prefix = Rest(in);
            for (int i = 0; i < count; ++i)
                TraceLogF(static_cast<int32_t>(module), 1, "%s %d", prefix.c_str(), i);
            Reply("ok");
        } else if (command == "alternate") {
            // alternate <module> <module> <count> <prefix>: lines "<prefix> <n>", even n to the
            // first module, odd n to the second
            long long first = 0, second = 0;
            int count = 0;
            in >> first >> second >> count;
            std::string prefix = Rest(in);
            for (int i = 0; i < count; ++i)
                TraceLogF(static_cast<int32_t>(i % 2 == 0 ? first : second), 1, "%s %d", prefix.c_str(), i);
            Reply("ok");
        } else if (command == "paced") {
            // paced <module> <count> <micros> <prefix>: lines with a pause between them
            long long module = 0;
            int count = 0, micros = 0;
            in >> module >> count >> micros;
            std::string prefix = Rest(in);
            for (int i = 0; i < count; ++i) {
                TraceLogF(static_cast<int32_t>(module), 1, "%s %d", prefix.c_str(), i);
                std::this_thread::sleep_for(std::chrono::microseconds(micros));
            }
            Reply("ok");
        } else if (command == "held-burst") {
            // held-burst <module> <count> <prefix>: the log thread is kept waiting on the control
            // mutex while the lines are queued and the shutdown is requested.
            long long module = 0;
            int count = 0;
            in >> module >> count;
            std::string prefix = Rest(in);
            PLUTIL::LogsControl& logs = PLUTIL::Logs();
            logs.ControlMutex().Lock();
            for (int i = 0; i < count; ++i)
                TraceLogF(static_cast<int32_t>(module), 1, "%s %d", prefix.c_str(), i);
            std::thread stopper([&logs] { logs.Shutdown(); });
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            logs.ControlMutex().Unlock();
            stopper.join();
            Reply("ok");
        } else if (command == "echo") {
            int on = 0;
            in >> on;
            PLUTIL::Logs().SetConsoleEcho(on != 0);
            Reply("ok");
        } else if (command == "clock") {
            // clock <offset ms>: the local clock runs that far ahead of the real one
            long long offset = 0;
            in >> offset;
            g_clockOffset.store(offset);
            PLATFORM::SetTestClock([] { return RealMillis() + g_clockOffset.load(); });
            Reply("ok");
        } else if (command == "shutdown") {
            PLUTIL::Logs().Shutdown();
            Reply("ok");
        } else if (command == "activity-thread") {
            std::thread(PLUTIL::ActivityThread).detach();
            std::atexit(PLUTIL::ActivityThreadExit);
            Reply("ok");
        } else if (command == "wait-sender") {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!PLUTIL::ActivityBase::SenderRunning() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            Reply(PLUTIL::ActivityBase::SenderRunning() ? "ok 1" : "ok 0");
        } else if (command == "event") {
            // event <service> <code> <text>
            int32_t service = 0, code = 0;
            in >> service >> code;
            PLUTIL::ActivityEvent event(service, code, Rest(in));
            Reply("ok");
        } else if (command == "sleep") {
            int ms = 0;
            in >> ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            Reply("ok");
        } else if (command == "exit") {
            Reply("ok");
            return 0;
        } else {
            Reply("error unknown command " + command);
        }
    }
    return 0;
}
