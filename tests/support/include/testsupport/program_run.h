#pragma once
// A program of the build run as a child process by a test: the test's environment (so the
// CORVEL_REGISTRY of its TempRegistry), standard input at end of file, standard output and
// standard error together in one pipe. The test reads the output itself, so it can also stop
// reading: a child that writes more than the pipe holds then waits until the test reads again.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Poco {
class Pipe;
class ProcessHandle;
}  // namespace Poco

namespace TESTSUPPORT {

class ProgramRun {
public:
    // Starts the program. pipeBytes > 0 shrinks the output pipe to about that size.
    ProgramRun(const std::string& program, const std::vector<std::string>& args, int pipeBytes = 0);
    // Kills the child when it still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads until the output holds the text; false at the end of the output or after the limit.
    bool readUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Reads to the end of the output and waits for the exit: the exit code (256 + the signal when
    // a signal ended it), -1000 when it did not end within the limit (it is then killed).
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Everything read so far.
    const std::string& output() const { return output_; }

    // Runs to the end: the exit code (as finish) and the output.
    static int Run(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    // Reads what arrives within the wait; false at the end of the output.
    bool readSome(int waitMs);

    std::unique_ptr<Poco::Pipe> out_;
    std::unique_ptr<Poco::ProcessHandle> handle_;
    std::string output_;
    bool ended_ = false;
    bool exited_ = false;
};

}  // namespace TESTSUPPORT
