// Trace logging beside spdlog (a benchmark-only dependency) writing the same lines to a file
// through an asynchronous logger with the same queue size (200) and policy (drop the oldest).
// Each figure runs both sides interleaved, three rounds, and prints the ratio (see paired.h).
//
// Counters: items_per_second = producer calls per second (the cost of one call is the time per
// iteration); file_lines_per_s = lines that reached the file per second of wall time until the
// consumer caught up; dropped_pct = share of the calls whose line was dropped by the queue;
// lost_pct = the same at a steady 50,000 lines/s from 4 threads (bursts of 50 each millisecond).
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/tracelog.h"
#include "paired.h"
#include "platform/settings.h"

namespace {

const char kFunction[] = "PELMORA::HOSTEL::CommandCheckIn::run";
const char kText[] = "Room 1203 checked in: guest Whitfield-Jones, language EN, VIP 0, source testapp";
constexpr int kModule = 1064;   // opened without rotation: the file only grows

std::string g_folder;
std::string g_traceFile;
std::string g_spdlogFile;
std::shared_ptr<spdlog::logger> g_async;
std::shared_ptr<spdlog::logger> g_sync;

int64_t FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// Lines ("\r\n") in the file from offset on.
int64_t LinesFrom(const std::string& path, int64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::string chunk(1 << 20, '\0');
    int64_t lines = 0;
    while (in) {
        in.read(&chunk[0], static_cast<std::streamsize>(chunk.size()));
        std::streamsize n = in.gcount();
        for (std::streamsize i = 0; i < n; ++i)
            if (chunk[static_cast<size_t>(i)] == '\n') ++lines;
    }
    return lines;
}

// True when the last 4 KiB of the file (from offset on) hold the text: the marker is the last
// line written in a run.
bool EndsWith(const std::string& path, int64_t offset, const std::string& what) {
    std::ifstream in(path, std::ios::binary);
    int64_t from = std::max<int64_t>(offset, FileSize(path) - 4096);
    in.seekg(from);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(what) != std::string::npos;
}

// Waits until the marker line is in the file (the consumer has caught up); returns the lines
// written since offset, the marker excluded.
int64_t DrainedLines(const std::string& path, int64_t offset, const std::string& marker) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!EndsWith(path, offset, marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return LinesFrom(path, offset) - 1;
}

std::string Marker(const char* what) {
    static std::atomic<int64_t> n{0};
    return std::string(what) + " " + std::to_string(++n) + " " +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

struct Run {
    int64_t offset = 0;
    std::chrono::steady_clock::time_point start;
    std::atomic<int64_t> calls{0};
};
Run g_run;

void Begin(benchmark::State& state, const std::string& path) {
    if (state.thread_index() == 0) {
        g_run.offset = FileSize(path);
        g_run.calls = 0;
        g_run.start = std::chrono::steady_clock::now();
    }
}

void End(benchmark::State& state, int64_t written) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_run.start).count();
    int64_t calls = g_run.calls.load();
    state.counters["file_lines_per_s"] = static_cast<double>(written) / seconds;
    state.counters["dropped_pct"] = calls > 0 ? 100.0 * static_cast<double>(calls - written) / calls : 0.0;
}

// Counts the calls and, on the first thread, waits until the log thread wrote a marker line.
void FinishTraceRun(benchmark::State& state, int64_t calls) {
    g_run.calls += calls;
    state.SetItemsProcessed(calls);
    if (state.thread_index() == 0) {
        std::string marker = Marker("marker");
        TraceLog(kModule, 1, marker);
        End(state, DrainedLines(g_traceFile, g_run.offset, marker));
    }
}

void BM_TraceLog(benchmark::State& state) {
    Begin(state, g_traceFile);
    int64_t calls = 0;
    for (auto _ : state) {
        TraceLog(kModule, 1, kText, kFunction, 512);
        ++calls;
    }
    FinishTraceRun(state, calls);
}

void BM_TraceLogF(benchmark::State& state) {
    Begin(state, g_traceFile);
    int64_t calls = 0;
    for (auto _ : state) {
        TraceLogF(kModule, 1, "%s(%d) Room %s checked in: guest %s, language %s, VIP %d, source %s", kFunction, 512,
                  "1203", "Whitfield-Jones", "EN", 0, "testapp");
        ++calls;
    }
    FinishTraceRun(state, calls);
}

void SpdlogAsyncMarker(benchmark::State& state, size_t overrunBefore) {
    std::string marker = Marker("marker");
    g_async->info("{}", marker);
    g_async->flush();
    End(state, DrainedLines(g_spdlogFile, g_run.offset, marker));
    state.counters["overruns"] = static_cast<double>(spdlog::thread_pool()->overrun_counter() - overrunBefore);
}

void BM_SpdlogAsync(benchmark::State& state) {
    Begin(state, g_spdlogFile);
    size_t overrunBefore = 0;
    if (state.thread_index() == 0) overrunBefore = spdlog::thread_pool()->overrun_counter();
    int64_t calls = 0;
    for (auto _ : state) {
        g_async->info("{}({}) {}", kFunction, 512, kText);
        ++calls;
    }
    g_run.calls += calls;
    state.SetItemsProcessed(calls);
    if (state.thread_index() == 0) SpdlogAsyncMarker(state, overrunBefore);
}

void BM_SpdlogSync(benchmark::State& state) {
    Begin(state, g_spdlogFile);
    int64_t calls = 0;
    for (auto _ : state) {
        g_sync->info("{}({}) {}", kFunction, 512, kText);
        ++calls;
    }
    g_run.calls += calls;
    state.SetItemsProcessed(calls);
    if (state.thread_index() == 0) {
        g_sync->flush();
        End(state, LinesFrom(g_spdlogFile, g_run.offset));
    }
}

// The consumer on its own: 100 lines (below the queue's capacity, so none is dropped) and a
// marker line per iteration, waited for in the file. items_per_second = lines written per second.
template <typename Log, typename Flush>
void DrainBatches(benchmark::State& state, const std::string& path, Log log, Flush flush) {
    for (auto _ : state) {
        int64_t offset = FileSize(path);
        for (int i = 0; i < 100; ++i) log(std::string(kText));
        std::string marker = Marker("batch");
        log(marker);
        flush();
        while (!EndsWith(path, offset, marker)) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    state.SetItemsProcessed(state.iterations() * 101);
}

void BM_TraceLogWrite(benchmark::State& state) {
    DrainBatches(
        state, g_traceFile, [](const std::string& text) { TraceLog(kModule, 1, text, kFunction, 512); }, [] {});
}

void BM_SpdlogAsyncWrite(benchmark::State& state) {
    DrainBatches(
        state, g_spdlogFile, [](const std::string& text) { g_async->info("{}({}) {}", kFunction, 512, text); },
        [] { g_async->flush(); });
}

// A steady 50,000 lines/s for 5 s from 4 threads: at every millisecond tick the threads log 50
// lines between them (13, 13, 12, 12). A thread that falls behind catches up at once, so the
// rate holds on average. lost_pct = lines that never reached the file.
constexpr int kSteadyThreads = 4;
constexpr int kLinesPerTick = 50;
constexpr int kSteadyTicks = 5000;

template <typename Log>
int64_t SteadyCalls(Log log) {
    auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    std::atomic<int64_t> calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSteadyThreads; ++t) {
        threads.emplace_back([&, t] {
            int share = kLinesPerTick / kSteadyThreads + (t < kLinesPerTick % kSteadyThreads ? 1 : 0);
            int64_t n = 0;
            for (int tick = 0; tick < kSteadyTicks; ++tick) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(tick));
                for (int i = 0; i < share; ++i) log();
                n += share;
            }
            calls += n;
        });
    }
    for (std::thread& thread : threads) thread.join();
    return calls.load();
}

void SetLoss(benchmark::State& state, int64_t calls, int64_t written) {
    state.counters["lost_pct"] = calls > 0 ? 100.0 * static_cast<double>(calls - written) / calls : 0.0;
    state.counters["calls"] = static_cast<double>(calls);
}

void BM_TraceLogSteady(benchmark::State& state) {
    for (auto _ : state) {
        int64_t offset = FileSize(g_traceFile);
        int64_t calls = SteadyCalls([] { TraceLog(kModule, 1, kText, kFunction, 512); });
        std::string marker = Marker("steady");
        TraceLog(kModule, 1, marker);
        SetLoss(state, calls, DrainedLines(g_traceFile, offset, marker));
    }
}

void BM_SpdlogAsyncSteady(benchmark::State& state) {
    for (auto _ : state) {
        int64_t offset = FileSize(g_spdlogFile);
        int64_t calls = SteadyCalls([] { g_async->info("{}({}) {}", kFunction, 512, kText); });
        std::string marker = Marker("steady");
        g_async->info("{}", marker);
        g_async->flush();
        SetLoss(state, calls, DrainedLines(g_spdlogFile, offset, marker));
    }
}

std::vector<PAIRED::Figure> Figures() {
    using PAIRED::Side;
    Side trace1{"TraceLog/threads:1", BM_TraceLog, 1};
    Side trace8{"TraceLog/threads:8", BM_TraceLog, 8};
    Side traceF1{"TraceLogF/threads:1", BM_TraceLogF, 1};
    Side traceF8{"TraceLogF/threads:8", BM_TraceLogF, 8};
    Side async1{"SpdlogAsync/threads:1", BM_SpdlogAsync, 1};
    Side async8{"SpdlogAsync/threads:8", BM_SpdlogAsync, 8};
    Side sync8{"SpdlogSync/threads:8", BM_SpdlogSync, 8};
    Side write{"TraceLogWrite", BM_TraceLogWrite, 1};
    Side asyncWrite{"SpdlogAsyncWrite", BM_SpdlogAsyncWrite, 1};
    Side steady{"TraceLogSteady", BM_TraceLogSteady, 1, 0, 1};
    Side asyncSteady{"SpdlogAsyncSteady", BM_SpdlogAsyncSteady, 1, 0, 1};
    return {
        {"TraceLog call, 1 thread: time / spdlog async", trace1, async1, PAIRED::kTime},
        {"TraceLog call, 8 threads: time / spdlog async", trace8, async8, PAIRED::kTime},
        {"TraceLogF call, 1 thread: time / spdlog async", traceF1, async1, PAIRED::kTime},
        {"TraceLogF call, 8 threads: time / spdlog async", traceF8, async8, PAIRED::kTime},
        {"TraceLog call, 8 threads: time / spdlog sync", trace8, sync8, PAIRED::kTime},
        {"lines to the file per s, saturated by 1 thread / spdlog", trace1, async1, PAIRED::kCounter,
         "file_lines_per_s"},
        {"lines to the file per s, saturated by 8 threads / spdlog", trace8, async8, PAIRED::kCounter,
         "file_lines_per_s"},
        {"101-line batch written, no drops: time / spdlog async", write, asyncWrite, PAIRED::kTime},
        {"lost % at 50k lines/s, 4 threads (ours, spdlog async)", steady, asyncSteady, PAIRED::kCounter,
         "lost_pct", true},
    };
}

// A data folder of the benchmark's own, named by a registry file of its own.
bool SetUp() {
    char pattern[] = "/tmp/corvel-tracelog-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    g_folder = pattern;
    std::string data = g_folder + "/data";
    ::mkdir(data.c_str(), 0770);
    ::mkdir((data + "/TRACELOGS").c_str(), 0770);
    std::string registry = g_folder + "/registry.ini";
    std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\corvel]\r\n"
                            << "DataLocation=" << data << "\r\n[Stand-in]\r\nKernelObjectDir=" << g_folder
                            << "/kobj\r\n";
    ::setenv("CORVEL_REGISTRY", registry.c_str(), 1);
    PLATFORM::ReloadSettings();
    PLUTIL::Logs().OpenLog(false, kModule);
    g_traceFile = data + "/TRACELOGS/ROAMWELL.ltt";
    g_spdlogFile = data + "/spdlog.ltt";

    // The same line layout as a trace line: name, process, thread, time, level, text, CR LF.
    auto formatter = [] {
        return std::make_unique<spdlog::pattern_formatter>("ROAMWELL %P %t %Y/%m/%d-%H:%M:%S:%e 00000001 %v",
                                                           spdlog::pattern_time_type::local, "\r\n");
    };
    spdlog::init_thread_pool(200, 1);
    auto asyncSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(g_spdlogFile);
    g_async = std::make_shared<spdlog::async_logger>("async", asyncSink, spdlog::thread_pool(),
                                                     spdlog::async_overflow_policy::overrun_oldest);
    g_async->set_formatter(formatter());
    auto syncSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(g_spdlogFile);
    g_sync = std::make_shared<spdlog::logger>("sync", syncSink);
    g_sync->set_formatter(formatter());
    return true;
}

void TearDown() {
    g_async.reset();
    g_sync.reset();
    spdlog::shutdown();
    PLUTIL::ShutdownLogs();
    // Remove the folder: files first, then the folders.
    for (const char* file : {"/data/TRACELOGS/ROAMWELL.ltt", "/data/spdlog.ltt", "/registry.ini"})
        ::unlink((g_folder + file).c_str());
    ::rmdir((g_folder + "/data/TRACELOGS").c_str());
    ::rmdir((g_folder + "/data").c_str());
    ::rmdir((g_folder + "/kobj").c_str());
    ::rmdir(g_folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!SetUp()) return 1;
    int result = PAIRED::Main(argc, argv, Figures());
    TearDown();
    return result;
}
