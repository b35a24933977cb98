// A program of the build run as a child process by a test, its output read by the test.
#include "testsupport/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <thread>

namespace TESTSUPPORT {

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args, int pipeBytes)
    : out_(new Poco::Pipe) {
    if (pipeBytes > 0) ::fcntl(out_->readHandle(), F_SETPIPE_SZ, pipeBytes);
    Poco::Pipe in;
    handle_.reset(new Poco::ProcessHandle(Poco::Process::launch(program, args, &in, out_.get(), out_.get())));
    in.close();  // the child reads end of file at once
    out_->close(Poco::Pipe::CLOSE_WRITE);
}

ProgramRun::~ProgramRun() {
    if (!exited_) {
        if (handle_->tryWait() == -1) Poco::Process::kill(*handle_);
        handle_->wait();
    }
}

bool ProgramRun::readSome(int waitMs) {
    if (ended_) return false;
    pollfd p{out_->readHandle(), POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return true;
    char buf[4096];
    const int n = out_->readBytes(buf, sizeof buf);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
}

bool ProgramRun::readUntil(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end || !readSome(50)) return output_.find(text) != std::string::npos;
    }
    return true;
}

int ProgramRun::finish(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (readSome(50)) {
        if (std::chrono::steady_clock::now() >= end) break;
    }
    int code = -1;
    while ((code = handle_->tryWait()) == -1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (code == -1) {
        Poco::Process::kill(*handle_);
        handle_->wait();
        exited_ = true;
        return -1000;
    }
    exited_ = true;
    return code;
}

int ProgramRun::Run(const std::string& program, const std::vector<std::string>& args, std::string& output,
                    std::chrono::milliseconds limit) {
    ProgramRun run(program, args);
    const int code = run.finish(limit);
    output = run.output();
    return code;
}

}  // namespace TESTSUPPORT
