// A program of the build run as a child process by a test, its output read by the test.
#include "testsupport/program_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <algorithm>
#include <thread>

namespace TESTSUPPORT {

namespace {

// The test's ends of the pipes stay out of other children (another ProgramRun's, say), so that a
// child sees the end of its input once the test closes it.
void KeepFromChildren(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

}  // namespace

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args, int pipeBytes)
    : ProgramRun(program, args, Options{pipeBytes, false, false}) {}

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& args, const Options& options)
    : out_(new Poco::Pipe), in_(new Poco::Pipe) {
    if (options.pipeBytes > 0) ::fcntl(out_->readHandle(), F_SETPIPE_SZ, options.pipeBytes);
    KeepFromChildren(out_->readHandle());
    KeepFromChildren(in_->writeHandle());
    handle_.reset(new Poco::ProcessHandle(
        Poco::Process::launch(program, args, in_.get(), out_.get(), options.ownErrors ? nullptr : out_.get())));
    out_->close(Poco::Pipe::CLOSE_WRITE);
    in_->close(Poco::Pipe::CLOSE_READ);
    if (options.writableInput) {
        // Written within a limit: a child that does not read cannot hold the test.
        ::fcntl(in_->writeHandle(), F_SETFL, ::fcntl(in_->writeHandle(), F_GETFL) | O_NONBLOCK);
    } else {
        closeInput();  // the child reads end of file at once
    }
}

ProgramRun::~ProgramRun() {
    if (exited_) return;
    try {
        // A child that ended is reaped by tryWait: waiting for it again would throw.
        if (handle_->tryWait() != -1) return;
        Poco::Process::kill(*handle_);
        handle_->wait();
    } catch (const std::exception&) {
        // ended meanwhile; nothing is left to wait for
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

bool ProgramRun::write(const std::string& text, std::chrono::milliseconds limit) {
    if (!in_) return false;
    // A child that closed its end would end the test with SIGPIPE: the signal is held back on this
    // thread while writing, and one the write raised is taken before it is let through again.
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t done = 0;
    bool broken = false;
    while (done < text.size()) {
        const ssize_t n = ::write(in_->writeHandle(), text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) broken = true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left.count() <= 0) break;
        pollfd p{in_->writeHandle(), POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    if (broken) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return done == text.size();
}

void ProgramRun::closeInput() {
    if (in_) in_->close(Poco::Pipe::CLOSE_WRITE);
    in_.reset();
}

ProgramRun::Line ProgramRun::readLine(std::string& line, std::chrono::milliseconds limit, std::size_t most) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t lineEnd = output_.find('\n', lineFrom_);
        if (lineEnd != std::string::npos && lineEnd - lineFrom_ <= most) {
            line = output_.substr(lineFrom_, lineEnd - lineFrom_);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lineFrom_ = lineEnd + 1;
            return Line::Read;
        }
        line = output_.substr(lineFrom_, std::min(output_.size() - lineFrom_, most + 1));
        if (line.size() > most) return Line::TooLong;
        if (ended_) return Line::Ended;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Line::TimedOut;
        readSome(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

int ProgramRun::finish(std::chrono::milliseconds limit) {
    closeInput();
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
