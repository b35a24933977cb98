// The converter between libmongoc documents and POCO documents: every BSON type, in both
// directions, keeps order, names, types and values.
#include <gtest/gtest.h>

#include <limits>

#include <Poco/MongoDB/Binary.h>
#include <Poco/MongoDB/ObjectId.h>

#include "dbaccess/bsonconvert.h"
#include "dbtest_util.h"

namespace {

using namespace DBACCESS;
using Poco::MongoDB::Document;
using Poco::MongoDB::Element;

// Converts the BSON to a POCO document and back, then prints the result as canonical Extended
// JSON. Comparing that text with the input's canonical text checks names, order, types and values
// at once, because a changed numeric type prints a different $number wrapper.
std::string RoundTrip(const bson_t* in) {
    Document::Ptr doc = BsonToDocument(in);
    BsonDoc out(*doc);
    return dbtest::Canonical(out.get());
}

TEST(BsonConvert, EveryTypeRoundTripsUnchanged) {
    dbtest::Json every(std::string("{") + dbtest::kEveryTypeMembers + "}");
    EXPECT_EQ(RoundTrip(every.get()), dbtest::Canonical(every.get()));
}

TEST(BsonConvert, ElementsKeepOrderTypesAndDuplicates) {
    bson_t b = BSON_INITIALIZER;
    BSON_APPEND_INT32(&b, "z", 1);
    BSON_APPEND_UTF8(&b, "a", "x");
    BSON_APPEND_INT32(&b, "z", 2);  // a duplicate name stays
    // The explicit length of 3 lets the value carry an embedded NUL byte, which a C-string append
    // would cut after "a".
    bson_append_utf8(&b, "nul", 3, "a\0b", 3);
    Document::Ptr doc = BsonToDocument(&b);
    std::vector<std::string> names;
    std::vector<int> types;
    for (const auto& e : Elements(*doc)) {
        names.push_back(e->name());
        types.push_back(e->type());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "z", "nul"}));
    // BSON type 16 is a 32-bit integer and type 2 is a UTF-8 string, so the duplicate "z" keeps
    // its integer type.
    EXPECT_EQ(types, (std::vector<int>{16, 2, 16, 2}));
    // The expected string is built with length 3, so the NUL byte and the "b" after it are both
    // compared.
    EXPECT_EQ(doc->get<std::string>("nul"), std::string("a\0b", 3));
    BsonDoc out(*doc);
    EXPECT_EQ(dbtest::Canonical(out.get()), dbtest::Canonical(&b));
    bson_destroy(&b);
}

TEST(BsonConvert, PocoTypesAreTheUsualOnes) {
    dbtest::Json every(std::string("{") + dbtest::kEveryTypeMembers + "}");
    Document::Ptr doc = BsonToDocument(every.get());
    EXPECT_EQ(doc->get<double>("d"), 3.14159265358979);
    EXPECT_EQ(doc->get<Poco::Int32>("i32"), -42);
    EXPECT_EQ(doc->get<Poco::Int64>("i64"), -5000000000LL);
    EXPECT_EQ(doc->get<Poco::MongoDB::ObjectId::Ptr>("oid")->toString(), "0123456789abcdef01234567");
    // The JSON holds 1700000000123 milliseconds, which Poco::Timestamp keeps as microseconds:
    // 1700000000123 × 1000 = 1700000000123000.
    EXPECT_EQ(doc->get<Poco::Timestamp>("dt").epochMicroseconds(), 1700000000123000LL);
    EXPECT_EQ(doc->get<Poco::MongoDB::Binary::Ptr>("bin")->subtype(), 0x80);
    // "c" was written as $numberLong, so it has to come back as Int64 rather than Int32.
    EXPECT_EQ(doc->get<Document::Ptr>("doc")->get<Document::Ptr>("inner")->get<Poco::Int64>("c"), 7);
    EXPECT_TRUE(doc->isType<Poco::MongoDB::NullValue>("nul"));
    // The decimal128 value is checked through its text form only.
    EXPECT_EQ(doc->get("dec")->toString(), "1.25E+3");
}

TEST(BsonConvert, DatetimesOutsidePocoRangeAndBeforeEpoch) {
    // The values are -1, a time before the epoch, and both int64 extremes. Multiplying an extreme
    // by 1000 overflows int64 microseconds, so the original millisecond count has to survive the
    // round trip some other way.
    for (int64_t ms : {int64_t(-1), int64_t(-1700000000123), std::numeric_limits<int64_t>::max(),
                       std::numeric_limits<int64_t>::min()}) {
        bson_t b = BSON_INITIALIZER;
        BSON_APPEND_DATE_TIME(&b, "t", ms);
        Document::Ptr doc = BsonToDocument(&b);
        int64_t back = 0;
        // DateTimeMillis reports success through its return value and writes the milliseconds into
        // back.
        ASSERT_TRUE(DateTimeMillis(*doc->get("t"), back));
        EXPECT_EQ(back, ms);
        EXPECT_EQ(RoundTrip(&b), dbtest::Canonical(&b)) << ms;
        bson_destroy(&b);
    }
}

TEST(BsonConvert, CloneElementRenamesDeeply) {
    dbtest::Json every(std::string("{") + dbtest::kEveryTypeMembers + "}");
    Document::Ptr doc = BsonToDocument(every.get());
    Document copy;
    // Each top-level element is cloned under the name "x." plus its old name, while nested members
    // keep their own names.
    for (const auto& e : Elements(*doc)) copy.addElement(CloneElement(*e, "x." + e->name()));
    BsonDoc out(copy);
    std::string expected = dbtest::Canonical(every.get());
    std::string got = dbtest::Canonical(out.get());
    // Only the top-level names differ.
    for (const auto& e : Elements(*doc)) {
        const std::string from = "\"" + e->name() + "\" : ";
        // The first match is the top-level member. No nested key in kEveryTypeMembers repeats a
        // top-level name, and the leading quote keeps "code" from matching "$code".
        const auto at = expected.find(from);
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, from.size(), "\"x." + e->name() + "\" : ");
    }
    EXPECT_EQ(got, expected);
}

TEST(BsonConvert, RefusesWhatCannotBeWritten) {
    Document bad;
    // A BSON key is a NUL-terminated C string, so a name with an embedded NUL cannot be written.
    bad.add(std::string("a\0b", 3), 1);
    BsonDoc out;
    EXPECT_THROW(DocumentToBson(bad, out.get()), Poco::DataFormatException);
    Document wrongClass;
    // The element has the ObjectId pointer type but holds null, so there is no value to write.
    wrongClass.add("x", Poco::MongoDB::ObjectId::Ptr());
    EXPECT_THROW(DocumentToBson(wrongClass, out.get()), Poco::DataFormatException);
}

}  // namespace
