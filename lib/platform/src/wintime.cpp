/*
 * Provides Windows-style time calls on POSIX. It converts between SYSTEMTIME fields and FILETIME
 * counts of 100-nanosecond ticks, and reports the current UTC and local time, monotonic tick
 * counts, time zone details and locale date and time strings. Date conversions rest on integer day
 * counts relative to the Unix epoch, shifted by the FILETIME epoch offset. The current time comes
 * from CLOCK_REALTIME unless SetTestClock installs a replacement, which every caller of
 * NowMillisUtc then sees.
 */
#include "platform/wintime.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace PLATFORM {

namespace {

constexpr int64_t kTicksPerMs = 10000;
// 86,400,000 ms times 10,000 ticks gives 864,000,000,000 ticks per day.
constexpr int64_t kTicksPerDay = 86400LL * 1000 * kTicksPerMs;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so February and its leap day close the shifted year, and January
    // and February belong to the year before.
    y -= m <= 2;
    // Floors the division for negative years, so each 400-year era of 146097 days starts at a
    // multiple of 400.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = (unsigned)(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant shifts the count so the result is days since the Unix epoch; CivilFromDays adds
    // it back.
    return era * 146097 + (int64_t)doe - 719468;
}

// The inverse of DaysFromCivil: it adds the same offset, splits the count into a 400-year era, a
// year and a March-based day and month, then moves January and February into the next year.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = (unsigned)(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = (int64_t)yoe + era * 400 + (m <= 2);
}

constexpr int64_t kEpoch1601 = DaysFromCivil(1601, 1, 1);  // negative: days before 1970
// Last tick of 30827-12-31, the end of the range SYSTEMTIME can hold.
constexpr uint64_t kMaxFileTime = (uint64_t)((DaysFromCivil(30828, 1, 1) - kEpoch1601) * kTicksPerDay) - 1;
// A positive offset in ms; adding it to Unix-epoch milliseconds gives milliseconds since the
// FILETIME epoch.
constexpr int64_t kMillis1601To1970 = -kEpoch1601 * 86400LL * 1000;

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; SystemTimeToFileTime rejects other months before its short-circuit
    // reaches this call.
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// 0 Sunday; 1601-01-01 was a Monday.
uint16_t WeekdayOfDay1601(int64_t days) { return (uint16_t)((days + 1) % 7); }

// Lets NowMillisUtc skip the mutex while no test clock is set; the release stores in SetTestClock
// pair with the acquire load there.
std::atomic<bool> g_testClockSet{false};
// Never destroyed, so threads still running at exit can read the clock.
struct TestClock {
    std::mutex mutex;
    // Held by shared pointer so a caller can run its copy after releasing the mutex while
    // SetTestClock swaps or clears it.
    std::shared_ptr<std::function<int64_t()>> clock;
};
TestClock& Hook() {
    static TestClock* hook = new TestClock;
    return *hook;
}

int64_t NowMillisUtc() {
    if (g_testClockSet.load(std::memory_order_acquire)) {
        std::shared_ptr<std::function<int64_t()>> clock;
        {
            std::lock_guard<std::mutex> lock(Hook().mutex);
            clock = Hook().clock;
        }
        // If the clock is cleared between the flag check and the copy, clock is null and the real
        // time is used.
        if (clock) return (*clock)();
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds are truncated to whole milliseconds.
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Rounds toward negative infinity: FloorDiv(-1500, 1000) is -2 where plain division gives -1, so
// times before the epoch get the right second and a non-negative millisecond part.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

tm ToTm(const SYSTEMTIME& st) {
    tm t{};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_isdst = -1;
    // Weekday and day of year are filled in only for a plausible month and day.
    if (st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 && st.wDay <= 31) {
        int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
        // Adding 11 keeps the remainder non-negative before the epoch: days -1 gives (-1+11)%7 =
        // 3, one weekday before the 4 that days 0 gives.
        t.tm_wday = (int)(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
        t.tm_yday = (int)(days - DaysFromCivil(st.wYear, 1, 1));
    }
    return t;
}

// LC_TIME of the environment, or "C" when that locale is not installed.
locale_t TimeLocale() {
    static locale_t loc = [] {
        // The empty name takes LC_TIME from the environment; the locale is created once and kept
        // for the life of the process.
        locale_t l = newlocale(LC_TIME_MASK, "", (locale_t)0);
        if (!l) l = newlocale(LC_TIME_MASK, "C", (locale_t)0);
        return l;
    }();
    return loc;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string LocaleFormat(nl_item item) {
    locale_t loc = TimeLocale();
    const char* f = loc ? nl_langinfo_l(item, loc) : nullptr;
    return f ? std::string(f) : std::string();
}

// The locale's date order with a four-digit year.
std::string ShortDateFormat() {
    std::string f = LocaleFormat(D_FMT);
    if (f.empty()) f = "%m/%d/%Y";
    // A locale format "%d.%m.%y" becomes "%d.%m.%Y"; "%D" is spelled out first so that its year
    // also gets four digits.
    return Replace(Replace(f, "%D", "%m/%d/%Y"), "%y", "%Y");
}

// There is no long date in the POSIX locale data: weekday and month names in the locale's
// language, month or day first as its short date has them.
std::string LongDateFormat() {
    std::string f = ShortDateFormat();
    size_t pd = std::string::npos, pm = std::string::npos;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        if (f[i] != '%') continue;
        // Skips a '-' flag, so "%-d" counts as a day.
        char c = f[i + 1] == '-' && i + 2 < f.size() ? f[i + 2] : f[i + 1];
        if ((c == 'd' || c == 'e') && pd == std::string::npos) pd = i;
        if ((c == 'm' || c == 'b' || c == 'B') && pm == std::string::npos) pm = i;
        // Steps over the conversion letter, so "%%" cannot start another match.
        ++i;
    }
    // Month before day picks the month-first pattern; otherwise, including when neither is found
    // and both stay npos, the day-first one.
    return pm < pd ? "%A, %B %-d, %Y" : "%A %-d %B %Y";
}

std::string FormatWith(const std::string& format, const SYSTEMTIME& st) {
    locale_t loc = TimeLocale();
    tm t = ToTm(st);
    char buf[256];
    // strftime_l gives 0 when the result does not fit in 256 bytes, and no locale also gives 0;
    // either way the result is an empty string.
    size_t n = loc ? strftime_l(buf, sizeof buf, format.c_str(), &t, loc) : 0;
    return std::string(buf, n);
}

}  // namespace

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft) {
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999)
        return false;
    int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kEpoch1601;
    int64_t ms = ((st.wHour * 60LL + st.wMinute) * 60 + st.wSecond) * 1000 + st.wMilliseconds;
    // 12:34:56.789 is 45,296,789 ms, or 452,967,890,000 ticks, added to whole days of
    // 864,000,000,000 ticks each.
    ft = (uint64_t)(days * kTicksPerDay + ms * kTicksPerMs);
    return true;
}

bool FileTimeToSystemTime(FILETIME ft, SYSTEMTIME& st) {
    // Larger values would give a year beyond what wYear's range check accepts.
    if (ft > kMaxFileTime) return false;
    int64_t days = (int64_t)(ft / (uint64_t)kTicksPerDay);
    int64_t msOfDay = (int64_t)(ft % (uint64_t)kTicksPerDay) / kTicksPerMs;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kEpoch1601, y, m, d);
    SYSTEMTIME out;
    out.wYear = (uint16_t)y;
    out.wMonth = (uint16_t)m;
    out.wDay = (uint16_t)d;
    out.wDayOfWeek = WeekdayOfDay1601(days);
    out.wHour = (uint16_t)(msOfDay / 3600000);
    out.wMinute = (uint16_t)(msOfDay / 60000 % 60);
    out.wSecond = (uint16_t)(msOfDay / 1000 % 60);
    out.wMilliseconds = (uint16_t)(msOfDay % 1000);
    // st is written only on success, and then all at once.
    st = out;
    return true;
}

void GetSystemTime(SYSTEMTIME& st) {
    int64_t ms = NowMillisUtc() + kMillis1601To1970;
    // Clamped so a clock before the FILETIME epoch yields the epoch rather than a negative tick
    // count.
    if (ms < 0) ms = 0;
    FileTimeToSystemTime((FILETIME)ms * kTicksPerMs, st);
}

void GetLocalTime(SYSTEMTIME& st) {
    int64_t ms = NowMillisUtc();
    time_t secs = (time_t)FloorDiv(ms, 1000);
    tm t{};
    // Falls back to UTC when the local conversion fails.
    if (!localtime_r(&secs, &t)) {
        GetSystemTime(st);
        return;
    }
    st.wYear = (uint16_t)(t.tm_year + 1900);
    st.wMonth = (uint16_t)(t.tm_mon + 1);
    st.wDay = (uint16_t)t.tm_mday;
    st.wDayOfWeek = (uint16_t)t.tm_wday;
    st.wHour = (uint16_t)t.tm_hour;
    st.wMinute = (uint16_t)t.tm_min;
    // A leap second (60) becomes 59, so SystemTimeToFileTime, which rejects seconds above 59,
    // still accepts the result.
    st.wSecond = (uint16_t)(t.tm_sec > 59 ? 59 : t.tm_sec);
    // Never negative thanks to FloorDiv: for ms = -1500, secs is -2 and this gives 500.
    st.wMilliseconds = (uint16_t)(ms - (int64_t)secs * 1000);
}

uint64_t GetTickCount64() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Monotonic, so unaffected by the test clock or by changes to the wall clock.
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

// Keeps the low 32 bits, so the value wraps about every 49.7 days.
uint32_t GetTickCount() { return (uint32_t)GetTickCount64(); }

void SetTestClock(std::function<int64_t()> utcMillisSince1970) {
    TestClock& hook = Hook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    if (utcMillisSince1970) {
        hook.clock = std::make_shared<std::function<int64_t()>>(std::move(utcMillisSince1970));
        // The clock is stored before the flag is raised, so a reader that sees the flag finds the
        // clock; when clearing, the flag drops first.
        g_testClockSet.store(true, std::memory_order_release);
    } else {
        g_testClockSet.store(false, std::memory_order_release);
        hook.clock.reset();
    }
}

bool GetTimeZoneInfo(TimeZoneInfo& tz) {
    static std::mutex zoneMutex;  // tzset fills process-wide variables
    std::lock_guard<std::mutex> lock(zoneMutex);
    tzset();
    TimeZoneInfo out;
    // POSIX timezone is seconds west of UTC, the same sign as a Windows bias: a zone one hour east
    // has timezone -3600, giving a bias of -60.
    out.bias = (int32_t)(timezone / 60);
    out.standardName = tzname[0] ? tzname[0] : "";
    out.daylightName = daylight && tzname[1] ? tzname[1] : out.standardName;

    // Uses NowMillisUtc, so a test clock also decides whether daylight time is in force now.
    time_t now = (time_t)FloorDiv(NowMillisUtc(), 1000);
    tm t{};
    if (!localtime_r(&now, &t)) return false;
    out.daylightNow = t.tm_isdst > 0;
    if (daylight) {
        // The offset while daylight time is in force: now, or the first month of this year that has it.
        long dstOffset = out.daylightNow ? t.tm_gmtoff : 0;
        bool found = out.daylightNow;
        // Probes noon in the middle of each month and lets mktime decide whether daylight time
        // applies; the first such month of this year gives the offset.
        for (int month = 0; month < 12 && !found; ++month) {
            tm probe{};
            probe.tm_year = t.tm_year;
            probe.tm_mon = month;
            probe.tm_mday = 15;
            probe.tm_hour = 12;
            probe.tm_isdst = -1;
            time_t when = mktime(&probe);
            if (when != (time_t)-1 && probe.tm_isdst > 0) {
                dstOffset = probe.tm_gmtoff;
                found = true;
            }
        }
        // tm_gmtoff is seconds east, so -dstOffset/60 is the whole daylight bias, and subtracting
        // bias leaves the extra part: UTC+1 with a daylight offset of 7200 gives -120 - (-60) =
        // -60, which is also the value used when no month is found.
        out.daylightBias = found ? (int32_t)(-dstOffset / 60 - out.bias) : -60;
    }
    tz = out;
    return true;
}

std::string FormatLocaleShortDate(const SYSTEMTIME& st) { return FormatWith(ShortDateFormat(), st); }
std::string FormatLocaleLongDate(const SYSTEMTIME& st) { return FormatWith(LongDateFormat(), st); }

std::string FormatLocaleTime(const SYSTEMTIME& st) {
    std::string f = LocaleFormat(T_FMT);
    // Falls back to 24-hour time when the locale gives no format.
    return FormatWith(f.empty() ? "%H:%M:%S" : f, st);
}

}  // namespace PLATFORM
