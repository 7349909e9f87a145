#include "server/master/operation_queue.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "server/network/guarded_thread.h"

OperationQueue::~OperationQueue() = default;

void OperationQueue::notify() {
    if (delegate_ != nullptr) delegate_->queueDidChange();
}

void OperationQueue::enqueue(const OperationInputQueue* source, std::shared_ptr<operation> op) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(Entry{source, std::move(op)});
    }
    notify();
}

// Dropped operations are destroyed after the lock is released, so whatever they captured may use
// this queue again while it goes (for instance a handle on it).
void OperationQueue::discardOperationsOf(const OperationInputQueue* source) {
    std::list<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto next = std::next(it);
            if (it->source == source) dropped.splice(dropped.end(), entries_, it);
            it = next;
        }
    }
    dropped.clear();
    notify();
}

void OperationQueue::discardAll() {
    std::list<Entry> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(entries_);
    }
    dropped.clear();
    notify();
}

std::function<void()> OperationQueue::dequeueRunnableOperation() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        bool ready = false;
        try {
            ready = it->op->isReady();
        } catch (...) {
            // An operation that cannot even tell whether it is ready would fail every scan; it is
            // removed and its error goes to the worker, which reports it.
            std::shared_ptr<operation> broken = std::move(it->op);
            entries_.erase(it);
            throw;
        }
        if (!ready) continue;
        std::shared_ptr<operation> op = std::move(it->op);
        entries_.erase(it);
        return [op = std::move(op)] { op->run(); };
    }
    return {};
}

ScopedOperationInputQueue::~ScopedOperationInputQueue() {
    if (queue_) queue_->discardOperationsOf(this);
}

void ScopedOperationInputQueue::enqueue(const OperationInputQueue* source, std::shared_ptr<operation> op) {
    queue_->enqueue(source, std::move(op));
}

void ScopedOperationInputQueue::discardQueuedOperations() {
    queue_->discardOperationsOf(this);
}

QueueingWorkerThread::QueueingWorkerThread() : queue_(std::make_shared<OperationQueue>(this)) {}

QueueingWorkerThread::~QueueingWorkerThread() {
    stop();
    if (thread_.joinable()) std::terminate();
}

void QueueingWorkerThread::start(const ThreadFactory& factory) {
    if (thread_.get_id() != std::thread::id()) return;
    stopRequest_.exchange(false);
    std::thread started = factory([this] { loop(); });
    if (thread_.joinable()) std::terminate();
    thread_ = std::move(started);
}

void QueueingWorkerThread::stop() {
    stopRequest_.exchange(true);
    queueDidChange();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    thread_.join();
    thread_ = std::thread();
}

void QueueingWorkerThread::discardOperations() { queue_->discardAll(); }

std::unique_ptr<OperationInputQueue> QueueingWorkerThread::makeInputQueue() {
    return std::make_unique<ScopedOperationInputQueue>(queue_);
}

void QueueingWorkerThread::setExceptionReporter(ExceptionReporter reporter) { reporter_.set(std::move(reporter)); }

void QueueingWorkerThread::queueDidChange() { condition_.notify_all(); }

void QueueingWorkerThread::report(std::exception_ptr error) {
    const ExceptionReporter reporter = reporter_.get();
    if (reporter) {
        try {
            reporter(error);
        } catch (...) {
        }
        return;
    }
    std::fprintf(stderr, "Exception in a queued operation: %s\n", Distribution::exceptionText(error).c_str());
    std::fflush(stderr);
}

void QueueingWorkerThread::loop() {
    while (!stopRequest_.load()) {
        std::function<void()> next;
        try {
            next = queue_->dequeueRunnableOperation();
            if (!next) {
                std::unique_lock<std::mutex> lock(mutex_);
                condition_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(10), [&] {
                    next = queue_->dequeueRunnableOperation();
                    return static_cast<bool>(next) || stopRequest_.load();
                });
            }
        } catch (...) {
            report(std::current_exception());
            continue;
        }
        if (next) {
            try {
                next();
            } catch (...) {
                report(std::current_exception());
            }
        } else {
            std::this_thread::yield();
        }
    }
}
