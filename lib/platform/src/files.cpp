/*
 * Maps the public file helpers onto POSIX calls, turning each Windows-form path into a native one
 * through NativePath first. FindFiles splits the native path into a folder and a pattern, filters
 * names with WildcardMatch, stats each match and sorts the result. CopyFile and WriteFileAtomic
 * both end in detail::ReplaceFile, which fills a temporary file beside the target and then renames
 * or links it into place; MoveFile falls back to CopyFile when rename cannot cross file systems.
 * Failures return false with errno from the failing call, restored where a cleanup call could
 * overwrite it.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal.h"
#include "platform/paths.h"

namespace PLATFORM {

namespace {

bool IsDir(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An existing path counts as success only when it is a folder; an existing plain file keeps the
// EEXIST from mkdir.
bool MakeDir(const std::string& native, unsigned mode) {
    if (::mkdir(native.c_str(), (mode_t)mode) == 0) return true;
    int e = errno;
    if (e == EEXIST && IsDir(native)) return true;
    errno = e;
    return false;
}

// Copies in 64 KiB blocks until end of file, retrying reads interrupted by a signal; WriteAll
// deals with short writes.
bool CopyContent(int from, int to) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        if (!detail::WriteAll(to, buf, (size_t)n)) return false;
    }
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& name) {
    // "*.*" is "every name", also those without a dot.
    const char* p = pattern == "*.*" ? "*" : pattern.c_str();
    // FNM_NOESCAPE makes a backslash an ordinary character; FNM_CASEFOLD gives the
    // case-insensitive match.
    return ::fnmatch(p, name.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

bool FindFiles(const std::string& pathPattern, std::vector<FindEntry>& entries) {
    entries.clear();
    std::string native = NativePath(pathPattern);
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash);
    if (slash == 0) folder = "/";
    std::string pattern = slash == std::string::npos ? native : native.substr(slash + 1);
    if (pattern.empty()) pattern = "*";

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    std::string prefix = folder == "/" ? folder : folder + "/";
    while (dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == ".." || !WildcardMatch(pattern, name)) continue;
        struct stat st;
        if (::stat((prefix + name).c_str(), &st) != 0) continue;  // vanished or a dangling link
        FindEntry e;
        e.name = name;
        e.isDirectory = S_ISDIR(st.st_mode);
        e.size = (uint64_t)st.st_size;
        e.writeTime = (int64_t)st.st_mtime;
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    // Names equal without regard to case fall back to byte order, so the order stays fixed even
    // when two names differ only by case.
    std::sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
        if (detail::LessNoCase(a.name, b.name)) return true;
        if (detail::LessNoCase(b.name, a.name)) return false;
        return a.name < b.name;
    });
    return true;
}

FILE* OpenShared(const std::string& path, const char* mode, unsigned createMode) {
    if (!mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    int flags = 0;
    // Only the first letter picks the access; after it, "+" switches to read-write, "x" adds
    // O_EXCL and any other letter such as "b" is ignored.
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+') flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        else if (*m == 'x') flags |= O_EXCL;
    }
    int fd = ::open(NativePath(path).c_str(), flags | O_CLOEXEC, (mode_t)createMode);
    if (fd < 0) return nullptr;
    // fdopen takes the same mode string; if it fails, the descriptor is closed here, with errno
    // kept, because no FILE owns it yet.
    FILE* f = ::fdopen(fd, mode);
    if (!f) {
        int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(NativePath(path).c_str(), &st) == 0;
}

bool DirectoryExists(const std::string& path) { return IsDir(NativePath(path)); }

bool CreateDirectory(const std::string& path, unsigned mode) { return MakeDir(NativePath(path), mode); }

// Trailing slashes are dropped except for a lone "/", so "/a/b/" and "/a/b" make the same folders.
bool CreateDirectories(const std::string& path, unsigned mode) {
    std::string native = NativePath(path);
    while (native.size() > 1 && native.back() == '/') native.pop_back();
    if (native.empty()) {
        errno = ENOENT;
        return false;
    }
    // The search starts at index 1 so the root is never created; a slash after another slash is
    // skipped. Example: "/a//b" makes "/a", skips the doubled slash, then makes "/a//b".
    for (size_t pos = native.find('/', 1); pos != std::string::npos; pos = native.find('/', pos + 1)) {
        if (native[pos - 1] == '/') continue;
        if (!MakeDir(native.substr(0, pos), mode)) return false;
    }
    return MakeDir(native, mode);
}

bool DeleteFile(const std::string& path) { return ::unlink(NativePath(path).c_str()) == 0; }

bool MoveFile(const std::string& from, const std::string& to) {
    std::string src = NativePath(from), dst = NativePath(to);
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    // Only a rename refused with EXDEV falls back to copy and unlink, and never for a folder;
    // CopyFile gets the Windows-form paths because it maps them itself.
    if (errno != EXDEV || IsDir(src)) return false;
    return CopyFile(from, to) && ::unlink(src.c_str()) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    std::string src = NativePath(from), dst = NativePath(to);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    int e = 0;
    // The type is checked on the opened descriptor, so the file that is copied is the one that was
    // checked.
    if (::fstat(in, &st) != 0) e = errno;
    else if (!S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e != 0) {
        ::close(in);
        errno = e;
        return false;
    }
    // This check only gives an early EEXIST; ReplaceFile's link refuses an existing target again
    // when the copy is put in place.
    if (failIfExists && ::access(dst.c_str(), F_OK) == 0) {
        ::close(in);
        errno = EEXIST;
        return false;
    }
    detail::ReplaceOptions options;
    // The copy takes the source's permission bits and modification time instead of those of any
    // existing target.
    options.mode = st.st_mode & 07777;
    options.keepExistingMode = false;
    options.failIfExists = failIfExists;
    options.modified = &st.st_mtim;
    bool ok = detail::ReplaceFile(dst, [in](int out) { return CopyContent(in, out); }, options);
    // errno from ReplaceFile is saved before close so the caller sees why the copy failed.
    e = errno;
    ::close(in);
    errno = e;
    return ok;
}

int64_t FileSize(const std::string& path) {
    struct stat st;
    if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return (int64_t)st.st_size;
}

std::string CurrentDirectory() {
    std::string buf(4096, '\0');
    for (;;) {
        // The buffer doubles while getcwd reports ERANGE; any other error gives an empty string.
        if (::getcwd(&buf[0], buf.size())) return std::string(buf.c_str());
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
}

bool WriteFileAtomic(const std::string& path, const std::string& content, unsigned mode) {
    detail::ReplaceOptions options;
    options.mode = (mode_t)mode;
    // The default options keep the mode of an existing target, and mode applies only when the file
    // is new.
    return detail::ReplaceFile(
        NativePath(path), [&content](int fd) { return detail::WriteAll(fd, content.data(), content.size()); },
        options);
}

bool ReadFile(const std::string& path, std::string& content) {
    return detail::ReadWholeFile(NativePath(path), content);
}

}  // namespace PLATFORM
