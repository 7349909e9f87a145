#include "server/master/operation_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A started worker plus a thread-safe record of what ran, in order.
struct Worker {
    Worker() {
        thread.start([](std::function<void()> body) { return std::thread(std::move(body)); });
    }
    ~Worker() { thread.stop(); }

    void record(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(what);
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    // Waits until `count` entries are recorded; the bound only ends a failing run.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (snapshot().size() >= count) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    QueueingWorkerThread thread;
    std::mutex mutex;
    std::vector<std::string> log;
};

}  // namespace

TEST(OperationQueue, IndependentOperationsRunInOrderAndMayEnqueueMore) {
    Worker w;
    auto input = w.thread.makeInputQueue();
    OperationInputQueue* in = input.get();
    // The worker is already running: A holds it until C is queued, or B could
    // queue D first on a busy machine.
    std::promise<void> allQueued;
    std::shared_future<void> queued = allQueued.get_future().share();
    in->enqueueIndependentOperation([&, queued] {
        queued.wait();
        w.record("A");
    });
    in->enqueueIndependentOperation([&] {
        in->enqueueIndependentOperation([&] { w.record("D"); });
        w.record("B");
    });
    in->enqueueIndependentOperation([&] { w.record("C"); });
    allQueued.set_value();
    ASSERT_TRUE(w.waitFor(4));
    EXPECT_EQ(w.snapshot(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(OperationQueue, TimedOperationWaitsForItsDeadlineAndFiresOnce) {
    Worker w;
    auto input = w.thread.makeInputQueue();
    // One not yet due holds up nothing queued after it; its hour never passes in the test.
    input->enqueueTimedOperation(std::chrono::hours(1), [&] { w.record("held"); });
    input->enqueueIndependentOperation([&] { w.record("now"); });
    ASSERT_TRUE(w.waitFor(1));
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> runs{0};
    std::chrono::steady_clock::time_point ranAt;
    std::weak_ptr<TimedOperation> timed;
    bool retriggeredWhileRunning = true;
    timed = input->enqueueTimedOperation(300ms, [&] {
        ranAt = std::chrono::steady_clock::now();
        ++runs;
        // Fired: a retrigger answers false and does not run it again.
        retriggeredWhileRunning = timed.lock()->retrigger(0ms);
        w.record("timed");
    });
    ASSERT_TRUE(w.waitFor(2));
    EXPECT_EQ(w.snapshot(), (std::vector<std::string>{"now", "timed"}));
    EXPECT_GE(ranAt - start, 300ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(retriggeredWhileRunning);
}

TEST(OperationQueue, RetriggerMovesAnArmedDeadline) {
    Worker w;
    auto input = w.thread.makeInputQueue();
    auto timed = input->enqueueTimedOperation(std::chrono::hours(1), [&] { w.record("timed"); });
    ASSERT_TRUE(timed.lock()->retrigger(0ms));
    ASSERT_TRUE(w.waitFor(1));
}

TEST(OperationQueue, OverflowingDelaySaturatesBelowTheEndOfTheClock) {
    const auto deadline = TimedOperation::deadlineAfter(std::chrono::milliseconds::max());
    EXPECT_EQ(deadline, std::numeric_limits<std::int64_t>::max() - 1000000);
}

TEST(OperationQueue, FutureThatNeverBecomesReadyDoesNotHoldUpLaterOperations) {
    Worker w;
    auto input = w.thread.makeInputQueue();
    std::promise<int> never;
    std::promise<int> later;
    input->enqueueFutureOperation(never.get_future(), std::chrono::milliseconds::max(),
                                  [&](std::future<int>) { w.record("never"); });
    input->enqueueFutureOperation(later.get_future(), std::chrono::milliseconds::max(),
                                  [&](std::future<int> f) { w.record("later " + std::to_string(f.get())); });
    input->enqueueIndependentOperation([&] { w.record("now"); });
    ASSERT_TRUE(w.waitFor(1));
    later.set_value(7);
    ASSERT_TRUE(w.waitFor(2));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(w.snapshot(), (std::vector<std::string>{"now", "later 7"}));
}

TEST(OperationQueue, DestroyingAHandleDropsOnlyItsOwnOperations) {
    QueueingWorkerThread worker;  // not started: operations stay queued
    auto first = worker.makeInputQueue();
    auto second = worker.makeInputQueue();
    std::mutex mutex;
    std::vector<std::string> ran;
    auto record = [&](const char* what) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(what);
    };
    auto empty = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return ran.empty();
    };
    first->enqueueIndependentOperation([&] { record("first"); });
    second->enqueueIndependentOperation([&] { record("second"); });
    first.reset();
    worker.start([](std::function<void()> body) { return std::thread(std::move(body)); });
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    worker.stop();
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
}

TEST(OperationQueue, StopBeforeStartReturnsAndSecondStartChangesNothing) {
    QueueingWorkerThread worker;
    worker.stop();
    int factoryCalls = 0;
    auto factory = [&](std::function<void()> body) {
        ++factoryCalls;
        return std::thread(std::move(body));
    };
    worker.start(factory);
    worker.start(factory);
    EXPECT_EQ(factoryCalls, 1);
    worker.stop();
    worker.start(factory);  // a stopped worker starts again
    EXPECT_EQ(factoryCalls, 2);
}

// An escaped exception is reported and the worker goes on with the next operation.
TEST(OperationQueue, EscapedExceptionIsReportedAndTheWorkerCarriesOn) {
    Worker w;
    std::atomic<int> reported{0};
    w.thread.setExceptionReporter([&](std::exception_ptr) { ++reported; });
    auto input = w.thread.makeInputQueue();
    input->enqueueIndependentOperation([] { throw std::runtime_error("boom"); });
    input->enqueueIndependentOperation(std::function<void()>());  // empty: bad_function_call
    std::future<int> noState;
    input->enqueueFutureOperation(std::move(noState), std::chrono::milliseconds::max(), [](std::future<int>) {});
    input->enqueueIndependentOperation([&] { w.record("after"); });
    ASSERT_TRUE(w.waitFor(1));
    EXPECT_EQ(reported.load(), 3);
}
