// The step framework of an SVBRDF fit: the step interface that every SVBRDF fitting step
// implements, the composite steps that form the inner nodes of a fitter's step tree (MultiStep
// runs named, weighted children in order; IteratingStep repeats them until a pass limit or a
// child that can break the loop asks for it), and the small steps that sit in those chains: the
// error convergence test, the switch between two steps, the RMSE printout and the snapshot of
// the fitting data. Every step keeps a statistics record; composites merge their named
// children's records into theirs, so the root record mirrors the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdffitting/step_statistics.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/utils/texture.h"

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class SvbrdfInputData;

using brdffitting::StepStatistics;

template <typename T>
class FittingStep {
public:
    using FittingData = svbrdffitting::FittingData;
    using InputData = SvbrdfInputData<T>;

    virtual ~FittingStep() = default;

    // The listener may be null; every step here only forwards to execInternal.
    virtual void exec(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) {
        execInternal(input, data, listener);
    }
    virtual StepStatistics& getStatistics() = 0;

protected:
    virtual void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) = 0;
};

template <typename T>
using FittingStepPtr = boost::shared_ptr<FittingStep<T>>;

template <typename T>
class MultiStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    struct StepEntry {
        std::string name;  // empty: no statistics child of its own
        FittingStepPtr<T> step;
        double weight;  // share of the parent's progress range
    };

    MultiStep() = default;

    // A named child gets its statistics child (created or found) reset.
    void addStep(const FittingStepPtr<T>& step, const std::string& name, double weight);
    const std::vector<StepEntry>& getChildren() const { return children; }
    StepStatistics& getStatistics() override { return statistics; }

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    // Runs one child on the [start, end] slice of the listener and books a named child's
    // statistics and wall-clock time.
    void runChild(const StepEntry& entry, InputData& input, FittingData& data,
                  KORVELT::utils::ProgressListener* listener, double start, double end);
    // The error sum and count of the last child with a positive error sum; the error range over
    // all of those; the times summed over every child.
    void aggregate();

    std::vector<StepEntry> children;
    StepStatistics statistics;
};

template <typename T>
class IteratingStep : public MultiStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    // A child that can end the loop; asked after each of its runs.
    class ConditionalIterationBreak {
    public:
        virtual bool shouldBreak() = 0;

    protected:
        ~ConditionalIterationBreak() = default;
    };

    explicit IteratingStep(std::uint32_t maxIterations) : maxIterations(maxIterations) {}

    std::uint32_t getMaxIterations() const { return maxIterations; }

protected:
    // Pass n sets data.iteration = n and gets the n-th of maxIterations equal slices; inside a
    // pass the children share it equally, whatever their weights.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    std::uint32_t maxIterations;
};

// Ends an iteration once the error image stops changing relative to its squared sum. Once
// converged it stays converged: a fresh test needs a fresh breaker.
template <typename T>
class ErrorConvergenceLoopBreaker : public FittingStep<T>, public IteratingStep<T>::ConditionalIterationBreak {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    explicit ErrorConvergenceLoopBreaker(float tolerance) : tolerance(tolerance) {}

    bool shouldBreak() override { return converged; }
    StepStatistics& getStatistics() override { return statistics; }
    float getTolerance() const { return tolerance; }

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    float tolerance;
    KORVELT::utils::Texture<float> previousError;
    bool converged = false;
    StepStatistics statistics;
};

template <typename T>
class ConditionalSwitchStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;
    using Condition = std::function<bool(const InputData&, const FittingData&)>;

    // Either step may be empty: then nothing runs on that side.
    ConditionalSwitchStep(Condition condition, FittingStepPtr<T> trueStep, FittingStepPtr<T> falseStep)
        : trueStep(std::move(trueStep)), falseStep(std::move(falseStep)), condition(std::move(condition)) {}

    StepStatistics& getStatistics() override { return statistics; }
    const FittingStepPtr<T>& getTrueStep() const { return trueStep; }
    const FittingStepPtr<T>& getFalseStep() const { return falseStep; }
    const Condition& getCondition() const { return condition; }

protected:
    // std::bad_function_call for an empty condition. The statistics become a copy of the chosen
    // step's after it ran.
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    FittingStepPtr<T> trueStep;
    FittingStepPtr<T> falseStep;
    Condition condition;
    StepStatistics statistics;
};

template <typename T>
class PrintRMSEStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    explicit PrintRMSEStep(std::string text) : text(std::move(text)) {}

    StepStatistics& getStatistics() override { return statistics; }

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    StepStatistics statistics;
    std::string text;  // printed before the value
};

// Deep-copies every image and the iteration into a record that the step's builder also holds.
template <typename T>
class StoreFittingDataStep : public FittingStep<T> {
public:
    using typename FittingStep<T>::FittingData;
    using typename FittingStep<T>::InputData;

    explicit StoreFittingDataStep(boost::shared_ptr<FittingData> target) : target(std::move(target)) {}

    StepStatistics& getStatistics() override { return statistics; }

protected:
    void execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) override;

    boost::shared_ptr<FittingData> target;
    StepStatistics statistics;
};

extern template class MultiStep<float>;
extern template class IteratingStep<float>;
extern template class ErrorConvergenceLoopBreaker<float>;
extern template class ConditionalSwitchStep<float>;
extern template class PrintRMSEStep<float>;
extern template class StoreFittingDataStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
