#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/engine_matrix.h"
#include "processing/radiative_transfer/tests/lapack_reference.h"

namespace eigen_solver_test {

using Matrix = EngineMatrix<double>;
using namespace radiative_transfer_testing;

Matrix rowsOf(const std::vector<std::vector<double>>& rows) {
    Matrix m(rows.size(), rows[0].size());
    for (std::uint64_t i = 0; i < m.rows; ++i)
        for (std::uint64_t j = 0; j < m.cols; ++j) m(i, j) = rows[i][j];
    return m;
}

std::vector<double> sortedColumn(const Matrix& column) {
    std::vector<double> v(column.data, column.data + column.rows);
    std::sort(v.begin(), v.end());
    return v;
}

Matrix diagonalOf(const Matrix& d) {
    Matrix column(d.rows, 1);
    for (std::uint64_t i = 0; i < d.rows; ++i) column(i, 0) = d(i, i);
    return column;
}

// Largest |(M v_j - lambda_j v_j)_i| over all i and j.
double residual(const Matrix& m, const Matrix& v, const Matrix& lambda) {
    const Matrix mv = MatrixProduct(m, v);
    double worst = 0;
    for (std::uint64_t j = 0; j < v.cols; ++j)
        for (std::uint64_t i = 0; i < v.rows; ++i)
            worst = std::max(worst, std::fabs(mv(i, j) - lambda(j, 0) * v(i, j)));
    return worst;
}

double largestMagnitude(const std::vector<double>& values) {
    double largest = 0;
    for (double v : values) largest = std::max(largest, std::fabs(v));
    return largest;
}

TEST(EigenSolverTest, SymmetricPairGivesNormalisedVectors) {
    const std::vector<Matrix> result = rowsOf({{2, 1}, {1, 2}}).Eigensolver();
    ASSERT_EQ(result.size(), 2u);
    const Matrix& v = result[0];
    const Matrix& lambda = result[1];
    ASSERT_EQ(lambda.rows, 2u);
    ASSERT_EQ(lambda.cols, 1u);
    EXPECT_NEAR(lambda(0, 0), 3, 1e-15);
    EXPECT_NEAR(lambda(1, 0), 1, 1e-15);
    EXPECT_NEAR(v(0, 0), 1, 1e-15);
    EXPECT_NEAR(v(1, 0), 1, 1e-15);
    EXPECT_NEAR(v(0, 1), 1, 1e-15);
    EXPECT_NEAR(v(1, 1), -1, 1e-15);
}

TEST(EigenSolverTest, DiagonalMatrixIsIsolatedInPlace) {
    const std::vector<Matrix> result = rowsOf({{3, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 0.5}}).Eigensolver();
    EXPECT_EQ(std::vector<double>(result[1].data, result[1].data + 4), (std::vector<double>{3, -1, 2, 0.5}));
    for (std::uint64_t i = 0; i < 4; ++i)
        for (std::uint64_t j = 0; j < 4; ++j) EXPECT_EQ(result[0](i, j), i == j ? 1.0 : 0.0) << i << ", " << j;
}

TEST(EigenSolverTest, FailuresCarryTheirCodes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Matrix m;
        int code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {rowsOf({{4}}), 1, "Eigensolver: Error 1"},
        {Matrix(0, 0), 1, "Eigensolver: Error 1"},
        {Matrix(3, 3), 1, "Eigensolver: Error 499"},
        {Matrix(2, 3), 2, "Eigensolver: Matrix not square"},
        // Non-finite elements would keep the balancing's scaling loops going.
        {rowsOf({{1, inf, 0}, {1, 2, 3}, {0, 1, 1}}), 1, "Eigensolver: Error 101"},
        {rowsOf({{1, 2}, {nan, 2}}), 1, "Eigensolver: Error 101"},
    };
    for (const Case& c : cases) {
        try {
            c.m.Eigensolver();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), c.code) << c.message;
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_TRUE(e.arguments().empty());
        }
    }
}

// Scaling column 0 down makes the subnormal a[2][0] zero, and with it row 2's sum inside the
// balanced block; the radix loops would never end on that sum.
TEST(EigenSolverDeathTest, BalancingSkipsARowWhoseSumBecameZero) {
    const Matrix m = rowsOf({{1, 1e-3, 1e-3}, {1, 1, 1}, {5e-324, 0, 1}});
    EXPECT_EXIT(
        {
            alarm(20);
            m.Eigensolver();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    if (HasFailure()) return;
    const std::vector<double> actual = sortedColumn(m.Eigensolver()[1]);
    std::vector<double> expected = dgeev(m).real;
    std::sort(expected.begin(), expected.end());
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(actual[j], expected[j], 1e-14);
}

TEST(EigenSolverDeathTest, BlockSolverNeedsElementsZeroOneAndZeroN) {
    EXPECT_DEATH(Matrix(3, 1).BlockEigensolver(), "BlockEigensolver: a 3 x 1 matrix has no elements");
    EXPECT_DEATH(Matrix(0, 0).BlockEigensolver(), "BlockEigensolver: a 0 x 0 matrix");
}

TEST(EigenSolverTest, BlockSolverTakesTwoSmallElementsForADiagonalMatrix) {
    Matrix m = rowsOf({{2, 1e-11, 1e-11, 9}, {5, 3, 8, 1}, {6, 7, -2, 4}, {1, 1, 1, -3}});
    const std::vector<Matrix> result = m.BlockEigensolver();
    ASSERT_EQ(result.size(), 2u);
    for (std::uint64_t i = 0; i < 4; ++i)
        for (std::uint64_t j = 0; j < 4; ++j) {
            EXPECT_EQ(result[0](i, j), i == j ? 1.0 : 0.0);
            EXPECT_EQ(result[1](i, j), m(i, j));
        }
}

// The eigenvalues in `lambda` (a column) are LAPACK's for m, each within 1e-10 of the largest
// magnitude, and the columns of v are their eigenvectors. A backward-stable solver promises no more
// for the small eigenvalues. The vectors have entries of order 1 (largest component 1, or made of
// such vectors), so the residual is measured against the same scale.
void expectSpectrumOf(const Matrix& m, const Matrix& v, const Matrix& lambda) {
    const Spectrum reference = dgeev(m);
    ASSERT_EQ(reference.real.size(), m.rows);
    std::vector<double> expected = reference.real;
    std::sort(expected.begin(), expected.end());
    const double scale = largestMagnitude(expected);
    EXPECT_LE(largestMagnitude(reference.imaginary), 1e-12 * scale);
    const std::vector<double> actual = sortedColumn(lambda);
    for (std::size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(actual[j], expected[j], 1e-10 * scale) << j;
    EXPECT_LE(residual(m, v, lambda), 1e-10 * scale);
}

// Transport matrices of one layer over 13 streams per hemisphere, as the slab set-ups make them.
TEST(EigenSolverTest, TransportMatricesAgreeWithLapack) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Matrix m = layerMatrix(13, seed);
        const std::vector<Matrix> block = m.BlockEigensolver();
        expectSpectrumOf(m, block[0], diagonalOf(block[1]));
        // The general solver on the whole matrix, whose roots come in pairs +-k.
        const std::vector<Matrix> whole = m.Eigensolver();
        expectSpectrumOf(m, whole[0], whole[1]);

        const Matrix p = reducedMatrix(m);
        const std::vector<Matrix> reduced = p.Eigensolver();
        expectSpectrumOf(p, reduced[0], reduced[1]);
        for (std::uint64_t j = 0; j < p.cols; ++j) {
            double largest = 0;
            for (std::uint64_t i = 0; i < p.rows; ++i) largest = std::max(largest, std::fabs(reduced[0](i, j)));
            EXPECT_NEAR(largest, 1, 1e-15) << "column " << j;
        }
    }
}

}  // namespace eigen_solver_test
