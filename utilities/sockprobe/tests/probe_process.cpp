/*
 * Test helper that launches the sockprobe executable as a child process with its own registry file
 * and captures the child's combined stdout and stderr. A background thread appends pipe output
 * under mutex_ until end of file, and output() returns that text with echoed trace lines removed.
 * running() polls the exit status and caches it in ended_ and exitCode_. waitExit kills the child
 * once its limit passes and records -1000. The destructor kills a child that is still running and
 * joins the reader.
 */
#include "probe_process.h"

#include <Poco/Environment.h>
#include <Poco/File.h>
#include <Poco/PipeStream.h>

#include <fstream>
#include <signal.h>
#include <stdexcept>

namespace {

// Each call writes a new registry-N.ini, with N taken from a counter shared across threads under
// m, so parallel launches in one state directory never share a file. It also creates the data
// directory that DataLocation names.
std::string WriteRegistry(const std::string& stateDir, const std::map<std::string, std::string>& standIn)
{
    static std::mutex m;
    static int counter = 0;
    int n;
    {
        std::lock_guard<std::mutex> lock(m);
        n = ++counter;
    }
    Poco::File(stateDir + "/data").createDirectories();
    const std::string file = stateDir + "/registry-" + std::to_string(n) + ".ini";
    std::ofstream out(file, std::ios::binary);
    out << "[Stand-in]\r\n"
        << "KernelObjectDir=" << stateDir << "/kobj\r\n";
    for (const auto& value : standIn)
        out << value.first << "=" << value.second << "\r\n";
    out
        << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel]\r\n"
        << "DataLocation=" << stateDir << "/data\r\n";
    // A failed write throws, so the constructor stops before launching anything.
    if (!out)
        throw std::runtime_error("cannot write " + file);
    return file;
}

// Removes every complete echoed trace line of sockprobe's module.
std::string WithoutTraceEcho(const std::string& text)
{
    static const std::string kMark = "LOG1067 ";
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = text.find(kMark, pos);
        const std::size_t end = at == std::string::npos ? at : text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        out.append(text, pos, at - pos);
        pos = end + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

ProbeProcess::ProbeProcess(const std::string& stateDir, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& extraEnv, bool readOutput,
                           const std::map<std::string, std::string>& standIn)
{
    Poco::Process::Env env;
    // extraEnv entries are applied after the registry variable, so they can override it.
    env["CORVEL_REGISTRY"] = WriteRegistry(stateDir, standIn);
    for (const auto& e : extraEnv)
        env[e.first] = e.second;
    Poco::Pipe in;
    handle_.reset(new Poco::ProcessHandle(
        Poco::Process::launch(SOCKPROBE_EXE, args, stateDir, &in, &out_, &out_, env)));
    in.close();  // the child reads end of file at once: no terminal, no wait for a key
    // With the parent's write end closed, the child is the only writer left, so the reader reaches
    // end of file once the child exits.
    out_.close(Poco::Pipe::CLOSE_WRITE);
    if (!readOutput) {
        // Without readOutput, no reader thread starts and the output stays empty.
        out_.close(Poco::Pipe::CLOSE_READ);
        return;
    }
    // Reads until readBytes returns 0 or less, appending under mutex_ so that output() can copy
    // the text at the same time.
    reader_ = std::thread([this] {
        char buf[4096];
        for (;;) {
            const int n = out_.readBytes(buf, sizeof buf);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> lock(mutex_);
            output_.append(buf, static_cast<std::size_t>(n));
        }
    });
}

ProbeProcess::~ProbeProcess()
{
    if (running())
        Poco::Process::kill(*handle_);
    waitExit(std::chrono::seconds(10));
    if (reader_.joinable())
        reader_.join();
}

// Polls every 20 ms against the filtered output, so text that appears only inside an echoed trace
// line never matches.
bool ProbeProcess::waitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (output().find(text) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ProbeProcess::output() { return WithoutTraceEcho(rawOutput()); }

std::string ProbeProcess::rawOutput()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

// tryWait returns -1 while the child runs. The first other result is cached, so later calls return
// without polling.
bool ProbeProcess::running()
{
    if (ended_)
        return false;
    const int rc = handle_->tryWait();
    if (rc == -1)
        return true;
    ended_ = true;
    exitCode_ = rc;
    return false;
}

void ProbeProcess::interrupt() { Poco::Process::requestTermination(handle_->id()); }

void ProbeProcess::signal(int number) { ::kill(handle_->id(), number); }

// Returns the child's exit code, or -1000 when the limit ran out and the child was killed and
// reaped. Either way the reader is joined afterwards, so the output is complete on return.
int ProbeProcess::waitExit(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end) {
            Poco::Process::kill(*handle_);
            handle_->wait();
            ended_ = true;
            exitCode_ = -1000;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (reader_.joinable())
        reader_.join();  // end of file once the child is gone
    return exitCode_;
}

// The filtered output is copied before p is destroyed. The constructor's remaining arguments are
// left at their defaults.
int ProbeProcess::Run(const std::string& stateDir, const std::vector<std::string>& args, std::string& output,
                      const std::map<std::string, std::string>& extraEnv, std::chrono::milliseconds limit)
{
    ProbeProcess p(stateDir, args, extraEnv);
    const int rc = p.waitExit(limit);
    output = p.output();
    return rc;
}
