/*
 * Provides Linux versions of process-related calls: finding a running process by name through
 * /proc, console control handlers mapped onto SIGINT and SIGHUP, sleeping, process and thread ids,
 * and reading one key without echo. For the console handlers, SetConsoleCtrlHandler records
 * routines under the console mutex and starts the watcher once. The signal handler only writes the
 * signal number into a pipe. The watcher thread reads that number, copies the routines and calls
 * them newest first, then falls back to the signal's default action when none handles it.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "internal.h"

namespace PLATFORM {

namespace {

// An empty string gives false, so only a non-empty, all-digit /proc entry (one per process) is
// taken.
bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// A zombie, a dead or a stopped process does not count as running.
bool ProcessAlive(const std::string& procDir) {
    std::string stat;
    if (!detail::ReadWholeFile(procDir + "/stat", stat)) return false;
    size_t paren = stat.rfind(')');  // the name in parentheses may hold anything
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    // The state letter follows ") " in the stat line: for "123 (a b) S 1 ..." paren is the last
    // ')' and state is 'S'.
    char state = stat[paren + 2];
    return state != 'Z' && state != 'X' && state != 'x' && state != 'T';
}

// ---- console control handler ----

struct ConsoleState {
    std::mutex mutex;
    std::vector<ConsoleCtrlRoutine> routines;
    bool ignoreCtrlC = false;
    bool started = false;
};

// Never destroyed: the watcher thread may still run while the process exits.
ConsoleState& Console() {
    static ConsoleState* state = new ConsoleState;
    return *state;
}

// The read end [0] belongs to the watcher thread and the write end [1] to the signal handler; both
// stay -1 until StartWatcher succeeds.
int g_pipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte and restores errno; because the write end is
// non-blocking, a full pipe drops the byte rather than stalling the interrupted thread.
extern "C" void OnConsoleSignal(int sig) {
    int saved = errno;
    unsigned char b = (unsigned char)sig;
    ssize_t n = ::write(g_pipe[1], &b, 1);
    (void)n;
    errno = saved;
}

// What the system does when no routine handles the event: the signal's own default action.
void DefaultAction(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // The watcher thread starts with every signal blocked, so without this the raised signal would
    // stay pending instead of taking its default action.
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

// Loops for the life of the process; a read of zero, or a failure other than EINTR, ends the
// thread.
void Watch() {
    for (;;) {
        unsigned char b;
        ssize_t n = ::read(g_pipe[0], &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        int sig = b;
        // SIGINT maps to CTRL_C_EVENT; SIGHUP, the only other signal installed, maps to
        // CTRL_CLOSE_EVENT.
        uint32_t event = sig == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
        std::vector<ConsoleCtrlRoutine> routines;
        bool ignore = false;
        {
            ConsoleState& c = Console();
            std::lock_guard<std::mutex> lock(c.mutex);
            // Copied under the lock so the routines run without it and may themselves call
            // SetConsoleCtrlHandler without deadlock.
            routines = c.routines;
            ignore = c.ignoreCtrlC && sig == SIGINT;
        }
        if (ignore) continue;
        bool handled = false;
        // The most recently added routine runs first, and the first one to return true stops the
        // walk.
        for (auto it = routines.rbegin(); it != routines.rend() && !handled; ++it) handled = (*it)(event);
        if (!handled) DefaultAction(sig);
    }
}

// Called with the console mutex held.
bool StartWatcher(ConsoleState& c) {
    if (c.started) return true;
    // O_CLOEXEC keeps both ends out of programs started with exec.
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    // The watcher must not take the signals itself, or a blocked read could never be woken by them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    // The new thread inherits the fully blocked mask, and the caller's own mask is restored right
    // after.
    std::thread(Watch).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnConsoleSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets many slow calls interrupted by these signals resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // Set only after the handlers are installed; a failed pipe2 leaves started false, so a later
    // call tries again.
    c.started = true;
    return true;
}

}  // namespace

bool IsServiceRunning(const std::string& name) {
    if (name.empty()) return false;
    // The kernel keeps 15 bytes of a process name.
    std::string wanted = name.size() > 15 ? name.substr(0, 15) : name;
    DIR* proc = ::opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (dirent* d = ::readdir(proc)) {
        if (!AllDigits(d->d_name)) continue;
        std::string dir = std::string("/proc/") + d->d_name;
        std::string comm;
        if (!detail::ReadWholeFile(dir + "/comm", comm)) continue;
        // comm ends with a newline, which would otherwise keep every comparison from matching.
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == wanted && ProcessAlive(dir)) {
            found = true;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// A null routine sets or clears ignoring of Ctrl-C (SIGINT only) and still starts the watcher.
// Adding a routine appends it. Removing drops only the most recent equal entry, so a routine added
// twice needs two removals, and false means it was not registered.
bool SetConsoleCtrlHandler(ConsoleCtrlRoutine routine, bool add) {
    ConsoleState& c = Console();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!routine) {
        c.ignoreCtrlC = add;
        return StartWatcher(c);
    }
    if (add) {
        if (!StartWatcher(c)) return false;
        c.routines.push_back(routine);
        return true;
    }
    for (auto it = c.routines.rbegin(); it != c.routines.rend(); ++it) {
        if (*it == routine) {
            c.routines.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void Sleep(uint32_t milliseconds) {
    // For example, 2500 ms becomes 2 s and 500000000 ns; on EINTR nanosleep stores the remaining
    // time in req, so the loop sleeps only what is left.
    timespec req{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

// Has no effect and always reports 0 as the previous mode.
uint32_t SetErrorMode(uint32_t) { return 0; }

void IgnoreSigpipe() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

uint32_t GetCurrentProcessId() { return (uint32_t)::getpid(); }

// The kernel thread id, which differs per thread, unlike getpid.
uint32_t GetCurrentThreadId() { return (uint32_t)::syscall(SYS_gettid); }

int ReadKeyNoEcho() {
    // Gives -1 when stdin is not a terminal or its settings cannot be read or changed.
    if (!::isatty(STDIN_FILENO)) return -1;
    termios old;
    if (::tcgetattr(STDIN_FILENO, &old) != 0) return -1;
    termios raw = old;
    // Ctrl-C is read as a key (3), so no signal can leave the terminal without echo.
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO | ISIG);
    // VMIN 1 with VTIME 0 makes read block until exactly one byte arrives, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return -1;
    unsigned char c = 0;
    ssize_t n;
    do {
        n = ::read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
    return n == 1 ? c : -1;
}

}  // namespace PLATFORM
