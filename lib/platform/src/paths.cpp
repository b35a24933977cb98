/*
 * Converts Windows-style paths to the native form and checks or joins path pieces. NativePath
 * drops a leading drive letter and turns every backslash into a slash. IsPlainComponent accepts
 * only a single name that cannot climb out of or leave its directory. JoinPath glues two pieces
 * with exactly one backslash.
 */
#include "platform/paths.h"

namespace PLATFORM {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string NativePath(const std::string& windowsPath) {
    // For "C:\\data\\x.ini" start is 2, giving "/data/x.ini"; a one-character string such as "C"
    // keeps start 0 and passes through unchanged.
    size_t start = (windowsPath.size() >= 2 && IsAsciiLetter(windowsPath[0]) && windowsPath[1] == ':') ? 2 : 0;
    std::string native = windowsPath.substr(start);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

bool IsPlainComponent(const std::string& text) {
    if (text.empty() || text == "." || text == "..") return false;
    if (text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':') return false;
    for (char ch : text) {
        unsigned char c = (unsigned char)ch;
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    }
    return true;
}

std::string JoinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    size_t end = a.size();
    while (end > 0 && (a[end - 1] == '\\' || a[end - 1] == '/')) --end;
    size_t start = 0;
    while (start < b.size() && (b[start] == '\\' || b[start] == '/')) ++start;
    // Separators at the join are collapsed: JoinPath("a\\", "/b") trims to "a" and "b" and returns
    // "a\\b".
    return a.substr(0, end) + "\\" + b.substr(start);
}

}  // namespace PLATFORM
