#include "server/master/job_state_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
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

}  // namespace

TEST(JobStateTimer, CancelMatchesJobAndStateTogether) {
    Recorder recorder;
    JobStateTimer timer;
    timer.setDelegate(&recorder);
    const Uuid cancelled = ov::generateRandomUuid(), other = ov::generateRandomUuid();
    timer.arm(cancelled, JobState::Starting, 300ms);
    timer.arm(other, JobState::Starting, 300ms);
    timer.cancel(cancelled, JobState::Starting);
    timer.cancel(other, JobState::Aborting);  // another state: the entry stays
    ASSERT_TRUE(eventually([&] { return !recorder.calls().empty(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(recorder.calls(), (std::vector<std::pair<Uuid, JobState>>{{other, JobState::Starting}}));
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
    EXPECT_EQ(recorder.calls(), (std::vector<std::pair<Uuid, JobState>>{{first, JobState::Aborting},
                                                                         {second, JobState::Aborting},
                                                                         {job, JobState::Starting},
                                                                         {job, JobState::Starting}}));
    timer.arm(job, JobState::Starting, 300ms);
    timer.arm(job, JobState::Starting, 300ms);
    timer.cancel(job, JobState::Starting);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(recorder.calls().size(), 4u);
}

TEST(JobStateTimer, ZeroDurationFiresAtOnceAndWakeUpsUseTheNilJob) {
    Recorder recorder;
    JobStateTimer timer;
    timer.setDelegate(&recorder);
    timer.arm(Uuid{}, JobState::Waiting, 0ms);
    ASSERT_TRUE(eventually([&] { return recorder.calls().size() == 1; }, 500ms));
    EXPECT_TRUE(recorder.calls()[0].first.is_nil());
}

TEST(JobStateTimer, EntriesDueBeforeTheDelegateAreLost) {
    Recorder recorder;
    JobStateTimer timer;
    const Uuid lost = ov::generateRandomUuid(), kept = ov::generateRandomUuid();
    timer.arm(lost, JobState::Starting, 0ms);
    timer.arm(kept, JobState::Starting, 500ms);
    std::this_thread::sleep_for(50ms);
    timer.setDelegate(&recorder);
    ASSERT_TRUE(eventually([&] { return !recorder.calls().empty(); }));
    EXPECT_EQ(recorder.calls(), (std::vector<std::pair<Uuid, JobState>>{{kept, JobState::Starting}}));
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
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(recorder.calls().empty());
}
