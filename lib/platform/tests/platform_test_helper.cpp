// Small program the platform tests spawn to watch what a signal or a terminal does to a process.
//   ctrl-unhandled   a routine that does not handle Ctrl-C: the process ends by SIGINT
//   ctrl-ignored     Ctrl-C ignored through a null routine: the process lives on (exit 7)
//   sigterm          a routine is registered, SIGTERM still ends the process
//   readkey          prints what ReadKeyNoEcho returns
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace {

bool NotHandled(uint32_t) { return false; }
bool Handled(uint32_t) { return true; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    PLATFORM::IgnoreSigpipe();
    const char* mode = argv[1];
    if (std::strcmp(mode, "ctrl-unhandled") == 0) {
        PLATFORM::SetConsoleCtrlHandler(NotHandled, true);
        ::raise(SIGINT);
        PLATFORM::Sleep(10000);
        return 0;
    }
    if (std::strcmp(mode, "ctrl-ignored") == 0) {
        PLATFORM::SetConsoleCtrlHandler(nullptr, true);
        ::raise(SIGINT);
        PLATFORM::Sleep(300);
        return 7;
    }
    if (std::strcmp(mode, "sigterm") == 0) {
        PLATFORM::SetConsoleCtrlHandler(Handled, true);
        ::raise(SIGTERM);
        PLATFORM::Sleep(10000);
        return 0;
    }
    if (std::strcmp(mode, "readkey") == 0) {
        std::printf("%d\n", PLATFORM::ReadKeyNoEcho());
        return 0;
    }
    return 2;
}
