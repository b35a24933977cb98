// Helper process of the kernel-object tests. Reads one command a line from standard input and
// answers one line on standard output, so a test can drive a second holder of an object:
//   create-mutex NAME [new] | open-mutex NAME | create-sem NAME INITIAL MAX [new] | open-sem NAME
//   create-event NAME [new] | open-event NAME      -> "<status> <1 when a handle is held, else 0>"
//   wait MS          -> "waiting", then the wait's result
//   release-mutex    -> "1" or "0"
//   release-sem N    -> "1 <previous count>" or "0"
//   set | reset | pulse | close  -> "1" or "0"
//   exit             -> ends the process at once, closing nothing (a mutex held is abandoned)
#include "platform/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const char* StatusName(PLATFORM::KernelStatus s) {
    using PLATFORM::KernelStatus;
    switch (s) {
        case KernelStatus::Created: return "Created";
        case KernelStatus::Opened: return "Opened";
        case KernelStatus::AlreadyExists: return "AlreadyExists";
        case KernelStatus::NotFound: return "NotFound";
        case KernelStatus::WrongType: return "WrongType";
        case KernelStatus::AccessDenied: return "AccessDenied";
        case KernelStatus::BadDirectory: return "BadDirectory";
        case KernelStatus::Failed: return "Failed";
    }
    return "?";
}

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

}  // namespace

int main() {
    PLATFORM::HANDLE handle = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, name, extra;
        in >> cmd;
        PLATFORM::KernelStatus status = PLATFORM::KernelStatus::Failed;
        auto replace = [&](PLATFORM::HANDLE h) {
            if (handle) PLATFORM::CloseHandle(handle);
            handle = h;
            Say(std::string(StatusName(status)) + (handle ? " 1" : " 0"));
        };
        if (cmd == "create-mutex") {
            in >> name >> extra;
            replace(PLATFORM::CreateMutex(name, false, extra == "new", &status));
        } else if (cmd == "open-mutex") {
            in >> name;
            replace(PLATFORM::OpenMutex(name, &status));
        } else if (cmd == "create-sem") {
            int initial = 0, maximum = 0;
            in >> name >> initial >> maximum >> extra;
            replace(PLATFORM::CreateSemaphore(name, initial, maximum, extra == "new", &status));
        } else if (cmd == "open-sem") {
            in >> name;
            replace(PLATFORM::OpenSemaphore(name, &status));
        } else if (cmd == "create-event") {
            in >> name >> extra;
            replace(PLATFORM::CreateEvent(name, false, extra == "new", &status));
        } else if (cmd == "open-event") {
            in >> name;
            replace(PLATFORM::OpenEvent(name, &status));
        } else if (cmd == "wait") {
            unsigned long ms = 0;
            in >> ms;
            Say("waiting");
            Say(std::to_string(PLATFORM::WaitForSingleObject(handle, static_cast<uint32_t>(ms))));
        } else if (cmd == "release-mutex") {
            Say(PLATFORM::ReleaseMutex(handle) ? "1" : "0");
        } else if (cmd == "release-sem") {
            int count = 0, previous = -1;
            in >> count;
            Say(PLATFORM::ReleaseSemaphore(handle, count, &previous) ? "1 " + std::to_string(previous) : "0");
        } else if (cmd == "set") {
            Say(PLATFORM::SetEvent(handle) ? "1" : "0");
        } else if (cmd == "reset") {
            Say(PLATFORM::ResetEvent(handle) ? "1" : "0");
        } else if (cmd == "pulse") {
            Say(PLATFORM::PulseEvent(handle) ? "1" : "0");
        } else if (cmd == "close") {
            Say(PLATFORM::CloseHandle(handle) ? "1" : "0");
            handle = nullptr;
        } else if (cmd == "exit") {
            std::cout.flush();
            _exit(0);
        } else {
            Say("unknown");
        }
    }
    if (handle) PLATFORM::CloseHandle(handle);
    return 0;
}
