// The PMS interface type table.
#include <gtest/gtest.h>

#include <map>

#include "dbaccess/pmslist.h"

namespace {

using DBACCESS::PMSList;

// Tests of the built-in PMS interface type table: entries are keyed by type id, each entry repeats
// its key, and ProtocolOf maps an id to its protocol number. It gives 0 for ids it does not serve,
// such as 100, 191, 0 and negatives.
TEST(PMSListTest, HoldsEightyEightTypesInOrder) {
    PMSList list;
    ASSERT_EQ(list.entries.size(), 88u);
    EXPECT_EQ(list.entries.begin()->first, 101);
    EXPECT_EQ(list.entries.rbegin()->first, 190);
    for (const auto& e : list.entries) EXPECT_EQ(e.first, e.second.typeId);
    EXPECT_EQ(list.entries.at(118).name, "Pelmora");
    EXPECT_EQ(list.entries.at(189).name, "Shiji Hotel IFC UPS (guest-based)");
}

TEST(PMSListTest, ProtocolsOfTypes) {
    const struct {
        int32_t id;
        int32_t protocol;
    } cases[] = {{146, 17}, {187, 17}, {189, 17}, {190, 49}, {188, 49}, {169, 30}, {179, 30}, {174, 32},
                 {180, 36}, {182, 40}, {185, 45}, {105, 1},   {101, 18}, {162, 0},  {164, 0},  {100, 0},
                 {191, 0},  {0, 0},    {-146, 0}};
    PMSList list;
    for (const auto& c : cases) EXPECT_EQ(list.ProtocolOf(c.id), c.protocol) << c.id;
}

TEST(PMSListTest, HowManyTypesEachProtocolServes) {
    std::map<int32_t, int> count;
    for (const auto& e : PMSList().entries) ++count[e.second.protocol];
    const std::map<int32_t, int> shared = {{7, 31}, {18, 9}, {12, 4}, {27, 4}, {17, 3}, {5, 2}, {30, 2}, {49, 2}};
    for (const auto& c : count) {
        auto it = shared.find(c.first);
        EXPECT_EQ(c.second, it == shared.end() ? 1 : it->second) << "protocol " << c.first;
    }
    // The eight shared protocols cover 31+9+4+4+3+2+2+2 = 57 types; each of the other 31 of the 88
    // has its own protocol, so 8 + 31 = 39.
    EXPECT_EQ(count.size(), 39u);
}

}  // namespace
