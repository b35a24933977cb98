// Names and folder of the named kernel objects.
#include "kernel_internal.h"

#include "platform/paths.h"
#include "platform/settings.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace PLATFORM {

namespace {

constexpr const char* kDefaultKernelObjectDir = "/dev/shm/corvel";
// Encoded names longer than this become a prefix plus a digest (NAME_MAX is 255).
constexpr size_t kMaxPlainLength = 180;
constexpr size_t kPrefixLength = 100;

bool IsPlainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string KernelObjectDir() {
    return NativePath(StandInSetting("KernelObjectDir", kDefaultKernelObjectDir));
}

std::string KernelErrorText() { return kernel::ErrorText(); }

std::string KernelObjectFileName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (IsPlainByte(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (out.size() <= kMaxPlainLength) return out;
    // Cut the prefix before an escape it would split; "." never occurs in a plain encoded name,
    // so a long name cannot meet a short one.
    size_t cut = kPrefixLength;
    for (size_t back = 1; back <= 2; ++back)
        if (out[cut - back] == '%') cut -= back;
    return out.substr(0, cut) + "." + Sha256Hex(name);
}

namespace kernel {

namespace {

// The thread's error text lives in a thread key rather than a thread_local string: the main
// thread's thread_local objects are destroyed before the exit handlers run, and those may still
// wait on kernel objects. A key's value is freed only when a thread other than the main one ends.
pthread_key_t ErrorKey() {
    static const pthread_key_t key = [] {
        pthread_key_t made;
        pthread_key_create(&made, [](void* text) { delete static_cast<std::string*>(text); });
        return made;
    }();
    return key;
}

}  // namespace

std::string ErrorText() {
    const auto* text = static_cast<const std::string*>(pthread_getspecific(ErrorKey()));
    return text ? *text : std::string();
}

void SetErrorText(std::string text) {
    auto* slot = static_cast<std::string*>(pthread_getspecific(ErrorKey()));
    if (!slot) {
        if (text.empty()) return;
        slot = new std::string;
        pthread_setspecific(ErrorKey(), slot);
    }
    *slot = std::move(text);
}

std::string WithReason(const std::string& text, int error) { return text + ": " + std::strerror(error); }

int OpenObjectDir(KernelStatus& status) {
    std::string dir = KernelObjectDir();
    if (dir.empty()) {
        status = KernelStatus::BadDirectory;
        SetErrorText("no kernel object folder is set");
        return -1;
    }
    const std::string folder = "the kernel object folder " + dir;
    bool created = false;
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (mkdir(dir.c_str(), 0770) == 0) created = true;
        else if (errno != EEXIST) {
            const int error = errno;
            status = (error == EACCES || error == EPERM) ? KernelStatus::AccessDenied : KernelStatus::BadDirectory;
            SetErrorText(WithReason(folder + " cannot be made", error));
            return -1;
        }
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        // ELOOP / ENOTDIR: a symlink or not a folder.
        const int error = errno;
        status = (error == EACCES || error == EPERM) ? KernelStatus::AccessDenied : KernelStatus::BadDirectory;
        struct stat link;
        if (lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            SetErrorText(folder + " is a symbolic link");
        else
            SetErrorText(WithReason(folder + " cannot be opened", error));
        return -1;
    }
    if (created) fchmod(fd, 0770);   // the umask must not narrow the group's rights
    struct stat sb;
    std::string refused;
    if (fstat(fd, &sb) != 0) refused = WithReason(folder + " cannot be read", errno);
    else if (!S_ISDIR(sb.st_mode)) refused = folder + " is not a folder";
    else if (sb.st_mode & S_IWOTH) refused = folder + " is writable by others";
    if (!refused.empty()) {
        close(fd);
        status = KernelStatus::BadDirectory;
        SetErrorText(refused);
        return -1;
    }
    return fd;
}

int LockGuard(int dirFd) {
    static const char kGuard[] = ".guard";   // encoded names never begin with "."
    int fd = openat(dirFd, kGuard, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
    if (fd >= 0) fchmod(fd, 0660);
    else if (errno == EEXIST) fd = openat(dirFd, kGuard, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!FlockRetry(fd, LOCK_EX)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool FlockRetry(int fd, int operation) {
    for (;;) {
        if (flock(fd, operation) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace kernel
}  // namespace PLATFORM
