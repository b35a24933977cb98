// Record reads by id and record writes ($set upsert) per second through the connection pool,
// beside raw libmongoc doing the same operation on the same server in the same run. At the end
// the record layer's time per operation is printed as a ratio to the raw one.
#include <benchmark/benchmark.h>
#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"
#include "foundation/plfunc.h"
#include "testsupport/minimongod_fixture.h"

namespace {

constexpr int kDocs = 10000;

// A room-like record: a few declared fields of each family, a sub-document, the rest kept.
class RoomRecord : public DBACCESS::MongoDBBase {
public:
    DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier> name;
    DBACCESS::ValueVar<int32_t> type;
    DBACCESS::ValueVar<int32_t> seq;
    DBACCESS::ValueVar<bool> occupied;
    DBACCESS::BaseArrayVar<DBACCESS::StrModifier> email;
    DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier> updated;
    DBACCESS::SubDocument room;

    RoomRecord() : MongoDBBase("mailbox") { Init(); }
    DBACCESS::FieldList Fields() { return {name, type, seq, occupied, email, updated}; }
    void Init() override {
        name = DBACCESS::BaseStrVar<DBACCESS::SafeStrModifier>("name", "", DBACCESS::StrModifier());
        type = DBACCESS::ValueVar<int32_t>("type", -1, 0, 0);
        seq = DBACCESS::ValueVar<int32_t>("seq", 0, 0, 0);
        occupied = DBACCESS::ValueVar<bool>("occupied", false, false);
        email = DBACCESS::BaseArrayVar<DBACCESS::StrModifier>("email", {}, DBACCESS::StrModifier());
        updated = DBACCESS::BaseStrVar<DBACCESS::NumberStrModifier>("updated", "", DBACCESS::StrModifier());
        room.Init();
    }
    bool SetField(const std::string& k, const std::string& t) override { return Fields().SetField(k, t); }
    bool SetArray(const std::string& k, Poco::MongoDB::Array::Ptr a) override { return Fields().SetArray(k, a); }
    bool SetDocument(const std::string& k, Poco::MongoDB::Document::Ptr d) override {
        if (k != "room") return true;
        room.LoadSubDocument(d);
        return false;
    }
    int Read(const std::string& id, std::string& error) { return ReadById(id, error, PL_FUNC, __LINE__); }
    int Write(std::string& error) {
        Poco::MongoDB::Document set;
        Fields().AppendTo(set);
        set.add("room", room.ToDocument());
        return WriteSet(id, set, error, PL_FUNC, __LINE__);
    }
};

struct Shared {
    std::unique_ptr<TESTSUPPORT::MiniMongod> server;
    mongoc_client_t* client = nullptr;
    mongoc_collection_t* coll = nullptr;
};

Shared& Env() {
    static Shared s;
    if (!s.server) {
        s.server = std::make_unique<TESTSUPPORT::MiniMongod>();  // points [Stand-in] MongoDB at it
        mongoc_init();
        s.client = mongoc_client_new(s.server->uri().c_str());
        s.coll = mongoc_client_get_collection(s.client, "corvel", "mailbox");
        bson_error_t err;
        for (int i = 0; i < kDocs; ++i) {
            const std::string id = std::to_string(100000 + i);
            bson_t* doc = BCON_NEW("_id", BCON_UTF8(id.c_str()), "type", BCON_INT32(5), "name",
                                   BCON_UTF8("Guest Room"), "room", "{", "roomid", BCON_UTF8(id.c_str()), "floor",
                                   BCON_INT32(i / 100), "}", "email", "[", BCON_UTF8("a@example.org"),
                                   BCON_UTF8("b@example.org"), "]", "updated", BCON_UTF8("20260101120000000"), "seq",
                                   BCON_INT32(i), "language", BCON_INT32(1));
            if (!mongoc_collection_insert_one(s.coll, doc, nullptr, nullptr, &err))
                std::fprintf(stderr, "insert failed: %s\n", err.message);
            bson_destroy(doc);
        }
    }
    return s;
}

std::string RandomId(std::mt19937& rng) { return std::to_string(100000 + static_cast<int>(rng() % kDocs)); }

// Seconds per operation of each benchmark, for the ratios at the end.
std::map<std::string, double>& Timings() {
    static std::map<std::string, double> t;
    return t;
}

template <class Body>
void Timed(benchmark::State& state, const char* name, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0) Timings()[name] = spent.count() / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_RawReadById(benchmark::State& state) {
    auto& env = Env();
    std::mt19937 rng(1);
    bson_t* opts = BCON_NEW("limit", BCON_INT64(1), "singleBatch", BCON_BOOL(true));
    Timed(state, "read raw", [&] {
        const std::string id = RandomId(rng);
        bson_t* filter = BCON_NEW("_id", BCON_UTF8(id.c_str()));
        mongoc_cursor_t* cur = mongoc_collection_find_with_opts(env.coll, filter, opts, nullptr);
        const bson_t* doc;
        if (!mongoc_cursor_next(cur, &doc)) state.SkipWithError("document not found");
        mongoc_cursor_destroy(cur);
        bson_destroy(filter);
    });
    bson_destroy(opts);
}
BENCHMARK(BM_RawReadById)->MinTime(2.0)->UseRealTime();

// A record per operation, as the programs use them: borrow, read, hand back.
void BM_RecordReadById(benchmark::State& state) {
    Env();
    std::mt19937 rng(1);
    std::string error;
    Timed(state, "read record", [&] {
        RoomRecord r;
        if (r.Read(RandomId(rng), error) != 0) state.SkipWithError(error.empty() ? "not found" : error.c_str());
        benchmark::DoNotOptimize(r.seq.value);
    });
}
BENCHMARK(BM_RecordReadById)->MinTime(2.0)->UseRealTime();

void BM_RawWriteSet(benchmark::State& state) {
    auto& env = Env();
    std::mt19937 rng(2);
    bson_t* opts = BCON_NEW("upsert", BCON_BOOL(true));
    int n = 0;
    bson_error_t err;
    Timed(state, "write raw", [&] {
        const std::string id = RandomId(rng);
        bson_t* selector = BCON_NEW("_id", BCON_UTF8(id.c_str()));
        bson_t* update = BCON_NEW("$set", "{", "name", BCON_UTF8("Guest Room"), "type", BCON_INT32(5), "seq",
                                  BCON_INT32(++n), "occupied", BCON_BOOL(true), "email", "[",
                                  BCON_UTF8("a@example.org"), BCON_UTF8("b@example.org"), "]", "updated",
                                  BCON_UTF8("20260101120000000"), "room", "{", "roomid", BCON_UTF8(id.c_str()),
                                  "floor", BCON_INT32(1), "}", "}");
        if (!mongoc_collection_update_one(env.coll, selector, update, opts, nullptr, &err))
            state.SkipWithError(err.message);
        bson_destroy(update);
        bson_destroy(selector);
    });
    bson_destroy(opts);
}
BENCHMARK(BM_RawWriteSet)->MinTime(2.0)->UseRealTime();

// The same $set upsert from a record that holds its fields (and its connection).
void BM_RecordWriteSet(benchmark::State& state) {
    Env();
    std::mt19937 rng(2);
    std::string error;
    RoomRecord r;
    r.name = "Guest Room";
    r.type.Set(5);
    r.occupied.Set(true);
    r.email.Add("a@example.org");
    r.email.Add("b@example.org");
    r.updated = "20260101120000000";
    r.room.SetValue("floor", "1");
    int n = 0;
    Timed(state, "write record", [&] {
        r.id = RandomId(rng);
        r.seq.Set(++n);
        r.room.SetValue("roomid", r.id);
        if (r.Write(error) != 0) state.SkipWithError(error.c_str());
    });
}
BENCHMARK(BM_RecordWriteSet)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto& t = Timings();
    for (const char* op : {"read", "write"}) {
        const auto raw = t.find(std::string(op) + " raw");
        const auto rec = t.find(std::string(op) + " record");
        if (raw != t.end() && rec != t.end() && raw->second > 0)
            std::printf("%s: record %.0f/s, raw %.0f/s, overhead ratio %.2f\n", op, 1.0 / rec->second,
                        1.0 / raw->second, rec->second / raw->second);
    }
    return 0;
}
