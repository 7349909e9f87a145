// Levenberg-Marquardt over the MINPACK port of Eigen's NonLinearOptimization module. Serves
// least squares directly and the L1 norm by handing the solver sqrt(|r|) for every residual.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::minimizer {

// Common base of the minimizer and its functors; holds nothing.
template <typename T>
class LevenbergMarquardtNS {};

template <typename T, typename Norm>
class LevenbergMarquardtCostFunctorBase;

// The solver parameters of one run.
template <typename T>
struct LevenbergMarquardtSettings {
    T factor;
    std::int64_t maxfev;
    T ftol;
    T xtol;
    T gtol;
    T epsfcn;
};

// maxIterations counts iterations of n + 1 evaluations unless maxIterationsAreEvaluations.
template <typename T>
LevenbergMarquardtSettings<T> levenbergMarquardtSettings(T tolerance, int maxIterations, int numParameters,
                                                         bool maxIterationsAreEvaluations,
                                                         const std::optional<T>& parameterTolerance,
                                                         const std::optional<T>& gradientTolerance);

template <typename T, typename Norm>
class NonlinearMinimizerLevenbergMarquardt : public NonlinearMinimizer<T>, public LevenbergMarquardtNS<T> {
public:
    // Analytic Jacobians for norm 2 when the cost function has derivatives, forward differences
    // otherwise. Throws std::invalid_argument for a simple cost function with fewer residuals
    // than parameters.
    NonlinearMinimizerLevenbergMarquardt(NonlinearCostFunction<T>* costFunction, int numParameters,
                                         int residualsPerBlock, bool maxIterationsAreEvaluations,
                                         NonlinearCallback<T>* callback);
    ~NonlinearMinimizerLevenbergMarquardt() override;

    // Returns the solver's count of function evaluations; a Jacobian counts n + 1.
    int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int maxIterations) override;
    void setGradientStep(T step) override;
    void setTrustRegion(T initialRadius, T maxRadius) override;
    void setParameterTolerance(const std::optional<T>& value) override;
    void setGradientTolerance(const std::optional<T>& value) override;
    // Forward differences step by h0 x max(|x_j|, floor) instead of h0 x |x_j|: near 0 the
    // relative step alone becomes so small that rounding of the residuals swamps the quotient
    // (0, the default, keeps that rule). Analytic Jacobians ignore it.
    void setStepMagnitudeFloor(T floor);
    // The trust region in the parameters' own units instead of the Jacobian's column norms: a
    // parameter that the residuals hardly see gets a tiny norm, steps along it become so long
    // that every trial runs into a bound, and the solver stops where it started (false, the
    // default, keeps the column norms).
    void setUnitScaling(bool unit);
    // The first trust region as this factor times the scaled start's norm (MINPACK's factor; 0,
    // the default, keeps its 100): with unit scaling and a nearly singular Jacobian the first
    // trials otherwise reach a hundred times the parameters, where a cost function may not
    // render at all.
    void setInitialStepFactor(T factor);
    T evaluateCost(const T* parameters, T* residuals) override;
    T evaluateRmsError(const T* parameters, T* residuals) override;

private:
    std::unique_ptr<LevenbergMarquardtCostFunctorBase<T, Norm>> functor_;
    bool maxIterationsAreEvaluations_;
    std::optional<T> parameterTolerance_;
    std::optional<T> gradientTolerance_;
    bool unitScaling_ = false;
    T initialStepFactor_ = 0;
};

extern template class NonlinearMinimizerLevenbergMarquardt<float, NormL<1>>;
extern template class NonlinearMinimizerLevenbergMarquardt<float, NormL<2>>;
extern template class NonlinearMinimizerLevenbergMarquardt<double, NormL<1>>;
extern template class NonlinearMinimizerLevenbergMarquardt<double, NormL<2>>;

}  // namespace KORVELT::minimizer
