// Two steps that turn the achromatic amounts of a fit record (diffuse, specular, sheen) into
// per-channel colours: one rescales the colours so that their weighted channel integral equals
// the amount, the other copies the amount into every channel.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/fitting/brdffitting/fitting_step.h"

namespace KORVELT::fitting::brdffitting {

class AdjustColorByIntegralStep : public FittingStep {
public:
    // One integration weight per colour channel.
    explicit AdjustColorByIntegralStep(std::vector<double> channelWeights);

    const std::vector<double>& getChannelWeights() const { return channelWeights; }

protected:
    // A colour whose integral is not above 1e-6 becomes the amount in every channel. The colour
    // arrays must hold the sample set's channel count. Reports no error.
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    std::vector<double> channelWeights;
};

class IntegralCopyStep : public FittingStep {
public:
    // 0 or less: the sample set's channel count.
    explicit IntegralCopyStep(std::int32_t channelCount = 0);

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    std::int32_t channelCount;
};

}  // namespace KORVELT::fitting::brdffitting
