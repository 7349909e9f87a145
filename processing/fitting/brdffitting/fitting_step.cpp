// Outer behaviour of every fitting step and the two composites.
#include "processing/fitting/brdffitting/fitting_step.h"

#include "processing/utils/timer.h"

namespace KORVELT::fitting::brdffitting {

FittingStep::FittingStep() : samples(0.0f, 0.0f, -1.0f) {}

FittingStep::~FittingStep() = default;

// Error and iteration count start at zero on each run, while execCount and the named values keep
// growing. With weights of its own the step sees a re-weighted copy, otherwise the caller's
// samples directly.
float FittingStep::exec(const BrdfInputSamples& input, data::FittingData& data) {
    KORVELT::utils::Timer timer;
    timer.start();
    ++execCount;
    error = 0.0f;
    iterations = 0;
    const BrdfInputSamples* used = &input;
    if (!weightingScheme.isEmpty()) {
        samples = input;
        BrdfSampleWeightingScheme combined;
        // The weights the input already carries go in first and this step's are added, so the
        // inner step sees both sets.
        combined.setWeights(input.getAdditionalScheme().getWeights());
        combined.addWeights(weightingScheme);
        combined.setModelData(&data);
        samples.setAdditionalWeights(combined);
        used = &samples;
    }
    execInternal(*used, data);
    // A step that reports no positive error leaves the record's error from an earlier step in
    // place.
    if (error > 0.0f) {
        data.error = error;
    }
    elapsedTime = timer.getTotalSeconds();
    return error;
}

void FittingStep::setSampleBuffer(BrdfInputParameters<float>* buffer) { sampleBuffer = buffer; }

bool FittingStep::needsSampleBuffer() const { return usesSampleBuffer; }

void FittingStep::setIntegerOption(int option) { integerOption = option; }

// Values 2 and 4 under one name give sum 6 and count 2, enough to derive the mean of 3. Running
// the step again does not clear them.
void FittingStep::addValue(std::string_view name, double x) {
    auto found = values.find(name);
    if (found == values.end()) found = values.emplace(std::string(name), ValueAccumulator{}).first;
    ValueAccumulator& accumulator = found->second;
    accumulator.sum += x;
    accumulator.count += 1;
}

// An option or buffer set earlier is not handed to a child added later, so add children before
// calling those setters.
void MultiStep::addStep(const FittingStepPtr& step) { children.push_back(step); }

void MultiStep::setSampleBuffer(BrdfInputParameters<float>* buffer) {
    for (const FittingStepPtr& child : children) {
        child->setSampleBuffer(buffer);
    }
}

bool MultiStep::needsSampleBuffer() const {
    for (const FittingStepPtr& child : children) {
        if (child->needsSampleBuffer()) {
            return true;
        }
    }
    return false;
}

void MultiStep::setIntegerOption(int option) {
    integerOption = option;
    for (const FittingStepPtr& child : children) {
        child->setIntegerOption(option);
    }
}

// Children run in the order they were added, each on the record as the previous one left it. Child
// errors 0.02, 0 and 0.01 give 0.01, not a sum.
void MultiStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    for (const FittingStepPtr& child : children) {
        const float x = child->exec(samples, data);
        if (x > 0.0f) {
            error = x;
        }
    }
}

IteratingStep::IteratingStep(std::uint32_t maxIterations) : maxIterations(maxIterations) {}

void IteratingStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    bool stop = false;
    for (std::uint32_t pass = 0;; ++pass) {
        iterations = static_cast<std::int32_t>(pass);
        // The limit is tested after iterations is set, so it ends as the number of passes begun:
        // with a limit of 3, passes 0 to 2 run and iterations is 3. A limit of 0 runs no child.
        if (pass >= maxIterations || stop) {
            return;
        }
        data.iterationIndex = static_cast<std::int32_t>(pass);
        for (const FittingStepPtr& child : children) {
            const float x = child->exec(samples, data);
            if (x > 0.0f) {
                error = x;
            }
            if (pass > 0) {
                // The break interface is unrelated to FittingStep, so a child takes part by
                // deriving from both. It is asked right after its own run, and a yes also skips
                // the children behind it.
                auto* breaker = dynamic_cast<ConditionalIterationBreak*>(child.get());
                if (breaker != nullptr && breaker->shouldBreak()) {
                    stop = true;
                    break;
                }
            }
        }
    }
}

}  // namespace KORVELT::fitting::brdffitting
