// Independent references of the flux solver's numerical tests: LAPACK's general eigen solver
// (dgeev) and linear solver (dgesv), and fixed-seed transport matrices of one layer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "processing/radiative_transfer/engine_matrix.h"

// gfortran passes the lengths of character arguments after the others.
extern "C" void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr,
                       double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr, double* work,
                       const int* lwork, int* info, std::size_t jobvlLength, std::size_t jobvrLength);
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);

namespace radiative_transfer_testing {

struct Spectrum {
    std::vector<double> real;
    std::vector<double> imaginary;
};

// Eigenvalues of m; m's column-major block is LAPACK's layout.
inline Spectrum dgeev(const EngineMatrix<double>& m) {
    const int n = static_cast<int>(m.rows);
    std::vector<double> a(m.data, m.data + m.rows * m.cols);
    Spectrum s{std::vector<double>(m.rows), std::vector<double>(m.rows)};
    int info = 0, query = -1, one = 1;
    double workSize = 0, unused = 0;
    dgeev_("N", "N", &n, a.data(), &n, s.real.data(), s.imaginary.data(), &unused, &one, &unused, &one, &workSize,
           &query, &info, 1, 1);
    const int lwork = static_cast<int>(workSize);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgeev_("N", "N", &n, a.data(), &n, s.real.data(), s.imaginary.data(), &unused, &one, &unused, &one, work.data(),
           &lwork, &info, 1, 1);
    if (info != 0) s.real.clear();
    return s;
}

// The solution of m x = b, empty when LAPACK finds m singular.
inline std::vector<double> dgesv(const EngineMatrix<double>& m, std::vector<double> b) {
    const int n = static_cast<int>(m.rows), nrhs = 1;
    std::vector<double> a(m.data, m.data + m.rows * m.cols);
    std::vector<int> pivots(m.rows);
    int info = 0;
    dgesv_(&n, &nrhs, a.data(), &n, pivots.data(), b.data(), &n, &info);
    if (info != 0) b.clear();
    return b;
}

// The transport matrix sigma_s * S - diag((sigma_a + sigma_s) / mu) of one layer over h streams
// per hemisphere: bins between random polar angles from 0 to 90 degrees, mu the mean cosine of a
// bin (negated in the second hemisphere), S isotropic (row k weighted by +-Omega_k / 4 pi, column
// l divided by |mu_l|), and sigma_a, sigma_s optical depths of a random thickness.
inline EngineMatrix<double> layerMatrix(std::uint64_t h, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> angles{0.0, 90.0};
    while (angles.size() < h + 1) angles.push_back(1.0 + 88.0 * uniform(random));
    std::sort(angles.begin(), angles.end());
    const double pi = 3.141592653589793;
    std::vector<double> mu(2 * h), omega(2 * h);
    for (std::uint64_t i = 0; i < h; ++i) {
        const double c0 = std::cos(angles[i] * pi / 180), c1 = std::cos(angles[i + 1] * pi / 180);
        mu[i] = (c0 + c1) / 2;
        mu[h + i] = -mu[i];
        omega[i] = omega[h + i] = 2 * pi * (c0 - c1);
    }
    const double depth = 0.1 + 9.9 * uniform(random);
    const double sigmaA = depth * (0.01 + 2.0 * uniform(random));
    const double sigmaS = depth * (0.1 + 20.0 * uniform(random));
    EngineMatrix<double> a(2 * h, 2 * h);
    for (std::uint64_t k = 0; k < 2 * h; ++k) {
        const double w = (k < h ? 1 : -1) * omega[k] / (4 * pi);
        for (std::uint64_t l = 0; l < 2 * h; ++l) a(k, l) = sigmaS * w / std::fabs(mu[l]);
        a(k, k) -= (sigmaA + sigmaS) / mu[k];
    }
    return a;
}

// The top half's blocks: P = (A - B)(A + B) of [[A, B], [-B, -A]].
inline EngineMatrix<double> reducedMatrix(const EngineMatrix<double>& m) {
    const std::uint64_t n = m.rows / 2;
    EngineMatrix<double> a(n, n), b(n, n);
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) {
            a(i, j) = m(i, j);
            b(i, j) = m(i, n + j);
        }
    return MatrixProduct(MatrixDifference(a, b), MatrixSum(a, b));
}

inline EngineMatrix<double> identity(std::uint64_t n) {
    EngineMatrix<double> m(n, n);
    for (std::uint64_t i = 0; i < n; ++i) m(i, i) = 1;
    return m;
}

inline double frobenius(const EngineMatrix<double>& m) {
    double sum = 0;
    for (std::uint64_t k = 0; k < m.rows * m.cols; ++k) sum += m.data[k] * m.data[k];
    return std::sqrt(sum);
}

}  // namespace radiative_transfer_testing
