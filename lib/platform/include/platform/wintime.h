#pragma once
// SYSTEMTIME and FILETIME (100 ns ticks since 1601-01-01) with exact civil-date arithmetic.
#include <cstdint>
#include <functional>
#include <string>

namespace PLATFORM {

struct SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;       // 1..12
    uint16_t wDayOfWeek = 0;   // 0 Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// 64-bit count of 100 ns ticks since 1601-01-01.
using FILETIME = uint64_t;

// Valid range as Windows: year 1601..30827; false on an invalid field (the output is unchanged).
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
// False when ft is beyond the last tick of 30827-12-31 (the output is unchanged).
bool FileTimeToSystemTime(FILETIME ft, SYSTEMTIME& st);

void GetLocalTime(SYSTEMTIME& st);
void GetSystemTime(SYSTEMTIME& st);   // UTC
uint32_t GetTickCount();              // milliseconds, monotonic, wraps
uint64_t GetTickCount64();

// Test hook: when set, GetLocalTime, GetSystemTime and GetTimeZoneInfo read (UTC) milliseconds
// since 1970 from it; the tick counts stay on the monotonic clock. Production code never sets it.
// Pass nullptr to restore the real clock.
void SetTestClock(std::function<int64_t()> utcMillisSince1970);

// Time zone: bias in minutes (UTC = local + bias), standard and daylight names.
struct TimeZoneInfo {
    int32_t bias = 0;          // standard-time bias
    int32_t daylightBias = 0;  // extra bias while daylight time is in force (usually -60)
    std::string standardName;
    std::string daylightName;
    bool daylightNow = false;  // daylight time is in force now
};
bool GetTimeZoneInfo(TimeZoneInfo& tz);

// Locale date and time texts of the user's default locale (LC_TIME of the environment),
// through newlocale/strftime_l; the global locale is never changed.
std::string FormatLocaleShortDate(const SYSTEMTIME& st);
std::string FormatLocaleLongDate(const SYSTEMTIME& st);
std::string FormatLocaleTime(const SYSTEMTIME& st);

}  // namespace PLATFORM
