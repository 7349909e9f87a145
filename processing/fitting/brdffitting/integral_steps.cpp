// Colours from the achromatic amounts of a fit record.
#include "processing/fitting/brdffitting/integral_steps.h"

#include <algorithm>

#include <Eigen/Core>

namespace KORVELT::fitting::brdffitting {

namespace {

// weights: the first row, `count` values.
void adjustToIntegral(float* color, float amount, const double* weights, std::uint64_t count, std::uint64_t channels) {
    // Channels past the weights add nothing here but are still scaled below.
    float integral = 0.0f;
    for (std::uint64_t i = 0; i < channels && i < count; ++i) {
        integral += static_cast<float>(weights[i]) * color[i];
    }
    // Scaling keeps the ratios between channels: weights 0.25, 0.5, 0.25 and colour 0.2, 0.4, 0.2
    // integrate to 0.3, so an amount of 0.6 doubles each channel. A tiny, negative or NaN integral
    // fails the test, which keeps the division from blowing up.
    if (integral > 1e-6f) {
        const float scale = amount / integral;
        for (std::uint64_t i = 0; i < channels; ++i) color[i] *= scale;
    } else {
        // This grey integrates back to the amount only where the weights used sum to 1.
        for (std::uint64_t i = 0; i < channels; ++i) color[i] = amount;
    }
}

}  // namespace

AdjustColorByIntegralStep::AdjustColorByIntegralStep(const std::vector<double>& channelWeights)
    : luminanceRow(channelWeights), rows(1), columns(static_cast<std::int64_t>(channelWeights.size())) {}

AdjustColorByIntegralStep::AdjustColorByIntegralStep(const LuminanceMatrix& matrix)
    : luminanceRow(static_cast<std::size_t>(matrix.size())), rows(matrix.rows()), columns(matrix.cols()) {
    // The matrix is row-major, so a flat copy puts the first row in the first `columns` entries,
    // where the weights are read.
    if (matrix.size() > 0) std::copy(matrix.data(), matrix.data() + matrix.size(), luminanceRow.begin());
}

std::vector<double> AdjustColorByIntegralStep::getChannelWeights() const {
    // A matrix without rows can still have columns, and begin() + columns would then run past an
    // empty vector.
    if (rows < 1) return {};
    return std::vector<double>(luminanceRow.begin(), luminanceRow.begin() + columns);
}

void AdjustColorByIntegralStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    const std::uint64_t c = samples.getNumChannels();
    const double* w = luminanceRow.data();
    // Without rows the count is 0, no weight is read, and each colour becomes its flat amount.
    const auto n = static_cast<std::uint64_t>(rows > 0 ? columns : 0);
    // A single channel takes the amount directly, whatever its weight.
    if (c < 2) {
        data.diffuseColor[0] = data.diffuseAmount;
        data.specularColor[0] = data.specularAmount;
        if (data.sheenColor != nullptr) data.sheenColor[0] = data.sheenAmount;
        return;
    }
    adjustToIntegral(data.diffuseColor, data.diffuseAmount, w, n, c);
    adjustToIntegral(data.specularColor, data.specularAmount, w, n, c);
    if (data.sheenColor != nullptr) adjustToIntegral(data.sheenColor, data.sheenAmount, w, n, c);
}

IntegralCopyStep::IntegralCopyStep(std::int32_t channelCount) : channelCount(channelCount) {}

void IntegralCopyStep::execInternal(const BrdfInputSamples& samples, data::FittingData& data) {
    // A positive count overrides the sample set's, so the colour arrays must hold that many
    // values.
    const std::uint64_t n = channelCount > 0 ? static_cast<std::uint64_t>(channelCount) : samples.getNumChannels();
    for (std::uint64_t i = 0; i < n; ++i) {
        data.diffuseColor[i] = data.diffuseAmount;
        data.specularColor[i] = data.specularAmount;
        if (data.sheenColor != nullptr) data.sheenColor[i] = data.sheenAmount;
    }
}

}  // namespace KORVELT::fitting::brdffitting
