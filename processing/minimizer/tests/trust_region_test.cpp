#include "processing/minimizer/trust_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "processing/minimizer/tests/test_problems.h"

namespace KORVELT::minimizer {
namespace {

using testing::BlockCost;
using testing::Recorder;

template <typename T, int N = 2>
using TrustRegion = TrustRegionQuasiNewtonMinimizer<T, NormL<N>>;

double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

// r = (x0 - 3, 2 (x1 - 4)): curved enough that the gradient of the norm changes along a step.
BlockCost<double> slope(bool derivatives) {
    return BlockCost<double>(
        2, 2, 1,
        [](const double* x, double* r) {
            r[0] = x[0] - 3;
            r[1] = 2 * (x[1] - 4);
        },
        derivatives ? testing::Derivatives<double>([](const double*, double* J) {
            J[0] = 1;
            J[1] = 0;
            J[2] = 0;
            J[3] = 2;
        })
                    : testing::Derivatives<double>{});
}

TEST(TrustRegionTest, NoIterationsEvaluatesTheStartOnly) {
    BlockCost<double> cost = slope(false);
    Recorder<double> callback(2);
    TrustRegion<double> tr(&cost, 2, 1, &callback);
    double x[2] = {0, 0};
    double finalCost = -1;
    double residuals[2] = {0, 0};
    EXPECT_EQ(tr.minimize(x, &finalCost, residuals, 1e-6, 0), 0);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[1], 0);
    EXPECT_DOUBLE_EQ(finalCost, std::hypot(3.0, 8.0));
    EXPECT_EQ(residuals[1], -8);
    EXPECT_TRUE(callback.calls.empty());
    // One cost, n forward differences of the gradient, the final residuals.
    EXPECT_EQ(cost.allCount, 1 + 2 + 1);
}

TEST(TrustRegionTest, StopsBeforeAStepWhenDoneAtTheStart) {
    // r = x^2 + 1 at 0: the forward-difference gradient is 1e-5, below the tolerance.
    BlockCost<double> flat(1, 1, 1, [](const double* x, double* r) { r[0] = x[0] * x[0] + 1; });
    BlockCost<double> sloped = slope(false);
    struct Row {
        const char* name;
        BlockCost<double>* cost;
        int n;
        double threshold;
    };
    for (const Row& row : {Row{"small gradient", &flat, 1, 0}, Row{"below the threshold", &sloped, 2, 9}}) {
        Recorder<double> callback(row.n);
        TrustRegion<double> tr(row.cost, row.n, 1, &callback);
        tr.costThreshold = row.threshold;
        std::vector<double> x(static_cast<std::size_t>(row.n), 0.0);
        EXPECT_EQ(tr.minimize(x.data(), nullptr, nullptr, 1e-3, 50), 0) << row.name;
        ASSERT_EQ(callback.calls.size(), 1u) << row.name;
        EXPECT_EQ(callback.calls[0].iteration, 0) << row.name;
        EXPECT_EQ(x, std::vector<double>(static_cast<std::size_t>(row.n), 0.0)) << row.name;
    }
}

// The first trial point is x - g clipped to the initial radius, for any gradient source.
TEST(TrustRegionTest, FirstStepIsTheClippedSteepestDescent) {
    struct Row {
        const char* name;
        int norm;
        bool derivatives;
        double gx;
        double gy;
    };
    const double f = std::hypot(3.0, 8.0);
    for (const Row& row : {Row{"norm 2, analytic", 2, true, -3 / f, -16 / f},
                           Row{"norm 2, differences", 2, false, -3 / f, -16 / f},
                           Row{"norm 1, differences", 1, false, -1, -2},
                           Row{"norm 1, analytic signs", 1, true, -1, -2}}) {
        BlockCost<double> cost = slope(row.derivatives);
        std::unique_ptr<NonlinearMinimizer<double>> tr;
        if (row.norm == 1)
            tr = std::make_unique<TrustRegion<double, 1>>(&cost, 2, 1, nullptr);
        else
            tr = std::make_unique<TrustRegion<double, 2>>(&cost, 2, 1, nullptr);
        double x[2] = {0, 0};
        tr->minimize(x, nullptr, nullptr, 1e-9, 1);
        const double length = std::hypot(row.gx, row.gy);
        // Forward differences visit (h, 0) and (0, h) first.
        const std::size_t trial = row.derivatives ? 1 : 3;
        ASSERT_GT(cost.seen.size(), trial) << row.name;
        EXPECT_NEAR(cost.seen[trial][0], -0.05 * row.gx / length, 1e-5) << row.name;
        EXPECT_NEAR(cost.seen[trial][1], -0.05 * row.gy / length, 1e-5) << row.name;
    }
}

// A difference step of 0 (or one that is not a number) never changes a parameter however often
// it is doubled: the differences step by sqrt(eps) max(|x_i|, 1) instead, and the run ends at the
// minimum. A step that is a number other than 0 is taken as given.
TEST(TrustRegionTest, DifferenceStepThatCannotMoveAParameter) {
    const double relative = std::sqrt(std::numeric_limits<double>::epsilon());
    struct Row {
        const char* name;
        double step;
        double h0, h1;  // the steps expected at x = (1000, 0.5)
    };
    const Row rows[] = {
        {"step 0", 0.0, relative * 1000, relative},
        {"step NaN", std::numeric_limits<double>::quiet_NaN(), relative * 1000, relative},
        {"step +Inf", std::numeric_limits<double>::infinity(), relative * 1000, relative},
        {"step 1e-4", 1e-4, 1e-4, 1e-4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BlockCost<double> cost = slope(false);
        TrustRegion<double> tr(&cost, 2, 1, nullptr, 0.05, 1000.0);
        tr.setGradientStep(row.step);
        double x[2] = {1000, 0.5};
        tr.minimize(x, nullptr, nullptr, 1e-9, 500);
        ASSERT_GE(cost.seen.size(), 3u);
        EXPECT_EQ(cost.seen[1], (std::vector<double>{1000 + row.h0, 0.5}));
        EXPECT_EQ(cost.seen[2], (std::vector<double>{1000, 0.5 + row.h1}));
        EXPECT_NEAR(x[0], 3, 1e-3);
        EXPECT_NEAR(x[1], 4, 1e-3);
    }
}

// r = x^4 / 4 + 0.01 from 2 with a radius of 10: the step -8 overshoots to -6 and is rejected.
// The radius becomes 2, and the updated curvature (secant 28) gives the next step -8/28 inside
// it; without the update the step would be clipped to -2.
TEST(TrustRegionTest, RejectedTrialShrinksTheRadiusAndStillUpdates) {
    BlockCost<double> cost(
        1, 1, 1, [](const double* x, double* r) { r[0] = x[0] * x[0] * x[0] * x[0] / 4 + 0.01; },
        [](const double* x, double* J) { J[0] = x[0] * x[0] * x[0]; });
    Recorder<double> callback(1);
    TrustRegion<double> tr(&cost, 1, 1, &callback);
    tr.setTrustRegion(10, 10);
    double x = 2;
    EXPECT_EQ(tr.minimize(&x, nullptr, nullptr, 1e-9, 2), 2);
    ASSERT_GE(cost.seen.size(), 3u);
    EXPECT_DOUBLE_EQ(cost.seen[1][0], -6);
    EXPECT_NEAR(cost.seen[2][0], 2 - 8.0 / 28, 1e-12);
    ASSERT_EQ(callback.calls.size(), 2u);
    EXPECT_EQ(callback.calls[1].parameters[0], 2);
    EXPECT_DOUBLE_EQ(callback.calls[1].cost, 4.01);
    EXPECT_NEAR(x, 2 - 8.0 / 28, 1e-12);
}

TEST(TrustRegionTest, RadiusGrowsToItsCapOnly) {
    // Far from the minimum the cost is nearly linear: every step is clipped and accepted.
    BlockCost<double> cost(
        2, 2, 1,
        [](const double* x, double* r) {
            r[0] = x[0] - 100;
            r[1] = 3 * (x[1] - 50);
        },
        [](const double*, double* J) {
            J[0] = 1;
            J[1] = 0;
            J[2] = 0;
            J[3] = 3;
        });
    Recorder<double> callback(2);
    TrustRegion<double> tr(&cost, 2, 1, &callback);
    tr.setTrustRegion(0.05, 0.3);
    double x[2] = {0, 0};
    tr.minimize(x, nullptr, nullptr, 1e-9, 12);
    ASSERT_EQ(callback.calls.size(), 12u);
    std::vector<double> lengths;
    for (std::size_t i = 1; i < callback.calls.size(); ++i)
        lengths.push_back(distance(callback.calls[i].parameters, callback.calls[i - 1].parameters));
    EXPECT_NEAR(lengths[0], 0.05, 1e-12);
    EXPECT_NEAR(lengths[1], 0.1, 1e-12);
    EXPECT_NEAR(lengths[2], 0.2, 1e-12);
    for (const double length : lengths) EXPECT_LE(length, 0.3 * (1 + 1e-12));
    EXPECT_NEAR(lengths.back(), 0.3, 1e-12);
}

TEST(TrustRegionTest, CallbackIndexRestartsWithEveryRun) {
    BlockCost<double> cost = slope(true);
    Recorder<double> callback(2);
    TrustRegion<double> tr(&cost, 2, 1, &callback);
    double x[2] = {0, 0};
    tr.minimize(x, nullptr, nullptr, 1e-9, 3);
    x[0] = x[1] = 0;
    tr.minimize(x, nullptr, nullptr, 1e-9, 3);
    ASSERT_EQ(callback.calls.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(callback.calls[static_cast<std::size_t>(i)].iteration, i % 3);
    EXPECT_EQ(callback.calls[3].parameters, callback.calls[0].parameters);
}

// Cost functions that supply the whole gradient are asked for it with the norm and the step.
TEST(TrustRegionTest, CostGradientFromTheCostFunction) {
    struct Direct : BlockCost<double> {
        Direct()
            : BlockCost<double>(
                  1, 1, 1, [](const double* x, double* r) { r[0] = (x[0] - 1) * (x[0] - 1) + 0.5; },
                  [](const double*, double*) { ADD_FAILURE() << "block Jacobian asked for"; }) {}
        bool computeCostGradient(int norm, double* gradient, const double* parameters, double step) override {
            EXPECT_EQ(norm, 2);
            EXPECT_EQ(step, 1e-4);
            gradient[0] = 2 * (parameters[0] - 1);
            return true;
        }
    } cost;
    TrustRegion<double> tr(&cost, 1, 1, nullptr);
    tr.setGradientStep(1e-4);
    double x = 0;
    double finalCost = -1;
    tr.minimize(&x, &finalCost, nullptr, 1e-10, 200);
    EXPECT_NEAR(x, 1, 1e-4);
    EXPECT_NEAR(finalCost, 0.5, 1e-8);
}

template <typename T>
void runPublished(const testing::Problem<T>& p, bool analytic, std::vector<T>& x, T& finalCost, int& iterations) {
    BlockCost<T> cost(p.n, p.m, 1, p.residuals, analytic ? p.derivatives : testing::Derivatives<T>{});
    TrustRegion<T> tr(&cost, p.n, 1, nullptr);
    x = p.start;
    iterations = tr.minimize(x.data(), &finalCost, nullptr, T(1e-7), 5000);
}

// Where the algorithm's steps reach a published minimum the run must find it (1e-3 (1 + |x*|) in
// float). Where they stop short, the row pins the point and cost they stop at:
// - Rosenbrock: the step of iteration 23 has y.s < 0; the BFGS update then leaves H indefinite,
//   the next dogleg step runs uphill (predicted and actual reduction both negative), and that is
//   the stop of the reduction test. Float with forward differences happens to avoid it.
// - Freudenstein-Roth in float with forward differences, and Powell's singular function with
//   forward differences: the absolute difference step 1e-5 leaves the gradient too noisy near
//   the solution; the radius shrinks until the predicted reduction falls below the tolerance.
struct PublishedRow {
    const char* problem;
    bool isDouble;
    bool analytic;
    bool reachesMinimum;
    std::vector<double> stop;  // where the run ends when it stops short
    double stopCost;
};

template <typename T>
void checkPublished(const PublishedRow& row) {
    for (const testing::Problem<T>& p : testing::publishedProblems<T>()) {
        if (std::string(p.name) != row.problem) continue;
        std::vector<T> x;
        T finalCost = -1;
        int iterations = 0;
        runPublished(p, row.analytic, x, finalCost, iterations);
        const std::string label = std::string(p.name) + (row.isDouble ? " double" : " float") +
                                  (row.analytic ? " analytic" : " differences");
        if (row.reachesMinimum) {
            for (int i = 0; i < p.n; ++i)
                EXPECT_NEAR(x[i], p.minimum[i], 1e-3 * (1 + std::abs(p.minimum[i]))) << label << " x" << i;
            EXPECT_NEAR(double(finalCost) * double(finalCost), p.minimumSumOfSquares,
                        1e-3 * (1 + p.minimumSumOfSquares))
                << label;
        } else {
            for (int i = 0; i < p.n; ++i)
                EXPECT_NEAR(x[i], row.stop[static_cast<std::size_t>(i)],
                            1e-3 * (1 + std::abs(row.stop[static_cast<std::size_t>(i)])))
                    << label << " x" << i;
            EXPECT_NEAR(finalCost, row.stopCost, 1e-2 * row.stopCost) << label;
        }
        return;
    }
    ADD_FAILURE() << "no problem " << row.problem;
}

TEST(TrustRegionTest, PublishedMinimaOrWhereTheStepsStop) {
    const std::vector<double> rosenbrockStop = {0.34236, 0.117576};
    const PublishedRow rows[] = {
        {"Rosenbrock", false, false, true, {}, 0},
        {"Rosenbrock", false, true, false, rosenbrockStop, 0.65764},
        {"Rosenbrock", true, false, false, rosenbrockStop, 0.65754},
        {"Rosenbrock", true, true, false, rosenbrockStop, 0.65765},
        {"Beale", false, false, true, {}, 0},
        {"Beale", false, true, true, {}, 0},
        {"Beale", true, false, true, {}, 0},
        {"Beale", true, true, true, {}, 0},
        {"Freudenstein-Roth", false, false, false, {9.22567, -1.02403}, 7.13587},
        {"Freudenstein-Roth", false, true, true, {}, 0},
        {"Freudenstein-Roth", true, false, true, {}, 0},
        {"Freudenstein-Roth", true, true, true, {}, 0},
        {"Powell singular", false, false, false, {0.0051, -0.0005, -0.0077, -0.0077}, 5.656e-4},
        {"Powell singular", false, true, true, {}, 0},
        {"Powell singular", true, false, false, {0.0039, -0.0004, -0.0083, -0.0083}, 5.461e-4},
        {"Powell singular", true, true, true, {}, 0},
    };
    for (const PublishedRow& row : rows) {
        if (row.isDouble)
            checkPublished<double>(row);
        else
            checkPublished<float>(row);
    }
}

}  // namespace
}  // namespace KORVELT::minimizer
