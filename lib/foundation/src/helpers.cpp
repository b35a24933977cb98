// Data folder, version text, time and text helpers.
#include "foundation/helpers.h"

#include "foundation/constants.h"
#include "platform/crt.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/wintime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace PLUTIL {

namespace {

// Appends part with a "\" in front unless it starts with one.
void AppendPathPart(std::string& path, const std::string& part)
{
    // GetDataPath passes only non-empty parts here. A part such as "\logs" is appended as it is,
    // and "logs" gets a "\" in front first.
    if (part[0] != '\\')
        path += '\\';
    path += part;
}

bool IsLeapYear(int year)
{
    // Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
    return (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year))
        return 29;
    return kDays[month - 1];
}

int DayOfYear(const PLATFORM::SYSTEMTIME& st)
{
    int day = st.wDay;
    // Adds the lengths of all whole months before the current one to the day of the month: 1 March
    // 2024 gives 31 + 29 + 1 = 61. The m <= 12 bound keeps the table index in range even for a
    // month above 12.
    for (int m = 1; m < st.wMonth && m <= 12; ++m)
        day += DaysInMonth(st.wYear, m);
    return day;
}

char ToLowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void AppendNumber(std::string& out, long long value, int width, bool pad)
{
    char buf[32];
    // "%0*lld" pads with zeros up to the width but never cuts: 7 at width 2 gives "07", while 2024
    // at width 2 stays "2024", which the 'y' case relies on.
    if (pad)
        std::snprintf(buf, sizeof buf, "%0*lld", width, value);
    else
        std::snprintf(buf, sizeof buf, "%lld", value);
    out += buf;
}

// A locale text as it would come out of a fixed buffer of bufferSize characters.
void AppendCut(std::string& out, const std::string& text, size_t maxChars)
{
    out.append(text, 0, std::min(text.size(), maxChars));
}

const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

}  // namespace

std::string GetDataPath(const std::string& sub1, const std::string& sub2, const std::string& sub3,
                        const std::string& sub4)
{
    std::string path;
    std::string value;
    const std::string key = std::string(kUninstallKey) + kProductKey;
    if (PLATFORM::RegReadString(kRegistryHive, key, kDataLocationValue, value, true)) {
        // The value is read into a 1024-byte buffer: at most 1023 characters, up to the first zero.
        value = value.substr(0, std::min<size_t>(value.find('\0'), 1023));
        path = value;
    }
    // A missing or empty registry value falls back to the default drive and data folder.
    if (path.empty())
        path = std::string(kDefaultDrive) + kDefaultDataFolder;

    // sub2 counts only when sub1 is given, and sub3 and sub4 only when sub2 is given. sub4 is
    // still added when sub3 is empty: ("a", "", "c") gives just "...\a".
    if (!sub1.empty()) {
        AppendPathPart(path, sub1);
        if (!sub2.empty()) {
            AppendPathPart(path, sub2);
            if (!sub3.empty())
                AppendPathPart(path, sub3);
            if (!sub4.empty())
                AppendPathPart(path, sub4);
        }
    }
    return path;
}

std::string GetVersionString(const std::string& separator)
{
    return std::string(kVersionMajor) + separator + kVersionMinor + separator + kVersionBuild;
}

FileTime GetLocalFileTime()
{
    PLATFORM::SYSTEMTIME st;
    PLATFORM::GetLocalTime(st);
    PLATFORM::FILETIME ft = 0;
    if (!PLATFORM::SystemTimeToFileTime(st, ft))
        return 0;
    return ft;
}

FileTime TodayAt(int hour, int minute)
{
    PLATFORM::SYSTEMTIME st;
    PLATFORM::GetLocalTime(st);
    // An hour or minute out of range keeps the current value, and seconds and milliseconds are
    // always zeroed. At 14:07:45, TodayAt(25, 30) gives today at 14:30:00.
    if (hour >= 0 && hour < 24)
        st.wHour = static_cast<uint16_t>(hour);
    if (minute >= 0 && minute < 60)
        st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = 0;
    st.wMilliseconds = 0;
    PLATFORM::FILETIME ft = 0;
    if (!PLATFORM::SystemTimeToFileTime(st, ft))
        return 0;
    return ft;
}

std::string LocalDateInDays(int days)
{
    // days may be negative for past dates. Each day moves the time by kFileTimeDay, and the result
    // is formatted as "YYYYMMDD".
    return FormatFileTime(GetLocalFileTime() + static_cast<FileTime>(days) * kFileTimeDay, "%Y%m%d");
}

int DayOfYear(FileTime time)
{
    PLATFORM::SYSTEMTIME st;
    if (!PLATFORM::FileTimeToSystemTime(time, st))
        return 0;
    return DayOfYear(st);
}

int WeekOfYear(FileTime time, int firstWeekday)
{
    PLATFORM::SYSTEMTIME st;
    if (!PLATFORM::FileTimeToSystemTime(time, st))
        return 0;
    const int yday = DayOfYear(st) - 1;                              // 0-based
    // wDayOfWeek 0 is Sunday, and firstWeekday % 7 lets 7 act as 0. Days before the first such
    // weekday fall in week 0. Take 1 January on a Wednesday (3) with Monday weeks (1):
    // daysIntoWeek is 2 and (0 + 7 - 2) / 7 = 0. On Monday 6 January, yday is 5 and daysIntoWeek
    // is 0, so (5 + 7) / 7 = 1.
    const int daysIntoWeek = (st.wDayOfWeek - firstWeekday % 7 + 7) % 7; // 0 on the first weekday
    return (yday + 7 - daysIntoWeek) / 7;
}

bool TimestampToFileTime(FileTime& out, const std::string& text)
{
    // The text must be exactly YYYYMMDDHHMMSSmmm, as in "20240301123045123", where the last three
    // digits are milliseconds.
    if (text.size() != 17)
        return false;
    const int fields[7] = {
        PLATFORM::Atoi(text.substr(0, 4)),  PLATFORM::Atoi(text.substr(4, 2)),
        PLATFORM::Atoi(text.substr(6, 2)),  PLATFORM::Atoi(text.substr(8, 2)),
        PLATFORM::Atoi(text.substr(10, 2)), PLATFORM::Atoi(text.substr(12, 2)),
        PLATFORM::Atoi(text.substr(14, 3)),
    };
    for (int f : fields) {
        // This only checks that each field fits a 16-bit member. Calendar validity is left to
        // SystemTimeToFileTime, whose failure returns false and leaves out unchanged.
        if (f < 0 || f > 0xFFFF)
            return false;
    }
    PLATFORM::SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(fields[0]);
    st.wMonth = static_cast<uint16_t>(fields[1]);
    st.wDay = static_cast<uint16_t>(fields[2]);
    st.wHour = static_cast<uint16_t>(fields[3]);
    st.wMinute = static_cast<uint16_t>(fields[4]);
    st.wSecond = static_cast<uint16_t>(fields[5]);
    st.wMilliseconds = static_cast<uint16_t>(fields[6]);
    PLATFORM::FILETIME ft = 0;
    if (!PLATFORM::SystemTimeToFileTime(st, ft))
        return false;
    out = ft;
    return true;
}

bool IsValidDate(int year, int month, int day, bool allowPast)
{
    bool valid = false;
    // Years up to 1600 are rejected. Days 1 to 28 are valid in any month, 29 only outside February
    // or in a leap year, and 30 or 31 only when the month has that many days, so 31 April fails.
    if (month >= 1 && month <= 12 && year > 1600) {
        if (day >= 1 && day <= 28)
            valid = true;
        else if (day == 29)
            valid = month != 2 || IsLeapYear(year);
        else if (day == 30 || day == 31)
            valid = month != 2 && day <= DaysInMonth(year, month);
    }
    // With allowPast the result is calendar validity alone; otherwise dates before the current
    // local date are rejected.
    if (allowPast)
        return valid;

    PLATFORM::SYSTEMTIME now;
    PLATFORM::GetLocalTime(now);
    if (year < now.wYear || (year == now.wYear && month < now.wMonth))
        return false;
    // In the current month the day must be today or later; a valid date in a later month or year
    // passes.
    if (year == now.wYear && month == now.wMonth)
        return valid && day >= now.wDay;
    return valid;
}

std::string& FormatFileTime(FileTime time, std::string& output, const std::string& format)
{
    output.clear();
    PLATFORM::SYSTEMTIME st;
    if (!PLATFORM::FileTimeToSystemTime(time, st))
        return output;

    // Each specifier is "%", an optional "#", then a letter. "#" turns off zero padding for
    // numbers and picks the long locale date for 'c' and 'x'. A trailing "%" or "%#" ends the
    // output there.
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            output += c;
            continue;
        }
        if (++i >= format.size())
            return output;
        bool noPad = false;
        if (format[i] == '#') {
            noPad = true;
            if (++i >= format.size())
                return output;
        }
        const bool pad = !noPad;
        switch (format[i]) {
        // The modulo keeps each index in range: month 1 maps to 0 ("Jan") and month 12 to 11.
        case 'a': output += kShortDays[st.wDayOfWeek % 7]; break;
        case 'A': output += kLongDays[st.wDayOfWeek % 7]; break;
        case 'b': output += kShortMonths[(st.wMonth + 11) % 12]; break;
        case 'B': output += kLongMonths[(st.wMonth + 11) % 12]; break;
        case 'c':
            AppendCut(output, noPad ? PLATFORM::FormatLocaleLongDate(st) : PLATFORM::FormatLocaleShortDate(st), 78);
            output += ' ';
            AppendCut(output, PLATFORM::FormatLocaleTime(st), 18);
            break;
        case 'd': AppendNumber(output, st.wDay, 2, pad); break;
        case 'H': AppendNumber(output, st.wHour, 2, pad); break;
        case 'I': {
            // Hours 0 and 12 show as 12, and 13 shows as 1.
            int hour = st.wHour % 12;
            AppendNumber(output, hour == 0 ? 12 : hour, 2, pad);
            break;
        }
        // The day of the year is never padded: 5 February gives "36".
        case 'j': AppendNumber(output, DayOfYear(st), 0, false); break;
        case 'm': AppendNumber(output, st.wMonth, 2, pad); break;
        case 'M': AppendNumber(output, st.wMinute, 2, pad); break;
        case 'p': output += st.wHour < 12 ? "am" : "pm"; break;
        case 'P': output += st.wHour < 12 ? "AM" : "PM"; break;
        case 's': AppendNumber(output, st.wMilliseconds, 3, pad); break;
        case 'S': AppendNumber(output, st.wSecond, 2, pad); break;
        case 'T': {
            PLATFORM::TimeZoneInfo tz;
            if (PLATFORM::GetTimeZoneInfo(tz)) {
                // Uses the standard bias alone, in minutes west of UTC: a bias of -60 gives
                // "+0100" and a bias of 300 gives "-0500". Nothing is written when the zone cannot
                // be read.
                output += tz.bias < 0 ? '+' : '-';
                const long long bias = tz.bias < 0 ? -static_cast<long long>(tz.bias) : tz.bias;
                AppendNumber(output, bias / 60, 2, true);
                AppendNumber(output, bias % 60, 2, true);
            }
            break;
        }
        case 'U': AppendNumber(output, WeekOfYear(time, 0), 2, pad); break;
        case 'w': AppendNumber(output, st.wDayOfWeek, 2, pad); break;
        case 'W': AppendNumber(output, WeekOfYear(time, 1), 2, pad); break;
        case 'x':
            AppendCut(output, noPad ? PLATFORM::FormatLocaleLongDate(st) : PLATFORM::FormatLocaleShortDate(st), 253);
            break;
        case 'X': AppendCut(output, PLATFORM::FormatLocaleTime(st), 18); break;
        case 'y': {
            std::string year;
            // Only the digits after the first two are kept: 2024 gives "24", and a year with fewer
            // than three digits writes nothing.
            AppendNumber(year, st.wYear, 2, pad);
            if (year.size() > 2)
                output += year.substr(2);
            break;
        }
        case 'Y': AppendNumber(output, st.wYear, 4, pad); break;
        case 'z':
        case 'Z': {
            PLATFORM::TimeZoneInfo tz;
            if (PLATFORM::GetTimeZoneInfo(tz))
                AppendCut(output, tz.daylightNow ? tz.daylightName : tz.standardName, format[i] == 'z' ? 19 : 39);
            break;
        }
        case '%': output += '%'; break;
        default:
            // An unknown specifier ends formatting and keeps what was written so far.
            return output;
        }
    }
    return output;
}

std::string FormatFileTime(FileTime time, const std::string& format)
{
    std::string output;
    FormatFileTime(time, output, format);
    return output;
}

bool IsServiceRunning(const std::string& serviceName)
{
    return PLATFORM::IsServiceRunning(serviceName);
}

std::string ToLower(const std::string& text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), ToLowerChar);
    return out;
}

std::string LettersToDigits(const std::string& text)
{
    // Maps each letter to its telephone keypad digit and drops everything else: "Hello" gives
    // "43556".
    static const char kKeypad[27] = "22233344455566677778889999";
    std::string digits;
    for (char c : ToLower(text)) {
        if (c >= 'a' && c <= 'z')
            digits += kKeypad[c - 'a'];
    }
    return digits;
}

int FindNoCase(const std::string& text, const std::string& pattern, int start)
{
    // Identical texts match at 0 whatever start is. Otherwise the exact search runs first, then an
    // ASCII case-insensitive search from the same start.
    if (text == pattern)
        return 0;
    if (text.size() < pattern.size())
        return -1;
    // A start equal to the length is allowed; from there only an empty pattern is found.
    if (start < 0 || static_cast<size_t>(start) > text.size())
        return -1;
    size_t pos = text.find(pattern, static_cast<size_t>(start));
    if (pos == std::string::npos)
        pos = ToLower(text).find(ToLower(pattern), static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

std::string Trim(const std::string& text, const std::string& characters)
{
    const size_t first = text.find_first_not_of(characters);
    // A text made only of the given characters, or an empty text, gives an empty string.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    static const char kBlanks[] = " \t";
    std::vector<std::string> pieces;
    size_t begin = 0;
    size_t pos;
    bool found = false;
    // Every piece is trimmed of blanks and tabs. Empty inner pieces stay, but a trailing separator
    // adds no last piece: "a, b,,c," gives "a", "b", "", "c". A text without a separator gives one
    // trimmed piece, or none when it is empty.
    while ((pos = text.find(separator, begin)) != std::string::npos) {
        found = true;
        pieces.push_back(Trim(text.substr(begin, pos - begin), kBlanks));
        begin = pos + 1;
    }
    if (!found) {
        if (!text.empty())
            pieces.push_back(Trim(text, kBlanks));
    } else if (begin < text.size()) {
        pieces.push_back(Trim(text.substr(begin), kBlanks));
    }
    return pieces;
}

std::multiset<std::string> SplitToSet(const std::string& text)
{
    const std::vector<std::string> pieces = Split(text, ',');
    // Duplicates stay, and the pieces come out in sorted order.
    return std::multiset<std::string>(pieces.begin(), pieces.end());
}

namespace {

// Length of the well-formed UTF-8 sequence of two or more bytes starting at i (no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when none starts there.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    // The bounds on the second byte reject overlong forms (E0 needs A0 or more, F0 needs 90 or
    // more), surrogates (ED at most 9F) and values above U+10FFFF (F4 at most 8F). Leads C0, C1
    // and F5 or above start no sequence.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as no sequence.
    if (i + length > text.size()) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string EscapeControls(const std::string& text, bool keepLayout) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // ASCII controls and DEL become "\xHH", as 0x1B becomes "\x1B". With keepLayout, tab,
            // CR and LF pass through unchanged.
            const bool control = b < 0x20 || b == 0x7F;
            if (!control || (keepLayout && (b == '\t' || b == '\r' || b == '\n')))
                out += static_cast<char>(b);
            else
                escape(b);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            // A byte outside a valid sequence: 0x80..0x9F is a C1 control to an 8-bit terminal;
            // the others stay (single-byte text such as Latin-1 letters).
            if (b <= 0x9F)
                escape(b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        // C2 followed by 80 to 9F encodes a C1 control, so both bytes are escaped: U+0085 becomes
        // "\xC2\x85". Other valid sequences are copied whole.
        if (length == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F, the C1 controls.
            escape(b);
            escape(static_cast<unsigned char>(text[i + 1]));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

}  // namespace PLUTIL
