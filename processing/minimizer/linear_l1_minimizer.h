// Least absolute deviations: the least-squares solution refined by the trust-region
// quasi-Newton minimizer on the L1 cost of the equations.
#pragma once

#include <cstdint>
#include <memory>

#include "processing/minimizer/linear_minimizer.h"

namespace KORVELT::minimizer {

template <typename T, typename Norm>
class GenericLinearMinimizer;

template <typename T>
class GenericLinearMinimizer<T, NormL<1>> : public LinearMinimizer<T> {
public:
    // With nonNegative the start is non-negative and the refinement runs on square roots.
    GenericLinearMinimizer(std::int64_t numEquations, int numParameters, bool nonNegative, bool estimateCondition);

    void reset() override;
    void addEquation(const T* row, T rhs) override;
    // Returns the condition estimate of the least-squares start.
    T solve(T* x) override;
    T getRankTolerance() const override;

private:
    int numParameters_;
    bool nonNegative_;
    GenericLinearCostFunction<T> cost_;
    std::unique_ptr<LinearMinimizer<T>> inner_;
};

extern template class GenericLinearMinimizer<float, NormL<1>>;

}  // namespace KORVELT::minimizer
