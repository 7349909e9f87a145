/*
 * Builds stream-to-stream scattering matrices from the facet kernel. The raw matrix is integrated
 * for the receiving streams of the first hemisphere and completed by symmetry.
 * PhaseFunctionMatrices then scales its columns for each kernel width, which makes the result
 * independent of the kernel's absolute size.
 */
#include "processing/radiative_transfer/phase_function.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/numerical_integration.h"

namespace {

using Matrix = EngineMatrix<double>;

}  // namespace

Matrix PhaseFunctionMatrix(const Matrix& omega, const Matrix& mu, const Matrix& sigma, unsigned /*type*/, double g) {
    const std::uint64_t n = omega.cols;
    const std::uint64_t h = mu.cols;
    const std::uint64_t m = h / 2;
    assert(h <= n && sigma.cols >= h && omega.cols >= m && "stream rows of one set, of equal widths");
    Matrix result(n, n);
    // Only the first half of the receiving streams is integrated, against every source stream; the
    // block copy below supplies the other half.
    Matrix t(m, h);
    for (std::uint64_t r = 0; r < m; ++r)
        for (std::uint64_t i = 0; i < h; ++i) {
            double b = 0;
            // The kernel is undefined for a stream onto itself; a NaN cosine counts as different.
            if (mu(0, r) != mu(0, i)) {
                IntegrandParameters p;
                p.c0 = mu(0, r);
                p.c1 = mu(0, i);
                p.c2 = sigma(0, r);
                p.c3 = sigma(0, i);
                p.c4 = mu(0, i) * mu(0, r);
                p.c5 = sigma(0, i) * sigma(0, r);
                p.c6 = g;
                // The limits stay 1e-6 inside a full turn at both ends, and 360 panels make each
                // about one degree. Integrand 1 does not read c2 and c3.
                b = NumericalIntegration(1e-6, 6.283184307179586, 360, p, 1);
            }
            t(r, i) = b * omega(0, r);
        }
    // [[T_L, T_R], [-T_R, -T_L]] with T_L the first m columns of T.
    for (std::uint64_t r = 0; r < m; ++r) {
        // With h = 4 and m = 2, row 2 becomes -t(0, 2), -t(0, 3), -t(0, 0), -t(0, 1): row 0 with
        // its halves exchanged and its sign turned.
        for (std::uint64_t j = 0; j < h; ++j) result(r, j) = t(r, j);
        for (std::uint64_t j = 0; j < h - m; ++j) result(m + r, j) = -t(r, m + j);
        for (std::uint64_t j = 0; j < m; ++j) result(m + r, h - m + j) = -t(r, j);
    }
    return result;
}

std::vector<Matrix> PhaseFunctionMatrices(const Matrix& omega, const Matrix& mu, const Matrix& sigma, int type,
                                          const Matrix& G) {
    const std::uint64_t n = omega.cols;
    std::vector<Matrix> matrices(G.cols, Matrix(n, n));
    if (type != 0) throw EngineException(0, "PhasefunctionType unknown");
    Matrix inverseCosine(1, mu.cols);
    for (std::uint64_t j = 0; j < mu.cols; ++j) inverseCosine(0, j) = std::fabs(mu(0, j));
    inverseCosine.ScalarDivision(1, inverseCosine);
    Matrix cosineFactors(n, n);
    // Repeats the row of reciprocals n times downwards, so that column j holds 1 / |mu_j| in every
    // row and an elementwise product scales whole columns.
    cosineFactors.Tile(inverseCosine, static_cast<unsigned>(n), 1);
    for (std::uint64_t i = 0; i < G.cols; ++i) {
        Matrix p = PhaseFunctionMatrix(omega, mu, sigma, 0, G(0, i));
        // The sums start from a zeroed matrix and use absolute values, because the lower half is
        // negative and would cancel. Entries 0.3 and -0.1 add up to 0.4 and become 0.75 and -0.25;
        // a source cosine of 0.5 then makes them 1.5 and -0.5.
        Matrix columnSums(1, n);
        for (std::uint64_t j = 0; j < n; ++j)
            for (std::uint64_t k = 0; k < n; ++k) columnSums(0, j) += std::fabs(p(k, j));
        columnSums.ScalarDivision(1, columnSums);
        Matrix sumFactors(n, n);
        sumFactors.Tile(columnSums, static_cast<unsigned>(n), 1);
        p.ElementwiseMultiplication(p, sumFactors);
        p.ElementwiseMultiplication(p, cosineFactors);
        matrices[i] = p;
    }
    return matrices;
}
