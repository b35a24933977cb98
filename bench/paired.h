#pragma once
// Side-by-side figures for the benchmark programs: each figure compares two benchmarks (ours and
// a baseline) run interleaved in one process, a number of rounds (3 by default), and prints the
// ratio per round as min/median/max, so machine load hits both sides alike.
//
//   PAIRED::Side ours{"TraceLog", BM_TraceLog, 8};
//   figures.push_back({"TraceLog call, 8 threads / spdlog async", ours, spdlog, PAIRED::kTime});
//   return PAIRED::Main(argc, argv, figures);
//
// --rounds=N sets the number of rounds; the usual --benchmark_* flags still apply (a filter
// runs only the sides it matches; figures without data are skipped in the summary).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "spread.h"

namespace PAIRED {

// One benchmark: its name, its function and its producer threads. Min time 0 keeps the default.
struct Side {
    std::string name;
    std::function<void(benchmark::State&)> run;
    int threads = 1;
    double minTime = 0;
    int64_t iterations = 0;   // fixed iterations when not 0
};

// What a figure compares: the real time per iteration, or a counter.
enum Quantity { kTime, kCounter };

struct Figure {
    Figure(std::string label_, Side top_, Side bottom_, Quantity quantity_ = kTime, std::string counter_ = {},
           bool values_ = false)
        : label(std::move(label_)), top(std::move(top_)), bottom(std::move(bottom_)), quantity(quantity_),
          counter(std::move(counter_)), values(values_) {}

    std::string label;
    Side top;      // numerator
    Side bottom;   // denominator
    Quantity quantity = kTime;
    std::string counter;   // kCounter: the counter compared
    // Print the two sides' values (min/median/max) instead of their ratio (e.g. percentages
    // that may be 0).
    bool values = false;
};

namespace detail {

// Keeps every run's real time per iteration and counters by registered name.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            Sample sample;
            sample.time = run.GetAdjustedRealTime();
            for (const auto& counter : run.counters) sample.counters[counter.first] = counter.second.value;
            samples[run.run_name.function_name].push_back(sample);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    struct Sample {
        double time = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, std::vector<Sample>> samples;
};

inline std::string Spread(const std::vector<double>& v) {
    if (v.empty()) return "-";
    const BENCHSPREAD::Spread s = BENCHSPREAD::SpreadOf(v);
    char text[128];
    std::snprintf(text, sizeof text, "%.3f / %.3f / %.3f", s.min, s.median, s.max);
    return text;
}

inline bool Value(const Figure& f, const Collector::Sample& s, double& out) {
    if (f.quantity == kTime) {
        out = s.time;
        return true;
    }
    auto found = s.counters.find(f.counter);
    if (found == s.counters.end()) return false;
    out = found->second;
    return true;
}

inline std::string Key(const Side& side, int round) { return side.name + "/round:" + std::to_string(round); }

}  // namespace detail

inline int Main(int argc, char** argv, const std::vector<Figure>& figures) {
    int rounds = 3;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    // Round by round, each side once (a side shared by several figures runs once per round).
    for (int round = 0; round < rounds; ++round) {
        std::set<std::string> registered;
        for (const Figure& f : figures) {
            for (const Side* side : {&f.top, &f.bottom}) {
                if (!registered.insert(side->name).second) continue;
                std::string key = detail::Key(*side, round);
                benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(key.c_str(), side->run);
                b->UseRealTime();
                if (side->threads > 1) b->Threads(side->threads);
                if (side->minTime > 0) b->MinTime(side->minTime);
                if (side->iterations > 0) b->Iterations(side->iterations);
            }
        }
    }
    detail::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\n%-58s %s\n", "figure", "min / median / max over rounds");
    for (const Figure& f : figures) {
        std::vector<double> ratios, tops, bottoms;
        for (int round = 0; round < rounds; ++round) {
            auto t = collector.samples.find(detail::Key(f.top, round));
            auto b = collector.samples.find(detail::Key(f.bottom, round));
            if (t == collector.samples.end() || b == collector.samples.end()) continue;
            double top = 0, bottom = 0;
            if (!detail::Value(f, t->second.front(), top) || !detail::Value(f, b->second.front(), bottom)) continue;
            tops.push_back(top);
            bottoms.push_back(bottom);
            if (bottom != 0) ratios.push_back(top / bottom);
        }
        if (tops.empty()) continue;
        if (f.values) {
            std::printf("%-58s %s: %s   %s: %s\n", f.label.c_str(), f.top.name.c_str(),
                        detail::Spread(tops).c_str(), f.bottom.name.c_str(),
                        detail::Spread(bottoms).c_str());
        } else {
            std::printf("%-58s %s\n", f.label.c_str(), detail::Spread(ratios).c_str());
        }
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace PAIRED
