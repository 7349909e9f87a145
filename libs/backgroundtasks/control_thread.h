// A named worker thread that runs queued controllers one at a time: those queued with normal
// priority first, then the low-priority ones, each class first in, first out. Owners can look
// at what is queued and running, remove queued controllers, interrupt the running one and shut
// the thread down. The worker runs under the crash guard at a priority below normal.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "libs/backgroundtasks/controller.h"

namespace ov::backgroundtasks {

enum class StopControllers : std::int32_t {
    QueuedOnly = 0,        // remove matching queued controllers
    QueuedAndRunning = 1,  // also interrupt the running controller when it matches
};

// The control thread's queue. The list reads, front to back: the low-priority entries newest
// first, then the normal entries newest first; the worker takes from the back.
class BlockingQueue {
public:
    using Entry = std::shared_ptr<Controller>;

    BlockingQueue();

    void insertNormal(Entry entry);
    void insertFront(Entry entry);
    // Waits once for an entry when the queue is empty; no value when it is still empty then.
    bool takeBack(Entry& entry);
    void clear();
    // The predicate runs under the queue lock and must not call back into the control thread.
    std::size_t remove(const std::function<bool(const Entry&)>& predicate);
    // Entries whose dynamic class is `type` itself, or all when `type` is the element type.
    std::size_t remove(const std::type_info& type);

    // The matching entries in the order in which they will run.
    std::list<Entry> matching(const std::type_info& type) const;
    bool contains(const std::type_info& type) const;
    // Entries that hold a controller (the empty entry that wakes a stopping worker does not).
    std::size_t controllerCount() const;

    static bool matches(const Entry& entry, const std::type_info& type);

private:
    void insert(Entry entry, bool normal);

    std::list<Entry> entries;
    std::list<Entry>::iterator normalPosition;
    std::shared_ptr<std::mutex> queueMutex;
    std::condition_variable queueCondition;
    mutable std::shared_mutex queueLock;
};

class ControlThread {
    struct State;

public:
    using ExecutionFailedSignal = boost::signals2::signal<void(std::exception_ptr, std::shared_ptr<Controller>)>;

    // Starts the worker and lowers its priority below the creating thread's; throws
    // std::runtime_error "Could not set thread priority" when that does not hold.
    explicit ControlThread(const std::string& name);
    ControlThread(const ControlThread&) = delete;
    ControlThread& operator=(const ControlThread&) = delete;
    // Shuts down and waits for the worker to end, also beyond the shutdown's 5 seconds when a
    // controller does not return: no worker outlives its control thread.
    virtual ~ControlThread();

    void enqueueController(std::shared_ptr<Controller> controller);
    void enqueueLowPriorityController(std::shared_ptr<Controller> controller);

    // Queued matches in execution order, then the running controller if its class is `type`.
    std::list<std::shared_ptr<Controller>> getControllers(const std::type_info& type) const;
    std::shared_ptr<Controller> getRunningController() const;
    bool isControllerRunning(const std::type_info& type) const;
    bool isControllerRunning() const;
    bool stopControllers(const std::type_info& type, StopControllers what);
    // Removed queued controllers are only released, neither interrupted nor notified.
    bool stopControllers(const std::function<bool(std::shared_ptr<Controller>)>& predicate);
    // Empties the queue and interrupts the running controller without waiting for it.
    void stopAllControllers();
    // Drops every slot, empties the queue, shuts the running controller down and ends the
    // worker, waiting for it at most 5 seconds. Harmless when repeated.
    void shutdown();

private:
    std::shared_ptr<State> state;

public:
    // Re-emit the running controller's notifications; all three are emitted on the worker.
    Controller::Signal& willExecute;
    Controller::Signal& didExecute;
    ExecutionFailedSignal& executionFailed;

private:
    std::thread worker;
};

}  // namespace ov::backgroundtasks
