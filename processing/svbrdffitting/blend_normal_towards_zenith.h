// The normal blending of the SVBRDF normal initialisation: a photometric-stereo normal is only
// trusted on matte points, so the glossier the measured highlight looks, the further the normal
// is pulled towards the zenith (at most half-way, from a quarter of the gloss threshold on).
#pragma once

#include <algorithm>
#include <cmath>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/fitting_data.h"

namespace KORVELT::fitting::svbrdffitting {

inline void blendNormalTowardsZenith(const brdffitting::BrdfInputSamples& samples,
                                     brdffitting::data::FittingData& data,
                                     const brdf::LambertBasedBrdfModel<float>* model, float glossThreshold) {
    const float width = samples.estimateLobeWidthRange(false, 0.5f).first;
    const float gloss = model->glossFromLobeParameter(model->lobeParameterFromWidth(width), 0);
    const float b = 0.5f * std::min(1.0f, 4.0f * gloss / glossThreshold);
    float n[3];
    for (int i = 0; i < 3; ++i) {
        n[i] = (1.0f - b) * data.normal[i] + (i == 2 ? b : 0.0f);
    }
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) {
        data.normal[i] = length != 0.0f ? n[i] / length : n[i];
    }
}

}  // namespace KORVELT::fitting::svbrdffitting
