// Data folder, version text, time and text helpers.
#include "foundation/helpers.h"

#include "platform/settings.h"
#include "platform/wintime.h"
#include "testsupport/registry_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace PLUTIL;

namespace {

// Tests the data folder, version text, file-time formatting, week and day numbers, timestamp
// parsing, date checks, local-time helpers, service lookup and text helpers. MakeTime and
// ToSystemTime convert between calendar fields and FileTime through the platform calls. A failed
// conversion is recorded with EXPECT_TRUE and the test goes on. kDay steps through dates one day
// at a time. ScopedTimeZone changes the process-wide TZ only for the time-zone tests and puts it
// back afterwards. Each data-path test makes its own TempRegistry, so settings from one test never
// reach another.
FileTime MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    PLATFORM::SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    PLATFORM::FILETIME ft = 0;
    EXPECT_TRUE(PLATFORM::SystemTimeToFileTime(st, ft));
    return ft;
}

PLATFORM::SYSTEMTIME ToSystemTime(FileTime time)
{
    PLATFORM::SYSTEMTIME st;
    EXPECT_TRUE(PLATFORM::FileTimeToSystemTime(time, st));
    return st;
}

// One day in 100-nanosecond FileTime units: 86400 seconds times 10,000,000 gives 864,000,000,000.
constexpr FileTime kDay = 864000000000ULL;

// Sets TZ for the life of the object.
class ScopedTimeZone {
public:
    // Remembers whether TZ existed so the destructor can unset it rather than leave a variable
    // behind; tzset makes the C library reread the zone, which the time-zone tokens depend on.
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    // Restores the exact earlier state, then calls tzset again so later tests see the original
    // zone.
    ~ScopedTimeZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an absent TZ apart from a present one; old_ is only meaningful when this is true.
    bool had_ = false;
    std::string old_;
};

}  // namespace

// The cases show the joining rules: an empty sub1 gives the bare folder whatever follows; an empty
// sub2 stops the join after sub1; an empty sub3 is skipped and sub4 still joins. A separator is
// added only when a part lacks a leading backslash, and a trailing backslash on the previous part
// is not looked at, so "A\" plus "\B\" gives a doubled backslash.
TEST(DataPath, JoinsWithRegistryValue)
{
    TESTSUPPORT::TempRegistry registry;
    registry.setDataLocation("D:\\Data");
    struct Case {
        std::string sub1, sub2, sub3, sub4, path;
    };
    const Case cases[] = {
        {"", "", "", "", "D:\\Data"},
        {"\\DATABASE", "", "", "", "D:\\Data\\DATABASE"},
        {"DATABASE", "", "", "", "D:\\Data\\DATABASE"},
        {"", "B", "C", "D", "D:\\Data"},
        {"A", "B", "", "D", "D:\\Data\\A\\B\\D"},
        {"A", "", "C", "D", "D:\\Data\\A"},
        {"\\DATABASE", "PHONSTAT.INI", "", "", "D:\\Data\\DATABASE\\PHONSTAT.INI"},
        {"\\VMUSER\\GREETINGS", "\\x", "y", "\\z", "D:\\Data\\VMUSER\\GREETINGS\\x\\y\\z"},
        {"A\\", "\\B\\", "", "", "D:\\Data\\A\\\\B\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDataPath(c.sub1, c.sub2, c.sub3, c.sub4), c.path) << c.sub1 << "|" << c.sub2;
    EXPECT_EQ(GetDataPath(), "D:\\Data");

    // A Linux folder stays as given; the separators are mapped only at the file-system call.
    registry.setDataLocation("/srv/corvel/vs");
    EXPECT_EQ(GetDataPath("\\TRACELOGS"), "/srv/corvel/vs\\TRACELOGS");
}

// With no key, or an empty value, the folder falls back to C:\vs; setting the install location
// does not change the data folder.
TEST(DataPath, DefaultWithoutKeyOrValue)
{
    TESTSUPPORT::TempRegistry registry;
    EXPECT_EQ(GetDataPath("\\TRACELOGS"), "C:\\vs\\TRACELOGS");
    EXPECT_EQ(GetDataPath(), "C:\\vs");
    registry.setDataLocation("");
    EXPECT_EQ(GetDataPath("TEMP"), "C:\\vs\\TEMP");
    registry.setInstallLocation("/opt/corvel");
    EXPECT_EQ(GetDataPath(), "C:\\vs");
}

// A 1500-character value comes back cut to its first 1023 characters.
TEST(DataPath, LongValueIsCutAt1023)
{
    TESTSUPPORT::TempRegistry registry;
    const std::string longValue(1500, 'x');
    registry.setDataLocation(longValue);
    EXPECT_EQ(GetDataPath(), std::string(1023, 'x'));
}

TEST(VersionText, Parts)
{
    EXPECT_EQ(GetVersionString("."), "8.0.26");
    EXPECT_EQ(GetVersionString(""), "8026");
    EXPECT_EQ(GetVersionString(", "), "8, 0, 26");
}

// In these cases %s is zero-padded milliseconds, %# drops leading zeros, and %p and %P are lower-
// and upper-case. %j is unpadded: March 5 of a leap year is 31 + 29 + 5 = 65. An unknown token
// such as %Q ends the output, so "%Y-%Q-%d" stops at "2024-". A lone trailing % or %# adds
// nothing.
TEST(FormatTime, Tokens)
{
    const FileTime t = MakeTime(2024, 3, 5, 7, 8, 9, 45);  // a Tuesday
    const std::pair<const char*, const char*> cases[] = {
        {"%Y%m%d%H%M%S%s", "20240305070809045"},
        {"%Y%m%d%H%M", "202403050708"},
        {"%Y%H%m%M%d", "202407030805"},
        {"%Y/%m/%d", "2024/03/05"},
        {"%Y%m%d", "20240305"},
        {"%H:%M", "07:08"},
        {"%d%H%M%S%s", "05070809045"},
        {"%#d/%#m/%Y %I:%M %P", "5/3/2024 07:08 AM"},
        {"%a %A %b %B", "Tue Tuesday Mar March"},
        {"%j", "65"},
        {"%#j", "65"},
        {"%y", "24"},
        {"%#y", "24"},
        {"%#Y %#H %#M %#S %#s", "2024 7 8 9 45"},
        {"%p %P", "am AM"},
        {"%w %#w", "02 2"},
        {"%U %W", "09 10"},
        {"100%%", "100%"},
        {"%#%", "%"},
        {"%Y-%Q-%d", "2024-"},
        {"abc%", "abc"},
        {"abc%#", "abc"},
        {"a%#Qb", "a"},
        {"", ""},
        {"plain text", "plain text"},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(FormatFileTime(t, format), expected) << format;

    // The overload that writes into a string replaces its old content and returns that same
    // string, which the address comparison checks.
    std::string out = "old";
    EXPECT_EQ(&FormatFileTime(t, out, "%d"), &out);
    EXPECT_EQ(out, "05");
}

// Hour 0 prints as 12 am and hour 12 as 12 pm; the other hours wrap at 12, so 13 becomes 01 pm, or
// 1PM with %#I%P.
TEST(FormatTime, TwelveHourClock)
{
    const std::pair<int, const char*> cases[] = {
        {0, "12 am"}, {1, "01 am"}, {11, "11 am"}, {12, "12 pm"}, {13, "01 pm"}, {23, "11 pm"},
    };
    for (const auto& [hour, expected] : cases)
        EXPECT_EQ(FormatFileTime(MakeTime(2024, 3, 5, hour), "%I %p"), expected) << hour;
    EXPECT_EQ(FormatFileTime(MakeTime(2024, 3, 5, 13), "%#I%P"), "1PM");
}

// 1601 is the first year a FileTime can hold; it still gives a two-digit %y and day 1. 2024 ends
// on day 366, 2023 on day 365.
TEST(FormatTime, SmallYears)
{
    EXPECT_EQ(FormatFileTime(MakeTime(1601, 1, 1), "%Y %y %j"), "1601 01 1");
    EXPECT_EQ(FormatFileTime(MakeTime(2024, 12, 31), "%j"), "366");
    EXPECT_EQ(FormatFileTime(MakeTime(2023, 12, 31), "%j"), "365");
}

// POSIX TZ signs are reversed, so "XYZ-1" is one hour east and gives +0100. UTC prints with a
// minus sign, and "ABC+5:30" gives -0530. %z and %Z both give the zone name.
TEST(FormatTime, TimeZoneTokens)
{
    const FileTime t = MakeTime(2024, 3, 5, 7, 8);
    {
        ScopedTimeZone tz("XYZ-1");  // one hour east of UTC, no daylight time
        EXPECT_EQ(FormatFileTime(t, "%T"), "+0100");
        EXPECT_EQ(FormatFileTime(t, "%z|%Z"), "XYZ|XYZ");
    }
    {
        ScopedTimeZone tz("UTC0");
        EXPECT_EQ(FormatFileTime(t, "%T"), "-0000");
    }
    {
        ScopedTimeZone tz("ABC+5:30");
        EXPECT_EQ(FormatFileTime(t, "%#T"), "-0530");
    }
}

// The expected texts come from the same platform calls; %X and %c hold at most 18 characters of
// the time text.
TEST(FormatTime, LocaleTokensComeFromThePlatform)
{
    const FileTime t = MakeTime(2024, 3, 5, 7, 8, 9);
    const PLATFORM::SYSTEMTIME st = ToSystemTime(t);
    const std::string shortDate = PLATFORM::FormatLocaleShortDate(st);
    const std::string longDate = PLATFORM::FormatLocaleLongDate(st);
    const std::string time = PLATFORM::FormatLocaleTime(st);
    EXPECT_FALSE(shortDate.empty());
    EXPECT_EQ(FormatFileTime(t, "%x"), shortDate);
    EXPECT_EQ(FormatFileTime(t, "%#x"), longDate);
    EXPECT_EQ(FormatFileTime(t, "%X"), time.substr(0, 18));
    EXPECT_EQ(FormatFileTime(t, "%c"), shortDate + " " + time.substr(0, 18));
    EXPECT_EQ(FormatFileTime(t, "%#c"), longDate + " " + time.substr(0, 18));
}

// An all-ones FileTime cannot be turned into calendar fields, so the whole result is empty rather
// than partly formatted.
TEST(FormatTime, UnconvertibleTimeGivesEmptyText)
{
    EXPECT_EQ(FormatFileTime(0xFFFFFFFFFFFFFFFFULL, "%Y"), "");
}

// Walks 9 × 366 = 3294 days from 2020-01-01, so several leap years and each weekday a year can
// start on are covered. tm_yday is zero-based, hence DayOfYear minus one. ASSERT stops at the
// first mismatch instead of reporting thousands.
TEST(WeekNumbers, MatchStrftime)
{
    FileTime t = MakeTime(2020, 1, 1);
    for (int i = 0; i < 9 * 366; ++i, t += kDay) {
        const PLATFORM::SYSTEMTIME st = ToSystemTime(t);
        std::tm tm{};
        tm.tm_year = st.wYear - 1900;
        tm.tm_mon = st.wMonth - 1;
        tm.tm_mday = st.wDay;
        tm.tm_wday = st.wDayOfWeek;
        tm.tm_yday = DayOfYear(t) - 1;
        char expected[16];
        std::strftime(expected, sizeof expected, "%U %W %j", &tm);
        char actual[16];
        // First day 0 is compared with strftime %U (weeks from Sunday) and 1 with %W (weeks from
        // Monday).
        std::snprintf(actual, sizeof actual, "%02d %02d %03d", WeekOfYear(t, 0), WeekOfYear(t, 1), DayOfYear(t));
        ASSERT_STREQ(actual, expected) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
}

// Only exactly 17 digits forming a real date and time are accepted, and the round trip through
// %Y%m%d%H%M%S%s gives back the same text.
TEST(Timestamps, RoundTripAndRefusals)
{
    FileTime t = 0;
    ASSERT_TRUE(TimestampToFileTime(t, "20240305070809045"));
    EXPECT_EQ(t, MakeTime(2024, 3, 5, 7, 8, 9, 45));
    EXPECT_EQ(FormatFileTime(t, "%Y%m%d%H%M%S%s"), "20240305070809045");

    const char* refused[] = {
        "2024030507080904",    // 16 characters
        "202403050708090450",  // 18 characters
        "20241305070809045",   // month 13
        "20240230070809045",   // 30 February
        "20240305250809045",   // hour 25
        "20240305076009045",   // minute 60
        "20240305070809-01",   // negative milliseconds
        "",
    };
    // Starting from 12345 shows that a refused text leaves the output untouched.
    for (const char* text : refused) {
        FileTime out = 12345;
        EXPECT_FALSE(TimestampToFileTime(out, text)) << text;
        EXPECT_EQ(out, 12345u) << text;
    }
}

// With the last argument true, past dates are allowed, so only the calendar is checked: 1900 is
// not a leap year and 2000 is, and years before 1601 are refused.
TEST(Dates, Validity)
{
    struct Case {
        int year, month, day;
        bool valid;
    };
    const Case cases[] = {
        {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},  {1900, 2, 29, false},
        {2024, 2, 30, false}, {2024, 2, 31, false}, {2024, 4, 31, false}, {2024, 4, 30, true},
        {2024, 1, 31, true},  {2024, 12, 31, true}, {2024, 13, 1, false}, {2024, 0, 1, false},
        {1600, 1, 1, false},  {1601, 1, 1, true},   {2024, 1, 0, false},  {2024, 1, 32, false},
        {2024, 6, 31, false}, {2024, 9, 31, false}, {2024, 11, 31, false}, {2024, 8, 31, true},
        {2024, 1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDate(c.year, c.month, c.day, true), c.valid) << c.year << "-" << c.month << "-" << c.day;
}

// With the last argument false, dates before today are refused, today and later dates are
// accepted, and an impossible date such as 30 February stays refused even in the future.
TEST(Dates, PastDatesRelativeToToday)
{
    const FileTime now = GetLocalFileTime();
    ASSERT_NE(now, 0u);
    const PLATFORM::SYSTEMTIME today = ToSystemTime(now);
    const PLATFORM::SYSTEMTIME yesterday = ToSystemTime(now - kDay);
    const PLATFORM::SYSTEMTIME tomorrow = ToSystemTime(now + kDay);
    const PLATFORM::SYSTEMTIME lastMonth = ToSystemTime(now - 31 * kDay);

    EXPECT_TRUE(IsValidDate(today.wYear, today.wMonth, today.wDay, false));
    EXPECT_FALSE(IsValidDate(yesterday.wYear, yesterday.wMonth, yesterday.wDay, false));
    EXPECT_TRUE(IsValidDate(yesterday.wYear, yesterday.wMonth, yesterday.wDay, true));
    EXPECT_TRUE(IsValidDate(tomorrow.wYear, tomorrow.wMonth, tomorrow.wDay, false));
    EXPECT_FALSE(IsValidDate(lastMonth.wYear, lastMonth.wMonth, 1, false));
    EXPECT_FALSE(IsValidDate(today.wYear - 1, 12, 31, false));
    EXPECT_TRUE(IsValidDate(today.wYear + 1, 1, 1, false));
    EXPECT_FALSE(IsValidDate(today.wYear + 1, 2, 30, false));  // a later invalid date stays invalid
}

// Samples taken before and after the calls bracket them, so a clock tick in between cannot fail
// the test. TodayAt with hour 25 keeps the current hour but still sets minute 30 and zero seconds;
// minute 60 keeps the current minute.
TEST(LocalTime, NowAndTodayAt)
{
    PLATFORM::SYSTEMTIME before;
    PLATFORM::GetLocalTime(before);
    const FileTime at = TodayAt(25, 30);
    const FileTime exact = TodayAt(6, 45);
    PLATFORM::SYSTEMTIME after;
    PLATFORM::GetLocalTime(after);

    const PLATFORM::SYSTEMTIME st = ToSystemTime(at);
    EXPECT_TRUE(st.wHour == before.wHour || st.wHour == after.wHour);
    EXPECT_EQ(st.wMinute, 30);
    EXPECT_EQ(st.wSecond, 0);
    EXPECT_EQ(st.wMilliseconds, 0);
    EXPECT_TRUE(st.wDay == before.wDay || st.wDay == after.wDay);

    const PLATFORM::SYSTEMTIME e = ToSystemTime(exact);
    EXPECT_EQ(e.wHour, 6);
    EXPECT_EQ(e.wMinute, 45);
    EXPECT_TRUE(e.wDay == before.wDay || e.wDay == after.wDay);

    const PLATFORM::SYSTEMTIME kept = ToSystemTime(TodayAt(3, 60));
    EXPECT_EQ(kept.wHour, 3);
    EXPECT_TRUE(kept.wMinute == before.wMinute || kept.wMinute == after.wMinute);

    const FileTime now = GetLocalFileTime();
    const PLATFORM::SYSTEMTIME n = ToSystemTime(now);
    EXPECT_TRUE(n.wYear == before.wYear || n.wYear == after.wYear);
    EXPECT_TRUE(n.wMinute == before.wMinute || n.wMinute == after.wMinute);
}

TEST(LocalTime, DateInDays)
{
    EXPECT_EQ(kFileTimeMinute * 60 * 24, kFileTimeDay);
    EXPECT_EQ(kFileTimeDay, 864000000000ULL);
    // Negative days are cast to the unsigned FileTime, and the product wraps modulo 2^64, so
    // adding it still moves back: -1 times kDay subtracts one day.
    for (const int days : {0, 1, 5, 10, -1, -40, 400}) {
        const FileTime before = GetLocalFileTime();
        const std::string date = LocalDateInDays(days);
        const FileTime after = GetLocalFileTime();
        ASSERT_EQ(date.size(), 8u) << days;
        const PLATFORM::SYSTEMTIME b = ToSystemTime(before + static_cast<FileTime>(days) * kDay);
        const PLATFORM::SYSTEMTIME a = ToSystemTime(after + static_cast<FileTime>(days) * kDay);
        const auto text = [](const PLATFORM::SYSTEMTIME& st) {
            char out[16];
            std::snprintf(out, sizeof out, "%04d%02d%02d", st.wYear, st.wMonth, st.wDay);
            return std::string(out);
        };
        EXPECT_TRUE(date == text(b) || date == text(a)) << days << " " << date;
    }
}

// March 1 is day 31 + 29 + 1 = 61 in leap 2024 and day 60 in 2023; 1900 is not a leap year and
// ends on 365.
TEST(DayNumbers, DayOfYear)
{
    EXPECT_EQ(DayOfYear(MakeTime(2024, 1, 1)), 1);
    EXPECT_EQ(DayOfYear(MakeTime(2024, 3, 1)), 61);
    EXPECT_EQ(DayOfYear(MakeTime(2023, 3, 1)), 60);
    EXPECT_EQ(DayOfYear(MakeTime(2024, 12, 31)), 366);
    EXPECT_EQ(DayOfYear(MakeTime(1900, 12, 31)), 365);
}

// Services are matched by process name, so the test's own name, read from /proc/self/comm, must be
// found, while an unknown or empty name is not.
TEST(Services, ByProcessName)
{
    EXPECT_FALSE(IsServiceRunning("corvel-no-such-service"));
    EXPECT_FALSE(IsServiceRunning(""));
    std::ifstream comm("/proc/self/comm");
    std::string self;
    std::getline(comm, self);
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(IsServiceRunning(self));
}

// ToLower changes ASCII letters and leaves the high byte alone. LettersToDigits keeps only
// letters, mapped to keypad digits, so "Smith-Jones 2" gives ten digits and digits themselves are
// dropped.
TEST(TextHelpers, LowerAndKeypad)
{
    EXPECT_EQ(ToLower("Guest ROOM 101 \xC4"), "guest room 101 \xC4");
    EXPECT_EQ(LettersToDigits("Smith-Jones 2"), "7648456637");
    EXPECT_EQ(LettersToDigits("abcdefghijklmnopqrstuvwxyz"), "22233344455566677778889999");
    EXPECT_EQ(LettersToDigits("123 -"), "");
}

// An exact match wins over a case-insensitive one: "Room" in "room Room" is found at 5, not 0. A
// start past the end or below zero gives -1, an empty pattern gives the start, and a text equal to
// the pattern gives 0 whatever the start.
TEST(TextHelpers, FindNoCase)
{
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        int pos;
    };
    const Case cases[] = {
        {"Guest ROOM 101", "room", 0, 6},  {"Guest ROOM 101", "xyz", 0, -1},
        {"Guest ROOM 101", "ROOM", 0, 6},  {"room Room", "Room", 0, 5},   // exact match first
        {"room Room", "room", 1, 5},       {"abc", "abc", 2, 0},          // equal texts
        {"ab", "abc", 0, -1},              {"abc", "", 1, 1},
        {"abcabc", "BC", 2, 4},            {"abc", "c", 5, -1},
        {"abc", "c", -1, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindNoCase(c.text, c.pattern, c.start), c.pos) << c.text << "/" << c.pattern << "/" << c.start;
}

// Characters in the set are removed from both ends only; an empty set leaves the text as it is.
TEST(TextHelpers, Trim)
{
    EXPECT_EQ(Trim("  a b \t", " \t"), "a b");
    EXPECT_EQ(Trim("xxabxx", "x"), "ab");
    EXPECT_EQ(Trim("    ", " "), "");
    EXPECT_EQ(Trim("", " "), "");
    EXPECT_EQ(Trim("ab", ""), "ab");
}

// Pieces are trimmed of spaces and tabs. A separator at the very end adds no piece, but whitespace
// after it gives an empty one, as " a , b,,c, " shows. Empty text gives no pieces, and blank text
// gives one empty piece.
TEST(TextHelpers, Split)
{
    using List = std::vector<std::string>;
    const std::pair<std::string, List> cases[] = {
        {" a , b,,c, ", {"a", "b", "", "c", ""}},
        {"a,b,", {"a", "b"}},
        {"", {}},
        {"   ", {""}},
        {"\tx\t", {"x"}},
        {",", {""}},
        {",,", {"", ""}},
        {",a", {"", "a"}},
    };
    for (const auto& [text, pieces] : cases)
        EXPECT_EQ(Split(text, ','), pieces) << "[" << text << "]";
    EXPECT_EQ(Split("1;2", ';'), (List{"1", "2"}));
}

// The multiset keeps duplicates and orders by byte value, so "10" sorts before "9", capitals
// before small letters, and the high byte last; the space before 10 is trimmed.
TEST(TextHelpers, SplitToSet)
{
    const std::multiset<std::string> set = SplitToSet("b,a,b");
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{"a", "b", "b"}));
    const std::multiset<std::string> bytes = SplitToSet("\xE9,z,A, 10,9");
    EXPECT_EQ(std::vector<std::string>(bytes.begin(), bytes.end()),
              (std::vector<std::string>{"10", "9", "A", "z", "\xE9"}));
}

// Control bytes become \xHH. Valid multi-byte sequences stay unless they encode a C1 control, in
// which case each of their bytes is escaped. A byte that is not part of a valid sequence stays if
// it is outside 0x80 to 0x9F and is escaped inside that range, which covers truncated, overlong,
// surrogate and out-of-range forms.
TEST(TextHelpers, EscapeControlsEscapesC0AndC1AndKeepsText)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain ASCII", "Room 101 ok", "Room 101 ok"},
        {"C0 and DEL", std::string("a\x1B[2Jb\x7F\0c", 9), "a\\x1B[2Jb\\x7F\\x00c"},
        {"valid two, three and four byte text", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0",
         "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},
        {"continuation bytes 0x80..0x9F inside valid text stay", "\xE2\x80\x9C\xE2\x80\x9D",
         "\xE2\x80\x9C\xE2\x80\x9D"},
        {"C1 as UTF-8: U+0085, U+009B (CSI), U+0080, U+009F", "a\xC2\x85" "b\xC2\x9B" "2J\xC2\x80\xC2\x9F",
         "a\\xC2\\x85b\\xC2\\x9B2J\\xC2\\x80\\xC2\\x9F"},
        {"bare C1 bytes", "x\x9B" "31m\x85" "y\x80\x9F", "x\\x9B31m\\x85y\\x80\\x9F"},
        {"Latin-1 letters stay", "Caf\xE9 \xC0 la \xFF", "Caf\xE9 \xC0 la \xFF"},
        {"truncated sequence at the end", "ab\xE2\x82", "ab\xE2\\x82"},
        {"truncated sequence before ASCII", "\xF0\x9F\x98z", "\xF0\\x9F\\x98z"},
        {"overlong forms of C1 and of '/'", "\xC0\x9B|\xE0\x82\x85|\xC0\xAF", "\xC0\\x9B|\xE0\\x82\\x85|\xC0\xAF"},
        {"surrogate and above U+10FFFF are no sequences", "\xED\xA0\x80|\xF4\x90\x80\x80",
         "\xED\xA0\\x80|\xF4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeControls(c.in), c.out);
    }
    // keepLayout keeps tab, CR and LF, and still escapes C1.
    EXPECT_EQ(EscapeControls("a\tb\r\nc\xC2\x9B\x1B", true), "a\tb\r\nc\\xC2\\x9B\\x1B");
    // Without keepLayout, tab, CR and LF are escaped like any other C0 control.
    EXPECT_EQ(EscapeControls("a\tb\r\n"), "a\\x09b\\x0D\\x0A");
}
