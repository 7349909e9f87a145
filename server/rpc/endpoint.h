// The calling side of the RPC layer. asynchronousRemoteCall<F>(args...) sends an Invocation of
// F's wire name with the arguments and returns a future that the answer completes: the result
// value, the remote error (an archived exception), an internal error mapped to an exception, or
// Rpc::TransportTimeout when no answer comes within timeout(). On a send-only transport (publish)
// calls complete at once with a default value and carry the no-transaction id (notifications).
//
// Failures that belong to no single call (late or unknown results, time-outs, lost connections)
// are also reported to the transport's exception handler. The time-out thread runs that handler:
// a handler must not release the last reference to this endpoint on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "server/rpc/transport.h"

namespace Rpc {

class Endpoint : public Transport {
public:
    class GenericPromise {
    public:
        GenericPromise() : created(std::chrono::steady_clock::now()) {}
        virtual void setDefaultValue() = 0;
        virtual void setValue(ov::serialization::Unarchiver& unarchiver) = 0;
        virtual void setException(std::exception_ptr error) = 0;

        const std::chrono::steady_clock::time_point created;

    protected:
        ~GenericPromise() = default;
    };

    template <class T>
    class Promise final : public GenericPromise {
    public:
        void setDefaultValue() override {
            if constexpr (std::is_void_v<T>)
                promise.set_value();
            else
                promise.set_value(T{});
        }
        void setValue(ov::serialization::Unarchiver& unarchiver) override {
            if constexpr (std::is_void_v<T>)
                promise.set_value();
            else
                promise.set_value(unarchiver.read<T>());
        }
        void setException(std::exception_ptr error) override { promise.set_exception(error); }

        std::promise<T> promise;
    };

    explicit Endpoint(std::shared_ptr<EventDrivenNetworkTransport> networkTransport);
    // Fails every waiting call with Rpc::InvocationAborted; reports nothing.
    ~Endpoint() override;

    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return std::chrono::milliseconds(timeout_.load()); }

    template <class F, class... Args>
    std::future<typename F::Result> asynchronousRemoteCall(Args&&... args);

    std::chrono::milliseconds readTimeout() override { return timeout(); }
    void handleInternalError(const ResultInternalError& packet) override;
    void handleResultException(const ResultException& packet) override;
    void handleResultValue(const ResultValue& packet) override;
    void handlePacket(const Invocation&) override {}
    void handleExceptionForTransaction(std::uint64_t transaction, std::exception_ptr error) override;

    std::uint64_t registerPromise(std::shared_ptr<GenericPromise> promise);
    std::shared_ptr<GenericPromise> takePromise(std::uint64_t transaction);
    void failPromise(const std::shared_ptr<GenericPromise>& promise, std::exception_ptr error);
    void failAllPromises(std::exception_ptr error);

private:
    using Entry = std::pair<std::uint64_t, std::shared_ptr<GenericPromise>>;

    void wakeTimeoutThread();
    void checkTimeouts();
    static std::chrono::milliseconds timeUntilFirstExpiry(const std::list<Entry>& pending,
                                                          std::chrono::steady_clock::time_point now,
                                                          std::chrono::milliseconds timeout);
    std::list<Entry> takeExpiredPromises(std::chrono::steady_clock::time_point threshold);

    std::atomic<std::int64_t> timeout_{500};
    std::uint64_t nextTransaction_ = 0;
    std::mutex pendingLock_;
    bool pendingChanged_ = false;
    // Until when the time-out thread sleeps; min() while it is awake.
    std::chrono::steady_clock::time_point sleepingUntil_ = std::chrono::steady_clock::time_point::min();
    std::list<Entry> pendingPromises_;
    std::atomic<bool> stopping_{false};
    std::condition_variable timeoutCondition_;
    std::thread timeoutThread_;
};

template <class F, class... Args>
std::future<typename F::Result> Endpoint::asynchronousRemoteCall(Args&&... args) {
    using R = typename F::Result;
    auto promise = std::make_shared<Promise<R>>();
    std::future<R> future = promise->promise.get_future();
    std::uint64_t transaction = noTransaction;
    if (returnsResults()) {
        transaction = registerPromise(promise);
    } else {
        promise->setDefaultValue();
    }
    auto invocation = std::make_shared<const Invocation>(transaction, F().name());
    auto arguments = std::make_shared<const typename F::Arguments>(std::forward<Args>(args)...);
    try {
        const bool queued = sendBlock([invocation, arguments](ov::serialization::Archiver& archiver) {
            archiver.write(std::shared_ptr<const Packet>(invocation));
            std::apply([&archiver](const auto&... argument) { (archiver.write(argument), ...); }, *arguments);
        });
        if (!queued) throw BrokenTransport();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (transaction != noTransaction) {
            // Whoever removes the entry completes the promise, so a time-out racing this
            // failure cannot complete it twice.
            failPromise(takePromise(transaction), error);
        } else {
            // Already completed with its default value; the failure is only reported.
            reportException(error);
        }
    }
    return future;
}

}  // namespace Rpc
