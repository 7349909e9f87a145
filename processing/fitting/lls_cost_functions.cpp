// Gaussian profiles and mirror-line distances in single precision, in the order written.
#include "processing/fitting/lls_cost_functions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "processing/fitting/brdf_input_samples.h"
#include "processing/minimizer/bounded_parameters.h"

namespace KORVELT::fitting::brdffitting {

namespace llscost {

constexpr float kInvSqrtTwoPi = 0.3989423f;
constexpr int kReflect = minimizer::BoundMode::Reflect;

inline float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Packed entries per component: the centre only of the first and the last.
inline bool hasOwnCentre(std::uint64_t component, std::uint64_t count) {
    return component == 0 || component + 1 == count;
}

}  // namespace llscost

// The amplitude scales the area under the curve, not its height: width 2 and amplitude 5 peak at 5
// * 0.5 * 0.3989 = 0.997. The width is a divisor and must not be 0.
float evaluateGaussian(const GaussianComponent& component, float x) {
    const float u = (x - component.centre) / component.width;
    return component.amplitude * (1.0f / component.width) * llscost::kInvSqrtTwoPi * std::exp(-0.5f * (u * u));
}

float evaluateGaussianMixture(const std::vector<GaussianComponent>& components, float x) {
    float sum = 0.0f;
    for (const GaussianComponent& component : components) {
        sum += evaluateGaussian(component, x);
    }
    return sum;
}

std::array<float, 3> normalFromParameters(float x, float y) {
    const float z2 = 1.0f - x * x - y * y;
    if (z2 >= 0.0f) {
        return {x, y, std::sqrt(z2)};
    }
    // x² + y² exceeds 1 here, so the length cannot be 0; (3, 4) gives (0.6, 0.8, 0). An optimizer
    // step outside the unit circle thus still yields a unit normal, lying in the plane z = 0.
    const float length = std::sqrt(x * x + y * y);
    return {x / length, y / length, 0.0f};
}

// Mirrors the view direction about the normal, then finds the s and t at which the gap between ray
// and line is perpendicular to both. Normal, view and light direction must have unit length, since
// the formulas take their squares as 1. With normal and view along z, light point (1, 0, 2) and
// light direction along y, s is 0, t is 2 and the distance is 1. Neither s nor t is limited here.
MirrorLineDistance computeMirrorLineDistance(const LLSHighlight& highlight, const std::array<float, 3>& normal) {
    const float* v = highlight.viewDirection;
    const float* p = highlight.lightPoint;
    const float* dir = highlight.lightDirection;
    const float nv = 2.0f * llscost::dot3(normal.data(), v);
    const float r[3] = {nv * normal[0] - v[0], nv * normal[1] - v[1], nv * normal[2] - v[2]};
    const float g = llscost::dot3(r, dir);
    const float c = -llscost::dot3(dir, p);
    const float d = -llscost::dot3(p, r);
    const float denominator = 1.0f - g * g;
    MirrorLineDistance result;
    // The denominator is the squared sine of the angle between ray and line; rounding can take it
    // to 0 or just below, which this test sends to the parallel case.
    if (denominator > 0.0f) {
        result.s = (c - d * g) / denominator;
        result.t = (c * g - d) / denominator;
    } else {
        // A ray parallel to the light line: every point of the line is equally close.
        result.s = 0.0f;
        result.t = llscost::dot3(r, p);
    }
    float squared = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float e = result.t * r[k] - (p[k] + result.s * dir[k]);
        squared += e * e;
    }
    result.distance = std::sqrt(squared);
    return result;
}

// Leaves out the penalties that LLSNormalFitCostFunction adds for a ray pointing away or a point
// beyond the light. The weights must not sum to 0, so the list needs at least one entry.
float computeNormalError(const std::vector<LLSHighlight>& highlights, const std::array<float, 3>& normal) {
    float weighted = 0.0f;
    float weights = 0.0f;
    for (const LLSHighlight& highlight : highlights) {
        weighted += highlight.weight * computeMirrorLineDistance(highlight, normal).distance;
        weights += highlight.weight;
    }
    return weighted / weights;
}

// The braces list width, centre and amplitude in that order, so by default the centre is bounded
// to -90..90 while width and amplitude only have to be non-negative. Constraint points are built
// once, here, and fix the residual count together with the samples.
template <typename T>
LLSGaussCostFunction<T>::LLSGaussCostFunction(const std::vector<const BrdfSampleRecord*>& samples,
                                              std::uint64_t numComponents, bool shareCentres, float referencePeak,
                                              float saturationValue, const LLSHole& hole,
                                              const std::vector<const BrdfSampleRecord*>& saturated)
    : samples(samples),
      components(numComponents, GaussianComponent{1.0f, 0.0f, 1.0f}),
      lowerBounds(numComponents, GaussianComponent{0.0f, -90.0f, 0.0f}),
      upperBounds(numComponents, GaussianComponent{std::numeric_limits<float>::infinity(), 90.0f,
                                                   std::numeric_limits<float>::infinity()}),
      shareCentres(shareCentres),
      referencePeak(referencePeak),
      numComponents(numComponents) {
    if (saturated.empty()) {
        if (hole.first != nullptr && hole.second != nullptr) {
            const float a = hole.first->emitterAzimuth;
            const float b = hole.second->emitterAzimuth;
            const float wa = hole.first->channels()[0].weight;
            const float wb = hole.second->channels()[0].weight;
            // Limited before m1 is formed, so the points still spread over the whole gap. A gap
            // from 10 to 20 with 4 missing gets points at 12, 14, 16 and 18; the weight is
            // interpolated in the same way, and the two measured ends are not repeated.
            const std::uint64_t missing = std::min(hole.missing, kMaxHoleConstraintPoints);
            const float m1 = static_cast<float>(missing + 1);
            constraintPoints.reserve(missing);
            for (std::uint64_t i = 1; i <= missing; ++i) {
                const float f = static_cast<float>(i) / m1;
                constraintPoints.push_back({(1.0f - f) * a + f * b, saturationValue, (1.0f - f) * wa + f * wb});
            }
        }
    } else {
        // Saturated samples carry no usable weight of their own; every point takes the last
        // one's, as the profile was measured.
        const float weight = saturated.back()->channels()[0].weight;
        for (const BrdfSampleRecord* record : saturated) {
            constraintPoints.push_back({record->emitterAzimuth, record->channels()[0].value, weight});
        }
    }
}

template <typename T>
LLSGaussCostFunction<T>::~LLSGaussCostFunction() = default;

template <typename T>
int LLSGaussCostFunction<T>::getNumParameters() const {
    const auto n = static_cast<int>(numComponents);
    return shareCentres && n > 2 ? 2 * n + 2 : 3 * n;
}

// Bounds shape the parameter mapping in both directions, so set them before packParameters and
// leave them alone while those parameters are in use. A component index out of range throws
// std::out_of_range.
template <typename T>
void LLSGaussCostFunction<T>::setBounds(std::size_t component, const GaussianComponent& lower,
                                        const GaussianComponent& upper) {
    lowerBounds.at(component) = lower;
    upperBounds.at(component) = upper;
}

// Inverse of setParameters, with the same order of entries and the same bound mode. Three
// components give centre, width, amplitude, then width, amplitude, then centre, width, amplitude:
// 8 entries. The centres of inner components in the mixture are ignored, and a mixture with too
// few components throws std::out_of_range.
template <typename T>
void LLSGaussCostFunction<T>::packParameters(const std::vector<GaussianComponent>& mixture, T* parameters) const {
    std::size_t index = 0;
    for (std::uint64_t i = 0; i < numComponents; ++i) {
        const GaussianComponent& value = mixture.at(i);
        const GaussianComponent& lo = lowerBounds[i];
        const GaussianComponent& hi = upperBounds[i];
        if (llscost::hasOwnCentre(i, numComponents)) {
            parameters[index++] = minimizer::toUnboundedParameter(value.centre, lo.centre, hi.centre, llscost::kReflect);
        }
        parameters[index++] = minimizer::toUnboundedParameter(value.width, lo.width, hi.width, llscost::kReflect);
        parameters[index++] =
            minimizer::toUnboundedParameter(value.amplitude, lo.amplitude, hi.amplitude, llscost::kReflect);
    }
}

template <typename T>
void LLSGaussCostFunction<T>::setParameters(const T* parameters) {
    std::size_t index = 0;
    for (std::uint64_t i = 0; i < numComponents; ++i) {
        GaussianComponent& component = components[i];
        const GaussianComponent& lo = lowerBounds[i];
        const GaussianComponent& hi = upperBounds[i];
        if (llscost::hasOwnCentre(i, numComponents)) {
            component.centre = minimizer::fromUnboundedParameter(static_cast<float>(parameters[index++]), lo.centre,
                                                                 hi.centre, llscost::kReflect);
        } else {
            // The first component is unpacked before any inner one, so this copies the new centre,
            // not that of the previous call.
            component.centre = components[0].centre;
        }
        component.width = minimizer::fromUnboundedParameter(static_cast<float>(parameters[index++]), lo.width,
                                                            hi.width, llscost::kReflect);
        component.amplitude = minimizer::fromUnboundedParameter(static_cast<float>(parameters[index++]),
                                                                lo.amplitude, hi.amplitude, llscost::kReflect);
    }
}

template <typename T>
std::int64_t LLSGaussCostFunction<T>::getNumBlocks() {
    return static_cast<std::int64_t>(samples.size() + constraintPoints.size());
}

template <typename T>
void LLSGaussCostFunction<T>::getBlockResiduals(std::int64_t, T*) {
    throw std::runtime_error("Memory efficient variant not implemented");
}

template <typename T>
void LLSGaussCostFunction<T>::getAllResiduals(T* residuals, int) {
    // A fitted peak far above the measured one is pushed down harder; with constraint points
    // the peak is meant to rise above the measured samples.
    float b = 1.0f;
    if (referencePeak > 0.0f && constraintPoints.empty() && !components.empty()) {
        // With a reference peak of 2, a mixture value of 9 at the first centre gives 9 / 3 = 3. Up
        // to 1.5 times the peak the factor stays 1; from 15 times on it stays 10.
        b = std::clamp(evaluateGaussianMixture(components, components[0].centre) / (1.5f * referencePeak), 1.0f,
                       10.0f);
    }
    std::size_t i = 0;
    for (const BrdfSampleRecord* record : samples) {
        const BrdfChannelSample& channel = record->channels()[0];
        residuals[i++] = static_cast<T>(
            std::fabs(evaluateGaussianMixture(components, record->emitterAzimuth) - channel.value) * channel.weight * b);
    }
    for (const LLSConstraintPoint& point : constraintPoints) {
        // One-sided: for a target of 10 and weight 0.5, a mixture value of 7 costs 1.5 while 12
        // costs nothing.
        residuals[i++] =
            static_cast<T>(std::max(0.0f, point.value - evaluateGaussianMixture(components, point.angle)) * point.weight);
    }
}

template <typename T>
LLSNormalFitCostFunction<T>::LLSNormalFitCostFunction(const std::vector<LLSHighlight>& highlights, float lightLength)
    : highlights(&highlights), lightLength(lightLength) {}

template <typename T>
LLSNormalFitCostFunction<T>::~LLSNormalFitCostFunction() = default;

template <typename T>
void LLSNormalFitCostFunction<T>::setParameters(const T* parameters) {
    normal = normalFromParameters(static_cast<float>(parameters[0]), static_cast<float>(parameters[1]));
}

template <typename T>
std::int64_t LLSNormalFitCostFunction<T>::getNumBlocks() {
    return static_cast<std::int64_t>(highlights->size());
}

// Uses the normal left by the last setParameters call, or +z before the first. The block index is
// not checked and must lie in 0 to getNumBlocks() - 1.
template <typename T>
void LLSNormalFitCostFunction<T>::getBlockResiduals(std::int64_t block, T* residuals) {
    const LLSHighlight& highlight = (*highlights)[static_cast<std::size_t>(block)];
    const MirrorLineDistance m = computeMirrorLineDistance(highlight, normal);
    float residual = m.distance * highlight.weight * (m.t < 0.0f ? 100.0f : 1.0f);
    if (lightLength > 0.0f) {
        // For a length of 10, s = 13 is clamped to 10, so the factor is 1 + 0.1 * 3 = 1.3; a point
        // on the segment keeps 1. A length of 0 or less skips this and treats the light as an
        // endless line.
        residual *= 1.0f + 0.1f * std::fabs(std::clamp(m.s, 0.0f, lightLength) - m.s);
    }
    residuals[0] = static_cast<T>(residual);
}

// The member definitions are in this source file and the header declares both instantiations
// extern, so a further type needs its own line here.
template class LLSGaussCostFunction<float>;
template class LLSNormalFitCostFunction<float>;

}  // namespace KORVELT::fitting::brdffitting
