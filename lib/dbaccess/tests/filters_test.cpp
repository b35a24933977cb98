// Character filters: the common rules and each class's kept set, as a table of
// (rule, proposed text, old text -> result, changed).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dbaccess/strmodifier.h"

namespace {

using namespace PELMORA;

// Each row carries a factory rather than a modifier, so every run of the parameterized test builds
// a fresh modifier. The label is printed with any failure.
struct Rule {
    std::function<std::unique_ptr<StrModifier>()> make;
    const char* label;
};

// The lambda captures the limits and mode by value, so the rule stays usable after Plain returns.
// Zero limits and mode 0 are what most rows pass.
template <class M>
Rule Plain(const char* label, uint64_t maxLen = 0, uint64_t minLen = 0, int caseMode = 0) {
    return {[=] {
                auto m = std::make_unique<M>();
                m->maxLength = maxLen;
                m->minLength = minLen;
                m->caseMode = caseMode;
                // Converting to unique_ptr<StrModifier> gives every factory one return type,
                // whatever class M it builds.
                return std::unique_ptr<StrModifier>(std::move(m));
            },
            label};
}

// Sets fills only the three member character sets on a plain StrModifier and leaves length and
// case at their defaults. That way those sets are tested apart from any class's own kept set.
Rule Sets(const char* label, const std::string& deleteChars, const std::string& allowed, const std::string& reject) {
    return {[=] {
                auto m = std::make_unique<StrModifier>();
                m->deleteChars = deleteChars;
                m->allowedChars = allowed;
                m->rejectChars = reject;
                return std::unique_ptr<StrModifier>(std::move(m));
            },
            label};
}

// One table row holds the rule, the proposed and old texts given to Modify, and the expected
// return value and change flag.
struct Case {
    Rule rule;
    std::string proposed;
    std::string old;
    std::string result;
    bool changed;
};

class ModifyTable : public ::testing::TestWithParam<Case> {};

TEST_P(ModifyTable, GivesResultAndChangeFlag) {
    const Case& c = GetParam();
    auto m = c.rule.make();
    // The flag starts as the opposite of the expected value. The second check therefore fails
    // unless Modify writes the flag itself, including in the rows that expect false.
    bool changed = !c.changed;
    EXPECT_EQ(m->Modify(c.proposed, c.old, changed), c.result) << c.rule.label << " '" << c.proposed << "'";
    EXPECT_EQ(changed, c.changed) << c.rule.label << " '" << c.proposed << "'";
}

// These bytes check that case conversion leaves high bytes alone ("a" plus these becomes "A" plus
// these). They also check that the printable and filepath sets drop them.
const std::string kHigh = "\x80\xC3\xA9";  // bytes of 0x80 and above

// Read together, the rows show the order Modify follows. A class's kept set filters before the
// comparison, so "x1" against old "x1" becomes "1" and counts as changed. Member deleteChars runs
// after it, so "1-2" against "12" still counts. A minimum length holds only with a nonzero
// maxLength: "max0 min5" passes "ab". A too-short, disallowed or rejected text returns the old
// text unchanged, while the kept sets filter rather than refuse. A text cut to maxLength skips the
// case mode and reports no change.
INSTANTIATE_TEST_SUITE_P(
    Rules, ModifyTable,
    ::testing::Values(
        // Equal texts pass unchanged, even when they break the rules.
        Case{Plain<StrModifier>("plain"), "abc", "abc", "abc", false},
        Case{Plain<StrModifier>("max2", 2), "abcd", "abcd", "abcd", false},
        // A class's kept set applies before the comparison.
        Case{Plain<NumberStrModifier>("number"), "x1", "x1", "1", true},
        // Empty texts and the minimum length.
        Case{Plain<StrModifier>("max10 min2", 10, 2), "", "abc", "abc", false},
        Case{Plain<StrModifier>("max10 min0", 10, 0), "", "abc", "", true},
        Case{Plain<StrModifier>("max0 min5", 0, 5), "ab", "x", "ab", true},
        Case{Plain<StrModifier>("max0 min5", 0, 5), "", "x", "", true},
        Case{Plain<StrModifier>("max10 min3", 10, 3), "ab", "xyz", "xyz", false},
        // A cut text keeps its case and does not count as a change.
        Case{Plain<StrModifier>("max4 lower", 4, 0, 2), "Abcdef", "x", "Abcd", false},
        Case{Plain<StrModifier>("max4", 4), "abcd", "x", "abcd", true},
        // Case modes.
        Case{Plain<StrModifier>("upper", 0, 0, 1), "abC1", "", "ABC1", true},
        Case{Plain<StrModifier>("lower", 0, 0, 2), "AbC1", "", "abc1", true},
        Case{Plain<StrModifier>("proper", 0, 0, 3), "mCDONALD", "", "Mcdonald", true},
        Case{Plain<StrModifier>("proper", 0, 0, 3), "1abc", "", "1abc", true},
        Case{Plain<StrModifier>("unknown mode", 0, 0, 7), "AbC", "", "AbC", true},
        Case{Plain<StrModifier>("upper, high bytes", 0, 0, 1), "a" + kHigh, "", "A" + kHigh, true},
        // Kept sets of the classes.
        Case{Plain<NumberStrModifier>("number"), "98-76", "", "9876", true},
        Case{Plain<NumberStrModifier>("number"), "98 76", "9876", "9876", false},
        Case{Plain<NumberStrModifier>("number"), "abc", "12", "", true},
        Case{Plain<NumberStrModifier>("number max5 min1", 5, 1), "abc", "12", "12", false},
        Case{Plain<DTMFStrModifier>("dtmf"), "*12#e", "", "*12#", true},
        Case{Plain<DTMFStrModifier>("dtmf"), "aBcDeE", "", "aBcD", true},
        Case{Plain<PriceStrModifier>("price"), "$1,234.50", "", "1,234.50", true},
        Case{Plain<PrintableStrModifier>("printable"), "a\"b`c\td\r\n" + kHigh, "", "abcd", true},
        Case{Plain<SafeStrModifier>("safe"), "x'~!@#$%^&*\\/()_+-=[]{}:;,.<>|? y", "", "x'~!@#$%^&*\\/()_+-=[]{}:;,.<>|? y",
             true},
        Case{Plain<FilepathStrModifier>("filepath"), "C:\\dir/x (1)&[a]_b-c~!.wav" + kHigh, "",
             "C:\\dirx (1)&[a]_b-c~!.wav", true},
        Case{Plain<FilenameStrModifier>("filename"), "C:\\dir\\my file?.wav", "", "my file.wav", true},
        Case{Plain<FilenameStrModifier>("filename"), "a:b&c/d.wav", "", "abcd.wav", true},
        Case{Plain<FilenameStrModifier>("filename"), "dir\\", "old", "", true},
        // Member sets: deleted first, then allowed and rejected.
        Case{Sets("delete '-', allow digits", "-", "0123456789", ""), "12-3", "", "123", true},
        Case{Sets("delete '-', allow digits", "-", "0123456789", ""), "12 3", "9", "9", false},
        Case{Sets("reject '@'", "", "", "@"), "a@b", "old", "old", false},
        Case{Sets("reject '@'", "", "", "@"), "ab", "old", "ab", true},
        Case{Sets("delete all", "ab", "", ""), "abab", "x", "", true},
        // The steps may leave the old text: still a change.
        Case{Sets("delete '-'", "-", "", ""), "1-2", "12", "12", true}));

// KeepOnly keeps each byte found in the set, in its original order. The last check builds both
// strings with explicit lengths, so the NUL is matched as an ordinary byte instead of ending
// either string.
TEST(StrModifierOps, KeepOnlyKeepsOrderAndEmptySetKeepsNothing) {
    StrModifier m;
    EXPECT_EQ(m.KeepOnly("a1b2c3", "123"), "123");
    EXPECT_EQ(m.KeepOnly("a1b2c3", ""), "");
    EXPECT_EQ(m.KeepOnly(std::string("a\0b", 3), std::string("\0", 1)), std::string("\0", 1));
}

// "&" in "a<b & 'c'" comes out as one "&amp;", while the "&" of the added "&lt;" is not escaped
// again. When unescaping, "&amp;" is replaced before "&lt;", so "&amp;lt;" decodes twice, first to
// "&lt;" and then to "<".
TEST(StrModifierOps, XmlEscapesRunInTableOrder) {
    StrModifier m;
    EXPECT_EQ(m.EscapeXml("a<b & 'c'"), "a&lt;b &amp; &apos;c&apos;");
    EXPECT_EQ(m.EscapeXml("\"x\">"), "&quot;x&quot;&gt;");
    EXPECT_EQ(m.UnescapeXml("a&lt;b &amp; &apos;c&apos;"), "a<b & 'c'");
    EXPECT_EQ(m.UnescapeXml("&amp;lt;"), "<");
}

// The copy carries the limits and sets. After Reset, Modify returns the text exactly as given,
// despite its capitals, its '-' and 'c', and its length over 4. It still flags a change because
// the text differs from the empty old text.
TEST(StrModifierOps, ResetClearsEveryRuleAndCopyKeepsThem) {
    StrModifier m;
    m.caseMode = 2;
    m.maxLength = 4;
    m.minLength = 2;
    m.deleteChars = "-";
    m.allowedChars = "ab";
    m.rejectChars = "c";
    StrModifier copy(m);
    EXPECT_EQ(copy.allowedChars, "ab");
    EXPECT_EQ(copy.maxLength, 4u);
    m.Reset();
    bool changed = false;
    EXPECT_EQ(m.Modify("ANY-c text", "", changed), "ANY-c text");
    EXPECT_TRUE(changed);
}

// The kept sets are measured as C strings, so adding or removing a character from any set shows
// here even when every table row still passes.
TEST(StrModifierOps, KeptSetsHaveTheirSizes) {
    EXPECT_EQ(std::string(kPrintableChars).size(), 93u);
    EXPECT_EQ(std::string(kFilepathChars).size(), 75u);
    EXPECT_EQ(std::string(kFilenameChars).size(), 72u);
    EXPECT_EQ(std::string(kDtmfChars).size(), 20u);
    EXPECT_EQ(std::string(kPriceChars).size(), 12u);
}

}  // namespace
