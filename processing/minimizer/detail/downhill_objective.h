// The objective that cv::DownhillSolver evaluates: one residual of the cost function, progress
// reported to the callback with the best point so far, and the cost compressed below the
// caller's threshold so that the solver's epsilon test is met once the simplex lies below it.
#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>
#include <vector>

#include "processing/minimizer/nonlinear_minimizer.h"

namespace KORVELT::minimizer::downhill_impl {

// The single residual at `parameters`; a residual that is not a number is refused.
template <typename T>
T evaluateResidual(SimpleNonlinearCostFunction<T>& costFunction, const T* parameters);

template <typename T>
class SolverObjectiveFunctionBase : public cv::MinProblemSolver::Function {
public:
    SolverObjectiveFunctionBase(SimpleNonlinearCostFunction<T>& costFunction, int numParameters);

    int getDims() const override { return dims_; }
    double calc(const double* x) const override;

    // With a callback, a fresh progress record (best cost 0, best parameters 0); null removes it.
    void setCallback(NonlinearCallback<T>* callback);
    void setThreshold(T threshold, T scale) {
        threshold_ = threshold;
        scale_ = scale;
    }
    int evaluationCount() const { return evaluationCount_; }

protected:
    // The cost function's view of the solver's point.
    virtual const T* parametersOf(const double* x) const = 0;

private:
    struct Progress {
        NonlinearCallback<T>* callback;
        T bestCost;
        std::vector<T> bestParameters;
    };

    // calc is const for OpenCV but evaluates statefully; the lock keeps evaluations apart.
    mutable std::mutex mutex_;
    SimpleNonlinearCostFunction<T>& costFunction_;
    int numParameters_;
    int dims_;
    mutable std::unique_ptr<Progress> progress_;
    T threshold_ = 0;
    T scale_ = 1;
    mutable int evaluationCount_ = 0;
};

template <typename T>
class SolverObjectiveFunction;

template <>
class SolverObjectiveFunction<double> : public SolverObjectiveFunctionBase<double> {
public:
    using SolverObjectiveFunctionBase<double>::SolverObjectiveFunctionBase;

protected:
    const double* parametersOf(const double* x) const override { return x; }
};

template <>
class SolverObjectiveFunction<float> : public SolverObjectiveFunctionBase<float> {
public:
    SolverObjectiveFunction(SimpleNonlinearCostFunction<float>& costFunction, int numParameters)
        : SolverObjectiveFunctionBase<float>(costFunction, numParameters),
          converted_(static_cast<std::size_t>(numParameters), 0.0f) {}

protected:
    // Only the first numParameters values: the dummy coordinate of a one-parameter problem
    // never reaches the cost function.
    const float* parametersOf(const double* x) const override {
        for (std::size_t i = 0; i < converted_.size(); ++i) converted_[i] = static_cast<float>(x[i]);
        return converted_.data();
    }

private:
    mutable std::vector<float> converted_;
};

}  // namespace KORVELT::minimizer::downhill_impl
