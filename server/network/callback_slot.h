// A callback that one thread replaces while others call it (exception handlers and reporters).
// Callers take a copy under the lock and call it outside, so that a callback may take other
// locks or replace itself without a deadlock.
#pragma once

#include <mutex>
#include <utility>

namespace Distribution {

template <class Function>
class CallbackSlot {
public:
    void set(Function callback) {
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = std::move(callback);
    }

    // The callback as it is now; empty when none is set.
    Function get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return callback_;
    }

private:
    mutable std::mutex mutex_;
    Function callback_;
};

}  // namespace Distribution
