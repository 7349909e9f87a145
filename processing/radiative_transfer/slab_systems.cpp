/*
 * Builds, for one or two layers, the linear system whose unknowns are the amplitudes of the
 * solutions v_j exp(lambda_j z), with z measured from the top face. A layer matrix is decomposed,
 * its eigenvalues are clamped where the variant asks for it, the coupling is applied as (I - B) V,
 * and the rows are then scaled by the exponentials of their depth. The public functions differ in
 * the depths, the clamp and the number of couplings they pass through these steps.
 */
#include "processing/radiative_transfer/slab_systems.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

using Matrix = EngineMatrix<double>;

// sigma_s S - diag((sigma_a + sigma_s) / mu).
Matrix layerMatrix(double sigmaA, double sigmaS, const Matrix& mu, const Matrix& S) {
    Matrix e(1, mu.cols);
    e.ScalarDivision(sigmaA + sigmaS, mu);
    Matrix a(mu.cols, mu.cols);
    a.Diag(e);
    const std::uint64_t count = a.rows * a.cols;
    // The cosines of the second half are negative, so the extinction term changes sign there just
    // as the rows of S do. The loop walks the raw storage, so S needs one row and one column per
    // stream.
    for (std::uint64_t k = 0; k < count; ++k) a.data[k] = sigmaS * S.data[k] - a.data[k];
    return a;
}

// A double overflows just above e^709. At a limit of 300 the largest exponential is about 1.9e130,
// and even the product of two such entries stays finite.
void clampDiagonal(Matrix& lambda, double limit) {
    for (std::uint64_t j = 0; j < std::min(lambda.rows, lambda.cols); ++j)
        lambda(j, j) = std::clamp(lambda(j, j), -limit, limit);
}

// exp(factor * lambda_j) of the diagonal, as a row.
Matrix exponentialRow(const Matrix& lambda, double factor) {
    const std::uint64_t n = std::min(lambda.rows, lambda.cols);
    Matrix x(1, n);
    for (std::uint64_t j = 0; j < n; ++j) x(0, j) = std::exp(lambda(j, j) * factor);
    return x;
}

// (I - B) V with the bottom rows of every eigen-solution evaluated at the bottom.
Matrix boundarySystem(const Matrix& V, const Matrix& B, const Matrix& x) {
    // A bottom row couples streams that are all taken at the bottom, so one factor per column
    // covers both V and B V and can be applied after the product. Top rows hold at z = 0, where
    // the factor is 1. With lambda_j = -3 and depth 1, the lower half of column j is multiplied by
    // 0.0498.
    Matrix m = MatrixDifference(V, MatrixProduct(B, V));
    const std::uint64_t h = m.rows / 2;
    for (std::uint64_t j = 0; j < m.cols; ++j)
        for (std::uint64_t r = h; r < m.rows; ++r) m(r, j) *= x(0, j);
    return m;
}

std::vector<Matrix> slabPair(double sigmaA, double sigmaS, double depth, bool clamped, const Matrix& mu,
                             const Matrix& S, const Matrix& B1, const Matrix& B2) {
    // The couplings do not enter the layer matrix, so one decomposition serves both systems. The
    // solver returns V before Lambda; the result lists Lambda first.
    std::vector<Matrix> vd = layerMatrix(sigmaA, sigmaS, mu, S).BlockEigensolver();
    if (clamped) clampDiagonal(vd[1], 300);
    const Matrix x = exponentialRow(vd[1], depth);
    Matrix m1 = boundarySystem(vd[0], B1, x);
    // Over a black backing both couplings are one.
    Matrix m2 = IdenticalMatrices(B1, B2) ? m1 : boundarySystem(vd[0], B2, x);
    return {std::move(vd[1]), std::move(vd[0]), std::move(m1), std::move(m2)};
}

std::vector<Matrix> twoLayers(double depth1, double depth2, const Matrix& A1, const Matrix& A2, const Matrix& B,
                              bool clamped) {
    std::vector<Matrix> first = A1.BlockEigensolver();
    std::vector<Matrix> second = A2.BlockEigensolver();
    if (clamped) {
        // The bottom rows use exp(lambda (depth1 + depth2)), so the limit of 250 keeps them finite
        // for a total depth up to about 2.8.
        clampDiagonal(first[1], 250);
        clampDiagonal(second[1], 250);
    }
    // The size comes from the first layer alone; the second must have the same number of streams.
    const std::uint64_t n = first[0].rows;
    const std::uint64_t h = n / 2;
    Matrix lambda(2 * n, 1);
    Matrix v(2 * n, 2 * n);
    for (std::uint64_t j = 0; j < n; ++j) {
        lambda(j, 0) = first[1](j, j);
        lambda(n + j, 0) = second[1](j, j);
        for (std::uint64_t i = 0; i < n; ++i) {
            v(i, j) = first[0](i, j);
            v(n + i, n + j) = second[0](i, j);
        }
    }
    // Top reflection into layer 1, continuity of the upward and then the downward streams at the
    // interface, and the bottom reflection under layer 2.
    Matrix c(2 * n, 2 * n);
    // Just two quadrants of B are read: the upper right for the top face and the lower left for
    // the bottom. The ones equate each stream with the same stream of the other layer, so the
    // interface itself reflects nothing.
    for (std::uint64_t r = 0; r < h; ++r) {
        for (std::uint64_t k = 0; k < h; ++k) {
            c(r, h + k) = B(r, h + k);
            c(3 * h + r, 2 * h + k) = B(h + r, k);
        }
        c(h + r, 3 * h + r) = 1;
        c(2 * h + r, r) = 1;
    }
    Matrix m = MatrixDifference(v, MatrixProduct(c, v));
    for (std::uint64_t j = 0; j < 2 * n; ++j) {
        // Layer 2 also counts its depth from the top face, not from the interface, so its
        // amplitudes must be read with that origin. With h = 2, rows 0 and 1 hold at the top, 2 to
        // 5 at the interface and 6 and 7 at the bottom.
        const double atInterface = std::exp(lambda(j, 0) * depth1);
        const double atBottom = std::exp(lambda(j, 0) * (depth1 + depth2));
        for (std::uint64_t r = h; r < h + n; ++r) m(r, j) *= atInterface;
        for (std::uint64_t r = n + h; r < 2 * n; ++r) m(r, j) *= atBottom;
    }
    return {std::move(lambda), std::move(v), std::move(m)};
}

}  // namespace

std::vector<Matrix> SlabSystem(const double& sigmaA, const double& sigmaS, const Matrix& mu, const Matrix& S,
                               const Matrix& B) {
    std::vector<Matrix> vd = layerMatrix(sigmaA, sigmaS, mu, S).BlockEigensolver();
    clampDiagonal(vd[1], 300);
    // The coefficients are already optical depths of the whole layer, hence the factor 1.
    Matrix m = boundarySystem(vd[0], B, exponentialRow(vd[1], 1));
    return {std::move(vd[1]), std::move(vd[0]), std::move(m)};
}

std::vector<Matrix> SlabSystemPair(const double& sigmaA, const double& sigmaS, const Matrix& mu, const Matrix& S,
                                   const Matrix& B1, const Matrix& B2) {
    return slabPair(sigmaA, sigmaS, 1, true, mu, S, B1, B2);
}

std::vector<Matrix> SlabSystemPairThick(const double& sigmaA, const double& sigmaS, const double& depth,
                                        const Matrix& mu, const Matrix& S, const Matrix& B1, const Matrix& B2) {
    // Here the coefficients are per unit of depth, and the depth enters through the exponent
    // alone. The exponentials stay finite while lambda times depth is below about 709.
    return slabPair(sigmaA, sigmaS, depth, false, mu, S, B1, B2);
}

std::vector<Matrix> TwoLayerSystem(const double& sigmaA1, const double& sigmaS1, const double& sigmaA2,
                                   const double& sigmaS2, const double& depth, const Matrix& mu, const Matrix& S,
                                   const Matrix& B) {
    return twoLayers(depth, depth, layerMatrix(sigmaA1, sigmaS1, mu, S), layerMatrix(sigmaA2, sigmaS2, mu, S), B,
                     false);
}

std::vector<Matrix> TwoLayerSystemFromMatrices(const double& depth1, const double& depth2, const Matrix& A1,
                                               const Matrix& A2, const Matrix& B) {
    return twoLayers(depth1, depth2, A1, A2, B, true);
}
