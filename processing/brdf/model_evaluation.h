// The pieces of the full evaluator that the fitting code computes the same way: the one
// single-precision 1/pi of the model family, the Fresnel factor applied to colour values and
// the energy compensation of a colour. They live here, inline, so that the evaluator and the
// fitting cost functions share one definition without the model library linking the fitters.
#pragma once

#include <algorithm>
#include <cstdint>

#include "processing/brdf/lambert_based_brdf_model.h"

namespace KORVELT::brdf {

// Every diffuse term of the model family uses this rounding of 1/pi.
inline constexpr float invPi = 0.31830987f;

namespace detail {

// The forms below with the model's flags already queried, for the evaluator's batch loops.
template <class T>
inline void applyFresnelToColor(const LambertBasedBrdfModel<T>& model, bool fresnel, bool colored, T* out,
                                std::uint64_t n, T cosine, const T* color, const T* fresnelData) {
    if (!fresnel) {
        if (out != color) std::copy(color, color + n, out);
    } else if (colored) {
        for (std::uint64_t k = 0; k < n; ++k) out[k] = model.evaluateFresnel(cosine, color[k], fresnelData);
    } else {
        const T f = model.evaluateFresnel(cosine, T(1), fresnelData);
        for (std::uint64_t k = 0; k < n; ++k) out[k] = f * color[k];
    }
}

template <class T>
inline T evaluateEnergyCompensationForColor(const LambertBasedBrdfModel<T>& model, bool colored, T cosLight,
                                            T cosView, const T* color, std::uint64_t n, const T* lobe,
                                            const T* scale) {
    if (!colored) return model.evaluateEnergyCompensation(cosLight, cosView, lobe, scale);
    // Without colour values the scale is never read.
    const T f0 = n > 0 ? scale[0] * *std::max_element(color, color + n) : T(0);
    return model.evaluateEnergyCompensation(cosLight, cosView, lobe, &f0);
}

}  // namespace detail

// out[k] for the n colour values: unchanged without Fresnel, the Fresnel factor of each value
// for coloured Fresnel, otherwise one factor (of F0 1) times each value. out may be color.
template <class T>
inline void applyFresnelToColor(const LambertBasedBrdfModel<T>& model, T* out, std::uint64_t n, T cosine,
                                const T* color, const T* fresnelData) {
    const bool fresnel = model.hasFresnel();
    detail::applyFresnelToColor(model, fresnel, fresnel && model.hasColoredFresnel(), out, n, cosine, color,
                                fresnelData);
}

// The model's energy compensation; with coloured Fresnel its scale is scale[0] times the
// largest colour value (0 for no values).
template <class T>
inline T evaluateEnergyCompensationForColor(const LambertBasedBrdfModel<T>& model, T cosLight, T cosView,
                                            const T* color, std::uint64_t n, const T* lobe, const T* scale) {
    return detail::evaluateEnergyCompensationForColor(model, model.hasColoredFresnel(), cosLight, cosView, color, n,
                                                      lobe, scale);
}

}  // namespace KORVELT::brdf
