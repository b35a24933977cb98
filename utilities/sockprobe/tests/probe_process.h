#pragma once
// One sockprobe run as a child process: its own registry file (kernel objects and data folder in a
// temporary folder), standard input at end of file, standard output collected by a reader thread.
#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProbeProcess {
public:
    // stateDir holds the kernel object folder and the data folder; processes that share it share
    // the shutdown event. extraEnv is added to the child's environment.
    // With readOutput false the read end of the output pipe is closed at once, so every write of
    // the child fails with a broken pipe. standIn adds values to the [Stand-in] section of its registry.
    ProbeProcess(const std::string& stateDir, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& extraEnv = {}, bool readOutput = true,
                 const std::map<std::string, std::string>& standIn = {});
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    // True once the output holds text (within the time limit).
    // The output without the echoed trace lines ("LOG1067 ... CR LF"): the log thread echoes them
    // whenever it gets to them, so they can fall between any two prints of the program.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    std::string output();
    // Everything, echoed trace lines included.
    std::string rawOutput();
    bool running();
    long pid() const { return static_cast<long>(handle_->id()); }
    // Ctrl-C (SIGINT).
    void interrupt();
    // Any signal (SIGHUP is console close, SIGTERM a plain kill).
    void signal(int number);
    // The exit code, or -1000 when the process did not end within the limit (it is then killed).
    int waitExit(std::chrono::milliseconds limit);

    // Runs to the end and returns the exit code; output is as output() gives it.
    static int Run(const std::string& stateDir, const std::vector<std::string>& args, std::string& output,
                   const std::map<std::string, std::string>& extraEnv = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    std::unique_ptr<Poco::ProcessHandle> handle_;
    Poco::Pipe out_;
    std::thread reader_;
    std::mutex mutex_;
    std::string output_;
    int exitCode_ = -1000;
    bool ended_ = false;
};
