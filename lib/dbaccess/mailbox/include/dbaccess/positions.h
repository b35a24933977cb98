#pragma once
// Position-keyed lists of sub-records (addresses, templates, items, code tables): each entry is
// kept in an ordered map under its "pos" value, and new entries take the lowest free position.
#include <cstdint>
#include <map>
#include <utility>

namespace DBACCESS {

// The position a new entry takes: walk the keys in ascending order with a counter from 0; while
// the key is not greater than the counter, advance the counter. For keys 0, 1, 2 this is 3; for
// 0 and 2 it is 1; for 1 and 2 it is 0.
template <class Map>
int32_t LowestFreePosition(const Map& entries) {
    int32_t counter = 0;
    for (const auto& entry : entries) {
        if (entry.first > counter) break;
        ++counter;
    }
    return counter;
}

// Stores a copy of the entry at the lowest free position. The copy's "pos" (a ValueVar<int32_t>
// member named pos) is set to that position unless it is read-only (loaded from a stored
// document), in which case the copy keeps its own position. A position that is already taken
// keeps its entry. False when the list is full or the position is not below the capacity.
template <class Entry>
bool AddAtFreePosition(std::map<int32_t, Entry>& entries, uint32_t capacity, const Entry& entry) {
    if (entries.size() >= capacity) return false;
    const int32_t position = LowestFreePosition(entries);
    if (position < 0 || static_cast<uint32_t>(position) >= capacity) return false;
    Entry copy(entry);
    copy.pos.Set(position, true);
    const int32_t key = copy.pos.value;
    entries.emplace(key, std::move(copy));
    return true;
}

}  // namespace DBACCESS
