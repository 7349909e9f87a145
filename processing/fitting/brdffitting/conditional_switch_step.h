// Two small single-BRDF steps that let step builders put a decision or an ad-hoc computation
// into a fitter's step list without a step class of their own: a switch that runs one of two
// steps chosen by a predicate on the current samples and fit record, and a step whose body is a
// stored callable. Both only supply the step body; FittingStep::exec does the rest.
#pragma once

#include <functional>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::fitting::brdffitting {

class ConditionalSwitchStep : public FittingStep {
public:
    using Condition = std::function<bool(const BrdfInputSamples&, const data::FittingData&)>;
    using SwitchCallback = std::function<void(bool)>;

    // Either step may be empty (nothing runs on that side); onSwitch is optional.
    ConditionalSwitchStep(Condition condition, FittingStepPtr trueStep, FittingStepPtr falseStep,
                          SwitchCallback onSwitch);

protected:
    // The chosen step's time, error, iteration and execution counts and named values become this
    // step's; then onSwitch hears the decision. std::bad_function_call for an empty condition;
    // an exception of the chosen step skips both.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    FittingStepPtr trueStep;
    FittingStepPtr falseStep;
    Condition condition;
    SwitchCallback onSwitch;
};

class LambdaBasedFittingStep : public FittingStep {
public:
    using Body = std::function<void(const BrdfInputSamples&, data::FittingData&)>;

    explicit LambdaBasedFittingStep(Body body);

protected:
    // std::bad_function_call for an empty body.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    Body body;
};

}  // namespace KORVELT::fitting::brdffitting
