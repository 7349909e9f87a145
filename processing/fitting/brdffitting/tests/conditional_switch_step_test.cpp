/*
 * Checks how a switch step picks one of two fitting steps by a condition, runs it and passes its
 * results on as its own. A stub step with a fixed error and iteration count stands in for the real
 * ones and counts its runs through a pointer into the fixture. The tests cover the results taken
 * over, the report of each decision, a missing false step, empty callables, exceptions, and the
 * order of steps inside a multi-step.
 */
#include "processing/fitting/brdffitting/conditional_switch_step.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/fitting/brdffitting/step_statistics.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::brdffitting {
namespace {

// Reports a fixed error and iteration count and a named value; may throw.
class SwitchedStep : public FittingStep {
public:
    SwitchedStep(float result, int passes, int* runs) : result(result), passes(passes), runs(runs) {}
    bool throws = false;

protected:
    void execInternal(const BrdfInputSamples&, data::FittingData&) override {
        // Counted before the throw, so a failing run counts as well.
        ++*runs;
        if (throws) throw std::runtime_error("chosen step failed");
        // These are the members that exec() and getIterations() report from. On a throw none of
        // them is set and no value is added.
        error = result;
        iterations = passes;
        addValue("chosen", result);
    }

private:
    float result;
    int passes;
    int* runs;
};

class SwitchStepTest : public ::testing::Test {
protected:
    // An empty set is enough, as neither the stub nor the conditions look at the samples.
    void SetUp() override { samples.setSamples(input, {}, false); }

    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples samples{0, 0, -1};
    data::FittingData data;
    int trueRuns = 0;
    int falseRuns = 0;
    std::vector<bool> switches;
};

TEST_F(SwitchStepTest, ReportsTheStepItRanAndTellsTheDecision) {
    auto onTrue = boost::make_shared<SwitchedStep>(0.5f, 4, &trueRuns);
    auto onFalse = boost::make_shared<SwitchedStep>(0.25f, 9, &falseRuns);
    // Captured by reference, so changing it switches the branch between two calls of the same
    // step.
    bool take = true;
    ConditionalSwitchStep step([&](const BrdfInputSamples&, const data::FittingData&) { return take; }, onTrue, onFalse,
                               [&](bool taken) { switches.push_back(taken); });
    EXPECT_EQ(step.exec(samples, data), 0.5f);
    EXPECT_EQ(step.getIterations(), 4);
    take = false;
    onFalse->exec(samples, data);  // the false step has run once before
    EXPECT_EQ(step.exec(samples, data), 0.25f);
    EXPECT_EQ(step.getIterations(), 9);
    EXPECT_EQ(step.getExecCount(), 2u);  // taken over from the false step
    // One entry comes from the direct run and one from the run through the switch. The true step's
    // entry is gone: values are replaced by those of the step that ran, not merged.
    EXPECT_EQ(step.getValues().at("chosen").count, 2u);
    EXPECT_EQ(step.getValues().count("chosen"), 1u);
    EXPECT_EQ(data.error, 0.25f);
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));

    StepStatistics statistics;
    statistics.collectFromStep(step);
    // The statistics see the switch as the step it ran last: 0.25 and 9, not the totals 0.75 and
    // 13 over both branches.
    EXPECT_EQ(statistics.errorSum, 0.25);
    EXPECT_EQ(statistics.totalIterations, 9u);
}

TEST_F(SwitchStepTest, FalseWithoutAFalseStepRunsNothingAndKeepsTheValues) {
    auto onTrue = boost::make_shared<SwitchedStep>(0.5f, 4, &trueRuns);
    bool take = true;
    ConditionalSwitchStep step([&](const BrdfInputSamples&, const data::FittingData&) { return take; }, onTrue,
                               nullptr, [&](bool taken) { switches.push_back(taken); });
    step.exec(samples, data);
    take = false;
    step.exec(samples, data);
    // The second call ran nothing, so the values of the first remain readable, yet the decision
    // false is still reported.
    EXPECT_EQ(trueRuns, 1);
    EXPECT_EQ(step.getValues().at("chosen").sum, 0.5);
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));

    ConditionalSwitchStep silent([](const BrdfInputSamples&, const data::FittingData&) { return false; }, onTrue,
                                 nullptr, nullptr);
    // No branch has run through this switch, so it returns 0, although the shared true step holds
    // 0.5 from before. The null callback is accepted.
    EXPECT_EQ(silent.exec(samples, data), 0.0f);
}

TEST_F(SwitchStepTest, EmptyCallablesAndFailingStepsStopTheStep) {
    auto failing = boost::make_shared<SwitchedStep>(0.5f, 4, &trueRuns);
    failing->throws = true;
    // Construction accepts an empty condition; the exception comes from exec(), before the step is
    // run or a decision reported.
    ConditionalSwitchStep noCondition({}, failing, nullptr, [&](bool taken) { switches.push_back(taken); });
    EXPECT_THROW(noCondition.exec(samples, data), std::bad_function_call);

    ConditionalSwitchStep step([](const BrdfInputSamples&, const data::FittingData&) { return true; }, failing, nullptr,
                               [&](bool taken) { switches.push_back(taken); });
    EXPECT_THROW(step.exec(samples, data), std::runtime_error);
    // The decision is reported after the chosen step has finished, so a step that throws leaves no
    // report.
    EXPECT_TRUE(switches.empty());
    EXPECT_TRUE(step.getValues().empty());

    LambdaBasedFittingStep noBody({});
    EXPECT_THROW(noBody.exec(samples, data), std::bad_function_call);
}

TEST_F(SwitchStepTest, BothRunInsideABuiltMultiStep) {
    MultiStep multi;
    multi.addStep(boost::make_shared<SwitchedStep>(0.75f, 1, &trueRuns));
    multi.addStep(boost::make_shared<LambdaBasedFittingStep>([](const BrdfInputSamples&, data::FittingData& d) {
        d.normal[2] = -1.0f;  // seen by the step after it
    }));
    float seenNormal = 0.0f;
    auto onTrue = boost::make_shared<SwitchedStep>(0.125f, 2, &trueRuns);
    multi.addStep(boost::make_shared<ConditionalSwitchStep>(
        [&](const BrdfInputSamples&, const data::FittingData& d) {
            seenNormal = d.normal[2];
            return true;
        },
        onTrue, nullptr, nullptr));
    // The multi-step returns the error of its last step, not a sum with the 0.75 of the first.
    EXPECT_EQ(multi.exec(samples, data), 0.125f);
    // Shows that the condition is evaluated when its turn comes and not up front: it reads the
    // normal written by the lambda step before it.
    EXPECT_EQ(seenNormal, -1.0f);
    EXPECT_EQ(multi.getChildren()[1]->getExecCount(), 1u);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
