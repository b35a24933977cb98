#pragma once
// Private profile (INI) files with the Windows semantics: section and key names match without
// regard to case; CR LF line ends; writes go through a temporary file and a rename.
#include <string>
#include <vector>

namespace PLATFORM {

// Copies the value into out; returns its length. Missing section/key gives def.
// An empty section lists the section names; an empty key lists the keys of the section
// (both as a vector through the overloads below).
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& file);
// Leading-digits conversion of the value; def when the key is missing.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& file);
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file);
std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& file);

// value == nullptr deletes the key; key == nullptr deletes the section. The file is created
// when its folder exists. Refuses (returns false) a section, key or value with a line break,
// and a section or key holding "]" or a key holding "=".
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

}  // namespace PLATFORM
