/*
 * Tests the two in-place solvers simeqsolver and simq_KEM, which take a row-major matrix, a
 * right-hand side and a size, and return 0 on success or 1 when a pivot is too small. On success
 * the right-hand side has become the solution, which is compared with known values or with
 * LAPACK's.
 */
#include "processing/radiative_transfer/linear_systems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "processing/radiative_transfer/tests/lapack_reference.h"

namespace linear_systems_test {

TEST(LinearSystemsTest, SingularSystemStopsWithItsElimination) {
    // Rows exchanged for the pivot 2 in the columns from 0 on; a[0][0] keeps 2 and a[1][0] keeps 1,
    // the second pivot is 0.
    std::vector<double> a{1, 2, 2, 4};
    std::vector<double> b{1, 2};
    EXPECT_EQ(simeqsolver(a.data(), b.data(), 2), 1);
    // The pivot row is divided by 2 right of the diagonal, 4 / 2 = 2, which leaves 2 - 1 * 2 = 0
    // below. Likewise b becomes 2 / 2 = 1 and 1 - 1 * 1 = 0.
    EXPECT_EQ(a, (std::vector<double>{2, 2, 1, 0}));
    EXPECT_EQ(b, (std::vector<double>{1, 0}));
}

TEST(LinearSystemsTest, PivotLimitsDifferBetweenTheSolvers) {
    struct Case {
        int (*solve)(double*, double*, int);
        double secondPivot;
        int result;
    };
    const Case cases[] = {
        {simeqsolver, 1e-40, 1},  {simq_KEM, 1e-40, 0},  {simeqsolver, 1e-31, 0},
        {simq_KEM, 1e-130, 1},    {simeqsolver, 0.0, 1}, {simq_KEM, 0.0, 1},
    };
    for (const Case& c : cases) {
        // The system is 2x + y = 3 and p * y = p, solved by x = y = 1 for any nonzero p.
        std::vector<double> a{2, 1, 0, c.secondPivot};
        std::vector<double> b{3, c.secondPivot};
        EXPECT_EQ(c.solve(a.data(), b.data(), 2), c.result) << c.secondPivot;
        if (c.result != 0) continue;
        EXPECT_DOUBLE_EQ(b[0], 1) << c.secondPivot;
        EXPECT_DOUBLE_EQ(b[1], 1) << c.secondPivot;
    }
    for (int n : {0, -3}) {
        // The null pointers show that a size of 0 or less returns before any access.
        EXPECT_EQ(simeqsolver(nullptr, nullptr, n), 0);
        EXPECT_EQ(simq_KEM(nullptr, nullptr, n), 0);
    }
}

TEST(LinearSystemsTest, SolvesWellConditionedSystemsAsLapackDoes) {
    std::mt19937 random(72);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int n : {1, 2, 5, 26, 52}) {
        for (int trial = 0; trial < 4; ++trial) {
            // Diagonally dominant, so the condition number stays small.
            EngineMatrix<double> m(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(n));
            std::vector<double> rowMajor(static_cast<std::size_t>(n * n));
            std::vector<double> b(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                b[i] = uniform(random);
                for (int j = 0; j < n; ++j) m(i, j) = uniform(random) + (i == j ? 2.0 * n : 0.0);
            }
            // EngineMatrix stores columns, the solvers read rows, so the elements are copied by
            // index.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) rowMajor[i * n + j] = m(i, j);
            const std::vector<double> expected = radiative_transfer_testing::dgesv(m, b);
            ASSERT_EQ(expected.size(), b.size());
            for (auto solve : {simeqsolver, simq_KEM}) {
                // Both solvers overwrite their arguments, so each gets fresh copies.
                std::vector<double> a = rowMajor;
                std::vector<double> x = b;
                ASSERT_EQ(solve(a.data(), x.data(), n), 0);
                for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-14) << "n " << n << " row " << i;
            }
        }
    }
}

}  // namespace linear_systems_test
