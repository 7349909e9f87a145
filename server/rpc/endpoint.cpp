#include "server/rpc/endpoint.h"

#include <algorithm>
#include <limits>

namespace Rpc {

Endpoint::Endpoint(std::shared_ptr<EventDrivenNetworkTransport> networkTransport)
    : Transport(std::move(networkTransport)), timeoutThread_([this] { checkTimeouts(); }) {}

Endpoint::~Endpoint() {
    stopping_ = true;
    setExceptionHandler({});
    failAllPromises(std::make_exception_ptr(InvocationAborted()));
    wakeTimeoutThread();
    if (timeoutThread_.joinable()) timeoutThread_.join();
}

void Endpoint::setTimeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout.count();
    wakeTimeoutThread();
}

std::uint64_t Endpoint::registerPromise(std::shared_ptr<GenericPromise> promise) {
    std::uint64_t candidate;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        wake = sleepingUntil_ > promise->created + timeout();
        auto waiting = [this](std::uint64_t id) {
            return std::any_of(pendingPromises_.begin(), pendingPromises_.end(),
                               [id](const Entry& entry) { return entry.first == id; });
        };
        do {
            candidate = ++nextTransaction_;
        } while (candidate == noTransaction || waiting(candidate));
        pendingPromises_.emplace_back(candidate, std::move(promise));
    }
    // A time-out thread that is awake, or asleep until a moment no later than this call's
    // expiry, looks at the table again in time: waking it for every call would cost a context
    // switch per call.
    if (wake) wakeTimeoutThread();
    return candidate;
}

std::shared_ptr<Endpoint::GenericPromise> Endpoint::takePromise(std::uint64_t transaction) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    const auto it = std::find_if(pendingPromises_.begin(), pendingPromises_.end(),
                                 [transaction](const Entry& entry) { return entry.first == transaction; });
    if (it == pendingPromises_.end()) return nullptr;
    auto promise = std::move(it->second);
    pendingPromises_.erase(it);
    return promise;
}

void Endpoint::failPromise(const std::shared_ptr<GenericPromise>& promise, std::exception_ptr error) {
    reportException(error);
    if (!promise) return;
    try {
        promise->setException(error);
    } catch (const std::future_error&) {
        // Completed already (its value was read before the failure).
    }
}

void Endpoint::failAllPromises(std::exception_ptr error) {
    std::list<Entry> removed;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        removed.swap(pendingPromises_);
        pendingChanged_ = true;
    }
    for (auto& entry : removed) {
        try {
            entry.second->setException(error);
        } catch (const std::future_error&) {
        }
    }
}

void Endpoint::handleResultValue(const ResultValue& packet) {
    auto promise = takePromise(packet.transaction);
    if (!promise) {
        failPromise(nullptr, std::make_exception_ptr(InvalidTransaction()));
        return;
    }
    try {
        promise->setValue(reader());
    } catch (...) {
        failPromise(promise, std::current_exception());
        // The value could not be read: the rest of the frame is skipped by the transport.
    }
}

void Endpoint::handleResultException(const ResultException& packet) {
    auto promise = takePromise(packet.transaction);
    if (!promise) {
        failPromise(nullptr, std::make_exception_ptr(InvalidTransaction()));
        return;
    }
    std::exception_ptr remote;
    try {
        reader().read(remote);
    } catch (...) {
        remote = std::make_exception_ptr(UnknownException());
    }
    if (!remote) remote = std::make_exception_ptr(UnknownException());
    try {
        promise->setException(remote);
    } catch (...) {
        failPromise(promise, std::current_exception());
    }
}

void Endpoint::handleInternalError(const ResultInternalError& packet) {
    using Type = ResultInternalError::ErrorType;
    std::exception_ptr error;
    switch (packet.errorType) {
        case Type::StandardError:
            error = std::make_exception_ptr(InternalError(packet.text));
            break;
        case Type::RpcError:
            error = std::make_exception_ptr(Exception(packet.text));
            break;
        case Type::UnknownPacketType:
            error = std::make_exception_ptr(UnknownPacketType());
            break;
        case Type::BadFunctionCall:
            error = std::make_exception_ptr(BadFunctionCall());
            break;
        case Type::UnknownType:
            error = std::make_exception_ptr(ov::serialization::unknown_type(packet.text));
            break;
        case Type::TransportTimeout:
            error = std::make_exception_ptr(TransportTimeout());
            break;
        default:
            // Broken transport and every unknown kind end the connection and all its calls.
            closeWithError(packet.transaction);
            failAllPromises(std::make_exception_ptr(BrokenTransport()));
            return;
    }
    failPromise(takePromise(packet.transaction), error);
}

void Endpoint::handleExceptionForTransaction(std::uint64_t transaction, std::exception_ptr error) {
    failPromise(transaction == noTransaction ? nullptr : takePromise(transaction), error);
}

void Endpoint::wakeTimeoutThread() {
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        pendingChanged_ = true;
    }
    timeoutCondition_.notify_all();
}

std::chrono::milliseconds Endpoint::timeUntilFirstExpiry(const std::list<Entry>& pending,
                                                         std::chrono::steady_clock::time_point now,
                                                         std::chrono::milliseconds timeout) {
    const auto oldest = std::min_element(pending.begin(), pending.end(), [](const Entry& a, const Entry& b) {
        return a.second->created < b.second->created;
    });
    const auto deadline = oldest->second->created + timeout;
    if (now >= deadline) return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
}

std::list<Endpoint::Entry> Endpoint::takeExpiredPromises(std::chrono::steady_clock::time_point threshold) {
    std::list<Entry> expired;
    for (auto it = pendingPromises_.begin(); it != pendingPromises_.end();) {
        auto next = std::next(it);
        if (it->second->created < threshold) expired.splice(expired.end(), pendingPromises_, it);
        it = next;
    }
    return expired;
}

void Endpoint::checkTimeouts() {
    while (!stopping_.load()) {
        std::list<Entry> expired;
        {
            std::unique_lock<std::mutex> lock(pendingLock_);
            if (!pendingChanged_) {
                if (!pendingPromises_.empty()) {
                    const auto now = std::chrono::steady_clock::now();
                    const auto left = timeUntilFirstExpiry(pendingPromises_, now, timeout());
                    if (left.count() > 0) {
                        sleepingUntil_ = now + left + std::chrono::milliseconds(1);
                        timeoutCondition_.wait_until(lock, sleepingUntil_);
                    }
                } else {
                    sleepingUntil_ = std::chrono::steady_clock::time_point::max();
                    timeoutCondition_.wait(lock);
                }
                sleepingUntil_ = std::chrono::steady_clock::time_point::min();
            }
            pendingChanged_ = false;
            expired = takeExpiredPromises(std::chrono::steady_clock::now() - timeout());
        }
        for (auto& entry : expired) failPromise(entry.second, std::make_exception_ptr(TransportTimeout()));
    }
}

}  // namespace Rpc

