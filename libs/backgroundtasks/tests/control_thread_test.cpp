/*
 * Exercises the control thread with a real worker, and the scoped controller list without one.
 * Tests of ordering and removal first park the worker inside a gate controller, fill the queue
 * while nothing can be taken from it, then open the gate and compare the labels recorded on the
 * worker. Other tests use promises to learn that a controller has entered its run before they stop
 * or destroy the thread. Some of them depend on real time, and one takes at least six seconds.
 */
#include "libs/backgroundtasks/control_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "libs/backgroundtasks/scoped_controller_list.h"
#include "libs/backgroundtasks/tests/test_controllers.h"
#include "libs/base/thread_name.h"

namespace ov::backgroundtasks {
namespace {

using namespace std::chrono_literals;
using test::OtherWork;
using test::Work;

// Holds the worker in its run until released, so that what is queued meanwhile runs in a known order.
// The controller holds its own references to both states: a test may end, and its gate go, while
// the worker is still on its way out of the wait.
class Gate {
public:
    // The controller can run only once, because a second set_value on the same promise throws.
    std::shared_ptr<Work> controller() {
        return std::make_shared<Work>([entered = entered, opened = opened](Work&) {
            entered->set_value();
            opened.wait();
        });
    }
    // A failed ASSERT returns from this helper only; the calling test goes on.
    void waitUntilEntered() { ASSERT_EQ(enteredFuture.wait_for(10s), std::future_status::ready); }
    void open() { release.set_value(); }

private:
    std::shared_ptr<std::promise<void>> entered = std::make_shared<std::promise<void>>();
    std::future<void> enteredFuture = entered->get_future();
    // A gate destroyed unopened also ends the wait: the dying promise stores a broken-promise
    // error, which makes the shared future ready.
    std::promise<void> release;
    std::shared_future<void> opened = release.get_future().share();
};

// Records the order in which labelled controllers run; the last one signals the end.
class Order {
public:
    // Labels are written on the worker and read on the test thread, hence the mutex.
    std::shared_ptr<Work> make(const std::string& label) {
        return std::make_shared<Work>([this, label](Work&) {
            std::lock_guard lock(mutex);
            labels.push_back(label);
        });
    }
    // Queue this last and once per Order: waitForAll returns when it runs, so labels of
    // controllers behind it could be missed.
    std::shared_ptr<Work> finish() {
        return std::make_shared<Work>([this](Work&) { done.set_value(); });
    }
    std::vector<std::string> waitForAll() {
        // A timeout is recorded as a failure, but the labels gathered so far are still returned,
        // so the caller's comparison shows how far the worker came.
        EXPECT_EQ(doneFuture.wait_for(10s), std::future_status::ready);
        std::lock_guard lock(mutex);
        return labels;
    }

private:
    std::mutex mutex;
    std::vector<std::string> labels;
    std::promise<void> done;
    std::future<void> doneFuture = done.get_future();
};

using Labels = std::vector<std::string>;

// Polls about every millisecond and gives up quietly after 10000 rounds, at least ten seconds; the
// caller's next expectation has to reveal a timeout.
void waitUntilIdle(const ControlThread& thread) {
    for (int i = 0; i < 10000 && thread.isControllerRunning(); ++i) std::this_thread::sleep_for(1ms);
}

// Once all six are queued, the list reads finish, L2, L1, C, B, A from front to back. Taking from
// the back gives A, B, C although L1 was queued before C, then L1 and L2.
TEST(ControlThread, NormalBeforeLowFirstInFirstOutWithinEach) {
    ControlThread thread("order");
    Gate gate;
    Order order;
    thread.enqueueController(gate.controller());
    gate.waitUntilEntered();
    thread.enqueueController(order.make("A"));
    thread.enqueueController(order.make("B"));
    thread.enqueueLowPriorityController(order.make("L1"));
    thread.enqueueController(order.make("C"));
    thread.enqueueLowPriorityController(order.make("L2"));
    thread.enqueueLowPriorityController(order.finish());
    gate.open();
    EXPECT_EQ(order.waitForAll(), (Labels{"A", "B", "C", "L1", "L2"}));
}

// Covers the boundary between the two classes when no normal entry is left. With only L queued, N
// must go behind it; the finishing controller then goes to the front, so the list reads finish, L,
// N and N runs first.
TEST(ControlThread, NormalEntryAfterTheLastWasTakenStillGoesFirst) {
    ControlThread thread("order");
    Gate first, second;
    Order order;
    thread.enqueueController(first.controller());
    first.waitUntilEntered();
    thread.enqueueLowPriorityController(order.make("L"));
    thread.enqueueController(second.controller());
    first.open();
    second.waitUntilEntered();  // the last normal entry is taken; L still waits
    thread.enqueueController(order.make("N"));
    thread.enqueueLowPriorityController(order.finish());
    second.open();
    EXPECT_EQ(order.waitForAll(), (Labels{"N", "L"}));
}

// C is the normal entry next to the low-priority ones, so removing it moves the boundary at which
// normal entries are inserted. The list goes from L, C, B, A to L, B, A, and D must then land
// between L and B.
TEST(ControlThread, RemovingTheNewestNormalEntryKeepsTheOrder) {
    ControlThread thread("order");
    Gate gate;
    Order order;
    thread.enqueueController(gate.controller());
    gate.waitUntilEntered();
    thread.enqueueController(order.make("A"));
    thread.enqueueController(order.make("B"));
    auto c = order.make("C");
    thread.enqueueController(c);
    thread.enqueueLowPriorityController(order.make("L"));
    EXPECT_TRUE(thread.stopControllers([&](std::shared_ptr<Controller> x) { return x == c; }));
    thread.enqueueController(order.make("D"));
    thread.enqueueLowPriorityController(order.finish());
    gate.open();
    EXPECT_EQ(order.waitForAll(), (Labels{"A", "B", "D", "L"}));
}

TEST(ControlThread, InterruptedQueuedControllersAreDroppedSilently) {
    ControlThread thread("order");
    Gate gate;
    Order order;
    std::atomic<int> notified{0};
    thread.willExecute.connect([&](Controller&) { ++notified; });
    thread.didExecute.connect([&](Controller&) { ++notified; });
    thread.enqueueController(gate.controller());
    gate.waitUntilEntered();
    auto skipped = order.make("skipped");
    thread.enqueueController(order.make("A"));
    thread.enqueueController(skipped);
    thread.enqueueController(order.make("B"));
    thread.enqueueController(order.finish());
    // The controller stays in the queue with its interrupted flag set; it is the worker that
    // passes over it, without running it or emitting its signals.
    skipped->interrupt();
    gate.open();
    EXPECT_EQ(order.waitForAll(), (Labels{"A", "B"}));
    EXPECT_EQ(skipped->runs, 0);
    // The finishing controller completes the promise inside its run, before its didExecute is
    // emitted. Without this wait the count could still be 7 instead of 8.
    waitUntilIdle(thread);
    EXPECT_EQ(notified, 2 * 4);  // gate, A, B and the finishing controller
}

// Queries by type cover the queue and the running controller, but the element type, shared_ptr to
// Controller, stands for everything queued and leaves the running one out.
TEST(ControlThread, QueriesAndRemovalByType) {
    ControlThread thread("queries");
    Gate gate;
    auto running = gate.controller();
    thread.enqueueController(running);
    gate.waitUntilEntered();
    EXPECT_EQ(thread.getRunningController(), running);
    auto a = std::make_shared<OtherWork>(), b = std::make_shared<OtherWork>();
    auto w = std::make_shared<Work>();
    thread.enqueueController(a);
    thread.enqueueLowPriorityController(w);
    thread.enqueueController(b);

    using List = std::list<std::shared_ptr<Controller>>;
    // w was queued before b yet comes last, because the list follows execution order and w has low
    // priority.
    EXPECT_EQ(thread.getControllers(typeid(std::shared_ptr<Controller>)), (List{a, b, w}));
    EXPECT_EQ(thread.getControllers(typeid(OtherWork)), (List{a, b}));
    EXPECT_EQ(thread.getControllers(typeid(Work)), (List{w, running}));
    // No OtherWork is executing here; a queued match is enough for a true answer.
    EXPECT_TRUE(thread.isControllerRunning(typeid(OtherWork)));
    EXPECT_TRUE(thread.isControllerRunning());
    // Only the exact dynamic class matches, so the base class finds neither Work nor OtherWork.
    EXPECT_FALSE(thread.isControllerRunning(typeid(Controller)));

    // The element type stops nothing running; queued-only removal by it takes everything queued.
    EXPECT_FALSE(thread.stopControllers(typeid(std::shared_ptr<Controller>), StopControllers::QueuedAndRunning));
    // The true result also shows that the refused call before it left a and b in the queue.
    EXPECT_TRUE(thread.stopControllers(typeid(OtherWork), StopControllers::QueuedOnly));
    EXPECT_EQ(thread.getControllers(typeid(std::shared_ptr<Controller>)), (List{w}));
    EXPECT_FALSE(running->isInterrupted());
    // One call acts on both places: w leaves the queue and the running gate controller gets its
    // interrupted flag.
    EXPECT_TRUE(thread.stopControllers(typeid(Work), StopControllers::QueuedAndRunning));
    EXPECT_TRUE(running->isInterrupted());
    EXPECT_FALSE(a->isInterrupted());  // removed controllers are only released
    EXPECT_TRUE(thread.getControllers(typeid(std::shared_ptr<Controller>)).empty());
    gate.open();
}

TEST(ControlThread, StopAllReturnsAtOnceAndTheRunningOneNotices) {
    ControlThread thread("stop");
    std::promise<void> entered, left;
    auto spinning = std::make_shared<Work>([&](Work& self) {
        entered.set_value();
        while (!self.isInterrupted()) std::this_thread::sleep_for(1ms);
        left.set_value();
    });
    auto queued = std::make_shared<Work>();
    thread.enqueueController(spinning);
    // The controller must be running before the stop. Were it still queued, it would be removed
    // unrun and left would never be set.
    entered.get_future().wait();
    thread.enqueueController(queued);
    thread.stopAllControllers();
    EXPECT_EQ(left.get_future().wait_for(10s), std::future_status::ready);
    // Shutdown waits for the worker to end, so the checks below see its final state.
    thread.shutdown();
    EXPECT_EQ(queued->runs, 0);
    EXPECT_FALSE(thread.isControllerRunning());
}

TEST(ControlThread, FailuresAreReportedAndTheWorkerGoesOn) {
    ControlThread thread("failures");
    std::mutex mutex;
    std::vector<std::pair<std::string, std::shared_ptr<Controller>>> failures;
    thread.executionFailed.connect([&](std::exception_ptr e, std::shared_ptr<Controller> c) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::lock_guard lock(mutex);
            // Storing the pointer keeps the failed controller alive for the comparison below.
            failures.emplace_back(x.what(), c);
        }
    });
    auto throwing = std::make_shared<Work>([](Work&) { throw std::runtime_error("from run"); });
    auto badSlot = std::make_shared<Work>();
    badSlot->didExecute.connect([](Controller&) { throw std::runtime_error("from a slot"); });
    // Slots run in the order in which they were connected, so the recording slot has done its work
    // before this one throws. The thrown int is no std::exception, and the worker has to survive
    // that too.
    thread.executionFailed.connect([](std::exception_ptr, std::shared_ptr<Controller>) { throw 1; });
    Order order;
    thread.enqueueController(throwing);
    thread.enqueueController(badSlot);
    thread.enqueueController(order.make("after"));
    thread.enqueueController(order.finish());
    // One worker runs the controllers in turn, so both failures have been reported by the time
    // this returns.
    EXPECT_EQ(order.waitForAll(), (Labels{"after"}));
    std::lock_guard lock(mutex);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].first, "from run");
    EXPECT_EQ(failures[0].second, throwing);
    EXPECT_EQ(failures[1].first, "from a slot");
    EXPECT_EQ(failures[1].second, badSlot);
}

TEST(ControlThread, WorkerIsNamedAndRunsBelowNormalPriority) {
    // The name has 15 characters, the most that Linux keeps for a thread name.
    ControlThread thread("background-work");
    std::promise<std::pair<std::string, int>> seen;
    thread.enqueueController(std::make_shared<Work>([&](Work&) {
        errno = 0;
        // Linux keeps the nice value per thread, so passing a thread id reads the priority of the
        // worker alone.
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        seen.set_value({ov::this_thread_name(), nice});
    }));
    const auto [name, nice] = seen.get_future().get();
    EXPECT_EQ(name, "background-work");
    errno = 0;
    const int normal = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // A higher nice value means a lower priority, and 19 is the limit: a creator at 0 gives a
    // worker at 1, a creator at 19 a worker at 19.
    EXPECT_EQ(nice, normal < 19 ? normal + 1 : 19);
}

TEST(ControlThread, NothingRunsAfterShutdown) {
    ControlThread thread("shutdown");
    thread.shutdown();
    auto late = std::make_shared<Work>();
    // Queueing after the shutdown is accepted without an exception; the controller is just not
    // run.
    thread.enqueueController(late);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(late->runs, 0);
    thread.shutdown();  // a second shutdown is harmless
}

TEST(ControlThread, ShutdownShutsTheRunningControllerDown) {
    auto thread = std::make_unique<ControlThread>("shutdown");
    std::promise<void> entered;
    auto running = std::make_shared<Work>([&](Work& self) {
        entered.set_value();
        while (!self.isInterrupted()) std::this_thread::sleep_for(1ms);
    });
    thread->enqueueController(running);
    // Destroying the thread before the controller has started would drop it from the queue instead
    // of shutting it down.
    entered.get_future().wait();
    // The destructor's shutdown sets the interrupted flag, which is what lets the loop in the
    // controller end.
    thread.reset();
    EXPECT_EQ(running->disconnects, 1);
    EXPECT_TRUE(running->isInterrupted());
}

TEST(ControlThread, DestructionWaitsForAControllerThatOutlastsTheShutdown) {
    auto thread = std::make_unique<ControlThread>("slow");
    std::promise<void> entered;
    std::atomic<bool> finished{false};
    thread->enqueueController(std::make_shared<Work>([&](Work&) {
        entered.set_value();
        // Six seconds outlast the shutdown's wait by one, so finished can be true below only if
        // the destructor goes on waiting for the worker.
        std::this_thread::sleep_for(6s);  // ignores the interruption past the 5-second wait
        finished = true;
    }));
    entered.get_future().wait();
    thread.reset();
    EXPECT_TRUE(finished);
}

// Here the destructor runs on the worker, which cannot join itself, so destruction has to complete
// without waiting for its own thread.
TEST(ControlThread, DestroyedByItsOwnController) {
    auto thread = std::make_shared<ControlThread>("self");
    std::promise<void> done;
    std::weak_ptr<ControlThread> weak = thread;
    // Test and controller share this outer pointer, so the reset in the controller also empties
    // the test's view and nothing else keeps the thread alive.
    auto holder = std::make_shared<std::shared_ptr<ControlThread>>(thread);
    thread.reset();
    (*holder)->enqueueController(std::make_shared<Work>([holder, &done](Work&) {
        holder->reset();  // the last reference goes on the worker itself
        done.set_value();
    }));
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(weak.expired());
}

// The entry for gone has expired when b is inserted and is dropped then. The move leaves a and b
// to moved, whose destruction at the end of the block shuts both down.
TEST(ScopedControllerList, ShutsDownWhatStillExists) {
    auto a = std::make_shared<Work>(), b = std::make_shared<Work>();
    {
        ScopedControllerList list;
        list.insert(a);
        {
            auto gone = std::make_shared<Work>();
            list.insert(gone);
        }
        list.insert(b);
        ScopedControllerList moved(std::move(list));
        list.shutdownAll();  // empty now: nothing happens
        EXPECT_FALSE(a->isInterrupted());
    }
    EXPECT_TRUE(a->isInterrupted());
    EXPECT_TRUE(b->isInterrupted());
    // One disconnect shows that a was shut down once, although two lists held it in turn and both
    // were destroyed.
    EXPECT_EQ(a->disconnects, 1);
    ScopedControllerList empty;
    empty.shutdownAll();
}

}  // namespace
}  // namespace ov::backgroundtasks
