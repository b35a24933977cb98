/*
 * Checks the number parsers against a table. Atoi and its std::string form Atol skip leading
 * whitespace and one sign, stop at the first non-digit, give 0 when there are no digits or the
 * pointer is null, and clamp to the int32 range. Atoul clamps large values at 4294967295.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/crt.h"

namespace {

struct AtoiCase {
    const char* text;
    int32_t expected;
};

TEST(Crt, AtoiFollowsTheRunTime) {
    const AtoiCase cases[] = {
        {"42abc", 42},       {"  -17", -17},          {"+5", 5},
        {" \t\n\v\f\r12", 12}, {"007", 7},            {"abc", 0},
        {"", 0},             {"- 5", 0},              {"0x1A", 0},
        {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN}, {"99999999999999999999999", INT32_MAX},
        {"-99999999999999999999999", INT32_MIN}, {"12 34", 12},
    };
    for (const AtoiCase& c : cases) {
        EXPECT_EQ(PLATFORM::Atoi(c.text), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(PLATFORM::Atol(std::string(c.text)), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(PLATFORM::Atoi(static_cast<const char*>(nullptr)), 0);
}

TEST(Crt, AtoulWrapsNegativesAndSaturates) {
    EXPECT_EQ(PLATFORM::Atoul("4294967295"), 4294967295u);
    EXPECT_EQ(PLATFORM::Atoul("4294967296"), 4294967295u);
    // A negative number wraps modulo 2^32, so -1 gives 4294967295 and -2 gives 4294967294, while
    // 4294967296 clamps instead of wrapping.
    EXPECT_EQ(PLATFORM::Atoul("-1"), 4294967295u);
    EXPECT_EQ(PLATFORM::Atoul("-2"), 4294967294u);
    EXPECT_EQ(PLATFORM::Atoul(" 12x"), 12u);
    EXPECT_EQ(PLATFORM::Atoul("x"), 0u);
}

}  // namespace
