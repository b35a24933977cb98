#pragma once
// The stand-in peers' request log: one line per request, with the time, the peer and what came
// (outside text with its control bytes escaped). Without a file nothing is written. The log is
// bounded: a file that reaches kMaxLogBytes becomes FILE.1 (replacing the one before) and a new
// file is started, so the two together stay within twice that size.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace PEERSTAND {

constexpr int64_t kMaxLogBytes = 8 * 1024 * 1024;

class RequestLog {
public:
    RequestLog() = default;
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Appends to the file (created when missing); false when it cannot be opened.
    bool Open(const std::string& path);
    // One line: "<local time> <peer> <text>"; the text is escaped here.
    void Line(const std::string& peer, const std::string& text);

private:
    // Under the lock: FILE becomes FILE.1 and a new FILE is opened.
    void Rotate();

    std::mutex mutex_;
    std::string path_;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
};

// Outside text for a log or console line: control bytes as \xNN, cut to limit bytes ("..." then).
std::string Shown(const std::string& text, std::size_t limit = 200);

}  // namespace PEERSTAND
