#pragma once
// The trace file of one module: D\TRACELOGS\<name>.ltt under the data folder D. It opens at the
// first line ("File opened") and ends with "File closed". Files opened with the rotate flag
// rotate at a change of day (the copy goes to D\TRACELOGS\ARCHIVE) and above 49,999,999 bytes
// (the live file and the 3 newest copies stay). Several processes may append to one file: the
// named mutex "Global\" + name serialises rotations, and each write holds a shared lock on the
// file that a rotation takes exclusively, so no line is lost between the copy and the truncation.
// Used only by the log thread.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/wintime.h"

namespace PLUTIL {

extern const char* const kTraceFileExtension;     // ".ltt"
extern const char* const kTraceArchiveFolder;     // "\ARCHIVE"
constexpr int64_t kTraceFileSizeLimit = 49999999; // rotate when the file is larger
constexpr int kTraceFilesKept = 4;                // after a size rotation, the live file included
constexpr uint32_t kCommitIntervalMs = 1000;     // written lines reach the disk within this time

// "YYYY/MM/DD-hh:mm:ss:mmm", all fields zero-padded.
std::string FormatTraceTime(const PLATFORM::SYSTEMTIME& time);
// "YYYYMMDDhhmmssmmm": the time in the name of a rotated copy.
std::string FormatRotationTime(const PLATFORM::SYSTEMTIME& time);
// One trace line: name, process id, thread id (decimal, at least 4 digits), time stamp, level
// (8 upper-case hex digits, two's complement), text, CR LF; separated by single blanks.
std::string FormatTraceLine(const std::string& name, uint32_t processId, uint32_t threadId,
                            const std::string& timeStamp, int32_t level, const std::string& text);
// The same line appended to out.
void AppendTraceLine(std::string& out, const std::string& name, uint32_t processId, uint32_t threadId,
                     const char* timeStamp, size_t timeStampLength, int32_t level, const char* text,
                     size_t textLength);

class LogFile {
public:
    LogFile(const std::string& name, bool rotate, int32_t moduleId);
    // A copy starts closed with a fresh open time.
    LogFile(const LogFile& other);
    LogFile& operator=(const LogFile&) = delete;
    virtual ~LogFile();

    // Opens (or reopens) the live file and writes the opened line.
    void Open();
    // Writes the closed line once and closes the file.
    void Close();
    // The write step: opens the file when needed, writes (one line or several, under one lock
    // and in one write), closes on failure; commits when the last commit is kCommitIntervalMs old.
    bool Write(const std::string& line);
    // Commits what was written to disk when the last commit is kCommitIntervalMs old. True while
    // written lines still wait for a commit.
    bool CommitIfDue();
    // Hands the commits to another thread: commit gets a duplicate of the file's descriptor to
    // commit and close, and returns false when it does not take it (the file then commits itself).
    void SetCommitter(std::function<bool(int)> commit) { committer_ = std::move(commit); }
    void RotateDaily();
    void RotateBySize();

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    bool Rotates() const { return rotate_; }
    int32_t ModuleId() const { return moduleId_; }
    const PLATFORM::SYSTEMTIME& OpenTime() const { return openTime_; }

private:
    bool WriteBytes(const std::string& line);
    void CloseQuietly();
    // Copies the live file to its rotated name and truncates it only when the copy is complete.
    void CopyAndTruncate();
    std::string TraceFolder() const;
    bool IsOwnCopy(const std::string& fileName) const;

    std::function<bool(int)> committer_;
    bool uncommitted_ = false;
    uint64_t lastCommit_ = 0;   // tick count of the last commit
    FILE* file_ = nullptr;
    std::string name_;
    std::string path_;
    bool rotate_ = false;
    int32_t moduleId_ = 0;
    PLATFORM::SYSTEMTIME openTime_;
};

}  // namespace PLUTIL
