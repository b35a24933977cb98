// Record reads by id and record writes ($set upsert) per second through the connection pool,
// beside raw libmongoc doing the same operation on the same server in the same run. The
// interleaved benchmarks alternate both in one loop; at the end the record layer's time per
// operation is printed as a ratio to the raw one (min/median/max of three runs).
#include <benchmark/benchmark.h>
#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "dbaccess/fieldlist.h"
#include "dbaccess/mongodbbase.h"
#include "dbaccess/mongodbsearch.h"
#include "foundation/plfunc.h"
#include "minimongod_pairs.h"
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

// One operation of each kind; each returns false on failure with the reason in error.
struct Ops {
    Shared& env = Env();
    bson_t* readOpts = BCON_NEW("limit", BCON_INT64(1), "singleBatch", BCON_BOOL(true));
    RoomRecord writer;
    int n = 0;
    std::string error;

    Ops() {
        writer.name = "Guest Room";
        writer.type.Set(5);
        writer.occupied.Set(true);
        writer.email.Add("a@example.org");
        writer.email.Add("b@example.org");
        writer.updated = "20260101120000000";
        writer.room.SetValue("floor", "1");
    }
    ~Ops() {
        bson_destroy(readOpts);
    }
    Ops(const Ops&) = delete;
    Ops& operator=(const Ops&) = delete;

    bool RawRead(const std::string& id) {
        bson_t* filter = BCON_NEW("_id", BCON_UTF8(id.c_str()));
        mongoc_cursor_t* cur = mongoc_collection_find_with_opts(env.coll, filter, readOpts, nullptr);
        const bson_t* doc;
        const bool ok = mongoc_cursor_next(cur, &doc);
        mongoc_cursor_destroy(cur);
        bson_destroy(filter);
        if (!ok) error = "document not found";
        return ok;
    }
    // A record per read, as the programs use them: borrow, read, hand back.
    bool RecordRead(const std::string& id) {
        RoomRecord r;
        const bool ok = r.Read(id, error) == 0;
        benchmark::DoNotOptimize(r.seq.value);
        return ok;
    }
    // The update command the record layer sends, built and sent directly.
    bool RawWrite(const std::string& id) {
        bson_t* cmd = BCON_NEW("update", BCON_UTF8("mailbox"), "updates", "[", "{", "q", "{", "_id",
                               BCON_UTF8(id.c_str()), "}", "u", "{", "$set", "{", "name", BCON_UTF8("Guest Room"),
                               "type", BCON_INT32(5), "seq", BCON_INT32(++n), "occupied", BCON_BOOL(true), "email",
                               "[", BCON_UTF8("a@example.org"), BCON_UTF8("b@example.org"), "]", "updated",
                               BCON_UTF8("20260101120000000"), "room", "{", "floor", BCON_UTF8("1"), "roomid",
                               BCON_UTF8(id.c_str()), "}", "}", "}", "upsert", BCON_BOOL(true), "multi",
                               BCON_BOOL(false), "}", "]", "ordered", BCON_BOOL(true));
        bson_t reply;
        bson_error_t err;
        const bool ok = mongoc_client_write_command_with_opts(env.client, "corvel", cmd, nullptr, &reply, &err);
        if (!ok) error = err.message;
        bson_destroy(&reply);
        bson_destroy(cmd);
        return ok;
    }
    // The same $set upsert from a record that holds its fields (and its connection).
    bool RecordWrite(const std::string& id) {
        writer.id = id;
        writer.seq.Set(++n);
        writer.room.SetValue("roomid", id);
        return writer.Write(error) == 0;
    }
};

using OpFn = bool (Ops::*)(const std::string&);

void Rate(benchmark::State& state, OpFn op) {
    Ops ops;
    std::mt19937 rng(1);
    for (auto _ : state)
        if (!(ops.*op)(RandomId(rng))) state.SkipWithError(ops.error.c_str());
    state.SetItemsProcessed(state.iterations());
}

void BM_RawReadById(benchmark::State& state) { Rate(state, &Ops::RawRead); }
void BM_RecordReadById(benchmark::State& state) { Rate(state, &Ops::RecordRead); }
void BM_RawWriteSet(benchmark::State& state) { Rate(state, &Ops::RawWrite); }
void BM_RecordWriteSet(benchmark::State& state) { Rate(state, &Ops::RecordWrite); }
BENCHMARK(BM_RawReadById)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RecordReadById)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawWriteSet)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RecordWriteSet)->MinTime(2.0)->UseRealTime();

// The figures: record and raw alternating in one loop on the same ids, three runs of a fixed length.
void Figure(benchmark::State& state, OpFn raw, OpFn record, const char* figure) {
    Ops ops;
    std::mt19937 rng(3);
    std::string id;
    bool fresh = true;
    // Whichever goes first in an iteration draws the id; the other uses the same one.
    auto next = [&]() -> const std::string& {
        if (fresh) id = RandomId(rng);
        fresh = !fresh;
        return id;
    };
    pairbench::Alternate(
        state, figure, [&] { return (ops.*record)(next()); }, [&] { return (ops.*raw)(next()); }, ops.error);
}

void BM_InterleavedRead(benchmark::State& state) { Figure(state, &Ops::RawRead, &Ops::RecordRead, "record read by id / raw"); }
void BM_InterleavedWrite(benchmark::State& state) {
    Figure(state, &Ops::RawWrite, &Ops::RecordWrite, "record write / raw");
}
BENCHMARK(BM_InterleavedRead)->Iterations(20000)->Repetitions(pairbench::kRepetitions)->UseRealTime();
BENCHMARK(BM_InterleavedWrite)->Iterations(20000)->Repetitions(pairbench::kRepetitions)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string pinText = pairbench::PinFromArgs(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    pairbench::PrintFigures("record layer, record time / raw libmongoc time", pinText);
    return 0;
}
