#include "testsupport/minimongod_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/profile.h"
#include "platform/settings.h"
#include "testsupport/registry_fixture.h"

extern char** environ;

namespace TESTSUPPORT {

namespace {

// A connection made within one second counts as answering; any Poco exception, refused or timed
// out, counts as not.
bool Answers(uint16_t port) {
    try {
        Poco::Net::StreamSocket s;
        s.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

}  // namespace

// CORVEL_MINIMONGOD_EXE, when defined at build time, wins over the path under CORVEL_BINARY_DIR.
std::string MiniMongod::executable() {
#ifdef CORVEL_MINIMONGOD_EXE
    return CORVEL_MINIMONGOD_EXE;
#else
    return std::string(CORVEL_BINARY_DIR) + "/tools/minimongod/minimongod";
#endif
}

MiniMongod::MiniMongod() : MiniMongod(Options()) {}

MiniMongod::MiniMongod(const Options& options) : dir_("minimongod") {
    start(options);
    if (options.pointRegistry) pointDefaultRegistry();
}

MiniMongod::~MiniMongod() {
    stop(SIGTERM);
}

std::string MiniMongod::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string MiniMongod::uri() const {
    return "mongodb://" + address() + "/?directConnection=true&serverSelectionTimeoutMS=5000&connectTimeoutMS=5000";
}

std::string MiniMongod::output() const { return dir_.read("output.log"); }

void MiniMongod::start(const Options& options) {
    // Port 0 lets the server pick one; the chosen port is read back from its output further down.
    std::vector<std::string> args = {executable(), "--bind", "127.0.0.1", "--port", "0"};
    for (const auto& f : options.fixtures) {
        args.push_back("--load");
        args.push_back(f);
    }
    if (!options.dbpath.empty()) {
        args.push_back("--dbpath");
        args.push_back(options.dbpath);
    }
    if (options.logRequests) args.push_back("--log-requests");
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until posix_spawn has
    // returned.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::string log = dir_.file("output.log");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The dup2 comes after the open, so standard error takes the log file just opened as
    // descriptor 1.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The server must not inherit the test's sockets: a peer's listening socket held open by
    // the server would keep accepting after the test closed it.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    // The child starts with default signal handling and an empty mask, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself instead of setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::to_string(rc));
    pid_ = pid;

    const std::string marker = "listening on 127.0.0.1:";
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        std::string out = output();
        size_t at = out.find(marker);
        if (at != std::string::npos) {
            size_t eol = out.find('\n', at);
            if (eol != std::string::npos) {
                port_ = static_cast<uint16_t>(std::atoi(out.c_str() + at + marker.size()));
                if (port_ != 0 && Answers(port_)) return;
            }
        }
        // When the child has already exited, running has stored its status in status_, which the
        // message shows with the log.
        if (!running()) throw std::runtime_error("minimongod exited at start (status " + std::to_string(status_) + "): " + out);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string out = output();
    // The destructor does not run when the constructor throws, so the child is killed here before
    // the exception.
    stop(SIGKILL);
    throw std::runtime_error("minimongod did not come up within 10 seconds: " + out);
}

void MiniMongod::pointDefaultRegistry() {
    const char* file = std::getenv("CORVEL_REGISTRY");
    // With CORVEL_REGISTRY unset or empty, a TempRegistry is made and kept in ownRegistry_, so its
    // file stays named for as long as this object lives.
    if (!file || !*file) {
        ownRegistry_ = std::make_unique<TempRegistry>();
        pointRegistry(*ownRegistry_);
        return;
    }
    if (!PLATFORM::WritePrivateProfileString("Stand-in", "MongoDB", address().c_str(), file))
        throw std::runtime_error(std::string("cannot write [Stand-in] MongoDB to ") + file);
    PLATFORM::ReloadSettings();
}

void MiniMongod::pointRegistry(TempRegistry& registry) const { registry.setStandIn("MongoDB", address()); }

bool MiniMongod::running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    // The exit code, or 128 + the signal number; for example, SIGTERM (15) gives 143. A waitpid
    // error leaves status_ as it was but still clears pid_.
    if (r == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    pid_ = -1;
    return false;
}

// Polls running every 5 ms for up to 10 seconds after the signal, then sends SIGKILL and waits
// blocking. Once pid_ is cleared it only returns status_, which is -1 if the child was never
// reaped.
int MiniMongod::stop(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            if (::waitpid(pid_, &st, 0) == pid_) status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            pid_ = -1;
        }
        return status_;
    }
    return status_;
}

}  // namespace TESTSUPPORT
