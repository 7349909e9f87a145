// Lookups in the albedo tables and the analytic albedo and shadowing fits of the GGX and sheen
// lobes.
#include "processing/brdf/albedo_tables.h"

#include <algorithm>
#include <cmath>

#include "processing/brdf/detail/albedo_table_data.h"

namespace KORVELT::brdf {

namespace {

// A coordinate clamped to [0, 1] and scaled to a grid of n entries; NaN reads as 0 so that no
// undefined float-to-integer conversion follows.
struct Axis {
    int i0, i1;
    float t;
};

Axis axisOf(float x, int n) {
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    const float s = x * float(n - 1);
    const float f = std::floor(s);
    const int i0 = int(f);
    return {i0, int(std::ceil(s)), s - f};
}

float lerp(float a, float b, float t) {
    return (1.0f - t) * a + t * b;
}

float sheenExponent(float x, float s, float t) {
    const float a = 21.5473f * s + 25.3245f * t;
    const float b = 3.82987f * s + 3.32435f * t;
    const float c = 0.19823f * s + 0.16801f * t;
    const float d = -1.9776f * s - 1.27393f * t;
    const float e = -4.32054f * s - 4.85967f * t;
    return a / (1.0f + b * std::pow(x, c)) + d * x + e;
}

}  // namespace

float lookupDspbrAlbedo(float a, float b, float c) {
    const auto& t = albedo_data::dspbrAlbedo;
    const Axis x = axisOf(a, 16), y = axisOf(b, 16), z = axisOf(c, 16);
    const auto at = [&](int i, int j, int k) { return t[(i * 16 + j) * 16 + k]; };
    const auto plane = [&](int k) {
        return lerp(lerp(at(x.i0, y.i0, k), at(x.i1, y.i0, k), x.t), lerp(at(x.i0, y.i1, k), at(x.i1, y.i1, k), x.t),
                    y.t);
    };
    return lerp(plane(z.i0), plane(z.i1), z.t);
}

float lookupDspbrAverageAlbedo(float a, float b) {
    const auto& t = albedo_data::dspbrAverageAlbedo;
    const Axis x = axisOf(a, t.rows), y = axisOf(b, t.cols);
    const auto at = [&](int i, int j) { return t.values[i * t.cols + j]; };
    return lerp(lerp(at(x.i0, y.i0), at(x.i1, y.i0), x.t), lerp(at(x.i0, y.i1), at(x.i1, y.i1), x.t), y.t);
}

float lookupGgxAlbedo(float a, float b) {
    const auto& t = albedo_data::ggxAlbedo;
    const Axis x = axisOf(a, 32), y = axisOf(b, 32);
    const auto at = [&](int i, int j) { return t[i * 32 + j]; };
    return lerp(lerp(at(x.i0, y.i0), at(x.i1, y.i0), x.t), lerp(at(x.i0, y.i1), at(x.i1, y.i1), x.t), y.t);
}

float lookupGgxAverageAlbedo(float x) {
    const Axis a = axisOf(x, 32);
    return lerp(albedo_data::ggxAverageAlbedo[a.i0], albedo_data::ggxAverageAlbedo[a.i1], a.t);
}

// Unlike the others the sheen coordinates are not clamped: only the indices are, and the
// weight comes from the unclamped floor. NaN reads as 0; an infinite coordinate gets the
// weight 0 at the clamped index.
float lookupSheenAlbedo(float roughness, float cosine) {
    const auto& t = albedo_data::sheenAlbedo;
    const auto axis = [](float x, int n) {
        if (std::isnan(x)) x = 0.0f;
        const float s = float(n - 1) * x;
        const float f = std::floor(s);
        const int i0 = int(std::clamp(f, 0.0f, float(n - 1)));
        return Axis{i0, std::min(i0 + 1, n - 1), std::isfinite(s) ? s - f : 0.0f};
    };
    const Axis x = axis(roughness, t.rows), y = axis(cosine, t.cols);
    const auto at = [&](int i, int j) { return t.values[i * t.cols + j]; };
    return lerp(lerp(at(x.i0, y.i0), at(x.i0, y.i1), y.t), lerp(at(x.i1, y.i0), at(x.i1, y.i1), y.t), x.t);
}

float ggxAlbedoComplement(float mu, float r) {
    const float q = std::sqrt(r);
    const float qr = q * r;
    const float r2 = r * r;
    const float p1 = 0.0632331f * mu + 3.1434f * q - 7.47567f * r + 13.0482f * qr - 7.0401f * r2;
    const float p2 = 4.07985f * q - 0.170718f * std::sqrt(mu) - 11.5295f * r + 18.4967f * qr - 9.23618f * r2;
    // The sixth powers underflow float for small roughness; they are taken in double.
    const double e = std::pow(static_cast<double>(p1), 6);
    const double g = std::pow(static_cast<double>(p2), 6);
    const double n = g * std::pow(static_cast<double>(mu), 0.75);
    const double d = e + static_cast<double>(mu) * mu;
    if (static_cast<float>(n) > 1e-5f && d < 1e-7) return 1.0f;
    return static_cast<float>(std::max(0.0, n / d));
}

float charlieLambda(float cosine, float roughness) {
    const float x = std::clamp(cosine, 0.0f, 1.0f);
    const float t = (1.0f - roughness) * (1.0f - roughness);
    const float s = 1.0f - t;
    if (cosine < 0.5f) return std::exp(sheenExponent(x, s, t));
    return std::exp(2.0f * sheenExponent(0.5f, s, t) - sheenExponent(1.0f - x, s, t));
}

}  // namespace KORVELT::brdf
