#pragma once
// Registry stand-in: an INI file named by CORVEL_REGISTRY (default /etc/corvel/registry.ini).
// A section is a full key path ("HKEY_LOCAL_MACHINE\Software\..."), matched without regard to case.
#include <string>

namespace PLATFORM {

// Default location of the registry file when CORVEL_REGISTRY is not set.
extern const char* const kDefaultRegistryFile;

// The registry file in use (CORVEL_REGISTRY or the default).
std::string RegistryFile();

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
