/*
 * Runs fitting steps on a fake input and compares their progress values, run order, printed lines
 * and statistics with exact expectations. The composite steps are filled with scripted leaves, so
 * a wrong slice, an extra run or a lost record shows up directly in what the leaves logged or the
 * listener received. The convergence breaker is driven by a table of error images instead, one per
 * pass, and since it judges an image against earlier ones, the order of passes within a row
 * matters. Steps and FittingData keep state between exec calls, and several expectations count on
 * that.
 */
#include "processing/svbrdffitting/fitting_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "processing/fitting/tests/fake_svbrdf_input.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/console_capture.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using Data = FittingStep<float>::FittingData;
using Range = std::pair<double, double>;

using RecordingListener = test::ProgressRecorder;

// A leaf that reports one execution with a fixed error, reports its 0 and 1 as a range, logs
// its runs and the pass it saw, and may throw or break the loop.
class LeafStep : public FittingStep<float>, public IteratingStep<float>::ConditionalIterationBreak {
public:
    // The log is borrowed, not owned, and may be shared by several leaves to record their common
    // order; it must outlive every run of the leaf.
    explicit LeafStep(double error = 0.0, std::vector<std::string>* log = nullptr, std::string tag = "")
        : error(error), log(log), tag(std::move(tag)) {}

    std::vector<Range> ranges;
    std::vector<std::uint32_t> passes;
    // Counts runs without a listener, which shows whether a composite hands a null listener down
    // as null.
    int nullListeners = 0;
    bool throws = false;
    bool breaks = false;

    StepStatistics& getStatistics() override { return statistics; }
    bool shouldBreak() override { return breaks; }

protected:
    // The tag and pass are recorded before the throw, so a failing run still appears in the log,
    // while its statistics stay untouched because addExecution is never reached.
    void execInternal(InputData&, Data& data, KORVELT::utils::ProgressListener* listener) override {
        if (log != nullptr) log->push_back(tag);
        passes.push_back(data.iteration);
        if (listener == nullptr) {
            ++nullListeners;
        } else {
            listener->setProgress(0.0);
            listener->setProgress(1.0);
        }
        if (throws) throw std::runtime_error("leaf failed");
        statistics.addExecution(0.5, 0.25, error, 2, 1);
    }

private:
    double error;
    std::vector<std::string>* log;
    std::string tag;
    StepStatistics statistics;
};

// The listener's values as (0, 1) pairs, one per child run.
std::vector<Range> pairs(const std::vector<double>& values) {
    std::vector<Range> out;
    // Testing i + 1 keeps the loop inside the vector: an empty list gives no pairs and an odd last
    // value is dropped.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) out.emplace_back(values[i], values[i + 1]);
    return out;
}

// Each test gets a fresh input and data, but within one test data carries over from exec to exec,
// including data.iteration.
class SvbrdfStepTest : public ::testing::Test {
protected:
    testing::FakeSvbrdfInput<float> input;
    Data data;
};

TEST_F(SvbrdfStepTest, MultiStepSlicesProgressByWeight) {
    struct Row {
        std::vector<double> weights;
        std::vector<Range> expected;
    };
    // Weights 1, 0, 3 sum to 4, so the slices are 1/4, 0 and 3/4 wide. The zero-weight child still
    // runs and reports, but its 0 and 1 both land on 0.25.
    const Row rows[] = {
        {{1, 0, 3}, {{0, 0.25}, {0.25, 0.25}, {0.25, 1}}},
        {{0, 0}, {{0, 0}, {0, 0}}},  // no positive weight: the empty range at 0, never 0/0
    };
    for (const Row& row : rows) {
        MultiStep<float> multi;
        for (double w : row.weights) multi.addStep(boost::make_shared<LeafStep>(), "", w);
        RecordingListener listener;
        multi.exec(input, data, &listener);
        // Exact comparison of doubles works here because the quarters are representable without
        // rounding.
        EXPECT_EQ(pairs(listener.values), row.expected);
    }

    MultiStep<float> multi;
    auto leaf = boost::make_shared<LeafStep>();
    multi.addStep(leaf, "a", 1.0);
    multi.exec(input, data, nullptr);
    EXPECT_EQ(leaf->nullListeners, 1);
}

TEST_F(SvbrdfStepTest, IteratingStepSlicesEachPassEquallyAmongItsChildren) {
    IteratingStep<float> loop(2);
    auto first = boost::make_shared<LeafStep>();
    auto second = boost::make_shared<LeafStep>();
    loop.addStep(first, "first", 5.0);  // weights are not used inside a pass
    loop.addStep(second, "", 1.0);
    RecordingListener listener;
    loop.exec(input, data, &listener);
    // Two passes of two children make four slices of 0.25. Had the weights 5 and 1 counted, the
    // first child would take 5/6 of its pass.
    EXPECT_EQ(pairs(listener.values), (std::vector<Range>{{0, 0.25}, {0.25, 0.5}, {0.5, 0.75}, {0.75, 1}}));
    EXPECT_EQ(first->passes, (std::vector<std::uint32_t>{0, 1}));
    // The loop leaves the index of the last pass, not the number of passes.
    EXPECT_EQ(data.iteration, 1u);
}

TEST_F(SvbrdfStepTest, IteratingStepPassesAndBreaks) {
    struct Row {
        std::uint32_t maxIterations;
        int breakingChild;  // -1: none
        std::vector<std::string> expectedRuns;
        std::uint32_t expectedIteration;
    };
    const Row rows[] = {
        {0, -1, {}, 99},
        {3, -1, {"a", "b", "a", "b", "a", "b"}, 2},
        {3, 0, {"a"}, 0},  // a breaker is asked after its first run already
        {3, 1, {"a", "b"}, 0},
    };
    for (const Row& row : rows) {
        std::vector<std::string> runs;
        IteratingStep<float> loop(row.maxIterations);
        auto a = boost::make_shared<LeafStep>(0.0, &runs, "a");
        auto b = boost::make_shared<LeafStep>(0.0, &runs, "b");
        // With breakingChild at -1 neither comparison holds, so the loop runs to its limit.
        a->breaks = row.breakingChild == 0;
        b->breaks = row.breakingChild == 1;
        loop.addStep(a, "a", 1.0);
        loop.addStep(b, "b", 1.0);
        // A value no row's loop can reach: the row with 0 passes expects it back, which shows that
        // a loop without passes does not write the iteration.
        data.iteration = 99;
        loop.exec(input, data, nullptr);
        EXPECT_EQ(runs, row.expectedRuns) << row.maxIterations;
        EXPECT_EQ(data.iteration, row.expectedIteration);
        // The loop records one wallclock value per exec, however many passes ran, even for none or
        // after a break.
        EXPECT_EQ(loop.getStatistics().values.at("wallclock").count, 1u);
    }

    // Passes are counted without any children too: 4 passes end at index 3.
    IteratingStep<float> empty(4);
    empty.exec(input, data, nullptr);
    EXPECT_EQ(data.iteration, 3u);
}

TEST_F(SvbrdfStepTest, AggregationTakesTheLastPositiveErrorSumAndTheRangeOfAll) {
    MultiStep<float> multi;
    auto zero = boost::make_shared<LeafStep>(0.0);
    auto two = boost::make_shared<LeafStep>(2.0);
    auto one = boost::make_shared<LeafStep>(1.0);
    multi.addStep(zero, "zero", 1.0);
    multi.addStep(two, "two", 1.0);
    multi.addStep(one, "", 1.0);
    // The leaves keep their own statistics over both runs, so the second aggregation reads records
    // that already hold two executions each.
    for (int run = 0; run < 2; ++run) multi.exec(input, data, nullptr);

    const StepStatistics& r = multi.getStatistics();
    // Each leaf has added two executions: error sums 0, 4 and 2.
    EXPECT_EQ(r.errorSum, 2.0);
    // Both the sum and the count come from the last leaf, with errors 1 + 1. The zero leaf does
    // not pull the minimum down to 0.
    EXPECT_EQ(r.errorCount, 2u);
    EXPECT_EQ(r.minError, 1.0);
    EXPECT_EQ(r.maxError, 2.0);
    // Three leaves times two runs times 0.5 gives 3.0. The total is rebuilt at every run; adding
    // to the 1.5 of the first run would give 4.5.
    EXPECT_EQ(r.wallTime, 3.0);
    EXPECT_EQ(r.subTime, 1.5);
    EXPECT_EQ(r.executions, 0u);  // the composite's own counts stay as they were
    EXPECT_EQ(r.values.at("wallclock").count, 2u);
    ASSERT_EQ(r.children.size(), 2u);  // the unnamed child has no record of its own
    // Named children accumulate the leaf's (accumulating) record at every run: 1 + 2 executions.
    const StepStatistics& ofTwo = r.children[1].second;
    EXPECT_EQ(r.children[1].first, "two");
    EXPECT_EQ(ofTwo.executions, 3u);
    // The first run adds 2 and the second adds the leaf's running sum of 4, hence 6 rather than 4.
    EXPECT_EQ(ofTwo.errorSum, 6.0);
    EXPECT_EQ(ofTwo.values.at("wallclock").count, 2u);

    // Adding a step under a known name resets that record.
    multi.addStep(boost::make_shared<LeafStep>(), "TWO", 0.0);
    // "TWO" finds the record of "two", so names match regardless of case, and the record keeps its
    // place at index 1.
    EXPECT_EQ(multi.getStatistics().children[1].second.executions, 0u);
}

TEST_F(SvbrdfStepTest, AChildThatThrowsLeavesTheLaterChildrenUnrun) {
    std::vector<std::string> runs;
    // The same checks hold for a plain composite and for a loop of 3 passes, where the exception
    // ends the whole loop in its first pass.
    for (bool iterating : {false, true}) {
        runs.clear();
        boost::shared_ptr<MultiStep<float>> multi =
            iterating ? boost::make_shared<IteratingStep<float>>(3) : boost::make_shared<MultiStep<float>>();
        auto failing = boost::make_shared<LeafStep>(1.0, &runs, "failing");
        failing->throws = true;
        multi->addStep(boost::make_shared<LeafStep>(1.0, &runs, "before"), "before", 1.0);
        multi->addStep(failing, "failing", 1.0);
        multi->addStep(boost::make_shared<LeafStep>(1.0, &runs, "after"), "after", 1.0);
        EXPECT_THROW(multi->exec(input, data, nullptr), std::runtime_error);
        EXPECT_EQ(runs, (std::vector<std::string>{"before", "failing"}));
        // The composite records its time and aggregates only after its children succeed, so even
        // the finished child's error of 1.0 does not show up.
        EXPECT_EQ(multi->getStatistics().values.count("wallclock"), 0u);
        EXPECT_EQ(multi->getStatistics().errorSum, 0.0);
    }
}

// Builds an image one value per pixel in a single row; it also serves for the other images of
// FittingData.
TexturePtr errorImage(std::vector<float> values) {
    auto image = boost::make_shared<KORVELT::utils::Texture<float>>(values.size(), 1, 1, 1);
    for (std::size_t i = 0; i < values.size(); ++i) image->data()[i] = values[i];
    return image;
}

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct BreakerPass {
    std::vector<float> error;  // empty: no error image
    std::string line;          // without the line feed; empty: nothing printed
    bool converged;
};

// Runs the passes on one breaker and checks each pass's output and answer.
void checkBreaker(float tolerance, const std::vector<BreakerPass>& passes) {
    testing::FakeSvbrdfInput<float> input;
    Data data;
    // One breaker serves all passes, since it must remember the previous image and whether it has
    // converged.
    ErrorConvergenceLoopBreaker<float> breaker(tolerance);
    for (std::size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i));
        data.error = passes[i].error.empty() ? TexturePtr() : errorImage(passes[i].error);
        std::string out;
        {
            // The inner scope ends the capture before the expectations run, so it does not span
            // their failure messages.
            KORVELT::utils::test::StdoutCapture capture;
            breaker.exec(input, data, nullptr);
            out = capture.text();
        }
        // The line feed is appended only to a non-empty line, so an empty one demands no output at
        // all.
        EXPECT_EQ(out, passes[i].line.empty() ? "" : passes[i].line + "\n");
        EXPECT_EQ(breaker.shouldBreak(), passes[i].converged);
    }
}

const std::string invalid = "  Current RMSE: INVALID! No usable fitting results.";

// From the second pass on, a pixel counts only if it is valid in both the current and the previous
// image; negative, NaN and infinite values are not. In the first row the second image has four
// usable values but still reports 50%, because two of them were invalid before. Once converged, a
// breaker stays so and prints nothing more.
void checkBreakerTable() {
    struct Row {
        const char* what;
        float tolerance;
        std::vector<BreakerPass> passes;
    };
    // For errors 1, 2 after 1, 1 the RMSE is sqrt((1 + 4) / 2) = 1.58114, and the difference of
    // 0.2 matches the squared changes 0 + 1 over the current squares 1 + 4. The comparison with
    // the tolerance is strict: a difference of 0 does not converge at tolerance 0, only a zero
    // error does.
    const Row rows[] = {
        {"first pass never converges, an unchanged second does",
         1e-5f,
         {{{0.5f, 0.5f, -1.0f, nan}, "  Current RMSE: 0.5 --  50% valid samples", false},
          {{0.5f, 0.5f, 0.25f, 0.0f},
           "  Current RMSE: 0.5 --  50% valid samples -- relative difference to last iteration: 0 -- convergence "
           "tolerance: 1e-05",
           true},
          {{3.0f, 1.0f, 1.0f, 1.0f}, "", true}}},
        {"a changed error stays unconverged",
         0.1f,
         {{{1.0f, 1.0f}, "  Current RMSE: 1 -- 100% valid samples", false},
          {{1.0f, 2.0f},
           "  Current RMSE: 1.58114 -- 100% valid samples -- relative difference to last iteration: 0.2 -- "
           "convergence tolerance: 0.1",
           false}}},
        {"tolerance 0 converges only on an error sum of 0",
         0.0f,
         {{{0.5f}, "  Current RMSE: 0.5 -- 100% valid samples", false},
          {{0.5f},
           "  Current RMSE: 0.5 -- 100% valid samples -- relative difference to last iteration: 0 -- convergence "
           "tolerance: 0",
           false},
          {{0.0f}, "  Current RMSE: ZERO!", true}}},
        {"an all-zero first pass converges", 0.0f, {{{0.0f, 0.0f}, "  Current RMSE: ZERO!", true}}},
        {"invalid values, then no valid pair",
         1.0f,
         {{{nan, inf}, invalid, false}, {{1.0f, 1.0f}, invalid, false}, {{1.0f, 1.0f}, "  Current RMSE: 1 -- 100% valid samples -- relative difference to last iteration: 0 -- convergence tolerance: 1", true}}},
        {"no error image", 1.0f, {{{}, invalid, false}, {{1.0f}, "  Current RMSE: 1 -- 100% valid samples", false}}},
        {"an image of another size starts over as a first pass",
         1.0f,
         {{{1.0f}, "  Current RMSE: 1 -- 100% valid samples", false},
          {{1.0f, 1.0f, 1.0f, 1.0f}, "  Current RMSE: 1 -- 100% valid samples", false},
          {{1.0f, 1.0f, 1.0f, 1.0f},
           "  Current RMSE: 1 -- 100% valid samples -- relative difference to last iteration: 0 -- convergence "
           "tolerance: 1",
           true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        checkBreaker(row.tolerance, row.passes);
    }
}

TEST(ErrorConvergenceLoopBreaker, PassesPrintAndConvergeAsExpected) { checkBreakerTable(); }

TEST(ErrorConvergenceLoopBreaker, LinesAreUnchangedInADecimalCommaLocale) {
    // The locale object must live through the whole table. The expected lines keep their decimal
    // points, so the breaker's output must not follow the global locale.
    KORVELT::utils::test::DecimalCommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "localedef could not build de_DE";
    checkBreakerTable();
}

TEST(ErrorConvergenceLoopBreaker, StopsAnIterationOnceConverged) {
    testing::FakeSvbrdfInput<float> input;
    Data data;
    // The error image never changes: pass 0 only sets the reference, and pass 1 finds a difference
    // of 0, below the tolerance.
    data.error = errorImage({0.5f});
    IteratingStep<float> loop(10);
    std::vector<std::string> runs;
    loop.addStep(boost::make_shared<ErrorConvergenceLoopBreaker<float>>(1e-5f), "", 0.0);
    loop.addStep(boost::make_shared<LeafStep>(0.0, &runs, "after"), "", 1.0);
    KORVELT::utils::test::StdoutCapture capture;
    loop.exec(input, data, nullptr);
    capture.text();
    EXPECT_EQ(runs.size(), 1u);  // pass 1 ends right after the breaker
    EXPECT_EQ(data.iteration, 1u);
}

TEST(PrintRMSEStep, PrintsTheValueOrWhyThereIsNone) {
    struct Row {
        std::vector<float> error;
        std::string line;
        double minError, maxError;
    };
    // For 0.5, 0.25 and 1 the squares sum to 1.3125, and sqrt(1.3125 / 3) = 0.6614 prints with
    // three decimals as 0.661.
    const Row rows[] = {
        {{nan, -1.0f}, "RMSE: N/A", 0.0, 0.0},
        {{0.0f, 0.0f}, "RMSE: ZERO?!", 0.0, 0.0},
        {{0.5f, 0.25f, 1.0f}, "RMSE: 0.661", 0.25, 1.0},
        {{12.0f}, "RMSE: 12.000", 12.0, 12.0},
    };
    testing::FakeSvbrdfInput<float> input;
    for (const Row& row : rows) {
        Data data;
        data.error = errorImage(row.error);
        PrintRMSEStep<float> step("RMSE: ");
        step.getStatistics().addExecution(1.0, 1.0, 1.0, 1, 1);  // gone after the reset
        KORVELT::utils::test::StdoutCapture capture;
        step.exec(input, data, nullptr);
        EXPECT_EQ(capture.text(), row.line + "\n");
        const StepStatistics& s = step.getStatistics();
        EXPECT_EQ(s.executions, 1u);
        EXPECT_EQ(s.wallTime, 0.0);
        EXPECT_EQ(s.minError, row.minError);
        EXPECT_EQ(s.maxError, row.maxError);
        // Only a positive error is counted; the rows with no valid value and with all zeros both
        // leave the count at 0, although the execution itself is recorded.
        EXPECT_EQ(s.errorCount, row.minError > 0.0 ? 1u : 0u);
    }
}

TEST_F(SvbrdfStepTest, ConditionalSwitchRunsTheChosenStepAndCopiesItsRecord) {
    std::vector<std::string> runs;
    auto yes = boost::make_shared<LeafStep>(2.0, &runs, "yes");
    auto no = boost::make_shared<LeafStep>(3.0, &runs, "no");
    bool take = true;
    // The condition captures take by reference and is asked at each exec, so flipping the flag
    // between runs switches the branch.
    ConditionalSwitchStep<float> both([&](const auto&, const auto&) { return take; }, yes, no);
    both.exec(input, data, nullptr);
    take = false;
    both.exec(input, data, nullptr);
    EXPECT_EQ(runs, (std::vector<std::string>{"yes", "no"}));
    // The chosen step's record replaces the earlier one; adding them up would give 5.0 and 2
    // executions.
    EXPECT_EQ(both.getStatistics().errorSum, 3.0);
    EXPECT_EQ(both.getStatistics().executions, 1u);

    // A null branch is allowed: when the condition selects it, nothing runs and the switch's own
    // record stays as it was, so "kept" survives.
    ConditionalSwitchStep<float> onlyTrue([](const auto&, const auto&) { return false; }, yes, nullptr);
    onlyTrue.getStatistics().addValue("kept", 1.0);
    onlyTrue.exec(input, data, nullptr);
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(onlyTrue.getStatistics().values.count("kept"), 1u);

    // An empty condition is accepted at construction and throws only when exec calls it.
    ConditionalSwitchStep<float> empty({}, yes, no);
    EXPECT_THROW(empty.exec(input, data, nullptr), std::bad_function_call);

    no->throws = true;
    // The step for false already holds one execution from before, so a count of 0 after the throw
    // proves that its record is copied only after a successful run.
    both.getStatistics().reset();
    EXPECT_THROW(both.exec(input, data, nullptr), std::runtime_error);
    EXPECT_EQ(both.getStatistics().executions, 0u);
}

TEST_F(SvbrdfStepTest, StoreFittingDataCopiesEveryImageDeeply) {
    auto target = boost::make_shared<Data>();
    // The source has no lobe image, so this old one must not survive the store.
    target->lobe = errorImage({9.0f});
    data.error = errorImage({1.0f, 2.0f});
    data.diffuse = errorImage({0.5f});
    data.stats = errorImage({4.0f});
    data.iteration = 6;
    StoreFittingDataStep<float> store(target);
    store.exec(input, data, nullptr);
    // Changing the source after the store tells a deep copy from a shared texture, which would now
    // read 7.
    data.error->data()[0] = 7.0f;
    // An assertion rather than an expectation, because the lines below dereference these pointers.
    ASSERT_TRUE(target->error && target->diffuse && target->stats);
    EXPECT_NE(target->error, data.error);
    EXPECT_EQ(target->error->data()[0], 1.0f);
    EXPECT_EQ(target->stats->data()[0], 4.0f);
    EXPECT_FALSE(target->lobe && !target->lobe->isEmpty());  // emptied with the source
    EXPECT_EQ(target->iteration, 6u);
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
