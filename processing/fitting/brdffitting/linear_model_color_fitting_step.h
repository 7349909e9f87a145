// Colours of a BRDF whose luminance fit is already known. Each colour sample's chromaticity
// (its channel values over their sum) is modelled as a mix of a diffuse and a specular
// chromaticity in proportion to the model's diffuse and specular terms; both are found by a
// random-subset weighted least-squares fit and then scaled to the integral coefficients.
#pragma once

#include <cstdint>
#include <vector>

#include "processing/fitting/brdffitting/linear_color_fitting_step.h"

namespace KORVELT::fitting::brdffitting {

class LinearModelColorFittingStep : public LinearColorFittingStep {
public:
    struct ChromaticitySample {
        float diffuseShare;
        float specularShare;
        const float* chromaticity;  // n values
        float weight;
    };
    struct ChromaticitySolution {
        std::vector<float> diffuse;
        std::vector<float> specular;
    };

    LinearModelColorFittingStep(const Model* model, const LuminanceRow& luminance);

    // Weighted mean residual of the fit.
    float fitChromaticities(const std::vector<ChromaticitySample>& list, std::uint64_t n,
                            ChromaticitySolution& solution) const;
    static float chromaticityResidual(const ChromaticitySample& sample, const ChromaticitySolution& solution);
    // std::runtime_error "Could not find any valid color solution" when no trial has enough inliers.
    void findColorSolution(const std::vector<ChromaticitySample>& list, std::uint64_t n, float* diffuse,
                           float* specular) const;
    // Scales the colour to the target luminance; a colour of luminance 0 becomes the target in
    // every channel.
    void scaleToLuminance(float* color, std::uint64_t n, float target) const;

    // The subset size of m usable samples.
    std::uint64_t subsetSize(std::uint64_t m) const;
    // The random source's seed from the first chromaticity value: x 10000 truncated, saturated
    // to 32 bits, NaN 0.
    static std::uint32_t seedFrom(float chromaticity);

protected:
    void execInternal(const BrdfInputSamples& samples, data::FittingData& data) override;

    float minSampleWeight = 0.001f;
    float minValueSum = 0.0001f;
    double subsetFraction = static_cast<double>(0.666f);
    float inlierThreshold = 0.1f;
    std::int32_t trials = 50;
};

}  // namespace KORVELT::fitting::brdffitting
