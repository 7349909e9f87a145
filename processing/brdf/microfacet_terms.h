// The scalar terms the Cook-Torrance and GGX models are assembled from: microfacet
// distributions, shadowing-masking terms and the energy-preservation policies. Each is a
// policy type given to the model templates; the terms are inline because the lobes call them
// once per sample and lobe. The Fresnel policies live with the Fresnel base.
#pragma once

#include <algorithm>
#include <cmath>

#include "processing/brdf/microfacet_based_brdf_model.h"

namespace KORVELT::brdf {

// Cut-offs shared by the microfacet lobes.
inline constexpr float grazingCosine = 0.008726535f;  // cos 89.5 degrees
inline constexpr float smallestRoughness = 1.1754944e-38f;  // smallest normal float

// Beckmann distribution in the Cook-Torrance normalisation (no factor pi).
template <class T>
struct MicrofacetBeckmann {
    static T evaluate(T m, T c) {
        const T m2 = m * m;
        const T c2 = c * c;
        return std::exp((c2 - T(1)) / (m2 * c2)) / (m2 * c2 * c2);
    }
};

// Trowbridge-Reitz distribution times pi.
template <class T>
struct MicrofacetTrowbridgeReitz {
    // Isotropic, a = alpha^2, c = n.h.
    static T evaluate(T a, T c) {
        if (a <= T(smallestRoughness)) return T(0);
        const T c2 = c * c;
        if (c2 >= T(1)) return T(1) / a;
        const T k = a / (c2 * a + (T(1) - c2));
        return k * k / a;
    }
    // Anisotropic: pi alpha_x alpha_y D from the half vector's frame coordinates; the lobe
    // divides by alpha_x alpha_y.
    static T evaluateAnisotropic(T ax, T ay, T hx, T hy, T c) {
        if (std::fabs(ax * ay) <= T(1.1920929e-7f)) return T(0);
        const T s = hx * hx / (ax * ax) + hy * hy / (ay * ay) + c * c;
        return T(1) / (s * s);
    }
    // Squared roughness of an anisotropic lobe projected on a direction with frame
    // coordinates (x, y) and cosine z.
    static T projectedRoughness(T ax, T ay, T x, T y, T z) {
        if (z >= T(1)) return T(1);
        return (x * x * ax * ax + y * y * ay * ay) / (T(1) - z * z);
    }
};

// V-cavity shadowing-masking; cosView and n.h already clamped to at least 0.
template <class T>
struct GeometryCookTorrance {
    static T evaluate(T cosHalfNormal, T cosLight, T cosView, T cosHalfView) {
        const T g = T(2) * cosHalfNormal * std::fmin(cosLight, cosView) / std::fmax(cosHalfView, T(0));
        return std::fmin(std::fmax(g, T(0)), T(1));
    }
};

// Separable Smith term of GGX; aV and aL are the squared roughness seen by each direction.
template <class T>
struct GeometrySmithGGX {
    static constexpr bool heightCorrelated = false;
    static T g1(T mu, T a) { return T(2) * mu / (mu + std::sqrt(mu * mu * (T(1) - a) + a)); }
    static T evaluate(T muV, T muL, T aV, T aL) { return g1(muV, aV) * g1(muL, aL); }
};

// Height-correlated Smith term of GGX from the squared tangents of both directions. A direction
// along the normal (a tangent of 0, also where rounding puts its cosine at 1 or above) masks
// nothing, while the other direction still does: taking 1 there instead made the lobe jump by
// 0.2 % where a light at the zenith met a normal tilted by less than float rounding of its cosine
// (1.7e-4 rad), a step no fit can walk across.
template <class T>
struct GeometrySmithGGXHeightCorrelated {
    static constexpr bool heightCorrelated = true;
    static T evaluate(T muV, T muL, T aV, T aL) {
        const T tV = std::max(T(1) / (muV * muV) - T(1), T(0));
        const T tL = std::max(T(1) / (muL * muL) - T(1), T(0));
        return T(2) / (std::sqrt(T(1) + aV * tV) + std::sqrt(T(1) + aL * tL));
    }
};

// Energy preservation: a factor on the diffuse term and an added multiple-scattering lobe.
// alpha is the lobe's roughness (the geometric mean for anisotropic lobes).
template <class T>
struct EnergyPreservationGGXNone {
    static constexpr bool enabled = false;
};

template <class T, int A>
struct EnergyPreservationGGXKullaConty {
    static constexpr bool enabled = true;
    static T diffuseFactor(T alpha, T f0, T cosLight, T cosView);
    static T multipleScattering(T alpha, T f0, T cosLight, T cosView, T weight);
};

// Tabulated = 1 takes the albedos from the precomputed tables, 0 from analytic fits.
template <class T, int A, int Tabulated>
struct EnergyPreservationDSPBR {
    static constexpr bool enabled = true;
    static T diffuseFactor(T alpha, T f0, T cosLight, T cosView);
    static T multipleScattering(T alpha, T f0, T cosLight, T cosView, T weight);
};

template <>
float EnergyPreservationGGXKullaConty<float, 1>::diffuseFactor(float, float, float, float);
template <>
float EnergyPreservationGGXKullaConty<float, 1>::multipleScattering(float, float, float, float, float);
template <>
float EnergyPreservationDSPBR<float, 1, 0>::diffuseFactor(float, float, float, float);
template <>
float EnergyPreservationDSPBR<float, 1, 0>::multipleScattering(float, float, float, float, float);
template <>
float EnergyPreservationDSPBR<float, 1, 1>::diffuseFactor(float, float, float, float);
template <>
float EnergyPreservationDSPBR<float, 1, 1>::multipleScattering(float, float, float, float, float);

}  // namespace KORVELT::brdf
