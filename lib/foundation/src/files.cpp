/*
 * Lists the plain files that match a pattern in one folder as File records, each with its name and
 * full path, upper-cased copies of both, its size and its times. FindFiles::List builds the search
 * text, gets the entries from the platform and appends one File per entry through Add, skipping
 * directories and the "." and ".." entries. Records pile up across List calls until Clear empties
 * them. SortedByWriteTime returns copies keyed by the decimal text of each write time.
 */
#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/paths.h"

namespace PLUTIL {

namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

File::File(const PLATFORM::FindEntry& entry, const std::string& folder)
    : type(entry.isDirectory ? kFolder : kFile),
      fullPath(folder.empty() ? entry.name : folder + "\\" + entry.name),
      name(entry.name),
      lastWriteTime(entry.writeTime),
      size(static_cast<uint32_t>(entry.size)) {
    upperName = Upper(name);
    upperPath = Upper(fullPath);
    // Access and creation times start as the write time; statx overwrites each one only when its
    // mask reports that field, so both stay at the write time when the call fails or the file
    // system lacks them.
    creationTime = lastAccessTime = lastWriteTime;
    struct statx sx;
    if (statx(AT_FDCWD, PLATFORM::NativePath(fullPath).c_str(), 0, STATX_ATIME | STATX_BTIME, &sx) == 0) {
        if (sx.stx_mask & STATX_ATIME) lastAccessTime = sx.stx_atime.tv_sec;
        if (sx.stx_mask & STATX_BTIME) creationTime = sx.stx_btime.tv_sec;
    }
}

void FindFiles::Clear() { files_.clear(); }

bool FindFiles::Add(const File& file) {
    files_.push_back(file);
    return true;
}

size_t FindFiles::List(const std::string& folder, const std::string& pattern) {
    // With an empty folder or pattern the two are joined without a separator: folder "C:\data" and
    // pattern "*.log" give "C:\data\*.log", while an empty folder leaves just "*.log".
    std::string search = folder.empty() || pattern.empty() ? folder + pattern : folder + "\\" + pattern;
    std::vector<PLATFORM::FindEntry> entries;
    if (PLATFORM::FindFiles(search, entries)) {
        for (const PLATFORM::FindEntry& e : entries) {
            if (e.isDirectory || e.name == "." || e.name == "..") continue;
            Add(File(e, folder));
        }
    }
    return files_.size();
}

std::multimap<std::string, File> FindFiles::SortedByWriteTime() const {
    std::multimap<std::string, File> sorted;
    for (const File& f : files_) sorted.emplace(std::to_string(f.lastWriteTime), f);
    return sorted;
}

}  // namespace PLUTIL
