#pragma once
// Shared pieces of the database tests: a raw libmongoc client to look at what the server holds,
// a small record that declares a few fields of each family, and a fixture with a stand-in server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include "dbaccess/fieldlist.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"
#include "foundation/plfunc.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/registry_fixture.h"

namespace dbtest {

// A bson_t from canonical or relaxed Extended JSON; fails the test on bad JSON.
class Json {
public:
    explicit Json(const std::string& json) {
        bson_error_t error;
        if (!bson_init_from_json(&b_, json.c_str(), static_cast<ssize_t>(json.size()), &error)) {
            ADD_FAILURE() << "bad JSON: " << error.message << "\n" << json;
            bson_init(&b_);
        }
    }
    ~Json() { bson_destroy(&b_); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    const bson_t* get() const { return &b_; }

private:
    bson_t b_;
};

std::string Canonical(const bson_t* b);

// The fields of a document with one element of every BSON type (Extended JSON members,
// without braces), nested documents and arrays included.
extern const char* const kEveryTypeMembers;

// The value at a dotted path of a document given as Extended JSON, as the canonical Extended
// JSON of {"v": value}; empty when absent.
std::string FieldOf(const std::string& documentJson, const std::string& path);
// The names of a document's top-level members in order.
std::vector<std::string> NamesOf(const std::string& documentJson);

// A client of its own on the server, beside the pool.
class RawClient {
public:
    explicit RawClient(const std::string& uri);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void Insert(const std::string& collection, const std::string& json);
    void InsertMany(const std::string& collection, const std::vector<std::string>& jsons);
    // The canonical Extended JSON of the first document matching the filter; empty when none.
    std::string FindOne(const std::string& collection, const std::string& filterJson);
    // The canonical Extended JSON of every document matching the filter, in stored order.
    std::vector<std::string> FindAll(const std::string& collection, const std::string& filterJson = "{}");
    int64_t CountAll(const std::string& collection);
    // Runs a command; the canonical Extended JSON of the reply.
    std::string Command(const std::string& db, const std::string& json);
    // Makes the next `times` commands of that name close the connection.
    void CloseConnectionOn(const std::string& command, int times);
    // Makes the next `times` commands of that name fail with the server error code.
    void FailCommandWith(const std::string& command, int errorCode, int times);
    void FailPointOff();
    mongoc_client_t* get() { return client_; }

private:
    mongoc_client_t* client_;
};

// A record with one field of each family and a free sub-document "info".
class TestRecord : public DBACCESS::MongoDBBase {
public:
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> name;
    DBACCESS::ValueVar<int32_t> count;
    DBACCESS::ValueVar<bool> flag;
    DBACCESS::BaseArrayVar<DBACCESS::StrModifier> tags;
    DBACCESS::IntArrayVar codes;
    DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier> updated;
    DBACCESS::SubDocument info;

    explicit TestRecord(const std::string& collectionName = "testrec") : MongoDBBase(collectionName) { Init(); }

    DBACCESS::FieldList Fields() { return {name, count, flag, tags, codes, updated}; }

    void Init() override;
    bool SetField(const std::string& key, const std::string& text) override { return Fields().SetField(key, text); }
    bool SetArray(const std::string& key, Poco::MongoDB::Array::Ptr array) override {
        return Fields().SetArray(key, array);
    }
    bool SetDocument(const std::string& key, Poco::MongoDB::Document::Ptr document) override;

    int Read(const std::string& recordId, std::string& error) { return ReadById(recordId, error, PL_FUNC, __LINE__); }
    // Every declared field and "info", "updated" stamped; upsert by the record's id.
    int Write(std::string& error);
};

// A stand-in server of the test's own, with the registry pointing at it.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    virtual TESTSUPPORT::MiniMongod::Options ServerOptions() const { return TESTSUPPORT::MiniMongod::Options(); }
    void TearDown() override;

    std::unique_ptr<TESTSUPPORT::TempRegistry> registry_;
    std::unique_ptr<TESTSUPPORT::MiniMongod> server_;
    std::unique_ptr<RawClient> raw_;
};

}  // namespace dbtest
