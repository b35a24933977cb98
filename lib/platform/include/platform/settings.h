#pragma once
// Registry stand-in: an INI file named by CORVEL_REGISTRY (default /etc/corvel/registry.ini).
// A section is a full key path ("HKEY_LOCAL_MACHINE\Software\..."), matched without regard to case.
#include <cstddef>
#include <string>

namespace PLATFORM {

// Default location of the registry file when CORVEL_REGISTRY is not set.
extern const char* const kDefaultRegistryFile;

// The largest registry file read (4 MiB); a larger file, or one that is not a regular file (a FIFO,
// a device), cannot be used: it is named by RegistryFileStatus() and its values read as missing.
extern const std::size_t kMaxRegistryFileBytes;

// The registry file in use (CORVEL_REGISTRY or the default).
std::string RegistryFile();
// True when CORVEL_REGISTRY names the file (not the default location).
bool RegistryFileNamed();

// How the registry file was read (it is read once, as for the values).
struct RegistryStatus {
    bool read = false;     // read, and every line understood
    bool missing = false;  // no file at that path (the defaults apply)
    // Empty when read; else one sentence naming the file and what failed: it cannot be read (with
    // the system's reason, "Not a regular file" or "Larger than N bytes"), or its first line that
    // is not a section, a value or a comment. The values of a file with such lines are still taken
    // from the lines understood. The file name is given as it stands: escape it for a console or
    // trace line.
    std::string problem;
};
RegistryStatus RegistryFileStatus();

// Reads a string value of a key. hive is e.g. "HKEY_LOCAL_MACHINE", subKey e.g.
// "Software\Microsoft\Windows\CurrentVersion\Uninstall\corvel". The 32-bit view flag is accepted
// and ignored. Returns false when the file, key or value is missing.
bool RegReadString(const std::string& hive, const std::string& subKey, const std::string& valueName,
                   std::string& value, bool view32 = true);

// True when the key (section) exists.
bool RegKeyExists(const std::string& hive, const std::string& subKey);

// A value of the [Stand-in] section, or def when missing or empty.
std::string StandInSetting(const std::string& name, const std::string& def);
int StandInSettingInt(const std::string& name, int def);

// Test hook: forget what was read so the next call reads the file again.
void ReloadSettings();

}  // namespace PLATFORM
