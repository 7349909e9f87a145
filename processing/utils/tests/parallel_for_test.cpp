/*
 * Checks the parallel loop's contract: each item runs exactly once, task numbers stay below a
 * limit, and a failure in a worker reaches the caller with its type. The callbacks get an item
 * index and a task index, and the tests record both to judge the run after the call returns.
 */
#include "processing/utils/parallel_for.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "processing/utils/thread_count.h"

namespace {

using KORVELT::utils::parallelFor;
using KORVELT::utils::ThreadCount;

TEST(ParallelFor, EveryItemLandsAtItsIndexOnceWithinTheTaskCount) {
    struct Case {
        unsigned threads;
        std::size_t n, chunk;
        std::size_t maxTasks;
    };
    // The last number is the limit on tasks: 10 items in chunks of 4 make 3 chunks, so 8 threads
    // still give at most 3 tasks. No items and a chunk size of 0 are both accepted.
    for (const Case& c : {Case{1, 17, 1, 1}, Case{3, 100, 7, 3}, Case{8, 50, 1, 8}, Case{8, 10, 4, 3},
                          Case{8, 0, 1, 1}, Case{3, 5, 0, 3}}) {
        // Counters rather than flags, so an item that runs twice shows as 2.
        std::vector<std::atomic<int>> hits(c.n);
        std::vector<std::size_t> result(c.n, 0);
        std::mutex mutex;
        std::set<std::size_t> tasks;
        parallelFor(c.n, c.chunk, ThreadCount(c.threads, 0), "test", [&](std::size_t item, std::size_t task) {
            hits[item].fetch_add(1);
            // Written without the lock because each index belongs to a single item; the shared set
            // below does need it.
            result[item] = item * item;
            std::lock_guard lock(mutex);
            tasks.insert(task);
        });
        for (std::size_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(hits[i].load(), 1) << c.threads << " " << i;
            EXPECT_EQ(result[i], i * i);
        }
        for (std::size_t task : tasks) EXPECT_LT(task, c.maxTasks) << c.threads << " tasks, n " << c.n;
    }
}

TEST(ParallelFor, FirstFailureInTaskOrderIsRethrownAfterAllTasksEnded) {
    std::atomic<bool> slowTaskEnded{false};
    std::atomic<int> arrived{0};
    try {
        // Every task holds its first item until all three have one, so each runs exactly one.
        parallelFor(3, 1, ThreadCount(3, 0), "fail", [&](std::size_t, std::size_t task) {
            arrived.fetch_add(1);
            // The deadline keeps the test from hanging if fewer than three tasks ever start.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (arrived.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            // Task 0 throws about 50 ms after task 1, so getting "task 0" shows that task order
            // decides, not time. Task 2 finishes last, and its flag shows that the call waited for
            // it.
            if (task == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                throw std::runtime_error("task 0");
            }
            if (task == 1) throw std::logic_error("task 1");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            slowTaskEnded = true;
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task 0");
    }
    EXPECT_TRUE(slowTaskEnded.load());
}

TEST(ParallelFor, CancellationKeepsItsType) {
    try {
        parallelFor(4, 1, ThreadCount(2, -5), "cancel",
                    [](std::size_t item, std::size_t) {
                        if (item == 2) throw base::OperationCanceledException();
                    });
        FAIL() << "no exception";
    } catch (const base::OperationCanceledException& e) {
        EXPECT_STREQ(e.what(), "Operation canceled");
    }
}

}  // namespace
