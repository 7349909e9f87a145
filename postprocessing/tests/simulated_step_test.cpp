// Simulated steps: a wait on the wall clock with progress and cancellation, the failing kinds,
// effort, texts, and durations that are no finite number.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "postprocessing/postprocessing_exception.h"
#include "postprocessing/simulated_step.h"
#include "postprocessing/tests/step_test_support.h"
#include "processing/utils/exceptions.h"

namespace postprocessing_test {
namespace {

using Libraries::Devices::Postprocessing::FailingSimulatedProcessingStep;
using Libraries::Devices::Postprocessing::PostprocessingException;
using Libraries::Devices::Postprocessing::SimulatedProcessingStep;
using Libraries::Devices::Postprocessing::UnmetPreconditionSimulatedProcessingStep;
using Clock = std::chrono::steady_clock;

// The clock is steady, so setting the system time during a test cannot distort the result. The
// conversion to double keeps fractions of a second.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process sleeps all the time, so a step timed by processor time would never end; the bounds
// are generous, this is no timing test. The duration is long enough that a start stalled on a busy
// machine still reports a fraction before the end.
TEST(SimulatedStep, WaitsItsDurationInWallTime) {
    RecordingListener listener;
    const SimulatedProcessingStep step(L"Wait", 1.5);
    const auto start = Clock::now();
    // The reporter is a temporary that lives until execute returns, while the listener stays and
    // is read afterwards.
    step.execute(ListenedProgress(listener));
    const double took = secondsSince(start);
    // The start is taken before execute, so the measured time includes the whole wait and can't
    // fall below the duration. Only the upper bound depends on the load of the machine.
    EXPECT_GE(took, 1.5);
    EXPECT_LT(took, 20.0);

    EXPECT_EQ(listener.actions(), std::vector<std::wstring>{L"Simulate execution of step \"Wait\" for 1.5 seconds"});
    const std::vector<double> values = listener.progressValues();
    // This has to be an ASSERT: with an empty list, front() and back() below would be undefined.
    // Two values mean at least one fraction before the final 1.0.
    ASSERT_GE(values.size(), 2u);
    EXPECT_GE(values.front(), 0.0);
    EXPECT_LT(values.front(), 1.0);  // the first test comes before the first sleep
    EXPECT_EQ(values.back(), 1.0);
    // Checks the values between the first and the last, which are tested above. For 0, 0.4, 0.9
    // and 1.0 it looks at 0.4 and 0.9, each against its predecessor, so progress may stand still
    // but never go back. Writing i + 1 < size() avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < values.size(); ++i) {
        EXPECT_GE(values[i], values[i - 1]);
        EXPECT_LE(values[i], 1.0);
    }
    EXPECT_EQ(listener.logs(), std::vector<std::wstring>{L"step finished"});
}

TEST(SimulatedStep, ZeroAndNegativeDurations) {
    RecordingListener zero;
    SimulatedProcessingStep(L"Z", 0.0).execute(ListenedProgress(zero));
    // Before its first millisecond has passed the step reports 0, never 0/0; once one has, it is
    // done. Which of the two the first test sees depends on the machine.
    for (const double value : zero.progressValues()) EXPECT_TRUE(value == 0.0 || value == 1.0) << value;
    // Whatever came before, the last report is the full 1.0, so a listener sees a step without
    // duration as complete.
    EXPECT_EQ(zero.progressValues().back(), 1.0);
    EXPECT_EQ(zero.logs(), std::vector<std::wstring>{L"step finished"});

    // Done at the first test: no fraction is reported before the final 1.0, so nothing slept.
    RecordingListener negative;
    SimulatedProcessingStep(L"N", -1.0).execute(ListenedProgress(negative));
    EXPECT_EQ(negative.progressValues(), std::vector<double>{1.0});
    EXPECT_EQ(negative.logs(), std::vector<std::wstring>{L"step finished"});
}

// Such a duration would give a wait that never ends or a fraction that means nothing. Minus
// infinity is refused as well, although a finite negative duration such as -1.0 counts as done at
// once.
TEST(SimulatedStep, DurationsThatAreNoFiniteNumberAreRefused) {
    for (const double duration : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()}) {
        RecordingListener listener;
        const SimulatedProcessingStep step(L"Bad", duration);
        try {
            step.execute(ListenedProgress(listener));
            // Reached only if execute returns. It records the failure without leaving the test, so
            // the remaining durations are still tried.
            ADD_FAILURE() << duration << ": executed";
        } catch (const PostprocessingException& e) {
            EXPECT_EQ(e.getCode(), Libraries::Devices::Postprocessing::StepNotStarted);
            EXPECT_EQ(e.getSubject(), L"Bad");
            EXPECT_EQ(e.getMessage(),
                      L"The postprocessing step could not be started (the simulated duration is not a finite number "
                      L"of seconds)");
        }
        // The refusal comes before the first report: not even the action text that a running step
        // starts with has been sent.
        EXPECT_TRUE(listener.events.empty()) << duration;
    }
}

TEST(SimulatedStep, CancellationEndsTheWaitNormally) {
    RecordingListener before;
    // Set before the start, so this fixes the order inside execute: the action text is reported
    // first, then cancellation is noticed before any progress value. The step returns without an
    // exception, and only the log text tells this end from a finished one.
    before.canceled = true;
    SimulatedProcessingStep(L"C", 30.0).execute(ListenedProgress(before));
    EXPECT_EQ(before.actions().size(), 1u);
    EXPECT_TRUE(before.progressValues().empty());
    EXPECT_EQ(before.logs(), std::vector<std::wstring>{L"step was canceled"});

    RecordingListener during;
    // The second thread touches nothing but the atomic flag; the events are written by the thread
    // that runs the step. It holds a reference to the listener, so it must be joined before the
    // listener goes out of scope.
    std::thread canceller([&during] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        during.canceled = true;
    });
    const auto start = Clock::now();
    SimulatedProcessingStep(L"C", 30.0).execute(ListenedProgress(during));
    canceller.join();
    // An ignored cancellation would take the full 30 seconds. The flag is set after about 0.15
    // seconds, so 10 leaves much room for a slow machine and still tells the two apart.
    EXPECT_LT(secondsSince(start), 10.0);
    EXPECT_EQ(during.logs(), std::vector<std::wstring>{L"step was canceled"});
    // No closing 1.0 may follow a cancellation; after 0.15 of 30 seconds the fraction is only
    // about 0.005.
    for (const double value : during.progressValues()) EXPECT_LT(value, 1.0);
}

TEST(SimulatedStep, FailingKinds) {
    RecordingListener listener;
    const FailingSimulatedProcessingStep failing(L"F", 0.0);
    // This kind passes its check and fails only in execute, whereas the unmet kind below throws
    // from the check already.
    EXPECT_NO_THROW(failing.checkPreconditions());
    try {
        failing.execute(ListenedProgress(listener));
        ADD_FAILURE() << "did not fail";
    } catch (const Libraries::Basics::Exceptions::InternalException& e) {
        EXPECT_EQ(e.getMessage(), L"Internal error: Simulated processing step failed");
    }
    // The exception replaces the normal end, so neither "step finished" nor the value 1.0 is
    // reported, even with a duration of 0.
    EXPECT_TRUE(listener.logs().empty());
    for (const double value : listener.progressValues()) EXPECT_LT(value, 1.0);

    const UnmetPreconditionSimulatedProcessingStep unmet(L"U", 0.0);
    try {
        unmet.checkPreconditions();
        ADD_FAILURE() << "precondition passed";
    } catch (const Libraries::Basics::Exceptions::InternalException& e) {
        EXPECT_EQ(e.getMessage(), L"Internal error: Simulated precondition failed");
    }
    // A caller that skips the check does not get past it: execute throws as well.
    EXPECT_THROW(unmet.execute(ListenedProgress(listener)), Libraries::Basics::Exceptions::InternalException);
}

TEST(SimulatedStep, EffortIsTheWholeSecondsAtLeastOneAndSaturates) {
    // The fraction is cut off, not rounded: 2.7 gives 2 and 1.9 gives 1, while 0.5 would give 0
    // and is raised to 1. The value 18446744073709551616 is 2^64, the first double too large for
    // the result type; converting it directly would be undefined, so it must saturate. 2^53 shows
    // that large values below that limit stay exact.
    const struct {
        double duration;
        std::uint64_t effort;
    } rows[] = {
        {0.0, 1}, {0.5, 1}, {1.0, 1}, {1.9, 1}, {2.7, 2}, {3.0, 3}, {100.0, 100}, {-5.0, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
        {1e30, std::numeric_limits<std::uint64_t>::max()},
        {18446744073709551616.0, std::numeric_limits<std::uint64_t>::max()},
        {9007199254740992.0, 9007199254740992u},
    };
    // Asking for the effort works even for the durations that execute refuses: NaN gives 1 and
    // infinity the maximum.
    for (const auto& row : rows)
        EXPECT_EQ(SimulatedProcessingStep(L"", row.duration).getEstimatedEffort(), row.effort) << row.duration;
}

TEST(SimulatedStep, TextsAndClones) {
    const UnmetPreconditionSimulatedProcessingStep step(L"Five", 5.0);
    // The summary prints six decimals (5.000000), whereas the action text during execution prints
    // the short form (1.5).
    EXPECT_EQ(summaryOf(step), std::vector<std::wstring>{L"simulate execution of step \"Five\" for 5.000000 seconds"});
    const ov::LocalizableString description = step.getDescription();
    EXPECT_EQ(description.untranslated(), L"Five");
    // The description is the text given to the constructor, so it carries no translation context,
    // unlike the fixed detail texts below, whose context is the class name.
    EXPECT_TRUE(description.context().empty());

    // The failing kind adds its line to the "Wait" of the plain step, while the unmet kind shows
    // only its own line.
    const struct {
        std::shared_ptr<ProcessingStep> step;
        std::vector<std::wstring> details;
        const char* context;
    } rows[] = {
        {std::make_shared<SimulatedProcessingStep>(), {L"Wait"},
         "Libraries::Devices::Postprocessing::SimulatedProcessingStep"},
        {std::make_shared<FailingSimulatedProcessingStep>(), {L"Wait", L"Fail during Processing"},
         "Libraries::Devices::Postprocessing::FailingSimulatedProcessingStep"},
        {std::make_shared<UnmetPreconditionSimulatedProcessingStep>(), {L"Fail on Precondition"},
         "Libraries::Devices::Postprocessing::UnmetPreconditionSimulatedProcessingStep"},
    };
    for (const auto& row : rows) {
        std::vector<std::wstring> texts;
        for (const auto& detail : row.step->getDetails()) {
            texts.push_back(detail.untranslated());
            EXPECT_EQ(detail.context(), row.context);
        }
        EXPECT_EQ(texts, row.details);
        const auto copy = row.step->clone();
        // Dereferencing makes typeid look at the dynamic type. A derived class that inherited
        // clone without overriding it would come back as its base and fail here.
        EXPECT_EQ(typeid(*copy), typeid(*row.step));
    }
}

}  // namespace
}  // namespace postprocessing_test
