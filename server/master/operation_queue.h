// Operation queues and their worker threads. Work that must not run on the network thread or on a
// caller's thread is packaged as an operation (runnable at once, at a deadline, or when a future is
// ready) and put on a queue that one worker drains, oldest runnable operation first.
//
// The input side (OperationInputQueue and the operation kinds) is header-only, so the RPC library
// can queue work without linking the worker; OperationQueue and QueueingWorkerThread are
// implemented in operation_queue.cpp, the library server-operation-queues, which the nodes and the
// master link.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "server/network/callback_slot.h"

class TimedOperation;

class OperationInputQueue {
public:
    class operation {
    public:
        virtual bool isReady() = 0;
        virtual void run() = 0;
        virtual ~operation() = default;
    };
    class independent_operation;
    class timed_operation;
    template <class T>
    class future_operation;

    virtual ~OperationInputQueue() = default;

    // `source` identifies the input through which the operation arrived; it is never dereferenced.
    virtual void enqueue(const OperationInputQueue* source, std::shared_ptr<operation> op) = 0;

    // Drops the operations still queued through this input (a no-op for inputs that do not track
    // their own operations). Owners call it when they stop, so no stale work of theirs runs later.
    virtual void discardQueuedOperations() {}

    void enqueueIndependentOperation(const std::function<void()>& function);

    template <class F>
    std::weak_ptr<TimedOperation> enqueueTimedOperation(std::chrono::milliseconds delay, F&& function);

    template <class T, class F>
    void enqueueFutureOperation(std::future<T>&& future, std::chrono::milliseconds timeout, F&& continuation);
};

// The deadline of a timed operation as whoever scheduled it sees it: steady-clock nanoseconds, 0 once
// the operation has fired.
class TimedOperation {
public:
    explicit TimedOperation(std::chrono::milliseconds delay) : deadline_(deadlineAfter(delay)) {}
    virtual ~TimedOperation() = default;

    // Moves the deadline to now + delay while the operation is still armed; false once it has fired.
    virtual bool retrigger(std::chrono::milliseconds delay) {
        std::int64_t d = deadline_.load();
        if (d == 0) return false;
        return deadline_.compare_exchange_strong(d, deadlineAfter(delay));
    }

    static std::int64_t steadyNow() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // now + delay, saturated one millisecond below the end of the clock.
    static std::int64_t deadlineAfter(std::chrono::milliseconds delay) {
        constexpr std::int64_t maxValue = std::numeric_limits<std::int64_t>::max();
        const std::int64_t now = steadyNow();
        const std::int64_t ms = delay.count();
        if (ms > 0 && (ms > maxValue / 1000000 || now > maxValue - ms * 1000000)) return maxValue - 1000000;
        return now + ms * 1000000;
    }

protected:
    // Fires at most once: only the scan whose exchange succeeds sees true.
    bool fireIfDue() {
        std::int64_t d = deadline_.load();
        if (d == 0 || d >= steadyNow()) return false;
        return deadline_.compare_exchange_strong(d, 0);
    }

    std::atomic<std::int64_t> deadline_;
};

class OperationInputQueue::independent_operation : public OperationInputQueue::operation {
public:
    explicit independent_operation(std::function<void()> function) : function_(std::move(function)) {}
    bool isReady() override { return true; }
    void run() override { function_(); }

private:
    std::function<void()> function_;
};

class OperationInputQueue::timed_operation : public OperationInputQueue::operation, public TimedOperation {
public:
    timed_operation(std::chrono::milliseconds delay, std::function<void()> function)
        : TimedOperation(delay), function_(std::move(function)) {}
    bool isReady() override { return fireIfDue(); }
    void run() override { function_(); }

private:
    std::function<void()> function_;
};

template <class T>
class OperationInputQueue::future_operation : public OperationInputQueue::operation {
public:
    future_operation(std::future<T>&& future, std::chrono::milliseconds timeout,
                     std::function<void(std::future<T>)> continuation)
        : created_(TimedOperation::steadyNow()),
          timeout_(timeout.count()),
          continuation_(std::move(continuation)),
          future_(std::move(future)) {}

    bool isReady() override {
        const std::int64_t elapsedMs = (TimedOperation::steadyNow() - created_) / 1000000;
        if (elapsedMs > timeout_) return true;
        if (!future_.valid()) throw std::future_error(std::future_errc::no_state);
        return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    void run() override { continuation_(std::move(future_)); }

private:
    std::int64_t created_;
    std::int64_t timeout_;
    std::function<void(std::future<T>)> continuation_;
    std::future<T> future_;
};

inline void OperationInputQueue::enqueueIndependentOperation(const std::function<void()>& function) {
    enqueue(this, std::make_shared<independent_operation>(function));
}

template <class F>
std::weak_ptr<TimedOperation> OperationInputQueue::enqueueTimedOperation(std::chrono::milliseconds delay,
                                                                         F&& function) {
    auto op = std::make_shared<timed_operation>(delay, std::function<void()>(std::forward<F>(function)));
    std::weak_ptr<TimedOperation> handle = std::static_pointer_cast<TimedOperation>(op);
    enqueue(this, std::move(op));
    return handle;
}

template <class T, class F>
void OperationInputQueue::enqueueFutureOperation(std::future<T>&& future, std::chrono::milliseconds timeout,
                                                 F&& continuation) {
    enqueue(this, std::make_shared<future_operation<T>>(
                      std::move(future), timeout, std::function<void(std::future<T>)>(std::forward<F>(continuation))));
}

class OperationQueueDelegate {
public:
    virtual void queueDidChange() = 0;

protected:
    ~OperationQueueDelegate() = default;
};

class OperationQueue : public OperationInputQueue {
public:
    explicit OperationQueue(OperationQueueDelegate* delegate) : delegate_(delegate) {}
    ~OperationQueue() override;

    void enqueue(const OperationInputQueue* source, std::shared_ptr<operation> op) override;
    void discardQueuedOperations() override { discardOperationsOf(this); }

    void discardOperationsOf(const OperationInputQueue* source);
    void discardAll();
    // The oldest runnable operation, removed and wrapped; an empty function when none is runnable.
    std::function<void()> dequeueRunnableOperation();

private:
    struct Entry {
        const OperationInputQueue* source;
        std::shared_ptr<operation> op;
    };
    void notify();

    std::mutex mutex_;
    std::list<Entry> entries_;
    OperationQueueDelegate* delegate_;
};

// A handle on a shared queue; whatever was queued through it is dropped when it goes.
class ScopedOperationInputQueue : public OperationInputQueue {
public:
    explicit ScopedOperationInputQueue(std::shared_ptr<OperationQueue> queue) : queue_(std::move(queue)) {}
    ~ScopedOperationInputQueue() override;

    void enqueue(const OperationInputQueue* source, std::shared_ptr<operation> op) override;
    void discardQueuedOperations() override;

private:
    std::shared_ptr<OperationQueue> queue_;
};

// One thread draining one queue. An exception that escapes an operation is reported and the worker
// goes on with the next one: a worker never dies silently.
class QueueingWorkerThread : public OperationQueueDelegate {
public:
    using ThreadFactory = std::function<std::thread(std::function<void()>)>;
    using ExceptionReporter = std::function<void(std::exception_ptr)>;

    QueueingWorkerThread();
    ~QueueingWorkerThread();
    QueueingWorkerThread(const QueueingWorkerThread&) = delete;
    QueueingWorkerThread& operator=(const QueueingWorkerThread&) = delete;

    // The factory names the thread and puts it under the crash guard. Does nothing while running.
    void start(const ThreadFactory& factory);
    // Requests the stop, wakes the worker and joins it; queued operations stay.
    void stop();
    void discardOperations();
    std::unique_ptr<OperationInputQueue> makeInputQueue();

    // Replaces how escaped exceptions are reported (default: one line on stderr naming the thread).
    void setExceptionReporter(ExceptionReporter reporter);

    void queueDidChange() override;

private:
    void loop();
    void report(std::exception_ptr error);

    std::atomic<bool> stopRequest_{false};
    std::thread thread_;
    std::shared_ptr<OperationQueue> queue_;
    std::mutex mutex_;
    std::condition_variable condition_;
    Distribution::CallbackSlot<ExceptionReporter> reporter_;
};
