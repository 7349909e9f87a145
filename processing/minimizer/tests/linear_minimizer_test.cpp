/*
 * Exercises the linear minimizers through the factory, chiefly those for norm 2: the closed-form
 * solvers for one to four unknowns, the general solver from five up, and the non-negative one.
 * Tests feed a system row by row, solve, and compare both the solution in the caller's buffer and
 * the returned condition value with double-precision Eigen or LAPACK references. Two conventions
 * recur: input without a usable solution gives zeros plus infinity, and a few-unknown solver that
 * used its closed form without being asked for an estimate returns -1. Many tolerances scale with
 * the solution or the condition, because the solvers return single precision.
 */
#include "processing/minimizer/linear_minimizer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include "processing/minimizer/linear_l1_minimizer.h"
#include "processing/minimizer/non_negative_least_squares.h"
#include "processing/minimizer/tests/linear_reference.h"

namespace KORVELT::minimizer {
namespace {

using testing::LinearSystem;
using testing::solveWith;

const float infinity = std::numeric_limits<float>::infinity();

std::unique_ptr<LinearMinimizer<float>> make(int norm, std::int64_t equations, int parameters, bool nonNegative = false,
                                             bool estimate = false) {
    // A null result from the factory becomes an empty pointer, which is how a norm without a
    // minimizer shows; a size that cannot be allocated throws instead.
    return std::unique_ptr<LinearMinimizer<float>>(
        createLinearMinimizer(norm, equations, parameters, nonNegative, estimate));
}

// y = t^2 + 1 through (0, 1), (1, 2), (2, 5).
LinearSystem parabola() {
    // The columns are t * t, t and 1 in that order, so the exact solution is (1, 0, 1).
    LinearSystem s{3, 3, {}, {}};
    for (float t : {0.0f, 1.0f, 2.0f}) s.A.insert(s.A.end(), {t * t, t, 1.0f});
    s.b = {1.0f, 2.0f, 5.0f};
    return s;
}

TEST(LinearMinimizerFactoryTest, ChoosesBySizeAndFlags) {
    struct Row {
        const char* name;
        int norm;
        int parameters;
        bool nonNegative;
        bool (*is)(LinearMinimizer<float>*);
    };
    // Lambdas without captures convert to the function pointer in Row, so the table can name the
    // expected class. A failed dynamic_cast, also on a null minimizer, gives false.
    auto isL1 = [](LinearMinimizer<float>* m) { return dynamic_cast<GenericLinearMinimizer<float, NormL<1>>*>(m) != nullptr; };
    auto isNnls = [](LinearMinimizer<float>* m) { return dynamic_cast<NonNegativeLeastSquaresMinimizer<float>*>(m) != nullptr; };
    auto isFew1 = [](LinearMinimizer<float>* m) { return dynamic_cast<UnconstrainedLinearL2MinimizerFewParameters<float, 1>*>(m) != nullptr; };
    auto isFew3 = [](LinearMinimizer<float>* m) { return dynamic_cast<UnconstrainedLinearL2MinimizerFewParameters<float, 3>*>(m) != nullptr; };
    auto isFew4 = [](LinearMinimizer<float>* m) { return dynamic_cast<UnconstrainedLinearL2MinimizerFewParameters<float, 4>*>(m) != nullptr; };
    auto isGeneral = [](LinearMinimizer<float>* m) { return dynamic_cast<UnconstrainedLinearL2Minimizer<float>*>(m) != nullptr; };
    // The first row sets the non-negative flag together with norm 1 and still expects the L1
    // class, so the norm has to be examined before the flag. Zero unknowns go to the general
    // solver, just like five.
    for (const Row& row : {Row{"L1 before the flags", 1, 3, true, isL1}, Row{"non-negative", 2, 3, true, isNnls},
                           Row{"one unknown", 2, 1, false, isFew1}, Row{"three unknowns", 2, 3, false, isFew3},
                           Row{"four unknowns", 2, 4, false, isFew4}, Row{"five unknowns", 2, 5, false, isGeneral},
                           Row{"no unknowns", 2, 0, false, isGeneral}}) {
        auto m = make(row.norm, 10, row.parameters, row.nonNegative);
        EXPECT_TRUE(row.is(m.get())) << row.name;
    }
    EXPECT_EQ(make(3, 10, 3), nullptr);
    EXPECT_EQ(make(0, 10, 3), nullptr);
}

TEST(LinearMinimizerFactoryTest, SizesThatCannotBeAllocatedThrowBadAlloc) {
    struct Row {
        const char* name;
        int norm;
        std::int64_t equations;
        int parameters;
        bool nonNegative;
    };
    // Half the int64 maximum still fits as a count, but times 8 parameters it is about four times
    // the type's range, so the size has to be checked before the product is used.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2;
    for (const Row& row : {Row{"product overflows", 2, huge, 8, false}, Row{"negative equations", 2, -1, 8, false},
                           Row{"negative parameters", 2, 3, -2, false}, Row{"negative, non-negative", 2, -5, 2, true},
                           Row{"negative, L1", 1, -5, 2, false}})
        EXPECT_THROW(make(row.norm, row.equations, row.parameters, row.nonNegative), std::bad_alloc) << row.name;
    // The few-parameter solvers ignore the number of equations.
    EXPECT_NE(make(2, -1, 3), nullptr);
}

TEST(FewParameterSolverTest, ParabolaThroughThreePoints) {
    const LinearSystem s = parabola();
    const double condition = testing::conditionOf(s.matrix());
    for (bool estimate : {false, true}) {
        auto m = make(2, 3, 3, false, estimate);
        float value = 0;
        const std::vector<float> x = solveWith(*m, s, &value);
        EXPECT_NEAR(x[0], 1.0f, 1e-5f) << estimate;
        EXPECT_NEAR(x[1], 0.0f, 1e-5f) << estimate;
        EXPECT_NEAR(x[2], 1.0f, 1e-5f) << estimate;
        if (estimate)
            EXPECT_NEAR(value, condition, 1e-4 * condition);
        else
            EXPECT_EQ(value, -1.0f);
    }
}

TEST(FewParameterSolverTest, ConditionEstimateIsTheRatioOfSingularValuesOfA) {
    for (int n = 2; n <= 4; ++n) {
        const LinearSystem s = testing::randomSystem(9, n, 40u + static_cast<unsigned>(n));
        auto m = make(2, 9, n, false, true);
        float value = 0;
        const std::vector<float> x = solveWith(*m, s, &value);
        const double condition = testing::conditionOf(s.matrix());
        // The expected value belongs to A itself. The normal matrix AᵀA has the squares of its
        // singular values, so leaving out the root would give 100 where 10 is right.
        EXPECT_NEAR(value, condition, 1e-4 * condition) << n;
        EXPECT_LT(testing::maxDifference(x, testing::sgelsd(s)), 1e-5) << n;
    }
}

TEST(FewParameterSolverTest, RankDeficientSystemsTakeTheSvdPath) {
    struct Row {
        const char* name;
        LinearSystem s;
    };
    // Two independent equations: minimum norm (1, 1, 1) of x0 = 1, x1 + x2 = 2.
    // Three of which two are equal: the scaled normal matrix is singular up to rounding.
    for (const Row& row : {Row{"two equations", {2, 3, {1, 0, 0, 0, 1, 1}, {1, 2}}},
                           Row{"two equal of three", {3, 3, {1, 2, 3, 1, 2, 3, 0, 1, 0}, {1, 1, 2}}}}) {
        const Eigen::MatrixXd a = row.s.matrix();
        const Eigen::MatrixXd ata = a.transpose() * a;
        const Eigen::VectorXd sigma = Eigen::JacobiSVD<Eigen::MatrixXd>(ata).singularValues();
        // In the second system x1 = 2 leaves x0 + 3 x2 = -3, whose shortest solution is (-0.3,
        // -0.9). The answer is therefore (-0.3, 2, -0.9), and other vectors with the same residual
        // fail the comparison.
        const Eigen::VectorXd expected =
            a.jacobiSvd(Eigen::ComputeThinU | Eigen::ComputeThinV).solve(row.s.rhs());
        // Without the estimate flag: the closed form would return -1, the SVD path its ratio.
        auto m = make(2, 3, 3, false, false);
        float value = 0;
        const std::vector<float> x = solveWith(*m, row.s, &value);
        // Two equations bound the rank by two, so the ratio is taken to the second singular value.
        // AᵀA has eigenvalues 2, 1 and 0 here, which gives sqrt(2 / 1) = 1.414; the zero does not
        // count.
        if (row.s.m == 2)
            EXPECT_NEAR(value, std::sqrt(sigma(0) / sigma(1)), 1e-4 * value) << row.name;
        else
            EXPECT_GT(value, 1e6f) << row.name << ": the third singular value is zero up to rounding";
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(x[static_cast<std::size_t>(j)], expected(j), 1e-5) << row.name;
    }
}

TEST(FewParameterSolverTest, OneUnknownAndDegenerateSystems) {
    auto one = make(2, 0, 1, false, true);
    const float rows[] = {2.0f, 4.0f};
    one->addEquation(&rows[0], 1.0f);
    one->addEquation(&rows[1], 3.0f);
    float x = 0;
    // A single column has one singular value, hence condition 1. The solution is the sum of a * b
    // over the sum of a * a: (2 * 1 + 4 * 3) / (4 + 16) = 0.7.
    EXPECT_EQ(one->solve(&x), 1.0f);
    EXPECT_FLOAT_EQ(x, 14.0f / 20.0f);

    struct Row {
        const char* name;
        int n;
        float coefficient;
    };
    // 1e-23 squared is 1e-46, which rounds to float 0; 1e20 squared overflows float.
    for (const Row& row : {Row{"zero, one unknown", 1, 0.0f}, Row{"tiny, one unknown", 1, 1e-23f},
                           Row{"huge, one unknown", 1, 1e20f}, Row{"zero, three", 3, 0.0f},
                           Row{"tiny, three", 3, 1e-23f}, Row{"huge, four", 4, 1e20f},
                           Row{"not a number, two", 2, std::nanf("")}}) {
        auto m = make(2, 5, row.n);
        const std::vector<float> equation(static_cast<std::size_t>(row.n), row.coefficient);
        for (int i = 0; i < 5; ++i) m->addEquation(equation.data(), 1.0f);
        // The fill of 7 shows that solve writes the zeros itself and does not merely leave the
        // buffer alone.
        std::vector<float> solution(static_cast<std::size_t>(row.n), 7.0f);
        EXPECT_EQ(m->solve(solution.data()), infinity) << row.name;
        EXPECT_EQ(solution, std::vector<float>(static_cast<std::size_t>(row.n), 0.0f)) << row.name;
    }
}

TEST(FewParameterSolverTest, ResetForgetsAndSolveKeepsTheEquations) {
    auto m = make(2, 3, 3);
    const LinearSystem s = parabola();
    solveWith(*m, s);
    std::vector<float> again(3);
    // Solving again without new equations has to give the same answer, so solve must not consume
    // what was accumulated.
    m->solve(again.data());
    EXPECT_NEAR(again[0], 1.0f, 1e-5f);
    m->reset();
    EXPECT_EQ(m->solve(again.data()), infinity);
    EXPECT_EQ(again, std::vector<float>(3, 0.0f));
}

TEST(GeneralSolverTest, RefusesTheSixthEquationAndStillSolvesTheFive) {
    const LinearSystem s = testing::randomSystem(5, 5, 7);
    auto m = make(2, 5, 5);
    for (int i = 0; i < 5; ++i) m->addEquation(s.row(i), s.b[static_cast<std::size_t>(i)]);
    try {
        // Row 0 again with another right-hand side contradicts the stored equation, so a refused
        // equation that leaked into the system would show in the solution below.
        m->addEquation(s.row(0), 1.0f);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Linear minimizer got more equations than specified");
    }
    std::vector<float> x(5);
    // This minimizer was made without the estimate flag, yet its condition is checked: the flag
    // matters to the closed form, not here.
    const float value = m->solve(x.data());
    EXPECT_NEAR(value, testing::conditionOf(s.matrix()), 1e-3 * value);
    EXPECT_LT(testing::maxDifference(x, testing::sgelsd(s)), 1e-4);
}

TEST(GeneralSolverTest, NothingToSolveGivesZerosAndInfinity) {
    struct Row {
        const char* name;
        int norm;
        int n;
        bool nonNegative;
        float coefficient;
        int equations;
    };
    // Covers no equations, all-zero coefficients and coefficients that are not finite. For the
    // zero rows 0 * x = 1 cannot be met, each x has the same residual, and minimum norm picks x =
    // 0.
    for (const Row& row : {Row{"fresh general", 2, 7, false, 0, 0}, Row{"fresh one unknown", 2, 1, false, 0, 0},
                           Row{"fresh two", 2, 2, false, 0, 0}, Row{"fresh four", 2, 4, false, 0, 0},
                           Row{"all-zero general", 2, 7, false, 0, 3}, Row{"not finite general", 2, 6, false, infinity, 3},
                           Row{"all-zero non-negative", 2, 6, true, 0, 3}}) {
        auto m = make(row.norm, 4, row.n, row.nonNegative);
        const std::vector<float> equation(static_cast<std::size_t>(row.n), row.coefficient);
        for (int i = 0; i < row.equations; ++i) m->addEquation(equation.data(), 1.0f);
        std::vector<float> x(static_cast<std::size_t>(row.n), 7.0f);
        EXPECT_EQ(m->solve(x.data()), infinity) << row.name;
        EXPECT_EQ(x, std::vector<float>(static_cast<std::size_t>(row.n), 0.0f)) << row.name;
    }
}

TEST(GeneralSolverTest, JacobiAndDivideAndConquerGiveTheSameMinimumNormSolution) {
    // 16 unknowns whose last column is zero: its minimum-norm solution is the 15-unknown one
    // followed by 0.
    const LinearSystem narrow = testing::randomSystem(20, 15, 11);
    LinearSystem wide{20, 16, {}, narrow.b};
    for (int i = 0; i < 20; ++i) {
        wide.A.insert(wide.A.end(), narrow.row(i), narrow.row(i) + 15);
        wide.A.push_back(0.0f);
    }
    // These sizes are meant to fall on either side of the switch between the decompositions. If
    // the switch moves, they have to move along, or the test compares one method with itself.
    auto jacobi = make(2, 20, 15);
    auto bdc = make(2, 20, 16);
    float jacobiCondition = 0, bdcCondition = 0;
    const std::vector<float> x15 = solveWith(*jacobi, narrow, &jacobiCondition);
    const std::vector<float> x16 = solveWith(*bdc, wide, &bdcCondition);
    // The zero column does not affect the residual, so a nonzero entry here would only lengthen x.
    EXPECT_EQ(x16[15], 0.0f);
    EXPECT_LT(testing::maxDifference(x15, std::vector<float>(x16.begin(), x16.begin() + 15)), 1e-5);
    EXPECT_LT(testing::maxDifference(x15, testing::sgelsd(narrow)), 1e-5);
    EXPECT_EQ(bdcCondition, infinity) << "the zero column's singular value";
    EXPECT_NEAR(jacobiCondition, testing::conditionOf(narrow.matrix()), 1e-3 * jacobiCondition);
}

TEST(GeneralSolverTest, TallSystemsGiveTheMinimumNormSolutionAndConditionOfA) {
    // Tall systems, of full rank and rank-deficient (a column repeated, or a zero column), against
    // the minimum-norm solution and the condition of A in double.
    struct Row {
        int m;
        int n;
        std::uint32_t seed;
        int repeatColumn;  // column 1 is copied into this one when >= 0
        int zeroColumn;    // this column is zero when >= 0
    };
    // Row{75, 6, 22, 4, -1}, for example, overwrites column 4 with column 1, which lowers the rank
    // from 6 to 5; Row{40, 8, 24, -1, 7} clears the last of 8 columns.
    for (const Row& row : {Row{75, 6, 21, -1, -1}, Row{75, 6, 22, 4, -1}, Row{40, 8, 23, -1, -1},
                           Row{40, 8, 24, -1, 7}, Row{30, 5, 25, 3, -1}, Row{15, 15, 26, -1, -1},
                           Row{1000, 12, 27, 11, -1}, Row{200, 20, 28, -1, -1}, Row{200, 30, 29, 17, -1}}) {
        LinearSystem s = testing::randomSystem(row.m, row.n, row.seed);
        for (int i = 0; i < row.m; ++i) {
            float* r = s.A.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(row.n);
            if (row.repeatColumn >= 0) r[row.repeatColumn] = r[1];
            if (row.zeroColumn >= 0) r[row.zeroColumn] = 0.0f;
        }
        const bool deficient = row.repeatColumn >= 0 || row.zeroColumn >= 0;
        const Eigen::MatrixXd A = s.matrix();
        Eigen::JacobiSVD<Eigen::MatrixXd> reference(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
        // A copied column leaves a singular value near double rounding, far below 1e-6 of the
        // largest. Treating it as zero makes the reference return the minimum-norm solution.
        reference.setThreshold(1e-6);
        const Eigen::VectorXd expected = reference.solve(s.rhs());
        auto m = make(2, row.m, row.n);
        float condition = 0;
        const std::vector<float> x = solveWith(*m, s, &condition);
        std::vector<float> ref(static_cast<std::size_t>(row.n));
        for (int j = 0; j < row.n; ++j) ref[static_cast<std::size_t>(j)] = static_cast<float>(expected(j));
        EXPECT_LT(testing::maxDifference(x, ref),
                  1e-4 * expected.cwiseAbs().maxCoeff())
            << row.m << " x " << row.n;
        // Float rounding may leave the vanishing singular value slightly above zero, so the result
        // can be large and finite or infinite; the bound accepts both.
        if (deficient)
            EXPECT_GT(condition, 1e5f) << row.m << " x " << row.n;
        else
            EXPECT_NEAR(condition, testing::conditionOf(A), 1e-3 * condition) << row.m << " x " << row.n;
    }
}

// A = U diag(sigma) Vᵀ with random orthogonal U, V and singular values falling evenly (in log)
// from 1 to 1 / condition; b = A x for a random x, so the system is consistent.
LinearSystem gradedSystem(int m, int n, double condition, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    // All matrices draw from the one generator, so the order of the calls below, U, then V, then
    // x, is part of what a seed stands for.
    auto randomMatrix = [&](int rows, int cols) {
        Eigen::MatrixXd a(rows, cols);
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) a(i, j) = uniform(random);
        return a;
    };
    const Eigen::MatrixXd U = Eigen::HouseholderQR<Eigen::MatrixXd>(randomMatrix(m, n)).householderQ() *
                              Eigen::MatrixXd::Identity(m, n);
    const Eigen::MatrixXd V = Eigen::HouseholderQR<Eigen::MatrixXd>(randomMatrix(n, n)).householderQ();
    Eigen::VectorXd sigma(n);
    // For n = 5 and condition 1e4 this gives 1, 0.1, 0.01, 0.001 and 0.0001. The divisor n - 1
    // requires at least two unknowns.
    for (int j = 0; j < n; ++j) sigma(j) = std::pow(condition, -static_cast<double>(j) / (n - 1));
    const Eigen::MatrixXd A = U * sigma.asDiagonal() * V.transpose();
    const Eigen::VectorXd x = randomMatrix(n, 1);
    LinearSystem s{m, n, {}, {}};
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) s.A.push_back(static_cast<float>(A(i, j)));
    // Uses the coefficients after their rounding to float, not A. With A, that rounding would
    // leave the stored system inconsistent with x, the more noticeably the worse the condition.
    const Eigen::VectorXd b = s.matrix() * x;
    for (int i = 0; i < m; ++i) s.b.push_back(static_cast<float>(b(i)));
    return s;
}

TEST(GeneralSolverTest, TallSystemsOfEveryConditionUpToTheRankLimit) {
    // Well and less well conditioned systems, on both sides of the condition up to which the
    // normal equations in double decide, against the least-squares solution and the condition in double.
    for (const double condition : {1.5, 10.0, 1e3, 9e3, 1.1e4, 3e4, 1e5})
        for (const int n : {5, 6, 8, 12, 30}) {
            const int m = n == 30 ? 200 : 4 * n;
            const LinearSystem s = gradedSystem(m, n, condition, static_cast<std::uint32_t>(n * 100 + condition));
            const Eigen::MatrixXd A = s.matrix();
            const Eigen::VectorXd expected =
                Eigen::JacobiSVD<Eigen::MatrixXd>(A, Eigen::ComputeThinU | Eigen::ComputeThinV).solve(s.rhs());
            auto solver = make(2, m, n);
            float value = 0;
            const std::vector<float> x = solveWith(*solver, s, &value);
            std::vector<float> ref(static_cast<std::size_t>(n));
            for (int j = 0; j < n; ++j) ref[static_cast<std::size_t>(j)] = static_cast<float>(expected(j));
            // Single precision loses about condition * FLT_EPSILON of the solution.
            const double allowed = std::max(1e-5, 4.0 * condition * FLT_EPSILON) * expected.cwiseAbs().maxCoeff();
            EXPECT_LT(testing::maxDifference(x, ref), allowed) << n << " unknowns, condition " << condition;
            // The factorisation in single precision moves the smallest singular value by up to
            // about FLT_EPSILON times the largest.
            const double exact = testing::conditionOf(A);
            EXPECT_NEAR(value, exact, std::max(1e-5, condition * FLT_EPSILON) * exact)
                << n << " unknowns, condition " << condition;
        }
}

TEST(GeneralSolverTest, TallSystemsWithNonFiniteCoefficientsGiveZerosAndInfinity) {
    for (const float bad : {infinity, std::numeric_limits<float>::quiet_NaN()})
        for (const int n : {5, 6, 8}) {
            LinearSystem s = testing::randomSystem(3 * n, n, 31);
            // Index 7 runs through contiguous rows: row 1, column 2 for five unknowns, but row 0,
            // column 7 for eight. One bad coefficient has to void the whole result.
            s.A[7] = bad;
            auto m = make(2, s.m, n);
            float condition = 0;
            const std::vector<float> x = solveWith(*m, s, &condition);
            EXPECT_EQ(condition, infinity) << n;
            EXPECT_EQ(x, std::vector<float>(static_cast<std::size_t>(n), 0.0f)) << n;
        }
}

TEST(GeneralSolverTest, RandomSystemsMatchLapack) {
    struct Row {
        int m;
        int n;
        std::uint32_t seed;
    };
    // Over- and underdetermined, on both sides of the switch to divide and conquer.
    for (const Row& row : {Row{20, 6, 1}, Row{200, 30, 2}, Row{1000, 12, 3}, Row{8, 20, 4}, Row{3, 10, 5}}) {
        const LinearSystem s = testing::randomSystem(row.m, row.n, row.seed);
        auto m = make(2, row.m, row.n);
        const std::vector<float> x = solveWith(*m, s);
        // A 3 x 10 system has infinitely many solutions. Comparing entries still works because
        // both sides pick the one of minimum norm.
        const std::vector<float> reference = testing::sgelsd(s);
        double scale = 0;
        for (float v : reference) scale = std::max(scale, std::abs(static_cast<double>(v)));
        EXPECT_LT(testing::maxDifference(x, reference), 1e-4 * scale) << row.m << " x " << row.n;
    }
}

// Per-channel diffuse and specular amounts D_r, S_r of n channels from 25 samples, one sample with
// a strong highlight in every five: the exact solution is 0.9 for every unknown. Well conditioned,
// yet a single-precision divide-and-conquer SVD missed it by more than 1 from 16 unknowns.
LinearSystem channelAmounts(int channels) {
    const int samples = 25;
    LinearSystem s{samples * channels, 2 * channels, {}, {}};
    for (int i = 0; i < samples; ++i) {
        const float td = 0.3f + 0.02f * static_cast<float>(i);
        // The highlight falls on samples 2, 7, 12, 17 and 22; elsewhere ts is at most 0.29, while
        // td runs from 0.3 to 0.78. This contrast keeps the two columns of a channel far from
        // parallel.
        const float ts = i % 5 == 2 ? 3.0f : 0.05f + 0.01f * static_cast<float>(i);
        for (int r = 0; r < channels; ++r) {
            // Each equation touches two columns: with 3 channels, r = 1 fills columns 1 and 4 of
            // 6. Channels do not mix, so the system splits into independent pairs of unknowns.
            std::vector<float> row(static_cast<std::size_t>(s.n), 0.0f);
            row[static_cast<std::size_t>(r)] = td;
            row[static_cast<std::size_t>(channels + r)] = ts;
            s.A.insert(s.A.end(), row.begin(), row.end());
            s.b.push_back(0.9f * td + 0.9f * ts);
        }
    }
    return s;
}

TEST(GeneralSolverTest, ChannelAmountsAreExactOnBothSidesOfTheSwitch) {
    for (int channels : {3, 10, 16, 20, 40}) {
        // The exact solution is positive, so the constraint does not bind and both solvers have to
        // reach the same point.
        for (bool nonNegative : {false, true}) {
            const LinearSystem s = channelAmounts(channels);
            auto m = make(2, s.m, s.n, nonNegative);
            float condition = 0;
            const std::vector<float> x = solveWith(*m, s, &condition);
            EXPECT_LT(testing::maxDifference(x, std::vector<float>(static_cast<std::size_t>(s.n), 0.9f)), 1e-4)
                << channels << " channels, non-negative " << nonNegative;
            if (!nonNegative) {
                EXPECT_NEAR(condition, testing::conditionOf(s.matrix()), 1e-3 * condition) << channels << " channels";
            }
        }
    }
}

TEST(LinearMinimizerTest, RankTolerance) {
    auto general = make(2, 5, 10);
    const std::vector<float> row(10, 1.0f);
    for (int i = 0; i < 3; ++i) general->addEquation(row.data(), 1.0f);
    // The factor 3 is the smaller of 3 stored equations and 10 unknowns; the announced limit of 5
    // plays no part.
    EXPECT_EQ(general->getRankTolerance(), 3.0f * 2.0f * FLT_EPSILON);

    auto few = make(2, 0, 2);
    for (int i = 0; i < 7; ++i) few->addEquation(row.data(), 1.0f);
    // With 7 equations the 2 unknowns are the smaller side and set the factor.
    EXPECT_EQ(few->getRankTolerance(), 2.0f * 2.0f * FLT_EPSILON);

    auto nonNegative = make(2, 5, 10, true);
    for (int i = 0; i < 3; ++i) nonNegative->addEquation(row.data(), 1.0f);
    // The non-negative solver adds 1e-5 to the same product. The comparison is exact, so changing
    // the order or precision of that arithmetic can fail it.
    EXPECT_EQ(nonNegative->getRankTolerance(), 3.0f * 2.0f * FLT_EPSILON + 1e-5f);
}

}  // namespace
}  // namespace KORVELT::minimizer
