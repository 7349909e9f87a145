// A measured backing's Cook-Torrance BRDF with its colours converted once into the channels of
// the simulation: the double model supplies the lobe and the Fresnel factor, the colours are
// render spectra. Evaluation and sampling run from every render thread and allocate nothing.
#pragma once

#include "processing/brdf/cook_torrance_brdf_model.h"
#include "processing/translucency/material.h"

namespace KORVELT::translucency {

struct SpectralConfig;

class SpectralCookTorranceModel : public brdf::CookTorranceBrdfModelFSchlick<double, 1, 1> {
public:
    using Model = brdf::CookTorranceBrdfModelFSchlick<double, 1, 1>;

    SpectralCookTorranceModel() = default;
    SpectralCookTorranceModel(const SpectralCookTorranceModel&) = default;
    // The colours and the two parameters only; the model part stays as it is.
    SpectralCookTorranceModel& operator=(const SpectralCookTorranceModel& other);

    // The model's diffuse and specular spectra in the configuration's channels, its spread as
    // the lobe and its F0 as the Fresnel parameter; the model part is a fresh one.
    static SpectralCookTorranceModel fromModel(const Model& model, const SpectralConfig& config);

    // The normalised lobe times the Schlick factor of F0 at the half vector (no factor for
    // F0 >= 1), never negative. l points to the light, v to the viewer. A model with a coloured
    // Fresnel term fails with "Colored Fresnel not supported yet!".
    double specularValue(const Vector3d& n, double lobe_, double fresnel_, const Vector3d& l, const Vector3d& v,
                         double cosL) const;
    // The BRDF times the cosine of the light direction, per channel.
    RenderSpectrumT<float> evaluate(const Vector3d& n, const Vector3d& toLight, const Vector3d& toViewer) const;
    // A cosine-distributed reflection about the hit's frame; the specular lobe is not importance
    // sampled, so its share of the weight is value / pdf.
    ScatterSample sample(const SurfaceHit& hit, const Vector3d& toViewer, PathSampleGenerator& sampler) const;
    // Directional-hemispherical reflectance about (0, 0, 1), summed over a grid of 1° cells:
    // 32400 evaluations, for set-up only.
    RenderSpectrumT<float> albedo(const Vector3d& toViewer) const;

    RenderSpectrumT<float> diffuse;
    RenderSpectrumT<float> specular;
    double lobe = 0.0;
    double fresnel = 0.0;
};

}  // namespace KORVELT::translucency
