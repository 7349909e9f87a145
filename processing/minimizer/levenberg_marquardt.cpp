/*
 * Drives Eigen's Levenberg-Marquardt solver one step at a time for the norms 1 and 2. The
 * constructor picks the functor through which the solver sees the cost function. The tolerances,
 * unit scaling and first step factor wait in members until minimize turns them into solver
 * settings, while the gradient step and magnitude floor go straight to the functor. minimize works
 * on a copy of the caller's parameters, writes the result back and takes the final cost from
 * evaluateCost.
 */
#include "processing/minimizer/levenberg_marquardt.h"

// Eigen's newer unsupported/Eigen/LevenbergMarquardt defines a second Eigen::LevenbergMarquardt;
// only this module may be included here.
#include <unsupported/Eigen/NonLinearOptimization>

#include <limits>
#include <stdexcept>
#include <vector>

#include "processing/minimizer/detail/levenberg_marquardt_functor.h"

namespace KORVELT::minimizer {

// Turns the caller's limits into solver settings. An iteration limit is converted to evaluations:
// 200 iterations with 6 parameters allow 200 x 7 = 1400.
template <typename T>
LevenbergMarquardtSettings<T> levenbergMarquardtSettings(T tolerance, int maxIterations, int numParameters,
                                                         bool maxIterationsAreEvaluations,
                                                         const std::optional<T>& parameterTolerance,
                                                         const std::optional<T>& gradientTolerance) {
    const T eps = std::numeric_limits<T>::epsilon();
    LevenbergMarquardtSettings<T> s{};
    s.factor = T(100);
    // In 64 bits: a large iteration limit times n + 1 must not overflow.
    s.maxfev = maxIterationsAreEvaluations
                   ? static_cast<std::int64_t>(maxIterations)
                   : static_cast<std::int64_t>(maxIterations) * (static_cast<std::int64_t>(numParameters) + 1);
    // A tolerance below the machine epsilon could not be told from rounding, so epsilon is the
    // floor. Zero, negative and NaN tolerances end up there too, since the comparison is false for
    // them.
    s.ftol = tolerance > eps ? tolerance : eps;
    if (parameterTolerance)
        s.xtol = *parameterTolerance > eps ? *parameterTolerance : eps;
    else
        s.xtol = std::sqrt(eps);
    // An explicit gradient tolerance is taken as it is, without the epsilon floor. Otherwise it
    // follows the parameter tolerance, already floored; with neither set, 0 leaves only an exactly
    // vanishing gradient to satisfy this test.
    if (gradientTolerance)
        s.gtol = *gradientTolerance;
    else if (parameterTolerance)
        s.gtol = s.xtol;
    else
        s.gtol = 0;
    s.epsfcn = 0;
    return s;
}

template LevenbergMarquardtSettings<float> levenbergMarquardtSettings<float>(float, int, int, bool,
                                                                             const std::optional<float>&,
                                                                             const std::optional<float>&);
template LevenbergMarquardtSettings<double> levenbergMarquardtSettings<double>(double, int, int, bool,
                                                                               const std::optional<double>&,
                                                                               const std::optional<double>&);

template <typename T, typename Norm>
NonlinearMinimizerLevenbergMarquardt<T, Norm>::NonlinearMinimizerLevenbergMarquardt(
    NonlinearCostFunction<T>* costFunction, int numParameters, int residualsPerBlock,
    bool maxIterationsAreEvaluations, NonlinearCallback<T>* callback)
    : maxIterationsAreEvaluations_(maxIterationsAreEvaluations) {
    // Analytic derivatives describe r itself, but for norm 1 the solver is handed sqrt(|r|), so
    // that case takes forward differences even when derivatives exist.
    if (detail::NormNumber<Norm>::value == 2 && costFunction->hasDerivatives())
        functor_ = std::make_unique<LevenbergMarquardtCostFunctorWithDerivatives<T, Norm>>(
            costFunction, numParameters, residualsPerBlock, callback);
    else
        functor_ = std::make_unique<LevenbergMarquardtCostFunctorWithNumericalDiff<T, Norm>>(
            costFunction, numParameters, residualsPerBlock, callback);
    // Only a simple cost function is checked here. For others the block count may still grow after
    // construction, as it does in GenericLinearCostFunction, where it is the number of equations
    // stored so far.
    if (costFunction->isSimple() &&
        static_cast<std::int64_t>(residualsPerBlock) * costFunction->getNumBlocks() < numParameters)
        throw std::invalid_argument("Levenberg Marquardt minimizer requires at least as many residuals as parameters");
}

// Defined here because the header only forward-declares the functor base, and unique_ptr needs the
// complete type to delete it.
template <typename T, typename Norm>
NonlinearMinimizerLevenbergMarquardt<T, Norm>::~NonlinearMinimizerLevenbergMarquardt() = default;

template <typename T, typename Norm>
int NonlinearMinimizerLevenbergMarquardt<T, Norm>::minimize(T* parameters, T* finalCost, T* finalResiduals,
                                                            T tolerance, int maxIterations) {
    using Functor = LevenbergMarquardtCostFunctorBase<T, Norm>;
    const int n = functor_->numParameters();
    // The solver moves this copy, so the caller's array keeps the start until the run has ended.
    typename Functor::Vector x = Eigen::Map<const typename Functor::Vector>(parameters, n);

    const LevenbergMarquardtSettings<T> s = levenbergMarquardtSettings<T>(
        tolerance, maxIterations, n, maxIterationsAreEvaluations_, parameterTolerance_, gradientTolerance_);
    // The solver is built anew for each run and refers to the functor without owning it; no trust
    // region or scaling carries over from an earlier call.
    Eigen::LevenbergMarquardt<Functor, T> solver(*functor_);
    solver.parameters.factor = initialStepFactor_ > T(0) ? initialStepFactor_ : s.factor;
    solver.parameters.maxfev = static_cast<Eigen::Index>(s.maxfev);
    solver.parameters.ftol = s.ftol;
    solver.parameters.xtol = s.xtol;
    solver.parameters.gtol = s.gtol;
    solver.parameters.epsfcn = s.epsfcn;
    solver.useExternalScaling = unitScaling_;
    // With external scaling Eigen reads diag instead of filling it and requires n positive
    // entries, so they must be in place before minimizeInit.
    if (unitScaling_) solver.diag.setConstant(n, T(1));

    Eigen::LevenbergMarquardtSpace::Status status = solver.minimizeInit(x);
    // Eigen rejects improper input here, such as fewer residuals than parameters or an evaluation
    // limit of 0. No step is then taken, the parameters come back unchanged and the returned count
    // is 0.
    if (status != Eigen::LevenbergMarquardtSpace::ImproperInputParameters) {
        do {
            status = solver.minimizeOneStep(x);
        } while (status == Eigen::LevenbergMarquardtSpace::Running);
    }

    Eigen::Map<typename Functor::Vector>(parameters, n) = x;
    // finalResiduals is filled only when finalCost is requested as well.
    if (finalCost != nullptr) *finalCost = evaluateCost(parameters, finalResiduals);
    return static_cast<int>(solver.nfev);
}

template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setGradientStep(T step) {
    functor_->setGradientStep(step);
}

template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setStepMagnitudeFloor(T floor) {
    functor_->setStepMagnitudeFloor(floor);
}

template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setUnitScaling(bool unit) {
    unitScaling_ = unit;
}

template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setInitialStepFactor(T factor) {
    initialStepFactor_ = factor;
}

// Both radii are ignored; the first trust region is governed by setInitialStepFactor.
template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setTrustRegion(T, T) {}

template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setParameterTolerance(const std::optional<T>& value) {
    parameterTolerance_ = value;
}

template <typename T, typename Norm>
void NonlinearMinimizerLevenbergMarquardt<T, Norm>::setGradientTolerance(const std::optional<T>& value) {
    gradientTolerance_ = value;
}

// Without a residual buffer the functor computes the cost. With one, the buffer must hold
// residualsPerBlock values for every block, and the cost function is left set to these parameters.
template <typename T, typename Norm>
T NonlinearMinimizerLevenbergMarquardt<T, Norm>::evaluateCost(const T* parameters, T* residuals) {
    using Functor = LevenbergMarquardtCostFunctorBase<T, Norm>;
    if (residuals == nullptr)
        return functor_->cost(Eigen::Map<const typename Functor::Vector>(parameters, functor_->numParameters()));
    NonlinearCostFunction<T>* costFunction = functor_->costFunction();
    costFunction->setParameters(parameters);
    const int perBlock = functor_->residualsPerBlock();
    costFunction->getAllResiduals(residuals, perBlock);
    return Norm::cost(residuals, static_cast<std::size_t>(perBlock * costFunction->getNumBlocks()));
}

// Norm 1 divides the cost by the number of residuals, norm 2 by its square root: over 100
// residuals a cost of 50 gives 0.5 or 5.
template <typename T, typename Norm>
T NonlinearMinimizerLevenbergMarquardt<T, Norm>::evaluateRmsError(const T* parameters, T* residuals) {
    const T cost = evaluateCost(parameters, residuals);
    const T count = static_cast<T>(functor_->residualsPerBlock() * functor_->costFunction()->getNumBlocks());
    return detail::NormNumber<Norm>::value == 1 ? cost / count : cost / std::sqrt(count);
}

// The header declares these four combinations extern, so their code has to be generated here;
// another type or norm needs a line in both places.
template class NonlinearMinimizerLevenbergMarquardt<float, NormL<1>>;
template class NonlinearMinimizerLevenbergMarquardt<float, NormL<2>>;
template class NonlinearMinimizerLevenbergMarquardt<double, NormL<1>>;
template class NonlinearMinimizerLevenbergMarquardt<double, NormL<2>>;

}  // namespace KORVELT::minimizer
