#pragma once
// Data folder, version text, local time as FILETIME with the product's formatter, date checks
// and small text helpers. None of them keeps state between calls.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace PLUTIL {

// 100 ns ticks since 1601-01-01 of a local wall-clock time (never converted to or from UTC).
using FileTime = uint64_t;
constexpr FileTime kFileTimeMinute = 600000000ULL;
constexpr FileTime kFileTimeDay = 1440 * kFileTimeMinute;

// The data folder (registry value "DataLocation", default "C:\vs") followed by the sub paths,
// each joined with one "\" unless it starts with one. sub2 is used only when sub1 is not empty,
// sub3 and sub4 only when sub2 is not empty (an empty sub3 does not stop sub4).
std::string GetDataPath(const std::string& sub1 = std::string(), const std::string& sub2 = std::string(),
                        const std::string& sub3 = std::string(), const std::string& sub4 = std::string());

// Major, separator, minor, separator, build: "." gives "8.0.26".
std::string GetVersionString(const std::string& separator);

// The local time now; 0 when the conversion fails.
FileTime GetLocalFileTime();
// Today at hour:minute, seconds and milliseconds 0. An hour outside 0..23 keeps the current hour,
// a minute outside 0..59 the current minute. 0 when the conversion fails.
FileTime TodayAt(int hour, int minute);
// The local date days after now (before it when negative) as "YYYYMMDD".
std::string LocalDateInDays(int days);
// Day of the year, 1..366 (0 when the time cannot be converted).
int DayOfYear(FileTime time);
// Week of the year for weeks starting on firstWeekday (0 Sunday, 1 Monday), as strftime's %U/%W:
// days before the first such weekday of the year are in week 0.
int WeekOfYear(FileTime time, int firstWeekday);
// Reads a 17-character "%Y%m%d%H%M%S%s" text into out. Any other length, or fields that make no
// valid time, leave out unchanged and give false.
bool TimestampToFileTime(FileTime& out, const std::string& text);
// Month 1..12, year above 1600, day within the month (29 February in Gregorian leap years only).
// Without allowPast a date before today is invalid.
bool IsValidDate(int year, int month, int day, bool allowPast);

// Formats a time with the product's tokens into output and returns it:
// %a %A %b %B %c %d %H %I %j %m %M %p %P %s (milliseconds) %S %T %U %w %W %x %X %y %Y %z %Z %%,
// "#" after "%" turns padding off (long date for %c and %x). An unknown token, or "%" at the end,
// ends the output there. A time that cannot be converted gives an empty output.
std::string& FormatFileTime(FileTime time, std::string& output, const std::string& format);
// The same, returning a new text.
std::string FormatFileTime(FileTime time, const std::string& format);

// True when a process of that name runs (the service stand-in).
bool IsServiceRunning(const std::string& serviceName);

// Outside text for a console or trace line: bytes below 0x20, 0x7F, the C1 controls U+0080 to
// U+009F (both bytes of their UTF-8 form) and a byte 0x80..0x9F outside a well-formed UTF-8
// sequence written as \xNN, so the text cannot start a line of its own or steer a terminal. Valid
// UTF-8 text stays as it is, and so do other single bytes (0xA0..0xFF, e.g. Latin-1 letters).
// keepLayout keeps tab, CR and LF.
std::string EscapeControls(const std::string& text, bool keepLayout = false);

// Copy with A..Z made small; other bytes stay.
std::string ToLower(const std::string& text);
// Telephone keypad digits of the letters of the text (a-c 2 ... w-z 9); other characters dropped.
std::string LettersToDigits(const std::string& text);
// Position of pattern in text at or after start: exact match first, then ignoring case; -1 if none.
int FindNoCase(const std::string& text, const std::string& pattern, int start = 0);
// The text without the given characters at either end.
std::string Trim(const std::string& text, const std::string& characters);
// The pieces between separators, each trimmed of blanks and tabs; no empty last piece after a
// final separator; an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator);
// Split at commas, pieces sorted by byte value, equal pieces all kept.
std::multiset<std::string> SplitToSet(const std::string& text);

}  // namespace PLUTIL
