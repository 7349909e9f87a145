/*
 * Turns a candidate parameter vector into the residuals a minimizer works on. The constructor
 * settles what stays constant during a fit: the tilt axis, whether the tilt is a parameter at all,
 * and the lower roughness bound. setParameters then unpacks a vector into the member block, and
 * computeCost compares the lobes of that block with the samples, so parameters must be set before
 * residuals are asked for. getNumParameters and unpackParameters describe the same vector layout
 * and have to change together.
 */
#include "processing/carpaint/carpaint_fit_cost_function.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "processing/carpaint/carpaint_eval.h"

namespace KORVELT::fitting::carpaint::v2 {
namespace {

using cpa2::Vec3;

// Added once per violated test, whatever the distance from the bound: a diffuse of 1.01 costs as
// much as one of 5.
constexpr double kPenaltyStep = 10.0;
// Compared with components of a unit axis, so it stands for an angle of about 0.003 degrees.
constexpr float kSnapLimit = 5e-5f;

bool isNormalizedVariant(const ov::SmartEnum<brdf::EFresnelVariantBase>& variant) {
    return variant.isSet() && variant == brdf::EFresnelVariantBase::Schlick1994Normalized;
}

// The negated test also catches a NaN length; such a vector, like a zero one, comes back unchanged
// instead of being divided.
Vec3 normalized(const Vec3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f)) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rows of the rotation by `angle` about the unit axis.
struct Rotation {
    float m[3][3];

    // Rodrigues' formula, which holds only for a unit axis. With axis (0, 0, 1) and 90 degrees,
    // m[1][0] is 1 and m[0][1] is -1, so x turns into y.
    Rotation(const Vec3& axis, float angle) {
        const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
        const float x = axis[0], y = axis[1], z = axis[2];
        m[0][0] = c + x * x * t, m[0][1] = x * y * t - z * s, m[0][2] = x * z * t + y * s;
        m[1][0] = x * y * t + z * s, m[1][1] = c + y * y * t, m[1][2] = y * z * t - x * s;
        m[2][0] = x * z * t - y * s, m[2][1] = y * z * t + x * s, m[2][2] = c + z * z * t;
    }

    Vec3 apply(const Vec3& v) const {
        return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
                m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
    }

    // The same product as apply, but summed in double; the matrix entries keep their float
    // precision. The result type also selects the double overload of evalLobes.
    std::array<double, 3> operator*(const Vec3& v) const {
        std::array<double, 3> out{};
        for (int i = 0; i < 3; ++i)
            out[i] = double(m[i][0]) * v[0] + double(m[i][1]) * v[1] + double(m[i][2]) * v[2];
        return out;
    }
};

}  // namespace

CarPaintBRDFFitCostFunction::CarPaintBRDFFitCostFunction(const std::vector<Sample>* samples, std::int32_t model,
                                                         const ov::SmartEnum<brdf::EFresnelVariantBase>& fresnelVariant,
                                                         std::int32_t residualMode, std::int32_t numLobes,
                                                         bool fixedF0Enabled, float fixedF0, bool fitNormalTilt,
                                                         float indexOfRefraction, bool nonRefractive,
                                                         float minHalfAngle)
    : samples(samples),
      model(model),
      fresnelVariant(fresnelVariant),
      numLobes(std::clamp(numLobes, 0, cpa2::kMaxLobes)),
      fixedF0Enabled(fixedF0Enabled),
      fixedF0(fixedF0),
      fitNormalTilt(fitNormalTilt),
      residualMode(residualMode),
      minRoughness(smallestRoughness(indexOfRefraction, nonRefractive, minHalfAngle)) {
    if (!fresnelVariant.isSet() || (fresnelVariant != brdf::EFresnelVariantBase::Schlick1994 &&
                                    fresnelVariant != brdf::EFresnelVariantBase::Schlick1994Normalized))
        throw std::runtime_error("Unsupported Fresnel Variant.");

    tiltAxis = findTiltAxis(*samples, 1e-6);
    // An axis within a hair of the surface plane and of a frame axis is that frame axis.
    if (tiltAxis && std::fabs((*tiltAxis)[2]) < kSnapLimit) {
        // Two components near zero leave the third near 1 or -1. The sign is dropped, so (0, -1,
        // 0) becomes (0, 1, 0) and the fitted tilt counts the other way round.
        if (std::fabs((*tiltAxis)[0]) < kSnapLimit)
            tiltAxis = Vec3{0.0f, 1.0f, 0.0f};
        else if (std::fabs((*tiltAxis)[1]) < kSnapLimit)
            tiltAxis = Vec3{1.0f, 0.0f, 0.0f};
    }
    // The constructor's argument hides the member of the same name, so `this->` is needed. Without
    // it getNumParameters would still count a tilt that has no axis.
    if (!tiltAxis) this->fitNormalTilt = false;
}

float CarPaintBRDFFitCostFunction::smallestRoughness(float indexOfRefraction, bool nonRefractive, float minHalfAngle) {
    const float k = nonRefractive ? 1.0f : 2.0f * indexOfRefraction * indexOfRefraction;
    const float s = minHalfAngle > 3.0f ? 0.015f : 0.005f;
    return std::min(0.1f, k * s);
}

// Directions are normalized first, so the tolerance is the sine of the angle out of the plane.
// Light (0, 0, 1) and view (1, 0, 0) give the axis (0, 1, 0).
std::optional<Vec3> CarPaintBRDFFitCostFunction::findTiltAxis(const std::vector<Sample>& samples, double tolerance) {
    if (samples.empty()) return std::nullopt;
    const Vec3 d0 = normalized(samples[0].light), d1 = normalized(samples[0].view);
    const Vec3 axis =
        normalized({d0[1] * d1[2] - d0[2] * d1[1], d0[2] * d1[0] - d0[0] * d1[2], d0[0] * d1[1] - d0[1] * d1[0]});
    for (std::size_t i = 1; i < samples.size(); ++i)
        for (const Vec3* d : {&samples[i].light, &samples[i].view})
            if (static_cast<double>(dot(axis, normalized(*d))) > tolerance) return std::nullopt;
    return axis;
}

// Two lobes with a tilt and free f0 make 1 + 1 + 6 = 8 parameters; a fixed f0 leaves 6.
int CarPaintBRDFFitCostFunction::getNumParameters() const {
    return 1 + (fitNormalTilt ? 1 : 0) + numLobes * (fixedF0Enabled ? 2 : 3);
}

void CarPaintBRDFFitCostFunction::setParameters(const double* values) { unpackParameters(values, parameters); }

// Reads diffuse, the tilt if fitted, then roughness, amount and f0 per lobe. A value that is not
// fitted takes no slot, so the pointer must not advance for it.
void CarPaintBRDFFitCostFunction::unpackParameters(const double* values, Solution& block) const {
    block.model = model;
    block.fresnelVariant = fresnelVariant;
    block.numLobes = numLobes;
    block.diffuse = static_cast<float>(*values++);
    block.attenuation = 1.0f;
    block.normalTilt = fitNormalTilt ? static_cast<float>(*values++) : 0.0f;
    for (int i = 0; i < numLobes; ++i) {
        cpa2::CarPaintLobe& lobe = block.lobes[i];
        lobe.roughness = static_cast<float>(*values++);
        lobe.amount = static_cast<float>(*values++);
        lobe.f0 = fixedF0Enabled ? fixedF0 : static_cast<float>(*values++);
    }
}

// Writes samples + 1 values, so the buffer must hold that many. Weights are divided by their sum:
// 1, 1 and 2 scale the residuals by 0.25, 0.25 and 0.5.
void CarPaintBRDFFitCostFunction::computeCost(double* residuals) const {
    double weightSum = 0.0;
    for (const Sample& s : *samples) weightSum += s.weight;
    const double weightScale = weightSum > 0.0 ? 1.0 / weightSum : 1.0;

    const bool rotate = fitNormalTilt && tiltAxis;
    // Light and view turn together about the one axis, which keeps the angle between them and
    // amounts to tilting the normal the opposite way.
    const Rotation rotation(rotate ? *tiltAxis : Vec3{0.0f, 0.0f, 1.0f}, rotate ? parameters.normalTilt : 0.0f);
    for (const Sample& s : *samples) {
        // (view, light): the lobes then carry the light's cosine, as a reading does.
        double m = 0.0;
        if (doublePrecision)
            m = rotate ? cpa2::evalLobes(parameters, rotation * s.view, rotation * s.light)
                       : cpa2::evalLobes(parameters, std::array<double, 3>{s.view[0], s.view[1], s.view[2]},
                                         std::array<double, 3>{s.light[0], s.light[1], s.light[2]});
        else
            m = rotate ? cpa2::evalLobes(parameters, rotation.apply(s.view), rotation.apply(s.light))
                       : cpa2::evalLobes(parameters, s.view, s.light);
        const double v = s.value;
        double t = 0.0;
        // For a reading of 0.5 and a model value of 0.4 the modes give about 0.2, 0.1 and 0.057.
        // The 0.001 keeps the relative error finite for a black reading, and cbrt also takes a
        // negative value.
        switch (residualMode) {
            case 0:
                t = (v - m) / (v + 0.001);
                break;
            case 1:
                t = v - m;
                break;
            case 2:
                t = std::cbrt(v) - std::cbrt(m);
                break;
            default:
                break;
        }
        *residuals++ = t * s.weight * weightScale;
    }
    *residuals = computePenalty(parameters);
}

double CarPaintBRDFFitCostFunction::computePenalty(const Solution& block) const {
    double penalty = block.diffuse < 0.0f || block.diffuse > 1.0f ? kPenaltyStep : 0.0;
    const bool normalizedFresnel = isNormalizedVariant(block.fresnelVariant);
    for (int i = 0; i < std::clamp(block.numLobes, 0, cpa2::kMaxLobes); ++i) {
        const cpa2::CarPaintLobe& lobe = block.lobes[i];
        // The bound applies to the reflectance at normal incidence. Under Schlick1994 that is
        // amount times f0, so amount 10 with f0 0.05 counts as 0.5 and passes; under the
        // normalized variant amount 10 alone is out of range.
        const double amount = normalizedFresnel ? static_cast<double>(lobe.amount)
                                                : static_cast<double>(lobe.amount) * static_cast<double>(lobe.f0);
        if (amount < 0.0 || amount > 1.0) penalty += kPenaltyStep;
        // In double, so that a float 0.005 (slightly below the double) counts as too small.
        if (static_cast<double>(lobe.f0) < 0.005 || lobe.f0 > 1.0f) penalty += kPenaltyStep;
        if (lobe.roughness < minRoughness || lobe.roughness > maxRoughness) penalty += kPenaltyStep;
        if (fitNormalTilt && std::fabs(block.normalTilt) > kMaxNormalTilt) penalty += kPenaltyStep;
    }
    return penalty;
}

}  // namespace KORVELT::fitting::carpaint::v2
