// Analytic albedo fits of the GGX and sheen lobes; the table lookups wait for their tables.
#include "processing/brdf/albedo_tables.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace KORVELT::brdf {

namespace {

[[noreturn]] void unavailable(const char* operation) {
    throw std::logic_error(std::string(operation) + " not available in this build");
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

float lookupDspbrAlbedo(float, float, float) {
    unavailable("lookupDspbrAlbedo");
}

float lookupDspbrAverageAlbedo(float, float) {
    unavailable("lookupDspbrAverageAlbedo");
}

float lookupGgxAlbedo(float, float) {
    unavailable("lookupGgxAlbedo");
}

float lookupGgxAverageAlbedo(float) {
    unavailable("lookupGgxAverageAlbedo");
}

float lookupSheenAlbedo(float, float) {
    unavailable("lookupSheenAlbedo");
}

float ggxAlbedoComplement(float mu, float alpha) {
    const float q = std::sqrt(alpha);
    const float qr = q * alpha;
    const float r2 = alpha * alpha;
    const float p1 = 0.0632331f * mu + 3.1434f * q - 7.47567f * alpha + 13.0482f * qr - 7.0401f * r2;
    const float p2 = 4.07985f * q - 0.170718f * std::sqrt(mu) - 11.5295f * alpha + 18.4967f * qr - 9.23618f * r2;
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
