// Downhill simplex (Nelder-Mead) over OpenCV's cv::DownhillSolver: minimizes the absolute value
// of the single residual of a simple cost function, without derivatives.
#pragma once

#include <optional>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::minimizer {

template <typename T>
class DownhillSimplex : public NonlinearMinimizer<T> {
public:
    // Throws std::invalid_argument unless the cost function is a SimpleNonlinearCostFunction<T>
    // and residualsPerBlock is 1.
    DownhillSimplex(NonlinearCostFunction<T>* costFunction, int numParameters, int residualsPerBlock,
                    NonlinearCallback<T>* callback);

    // Returns half the number of evaluations. A tolerance or an iteration limit of 0 or less runs
    // nothing: the solver refuses both.
    int minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int maxIterations) override;
    void setGradientStep(T) override {}
    // `maxRadius` becomes the initial simplex step.
    void setTrustRegion(T initialRadius, T maxRadius) override;
    // Off by default: every coordinate starts with the initial step itself. On: each starts with
    // the step times its own magnitude, so that coordinates of different scales move alike, but
    // with at least `floor`: a coordinate at or near 0 must be able to leave it.
    void setRelativeInitialStep(bool relative, double floor = 0.0) {
        relativeStep_ = relative;
        stepFloor_ = floor;
    }
    void setParameterTolerance(const std::optional<T>&) override {}
    void setGradientTolerance(const std::optional<T>&) override {}
    T evaluateCost(const T* parameters, T* residuals) override;
    T evaluateRmsError(const T* parameters, T* residuals) override;

private:
    SimpleNonlinearCostFunction<T>* costFunction_;
    int numParameters_;
    NonlinearCallback<T>* callback_;
    double initialStep_ = 0.1;
    bool relativeStep_ = false;
    double stepFloor_ = 0.0;
};

extern template class DownhillSimplex<float>;
extern template class DownhillSimplex<double>;

}  // namespace KORVELT::minimizer
