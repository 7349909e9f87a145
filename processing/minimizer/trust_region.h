// Trust-region quasi-Newton minimizer: minimizes the norm cost itself (not a sum of squares)
// with BFGS approximations of the Hessian and its inverse and dogleg steps; gradients come from
// the cost function's derivatives or from forward differences of the cost.
#pragma once

#include <optional>
#include <vector>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::minimizer {

template <typename T, typename Norm>
class TrustRegionQuasiNewtonMinimizer : public NonlinearMinimizer<T> {
public:
    TrustRegionQuasiNewtonMinimizer(NonlinearCostFunction<T>* costFunction, int numParameters, int residualsPerBlock,
                                    NonlinearCallback<T>* callback, T initialRadius = T(0.05), T maxRadius = T(1.0),
                                    T gradientStep = T(1e-5));

    // Returns the number of iterations that ran to completion; `parameters` receives the last
    // accepted point.
    int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int maxIterations) override;
    void setGradientStep(T step) override { gradientStep_ = step; }
    void setTrustRegion(T initialRadius, T maxRadius) override {
        initialRadius_ = initialRadius;
        maxRadius_ = maxRadius;
    }
    void setParameterTolerance(const std::optional<T>&) override {}
    void setGradientTolerance(const std::optional<T>&) override {}
    T evaluateCost(const T* parameters, T* residuals) override;
    T evaluateRmsError(const T* parameters, T* residuals) override;

private:
    // The gradient of the cost at x whose cost is f0, into `gradient` (numParameters values).
    void computeGradient(const T* x, T f0, T* gradient);

    int numParameters_;
    int residualsPerBlock_;
    T initialRadius_;
    T maxRadius_;
    NonlinearCallback<T>* callback_;
    NonlinearCostFunction<T>* costFunction_;
    T gradientStep_;
    std::vector<T> blockResiduals_;
    std::vector<T> blockJacobian_;
    std::vector<T> residuals_;
};

extern template class TrustRegionQuasiNewtonMinimizer<float, NormL<1>>;
extern template class TrustRegionQuasiNewtonMinimizer<float, NormL<2>>;
extern template class TrustRegionQuasiNewtonMinimizer<double, NormL<1>>;
extern template class TrustRegionQuasiNewtonMinimizer<double, NormL<2>>;

}  // namespace KORVELT::minimizer
