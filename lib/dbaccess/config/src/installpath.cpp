/*
 * Builds backslash-separated paths under the product's install folder, read from the registry's
 * uninstall entry, with a default drive and data folder used when that read fails or gives
 * nothing. GetInstallPath appends up to three subfolders and a file name, GetLanguagePath puts a
 * language's numbered folder first, and ListLanguages keeps only the stored languages whose folder
 * exists on disk.
 */
#include "dbaccess/installpath.h"

#include <exception>

#include "configlog.h"
#include "dbaccess/mongodbsearch.h"
#include "foundation/constants.h"
#include "foundation/plfunc.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace DBACCESS {

namespace {

const std::size_t kMaxRegistryText = 1023;

void AppendPart(std::string& path, const std::string& part) {
    // A separator is added unless the part starts with one: "C:\App" plus "data" or "\data" both
    // give "C:\App\data".
    if (part.empty() || part[0] != '\\') path += '\\';
    path += part;
}

std::string InstallFolder() {
    std::string value;
    const std::string key = std::string(PLUTIL::kUninstallKey) + PLUTIL::kProductKey;
    if (!PLATFORM::RegReadString(PLUTIL::kRegistryHive, key, PLUTIL::kInstallLocationValue, value, true))
        value.clear();
    // Read as into a fixed buffer: at most 1023 bytes, up to the first NUL.
    if (value.size() > kMaxRegistryText) value.resize(kMaxRegistryText);
    const auto nul = value.find('\0');
    if (nul != std::string::npos) value.resize(nul);
    // Reached when the registry read failed, gave an empty text, or the text began with a NUL.
    if (value.empty()) value = std::string(PLUTIL::kDefaultDrive) + PLUTIL::kDefaultDataFolder;
    return value;
}

}  // namespace

std::string GetInstallPath(const std::string& sub1, const std::string& sub2, const std::string& sub3,
                           const std::string& fileName) {
    std::string path = InstallFolder();
    // An empty sub1 or sub2 ends the path there and drops every later part, while an empty sub3 or
    // file name is only skipped: ("a", "", "c") gives "<folder>\a", but ("a", "b", "", "f") gives
    // "<folder>\a\b\f".
    if (sub1.empty()) return path;
    AppendPart(path, sub1);
    if (sub2.empty()) return path;
    AppendPart(path, sub2);
    if (!sub3.empty()) AppendPart(path, sub3);
    if (!fileName.empty()) AppendPart(path, fileName);
    return path;
}

std::string GetLanguagePath(int32_t languageId, const std::string& sub1, const std::string& sub2) {
    // Id 101 gives the language folder, a backslash and "101" as one part, so sub1 and sub2 follow
    // it.
    const std::string folder = std::string(PLUTIL::kFolderLanguage) + "\\" + std::to_string(languageId);
    std::string path = GetInstallPath(folder, sub1, sub2);
    return path;
}

bool IsValidLanguageId(int32_t languageId) {
    static const int32_t kKnown[] = {0,   101, 102, 201, 301,  401,  402,  501,  601,
                                     701, 801, 901, 902, 1001, 1101, 1201, 1301, 1401};
    for (int32_t id : kKnown)
        if (id == languageId) return true;
    return false;
}

std::map<int32_t, std::string> ListLanguages(const std::string& collection) {
    std::map<int32_t, std::string> languages;
    try {
        MongoDBSearch search(collection);
        for (const auto& entry : search.FindAllKeyed("_id", {"_id", "name"})) {
            const SearchResult& doc = entry.second;
            auto id = doc.find("_id");
            auto name = doc.find("name");
            if (id == doc.end() || name == doc.end()) continue;
            const int32_t languageId = PLATFORM::Atoi(id->second.GetValue());
            if (!PLATFORM::DirectoryExists(GetLanguagePath(languageId))) continue;
            // emplace keeps the first name when two stored ids convert to the same number.
            languages.emplace(languageId, name->second.GetValue());
        }
    } catch (const std::exception& e) {
        // No error channel here: the failure is logged and the list is empty.
        configlog::Failure(PL_FUNC, __LINE__, e);
        languages.clear();
    }
    return languages;
}

}  // namespace DBACCESS
