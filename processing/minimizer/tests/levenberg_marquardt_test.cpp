/*
 * Checks the Levenberg-Marquardt minimizer at three levels: the settings for the solver, the
 * functors that supply residuals and Jacobians, and whole minimize() runs. BlockCost counts the
 * residual evaluations and block Jacobians asked of it and Recorder keeps the callback calls, so
 * the returned evaluation count can be compared with what reached the cost function. The functor
 * tests call df() directly and read the forward steps from the recorded points. The published
 * problems are solved with numerical and with analytic derivatives.
 */
#include "processing/minimizer/levenberg_marquardt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "processing/minimizer/detail/levenberg_marquardt_functor.h"
#include "processing/minimizer/tests/test_problems.h"

namespace KORVELT::minimizer {
namespace {

using testing::BlockCost;
using testing::Recorder;

TEST(LevenbergMarquardtTest, SolverSettings) {
    const float epsF = std::numeric_limits<float>::epsilon();
    struct Row {
        const char* name;
        float tolerance;
        int maxIterations;
        bool areEvaluations;
        std::optional<float> parameterTolerance;
        std::optional<float> gradientTolerance;
        std::int64_t maxfev;
        float ftol;
        float xtol;
        float gtol;
    };
    // With two parameters an iteration is worth n + 1 = 3 evaluations, so 10 iterations give
    // maxfev 30, unless the limit already counts evaluations. A function or parameter tolerance
    // below the machine epsilon is raised to it. xtol defaults to the square root of epsilon; gtol
    // takes the gradient tolerance, else the parameter tolerance, else 0. The last row gives
    // 6442450941, which a 32-bit int cannot hold, hence the 64-bit field.
    const Row rows[] = {
        {"defaults", 1e-6f, 10, false, {}, {}, 30, 1e-6f, 0.00034526698f, 0},
        {"evaluations as given", 1e-6f, 10, true, {}, {}, 10, 1e-6f, 0.00034526698f, 0},
        {"no iterations", 1e-6f, 0, false, {}, {}, 0, 1e-6f, 0.00034526698f, 0},
        {"tolerance 0", 0, 5, false, {}, {}, 15, epsF, 0.00034526698f, 0},
        {"tolerance below epsilon", 1e-9f, 5, false, {}, {}, 15, epsF, 0.00034526698f, 0},
        {"parameter tolerance 1e-3", 1e-6f, 5, false, 1e-3f, {}, 15, 1e-6f, 1e-3f, 1e-3f},
        {"parameter tolerance 1e-9", 1e-6f, 5, false, 1e-9f, {}, 15, 1e-6f, epsF, epsF},
        {"both tolerances", 1e-6f, 5, false, 1e-3f, 1e-5f, 15, 1e-6f, 1e-3f, 1e-5f},
        {"gradient tolerance only", 1e-6f, 5, false, {}, 1e-5f, 15, 1e-6f, 0.00034526698f, 1e-5f},
        {"large limit", 1e-6f, std::numeric_limits<int>::max(), false, {}, {}, 3 * std::int64_t{2147483647}, 1e-6f,
         0.00034526698f, 0},
    };
    for (const Row& row : rows) {
        const LevenbergMarquardtSettings<float> s = levenbergMarquardtSettings<float>(
            row.tolerance, row.maxIterations, 2, row.areEvaluations, row.parameterTolerance, row.gradientTolerance);
        EXPECT_EQ(s.factor, 100.0f) << row.name;
        EXPECT_EQ(s.maxfev, row.maxfev) << row.name;
        EXPECT_EQ(s.ftol, row.ftol) << row.name;
        EXPECT_EQ(s.xtol, row.xtol) << row.name;
        EXPECT_EQ(s.gtol, row.gtol) << row.name;
        EXPECT_EQ(s.epsfcn, 0.0f) << row.name;
    }
    // The same rules with four parameters: 3 * (4 + 1) = 15 evaluations, and xtol is the square
    // root of the double epsilon.
    const LevenbergMarquardtSettings<double> d = levenbergMarquardtSettings<double>(0, 3, 4, false, {}, {});
    EXPECT_EQ(d.xtol, 1.4901161193847656e-8);
    EXPECT_EQ(d.ftol, std::numeric_limits<double>::epsilon());
    EXPECT_EQ(d.maxfev, 15);
}

// Builds a minimizer with norm N for residual blocks of size 1. It works on the caller's own cost
// and callback objects, whose records the tests read afterwards, so both must outlive it.
template <typename T, int N>
std::unique_ptr<NonlinearMinimizerLevenbergMarquardt<T, NormL<N>>> makeLm(NonlinearCostFunction<T>* cost, int n,
                                                                          NonlinearCallback<T>* callback = nullptr) {
    return std::make_unique<NonlinearMinimizerLevenbergMarquardt<T, NormL<N>>>(cost, n, 1, false, callback);
}

// Relies on Rosenbrock's problem staying first in the list; one test below also relies on its
// second residual being 1 - x[0].
testing::Problem<double> rosenbrock() { return testing::publishedProblems<double>()[0]; }

// The solver stops on its limit only after a whole step, so a run may overshoot the limit by
// one Jacobian and one trial; it never takes more than k Jacobians.
TEST(LevenbergMarquardtTest, EvaluationLimitAndCount) {
    const testing::Problem<double> p = rosenbrock();
    for (const int k : {0, 1, 2, 3, 5}) {
        BlockCost<double> cost(p.n, p.m, 1, p.residuals);
        Recorder<double> jacobians(p.n);
        auto lm = makeLm<double, 2>(&cost, p.n, &jacobians);
        std::vector<double> x = p.start;
        const int evaluations = lm->minimize(x.data(), nullptr, nullptr, 0, k);
        const int limit = k * (p.n + 1);
        EXPECT_LE(static_cast<int>(jacobians.calls.size()), k) << k;
        // The last step may begin one evaluation short of the limit and then spend n + 1 on a
        // Jacobian and one on a trial. For k = 2 and n = 2 the limit is 6, so the count can reach
        // 5 + 3 + 1 = 9, just under 6 + 2 + 2 = 10.
        EXPECT_LT(evaluations, limit + p.n + 2) << k;
        // Every residual evaluation is counted, a Jacobian as n + 1; the callback's own one is not.
        EXPECT_EQ(cost.allCount - static_cast<int>(jacobians.calls.size()), evaluations) << k;
        // With a limit of 0 not even the start is evaluated, and the parameters stay exactly as
        // given.
        if (k == 0) {
            EXPECT_EQ(evaluations, 0);
            EXPECT_EQ(cost.allCount, 0);
            EXPECT_EQ(x, p.start);
        }
    }
}

TEST(LevenbergMarquardtTest, TooFewResidualsAtRunTimeLeavesTheParameters) {
    BlockCost<double> cost(3, 2, 1, [](const double* x, double* r) {
        r[0] = x[0] - 1;
        r[1] = x[1] + x[2];
    });
    auto lm = makeLm<double, 2>(&cost, 3);
    double x[3] = {4, 5, 6};
    double finalCost = -1;
    // Two residuals are too few for three parameters, so nothing runs and the count is 0. The
    // final cost is still written, from the residuals at the start: 4 - 1 = 3 and 5 + 6 = 11.
    EXPECT_EQ(lm->minimize(x, &finalCost, nullptr, 1e-8, 100), 0);
    EXPECT_EQ(x[0], 4);
    EXPECT_EQ(x[2], 6);
    EXPECT_DOUBLE_EQ(finalCost, std::sqrt(9.0 + 121.0));
}

TEST(LevenbergMarquardtTest, FinalResidualsOnlyWithFinalCost) {
    const testing::Problem<double> p = rosenbrock();
    BlockCost<double> cost(p.n, p.m, 1, p.residuals);
    auto lm = makeLm<double, 2>(&cost, p.n);
    std::vector<double> x = p.start;
    double residuals[2] = {-7, -7};
    // Without a finalCost pointer the residual array is left as it was, which the -7 markers show;
    // a caller who wants the residuals has to ask for the cost too.
    lm->minimize(x.data(), nullptr, residuals, 1e-10, 100);
    EXPECT_EQ(residuals[0], -7);
    EXPECT_EQ(residuals[1], -7);
    x = p.start;
    double finalCost = -1;
    lm->minimize(x.data(), &finalCost, residuals, 1e-10, 100);
    EXPECT_NEAR(residuals[1], 1 - x[0], 1e-15);
    EXPECT_NEAR(finalCost, std::hypot(residuals[0], residuals[1]), 1e-15);
}

// The solver works on sqrt(|r|); the callback and the cost see the sum of |r|.
TEST(LevenbergMarquardtTest, NormOneReportsTheSumOfAbsoluteResiduals) {
    // At (2, -1) the first two residuals are 0 and the third is -0.5, which gives the optimum 0.5.
    // So does (2.5, -1), with 0.5, 0 and 0: the best point is not unique, so the test compares
    // costs and not parameters.
    const auto residuals = [](const double* x, double* r) {
        r[0] = x[0] - 2;
        r[1] = 3 * (x[1] + 1);
        r[2] = x[0] + x[1] - 1.5;
    };
    BlockCost<double> cost(2, 3, 1, residuals);
    Recorder<double> callback(2);
    auto lm = makeLm<double, 1>(&cost, 2, &callback);
    double x[2] = {0, 0};
    double finalCost = -1;
    lm->minimize(x, &finalCost, nullptr, 1e-12, 200);
    ASSERT_FALSE(callback.calls.empty());
    for (const auto& call : callback.calls) {
        double r[3];
        residuals(call.parameters.data(), r);
        EXPECT_DOUBLE_EQ(call.cost, std::abs(r[0]) + std::abs(r[1]) + std::abs(r[2]));
    }
    double r[3];
    residuals(x, r);
    EXPECT_DOUBLE_EQ(finalCost, std::abs(r[0]) + std::abs(r[1]) + std::abs(r[2]));
    EXPECT_DOUBLE_EQ(lm->evaluateCost(x, nullptr), finalCost);
    EXPECT_LT(finalCost, 0.5 + 1e-3);  // the L1 optimum of these three residuals is 0.5
}

TEST(LevenbergMarquardtTest, CallbackCountRunsOnAcrossRuns) {
    const testing::Problem<double> p = rosenbrock();
    BlockCost<double> cost(p.n, p.m, 1, p.residuals);
    Recorder<double> callback(p.n);
    auto lm = makeLm<double, 2>(&cost, p.n, &callback);
    std::vector<double> x = p.start;
    lm->minimize(x.data(), nullptr, nullptr, 1e-10, 100);
    const std::size_t first = callback.calls.size();
    ASSERT_GT(first, 1u);
    // The second run uses the same minimizer from the same start, and its callback numbers go on
    // from the first run. A callback that wants numbers per run has to remember where each run
    // began.
    x = p.start;
    lm->minimize(x.data(), nullptr, nullptr, 1e-10, 100);
    ASSERT_GT(callback.calls.size(), first);
    for (std::size_t i = 0; i < callback.calls.size(); ++i) EXPECT_EQ(callback.calls[i].iteration, static_cast<int>(i));
}

// Forward steps relative to |x_j| (h0 alone at 0), h0 = max(|gradient step|, sqrt(eps)).
TEST(LevenbergMarquardtTest, ForwardDifferenceSteps) {
    const double sqrtEps = std::sqrt(std::numeric_limits<double>::epsilon());
    struct Row {
        std::optional<double> gradientStep;
        double h0;
    };
    // The rows cover no gradient step, a plain one, a negative one whose sign is dropped, and
    // 1e-12, which is raised to sqrt(eps), about 1.5e-8.
    for (const Row row : {Row{{}, sqrtEps}, Row{1e-3, 1e-3}, Row{-1e-3, 1e-3}, Row{1e-12, sqrtEps}}) {
        std::vector<std::vector<double>> seen;
        BlockCost<double> cost(2, 2, 1, [&seen](const double* x, double* r) {
            seen.emplace_back(x, x + 2);
            r[0] = x[0] * x[0];
            r[1] = 3 * x[1];
        });
        LevenbergMarquardtCostFunctorWithNumericalDiff<double, NormL<2>> functor(&cost, 2, 1, nullptr);
        if (row.gradientStep) functor.setGradientStep(*row.gradientStep);
        Eigen::VectorXd x(2);
        x << 1000, 0;
        Eigen::MatrixXd jacobian(2, 2);
        EXPECT_EQ(functor.df(x, jacobian), 3);
        // Each full evaluation asks for both residual blocks.
        ASSERT_EQ(seen.size(), 6u);
        // Entries 0 and 1 are the base point, 2 and 3 have x[0] shifted, 4 and 5 have x[1]
        // shifted. For h0 = 1e-3 the step at 1000 is 1, while at 0 it is h0 itself.
        EXPECT_DOUBLE_EQ(seen[2][0] - 1000, row.h0 * 1000);
        EXPECT_EQ(seen[2][1], 0);
        EXPECT_EQ(seen[4][1], row.h0);
        // A forward difference of x * x is off by the step: for h0 = 1e-3 it gives 1001^2 - 1000^2
        // = 2001 instead of 2000, within the allowed 2.02. The factor 1.01 leaves room for
        // rounding.
        EXPECT_NEAR(jacobian(0, 0), 2000, 2000 * row.h0 * 1.01);
        EXPECT_NEAR(jacobian(1, 1), 3, 1e-6);
        EXPECT_NEAR(jacobian(0, 1), 0, 1e-12);
    }
}

// With a floor, a parameter near 0 steps relative to the floor, one far from it still relative
// to itself; the floor also reaches the steps of single rows.
TEST(LevenbergMarquardtTest, StepMagnitudeFloor) {
    const double h0 = std::sqrt(std::numeric_limits<double>::epsilon());
    std::vector<std::vector<double>> seen;
    BlockCost<double> cost(2, 2, 1, [&seen](const double* x, double* r) {
        seen.emplace_back(x, x + 2);
        r[0] = x[0] * x[0];
        r[1] = 3 * x[1];
    });
    LevenbergMarquardtCostFunctorWithNumericalDiff<double, NormL<2>> functor(&cost, 2, 1, nullptr);
    functor.setStepMagnitudeFloor(1.0);
    Eigen::VectorXd x(2);
    x << 1000, 1e-6;
    Eigen::MatrixXd jacobian(2, 2);
    functor.df(x, jacobian);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_DOUBLE_EQ(seen[2][0] - 1000, h0 * 1000);
    // Relative to 1e-6 itself the step would be about 1.5e-14; the floor of 1.0 makes it h0, about
    // 1.5e-8.
    EXPECT_NEAR(seen[4][1] - 1e-6, h0, 1e-20);
    EXPECT_NEAR(jacobian(1, 1), 3, 1e-6);
    seen.clear();
    Eigen::VectorXd row(2);
    // Row numbers start at 2, so 3 asks for the second residual. Just one block is evaluated per
    // point, which leaves three entries: the base point, x[0] shifted and x[1] shifted.
    functor.df(x, row, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NEAR(seen[2][1] - 1e-6, h0, 1e-20);
}

// Single rows (numbered from 2, as the storage-saving solver asks) match the full Jacobian, in
// blocks of two; the first row reports to the callback.
TEST(LevenbergMarquardtTest, JacobianRowsMatchTheFullJacobian) {
    const auto residuals = [](const double* x, double* r) {
        r[0] = x[0] * x[1];
        r[1] = x[0] - 3 * x[1];
        r[2] = std::sin(x[0]);
        r[3] = x[1] * x[1];
    };
    const auto derivatives = [](const double* x, double* J) {
        // Stored column by column: the first four values are the derivatives of r[0] to r[3] by
        // x[0], the next four those by x[1]. J[5] = -3, for example, belongs to r[1] = x[0] - 3 *
        // x[1].
        const double values[8] = {x[1], 1, std::cos(x[0]), 0, x[0], -3, 0, 2 * x[1]};
        for (int i = 0; i < 8; ++i) J[i] = values[i];
    };
    for (const bool analytic : {false, true}) {
        BlockCost<double> cost(2, 4, 2, residuals, analytic ? testing::Derivatives<double>(derivatives)
                                                             : testing::Derivatives<double>{});
        Recorder<double> callback(2);
        std::unique_ptr<LevenbergMarquardtCostFunctorBase<double, NormL<2>>> functor;
        if (analytic)
            functor = std::make_unique<LevenbergMarquardtCostFunctorWithDerivatives<double, NormL<2>>>(&cost, 2, 2,
                                                                                                       &callback);
        else
            functor = std::make_unique<LevenbergMarquardtCostFunctorWithNumericalDiff<double, NormL<2>>>(&cost, 2, 2,
                                                                                                         &callback);
        Eigen::VectorXd x(2);
        x << 0.7, -1.3;
        Eigen::MatrixXd full(4, 2);
        EXPECT_EQ(functor->df(x, full), 3);
        for (Eigen::Index row = 0; row < 4; ++row) {
            Eigen::VectorXd jacobianRow(2);
            // The numerical functor counts n + 1 = 3 evaluations for a row. The analytic one
            // returns 0, unlike its full Jacobian above, which counts as 3.
            EXPECT_EQ(functor->df(x, jacobianRow, row + 2), analytic ? 0 : 3);
            EXPECT_NEAR((jacobianRow.transpose() - full.row(row)).norm(), 0, 1e-12) << analytic << " " << row;
        }
        // One call comes from the full Jacobian and one from the row numbered 2; rows 3 to 5 stay
        // silent, so a Jacobian fetched row by row is reported once.
        EXPECT_EQ(callback.calls.size(), 2u);
        EXPECT_EQ(callback.calls[1].iteration, 1);
    }
}

TEST(LevenbergMarquardtTest, AnalyticJacobianGetsTheGradientStep) {
    const testing::Problem<double> p = rosenbrock();
    BlockCost<double> cost(p.n, p.m, 1, p.residuals, p.derivatives);
    auto lm = makeLm<double, 2>(&cost, p.n);
    lm->setGradientStep(0.25);
    std::vector<double> x = p.start;
    // With two residuals in blocks of 1, a Jacobian takes two block calls and adds n + 1 = 3 to
    // the count, so 8 block calls stand for 12 evaluations. No callback is set, so there are no
    // extra evaluations to subtract.
    const int evaluations = lm->minimize(x.data(), nullptr, nullptr, 1e-10, 100);
    EXPECT_GT(cost.jacobianCount, 0);
    EXPECT_EQ(cost.lastStep, 0.25);
    // The analytic Jacobians count n + 1 evaluations too; each asks one block Jacobian per block.
    EXPECT_EQ(cost.allCount + cost.jacobianCount / p.m * (p.n + 1), evaluations);
}

// The factor 1 + |minimum| makes the tolerance relative for large minima and absolute near 0: with
// 1e-4, a minimum of 0 allows 1e-4 and one of 9 allows 1e-3. An initialStepFactor of 0 keeps the
// default first trust region.
template <typename T>
void checkPublishedMinima(double tolerance, bool unitScaling = false, T stepFloor = 0, T initialStepFactor = 0) {
    for (const bool analytic : {false, true})
        for (const testing::Problem<T>& p : testing::publishedProblems<T>()) {
            BlockCost<T> cost(p.n, p.m, 1, p.residuals, analytic ? p.derivatives : testing::Derivatives<T>{});
            auto lm = makeLm<T, 2>(&cost, p.n);
            lm->setUnitScaling(unitScaling);
            lm->setStepMagnitudeFloor(stepFloor);
            lm->setInitialStepFactor(initialStepFactor);
            std::vector<T> x = p.start;
            T finalCost = -1;
            lm->minimize(x.data(), &finalCost, nullptr, T(1e-10), 1000);
            for (int i = 0; i < p.n; ++i)
                EXPECT_NEAR(x[i], p.minimum[i], tolerance * (1 + std::abs(p.minimum[i])))
                    << p.name << " analytic " << analytic << " x" << i;
            // With norm 2 finalCost is the root of the sum of squares, so it is squared, in
            // double, before the comparison.
            EXPECT_NEAR(double(finalCost) * double(finalCost), p.minimumSumOfSquares,
                        tolerance * (1 + p.minimumSumOfSquares))
                << p.name << " analytic " << analytic;
        }
}

TEST(LevenbergMarquardtTest, PublishedMinima) {
    checkPublishedMinima<float>(1e-3);
    checkPublishedMinima<double>(1e-4);
}

// The trust region in the parameters' units and a step floor change the way, not the minimum.
TEST(LevenbergMarquardtTest, PublishedMinimaWithUnitScalingAndAStepFloor) {
    checkPublishedMinima<float>(1e-3, true, 1.0f);
    checkPublishedMinima<double>(1e-4, true, 1.0);
    checkPublishedMinima<float>(1e-3, true, 1.0f, 1.0f);
    checkPublishedMinima<double>(1e-4, true, 1.0, 1.0);
}

// One residual x - 50 from x = 1, in the parameters' units: the Gauss-Newton step of 49 lies
// within the default first trust region of 100 times |x|, and beyond one of 1 times |x|, whose
// first trial stays within 2.
TEST(LevenbergMarquardtTest, InitialStepFactorBoundsTheFirstTrial) {
    for (const double factor : {0.0, 1.0}) {
        std::vector<double> evaluated;
        const testing::Residuals<double> residual = [&](const double* x, double* r) {
            evaluated.push_back(x[0]);
            r[0] = x[0] - 50.0;
        };
        BlockCost<double> cost(1, 1, 1, residual);
        auto lm = makeLm<double, 2>(&cost, 1);
        lm->setUnitScaling(true);
        lm->setInitialStepFactor(factor);
        std::vector<double> x = {1.0};
        lm->minimize(x.data(), nullptr, nullptr, 1e-12, 100);
        // Both runs must end at 50: the factor bounds the first trial, not how far the parameter
        // may travel in the end.
        EXPECT_NEAR(x[0], 50.0, 1e-6) << factor;
        // The first point beyond the start's difference quotients.
        const auto trial = std::find_if(evaluated.begin(), evaluated.end(), [](double v) { return v > 1.01; });
        // The bound 1.01 skips the start at 1 and its shifted point, about 1.5e-8 further on. The
        // test has to stop here if nothing was found, because the end iterator cannot be
        // dereferenced.
        ASSERT_NE(trial, evaluated.end());
        if (factor == 0.0) {
            EXPECT_NEAR(*trial, 50.0, 1e-6);
        } else {
            EXPECT_LE(*trial, 2.0 + 1e-9);
        }
    }
}

}  // namespace
}  // namespace KORVELT::minimizer
