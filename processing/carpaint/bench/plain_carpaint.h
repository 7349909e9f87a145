// The baseline of the car-paint evaluation benchmarks: the first-generation car paint's coated
// Cook-Torrance lobes (Snell's law and the unpolarised Fresnel reflectance of the clear coat) and
// its trilinear half/difference colour-table lookup, written out plainly on float copies.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "processing/carpaint/legacy_carpaint_data.h"

namespace KORVELT::carpaint::bench {

using Vec3 = std::array<float, 3>;

constexpr float kPlainPi = 3.14159265f;
constexpr float kPlainTwoPi = 6.2831855f;

struct PlainLobe {
    float weight, roughness, f0;
};

struct PlainCarPaint {
    float ior = 1.0f, diffuse = 0.0f;
    std::vector<PlainLobe> lobes;
    int numThetaH = 0, numThetaD = 0, numPhiD = 0, channels = 0;
    // Flat texel order is ((h * numThetaD + d) * numPhiD + p) * channels + c. With 10 theta d, 20
    // phi d and 3 channels, texel (1, 2, 3) starts at ((1 * 10 + 2) * 20 + 3) * 3 = 729.
    std::vector<float> table;  // [theta h][theta d][phi d][channel]

    explicit PlainCarPaint(const CarPaintData& data)
        : ior(data.binderIOR),
          diffuse(data.diffuse),
          numThetaH(data.brdf.numThetaH),
          numThetaD(data.brdf.numThetaD),
          numPhiD(data.brdf.numPhiD),
          channels(data.brdf.channels),
          table(data.brdf.colors) {
        for (int i = 0; i < data.lobeCount; ++i) {
            const CarPaintLobe& lobe = data.lobes[static_cast<std::size_t>(i)];
            lobes.push_back({lobe.weight, lobe.roughness, lobe.f0});
        }
    }
};

inline float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3 unitSum(const Vec3& a, const Vec3& b) {
    Vec3 h{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const float length = std::sqrt(dot3(h, h));
    // Exactly opposite directions sum to zero; the zero vector is then returned as it is instead
    // of NaN.
    if (length != 0.0f)
        for (float& c : h) c /= length;
    return h;
}

// Into the binder, the direction inside pointing away from the surface; false under total
// reflection.
inline bool intoBinder(const Vec3& d, float ior, Vec3& inside, float& reflectance) {
    // k is the squared cosine of the refracted angle by Snell's law. It can only fall below zero
    // for unit directions when ior is under 1. For ior 1.5 and ci 0.6, k = 1 - 0.64 / 2.25 =
    // 0.716.
    const float ci = d[2], r = 1.0f / ior, k = 1.0f - (1.0f - ci * ci) * r * r;
    if (k < 0.0f) return false;
    const float ct = std::sqrt(k);
    // These are the amplitudes of the two polarisations, and unpolarised light takes the mean of
    // their squares. At normal incidence with ior 1.5 both are -0.2, so the reflectance is 0.04.
    const float s = (ct - ci * ior) / (ct + ci * ior), p = (ci - ct * ior) / (ci + ct * ior);
    reflectance = std::clamp((s * s + p * p) / 2.0f, 0.0f, 1.0f);
    // Scaling the tangential part by 1 / ior and taking ct as z keeps a unit direction at unit
    // length. View and light are flipped alike, so their dot product and the half vector's z are
    // unaffected.
    inside = {-r * d[0], -r * d[1], ct};
    return true;
}

inline float coatedLobes(const PlainCarPaint& m, const Vec3& view, const Vec3& light) {
    Vec3 u, v;
    float ra, rb;
    // A failed call leaves its outputs unset, so the return must come before ra, rb, u or v is
    // read.
    if (!intoBinder(view, m.ior, u, ra) || !intoBinder(light, m.ior, v, rb)) return 0.0f;
    const Vec3 h = unitSum(u, v);
    const float c = dot3(u, h), hz = h[2], hz2 = hz * hz;
    // The factor v[2] cancels against the division in the return statement, which is there for the
    // lobes; the diffuse part ends up independent of v[2].
    float value = m.diffuse / kPlainPi * v[2];
    for (const PlainLobe& lobe : m.lobes) {
        // Schlick's approximation runs from f0 at c = 1 to 1 at c = 0. With f0 0.2 and c 0.5 it
        // gives 0.03125 * 0.8 + 0.2 = 0.225.
        const float f = std::pow(1.0f - c, 5.0f) * (1.0f - lobe.f0) + lobe.f0;
        const float a2 = lobe.roughness * lobe.roughness;
        // Beckmann distribution, with (hz2 - 1) / hz2 standing for minus the squared tangent; its
        // 1 / pi is applied below. Roughness must not be zero. At hz = 1 and roughness 0.1 the
        // value is 100.
        const float d = std::exp((hz2 - 1.0f) / (a2 * hz2)) / (a2 * hz2 * hz2);
        const float g = std::min({2.0f * hz * v[2] / c, 2.0f * hz * u[2] / c, 1.0f});
        value += lobe.weight * f * d * g / (kPlainPi * u[2]);
    }
    return value * (1.0f - rb) * (1.0f - ra) * light[2] / v[2];
}

// Trilinear in (theta h, theta d, phi d) of the half and difference vectors, phi d wrapping;
// the first three channels into rgb.
inline void tableColour(const PlainCarPaint& m, const Vec3& view, const Vec3& light, float* rgb) {
    // The half vector here comes from the directions outside the coat, while coatedLobes uses the
    // refracted ones.
    const Vec3 h = unitSum(view, light);
    const float sinH = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    // A half vector along the normal has no azimuth; cosine 1 and sine 0 then mean no rotation and
    // avoid 0 / 0.
    const float cosP = sinH > 0.0f ? h[0] / sinH : 1.0f, sinP = sinH > 0.0f ? h[1] / sinH : 0.0f;
    const Vec3 z{light[0] * cosP + light[1] * sinP, -light[0] * sinP + light[1] * cosP, light[2]};
    // After the turn about the normal, this second turn takes the half vector onto the z axis, so
    // d is the light direction relative to it.
    const Vec3 d{z[0] * h[2] - z[2] * sinH, z[1], z[0] * sinH + z[2] * h[2]};
    const float thetaH = std::acos(std::clamp(h[2], -1.0f, 1.0f)), thetaD = std::acos(std::clamp(d[2], -1.0f, 1.0f));
    float phiD = std::atan2(d[1], d[0]);
    if (phiD < 0.0f) phiD += kPlainTwoPi;
    const auto axis = [](float angle, int count, int& i0, int& i1, float& f) {
        // Nodes sit on both 0 and pi / 2, hence count - 1 intervals. An angle of 0.6 with 10 nodes
        // gives p = 3.44: nodes 3 and 4, fraction 0.44.
        const float p = angle * static_cast<float>(count - 1) / (kPlainPi / 2.0f), base = std::floor(p);
        f = p - base;
        // Past pi / 2 both indices become the last node, so the fraction no longer matters.
        i0 = std::clamp(static_cast<int>(base), 0, count - 1);
        i1 = std::min(i0 + 1, count - 1);
    };
    int h0, h1, d0, d1;
    float fh, fd;
    axis(thetaH, m.numThetaH, h0, h1, fh);
    axis(thetaD, m.numThetaD, d0, d1, fd);
    // Phi d is periodic, so it has numPhiD intervals, not one fewer. With 36 nodes, 355 degrees
    // gives p = 35.5, halfway between node 35 and node 0.
    const float p = phiD * static_cast<float>(m.numPhiD) / kPlainTwoPi, pBase = std::floor(p), fp = p - pBase;
    // Adding two pi to a tiny negative angle can round to two pi itself; the remainder folds that
    // index back to 0.
    int p0 = static_cast<int>(std::fmod(pBase, static_cast<float>(m.numPhiD)));
    if (p0 < 0) p0 += m.numPhiD;
    const int hs[2] = {h0, h1}, ds[2] = {d0, d1}, ps[2] = {p0, (p0 + 1) % m.numPhiD};
    const float wh[2] = {1 - fh, fh}, wd[2] = {1 - fd, fd}, wp[2] = {1 - fp, fp};
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const float w = wh[i] * wd[j] * wp[k];
                const float* texel =
                    &m.table[static_cast<std::size_t>(((hs[i] * m.numThetaD + ds[j]) * m.numPhiD + ps[k]) * m.channels)];
                // Three channels are read whatever the table holds, so channels must be at least
                // 3.
                for (int c = 0; c < 3; ++c) rgb[c] += w * texel[c];
            }
}

// The coated lobes times the table colour: the car paint without flakes.
inline void plainCarPaint(const PlainCarPaint& m, const Vec3& view, const Vec3& light, float* rgb) {
    // tableColour overwrites rgb, so the lobe value can only be multiplied in afterwards.
    const float lobe = coatedLobes(m, view, light);
    tableColour(m, view, light, rgb);
    for (int c = 0; c < 3; ++c) rgb[c] *= lobe;
}

}  // namespace KORVELT::carpaint::bench
