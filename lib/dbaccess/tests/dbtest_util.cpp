/*
 * Helpers shared by the database tests. There are text helpers that turn BSON into canonical
 * Extended JSON, pull out a single member, or list the member names. RawClient reads and writes a
 * fixed database directly through libmongoc, away from the code under test, and can arm or disarm
 * the server's failCommand fail point. TestRecord supplies its field slots and a write that sends
 * every field. ServerTest builds the registry, the server and the raw client in that order and
 * takes them down in reverse.
 */
#include "dbtest_util.h"

#include "dbaccess/mongodbaccess.h"

namespace dbtest {

// There is one member per BSON type, in canonical Extended JSON. The braces are left out so that
// tests wrap the text in "{" and "}" or splice extra members around it.
const char* const kEveryTypeMembers = R"J(
    "d": {"$numberDouble": "3.14159265358979"},
    "s": "text",
    "doc": {"x": {"$numberInt": "5"}, "inner": {"c": {"$numberLong": "7"}}, "e": {}},
    "arr": [{"$numberInt": "1"}, "two", null, {"k": "v"}],
    "bin": {"$binary": {"base64": "AAEC/w==", "subType": "80"}},
    "undef": {"$undefined": true},
    "oid": {"$oid": "0123456789abcdef01234567"},
    "b": true,
    "dt": {"$date": {"$numberLong": "1700000000123"}},
    "nul": null,
    "re": {"$regularExpression": {"pattern": "^a.c", "options": "i"}},
    "dbp": {"$dbPointer": {"$ref": "coll", "$id": {"$oid": "0123456789abcdef01234567"}}},
    "code": {"$code": "function() { return 1; }"},
    "sym": {"$symbol": "sym"},
    "cws": {"$code": "f()", "$scope": {"v": {"$numberInt": "1"}}},
    "i32": {"$numberInt": "-42"},
    "ts": {"$timestamp": {"t": 1700000000, "i": 7}},
    "i64": {"$numberLong": "-5000000000"},
    "dec": {"$numberDecimal": "1.25E+3"},
    "mink": {"$minKey": 1},
    "maxk": {"$maxKey": 1})J";

// libmongoc allocates the JSON text, so it is copied into a std::string and freed with bson_free.
// A null result becomes an empty string, which keeps callers' comparisons well defined.
std::string Canonical(const bson_t* b) {
    char* json = bson_as_canonical_extended_json(b, nullptr);
    std::string text = json ? json : "";
    bson_free(json);
    return text;
}

std::string FieldOf(const std::string& documentJson, const std::string& path) {
    Json doc(documentJson);
    bson_iter_t it, found;
    // The path is dotted, as bson_iter_find_descendant expects. A failure to start the iterator or
    // a missing path both give "".
    if (!bson_iter_init(&it, doc.get()) || !bson_iter_find_descendant(&it, path.c_str(), &found)) return "";
    bson_t one = BSON_INITIALIZER;
    // Copying the value under the name "v" lets any type, including a bare scalar, be printed as a
    // document. For example, the path "doc.inner.c" on kEveryTypeMembers gives { "v" : {
    // "$numberLong" : "7" } }.
    bson_append_iter(&one, "v", 1, &found);
    std::string text = Canonical(&one);
    bson_destroy(&one);
    return text;
}

std::vector<std::string> NamesOf(const std::string& documentJson) {
    Json doc(documentJson);
    std::vector<std::string> names;
    bson_iter_t it;
    // Bad JSON leaves Json with an empty document and a recorded test failure, so the result is
    // then an empty list.
    if (bson_iter_init(&it, doc.get()))
        while (bson_iter_next(&it)) names.push_back(bson_iter_key(&it));
    return names;
}

RawClient::RawClient(const std::string& uri) {
    // mongoc_init has to run before any client is created.
    mongoc_init();
    client_ = mongoc_client_new(uri.c_str());
    // An unparsable URI throws, so client_ is never null in a constructed object.
    if (!client_) throw std::runtime_error("bad URI " + uri);
    // Version 2 of the error API selects how libmongoc fills in the domain and code of
    // bson_error_t.
    mongoc_client_set_error_api(client_, MONGOC_ERROR_API_VERSION_2);
}

RawClient::~RawClient() { mongoc_client_destroy(client_); }

void RawClient::Insert(const std::string& collection, const std::string& json) { InsertMany(collection, {json}); }

void RawClient::InsertMany(const std::string& collection, const std::vector<std::string>& jsons) {
    // Every document goes into one bulk insert, which the server runs as a single batch.
    mongoc_collection_t* coll = mongoc_client_get_collection(client_, "corvel", collection.c_str());
    mongoc_bulk_operation_t* bulk = mongoc_collection_create_bulk_operation_with_opts(coll, nullptr);
    for (const auto& j : jsons) {
        Json doc(j);
        mongoc_bulk_operation_insert(bulk, doc.get());
    }
    bson_error_t error;
    const uint32_t ok = mongoc_bulk_operation_execute(bulk, nullptr, &error);
    mongoc_bulk_operation_destroy(bulk);
    mongoc_collection_destroy(coll);
    // The handles are destroyed before the assertion, because a failing ASSERT returns from this
    // function at once. error.message is only meaningful when ok is 0.
    ASSERT_NE(ok, 0u) << error.message;
}

std::string RawClient::FindOne(const std::string& collection, const std::string& filterJson) {
    Json filter(filterJson);
    mongoc_collection_t* coll = mongoc_client_get_collection(client_, "corvel", collection.c_str());
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, filter.get(), nullptr, nullptr);
    const bson_t* doc = nullptr;
    std::string text;
    // Only the first match is read, and "" stands for no match.
    if (mongoc_cursor_next(cursor, &doc)) text = Canonical(doc);
    bson_error_t error;
    // A cursor error is recorded as a non-fatal failure, so the function still returns whatever it
    // read.
    if (mongoc_cursor_error(cursor, &error)) ADD_FAILURE() << error.message;
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(coll);
    return text;
}

std::vector<std::string> RawClient::FindAll(const std::string& collection, const std::string& filterJson) {
    Json filter(filterJson);
    mongoc_collection_t* coll = mongoc_client_get_collection(client_, "corvel", collection.c_str());
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, filter.get(), nullptr, nullptr);
    const bson_t* doc = nullptr;
    std::vector<std::string> texts;
    while (mongoc_cursor_next(cursor, &doc)) texts.push_back(Canonical(doc));
    bson_error_t error;
    if (mongoc_cursor_error(cursor, &error)) ADD_FAILURE() << error.message;
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(coll);
    return texts;
}

int64_t RawClient::CountAll(const std::string& collection) {
    mongoc_collection_t* coll = mongoc_client_get_collection(client_, "corvel", collection.c_str());
    bson_t empty = BSON_INITIALIZER;
    // The count comes from reading every document with an empty filter, not from a count command.
    mongoc_cursor_t* cursor = mongoc_collection_find_with_opts(coll, &empty, nullptr, nullptr);
    const bson_t* doc = nullptr;
    int64_t n = 0;
    while (mongoc_cursor_next(cursor, &doc)) ++n;
    bson_error_t error;
    if (mongoc_cursor_error(cursor, &error)) ADD_FAILURE() << error.message;
    mongoc_cursor_destroy(cursor);
    mongoc_collection_destroy(coll);
    return n;
}

std::string RawClient::Command(const std::string& db, const std::string& json) {
    Json cmd(json);
    bson_t reply;
    bson_error_t error;
    // The result of the call is ignored. libmongoc initialises reply even when the command fails,
    // so destroying it is always valid and a failure shows up only in the reply text.
    mongoc_client_command_simple(client_, db.c_str(), cmd.get(), nullptr, &reply, &error);
    std::string text = Canonical(&reply);
    bson_destroy(&reply);
    return text;
}

void RawClient::CloseConnectionOn(const std::string& command, int times) {
    // For the command "find" and times 2, this sends {"configureFailPoint": "failCommand", "mode":
    // {"times": 2}, "data": {"failCommands": ["find"], "closeConnection": true}} to the admin
    // database.
    Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": )" + std::to_string(times) +
                         R"(}, "data": {"failCommands": [")" + command + R"("], "closeConnection": true}})");
}

void RawClient::FailCommandWith(const std::string& command, int errorCode, int times) {
    // This is the same fail point as CloseConnectionOn, but the server answers with errorCode
    // instead of dropping the connection.
    Command("admin", R"({"configureFailPoint": "failCommand", "mode": {"times": )" + std::to_string(times) +
                         R"(}, "data": {"failCommands": [")" + command + R"("], "errorCode": )" +
                         std::to_string(errorCode) + "}}");
}

// The "off" mode disarms the fail point even when some of its times remain.
void RawClient::FailPointOff() { Command("admin", R"({"configureFailPoint": "failCommand", "mode": "off"})"); }

// Each field is replaced by a freshly built one, so calling Init again resets the values, the
// modified marks and the rules. count ranges from 0 to 100 with a default of 0, in (key, default,
// max, min) order.
void TestRecord::Init() {
    name = DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier>("name", "", DBACCESS::StrModifier());
    count = DBACCESS::ValueVar<int32_t>("count", 0, 100, 0);
    flag = DBACCESS::ValueVar<bool>("flag", false, false);
    tags = DBACCESS::BaseArrayVar<DBACCESS::StrModifier>("tags", {}, DBACCESS::StrModifier());
    codes = DBACCESS::IntArrayVar("codes");
    updated = DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier>("updated", "", DBACCESS::StrModifier());
    info.Init();
}

bool TestRecord::SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) {
    // Only "info" is taken. Returning true for any other key follows the FieldList convention that
    // true means not taken.
    if (key != "info") return true;
    info.LoadSubDocument(document);
    return false;
}

int TestRecord::Write(std::string& error) {
    // The stamp is set before the fields are appended, so it is part of the same write.
    updated = DBACCESS::StoredTimeNow();
    Poco::MongoDB::Document set;
    // Every declared field is appended, whether or not it is modified, and then "info" is added as
    // a whole document.
    Fields().AppendTo(set);
    set.add("info", info.ToDocument());
    return WriteSet(id, set, error, PL_FUNC, __LINE__);
}

void ServerTest::SetUp() {
    // The registry is created first and the server second. The raw client needs the server's URI,
    // so it comes last.
    registry_ = std::make_unique<TESTSUPPORT::TempRegistry>();
    server_ = std::make_unique<TESTSUPPORT::MiniMongod>(ServerOptions());
    raw_ = std::make_unique<RawClient>(server_->uri());
}

void ServerTest::TearDown() {
    // Teardown runs in reverse order, so the raw client disconnects before the server stops.
    raw_.reset();
    server_.reset();
    registry_.reset();
}

}  // namespace dbtest
