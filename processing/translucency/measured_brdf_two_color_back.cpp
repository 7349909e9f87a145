/*
 * Lets the position of a hit choose between two reflection models and passes sampling and
 * evaluation on to the chosen one. Both models are converted when they are set, so the setters
 * belong before any rendering. Directions arrive as light travels, towards the surface, and are
 * flipped before a model sees them.
 */
#include "processing/translucency/measured_brdf_two_color_back.h"

#include "processing/translucency/detail/vector3.h"

namespace KORVELT::translucency {

MeasuredBRDFTwoColorBack::MeasuredBRDFTwoColorBack(const SpectralConfig& config_)
    : IdealPlanarBacking(config_.channelCount, 0.0), config(config_) {}

void MeasuredBRDFTwoColorBack::setBrdfNegative(const SpectralCookTorranceModel::Model& model) {
    modelN = SpectralCookTorranceModel::fromModel(model, config);
}

void MeasuredBRDFTwoColorBack::setBrdfPositive(const SpectralCookTorranceModel::Model& model) {
    modelP = SpectralCookTorranceModel::fromModel(model, config);
}

ScatterSample MeasuredBRDFTwoColorBack::sampleScattering(const SurfaceHit& hit, const Vector3d& incoming, float,
                                                         PathSampleGenerator& sampler) const {
    // A ray travelling along the normal comes from the back: with normal (0, 0, 1), (0, 0, -1) is
    // a front hit and reaches the model as (0, 0, 1).
    if (detail::dot3(hit.normal, incoming) > 0.0) return fromBehind();
    return modelAt(hit).sample(hit, {-incoming[0], -incoming[1], -incoming[2]}, sampler);
}

RenderSpectrumT<float> MeasuredBRDFTwoColorBack::evaluate(const SurfaceHit& hit, const Vector3d& lightDirection, float,
                                                          const Vector3d& viewDirection, double* pdfOut) const {
    // The density with which sampling would have drawn the light's direction: that of the
    // view direction would weight the light samples against the wrong decision.
    if (pdfOut != nullptr) *pdfOut = cosinePdf(hit, {-lightDirection[0], -lightDirection[1], -lightDirection[2]});
    return modelAt(hit).evaluate(hit.normal, {-lightDirection[0], -lightDirection[1], -lightDirection[2]},
                                 viewDirection);
}

// Uses the same density as evaluate, so the weights of both agree, but takes the direction
// unflipped: it must already point away from the surface.
double MeasuredBRDFTwoColorBack::pdf(const SurfaceHit& hit, const Vector3d&, const Vector3d& direction) const {
    return cosinePdf(hit, direction);
}

}  // namespace KORVELT::translucency
