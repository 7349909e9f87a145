/*
 * Chooses a linear solver for a norm, sign constraint and size, and implements the general
 * least-squares solver and the linear system as a cost function. Both classes reserve row-major
 * storage for the full number of equations up front and track the filled part in count_, so a
 * reset only needs to set that to 0. The general solver decomposes the filled rows directly, while
 * the cost function evaluates them one by one at parameters set beforehand.
 */
#include "processing/minimizer/linear_minimizer.h"

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "processing/minimizer/detail/tall_least_squares.h"
#include "processing/minimizer/linear_l1_minimizer.h"
#include "processing/minimizer/non_negative_least_squares.h"

namespace KORVELT::minimizer {

namespace detail {

// Dividing the limit first detects an overflow without ever computing the overflowing product; 0
// parameters skip the division. The constructors size A_ with this before b_, so a negative
// equation count throws before b_ is allocated.
std::int64_t matrixElements(std::int64_t numEquations, int numParameters) {
    // Negative sizes would reach the allocator as huge counts.
    if (numEquations < 0 || numParameters < 0) throw std::bad_alloc();
    if (numParameters != 0 && numEquations > std::numeric_limits<std::int64_t>::max() / numParameters)
        throw std::bad_alloc();
    return numEquations * numParameters;
}

// For k = 6 this is 6 x 1.19e-7 x 2, about 1.4e-6; for k = 0 it is 0.
float rankTolerance(std::int64_t k) {
    const float v = static_cast<float>(k) * FLT_EPSILON;
    return v + v;
}

}  // namespace detail

namespace {

// Eigen sorts singular values in decreasing order, so first over last is the condition: 8, 4, 2
// give 4. A failed decomposition or an all-zero matrix yields x = 0 and infinity.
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

}  // namespace

// Norm 1 is handled first; its minimizer calls back here with norm 2 for its start. The sign
// constraint then takes precedence over the size.
LinearMinimizer<float>* createLinearMinimizer(int norm, std::int64_t numEquations, int numParameters, bool nonNegative,
                                              bool estimateCondition) {
    if (norm == 1)
        return new GenericLinearMinimizer<float, NormL<1>>(numEquations, numParameters, nonNegative, estimateCondition);
    if (norm != 2) return nullptr;
    if (nonNegative) return new NonNegativeLeastSquaresMinimizer<float>(numEquations, numParameters, estimateCondition);
    // The size is a template argument of the small solvers, so the runtime value has to be mapped
    // case by case. The general solver takes no estimateCondition.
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

// Copies the row, so the caller may reuse its buffer. The check keeps the write inside A_, and a
// rejected equation leaves the system as it was.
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
    // An empty system has nothing to decompose and is reported as unsolvable.
    if (count_ == 0 || n == 0) {
        std::fill(x, x + n, T(0));
        return std::numeric_limits<T>::infinity();
    }
    if (count_ >= n) {
        // The joint colour fits of three channels have six unknowns: fixed-size code for them.
        switch (n) {
            case 6: return detail::solveTall<6>(A_.data(), b_.data(), count_, n, x);
            case 8: return detail::solveTall<8>(A_.data(), b_.data(), count_, n, x);
            default: return detail::solveTall<detail::kAnyUnknowns>(A_.data(), b_.data(), count_, n, x);
        }
    }

    // Reached only with fewer equations than unknowns. Just the first count_ rows are mapped,
    // which hides rows left over from before a reset. Three equations in five unknowns give three
    // singular values, and the solution is the one of smallest norm.
    const Eigen::Map<const Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> A(A_.data(), count_, n);
    const Vector b = Eigen::Map<const Vector>(b_.data(), count_);
    // Jacobi at every size: Eigen's divide and conquer, in single and in double precision,
    // returns wrong solutions of some well-conditioned systems (block-structured colour fits of
    // many channels among them).
    Eigen::JacobiSVD<Matrix> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
    return solveBySvd(svd, b, x, n);
}

// Depends on the equations added so far, so it is meaningful only once the system is filled.
template <typename T>
T UnconstrainedLinearL2Minimizer<T>::getRankTolerance() const {
    return detail::rankTolerance(std::min<std::int64_t>(numParameters_, count_));
}

// ---- the linear system as a cost function

template <typename T>
GenericLinearCostFunction<T>::GenericLinearCostFunction(std::int64_t numEquations, int numParameters,
                                                        bool squaredParameters)
    : numEquations_(numEquations), numParameters_(numParameters),
      A_(static_cast<std::size_t>(detail::matrixElements(numEquations, numParameters))),
      parameters_(static_cast<std::size_t>(numParameters)), b_(static_cast<std::size_t>(numEquations)),
      squaredParameters_(squaredParameters) {}

// Must precede getBlockResiduals and getBlockJacobian, which both read the stored copy.
template <typename T>
void GenericLinearCostFunction<T>::setParameters(const T* p) {
    std::copy(p, p + numParameters_, parameters_.begin());
}

// Row (1, 2) with right side 4 at p = (3, 1) gives 3 + 2 - 4 = 1, or 9 + 2 - 4 = 7 with squared
// parameters.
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

// The derivative of a p^2 is 2 a p: coefficient 3 at p = 2 gives 12. Without squaring it is the
// row itself, whatever the parameters. The step is not needed.
template <typename T>
void GenericLinearCostFunction<T>::getBlockJacobian(std::int64_t block, T* jacobian, const T*, T) {
    const T* row = A_.data() + block * numParameters_;
    for (int j = 0; j < numParameters_; ++j)
        jacobian[j] = squaredParameters_ ? row[j] * T(2) * parameters_[static_cast<std::size_t>(j)] : row[j];
}

// Makes no capacity check: the caller must compare count() with capacity() first, as
// GenericLinearMinimizer::addEquation does.
template <typename T>
void GenericLinearCostFunction<T>::storeEquation(const T* row, T rhs) {
    std::copy(row, row + numParameters_, A_.begin() + count_ * numParameters_);
    b_[static_cast<std::size_t>(count_)] = rhs;
    ++count_;
}

template class UnconstrainedLinearL2Minimizer<float>;
template class GenericLinearCostFunction<float>;

}  // namespace KORVELT::minimizer
