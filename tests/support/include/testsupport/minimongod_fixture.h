#pragma once
// The database stand-in server for one test: starts the built minimongod executable on a free
// loopback port, waits until it answers, and points the [Stand-in] MongoDB setting at it.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace TESTSUPPORT {

class TempRegistry;

class MiniMongod {
public:
    struct Options {
        std::vector<std::string> fixtures;   // --load files (Extended JSON)
        std::string dbpath;                  // --dbpath folder (empty: in memory only)
        bool logRequests = false;            // --log-requests (lines go to output())
        bool pointRegistry = true;           // write [Stand-in] MongoDB into the registry file
        std::vector<std::string> extraArgs;  // anything else for the command line
    };

    // Starts the server; throws std::runtime_error with the server's output when it does not come up
    // within 10 seconds. With pointRegistry, [Stand-in] MongoDB=127.0.0.1:PORT is written into the file
    // named by CORVEL_REGISTRY (a temporary registry of its own when that is not set) and the settings
    // are read again.
    MiniMongod();
    explicit MiniMongod(const Options& options);
    ~MiniMongod();
    MiniMongod(const MiniMongod&) = delete;
    MiniMongod& operator=(const MiniMongod&) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;  // "127.0.0.1:PORT"
    std::string uri() const;      // mongodb://127.0.0.1:PORT/?directConnection=true&...

    // Writes [Stand-in] MongoDB into a registry of the test's own.
    void pointRegistry(TempRegistry& registry) const;

    bool running();
    // Sends the signal and reaps the process (SIGKILL after 10 seconds). Returns the exit code,
    // 128 + signal when it was killed by one (the earlier result when it was already stopped).
    int stop(int signal = 15);
    pid_t pid() const { return pid_; }
    // What the server wrote on standard output and standard error so far.
    std::string output() const;

    // Path of the built executable.
    static std::string executable();

private:
    void start(const Options& options);
    void pointDefaultRegistry();

    TempDir dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    int status_ = -1;
    std::unique_ptr<TempRegistry> ownRegistry_;
};

}  // namespace TESTSUPPORT
