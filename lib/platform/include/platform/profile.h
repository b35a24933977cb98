#pragma once
// Private profile (INI) files with the Windows semantics: section and key names match without
// regard to case; CR LF line ends; writes go through a temporary file and a rename.
#include <string>
#include <vector>

namespace PLATFORM {

// The value of a key, trimmed of blanks, one pair of enclosing quotes removed. A missing file,
// section or key, or an empty section or key name, gives def. A file that is not a regular file
// (a FIFO, a device: never waited on) or is larger than 64 MiB reads as missing, and a write to it
// is refused (errno EINVAL or EFBIG). Lines before the first section and
// lines starting with ";" or "#" are no keys. Section names and keys are listed by the functions below.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& file);
// Leading-digits conversion of the value (Atoi); def when the key is missing or its value empty.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& file);
std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file);
std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& file);

// value == nullptr deletes the key; key == nullptr deletes the section (every section and key of
// that name). A new key goes behind the last key of its section, a new section at the end. The file
// is created when its folder exists; deleting from a missing file creates nothing. Refuses (returns
// false, errno EINVAL) a null or empty section, a section, key or value with a line break, a section
// or key holding "]", a key holding "=" or starting with "[", ";" or "#".
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file);

}  // namespace PLATFORM
