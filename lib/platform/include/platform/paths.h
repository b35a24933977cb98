#pragma once
// Paths keep the Windows text form inside the code ("C:\vs\DATABASE"); NativePath maps them at
// every file-system call: a leading drive "X:" is dropped and every "\" becomes "/".
#include <string>

namespace PLATFORM {

std::string NativePath(const std::string& windowsPath);

// True when text is one plain path component: not empty, not "." or "..", no "/", "\", NUL or
// other control character (0x01-0x1F, 0x7F), and no drive-like start (a letter and ":").
bool IsPlainComponent(const std::string& text);

// Joins with a single "\" between the parts (separators at the seam are merged); an empty a gives b.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace PLATFORM
