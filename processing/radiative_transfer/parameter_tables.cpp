/*
 * Fills four result tables by calling a slab solver once per grid element. Both public functions
 * prepare the backing coupling and the stream numbers, which are the same for the whole grid, and
 * pass tabulate a lambda that solves one element. The tables keep the order of the solver's four
 * outputs, and the offset goes into the first after the grid is complete.
 */
#include "processing/radiative_transfer/parameter_tables.h"

#include <algorithm>
#include <cstdint>

#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/slab_response.h"

namespace {

using Matrix = EngineMatrix<double>;

// Calls evaluate(i, j) -> 1 x 4 for every element of a rows x cols grid and adds the offset of
// the geometry set to the first table.
template <class Evaluate>
std::vector<Matrix> tabulate(std::uint64_t rows, std::uint64_t cols, const std::vector<Matrix>& geometry,
                             Evaluate evaluate) {
    std::vector<Matrix> tables(4, Matrix(rows, cols));
    for (std::uint64_t i = 0; i < rows; ++i)
        for (std::uint64_t j = 0; j < cols; ++j) {
            const Matrix values = evaluate(i, j);
            for (std::uint64_t k = 0; k < 4; ++k) tables[k](i, j) = values(0, k);
        }
    const double offset = geometry[3](0, 0);
    for (std::uint64_t k = 0; k < rows * cols; ++k) tables[0].data[k] += offset;
    return tables;
}

// Stream numbers arrive as 1 x 1 matrices of doubles; the cast drops any fraction. They count from
// 1, as the solvers subtract 1 to index.
int tableStream(const Matrix& m) { return static_cast<int>(m(0, 0)); }

}  // namespace

std::vector<Matrix> TabulateTwoLayer(const Matrix& sigmaA1, const Matrix& sigmaS1, const Matrix& sigmaA2,
                                     const Matrix& sigmaS2, const double& depth, const std::vector<Matrix>& optics,
                                     const std::vector<Matrix>& geometry) {
    const Matrix B = BlackBackingCoupling(0, 0, optics);
    const int i = tableStream(geometry[1]);
    const int d = tableStream(geometry[2]);
    return tabulate(sigmaA1.rows, sigmaA1.cols, geometry, [&](std::uint64_t r, std::uint64_t c) {
        // An absorption of 0 becomes 1e-9 while 0.2 stays as it is. The floored value needs a
        // local variable because the solver takes addresses.
        const double a1 = std::max(sigmaA1(r, c), 1e-9);
        const double a2 = std::max(sigmaA2(r, c), 1e-9);
        // The sets are positional: optics holds omega, mu, R and S in that order, geometry holds
        // L, the illumination stream, the detection stream and the offset.
        return SolveTwoLayer(&a1, &sigmaS1(r, c), &a2, &sigmaS2(r, c), &depth, optics[0], optics[1], optics[2],
                             optics[3], B, geometry[0], i, d);
    });
}

std::vector<Matrix> TabulateSlab(const Matrix& sigmaA, const Matrix& sigmaS, const double& depth,
                                 const std::vector<Matrix>& optics, const std::vector<Matrix>& geometry) {
    // The two couplings differ in the second argument and must reach SolveSlabThick in this order,
    // since it solves directional and diffuse light with different systems.
    const Matrix B1 = BlackBackingCoupling(0, 1, optics);
    const Matrix B2 = BlackBackingCoupling(0, 0, optics);
    const int i = tableStream(geometry[1]);
    const int d = tableStream(geometry[2]);
    return tabulate(sigmaA.rows, sigmaA.cols, geometry, [&](std::uint64_t r, std::uint64_t c) {
        const double a = std::max(sigmaA(r, c), 1e-9);
        return SolveSlabThick(&a, &sigmaS(r, c), &depth, optics[0], optics[1], optics[2], optics[3], B1, B2,
                              geometry[0], i, d);
    });
}
