/*
 * Checks the step statistics record: what its operations leave in the scalars, how children and
 * named values are keyed, that copies are independent, and what collecting from executed steps
 * adds. A table holds the scalar cases; each row builds a record with a short sequence of calls
 * and states the scalars and child names it must end with. The last test runs step objects instead
 * and collects after every run, because each collection adds to the totals.
 */
#include "processing/fitting/brdffitting/step_statistics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "processing/fitting/brdffitting/fitting_step.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace KORVELT::fitting::brdffitting {
namespace {

// Reports a fixed error and iteration count, and counts its runs in a named value.
class ReportingStep : public FittingStep {
public:
    ReportingStep(float result, int passes) : result(result), passes(passes) {}

protected:
    void execInternal(const BrdfInputSamples&, data::FittingData&) override {
        error = result;
        iterations = passes;
        addValue("runs", 1.0);
    }

private:
    float result;
    int passes;
};

// Scalars of a record; children and values are compared apart.
struct Scalars {
    std::uint64_t executions, minIterations, maxIterations, totalIterations;
    double minError, maxError, errorSum;
    std::uint64_t errorCount;
    double wallTime, subTime;
};

Scalars scalarsOf(const StepStatistics& s) {
    return {s.executions, s.minIterations, s.maxIterations, s.totalIterations, s.minError,
            s.maxError,   s.errorSum,      s.errorCount,    s.wallTime,        s.subTime};
}

std::vector<std::string> childNames(const StepStatistics& s) {
    std::vector<std::string> names;
    for (const auto& child : s.children) names.push_back(child.first);
    return names;
}

constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
const Scalars fresh{0, none, 0, 0, DBL_MAX, DBL_MIN, 0.0, 0, 0.0, 0.0};

TEST(StepStatistics, RecordsAsTheirOperationsLeaveThem) {
    struct Row {
        const char* what;
        std::function<StepStatistics()> build;
        Scalars expected;
        std::vector<std::string> children;
    };
    const Row rows[] = {
        {"fresh", [] { return StepStatistics(); }, fresh, {}},
        {"invalid errors count executions and iterations only",
         [] {
             StepStatistics s;
             // The last argument is the number of executions to add: 1 + 2 + 0 + 0 gives the
             // expected 3, while the iterations 3 + 5 + 4 + 4 give 16 from all four calls.
             s.addExecution(0.5, 0.25, 0.0, 3, 1);
             s.addExecution(0.5, 0.25, -1.0, 5, 2);
             s.addExecution(0.0, 0.0, std::numeric_limits<double>::infinity(), 4, 0);
             // 9e307 is finite, yet it must be left out of the error fields just as infinity is.
             s.addExecution(0.0, 0.0, 9e307, 4, 0);
             return s;
         },
         {3, 3, 5, 16, DBL_MAX, DBL_MIN, 0.0, 0, 1.0, 0.5},
         {}},
        {"valid errors",
         [] {
             StepStatistics s;
             s.addExecution(1.0, 0.0, 0.5, 2, 1);
             s.addExecution(1.0, 0.0, 0.25, 2, 1);
             return s;
         },
         {2, 2, 2, 4, 0.25, 0.5, 0.75, 2, 2.0, 0.0},
         {}},
        {"merge skips the error count of an error sum of 0",
         [] {
             StepStatistics other;
             other.addExecution(1.0, 0.0, 0.0, 7, 1);
             // Set by hand, as an error of 0 leaves the count at 0. The merged count stays at 1
             // because the error sum of other is 0, although its iterations and wall time are
             // still added.
             other.errorCount = 4;
             StepStatistics s;
             s.addExecution(1.0, 0.0, 0.5, 2, 1);
             s.merge(other);
             return s;
         },
         {2, 2, 7, 9, 0.5, 0.5, 0.5, 1, 2.0, 0.0},
         {}},
        {"merge of valid records, children by name in order of first use",
         [] {
             StepStatistics other;
             other.addExecution(1.0, 0.5, 0.125, 1, 1);
             other.getChild("b").addExecution(0.0, 0.0, 1.0, 1, 1);
             other.getChild("a").addExecution(0.0, 0.0, 1.0, 1, 1);
             StepStatistics s;
             s.addExecution(1.0, 0.0, 0.5, 2, 1);
             // An empty child is enough to claim the name: the later "a" from other folds into
             // "A", which keeps its spelling and place, and "b" is appended after it.
             s.getChild("A");
             s.merge(other);
             return s;
         },
         {2, 1, 2, 3, 0.125, 0.5, 0.625, 2, 2.0, 0.5},
         {"A", "b"}},
        {"reset keeps the children, each reset",
         [] {
             StepStatistics s;
             s.addExecution(1.0, 1.0, 0.5, 2, 1);
             s.addValue("v", 1.0);
             s.getChild("x").addExecution(1.0, 1.0, 0.5, 2, 1);
             s.getChild("x").getChild("y").addValue("v", 2.0);
             s.getChild("z");
             s.reset();
             EXPECT_TRUE(s.values.empty());
             // getChild creates a child that is missing, so these lookups alone don't prove that
             // reset kept it. The untouched "z" in the expected names does.
             EXPECT_EQ(scalarsOf(s.getChild("x")).minIterations, none);
             EXPECT_TRUE(s.getChild("x").getChild("y").values.empty());
             return s;
         },
         fresh,
         {"x", "z"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const StepStatistics s = row.build();
        const Scalars got = scalarsOf(s);
        EXPECT_EQ(got.executions, row.expected.executions);
        EXPECT_EQ(got.minIterations, row.expected.minIterations);
        EXPECT_EQ(got.maxIterations, row.expected.maxIterations);
        EXPECT_EQ(got.totalIterations, row.expected.totalIterations);
        // Exact comparison of doubles works because the rows use sums of binary fractions such as
        // 0.5 + 0.125, which carry no rounding error.
        EXPECT_EQ(got.minError, row.expected.minError);
        EXPECT_EQ(got.maxError, row.expected.maxError);
        EXPECT_EQ(got.errorSum, row.expected.errorSum);
        EXPECT_EQ(got.errorCount, row.expected.errorCount);
        EXPECT_EQ(got.wallTime, row.expected.wallTime);
        EXPECT_EQ(got.subTime, row.expected.subTime);
        EXPECT_EQ(childNames(s), row.children);
    }
}

TEST(StepStatistics, ChildrenFoldAsciiCaseOnlyAndValuesKeepByteOrder) {
    StepStatistics s;
    StepStatistics& wall = s.getChild("wallclock");
    wall.addValue("x", 1.0);
    EXPECT_EQ(&s.getChild("WALLCLOCK"), &s.children[0].second);
    // Bytes outside ASCII are compared as they are, whatever the process locale.
    s.getChild("\xC3\xA9t\xC3\xA9");
    // T folds to t, so this name differs from the one before only in the bytes 89 and A9, and that
    // must be enough for a second child.
    s.getChild("\xC3\x89T\xC3\x89");
    // Begins with all of "wallclock", so a comparison that stopped at the shorter name would find
    // the first child.
    s.getChild("wallclocks");
    EXPECT_EQ(childNames(s), (std::vector<std::string>{"wallclock", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "wallclocks"}));

    s.addValue("b", 1.0);
    s.addValue("B", 2.0);
    s.addValue("b", 3.0);
    // Looking up an unknown name creates an empty entry, which is why "a" shows up among the keys
    // below. Byte order puts B (0x42) before a (0x61) and b (0x62).
    EXPECT_EQ(s.getValue("a").count, 0u);
    std::vector<std::string> keys;
    for (const auto& [key, value] : s.values) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(s.values["b"].total, 4.0);
    EXPECT_EQ(s.values["b"].count, 2u);
}

TEST(StepStatistics, CopiesAreDeep) {
    StepStatistics s;
    s.getChild("c").getChild("d").addValue("v", 1.0);
    StepStatistics copy = s;
    // Changes the original after the copy; a copy that shared its children would show a count of 2
    // and a child "e".
    s.getChild("c").getChild("d").addValue("v", 1.0);
    s.getChild("e");
    EXPECT_EQ(copy.getChild("c").getChild("d").values["v"].count, 1u);
    EXPECT_EQ(childNames(copy), (std::vector<std::string>{"c"}));
}

TEST(StepStatistics, CollectFromABuiltMultiStepThatRanTwice) {
    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples samples{0, 0, -1};
    samples.setSamples(input, {}, false);
    data::FittingData data;

    MultiStep multi;
    multi.addStep(boost::shared_ptr<FittingStep>(new ReportingStep(0.5f, 4)));
    multi.addStep(boost::shared_ptr<FittingStep>(new ReportingStep(0.25f, 6)));
    auto leaf = boost::shared_ptr<FittingStep>(new ReportingStep(0.75f, 3));
    StepStatistics ofMulti;
    StepStatistics ofLeaf;
    for (int run = 0; run < 2; ++run) {
        multi.exec(samples, data);
        ofMulti.collectFromStep(multi);
        leaf->exec(samples, data);
        ofLeaf.collectFromStep(*leaf);
    }
    EXPECT_EQ(ofMulti.executions, 2u);
    EXPECT_EQ(ofMulti.errorCount, 2u);
    EXPECT_EQ(ofMulti.errorSum, 0.5);  // the last positive child error, twice
    // The multi step reports no iterations of its own: the 4 and 6 of its children are not summed
    // into it, nor do their "runs" values appear among its values.
    EXPECT_EQ(ofMulti.minIterations, 0u);
    EXPECT_TRUE(ofMulti.values.empty());
    EXPECT_GE(ofMulti.wallTime, 0.0);

    EXPECT_EQ(ofLeaf.executions, 2u);
    EXPECT_EQ(ofLeaf.totalIterations, 6u);
    EXPECT_EQ(ofLeaf.minError, 0.75);
    // The step's own values accumulate over its runs, and are added again at every collection.
    EXPECT_EQ(ofLeaf.values["runs"].count, 3u);
    // The first collection adds 1, the second adds the 2 gathered by then: 1 + 2 = 3 for two runs.
    EXPECT_EQ(ofLeaf.values["runs"].total, 3.0);
}

}  // namespace
}  // namespace KORVELT::fitting::brdffitting
