// Group mailboxes of one tenant's pool as runs in processes of their own use them: N processes of
// grouprun_test_helper (1 and 20) on one minimongod, tenant t1 with a pool of 40 free group
// mailboxes. Each round, every process i, released together for each step:
//   join A_i "Tour R I"   a new group id: a free pool mailbox is taken ("take")
//   join B_i "Tour R I"   the same id: joined by name ("join")
//   leave A_i             a check-out that leaves B_i in the group ("checkout")
//   leave B_i             the last member's check-out: the mailbox goes back ("handback")
// Each answer is timed from its line's write to its arrival, per process; a run's median and p99
// (nearest rank, in ms) per operation are its counters. The ground is laid anew before each round.
//
// The candidate is this tree's helper; the baseline is the helper named by
// CORVEL_BASELINE_GROUPRUN (another build's), or this tree's again when that is not set. Both
// run interleaved, three runs each, and the ratios (candidate / baseline) are printed.
// The bench does not pin itself: run it on fixed CPUs, e.g.
//   CORVEL_BASELINE_GROUPRUN=/path/to/grouprun_test_helper taskset -c 0-3 build/bench/grouppool_bench
#include <benchmark/benchmark.h>
#include <bson/bson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Poco/MongoDB/Document.h>

#include "dbaccess/bsonconvert.h"
#include "testsupport/doc_json.h"
#include "dbaccess/mongodbaccess.h"
#include "paired.h"
#include "testsupport/doc_fields.h"
#include "testsupport/minimongod_fixture.h"
#include "testsupport/msgserver_peer.h"
#include "testsupport/program_run.h"
#include "testsupport/registry_fixture.h"
#include "testsupport/tempdir.h"

namespace {

using Clock = std::chrono::steady_clock;
using TESTSUPPORT::ProgramRun;

constexpr int kPool = 40;
constexpr int kFirstPoolMailbox = 60000;
constexpr int kFirstRoom = 30000;
// Longer than a run's wait for the lease (30 s).
constexpr auto kAnswerLimit = std::chrono::seconds(60);
constexpr auto kStartLimit = std::chrono::seconds(20);

enum Op { kTake, kJoin, kCheckOut, kHandBack, kOps };
const char* const kOpNames[kOps] = {"take", "join", "checkout", "handback"};

Poco::MongoDB::Document::Ptr Doc(const std::string& json) {
    return TESTSUPPORT::DocFromJson(json);
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The ground every run shares: a registry and data folder of the bench's own, a message-server
// peer and minimongod with the room fixtures; hostel 1 hands emptied mailboxes back to t1's pool.
class Ground {
public:
    Ground() {
        registry_.setDataLocation(data_.path());
        registry_.setStandIn("KernelObjectDir", data_.file("kobj"));
        for (const char* folder : {"TRACELOGS", "DATABASE"})
            if (::mkdir(data_.file(folder).c_str(), 0770) != 0) throw std::runtime_error("cannot make a data folder");
        peer_.pointRegistry(registry_);
        TESTSUPPORT::MiniMongod::Options o;
        o.fixtures = {std::string(CORVEL_SOURCE_DIR) + "/lib/libhostel/room/tests/room_fixtures.json"};
        server_ = std::make_unique<TESTSUPPORT::MiniMongod>(o);  // into the registry CORVEL_REGISTRY names
        raw_ = std::make_unique<DBACCESS::MongoConnection>(server_->address());
        Delete("hostel", R"({"_id": "1"})");
        Insert("hostel", R"({"_id": "1", "pmslink": {"pms": 146, "override": {"autocreatetenant": "t1"}}})");
    }

    static std::string PoolMailbox(int k) { return std::to_string(kFirstPoolMailbox + k); }
    static std::string RoomA(int i) { return std::to_string(kFirstRoom + 2 * i); }
    static std::string RoomB(int i) { return std::to_string(kFirstRoom + 2 * i + 1); }

    // A round's ground: kPool free pool mailboxes and two vacant rooms of t1 per process; no
    // group, no other group mailbox, no lease.
    void Lay(int processes) {
        Delete("mailbox", R"({"type": 6})");
        Delete("mailbox", R"({"bench": true})");
        Delete("group", "{}");
        Delete("grouppool", "{}");
        for (int k = 0; k < kPool; ++k) {
            const std::string n = PoolMailbox(k);
            Insert("mailbox", R"({"_id": ")" + n + R"(", "type": 6, "tenantid": "t1", "assign_how": 1,
                                 "directory": true, "name": {"first_display": "Group )" + n + R"("}})");
        }
        for (int i = 0; i < processes; ++i)
            for (const std::string& n : {RoomA(i), RoomB(i)})
                Insert("mailbox", R"({"_id": ")" + n + R"(", "type": 5, "tenantid": "t1", "bench": true,
                                     "room": {"occupied": false}})");
    }

    // Empty when the mailbox is back in the pool as laid and no lease is left; else what is not.
    std::string BackInPool(const std::string& number) {
        std::string wrong;
        const auto docs = Stored("mailbox", R"({"_id": ")" + number + R"("})");
        const Poco::MongoDB::Document::Ptr doc = docs.empty() ? Poco::MongoDB::Document::Ptr() : docs.front();
        const std::string first = TESTSUPPORT::FieldText(doc, "name.first_display");
        const std::string directory = TESTSUPPORT::FieldText(doc, "directory");
        if (first != "Group " + number || directory != "true")
            wrong = "mailbox " + number + " not back in the pool (name " + Quoted(first) + ", directory " + directory +
                    ")";
        if (!Stored("grouppool", "{}").empty()) wrong += (wrong.empty() ? "" : "; ") + std::string("a lease is left");
        return wrong;
    }

private:
    void Insert(const std::string& collection, const std::string& json) {
        const DBACCESS::WriteResult r = raw_->Insert("corvel", collection, *Doc(json));
        if (!r.error.empty()) throw std::runtime_error("insert into " + collection + ": " + r.error);
    }
    void Delete(const std::string& collection, const std::string& filter) {
        raw_->Delete("corvel", collection, *Doc(filter));
    }
    std::vector<Poco::MongoDB::Document::Ptr> Stored(const std::string& collection, const std::string& filter) {
        std::vector<Poco::MongoDB::Document::Ptr> docs;
        raw_->Find("corvel", collection, *Doc(filter), DBACCESS::FindOptions(),
                   [&](const Poco::MongoDB::Document::Ptr& d) { docs.push_back(d); });
        return docs;
    }

    TESTSUPPORT::TempRegistry registry_;
    TESTSUPPORT::TempDir data_{"grouppool-bench"};
    TESTSUPPORT::MsgServerPeer peer_;
    std::unique_ptr<TESTSUPPORT::MiniMongod> server_;
    std::unique_ptr<DBACCESS::MongoConnection> raw_;
};

Ground& TheGround() {
    static Ground ground;
    return ground;
}

// One helper process. A thread of its own reads its answers as they come and notes when each
// arrived, so every process's answer is timed alike whatever order they are taken in.
class Helper {
public:
    explicit Helper(const std::string& binary) : run_(binary, {}, Options()), reader_([this] { Read(); }) {}
    ~Helper() {
        run_.write("quit\n", std::chrono::seconds(1));
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        reader_.join();
        run_.finish(std::chrono::seconds(10));
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Writes the line; its answer is timed from now.
    bool Send(const std::string& line) {
        sent_ = Clock::now();
        return run_.write(line + "\n");
    }
    // The next answer and the milliseconds since the last Send; "<...>" when none came in time.
    std::string Answer(double& ms) {
        std::unique_lock<std::mutex> guard(lock_);
        if (!arrived_.wait_for(guard, kAnswerLimit, [this] { return !answers_.empty() || ended_; }))
            return "<no answer in time>";
        if (answers_.empty()) return "<ended>";
        const Answered a = answers_.front();
        answers_.pop_front();
        ms = std::chrono::duration<double, std::milli>(a.at - sent_).count();
        return a.line;
    }

private:
    struct Answered {
        std::string line;
        Clock::time_point at;
    };
    static ProgramRun::Options Options() {
        ProgramRun::Options o;
        o.writableInput = true;
        o.ownErrors = true;  // the output holds the answers alone
        return o;
    }
    void Read() {
        for (;;) {
            std::string line;
            const ProgramRun::Line got = run_.readLine(line, std::chrono::milliseconds(200));
            const Clock::time_point at = Clock::now();
            std::lock_guard<std::mutex> guard(lock_);
            if (got == ProgramRun::Line::Read || got == ProgramRun::Line::TooLong) {
                answers_.push_back({line, at});
                arrived_.notify_all();
            } else if (got == ProgramRun::Line::Ended) {
                ended_ = true;
                arrived_.notify_all();
                return;
            }
            if (stop_) return;
        }
    }

    ProgramRun run_;
    Clock::time_point sent_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Answered> answers_;
    bool ended_ = false;
    bool stop_ = false;
    std::thread reader_;  // last: it reads the members above
};

// Nearest rank of the sorted values: q = 0.5 the median, 0.99 the p99.
double Rank(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const std::size_t n = sorted.size();
    const std::size_t at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(n)));
    return sorted[std::min(n - 1, at == 0 ? 0 : at - 1)];
}

// One run of a helper binary with that many processes.
class GroupRuns {
public:
    GroupRuns(const std::string& binary, int processes) : processes_(processes) {
        for (int i = 0; i < processes; ++i) helpers_.push_back(std::make_unique<Helper>(binary));
        for (int i = 0; i < processes; ++i) {
            double ms = 0;
            const std::string a = helpers_[i]->Answer(ms);
            if (a != "ready") Fail("process " + std::to_string(i + 1) + " did not start: " + a);
        }
    }

    const std::string& failure() const { return failure_; }
    std::vector<double>& samples(Op op) { return samples_[op]; }

    // One round on fresh ground; the answers are timed when timed.
    void Round(int round, bool timed) {
        if (!failure_.empty()) return;
        Ground& ground = TheGround();
        ground.Lay(processes_);
        std::vector<std::string> taken(processes_);
        Step(round, timed, kTake, [&](int i) { return "join " + Ground::RoomA(i) + " " + GroupId(round, i); },
             [&](int i, const std::string& a) {
                 if (a.rfind("joined ", 0) != 0) return false;
                 taken[i] = a.substr(7);
                 return true;
             });
        Step(round, timed, kJoin, [&](int i) { return "join " + Ground::RoomB(i) + " " + GroupId(round, i); },
             [&](int i, const std::string& a) { return a == "joined " + taken[i]; });
        Step(round, timed, kCheckOut, [&](int i) { return "leave " + Ground::RoomA(i); },
             [](int, const std::string& a) { return a == "left"; });
        Step(round, timed, kHandBack, [&](int i) { return "leave " + Ground::RoomB(i); },
             [](int, const std::string& a) { return a == "left"; });
        for (int i = 0; i < processes_ && failure_.empty(); ++i) {
            const std::string wrong = ground.BackInPool(taken[i]);
            if (!wrong.empty()) Fail("round " + std::to_string(round) + ": " + wrong);
        }
    }

private:
    static std::string GroupId(int round, int i) {
        return "Tour " + std::to_string(round) + " " + std::to_string(i + 1);
    }

    // Writes every process its line (which goes first turns with the rounds), then takes every
    // answer and judges it.
    template <class LineOf, class Judge>
    void Step(int round, bool timed, Op op, LineOf lineOf, Judge judge) {
        if (!failure_.empty()) return;
        std::vector<std::string> lines(processes_);
        for (int k = 0; k < processes_; ++k) {
            const int i = (round + k) % processes_;
            lines[i] = lineOf(i);
            if (!helpers_[i]->Send(lines[i])) Fail("process " + std::to_string(i + 1) + ": cannot write");
        }
        for (int i = 0; i < processes_; ++i) {
            double ms = 0;
            const std::string a = helpers_[i]->Answer(ms);
            if (!judge(i, a)) {
                Fail("round " + std::to_string(round) + ", process " + std::to_string(i + 1) + ": " + lines[i] +
                     " -> " + a);
                continue;
            }
            if (timed) samples_[op].push_back(ms);
        }
    }

    void Fail(const std::string& why) {
        if (failure_.empty()) failure_ = why;
    }

    int processes_;
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::vector<double> samples_[kOps];
    std::string failure_;
};

std::string CounterName(int op, const char* stat) { return std::string(kOpNames[op]) + "_" + stat + "_ms"; }

void BM_GroupRuns(benchmark::State& state, const std::string& binary, int processes, int rounds) {
    for (auto _ : state) {
        GroupRuns runs(binary, processes);
        runs.Round(0, false);  // connections and first reads
        for (int round = 1; round <= rounds; ++round) runs.Round(round, true);
        if (!runs.failure().empty()) {
            state.SkipWithError(runs.failure().c_str());
            break;
        }
        for (int op = 0; op < kOps; ++op) {
            std::vector<double>& s = runs.samples(static_cast<Op>(op));
            std::sort(s.begin(), s.end());
            state.counters[CounterName(op, "p50")] = Rank(s, 0.5);
            state.counters[CounterName(op, "p99")] = Rank(s, 0.99);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string candidate = GROUPRUN_TEST_HELPER;
    const char* given = std::getenv("CORVEL_BASELINE_GROUPRUN");
    const std::string baseline = given && *given ? given : candidate;
    if (::access(baseline.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "CORVEL_BASELINE_GROUPRUN names no program that can be run: %s\n", baseline.c_str());
        return 2;
    }
    const std::string note = given && *given ? "baseline: " + baseline
                                             : "baseline: CORVEL_BASELINE_GROUPRUN not set, so this tree's helper "
                                               "again (ratios about 1)";
    std::printf("candidate: %s\n%s\n", candidate.c_str(), note.c_str());

    // Rounds per run: 300 samples per operation with one process, 1,000 with twenty.
    struct Size {
        int processes;
        int rounds;
    };
    std::vector<PAIRED::Figure> figures;
    for (const Size size : {Size{1, 300}, Size{20, 50}}) {
        const std::string procs = "procs:" + std::to_string(size.processes);
        PAIRED::Side ours{"candidate/" + procs,
                          [=](benchmark::State& s) { BM_GroupRuns(s, candidate, size.processes, size.rounds); }};
        PAIRED::Side base{"baseline/" + procs,
                          [=](benchmark::State& s) { BM_GroupRuns(s, baseline, size.processes, size.rounds); }};
        ours.iterations = base.iterations = 1;
        for (int op = 0; op < kOps; ++op) {
            for (const char* stat : {"p50", "p99"}) {
                const std::string label =
                    std::string(kOpNames[op]) + " " + stat + ", " + std::to_string(size.processes) + " proc";
                figures.emplace_back(label + " ms", ours, base, PAIRED::kCounter, CounterName(op, stat), true);
                figures.emplace_back(label + " candidate / baseline", ours, base, PAIRED::kCounter,
                                     CounterName(op, stat));
            }
        }
    }
    TheGround();  // started before the first run
    const int status = PAIRED::Main(argc, argv, figures);
    std::printf("%s\n", note.c_str());
    return status;
}
