// The Ward lobe kernels and lobe matrices. A Ward lobe is a Gaussian in the slopes (u, v) of
// the unnormalised half vector h = light + view, exp(-(M00 u^2 + 2 M01 u v + M11 v^2)), times
// a geometric factor that differs between the published forms. The kernels return that
// product already multiplied by cosLight and leave the normalisation to the caller. Inline:
// the models' batch and cache loops call them once per direction pair.
#pragma once

#include <algorithm>
#include <cmath>

#include "processing/brdf/detail/vector3.h"
#include "processing/utils/tangent_frame.h"

namespace KORVELT::brdf {

namespace ward_detail {

// The geometric factors of the four forms, times cosLight; h2 = |h|^2 and d = n . h of the
// unnormalised half vector. cosView is not clamped at 0 before the floors.
inline float ward92Factor(float cosLight, float cosView, float, float) {
    return 0.25f * std::sqrt(cosLight / std::max(cosView, 0.1f));
}
inline float wardBalanced10Factor(float cosLight, float, float h2, float d) {
    const float d2 = d * d;
    return cosLight * h2 / (d2 * d2);
}
inline float wardDuer06Factor(float, float cosView, float, float) {
    return 0.25f / std::max(cosView, 0.1f);
}
inline float wardVRayFactor(float cosLight, float cosView, float, float) {
    return 0.25f / std::max(std::max(cosView, 1e-6f), cosLight);
}

// t = (nz, 0, -nx) and b = n x t, each normalised unless it has length 0 (a normal along y
// then gives u = v = 0, a lobe seen from its peak).
struct TangentFrame {
    float t[3], b[3];
};

inline TangentFrame wardTangentFrame(const float* normal) {
    TangentFrame f{{normal[2], 0.0f, -normal[0]}, {}};
    utils::detail::normalizeUnlessZero(f.t);
    utils::detail::cross(normal, f.t, f.b);
    utils::detail::normalizeUnlessZero(f.b);
    return f;
}

using Factor = float (*)(float, float, float, float);

// Both kernels leave the unnormalised half vector in h for the caller's Fresnel factor.
template <Factor factor>
inline float isotropicKernel(const float* normal, float k, const float* light, const float* view, float cosLight,
                             float* h) {
    h[0] = light[0] + view[0];
    h[1] = light[1] + view[1];
    h[2] = light[2] + view[2];
    const float d = detail::dot3(normal, h);
    if (!(d > 0.0f)) return 0.0f;
    const float h2 = detail::dot3(h, h);
    const float e = std::exp(k * (1.0f - h2 / (d * d)));
    if (e == 0.0f) return 0.0f;
    return factor(cosLight, detail::dot3(normal, view), h2, d) * e;
}

// m = (M00, M01, M11).
template <Factor factor>
inline float anisotropicKernel(const TangentFrame& frame, const float* normal, const float* m, const float* light,
                               const float* view, float cosLight, float* h) {
    h[0] = light[0] + view[0];
    h[1] = light[1] + view[1];
    h[2] = light[2] + view[2];
    const float d = detail::dot3(normal, h);
    if (!(d > 0.0f)) return 0.0f;
    const float u = detail::dot3(h, frame.t) / d;
    const float v = detail::dot3(h, frame.b) / d;
    const float e = std::exp(-(m[0] * u * u + 2.0f * m[1] * u * v + m[2] * v * v));
    if (e == 0.0f) return 0.0f;
    return factor(cosLight, detail::dot3(normal, view), detail::dot3(h, h), d) * e;
}

// The inverse lobe matrix of two roughness values from the rotation terms cos^2, sin^2 and
// sin cos of the angle; the cached path keeps those three instead of the angle.
inline void wardMatrixFromRotationTerms(float cc, float ss, float sc, float alphaX, float alphaY, float* m) {
    const float x = 1.0f / (alphaX * alphaX), y = 1.0f / (alphaY * alphaY);
    m[0] = cc * x + ss * y;
    m[1] = sc * (y - x);
    m[2] = ss * x + cc * y;
}

}  // namespace ward_detail

// The isotropic kernels with M = k I (k = 1 / alpha^2); the caller multiplies by k / pi.
inline float ward92Lobe(const float* normal, float k, const float* light, const float* view, float cosLight) {
    float h[3];
    return ward_detail::isotropicKernel<ward_detail::ward92Factor>(normal, k, light, view, cosLight, h);
}
inline float wardBalanced10Lobe(const float* normal, float k, const float* light, const float* view,
                                float cosLight) {
    float h[3];
    return ward_detail::isotropicKernel<ward_detail::wardBalanced10Factor>(normal, k, light, view, cosLight, h);
}
inline float wardDuer06Lobe(const float* normal, float k, const float* light, const float* view) {
    float h[3];
    return ward_detail::isotropicKernel<ward_detail::wardDuer06Factor>(normal, k, light, view, 0.0f, h);
}
inline float wardVRayLobe(const float* normal, float k, const float* light, const float* view, float cosLight) {
    float h[3];
    return ward_detail::isotropicKernel<ward_detail::wardVRayFactor>(normal, k, light, view, cosLight, h);
}

// The same kernels for a full lobe matrix m = (M00, M01, M11) in the Ward tangent frame.
inline float ward92LobeAnisotropic(const float* normal, const float* m, const float* light, const float* view,
                                   float cosLight) {
    float h[3];
    return ward_detail::anisotropicKernel<ward_detail::ward92Factor>(ward_detail::wardTangentFrame(normal), normal,
                                                                     m, light, view, cosLight, h);
}
inline float wardBalanced10LobeAnisotropic(const float* normal, const float* m, const float* light,
                                           const float* view, float cosLight) {
    float h[3];
    return ward_detail::anisotropicKernel<ward_detail::wardBalanced10Factor>(ward_detail::wardTangentFrame(normal),
                                                                             normal, m, light, view, cosLight, h);
}
inline float wardDuer06LobeAnisotropic(const float* normal, const float* m, const float* light, const float* view,
                                       float cosLight) {
    float h[3];
    return ward_detail::anisotropicKernel<ward_detail::wardDuer06Factor>(ward_detail::wardTangentFrame(normal),
                                                                         normal, m, light, view, cosLight, h);
}
inline float wardVRayLobeAnisotropic(const float* normal, const float* m, const float* light, const float* view,
                                     float cosLight) {
    float h[3];
    return ward_detail::anisotropicKernel<ward_detail::wardVRayFactor>(ward_detail::wardTangentFrame(normal), normal,
                                                                       m, light, view, cosLight, h);
}

// (alpha_x, c, alpha_y) -> (Sxx, Sxy, Syy): the roughness values clamped to [0.003, 0.6] and
// squared, the off-diagonal element limited so that the matrix stays positive definite, and
// dropped when the axes differ by more than a factor of 10 in squared roughness.
inline void clampWardLobeMatrix(const float* lobe, float* out) {
    const float a = std::clamp(lobe[0], 0.003f, 0.6f);
    const float b = std::clamp(lobe[2], 0.003f, 0.6f);
    const float sxx = a * a, syy = b * b;
    float limit = std::fabs(a - b) * std::min(a, b);
    if (std::max(sxx, syy) > 10.0f * std::min(sxx, syy)) limit = 0.0f;
    out[0] = sxx;
    out[1] = std::clamp(lobe[1], -limit, limit);
    out[2] = syy;
}

// Inverse lobe matrix of two roughness values turned by phi; returns the scale alpha_x alpha_y.
// Neither value is clamped or tested for 0.
inline float wardInverseMatrixFromAlphas(float alphaX, float alphaY, float phi, float* m) {
    const float c = std::cos(phi), s = std::sin(phi);
    ward_detail::wardMatrixFromRotationTerms(c * c, s * s, s * c, alphaX, alphaY, m);
    return alphaX * alphaY;
}

// Inverse lobe matrix of a clamped (alpha_x, c, alpha_y) lobe turned by phi; returns the scale
// sqrt(det). With c = 0 it equals the two-roughness matrix of the clamped values.
inline float wardInverseMatrixFromMatrix(const float* lobe, float phi, float* m) {
    float s[3];
    clampWardLobeMatrix(lobe, s);
    const float a = s[0], c = s[1], b = s[2];
    const float det = b * a - c * c;
    if (phi != 0.0f) {
        const float co = std::cos(phi), si = std::sin(phi);
        const float h = -2.0f * c * si * co;
        m[0] = (a * si * si + h + b * co * co) / det;
        m[1] = (si * co * (a - b) - c * (co * co - si * si)) / det;
        m[2] = (a * co * co - h + b * si * si) / det;
    } else {
        m[0] = b / det;
        m[1] = -c / det;
        m[2] = a / det;
    }
    return std::sqrt(det);
}

}  // namespace KORVELT::brdf
