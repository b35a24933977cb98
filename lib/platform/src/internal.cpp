/*
 * Supplies helpers shared by the platform sources: ASCII-only case folding and comparison,
 * trimming of blanks, whole-file reads with or without a size limit, looping writes, replacement
 * of a file through a temporary file, and the INI line parser. IniLine keeps each line's text as
 * read beside its parsed kind, name and value. Readers and the replacement save errno across
 * cleanup calls, so callers see the cause of the first failure.
 */
#include "internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace PLATFORM {
namespace detail {

// Only A-Z are folded, whatever the locale, so bytes of UTF-8 text stay unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// Lowered bytes compare as unsigned, so bytes from 0x80 up sort after ASCII; when one name is a
// prefix of the other, the shorter comes first.
bool LessNoCase(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)LowerAscii(a[i]), y = (unsigned char)LowerAscii(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// Only space and tab count as blanks; a line of blanks gives an empty string.
std::string TrimBlanks(const std::string& text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    size_t e = text.find_last_not_of(" \t");
    return text.substr(b, e - b + 1);
}

bool ReadWholeFile(const std::string& nativePath, std::string& content) {
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        data.append(buf, (size_t)n);
    }
    ::close(fd);
    // content changes only on success; on any failure the caller's string is left as it was.
    content.swap(data);
    return true;
}

bool ReadSettingsFile(const std::string& nativePath, size_t maxBytes, std::string& content, std::string& reason) {
    // O_NONBLOCK keeps the open of a FIFO with no writer from waiting, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        reason = std::strerror(error);
        errno = error;
        return false;
    }
    auto fail = [&](int error, const std::string& why) {
        ::close(fd);
        reason = why.empty() ? std::string(std::strerror(error)) : why;
        errno = error;
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(errno, std::string());
    if (S_ISDIR(st.st_mode)) return fail(EISDIR, std::string());
    if (!S_ISREG(st.st_mode)) return fail(EINVAL, "Not a regular file");
    const std::string tooLarge = "Larger than " + std::to_string(maxBytes) + " bytes";
    // The size from fstat rejects a file that is already too large before anything is read.
    if ((unsigned long long)st.st_size > maxBytes) return fail(EFBIG, tooLarge);
    // The size may change while it is read: never more than one byte past the limit.
    std::string data;
    char buf[65536];
    while (data.size() <= maxBytes) {
        // Each read asks for at most the bytes left up to maxBytes+1. Example: with maxBytes 10
        // and 10 bytes read, want is 1; if a byte arrives, size 11 ends the loop and fails with
        // EFBIG.
        const size_t want = std::min(sizeof buf, maxBytes + 1 - data.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, std::string());
        }
        if (n == 0) break;
        data.append(buf, (size_t)n);
    }
    if (data.size() > maxBytes) return fail(EFBIG, tooLarge);
    ::close(fd);
    content.swap(data);
    reason.clear();
    return true;
}

// Loops over short writes and retries after EINTR; any other write error returns false with errno
// from write.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

bool ReplaceFile(const std::string& nativePath, const std::function<bool(int fd)>& fill,
                 const ReplaceOptions& options) {
    // The counter is shared by all threads, so two writers in one process never pick the same
    // temporary name.
    static std::atomic<unsigned> counter{0};
    size_t slash = nativePath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Example: "/etc/x.ini" first tries "/etc/.x.ini.tmp<pid>.0"; the name sits in the
        // target's folder so the final rename stays on one file system.
        tmp = dir + "." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
        // Only a name that already exists is skipped; any other open error ends at once, with at
        // most 100 names tried.
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = true;
    if (options.keepExistingMode) {
        struct stat st;
        if (::stat(nativePath.c_str(), &st) == 0) ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    // fdatasync runs before the rename, so the new name never points at data still unwritten.
    ok = ok && fill(fd) && ::fdatasync(fd) == 0;
    if (ok && options.modified) {
        // UTIME_OMIT leaves the access time alone; only the modification time is set.
        timespec times[2] = {{0, UTIME_OMIT}, *options.modified};
        ok = ::futimens(fd, times) == 0;
    }
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok) {
        // With failIfExists, link refuses an existing target with EEXIST; on success as on failure
        // the temporary name is then unlinked below, while a successful rename returns early
        // because the temporary name is already gone.
        if (options.failIfExists) {
            ok = ::link(tmp.c_str(), nativePath.c_str()) == 0;
        } else {
            ok = ::rename(tmp.c_str(), nativePath.c_str()) == 0;
            if (ok) return true;
        }
        e = errno;
    }
    ::unlink(tmp.c_str());
    errno = e;
    return ok;
}

// Blank lines and comment lines stay Other. A section name runs to the first "]" or to the end of
// the line if none; a line without "=" or with an empty key name is Other. Example: '  Name = "a
// b" ' gives key "Name" with value "a b"; quotes are removed only when both ends match.
IniLine ParseIniLine(const std::string& text) {
    IniLine line;
    line.text = text;
    std::string t = TrimBlanks(text);
    if (t.empty() || t[0] == ';' || t[0] == '#') return line;
    if (t[0] == '[') {
        size_t close = t.find(']');
        line.kind = IniLine::Section;
        line.name = TrimBlanks(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return line;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return line;
    line.name = TrimBlanks(t.substr(0, eq));
    if (line.name.empty()) return line;
    line.kind = IniLine::Key;
    std::string v = TrimBlanks(t.substr(eq + 1));
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    line.value = v;
    return line;
}

std::vector<IniLine> ParseIni(const std::string& content, bool crAlone) {
    std::vector<IniLine> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        // Without crAlone only LF ends a line and a CR just before it is cut off; with crAlone a
        // CR ends a line, and a CR LF pair is taken as one line end.
        size_t nl = content.find_first_of(crAlone ? "\r\n" : "\n", pos);
        size_t stop = nl == std::string::npos ? content.size() : nl;
        if (nl != std::string::npos && content[nl] == '\r' && nl + 1 < content.size() && content[nl + 1] == '\n')
            ++nl;  // CR LF
        else if (!crAlone && stop > pos && content[stop - 1] == '\r')
            --stop;
        std::string text = content.substr(pos, stop - pos);
        if (pos == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            // A byte order mark is kept in the text but does not hide the first line.
            IniLine first = ParseIniLine(text.substr(3));
            first.text = text;
            lines.push_back(first);
        } else {
            lines.push_back(ParseIniLine(text));
        }
        // An empty input gives no lines, and a final line end adds no empty line, because the loop
        // stops when pos reaches the end.
        pos = nl == std::string::npos ? content.size() : nl + 1;
    }
    return lines;
}

}  // namespace detail
}  // namespace PLATFORM
