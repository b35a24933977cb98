// minimongod: in-memory stand-in for the MongoDB server the programs and tests talk to.
#include "engine.h"
#include "server.h"
#include "store.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SocketAddress.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Goes to standard output for --help and to standard error before an unknown-argument failure.
const char kUsage[] =
    "usage: minimongod [--bind ADDR] [--port N] [--load FILE]... [--dbpath DIR] [--log-requests]\n"
    "                  [--setParameter cursorTimeoutMillis=N] [--setParameter messageTimeoutMillis=N]\n"
    "                  [--setParameter maxPendingBytes=N]\n"
    "  --bind ADDR      loopback address to listen on (default 127.0.0.1)\n"
    "  --port N         TCP port (default 27017; 0 picks a free one)\n"
    "  --load FILE      Extended JSON fixture: {\"db\": {\"collection\": [documents]}}; a top-level\n"
    "                   array is a collection of the database corvel. Replaces those collections.\n"
    "  --dbpath DIR     keep the store in DIR/minimongod.db (loaded at start, saved when changed)\n"
    "  --log-requests   one line per request on standard error (command, namespace, result)\n"
    "  --setParameter cursorTimeoutMillis=N   idle cursors are closed after N ms\n"
    "  --setParameter messageTimeoutMillis=N  a client that sends nothing for N ms in the middle\n"
    "                   of a message is disconnected (default 30000)\n"
    "  --setParameter maxPendingBytes=N       bytes held for unfinished messages across all\n"
    "                   connections; a connection that would pass it is closed (default 268435456)\n";

// Prints the message with the program prefix and returns code, so main can return Fail(...). main
// uses 2 for bad arguments or setup and 3 for a failed start.
int Fail(int code, const std::string& msg) {
  std::fprintf(stderr, "minimongod: %s\n", msg.c_str());
  return code;
}

// Accepts only a whole base-10 number in [lo, hi]. Empty input, trailing characters, values out of
// range and strtoll overflow (errno set) give false and leave out unchanged.
bool ParseInt(const std::string& s, long long lo, long long hi, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Parses or resolves host with port 0 and checks for a loopback address; a host that cannot be
// parsed counts as not loopback, so startup is refused.
bool IsLoopback(const std::string& host) {
  try {
    Poco::Net::SocketAddress sa(host, 0);
    return sa.host().isLoopback();
  } catch (const Poco::Exception&) {
    return false;
  }
}

// An existing directory is accepted as it is. Otherwise each prefix ending before a '/', then the
// whole path, is created with mode 0700, and EEXIST is tolerated. Searching from pos + 1 skips a
// leading '/', so '/a/b' creates '/a' and then '/a/b'.
bool MakeDir(const std::string& dir, std::string& err) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    err = dir + " is not a directory";
    return false;
  }
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = dir.find('/', pos + 1);
    partial = dir.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      err = "cannot create " + partial + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  minimongod::ServerOptions sopts;
  minimongod::EngineOptions eopts;
  std::vector<std::string> fixtures;
  std::string dbpath;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the next argument as the flag's value; it gives false when the flag is the last
    // argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--bind" || a == "--bind_ip") {
      if (!value(sopts.bind)) return Fail(2, "--bind needs an address");
    } else if (a == "--port") {
      if (!value(v) || !ParseInt(v, 0, 65535, n)) return Fail(2, "--port needs a number from 0 to 65535");
      sopts.port = static_cast<int>(n);
    } else if (a == "--load") {
      if (!value(v)) return Fail(2, "--load needs a file");
      fixtures.push_back(v);
    } else if (a == "--dbpath") {
      if (!value(dbpath) || dbpath.empty()) return Fail(2, "--dbpath needs a folder");
    } else if (a == "--log-requests") {
      sopts.logRequests = true;
    } else if (a == "--setParameter") {
      const std::string cursorKey = "cursorTimeoutMillis=";
      const std::string messageKey = "messageTimeoutMillis=";
      const std::string pendingKey = "maxPendingBytes=";
      // Every key needs a value from 1 to 2^40. v is filled by value() before the first
      // numberAfter call, and n receives the number.
      const auto numberAfter = [&](const std::string& key) {
        return v.compare(0, key.size(), key) == 0 && ParseInt(v.substr(key.size()), 1, 1LL << 40, n);
      };
      if (!value(v)) return Fail(2, "--setParameter needs a value");
      if (numberAfter(cursorKey))
        eopts.cursorTimeout = std::chrono::milliseconds(n);
      else if (numberAfter(messageKey))
        sopts.messageTimeout = std::chrono::milliseconds(n);
      else if (numberAfter(pendingKey))
        sopts.maxPendingBytes = static_cast<size_t>(n);
      else
        return Fail(2, "--setParameter accepts only cursorTimeoutMillis=N, messageTimeoutMillis=N or maxPendingBytes=N");
    } else {
      std::fputs(kUsage, stderr);
      return Fail(2, "unknown argument: " + a);
    }
  }
  // No authentication here: listening is limited to loopback addresses.
  if (!IsLoopback(sopts.bind))
    return Fail(2, "--bind " + sopts.bind + " refused: minimongod has no authentication and listens on loopback only");

  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Blocked before any server thread exists, so SIGINT and SIGTERM stay pending for sigtimedwait
  // below instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread inherits the mask

  minimongod::Engine engine(eopts);
  std::string err;
  // Trailing slashes are trimmed, keeping a lone '/'. The saved store loads before the fixtures,
  // so fixtures replace collections that came from it.
  if (!dbpath.empty()) {
    while (dbpath.size() > 1 && dbpath.back() == '/') dbpath.pop_back();
    if (!MakeDir(dbpath, err)) return Fail(2, "--dbpath: " + err);
    if (!minimongod::LoadStore(engine.store(), dbpath, err)) return Fail(2, "--dbpath: " + err);
  }
  // Fixtures load in command-line order, so a later file's collections replace an earlier file's.
  for (const auto& f : fixtures)
    if (!minimongod::LoadFixture(engine.store(), f, err)) return Fail(2, "bad fixture file: " + err);

  minimongod::Server server(engine, sopts);
  try {
    server.Start();
  } catch (const std::exception& e) {
    return Fail(3, e.what());
  }
  // Port() reports the port actually bound, which differs from sopts.port when 0 asked for a free
  // one. The flush lets a process reading standard output see the line at once.
  std::printf("minimongod: listening on %s:%d\n", sopts.bind.c_str(), server.Port());
  std::fflush(stdout);

  // saved is the generation last written successfully. A failed save leaves it unchanged, so the
  // write is tried again on a later round.
  uint64_t saved = engine.Generation();
  auto lastSave = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    timespec wait{1, 0};
    // Waits at most one second and returns -1 on timeout, so cursor expiry and saving still run
    // about once a second while no signal arrives.
    int sig = sigtimedwait(&stopSignals, nullptr, &wait);
    if (sig == SIGINT || sig == SIGTERM) break;
    engine.ExpireCursors();
    auto now = std::chrono::steady_clock::now();
    if (!dbpath.empty() && now - lastSave >= std::chrono::seconds(2)) {
      uint64_t gen = engine.Generation();
      if (gen != saved) {
        if (minimongod::SaveStore(engine.store(), dbpath, err))
          saved = gen;
        else
          std::fprintf(stderr, "minimongod: %s\n", err.c_str());
      }
      lastSave = now;
    }
  }
  // The final save runs only when the generation changed since the last successful save; its
  // failure is the only case that makes the exit status 1.
  server.Stop();
  if (!dbpath.empty() && engine.Generation() != saved) {
    if (!minimongod::SaveStore(engine.store(), dbpath, err)) {
      std::fprintf(stderr, "minimongod: %s\n", err.c_str());
      status = 1;
    }
  }
  std::printf("minimongod: stopped\n");
  std::fflush(stdout);
  return status;
}
