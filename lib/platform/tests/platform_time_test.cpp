/*
 * Tests the platform's Windows-style time layer against its own expectations. It covers conversion
 * between calendar fields (SYSTEMTIME) and 100-nanosecond tick counts from the 1601 epoch
 * (FILETIME) in both directions, and the refusal of invalid fields. It also checks local time and
 * time zone data under a POSIX TZ string, driven by an injected test clock, and date and time text
 * in the C locale. The ZoneTest fixture saves TZ before each test. It restores TZ and clears the
 * test clock afterwards, so zone and clock changes made by one test do not leak into the next.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/wintime.h"

namespace {

using PLATFORM::FILETIME;
using PLATFORM::SYSTEMTIME;

// Narrows each field to uint16_t and leaves wDayOfWeek unset, so weekday is checked only on
// converter output.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st;
    st.wYear = (uint16_t)y;
    st.wMonth = (uint16_t)mo;
    st.wDay = (uint16_t)d;
    st.wHour = (uint16_t)h;
    st.wMinute = (uint16_t)mi;
    st.wSecond = (uint16_t)s;
    st.wMilliseconds = (uint16_t)ms;
    return st;
}

// Compares every field except wDayOfWeek, which callers check on their own where it matters.
void ExpectSame(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
    EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

// One day in ticks: 86400 seconds times 10,000,000 ticks per second gives 864,000,000,000.
constexpr uint64_t kTicksPerDay = 864000000000ULL;

// Weekday numbering starts at 0 for Sunday, so the epoch day has 1 and the Unix epoch day has 4.
// The second case shows that one millisecond is 10,000 ticks. The last case is the final
// millisecond of the accepted range.
TEST(WinTime, KnownFileTimes) {
    const struct {
        SYSTEMTIME st;
        uint64_t ticks;
        int weekday;
    } cases[] = {
        {Make(1601, 1, 1), 0, 1},
        {Make(1601, 1, 1, 0, 0, 0, 1), 10000, 1},
        {Make(1970, 1, 1), 116444736000000000ULL, 4},
        {Make(2000, 2, 29, 12), 125962560000000000ULL + 12 * 36000000000ULL, 2},
        {Make(2024, 3, 5, 7, 8, 9, 45), 133540960890450000ULL, 2},
        {Make(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ULL, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.st.wYear);
        // ft starts at 1 rather than 0, so a converter that leaves ft untouched fails the
        // zero-tick case.
        FILETIME ft = 1;
        ASSERT_TRUE(PLATFORM::SystemTimeToFileTime(c.st, ft));
        EXPECT_EQ(ft, c.ticks);
        SYSTEMTIME back;
        ASSERT_TRUE(PLATFORM::FileTimeToSystemTime(ft, back));
        ExpectSame(back, c.st);
        EXPECT_EQ(back.wDayOfWeek, c.weekday);
    }
}

// Walks every day from 1601-01-01 to 30827-12-31 with its own calendar and checks both directions.
TEST(WinTime, EveryDayOfTheRangeRoundTrips) {
    // Counts days with an independent Gregorian calendar instead of trusting the converter under
    // test.
    int y = 1601, m = 1, d = 1;
    uint64_t day = 0;
    int failures = 0;
    for (;;) {
        SYSTEMTIME st = Make(y, m, d, 23, 59, 59, 999);
        FILETIME ft = 0;
        // This is the last millisecond of the day: (day + 1) × 864,000,000,000 − 10,000. For day 0
        // it is 863,999,990,000.
        uint64_t expected = day * kTicksPerDay + kTicksPerDay - 10000;
        SYSTEMTIME back;
        if (!PLATFORM::SystemTimeToFileTime(st, ft) || ft != expected || !PLATFORM::FileTimeToSystemTime(ft, back) ||
            back.wYear != y || back.wMonth != m || back.wDay != d || back.wDayOfWeek != (day + 1) % 7 ||
            back.wMilliseconds != 999) {
            ADD_FAILURE() << y << "-" << m << "-" << d;
            // Stops after six failures so a systematic error does not flood the output over
            // millions of days.
            if (++failures > 5) return;
        }
        // Gregorian rule: 1900 is not a leap year, 2000 is, 2024 is.
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        static const int kLen[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        int len = m == 2 && leap ? 29 : kLen[m - 1];
        ++day;
        if (++d > len) {
            d = 1;
            if (++m > 12) {
                m = 1;
                // When the loop ends, day equals the total number of days in the range, so day ×
                // kTicksPerDay is the first tick past it.
                if (++y > 30827) break;
            }
        }
    }
    // One past the last tick of 30827 is out of range.
    SYSTEMTIME st = Make(1, 1, 1);
    // On failure the output argument must not be modified, so st still holds year 1.
    EXPECT_FALSE(PLATFORM::FileTimeToSystemTime(day * kTicksPerDay, st));
    EXPECT_EQ(st.wYear, 1) << "left unchanged";
    // One tick below the limit is still accepted.
    EXPECT_TRUE(PLATFORM::FileTimeToSystemTime(day * kTicksPerDay - 1, st));
    EXPECT_FALSE(PLATFORM::FileTimeToSystemTime(~0ULL, st));
}

// Each entry breaks exactly one rule. The rules covered are: year outside 1601..30827, February 29
// in a non-leap year (including the century year 1900), April 31, month 0 or 13, day 0, hour 24,
// minute 60, second 60, and millisecond 1000.
TEST(WinTime, InvalidFieldsAreRefused) {
    const SYSTEMTIME bad[] = {
        Make(1600, 12, 31), Make(30828, 1, 1), Make(2023, 2, 29), Make(1900, 2, 29), Make(2024, 4, 31),
        Make(2024, 0, 1),   Make(2024, 13, 1), Make(2024, 1, 0),  Make(2024, 1, 1, 24), Make(2024, 1, 1, 0, 60),
        Make(2024, 1, 1, 0, 0, 60), Make(2024, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& st : bad) {
        // Seeding ft with 42 checks that a refused conversion leaves its output untouched.
        FILETIME ft = 42;
        EXPECT_FALSE(PLATFORM::SystemTimeToFileTime(st, ft))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":" << st.wMinute;
        EXPECT_EQ(ft, 42u);
    }
    FILETIME ft;
    EXPECT_TRUE(PLATFORM::SystemTimeToFileTime(Make(2000, 2, 29), ft));
    EXPECT_TRUE(PLATFORM::SystemTimeToFileTime(Make(2024, 2, 29), ft));
}

// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
protected:
    // tzset makes the C library re-read TZ; without it the new zone may not take effect.
    void SetZone(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Records whether TZ existed at all, because an unset TZ and an empty TZ are restored
    // differently.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (old) oldTz_ = old;
    }
    void TearDown() override {
        // Clears the injected clock so later tests use the real clock again.
        PLATFORM::SetTestClock(nullptr);
        if (hadTz_) ::setenv("TZ", oldTz_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_F(ZoneTest, TestClockDrivesLocalAndSystemTime) {
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const int64_t summer = 1719835200250;  // 2024-07-01 12:00:00.250 UTC
    // The test clock returns milliseconds since the Unix epoch and replaces the real time for
    // GetSystemTime and GetLocalTime.
    PLATFORM::SetTestClock([&] { return summer; });
    SYSTEMTIME utc, local;
    PLATFORM::GetSystemTime(utc);
    PLATFORM::GetLocalTime(local);
    ExpectSame(utc, Make(2024, 7, 1, 12, 0, 0, 250));
    EXPECT_EQ(utc.wDayOfWeek, 1);
    // Summer time in this zone is UTC+2, so 12:00 UTC reads as 14:00 locally.
    ExpectSame(local, Make(2024, 7, 1, 14, 0, 0, 250));

    PLATFORM::TimeZoneInfo tz;
    ASSERT_TRUE(PLATFORM::GetTimeZoneInfo(tz));
    // Biases are in minutes with UTC = local + bias: an hour ahead gives −60, and daylight time
    // subtracts another 60.
    EXPECT_EQ(tz.bias, -60);
    EXPECT_EQ(tz.daylightBias, -60);
    EXPECT_TRUE(tz.daylightNow);
    EXPECT_EQ(tz.standardName, "CET");
    EXPECT_EQ(tz.daylightName, "CEST");

    // A day change at local midnight in winter: 23:00 UTC is already the next day.
    PLATFORM::SetTestClock([] { return (int64_t)1704149999999; });  // 2024-01-01 22:59:59.999 UTC
    // 22:59:59.999 UTC plus one standard hour is the last millisecond of the local day; one
    // millisecond later the local date rolls over.
    PLATFORM::GetLocalTime(local);
    ExpectSame(local, Make(2024, 1, 1, 23, 59, 59, 999));
    PLATFORM::SetTestClock([] { return (int64_t)1704150000000; });
    PLATFORM::GetLocalTime(local);
    ExpectSame(local, Make(2024, 1, 2, 0, 0, 0, 0));
    ASSERT_TRUE(PLATFORM::GetTimeZoneInfo(tz));
    EXPECT_FALSE(tz.daylightNow);
    EXPECT_EQ(tz.daylightBias, -60) << "known even outside daylight time";
}

TEST_F(ZoneTest, ZonesWestAndWithoutDaylightTime) {
    SetZone("EST5EDT,M3.2.0,M11.1.0");
    PLATFORM::SetTestClock([] { return (int64_t)1704067200000; });  // 2024-01-01 00:00 UTC
    PLATFORM::TimeZoneInfo tz;
    ASSERT_TRUE(PLATFORM::GetTimeZoneInfo(tz));
    // Five hours behind UTC gives a bias of +300, so midnight UTC is 19:00 on the previous local
    // day.
    EXPECT_EQ(tz.bias, 300);
    EXPECT_EQ(tz.daylightBias, -60);
    EXPECT_FALSE(tz.daylightNow);
    SYSTEMTIME local;
    PLATFORM::GetLocalTime(local);
    ExpectSame(local, Make(2023, 12, 31, 19));

    // The clock is not reset; only the zone changes. A zone with no daylight rule reports a
    // daylight bias of 0.
    SetZone("UTC0");
    ASSERT_TRUE(PLATFORM::GetTimeZoneInfo(tz));
    EXPECT_EQ(tz.bias, 0);
    EXPECT_EQ(tz.daylightBias, 0);
    EXPECT_EQ(tz.standardName, "UTC");
}

TEST_F(ZoneTest, RealClockIsNow) {
    SetZone("UTC0");
    SYSTEMTIME st;
    PLATFORM::GetSystemTime(st);
    FILETIME ft;
    ASSERT_TRUE(PLATFORM::SystemTimeToFileTime(st, ft));
    // Ticks divided by 10,000,000 give seconds since 1601. Subtracting 11,644,473,600 (the 1970
    // tick count from the table divided by 10,000,000) gives Unix seconds; up to 2 seconds of
    // drift is allowed.
    int64_t unixSeconds = (int64_t)(ft / 10000000ULL) - 11644473600LL;
    EXPECT_LE(std::llabs(unixSeconds - (int64_t)std::time(nullptr)), 2);
    uint64_t t0 = PLATFORM::GetTickCount64();
    // A fake wall clock at 0 must not pull the tick count backwards.
    PLATFORM::SetTestClock([] { return (int64_t)0; });
    EXPECT_GE(PLATFORM::GetTickCount64(), t0) << "tick counts stay on the monotonic clock";
}

TEST(WinTime, LocaleTextsInTheCLocale) {
    // The test runs with LC_ALL=C.
    std::string before = std::setlocale(LC_ALL, nullptr);
    SYSTEMTIME st = Make(2024, 3, 5, 7, 8, 9, 45);
    // The C locale gives month/day/year with zero padding and a 24-hour clock with no AM/PM.
    EXPECT_EQ(PLATFORM::FormatLocaleShortDate(st), "03/05/2024");
    EXPECT_EQ(PLATFORM::FormatLocaleLongDate(st), "Tuesday, March 5, 2024");
    EXPECT_EQ(PLATFORM::FormatLocaleTime(st), "07:08:09");
    EXPECT_EQ(PLATFORM::FormatLocaleTime(Make(2024, 3, 5, 23, 0, 1)), "23:00:01");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before) << "the global locale is never changed";
}

}  // namespace
