// The guarded OpenMP loop: every index once, failures of several threads in one message, the
// skip after a failure, and thread counts above the run-time's own.
#include "processing/utils/guarded_parallel_for.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KORVELT::utils {
namespace {

std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

TEST(GuardedParallelFor, EveryIndexOnceForAnyThreadCount) {
    for (int threads : {0, 1, 3, omp_get_max_threads() + 3}) {
        SCOPED_TRACE(threads);
        std::vector<std::atomic<int>> runs(1000);
        guardedParallelFor(1000, threads, "Residual Computation", [&](std::int64_t i) { ++runs[i]; });
        for (auto& r : runs) ASSERT_EQ(r.load(), 1);
    }
}

TEST(GuardedParallelFor, FailuresOfTwoThreadsJoinInOneMessage) {
    // Both threads reach their first index before either throws.
    std::atomic<int> arrived{0};
    const std::string text = messageOf([&] {
        guardedParallelFor(4, 2, "Residual Computation", [&](std::int64_t i) {
            if (i != 0 && i != 2) return;
            ++arrived;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < 2 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
            throw std::runtime_error("x");
        });
    });
    EXPECT_EQ(text, "Residual Computation: x, x");
}

TEST(GuardedParallelFor, OtherExceptionsAndTheSkipAfterAFailure) {
    std::vector<int> ran;
    const std::string text = messageOf([&] {
        guardedParallelFor(10, 1, "Residual Computation", [&](std::int64_t i) {
            ran.push_back(int(i));
            if (i == 2) throw 42;
        });
    });
    EXPECT_EQ(text, "Residual Computation: Unreconized exception type");
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace KORVELT::utils
