/*
 * Runs DownhillSimplex on small cost functions with one residual and judges it by its results and
 * by what those functions recorded. OneResidualCost keeps the points it was asked for in `seen`,
 * in call order, so the first three entries of a run show the first simplex. Two tests leave the
 * solver out and feed SolverObjectiveFunction by hand. A cost function has to outlive the solver
 * or objective built on it, as its records are read afterwards.
 */
#include "processing/minimizer/downhill_simplex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "processing/minimizer/detail/downhill_objective.h"
#include "processing/minimizer/tests/test_problems.h"

namespace KORVELT::minimizer {
namespace {

using testing::OneResidualCost;
using testing::Recorder;

// The one residual is the whole sum of squares. At the start (-1.2, 1) the terms are -4.4 and 2.2,
// which gives 19.36 + 4.84 = 24.2; at (1, 1) both vanish.
template <typename T>
T rosenbrockSumOfSquares(const T* x) {
    const T a = T(10) * (x[1] - x[0] * x[0]), b = T(1) - x[0];
    return a * a + b * b;
}

template <typename T>
void checkRosenbrock() {
    OneResidualCost<T> cost(2, &rosenbrockSumOfSquares<T>);
    DownhillSimplex<T> simplex(&cost, 2, 1, nullptr);
    T x[2] = {T(-1.2), T(1)};
    T finalCost = -1, residual = -1;
    simplex.minimize(x, &finalCost, &residual, T(1e-12), 5000);
    EXPECT_NEAR(x[0], 1, 2e-3);
    EXPECT_NEAR(x[1], 1, 2e-3);
    EXPECT_NEAR(finalCost, 0, 1e-5);
    // With one residual the cost is its absolute value, so the two outputs have to agree exactly.
    EXPECT_EQ(finalCost, std::abs(residual));
}

TEST(DownhillSimplexTest, RosenbrockAsOneResidual) {
    checkRosenbrock<float>();
    checkRosenbrock<double>();
}

TEST(DownhillSimplexTest, ReturnsHalfTheEvaluations) {
    std::vector<int> counts;
    for (const int k : {3, 10, 40}) {
        OneResidualCost<double> cost(2, &rosenbrockSumOfSquares<double>);
        DownhillSimplex<double> simplex(&cost, 2, 1, nullptr);
        double x[2] = {-1.2, 1};
        // The return value is half the number of cost evaluations, rounded down: 7 evaluations
        // would give 3.
        const int half = simplex.minimize(x, nullptr, nullptr, 1e-12, k);
        EXPECT_EQ(half, cost.evaluations / 2) << k;
        counts.push_back(cost.evaluations);
    }
    EXPECT_LT(counts[0], counts[1]);
    EXPECT_LT(counts[1], counts[2]);
}

// One parameter is solved in two dimensions: the dummy coordinate starts at 0 with step 0.
TEST(DownhillSimplexTest, OneParameterInTwoDimensions) {
    // The double objective hands the solver's own point to the cost function, so a cost function
    // that reads two values sees the dummy.
    OneResidualCost<double> cost(2, [](const double* x) { return (x[0] - 0.7) * (x[0] - 0.7); });
    // The solver gets one parameter while the cost function is declared with two, so that `seen`
    // records the dummy as well.
    DownhillSimplex<double> simplex(&cost, 1, 1, nullptr);
    double x = 0;
    simplex.minimize(&x, nullptr, nullptr, 1e-12, 500);
    EXPECT_NEAR(x, 0.7, 1e-4);
    double lowest = 1e9, highest = -1e9;
    for (std::size_t i = 0; i < cost.seen.size(); ++i) {
        // The comparison can be exact because new vertices are combinations of old ones, and
        // combinations of zeros stay 0.
        EXPECT_EQ(cost.seen[i][1], 0);
        if (i < 3) {
            lowest = std::min(lowest, cost.seen[i][0]);
            highest = std::max(highest, cost.seen[i][0]);
        }
    }
    // The first simplex spans twice the initial step 0.1.
    EXPECT_NEAR(highest - lowest, 0.2, 1e-12);

    OneResidualCost<float> floatCost(1, [](const float* v) { return (v[0] - 0.7f) * (v[0] - 0.7f); });
    DownhillSimplex<float> floatSimplex(&floatCost, 1, 1, nullptr);
    float y = 0;
    floatSimplex.minimize(&y, nullptr, nullptr, 1e-10f, 500);
    EXPECT_NEAR(y, 0.7f, 1e-3f);
}

TEST(DownhillSimplexTest, MaxRadiusIsTheInitialStep) {
    OneResidualCost<double> cost(2, &rosenbrockSumOfSquares<double>);
    DownhillSimplex<double> simplex(&cost, 2, 1, nullptr);
    simplex.setTrustRegion(0.05, 0.3);
    double x[2] = {-1.2, 1};
    // Even a limit of 2 has to let all three vertices be evaluated; the assertion below guards the
    // indexing that relies on it.
    simplex.minimize(x, nullptr, nullptr, 1e-12, 2);
    ASSERT_GE(cost.seen.size(), 3u);
    for (int d = 0; d < 2; ++d) {
        double lowest = 1e9, highest = -1e9;
        for (std::size_t i = 0; i < 3; ++i) {
            lowest = std::min(lowest, cost.seen[i][static_cast<std::size_t>(d)]);
            highest = std::max(highest, cost.seen[i][static_cast<std::size_t>(d)]);
        }
        EXPECT_NEAR(highest - lowest, 0.3, 1e-12) << d;
    }
}

// With relative steps the first simplex spans the step times each coordinate's magnitude, the
// step itself where the coordinate is 0, and twice that for a single parameter.
TEST(DownhillSimplexTest, RelativeInitialStepFollowsEachCoordinate) {
    struct Case {
        std::vector<double> start;
        std::vector<double> spans;
    };
    // With a step of 0.05, 0.002 gives 1e-4, -12 gives 0.6 by its magnitude, and 0 falls back to
    // 0.05. For a single parameter the span doubles: -4 gives 2 * 0.05 * 4 = 0.4.
    const Case cases[] = {
        {{0.002, -12.0}, {1e-4, 0.6}},
        {{0.0, 3.0}, {0.05, 0.15}},
        {{-4.0}, {0.4}},
        {{0.0}, {0.1}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.start.size());
        OneResidualCost<double> cost(2, [](const double* x) { return x[0] * x[0] + 1.0; });
        DownhillSimplex<double> simplex(&cost, n, 1, nullptr);
        simplex.setTrustRegion(0.01, 0.05);
        simplex.setRelativeInitialStep(true);
        std::vector<double> x = c.start;
        simplex.minimize(x.data(), nullptr, nullptr, 1e-12, 2);
        // A single parameter is solved with the dummy, so its simplex has three vertices as well;
        // n + 1 = 2 could leave out a vertex and part of the span.
        const std::size_t vertices = n == 1 ? 3u : static_cast<std::size_t>(n) + 1;
        ASSERT_GE(cost.seen.size(), vertices);
        for (int d = 0; d < n; ++d) {
            double lowest = 1e9, highest = -1e9;
            for (std::size_t i = 0; i < vertices; ++i) {
                lowest = std::min(lowest, cost.seen[i][static_cast<std::size_t>(d)]);
                highest = std::max(highest, cost.seen[i][static_cast<std::size_t>(d)]);
            }
            EXPECT_NEAR(highest - lowest, c.spans[static_cast<std::size_t>(d)], 1e-12) << c.start[0] << " " << d;
        }
    }
}

// The solver refuses an epsilon or a count of 0 or less; such a run changes nothing.
TEST(DownhillSimplexTest, NothingToRunLeavesTheParameters) {
    struct Row {
        double tolerance;
        int maxIterations;
    };
    for (const Row row : {Row{0, 100}, Row{-1, 100}, Row{1e-6, 0}, Row{1e-6, -3}}) {
        // At (3, 1) the value is 3 - 2 = 1, unlike the initial finalCost and residual, so both
        // outputs must be written although nothing runs. The slope is not 0, so a solver that did
        // start would have somewhere to go.
        OneResidualCost<double> cost(2, [](const double* x) { return x[0] - 2 * x[1]; });
        DownhillSimplex<double> simplex(&cost, 2, 1, nullptr);
        double x[2] = {3, 1};
        double finalCost = -1, residual = 0;
        EXPECT_EQ(simplex.minimize(x, &finalCost, &residual, row.tolerance, row.maxIterations), 0);
        EXPECT_EQ(x[0], 3);
        EXPECT_EQ(x[1], 1);
        EXPECT_EQ(residual, 1);
        EXPECT_EQ(finalCost, 1);
        // The one evaluation serves the final cost at the unchanged start.
        EXPECT_EQ(cost.evaluations, 1);
    }
}

TEST(DownhillSimplexTest, NaNResidualsAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    OneResidualCost<double> cost(2, [nan](const double* x) { return x[0] > 0.5 ? nan : x[0]; });
    DownhillSimplex<double> simplex(&cost, 2, 1, nullptr);
    double x[2] = {1, 1};
    // Both entry points evaluate (1, 1), where x[0] > 0.5 makes the residual NaN, and must report
    // the same error. FAIL() returns from the test, so a call that does not throw ends it here.
    for (const bool direct : {true, false}) {
        try {
            if (direct)
                simplex.evaluateCost(x, nullptr);
            else
                simplex.minimize(x, nullptr, nullptr, 1e-6, 100);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error in given cost function: Residual value is NaN");
        }
    }
    // The same solver must work again after the exceptions. Cost and RMS error of a single
    // residual are its magnitude, while the residual output keeps its sign.
    x[0] = -0.25;
    double residual = 0;
    EXPECT_EQ(simplex.evaluateCost(x, &residual), 0.25);
    EXPECT_EQ(residual, -0.25);
    EXPECT_EQ(simplex.evaluateRmsError(x, nullptr), 0.25);
}

TEST(DownhillSimplexTest, ObjectiveReshapesTheCost) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double residual;
        double threshold;
        double scale;
        double expected;
    };
    // Without a threshold the result is the magnitude. With threshold 1 it is the distance to it,
    // 1.5 - 1 = 0.5 above, and scaled below, (0.5 - 1) * 0.01 = -0.005. Infinities become the
    // largest finite double.
    const Row rows[] = {
        {"no threshold", -0.5, 0, 1, 0.5},
        {"compressed below the threshold", 0.5, 1, 0.01, -0.005},
        {"above the threshold", 1.5, 1, 0.01, 0.5},
        {"infinity clamped", inf, 0, 1, std::numeric_limits<double>::max()},
        {"minus infinity clamped", -inf, 0, 1, std::numeric_limits<double>::max()},
    };
    for (const Row& row : rows) {
        const double value = row.residual;
        OneResidualCost<double> cost(2, [value](const double*) { return value; });
        downhill_impl::SolverObjectiveFunction<double> objective(cost, 2);
        objective.setThreshold(row.threshold, row.scale);
        const double x[2] = {0, 0};
        EXPECT_DOUBLE_EQ(objective.calc(x), row.expected) << row.name;
    }
    OneResidualCost<float> cost(1, [](const float*) { return 0.5f; });
    downhill_impl::SolverObjectiveFunction<float> objective(cost, 1);
    EXPECT_EQ(objective.getDims(), 2);
}

// The callback sees every second evaluation, numbered 0, 1, ..., with the best point so far.
TEST(DownhillSimplexTest, ObjectiveReportsTheBestPointEverySecondEvaluation) {
    OneResidualCost<float> cost(1, [](const float* x) { return x[0] * x[0] - 1; });
    downhill_impl::SolverObjectiveFunction<float> objective(cost, 1);
    Recorder<float> callback(1);
    objective.setCallback(&callback);
    // The costs are 8, 0.75, 3, 1.25 and 0.99. The calls follow the second and the fourth
    // evaluation, both with 0.5 as the best point; the fifth stays unreported.
    for (const double v : {3.0, 0.5, 2.0, 1.5, 0.1}) {
        const double x[2] = {v, 99};
        objective.calc(x);
    }
    EXPECT_EQ(objective.evaluationCount(), 5);
    ASSERT_EQ(callback.calls.size(), 2u);
    EXPECT_EQ(callback.calls[0].iteration, 0);
    EXPECT_EQ(callback.calls[0].parameters[0], 0.5f);
    EXPECT_FLOAT_EQ(callback.calls[0].cost, 0.75f);
    EXPECT_EQ(callback.calls[1].iteration, 1);
    EXPECT_EQ(callback.calls[1].parameters[0], 0.5f);
    // The float objective hands over only the first value: the dummy never arrives.
    for (const auto& seen : cost.seen) EXPECT_EQ(seen.size(), 1u);
}

TEST(DownhillSimplexTest, ThresholdEndsTheRunSooner) {
    std::vector<int> counts;
    for (const double threshold : {0.0, 1.0}) {
        OneResidualCost<double> cost(2, &rosenbrockSumOfSquares<double>);
        DownhillSimplex<double> simplex(&cost, 2, 1, nullptr);
        simplex.costThreshold = threshold;
        double x[2] = {-1.2, 1};
        double finalCost = -1;
        simplex.minimize(x, &finalCost, nullptr, 1e-8, 5000);
        // Skipped for threshold 0, since a cost that is a magnitude cannot lie below 0.
        if (threshold > 0) {
            EXPECT_LT(finalCost, threshold);
        }
        counts.push_back(cost.evaluations);
    }
    EXPECT_LT(counts[1], counts[0]);
}

}  // namespace
}  // namespace KORVELT::minimizer
