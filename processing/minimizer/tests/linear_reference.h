// Independent references of the linear minimizer tests: LAPACK's minimum-norm least squares
// (sgelsd), singular values of A in double, and fixed-seed random systems.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <random>
#include <vector>

#include "processing/minimizer/linear_minimizer.h"

// Fortran interface: each argument goes by pointer, matrices are column-major, and `a` and `b` are
// overwritten, so callers pass copies.
extern "C" void sgelsd_(const int* m, const int* n, const int* nrhs, float* a, const int* lda, float* b, const int* ldb,
                        float* s, const float* rcond, int* rank, float* work, const int* lwork, int* iwork, int* info);

namespace KORVELT::minimizer::testing {

// m equations of n unknowns, rows contiguous.
struct LinearSystem {
    int m = 0;
    int n = 0;
    // Holds m * n coefficients, unknown j of equation i at i * n + j, and b holds m values.
    // Nothing enforces these sizes, yet the methods below read by them.
    std::vector<float> A;
    std::vector<float> b;

    const float* row(int i) const { return A.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n); }
    Eigen::MatrixXd matrix() const {
        Eigen::MatrixXd a(m, n);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) a(i, j) = row(i)[j];
        return a;
    }
    Eigen::VectorXd rhs() const { return Eigen::Map<const Eigen::VectorXf>(b.data(), m).cast<double>(); }
    // Residuals A x - b in double.
    Eigen::VectorXd residuals(const std::vector<float>& x) const {
        return matrix() * Eigen::Map<const Eigen::VectorXf>(x.data(), n).cast<double>() - rhs();
    }
};

inline LinearSystem randomSystem(int m, int n, std::uint32_t seed) {
    // A is drawn before b, so swapping the loops changes each system. The standard fixes the
    // generator's sequence but not the distribution's mapping, so another standard library may
    // give other numbers.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    LinearSystem s{m, n, {}, {}};
    for (int i = 0; i < m * n; ++i) s.A.push_back(uniform(random));
    for (int i = 0; i < m; ++i) s.b.push_back(uniform(random));
    return s;
}

// Feeds every equation, solves, and returns x; `result` receives solve's value.
inline std::vector<float> solveWith(LinearMinimizer<float>& minimizer, const LinearSystem& s, float* result = nullptr) {
    for (int i = 0; i < s.m; ++i) minimizer.addEquation(s.row(i), s.b[static_cast<std::size_t>(i)]);
    // The 7 stands out where a minimizer leaves an entry unwritten. Nothing is reset beforehand:
    // equations already held take part in the solve.
    std::vector<float> x(static_cast<std::size_t>(s.n), 7.0f);
    const float value = minimizer.solve(x.data());
    if (result) *result = value;
    return x;
}

// LAPACK's minimum-norm least-squares solution; singular values at most rcond * sigma_max are zero.
inline std::vector<float> sgelsd(const LinearSystem& s, float rcond = -1.0f) {
    // b carries m right-hand sides in and n unknowns out, so it needs the larger length: 10
    // entries for a 3 x 10 system, 3 of them filled.
    const int m = s.m, n = s.n, nrhs = 1, ldb = std::max(m, n);
    std::vector<float> a(static_cast<std::size_t>(m) * static_cast<std::size_t>(n));
    // Converts rows to columns: with m = 3, entry (1, 2) goes to index 2 * 3 + 1 = 7.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(j * m + i)] = s.row(i)[j];
    std::vector<float> b(static_cast<std::size_t>(ldb), 0.0f);
    std::copy(s.b.begin(), s.b.end(), b.begin());
    std::vector<float> sv(static_cast<std::size_t>(std::min(m, n)));
    int rank = 0, info = 0, query = -1, iworkSize = 0;
    float workSize = 0;
    // A work length of -1 only asks for the workspace sizes, so a and b are still intact for the
    // real call below.
    sgelsd_(&m, &n, &nrhs, a.data(), &m, b.data(), &ldb, sv.data(), &rcond, &rank, &workSize, &query, &iworkSize,
            &info);
    const int lwork = static_cast<int>(workSize);
    std::vector<float> work(static_cast<std::size_t>(lwork));
    std::vector<int> iwork(static_cast<std::size_t>(std::max(1, iworkSize)));
    sgelsd_(&m, &n, &nrhs, a.data(), &m, b.data(), &ldb, sv.data(), &rcond, &rank, work.data(), &lwork, iwork.data(),
            &info);
    b.resize(static_cast<std::size_t>(n));
    return b;
}

// sigma_max / sigma_min of A, in double.
inline double conditionOf(const Eigen::MatrixXd& a) {
    // Eigen sorts singular values in decreasing order, so first over last is the ratio; an exactly
    // zero last one gives infinity.
    const Eigen::VectorXd sigma = Eigen::JacobiSVD<Eigen::MatrixXd>(a).singularValues();
    return sigma(0) / sigma(sigma.size() - 1);
}

inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double d = 0;
    // The length of a sets the range, so b needs at least as many entries.
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(static_cast<double>(a[i]) - b[i]));
    return d;
}

}  // namespace KORVELT::minimizer::testing
