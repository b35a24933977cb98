// Request log of the stand-in peers.
#include "standlog.h"

#include <ctime>

#include "foundation/helpers.h"

namespace PEERSTAND {

RequestLog::~RequestLog() {
    if (file_ != nullptr) std::fclose(file_);
}

// Reopening closes any file already open. The end position of the appended file becomes size_, so
// bytes already there count toward rotation. A failed ftell counts as 0.
bool RequestLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    path_ = path;
    file_ = std::fopen(path.c_str(), "a");
    if (file_ == nullptr) return false;
    std::fseek(file_, 0, SEEK_END);
    size_ = std::ftell(file_);
    if (size_ < 0) size_ = 0;
    return true;
}

// On POSIX, rename replaces an existing FILE.1. Mode "w" truncates, so a file that could not be
// moved still starts empty. If fopen fails, file_ is null and Line writes nothing.
void RequestLog::Rotate() {
    std::fclose(file_);
    const std::string older = path_ + ".1";
    std::rename(path_.c_str(), older.c_str());
    // When the file cannot be moved, it is started anew: the bound holds either way.
    file_ = std::fopen(path_.c_str(), "w");
    size_ = 0;
}

void RequestLog::Line(const std::string& peer, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Rotation is checked before writing, so a file can pass kMaxLogBytes by at most one line.
    if (size_ >= kMaxLogBytes) {
        Rotate();
        if (file_ == nullptr) return;
    }
    const int written = std::fprintf(file_, "%s %s %s\n", stamp, peer.c_str(), PLUTIL::EscapeControls(text).c_str());
    // Only the bytes fprintf reports are counted. The flush after each line lets readers see it at
    // once.
    if (written > 0) size_ += written;
    std::fflush(file_);
}

// The text is cut before escaping, so limit counts raw bytes. Each control byte then grows to four
// characters as \xNN.
std::string Shown(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return PLUTIL::EscapeControls(text);
    return PLUTIL::EscapeControls(text.substr(0, limit)) + "...";
}

}  // namespace PEERSTAND
