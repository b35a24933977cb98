/*
 * Reads and writes INI-style profile files in the manner of the Windows private-profile calls.
 * Each call makes the path native, reads the whole file and parses it into lines. Lookups walk
 * every section whose name matches without regard to case and take the first matching key. A write
 * first checks its input. Then, under a process-wide mutex, it rereads the file and removes a
 * section, removes a key or sets a key. Only if something changed does it write every line back
 * with CR LF ends, replacing the whole file.
 */
#include "platform/profile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "internal.h"
#include "platform/crt.h"
#include "platform/paths.h"

namespace PLATFORM {

namespace {

using detail::IniLine;

// Serialises read-modify-write cycles of this process; across processes callers hold a named mutex.
std::mutex g_writeMutex;

// A profile file larger than this is not read (nor rewritten); far above any the programs write.
constexpr size_t kMaxProfileFileBytes = 64 * 1024 * 1024;

// False with errno set when the file cannot be read: also for a FIFO or a device (never waited on
// or read from) and for a file over kMaxProfileFileBytes.
bool ReadIni(const std::string& file, std::vector<IniLine>& lines) {
    std::string content, reason;
    if (!detail::ReadSettingsFile(NativePath(file), kMaxProfileFileBytes, content, reason)) return false;
    lines = detail::ParseIni(content);
    return true;
}

// Calls fn(index, line) for every key line inside a section named section.
template <typename Fn>
void ForEachKeyIn(const std::vector<IniLine>& lines, const std::string& section, Fn fn) {
    // A later section with the same name switches inside back on, so the keys of duplicate
    // sections are all visited in file order; fn returning false stops the walk.
    bool inside = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IniLine& l = lines[i];
        if (l.kind == IniLine::Section) inside = detail::EqualNoCase(l.name, section);
        else if (inside && l.kind == IniLine::Key && !fn(i, l)) return;
    }
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool ValidSection(const char* section) {
    // A name holding a line break or ']' could not be written back as one section header; a name
    // of blanks only is rejected too.
    if (!section || HasLineBreak(section) || std::strchr(section, ']')) return false;
    return !detail::TrimBlanks(section).empty();
}

bool ValidKey(const char* key) {
    // An '=' would split the key and a ']' could be read back as a header; a leading '[', ';' or
    // '#' would make the line read back as a section or a comment.
    if (HasLineBreak(key) || std::strpbrk(key, "]=")) return false;
    std::string k = detail::TrimBlanks(key);
    return !k.empty() && k[0] != '[' && k[0] != ';' && k[0] != '#';
}

// Drops every section of that name, duplicates included, with its header and all lines up to the
// next header; lines before the first header are kept because dropping starts false.
void RemoveSections(std::vector<IniLine>& lines, const std::string& section, bool& changed) {
    std::vector<IniLine> kept;
    bool dropping = false;
    for (IniLine& l : lines) {
        if (l.kind == IniLine::Section) dropping = detail::EqualNoCase(l.name, section);
        if (dropping) changed = true;
        else kept.push_back(std::move(l));
    }
    lines.swap(kept);
}

void RemoveKeys(std::vector<IniLine>& lines, const std::string& section, const std::string& key,
                bool& changed) {
    // Marks first and copies afterwards, because erasing inside ForEachKeyIn would shift the
    // indices it hands out.
    std::vector<bool> drop(lines.size(), false);
    ForEachKeyIn(lines, section, [&](size_t i, const IniLine& l) {
        // Every matching key in every section of that name is removed, not only the first.
        if (detail::EqualNoCase(l.name, key)) drop[i] = changed = true;
        return true;
    });
    std::vector<IniLine> kept;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(lines[i]));
    lines.swap(kept);
}

void SetKey(std::vector<IniLine>& lines, const std::string& section, const std::string& key,
            const std::string& value) {
    size_t found = std::string::npos;
    ForEachKeyIn(lines, section, [&](size_t i, const IniLine& l) {
        if (!detail::EqualNoCase(l.name, key)) return true;
        found = i;
        return false;
    });
    if (found != std::string::npos) {
        // Rebuilt from the stored name, so the key keeps its original case; only the first match
        // changes, and later duplicates are left as they are.
        lines[found] = detail::ParseIniLine(lines[found].name + "=" + value);
        return;
    }
    // Not there: behind the last key of the first section of that name, or a new section at the end.
    size_t insertAt = std::string::npos;
    bool inside = false, seen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const IniLine& l = lines[i];
        if (l.kind == IniLine::Section) {
            // Stops at the header after the first matching section, so later sections with the
            // same name never receive the new key.
            if (seen) break;
            inside = detail::EqualNoCase(l.name, section);
            if (inside) {
                seen = true;
                insertAt = i + 1;
            }
        } else if (inside && l.kind == IniLine::Key) {
            // With lines [a], x=1, a comment and [b], insertAt ends at 2, right after x=1, so the
            // new key lands before the comment; an empty [a] gets the slot right after its header.
            insertAt = i + 1;
        }
    }
    IniLine line = detail::ParseIniLine(key + "=" + value);
    if (insertAt != std::string::npos) {
        lines.insert(lines.begin() + (long)insertAt, line);
    } else {
        lines.push_back(detail::ParseIniLine("[" + section + "]"));
        lines.push_back(line);
    }
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& def, const std::string& file) {
    std::vector<IniLine> lines;
    // An empty section or key, or a missing or unreadable file, gives def.
    if (section.empty() || key.empty() || !ReadIni(file, lines)) return def;
    std::string value = def;
    ForEachKeyIn(lines, section, [&](size_t, const IniLine& l) {
        if (!detail::EqualNoCase(l.name, key)) return true;
        // The first matching key wins, even across duplicate sections.
        value = l.value;
        return false;
    });
    return value;
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int def,
                         const std::string& file) {
    std::string value = GetPrivateProfileString(section, key, std::string(), file);
    // A missing key and an empty value both give def; any other text goes to Atoi.
    return value.empty() ? def : Atoi(value);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& file) {
    std::vector<IniLine> lines;
    std::vector<std::string> names;
    if (!ReadIni(file, lines)) return names;
    for (const IniLine& l : lines) {
        if (l.kind != IniLine::Section) continue;
        bool known = false;
        // Names that differ only in case are listed once, spelled as they first appear.
        for (const std::string& n : names) known = known || detail::EqualNoCase(n, l.name);
        if (!known) names.push_back(l.name);
    }
    return names;
}

std::vector<std::string> GetPrivateProfileKeys(const std::string& section, const std::string& file) {
    std::vector<IniLine> lines;
    std::vector<std::string> keys;
    if (!ReadIni(file, lines)) return keys;
    ForEachKeyIn(lines, section, [&](size_t, const IniLine& l) {
        bool known = false;
        for (const std::string& k : keys) known = known || detail::EqualNoCase(k, l.name);
        if (!known) keys.push_back(l.name);
        return true;
    });
    return keys;
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::string& file) {
    // A null key removes the section and a null value removes the key, so value is checked only
    // when both are set; a line break in any of them would split the written line.
    if (!ValidSection(section) || (key && !ValidKey(key)) || (key && value && HasLineBreak(value))) {
        errno = EINVAL;
        return false;
    }
    std::string sec = detail::TrimBlanks(section);
    std::lock_guard<std::mutex> lock(g_writeMutex);
    std::string native = NativePath(file);
    std::vector<IniLine> lines;
    // Given the original path, since ReadIni makes it native itself.
    bool exists = ReadIni(file, lines);
    // A missing file starts as an empty list of lines; any other read failure returns false with
    // errno left from the read.
    if (!exists && errno != ENOENT) return false;

    bool changed = false;
    if (!key) {
        RemoveSections(lines, sec, changed);
    } else if (!value) {
        RemoveKeys(lines, sec, detail::TrimBlanks(key), changed);
    } else {
        SetKey(lines, sec, detail::TrimBlanks(key), value);
        changed = true;
    }
    // Removing something that is not there leaves the file untouched, and a missing file is not
    // created.
    if (!changed) return true;

    std::string content;
    for (const IniLine& l : lines) {
        content += l.text;
        // Every line, including the last, ends with CR LF, and each line is written with the text
        // it had when parsed.
        content += "\r\n";
    }
    detail::ReplaceOptions options;
    return detail::ReplaceFile(
        native, [&content](int fd) { return detail::WriteAll(fd, content.data(), content.size()); }, options);
}

}  // namespace PLATFORM
