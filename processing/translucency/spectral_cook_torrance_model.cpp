/*
 * Evaluates, samples and integrates a reflection made of a diffuse part and one specular lobe,
 * channel by channel. The specular factor is a single number shared by all channels; colour enters
 * through the two spectra. evaluate and sample both take it from specularValue, and albedo sums
 * evaluate over the hemisphere. The channel count comes from the diffuse spectrum, so the specular
 * one must hold the same channels.
 */
#include "processing/translucency/spectral_cook_torrance_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "processing/translucency/backing.h"
#include "processing/translucency/detail/vector3.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectrum_conversions.h"

namespace KORVELT::translucency {

using detail::dot3;

SpectralCookTorranceModel& SpectralCookTorranceModel::operator=(const SpectralCookTorranceModel& other) {
    diffuse = other.diffuse;
    specular = other.specular;
    lobe = other.lobe;
    fresnel = other.fresnel;
    return *this;
}

// Converting both spectra with the same configuration puts them on the same channels, as the loops
// over diffuse's count need.
SpectralCookTorranceModel SpectralCookTorranceModel::fromModel(const Model& model, const SpectralConfig& config) {
    SpectralCookTorranceModel out;
    out.diffuse = fromSpectrum(model.diffuseSpectrum, config);
    out.specular = fromSpectrum(model.specularSpectrum, config);
    out.lobe = model.spread;
    out.fresnel = model.F0;
    return out;
}

double SpectralCookTorranceModel::specularValue(const Vector3d& n, double lobe_, double fresnel_, const Vector3d& l,
                                                const Vector3d& v, double cosL) const {
    if (hasColoredFresnel()) throw std::runtime_error("Colored Fresnel not supported yet!");
    double c = evaluateNormalizedSpecularLobe(n.data(), 0.0, &lobe_, l.data(), v.data(), cosL);
    // The Fresnel factor is taken at the half vector between light and viewer; a value of 1 or
    // more leaves the lobe unscaled.
    if (fresnel_ < 1.0) {
        const Vector3d h = utils::normalized3({l[0] + v[0], l[1] + v[1], l[2] + v[2]});
        c *= evaluateFresnel(std::max(0.0, dot3(h, v)), 1.0, &fresnel_);
    }
    return std::max(0.0, c);
}

RenderSpectrumT<float> SpectralCookTorranceModel::evaluate(const Vector3d& n, const Vector3d& toLight,
                                                           const Vector3d& toViewer) const {
    // Light from below the surface counts as cosine 0, so the diffuse part vanishes there.
    const double cosL = std::max(0.0, dot3(toLight, n));
    // The result includes the cosine: at 60 degrees the diffuse factor is 0.5 / pi = 0.159.
    const double d = cosL / detail::pi;
    const double s = specularValue(n, lobe, fresnel, toLight, toViewer, cosL);
    RenderSpectrumT<float> out;
    out.count = diffuse.checkedCount();
    for (int k = 0; k < out.count; ++k)
        out.values[k] = static_cast<float>(diffuse.values[k] * d + specular.values[k] * s);
    return out;
}

ScatterSample SpectralCookTorranceModel::sample(const SurfaceHit& hit, const Vector3d& toViewer,
                                                PathSampleGenerator& sampler) const {
    double cosL = 0.0;
    // Sets the direction, its probability and cosL, which the specular term below needs.
    ScatterSample out = sampleCosineReflection(hit, sampler, cosL);
    const double s = specularValue(hit.normal, lobe, fresnel, out.direction, toViewer, cosL) / out.probability;
    out.weight.count = diffuse.checkedCount();
    // The weight is the reflected value over the probability. Diffuse has no factor because its
    // cosL / pi cancels against a cosine-distributed probability of cosL / pi; only the specular
    // part is divided explicitly.
    for (int k = 0; k < out.weight.count; ++k)
        out.weight.values[k] = static_cast<float>(diffuse.values[k] + specular.values[k] * s);
    return out;
}

// Sums 90 x 360 directions in one-degree cells, so a call costs 32400 evaluations. `toViewer` must
// be given in the local frame whose normal is +z.
RenderSpectrumT<float> SpectralCookTorranceModel::albedo(const Vector3d& toViewer) const {
    constexpr double degree = detail::pi / 180.0;
    const Vector3d n{0.0, 0.0, 1.0};
    // Summed in double, since thousands of tiny terms would lose digits in float.
    RenderSpectrumT<double> total;
    total.fill(0.0, diffuse.checkedCount());
    for (int b = 0; b < 90; ++b) {
        // Middle of the cell, 0.5 to 89.5 degrees, which avoids the pole and the horizon.
        const double theta = (b + 0.5) * degree;
        // Solid angle of the cell. No cosine here, as evaluate already includes it; a purely
        // diffuse model sums to about its diffuse spectrum.
        const double weight = std::sin(theta) * degree * degree;
        for (int j = 0; j < 360; ++j) {
            const double phi = j * degree;
            const Vector3d d{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
            const RenderSpectrumT<float> value = evaluate(n, d, toViewer);
            for (int k = 0; k < total.count; ++k) total.values[k] += value.values[k] * weight;
        }
    }
    return total.converted<float>();
}

}  // namespace KORVELT::translucency
