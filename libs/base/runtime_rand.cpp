/*
 * Advances one atomic state by compare-and-swap, so concurrent callers each take a separate step.
 */
#include "libs/base/runtime_rand.h"

#include <atomic>

namespace ov {

namespace {

std::atomic<std::uint32_t> runtimeRandState{1};

}  // namespace

int runtimeRand() {
    std::uint32_t current = runtimeRandState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = current * 214013u + 2531011u;
    } while (!runtimeRandState.compare_exchange_weak(current, next, std::memory_order_relaxed));
    // From state 1 the first step gives 2745024, and 2745024 >> 16 is 41.
    return static_cast<int>((next >> 16) & 0x7fffu);
}

void seedRuntimeRand(std::uint32_t seed) { runtimeRandState.store(seed, std::memory_order_relaxed); }

}  // namespace ov
