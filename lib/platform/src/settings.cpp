/*
 * Answers registry-style lookups from an INI file whose path comes from an environment variable or
 * a fixed default. Load reads and parses the file into a map keyed by lower-case section path and
 * value name, and records the first faulty line in a status. The result lives in a never-destroyed
 * State behind a mutex and is handed out as a shared pointer. Readers therefore keep a stable
 * snapshot even after ReloadSettings drops it, and the next access loads the file again.
 */
#include "platform/settings.h"

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "internal.h"

namespace PLATFORM {

const char* const kDefaultRegistryFile = "/etc/corvel/registry.ini";
const std::size_t kMaxRegistryFileBytes = 4 * 1024 * 1024;

namespace {

const char* const kStandInSection = "stand-in";

// Section (lower case, without a trailing "\") -> value name (lower case) -> value.
using Values = std::map<std::string, std::map<std::string, std::string>>;

std::string SectionKey(const std::string& path) {
    std::string key = detail::LowerAscii(detail::TrimBlanks(path));
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// Why a line of the file is not one the registry understands; empty when it is.
std::string LineFault(const detail::IniLine& line, bool inSection) {
    if (line.text.find('\0') != std::string::npos) return "holds a NUL byte";
    std::string t = detail::TrimBlanks(line.text);
    // A leading three-byte marker is skipped before the checks, so a file that starts with it is
    // not faulted on its first line.
    if (t.compare(0, 3, "\xEF\xBB\xBF") == 0) t = detail::TrimBlanks(t.substr(3));
    if (t.empty() || t[0] == ';' || t[0] == '#') return std::string();
    if (line.kind == detail::IniLine::Section)
        return t.find(']') != std::string::npos && !line.name.empty() ? std::string()
                                                                       : "is a section name without its \"]\"";
    if (line.kind != detail::IniLine::Key) return "is not a section, a value or a comment";
    return inSection ? std::string() : "holds a value before the first section";
}

struct Loaded {
    std::shared_ptr<const Values> values;
    RegistryStatus status;
};

Loaded Load() {
    auto values = std::make_shared<Values>();
    Loaded loaded;
    loaded.values = values;
    const std::string file = RegistryFile();
    std::string content, reason;
    if (!detail::ReadSettingsFile(file, kMaxRegistryFileBytes, content, reason)) {
        // missing tells an absent file from one that exists but cannot be read; the empty map is
        // still returned, so lookups simply fail.
        loaded.status.missing = errno == ENOENT;
        loaded.status.problem = "Registry file " + file + " cannot be read: " + reason + ".";
        return loaded;
    }
    std::map<std::string, std::string>* section = nullptr;
    std::size_t number = 0;
    // Lines end at LF, CR LF, or a CR alone (a file written with old Mac line ends).
    for (const detail::IniLine& line : detail::ParseIni(content, true)) {
        ++number;
        // Only the first fault is reported, with lines numbered from 1; faulty lines are still
        // used wherever they parse as a section or a key.
        const std::string fault = LineFault(line, section != nullptr);
        if (!fault.empty() && loaded.status.problem.empty())
            loaded.status.problem = "Registry file " + file + ", line " + std::to_string(number) + " " + fault + ".";
        if (line.kind == detail::IniLine::Section) {
            // Sections whose names match after SectionKey merge into one map entry.
            section = &(*values)[SectionKey(line.name)];
        } else if (line.kind == detail::IniLine::Key && section) {
            section->emplace(detail::LowerAscii(line.name), line.value);  // the first one wins
        }
    }
    // read is true only when the file was read and every line passed.
    loaded.status.read = loaded.status.problem.empty();
    return loaded;
}

// Lives until the process ends (never destroyed), so threads still running at exit can read it.
struct State {
    std::mutex mutex;
    std::shared_ptr<const Values> values;
    RegistryStatus status;
};
State& Settings() {
    static State* state = new State;
    return *state;
}

// Reads the file unless it was read.
State& Ensure(State& st) {
    // values is empty only before the first load or after ReloadSettings, and Load always sets it,
    // so the file is read once per reload.
    if (!st.values) {
        Loaded loaded = Load();
        st.values = loaded.values;
        st.status = loaded.status;
    }
    return st;
}

// The returned pointer keeps this snapshot alive for the caller even if a reload replaces it in
// the meantime.
std::shared_ptr<const Values> Current() {
    State& st = Settings();
    std::lock_guard<std::mutex> lock(st.mutex);
    return Ensure(st).values;
}

bool Lookup(const std::string& section, const std::string& name, std::string& value) {
    auto values = Current();
    // Reads the snapshot without the lock; nothing in this file changes a map after Load builds
    // it.
    auto s = values->find(SectionKey(section));
    if (s == values->end()) return false;
    auto v = s->second.find(detail::LowerAscii(name));
    if (v == s->second.end()) return false;
    value = v->second;
    return true;
}

std::string KeyPath(const std::string& hive, const std::string& subKey) {
    std::string sub = subKey;
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    // Hive "HKLM" with subKey "\\Software\\App" gives "HKLM\\Software\\App".
    return hive + "\\" + sub;
}

}  // namespace

std::string RegistryFile() {
    const char* env = std::getenv("CORVEL_REGISTRY");
    // An unset or empty variable falls back to the default path.
    return env && *env ? std::string(env) : std::string(kDefaultRegistryFile);
}

RegistryStatus RegistryFileStatus() {
    State& st = Settings();
    std::lock_guard<std::mutex> lock(st.mutex);
    return Ensure(st).status;
}

bool RegistryFileNamed() {
    const char* env = std::getenv("CORVEL_REGISTRY");
    return env && *env;
}

bool RegReadString(const std::string& hive, const std::string& subKey, const std::string& valueName,
                   std::string& value, bool /*view32*/) {
    return Lookup(KeyPath(hive, subKey), valueName, value);
}

bool RegKeyExists(const std::string& hive, const std::string& subKey) {
    auto values = Current();
    return values->count(SectionKey(KeyPath(hive, subKey))) != 0;
}

std::string StandInSetting(const std::string& name, const std::string& def) {
    std::string value;
    // An empty value counts as absent and gives def.
    if (!Lookup(kStandInSection, name, value) || value.empty()) return def;
    return value;
}

int StandInSettingInt(const std::string& name, int def) {
    std::string value = StandInSetting(name, std::string());
    if (value.empty()) return def;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    // The whole value must parse as base 10: "12x" leaves end at 'x' and gives def, and so does
    // any value outside the 32-bit range.
    if (errno != 0 || end == value.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return def;
    return (int)v;
}

void ReloadSettings() {
    State& st = Settings();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Drops only the cached map, so the file is read again on the next lookup, while snapshots
    // already handed out stay valid.
    st.values.reset();
}

}  // namespace PLATFORM
