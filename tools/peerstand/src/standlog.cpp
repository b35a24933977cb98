// Request log of the stand-in peers.
#include "standlog.h"

#include <ctime>

#include "foundation/helpers.h"

namespace PEERSTAND {

RequestLog::~RequestLog() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RequestLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

void RequestLog::Line(const std::string& peer, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_, "%s %s %s\n", stamp, peer.c_str(), PLUTIL::EscapeControls(text).c_str());
    std::fflush(file_);
}

std::string Shown(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return PLUTIL::EscapeControls(text);
    return PLUTIL::EscapeControls(text.substr(0, limit)) + "...";
}

}  // namespace PEERSTAND
