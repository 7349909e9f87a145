// The lobe-weighted mean of the Fresnel factor of a GGX lobe over the light directions of the
// upper hemisphere, for one view direction: what turns a known specular reflectance into the
// specular colour of a lobe of known roughness. Three kernels integrate it numerically (with
// separable or height-correlated shadowing, and at the horizon); a small table evaluates it
// over a range of lobe parameters by quadratic interpolation.
//
// Each kernel and the table come in two variants: the plain Fresnel factor (normalized =
// false) and the factor divided by F0 (normalized = true), for models that normalise their
// Fresnel term.
#pragma once

#include <array>
#include <utility>

namespace KORVELT::fitting {

using LobeFresnelView = std::array<double, 3>;
// The lobe parameters (a0, a1) a table covers.
using LobeParameterRange = std::pair<float, float>;

// Kernels: `step` is the angular step of the hemisphere rings in radians, v a unit view
// direction with v[2] its cosine to the normal (0, 0, 1).
template <bool normalized>
float integrateLobeFresnel(double step, const LobeFresnelView& v, float f0, float alpha);
template <bool normalized>
float integrateLobeFresnelCorrelated(double step, const LobeFresnelView& v, float f0, float alpha);
// The view at the horizon, blended in below 75 degrees of elevation.
template <bool normalized>
float integrateGrazingLobeFresnel(double step, const LobeFresnelView& v, float f0, float alpha);

// 1 for alpha2 at or below the smallest normal float.
double heightCorrelatedSmithGGX(float alpha2, const LobeFresnelView& v, const LobeFresnelView& l);

// Filled by build, read by evaluate; the caller zeroes it first.
struct LobeFresnelTable {
    float atMin = 0.0f;
    float atMax = 0.0f;
    float curvature = 0.0f;
    float grazingAtMin = 0.0f;
    float grazingAtMax = 0.0f;
    float grazingCurvature = 0.0f;
    bool hasGrazing = false;

    // Three kernel evaluations per part; the grazing part only for the separable kernel, a
    // range reaching above 0.1 and a view beyond 75 degrees.
    template <bool normalized>
    static void build(LobeFresnelTable& table, const LobeFresnelView& v, float f0, const LobeParameterRange& range,
                      bool separable);
    // (e0, e1, k) of the table or of its grazing part; the value lies between e0 and e1.
    static float evaluate(float e0, float e1, float k, float alpha, const LobeParameterRange& range);
};

}  // namespace KORVELT::fitting
