// A process whose first foundation call starts an activity sender that is still running when
// the process exits (its host lives to the end). Replies "ok 1" once the sender runs.
#include <chrono>
#include <iostream>
#include <thread>

#include "foundation/activity.h"

int main() {
    static PLUTIL::ActivityDisplay host(-1);
    host.Start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!PLUTIL::ActivityBase::SenderRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::cout << (PLUTIL::ActivityBase::SenderRunning() ? "ok 1" : "ok 0") << std::endl;
    return 0;
}
