#include "processing/minimizer/linear_minimizer.h"

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "processing/minimizer/linear_l1_minimizer.h"
#include "processing/minimizer/non_negative_least_squares.h"

namespace KORVELT::minimizer {

namespace detail {

std::int64_t matrixElements(std::int64_t numEquations, int numParameters) {
    // Negative sizes would reach the allocator as huge counts.
    if (numEquations < 0 || numParameters < 0) throw std::bad_alloc();
    if (numParameters != 0 && numEquations > std::numeric_limits<std::int64_t>::max() / numParameters)
        throw std::bad_alloc();
    return numEquations * numParameters;
}

}  // namespace detail

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

// v + v with v = k * FLT_EPSILON, in single precision.
float rankTolerance(std::int64_t k) {
    const float v = static_cast<float>(k) * FLT_EPSILON;
    return v + v;
}

template <typename Svd, typename T>
T solveBySvd(Svd& svd, const Eigen::Matrix<T, Eigen::Dynamic, 1>& b, T* x, int n) {
    if (svd.info() != Eigen::Success || svd.nonzeroSingularValues() == 0) {
        std::fill(x, x + n, T(0));
        return std::numeric_limits<T>::infinity();
    }
    Eigen::Map<Eigen::Matrix<T, Eigen::Dynamic, 1>>(x, n) = svd.solve(b);
    const auto& sigma = svd.singularValues();
    return sigma(0) / sigma(sigma.size() - 1);
}

// Above this ratio of the smallest to the largest singular value the normal equations decide:
// far above the rank threshold (n·FLT_EPSILON), and low enough that AᵀA in double still holds the
// smallest singular value, and the solution, to better than single precision.
constexpr double wellConditioned = 1e-4;

// A well-conditioned tall system has a unique least-squares solution, so the minimum-norm one
// solves the normal equations, and A's singular values are the roots of the eigenvalues of AᵀA.
// Both are formed and solved in double, where the products of single-precision coefficients
// are exact. False, with x untouched, when the system is not finite, not of full rank or not
// well conditioned.
template <int Cols, typename T, typename RowMajorA>
bool solveNormalEquations(const RowMajorA& A, const Eigen::Matrix<T, Eigen::Dynamic, 1>& b, T* x, T& condition) {
    using SquareD = Eigen::Matrix<double, Cols, Cols>;
    using ColumnD = Eigen::Matrix<double, Cols, 1>;
    const int n = static_cast<int>(A.cols());
    // Column-major, so that each entry of AᵀA is one contiguous dot product: a general product
    // of so few columns spends more on blocking than on arithmetic.
    const Eigen::Matrix<double, Eigen::Dynamic, Cols> Ad = A.template cast<double>();
    const SquareD gram = Ad.transpose().lazyProduct(Ad);
    const ColumnD atb = Ad.transpose().lazyProduct(b.template cast<double>());
    if (!gram.allFinite()) return false;
    Eigen::SelfAdjointEigenSolver<SquareD> eigen(gram, Eigen::EigenvaluesOnly);
    if (eigen.info() != Eigen::Success) return false;
    const double smallest = eigen.eigenvalues().minCoeff();
    const double largest = eigen.eigenvalues().maxCoeff();
    if (!(smallest > 0 && smallest >= wellConditioned * wellConditioned * largest)) return false;
    const ColumnD solution = gram.llt().solve(atb);
    Eigen::Map<Eigen::Matrix<T, Cols, 1>>(x, n) = solution.template cast<T>();
    condition = static_cast<T>(std::sqrt(largest / smallest));
    return true;
}

// A tall system (at least as many equations as unknowns): the Jacobi rotations run on the
// triangle of a Householder QR, and Qᵀ is applied to b instead of forming the thin U. A has the
// singular values of that triangle.
template <int Cols, typename T, typename RowMajorA>
T solveTall(const RowMajorA& A, const Eigen::Matrix<T, Eigen::Dynamic, 1>& b, T* x) {
    using Tall = Eigen::Matrix<T, Eigen::Dynamic, Cols>;
    using Square = Eigen::Matrix<T, Cols, Cols>;
    using Column = Eigen::Matrix<T, Cols, 1>;
    T condition = 0;
    if (solveNormalEquations<Cols>(A, b, x, condition)) return condition;
    const int n = static_cast<int>(A.cols());
    Eigen::HouseholderQR<Tall> qr(A);
    Eigen::Matrix<T, Eigen::Dynamic, 1> qtb = b;
    qtb.applyOnTheLeft(qr.householderQ().adjoint());
    const Square R = qr.matrixQR().topRows(n).template triangularView<Eigen::Upper>();
    Eigen::JacobiSVD<Square> svd(R, Eigen::ComputeFullU | Eigen::ComputeFullV);
    if (svd.info() != Eigen::Success || svd.nonzeroSingularValues() == 0) {
        std::fill(x, x + n, T(0));
        return std::numeric_limits<T>::infinity();
    }
    const Column solution = svd.solve(qtb.head(n));
    Eigen::Map<Column>(x, n) = solution;
    const auto& sigma = svd.singularValues();
    return sigma(0) / sigma(sigma.size() - 1);
}

}  // namespace

LinearMinimizer<float>* createLinearMinimizer(int norm, std::int64_t numEquations, int numParameters, bool nonNegative,
                                              bool estimateCondition) {
    if (norm == 1)
        return new GenericLinearMinimizer<float, NormL<1>>(numEquations, numParameters, nonNegative, estimateCondition);
    if (norm != 2) return nullptr;
    if (nonNegative) return new NonNegativeLeastSquaresMinimizer<float>(numEquations, numParameters, estimateCondition);
    switch (numParameters) {
        case 1: return new UnconstrainedLinearL2MinimizerFewParameters<float, 1>(estimateCondition);
        case 2: return new UnconstrainedLinearL2MinimizerFewParameters<float, 2>(estimateCondition);
        case 3: return new UnconstrainedLinearL2MinimizerFewParameters<float, 3>(estimateCondition);
        case 4: return new UnconstrainedLinearL2MinimizerFewParameters<float, 4>(estimateCondition);
        default: return new UnconstrainedLinearL2Minimizer<float>(numEquations, numParameters);
    }
}

// ---- general solver

template <typename T>
UnconstrainedLinearL2Minimizer<T>::UnconstrainedLinearL2Minimizer(std::int64_t numEquations, int numParameters)
    : numEquations_(numEquations), numParameters_(numParameters),
      A_(static_cast<std::size_t>(detail::matrixElements(numEquations, numParameters))),
      b_(static_cast<std::size_t>(numEquations)) {}

template <typename T>
void UnconstrainedLinearL2Minimizer<T>::addEquation(const T* row, T rhs) {
    if (count_ >= numEquations_) throw std::runtime_error(detail::tooManyEquations);
    std::copy(row, row + numParameters_, A_.begin() + count_ * numParameters_);
    b_[static_cast<std::size_t>(count_)] = rhs;
    ++count_;
}

template <typename T>
T UnconstrainedLinearL2Minimizer<T>::solve(T* x) {
    using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    using Vector = Eigen::Matrix<T, Eigen::Dynamic, 1>;
    const int n = numParameters_;
    if (count_ == 0 || n == 0) {
        std::fill(x, x + n, T(0));
        return std::numeric_limits<T>::infinity();
    }
    if (count_ >= n) {
        // The joint colour fits of three channels have six unknowns: fixed-size code for them.
        const Eigen::Map<const Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> tall(A_.data(),
                                                                                                   count_, n);
        const Vector rhs = Eigen::Map<const Vector>(b_.data(), count_);
        switch (n) {
            case 6: return solveTall<6>(tall, rhs, x);
            case 8: return solveTall<8>(tall, rhs, x);
            default: return solveTall<Eigen::Dynamic>(tall, rhs, x);
        }
    }

    const Eigen::Map<const Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> A(A_.data(), count_, n);
    const Vector b = Eigen::Map<const Vector>(b_.data(), count_);
    // Jacobi at every size: Eigen's divide and conquer, in single and in double precision,
    // returns wrong solutions of some well-conditioned systems (block-structured colour fits of
    // many channels among them).
    Eigen::JacobiSVD<Matrix> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    return solveBySvd(svd, b, x, n);
}

template <typename T>
T UnconstrainedLinearL2Minimizer<T>::getRankTolerance() const {
    return rankTolerance(std::min<std::int64_t>(numParameters_, count_));
}

// ---- few-parameter solvers

template <typename T, int N>
void UnconstrainedLinearL2MinimizerFewParameters<T, N>::reset() {
    AtA_.fill(0.0);
    Atb_.fill(0.0);
    count_ = 0;
}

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
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < i; ++j) AtA_[j * N + i] = AtA_[i * N + j];
    // Degenerate when the matrix is zero or not finite once rounded to single precision.
    bool allZero = true, finite = true;
    for (double v : AtA_) {
        const float f = static_cast<float>(v);
        allZero = allZero && f == 0.0f;
        finite = finite && std::isfinite(f);
    }
    if (allZero || !finite) {
        std::fill(x, x + N, T(0));
        return infinity;
    }
    if constexpr (N == 1) {
        x[0] = static_cast<T>(Atb_[0] / AtA_[0]);
        return T(1);
    } else {
        const Matrix AtA = Eigen::Map<const Eigen::Matrix<double, N, N, Eigen::RowMajor>>(AtA_.data());
        const Vector Atb = Eigen::Map<const Vector>(Atb_.data());
        const float t = static_cast<float>(count_) * FLT_EPSILON;
        const double thr = static_cast<double>(t) * static_cast<double>(t);
        if (count_ == N) {
            const double s = 1.0 / AtA.cwiseAbs().colwise().sum().maxCoeff();
            const Matrix M = s * AtA;
            Matrix inverse;
            double det = 0.0;
            bool invertible = false;
            M.computeInverseAndDetWithCheck(inverse, det, invertible, thr);
            if (invertible) {
                const Vector solution = inverse * (s * Atb);
                for (int i = 0; i < N; ++i) x[i] = static_cast<T>(solution(i));
                if (!estimateCondition_) return T(-1);
                Eigen::SelfAdjointEigenSolver<Matrix> eigen;
                if constexpr (N <= 3)
                    eigen.computeDirect(AtA, Eigen::EigenvaluesOnly);
                else
                    eigen.compute(AtA, Eigen::EigenvaluesOnly);
                if (eigen.info() != Eigen::Success) return infinity;
                const Vector magnitudes = eigen.eigenvalues().cwiseAbs();
                return static_cast<T>(std::sqrt(magnitudes.maxCoeff() / magnitudes.minCoeff()));
            }
        }
        // Too few equations for full rank, or a nearly singular scaled matrix.
        Eigen::JacobiSVD<Matrix> svd(AtA, Eigen::ComputeFullU | Eigen::ComputeFullV);
        svd.setThreshold(thr);
        const Vector solution = svd.solve(Atb);
        for (int i = 0; i < N; ++i) x[i] = static_cast<T>(solution(i));
        const Vector& sigma = svd.singularValues();
        return static_cast<T>(std::sqrt(sigma(0) / sigma(count_ - 1)));
    }
}

template <typename T, int N>
T UnconstrainedLinearL2MinimizerFewParameters<T, N>::getRankTolerance() const {
    return rankTolerance(count_);
}

// ---- the linear system as a cost function

template <typename T>
GenericLinearCostFunction<T>::GenericLinearCostFunction(std::int64_t numEquations, int numParameters,
                                                        bool squaredParameters)
    : numEquations_(numEquations), numParameters_(numParameters),
      A_(static_cast<std::size_t>(detail::matrixElements(numEquations, numParameters))),
      parameters_(static_cast<std::size_t>(numParameters)), b_(static_cast<std::size_t>(numEquations)),
      squaredParameters_(squaredParameters) {}

template <typename T>
void GenericLinearCostFunction<T>::setParameters(const T* p) {
    std::copy(p, p + numParameters_, parameters_.begin());
}

template <typename T>
void GenericLinearCostFunction<T>::getBlockResiduals(std::int64_t block, T* residuals) {
    const T* row = A_.data() + block * numParameters_;
    T sum = 0;
    for (int j = 0; j < numParameters_; ++j) {
        const T p = parameters_[static_cast<std::size_t>(j)];
        sum += row[j] * (squaredParameters_ ? p * p : p);
    }
    residuals[0] = sum - b_[static_cast<std::size_t>(block)];
}

template <typename T>
void GenericLinearCostFunction<T>::getBlockJacobian(std::int64_t block, T* jacobian, const T*, T) {
    const T* row = A_.data() + block * numParameters_;
    for (int j = 0; j < numParameters_; ++j)
        jacobian[j] = squaredParameters_ ? row[j] * T(2) * parameters_[static_cast<std::size_t>(j)] : row[j];
}

template <typename T>
void GenericLinearCostFunction<T>::storeEquation(const T* row, T rhs) {
    std::copy(row, row + numParameters_, A_.begin() + count_ * numParameters_);
    b_[static_cast<std::size_t>(count_)] = rhs;
    ++count_;
}

template class UnconstrainedLinearL2Minimizer<float>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 1>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 2>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 3>;
template class UnconstrainedLinearL2MinimizerFewParameters<float, 4>;
template class GenericLinearCostFunction<float>;

}  // namespace KORVELT::minimizer
