#include "server/master/job_state_timer.h"

#include "server/network/guarded_thread.h"

namespace Distribution {

JobStateTimer::JobStateTimer() { thread_ = startGuardedThread("jobstatetimer", [this] { run(); }); }

JobStateTimer::~JobStateTimer() {
    {
        // Set under the mutex: the thread tests it under the mutex before every wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequest_ = true;
    }
    condition_.notify_all();
    // Joining from the timer's own thread fails with resource_deadlock_would_occur.
    if (thread_.joinable()) thread_.join();
}

void JobStateTimer::setDelegate(JobStateTimerDelegate* delegate) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate_ = delegate;
    }
    condition_.notify_all();
}

void JobStateTimer::arm(const boost::uuids::uuid& job, Protocol::JobState state, std::chrono::milliseconds duration) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // emplace places an equal key after the existing ones: arming order among equals.
        entries_.emplace(Clock::now() + duration, std::make_pair(job, state));
    }
    condition_.notify_all();
}

void JobStateTimer::cancel(const boost::uuids::uuid& job, Protocol::JobState state) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.first == job && it->second.second == state)
                it = entries_.erase(it);
            else
                ++it;
        }
    }
    condition_.notify_all();
}

void JobStateTimer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopRequest_) {
        if (entries_.empty()) {
            condition_.wait(lock);
        } else {
            // A copy: the entry may be cancelled while the thread waits.
            const Clock::time_point earliest = entries_.begin()->first;
            condition_.wait_until(lock, earliest);
        }
        if (stopRequest_) break;
        const auto now = Clock::now();
        const auto due = entries_.upper_bound(now);
        if (delegate_ != nullptr) {
            for (auto it = entries_.begin(); it != due; ++it) delegate_->timerDidExpire(it->second.first, it->second.second);
        }
        entries_.erase(entries_.begin(), due);
    }
}

}  // namespace Distribution
