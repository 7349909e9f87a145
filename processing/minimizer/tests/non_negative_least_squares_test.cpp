#include "processing/minimizer/non_negative_least_squares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "processing/minimizer/tests/linear_reference.h"

namespace KORVELT::minimizer {
namespace {

using testing::LinearSystem;
using testing::solveWith;

std::unique_ptr<LinearMinimizer<float>> nonNegative(std::int64_t equations, int parameters) {
    return std::unique_ptr<LinearMinimizer<float>>(createLinearMinimizer(2, equations, parameters, true, false));
}

TEST(NonNegativeLeastSquaresTest, ClampOrActiveSet) {
    struct Row {
        const char* name;
        LinearSystem s;
        std::vector<float> expected;
    };
    // A = [[1, 1], [0, 1]], b = (1, -d): unconstrained (1 + d, -d), clamped (1 + d, 0) of cost
    // d^2 + d^2; the active set finds (1, 0) of cost d^2. A smallest entry above -1e-5 of the
    // largest keeps the clamp without refining.
    const float d6 = 1e-6f, d4 = 1e-4f;
    for (const Row& row : {
             Row{"identity rows: the active set is not lower", {2, 2, {1, 0, 0, 1}, {1, -1}}, {1, 0}},
             Row{"nearly feasible: clamped", {2, 2, {1, 1, 0, 1}, {1, -d6}}, {1 + d6, 0}},
             Row{"infeasible by 1e-4: refined", {2, 2, {1, 1, 0, 1}, {1, -d4}}, {1, 0}},
             Row{"clamped cost 2 loses to 1", {2, 2, {1, 1, 0, 1}, {1, -1}}, {1, 0}},
             Row{"feasible", {3, 2, {1, 0, 1, 0, 0, 1}, {2, 1, 1}}, {1.5f, 1}},
             Row{"all negative: zero", {3, 2, {1, 0, 1, 0, 0, 1}, {-1, -1, -1}}, {0, 0}},
         }) {
        auto m = nonNegative(row.s.m, row.s.n);
        const std::vector<float> x = solveWith(*m, row.s);
        for (std::size_t j = 0; j < x.size(); ++j) EXPECT_NEAR(x[j], row.expected[j], 2e-7f) << row.name << " " << j;
    }
}

// x >= 0, and w = A^T (b - A x) at most the tolerance on the zero set and near 0 on the
// positive set.
void expectOptimal(const LinearSystem& s, const std::vector<float>& x, const char* name) {
    const Eigen::MatrixXd A = s.matrix();
    const Eigen::VectorXd w = -A.transpose() * s.residuals(x);
    const double h = (A.transpose() * s.rhs()).cwiseAbs().maxCoeff();
    // The solver tests 1e-5 h in single precision; a little room for its rounding.
    const double tolerance = 1e-4 * h;
    for (int j = 0; j < s.n; ++j) {
        const float v = x[static_cast<std::size_t>(j)];
        EXPECT_GE(v, 0.0f) << name << " " << j;
        if (v > 0)
            EXPECT_LE(std::abs(w(j)), tolerance) << name << " positive " << j;
        else
            EXPECT_LE(w(j), tolerance) << name << " zero " << j;
    }
}

TEST(NonNegativeLeastSquaresTest, RandomProblemsMeetTheOptimalityConditions) {
    struct Row {
        int m;
        int n;
        std::uint32_t seed;
    };
    // The last two have fewer equations than unknowns: the active-set solver gets zero rows.
    for (const Row& row : {Row{20, 6, 21}, Row{200, 30, 22}, Row{20, 4, 23}, Row{3, 6, 24}, Row{10, 20, 25}}) {
        const LinearSystem s = testing::randomSystem(row.m, row.n, row.seed);
        auto m = nonNegative(row.m, row.n);
        const std::vector<float> x = solveWith(*m, s);
        const std::string name = std::to_string(row.m) + " x " + std::to_string(row.n);
        expectOptimal(s, x, name.c_str());
        // Feasible and no worse than the clamped unconstrained solution.
        std::vector<float> clamped = testing::sgelsd(s);
        for (float& v : clamped) v = std::max(v, 0.0f);
        EXPECT_LE(s.residuals(x).squaredNorm(), s.residuals(clamped).squaredNorm() * (1 + 1e-6)) << name;
    }
}

TEST(NonNegativeLeastSquaresTest, EquationLimits) {
    struct Row {
        const char* name;
        std::int64_t equations;
        int parameters;
        int accepted;
    };
    // Up to four unknowns the inner solver has no limit: max(equations, unknowns) holds.
    for (const Row& row : {Row{"few unknowns", 2, 3, 3}, Row{"few unknowns, more equations", 5, 3, 5},
                           Row{"general inner solver", 2, 6, 2}}) {
        auto m = nonNegative(row.equations, row.parameters);
        const std::vector<float> equation(static_cast<std::size_t>(row.parameters), 1.0f);
        for (int i = 0; i < row.accepted; ++i) m->addEquation(equation.data(), 1.0f);
        EXPECT_THROW(m->addEquation(equation.data(), 1.0f), std::runtime_error) << row.name;
    }
}

TEST(NonNegativeLeastSquaresTest, ResetAndSolveAgain) {
    auto m = nonNegative(3, 2);
    const LinearSystem s{3, 2, {1, 0, 1, 0, 0, 1}, {-1, -1, -1}};
    solveWith(*m, s);
    m->reset();
    const LinearSystem t{2, 2, {1, 1, 0, 1}, {1, -1}};
    const std::vector<float> x = solveWith(*m, t);
    EXPECT_NEAR(x[0], 1.0f, 1e-6f);
    EXPECT_EQ(x[1], 0.0f);
}

TEST(ActiveSetNnlsSolverTest, IterationLimitStopsIt) {
    const LinearSystem s = testing::randomSystem(30, 12, 31);
    ActiveSetNnlsSolver unlimited(s.A.data(), s.m, s.n, 0, 1e-6f);
    ASSERT_TRUE(unlimited.solve(s.b.data()));
    const int needed = unlimited.iterations();
    ASSERT_GT(needed, 1);
    expectOptimal(s, unlimited.solution(), "unlimited");

    ActiveSetNnlsSolver limited(s.A.data(), s.m, s.n, needed - 1, 1e-6f);
    EXPECT_FALSE(limited.solve(s.b.data()));
    EXPECT_EQ(limited.iterations(), needed - 1);

    ActiveSetNnlsSolver enough(s.A.data(), s.m, s.n, needed, 1e-6f);
    EXPECT_TRUE(enough.solve(s.b.data()));
    EXPECT_EQ(enough.solution(), unlimited.solution());
}

TEST(ActiveSetNnlsSolverTest, FindsAnExactNonNegativeSolution) {
    // b in the cone of the columns: the exact non-negative solution (0.5, 0, 2, 0).
    const LinearSystem s{5, 4, {1, 2, 0, 1, 0, 1, 1, 3, 2, 0, 1, 1, 1, 1, 0, 2, 0, 3, 1, 0}, {}};
    const std::vector<float> exact = {0.5f, 0.0f, 2.0f, 0.0f};
    LinearSystem t = s;
    for (int i = 0; i < s.m; ++i) t.b.push_back(s.row(i)[0] * 0.5f + s.row(i)[2] * 2.0f);
    ActiveSetNnlsSolver solver(t.A.data(), t.m, t.n, 0, 1e-6f);
    ASSERT_TRUE(solver.solve(t.b.data()));
    EXPECT_LT(testing::maxDifference(solver.solution(), exact), 1e-5);
}

}  // namespace
}  // namespace KORVELT::minimizer
