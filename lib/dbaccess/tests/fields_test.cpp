// Typed record fields as tables of (field, operation, input -> value, modified), and the
// declared-field list that records use for their slots and writes.
#include <gtest/gtest.h>

#include <functional>

#include <Poco/MongoDB/Array.h>

#include "dbaccess/bsonconvert.h"
#include "dbaccess/fieldlist.h"
#include "dbaccess/fields.h"
#include "dbaccess/mongodbbase.h"

namespace {

using namespace DBACCESS;

// --- ValueVar ------------------------------------------------------------------------------

template <class T>
struct ValueCase {
    // The label printed with a failing expectation, so the failing row can be found.
    const char* what;
    // Builds a fresh field for each row, so no row sees changes made by another.
    std::function<ValueVar<T>()> make;
    std::function<void(ValueVar<T>&)> op;
    // The value expected once op has run.
    T value;
    // The modified mark expected once op has run.
    bool modified;
};

template <class T>
void RunValueCases(const std::vector<ValueCase<T>>& cases) {
    // Each case runs op on its own new field and then checks the value and the modified mark.
    for (const auto& c : cases) {
        ValueVar<T> f = c.make();
        c.op(f);
        EXPECT_EQ(f.value, c.value) << c.what;
        EXPECT_EQ(f.modified, c.modified) << c.what;
    }
}

// The arguments read as (key, default, max, min). With max and min both 0 there is no range, so
// any value is taken, and the default is -1.
ValueVar<int32_t> Pos() { return ValueVar<int32_t>("pos", -1, 0, 0); }
// The default is 0 and the range is -5 to 5 inclusive.
ValueVar<int32_t> Ranged() { return ValueVar<int32_t>("vol", 0, 5, -5); }
// Returns a field already marked modified that holds v. For v equal to 0 the Set matches the
// default and leaves no mark.
ValueVar<int32_t> Modified(int32_t v) {
    ValueVar<int32_t> f("n", 0, 0, 0);
    f.Set(v);
    return f;
}

TEST(ValueVarTable, Int) {
    using F = ValueVar<int32_t>;
    // Load reads leading blanks, a sign and digits, and stops at the first other character, so
    // "12abc" gives 12. The words TRUE and Off give 1 and 0. Text with no number, text beyond
    // int32 such as 99999999999, or a value outside the field's range keeps the old value. Load
    // never sets the modified mark and clears an earlier one. SetText turns text with no number
    // into 0 and leaves an earlier mark in place. Set(3, false) returns -1, the value the field
    // keeps.
    RunValueCases<int32_t>({
        {"no range: 5 stored", Pos, [](F& f) { f.Set(5); }, 5, true},
        {"no range: -7 stored", Pos, [](F& f) { f.Set(-7); }, -7, true},
        {"equal value: nothing changes", Pos, [](F& f) { f.Set(-1); }, -1, false},
        {"above range refused", Ranged, [](F& f) { EXPECT_EQ(f.Set(6), 0); }, 0, false},
        {"below range refused", Ranged, [](F& f) { f.Set(-6); }, 0, false},
        {"range edge taken", Ranged, [](F& f) { EXPECT_EQ(f.Set(-5), -5); }, -5, true},
        {"store false", Pos, [](F& f) { EXPECT_EQ(f.Set(3, false), -1); }, -1, false},
        {"read-only", Pos, [](F& f) { f.readOnly = true; f.Set(3); }, -1, false},
        {"Load digits then letters", Pos, [](F& f) { f.Load("12abc"); }, 12, false},
        {"Load blanks and sign", Pos, [](F& f) { f.Load("  -34"); }, -34, false},
        {"Load no digits keeps value", Pos, [](F& f) { f.Load("abc"); }, -1, false},
        {"Load out of range keeps value", Pos, [](F& f) { f.Load("99999999999"); }, -1, false},
        {"Load true", Pos, [](F& f) { f.Load("TRUE"); }, 1, false},
        {"Load off", Pos, [](F& f) { f.Load("Off"); }, 0, false},
        {"Load two quotes", Pos, [](F& f) { f.Load("\"\""); }, 0, false},
        {"Load clears an earlier change", [] { return Modified(9); }, [](F& f) { f.Load("9"); }, 9, false},
        {"Load out of range of the field", Ranged, [](F& f) { f.Load("9"); }, 0, false},
        {"SetText no digits gives 0", Pos, [](F& f) { f.SetText("abc"); }, 0, true},
        {"SetText keeps an earlier change", [] { return Modified(4); }, [](F& f) { f.SetText("4"); }, 4, true},
        {"a change back stays a change", [] { return Modified(4); }, [](F& f) { f.Set(0); }, 0, true},
        {"SetText on", Pos, [](F& f) { f.SetText("on"); }, 1, true},
    });
}

TEST(ValueVarTable, Bool) {
    using F = ValueVar<bool>;
    auto flag = [] { return ValueVar<bool>("flag", false, false); };
    auto set = [] { return ValueVar<bool>("flag", true, false); };
    // For a bool, Load takes "ON" and "2" as true but "-1" as false, and ignores "yes", so the
    // value stays true. SetText turns the unknown word "yes" into false.
    RunValueCases<bool>({
        {"Load ON", flag, [](F& f) { f.Load("ON"); }, true, false},
        {"Load yes keeps value", set, [](F& f) { f.Load("yes"); }, true, false},
        {"Load 2", flag, [](F& f) { f.Load("2"); }, true, false},
        {"Load -1", set, [](F& f) { f.Load("-1"); }, false, false},
        {"Load 0", set, [](F& f) { f.Load("0"); }, false, false},
        {"SetText yes gives false", set, [](F& f) { f.SetText("yes"); }, false, true},
        {"SetText 1", flag, [](F& f) { f.SetText("1"); }, true, true},
        {"Set same value", flag, [](F& f) { f.Set(false); }, false, false},
    });
    // ToString writes a bool as "1" or "0", not as a word.
    EXPECT_EQ(set().ToString(), "1");
    EXPECT_EQ(flag().ToString(), "0");
}

TEST(ValueVarTable, UnsignedAndDouble) {
    using U = ValueVar<uint32_t>;
    auto u = [] { return ValueVar<uint32_t>("u", 7, 0, 0); };
    // SetText reads "-1" through unsigned conversion, so it wraps to 4294967295, which is 2^32 -
    // 1. The value 3000000000, which is above the int32 maximum, still fits.
    RunValueCases<uint32_t>({
        {"SetText 42", u, [](U& f) { f.SetText("42"); }, 42u, true},
        {"SetText -1 taken as unsigned", u, [](U& f) { f.SetText("-1"); }, 4294967295u, true},
        {"SetText 3000000000", u, [](U& f) { f.SetText("3000000000"); }, 3000000000u, true},
    });
    using D = ValueVar<double>;
    auto d = [] { return ValueVar<double>("d", 1.0, 0, 0); };
    // The leading number " -1e3", exponent included, is read and the trailing "x" is ignored,
    // giving -1000. "inf" is not taken as a number, while the word "false" gives 0.0.
    RunValueCases<double>({
        {"SetText 2.5", d, [](D& f) { f.SetText("2.5"); }, 2.5, true},
        {"SetText exponent and tail", d, [](D& f) { f.SetText(" -1e3x"); }, -1000.0, true},
        {"SetText .5", d, [](D& f) { f.SetText(".5"); }, 0.5, true},
        {"SetText no number keeps value", d, [](D& f) { f.SetText("abc"); }, 1.0, false},
        {"SetText inf is no decimal number", d, [](D& f) { f.SetText("inf"); }, 1.0, false},
        {"SetText false", d, [](D& f) { f.SetText("false"); }, 0.0, true},
    });
}

TEST(ValueVarOps, CopyAssignmentKeepsTheTargetsDefault) {
    ValueVar<int32_t> member("a", 5, 0, 0);
    ValueVar<int32_t> other("b", 9, 10, 1);
    other.Set(3);
    other.readOnly = true;
    // Assignment copies the key, value, range and both marks from other, but keeps the target's
    // own defaultValue of 5. Copy construction, checked below, takes other's default of 9 instead.
    member = other;
    EXPECT_EQ(member.key, "b");
    EXPECT_EQ(member.value, 3);
    EXPECT_EQ(member.maxValue, 10);
    EXPECT_EQ(member.minValue, 1);
    EXPECT_TRUE(member.modified);
    EXPECT_TRUE(member.readOnly);
    EXPECT_EQ(member.defaultValue, 5);
    ValueVar<int32_t> copy(other);
    EXPECT_EQ(copy.defaultValue, 9);
}

// --- BaseStrVar ----------------------------------------------------------------------------

struct StrCase {
    const char* what;
    std::function<BaseStrVar<SafeStrModifier>()> make;
    std::function<std::string(BaseStrVar<SafeStrModifier>&)> op;
    // What op returns, which is checked before the stored value.
    std::string returned;
    std::string value;
    bool modified;
};

// Builds a field with key "k", an empty default and a maximum length of maxLen, where 0 means no
// limit. It then Loads v, so the field starts unmodified.
BaseStrVar<SafeStrModifier> Safe(const std::string& v = "old", uint64_t maxLen = 0) {
    StrModifier rule;
    rule.maxLength = maxLen;
    BaseStrVar<SafeStrModifier> f("k", "", rule);
    f.Load(v);
    return f;
}

TEST(BaseStrVarTable, StoresThroughTheFilter) {
    using F = BaseStrVar<SafeStrModifier>;
    // Set filters out the tab ("a\tb" becomes "ab") and returns the stored text. preCase -1 lowers
    // the case and 1 raises it. With maxLength 3, "abcdef" is cut to "abc" and stored without the
    // modified mark. When read-only, Set returns the filtered verdict "new" but keeps "old".
    // Apply(..., false) returns "abc" unchanged even with preCase 1.
    const std::vector<StrCase> cases = {
        {"Set filters", [] { return Safe(); }, [](F& f) { return f.Set("a\tb"); }, "ab", "ab", true},
        {"Set equal", [] { return Safe(); }, [](F& f) { return f.Set("old"); }, "old", "old", false},
        {"a change back stays a change", [] { auto f = Safe(); f.Set("x"); return f; },
         [](F& f) { return f.Set("old"); }, "old", "old", true},
        {"preCase -1", [] { auto f = Safe(); f.preCase = -1; return f; }, [](F& f) { return f.Set("ABC"); }, "abc",
         "abc", true},
        {"preCase 1", [] { auto f = Safe(); f.preCase = 1; return f; }, [](F& f) { return f.Set("abc"); }, "ABC",
         "ABC", true},
        {"cut text: not modified", [] { return Safe("x", 3); }, [](F& f) { return f.Set("abcdef"); }, "abc", "abc",
         false},
        {"read-only: verdict only", [] { auto f = Safe(); f.readOnly = true; return f; },
         [](F& f) { return f.Set("new\n"); }, "new", "old", false},
        {"read-only Load", [] { auto f = Safe(); f.Set("x"); f.readOnly = true; return f; },
         [](F& f) { f.Load("new"); return f.value; }, "x", "x", false},
        {"Apply without store", [] { auto f = Safe(); f.preCase = 1; return f; },
         [](F& f) { return f.Apply("abc", false); }, "abc", "old", false},
        {"Load clears modified", [] { auto f = Safe(); f.Set("x"); return f; },
         [](F& f) { f.Load("y"); return f.value; }, "y", "y", false},
        {"assign a number", [] { return Safe(); }, [](F& f) { f = 42; return f.value; }, "42", "42", true},
        {"assign a C string", [] { return Safe(); }, [](F& f) { f = "abc"; return f.value; }, "abc", "abc", true},
    };
    for (const auto& c : cases) {
        // c.op runs on this field before its value and mark are read, so the order of the three
        // checks matters.
        F f = c.make();
        EXPECT_EQ(c.op(f), c.returned) << c.what;
        EXPECT_EQ(f.value, c.value) << c.what;
        EXPECT_EQ(f.modified, c.modified) << c.what;
    }
}

TEST(BaseStrVarOps, ConstructorsApplyTheDefault) {
    StrModifier strict;
    strict.maxLength = 5;
    strict.minLength = 1;
    // The number filter reduces "abc" to "", which is below minLength 1. The default is refused,
    // and both value and defaultValue stay "".
    BaseStrVar<NumberStrModifier> refused("n", "abc", strict);
    EXPECT_EQ(refused.value, "");
    EXPECT_EQ(refused.defaultValue, "");
    // "12-34" is filtered to "1234", which becomes both the value and the default without the
    // modified mark.
    BaseStrVar<NumberStrModifier> filtered("n", "12-34", strict);
    EXPECT_EQ(filtered.value, "1234");
    EXPECT_EQ(filtered.defaultValue, "1234");
    EXPECT_FALSE(filtered.modified);
    // The explicit length of 3 cuts the default to "abc", and minLength ends up 0 even though the
    // rule asks for 1.
    BaseStrVar<PrintableStrModifier> cut("p", "abcdef", 3, strict);
    EXPECT_EQ(cut.value, "abc");
    EXPECT_EQ(cut.modifier.minLength, 0u);
    BaseStrVar<SafeStrModifier> sized("s", 60, 2);
    EXPECT_EQ(sized.modifier.maxLength, 60u);
    EXPECT_EQ(sized.modifier.minLength, 2u);
    // "a" is shorter than the minimum of 2, so Set returns "" to refuse it.
    EXPECT_EQ(sized.Set("a"), "");
}

TEST(BaseStrVarOps, IsEqualIgnoresCaseOnly) {
    BaseStrVar<StrModifier> f("k", "abc", StrModifier());
    // Case is ignored, but the length has to match, so neither a longer nor a shorter text is
    // equal.
    EXPECT_TRUE(f.IsEqual("Abc"));
    EXPECT_FALSE(f.IsEqual("abcd"));
    EXPECT_FALSE(f.IsEqual("ab"));
}

TEST(BaseStrVarOps, CopyAssignmentCopiesRulesAndMarks) {
    StrModifier rule;
    rule.maxLength = 4;
    BaseStrVar<NumberStrModifier> member;
    member = BaseStrVar<NumberStrModifier>("num", "12", rule);
    member.preCase = 1;
    member.readOnly = true;
    BaseStrVar<NumberStrModifier> target;
    // Unlike ValueVar's rules, the modifier, readOnly and preCase are all copied together with the
    // key and the value.
    target = member;
    EXPECT_EQ(target.key, "num");
    EXPECT_EQ(target.value, "12");
    EXPECT_EQ(target.modifier.maxLength, 4u);
    EXPECT_TRUE(target.readOnly);
    EXPECT_EQ(target.preCase, 1);
}

// --- sets ----------------------------------------------------------------------------------

Poco::MongoDB::Array::Ptr MixedArray() {
    Poco::MongoDB::Array::Ptr a = new Poco::MongoDB::Array();
    // The elements cover int32, numeric text, a bool, text with a letter, text with a blank and a
    // sign, int64, text beyond int32, and a plain letter.
    a->add<Poco::Int32>("0", 7);
    a->add("1", std::string("8"));
    a->add("2", true);
    a->add("3", std::string("x9"));
    a->add("4", std::string(" -3"));
    a->add<Poco::Int64>("5", 11);
    a->add("6", std::string("99999999999"));
    a->add("7", std::string("b"));
    return a;
}

TEST(BaseArrayVarOps, AddRefusesEmptyAndCutTexts) {
    BaseArrayVar<StrModifier> f("tags", {}, StrModifier());
    // Empty text is refused, leaving the set empty and unmarked.
    EXPECT_FALSE(f.Add(""));
    EXPECT_TRUE(f.values.empty());
    EXPECT_FALSE(f.modified);
    EXPECT_TRUE(f.Add("a"));
    // A duplicate still returns true, and the std::set keeps one copy.
    EXPECT_TRUE(f.Add("a"));
    EXPECT_EQ(f.values, (std::set<std::string>{"a"}));
    EXPECT_TRUE(f.modified);
    // Passing false gives the verdict without storing anything.
    EXPECT_TRUE(f.Add("z", false));
    EXPECT_EQ(f.values.size(), 1u);
    f.readOnly = true;
    EXPECT_TRUE(f.Add("q")) << "read-only: the verdict only";
    EXPECT_EQ(f.values.size(), 1u);

    StrModifier two;
    two.maxLength = 2;
    BaseArrayVar<StrModifier> cut("c", {}, two);
    // Text longer than maxLength 2 is refused outright, whereas a BaseStrVar stores the cut text.
    EXPECT_FALSE(cut.Add("abc"));
    EXPECT_TRUE(cut.values.empty());
}

TEST(BaseArrayVarOps, ArraysInAndOut) {
    BaseArrayVar<StrModifier> f("tags", {"b", "a"}, StrModifier());
    // ToArray writes the values in set order, so "a" comes before "b" whatever order they were
    // given in.
    Poco::MongoDB::Array::Ptr out = f.ToArray();
    EXPECT_EQ(out->size(), 2u);
    EXPECT_EQ(out->get<std::string>(0), "a");
    EXPECT_EQ(out->get<std::string>(1), "b");
    EXPECT_EQ(f.At(1), "b");
    // At counts positions in sorted order and gives "" past the end.
    EXPECT_EQ(f.At(2), "");

    BaseArrayVar<StrModifier> in("tags", {}, StrModifier());
    in.FromArray(MixedArray());
    // Only string elements are taken, kept as text. Sorted by byte order, " -3" comes first
    // because a blank sorts before digits.
    EXPECT_EQ(in.values, (std::set<std::string>{" -3", "8", "99999999999", "b", "x9"}));
}

TEST(IntArrayVarOps, FromArraySkipsWhatIsNoNumber) {
    IntArrayVar f("codes");
    f.FromArray(MixedArray());
    // 7 comes from int32, and 8 and -3 come from numeric text. The bool, the int64 11, the text
    // beyond int32 and the texts with letters are all skipped.
    EXPECT_EQ(f.values, (std::set<int32_t>{-3, 7, 8}));
    // A direct FromArray marks the set modified, while loading through FieldList::SetArray below
    // leaves it unmarked.
    EXPECT_TRUE(f.modified);
    EXPECT_FALSE(f.Add(1, false));
    f.readOnly = true;
    EXPECT_FALSE(f.Add(1));
    Poco::MongoDB::Array::Ptr out = f.ToArray();
    // The smallest value comes first because the set is ordered.
    EXPECT_EQ(out->get<Poco::Int32>(0), -3);
}

TEST(ArrayFieldOps, ElementsAfterAGapInTheNamesAreRead) {
    // An imported array leaves out fractions and nulls and keeps the other elements' indexes.
    Poco::MongoDB::Array::Ptr gapped = new Poco::MongoDB::Array();
    gapped->add("0", std::string("1"));
    gapped->add<Poco::Int32>("2", 7);
    gapped->add("4", std::string("b"));
    gapped->add<Poco::Int32>("6", 9);
    BaseArrayVar<StrModifier> texts("tags", {}, StrModifier());
    texts.FromArray(gapped);
    // "1" and "b" are the string elements, read at indexes 0 and 4 despite the missing names 1 and
    // 3.
    EXPECT_EQ(texts.values, (std::set<std::string>{"1", "b"}));
    IntArrayVar numbers("codes");
    numbers.FromArray(gapped);
    // "1" becomes 1, and the int32 elements at indexes 2 and 6 give 7 and 9.
    EXPECT_EQ(numbers.values, (std::set<int32_t>{1, 7, 9}));
}

// --- FieldList -----------------------------------------------------------------------------

struct Declared {
    BaseStrVar<NumberStrModifier> number;
    ValueVar<int32_t> count;
    ValueVar<bool> flag;
    ValueVar<uint32_t> big;
    ValueVar<double> ratio;
    BaseArrayVar<StrModifier> tags;
    IntArrayVar codes;
    // The members are built by assignment, so the copy assignment rules tested above apply to
    // them.
    Declared() {
        number = BaseStrVar<NumberStrModifier>("number", "", StrModifier());
        count = ValueVar<int32_t>("count", 0, 10, 0);
        flag = ValueVar<bool>("flag", false, false);
        big = ValueVar<uint32_t>("big", 0, 0, 0);
        ratio = ValueVar<double>("ratio", 0, 0, 0);
        tags = BaseArrayVar<StrModifier>("tags", {}, StrModifier());
        codes = IntArrayVar("codes");
    }
    // The list order is the order AppendTo writes in, as the expected JSON below shows.
    FieldList Fields() { return {number, count, flag, big, ratio, tags, codes}; }
};

TEST(FieldListOps, SlotsTakeDeclaredKeysOnly) {
    Declared d;
    // A declared key is taken, and the false return says so. "12a3" is filtered to "123" without
    // the modified mark.
    EXPECT_FALSE(d.Fields().SetField("number", "12a3"));
    EXPECT_EQ(d.number.value, "123");
    EXPECT_FALSE(d.number.modified);
    // 11 is above the maximum of 10, so the value stays 0 even though the key counts as taken.
    EXPECT_FALSE(d.Fields().SetField("count", "11"));  // refused by the range, still taken
    EXPECT_EQ(d.count.value, 0);
    EXPECT_TRUE(d.Fields().SetField("other", "x"));
    EXPECT_TRUE(d.Fields().SetField("tags", "x")) << "a set field takes no text";
    // Sets take arrays through SetArray, while a text field refuses an array by returning true.
    EXPECT_FALSE(d.Fields().SetArray("tags", MixedArray()));
    EXPECT_FALSE(d.tags.modified) << "a loaded set is not modified";
    EXPECT_FALSE(d.Fields().SetArray("codes", MixedArray()));
    EXPECT_EQ(d.codes.values.size(), 3u);
    EXPECT_TRUE(d.Fields().SetArray("number", MixedArray()));
    // IsModified is true as soon as any listed field carries the mark.
    EXPECT_FALSE(d.Fields().IsModified());
    d.flag.Set(true);
    EXPECT_TRUE(d.Fields().IsModified());
}

TEST(FieldListOps, AppendWritesTypedValues) {
    Declared d;
    d.number = "42";
    d.count.Set(3);
    d.flag.Set(true);
    d.big.Set(4000000000u);
    d.ratio.Set(0.25);
    d.tags.Add("t");
    d.codes.Add(5);
    Poco::MongoDB::Document doc;
    d.Fields().AppendTo(doc);
    BsonDoc bson(doc);
    char* json = bson_as_canonical_extended_json(bson.get(), nullptr);
    // 4000000000 does not fit int32, so the uint32 field is written as $numberLong, while count
    // stays $numberInt. The sets become BSON arrays.
    EXPECT_STREQ(json,
                 "{ \"number\" : \"42\", \"count\" : { \"$numberInt\" : \"3\" }, \"flag\" : true, "
                 "\"big\" : { \"$numberLong\" : \"4000000000\" }, \"ratio\" : { \"$numberDouble\" : \"0.25\" }, "
                 "\"tags\" : [ \"t\" ], \"codes\" : [ { \"$numberInt\" : \"5\" } ] }");
    bson_free(json);
}

// --- kept fields ---------------------------------------------------------------------------

// The element as canonical Extended JSON {"k": value}; "-" for none.
std::string ElementJson(const Poco::MongoDB::Element::Ptr& e) {
    // The element is wrapped in a one-member document so it can be printed, and a null pointer
    // prints as "-".
    if (e.isNull()) return "-";
    Poco::MongoDB::Document holder;
    holder.addElement(e);
    BsonDoc bson(holder);
    char* json = bson_as_canonical_extended_json(bson.get(), nullptr);
    std::string text = json;
    bson_free(json);
    return text;
}

TEST(DocumentFieldOps, ToElementBuildsTheTypeFromTheText) {
    struct Case {
        int type;
        const char* text;
        const char* element;
    };
    // The types are BSON codes: 1 double, 2 string, 8 bool, 9 datetime, 16 int32 and 18 int64.
    // Text that is no number gives 0, and bools use the same words as ValueVar. Datetime digits
    // are taken as raw milliseconds with no date parsing, while datetime text with no digits is
    // kept as a string. Types 3, 4, 7 and 10 build no element from text.
    const std::vector<Case> cases = {
        {1, "2.5", R"({ "k" : { "$numberDouble" : "2.5" } })"},
        {1, "x", R"({ "k" : { "$numberDouble" : "0.0" } })"},
        {2, "abc", R"({ "k" : "abc" })"},
        {8, "1", R"({ "k" : true })"},
        {8, "On", R"({ "k" : true })"},
        {8, "yes", R"({ "k" : false })"},
        {9, "1700000000123", R"({ "k" : { "$date" : { "$numberLong" : "1700000000123" } } })"},
        {9, "20260101", R"({ "k" : { "$date" : { "$numberLong" : "20260101" } } })"},
        {9, "not a time", R"({ "k" : "not a time" })"},
        {16, "42", R"({ "k" : { "$numberInt" : "42" } })"},
        {16, "abc", R"({ "k" : { "$numberInt" : "0" } })"},
        {18, "-5000000000", R"({ "k" : { "$numberLong" : "-5000000000" } })"},
        {3, "", "-"},
        {4, "[1]", "-"},
        {7, "0123456789abcdef01234567", "-"},
        {10, "", "-"},
    };
    for (const auto& c : cases) {
        DocumentField field(c.type, "k", c.text);
        EXPECT_FALSE(field.IsModified());
        EXPECT_EQ(ElementJson(field.ToElement()), c.element) << c.type << " " << c.text;
    }
}

TEST(DocumentFieldOps, WriteElementNeverSendsAnEmptyElementForAChange) {
    DocumentField array(4, "a", "[1]");
    // A field that is unchanged and was not read from an element has nothing to send, so the
    // result is null.
    EXPECT_EQ(ElementJson(array.WriteElement("a")), "-") << "unchanged and nothing read: nothing to send";
    array.content = "[2]";
    // Once its text changes, an array field is sent as a string holding that text.
    EXPECT_EQ(ElementJson(array.WriteElement("a")), R"({ "a" : "[2]" })");
    DocumentField oid(7, "o", "0123456789abcdef01234567");
    oid.content = "0123456789ABCDEF01234568";
    // A changed ObjectId text is sent as an ObjectId, printed in lower case.
    EXPECT_EQ(ElementJson(oid.WriteElement("o")), R"({ "o" : { "$oid" : "0123456789abcdef01234568" } })");

    // Read from an element: sent as read, under the name asked for, while the text is unchanged.
    Poco::MongoDB::Element::Ptr read = new Poco::MongoDB::ConcreteElement<double>("d", 1234567.5);
    // The field is read from an element, and its path parts are joined with dots by FullPath.
    DocumentField kept(1, "d", "1.23457e+06", read, {"sub", "d"});
    EXPECT_EQ(kept.FullPath(), "sub.d");
    // While the text is unchanged, the element as read is sent under the name asked for, so full
    // precision survives even though the text shows fewer digits.
    EXPECT_EQ(ElementJson(kept.WriteElement("sub.d")), R"({ "sub.d" : { "$numberDouble" : "1234567.5" } })");
    kept.content = "1.23457e+06";
    EXPECT_FALSE(kept.IsModified()) << "the same text is no change";
    kept.content = "2";
    // Changed text is rebuilt as a double from the text, and the element as read is no longer
    // used.
    EXPECT_EQ(ElementJson(kept.WriteElement("d")), R"({ "d" : { "$numberDouble" : "2.0" } })");
}

}  // namespace

namespace {

TEST(MaskedDumpOps, SecretValuesNeverShow) {
    Poco::MongoDB::Document::Ptr nested = new Poco::MongoDB::Document();
    nested->add("apikey", std::string("k-123"));
    nested->add("language", 2);
    Poco::MongoDB::Document doc;
    doc.add("number", std::string("4711"));
    doc.add("password", std::string("9876"));
    doc.add("pin", 2468);
    doc.add("private_key", std::string("-----BEGIN KEY-----"));
    doc.add("settings", nested);
    // The values under password, pin and private_key, and under apikey in the nested document,
    // must be absent from the dump, while key names and other values stay visible.
    const std::string text = DBACCESS::MaskedDump(doc);
    for (const char* secret : {"9876", "2468", "k-123", "BEGIN KEY"})
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
    for (const char* plain : {"4711", "number", "password", "language"})
        EXPECT_NE(text.find(plain), std::string::npos) << text;
}

}  // namespace
