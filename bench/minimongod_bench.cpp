// Round trips per second through libmongoc against minimongod holding 10,000 documents:
// ping (the loopback floor), find by _id, update with $set and upsert, and for contrast a find
// on a field without an index. Prints each rate as a ratio to ping, then the side-by-side
// figures (find by _id and $set upsert each alternating with ping, three runs).
#include <benchmark/benchmark.h>
#include <bson/bson.h>
#include <mongoc/mongoc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "minimongod_pairs.h"
#include "testsupport/minimongod_fixture.h"

namespace {

constexpr int kDocs = 10000;

struct Shared {
  std::unique_ptr<TESTSUPPORT::MiniMongod> server;
  mongoc_client_t* client = nullptr;
  mongoc_collection_t* coll = nullptr;
};

Shared& Env() {
  static Shared s;
  // Builds the server and its data once, on first use, and every benchmark and Ops object then
  // shares the same server, client and collection; the first caller pays for the load.
  if (!s.server) {
    TESTSUPPORT::MiniMongod::Options o;
    o.pointRegistry = false;
    s.server = std::make_unique<TESTSUPPORT::MiniMongod>(o);
    s.client = mongoc_client_new(s.server->uri().c_str());
    s.coll = mongoc_client_get_collection(s.client, "corvel", "mailbox");
    bson_error_t err;
    // Loads the documents in ten insert_many batches of 1000. The ids run from 100000 to 109999
    // and the floor is i / 100, so i = 2345 gets id "102345" and floor 23.
    for (int base = 0; base < kDocs; base += 1000) {
      bson_t* docs[1000];
      for (int i = base; i < base + 1000; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%d", 100000 + i);
        docs[i - base] = (BCON_NEW("_id", BCON_UTF8(id), "type", BCON_INT32(5), "name", BCON_UTF8("Guest Room"),
                                "room", "{", "roomid", BCON_UTF8(id), "floor", BCON_INT32(i / 100), "}",
                                "email", "[", BCON_UTF8("a@example.org"), BCON_UTF8("b@example.org"), "]",
                                "updated", BCON_UTF8("20260101120000000"), "seq", BCON_INT32(i)));
      }
      if (!mongoc_collection_insert_many(s.coll, const_cast<const bson_t**>(docs), 1000, nullptr,
                                         nullptr, &err))
        std::fprintf(stderr, "insert failed: %s\n", err.message);
      // Each batch's documents are freed whether or not the insert succeeded.
      for (auto* d : docs) bson_destroy(d);
    }
  }
  return s;
}

// rng() % kDocs lies in 0..9999, so every id drawn names a loaded document, and the upsert below
// updates rather than inserts.
std::string RandomId(std::mt19937& rng) { return std::to_string(100000 + static_cast<int>(rng() % kDocs)); }

// One round trip of each kind; each returns false with the reason in error.
struct Ops {
  // Initialising this member calls Env(), so constructing the first Ops starts and loads the
  // server.
  Shared& env = Env();
  bson_t* ping = BCON_NEW("ping", BCON_INT32(1));
  bson_t* findOpts = BCON_NEW("limit", BCON_INT64(1), "singleBatch", BCON_BOOL(true));
  bson_t* upsertOpts = BCON_NEW("upsert", BCON_BOOL(true));
  // The fixed seed gives each run the same sequence of ids.
  std::mt19937 rng{1};
  // The counter goes up on every upsert, so each $set writes a different value into "updated".
  int64_t n = 0;
  std::string error;

  Ops() = default;
  ~Ops() {
    bson_destroy(ping);
    bson_destroy(findOpts);
    bson_destroy(upsertOpts);
  }
  Ops(const Ops&) = delete;
  Ops& operator=(const Ops&) = delete;

  bool Ping() {
    bson_error_t err;
    if (mongoc_client_command_simple(env.client, "admin", ping, nullptr, nullptr, &err)) return true;
    error = err.message;
    return false;
  }
  bool FindById() {
    std::string id = RandomId(rng);
    bson_t* filter = BCON_NEW("_id", BCON_UTF8(id.c_str()));
    mongoc_cursor_t* cur = mongoc_collection_find_with_opts(env.coll, filter, findOpts, nullptr);
    const bson_t* doc;
    // The call returns false both when nothing matched and when the find failed, and either way
    // the reason recorded is "document not found".
    const bool ok = mongoc_cursor_next(cur, &doc);
    mongoc_cursor_destroy(cur);
    bson_destroy(filter);
    if (!ok) error = "document not found";
    return ok;
  }
  bool UpdateSetUpsert() {
    std::string id = RandomId(rng);
    bson_t* sel = BCON_NEW("_id", BCON_UTF8(id.c_str()));
    // The "$set" writes an int64 over "updated", which was loaded as a string, and adds the dotted
    // field room.status inside the room sub-document.
    bson_t* upd = BCON_NEW("$set", "{", "updated", BCON_INT64(++n), "room.status", BCON_UTF8("occupied"), "}");
    bson_error_t err;
    const bool ok = mongoc_collection_update_one(env.coll, sel, upd, upsertOpts, nullptr, &err);
    if (!ok) error = err.message;
    bson_destroy(sel);
    bson_destroy(upd);
    return ok;
  }
};

void Rate(benchmark::State& state, bool (Ops::*op)()) {
  Ops ops;
  for (auto _ : state)
    if (!(ops.*op)()) state.SkipWithError(ops.error.c_str());
  state.SetItemsProcessed(state.iterations());
}

void BM_Ping(benchmark::State& state) { Rate(state, &Ops::Ping); }
void BM_FindById(benchmark::State& state) { Rate(state, &Ops::FindById); }
void BM_UpdateSetUpsert(benchmark::State& state) { Rate(state, &Ops::UpdateSetUpsert); }
BENCHMARK(BM_Ping)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_FindById)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_UpdateSetUpsert)->MinTime(2.0)->UseRealTime();

// Contrast: the same find on a field without an index scans all 10,000 documents.
void BM_FindByFieldScan(benchmark::State& state) {
  auto& env = Env();
  std::mt19937 rng(3);
  bson_t* opts = BCON_NEW("limit", BCON_INT64(1), "singleBatch", BCON_BOOL(true));
  for (auto _ : state) {
    std::string id = RandomId(rng);
    // The loaded seq values run from 0 to 9999, so seq >= kDocs matches no document. The server
    // therefore examines every document and the cursor loop below drains nothing.
    bson_t* filter = BCON_NEW("room.roomid", BCON_UTF8(id.c_str()), "seq", "{", "$gte", BCON_INT32(kDocs), "}");
    mongoc_cursor_t* cur = mongoc_collection_find_with_opts(env.coll, filter, opts, nullptr);
    const bson_t* doc;
    while (mongoc_cursor_next(cur, &doc)) {
    }
    mongoc_cursor_destroy(cur);
    bson_destroy(filter);
  }
  bson_destroy(opts);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindByFieldScan)->MinTime(2.0)->UseRealTime();

// The figures: each operation alternating with ping in one loop, three runs of a fixed length.
void Figure(benchmark::State& state, bool (Ops::*op)(), const char* figure) {
  Ops ops;
  // The operation is passed first and ping second. Both lambdas share one Ops, so they use the
  // same client, and any failure text lands in ops.error.
  pairbench::Alternate(
      state, figure, [&] { return (ops.*op)(); }, [&] { return ops.Ping(); }, ops.error);
}
void BM_FindByIdVsPing(benchmark::State& state) { Figure(state, &Ops::FindById, "find by _id / ping"); }
void BM_UpsertVsPing(benchmark::State& state) { Figure(state, &Ops::UpdateSetUpsert, "$set upsert / ping"); }
BENCHMARK(BM_FindByIdVsPing)->Iterations(20000)->Repetitions(pairbench::kRepetitions)->UseRealTime();
BENCHMARK(BM_UpsertVsPing)->Iterations(20000)->Repetitions(pairbench::kRepetitions)->UseRealTime();

// Console output plus the rate of every benchmark, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The runs print as usual, then the rate of each run is kept under its benchmark name. Only runs
  // that carry an items_per_second counter are kept, and a later run with the same name overwrites
  // an earlier one.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates[r.benchmark_name()] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string pinText = pairbench::PinFromArgs(argc, argv);
  // This runs before any benchmark, so before the first Env() call creates a client, because Env
  // itself does not initialise the driver.
  mongoc_init();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The key must equal the name the library gives BM_Ping with MinTime(2.0) and UseRealTime(). If
  // that run is absent or its rate is zero, the ratio table is skipped.
  auto ping = reporter.rates.find("BM_Ping/min_time:2.000/real_time");
  if (ping != reporter.rates.end() && ping->second > 0) {
    std::printf("\nround trips per second and ratio to ping (%d documents):\n", kDocs);
    // The map prints in name order. Each ratio is the rate divided by the ping rate, so 15000/s
    // against a ping of 20000/s prints 0.75.
    for (const auto& r : reporter.rates)
      std::printf("  %-36s %10.0f/s  %.2f\n", r.first.c_str(), r.second, r.second / ping->second);
  }
  pairbench::PrintFigures("minimongod, operation time / ping time", pinText);
  // The collection and client are destroyed before the server goes away, and mongoc_cleanup comes
  // last. If no benchmark ran, this call first starts and loads the server.
  auto& env = Env();
  mongoc_collection_destroy(env.coll);
  mongoc_client_destroy(env.client);
  env.server.reset();
  mongoc_cleanup();
  return 0;
}
