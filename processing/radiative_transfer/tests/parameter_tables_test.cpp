/*
 * Checks the functions that tabulate slab responses over a grid of absorption and scattering
 * values, for one layer and for two. Each call returns four tables of the grid's shape, and
 * element (i, j) of table k is value k of the solver run on the inputs at (i, j). The tests
 * compare the tables with direct solver calls, the one-layer path with the two-layer path, and the
 * result for a grid without elements. The optics and geometry come from one set-up call and are
 * only read afterwards.
 */
#include "processing/radiative_transfer/parameter_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/slab_response.h"
#include "processing/radiative_transfer/slab_setup.h"

namespace parameter_tables_test {

using Matrix = EngineMatrix<double>;

struct Sets {
    // Both vectors hold four matrices before the constructor body runs, because the set-up call
    // fills them in place: optics as omega, mu, R, S, and geometry with L first.
    std::vector<Matrix> optics = std::vector<Matrix>(4);
    std::vector<Matrix> geometry = std::vector<Matrix>(4);
    explicit Sets(double offset) {
        Matrix o(1, 1);
        o(0, 0) = offset;
        SetupSlab_0_45(1.5, o, optics, geometry);
    }
};

// Takes the values row by row: in a 2 x 3 grid, values[3] lands at (1, 0). The vector must hold at
// least rows * cols numbers, as the index is not checked.
Matrix grid(std::uint64_t rows, std::uint64_t cols, const std::vector<double>& values) {
    Matrix m(rows, cols);
    for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j) m(i, j) = values[i * cols + j];
    return m;
}

// Every element equals the evaluator called directly with its values (absorptions of 0 or below
// as 1e-9), plus the offset on the first table only.
TEST(ParameterTables, ElementsAreDirectEvaluations) {
    const Sets sets(0.25);
    const double depth = 0.8;
    const Matrix& omega = sets.optics[0];
    const Matrix& mu = sets.optics[1];
    const Matrix& R = sets.optics[2];
    const Matrix& S = sets.optics[3];
    const Matrix& L = sets.geometry[0];
    // 0, -1 and 1e-12 all lie below the floor of 1e-9 and must give the same result as 1e-9
    // itself; the other grids add zero scattering in either layer.
    const Matrix a1 = grid(2, 3, {0.0, 0.1, -1.0, 0.5, 2.0, 1e-12});
    const Matrix s1 = grid(2, 3, {0.0, 1.0, 3.0, 0.2, 5.0, 1.0});
    const Matrix a2 = grid(2, 3, {0.3, 0.0, 0.2, 1.0, 0.1, 0.4});
    const Matrix s2 = grid(2, 3, {2.0, 0.5, 0.0, 1.0, 0.3, 4.0});
    const std::vector<Matrix> two = TabulateTwoLayer(a1, s1, a2, s2, depth, sets.optics, sets.geometry);
    const std::vector<Matrix> one = TabulateSlab(a1, s1, depth, sets.optics, sets.geometry);
    ASSERT_EQ(two.size(), 4u);
    ASSERT_EQ(one.size(), 4u);
    // The couplings depend on the optics alone, so one pair serves the whole grid. The one-layer
    // solver takes both, and swapping them would still compile.
    const Matrix black = BlackBackingCoupling(0, 0, sets.optics);
    const Matrix blackBelow = BlackBackingCoupling(0, 1, sets.optics);
    for (std::uint64_t i = 0; i < 2; ++i)
        for (std::uint64_t j = 0; j < 3; ++j) {
            const double x1 = a1(i, j) < 1e-9 ? 1e-9 : a1(i, j);
            const double x2 = a2(i, j) < 1e-9 ? 1e-9 : a2(i, j);
            const Matrix direct2 = SolveTwoLayer(&x1, &s1(i, j), &x2, &s2(i, j), &depth, omega, mu, R, S, black, L, 1, 4);
            const Matrix direct1 = SolveSlabThick(&x1, &s1(i, j), &depth, omega, mu, R, S, blackBelow, black, L, 1, 4);
            for (std::uint64_t k = 0; k < 4; ++k) {
                // The shape is asserted before any element is read, since the indices below are
                // valid only for a 2 x 3 table.
                ASSERT_EQ(two[k].rows, 2u);
                ASSERT_EQ(two[k].cols, 3u);
                const double offset = k == 0 ? 0.25 : 0.0;
                // Exact equality is intended: the same solver with the same inputs gives the same
                // bits, provided the offset is added once, at the end.
                EXPECT_EQ(two[k](i, j), direct2(0, k) + offset) << i << ", " << j << " table " << k;
                EXPECT_EQ(one[k](i, j), direct1(0, k) + offset) << i << ", " << j << " table " << k;
            }
        }
}

// A slab of one layer is the two-layer slab of half its depth twice: the four values agree.
TEST(ParameterTables, OneLayerIsTwoEqualLayers) {
    const Sets sets(0);
    const Matrix a = grid(1, 1, {0.2}), s = grid(1, 1, {1.5});
    const std::vector<Matrix> one = TabulateSlab(a, s, 1.0, sets.optics, sets.geometry);
    const Matrix half = grid(1, 1, {0.2}), halfS = grid(1, 1, {1.5});
    // Two layers of depth 0.5 with equal coefficients hold as much absorption as the single slab:
    // 0.2 * 0.5 twice is 0.2 * 1.0.
    const std::vector<Matrix> two = TabulateTwoLayer(half, halfS, half, halfS, 0.5, sets.optics, sets.geometry);
    // The two solvers reach the value by different arithmetic, so a tolerance is needed; 1 + value
    // makes it absolute for small results and relative for large ones.
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_NEAR(one[k](0, 0), two[k](0, 0), 1e-9 * (1 + one[k](0, 0))) << k;
}

TEST(ParameterTables, EmptyGridGivesFourEmptyTables) {
    const Sets sets(0.5);
    const Matrix empty;
    for (const std::vector<Matrix>& tables :
         {TabulateTwoLayer(empty, empty, empty, empty, 1.0, sets.optics, sets.geometry),
          TabulateSlab(empty, empty, 1.0, sets.optics, sets.geometry)}) {
        // Four tables come back even without elements, so a caller may index 0 to 3 without
        // checking; the offset of 0.5 has nothing to be added to.
        ASSERT_EQ(tables.size(), 4u);
        for (const Matrix& t : tables) {
            EXPECT_EQ(t.rows, 0u);
            EXPECT_EQ(t.cols, 0u);
        }
    }
}

}  // namespace parameter_tables_test
