#pragma once
// The random choices of the operations whose draws follow fixed rules: each takes its draws from
// std::rand in the order stated.
#include <cstdint>
#include <vector>

#include "foundation/helpers.h"

namespace LODGEFEED {

// One pick of an inventory posting: the item's position (itemCount: post nothing) and quantity.
struct InventoryPick {
    uint32_t index = 0;
    int32_t quantity = 1;
};
// (r mod 3) + 1 picks, at most itemCount + 1; each pick r mod (itemCount + 1), for every pick
// after the first followed by further such draws until one was not picked before (the last one
// counts), then its quantity (2 when r is odd). None for no items.
std::vector<InventoryPick> DrawInventoryPicks(uint32_t itemCount);

// The language of a randomized check-in once it was chosen to have one: the only installed
// language, one at r mod count, or 0 (no draw) when none is installed.
int32_t DrawLanguage(const std::vector<int32_t>& languages);

// How far ahead of now a random wake-up call falls. A window of N minutes: (r mod (N + 1))
// minutes, unsigned; 0 and -1: (r mod 3) + 1 days, then (r mod 81) minutes.
PLUTIL::FileTime DrawWakeupOffset(int32_t windowMinutes);

}  // namespace LODGEFEED
