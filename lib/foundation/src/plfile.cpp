#include "foundation/plfile.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/constants.h"
#include "foundation/helpers.h"
#include "foundation/semaphore.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/wintime.h"

namespace CONFIG {

namespace {

const char* const kExtensions[PLFT_LAST + 1] = {
    "",    "DBG.APP", "BAT", "BMP", "COM", "",    "CPL", "CRP", "DAT", "",    "EVT", "EXE",
    "GIF", "GRT",     "HTM", "HTML", "IDX", "INI", "JPG", "",    "",    "LOG", "LTC", "LTT",
    "MAP", "MBX",     "MDF", "MDT", "MIF", "MSG", "NTF", "PBX", "PDF", "PY",  "PYC", "RTX",
    "",    "SDB",     "SDF", "TIF", "TMP", "TPL", "TXT", "VOX", "WAV", "WPR", "ZIP"};

constexpr size_t kNameLength = 8;
constexpr int kCandidates = 9000;
constexpr int32_t kFallbackLimit = 46000;

std::atomic<int32_t> g_fallbackCounter{0};

const char* SubFolderForType(int32_t type) {
    switch (type) {
        case PLFT_CPL: case PLFT_TPL: return PLUTIL::kFolderTemplates;
        case PLFT_CRP: case PLFT_MAP: case PLFT_MDF: case PLFT_MDT: return "";
        case PLFT_GRT: return kFolderGreetings;
        case PLFT_LOG: case PLFT_LTC: case PLFT_LTT: return PLUTIL::kFolderTraceLogs;
        case PLFT_MSG: case PLFT_WPR: return kFolderMessages;
        case PLFT_NTF: return kFolderNotifications;
        case PLFT_PBX: return kFolderPbxTemplate;
        case PLFT_SDF: return PLUTIL::kFolderSchedEvents;
        default: return PLUTIL::kFolderTemp;
    }
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Pads a name piece behind with "0" to the name length.
std::string Padded(std::string piece) {
    if (piece.size() < kNameLength) piece.append(kNameLength - piece.size(), '0');
    return piece;
}

// 1..46000, then 0 and again from 1; shared by every thread of the process.
int32_t NextFallbackCounter() {
    int32_t current = g_fallbackCounter.load();
    int32_t next;
    do {
        next = current + 1 > kFallbackLimit ? 0 : current + 1;
    } while (!g_fallbackCounter.compare_exchange_weak(current, next));
    return next;
}

// The counter value after last whose name differs from every earlier one. Names are padded with
// the digit "0", so a value whose base-36 text ends in "0" (v % 36 == 26, from 62 on) would repeat
// the name of v / 36: such values are passed over. Past the largest value it starts again at 1
// (taken names are then skipped by the callers' existence check).
int32_t NextName(int32_t last) {
    int64_t value = last < 0 ? 1 : int64_t(last) + 1;
    if (value > 26 && value % 36 == 26) ++value;
    return value > INT32_MAX ? 1 : static_cast<int32_t>(value);
}

// Takes the next value of the shared counter; false when the counter's mutex was not had in time.
bool NextCounterValue(int32_t& value) {
    SEMAPHORE::Mutex lock;
    if (!lock.Create(kUniqueFileMutex, true) || lock.Lock(kUniqueFileWait) != PLATFORM::WAIT_OBJECT_0)
        return false;
    const std::string file = PLUTIL::GetDataPath(PLUTIL::kFolderDatabase, kUniqueFileCounter);
    int32_t last = PLATFORM::Atoi(PLATFORM::GetPrivateProfileString(kUniqueFileSection, kUniqueFileKey, "0", file));
    value = NextName(last);
    // Written through a temporary file and a rename: a crash never leaves a cut counter.
    PLATFORM::WritePrivateProfileString(kUniqueFileSection, kUniqueFileKey, std::to_string(value).c_str(), file);
    lock.Unlock();
    return true;
}

bool PathExists(const std::string& path) {
    struct stat sb;
    return lstat(PLATFORM::NativePath(path).c_str(), &sb) == 0 || errno != ENOENT;
}

}  // namespace

std::string ToBase36(int32_t number) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string text;
    for (uint32_t n = number > 0 ? static_cast<uint32_t>(number) : 0; n > 0; n /= 36)
        text.insert(text.begin(), kDigits[n % 36]);
    return text;
}

PLFile::PLFile(const std::string& folder, const std::string& prefix) {
    std::string dir = folder;
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    const std::string extension = ExtensionForType(PLFT_MSG, true);
    for (int i = 0; i < kCandidates; ++i) {
        std::string candidate = dir + prefix + UniqueName(std::string()) + extension;
        if (!PathExists(candidate)) {
            path_ = MakeAbsolute(candidate);
            type_ = TypeFromExtension(GetExtension());
            return;
        }
    }
}

PLFile::~PLFile() {
    if (!deleteOnDestroy_ || path_.empty()) return;
    struct stat sb;
    if (stat(PLATFORM::NativePath(path_).c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
        PLATFORM::DeleteFile(path_);
}

std::string PLFile::FolderForType(int32_t type, const std::string& folder) {
    return (folder.empty() ? PLUTIL::GetDataPath() : folder) + SubFolderForType(type);
}

std::string PLFile::ExtensionForType(int32_t type, bool withDot) {
    if (type < 0 || type > PLFT_LAST) return std::string();
    std::string ext = kExtensions[type];
    if (!ext.empty() && withDot) ext.insert(ext.begin(), '.');
    return ext;
}

int32_t PLFile::TypeFromExtension(const std::string& extension) {
    if (extension.empty()) return PLFT_NONE;
    std::string ext = Upper(extension);
    if (ext[0] == '.') ext.erase(0, 1);
    for (int32_t type = 0; type <= PLFT_LAST; ++type)
        if (ext == kExtensions[type]) return type;
    return PLFT_NONE;
}

std::string PLFile::GetExtension() const {
    size_t dot = path_.rfind('.');
    return dot == std::string::npos ? std::string() : path_.substr(dot);
}

// A path that holds no separator, or whose first one comes after its third character, is relative:
// the current folder and "\" go in front. A path with a drive ("C:\...") stays. A rooted path
// ("\..." or "/...") stays too: there is no drive to add on this system, and a rooted path is
// already complete.
std::string PLFile::MakeAbsolute(const std::string& path) {
    if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return path;
    size_t first = path.find_first_of("\\/");
    if (first != std::string::npos && first <= 2) return path;
    std::string current = PLATFORM::CurrentDirectory();
    if (current.empty()) return path;
    for (char& c : current)
        if (c == '/') c = '\\';
    if (current.back() != '\\') current += '\\';
    return current + path;
}

std::string PLFile::UniqueName(const std::string& prefix) {
    std::string out = prefix;
    int32_t value = 0;
    if (NextCounterValue(value)) {
        out += Padded(ToBase36(value));
    } else {
        PLATFORM::SYSTEMTIME utc;
        PLATFORM::GetSystemTime(utc);
        PLATFORM::FILETIME ft = 0;
        int dayOfYear = PLATFORM::SystemTimeToFileTime(utc, ft) ? PLUTIL::DayOfYear(ft) : 0;
        if (dayOfYear > 0) {
            out += Padded(ToBase36(dayOfYear - 1) + ToBase36(utc.wHour) + ToBase36(utc.wMinute) +
                          ToBase36(utc.wSecond) + ToBase36(NextFallbackCounter()));
        } else {
            while (out.size() < kNameLength) out += ToBase36(std::rand());
        }
    }
    return out.substr(0, kNameLength);
}

}  // namespace CONFIG
