// The engine's pseudo-random generator: the classic linear congruential
// generator with the range 0 to 32767, seeded from the clock until the
// engine seeds it.
#include "platform/win32.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<std::uint32_t> RandState{static_cast<std::uint32_t>(std::time(nullptr))};

} // namespace

int EngineRand() {
    std::uint32_t state = RandState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!RandState.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

void EngineSrand(unsigned seed) {
    RandState.store(seed, std::memory_order_relaxed);
}
