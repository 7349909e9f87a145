// Watches jobs that wait for a processing node to confirm a state change. The master arms an
// entry (job, expected state, duration) when it asks a node to start or stop a job and cancels
// it when the node confirms; an entry that runs out is reported to the delegate. Entries for the
// nil job are plain wake-ups that retry dispatching.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/uuid/uuid.hpp>

#include "server/protocol/records.h"

namespace Distribution {

class JobStateTimerDelegate {
public:
    // Called on the timer's thread with the timer's mutex held: it must not call the timer.
    virtual void timerDidExpire(boost::uuids::uuid job, Protocol::JobState state) = 0;

protected:
    ~JobStateTimerDelegate() = default;
};

class JobStateTimer {
public:
    // Starts the thread "jobstatetimer".
    JobStateTimer();
    // Stops and joins the thread; pending entries are dropped without a report.
    ~JobStateTimer();
    JobStateTimer(const JobStateTimer&) = delete;
    JobStateTimer& operator=(const JobStateTimer&) = delete;

    void setDelegate(JobStateTimerDelegate* delegate);
    // Adds one entry due after `duration`; entries with equal deadlines fire in arming order.
    void arm(const boost::uuids::uuid& job, Protocol::JobState state, std::chrono::milliseconds duration);
    // Removes every entry of that job and state.
    void cancel(const boost::uuids::uuid& job, Protocol::JobState state);

private:
    using Clock = std::chrono::steady_clock;
    void run();

    bool stopRequest_ = false;
    JobStateTimerDelegate* delegate_ = nullptr;
    std::multimap<Clock::time_point, std::pair<boost::uuids::uuid, Protocol::JobState>> entries_;
    std::mutex mutex_;
    std::condition_variable condition_;
    std::thread thread_;
};

}  // namespace Distribution
