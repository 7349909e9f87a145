#include "libs/backgroundtasks/controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "libs/backgroundtasks/tests/test_controllers.h"

namespace ov::backgroundtasks {
namespace {

using test::Work;
using namespace std::chrono_literals;

TEST(Controller, StateFlags) {
    Work interrupted;
    interrupted.interrupt();
    EXPECT_FALSE(interrupted.isWaitingToExecute());
    EXPECT_TRUE(interrupted.isInterrupted());

    Work executed;
    EXPECT_TRUE(executed.isWaitingToExecute());
    executed.execute();
    EXPECT_FALSE(executed.isWaitingToExecute());
    EXPECT_FALSE(executed.isInterrupted());
}

TEST(Controller, NotificationsAroundTheWork) {
    std::vector<std::string> events;
    Work work([&](Work&) { events.push_back("run"); });
    work.willExecute.connect([&](Controller& c) {
        EXPECT_EQ(&c, &work);
        events.push_back("will");
    });
    work.didExecute.connect([&](Controller&) { events.push_back("did"); });
    work.execute();
    EXPECT_EQ(events, (std::vector<std::string>{"will", "run", "did"}));
}

TEST(Controller, ShutdownDisconnectsEverything) {
    int heard = 0;
    Work work;
    work.willExecute.connect([&](Controller&) { ++heard; });
    work.didExecute.connect([&](Controller&) { ++heard; });
    work.shutdown();
    EXPECT_EQ(work.disconnects, 1);
    EXPECT_TRUE(work.willExecute.empty());
    EXPECT_TRUE(work.didExecute.empty());
    EXPECT_TRUE(work.isInterrupted());
    work.execute();
    EXPECT_EQ(work.runs, 1);
    EXPECT_EQ(heard, 0);
}

TEST(Controller, Exceptions) {
    {  // from run: didExecute is still emitted, then the exception continues
        bool did = false;
        Work work([](Work&) { throw std::runtime_error("run"); });
        work.didExecute.connect([&](Controller&) { did = true; });
        EXPECT_THROW(work.execute(), std::runtime_error);
        EXPECT_TRUE(did);
        EXPECT_FALSE(work.isWaitingToExecute());
    }
    {  // from willExecute: no run, no didExecute
        bool did = false;
        Work work;
        work.willExecute.connect([](Controller&) { throw std::logic_error("will"); });
        work.didExecute.connect([&](Controller&) { did = true; });
        EXPECT_THROW(work.execute(), std::logic_error);
        EXPECT_EQ(work.runs, 0);
        EXPECT_FALSE(did);
        EXPECT_FALSE(work.isWaitingToExecute());
    }
    {  // from didExecute: reaches the caller instead of ending the process
        Work work;
        work.didExecute.connect([](Controller&) { throw std::logic_error("did"); });
        EXPECT_THROW(work.execute(), std::logic_error);
        Work failing([](Work&) { throw std::runtime_error("run"); });
        failing.didExecute.connect([](Controller&) { throw std::logic_error("did"); });
        EXPECT_THROW(failing.execute(), std::runtime_error);
    }
}

// Synchronized work that records whether its partner was inside the section meanwhile.
class Synchronized : public SynchronizableController {
public:
    explicit Synchronized(std::function<void()> work = {}) : work(std::move(work)) {}
    std::atomic<int> runs{0};

protected:
    void runSynchronized() override {
        ++runs;
        if (work) work();
    }
    void disconnect() override {}

private:
    std::function<void()> work;
};

TEST(SynchronizableController, HandsOutOnePartner) {
    Synchronized controller;
    EXPECT_NE(controller.getSynchronizingController(), nullptr);
    EXPECT_EQ(controller.getSynchronizingController(), nullptr);
}

TEST(SynchronizableController, WithoutPartnerRunsAtOnce) {
    Synchronized controller;
    controller.execute();
    EXPECT_EQ(controller.runs, 1);
}

TEST(SynchronizableController, PartnerHoldsItsThreadWhileTheWorkRuns) {
    std::promise<void> release;
    std::atomic<bool> partnerDone{false};
    Synchronized controller([&] { release.get_future().wait(); });
    auto partner = controller.getSynchronizingController();
    std::thread partnerThread([&] {
        partner->execute();
        partnerDone = true;
    });
    std::thread workThread([&] { controller.execute(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(partnerDone);
    release.set_value();
    workThread.join();
    partnerThread.join();
    EXPECT_TRUE(partnerDone);
}

TEST(SynchronizableController, PartnerDestroyedBeforeItRan) {
    Synchronized controller;
    controller.getSynchronizingController();  // dropped at once
    controller.execute();                     // would wait for ever otherwise
    EXPECT_EQ(controller.runs, 1);
}

TEST(SynchronizableController, SynchronizableDestroyedBeforeItRan) {
    auto controller = std::make_unique<Synchronized>();
    auto partner = controller->getSynchronizingController();
    controller.reset();
    partner->execute();
    EXPECT_FALSE(partner->isWaitingToExecute());
}

TEST(SynchronizableController, ExceptionInTheSectionReleasesThePartner) {
    Synchronized controller([] { throw std::runtime_error("inside"); });
    auto partner = controller.getSynchronizingController();
    auto partnerDone = std::async(std::launch::async, [&] { partner->execute(); });
    EXPECT_THROW(controller.execute(), std::runtime_error);
    // The partner leaves while the synchronizable controller still exists.
    EXPECT_EQ(partnerDone.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace ov::backgroundtasks
