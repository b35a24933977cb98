#pragma once
// Helpers shared by the platform sources; not part of the public interface.
#include <sys/types.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

namespace PLATFORM {
namespace detail {

char LowerAscii(char c);
std::string LowerAscii(std::string text);
bool EqualNoCase(const std::string& a, const std::string& b);
bool LessNoCase(const std::string& a, const std::string& b);
std::string TrimBlanks(const std::string& text);

// Reads a whole file (native path). False with errno set on failure.
bool ReadWholeFile(const std::string& nativePath, std::string& content);

// Reads a settings file (native path) of at most maxBytes bytes. It is opened without blocking and
// checked on the open descriptor, so a FIFO or a device is refused without waiting on it or reading
// from it. False on failure, with errno set (EISDIR for a folder, EINVAL for anything else that is
// not a regular file, EFBIG past maxBytes) and reason saying why in a few words, as strerror does.
bool ReadSettingsFile(const std::string& nativePath, size_t maxBytes, std::string& content, std::string& reason);

struct ReplaceOptions {
    mode_t mode = 0666;              // mode of a new file (the umask applies)
    bool keepExistingMode = true;    // an existing target keeps its permission bits
    bool failIfExists = false;       // refuse an existing target (atomically, through link)
    const timespec* modified = nullptr;  // modification time to give the new file
};

// Writes a file beside the target through fill(fd), then renames it over the target, so a reader
// sees the old or the new file and never a part. The temporary file is removed on failure.
bool ReplaceFile(const std::string& nativePath, const std::function<bool(int fd)>& fill,
                 const ReplaceOptions& options);

bool WriteAll(int fd, const char* data, size_t size);

// One line of an INI file. Lines keep their text (without the line end) so a rewrite changes only
// the lines it means to.
struct IniLine {
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    std::string text;   // the line as read
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed and unquoted
};

// Lines end at LF or CR LF; with crAlone, a CR by itself ends a line too.
std::vector<IniLine> ParseIni(const std::string& content, bool crAlone = false);
IniLine ParseIniLine(const std::string& text);

}  // namespace detail
}  // namespace PLATFORM
