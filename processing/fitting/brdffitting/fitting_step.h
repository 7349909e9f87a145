// The step framework of a single-BRDF fit: a chain of steps that work one after the other on
// one fit record. Every step gets the same outer behaviour from FittingStep (optional weights
// of its own, wall-clock timing, error and iteration count, named values for the fitter's
// statistics); MultiStep runs children once, IteratingStep repeats them until a pass limit or
// until a child that can break the loop asks for it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdf_sample_weight.h"
#include "processing/fitting/brdffitting/fitting_data.h"

namespace KORVELT::fitting::brdffitting {

// The per-thread sample buffer of a fit; steps only pass it on.
template <typename T>
class BrdfInputParameters;

struct ValueAccumulator {
    double sum = 0.0;
    std::uint64_t count = 0;
};

class FittingStep {
public:
    FittingStep();
    virtual ~FittingStep();

    // The only entry that callers and composites use to run a step.
    virtual float exec(const BrdfInputSamples& samples, data::FittingData& data);
    virtual void setSampleBuffer(BrdfInputParameters<float>* buffer);
    virtual bool needsSampleBuffer() const;
    virtual void setIntegerOption(int option);

    double getElapsedTime() const { return elapsedTime; }
    float getError() const { return error; }
    int getIterations() const { return iterations; }
    unsigned getExecCount() const { return execCount; }
    // Looked up by any text without building a string; a name is copied once, when it is new.
    using NamedValues = std::map<std::string, ValueAccumulator, std::less<>>;
    const NamedValues& getValues() const { return values; }
    void addValue(std::string_view name, double x);

    // Weights of this step only; a step that has any works on its own re-weighted copy.
    BrdfSampleWeightingScheme& getWeightingScheme() { return weightingScheme; }
    BrdfInputParameters<float>* getSampleBuffer() const { return sampleBuffer; }
    int getIntegerOption() const { return integerOption; }

protected:
    virtual void execInternal(const BrdfInputSamples& samples, data::FittingData& data) = 0;

    double elapsedTime = 0.0;
    float error = 0.0f;
    std::int32_t iterations = 0;
    std::uint32_t execCount = 0;
    NamedValues values;
    BrdfSampleWeightingScheme weightingScheme;
    BrdfInputSamples samples;
    bool usesSampleBuffer = false;
    BrdfInputParameters<float>* sampleBuffer = nullptr;
    std::int32_t integerOption = 1;
};

using FittingStepPtr = boost::shared_ptr<FittingStep>;

class MultiStep : public FittingStep {
public:
    void addStep(const FittingStepPtr& step);
    const std::vector<FittingStepPtr>& getChildren() const { return children; }

    // Reaches every child; the composite itself keeps no buffer.
    void setSampleBuffer(BrdfInputParameters<float>* buffer) override;
    bool needsSampleBuffer() const override;
    void setIntegerOption(int option) override;

protected:
    // The composite's error is the last positive child error.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    std::vector<FittingStepPtr> children;
};

class IteratingStep : public MultiStep {
public:
    // Steps that can end the loop; never asked in the first pass.
    class ConditionalIterationBreak {
    public:
        virtual bool shouldBreak() = 0;

    protected:
        ~ConditionalIterationBreak() = default;
    };

    explicit IteratingStep(std::uint32_t maxIterations);

    std::uint32_t getMaxIterations() const { return maxIterations; }

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    std::uint32_t maxIterations;
};

}  // namespace KORVELT::fitting::brdffitting
