/*
 * Minimises an error function that yields a single number, by downhill simplex or a trust-region
 * quasi-Newton method. The wrapper presents that number to the minimizer as its one residual and
 * passes iteration reports on to the caller's callback, if there is one.
 */
#include "processing/translucency/nonlinear_optim_base.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "processing/minimizer/downhill_simplex.h"

namespace KORVELT::translucency {

void WrappingErrorFn::getResidual(double* residual) {
    const double error = fn->computeError();
    // NaN compares false with everything, which would mislead a search that compares costs;
    // infinity ranks behind every finite error.
    residual[0] = std::isnan(error) ? std::numeric_limits<double>::infinity() : error;
}

void WrappingErrorFn::onIteration(int iteration, double cost, const double* parameters) {
    if (callback) {
        callback(iteration, cost, parameters);
    }
}

MinimizeResult NonlinearOptimBase::runOptimization(ErrorFn& fn, double* parameters, int maxIterations_,
                                                   ov::ProgressListener* /*progress*/,
                                                   const IterationCallback& callback) const {
    namespace mn = KORVELT::minimizer;
    const int n = fn.getNumParameters();
    WrappingErrorFn wrapper(fn, callback);
    const int kind = useDownhillSimplex ? mn::NonlinearMinimizerKind::DownhillSimplex
                                        : mn::NonlinearMinimizerKind::TrustRegionQuasiNewton;
    std::unique_ptr<mn::NonlinearMinimizer<double>> minimizer(
        mn::createNonlinearMinimizerDouble(1, &wrapper, n, 1, callback ? &wrapper : nullptr, kind));
    if (!minimizer) {
        throw std::runtime_error("No nonlinear minimizer for the optimisation");
    }
    minimizer->setGradientStep(gradientStep);
    minimizer->setTrustRegion(trustRegionStart, trustRegionMax);
    // The cast gives null for the quasi-Newton kind, which skips this step. The floor scales with
    // the largest trust region: 0.01 with a maximum of 2 gives 0.02.
    if (auto* simplex = dynamic_cast<mn::DownhillSimplex<double>*>(minimizer.get()))
        simplex->setRelativeInitialStep(relativeSimplexStep, relativeSimplexStepFloor * trustRegionMax);
    minimizer->costThreshold = stopError;

    std::vector<double> p(static_cast<std::size_t>(n), 0.0);
    // The search starts from the function's own parameters; the caller's array is only written, at
    // the end.
    fn.getParameters(p.data());
    fn.setParameters(p.data());
    MinimizeResult result;
    result.initialError = fn.computeError();
    result.iterations = minimizer->minimize(p.data(), &result.finalError, nullptr, functionTolerance, maxIterations_);
    std::copy(p.begin(), p.end(), parameters);
    return result;
}

}  // namespace KORVELT::translucency
