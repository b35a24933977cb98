#pragma once
// The lowest, middle and highest of a set of values (the middle one of the sorted values; the
// upper of the two middle ones for an even count), as the benchmarks print them.
#include <algorithm>
#include <vector>

namespace BENCHSPREAD {

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
};

// All zero for no values.
inline Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace BENCHSPREAD
