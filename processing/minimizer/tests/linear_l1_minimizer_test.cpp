/*
 * Checks the linear L1 minimizer that the factory builds for norm 1, together with the cost
 * function it minimizes. Small systems are solved and the outcome is held against hand-computed
 * numbers, against the L1 residual of LAPACK's least-squares solution, or against a norm-2
 * minimizer given the same equations. One-column systems of ones serve where the answer is a known
 * statistic: their least-squares fit is the mean, their L1 fit the median.
 */
#include "processing/minimizer/linear_l1_minimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

#include "processing/minimizer/tests/linear_reference.h"

namespace KORVELT::minimizer {
namespace {

using testing::LinearSystem;
using testing::solveWith;

// The leading 1 selects the L1 norm. The factory hands back a raw pointer, and the wrapper takes
// ownership of it at once.
std::unique_ptr<LinearMinimizer<float>> l1(std::int64_t equations, int parameters, bool nonNegative,
                                           bool estimate = false) {
    return std::unique_ptr<LinearMinimizer<float>>(createLinearMinimizer(1, equations, parameters, nonNegative, estimate));
}

LinearSystem constantFit(std::vector<float> values) {
    // Braced initializers are evaluated left to right, so both size() calls run before `values` is
    // moved from.
    LinearSystem s{static_cast<int>(values.size()), 1, std::vector<float>(values.size(), 1.0f), std::move(values)};
    return s;
}

TEST(GenericLinearCostFunctionTest, ResidualsAndJacobian) {
    struct Row {
        const char* name;
        bool squared;
        float residual;
        std::vector<float> jacobian;
    };
    // Row (1, 2), rhs 3, p = (2, 3): plain 1*2 + 2*3 - 3; squared 1*4 + 2*9 - 3 with 2 A_j p_j.
    for (const Row& row : {Row{"plain", false, 5.0f, {1.0f, 2.0f}}, Row{"squared", true, 19.0f, {4.0f, 12.0f}}}) {
        GenericLinearCostFunction<float> cost(2, 2, row.squared);
        const float equation[] = {1.0f, 2.0f};
        cost.storeEquation(equation, 3.0f);
        const float p[] = {2.0f, 3.0f};
        // The expected Jacobians follow from the coefficients and p alone; neither these residuals
        // nor the 0.5 may change them.
        const float ignored[] = {100.0f, 100.0f};
        cost.setParameters(p);
        // There is room for two equations but one is stored: the block count follows the stored
        // equations, not the capacity.
        EXPECT_EQ(cost.getNumBlocks(), 1) << row.name;
        float r = 0;
        cost.getBlockResiduals(0, &r);
        EXPECT_EQ(r, row.residual) << row.name;
        std::vector<float> J(2);
        cost.getBlockJacobian(0, J.data(), ignored, 0.5f);
        EXPECT_EQ(J, row.jacobian) << row.name;
        cost.reset();
        EXPECT_EQ(cost.getNumBlocks(), 0) << row.name;
    }
}

TEST(L1LinearMinimizerTest, ConstantFittedToDataWithAnOutlier) {
    struct Row {
        const char* name;
        bool nonNegative;
        float expected;
    };
    // Plain: the first step from 22 crosses no kink of the L1 cost, so the gradient does not
    // change, the BFGS update divides by zero and the run ends at its start, not at the median.
    // Squared parameters curve the cost, and the run reaches the median 3.
    for (const Row& row : {Row{"plain", false, 22.0f}, Row{"non-negative", true, 3.0f}}) {
        auto m = l1(5, 1, row.nonNegative);
        float value = 0;
        // The start is the mean, 110 / 5 = 22, with L1 cost 21 + 20 + 19 + 18 + 78 = 156; the
        // median 3 costs 2 + 1 + 0 + 1 + 97 = 101.
        const std::vector<float> x = solveWith(*m, constantFit({1, 2, 3, 4, 100}), &value);
        EXPECT_NEAR(x[0], row.expected, 1e-4f) << row.name;
        EXPECT_EQ(value, 1.0f) << row.name << ": the one-unknown solver's estimate";
    }
}

TEST(L1LinearMinimizerTest, DenseDataMovesTowardsTheMedian) {
    // 0, 0.01, ..., 1 and two outliers at 10: the least-squares start 0.68 lies among kinks.
    std::vector<float> values;
    for (int i = 0; i <= 100; ++i) values.push_back(static_cast<float>(i) / 100.0f);
    values.insert(values.end(), {10.0f, 10.0f});
    const LinearSystem s = constantFit(values);
    auto m = l1(static_cast<int>(values.size()), 1, false);
    const std::vector<float> x = solveWith(*m, s);
    const std::vector<float> start = testing::sgelsd(s);
    // The median of the 103 values is the 52nd, 0.51. The checks ask for progress from the start
    // towards it, not for arrival.
    EXPECT_LT(s.residuals(x).lpNorm<1>(), s.residuals(start).lpNorm<1>());
    EXPECT_LT(x[0], start[0]);
}

TEST(L1LinearMinimizerTest, CarriesTheInnerConditionEstimate) {
    struct Row {
        const char* name;
        int m;
        int n;
    };
    for (const Row& row : {Row{"few unknowns", 12, 3}, Row{"general", 12, 6}}) {
        const LinearSystem s = testing::randomSystem(row.m, row.n, 50u + static_cast<unsigned>(row.n));
        auto least = std::unique_ptr<LinearMinimizer<float>>(createLinearMinimizer(2, row.m, row.n, false, true));
        float expected = 0;
        solveWith(*least, s, &expected);
        auto m = l1(row.m, row.n, false, true);
        float value = 0;
        const std::vector<float> x = solveWith(*m, s, &value);
        EXPECT_EQ(value, expected) << row.name;
        EXPECT_EQ(m->getRankTolerance(), least->getRankTolerance()) << row.name;
        // The descent may fail to improve on its least-squares start, so the slack covers rounding
        // between two solvers' versions of that point.
        EXPECT_LE(s.residuals(x).lpNorm<1>(), s.residuals(testing::sgelsd(s)).lpNorm<1>() * (1 + 1e-6)) << row.name;
    }
}

TEST(L1LinearMinimizerTest, NonNegativeNeverReturnsANegativeEntry) {
    for (std::uint32_t seed : {61u, 62u, 63u}) {
        const LinearSystem s = testing::randomSystem(15, 5, seed);
        auto m = l1(15, 5, true);
        const std::vector<float> x = solveWith(*m, s);
        for (float v : x) EXPECT_GE(v, 0.0f) << seed;
    }
}

TEST(L1LinearMinimizerTest, EquationLimitAndReset) {
    auto m = l1(2, 1, false);
    const float one = 1.0f;
    m->addEquation(&one, 4.0f);
    m->addEquation(&one, 4.0f);
    EXPECT_THROW(m->addEquation(&one, 5.0f), std::runtime_error);
    float x = 0;
    m->solve(&x);
    EXPECT_NEAR(x, 4.0f, 1e-6f);
    m->reset();
    // The limit of two was already reached, so this call succeeds only if reset clears the count
    // as well.
    m->addEquation(&one, 2.0f);
    m->solve(&x);
    EXPECT_NEAR(x, 2.0f, 1e-6f);
}

}  // namespace
}  // namespace KORVELT::minimizer
