// Searches over a collection: projections, keys, sort order, many batches, refused names; the
// generic sub-document and the order of mailbox numbers.
#include <gtest/gtest.h>

#include <algorithm>

#include "dbaccess/bsonconvert.h"
#include "dbtest_util.h"

namespace {

using namespace DBACCESS;

// The server logs requests so Requests can count commands. The seeded _id texts "100", "20", "3"
// are in text order, which differs from both their "updated" order and their "type" order, so each
// sort shows in the result.
class Search : public dbtest::ServerTest {
protected:
    TESTSUPPORT::MiniMongod::Options ServerOptions() const override {
        TESTSUPPORT::MiniMongod::Options options;
        options.logRequests = true;
        return options;
    }
    // The log keeps growing over the test, so counts are cumulative; callers compare against a
    // count taken earlier.
    std::size_t Requests(const std::string& command) const {
        const std::string log = server_->output();
        std::size_t n = 0;
        for (auto at = log.find(command); at != std::string::npos; at = log.find(command, at + 1)) ++n;
        return n;
    }

    void SetUp() override {
        dbtest::ServerTest::SetUp();
        raw_->InsertMany("mailbox", {
                                        R"({"_id": "100", "mailbox": "m1", "type": 5, "updated": "3"})",
                                        R"({"_id": "20", "mailbox": "m1", "type": 5, "updated": "1"})",
                                        R"({"_id": "3", "mailbox": "m2", "type": 0, "updated": "2"})",
                                    });
    }

    // A result without _id shows as "-", so a missing id fails the comparison instead of throwing
    // from at().
    static std::vector<std::string> Ids(const SearchResultList& list) {
        std::vector<std::string> ids;
        for (const auto& r : list) ids.push_back(r.count("_id") ? r.at("_id").GetValue() : "-");
        return ids;
    }
};

TEST_F(Search, ProjectionDecidesAboutTheId) {
    MongoDBSearch s("mailbox");
    // "type" is stored as the integer 5, and the text "5" is expected to match nothing.
    SearchResultList without = s.Find("type", "5", {"mailbox"});
    EXPECT_TRUE(without.empty()) << "a text never matches an integer";
    SearchResultList m1 = s.Find("mailbox", "m1", {"mailbox"});
    ASSERT_EQ(m1.size(), 2u);
    // With _id not named in the projection, a result holds only the named field.
    EXPECT_EQ(m1[0].count("_id"), 0u);
    EXPECT_EQ(m1[0].size(), 1u);
    EXPECT_EQ(m1[0].at("mailbox").GetValue(), "m1");
    SearchResultList with = s.Find("mailbox", "m1", {"_id", "mailbox"});
    // Results come in insertion order: "100" before "20".
    EXPECT_EQ(Ids(with), (std::vector<std::string>{"100", "20"}));
    // An empty projection list is expected to give no results at all.
    EXPECT_TRUE(s.Find("mailbox", "m1", {}).empty());
}

TEST_F(Search, KeyedResultsKeepTheFirstDocumentOfAKey) {
    MongoDBSearch s("mailbox");
    // Keyed by "mailbox", with "type" matched against the integer 5. Both matching documents have
    // mailbox "m1", so one key remains and it holds the first document, "100".
    KeyedResults byMailbox = s.FindKeyed("mailbox", "type", 5, {"_id"});
    ASSERT_EQ(byMailbox.size(), 1u);
    EXPECT_EQ(byMailbox["m1"].at("_id").GetValue(), "100");
    EXPECT_EQ(byMailbox["m1"].at("mailbox").GetValue(), "m1") << "the key is fetched too";
    EXPECT_TRUE(s.FindKeyed("_id", "mailbox", "m1", {"mailbox"}).empty()) << "_id is dropped before keying";
    KeyedResults byId = s.FindKeyed("_id", "mailbox", "m1", {"_id"});
    EXPECT_EQ(byId.size(), 2u);
    // A multimap of field name to value, so each name appears once per matching document: two
    // documents give two "_id" and two "type" entries.
    ValueList values = s.FindValues("mailbox", "m1", {"_id", "type"});
    EXPECT_EQ(values.count("_id"), 2u);
    EXPECT_EQ(values.count("type"), 2u);
    auto range = values.equal_range("_id");
    EXPECT_EQ(range.first->second, "100") << "equal names keep the order of the documents";
}

TEST_F(Search, FindAllFollowsTheSortFields) {
    MongoDBSearch s("mailbox");
    // With no sort fields, documents come in insertion order.
    EXPECT_EQ(Ids(s.FindAll({"_id"})), (std::vector<std::string>{"100", "20", "3"}));
    s.AddSortField("");
    s.AddSortField("$natural");
    EXPECT_TRUE(s.sortFields.empty()) << "empty and operator names are not sort fields";
    s.AddSortField("updated");
    // Sorted by "updated" "1", "2", "3", which gives the ids 20, 3, 100.
    EXPECT_EQ(Ids(s.FindAll({"_id"})), (std::vector<std::string>{"20", "3", "100"}));
    MongoDBSearch two("mailbox");
    two.AddSortField("type");
    two.AddSortField("_id");
    // "type" 0 comes first (id 3). The two type-5 documents tie and are then ordered by the _id
    // text, where "100" comes before "20".
    EXPECT_EQ(Ids(two.FindAll({"_id"})), (std::vector<std::string>{"3", "100", "20"}));
    // Keys "1", "2", "3" are the "updated" values; the map begins with the smallest.
    KeyedResults keyed = s.FindAllKeyed("updated", {"_id"});
    ASSERT_EQ(keyed.size(), 3u);
    EXPECT_EQ(keyed.begin()->first, "1");
}

TEST_F(Search, RefusedNamesGiveNothingAndTouchNothing) {
    MongoDBSearch s("mailbox");
    // An operator-like name, an empty name, a name with an embedded zero byte, and an operator in
    // the projection are each expected to return an empty list.
    EXPECT_TRUE(s.Find("$where", "1", {"_id"}).empty());
    EXPECT_TRUE(s.Find("", "m1", {"_id"}).empty());
    EXPECT_TRUE(s.Find(std::string("mail\0box", 8), "m1", {"_id"}).empty());
    EXPECT_TRUE(s.Find("mailbox", "m1", {"$slice"}).empty());
    EXPECT_TRUE(s.FindKeyed("$x", "mailbox", "m1", {"_id"}).empty());
    EXPECT_TRUE(s.FindAllKeyed("", {"_id"}).empty());
    // Values are typed: an operator document in a text is only a text.
    EXPECT_TRUE(s.Find("mailbox", R"({"$ne": null})", {"_id"}).empty());
}

TEST_F(Search, ResultsFlattenDocumentsAndArrays) {
    raw_->Insert("other", R"({"_id": 7, "name": "A", "room": {"roomid": "101", "inner": {"x": true}},
                              "email": ["x", "y", 5, {"a": "b"}]})");
    MongoDBSearch s("other");
    SearchResultList list = s.FindAll({"_id", "name", "room", "email"});
    ASSERT_EQ(list.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& f : list[0]) keys.push_back(f.first + "=" + f.second.GetValue());
    // Nested fields appear under dotted paths with array indices, and the list is ordered by name.
    EXPECT_EQ(keys, (std::vector<std::string>{"_id=7", "email.0=x", "email.1=y", "email.3.a=b", "inner.x=1", "name=A",
                                              "room.roomid=101"}));
    // 16 is the BSON int32 type code, so the number 7 keeps its stored type alongside its text.
    EXPECT_EQ(list[0].at("_id").bsonType, 16);
}

TEST_F(Search, EveryBatchIsRead) {
    std::vector<std::string> docs;
    // 40000 documents with batches of 15000 need at least two follow-up getMore requests.
    const int n = 40000;
    docs.reserve(n);
    for (int i = 0; i < n; ++i)
        docs.push_back(R"({"_id": )" + std::to_string(i) + R"(, "kind": "k", "n": )" + std::to_string(n - i) + "}");
    raw_->InsertMany("many", docs);
    MongoDBSearch s("many");
    const std::size_t before = Requests("getMore");
    SearchResultList found = s.Find("kind", "k", {"n"});
    EXPECT_EQ(found.size(), static_cast<std::size_t>(n));
    EXPECT_GE(Requests("getMore"), before + 2) << "batches of 15000";
    s.AddSortField("n");
    SearchResultList all = s.FindAll({"n"});
    ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(all.front().at("n").GetValue(), "1");
    EXPECT_EQ(all.back().at("n").GetValue(), std::to_string(n));
    EXPECT_GE(Requests("getMore"), before + 3);
    // Compares the values as integers, so the check confirms a numeric sort, where "10" would come
    // after "9" and not before "2".
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const SearchResult& a, const SearchResult& b) {
        return std::stoi(a.at("n").GetValue()) < std::stoi(b.at("n").GetValue());
    }));
}

TEST_F(Search, DriverFailuresReachTheCaller) {
    MongoDBSearch s("mailbox");
    // The fail point makes exactly one following find fail with code 2.
    raw_->Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": 1},
                               "data": {"failCommands": ["find"], "errorCode": 2}})");
    EXPECT_THROW(s.FindAll({"_id"}), MongoDBException);
    // The fail point was used up by the previous call, so this call succeeds.
    EXPECT_EQ(s.FindAll({"_id"}).size(), 3u);
    server_->stop();
    MongoDBSearch noServer("mailbox");
    // With the server stopped, the expected result is an empty list, not an exception.
    EXPECT_TRUE(noServer.FindAll({"_id"}).empty()) << "no connection: an empty answer";
}

TEST(SubDocumentOps, SetValueAddsAndToDocumentBuildsByPath) {
    SubDocument sub;
    sub.Init();
    EXPECT_TRUE(sub.recordModified);
    sub.SetValue("keystatus", "1");
    sub.SetValue("data.a", "x");
    sub.SetValue("data.b", "y");
    // The dotted names "data.a" and "data.b" are built into one nested "data" document.
    BsonDoc out(*sub.ToDocument());
    EXPECT_EQ(dbtest::Canonical(out.get()), R"({ "data" : { "a" : "x", "b" : "y" }, "keystatus" : "1" })");
    // A second Init empties both the kept fields and the document built from them.
    sub.Init();
    EXPECT_TRUE(sub.keptFields.empty());
    EXPECT_TRUE(sub.ToDocument()->empty());
}

TEST(SubDocumentOps, KeyCollisionsAndEmptyDocumentsSurvive) {
    // b.c under a and b.c at the top share a kept key; both stay in the written document.
    dbtest::Json json(R"({"b": {"c": 1}, "a": {"b": {"c": 2}}, "empty": {}, "arr": [1, [2]]})");
    Poco::MongoDB::Document::Ptr doc = BsonToDocument(json.get());
    SubDocument sub;
    sub.Init();
    sub.LoadSubDocument(doc);
    EXPECT_EQ(sub.keptFields.count("b.c"), 1u);
    BsonDoc out(*sub.ToDocument());
    // The empty sub-document and the nested array also come back unchanged.
    EXPECT_EQ(dbtest::Canonical(out.get()), dbtest::Canonical(json.get()));
}

TEST(NumericOrder, DigitTextsSortByValue) {
    std::vector<std::string> v = {"100", "20", "3", "abc", "01"};
    // Expected order: shorter digit texts first, equal lengths in text order ("01" before "20"),
    // and the non-digit text last.
    std::sort(v.begin(), v.end(), NumericStringLess);
    EXPECT_EQ(v, (std::vector<std::string>{"3", "01", "20", "100", "abc"}));
    const std::string longA(20, '9'), longB = "1" + std::string(19, '0');
    // Twenty nines exceed the 64-bit unsigned range, yet the order still holds against 1 followed
    // by nineteen zeros.
    EXPECT_TRUE(NumericStringLess(longB, longA));
    EXPECT_TRUE(NumericStringLess("9", longB));
    // The comparator works as a set order too: "9" sorts before "10".
    std::set<std::string, NumericStringOrder> numbers = {"10", "9"};
    EXPECT_EQ(*numbers.begin(), "9");
}

}  // namespace
