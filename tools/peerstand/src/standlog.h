#pragma once
// The stand-in peers' request log: one line per request, with the time, the peer and what came
// (outside text with its control bytes escaped). Without a file nothing is written.
#include <cstdio>
#include <mutex>
#include <string>

namespace PEERSTAND {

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
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

// Outside text for a log or console line: control bytes as \xNN, cut to limit bytes ("..." then).
std::string Shown(const std::string& text, std::size_t limit = 200);

}  // namespace PEERSTAND
