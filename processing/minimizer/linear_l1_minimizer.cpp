/*
 * Fits a linear system in the L1 sense in two stages. Each equation is stored twice, in cost_ for
 * the refinement and in inner_ for the least-squares start. solve lets inner_ write its solution
 * to x and then improves x in place with a nonlinear minimizer on cost_. Both stores must hold the
 * same equations, so reset and addEquation treat them together.
 */
#include "processing/minimizer/linear_l1_minimizer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "processing/minimizer/non_negative_least_squares.h"

namespace KORVELT::minimizer {

template <typename T>
GenericLinearMinimizer<T, NormL<1>>::GenericLinearMinimizer(std::int64_t numEquations, int numParameters,
                                                            bool nonNegative, bool estimateCondition)
    : numParameters_(numParameters), nonNegative_(nonNegative), cost_(numEquations, numParameters, nonNegative),
      inner_(createLinearMinimizer(2, numEquations, numParameters, nonNegative, estimateCondition)) {
    // The non-negative start is then the one closest in the L1 sense.
    if (auto* nonNegativeInner = dynamic_cast<NonNegativeLeastSquaresMinimizer<T>*>(inner_.get()))
        nonNegativeInner->comparisonNorm = 1;
}

template <typename T>
void GenericLinearMinimizer<T, NormL<1>>::reset() {
    cost_.reset();
    if (inner_) inner_->reset();
}

// The check comes before either store because storeEquation makes none; a rejected equation thus
// leaves both unchanged. The limit holds even when the inner solver has none of its own.
template <typename T>
void GenericLinearMinimizer<T, NormL<1>>::addEquation(const T* row, T rhs) {
    if (cost_.count() >= cost_.capacity()) throw std::runtime_error(detail::tooManyEquations);
    cost_.storeEquation(row, rhs);
    if (inner_) inner_->addEquation(row, rhs);
}

template <typename T>
T GenericLinearMinimizer<T, NormL<1>>::solve(T* x) {
    const int n = numParameters_;
    T condition = -1;
    T stopBelow = 0;
    bool haveStart = false;
    if (inner_) {
        condition = inner_->solve(x);
        T size = 0;
        for (int j = 0; j < n; ++j) size += std::abs(x[j]);
        const T g = inner_->getRankTolerance() * size;
        // The threshold scales with the solution: a rank tolerance of 7e-7 and magnitudes summing
        // to 10 give 7e-6. FLT_MIN keeps it positive when x is all zero.
        stopBelow = g > FLT_MIN ? g : FLT_MIN;
        haveStart = true;
    } else {
        std::fill(x, x + n, T(0));
    }
    // cost_ squares its parameters, so the start goes in as roots: 4 enters as 2 and is squared
    // back after the run. Clamping at 0 keeps the root real.
    if (nonNegative_)
        for (int j = 0; j < n; ++j) x[j] = std::sqrt(std::max(x[j], T(0)));

    std::unique_ptr<NonlinearMinimizer<T>> minimizer(
        createNonlinearMinimizer(1, &cost_, n, 1, nullptr, NonlinearMinimizerKind::Automatic));
    if (haveStart) minimizer->costThreshold = stopBelow;
    minimizer->minimize(x, nullptr, nullptr, T(1e-8), 200);
    if (nonNegative_)
        for (int j = 0; j < n; ++j) x[j] = x[j] * x[j];
    return condition;
}

template <typename T>
T GenericLinearMinimizer<T, NormL<1>>::getRankTolerance() const {
    return inner_ ? inner_->getRankTolerance() : T(1);
}

template class GenericLinearMinimizer<float, NormL<1>>;

}  // namespace KORVELT::minimizer
