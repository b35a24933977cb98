// Colliding room numbers, found on the digits: for each way of cutting a digit string into a
// tenant, a floor and a room of given lengths the parts must lie within their ranges, and two
// such ways match one string when a digit-by-digit search finds a string both accept.
#include "roomnumbers.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

namespace LODGEFEED {

namespace {

int64_t Pow10(int n) {
    int64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// One part of a number with a fixed count of digits: its values lie from lo to hi, both written
// with exactly that many digits (so none but a lone "0" starts with 0).
struct Part {
    int start = 0;
    int length = 0;
    std::string lo;
    std::string hi;
};

// The numbers whose tenant, floor and room have given lengths.
struct Cut {
    std::array<Part, 3> parts;
    int length = 0;
};

// The values of [from, to] that have length digits, as a part; false when there are none.
bool PartOf(int64_t from, int64_t to, int length, Part& part) {
    const int64_t lo = std::max(from, length == 1 ? int64_t{0} : Pow10(length - 1));
    const int64_t hi = std::min(to, Pow10(length) - 1);
    if (lo > hi) return false;
    part.length = length;
    part.lo = std::to_string(lo);
    part.hi = std::to_string(hi);
    return true;
}

int Digits(int64_t v) { return static_cast<int>(std::to_string(v).size()); }

// Every cut the ranges allow, in the order of their first room: shorter tenant first, then
// shorter floor (for one digit string, the cut with the shorter leading parts is made first).
std::vector<Cut> Cuts(const std::array<std::pair<int64_t, int64_t>, 3>& ranges) {
    std::vector<Cut> cuts;
    for (int lt = Digits(ranges[0].first); lt <= Digits(ranges[0].second); ++lt)
        for (int lf = Digits(ranges[1].first); lf <= Digits(ranges[1].second); ++lf)
            for (int lr = Digits(ranges[2].first); lr <= Digits(ranges[2].second); ++lr) {
                Cut cut;
                const int lengths[3] = {lt, lf, lr};
                bool any = true;
                int start = 0;
                for (int i = 0; i < 3 && any; ++i) {
                    any = PartOf(ranges[i].first, ranges[i].second, lengths[i], cut.parts[i]);
                    cut.parts[i].start = start;
                    start += lengths[i];
                }
                cut.length = start;
                if (any) cuts.push_back(cut);
            }
    return cuts;
}

// The part of the cut that holds position p.
const Part& PartAt(const Cut& cut, int p) {
    for (const Part& part : cut.parts)
        if (p < part.start + part.length) return part;
    return cut.parts[2];
}

// The search state at one position: for the part each cut is in, whether the digits so far
// equal the start of its lower bound (bit 0 / 2) and of its upper bound (bit 1 / 3).
constexpr int kTight = 15;

// The state after digit d at position p, or -1 when d leaves a part's range.
int Step(const Cut& a, const Cut& b, int p, int state, int d) {
    int next = 0;
    const Cut* cuts[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const Part& part = PartAt(*cuts[i], p);
        const char digit = static_cast<char>('0' + d);
        const int k = p - part.start;
        const bool loTight = (state >> (2 * i) & 1) != 0;
        const bool hiTight = (state >> (2 * i + 1) & 1) != 0;
        if (loTight && digit < part.lo[k]) return -1;
        if (hiTight && digit > part.hi[k]) return -1;
        int flags = (loTight && digit == part.lo[k] ? 1 : 0) | (hiTight && digit == part.hi[k] ? 2 : 0);
        // The next position starts a new part: its bounds start afresh.
        if (k + 1 == part.length) flags = 3;
        next |= flags << (2 * i);
    }
    return next;
}

// The smallest digit string both cuts accept (both of one length); empty when there is none.
std::string SmallestShared(const Cut& a, const Cut& b) {
    const int n = a.length;
    // open[p][s]: from position p in state s the string can be finished.
    std::vector<std::array<bool, 16>> open(static_cast<std::size_t>(n) + 1);
    open[static_cast<std::size_t>(n)].fill(true);
    for (int p = n - 1; p >= 0; --p)
        for (int s = 0; s < 16; ++s) {
            bool any = false;
            for (int d = 0; d < 10 && !any; ++d) {
                const int next = Step(a, b, p, s, d);
                any = next >= 0 && open[static_cast<std::size_t>(p) + 1][static_cast<std::size_t>(next)];
            }
            open[static_cast<std::size_t>(p)][static_cast<std::size_t>(s)] = any;
        }
    if (!open[0][kTight]) return std::string();
    std::string digits;
    int state = kTight;
    for (int p = 0; p < n; ++p)
        for (int d = 0; d < 10; ++d) {
            const int next = Step(a, b, p, state, d);
            if (next < 0 || !open[static_cast<std::size_t>(p) + 1][static_cast<std::size_t>(next)]) continue;
            digits += static_cast<char>('0' + d);
            state = next;
            break;
        }
    return digits;
}

bool Accepts(const Cut& cut, const std::string& digits) {
    if (static_cast<int>(digits.size()) != cut.length) return false;
    for (const Part& part : cut.parts) {
        const std::string text = digits.substr(static_cast<std::size_t>(part.start), static_cast<std::size_t>(part.length));
        if (text < part.lo || text > part.hi) return false;
    }
    return true;
}

RoomParts PartsOf(const Cut& cut, const std::string& digits) {
    RoomParts parts;
    int64_t* values[3] = {&parts.tenant, &parts.floor, &parts.room};
    for (int i = 0; i < 3; ++i)
        *values[i] = std::stoll(digits.substr(static_cast<std::size_t>(cut.parts[i].start),
                                              static_cast<std::size_t>(cut.parts[i].length)));
    return parts;
}

std::tuple<int64_t, int64_t, int64_t> Order(const RoomParts& p) { return {p.tenant, p.floor, p.room}; }

}  // namespace

bool FirstRoomNumberCollision(int32_t tenants, int32_t floors, int32_t lowest, int32_t bound, RoomParts& earlier,
                              RoomParts& later) {
    if (tenants < 1 || floors < 1 || lowest < 0 || bound <= lowest) return false;
    const std::vector<Cut> cuts = Cuts({{{1, tenants}, {1, floors}, {lowest, int64_t{bound} - 1}}});
    bool found = false;
    std::string number;
    // A number made twice is made first by the cut with shorter leading parts (cuts[i]), then by
    // a later cut (cuts[j]); the first collision is the earliest such later room over all pairs.
    for (std::size_t j = 0; j < cuts.size(); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            if (cuts[i].length != cuts[j].length) continue;
            const std::string shared = SmallestShared(cuts[i], cuts[j]);
            if (shared.empty()) continue;
            const RoomParts candidate = PartsOf(cuts[j], shared);
            if (!found || Order(candidate) < Order(later)) {
                found = true;
                later = candidate;
                number = shared;
            }
        }
    if (!found) return false;
    for (const Cut& cut : cuts)
        if (Accepts(cut, number)) {
            earlier = PartsOf(cut, number);
            break;
        }
    return true;
}

}  // namespace LODGEFEED
