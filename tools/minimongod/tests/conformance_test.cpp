// Conformance table: (documents in corvel.c, command) -> exact reply and stored documents,
// through libmongoc against the built server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "mongo_test_util.h"
#include "testsupport/minimongod_fixture.h"

namespace {

// One row of a parameterized table: documents loaded into corvel.c, one command, and what the
// reply and the stored documents must be afterwards. Rows are brace-initialized in field order, so
// a row that stops after stored runs against corvel, and rows ending in "admin" send their command
// to admin.
struct Case {
  std::string name;
  std::string fixture;  // documents of corvel.c (JSON array), "" for none
  std::string command;  // run on the database corvel unless db is set
  // Expected JSON may hold the placeholders "$$any", "$$oid" and "$$date" where the value comes
  // from the server or its clock. mmtest::Diff returns an empty string when the reply fits.
  std::string reply;    // expected reply, "" to skip
  std::string stored;   // expected documents of corvel.c afterwards (JSON array), "" to skip
  std::string db = "corvel";
};

// googletest calls PrintTo to show a parameter in its messages; printing only the name keeps the
// long JSON out of them.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Expected find reply whose cursor id is 0, meaning the first batch held everything, on namespace
// corvel.c; docs is the JSON array of that batch.
std::string Batch(const std::string& docs) {
  return R"({"cursor": {"firstBatch": )" + docs + R"(, "id": {"$numberLong": "0"}, "ns": "corvel.c"}, "ok": 1.0})";
}

// Expected command failure: ok 0 with the given code and codeName. msg defaults to the "$$any"
// placeholder, which cases use where they do not fix the text.
std::string Error(int code, const std::string& codeName, const std::string& msg = "$$any") {
  return R"({"ok": 0.0, "errmsg": ")" + msg + R"(", "code": )" + std::to_string(code) + R"(, "codeName": ")" +
         codeName + R"("})";
}

// Values shared by many query cases.
const char* kNumbers = R"([{"_id": 1, "v": "7"}, {"_id": 2, "v": 7}, {"_id": 3, "v": 7.0},
  {"_id": 4, "v": {"$numberLong": "7"}}, {"_id": 5, "v": 8}, {"_id": 6}, {"_id": 7, "v": null}])";
// Paths for dotted queries. Document 1 has two items with different codes and quantities, document
// 2 one item, and document 3 an empty items array and a tags array nested inside tags.
const char* kRooms = R"([
  {"_id": 1, "room": {"no": "101", "floor": 1}, "items": [{"code": "A", "qty": 1}, {"code": "B", "qty": 5}], "tags": ["x", "y"]},
  {"_id": 2, "room": {"no": "102", "floor": 1}, "items": [{"code": "A", "qty": 3}], "tags": ["y"]},
  {"_id": 3, "room": {"no": "201", "floor": 2}, "items": [], "tags": [["x", "y"]]}])";

// One server and one client serve every case of a suite. Stored data would carry over between
// cases, which is why each case begins by dropping corvel.
class MinimongodConformance : public ::testing::TestWithParam<Case> {
 protected:
  // Runs once before the first case of a suite; server_ must exist before client_ can take its
  // uri.
  static void SetUpTestSuite() {
    TESTSUPPORT::MiniMongod::Options o;
    o.pointRegistry = false;
    server_ = std::make_unique<TESTSUPPORT::MiniMongod>(o);
    client_ = std::make_unique<mmtest::Client>(server_->uri());
  }
  // Resets the client before the server, the reverse of setup, so the client is gone before its
  // server stops.
  static void TearDownTestSuite() {
    client_.reset();
    server_.reset();
  }
  static std::unique_ptr<TESTSUPPORT::MiniMongod> server_;
  static std::unique_ptr<mmtest::Client> client_;
};
std::unique_ptr<TESTSUPPORT::MiniMongod> MinimongodConformance::server_;
std::unique_ptr<mmtest::Client> MinimongodConformance::client_;

// Per case: drop corvel, load the fixture through an ordinary insert, run the command on c.db,
// compare the reply, then read back corvel.c and compare the stored documents. An empty reply or
// stored field skips that comparison.
TEST_P(MinimongodConformance, ReplyAndStoredDocuments) {
  const Case& c = GetParam();
  auto& client = *client_;
  // Only the presence of a reply is asserted; the drop has to happen before the fixture insert so
  // earlier cases leave nothing behind.
  ASSERT_FALSE(client.Command("corvel", R"({"dropDatabase": 1})").empty());
  if (!c.fixture.empty()) {
    std::string r = client.Command("corvel", R"({"insert": "c", "documents": )" + c.fixture + "}");
    // A failed fixture insert stops the case here, so a later mismatch is never blamed on the
    // setup; n is left open with "$$any".
    ASSERT_EQ(mmtest::Diff(R"({"n": "$$any", "ok": 1.0})", r), "") << mmtest::ToJson(r);
  }
  std::string reply = client.Command(c.db, c.command);
  ASSERT_FALSE(reply.empty()) << "no reply to " << c.command;
  if (!c.reply.empty()) {
    EXPECT_EQ(mmtest::Diff(c.reply, reply), "") << mmtest::ToJson(reply);
  }
  if (!c.stored.empty()) {
    // A batch size of 100000 returns every stored document in firstBatch, so no getMore is needed.
    std::string all = client.Command("corvel", R"({"find": "c", "batchSize": 100000})");
    bson_t b, arr;
    bson_iter_t it, sub;
    ASSERT_TRUE(bson_init_static(&b, reinterpret_cast<const uint8_t*>(all.data()), all.size()));
    ASSERT_TRUE(bson_iter_init_find(&it, &b, "cursor") && bson_iter_recurse(&it, &sub) &&
                bson_iter_find(&sub, "firstBatch"));
    uint32_t len = 0;
    const uint8_t* data = nullptr;
    // The batch is taken as raw array bytes and wrapped as {"docs": [...]} so that it can go to
    // Diff as a document; the expected array is wrapped the same way.
    bson_iter_array(&sub, &len, &data);
    bson_init_static(&arr, data, len);
    bson_t wrap;
    bson_init(&wrap);
    bson_append_array(&wrap, "docs", 4, &arr);
    EXPECT_EQ(mmtest::Diff(R"({"docs": )" + c.stored + "}", &wrap), "") << mmtest::ToJson(&wrap);
    bson_destroy(&wrap);
  }
}

// Case names become the test names, so within a table they must be unique and use only letters,
// digits and underscores.
std::string Name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// ---------------------------------------------------------------- query semantics

const std::string kStrict7 = Batch(R"([{"_id": 1}])");
// Against kNumbers, the string "7" matches only _id 1, while the number 7 matches across numeric
// types: int in _id 2, double in _id 3 and long in _id 4.
const std::string kNumeric7 = Batch(R"([{"_id": 2}, {"_id": 3}, {"_id": 4}])");
// A null filter matches both _id 6, which lacks v, and _id 7, where v is null.
const std::string kNullOrMissing = Batch(R"([{"_id": 6}, {"_id": 7}])");
// $ne 7 drops the three numeric sevens and keeps the string, the 8, the missing field and the
// null.
const std::string kNe7 = Batch(R"([{"_id": 1}, {"_id": 5}, {"_id": 6}, {"_id": 7}])");
// $gt 6 matches the sevens and the 8 of _id 5, but not the string "7": the comparison stays among
// numbers.
const std::string kGt6 = Batch(R"([{"_id": 2}, {"_id": 3}, {"_id": 4}, {"_id": 5}])");
// $in ["7", 8, null] matches _id 1 through the string, _id 5 through 8, and _ids 6 and 7 through
// null.
const std::string kIn = Batch(R"([{"_id": 1}, {"_id": 5}, {"_id": 6}, {"_id": 7}])");
// $exists true matches every document but _id 6; a stored null counts as present.
const std::string kExists = Batch(R"([{"_id": 1}, {"_id": 2}, {"_id": 3}, {"_id": 4}, {"_id": 5}, {"_id": 7}])");
const std::string kAllNumbers =
    Batch(R"([{"_id": 1}, {"_id": 2}, {"_id": 3}, {"_id": 4}, {"_id": 5}, {"_id": 6}, {"_id": 7}])");
// The $or takes _id 1 through the string branch and _id 5 through the $and branch, which needs v
// above 7 and _id 5 together.
const std::string kOr = Batch(R"([{"_id": 1}, {"_id": 5}])");
const std::string kRoom101 = Batch(R"([{"_id": 1}])");
const std::string kCodeA = Batch(R"([{"_id": 1}, {"_id": 2}])");
// tags "x" matches document 1, whose array holds "x". Document 3 holds the array ["x", "y"] as an
// element, not "x" itself.
const std::string kTagX = Batch(R"([{"_id": 1}])");
// The array ["x", "y"] matches document 1 as the whole field and document 3 through its one
// element.
const std::string kTagXY = Batch(R"([{"_id": 1}, {"_id": 3}])");
// $elemMatch needs one item with code "A" and qty above 2, which only document 2 has (qty 3).
const std::string kElem = Batch(R"([{"_id": 2}])");
// Without $elemMatch, each criterion may be met by a different item. Document 1 qualifies through
// code "A" on one item and qty 5 on the other.
const std::string kSplit = Batch(R"([{"_id": 1}, {"_id": 2}])");
// Floor 1 holds documents 1 and 2, and only document 1 has an item with qty 5.
const std::string kFloor1Code5 = Batch(R"([{"_id": 1}])");
// Index 0 of items has code "A" in documents 1 and 2; document 3 has no items, so it does not
// match.
const std::string kIndex = Batch(R"([{"_id": 1}, {"_id": 2}])");

// Most rows project only _id, so a reply lists the matching ids in insertion order.
// EmbeddedDocumentEqualityIsExact finds nothing: the stored room is {no, floor} and the query
// gives {floor, no}, so field order counts.
const Case kQueryCases[] = {
    {"StringDoesNotMatchNumber", kNumbers, R"({"find": "c", "filter": {"v": "7"}, "projection": {"_id": 1}})",
     kStrict7, ""},
    {"NumbersMatchAcrossTypes", kNumbers, R"({"find": "c", "filter": {"v": 7}, "projection": {"_id": 1}})",
     kNumeric7, ""},
    {"LongMatchesDouble", kNumbers,
     R"({"find": "c", "filter": {"v": {"$numberLong": "7"}}, "projection": {"_id": 1}})", kNumeric7, ""},
    {"NullMatchesMissing", kNumbers, R"({"find": "c", "filter": {"v": null}, "projection": {"_id": 1}})",
     kNullOrMissing, ""},
    {"EmptyFilterMatchesAll", kNumbers, R"({"find": "c", "filter": {}, "projection": {"_id": 1}})",
     kAllNumbers, ""},
    {"NotEqual", kNumbers, R"({"find": "c", "filter": {"v": {"$ne": 7}}, "projection": {"_id": 1}})", kNe7,
     ""},
    {"GreaterThanKeepsToNumbers", kNumbers, R"({"find": "c", "filter": {"v": {"$gt": 6}}, "projection": {"_id": 1}})",
     kGt6, ""},
    {"RangeGteLt", kNumbers,
     R"({"find": "c", "filter": {"v": {"$gte": 7, "$lt": 8}}, "projection": {"_id": 1}})", kNumeric7, ""},
    {"LteAndIn", kNumbers,
     R"({"find": "c", "filter": {"v": {"$in": ["7", 8, null]}}, "projection": {"_id": 1}})", kIn, ""},
    {"Exists", kNumbers, R"({"find": "c", "filter": {"v": {"$exists": true}}, "projection": {"_id": 1}})",
     kExists, ""},
    {"NotExists", kNumbers, R"({"find": "c", "filter": {"v": {"$exists": false}}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 6}])"), ""},
    {"OrAndAnd", kNumbers,
     R"({"find": "c", "filter": {"$or": [{"v": "7"}, {"$and": [{"v": {"$gt": 7}}, {"_id": 5}]}]}, "projection": {"_id": 1}})",
     kOr, ""},
    {"SeveralKeysAreAnd", kRooms,
     R"({"find": "c", "filter": {"room.floor": 1, "items.qty": 5}, "projection": {"_id": 1}})", kFloor1Code5,
     ""},
    {"DottedIntoEmbedded", kRooms, R"({"find": "c", "filter": {"room.no": "101"}, "projection": {"_id": 1}})",
     kRoom101, ""},
    {"DottedThroughArrayOfDocuments", kRooms,
     R"({"find": "c", "filter": {"items.code": "A"}, "projection": {"_id": 1}})", kCodeA, ""},
    {"ArrayFieldMatchesElement", kRooms, R"({"find": "c", "filter": {"tags": "x"}, "projection": {"_id": 1}})",
     kTagX, ""},
    {"ArrayFieldMatchesWholeArray", kRooms,
     R"({"find": "c", "filter": {"tags": ["x", "y"]}, "projection": {"_id": 1}})", kTagXY, ""},
    {"ElemMatchOneElement", kRooms,
     R"({"find": "c", "filter": {"items": {"$elemMatch": {"code": "A", "qty": {"$gt": 2}}}}, "projection": {"_id": 1}})",
     kElem, ""},
    {"WithoutElemMatchCriteriaSplit", kRooms,
     R"({"find": "c", "filter": {"items.code": "A", "items.qty": {"$gt": 2}}, "projection": {"_id": 1}})",
     kSplit, ""},
    {"ElemMatchOperators", R"([{"_id": 1, "s": [1, 9]}, {"_id": 2, "s": [5]}])",
     R"({"find": "c", "filter": {"s": {"$elemMatch": {"$gt": 3, "$lt": 6}}}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 2}])"), ""},
    {"ArrayIndexInPath", kRooms, R"({"find": "c", "filter": {"items.0.code": "A"}, "projection": {"_id": 1}})",
     kIndex, ""},
    {"EmbeddedDocumentEqualityIsExact", kRooms,
     R"({"find": "c", "filter": {"room": {"floor": 1, "no": "101"}}, "projection": {"_id": 1}})", Batch("[]"),
     ""},
    {"UnknownOperatorIsAnError", kNumbers, R"({"find": "c", "filter": {"v": {"$regexp": "x"}}})",
     Error(2, "BadValue", "unknown operator: $regexp"), ""},
    {"UnknownTopLevelOperatorIsAnError", kNumbers, R"({"find": "c", "filter": {"$where": "x"}})",
     Error(2, "BadValue", "unknown top level operator: $where"), ""},
    {"InNeedsAnArray", kNumbers, R"({"find": "c", "filter": {"v": {"$in": 7}}})",
     Error(2, "BadValue", "$in needs an array"), ""},
    {"FindOnMissingCollection", "", R"({"find": "nothing"})",
     R"({"cursor": {"firstBatch": [], "id": {"$numberLong": "0"}, "ns": "corvel.nothing"}, "ok": 1.0})", ""},
};
// Each instantiation prefixes its suite name, giving test names such as
// Query/MinimongodConformance.ReplyAndStoredDocuments/Ping.
INSTANTIATE_TEST_SUITE_P(Query, MinimongodConformance, ::testing::ValuesIn(kQueryCases), Name);

// ---------------------------------------------------------------- find options

const char* kSortDocs = R"([{"_id": 1, "a": 2, "b": "x"}, {"_id": 2, "a": "s"}, {"_id": 3, "b": "y"},
  {"_id": 4, "a": 1, "b": "z"}, {"_id": 5, "a": 2, "b": "w"}, {"_id": 6, "a": null}, {"_id": 7, "a": [5, 0]}])";

// Sort traces on kSortDocs with a ascending: 3 (missing, taken as null) and 6 (null) keep
// insertion order; 7 sorts by its least element, 0; then 4 (1), 1 and 5 (2); the string of 2 comes
// last. Descending uses the array's largest element, 5, so 7 follows the string. SkipAndLimit
// orders 7, 6, 5, 4, 3 and skips two. CountSkipLimit counts 7 - 2 = 5, capped at 4.
const Case kFindCases[] = {
    {"SortCrossTypeMissingAsNullStable", kSortDocs, R"({"find": "c", "sort": {"a": 1}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 3}, {"_id": 6}, {"_id": 7}, {"_id": 4}, {"_id": 1}, {"_id": 5}, {"_id": 2}])"), ""},
    {"SortDescendingArrayUsesMax", kSortDocs, R"({"find": "c", "sort": {"a": -1}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 2}, {"_id": 7}, {"_id": 1}, {"_id": 5}, {"_id": 4}, {"_id": 3}, {"_id": 6}])"), ""},
    {"SortThroughArrayMissingCountsAsNull",
     R"([{"_id": 1, "a": [{"b": 5}, {"c": 1}]}, {"_id": 2, "a": [{"b": 3}]}, {"_id": 3, "a": {"b": 4}}, {"_id": 4}])",
     R"({"find": "c", "sort": {"a.b": 1}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 1}, {"_id": 4}, {"_id": 2}, {"_id": 3}])"), ""},
    {"SortThroughArrayDescendingUsesMax",
     R"([{"_id": 1, "a": [{"b": 5}, {"c": 1}]}, {"_id": 2, "a": [{"b": 3}]}, {"_id": 3, "a": {"b": 4}}, {"_id": 4}])",
     R"({"find": "c", "sort": {"a.b": -1}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 1}, {"_id": 3}, {"_id": 2}, {"_id": 4}])"), ""},
    {"TypeUnknownAliasRefused", kSortDocs,
     R"({"find": "c", "filter": {"a": {"$type": "x"}}, "sort": {"a": 1, "b": -1}})",
     Error(2, "BadValue", "Unknown type name alias: x"), ""},
    {"SortTwoKeysMixedDirections", kSortDocs,
     R"({"find": "c", "filter": {"a": {"$gte": 1, "$lte": 2}}, "sort": {"a": -1, "b": 1}, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 7}, {"_id": 5}, {"_id": 1}, {"_id": 4}])"), ""},
    {"SortNaturalDescending", kSortDocs, R"({"find": "c", "sort": {"$natural": -1}, "limit": 3, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 7}, {"_id": 6}, {"_id": 5}])"), ""},
    {"BadSortValue", kSortDocs, R"({"find": "c", "sort": {"a": 2}})",
     Error(15975, "Location15975", "$sort key ordering must be 1 (for ascending) or -1 (for descending)"),
     ""},
    {"SkipAndLimit", kSortDocs, R"({"find": "c", "sort": {"_id": -1}, "skip": 2, "limit": 3, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 5}, {"_id": 4}, {"_id": 3}])"), ""},
    {"NegativeLimitRefused", kSortDocs, R"({"find": "c", "limit": -1})",
     Error(51024, "Location51024", "BSON field 'limit' value must be >= 0, actual value '-1'"), ""},
    {"SingleBatchClosesCursor", kSortDocs, R"({"find": "c", "batchSize": 2, "singleBatch": true, "projection": {"_id": 1}})",
     Batch(R"([{"_id": 1}, {"_id": 2}])"), ""},
    {"BatchSizeLeavesCursorOpen", kSortDocs, R"({"find": "c", "batchSize": 2, "projection": {"_id": 1}})",
     R"({"cursor": {"firstBatch": [{"_id": 1}, {"_id": 2}], "id": "$$any", "ns": "corvel.c"}, "ok": 1.0})", ""},
    {"ProjectionDottedInclusionNested",
     R"([{"_id": 1, "z": 0, "room": {"no": "101", "floor": 1, "x": {"y": 2, "w": 3}}, "items": [{"code": "A", "qty": 1}, 7]}])",
     R"({"find": "c", "projection": {"room.x.y": 1, "items.code": true, "room.no": 1}})",
     Batch(R"([{"_id": 1, "room": {"no": "101", "x": {"y": 2}}, "items": [{"code": "A"}]}])"), ""},
    {"ProjectionWithoutId", R"([{"_id": 1, "a": 1, "b": 2}])", R"({"find": "c", "projection": {"b": 1, "_id": 0}})",
     Batch(R"([{"b": 2}])"), ""},
    {"ProjectionExclusion", R"([{"_id": 1, "a": 1, "b": {"c": 1, "d": 2}, "e": 3}])",
     R"({"find": "c", "projection": {"a": 0, "b.c": 0}})", Batch(R"([{"_id": 1, "b": {"d": 2}, "e": 3}])"),
     ""},
    {"ProjectionMixedRefused", R"([{"_id": 1}])", R"({"find": "c", "projection": {"a": 1, "b": 0}})",
     Error(31254, "Location31254", "Cannot do exclusion on field b in inclusion projection"), ""},
    {"FindByIdAcrossNumberTypes", kNumbers, R"({"find": "c", "filter": {"_id": {"$numberLong": "2"}}})",
     Batch(R"([{"_id": 2, "v": 7}])"), ""},
    {"FindByIdStringDoesNotMatchNumber", kNumbers, R"({"find": "c", "filter": {"_id": "2"}})", Batch("[]"), ""},
    {"FindByIdWithSkip", kNumbers, R"({"find": "c", "filter": {"_id": 2}, "skip": 1})", Batch("[]"), ""},
    {"FindByIdBatchSizeZeroKeepsCursor", kNumbers, R"({"find": "c", "filter": {"_id": 2}, "batchSize": 0})",
     R"({"cursor": {"firstBatch": [], "id": "$$any", "ns": "corvel.c"}, "ok": 1.0})", ""},
    {"CountWithQuery", kNumbers, R"({"count": "c", "query": {"v": 7}})", R"({"n": 3, "ok": 1.0})", ""},
    {"CountSkipLimit", kNumbers, R"({"count": "c", "skip": 2, "limit": 4})", R"({"n": 4, "ok": 1.0})", ""},
    {"CountMissingCollection", "", R"({"count": "none"})", R"({"n": 0, "ok": 1.0})", ""},
    {"DistinctSortedAndUnwound", R"([{"_id": 1, "t": [3, "a"]}, {"_id": 2, "t": 1}, {"_id": 3, "t": 3.0}, {"_id": 4}])",
     R"({"distinct": "c", "key": "t"})", R"({"values": [1, 3, "a"], "ok": 1.0})", ""},
    {"DistinctWithQuery", kRooms, R"({"distinct": "c", "key": "items.code", "query": {"room.floor": 1}})",
     R"({"values": ["A", "B"], "ok": 1.0})", ""},
};
// In DistinctSortedAndUnwound, the array [3, "a"] is unwound, 3.0 merges with 3, and the missing
// field adds nothing, so the values are 1, 3, "a".
INSTANTIATE_TEST_SUITE_P(Find, MinimongodConformance, ::testing::ValuesIn(kFindCases), Name);

// ---------------------------------------------------------------- writes

const char* kDup = R"([{"_id": 1, "a": 1}])";

// One $pull of cond from the array m of {_id: 1, m: array}; kept is m afterwards.
Case Pull(const std::string& name, const std::string& array, const std::string& cond, const std::string& kept) {
  // The expected nModified is "0" only when kept is textually identical to array; otherwise the
  // single update must report a change.
  return {name, R"([{"_id": 1, "m": )" + array + "}]",
          R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$pull": {"m": )" + cond + "}}}]}",
          R"({"n": 1, "nModified": )" + std::string(kept == array ? "0" : "1") + R"(, "ok": 1.0})",
          R"([{"_id": 1, "m": )" + kept + "}]"};
}

// Write traces. Ordered inserts stop at {_id: 1.0}, which duplicates _id 1 by numeric value, after
// inserting _id 2 (n 1). Unordered inserts skip the duplicate 1 but keep the string "1" and 3 (n
// 2). In UnsetAndInc, $inc on the int 2147483647 widens to a long, and "n" is created with 3.
// PullByFieldsValueAndOperator applies four updates; the $pull of a missing field changes nothing,
// so n is 4 and nModified 3.
const Case kWriteCases[] = {
    {"InsertAddsObjectIdFirst", "", R"({"insert": "c", "documents": [{"a": 1, "b": "x"}]})",
     R"({"n": 1, "ok": 1.0})", R"([{"_id": "$$oid", "a": 1, "b": "x"}])"},
    {"InsertMovesIdFirst", "", R"({"insert": "c", "documents": [{"a": 1, "_id": "k", "b": 2}]})",
     R"({"n": 1, "ok": 1.0})", R"([{"_id": "k", "a": 1, "b": 2}])"},
    {"InsertDuplicateOrderedStops", kDup, R"({"insert": "c", "documents": [{"_id": 2}, {"_id": 1.0}, {"_id": 3}]})",
     R"({"n": 1, "writeErrors": [{"index": 1, "code": 11000, "keyPattern": {"_id": 1}, "keyValue": {"_id": 1.0},
        "errmsg": "E11000 duplicate key error collection: corvel.c index: _id_ dup key: { _id: 1.0 }"}], "ok": 1.0})",
     R"([{"_id": 1, "a": 1}, {"_id": 2}])"},
    {"InsertDuplicateUnorderedGoesOn", kDup,
     R"({"insert": "c", "ordered": false, "documents": [{"_id": "1"}, {"_id": 1}, {"_id": 3}]})",
     R"({"n": 2, "writeErrors": [{"index": 1, "code": 11000, "keyPattern": {"_id": 1}, "keyValue": {"_id": 1},
        "errmsg": "E11000 duplicate key error collection: corvel.c index: _id_ dup key: { _id: 1 }"}], "ok": 1.0})",
     R"([{"_id": 1, "a": 1}, {"_id": "1"}, {"_id": 3}])"},
    {"InsertDollarFieldRefused", "", R"({"insert": "c", "documents": [{"_id": 1, "$bad": 1}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 2, "errmsg": "Document can't have $ prefixed field names: $bad"}], "ok": 1.0})",
     "[]"},
    {"SetKeepsPositionAndAppends", R"([{"_id": 1, "a": 1, "b": 2}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"z": 0, "a": "new", "c.d.e": 5}}}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})", R"([{"_id": 1, "a": "new", "b": 2, "c": {"d": {"e": 5}}, "z": 0}])"},
    {"SetNestedKeepsOrderAndAppendsInPathOrder", R"([{"_id": 1, "r": {"a": 1, "b": [1, {"x": 1}]}, "z": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"y": [2, {"k": 1}], "r.d.e": 1, "r.a": 5, "r.c": {"q": 3}}}}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "r": {"a": 5, "b": [1, {"x": 1}], "c": {"q": 3}, "d": {"e": 1}}, "z": 1, "y": [2, {"k": 1}]}])"},
    {"SetReplacesFirstOfRepeatedFields", R"([{"_id": 1, "k": 1, "k": 2}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"k": 3}}}]})", R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "k": 3, "k": 2}])"},
    {"UpdateByIdAcrossNumberTypes", R"([{"_id": 1, "a": 1}, {"_id": "1", "a": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": {"$numberLong": "1"}}, "u": {"$set": {"a": 2}}}, {"q": {"_id": 7}, "u": {"$set": {"a": 3}}}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})", R"([{"_id": 1, "a": 2}, {"_id": "1", "a": 1}])"},
    {"SetThroughNonDocumentRefused", R"([{"_id": 1, "a": 5}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"a.b": 1}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 28, "errmsg": "Cannot create field 'b' in element {a: 5}"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "a": 5}])"},
    {"SetThroughArrayByNameRefused", R"([{"_id": 1, "a": {"l": [1, "x"]}}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"a.l.b": 1}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 28, "errmsg": "Cannot create field 'b' in element {l: [ 1, \"x\" ]}"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "a": {"l": [1, "x"]}}])"},
    {"SetThroughArrayElementRefused", R"([{"_id": 1, "a": [{"b": 1}, null]}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"a.1.c": 1}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 28, "errmsg": "Cannot create field 'c' in element {1: null}"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "a": [{"b": 1}, null]}])"},
    {"SetArrayElementByIndex", R"([{"_id": 1, "a": [1, 2]}])",
     R"({"update": "c", "updates": [{"q": {}, "u": {"$set": {"a.1": 9, "a.3": 4}}}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})", R"([{"_id": 1, "a": [1, 9, null, 4]}])"},
    {"SameValueIsNotModified", R"([{"_id": 1, "a": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"a": 1}}}]})",
     R"({"n": 1, "nModified": 0, "ok": 1.0})", R"([{"_id": 1, "a": 1}])"},
    {"UnsetAndInc", R"([{"_id": 1, "a": 1, "b": 2147483647, "c": 1.5, "d": {"$numberLong": "1"}, "e": "x"}])",
     R"({"update": "c", "updates": [{"q": {}, "u": {"$unset": {"a": "", "nope": 1}, "$inc": {"b": 1, "c": 1, "d": 2, "n": 3}}}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "b": {"$numberLong": "2147483648"}, "c": 2.5, "d": {"$numberLong": "3"}, "e": "x", "n": 3}])"},
    {"IncNonNumericRefused", R"([{"_id": 1, "e": "x"}])",
     R"({"update": "c", "updates": [{"q": {}, "u": {"$inc": {"e": 1}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 14, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "e": "x"}])"},
    {"PushAppendsOrMakesTheArray", R"([{"_id": 1, "m": [{"d": "1", "t": 0}], "z": 1}, {"_id": 2}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$push": {"m": {"d": "2", "t": 0}}}},
        {"q": {"_id": 2}, "u": {"$push": {"m": {"d": "3", "t": 0}}}}]})",
     R"({"n": 2, "nModified": 2, "ok": 1.0})",
     R"([{"_id": 1, "m": [{"d": "1", "t": 0}, {"d": "2", "t": 0}], "z": 1}, {"_id": 2, "m": [{"d": "3", "t": 0}]}])"},
    {"PushGuardedByElementNotListed", R"([{"_id": 1, "m": [{"d": "1", "t": 0}]}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1, "m.d": {"$ne": "1"}}, "u": {"$push": {"m": {"d": "1", "t": 0}}}}]})",
     R"({"n": 0, "nModified": 0, "ok": 1.0})", R"([{"_id": 1, "m": [{"d": "1", "t": 0}]}])"},
    {"PushOntoNonArrayRefused", R"([{"_id": 1, "m": "x"}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$push": {"m": 1}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 2, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "m": "x"}])"},
    {"PushModifiersRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$push": {"m": {"$each": [1, 2]}}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 2, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1}])"},
    {"PullByFieldsValueAndOperator", R"([{"_id": 1, "m": [{"d": "1", "t": 0}, 5, {"d": "2", "t": 1}, {"d": "1"}, "1", 7], "z": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$pull": {"m": {"d": {"$in": ["1", "x"]}}}}},
        {"q": {"_id": 1}, "u": {"$pull": {"m": 5}}}, {"q": {"_id": 1}, "u": {"$pull": {"m": {"$gt": 6}}}},
        {"q": {"_id": 1}, "u": {"$pull": {"none": 1}}}]})",
     R"({"n": 4, "nModified": 3, "ok": 1.0})", R"([{"_id": 1, "m": [{"d": "2", "t": 1}, "1"], "z": 1}])"},
    {"PullFromNonArrayRefused", R"([{"_id": 1, "m": {"d": "1"}}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$pull": {"m": {"d": "1"}}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 2, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "m": {"d": "1"}}])"},
    // A plain value removes the elements equal to it as a whole (numbers by value), not arrays holding it.
    Pull("PullNumberKeepsArraysHoldingIt", R"([[5, 6], 5, 5.0, {"$numberLong": "5"}, "5", [5], 7])", "5",
         R"([[5, 6], "5", [5], 7])"),
    Pull("PullNullKeepsArraysHoldingIt", R"([null, [null, 1], 1, {"a": null}, null])", "null",
         R"([[null, 1], 1, {"a": null}])"),
    Pull("PullTextKeepsArraysHoldingIt", R"(["a", ["a"], "A", {"a": "a"}, "a"])", R"("a")",
         R"([["a"], "A", {"a": "a"}])"),
    Pull("PullArrayRemovesThatArrayInOrder", R"([[5, 6], [6, 5], [5, 6, 7], [5, 6.0], [[5, 6]], 5, 6])", "[5, 6]",
         R"([[6, 5], [5, 6, 7], [[5, 6]], 5, 6])"),
    // Operators apply to each element, an array element by its contents too.
    Pull("PullOperatorsOnEachElement", R"([[5, 6], 4, 5, "5", null, 7, [7, 8]])", R"({"$gte": 5, "$ne": 7})",
         R"([4, "5", null, 7, [7, 8]])"),
    // A query applies to each element that is a document; other elements never match it.
    Pull("PullOrQueryOnDocuments",
         R"([{"d": "1", "t": 0}, {"d": "2", "t": 1}, {"d": "3", "t": 2}, "1", 1, [{"d": "1"}]])",
         R"({"$or": [{"d": "1"}, {"t": {"$gt": 1}}]})", R"([{"d": "2", "t": 1}, "1", 1, [{"d": "1"}]])"),
    Pull("PullAndQueryOnDocuments", R"([{"d": "1", "t": 0}, {"d": "1", "t": 1}, {"t": 0}, 0])",
         R"({"$and": [{"d": "1"}, {"t": {"$lt": 1}}]})", R"([{"d": "1", "t": 1}, {"t": 0}, 0])"),
    // A document removes the documents holding its fields and values, in any order.
    Pull("PullDocumentAnyFieldOrder",
         R"([{"t": 0, "d": "1"}, {"d": "1", "t": {"$numberLong": "0"}}, {"d": "1", "x": 2, "t": 0}, {"d": "1"}, {"d": "2", "t": 0}])",
         R"({"d": "1", "t": 0})", R"([{"d": "1"}, {"d": "2", "t": 0}])"),
    {"PullMalformedQueryRefused", R"([{"_id": 1, "m": [{"d": "1"}]}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$pull": {"m": {"$or": []}}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 2, "errmsg": "$and/$or/$nor must be a nonempty array"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "m": [{"d": "1"}]}])"},
    {"ConflictingPathsRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {}, "u": {"$set": {"a": 1, "a.b": 2}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 40, "errmsg": "Updating the path 'a.b' would create a conflict at 'a'"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1}])"},
    {"UnknownModifierRefused", R"([{"_id": 1}])", R"({"update": "c", "updates": [{"q": {}, "u": {"$nosuch": {"a": 1}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 9, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})", ""},
    {"ReplacementKeepsId", R"([{"_id": 1, "a": 1, "b": 2}])",
     R"({"update": "c", "updates": [{"q": {"a": 1}, "u": {"x": "y"}}]})", R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "x": "y"}])"},
    {"ChangingIdRefused", R"([{"_id": 1, "a": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$set": {"_id": 2}}}, {"q": {"_id": 1}, "u": {"_id": 3}}], "ordered": false})",
     R"({"n": 0, "writeErrors": [
        {"index": 0, "code": 66, "errmsg": "Performing an update on the path '_id' would modify the immutable field '_id'"},
        {"index": 1, "code": 66, "errmsg": "After applying the update, the (immutable) field '_id' was found to have been altered to _id: 3"}],
        "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1, "a": 1}])"},
    {"UpsertFromQueryFieldsIdFirst", "",
     R"({"update": "c", "updates": [{"q": {"room.no": "101", "_id": "m1", "n": {"$gt": 1}}, "u": {"$set": {"x": 1}}, "upsert": true}]})",
     R"({"n": 1, "upserted": [{"index": 0, "_id": "m1"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": "m1", "room": {"no": "101"}, "x": 1}])"},
    {"UpsertWithoutIdGetsObjectId", "", R"({"update": "c", "updates": [{"q": {"k": 5}, "u": {"$inc": {"n": 1}}, "upsert": true}]})",
     R"({"n": 1, "upserted": [{"index": 0, "_id": "$$oid"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": "$$oid", "k": 5, "n": 1}])"},
    {"UpsertReplacement", "", R"({"update": "c", "updates": [{"q": {"_id": 7, "k": 1}, "u": {"r": true}, "upsert": true}]})",
     R"({"n": 1, "upserted": [{"index": 0, "_id": 7}], "nModified": 0, "ok": 1.0})", R"([{"_id": 7, "r": true}])"},
    {"UpsertMatchesExistingDoesNotInsert", R"([{"_id": 1, "k": 1}])",
     R"({"update": "c", "updates": [{"q": {"k": 1}, "u": {"$set": {"s": 1}}, "upsert": true}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})", R"([{"_id": 1, "k": 1, "s": 1}])"},
    {"MultiUpdatesEveryMatch", R"([{"_id": 1, "k": 1}, {"_id": 2, "k": 2}, {"_id": 3, "k": 1}])",
     R"({"update": "c", "updates": [{"q": {"k": 1}, "u": {"$set": {"s": 1}}, "multi": true}]})",
     R"({"n": 2, "nModified": 2, "ok": 1.0})", R"([{"_id": 1, "k": 1, "s": 1}, {"_id": 2, "k": 2}, {"_id": 3, "k": 1, "s": 1}])"},
    {"SingleUpdatesFirstInNaturalOrder", R"([{"_id": 3, "k": 1}, {"_id": 1, "k": 1}])",
     R"({"update": "c", "updates": [{"q": {"k": 1}, "u": {"$set": {"s": 1}}}]})", R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 3, "k": 1, "s": 1}, {"_id": 1, "k": 1}])"},
    {"SetDollarFieldRefused", R"([{"_id": 1}])", R"({"update": "c", "updates": [{"q": {}, "u": {"$set": {"a": {"$x": 1}}}}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 52, "errmsg": "$$any"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": 1}])"},
    {"UpdateWithoutQueryFailsTheCommand", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {}, "u": {"$set": {"a": 1}}}, {"u": {"$set": {"a": 2}}}]})",
     Error(40414, "Location40414", "BSON field 'update.updates.q' is missing but a required field"), R"([{"_id": 1}])"},
    {"DeleteLimitOne", R"([{"_id": 1, "k": 1}, {"_id": 2, "k": 1}, {"_id": 3, "k": 2}])",
     R"({"delete": "c", "deletes": [{"q": {"k": 1}, "limit": 1}]})", R"({"n": 1, "ok": 1.0})",
     R"([{"_id": 2, "k": 1}, {"_id": 3, "k": 2}])"},
    {"DeleteLimitZeroDeletesAll", R"([{"_id": 1, "k": 1}, {"_id": 2, "k": 1}, {"_id": 3, "k": 2}])",
     R"({"delete": "c", "deletes": [{"q": {"k": 1}, "limit": 0}]})", R"({"n": 2, "ok": 1.0})", R"([{"_id": 3, "k": 2}])"},
    {"DeleteOtherLimitRefused", R"([{"_id": 1}])", R"({"delete": "c", "deletes": [{"q": {}, "limit": 2}]})",
     Error(9, "FailedToParse", "The limit field in delete objects must be 0 or 1. Got 2"), R"([{"_id": 1}])"},
    {"UpdateKeepsNaturalOrder", R"([{"_id": 1}, {"_id": 2}, {"_id": 3}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"big": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}}]})",
     R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "big": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"}, {"_id": 2}, {"_id": 3}])"},
    {"EveryTypeStoredUnchanged", "",
     R"({"insert": "c", "documents": [{"_id": {"$oid": "5f0000000000000000000001"}, "d": {"$numberDouble": "1.5"},
        "s": "t", "o": {"k": 1, "k": 2}, "a": [1, "x"], "b": {"$binary": {"base64": "AQID", "subType": "04"}},
        "t": true, "dt": {"$date": {"$numberLong": "1600000000000"}}, "n": null,
        "r": {"$regularExpression": {"pattern": "^a.*", "options": "i"}}, "i": {"$numberInt": "3"},
        "ts": {"$timestamp": {"t": 5, "i": 6}}, "l": {"$numberLong": "9000000000"},
        "dec": {"$numberDecimal": "1.10"}, "i": 4}]})",
     R"({"n": 1, "ok": 1.0})",
     R"([{"_id": {"$oid": "5f0000000000000000000001"}, "d": {"$numberDouble": "1.5"},
        "s": "t", "o": {"k": 1, "k": 2}, "a": [1, "x"], "b": {"$binary": {"base64": "AQID", "subType": "04"}},
        "t": true, "dt": {"$date": {"$numberLong": "1600000000000"}}, "n": null,
        "r": {"$regularExpression": {"pattern": "^a.*", "options": "i"}}, "i": {"$numberInt": "3"},
        "ts": {"$timestamp": {"t": 5, "i": 6}}, "l": {"$numberLong": "9000000000"},
        "dec": {"$numberDecimal": "1.10"}, "i": 4}])"},
};
// In SetKeepsPositionAndAppends, a keeps its place while new fields are appended in sorted path
// order rather than in $set order: $set z, a, c.d.e stores _id, a, b, c, z.
INSTANTIATE_TEST_SUITE_P(Write, MinimongodConformance, ::testing::ValuesIn(kWriteCases), Name);

// ---------------------------------------------------------------- expressions, pipelines, findAndModify

const std::string kPast = R"({"$date": {"$numberLong": "946684800000"}})";     // 2000-01-01
const std::string kFuture = R"({"$date": {"$numberLong": "4102444800000"}})";  // 2100-01-01

// The lease t1's take by owner: the fields its pipeline sets.
std::string LeaseTake(const std::string& owner) {
  // A one-stage pipeline update. taken and renewed both get $$NOW, and expires gets $$NOW plus
  // 10000 ms.
  return R"([{"$set": {"owner": ")" + owner + R"(", "taken": "$$NOW", "renewed": "$$NOW",
                         "expires": {"$add": ["$$NOW", {"$numberLong": "10000"}]}}}])";
}
// Takes a free lease: inserts it, or collides on _id with any stored one not held by owner.
std::string FreeTake(const std::string& owner) {
  // The query names both _id and owner. A lease held by another owner does not match, so the
  // upsert tries to insert a second t1.
  return R"({"findAndModify": "c", "query": {"_id": "t1", "owner": ")" + owner + R"("}, "update": )" +
         LeaseTake(owner) + R"(, "upsert": true, "new": true, "fields": {"expires": 1}})";
}
// Takes over a lease whose expires is a date at least 1 s before the server's clock; no upsert.
std::string TakeOver(const std::string& owner) {
  // Worked example: an expires 200 ms in the past still fails the $expr, because $$NOW must reach
  // expires + 1000; an expires 1500 ms in the past passes.
  return R"({"findAndModify": "c", "query": {"_id": "t1", "expires": {"$type": "date"},
     "$expr": {"$gte": ["$$NOW", {"$add": ["$expires", {"$numberLong": "1000"}]}]}}, "update": )" +
         LeaseTake(owner) + R"(, "new": true, "fields": {"expires": 1}})";
}
// Both in one command: an upsert with $expr, which MongoDB refuses.
std::string TakeOrTakeOver(const std::string& owner) {
  // The reply expected for this is kUpsertExprRefused; the stored lease must stay unchanged.
  return R"({"findAndModify": "c", "query": {"_id": "t1", "expires": {"$type": "date"}, "$expr": {"$gte": ["$$NOW", "$expires"]}},
     "update": )" + LeaseTake(owner) + R"(, "upsert": true, "new": true, "fields": {"expires": 1}})";
}
// Fixture of one lease t1 owned by u0, with taken and renewed in the past. expires is given as
// JSON text, and an empty string leaves the field out.
std::string Held(const std::string& expires) {
  return R"([{"_id": "t1", "owner": "u0", "taken": )" + kPast + R"(, "renewed": )" + kPast +
         (expires.empty() ? "" : R"(, "expires": )" + expires) + "}]";
}
// When the upsert's insert collides, findAndModify fails as a whole command (ok 0, code 11000),
// unlike update, which reports a writeErrors entry.
const std::string kLeaseCollision =
    R"({"ok": 0.0, "errmsg": "E11000 duplicate key error collection: corvel.c index: _id_ dup key: { _id: \"t1\" }",
        "code": 11000, "codeName": "DuplicateKey", "keyPattern": {"_id": 1}, "keyValue": {"_id": "t1"}})";
// Reply after an existing lease is taken: "new" returns the updated document, projected by fields
// to _id and expires.
const std::string kLeaseTaken =
    R"({"lastErrorObject": {"n": 1, "updatedExisting": true}, "value": {"_id": "t1", "expires": "$$date"}, "ok": 1.0})";
// Stored lease after u1 takes it: every time is a date written by the server.
const std::string kLeaseStored = R"([{"_id": "t1", "owner": "u1", "taken": "$$date", "renewed": "$$date", "expires": "$$date"}])";
// Reply when findAndModify matches nothing and does not upsert: n 0 and a null value.
const std::string kNoMatch = R"({"lastErrorObject": {"n": 0, "updatedExisting": false}, "value": null, "ok": 1.0})";
const std::string kUpsertExprRefused =
    Error(224, "QueryFeatureNotAllowed", "$expr is not allowed in the query predicate for an upsert");
// Renewal pipeline: only renewed and expires move, and taken stays as it was.
const std::string kRenew =
    R"([{"$set": {"renewed": "$$NOW", "expires": {"$add": ["$$NOW", {"$numberLong": "10000"}]}}}])";

// Lease traces. A free take finds t1 under another owner, whether expired, undated or lacking
// expires, so it collides and leaves the stored lease unchanged. The owner's own lease matches and
// is taken again. A take-over needs a date expires at least 1 s past, and it never inserts.
// GuardedByStoredOwnerAndRenewedReturnsBefore expects the document before the update: the substr
// strips the brackets of Held's one-element array.
const Case kFindAndModifyCases[] = {
    {"LeaseFreeTakeInsertsWhenAbsent", "", FreeTake("u1"),
     R"({"lastErrorObject": {"n": 1, "updatedExisting": false, "upserted": "t1"}, "value": {"_id": "t1", "expires": "$$date"}, "ok": 1.0})",
     kLeaseStored},
    // Stored under t1 for another owner, expired or not: the free take's insert collides.
    {"LeaseFreeTakeOfHeldCollides", Held(kFuture), FreeTake("u1"), kLeaseCollision, Held(kFuture)},
    {"LeaseFreeTakeOfExpiredCollides", Held(kPast), FreeTake("u1"), kLeaseCollision, Held(kPast)},
    {"LeaseFreeTakeExpiresNotADateCollides", Held(R"("soon")"), FreeTake("u1"), kLeaseCollision, Held(R"("soon")")},
    {"LeaseFreeTakeWithoutExpiresCollides", Held(""), FreeTake("u1"), kLeaseCollision, Held("")},
    // Its own stored lease matches the query: taken anew, no insert.
    {"LeaseFreeTakeOfOwnLeaseUpdatesIt", Held(kFuture), FreeTake("u0"), kLeaseTaken,
     R"([{"_id": "t1", "owner": "u0", "taken": "$$date", "renewed": "$$date", "expires": "$$date"}])"},
    {"LeaseTakenOverOnceExpired", Held(kPast), TakeOver("u1"), kLeaseTaken, kLeaseStored},
    {"LeaseHeldIsNotTakenOver", Held(kFuture), TakeOver("u1"), kNoMatch, Held(kFuture)},
    {"LeaseExpiresNotADateIsNotTakenOver", Held(R"("soon")"), TakeOver("u1"), kNoMatch, Held(R"("soon")")},
    {"LeaseWithoutExpiresIsNotTakenOver", Held(""), TakeOver("u1"), kNoMatch, Held("")},
    {"LeaseTakeOverOfNothingInsertsNothing", "", TakeOver("u1"), kNoMatch, "[]"},
    {"LeaseTakeOrTakeOverInOneUpsertRefused", Held(kPast), TakeOrTakeOver("u1"), kUpsertExprRefused, Held(kPast)},
    {"RenewalByTheOwner", Held(kFuture),
     R"({"findAndModify": "c", "query": {"_id": "t1", "owner": "u0"}, "update": )" + kRenew +
         R"(, "new": true, "fields": {"expires": 1}})",
     R"({"lastErrorObject": {"n": 1, "updatedExisting": true}, "value": {"_id": "t1", "expires": "$$date"}, "ok": 1.0})",
     ""},
    {"RenewalByAnotherOwnerFindsNothing", Held(kFuture),
     R"({"findAndModify": "c", "query": {"_id": "t1", "owner": "u2"}, "update": )" + kRenew +
         R"(, "new": true, "fields": {"expires": 1}})",
     R"({"lastErrorObject": {"n": 0, "updatedExisting": false}, "value": null, "ok": 1.0})", Held(kFuture)},
    {"GuardedByStoredOwnerAndRenewedReturnsBefore", Held(kFuture),
     R"({"findAndModify": "c", "query": {"_id": "t1", "owner": "u0", "renewed": )" + kPast +
         R"(}, "update": [{"$unset": ["owner", "taken"]}, {"$set": {"expires": "$renewed"}}]})",
     R"({"lastErrorObject": {"n": 1, "updatedExisting": true}, "value": )" +
         Held(kFuture).substr(1, Held(kFuture).size() - 2) + R"(, "ok": 1.0})",
     R"([{"_id": "t1", "renewed": )" + kPast + R"(, "expires": )" + kPast + "}]"},
    {"RemoveTakesFirstInSortOrder", R"([{"_id": 1, "k": 1, "v": 3}, {"_id": 2, "k": 1, "v": 1}, {"_id": 3, "k": 2}])",
     R"({"findAndModify": "c", "query": {"k": 1}, "sort": {"v": 1}, "remove": true})",
     R"({"lastErrorObject": {"n": 1}, "value": {"_id": 2, "k": 1, "v": 1}, "ok": 1.0})",
     R"([{"_id": 1, "k": 1, "v": 3}, {"_id": 3, "k": 2}])"},
    {"RemoveOfNothing", R"([{"_id": 1}])", R"({"findAndModify": "c", "query": {"_id": 2}, "remove": true})",
     R"({"lastErrorObject": {"n": 0}, "value": null, "ok": 1.0})", R"([{"_id": 1}])"},
    {"UpdateDocumentReturnsBeforeByDefault", R"([{"_id": 1, "v": 1}])",
     R"({"findAndModify": "c", "query": {"_id": 1}, "update": {"$inc": {"v": 1}}})",
     R"({"lastErrorObject": {"n": 1, "updatedExisting": true}, "value": {"_id": 1, "v": 1}, "ok": 1.0})",
     R"([{"_id": 1, "v": 2}])"},
    {"LowerCaseNameUpsertsFromQuery", "",
     R"({"findandmodify": "c", "query": {"_id": 5, "k": "a"}, "update": {"$set": {"x": 1}}, "upsert": true, "new": true})",
     R"({"lastErrorObject": {"n": 1, "updatedExisting": false, "upserted": 5}, "value": {"_id": 5, "k": "a", "x": 1}, "ok": 1.0})",
     R"([{"_id": 5, "k": "a", "x": 1}])"},
    {"ChangingIdFailsTheCommand", R"([{"_id": 1}])",
     R"({"findAndModify": "c", "query": {"_id": 1}, "update": [{"$set": {"_id": 2}}]})",
     Error(66, "ImmutableField"), R"([{"_id": 1}])"},
    {"UpdateAndRemoveRefused", "", R"({"findAndModify": "c", "query": {}, "update": {"$set": {"a": 1}}, "remove": true})",
     Error(9, "FailedToParse", "Cannot specify both an update and remove=true"), ""},
    {"NeitherUpdateNorRemoveRefused", "", R"({"findAndModify": "c", "query": {}})",
     Error(9, "FailedToParse", "Either an update or remove=true must be specified"), ""},
};
INSTANTIATE_TEST_SUITE_P(FindAndModify, MinimongodConformance, ::testing::ValuesIn(kFindAndModifyCases), Name);

// Each document compares a with b = 3 across types: a number above, a number below, a string, and
// a missing a.
const char* kPairs = R"([{"_id": 1, "a": 5, "b": 3}, {"_id": 2, "a": 1, "b": 3}, {"_id": 3, "a": "x", "b": 3}, {"_id": 4, "b": 3}])";
// One v per type, plus a missing v, a null v and an array mixing a number and a string, for $type
// matching.
const char* kTypes = R"([{"_id": 1, "v": "7"}, {"_id": 2, "v": 7}, {"_id": 3, "v": 7.5}, {"_id": 4, "v": {"$numberLong": "7"}},
  {"_id": 5, "v": {"$date": {"$numberLong": "0"}}}, {"_id": 6}, {"_id": 7, "v": null}, {"_id": 8, "v": [1, "s"]}])";

// A find of the filter, projected to _id so that replies list only the matching ids.
std::string Ids(const std::string& filter) {
  return R"({"find": "c", "filter": )" + filter + R"(, "projection": {"_id": 1}})";
}
// A guarded write on {_id: "900", owner: "a"} fenced at the given date.
std::string FencedUpdate(const std::string& fence) {
  // Updates only while $$NOW is before fence. kFuture lets the write through and kPast filters it
  // out; with upsert false, nothing is inserted when it misses.
  return R"({"update": "c", "updates": [{"q": {"_id": "900", "owner": "a", "$expr": {"$lt": ["$$NOW", )" + fence +
         R"(]}}, "u": {"$set": {"x": 1}, "$push": {"m": 1}}, "upsert": false}]})";
}
// Delete counterpart of FencedUpdate, limited to one document.
std::string FencedDelete(const std::string& fence) {
  return R"({"delete": "c", "deletes": [{"q": {"_id": "900", "owner": "a", "$expr": {"$lt": ["$$NOW", )" + fence +
         R"(]}}, "limit": 1}]})";
}

// $expr traces on kPairs. $gt ["$a", "$b"] takes 1 (5 > 3) and 3 (a string ranks above numbers),
// but not 2 (1 < 3) or 4 (missing). In ExprCondEvaluatesOnlyTheChosenBranch, document 3's string
// picks false without evaluating the $add that would fail on it; 1 gives 6 > 5, while 2 gives 2
// and 4 gives null, neither above 5. TypeNumberAlias also takes 8, whose array holds the number 1.
const Case kExprFilterCases[] = {
    {"ExprComparesFieldsAcrossTypes", kPairs, Ids(R"({"$expr": {"$gt": ["$a", "$b"]}})"),
     Batch(R"([{"_id": 1}, {"_id": 3}])"), ""},
    {"ExprMissingSortsBelowNull", kPairs, Ids(R"({"$expr": {"$lt": ["$a", null]}})"), Batch(R"([{"_id": 4}])"), ""},
    {"ExprMissingIsNotEqualToNull", kPairs, Ids(R"({"$expr": {"$eq": ["$a", null]}})"), Batch("[]"), ""},
    {"ExprInsideOrAndNor", kPairs,
     Ids(R"({"$or": [{"$and": [{"b": 3}, {"$expr": {"$eq": ["$a", 1]}}]}, {"$nor": [{"$expr": {"$ne": ["$_id", 4]}}]}]})"),
     Batch(R"([{"_id": 2}, {"_id": 4}])"), ""},
    {"ExprNowIsAfterEveryString", kPairs, Ids(R"({"$expr": {"$and": [{"$gt": ["$$NOW", "zzz"]}, {"$eq": ["$_id", 1]}]}})"),
     Batch(R"([{"_id": 1}])"), ""},
    {"ExprCondEvaluatesOnlyTheChosenBranch", kPairs,
     Ids(R"({"$expr": {"$cond": [{"$eq": [{"$type": "$a"}, "string"]}, false, {"$gt": [{"$add": ["$a", 1]}, 5]}]}})"),
     Batch(R"([{"_id": 1}])"), ""},
    {"ExprAddOfStringFailsTheFind", kPairs, Ids(R"({"$expr": {"$add": ["$a", 1]}})"),
     Error(16554, "Location16554", "$add only supports numeric or date types, not string"), ""},
    {"ExprAddOfStringFailsTheUpdate", kPairs,
     R"({"update": "c", "updates": [{"q": {"$expr": {"$add": ["$a", 1]}}, "u": {"$set": {"z": 1}}, "multi": true}]})",
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 16554, "errmsg": "$add only supports numeric or date types, not string"}],
        "nModified": 0, "ok": 1.0})",
     ""},
    {"ExprUnknownOperatorRefused", kPairs, Ids(R"({"$expr": {"$foo": [1, 2]}})"),
     Error(168, "InvalidPipelineOperator", "Unrecognized expression '$foo'"), ""},
    {"ExprWrongArgumentCountRefused", kPairs, Ids(R"({"$expr": {"$eq": [1]}})"),
     Error(16020, "Location16020", "Expression $eq takes exactly 2 arguments. 1 were passed in."), ""},
    {"ExprUndefinedVariableRefused", kPairs, Ids(R"({"$expr": {"$eq": ["$$later", 1]}})"),
     Error(17276, "Location17276", "Use of undefined variable: later"), ""},
    {"ExprInsideElemMatchRefused", kRooms, Ids(R"({"items": {"$elemMatch": {"$expr": {"$eq": [1, 1]}}}})"),
     Error(2, "BadValue", "$expr can only be applied to the top-level document"), ""},
    {"FencedUpdateBeforeTheFence", R"([{"_id": "900", "owner": "a"}])", FencedUpdate(kFuture),
     R"({"n": 1, "nModified": 1, "ok": 1.0})", R"([{"_id": "900", "owner": "a", "m": [1], "x": 1}])"},
    {"FencedUpdateAfterTheFence", R"([{"_id": "900", "owner": "a"}])", FencedUpdate(kPast),
     R"({"n": 0, "nModified": 0, "ok": 1.0})", R"([{"_id": "900", "owner": "a"}])"},
    {"FencedDeleteBeforeTheFence", R"([{"_id": "900", "owner": "a"}])", FencedDelete(kFuture), R"({"n": 1, "ok": 1.0})", "[]"},
    {"FencedDeleteAfterTheFence", R"([{"_id": "900", "owner": "a"}])", FencedDelete(kPast), R"({"n": 0, "ok": 1.0})",
     R"([{"_id": "900", "owner": "a"}])"},
    {"TypeNumberAlias", kTypes, Ids(R"({"v": {"$type": "number"}})"),
     Batch(R"([{"_id": 2}, {"_id": 3}, {"_id": 4}, {"_id": 8}])"), ""},
    {"TypeListOfAliasAndCode", kTypes, Ids(R"({"v": {"$type": ["string", 9]}})"),
     Batch(R"([{"_id": 1}, {"_id": 5}, {"_id": 8}])"), ""},
    {"TypeArrayAndNull", kTypes, Ids(R"({"$or": [{"v": {"$type": "array"}}, {"v": {"$type": 10}}]})"),
     Batch(R"([{"_id": 7}, {"_id": 8}])"), ""},
    {"TypeUnknownCodeRefused", kTypes, Ids(R"({"v": {"$type": 99}})"),
     Error(2, "BadValue", "Invalid numerical type code: 99"), ""},
};
INSTANTIATE_TEST_SUITE_P(ExprFilter, MinimongodConformance, ::testing::ValuesIn(kExprFilterCases), Name);

// $expr anywhere in an upsert's query is refused when the query is parsed, whatever is stored.
const char* kOne = R"([{"_id": 1, "a": 5}])";
// $expr at the top of the query.
const std::string kExprTop = R"({"$expr": {"$eq": ["$a", 5]}})";
// $expr inside $and, next to an _id equality.
const std::string kExprInAnd = R"({"$and": [{"_id": 1}, {"$expr": {"$eq": ["$a", 5]}}]})";
// $expr as one branch of $or.
const std::string kExprInOr = R"({"$or": [{"_id": 2}, {"$expr": {"$eq": ["$a", 5]}}]})";
// $expr three operators deep under $nor; the refusal must reach it too.
const std::string kExprDeepInNor = R"({"_id": 1, "$nor": [{"$and": [{"$or": [{"$expr": {"$eq": ["$a", 6]}}]}]}]})";
// upsert is spliced in as text after "u", so an empty string leaves the option out.
std::string UpdateWhere(const std::string& q, const std::string& upsert) {
  return R"({"update": "c", "updates": [{"q": )" + q + R"(, "u": {"$set": {"x": 1}})" + upsert + "}]}";
}
// name selects the command spelling, so the lower-case findandmodify can be checked with the same
// query.
std::string FindAndModifyWhere(const std::string& q, const std::string& upsert, const std::string& name = "findAndModify") {
  return R"({")" + name + R"(": "c", "query": )" + q + R"(, "update": {"$set": {"x": 1}})" + upsert + "}";
}
// Option fragments, each starting with a comma, for splicing after the update.
const std::string kUpsert = R"(, "upsert": true)";
const std::string kNoUpsert = R"(, "upsert": false)";
// One statement's error after n statements were applied, each modifying its document.
std::string StatementError(int index, int code, const std::string& msg, int n) {
  // Reply with one writeErrors entry; n and nModified are both n, because every applied statement
  // here modifies its document.
  return R"({"n": )" + std::to_string(n) + R"(, "writeErrors": [{"index": )" + std::to_string(index) + R"(, "code": )" +
         std::to_string(code) + R"(, "errmsg": ")" + msg + R"("}], "nModified": )" + std::to_string(n) + R"(, "ok": 1.0})";
}
const std::string kExprNotForUpsert = "$expr is not allowed in the query predicate for an upsert";
// The refusal on the first and only statement, with nothing applied.
const std::string kStatementRefused = StatementError(0, 224, kExprNotForUpsert, 0);
// Three statements: set b on _id 1, the refused upsert with top-level $expr, then set c on _id 1.
const std::string kExprTwoStatementsAround =
    R"([{"q": {"_id": 1}, "u": {"$set": {"b": 1}}}, {"q": )" + kExprTop +
    R"(, "u": {"$set": {"x": 1}}, "upsert": true}, {"q": {"_id": 1}, "u": {"$set": {"c": 1}}}])";

// Ordered, the middle refusal stops the batch after b is set (n 1); unordered, the third statement
// still sets c (n 2). An $expr under $elemMatch gives BadValue, not the upsert refusal.
const Case kUpsertExprCases[] = {
    {"UpdateTopLevelWouldMatchRefused", kOne, UpdateWhere(kExprTop, kUpsert), kStatementRefused, kOne},
    {"UpdateTopLevelNothingStoredRefused", "", UpdateWhere(kExprTop, kUpsert), kStatementRefused, "[]"},
    {"UpdateInAndWouldMatchRefused", kOne, UpdateWhere(kExprInAnd, kUpsert), kStatementRefused, kOne},
    {"UpdateInOrNothingStoredRefused", "", UpdateWhere(kExprInOr, kUpsert), kStatementRefused, "[]"},
    {"UpdateDeepInNorWouldMatchRefused", kOne, UpdateWhere(kExprDeepInNor, kUpsert), kStatementRefused, kOne},
    {"UpdateOrderedStopsAtTheRefusal", kOne, R"({"update": "c", "updates": )" + kExprTwoStatementsAround + "}",
     StatementError(1, 224, kExprNotForUpsert, 1), R"([{"_id": 1, "a": 5, "b": 1}])"},
    {"UpdateUnorderedGoesOnPastTheRefusal", kOne,
     R"({"update": "c", "ordered": false, "updates": )" + kExprTwoStatementsAround + "}",
     StatementError(1, 224, kExprNotForUpsert, 2), R"([{"_id": 1, "a": 5, "b": 1, "c": 1}])"},
    {"FindAndModifyTopLevelWouldMatchRefused", kOne, FindAndModifyWhere(kExprTop, kUpsert), kUpsertExprRefused, kOne},
    {"FindAndModifyInAndNothingStoredRefused", "", FindAndModifyWhere(kExprInAnd, kUpsert), kUpsertExprRefused, "[]"},
    {"FindAndModifyInOrWouldMatchRefused", kOne, FindAndModifyWhere(kExprInOr, kUpsert), kUpsertExprRefused, kOne},
    {"FindAndModifyLowerCaseDeepInNorRefused", "", FindAndModifyWhere(kExprDeepInNor, kUpsert, "findandmodify"),
     kUpsertExprRefused, "[]"},
    // Inside $elemMatch the top-level check comes first, upsert or not.
    {"UpdateElemMatchExprStaysBadValue", kOne,
     UpdateWhere(R"({"items": {"$elemMatch": {"$expr": {"$eq": [1, 1]}}}})", kUpsert),
     StatementError(0, 2, "$expr can only be applied to the top-level document", 0), kOne},
    {"FindAndModifyElemMatchExprStaysBadValue", kOne,
     FindAndModifyWhere(R"({"items": {"$elemMatch": {"$and": [{"$expr": {"$eq": [1, 1]}}]}}})", kUpsert),
     Error(2, "BadValue", "$expr can only be applied to the top-level document"), kOne},
    // Without an upsert $expr stays accepted.
    {"UpdateWithoutUpsertAccepted", kOne, UpdateWhere(kExprTop, ""), R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "a": 5, "x": 1}])"},
    {"UpdateUpsertFalseAccepted", kOne, UpdateWhere(kExprDeepInNor, kNoUpsert), R"({"n": 1, "nModified": 1, "ok": 1.0})",
     R"([{"_id": 1, "a": 5, "x": 1}])"},
    {"FindAndModifyWithoutUpsertAccepted", kOne, FindAndModifyWhere(kExprInOr, ""),
     R"({"lastErrorObject": {"n": 1, "updatedExisting": true}, "value": {"_id": 1, "a": 5}, "ok": 1.0})",
     R"([{"_id": 1, "a": 5, "x": 1}])"},
    {"FindAndModifyUpsertFalseNothingStored", "", FindAndModifyWhere(kExprTop, kNoUpsert), kNoMatch, "[]"},
    // An upsert of equalities only, on a stored _id whose other field differs: the insert collides.
    {"UpsertEqualitiesOnStoredIdCollides", R"([{"_id": "t1", "owner": "u1"}])",
     UpdateWhere(R"({"_id": "t1", "owner": "u2"})", kUpsert),
     R"({"n": 0, "writeErrors": [{"index": 0, "code": 11000, "keyPattern": {"_id": 1}, "keyValue": {"_id": "t1"},
        "errmsg": "E11000 duplicate key error collection: corvel.c index: _id_ dup key: { _id: \"t1\" }"}],
        "nModified": 0, "ok": 1.0})",
     R"([{"_id": "t1", "owner": "u1"}])"},
};
INSTANTIATE_TEST_SUITE_P(UpsertExpr, MinimongodConformance, ::testing::ValuesIn(kUpsertExprCases), Name);

// One document with a date, an int at the int32 maximum, a long, a string, an embedded document
// and an array of documents, to feed pipeline expressions.
const char* kCalc = R"([{"_id": 1, "d": {"$date": {"$numberLong": "1600000000000"}}, "i": 2147483647,
  "l": {"$numberLong": "5"}, "s": "a", "r": {"b": 2, "z": 3}, "arr": [{"k": 1}, {"k": 2}]}])";
// One pipeline update of the document of kCalc; set is what its $set stage sets.
std::string CalcSet(const std::string& set) {
  // The trailing $unset removes every source field, so the stored document holds only _id and what
  // set computed.
  return R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": [{"$set": )" + set + R"(}, {"$unset": ["d", "i", "l", "s", "r", "arr"]}]}]})";
}
// A pipeline failure reported as the one statement's write error, with nothing modified.
std::string PipelineError(int code, const std::string& msg) {
  return R"({"n": 0, "writeErrors": [{"index": 0, "code": )" + std::to_string(code) + R"(, "errmsg": ")" + msg +
         R"("}], "nModified": 0, "ok": 1.0})";
}
// Reply for one matched and modified document.
const std::string kUpdated = R"({"n": 1, "nModified": 1, "ok": 1.0})";

// Arithmetic traces: date + 10000 is a date 10 s later; date - date is a long of 1000 ms; date -
// 1000 is a date; int max + 1 widens to a long; long 5 + 1.5 is double 6.5; adding a missing field
// gives null. In AddFieldsAndSetSeeTheStageInput, b reads a as the stage received it (1), not the
// 2 set beside it, and $$REMOVE then drops a. In PathsLiteralsAndRoot, "arr.n" sets n in every
// element of arr.
const Case kPipelineCases[] = {
    {"Arithmetic", kCalc,
     CalcSet(R"({"dl": {"$add": ["$d", {"$numberLong": "10000"}]}, "dd": {"$subtract": ["$d", {"$date": {"$numberLong": "1599999999000"}}]},
        "dn": {"$subtract": ["$d", 1000]}, "io": {"$add": ["$i", 1]}, "ld": {"$add": ["$l", 1.5]}, "in": {"$add": [1, 2]},
        "nm": {"$add": [1, "$missing"]}, "sb": {"$subtract": [10, 4]}})"),
     kUpdated,
     R"([{"_id": 1, "dl": {"$date": {"$numberLong": "1600000010000"}}, "dd": {"$numberLong": "1000"},
        "dn": {"$date": {"$numberLong": "1599999999000"}}, "io": {"$numberLong": "2147483648"}, "ld": 6.5, "in": 3,
        "nm": null, "sb": 6}])"},
    {"ComparisonsBooleansAndTypes", kCalc,
     CalcSet(R"({"dateOverString": {"$gt": ["$d", "$s"]}, "numbersEqual": {"$eq": [7, 7.0]}, "cmp": {"$cmp": [2, 1.5]},
        "and": {"$and": [1, "x", []]}, "andZero": {"$and": [1, 0]}, "or": {"$or": [null, "$missing", 0]},
        "notMissing": {"$not": ["$missing"]}, "tMissing": {"$type": "$missing"}, "tDate": {"$type": "$d"},
        "tLong": {"$type": "$l"}, "tInt": {"$type": "$i"}, "tObject": {"$type": "$r"}, "tNull": {"$type": null}})"),
     kUpdated,
     R"([{"_id": 1, "dateOverString": true, "numbersEqual": true, "cmp": 1, "and": true, "andZero": false, "or": false,
        "notMissing": true, "tMissing": "missing", "tDate": "date", "tLong": "long", "tInt": "int", "tObject": "object",
        "tNull": "null"}])"},
    {"CondBothFormsOnlyChosenBranch", kCalc,
     CalcSet(R"({"a": {"$cond": [{"$lt": ["$l", 6]}, "small", {"$add": ["$s", 1]}]},
        "b": {"$cond": {"if": "$missing", "then": {"$add": ["$s", 1]}, "else": "else"}}})"),
     kUpdated, R"([{"_id": 1, "a": "small", "b": "else"}])"},
    {"PathsLiteralsAndRoot", kCalc,
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": [
        {"$set": {"r.a": "$s", "arr.n": "$l", "lit": {"$literal": "$notapath"}, "root": "$$ROOT.s", "list": ["$s", "$missing"],
                  "ks": "$arr.k", "obj": {"x": "$i", "gone": "$missing"}, "r": {"c": 1}}},
        {"$unset": ["d", "i", "l", "s", "r.z"]}]}]})",
     kUpdated,
     R"([{"_id": 1, "r": {"b": 2, "a": "a", "c": 1}, "arr": [{"k": 1, "n": {"$numberLong": "5"}}, {"k": 2, "n": {"$numberLong": "5"}}],
        "lit": "$notapath", "root": "a", "list": ["a", null], "ks": [1, 2], "obj": {"x": 2147483647}}])"},
    {"AddFieldsAndSetSeeTheStageInput", R"([{"_id": 1, "a": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": [{"$addFields": {"a": 2, "b": "$a"}}, {"$set": {"c": "$b", "a": "$$REMOVE"}}]}]})",
     kUpdated, R"([{"_id": 1, "b": 1, "c": 1}])"},
    {"SameResultIsNotModified", R"([{"_id": 1, "a": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": [{"$set": {"a": 1}}]}]})",
     R"({"n": 1, "nModified": 0, "ok": 1.0})", R"([{"_id": 1, "a": 1}])"},
    {"UnsetIdKeepsIt", R"([{"_id": 1, "a": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": [{"$unset": "_id"}, {"$set": {"b": 2}}]}]})", kUpdated,
     R"([{"_id": 1, "a": 1, "b": 2}])"},
    {"ChangingIdRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": [{"$set": {"_id": 2}}]}]})",
     PipelineError(66, "After applying the update, the (immutable) field '_id' was found to have been altered to _id: 2"),
     R"([{"_id": 1}])"},
    {"UpsertInsertsQueryEqualitiesAndSetFields", "",
     R"({"update": "c", "updates": [{"q": {"_id": "p1", "k": 5, "n": {"$gt": 1}},
        "u": [{"$set": {"x": {"$add": ["$k", 1]}, "at": "$$NOW"}}], "upsert": true}]})",
     R"({"n": 1, "upserted": [{"index": 0, "_id": "p1"}], "nModified": 0, "ok": 1.0})",
     R"([{"_id": "p1", "k": 5, "x": 6, "at": "$$date"}])"},
    {"UpsertWithExprRefused", "",
     R"({"update": "c", "updates": [{"q": {"_id": "p1", "k": 5, "n": {"$gt": 1}, "$expr": {"$eq": [1, 1]}},
        "u": [{"$set": {"x": {"$add": ["$k", 1]}, "at": "$$NOW"}}], "upsert": true}]})",
     PipelineError(224, "$expr is not allowed in the query predicate for an upsert"), "[]"},
    {"UnknownStageRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {}, "u": [{"$frob": {}}]}]})",
     PipelineError(40324, "Unrecognized pipeline stage name: '$frob'"), R"([{"_id": 1}])"},
    {"StageNotAllowedInUpdateRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {}, "u": [{"$group": {"_id": null}}]}]})",
     PipelineError(72, "$group is not allowed to be used within an update"), R"([{"_id": 1}])"},
    {"StageOfTwoFieldsRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {}, "u": [{"$set": {"a": 1}, "$unset": "b"}]}]})",
     PipelineError(40323, "A pipeline stage object must contain exactly one field."), R"([{"_id": 1}])"},
    {"DollarFieldNameRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {}, "u": [{"$set": {"$a": 1}}]}]})",
     PipelineError(16410, "FieldPath field names may not start with '$'. Consider using $getField or $setField."),
     R"([{"_id": 1}])"},
    {"CurrentDate", R"([{"_id": 1, "d": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$currentDate": {"d": true, "e.f": {"$type": "date"}}, "$set": {"x": 1}}}]})",
     kUpdated, R"([{"_id": 1, "d": "$$date", "e": {"f": "$$date"}, "x": 1}])"},
    {"CurrentDateBadTypeRefused", R"([{"_id": 1}])",
     R"({"update": "c", "updates": [{"q": {"_id": 1}, "u": {"$currentDate": {"d": {"$type": "clock"}}}}]})",
     PipelineError(2, "The '$type' string field is required to be 'date' or 'timestamp': {$currentDate: {field : {$type: 'date'}}}"),
     R"([{"_id": 1}])"},
};
INSTANTIATE_TEST_SUITE_P(Pipeline, MinimongodConformance, ::testing::ValuesIn(kPipelineCases), Name);

// Wall-clock milliseconds since the epoch, the unit of BSON dates.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
// Extended JSON for a date at ms milliseconds.
std::string DateJson(int64_t ms) { return R"({"$date": {"$numberLong": ")" + std::to_string(ms) + R"("}})"; }

// -1 when the field is absent or not a date, so a check against a real time fails instead of
// matching.
int64_t DateField(const bson_t* doc, const char* key) {
  bson_iter_t it;
  return bson_iter_init_find(&it, doc, key) && BSON_ITER_HOLDS_DATE_TIME(&it) ? bson_iter_date_time(&it) : -1;
}

// The stored lease t1: its owner and times (-1 for a time that is not a date).
struct StoredLease {
  std::string owner;
  int64_t taken = -1, renewed = -1, expires = -1;
};
// Returns the default lease (empty owner, every time -1) when the reply has no cursor or t1 is not
// stored.
StoredLease ReadLease(mmtest::Client& client) {
  StoredLease lease;
  std::string found = client.Command("corvel", R"({"find": "c", "filter": {"_id": "t1"}})");
  bson_t b, doc;
  bson_iter_t it, cur, batch;
  if (!bson_init_static(&b, reinterpret_cast<const uint8_t*>(found.data()), found.size()) ||
      !bson_iter_init_find(&it, &b, "cursor") || !bson_iter_recurse(&it, &cur) || !bson_iter_find(&cur, "firstBatch") ||
      !bson_iter_recurse(&cur, &batch) || !bson_iter_next(&batch))
    return lease;
  uint32_t len = 0;
  const uint8_t* data = nullptr;
  bson_iter_document(&batch, &len, &data);
  if (!bson_init_static(&doc, data, len)) return lease;
  if (bson_iter_init_find(&it, &doc, "owner") && BSON_ITER_HOLDS_UTF8(&it)) lease.owner = bson_iter_utf8(&it, nullptr);
  lease.taken = DateField(&doc, "taken");
  lease.renewed = DateField(&doc, "renewed");
  lease.expires = DateField(&doc, "expires");
  return lease;
}

// A stand-in of its own, for tests that compare its clock with this one.
class MinimongodNow : public ::testing::Test {
 protected:
  // Options for this fixture's own server; only pointRegistry differs from the defaults.
  static TESTSUPPORT::MiniMongod::Options Unregistered() {
    TESTSUPPORT::MiniMongod::Options o;
    o.pointRegistry = false;
    return o;
  }
  // Runs a lease command between two readings of this clock, and checks what it stored: the
  // owner, taken and renewed the command's one time, expires 10 s later.
  void ExpectLeaseWritten(const std::string& command, const std::string& expectedReply, const std::string& owner) {
    // The command's $$NOW must fall between these two readings, both inclusive.
    const int64_t before = NowMs();
    const std::string r = client.Command("corvel", command);
    const int64_t after = NowMs();
    EXPECT_EQ(mmtest::Diff(expectedReply, r), "") << mmtest::ToJson(r);
    const StoredLease lease = ReadLease(client);
    EXPECT_EQ(lease.owner, owner);
    EXPECT_GE(lease.taken, before);
    EXPECT_LE(lease.taken, after);
    // renewed equal to taken shows that both came from one $$NOW reading for the whole command.
    EXPECT_EQ(lease.renewed, lease.taken) << "one $$NOW for the whole command";
    EXPECT_EQ(lease.expires, lease.taken + 10000);
  }

  // A member, not static, so each test gets a fresh server and client; fields are constructed in
  // order, server before client.
  TESTSUPPORT::MiniMongod server{Unregistered()};
  mmtest::Client client{server.uri()};
};

// $$NOW against dates a second away, in filters of find, update and delete; and the times a
// lease is written with: taken and renewed are the command's time, expires 10 s later.
TEST_F(MinimongodNow, FencesASecondAwayAndLeaseTimes) {
  // Fences 1000 ms either side of this reading, so the server's $$NOW lies between them as long as
  // the commands run within a second.
  const int64_t now = NowMs();
  ASSERT_EQ(mmtest::Diff(R"({"n": 2, "ok": 1.0})",
                         client.Command("corvel", R"({"insert": "c", "documents": [{"_id": "past", "fence": )" +
                                                      DateJson(now - 1000) + R"(}, {"_id": "future", "fence": )" +
                                                      DateJson(now + 1000) + "}]}")),
            "");
  struct Fence {
    const char* op;
    const char* ids;
  };
  // $$NOW is after the past fence and before the future one: $lt and $lte pick future, $gt and
  // $gte pick past.
  const Fence fences[] = {{"$lt", R"([{"_id": "future"}])"}, {"$gte", R"([{"_id": "past"}])"},
                          {"$gt", R"([{"_id": "past"}])"},   {"$lte", R"([{"_id": "future"}])"}};
  for (const Fence& f : fences) {
    EXPECT_EQ(mmtest::Diff(Batch(f.ids), client.Command("corvel", R"({"find": "c", "filter": {"$expr": {")" +
                                                                      std::string(f.op) +
                                                                      R"(": ["$$NOW", "$fence"]}}, "projection": {"_id": 1}})")),
              "")
        << f.op;
  }
  // A multi update where $$NOW is before the fence changes only future.
  EXPECT_EQ(mmtest::Diff(R"({"n": 1, "nModified": 1, "ok": 1.0})",
                         client.Command("corvel", R"({"update": "c", "updates": [{"q": {"$expr": {"$lt": ["$$NOW", "$fence"]}},
                                                      "u": {"$set": {"hit": true}}, "multi": true}]})")),
            "");
  // limit 0 deletes every match, which here is only past.
  EXPECT_EQ(mmtest::Diff(R"({"n": 1, "ok": 1.0})",
                         client.Command("corvel", R"({"delete": "c", "deletes": [{"q": {"$expr": {"$gte": ["$$NOW", "$fence"]}}, "limit": 0}]})")),
            "");
  // Only future is left. The lease take that follows finds no t1, so it inserts.
  ASSERT_EQ(client.All("corvel", "c").size(), 1u);

  ExpectLeaseWritten(FreeTake("u1"), R"({"lastErrorObject": "$$any", "value": {"_id": "t1", "expires": "$$date"}, "ok": 1.0})",
                     "u1");
}

// A take-over waits until expires plus the 1 s grace has passed on the server's clock, and then
// writes the times a free take writes.
TEST_F(MinimongodNow, TakeOverAfterTheGrace) {
  // expires is 200 ms past, which is expired but still inside the 1 s grace of TakeOver.
  const int64_t now = NowMs();
  ASSERT_EQ(mmtest::Diff(R"({"n": 1, "ok": 1.0})",
                         client.Command("corvel", R"({"insert": "c", "documents": [{"_id": "t1", "owner": "u0", "expires": )" +
                                                      DateJson(now - 200) + "}]}")),
            "");
  // No match, so u0 keeps the lease.
  EXPECT_EQ(mmtest::Diff(kNoMatch, client.Command("corvel", TakeOver("u1"))), "") << "expired, within the grace";
  EXPECT_EQ(ReadLease(client).owner, "u0");

  // Moving expires to 1500 ms before the same reading puts it past the grace.
  ASSERT_EQ(mmtest::Diff(R"({"n": 1, "nModified": 1, "ok": 1.0})",
                         client.Command("corvel", R"({"update": "c", "updates": [{"q": {"_id": "t1"}, "u": {"$set": {"expires": )" +
                                                      DateJson(now - 1500) + "}}}]}")),
            "");
  // The take-over must write the same times as a free take: taken and renewed at one $$NOW,
  // expires 10 s later.
  ExpectLeaseWritten(TakeOver("u1"), kLeaseTaken, "u1");
}

// ---------------------------------------------------------------- other commands

const Case kOtherCases[] = {
    {"Ping", "", R"({"ping": 1})", R"({"ok": 1.0})", "", "admin"},
    {"Hello", "", R"({"hello": 1})",
     R"({"isWritablePrimary": true, "maxBsonObjectSize": 16777216, "maxMessageSizeBytes": 48000000,
        "maxWriteBatchSize": 100000, "localTime": "$$date", "connectionId": "$$any", "minWireVersion": 0,
        "maxWireVersion": 13, "readOnly": false, "ok": 1.0})",
     "", "admin"},
    {"IsMaster", "", R"({"isMaster": 1, "helloOk": true})",
     R"({"helloOk": true, "ismaster": true, "maxBsonObjectSize": 16777216, "maxMessageSizeBytes": 48000000,
        "maxWriteBatchSize": 100000, "localTime": "$$date", "connectionId": "$$any", "minWireVersion": 0,
        "maxWireVersion": 13, "readOnly": false, "ok": 1.0})",
     "", "admin"},
    {"UnknownCommand", "", R"({"frobnicate": 1})", Error(59, "CommandNotFound", "no such command: 'frobnicate'"),
     ""},
    {"EndSessionsAccepted", "", R"({"endSessions": []})", R"({"ok": 1.0})", "", "admin"},
    {"ListCollections", R"([{"_id": 1}])", R"({"listCollections": 1, "nameOnly": true})",
     R"({"cursor": {"firstBatch": [{"name": "c", "type": "collection"}], "id": {"$numberLong": "0"},
        "ns": "corvel.$cmd.listCollections"}, "ok": 1.0})",
     ""},
    {"ListDatabasesNameOnly", R"([{"_id": 1}])", R"({"listDatabases": 1, "nameOnly": true, "filter": {"name": "corvel"}})",
     R"({"databases": [{"name": "corvel"}], "ok": 1.0})", "", "admin"},
    {"Drop", R"([{"_id": 1}])", R"({"drop": "c"})", R"({"nIndexesWas": 1, "ns": "corvel.c", "ok": 1.0})", "[]"},
    {"DropMissingCollection", "", R"({"drop": "c"})", Error(26, "NamespaceNotFound", "ns not found"), ""},
    {"DropDatabase", R"([{"_id": 1}])", R"({"dropDatabase": 1})", R"({"dropped": "corvel", "ok": 1.0})", "[]"},
    {"KillUnknownCursor", "", R"({"killCursors": "c", "cursors": [{"$numberLong": "12345"}]})",
     R"({"cursorsKilled": [], "cursorsNotFound": [{"$numberLong": "12345"}], "cursorsAlive": [], "cursorsUnknown": [], "ok": 1.0})",
     ""},
    {"GetMoreUnknownCursor", "", R"({"getMore": {"$numberLong": "12345"}, "collection": "c"})",
     Error(43, "CursorNotFound", "cursor id 12345 not found"), ""},
    {"FailPointOnlyOnAdmin", "", R"({"configureFailPoint": "failCommand", "mode": "off"})",
     Error(13, "Unauthorized", "configureFailPoint may only be run against the admin database."), ""},
    {"BadCollectionName", "", R"({"find": ""})", Error(73, "InvalidNamespace"), ""},
    {"BuildInfo", "", R"({"buildInfo": 1})",
     R"({"version": "5.0.0", "gitVersion": "$$any", "modules": [], "allocator": "$$any", "javascriptEngine": "$$any",
        "sysInfo": "$$any", "versionArray": [5, 0, 0, 0], "bits": 64, "debug": false, "maxBsonObjectSize": 16777216,
        "storageEngines": "$$any", "ok": 1.0})",
     "", "admin"},
};
// Rows ending in "admin" run on admin. FailPointOnlyOnAdmin runs on corvel, so it is refused. Drop
// and DropDatabase expect no stored documents afterwards.
INSTANTIATE_TEST_SUITE_P(Other, MinimongodConformance, ::testing::ValuesIn(kOtherCases), Name);

}  // namespace
