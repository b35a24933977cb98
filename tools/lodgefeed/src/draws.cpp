// The random choices of the operations that follow fixed rules.
#include <set>

#include "draws.h"
#include "runstate.h"

namespace LODGEFEED {

std::vector<InventoryPick> DrawInventoryPicks(uint32_t itemCount) {
    std::vector<InventoryPick> picks;
    if (itemCount == 0) return picks;
    const uint32_t span = itemCount + 1;
    // Each pick takes an index not picked before among span: more picks could never end.
    uint32_t count = static_cast<uint32_t>(Draw() % 3 + 1);
    if (count > span) count = span;
    std::set<uint32_t> picked;
    for (uint32_t p = 0; p < count; ++p) {
        InventoryPick pick;
        pick.index = static_cast<uint32_t>(Draw()) % span;
        // After the first pick the first draw is never used: draws follow until one is new.
        if (p > 0) {
            do pick.index = static_cast<uint32_t>(Draw()) % span;
            while (picked.count(pick.index) != 0);
        }
        picked.insert(pick.index);
        pick.quantity = (Draw() & 1) != 0 ? 2 : 1;
        picks.push_back(pick);
    }
    return picks;
}

int32_t DrawLanguage(const std::vector<int32_t>& languages) {
    if (languages.empty()) return 0;
    if (languages.size() == 1) return languages[0];
    return languages[static_cast<std::size_t>(Draw()) % languages.size()];
}

PLUTIL::FileTime DrawWakeupOffset(int32_t windowMinutes) {
    // A window of -1 would make the divisor 0: it is read as no window.
    if (windowMinutes != 0 && windowMinutes != -1) {
        const uint32_t span = static_cast<uint32_t>(windowMinutes) + 1u;
        return static_cast<PLUTIL::FileTime>(static_cast<uint32_t>(Draw()) % span) * PLUTIL::kFileTimeMinute;
    }
    PLUTIL::FileTime offset = static_cast<PLUTIL::FileTime>(Draw() % 3 + 1) * PLUTIL::kFileTimeDay;
    offset += static_cast<PLUTIL::FileTime>(Draw() % 81) * PLUTIL::kFileTimeMinute;
    return offset;
}

}  // namespace LODGEFEED
