#pragma once
// Two runs at once, each on a thread of its own (and so on a database connection of its own),
// started together.
#include <atomic>
#include <functional>
#include <thread>

namespace TESTSUPPORT {

inline void AtOnce(const std::function<void()>& first, const std::function<void()>& second) {
    std::atomic<int> ready{0};
    const auto start = [&ready](const std::function<void()>& run) {
        return std::thread([&ready, run] {
            ++ready;
            while (ready.load() < 2) std::this_thread::yield();
            run();
        });
    };
    std::thread a = start(first);
    std::thread b = start(second);
    a.join();
    b.join();
}

}  // namespace TESTSUPPORT
