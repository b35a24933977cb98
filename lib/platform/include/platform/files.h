#pragma once
// File and folder helpers. Every path argument is in the code's Windows text form.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace PLATFORM {

struct FindEntry {
    std::string name;      // file name only
    bool isDirectory = false;
    uint64_t size = 0;
    int64_t writeTime = 0; // seconds since 1970
};

// Lists the entries of a folder whose names match the fnmatch-style pattern without regard to
// case, sorted by name without regard to case. pathPattern is "folder\pattern" (e.g. "C:\vs\*.ltt").
// "." and ".." are never returned; "*.*" matches every name. entries is emptied first. Symbolic
// links are followed; dangling ones are left out. Returns false when the folder cannot be read.
bool FindFiles(const std::string& pathPattern, std::vector<FindEntry>& entries);

// Case-insensitive fnmatch-style match of one name ("*", "?", "[...]").
bool WildcardMatch(const std::string& pattern, const std::string& name);

// Opens a file with fopen-style mode ("a", "ab", "a+", "r", "w", ...) with sharing (others may read
// and append), creating it with createMode (the umask applies). Returns nullptr on failure (errno set).
FILE* OpenShared(const std::string& path, const char* mode, unsigned createMode = 0660);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool CreateDirectory(const std::string& path, unsigned mode = 0775);   // one level; true if it exists
bool CreateDirectories(const std::string& path, unsigned mode = 0775); // every missing level
bool DeleteFile(const std::string& path);
bool MoveFile(const std::string& from, const std::string& to);         // rename, replacing; copies across file systems
// Copies through a temporary file beside the target and a rename; keeps the modification time.
// failIfExists refuses an existing target.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists = false);
int64_t FileSize(const std::string& path);   // -1 when missing or not a regular file
std::string CurrentDirectory();               // native form
// Writes content to path through a temporary file and a rename (readers never see half a file).
// A new file gets mode (the umask applies); an existing one keeps its mode.
bool WriteFileAtomic(const std::string& path, const std::string& content, unsigned mode = 0660);
bool ReadFile(const std::string& path, std::string& content);

}  // namespace PLATFORM
