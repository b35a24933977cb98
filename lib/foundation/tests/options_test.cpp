#include "foundation/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
    const char* name;
    std::vector<std::string> args;  // without the program path
    Entries expected;               // in map order
};

Entries Parse(const std::vector<std::string>& args, int32_t* count = nullptr)
{
    std::vector<const char*> argv{"prog"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    OptionMap map;
    int32_t n = ParseOptions(static_cast<int32_t>(args.size() + 1), argv.data(), &map);
    if (count != nullptr)
        *count = n;
    return Entries(map.begin(), map.end());
}

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseOptionsTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsTable, GivesEntries)
{
    const ParseCase& c = GetParam();
    int32_t count = -1;
    EXPECT_EQ(Parse(c.args, &count), c.expected);
    EXPECT_EQ(count, static_cast<int32_t>(c.expected.size()));
}

const ParseCase kCases[] = {
    {"WorkedExample",
     {"-checkin", "7101", "/Randomize", "-wakeupcalls", "-create~x", "lone", "~prefix", "-9"},
     {{"CHECKIN", "7101"}, {"CREATE~X", "lone"}, {"PREFIX", "-9"}, {"RANDOMIZE", ""}, {"WAKEUPCALLS", ""}}},
    {"NoArguments", {}, {}},
    {"BareArgumentAddsNothing", {"7101", "-room", "5"}, {{"ROOM", "5"}}},
    {"OnlyFirstMarkerRemoved", {"--create"}, {{"-CREATE", ""}}},
    {"TrailingMarker", {"checkin-", "x"}, {{"CHECKIN", "x"}}},
    {"MarkerInside", {"a/b", "c~d"}, {{"AB", "c~d"}}},
    {"LoneDashIsEmptyKey", {"-", "v"}, {{"", "v"}}},
    {"LastArgumentHasEmptyValue", {"~url"}, {{"URL", ""}}},
    {"LastSlashOption", {"-p", "1", "/raw"}, {{"P", "1"}, {"RAW", ""}}},
    {"RepeatsKeepOrder", {"-min", "5", "-min", "7", "/MIN", "9"}, {{"MIN", "5"}, {"MIN", "7"}, {"MIN", "9"}}},
    {"ValueKeepsCase", {"-DbPath", "C:\\Data"}, {{"DBPATH", "C:\\Data"}}},
    {"DashValueNeedsTilde", {"-prefix", "-9"}, {{"9", ""}, {"PREFIX", ""}}},
    {"TildeTakesDashValue", {"~prefix", "-9"}, {{"PREFIX", "-9"}}},
    {"TildeTakesSlashPath", {"~dbpath", "/srv/x"}, {{"DBPATH", "/srv/x"}}},
    {"SlashPathAfterDashIsOption", {"-dbpath", "/srv/x"}, {{"DBPATH", ""}, {"SRV/X", ""}}},
    {"EmptyNextIsValue", {"-room", "", "-id", "4"}, {{"ID", "4"}, {"ROOM", ""}}},
    {"TildeNextIsValue", {"-room", "~x"}, {{"ROOM", "~x"}}},
    {"MarkerFurtherInNextIsValue", {"-url", "http://h/p"}, {{"URL", "http://h/p"}}},
    {"OnlyAsciiUpperCased", {"-\xc3\xa9t\xc3\xa9"}, {{"\xc3\xa9T\xc3\xa9", ""}}},
    {"ByteOrderedKeys", {"-\xe9", "-z", "-A"}, {{"A", ""}, {"Z", ""}, {"\xe9", ""}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParseOptionsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ParseOptions, WithoutMapParsesNothing)
{
    const char* argv[] = {"prog", "-a", nullptr};
    EXPECT_EQ(ParseOptions(2, argv, nullptr), 0);
}

TEST(ParseOptions, AddsToExistingEntriesAndCountsThem)
{
    OptionMap map{{"ROOM", "1"}};
    const char* one[] = {"prog", nullptr};
    EXPECT_EQ(ParseOptions(1, one, &map), 1);
    EXPECT_EQ(ParseOptions(0, one, &map), 1);
    const char* argv[] = {"prog", "-room", "2", "-x", nullptr};
    EXPECT_EQ(ParseOptions(4, argv, &map), 3);
    EXPECT_EQ(*FindOption(map, "ROOM"), "1");  // the earlier entry is seen first
}

TEST(ParseOptions, LookupSeesFirstOccurrenceOnly)
{
    const char* argv[] = {"prog", "-min", "5", "-min", "7", "-empty", nullptr};
    OptionMap map;
    ParseOptions(6, argv, &map);
    ASSERT_NE(FindOption(map, "MIN"), nullptr);
    EXPECT_EQ(*FindOption(map, "MIN"), "5");
    EXPECT_EQ(FindOption(map, "min"), nullptr);
    EXPECT_EQ(FindOption(map, "MAX"), nullptr);
    // Present-but-empty and absent are different states; OptionText treats both as the default.
    ASSERT_NE(FindOption(map, "EMPTY"), nullptr);
    EXPECT_EQ(OptionText(map, "EMPTY", "d"), "d");
    EXPECT_EQ(OptionText(map, "MAX", "d"), "d");
    EXPECT_EQ(OptionText(map, "MIN", "d"), "5");
}

}  // namespace
