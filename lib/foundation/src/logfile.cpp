// Trace files: opening, writing, daily and size rotation.
#include "foundation/logfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/constants.h"
#include "foundation/helpers.h"
#include "foundation/semaphore.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace PLUTIL {

const char* const kTraceFileExtension = ".ltt";
const char* const kTraceArchiveFolder = "\\ARCHIVE";

namespace {

constexpr std::size_t kStampDigits = 17;

// Holds a flock on the file for the life of the object (shared for writes, exclusive for the
// copy and truncation of a rotation).
class FileLock {
public:
    FileLock(int fd, int operation) : fd_(fd) {
        while (::flock(fd_, operation) != 0) {
            if (errno != EINTR) {
                fd_ = -1;
                return;
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

int64_t RealSize(FILE* file) {
    struct stat st;
    if (!file || ::fstat(::fileno(file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace

std::string FormatTraceTime(const PLATFORM::SYSTEMTIME& t) {
    // Written digit by digit: every log call stamps one.
    char text[24];
    auto put = [&text](int at, unsigned value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, t.wYear, 4);
    text[4] = '/';
    put(5, t.wMonth, 2);
    text[7] = '/';
    put(8, t.wDay, 2);
    text[10] = '-';
    put(11, t.wHour, 2);
    text[13] = ':';
    put(14, t.wMinute, 2);
    text[16] = ':';
    put(17, t.wSecond, 2);
    text[19] = ':';
    put(20, t.wMilliseconds, 3);
    return std::string(text, 23);
}

std::string FormatRotationTime(const PLATFORM::SYSTEMTIME& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u%03u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

namespace {

// A number in decimal, at least four digits (zero-padded).
char* PutId(char* at, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int pad = n; pad < 4; ++pad) *at++ = '0';
    while (n > 0) *at++ = digits[--n];
    return at;
}

}  // namespace

void AppendTraceLine(std::string& out, const std::string& name, uint32_t processId, uint32_t threadId,
                     const char* timeStamp, size_t timeStampLength, int32_t level, const char* text,
                     size_t textLength) {
    // " pppp tttt " and " LLLLLLLL ".
    char ids[24];
    char* at = ids;
    *at++ = ' ';
    at = PutId(at, processId);
    *at++ = ' ';
    at = PutId(at, threadId);
    *at++ = ' ';
    char levelText[10];
    static const char kHex[] = "0123456789ABCDEF";
    uint32_t bits = static_cast<uint32_t>(level);
    levelText[0] = ' ';
    for (int i = 8; i >= 1; --i, bits >>= 4) levelText[i] = kHex[bits & 0x0F];
    levelText[9] = ' ';
    out.reserve(out.size() + name.size() + timeStampLength + textLength + 40);
    out += name;
    out.append(ids, static_cast<size_t>(at - ids));
    out.append(timeStamp, timeStampLength);
    out.append(levelText, sizeof levelText);
    out.append(text, textLength);
    out += "\r\n";
}

std::string FormatTraceLine(const std::string& name, uint32_t processId, uint32_t threadId,
                            const std::string& timeStamp, int32_t level, const std::string& text) {
    std::string line;
    AppendTraceLine(line, name, processId, threadId, timeStamp.data(), timeStamp.size(), level, text.data(),
                    text.size());
    return line;
}

LogFile::LogFile(const std::string& name, bool rotate, int32_t moduleId)
    : name_(name), rotate_(rotate), moduleId_(moduleId) {
    PLATFORM::GetLocalTime(openTime_);
}

LogFile::LogFile(const LogFile& other)
    : committer_(other.committer_), name_(other.name_), rotate_(other.rotate_), moduleId_(other.moduleId_) {
    PLATFORM::GetLocalTime(openTime_);
}

LogFile::~LogFile() { Close(); }

std::string LogFile::TraceFolder() const { return GetDataPath(kFolderTraceLogs); }

void LogFile::Open() {
    if (IsOpen()) Close();
    PLATFORM::GetLocalTime(openTime_);
    if (name_.empty()) return;
    path_ = GetDataPath(kFolderTraceLogs, name_ + kTraceFileExtension);
    // Read and write, appending, shared with other handles; read and write for owner and group.
    file_ = PLATFORM::OpenShared(path_, "a+b", 0660);
    if (!file_) return;
    Write(FormatTraceLine(name_, PLATFORM::GetCurrentProcessId(), PLATFORM::GetCurrentThreadId(),
                          FormatTraceTime(openTime_), -1, "File opened"));
}

void LogFile::Close() {
    if (!IsOpen()) return;
    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    WriteBytes(FormatTraceLine(name_, PLATFORM::GetCurrentProcessId(), PLATFORM::GetCurrentThreadId(),
                               FormatTraceTime(now), -1, "File closed"));
    CloseQuietly();
}

void LogFile::CloseQuietly() {
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}

bool LogFile::WriteBytes(const std::string& line) {
    if (!file_) return false;
    int fd = ::fileno(file_);
    FileLock lock(fd, LOCK_SH);
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool LogFile::Write(const std::string& line) {
    if (!IsOpen()) Open();
    if (!IsOpen()) return false;
    if (!WriteBytes(line)) {
        Close();
        return false;
    }
    uncommitted_ = true;
    CommitIfDue();
    return true;
}

bool LogFile::CommitIfDue() {
    if (!uncommitted_) return false;
    if (!file_) {
        uncommitted_ = false;
        return false;
    }
    uint64_t now = PLATFORM::GetTickCount64();
    if (now - lastCommit_ < kCommitIntervalMs) return true;
    bool handed = false;
    if (committer_) {
        int fd = ::fcntl(::fileno(file_), F_DUPFD_CLOEXEC, 0);
        if (fd >= 0) {
            handed = committer_(fd);
            if (!handed) ::close(fd);
        }
    }
    if (!handed) ::fsync(::fileno(file_));
    lastCommit_ = now;
    uncommitted_ = false;
    return false;
}

bool LogFile::IsOwnCopy(const std::string& fileName) const {
    // name + "-" + 17 digits + ".ltt": other modules whose names start with this one
    // (HOSTEL1 and HOSTEL10) never match, nor does any live file.
    std::string ext = kTraceFileExtension;
    std::size_t expected = name_.size() + 1 + kStampDigits + ext.size();
    if (fileName.size() != expected) return false;
    if (fileName.compare(0, name_.size(), name_) != 0 || fileName[name_.size()] != '-') return false;
    for (std::size_t i = name_.size() + 1; i < name_.size() + 1 + kStampDigits; ++i)
        if (fileName[i] < '0' || fileName[i] > '9') return false;
    return fileName.compare(expected - ext.size(), ext.size(), ext) == 0;
}

void LogFile::CopyAndTruncate() {
    std::string rotated =
        GetDataPath(kFolderTraceLogs, name_ + "-" + FormatRotationTime(openTime_) + kTraceFileExtension);
    if (PLATFORM::FileExists(rotated)) PLATFORM::DeleteFile(rotated);
    int fd = ::fileno(file_);
    // Writers of every process hold a shared lock for each line: while this lock is held the
    // file cannot grow, so a copy of the full size is the whole content.
    FileLock lock(fd, LOCK_EX);
    ::fsync(fd);
    int64_t size = RealSize(file_);
    if (size < 0) return;
    if (!PLATFORM::CopyFile(path_, rotated, false)) return;
    if (PLATFORM::FileSize(rotated) != size) {
        PLATFORM::DeleteFile(rotated);
        return;
    }
    while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
    }
}

void LogFile::RotateDaily() {
    if (!IsOpen() || path_.empty() || !rotate_) return;
    SEMAPHORE::MutexAutoLock rotation(name_);
    CopyAndTruncate();

    std::string folder = TraceFolder();
    std::vector<PLATFORM::FindEntry> entries;
    PLATFORM::FindFiles(PLATFORM::JoinPath(folder, name_ + "-*" + kTraceFileExtension), entries);
    std::string archive = folder + kTraceArchiveFolder;
    if (!PLATFORM::DirectoryExists(archive)) PLATFORM::CreateDirectory(archive, 0770);
    for (const PLATFORM::FindEntry& entry : entries) {
        if (entry.isDirectory || !IsOwnCopy(entry.name)) continue;
        std::string from = PLATFORM::JoinPath(folder, entry.name);
        std::string to = PLATFORM::JoinPath(archive, entry.name);
        if (PLATFORM::CopyFile(from, to, false)) PLATFORM::DeleteFile(from);
    }
    CloseQuietly();
    Open();
}

void LogFile::RotateBySize() {
    if (!IsOpen() || path_.empty() || !rotate_) return;
    // The real size of the file, not a position that another process's rotation made stale.
    if (RealSize(file_) <= kTraceFileSizeLimit) return;
    SEMAPHORE::MutexAutoLock rotation(name_);
    if (RealSize(file_) <= kTraceFileSizeLimit) return;   // another process rotated meanwhile
    CopyAndTruncate();

    std::string folder = TraceFolder();
    std::vector<PLATFORM::FindEntry> entries;
    PLATFORM::FindFiles(PLATFORM::JoinPath(folder, name_ + "-*" + kTraceFileExtension), entries);
    std::vector<PLATFORM::FindEntry> copies;
    for (const PLATFORM::FindEntry& entry : entries)
        if (!entry.isDirectory && IsOwnCopy(entry.name)) copies.push_back(entry);
    // Oldest first; the time in the name breaks ties of the same second.
    std::sort(copies.begin(), copies.end(), [](const PLATFORM::FindEntry& a, const PLATFORM::FindEntry& b) {
        return a.writeTime != b.writeTime ? a.writeTime < b.writeTime : a.name < b.name;
    });
    // The live file is never deleted: it counts as the newest of the kept files.
    std::size_t keep = kTraceFilesKept - 1;
    for (std::size_t i = 0; i + keep < copies.size(); ++i)
        PLATFORM::DeleteFile(PLATFORM::JoinPath(folder, copies[i].name));
    CloseQuietly();
    Open();
}

}  // namespace PLUTIL
