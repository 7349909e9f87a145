// The few-parameter least-squares solvers (1 to 4 unknowns, linear_minimizer.h), in a unit of
// their own: their decompositions at each fixed size compile apart from the general solver's.
#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "processing/minimizer/linear_minimizer.h"

namespace KORVELT::minimizer {

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

}  // namespace

// ---- few-parameter solvers

template <typename T, int N>
void UnconstrainedLinearL2MinimizerFewParameters<T, N>::reset() {
    // The sums accumulate, so they have to be cleared along with the count.
    AtA_.fill(0.0);
    Atb_.fill(0.0);
    count_ = 0;
}

// Row (1, 2) with right side 3 adds 1, 2 and 4 to the lower triangle and 3 and 6 to Atb_. The
// product of two floats is exact in double, so only the additions round.
template <typename T, int N>
void UnconstrainedLinearL2MinimizerFewParameters<T, N>::addEquation(const T* row, T rhs) {
    // Only the lower triangle is summed here; solve mirrors it, which gives the same sums.
    double r[N];
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) r[i] = static_cast<double>(row[i]);
    const double target = static_cast<double>(rhs);
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i) {
#pragma GCC unroll 4
        for (int j = 0; j <= i; ++j) AtA_[i * N + j] += r[i] * r[j];
        Atb_[i] += r[i] * target;
    }
    count_ = std::min(count_ + 1, N);
}

template <typename T, int N>
T UnconstrainedLinearL2MinimizerFewParameters<T, N>::solve(T* x) {
    using Matrix = Eigen::Matrix<double, N, N>;
    using Vector = Eigen::Matrix<double, N, 1>;
    // Adding equations leaves the upper triangle stale, so each solve renews it; more equations
    // may follow a solve.
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < i; ++j) AtA_[j * N + i] = AtA_[i * N + j];
    // Degenerate when the matrix is zero or not finite once rounded to single precision.
    bool allZero = true, finite = true;
    for (double v : AtA_) {
        const float f = static_cast<float>(v);
        allZero = allZero && f == 0.0f;
        finite = finite && std::isfinite(f);
    }
    // A system without equations ends here too, so count_ is at least 1 below and the divisions by
    // AtA_[0] and the largest column sum are not by zero.
    if (allZero || !finite) {
        std::fill(x, x + N, T(0));
        return infinity;
    }
    // Rows 1 and 2 with right sides 2 and 5 give 12 / 5 = 2.4. A single singular value has
    // condition 1.
    if constexpr (N == 1) {
        x[0] = static_cast<T>(Atb_[0] / AtA_[0]);
        return T(1);
    } else {
        const Matrix AtA = Eigen::Map<const Eigen::Matrix<double, N, N, Eigen::RowMajor>>(AtA_.data());
        const Vector Atb = Eigen::Map<const Vector>(Atb_.data());
        const float t = static_cast<float>(count_) * FLT_EPSILON;
        // Squared because the singular values of AtA are the squares of those of A; three
        // equations give about (3.6e-7)^2 = 1.3e-13.
        const double thr = static_cast<double>(t) * static_cast<double>(t);
        if (count_ == N) {
            // Scaling the largest absolute column sum to 1 makes the determinant test independent
            // of the equations' units. Column sums 6 and 5 give s = 1/6.
            const double s = 1.0 / AtA.cwiseAbs().colwise().sum().maxCoeff();
            const Matrix M = s * AtA;
            Matrix inverse;
            double det = 0.0;
            bool invertible = false;
            M.computeInverseAndDetWithCheck(inverse, det, invertible, thr);
            if (invertible) {
                // Atb takes the same factor, so the scale cancels out of the solution.
                const Vector solution = inverse * (s * Atb);
                for (int i = 0; i < N; ++i) x[i] = static_cast<T>(solution(i));
                if (!estimateCondition_) return T(-1);
                Eigen::SelfAdjointEigenSolver<Matrix> eigen;
                // Eigen's closed-form eigenvalues exist only for sizes 2 and 3.
                if constexpr (N <= 3)
                    eigen.computeDirect(AtA, Eigen::EigenvaluesOnly);
                else
                    eigen.compute(AtA, Eigen::EigenvaluesOnly);
                if (eigen.info() != Eigen::Success) return infinity;
                // Rounding can turn a tiny eigenvalue negative, which would make the root NaN.
                // Eigenvalues 100 and 4 give a condition of 5.
                const Vector magnitudes = eigen.eigenvalues().cwiseAbs();
                return static_cast<T>(std::sqrt(magnitudes.maxCoeff() / magnitudes.minCoeff()));
            }
        }
        // Too few equations for full rank, or a nearly singular scaled matrix.
        Eigen::JacobiSVD<Matrix> svd(AtA, Eigen::ComputeFullU | Eigen::ComputeFullV);
        // Singular values below thr times the largest count as zero, so undetermined directions
        // add nothing to x.
        svd.setThreshold(thr);
        const Vector solution = svd.solve(Atb);
        for (int i = 0; i < N; ++i) x[i] = static_cast<T>(solution(i));
        const Vector& sigma = svd.singularValues();
        // Two equations in four unknowns allow only two nonzero singular values, so the last one
        // compared is sigma(1). This path returns the estimate even when none was requested.
        return static_cast<T>(std::sqrt(sigma(0) / sigma(count_ - 1)));
    }
}

template <typename T, int N>
T UnconstrainedLinearL2MinimizerFewParameters<T, N>::getRankTolerance() const {
    return detail::rankTolerance(count_);
}

// One instantiation for each small size that createLinearMinimizer can choose.
template class UnconstrainedLinearL2MinimizerFewParameters<float, 1>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 2>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 3>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 4>;

}  // namespace KORVELT::minimizer
