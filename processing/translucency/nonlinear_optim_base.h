// The optimisation settings every optimising step embeds, the error-function interface the steps
// implement, and the runner that minimises such a function with the nonlinear minimizers.
#pragma once

#include <functional>
#include <utility>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace ov {
class ProgressListener;
}

namespace KORVELT::translucency {

struct MinimizeResult {
    double initialError = 0.0;
    double finalError = 0.0;
    int iterations = 0;
};

using IterationCallback = std::function<void(int iteration, double error, const double* parameters)>;

struct NonlinearOptimBase {
    class ErrorFn {
    public:
        virtual ~ErrorFn() = default;
        virtual int getNumParameters() = 0;
        // The next computeError uses these parameters.
        virtual void setParameters(const double* p) = 0;
        // The starting parameters.
        virtual void getParameters(double* p) = 0;
        virtual double computeError() = 0;
    };

    // The parameters are overwritten with the minimizer's result; the error function is left at
    // whatever the minimizer evaluated last. The progress listener is not used.
    MinimizeResult runOptimization(ErrorFn& fn, double* parameters, int maxIterations, ov::ProgressListener* progress,
                                   const IterationCallback& callback) const;

    int maxIterations = 1000;
    double functionTolerance = 1e-6;
    double gradientStep = 1e-6;
    double trustRegionStart = 0.01;
    double trustRegionMax = 1.0;
    bool useDownhillSimplex = false;
    // The simplex starts with trustRegionMax times each parameter's magnitude instead of
    // trustRegionMax itself.
    bool relativeSimplexStep = false;
    // The least first step of a relative simplex as a share of trustRegionMax, so that a
    // coefficient at or near 0 can leave it.
    double relativeSimplexStepFloor = 0.0;
    // Target cost: the minimizer stops once the error is at or below it.
    double stopError = 0.0;
};

// An ErrorFn as a one-residual cost function. A NaN error is +inf, so broken parameters never
// look like a minimum.
class WrappingErrorFn : public KORVELT::minimizer::SimpleNonlinearCostFunction<double>,
                        public KORVELT::minimizer::NonlinearCallback<double> {
public:
    WrappingErrorFn(NonlinearOptimBase::ErrorFn& fn_, IterationCallback callback_)
        : fn(&fn_), callback(std::move(callback_)) {}

    bool isSimple() override { return true; }
    void setParameters(const double* parameters) override { fn->setParameters(parameters); }
    bool hasDerivatives() override { return false; }
    void getResidual(double* residual) override;
    void onIteration(int iteration, double cost, const double* parameters) override;

private:
    NonlinearOptimBase::ErrorFn* fn;
    IterationCallback callback;
};

}  // namespace KORVELT::translucency
