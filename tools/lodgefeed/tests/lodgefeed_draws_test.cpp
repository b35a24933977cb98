// The random choices of lodgefeed with a seeded generator: each draw is used as its rule says,
// in its order, and the choices that could divide by zero or never end do neither.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "dbaccess/isiitems.h"
#include "draws.h"
#include "lodgefeed.h"
#include "runstate.h"
#include "testsupport/hotel_testbed.h"

namespace {

using LODGEFEED::InventoryPick;
using TESTSUPPORT::HotelTestbed;

using PLUTIL::kFileTimeDay;
using PLUTIL::kFileTimeMinute;

// The draws a seed gives, in order.
class Replay {
public:
    // Records `count` draws of the seeded generator, then seeds it again with the same seed, so
    // the code under test draws the same sequence from its first draw on; next() hands the draws
    // out in the same order.
    explicit Replay(unsigned seed, std::size_t count = 400) {
        std::srand(seed);
        for (std::size_t i = 0; i < count; ++i) draws_.push_back(std::rand());
        std::srand(seed);
    }
    // at() throws std::out_of_range once more draws are asked for than were recorded, instead of
    // reading past them.
    int next() { return draws_.at(at_++); }
    std::size_t used() const { return at_; }
    // The next draw of the generator is the one after the used draws.
    bool generatorFollows() const { return std::rand() == draws_.at(at_); }

private:
    std::vector<int> draws_;
    std::size_t at_ = 0;
};

// Repeats the pick rule by hand: span counts items + 1 indexes, the last one past the item list.
// The count of 1 to 3 is cut to span, so with items = 1 (span 2) a draw giving 3 picks becomes 2.
std::vector<InventoryPick> ExpectedPicks(Replay& r, uint32_t items) {
    const uint32_t span = items + 1;
    uint32_t count = static_cast<uint32_t>(r.next() % 3 + 1);
    if (count > span) count = span;
    std::vector<InventoryPick> picks;
    std::set<uint32_t> seen;
    for (uint32_t p = 0; p < count; ++p) {
        InventoryPick pick;
        // This first draw decides the index only for the first pick; later picks throw it away.
        pick.index = static_cast<uint32_t>(r.next()) % span;
        // A later pick always draws again, also when its first draw is new.
        if (p > 0) {
            // Draws until an unseen index comes up. This ends because count never exceeds span, so
            // an unused index is always left.
            do pick.index = static_cast<uint32_t>(r.next()) % span;
            while (seen.count(pick.index));
        }
        seen.insert(pick.index);
        // An odd draw gives quantity 2, an even one 1.
        pick.quantity = r.next() % 2 != 0 ? 2 : 1;
        picks.push_back(pick);
    }
    return picks;
}

TEST(LodgefeedDraws, InventoryPicksAreDistinctAndEndAlsoWithOneItem) {
    // items = 1 is the case where the cap on the count takes effect.
    for (uint32_t items : {1u, 2u, 3u, 7u}) {
        std::set<std::size_t> counts;
        for (unsigned seed = 1; seed <= 60; ++seed) {
            SCOPED_TRACE("items " + std::to_string(items) + " seed " + std::to_string(seed));
            Replay replay(seed);
            const std::vector<InventoryPick> expected = ExpectedPicks(replay, items);
            // Draws from the generator that Replay has just seeded again, so it sees the same
            // draws as ExpectedPicks.
            const std::vector<InventoryPick> picks = LODGEFEED::DrawInventoryPicks(items);
            ASSERT_EQ(picks.size(), expected.size());
            std::set<uint32_t> indexes;
            for (std::size_t i = 0; i < picks.size(); ++i) {
                EXPECT_EQ(picks[i].index, expected[i].index);
                EXPECT_EQ(picks[i].quantity, expected[i].quantity);
                // An index may equal items: span includes the index past the list.
                EXPECT_LE(picks[i].index, items);
                indexes.insert(picks[i].index);
            }
            EXPECT_EQ(indexes.size(), picks.size());
            // Fails if DrawInventoryPicks took more or fewer draws than the rule uses.
            EXPECT_TRUE(replay.generatorFollows());
            counts.insert(picks.size());
        }
        // One item leaves two indexes: a third pick is never asked for.
        EXPECT_EQ(*counts.rbegin(), items == 1 ? 2u : 3u);
    }
    // Seeds with 1 and records the first draw, then seeds again; if no draw was made, the next
    // rand() still returns that first value.
    std::srand(1);
    const int first = std::rand();
    std::srand(1);
    EXPECT_TRUE(LODGEFEED::DrawInventoryPicks(0).empty());
    EXPECT_EQ(std::rand(), first) << "no items: no draw";
}

TEST(LodgefeedDraws, LanguageOfARandomCheckIn) {
    struct Case {
        std::vector<int32_t> languages;
        bool draws;
    };
    // An empty list and a one-language list need no draw: the empty one gives 0, the single one
    // gives its language. Longer lists take one draw modulo their size.
    const std::vector<Case> cases = {{{}, false}, {{201}, false}, {{101, 102}, true}, {{101, 102, 201}, true}};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            Replay replay(seed);
            int32_t expected = 0;
            if (c.languages.size() == 1) expected = c.languages[0];
            if (c.draws) expected = c.languages[static_cast<std::size_t>(replay.next()) % c.languages.size()];
            EXPECT_EQ(LODGEFEED::DrawLanguage(c.languages), expected) << c.languages.size();
            EXPECT_TRUE(replay.generatorFollows()) << c.languages.size();
        }
    }
}

TEST(LodgefeedDraws, WakeupOffsetWithinItsWindow) {
    // -1 and 0 take the day branch: two draws, 1 to 3 days plus 0 to 80 minutes. 1 and 30 give 0
    // to window minutes (30 gives span 31). -2 falls to the other branch, where its cast to
    // uint32_t gives span 4294967295.
    for (int32_t window : {-1, 0, 1, 30, -2}) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            SCOPED_TRACE("window " + std::to_string(window) + " seed " + std::to_string(seed));
            Replay replay(seed);
            PLUTIL::FileTime expected = 0;
            if (window == 0 || window == -1) {
                expected = static_cast<PLUTIL::FileTime>(replay.next() % 3 + 1) * kFileTimeDay;
                expected += static_cast<PLUTIL::FileTime>(replay.next() % 81) * kFileTimeMinute;
            } else {
                const uint32_t span = static_cast<uint32_t>(window) + 1u;
                expected = static_cast<PLUTIL::FileTime>(static_cast<uint32_t>(replay.next()) % span) * kFileTimeMinute;
            }
            const PLUTIL::FileTime offset = LODGEFEED::DrawWakeupOffset(window);
            EXPECT_EQ(offset, expected);
            EXPECT_TRUE(replay.generatorFollows());
            if (window > 0) {
                EXPECT_LE(offset, static_cast<PLUTIL::FileTime>(window) * kFileTimeMinute);
            }
            // The day branch runs from one day up to 3 days and 80 minutes.
            if (window <= 0 && window >= -1) {
                EXPECT_GE(offset, kFileTimeDay);
                EXPECT_LE(offset, 3 * kFileTimeDay + 80 * kFileTimeMinute);
            }
        }
    }
}

// The postings of one room on the test bed: what the draws pick is stored and printed.
TEST(LodgefeedDraws, PostRoomInventoryStoresAndPrintsThePicks) {
    // One category holding two items, 100 and 101.
    HotelTestbed bed;
    bed.insert("isi-category", R"({"_id": "10", "description": "Minibar", "tenantid": ""})");
    const std::vector<std::string> items = {"100", "101"};
    for (const std::string& item : items)
        bed.insert("isi-item", R"({"_id": ")" + item +
                                   R"(", "description": "Soda", "categoryid": "10", "price": "3.00", "tenantid": ""})");
    // Clears the state an earlier run left in this process, so this test starts fresh.
    LODGEFEED::ResetRunState();
    // The first connection of the process is made before the seed: making it may draw.
    ASSERT_EQ(DBACCESS::ListISIItems("isi-item").size(), items.size());
    for (unsigned seed : {3u, 11u, 29u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Clears the posts of the seed before, so stored holds this seed's postings only.
        bed.removeAll("isi-post");
        Replay replay(seed);
        // With two items, index 2 is the index past the list: that pick posts nothing and prints
        // no line, so it is skipped here.
        const std::vector<InventoryPick> picks = ExpectedPicks(replay, 2);
        std::string lines;
        std::multiset<std::string> expected;
        for (const InventoryPick& p : picks) {
            if (p.index == 2) continue;
            // One printed line per posted pick, in the order of the picks.
            lines += "Posting " + std::to_string(p.quantity) + " items for room 1202 as Ada Lind\n";
            expected.insert(items[p.index] + "/" + std::to_string(p.quantity));
        }
        testing::internal::CaptureStdout();
        LODGEFEED::PostRoomInventory("1202", "Ada Lind");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);
        // Both sides are multisets, so the check does not depend on the order in which the posts
        // are stored.
        std::multiset<std::string> stored;
        for (const auto& post : bed.stored("isi-post")) {
            EXPECT_EQ(HotelTestbed::fieldText(post, "room"), "1202");
            EXPECT_EQ(HotelTestbed::fieldText(post, "reporterid"), "Ada Lind");
            stored.insert(HotelTestbed::fieldText(post, "itemid") + "/" + HotelTestbed::fieldText(post, "count"));
        }
        EXPECT_EQ(stored, expected);
    }
}

}  // namespace
