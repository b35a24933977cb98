// Colliding room numbers of -create: the arithmetic answer against a table of every number made,
// on ranges small enough to list, and on ranges far too large to list.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "roomnumbers.h"

namespace {

using LODGEFEED::FirstRoomNumberCollision;
using LODGEFEED::RoomParts;

std::string Text(const RoomParts& p) {
    return std::to_string(p.tenant) + "/" + std::to_string(p.floor) + "/" + std::to_string(p.room);
}

// The first number made twice, found by making every number in order.
bool ListedCollision(int32_t tenants, int32_t floors, int32_t lowest, int32_t bound, std::string& pair) {
    std::unordered_map<std::string, RoomParts> made;
    for (int32_t t = 1; t <= tenants; ++t)
        for (int32_t f = 1; f <= floors; ++f)
            for (int32_t r = lowest; r < bound; ++r) {
                const RoomParts parts{t, f, r};
                const auto placed = made.emplace(std::to_string(t) + std::to_string(f) + std::to_string(r), parts);
                if (placed.second) continue;
                pair = Text(placed.first->second) + " " + Text(parts);
                return true;
            }
    return false;
}

TEST(RoomNumberCollision, AgreesWithListingEveryNumber) {
    // Ranges around the places where a part gains a digit, where numbers can run into each other.
    const int32_t tenantCounts[] = {1, 2, 9, 11, 12};
    const int32_t floorCounts[] = {1, 2, 9, 10, 11, 12, 21, 112};
    const int32_t lows[] = {0, 1, 5, 9, 10, 11, 50, 99, 100, 101, 110};
    const int32_t spans[] = {1, 2, 9, 10, 11, 20, 90, 91, 150};
    int collisions = 0;
    for (int32_t tenants : tenantCounts)
        for (int32_t floors : floorCounts)
            for (int32_t lowest : lows)
                for (int32_t span : spans) {
                    const int32_t bound = lowest + span;
                    SCOPED_TRACE(std::to_string(tenants) + " tenants, " + std::to_string(floors) + " floors, rooms " +
                                 std::to_string(lowest) + " to " + std::to_string(bound - 1));
                    std::string listed;
                    const bool expected = ListedCollision(tenants, floors, lowest, bound, listed);
                    RoomParts earlier;
                    RoomParts later;
                    ASSERT_EQ(FirstRoomNumberCollision(tenants, floors, lowest, bound, earlier, later), expected);
                    if (!expected) continue;
                    ++collisions;
                    ASSERT_EQ(Text(earlier) + " " + Text(later), listed);
                }
    // Both answers occur in the table.
    EXPECT_GT(collisions, 100);
}

TEST(RoomNumberCollision, RangesTooLargeToListAreDecidedOnTheirDigits) {
    struct Case {
        int32_t tenants, floors, lowest, bound;
        std::string pair;  // empty: no collision
    };
    const std::vector<Case> cases = {
        {2, 1, 0, 2000000000, ""},
        {1, 2147483647, 0, 1, ""},
        {1, 1, 0, 2147483647, ""},
        {2, 12, 0, 2000000000, "1/1/10 1/11/0"},
        // Floor 10 room 100 would need room 0100; floor 11 room 100 is floor 1 room 1100.
        {3, 2000000000, 100, 2000000000, "1/1/1100 1/11/100"},
        {9, 9, 100, 1000, ""},
        {12, 1, 5, 6, ""},
        {12, 1, 5, 16, "1/1/15 11/1/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.floors) + " floors, rooms to " + std::to_string(c.bound));
        RoomParts earlier;
        RoomParts later;
        const bool found = FirstRoomNumberCollision(c.tenants, c.floors, c.lowest, c.bound, earlier, later);
        EXPECT_EQ(found, !c.pair.empty());
        if (found) EXPECT_EQ(Text(earlier) + " " + Text(later), c.pair);
    }
}

}  // namespace
