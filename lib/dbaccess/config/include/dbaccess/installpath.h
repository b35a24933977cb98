#pragma once
// The product's install folder (registry "InstallLocation", default C:\vs), its language
// folders ("\LANGUAGE\" + id) and the languages that are installed.
#include <cstdint>
#include <map>
#include <string>

namespace DBACCESS {

// The install folder followed by the parts: sub-folder 1 when not empty; sub-folder 2 only after
// sub-folder 1; sub-folder 3 only after sub-folder 2; the file name only after sub-folders 1
// and 2. Each appended part gets a "\" in front unless it has one.
std::string GetInstallPath(const std::string& sub1 = std::string(), const std::string& sub2 = std::string(),
                           const std::string& sub3 = std::string(), const std::string& fileName = std::string());
// The folder of a language: install folder + "\LANGUAGE\" + id, then sub1 and sub2 as
// further sub-folders when given.
std::string GetLanguagePath(int32_t languageId, const std::string& sub1 = std::string(),
                            const std::string& sub2 = std::string());
// True exactly for the 18 language ids the product knows.
bool IsValidLanguageId(int32_t languageId);
// The languages of the collection (callers pass "language") whose folder exists: id -> name.
// Empty when the database cannot be read.
std::map<int32_t, std::string> ListLanguages(const std::string& collection);

}  // namespace DBACCESS
