/*
 * Solves linear least squares with every unknown held at or above zero, in two stages. Equations
 * go both to an unconstrained inner solver and into a stored copy. The inner solution is clamped
 * at zero; if it was clearly negative somewhere, or there is no inner solver, the stored copy goes
 * to the active-set solver. That solver starts from x = 0 and moves variables one at a time
 * between a passive (free) set and the set held at zero, solving the passive ones by QR after each
 * change. Its result replaces the clamped one only when it ran to its end and is finite, and the
 * clamped one does not cost as little.
 */
#include "processing/minimizer/non_negative_least_squares.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace KORVELT::minimizer {

namespace {

using MatrixMap = Eigen::Map<Eigen::MatrixXf>;
using ConstMatrixMap = Eigen::Map<const Eigen::MatrixXf>;
using VectorMap = Eigen::Map<Eigen::VectorXf>;
using ConstVectorMap = Eigen::Map<const Eigen::VectorXf>;

// At least n rows, so that the active-set solver always gets them; negative sizes are refused
// as for every linear minimizer.
std::int64_t paddedRows(std::int64_t numEquations, int numParameters) {
    detail::matrixElements(numEquations, numParameters);
    return std::max<std::int64_t>(numEquations, numParameters);
}

}  // namespace

// ---- active-set solver

ActiveSetNnlsSolver::ActiveSetNnlsSolver(const float* A, std::int64_t rows, std::int64_t cols, int maxIterations,
                                         float tolerance)
    : rows_(rows), cols_(cols), maxIterations_(maxIterations), tolerance_(tolerance),
      A_(static_cast<std::size_t>(rows * cols)), AtA_(static_cast<std::size_t>(cols * cols)),
      x_(static_cast<std::size_t>(cols)), w_(static_cast<std::size_t>(cols)), y_(static_cast<std::size_t>(cols)),
      Atb_(static_cast<std::size_t>(cols)), order_(static_cast<std::size_t>(cols)),
      QR_(static_cast<std::size_t>(rows * cols)), tau_(static_cast<std::size_t>(cols)),
      workspace_(static_cast<std::size_t>(cols)), q_(static_cast<std::size_t>(rows * (cols + 1))),
      z_(static_cast<std::size_t>(cols)) {
    // Every passive column needs its own row for the triangular factor.
    assert(rows >= cols && "the active-set solver needs at least as many rows as columns");
    MatrixMap a(A_.data(), rows, cols);
    a = Eigen::Map<const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(A, rows, cols);
    MatrixMap(AtA_.data(), cols, cols).noalias() = a.transpose() * a;
}

// w = A^T b - A^T A x, the direction of steepest descent of the squared error up to a factor. A
// positive entry means that raising that variable from zero lowers the error.
void ActiveSetNnlsSolver::updateGradient() {
    VectorMap(w_.data(), cols_) =
        ConstVectorMap(Atb_.data(), cols_) - ConstMatrixMap(AtA_.data(), cols_, cols_) * ConstVectorMap(x_.data(), cols_);
}

// Brings a raw column of A up to date with the k reflections before it, then builds reflection k
// from what remains at and below the diagonal. The columns must therefore be factored in ascending
// k.
void ActiveSetNnlsSolver::updateColumn(std::int64_t k, std::int64_t column) {
    MatrixMap QR(QR_.data(), rows_, cols_);
    QR.col(k) = ConstMatrixMap(A_.data(), rows_, cols_).col(column);
    for (std::int64_t i = 0; i < k; ++i)
        QR.col(k).tail(rows_ - i).applyHouseholderOnTheLeft(QR.col(i).tail(rows_ - i - 1), tau_[static_cast<std::size_t>(i)],
                                                             workspace_.data());
    float beta = 0;
    // Leaves tau 0 and the value in place when the part below the diagonal is already zero.
    QR.col(k).tail(rows_ - k).makeHouseholderInPlace(tau_[static_cast<std::size_t>(k)], beta);
    // makeHouseholderInPlace writes only the reflector's tail below the diagonal; the diagonal
    // entry of R comes back in beta and has to be stored here.
    QR(k, k) = beta;
    // q column k precedes reflection k and stays valid; the columns after it do not.
    reflected_ = std::min(reflected_, k);
}

// Carries b through the reflections, back-substitutes with the triangular factor and scatters the
// result into y_ by variable index, leaving zero for variables outside the passive set.
void ActiveSetNnlsSolver::solvePassiveSet() {
    const ConstMatrixMap QR(QR_.data(), rows_, cols_);
    MatrixMap q(q_.data(), rows_, cols_ + 1);
    const std::int64_t p = passiveCount_;
    const std::int64_t reflections = std::min(p, rows_);
    // With four passive columns and position 1 leaving, columns 1 and 2 are refactored and
    // reflected_ drops to 1, so only reflections 1 and 2 are applied again, starting from q column
    // 1.
    for (std::int64_t i = reflected_; i < reflections; ++i) {
        q.col(i + 1) = q.col(i);
        q.col(i + 1).tail(rows_ - i).applyHouseholderOnTheLeft(QR.col(i).tail(rows_ - i - 1),
                                                               tau_[static_cast<std::size_t>(i)], workspace_.data());
    }
    // When the last passive column leaves, nothing is refactored and reflected_ may exceed p; the
    // columns up to it are still right, so it must not be lowered here.
    reflected_ = std::max(reflected_, reflections);
    VectorMap z(z_.data(), p);
    z = q.col(reflections).head(p);
    // Only the upper triangle is read: the entries below the diagonal are reflector tails, not
    // zeros of R.
    QR.topLeftCorner(p, p).triangularView<Eigen::Upper>().solveInPlace(z);
    std::fill(y_.begin(), y_.end(), 0.0f);
    for (std::int64_t k = 0; k < p; ++k) y_[static_cast<std::size_t>(order_[static_cast<std::size_t>(k)])] = z(k);
}

bool ActiveSetNnlsSolver::solve(const float* b) {
    const std::int64_t n = cols_;
    iterations_ = 0;
    std::fill(x_.begin(), x_.end(), 0.0f);
    for (std::int64_t k = 0; k < n; ++k) order_[static_cast<std::size_t>(k)] = k;
    passiveCount_ = 0;
    VectorMap(q_.data(), rows_) = ConstVectorMap(b, rows_);
    reflected_ = 0;
    VectorMap(Atb_.data(), n).noalias() = ConstMatrixMap(A_.data(), rows_, n).transpose() * ConstVectorMap(b, rows_);
    updateGradient();
    auto at = [](auto& v, std::int64_t i) -> auto& { return v[static_cast<std::size_t>(i)]; };

    // Each pass frees the variable with the largest gradient entry. x_ is feasible here, and
    // positions from passiveCount_ on in order_ are the variables held at zero.
    while (passiveCount_ < n) {
        std::int64_t best = passiveCount_;
        float wmax = at(w_, at(order_, best));
        for (std::int64_t k = passiveCount_ + 1; k < n; ++k)
            if (at(w_, at(order_, k)) > wmax) {
                wmax = at(w_, at(order_, k));
                best = k;
            }
        if (wmax - tolerance_ < 0) return true;
        std::swap(at(order_, best), at(order_, passiveCount_));
        ++passiveCount_;
        updateColumn(passiveCount_ - 1, at(order_, passiveCount_ - 1));

        for (;;) {
            // On this exit x_ still holds the last point reached, not the solution in y_. The
            // count runs over the whole solve, not per entering variable.
            if (maxIterations_ > 0 && iterations_ >= maxIterations_) return false;
            solvePassiveSet();
            ++iterations_;
            if (passiveCount_ < 1) break;
            float alpha = FLT_MAX;
            std::int64_t leaving = -1;
            for (std::int64_t k = 0; k < passiveCount_; ++k) {
                const std::int64_t j = at(order_, k);
                if (at(y_, j) < 0) {
                    // The fraction of the way from x to y at which this variable reaches zero: x =
                    // 2 and y = -1 give -2 / -3 = 0.667. The smallest fraction over the passive
                    // set keeps all of them feasible. A variable that has just entered has x = 0,
                    // so a negative y gives 0 and no movement.
                    const float t = -at(x_, j) / (at(y_, j) - at(x_, j));
                    if (t < alpha) {
                        alpha = t;
                        leaving = k;
                    }
                }
            }
            if (leaving < 0) break;
            for (std::int64_t k = 0; k < passiveCount_; ++k) {
                const std::int64_t j = at(order_, k);
                at(x_, j) = at(x_, j) + alpha * (at(y_, j) - at(x_, j));
            }
            // One variable leaves per pass; the columns after it are factored again.
            std::swap(at(order_, leaving), at(order_, passiveCount_ - 1));
            --passiveCount_;
            for (std::int64_t k = leaving; k < passiveCount_; ++k) updateColumn(k, at(order_, k));
        }
        // No passive entry of y_ is negative now, so the full step is taken. The copy also sets
        // variables that left to exactly zero, where the partial step may have left a rounding
        // error.
        x_ = y_;
        updateGradient();
    }
    return true;
}

// ---- non-negative minimizer

template <typename T>
NonNegativeLeastSquaresMinimizer<T>::NonNegativeLeastSquaresMinimizer(std::int64_t numEquations, int numParameters,
                                                                      bool estimateCondition)
    : numParameters_(numParameters),
      rows_(paddedRows(numEquations, numParameters)),
      inner_(createLinearMinimizer(2, numEquations, numParameters, false, estimateCondition)),
      A_(static_cast<std::size_t>(detail::matrixElements(rows_, numParameters))),
      b_(static_cast<std::size_t>(rows_)) {}

// A_ and b_ keep their old contents; count_ alone says which rows are in use.
template <typename T>
void NonNegativeLeastSquaresMinimizer<T>::reset() {
    if (inner_) inner_->reset();
    count_ = 0;
}

template <typename T>
void NonNegativeLeastSquaresMinimizer<T>::addEquation(const T* row, T rhs) {
    if (count_ >= rows_) throw std::runtime_error(detail::tooManyEquations);
    // The inner solver's own limit throws first and leaves this object unchanged.
    if (inner_) inner_->addEquation(row, rhs);
    std::copy(row, row + numParameters_, A_.begin() + count_ * numParameters_);
    b_[static_cast<std::size_t>(count_)] = rhs;
    ++count_;
}

// Residuals of the added equations only, without a square root for norm 2, which does not change
// which of two costs is smaller.
template <typename T>
T NonNegativeLeastSquaresMinimizer<T>::cost(const T* x) const {
    T sum = 0;
    for (std::int64_t i = 0; i < count_; ++i) {
        const T* row = A_.data() + i * numParameters_;
        T r = 0;
        for (int j = 0; j < numParameters_; ++j) r += row[j] * x[j];
        r -= b_[static_cast<std::size_t>(i)];
        sum += comparisonNorm == 1 ? std::abs(r) : r * r;
    }
    return sum;
}

template <typename T>
T NonNegativeLeastSquaresMinimizer<T>::solve(T* x) {
    const int n = numParameters_;
    // The active-set solver needs at least n rows: pad with zero equations (count stays).
    for (std::int64_t i = count_; i < n; ++i) {
        // These rows may hold equations from before a reset, so they must be cleared. A later
        // addEquation overwrites them, since count_ has not moved.
        std::fill(A_.begin() + i * n, A_.begin() + (i + 1) * n, T(0));
        b_[static_cast<std::size_t>(i)] = 0;
    }
    T condition = -1;
    bool almostFeasible = false;
    T clampedCost = FLT_MAX;
    if (inner_) {
        condition = inner_->solve(x);
        T smallest = 0, largest = 0;
        for (int j = 0; j < n; ++j) {
            smallest = j == 0 ? x[j] : std::min(smallest, x[j]);
            largest = std::max(largest, std::abs(x[j]));
        }
        // Judged before clamping, relative to the largest magnitude: with largest 4 the limit is
        // -0.00004, so -0.00003 is simply clamped while -0.1 leads to refinement.
        almostFeasible = smallest >= T(-1e-5) * largest;
    } else {
        std::fill(x, x + n, T(0));
    }
    for (int j = 0; j < n; ++j) x[j] = std::max(x[j], T(0));
    if (almostFeasible) return condition;
    if (inner_) clampedCost = cost(x);
    refine(x, clampedCost);
    return condition;
}

// Leaves x at the clamped solution on each early return. Without an inner solver clampedCost is
// FLT_MAX, so an ordinary finite cost wins over the zero vector.
template <typename T>
void NonNegativeLeastSquaresMinimizer<T>::refine(T* x, T clampedCost) {
    const int n = numParameters_;
    const std::int64_t r = std::max<std::int64_t>(n, count_);
    const int maxIterations = std::max(2 * n, 30);
    using RowMajor = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMajor> A(A_.data(), r, n);
    const Eigen::Map<const Eigen::Matrix<T, Eigen::Dynamic, 1>> b(b_.data(), r);
    const T h = n == 0 ? T(0) : (A.transpose() * b).cwiseAbs().maxCoeff();
    // h is the largest gradient entry at x = 0, so the stopping test scales with the data: h = 200
    // gives 0.002. The FLT_MIN floor keeps the tolerance positive; with A^T b = 0 the solver then
    // stops at once instead of freeing a variable that has no gradient.
    const T tolerance = T(1e-5) * h > FLT_MIN ? T(1e-5) * h : FLT_MIN;

    ActiveSetNnlsSolver solver(A_.data(), r, n, maxIterations, tolerance);
    if (!solver.solve(b_.data())) return;
    const std::vector<float>& refined = solver.solution();
    if (!std::all_of(refined.begin(), refined.end(), [](float v) { return std::isfinite(v); })) return;
    // Kept unless it is not worse: a cost that does not compare (NaN) is taken as well.
    if (cost(refined.data()) >= clampedCost) return;
    std::copy(refined.begin(), refined.end(), x);
}

template <typename T>
T NonNegativeLeastSquaresMinimizer<T>::getRankTolerance() const {
    return inner_ ? inner_->getRankTolerance() + T(1e-5) : T(1e-5);
}

// Only float can be instantiated: refine hands A_ and b_ to the active-set solver, which takes
// float pointers.
template class NonNegativeLeastSquaresMinimizer<float>;

}  // namespace KORVELT::minimizer
