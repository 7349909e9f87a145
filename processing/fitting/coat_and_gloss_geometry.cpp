/*
 * Turns the way a measurement was taken into numbers a fit can start from. The transmittance
 * overloads reduce a geometry to cosines and apply the same Fresnel term once for the incoming and
 * once for the outgoing light. A gloss reading becomes a lobe through a closed formula, and a spot
 * geometry is averaged by sampling its emitter and pickup directions. The functions keep no state
 * between calls.
 */
#include "processing/fitting/coat_and_gloss_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "libs/measurement/data/sample_kinds.h"
#include "libs/measurement/geometry/annular_geometry.h"
#include "libs/measurement/geometry/bidirectional_geometry.h"
#include "libs/measurement/geometry/gloss_geometry.h"
#include "libs/measurement/geometry/sample_source.h"
#include "libs/measurement/geometry/sphere_geometry.h"
#include "libs/measurement/geometry/spot_geometry.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/utils/logging.h"

namespace KORVELT::fitting {
namespace {

namespace m = ov::measurement;

// n . d formed in double and rounded.
float cosineTo(const utils::Vector3f& n, const ov::MatrixT<double, 3, 1>& d) {
    return static_cast<float>(static_cast<double>(n[0]) * d[0] + static_cast<double>(n[1]) * d[1] +
                              static_cast<double>(n[2]) * d[2]);
}

}  // namespace

// Snell's law gives the refracted cosine ct, from which the parallel and perpendicular amplitudes
// follow; the result is the mean of their squares. For c = 1 and eta = 1.5 both amplitudes are
// -0.2, so the reflectance is 0.04. A negative cosine also falls under the first test, so a
// direction below the surface counts as fully reflected and transmits nothing in the functions
// below.
float dielectricFresnel(float c, float eta) {
    if (c < 0.008f) return 1.0f;
    const float t = 1.0f - (1.0f - c * c) / (eta * eta);
    if (t < 0.0f) return 1.0f;
    const float ct = std::sqrt(t);
    const float rp = (ct - eta * c) / (eta * c + ct);
    const float rs = (c - eta * ct) / (eta * ct + c);
    return 0.5f * (rs * rs + rp * rp);
}

float clearCoatTransmittance(const m::AnnularGeometry& geometry, const utils::Vector3f& normal, float eta) {
    // With the normal along z, one cosine per side holds for the whole ring. Either sign of z
    // passes, and the negated comparison sends a NaN there to the exception too.
    if (!(std::fabs(std::fabs(normal[2]) - 1.0f) < 5e-5f) || !geometry.isRotationalSymmetric())
        throw std::runtime_error("unsupported annular geometry for clear coat transmittance");
    const double toRadians = std::numbers::pi / 180.0;
    const float cl = static_cast<float>(std::cos(geometry.getLightAngle() * toRadians));
    const float cv = static_cast<float>(std::cos(geometry.getViewAngle() * toRadians));
    return (1.0f - dielectricFresnel(cl, eta)) * (1.0f - dielectricFresnel(cv, eta));
}

float clearCoatTransmittance(const m::BidirectionalGeometry& geometry, const utils::Vector3f& normal, float eta) {
    return (1.0f - dielectricFresnel(cosineTo(normal, geometry.getLightDirection()), eta)) *
           (1.0f - dielectricFresnel(cosineTo(normal, geometry.getViewDirection()), eta));
}

float clearCoatTransmittance(const m::SphereGeometry& geometry, const utils::Vector3f& normal, float eta) {
    float weighted = 0.0f;
    float cosines = 0.0f;
    // The angles run from 0 to 89.1 degrees, so grazing incidence at 90 is left out and the sum of
    // cosines stays positive.
    for (int i = 0; i < 100; ++i) {
        const float c = std::cos(static_cast<float>(i) / 100.0f * 1.5707964f);
        weighted += dielectricFresnel(c, eta) * c;
        cosines += c;
    }
    const float incoming = weighted / cosines;
    return (1.0f - incoming) * (1.0f - dielectricFresnel(cosineTo(normal, geometry.getViewDirection()), eta));
}

std::optional<std::pair<float, float>> ggxLobeFromGloss(float gloss) {
    if (!(gloss > 0.0f)) return std::nullopt;
    const float a = std::sqrt(gloss);
    return std::make_pair(std::clamp(1.0f / a / 2.5f - 0.03f, 0.0f, 1.0f), std::max(0.05f - a / 300.0f, 0.0f));
}

std::optional<std::pair<float, float>> ggxLobeFromGlossSample(const m::GlossSample& sample) {
    const m::GlossGeometry& geometry = sample.getGeometry();
    if (!geometry.hasGlossAngle(60))
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
            << L"Gloss sample geometry is " << geometry.getGlossAngleString()
            << L". Gloss to GGX lobe conversion assumes gloss to be recorded for a 60 degree geometry ...";
    return ggxLobeFromGloss(sample.getGlossValue());
}

std::pair<float, float> averageSpecularLobeOverGeometry(const m::SpotGeometry& geometry, const utils::Vector3f& normal,
                                                        const brdf::LambertBasedBrdfModel<float>& model,
                                                        const std::vector<float>& lobe, std::size_t count) {
    const auto emitter = geometry.getEmitter();
    const auto* diffuse = dynamic_cast<const m::geometry::IdealDiffuseIllumination*>(emitter.get().get());
    if (diffuse && diffuse->getHemisphere() != m::geometry::IdealDiffuseIllumination::Orientation::Reflection)
        return {0.0f, 0.0f};
    const auto lights = emitter->getDirectionSamples(count);
    // Diffuse light keeps the factor 1; for other emitters it becomes the weighted mean of cosine
    // over pi, about 0.318 for a single light along the normal.
    float illumination = 1.0f;
    if (!diffuse) {
        float weighted = 0.0f;
        float weights = 0.0f;
        for (const auto& s : lights) {
            const float w = static_cast<float>(s.weight);
            weighted += w * cosineTo(normal, s.direction) * 0.31830987f;
            weights += w;
        }
        illumination = weights != 0.0f ? weighted / weights : 0.0f;
    }
    const auto views = geometry.getPickup()->getDirectionSamples(count);
    // Must come before the loop, whose modulo would divide by zero on an empty list; the
    // illumination factor found so far is kept.
    if (lights.empty() || views.empty()) return {illumination, 0.0f};

    const auto toFloat = [](const ov::MatrixT<double, 3, 1>& d) {
        return utils::Vector3f{static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
    };
    float sum = 0.0f;
    float weights = 0.0f;
    // Every direction of the longer list is used once: with 3 lights and 5 views, pair 3 joins
    // light 0 with view 3.
    const std::size_t pairs = std::max(lights.size(), views.size());
    for (std::size_t j = 0; j < pairs; ++j) {
        const auto& light = lights[j % lights.size()];
        const auto& view = views[j % views.size()];
        const utils::Vector3f l = toFloat(light.direction);
        const utils::Vector3f v = toFloat(view.direction);
        const float cosLight = l[0] * normal[0] + l[1] * normal[1] + l[2] * normal[2];
        const float value =
            model.evaluateNormalizedSpecularLobe(normal.data(), 0.0f, lobe.data(), l.data(), v.data(), cosLight);
        const float weight = static_cast<float>(light.weight * view.weight);
        sum += value * weight;
        weights += weight;
    }
    return {illumination, weights != 0.0f ? sum / weights : 0.0f};
}

}  // namespace KORVELT::fitting
