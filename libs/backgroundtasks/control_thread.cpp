/*
 * Runs controllers one at a time on a worker thread of lowered priority. Callers insert into a
 * queue from their own threads; the worker loops over State::runOne, which takes the entry at the
 * back, publishes it as the running controller and executes it, passing its signals on to the
 * thread's listeners. Queue, running controller and signals live in a State that both sides share.
 * Stopping removes queued entries and interrupts the running one, while shutdown also sets a flag
 * and queues a null entry to wake the worker.
 */
#include "libs/backgroundtasks/control_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <stdexcept>

#include "libs/base/crash_handling.h"
#include "libs/base/thread_name.h"

namespace ov::backgroundtasks {

namespace {

// Whether the controller's dynamic class is `type` itself (a subclass is another type).
bool hasClass(const std::shared_ptr<Controller>& controller, const std::type_info& type) {
    if (!controller) return false;
    const Controller& object = *controller;
    return typeid(object) == type;
}

}  // namespace

// normalPosition marks the newest normal entry, or the end when there is none. Low-priority
// entries lie in front of it.
BlockingQueue::BlockingQueue() : normalPosition(entries.end()), queueMutex(std::make_shared<std::mutex>()) {}

// typeid(Entry), the type of the pointer itself, stands for every entry, null ones included.
bool BlockingQueue::matches(const Entry& entry, const std::type_info& type) {
    if (type == typeid(Entry)) return true;
    return hasClass(entry, type);
}

// Inserting A and B as normal, L at the front and then C as normal gives the list L C B A. Taken
// from the back, that runs A, B, C, L: first in, first out within each kind, with low priority
// last.
void BlockingQueue::insert(Entry entry, bool normal) {
    std::unique_lock lock(queueLock);
    if (normal)
        normalPosition = entries.insert(normalPosition, std::move(entry));
    else
        entries.push_front(std::move(entry));
    // The mutex is taken while the queue lock is held, so a worker about to wait cannot miss this.
    std::lock_guard wake(*queueMutex);
    queueCondition.notify_all();
}

void BlockingQueue::insertNormal(Entry entry) { insert(std::move(entry), true); }

void BlockingQueue::insertFront(Entry entry) { insert(std::move(entry), false); }

// Blocks while the queue is empty. False means the caller was woken with nothing to take; true can
// still come with a null entry.
bool BlockingQueue::takeBack(Entry& entry) {
    std::unique_lock lock(queueLock);
    if (entries.empty()) {
        std::unique_lock wait(*queueMutex);
        lock.unlock();
        queueCondition.wait(wait);
        // Released before the queue lock is taken again: insert holds the queue lock while it asks
        // for this mutex, so keeping it here could deadlock.
        wait.unlock();
        lock.lock();
        // A spurious wake-up, or an entry removed in the meantime, ends here, and the worker's
        // loop calls again.
        if (entries.empty()) return false;
    }
    auto last = std::prev(entries.end());
    // No normal entry is left after this one, so the next must go in at the end, behind any
    // low-priority entries and thus ahead of them in turn.
    if (normalPosition == last) normalPosition = entries.end();
    entry = std::move(*last);
    entries.erase(last);
    return true;
}

void BlockingQueue::clear() {
    std::unique_lock lock(queueLock);
    entries.clear();
    normalPosition = entries.end();
}

// The predicate runs under the queue lock, so it must not call back into this queue.
std::size_t BlockingQueue::remove(const std::function<bool(const Entry&)>& predicate) {
    std::unique_lock lock(queueLock);
    std::size_t removed = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        if (!predicate(*it)) {
            ++it;
            continue;
        }
        // Erasing the marked entry would leave the position dangling. Its successor is the next
        // newest normal entry, or the end.
        if (it == normalPosition) normalPosition = std::next(it);
        it = entries.erase(it);
        ++removed;
    }
    return removed;
}

std::size_t BlockingQueue::remove(const std::type_info& type) {
    return remove([&](const Entry& entry) { return matches(entry, type); });
}

// Adding at the front reverses the walk, so the result lists entries in the order the worker would
// take them.
std::list<BlockingQueue::Entry> BlockingQueue::matching(const std::type_info& type) const {
    std::shared_lock lock(queueLock);
    std::list<Entry> result;
    for (const auto& entry : entries)
        if (entry && matches(entry, type)) result.push_front(entry);
    return result;
}

bool BlockingQueue::contains(const std::type_info& type) const {
    std::shared_lock lock(queueLock);
    for (const auto& entry : entries)
        if (entry && matches(entry, type)) return true;
    return false;
}

// Null entries, such as the one shutdown queues, are not counted.
std::size_t BlockingQueue::controllerCount() const {
    std::shared_lock lock(queueLock);
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e != nullptr; }));
}

// Everything the worker touches lives here and is shared with it, so the worker never reaches
// into a destroyed control thread (a controller may drop the last reference from the worker).
struct ControlThread::State {
    Controller::Signal willExecute;
    Controller::Signal didExecute;
    ExecutionFailedSignal executionFailed;
    BlockingQueue queue;
    std::shared_ptr<Controller> running;
    mutable std::mutex runningMutex;
    std::atomic<bool> stop{false};
    std::string name;
    std::promise<void> ended;
    // Must stay declared after the promise, since members are initialised in that order.
    std::shared_future<void> endedFuture = ended.get_future().share();

    // The returned copy keeps the controller alive for the caller even if the worker finishes with
    // it meanwhile.
    std::shared_ptr<Controller> getRunning() const {
        std::lock_guard lock(runningMutex);
        return running;
    }

    void setRunning(std::shared_ptr<Controller> controller) {
        std::lock_guard lock(runningMutex);
        running = std::move(controller);
    }

    void runOne() {
        std::shared_ptr<Controller> taken;
        try {
            if (!queue.takeBack(taken)) return;
            if (!taken || !taken->isWaitingToExecute()) return;  // started or interrupted while queued
            boost::signals2::scoped_connection forwardWill =
                taken->willExecute.connect([this](Controller& c) { willExecute(c); });
            boost::signals2::scoped_connection forwardDid =
                taken->didExecute.connect([this](Controller& c) { didExecute(c); });
            setRunning(taken);
            // Clears the running controller on every way out, exceptions included. Being declared
            // after the connections it is destroyed first, and before the handler below reports a
            // failure.
            struct ClearRunning {
                State& state;
                ~ClearRunning() { state.setRunning(nullptr); }
            } clear{*this};
            // The qualified name calls Controller's own execute, bypassing any override in a
            // subclass.
            taken->Controller::execute();
        } catch (...) {
            try {
                executionFailed(std::current_exception(), taken);
            } catch (...) {
                // A failing report must not end the worker; there is nobody left to tell.
            }
        }
    }

    // The flag is read only between entries: setting it neither cuts short a running controller
    // nor wakes a waiting worker.
    void loop() {
        while (!stop.load()) runOne();
    }
};

namespace {

// Nice values: a higher value is a lower priority.
int niceOf(pid_t thread) {
    // -1 is a valid nice value as well as the error result, so errno is cleared first and decides.
    // A failed query counts as 0.
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    return errno == 0 ? value : 0;
}

}  // namespace

ControlThread::ControlThread(const std::string& name)
    : state(std::make_shared<State>()),
      willExecute(state->willExecute),
      didExecute(state->didExecute),
      executionFailed(state->executionFailed) {
    state->name = name;
    std::promise<pid_t> started;
    auto startedFuture = started.get_future();
    // The lambda holds its own reference to the state, and is mutable because it sets the promises
    // moved or shared into it.
    worker = std::thread([state = state, name, started = std::move(started)]() mutable {
        CrashHandling::EnsureAlternateSignalStack();
        CrashHandling::CrashSafeThreadScope scope(name.c_str());
        started.set_value(static_cast<pid_t>(::gettid()));
        auto loop = [&] { state->loop(); };
        CrashHandling::TemplSafeCallData<decltype(loop)> call(name.c_str(), CrashHandling::GetDefaultCrashHandler(), loop);
        try {
            CrashHandling::SafeCallImpl(&call);
        } catch (...) {
            // The loop catches what controllers throw; nothing else is expected here.
        }
        state->ended.set_value();
    });

    // The worker starts at the creator's priority; one step lower is "below normal".
    const pid_t thread = startedFuture.get();
    const int normal = niceOf(static_cast<pid_t>(::gettid()));
    // 19 is the highest nice value: a creator at 0 gives 1, one at 19 stays at 19.
    const int belowNormal = normal < 19 ? normal + 1 : 19;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), belowNormal);
    if (niceOf(thread) != belowNormal) {
        // The destructor does not run when a constructor throws, and destroying a joinable
        // std::thread terminates the program, so the worker is stopped and joined first.
        shutdown();
        worker.join();
        throw std::runtime_error("Could not set thread priority");
    }
}

// shutdown can rethrow a controller's exception, which must not leave a destructor. The join has
// no time limit, unlike the wait in shutdown.
ControlThread::~ControlThread() {
    try {
        shutdown();
    } catch (...) {
    }
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();  // destroyed by one of its own controllers: the worker holds the state
    else
        worker.join();
}

void ControlThread::enqueueController(std::shared_ptr<Controller> controller) { state->queue.insertNormal(std::move(controller)); }

void ControlThread::enqueueLowPriorityController(std::shared_ptr<Controller> controller) {
    state->queue.insertFront(std::move(controller));
}

// Queued controllers come first, in the order they would run, and the running one comes last.
std::list<std::shared_ptr<Controller>> ControlThread::getControllers(const std::type_info& type) const {
    auto result = state->queue.matching(type);
    if (auto running = state->getRunning(); hasClass(running, type)) result.push_back(running);
    return result;
}

std::shared_ptr<Controller> ControlThread::getRunningController() const { return state->getRunning(); }

bool ControlThread::isControllerRunning(const std::type_info& type) const {
    const auto running = state->getRunning();
    if (state->queue.contains(type)) return true;
    return hasClass(running, type);
}

bool ControlThread::isControllerRunning() const { return state->queue.controllerCount() != 0 || state->getRunning() != nullptr; }

bool ControlThread::stopControllers(const std::type_info& type, StopControllers what) {
    if (what == StopControllers::QueuedAndRunning)
        return stopControllers([&type](const std::shared_ptr<Controller>& c) { return hasClass(c, type); });
    return state->queue.remove(type) != 0;
}

// True when at least one queued controller was removed or the running one was interrupted.
bool ControlThread::stopControllers(const std::function<bool(std::shared_ptr<Controller>)>& predicate) {
    // Null entries are kept, so a wake-up queued by shutdown is not lost here.
    const bool removed = state->queue.remove([&](const BlockingQueue::Entry& e) { return e && predicate(e); }) != 0;
    const auto running = state->getRunning();
    if (running && predicate(running)) {
        running->interrupt();
        return true;
    }
    return removed;
}

void ControlThread::stopAllControllers() {
    // The queue is emptied before the interrupt, so these entries cannot start once the running
    // controller gives way.
    state->queue.clear();
    if (const auto running = state->getRunning()) running->interrupt();
}

// Can be called again, as the destructor does after an explicit call: the shared future stays
// ready once the worker has ended.
void ControlThread::shutdown() {
    state->willExecute.disconnect_all_slots();
    state->didExecute.disconnect_all_slots();
    state->executionFailed.disconnect_all_slots();
    state->queue.clear();
    std::exception_ptr failure;
    try {
        if (const auto running = state->getRunning()) running->shutdown();
    } catch (...) {
        failure = std::current_exception();  // the worker is stopped all the same
    }
    // The flag must be set before the null entry goes in. Otherwise the worker could take the
    // entry, find the flag still clear and block on the empty queue again.
    state->stop.store(true);
    state->queue.insertNormal(nullptr);
    // The worker cannot wait for its own end, so a call from a controller skips this. Elsewhere
    // the wait is bounded, and the worker may still be running when it returns.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        state->endedFuture.wait_for(std::chrono::seconds(5));
    if (failure) std::rethrow_exception(failure);
}

}  // namespace ov::backgroundtasks
