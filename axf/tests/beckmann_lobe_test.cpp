#include "axf/beckmann_lobe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace KORVELT::legacy::common {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.1415927f;
const Vector3f kUp = {0, 0, 1};
const Vector3f kT = {1, 0, 0};
const Vector3f kB = {0, 1, 0};

Vector3f unit(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    return {x / l, y / l, z / l};
}

float dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector3f cross(const Vector3f& a, const Vector3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

TEST(BeckmannLobeTest, DensityCases) {
    const Vector3f above = {0, 0, std::nextafter(1.0f, 2.0f)};  // h . n rounds above 1
    const Vector3f far = unit(0, 0.6f, -0.8f);
    struct Case {
        const char* what;
        float m;
        Vector3f wi, wo, n;
        float expected;  // NaN: the result is NaN; 0: only its sign is checked (negative)
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"wi = wo = n, m = 0.5: 1 / pi", 0.5f, kUp, kUp, kUp, 0.31830987f},
        {"wi = wo = n, m = 1", 1.0f, kUp, kUp, kUp, 0.25f / kPi},
        {"h . n above 1 is clamped to 1", 0.5f, kUp, kUp, above, 0.31830987f},
        {"wi = -wo: zero half vector", 0.5f, unit(0, 1, 1), unit(0, -1, -1), kUp, kInf},
        {"m = 0, tilted half vector", 0.0f, unit(0, 0.2f, 1), unit(0, 0.2f, 1), unit(0, 0, 1), kInf},
        {"m = 0, mirror pair", 0.0f, kUp, kUp, kUp, nan},
        {"half vector on the far side of n", 0.5f, far, far, kUp, 0.0f},
    };
    for (const auto& c : cases) {
        const float value = beckmannLobePdf(c.m, c.wi, c.wo, c.n);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(value)) << c.what << ": " << value;
        else if (c.expected == 0.0f)
            EXPECT_LT(value, 0.0f) << c.what;
        else
            EXPECT_EQ(value, c.expected) << c.what;
    }

    // At grazing half vectors the clamped exponential stays at exp(-30) while 1 / c^3 grows.
    const float m = 0.1f;
    float previous = 0;
    for (const float degrees : {80.0f, 85.0f, 89.0f, 89.9f}) {
        const float angle = degrees * kPi / 180;
        const Vector3f w = {0, std::sin(angle), std::cos(angle)};
        const float value = beckmannLobePdf(m, w, w, kUp);
        EXPECT_GT(value, previous) << degrees;
        EXPECT_GE(value, std::exp(-30.0f) * 0.25f / (m * m * kPi)) << degrees;
        previous = value;
    }
    EXPECT_EQ(cookTorranceBeckmannTerm(1, 1, 1, 100), std::exp(-30.0f) * (0.25f / kPi));
    EXPECT_EQ(cookTorranceBeckmannTerm(-1, 1, 1, 100), std::exp(30.0f) * (0.25f / -kPi));
}

TEST(BeckmannLobeTest, SamplingCases) {
    const float m = 0.3f;
    const Vector3f wo = unit(0.3f, 0, 0.954f);
    Vector3f wi;
    // u1 = 1: h = n, the mirror direction of wo.
    const float mirror = sampleBeckmannLobe(m, 1.0f, 0.7f, wo, wi, kT, kB, kUp);
    const float d = dot(kUp, wo);
    EXPECT_FLOAT_EQ(mirror, 0.25f / (m * m * kPi * d));
    EXPECT_NEAR(wi[0], -wo[0], 1e-6f);
    EXPECT_NEAR(wi[1], 0.0f, 1e-6f);
    EXPECT_NEAR(wi[2], wo[2], 1e-6f);

    // u1 at or below 1e-8 draws as 1e-8 does.
    Vector3f bounded;
    const float atBound = sampleBeckmannLobe(m, 1e-8f, 0.3f, wo, bounded, kT, kB, kUp);
    for (const float u1 : {0.0f, -1.0f, 1e-9f, 1e-8f}) {
        const float value = sampleBeckmannLobe(m, u1, 0.3f, wo, wi, kT, kB, kUp);
        EXPECT_EQ(value, atBound) << u1;
        EXPECT_EQ(wi, bounded) << u1;
    }

    // u1 above 1 or NaN: NaN directions and 0.
    for (const float u1 : {1.5f, std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(sampleBeckmannLobe(m, u1, 0.3f, wo, wi, kT, kB, kUp), 0.0f) << u1;
        EXPECT_TRUE(std::isnan(wi[0]) && std::isnan(wi[2])) << u1;
    }

    // A tilted lobe reflecting below the surface: 0, and wi still holds the direction.
    const Vector3f n = unit(0.766f, 0, 0.643f);
    const Vector3f t = unit(0.643f, 0, -0.766f);
    const Vector3f wo2 = unit(-0.5f, 0, 0.866f);
    wi = {9, 9, 9};
    EXPECT_EQ(sampleBeckmannLobe(m, 1.0f, 0.0f, wo2, wi, t, cross(n, t), n), 0.0f);
    EXPECT_LT(wi[2], 0.0f);
    EXPECT_NEAR(dot(wi, wi), 1.0f, 1e-6f);

    // m = 0: the mirror direction, with a NaN density.
    EXPECT_TRUE(std::isnan(sampleBeckmannLobe(0.0f, 0.5f, 0.3f, wo, wi, kT, kB, kUp)));
    EXPECT_NEAR(wi[0], -wo[0], 1e-6f);
}

// For accepted draws the density of the drawn direction is the returned one (its negative after
// the flip), up to the rounding of the half vector rebuilt from the drawn direction.
TEST(BeckmannLobeTest, DrawnDensityMatchesThePdf) {
    std::mt19937 random(5489);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
    int accepted = 0, flipped = 0;
    for (int i = 0; i < 20000; ++i) {
        const float m = 0.05f + 0.95f * uniform(random);
        // Lobe normals tilted up to about 35 degrees, or (every other draw, where half vectors
        // reach below the horizon and draws are flipped) up to about 80; wo above the surface.
        const float spread = i % 2 == 0 ? 0.7f : 10.0f;
        const Vector3f n = unit(spread * (uniform(random) - 0.5f), spread * (uniform(random) - 0.5f), 1);
        const Vector3f t = unit(n[2], 0, -n[0]);
        const Vector3f b = cross(n, t);
        const float z = 0.05f + 0.95f * uniform(random), phi = 2 * kPi * uniform(random);
        const float r = std::sqrt(1 - z * z);
        const Vector3f wo = {r * std::cos(phi), r * std::sin(phi), z};
        Vector3f wi;
        const float density = sampleBeckmannLobe(m, uniform(random), uniform(random), wo, wi, t, b, n);
        if (density == 0.0f) continue;
        ++accepted;
        ASSERT_GT(density, 0.0f);
        const Vector3f sum = {wi[0] + wo[0], wi[1] + wo[1], wi[2] + wo[2]};
        const float pdf = beckmannLobePdf(m, wi, wo, n);
        // After the flip the rebuilt half vector lies on the far side of n: the negative density.
        const bool flip = dot(sum, n) <= 0.0f;
        flipped += flip ? 1 : 0;
        // The half vector rebuilt from wi + wo (length 2 d) carries an angular error of about
        // eps / d; the density moves with the angle through the exponent (2 tan / (m^2 cos^2)),
        // the cos^3 (3 tan) and the cosine to wo (tan alpha). 1 - c^2 loses 2 eps / c^2 of the
        // squared tangent, which the exponent divides by m^2.
        const Vector3f h = unit(sum[0], sum[1], sum[2]);
        const float c = std::fabs(dot(h, n)), d = dot(h, wo);
        const float tanTheta = std::sqrt(std::max(1 - c * c, 0.0f)) / c;
        const float tanAlpha = std::sqrt(std::max(1 - d * d, 0.0f)) / d;
        const float angleError = kEpsilon * (1 + 1 / d);
        const float sensitivity = 2 * tanTheta / (m * m * c * c) + 3 * tanTheta + tanAlpha;
        const float tolerance = 8 * (angleError * sensitivity + 2 * kEpsilon / (m * m * c * c) + 4 * kEpsilon);
        EXPECT_NEAR(pdf / density, flip ? -1.0f : 1.0f, tolerance) << "m " << m << " wo.z " << wo[2] << " c " << c << " d " << d;
    }
    // Enough of both kinds to mean something (9337 accepted, 229 of them flipped, at this seed).
    EXPECT_GT(accepted - flipped, 5000);
    EXPECT_GT(flipped, 100);
}

}  // namespace
}  // namespace KORVELT::legacy::common
