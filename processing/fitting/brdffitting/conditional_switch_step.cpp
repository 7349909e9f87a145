/*
 * Lets a fitting sequence branch or run a plain callable as a step. The switch evaluates its
 * condition on the samples and the record, runs the chosen step on them and takes over its
 * results, so callers read them as the switch's own. A null branch does nothing.
 */
#include "processing/fitting/brdffitting/conditional_switch_step.h"

#include <utility>

namespace KORVELT::fitting::brdffitting {

ConditionalSwitchStep::ConditionalSwitchStep(Condition condition, FittingStepPtr trueStep, FittingStepPtr falseStep,
                                             SwitchCallback onSwitch)
    : trueStep(std::move(trueStep)),
      falseStep(std::move(falseStep)),
      condition(std::move(condition)),
      onSwitch(std::move(onSwitch)) {}

void ConditionalSwitchStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const bool taken = condition(samples, data);  // std::bad_function_call when empty
    const FittingStepPtr& chosen = taken ? trueStep : falseStep;
    if (chosen) {
        chosen->exec(samples, data);
        elapsedTime = chosen->getElapsedTime();
        error = chosen->getError();
        iterations = chosen->getIterations();
        execCount = chosen->getExecCount();
        // A switch may be its own branch, and the test avoids assigning values to itself.
        if (chosen.get() != this) values = chosen->getValues();
    }
    // Runs last, even for a null branch.
    if (onSwitch) onSwitch(taken);
}

LambdaBasedFittingStep::LambdaBasedFittingStep(Body body) : body(std::move(body)) {}

void LambdaBasedFittingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    body(samples, data);  // std::bad_function_call when empty
}

}  // namespace KORVELT::fitting::brdffitting
