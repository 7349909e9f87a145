// The definition of the tall solve (tall_least_squares.h), included by the units that compile
// one size each.
#pragma once

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>

#include "processing/minimizer/detail/tall_least_squares.h"

namespace KORVELT::minimizer::detail {

namespace tall {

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

}  // namespace tall

template <int Unknowns>
float solveTall(const float* A, const float* b, std::int64_t rows, int cols, float* x) {
    constexpr int kCols = Unknowns == kAnyUnknowns ? Eigen::Dynamic : Unknowns;
    const Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> tall(A, rows, cols);
    const Eigen::Matrix<float, Eigen::Dynamic, 1> rhs =
        Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, 1>>(b, rows);
    return tall::solveTall<kCols>(tall, rhs, x);
}

}  // namespace KORVELT::minimizer::detail
