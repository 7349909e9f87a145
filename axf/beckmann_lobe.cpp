#include "axf/beckmann_lobe.h"

#include <cmath>

namespace KORVELT::legacy::common {
namespace {

constexpr float kPi = 3.1415927f;

// The sums run in x, y, z order from 0, as the legacy code summed them.
float dot(const Vector3f& a, const Vector3f& b) { return ((a[0] * b[0] + 0.0f) + a[1] * b[1]) + a[2] * b[2]; }

float length(const Vector3f& v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

// v / |v| through one reciprocal; the zero vector stays.
void normalize(Vector3f& v) {
    const float l = length(v);
    if (l == 0.0f) return;
    const float inverse = 1.0f / l;
    for (float& component : v) component *= inverse;
}

// Bounds that let a NaN through, as the comparisons do.
float atLeast(float value, float bound) { return value < bound ? bound : value; }

}  // namespace

float cookTorranceBeckmannTerm(float a, float k, float c, float tau) {
    float e = (-tau * tau) / a;
    if (e > 30.0f)
        e = 30.0f;
    else if (e < -30.0f)
        e = -30.0f;
    return std::exp(e) * (0.25f / (a * kPi * k * c * c * c));
}

float beckmannLobePdf(float m, const Vector3f& wi, const Vector3f& wo, const Vector3f& n) {
    Vector3f h = {wi[0] + wo[0], wi[1] + wo[1], wi[2] + wo[2]};
    normalize(h);
    float c = dot(h, n);
    if (c > 1.0f)
        c = 1.0f;
    else if (c < -1.0f)
        c = -1.0f;
    const float s = std::sqrt(atLeast(1.0f - c * c, 0.0f));
    return cookTorranceBeckmannTerm(m * m, dot(h, wi), c, s / c);
}

float sampleBeckmannLobe(float m, float u1, float u2, const Vector3f& wo, Vector3f& wi, const Vector3f& t,
                         const Vector3f& b, const Vector3f& n) {
    const float tau2 = -std::log(atLeast(u1, 1e-8f)) * (m * m);
    const float tau = std::sqrt(tau2);
    const float theta = std::atan(tau);
    const float cosTheta = atLeast(std::cos(theta), 0.0f);
    const float sinTheta = std::sin(theta);
    const float phi = (u2 + u2) * kPi;
    const float alongT = std::cos(phi) * sinTheta;
    const float alongB = std::sin(phi) * sinTheta;
    Vector3f h;
    for (int i = 0; i < 3; ++i) h[i] = (alongT * t[i] + alongB * b[i]) + cosTheta * n[i];
    float d = dot(h, wo);
    // Reflecting about -h gives the same direction; the flip keeps the density positive.
    if (d < 0.0f) {
        for (float& component : h) component *= -1.0f;
        d = -d;
    }
    Vector3f v;
    for (int i = 0; i < 3; ++i) v[i] = (d + d) * h[i] - wo[i];
    normalize(v);
    wi = v;
    return v[2] > 0.0f ? cookTorranceBeckmannTerm(m * m, d, cosTheta, tau) : 0.0f;
}

}  // namespace KORVELT::legacy::common
