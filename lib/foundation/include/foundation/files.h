#pragma once
// Folder listings: one entry (File) and the entries of a folder that match a pattern (FindFiles).
// Paths are in the code's Windows text form.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace PLUTIL {

class File {
public:
    enum : int32_t { kFile = 1, kFolder = 2 };

    File() = default;
    // One entry found by a directory search in folder.
    File(const PLATFORM::FindEntry& entry, const std::string& folder);
    virtual ~File() = default;
    File(const File&) = default;
    File& operator=(const File&) = default;

    int32_t type = kFile;
    std::string upperName;     // name with a..z made capital
    std::string upperPath;     // fullPath with a..z made capital
    std::string fullPath;      // folder + "\" + name; only the name when the folder was empty
    std::string name;          // as found
    std::string text;          // stays empty
    int64_t creationTime = 0;  // seconds since 1970 (UTC)
    int64_t lastAccessTime = 0;
    int64_t lastWriteTime = 0;
    uint32_t size = 0;
};

class FindFiles {
public:
    FindFiles() = default;
    virtual ~FindFiles() = default;

    virtual void Clear();
    // Appends a copy; true.
    virtual bool Add(const File& file);

    // Adds every file (not folders) of folder + "\" + pattern (the "\" only when both are given),
    // in name order without regard to case. The list is not emptied first. Returns its size; a
    // folder that cannot be searched adds nothing.
    size_t List(const std::string& folder, const std::string& pattern);

    // Decimal text of each entry's last write time -> copy of the entry, equal times in list order.
    std::multimap<std::string, File> SortedByWriteTime() const;

    const std::vector<File>& Files() const { return files_; }

private:
    std::vector<File> files_;
};

}  // namespace PLUTIL
