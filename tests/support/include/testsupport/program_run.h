#pragma once
// A program of the build run as a child process by a test: the test's environment (so the
// CORVEL_REGISTRY of its TempRegistry), standard input at end of file, standard output and
// standard error together in one pipe. The test reads the output itself, so it can also stop
// reading: a child that writes more than the pipe holds then waits until the test reads again.
// With Options, standard input can be a pipe the test writes (a child answering lines), and
// standard error the test's own.
#include <chrono>
#include <cstddef>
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
    struct Options {
        int pipeBytes = 0;           // > 0: the output pipe shrunk to about that size
        bool writableInput = false;  // standard input a pipe the test writes (write, closeInput)
        bool ownErrors = false;      // standard error the test's own, not part of the output
    };
    // What readLine found.
    enum class Line { Read, TimedOut, Ended, TooLong };

    // Starts the program. pipeBytes > 0 shrinks the output pipe to about that size.
    ProgramRun(const std::string& program, const std::vector<std::string>& args, int pipeBytes = 0);
    ProgramRun(const std::string& program, const std::vector<std::string>& args, const Options& options);
    // Kills the child when it still runs.
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Reads until the output holds the text; false at the end of the output or after the limit.
    bool readUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Reads to the end of the output and waits for the exit, the input closed first: the exit code
    // (256 + the signal when a signal ended it), -1000 when it did not end within the limit (it is
    // then killed).
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Writes the text to the child's standard input (writableInput) within the limit; false when
    // the input is closed, the child has closed its end (it ended, say) or the pipe stayed full.
    bool write(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Closes the child's standard input: it reads end of file.
    void closeInput();
    // The next line of the output that no readLine took yet, without its end ("\n", and a "\r"
    // before it). Ended: the output ended first (line holds what came after the last line);
    // TimedOut: no whole line came within the limit; TooLong: more than most bytes came without
    // a line end (line holds the first most + 1). Only Read takes the line; after the others it is
    // still to come.
    Line readLine(std::string& line, std::chrono::milliseconds limit, std::size_t most = 4096);
    // Everything read so far.
    const std::string& output() const { return output_; }

    // Runs to the end: the exit code (as finish) and the output.
    static int Run(const std::string& program, const std::vector<std::string>& args, std::string& output,
                   std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    // Reads what arrives within the wait; false at the end of the output.
    bool readSome(int waitMs);

    std::unique_ptr<Poco::Pipe> out_;
    std::unique_ptr<Poco::Pipe> in_;  // writableInput: the write end, until closeInput
    std::unique_ptr<Poco::ProcessHandle> handle_;
    std::string output_;
    std::size_t lineFrom_ = 0;  // where the output's next line for readLine starts
    bool ended_ = false;
    bool exited_ = false;
};

}  // namespace TESTSUPPORT
