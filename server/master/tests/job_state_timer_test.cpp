#include "server/master/job_state_timer.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/random_uuid.h"
#include "server/network/tests/loopback_client.h"

using namespace std::chrono_literals;
using namespace Distribution;
using Distribution::Protocol::JobState;
using Distribution::testing::eventually;
using Uuid = boost::uuids::uuid;

namespace {

class Recorder : public JobStateTimerDelegate {
public:
    void timerDidExpire(Uuid job, JobState state) override {
        std::lock_guard<std::mutex> lock(mutex);
        fired.emplace_back(job, state);
    }
    std::vector<std::pair<Uuid, JobState>> calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return fired;
    }
    std::mutex mutex;
    std::vector<std::pair<Uuid, JobState>> fired;
};

using Fired = std::vector<std::pair<Uuid, JobState>>;

constexpr auto delay = 300ms;

// What fires on a fresh timer after `armAndCancel(timer)`, up to a sentinel armed behind it with
// the same delay: an entry the cancel missed is due before the sentinel and fires first. A thread
// stalled for the whole delay inside `armAndCancel` lets its entries expire before the cancel came,
// which says nothing about cancel; such a run is done again.
Fired firedBeforeSentinel(const std::function<void(JobStateTimer&)>& armAndCancel) {
    for (int run = 1;; ++run) {
        Recorder recorder;
        JobStateTimer timer;
        timer.setDelegate(&recorder);
        const auto start = std::chrono::steady_clock::now();
        armAndCancel(timer);
        const bool cancelledInTime = std::chrono::steady_clock::now() - start < delay;
        const Uuid sentinel = ov::generateRandomUuid();
        timer.arm(sentinel, JobState::Waiting, delay);
        EXPECT_TRUE(eventually([&] {
            const auto calls = recorder.calls();
            return !calls.empty() && calls.back().first == sentinel;
        }));
        Fired fired = recorder.calls();
        if (!fired.empty() && fired.back().first == sentinel) fired.pop_back();
        if (cancelledInTime || run == 5) return fired;
    }
}

// The kernel's view of a thread of this process: 'S' while it waits.
char threadState(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

std::set<pid_t> threadsOfThisProcess() {
    std::set<pid_t> threads;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        threads.insert(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
    return threads;
}

}  // namespace

TEST(JobStateTimer, CancelMatchesJobAndStateTogether) {
    const Uuid cancelled = ov::generateRandomUuid(), other = ov::generateRandomUuid();
    const Fired fired = firedBeforeSentinel([&](JobStateTimer& timer) {
        timer.arm(cancelled, JobState::Starting, delay);
        timer.arm(other, JobState::Starting, delay);
        timer.cancel(cancelled, JobState::Starting);
        timer.cancel(other, JobState::Aborting);  // another state: the entry stays
    });
    EXPECT_EQ(fired, (Fired{{other, JobState::Starting}}));
}

TEST(JobStateTimer, RepeatedArmsFireEachInArmingOrderAndOneCancelRemovesAll) {
    Recorder recorder;
    JobStateTimer timer;
    timer.setDelegate(&recorder);
    const Uuid job = ov::generateRandomUuid(), first = ov::generateRandomUuid(), second = ov::generateRandomUuid();
    timer.arm(first, JobState::Aborting, 60ms);
    timer.arm(second, JobState::Aborting, 60ms);
    timer.arm(job, JobState::Starting, 80ms);
    timer.arm(job, JobState::Starting, 80ms);
    ASSERT_TRUE(eventually([&] { return recorder.calls().size() == 4; }));
    EXPECT_EQ(recorder.calls(), (Fired{{first, JobState::Aborting},
                                       {second, JobState::Aborting},
                                       {job, JobState::Starting},
                                       {job, JobState::Starting}}));
    const Fired fired = firedBeforeSentinel([&](JobStateTimer& again) {
        again.arm(job, JobState::Starting, delay);
        again.arm(job, JobState::Starting, delay);
        again.cancel(job, JobState::Starting);
    });
    EXPECT_EQ(fired, Fired{});
}

TEST(JobStateTimer, ZeroDurationFiresAtOnceAndWakeUpsUseTheNilJob) {
    Recorder recorder;
    JobStateTimer timer;
    timer.setDelegate(&recorder);
    timer.arm(Uuid{}, JobState::Waiting, 0ms);
    ASSERT_TRUE(eventually([&] { return recorder.calls().size() == 1; }));
    EXPECT_TRUE(recorder.calls()[0].first.is_nil());
}

TEST(JobStateTimer, EntriesDueBeforeTheDelegateAreLost) {
    const Uuid lost = ov::generateRandomUuid(), kept = ov::generateRandomUuid();
    for (int run = 1;; ++run) {
        Recorder recorder;
        const auto before = threadsOfThisProcess();
        JobStateTimer timer;
        std::vector<pid_t> started;
        std::ranges::set_difference(threadsOfThisProcess(), before, std::back_inserter(started));
        ASSERT_EQ(started.size(), 1u);
        timer.arm(lost, JobState::Starting, 0ms);
        // Woken by the arm, the thread waits again only after a pass over the due entries.
        ASSERT_TRUE(eventually([&] { return threadState(started[0]) == 'S'; }));
        const auto armed = std::chrono::steady_clock::now();
        timer.arm(kept, JobState::Starting, delay);
        timer.setDelegate(&recorder);
        // A stall that lets `kept` run out before the delegate came tests nothing: done again.
        if (std::chrono::steady_clock::now() - armed >= delay && run < 5) continue;
        ASSERT_TRUE(eventually([&] { return !recorder.calls().empty(); }));
        EXPECT_EQ(recorder.calls(), (Fired{{kept, JobState::Starting}}));
        break;
    }
}

TEST(JobStateTimer, DestructionWithPendingEntriesIsPromptAndSilent) {
    Recorder recorder;
    const auto start = std::chrono::steady_clock::now();
    {
        JobStateTimer timer;
        timer.setDelegate(&recorder);
        timer.arm(ov::generateRandomUuid(), JobState::Starting, 60s);
        timer.arm(ov::generateRandomUuid(), JobState::Aborting, 60s);
    }
    // Far below the entries' minute, far above what a loaded machine needs to stop the thread.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(recorder.calls().empty());
}
