// The owner of the foundation's process-wide objects.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "globals_internal.h"

namespace PLUTIL {
namespace detail {

namespace {

// The C random generator is seeded once, before the program's entry, with the time in seconds.
const bool g_randomSeeded = [] {
    std::srand(static_cast<unsigned>(static_cast<uint32_t>(std::time(nullptr))));
    return true;
}();

// 0 not built yet, 1 alive, 2 destroyed. Trivially destructible, so it stays readable to the end.
std::atomic<int> g_state{0};

}  // namespace

FoundationGlobals::FoundationGlobals() {
    // Every object the log thread uses exists now.
    logs.Start();
    g_state.store(1);
}

FoundationGlobals::~FoundationGlobals() {
    // The log thread goes first, after writing and pushing every queued line; only then do the
    // queue, the locks and the sockets it uses go.
    logs.Shutdown();
    g_state.store(2);
}

FoundationGlobals* Globals() {
    if (g_state.load() == 2) return nullptr;
    static FoundationGlobals globals;
    return g_state.load() == 2 ? nullptr : &globals;
}

}  // namespace detail
}  // namespace PLUTIL
