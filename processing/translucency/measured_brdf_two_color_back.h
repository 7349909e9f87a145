// A backing of two measured halves, black and white, each described by a Cook-Torrance BRDF:
// the half where v < 0 reflects by model N, the rest by model P. The set-up converts the
// measured models into the simulation's channels once, when it hands them over.
#pragma once

#include "processing/translucency/backing.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/spectral_cook_torrance_model.h"

namespace KORVELT::translucency {

class MeasuredBRDFTwoColorBack : public IdealPlanarBacking {
public:
    // The plane z = 0 with the configuration's channels; more than 36 are refused before
    // anything is converted.
    explicit MeasuredBRDFTwoColorBack(const SpectralConfig& config_);

    void setBrdfNegative(const SpectralCookTorranceModel::Model& model);
    void setBrdfPositive(const SpectralCookTorranceModel::Model& model);

    int getSampleDimension() const override { return 2; }
    ScatterSample sampleScattering(const SurfaceHit& hit, const Vector3d& incoming, float ior,
                                   PathSampleGenerator& sampler) const override;
    bool isSpecular() const override { return false; }
    // The pdf out is the cosine density of the direction towards the light, as sampling would
    // draw it.
    RenderSpectrumT<float> evaluate(const SurfaceHit& hit, const Vector3d& lightDirection, float ior,
                                    const Vector3d& viewDirection, double* pdfOut) const override;
    double pdf(const SurfaceHit& hit, const Vector3d& ignored, const Vector3d& direction) const override;

    const SpectralCookTorranceModel& modelAt(const SurfaceHit& hit) const { return hit.v < 0.0 ? modelN : modelP; }

    SpectralCookTorranceModel modelN;
    SpectralCookTorranceModel modelP;
    SpectralConfig config;
};

}  // namespace KORVELT::translucency
