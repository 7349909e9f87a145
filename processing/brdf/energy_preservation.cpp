// Energy preservation of the GGX models: the diffuse factor of the energy the specular layer
// does not reflect, and the multiple-scattering lobe.
#include <algorithm>
#include <cmath>

#include "processing/brdf/albedo_tables.h"
#include "processing/brdf/detail/energy_fits.h"
#include "processing/brdf/detail/model_helpers.h"
#include "processing/brdf/microfacet_terms.h"

namespace KORVELT::brdf {

namespace {

using detail::pow5;

constexpr float vanishing = 1e-5f;

// The analytic diffuse factor shared by the Kulla-Conty and the analytic DSPBR variants.
float analyticDiffuseFactor(float alpha, float f0, float cosLight, float cosView) {
    const float d = std::max(0.0f, 1.0f - ((-0.33263f * alpha - 0.072359f) * (1.0f - f0) * f0 + f0));
    if (d < vanishing) return 0.0f;
    const float p = 1.0f - pow5(1.0f - alpha);
    const float average = 0.95238f * f0 + 0.04762f;
    auto loss = [&](float mu) {
        const float e = (f0 + (1.0f - f0) * pow5(1.0f - mu)) * (1.0f - p) + average * p;
        return std::max(0.0f, 1.0f - e);
    };
    return loss(cosLight) * loss(cosView) / d;
}

// The multiple-scattering lobe from the average deficit g and the directional deficits.
template <class Loss>
float multipleScatteringLobe(float g, Loss loss, float f0, float cosLight, float cosView, float weight) {
    if (g < vanishing) return 0.0f;
    const float q = loss(cosView) * loss(cosLight);
    const float f = q < vanishing ? 0.0f : q / g * invPi;
    const float average = std::min(1.0f, (0.952381f * f0 + 0.047619f) * weight);
    const float denominator = 1.0f - average * g;
    const float factor = denominator < vanishing ? 0.0f : average * average * (1.0f - g) / denominator;
    return f * factor * cosLight;
}

}  // namespace

namespace energy_fits {

float dassaultAverageDeficit(float a) {
    const float e = 1.0f + a * (-0.113f + a * (-1.8695f + a * (2.2268f - 0.83397f * a)));
    return 1.0f - std::min(1.0f, e);
}

float dassaultLoss(float a, float mu) {
    const float k = ((0.73343f * a - 2.6175f) * a + 2.772f) * a - 0.20277f;
    const float p = (((4.51786f * mu - 13.70343f) * mu + 15.8884f) * mu - 9.11369f) * mu + 3.09507f;
    return std::clamp(1.4594f * a * mu * k * p, 0.0f, 1.0f);
}

float kullaContyAverageDeficit(float a) {
    const float n = 0.592665f * std::pow(a, 1.5f);
    const float d = 1.0f - 1.47034f * std::sqrt(a) + 1.47196f * a;
    if (n > vanishing && d < 1e-7f) return 1.0f;
    return std::max(0.0f, n / d);
}

}  // namespace energy_fits

using energy_fits::dassaultAverageDeficit;
using energy_fits::dassaultLoss;
using energy_fits::kullaContyAverageDeficit;

template <>
float EnergyPreservationGGXKullaConty<float, 1>::diffuseFactor(float alpha, float f0, float cosLight,
                                                               float cosView) {
    return analyticDiffuseFactor(alpha, f0, cosLight, cosView);
}

template <>
float EnergyPreservationGGXKullaConty<float, 1>::multipleScattering(float alpha, float f0, float cosLight,
                                                                    float cosView, float weight) {
    return multipleScatteringLobe(
        kullaContyAverageDeficit(alpha), [&](float mu) { return ggxAlbedoComplement(mu, alpha); }, f0, cosLight,
        cosView, weight);
}

template <>
float EnergyPreservationDSPBR<float, 1, 0>::diffuseFactor(float alpha, float f0, float cosLight, float cosView) {
    return analyticDiffuseFactor(alpha, f0, cosLight, cosView);
}

template <>
float EnergyPreservationDSPBR<float, 1, 0>::multipleScattering(float alpha, float f0, float cosLight,
                                                               float cosView, float weight) {
    return multipleScatteringLobe(
        dassaultAverageDeficit(alpha), [&](float mu) { return dassaultLoss(alpha, mu); }, f0, cosLight, cosView,
        weight);
}

template <>
float EnergyPreservationDSPBR<float, 1, 1>::diffuseFactor(float alpha, float f0, float cosLight, float cosView) {
    const float r = std::sqrt(alpha);
    const float d = std::max(0.0f, 1.0f - lookupDspbrAverageAlbedo(f0, r));
    if (d < vanishing) return 0.0f;
    return std::max(0.0f, 1.0f - lookupDspbrAlbedo(f0, r, cosLight)) *
           std::max(0.0f, 1.0f - lookupDspbrAlbedo(f0, r, cosView)) / d;
}

template <>
float EnergyPreservationDSPBR<float, 1, 1>::multipleScattering(float alpha, float f0, float cosLight,
                                                               float cosView, float weight) {
    const float r = std::sqrt(alpha);
    const float g = 1.0f - std::min(1.0f, lookupGgxAverageAlbedo(r));
    return multipleScatteringLobe(
        g, [&](float mu) { return std::clamp(1.0f - lookupGgxAlbedo(r, mu), 0.0f, 1.0f); }, f0, cosLight, cosView,
        weight);
}

}  // namespace KORVELT::brdf
