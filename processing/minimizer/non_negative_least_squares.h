// Non-negative least squares: the unconstrained solution clamped at zero and, when that is
// noticeably infeasible, refined by the Lawson-Hanson active-set method.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "processing/minimizer/linear_minimizer.h"

namespace KORVELT::minimizer {

// Lawson-Hanson active-set solver of min |A x - b| subject to x >= 0 (A r x n, r >= n). AtA and
// Atb are formed once; the QR factors of the passive columns change one column at a time as
// variables enter or leave the passive set.
class ActiveSetNnlsSolver {
public:
    // `A` is r x n row-major and is copied. maxIterations <= 0 means no limit on passive-set solves.
    ActiveSetNnlsSolver(const float* A, std::int64_t rows, std::int64_t cols, int maxIterations, float tolerance);

    // True when the optimality test was met or every variable became passive, false when the
    // iteration limit stopped it. `b` holds r entries.
    bool solve(const float* b);
    const std::vector<float>& solution() const { return x_; }
    int iterations() const { return iterations_; }

private:
    void solvePassiveSet();
    // Factors column `column` of A into position k of QR after reflections 0 ... k-1.
    void updateColumn(std::int64_t k, std::int64_t column);
    void updateGradient();

    std::int64_t rows_;
    std::int64_t cols_;
    int maxIterations_;
    int iterations_ = 0;
    std::int64_t passiveCount_ = 0;
    float tolerance_;
    std::vector<float> A_;  // column-major r x n
    std::vector<float> AtA_;
    std::vector<float> x_;
    std::vector<float> w_;
    std::vector<float> y_;
    std::vector<float> Atb_;
    // Positions 0 ... passiveCount-1 hold the passive set in the order of its QR columns.
    std::vector<std::int64_t> order_;
    std::vector<float> QR_;  // column-major r x n
    std::vector<float> tau_;
    std::vector<float> workspace_;
    // Column k (r x (n + 1), column-major): b after the reflections 0 ... k-1. Columns
    // 0 ... reflected_ hold the current reflections' values; a refactored column k makes the
    // ones after k stale, so each passive-set solve applies only the reflections that changed.
    std::vector<float> q_;
    std::int64_t reflected_ = 0;
    std::vector<float> z_;
};

template <typename T>
class NonNegativeLeastSquaresMinimizer : public LinearMinimizer<T> {
public:
    NonNegativeLeastSquaresMinimizer(std::int64_t numEquations, int numParameters, bool estimateCondition);

    void reset() override;
    void addEquation(const T* row, T rhs) override;
    // Returns the inner solver's condition estimate.
    T solve(T* x) override;
    T getRankTolerance() const override;

    // 2 compares a refined solution with the clamped one by squared residuals, 1 by absolute
    // ones (as the inner solver of an L1 minimizer).
    std::int32_t comparisonNorm = 2;

private:
    T cost(const T* x) const;
    void refine(T* x, T clampedCost);

    int numParameters_;
    std::int64_t rows_;
    std::unique_ptr<LinearMinimizer<T>> inner_;
    // rows_ x numParameters, row-major: at least n rows, so the active-set solver always gets them.
    std::vector<T> A_;
    std::vector<T> b_;
    std::int64_t count_ = 0;
};

extern template class NonNegativeLeastSquaresMinimizer<float>;

}  // namespace KORVELT::minimizer
