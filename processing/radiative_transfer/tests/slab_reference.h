// The slab responses of the single-geometry solver computed apart from it: the full 26 x 26
// transport matrix decomposed by LAPACK's dgeev (no block reduction), the boundary system solved
// by dgesv, with the same +-300 clamp of the eigenvalues. Shared by the tests and the benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "processing/radiative_transfer/boundary_matrices.h"
#include "processing/radiative_transfer/engine_matrix.h"
#include "processing/radiative_transfer/tests/lapack_reference.h"

namespace radiative_transfer_testing {

struct EigenPairs {
    std::vector<double> values;
    EngineMatrix<double> vectors;  // column j belongs to values[j]
};

// Right eigenvectors of m; empty values when dgeev fails or finds a complex pair.
inline EigenPairs dgeevVectors(const EngineMatrix<double>& m) {
    const int n = static_cast<int>(m.rows);
    std::vector<double> a(m.data, m.data + m.rows * m.cols);
    EigenPairs e{std::vector<double>(m.rows), EngineMatrix<double>(m.rows, m.rows)};
    std::vector<double> imaginary(m.rows);
    int info = 0, query = -1, one = 1;
    double workSize = 0, unused = 0;
    dgeev_("N", "V", &n, a.data(), &n, e.values.data(), imaginary.data(), &unused, &one, e.vectors.data, &n,
           &workSize, &query, &info, 1, 1);
    const int lwork = static_cast<int>(workSize);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dgeev_("N", "V", &n, a.data(), &n, e.values.data(), imaginary.data(), &unused, &one, e.vectors.data, &n,
           work.data(), &lwork, &info, 1, 1);
    const bool complex = std::any_of(imaginary.begin(), imaginary.end(), [](double v) { return v != 0; });
    if (info != 0 || complex) e.values.clear();
    return e;
}

struct SlabResponse {
    double directional;    // reflectance factor without offset
    double hemispherical;  // hemispherical reflectance over the backing
    double transmittance;  // hemispherical transmittance over nothing
};

// optics [Omega, mu, R, S] and geometry [L, i, d, offset] of the 0/45 set-up; `behindInterface`
// selects the backing behind the lower interface (else touching the slab). Without
// `withTransmittance` the second solve is left out and the transmittance is 0.
inline SlabResponse lapackSlabResponse(const std::vector<EngineMatrix<double>>& optics,
                                       const std::vector<EngineMatrix<double>>& geometry, bool behindInterface,
                                       double rho, double tauA, double tauS, bool withTransmittance = true) {
    const EngineMatrix<double>& omega = optics[0];
    const EngineMatrix<double>& mu = optics[1];
    const EngineMatrix<double>& R = optics[2];
    const EngineMatrix<double>& S = optics[3];
    const EngineMatrix<double>& L = geometry[0];
    const std::uint64_t n = mu.cols, h = n / 2, P = L.rows;
    const int i = static_cast<int>(geometry[1](0, 0)), d = static_cast<int>(geometry[2](0, 0));
    tauA = std::max(tauA, 1e-9);
    EngineMatrix<double> a(n, n);
    for (std::uint64_t r = 0; r < n; ++r) {
        for (std::uint64_t c = 0; c < n; ++c) a(r, c) = tauS * S(r, c);
        a(r, r) -= (tauA + tauS) / mu(0, r);
    }
    const EigenPairs e = dgeevVectors(a);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (e.values.empty()) return {nan, nan, nan};
    std::vector<double> lambda(e.values);
    for (double& l : lambda) l = std::clamp(l, -300.0, 300.0);
    const EngineMatrix<double>& V = e.vectors;
    // (I - B) V with the bottom rows at the bottom; B sends upward streams at the top down by R and
    // downward streams at the bottom up by the lower boundary.
    auto solveWith = [&](const EngineMatrix<double>& bottom) {
        EngineMatrix<double> m(n, n);
        for (std::uint64_t c = 0; c < n; ++c)
            for (std::uint64_t r = 0; r < h; ++r) {
                m(r, c) = V(r, c) - R(0, h + r) * V(h + r, c);
                double reflected = 0;
                for (std::uint64_t k = 0; k < h; ++k) reflected += bottom(r, k) * V(k, c);
                m(h + r, c) = (V(h + r, c) - reflected) * std::exp(lambda[c]);
            }
        std::vector<double> rhs(n, 0.0);
        rhs[static_cast<std::uint64_t>(i - 1)] = 1 - R(0, static_cast<std::uint64_t>(i - 1));
        return dgesv(m, rhs);
    };
    const EngineMatrix<double> backing = behindInterface ? BackingBoundaryMatrix(rho, 0.0, omega, mu, R)
                                                         : LambertBoundaryMatrix(rho, 0.0, omega, mu);
    const std::vector<double> x = solveWith(backing);
    const std::vector<double> x0 =
        withTransmittance ? solveWith(BackingBoundaryMatrix(0.0, 0.0, omega, mu, R)) : std::vector<double>(n, 0.0);
    if (x.empty() || x0.empty()) return {nan, nan, nan};
    SlabResponse out{0, R(0, 0), 0};
    for (std::uint64_t k = 0; k < P; ++k) {
        double up = 0, down = 0;
        for (std::uint64_t c = 0; c < n; ++c) {
            up += V(h + k, c) * x[c];
            down += V(k, c) * x0[c] * std::exp(lambda[c]);
        }
        const double t = 1 - R(0, k);
        out.hemispherical += t * up;
        out.transmittance += t * down;
        if (k == static_cast<std::uint64_t>(d - 1))
            out.directional = up * t / L(k, static_cast<std::uint64_t>(i - 1));
    }
    return out;
}

}  // namespace radiative_transfer_testing
