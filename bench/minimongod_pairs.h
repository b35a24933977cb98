#pragma once
// Side-by-side figures for the loopback benchmarks against minimongod. An operation and its
// baseline alternate in one loop (each goes first every other time) so both see the same machine
// load; their wall times and this thread's CPU times are summed apart, every repetition leaves one
// ratio (operation time / baseline time), and the min/median/max of each figure is printed at the
// end.
//
// Loopback round trips are pinned to one CPU by default (client and the server it starts), since
// cross-CPU wake-ups otherwise cost more than the code measured: --pin=N picks CPU N, --pin=off
// leaves the affinity alone.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "spread.h"

namespace pairbench {

constexpr int kRepetitions = 3;

struct Ratio {
    double wall = 0;
    double cpu = 0;
};

// Figure name -> the ratio of every repetition, in run order.
inline std::map<std::string, std::vector<Ratio>>& Figures() {
    static std::map<std::string, std::vector<Ratio>> f;
    return f;
}

inline double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs op and base alternately once per iteration; each returns false on failure (reason in
// error). The ratio of this run goes to the figure and to the benchmark's counters.
template <class Op, class Base>
void Alternate(benchmark::State& state, const std::string& figure, Op&& op, Base&& base, std::string& error) {
    double opWall = 0, baseWall = 0, opCpu = 0, baseCpu = 0;
    auto timed = [&](auto& fn, double& wall, double& cpu) {
        const double c0 = ThreadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = fn();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += ThreadCpuSeconds() - c0;
        if (!ok) state.SkipWithError(error.c_str());
        return ok;
    };
    bool opFirst = true;
    for (auto _ : state) {
        bool ok = opFirst ? timed(op, opWall, opCpu) && timed(base, baseWall, baseCpu)
                          : timed(base, baseWall, baseCpu) && timed(op, opWall, opCpu);
        if (!ok) break;
        opFirst = !opFirst;
    }
    if (baseWall <= 0 || baseCpu <= 0 || state.iterations() == 0) return;
    const Ratio r{opWall / baseWall, opCpu / baseCpu};
    Figures()[figure].push_back(r);
    const double n = static_cast<double>(state.iterations());
    state.counters["op_us"] = opWall / n * 1e6;
    state.counters["base_us"] = baseWall / n * 1e6;
    state.counters["wall_ratio"] = r.wall;
    state.counters["cpu_ratio"] = r.cpu;
}

// Takes --pin[=N|off] out of the arguments and pins the process (and so the server it starts
// later) to that CPU; CPU 0 when not given. Returns the text for the report header.
inline std::string PinFromArgs(int& argc, char** argv) {
    std::string pin = "0";
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--pin", 5) == 0 && (argv[i][5] == '\0' || argv[i][5] == '=')) {
            pin = argv[i][5] == '=' ? argv[i] + 6 : "0";
            continue;
        }
        argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    if (pin == "off") return "not pinned";
    char* end = nullptr;
    const long cpu = std::strtol(pin.c_str(), &end, 10);
    if (pin.empty() || *end != '\0' || cpu < 0 || cpu >= CPU_SETSIZE) {
        std::fprintf(stderr, "--pin wants a CPU number or off, not \"%s\"\n", pin.c_str());
        std::exit(2);
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<int>(cpu), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("sched_setaffinity");
        std::exit(2);
    }
    return "client and server pinned to CPU " + std::to_string(cpu);
}

// min/median/max of every figure's ratios.
inline void PrintFigures(const std::string& title, const std::string& pinText) {
    if (Figures().empty()) return;
    std::printf("\n%s (%s), ratio of times, min / median / max of %d runs:\n", title.c_str(), pinText.c_str(),
                kRepetitions);
    for (auto& f : Figures()) {
        std::vector<double> wall, cpu;
        for (const auto& r : f.second) {
            wall.push_back(r.wall);
            cpu.push_back(r.cpu);
        }
        const BENCHSPREAD::Spread w = BENCHSPREAD::SpreadOf(wall);
        const BENCHSPREAD::Spread c = BENCHSPREAD::SpreadOf(cpu);
        std::printf("  %-34s wall %.2f / %.2f / %.2f   client CPU %.2f / %.2f / %.2f\n", f.first.c_str(), w.min,
                    w.median, w.max, c.min, c.median, c.max);
    }
}

}  // namespace pairbench
