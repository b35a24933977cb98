#pragma once
// Paths keep the Windows text form inside the code ("C:\vs\DATABASE"); NativePath maps them at
// every file-system call: a leading drive "X:" is dropped and every "\" becomes "/".
#include <string>

namespace PLATFORM {

std::string NativePath(const std::string& windowsPath);

// True when text is one plain path component: not empty, not "." or "..", no "/", "\",
// ":" after a drive-like start, NUL or other control character.
bool IsPlainComponent(const std::string& text);

// Joins with a single "\" between the parts.
std::string JoinPath(const std::string& a, const std::string& b);

}  // namespace PLATFORM
