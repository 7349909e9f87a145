// Colours from the achromatic amounts of a fit record.
#include "processing/fitting/brdffitting/integral_steps.h"

#include <utility>

namespace KORVELT::fitting::brdffitting {

namespace {

void adjustToIntegral(float* color, float amount, const std::vector<double>& weights, std::uint64_t channels) {
    float integral = 0.0f;
    for (std::uint64_t i = 0; i < channels; ++i) {
        integral += static_cast<float>(weights[i]) * color[i];
    }
    if (integral > 1e-6f) {
        const float scale = amount / integral;
        for (std::uint64_t i = 0; i < channels; ++i) color[i] *= scale;
    } else {
        for (std::uint64_t i = 0; i < channels; ++i) color[i] = amount;
    }
}

}  // namespace

AdjustColorByIntegralStep::AdjustColorByIntegralStep(std::vector<double> channelWeights)
    : channelWeights(std::move(channelWeights)) {}

void AdjustColorByIntegralStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::uint64_t c = samples.getNumChannels();
    if (c < 2) {
        data.diffuseColor[0] = data.diffuseAmount;
        data.specularColor[0] = data.specularAmount;
        if (data.sheenColor != nullptr) data.sheenColor[0] = data.sheenAmount;
        return;
    }
    adjustToIntegral(data.diffuseColor, data.diffuseAmount, channelWeights, c);
    adjustToIntegral(data.specularColor, data.specularAmount, channelWeights, c);
    if (data.sheenColor != nullptr) adjustToIntegral(data.sheenColor, data.sheenAmount, channelWeights, c);
}

IntegralCopyStep::IntegralCopyStep(std::int32_t channelCount) : channelCount(channelCount) {}

void IntegralCopyStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::uint64_t n = channelCount > 0 ? static_cast<std::uint64_t>(channelCount) : samples.getNumChannels();
    for (std::uint64_t i = 0; i < n; ++i) {
        data.diffuseColor[i] = data.diffuseAmount;
        data.specularColor[i] = data.specularAmount;
        if (data.sheenColor != nullptr) data.sheenColor[i] = data.sheenAmount;
    }
}

}  // namespace KORVELT::fitting::brdffitting
