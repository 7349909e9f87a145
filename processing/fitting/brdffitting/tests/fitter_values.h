// The values the fitters start from or sample, which no drawn value of a recovery check comes
// within 1 % of: a draw recovered by a fit that never left its start proves nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdffitting/fresnel_fitting_step.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/tests/determined_parameters.h"

namespace KORVELT::fitting::brdffitting::test {

// The F0 sampling's grid and metal candidates, the Fresnel step's grid, the driver's start 0.1 and
// the model's own start; the roughness sampling's lobes, the
// driver's start lobe 0.1 and the model's default; the start amounts 0.1; the rotation
// sampling's angles.
struct FitterValues {
    std::vector<double> f0, lobe, amount, rotation;
};

inline FitterValues fitterValuesOf(const brdf::LambertBasedBrdfModel<float>& model) {
    FitterValues v;
    for (const float f : fresnelSamplingGrid()) v.f0.push_back(f);
    for (const float f : metalFresnelCandidates()) v.f0.push_back(f);
    for (const float f : fresnelGridCandidates()) v.f0.push_back(f);
    v.f0.push_back(0.1);
    if (model.hasFresnel() && model.getNumFresnelParameters() > 0) {
        std::vector<float> f(static_cast<std::size_t>(model.getNumFresnelParameters()));
        model.getInitialFresnel(f.data(), 0);
        v.f0.push_back(f[0]);
    }
    const LinearCoefficientsFittingStep step(&model, {});
    for (const int index : {0, 1}) {
        const float lo = model.getGlossLowerBound(index), hi = model.getGlossUpperBound(index);
        for (const float l : step.makeLobeCandidates(0.75f * lo + 0.25f * hi, 0.00999999f * lo + 0.99f * hi, 8))
            v.lobe.push_back(l);
    }
    v.lobe.push_back(0.1);
    std::vector<float> lobe(static_cast<std::size_t>(std::max(model.getNumSpecularLobeParameters(), 1)));
    model.initDefaultSpecularLobeParameters(lobe.data());
    v.lobe.insert(v.lobe.end(), lobe.begin(), lobe.end());
    v.amount = {0.1};
    for (int k = 0; k <= 8; ++k) v.rotation.push_back(k * std::numbers::pi / 8.0);
    return v;
}

// A drawn value moved by steps of 2.5 % (up, or down where up leaves the range) until it lies 1 %
// from every fitter value.
inline double awayValue(double value, const std::vector<double>& fitterValues, double high) {
    for (int k = 0; k < 40 && !awayFrom(value, fitterValues); ++k)
        value = value * 1.025 <= high ? value * 1.025 : value / 1.025;
    return value;
}

}  // namespace KORVELT::fitting::brdffitting::test
