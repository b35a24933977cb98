/*
 * Tests a bounded work queue of strings, capped at 200 entries here, through a subclass that
 * records its push and remove hooks and probes the counting semaphore `signal_`, which tracks
 * `entries_`. A full queue drops its front entry on `PushBack` or `PushFront`. `Pop` waits up to
 * its timeout on the semaphore and returns the given default when nothing comes. `Clear` empties
 * the queue front first. Across concurrent producers and one consumer, each entry is removed once
 * and in its producer's order.
 */
#include "foundation/workstack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Watches the hooks and looks at the queue's state.
class WatchedStack : public PLUTIL::WorkStack<std::string> {
public:
    // `pushed` is filled by `OnPush` under `pushLock_` and `removed` by `OnRemove` under the
    // queue's mutex; the tests read both only after their threads are joined.
    std::vector<std::string> pushed, removed;

    // Copies `entries_` front to back without taking the queue's mutex, so call it only while no
    // other thread uses the queue.
    std::vector<std::string> Entries() const { return {entries_.begin(), entries_.end()}; }
    // True when the semaphore is at its maximum (a release is refused).
    bool SignalFull() {
        // Probes by releasing one count; if that succeeds, the count is taken back so the state is
        // unchanged.
        if (!PLATFORM::ReleaseSemaphore(signal_.Handle(), 1)) return true;
        PLATFORM::WaitForSingleObject(signal_.Handle(), 0);
        return false;
    }
    bool SignalEmpty() {
        // Probes by taking one count without waiting; a taken count is given back at once.
        if (PLATFORM::WaitForSingleObject(signal_.Handle(), 0) != PLATFORM::WAIT_OBJECT_0) return true;
        PLATFORM::ReleaseSemaphore(signal_.Handle(), 1);
        return false;
    }
    // Adds a count with no entry behind it, so the next `Pop` is signalled but finds the queue
    // empty.
    void RunCountAhead() { PLATFORM::ReleaseSemaphore(signal_.Handle(), 1); }

protected:
    // Producers push from several threads, so the vector gets its own mutex.
    void OnPush(const std::string& e) override {
        std::lock_guard<std::mutex> l(pushLock_);
        pushed.push_back(e);
    }
    void OnRemove(const std::string& e) override { removed.push_back(e); }   // under the queue's mutex

private:
    std::mutex pushLock_;
};

std::string N(int i) { return "entry " + std::to_string(i); }

}  // namespace

// 201 pushes into 200 places drop entry 1 only, yet `OnPush` runs for all 201, and the count stays
// at its maximum.
TEST(WorkStack, FullQueueDropsTheOldestOnPushBack) {
    WatchedStack q;
    for (int i = 1; i <= 201; ++i) q.PushBack(N(i));
    std::vector<std::string> expected;
    for (int i = 2; i <= 201; ++i) expected.push_back(N(i));
    EXPECT_EQ(q.Entries(), expected);
    EXPECT_EQ(q.removed, std::vector<std::string>{N(1)});
    EXPECT_EQ(q.pushed.size(), 201u);
    EXPECT_TRUE(q.SignalFull());

    // The 200 entries come out front to back; the 201st `Pop` finds no count and returns the
    // default.
    for (int i = 2; i <= 201; ++i) EXPECT_EQ(q.Pop(0, "none"), N(i));
    EXPECT_EQ(q.Pop(0, "none"), "none");
    EXPECT_TRUE(q.SignalEmpty());
}

TEST(WorkStack, PushFrontIntoAFullQueueDropsTheFront) {
    WatchedStack q;
    for (int i = 1; i <= 200; ++i) q.PushBack(N(i));
    EXPECT_TRUE(q.removed.empty());
    // The queue is full, so entry 1 goes from the front before "urgent" takes its place.
    q.PushFront("urgent");
    EXPECT_EQ(q.removed, std::vector<std::string>{N(1)});
    EXPECT_EQ(q.Entries().size(), 200u);
    EXPECT_EQ(q.Pop(0, ""), "urgent");
    EXPECT_EQ(q.Pop(0, ""), N(2));

    WatchedStack small;
    small.PushBack("b");
    small.PushFront("a");
    EXPECT_TRUE(small.removed.empty());
    EXPECT_EQ(small.Pop(0, ""), "a");
    EXPECT_EQ(small.Pop(0, ""), "b");
}

TEST(WorkStack, PopWaitsForItsTimeOutOrAnEntry) {
    WatchedStack q;
    auto start = Clock::now();
    EXPECT_EQ(q.Pop(50, "default"), "default");
    // 45 rather than 50 leaves room for timer slack.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 45);

    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        q.PushBack("late");
    });
    // The producer pushes after 100 ms, long before the 10 s timeout, so `Pop` returns "late".
    EXPECT_EQ(q.Pop(10000, "default"), "late");
    producer.join();
}

TEST(WorkStack, ClearRemovesFrontFirstAndTakesTheCounts) {
    WatchedStack q;
    for (int i = 1; i <= 5; ++i) q.PushBack(N(i));
    // `Clear` returns 0 here and reports the five entries in push order through `OnRemove`.
    EXPECT_EQ(q.Clear(), 0);
    EXPECT_EQ(q.removed, (std::vector<std::string>{N(1), N(2), N(3), N(4), N(5)}));
    EXPECT_TRUE(q.Entries().empty());
    EXPECT_TRUE(q.SignalEmpty());
    EXPECT_EQ(q.Pop(0, "none"), "none");
}

TEST(WorkStack, CountAheadOfTheEntriesGivesTheDefault) {
    WatchedStack q;
    q.RunCountAhead();
    EXPECT_EQ(q.Pop(0, "default"), "default");
    EXPECT_TRUE(q.Entries().empty());
    EXPECT_TRUE(q.removed.empty());
}

TEST(WorkStack, ConcurrentProducersLoseNothingButTheDroppedAndKeepTheirOrder) {
    WatchedStack q;
    constexpr int kProducers = 4, kEach = 2000;
    std::vector<std::string> popped;
    std::thread consumer([&] {
        for (;;) {
            // An empty string means the 2 s timeout passed with nothing to pop.
            std::string e = q.Pop(2000, "");
            if (e.empty() || e == "stop") break;
            popped.push_back(e);
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&q, p] {
            for (int i = 0; i < kEach; ++i) q.PushBack(std::to_string(p) + ":" + std::to_string(i));
        });
    for (auto& t : producers) t.join();
    q.PushBack("stop");
    consumer.join();

    std::vector<std::string> left = q.Entries();
    // Every entry left the queue exactly once (popped or dropped) or is still in it.
    std::map<std::string, int> seen;
    // `removed` holds both popped and dropped entries, since `OnRemove` runs for each.
    for (const auto& e : q.removed) ++seen[e];
    for (const auto& e : left) ++seen[e];
    seen.erase("stop");
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProducers * kEach));
    for (const auto& [e, n] : seen) EXPECT_EQ(n, 1) << e;
    EXPECT_LE(left.size(), 200u);
    // Removal follows each producer's push order.
    std::map<int, int> last;
    for (const auto& e : q.removed) {
        if (e == "stop") continue;
        // Entries read "p:i", for example "3:17" gives producer 3, index 17.
        int p = std::stoi(e.substr(0, e.find(':'))), i = std::stoi(e.substr(e.find(':') + 1));
        auto it = last.find(p);
        if (it != last.end()) {
            EXPECT_GT(i, it->second) << e;
        }
        last[p] = i;
    }
    EXPECT_FALSE(popped.empty());
}
