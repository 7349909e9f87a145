/*
 * Averages Fresnel reflectance over a GGX lobe by summing over the hemisphere, and condenses the
 * outcome into a small table over a range of alpha. The integrators share one direction sampler
 * and one set of lobe terms, and differ in their shadowing and normalization.
 * LobeFresnelTable::build runs them at both ends and the middle of the range, and evaluate then
 * interpolates with a clamped parabola. The table does not store the range, so evaluate must be
 * given the one used for build.
 */
#include "processing/fitting/lobe_fresnel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace KORVELT::fitting {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSmallestNormal = std::numeric_limits<float>::min();
// The half vector counts as the normal above this z squared (the float just below 1).
constexpr double kNormalZ2 = 0.9999998807907104;

// Schlick's approximation: f0 = 0.04 and c = 0.5 give 0.04 + 0.96 · 0.03125 = 0.07. The normalized
// form divides by f0, here to 1.75, and therefore needs a nonzero f0.
template <bool normalized>
double fresnel(double c, float f0) {
    const double f = std::clamp(f0 + (1.0 - f0) * std::pow(1.0 - c, 5.0), 0.0, 1.0);
    if constexpr (normalized) return f / f0;
    return f;
}

// The GGX distribution without its factor 1 / (π · alpha2), so the peak is 1; callers put the
// factor back. The early return also avoids 0 / 0 at the normal when alpha2 is 0.
double distribution(double hz, double alpha2) {
    const double z2 = hz * hz;
    if (z2 >= kNormalZ2) return 1.0;
    const double d = alpha2 / (z2 * alpha2 + (1.0 - z2));
    return d * d;
}

double separableShadowing(double c, double alpha2) {
    // The limit for a smooth surface, c / (c + c), returned directly because c = 0 would give 0 /
    // 0.
    if (alpha2 <= kSmallestNormal) return 0.5;
    return c / (std::sqrt(c * c * (1.0 - alpha2) + alpha2) + c);
}

LobeFresnelView normalizedOr(const LobeFresnelView& d, const LobeFresnelView& fallback) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Opposite directions add up to zero and have no half vector, so the caller supplies one.
    if (length == 0.0) return fallback;
    return {d[0] / length, d[1] / length, d[2] / length};
}

double dot(const LobeFresnelView& a, const LobeFresnelView& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Rings of constant polar angle from the normal to the horizon, each with its share of the
// hemisphere's solid angle spread evenly over its azimuth samples.
template <class Visit>
void forEachHemisphereDirection(double step, Visit&& visit) {
    // The ring spacing does not exceed the step: 2 degrees gives ceil(2.5) = 3, hence 54 rings
    // about 1.67 degrees apart. The step must be positive.
    const int rings = 18 * static_cast<int>(std::ceil(0.08726646259971647 / step));
    const double dt = (kPi / 2.0) / rings;
    double lower = 0.0;
    for (int i = 0; i <= rings; ++i) {
        const double t = i * dt;
        const int azimuths = i == 0 ? 1 : 4 * static_cast<int>(std::ceil(std::sin(t) * (kPi / 2.0) / step));
        // Bands meet halfway between rings, and the last ends at the horizon. The shares
        // telescope, so the weights add up to 2π whatever the step.
        const double upper = i < rings ? 1.0 - std::cos((i + 0.5) * dt) : 1.0;
        const double weight = (upper - lower) * (2.0 * kPi / azimuths);
        lower = upper;
        for (int j = 0; j < azimuths; ++j) {
            const double phi = j * 2.0 * kPi / azimuths;
            visit(i, t, LobeFresnelView{std::sin(t) * std::cos(phi), std::sin(t) * std::sin(phi), std::cos(t)},
                  weight);
        }
    }
}

template <bool normalized, class Shadowing>
float integrateWith(double step, const LobeFresnelView& v, float f0, double alpha2, Shadowing&& shadowing,
                    double lowerBound) {
    double sumF = 0.0;
    double sum1 = 0.0;
    forEachHemisphereDirection(step, [&](int, double, const LobeFresnelView& l, double w) {
        const LobeFresnelView h = normalizedOr({l[0] + v[0], l[1] + v[1], l[2] + v[2]}, {0.0, 0.0, 1.0});
        const double q = shadowing(l) * distribution(h[2], alpha2);
        sumF += w * fresnel<normalized>(dot(v, h), f0) * q;
        sum1 += w * q;
    });
    // Without a contributing direction there is nothing to average, and the division is skipped.
    if (sum1 <= 0.0) return 0.0f;
    return static_cast<float>(sumF / std::max(sum1, lowerBound));
}

}  // namespace

// Works on squared tangents, 1 / z² - 1, clamped at 0 against rounding near the normal. With
// alpha2 = 1, one direction along the normal and the other at z = 0.5, it gives 2 / (2 + 1), about
// 0.67.
double heightCorrelatedSmithGGX(float alpha2, const LobeFresnelView& v, const LobeFresnelView& l) {
    if (alpha2 <= kSmallestNormal) return 1.0;
    const double tv = std::max(1.0 / (v[2] * v[2]) - 1.0, 0.0);
    const double tl = std::max(1.0 / (l[2] * l[2]) - 1.0, 0.0);
    return 2.0 / (std::sqrt(alpha2 * tl + 1.0) + std::sqrt(alpha2 * tv + 1.0));
}

template <bool normalized>
float integrateLobeFresnel(double step, const LobeFresnelView& v, float f0, float alpha) {
    const float alpha2 = alpha * alpha;
    return integrateWith<normalized>(
        step, v, f0, alpha2, [&](const LobeFresnelView& l) { return separableShadowing(l[2], alpha2); },
        kPi * alpha2 * (std::sqrt(v[2] * v[2] * (1.0 - alpha2) + alpha2) + v[2]));
}

// The bound 4π · alpha2 · v.z turns the sum into the usual reflectance integral with D · G / (4 ·
// v.z). If the quadrature overshoots it, the sum of the lobe weights divides instead, so f0 = 1
// does not exceed 1. The separable variant has its own bound for the same purpose.
template <bool normalized>
float integrateLobeFresnelCorrelated(double step, const LobeFresnelView& v, float f0, float alpha) {
    const float alpha2 = alpha * alpha;
    return integrateWith<normalized>(
        step, v, f0, alpha2, [&](const LobeFresnelView& l) { return heightCorrelatedSmithGGX(alpha2, v, l); },
        4.0 * kPi * alpha2 * v[2]);
}

template <bool normalized>
float integrateGrazingLobeFresnel(double step, const LobeFresnelView& v, float f0, float alpha) {
    const float alpha2 = alpha * alpha;
    const auto g = [alpha2](double x) { return 1.0 / (std::sqrt(x * x * (1.0 - alpha2) + alpha2) + x); };
    const double g75 = g(std::cos(1.3089969389957472));
    // Zero for views up to 75 degrees from the normal, rising to g(0) = 1 / alpha at the horizon,
    // so the grazing term fades in without a jump.
    const double blend = std::max(0.0, (g(v[2]) - g75) * g(0.0) / (g(0.0) - g75));
    double sum = 0.0;
    // Every azimuth sample of a ring takes the in-plane direction, so each ring counts with its
    // full solid angle.
    forEachHemisphereDirection(step, [&](int, double t, const LobeFresnelView&, double w) {
        const LobeFresnelView inPlane = {std::sin(t) + 1.0, 0.0, std::cos(t)};
        const LobeFresnelView h = normalizedOr(inPlane, inPlane);
        sum += w * fresnel<normalized>(1.0 - h[0], f0) * distribution(h[2], alpha2) *
               separableShadowing(std::cos(t), alpha2);
    });
    return static_cast<float>(blend * sum / (alpha2 * kPi));
}

template <bool normalized>
void LobeFresnelTable::build(LobeFresnelTable& table, const LobeFresnelView& v, float f0,
                             const LobeParameterRange& range, bool separable) {
    // Named copies: clang before 16 cannot capture structured bindings in the lambda below.
    const float a0 = range.first;
    const float a1 = range.second;
    // The grazing fields are filled only under this condition; otherwise they keep their old
    // contents, and hasGrazing must be checked before reading them.
    const bool grazing = separable && a1 > 0.1f && v[2] < std::cos(75.0 * kPi / 180.0) - 1.1920928955078125e-7;
    table.hasGrazing = grazing;
    // One degree up to a0 = 0.15, then growing in proportion, so 0.3 gives 2 degrees. The
    // narrowest lobe of the range sets the step for the three samples.
    const double step = std::max(a0 / 0.15, 1.0) * kPi / 180.0;
    const float mid = (a0 + a1) * 0.5f;
    const auto fill = [&](auto kernel, float& atMin, float& atMax, float& curvature) {
        atMin = kernel(step, v, f0, a0);
        atMax = kernel(step, v, f0, a1);
        // Chosen so that evaluate reproduces the middle sample. Ends of 0.2 and 0.6 with 0.5 in
        // the middle give -0.4, and at c = 0.5 the result is 0.4 + 0.25 · 0.4 = 0.5.
        curvature = -4.0f * (kernel(step, v, f0, mid) - (atMin + atMax) * 0.5f);
    };
    if (separable)
        fill(integrateLobeFresnel<normalized>, table.atMin, table.atMax, table.curvature);
    else
        fill(integrateLobeFresnelCorrelated<normalized>, table.atMin, table.atMax, table.curvature);
    if (grazing)
        fill(integrateGrazingLobeFresnel<normalized>, table.grazingAtMin, table.grazingAtMax, table.grazingCurvature);
}

float LobeFresnelTable::evaluate(float e0, float e1, float k, float alpha, const LobeParameterRange& range) {
    const auto [a0, a1] = range;
    // A range without extent would divide by zero; the midpoint is used instead.
    const float c = a1 - a0 <= std::numeric_limits<float>::min() ? 0.5f : (alpha - a0) / (a1 - a0);
    const float value = (1.0f - c) * e0 + c * e1 + ((c - 0.5f) * (c - 0.5f) - 0.25f) * k;
    // The parabola can overshoot its ends: 0.2 and 0.3 with a middle of 0.35 are cut to 0.3. The
    // clamp also limits the result for an alpha outside the range.
    return std::clamp(value, std::min(e0, e1), std::max(e0, e1));
}

// The template bodies live in this source file, so other sources can link only against the
// variants instantiated here.
template float integrateLobeFresnel<false>(double, const LobeFresnelView&, float, float);
template float integrateLobeFresnel<true>(double, const LobeFresnelView&, float, float);
template float integrateLobeFresnelCorrelated<false>(double, const LobeFresnelView&, float, float);
template float integrateLobeFresnelCorrelated<true>(double, const LobeFresnelView&, float, float);
template float integrateGrazingLobeFresnel<false>(double, const LobeFresnelView&, float, float);
template float integrateGrazingLobeFresnel<true>(double, const LobeFresnelView&, float, float);
template void LobeFresnelTable::build<false>(LobeFresnelTable&, const LobeFresnelView&, float, const LobeParameterRange&,
                                             bool);
template void LobeFresnelTable::build<true>(LobeFresnelTable&, const LobeFresnelView&, float, const LobeParameterRange&,
                                            bool);

}  // namespace KORVELT::fitting
