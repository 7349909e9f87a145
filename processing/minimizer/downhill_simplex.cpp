#include <algorithm>
#include "processing/minimizer/downhill_simplex.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "processing/minimizer/detail/downhill_objective.h"

namespace KORVELT::minimizer {

namespace downhill_impl {

template <typename T>
T evaluateResidual(SimpleNonlinearCostFunction<T>& costFunction, const T* parameters) {
    costFunction.setParameters(parameters);
    T residual = 0;
    costFunction.getResidual(&residual);
    if (std::isnan(residual)) throw std::runtime_error("Error in given cost function: Residual value is NaN");
    return residual;
}

template <typename T>
SolverObjectiveFunctionBase<T>::SolverObjectiveFunctionBase(SimpleNonlinearCostFunction<T>& costFunction,
                                                            int numParameters)
    : costFunction_(costFunction), numParameters_(numParameters), dims_(numParameters == 1 ? 2 : numParameters) {}

template <typename T>
void SolverObjectiveFunctionBase<T>::setCallback(NonlinearCallback<T>* callback) {
    if (callback == nullptr) {
        progress_.reset();
        return;
    }
    progress_ = std::make_unique<Progress>(
        Progress{callback, T(0), std::vector<T>(static_cast<std::size_t>(numParameters_), T(0))});
}

template <typename T>
double SolverObjectiveFunctionBase<T>::calc(const double* x) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const T* parameters = parametersOf(x);
    const T v = std::abs(evaluateResidual(costFunction_, parameters));
    if (progress_) {
        if (evaluationCount_ == 0 || v < progress_->bestCost) {
            progress_->bestCost = v;
            progress_->bestParameters.assign(parameters, parameters + numParameters_);
        }
        // Every second evaluation, always with the best point so far.
        if (evaluationCount_ % 2 == 1)
            progress_->callback->onIteration(evaluationCount_ / 2, progress_->bestCost,
                                             progress_->bestParameters.data());
    }
    ++evaluationCount_;
    double w = static_cast<double>(v - threshold_);
    if (w < 0) w *= static_cast<double>(scale_);
    // The solver never sees infinity.
    if (w > std::numeric_limits<double>::max()) w = std::numeric_limits<double>::max();
    return w;
}

template float evaluateResidual<float>(SimpleNonlinearCostFunction<float>&, const float*);
template double evaluateResidual<double>(SimpleNonlinearCostFunction<double>&, const double*);
template class SolverObjectiveFunctionBase<float>;
template class SolverObjectiveFunctionBase<double>;

}  // namespace downhill_impl

template <typename T>
DownhillSimplex<T>::DownhillSimplex(NonlinearCostFunction<T>* costFunction, int numParameters, int residualsPerBlock,
                                    NonlinearCallback<T>* callback)
    : costFunction_(dynamic_cast<SimpleNonlinearCostFunction<T>*>(costFunction)),
      numParameters_(numParameters),
      callback_(callback) {
    if (costFunction_ == nullptr || residualsPerBlock != 1)
        throw std::invalid_argument("Downhill simplex minimizer expects a simple cost function with a single residual");
}

template <typename T>
void DownhillSimplex<T>::setTrustRegion(T, T maxRadius) {
    initialStep_ = static_cast<double>(maxRadius);
}

template <typename T>
int DownhillSimplex<T>::minimize(T* parameters, T* finalCost, T* finalResiduals, T tolerance, int maxIterations) {
    const int n = numParameters_;
    int evaluations = 0;
    // cv::DownhillSolver throws on an epsilon or a count of 0 or less: such a run leaves the
    // parameters as they are.
    if (tolerance > 0 && maxIterations > 0) {
        // Shared with the solver, which holds it as its function.
        const cv::Ptr<downhill_impl::SolverObjectiveFunction<T>> objective(
            new downhill_impl::SolverObjectiveFunction<T>(*costFunction_, n));
        objective->setCallback(callback_);
        const T threshold = this->costThreshold;
        objective->setThreshold(threshold, tolerance < threshold ? tolerance / threshold : T(1));

        const int dims = objective->getDims();
        cv::Mat step(1, dims, CV_64FC1);
        for (int i = 0; i < dims; ++i) {
            double s = 0.0;
            if (i < n) {
                const double magnitude = std::abs(static_cast<double>(parameters[i]));
                s = relativeStep_ && magnitude > 0.0 ? std::max(initialStep_ * magnitude, stepFloor_) : initialStep_;
                if (n == 1) s *= 2;
            }
            step.at<double>(0, i) = s;
        }
        // The solver counts function evaluations.
        const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS,
                                        maxIterations > std::numeric_limits<int>::max() / 2
                                            ? std::numeric_limits<int>::max()
                                            : 2 * maxIterations,
                                        static_cast<double>(tolerance));
        cv::Ptr<cv::DownhillSolver> solver = cv::DownhillSolver::create(objective, step, criteria);
        if (n == 1) {
            cv::Mat_<T> x(1, 2);
            x(0, 0) = parameters[0];
            x(0, 1) = 0;
            solver->minimize(x);
            parameters[0] = x(0, 0);
        } else {
            cv::Mat_<T> x(1, n, parameters);
            solver->minimize(x);
        }
        evaluations = objective->evaluationCount();
    }

    if (finalCost != nullptr || finalResiduals != nullptr) {
        const T residual = downhill_impl::evaluateResidual(*costFunction_, parameters);
        if (finalResiduals != nullptr) finalResiduals[0] = residual;
        if (finalCost != nullptr) *finalCost = std::abs(residual);
    }
    return evaluations / 2;
}

template <typename T>
T DownhillSimplex<T>::evaluateCost(const T* parameters, T* residuals) {
    const T residual = downhill_impl::evaluateResidual(*costFunction_, parameters);
    if (residuals != nullptr) residuals[0] = residual;
    return std::abs(residual);
}

template <typename T>
T DownhillSimplex<T>::evaluateRmsError(const T* parameters, T* residuals) {
    return evaluateCost(parameters, residuals);
}

template class DownhillSimplex<float>;
template class DownhillSimplex<double>;

}  // namespace KORVELT::minimizer
