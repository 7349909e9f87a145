/*
 * Tests the angular channels built from a refractive index: 26 inside the material, paired as
 * mirrors across 90 degrees, and 13 outside. The inner bounds, solid angles and reflectances are
 * held against printed values, closed formulas or a separate integration. The outer records are
 * checked as refracted images of the inner ones, and findBin as the lookup from an outside angle
 * to its channel. The last test covers the range of indices the constructor accepts.
 */
#include "processing/radiative_transfer/multiflux_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace multiflux_channels_test {

using KORVELT::multiflux::Channels;

// Radians per degree: multiplying turns degrees into radians, dividing turns them back.
constexpr double kDegree = std::numbers::pi / 180;

TEST(MultifluxChannels, BoundsAtIndexOnePointFive) {
    // Refracted bounds printed to three decimals; the fixed ones are whole degrees.
    const double expected[27] = {0,   3.331, 15.41, 25.374, 30.71,  38.16,  41.294, 41.713, 41.81,
                                 52,  63,    73,    82,     90,     98,     107,    117,    128,
                                 138.19, 138.287, 138.706, 141.84, 149.29, 154.626, 164.59, 176.669, 180};
    const Channels channels(1.5);
    ASSERT_EQ(channels.inner.size(), 26u);
    ASSERT_EQ(channels.outer.size(), 13u);
    for (std::size_t j = 0; j < 26; ++j) {
        // The tolerance is a little over half a unit of the third decimal, the most that rounding
        // can take from the printed bounds.
        EXPECT_NEAR(channels.inner[j].lowerAngle / kDegree, expected[j], 6e-4) << j;
        EXPECT_NEAR(channels.inner[j].upperAngle / kDegree, expected[j + 1], 6e-4) << j;
        EXPECT_EQ(channels.inner[j].mirror, 25 - j);
    }
    // Channel 7 ends at the critical angle, about 41.81 degrees for 1.5, so channels 0 to 7
    // transmit.
    EXPECT_NEAR(channels.inner[7].upperAngle, std::asin(1 / 1.5), 1e-15);
}

TEST(MultifluxChannels, MirrorsSolidAnglesAndReflectance) {
    const Channels channels(1.5);
    double total = 0;
    for (std::size_t j = 0; j < 26; ++j) {
        const auto& ch = channels.inner[j];
        const auto& mirror = channels.inner[25 - j];
        total += ch.solidAngle;
        EXPECT_NEAR(ch.solidAngle, mirror.solidAngle, 1e-14) << j;
        EXPECT_NEAR(ch.meanCosine, -mirror.meanCosine, 1e-15) << j;
        EXPECT_EQ(ch.reflectance, mirror.reflectance) << j;
        EXPECT_EQ(ch.meanCosine > 0, j < 13) << j;
        // The midpoint rule against 2 pi (cos a - cos b): its relative error is about h^2 / 24.
        const double exact = 2 * std::numbers::pi * (std::cos(ch.lowerAngle) - std::cos(ch.upperAngle));
        // Each channel is integrated in 20 steps. The tolerance below, h^2 / 12, is twice the
        // expected relative error, and 1e-15 allows for rounding.
        const double h = (ch.upperAngle - ch.lowerAngle) / 20;
        EXPECT_NEAR(ch.solidAngle, exact, std::abs(exact) * h * h / 12 + 1e-15) << j;
        // With a tolerance of 0, the center has to be exactly the arc cosine of the mean cosine,
        // not the middle of the two bounds.
        EXPECT_NEAR(ch.centerAngle, std::acos(ch.meanCosine), 0) << j;
    }
    // The midpoint rule overestimates the integral of a sine arch, so the sum exceeds the full
    // sphere slightly. Changing the number of steps would move this excess.
    EXPECT_NEAR(total - 4 * std::numbers::pi, 3.477e-5, 1e-8);

    // Wholly or partly beyond the critical angle, the mean reflectance is 1; at the normal it is
    // ((n - 1) / (n + 1))^2 = 0.04 up to the channel's 3.3 degrees.
    for (std::size_t j = 8; j <= 17; ++j) EXPECT_EQ(channels.inner[j].reflectance, 1.0) << j;
    EXPECT_NEAR(channels.inner[0].reflectance, 0.04, 1e-5);
    for (std::size_t j = 1; j < 8; ++j) {
        EXPECT_GT(channels.inner[j].reflectance, channels.inner[j - 1].reflectance) << j;
        EXPECT_LT(channels.inner[j].reflectance, 1.0) << j;
    }
}

// Textbook Fresnel from the refraction angle, integrated apart by a fine midpoint rule.
double fresnelIntegralApart(double a, double b, double n) {
    const int steps = 200000;
    const double h = (b - a) / steps;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        // Midpoints keep t above 0 even for a = 0, where both quotients below would be 0 / 0.
        const double t = a + (i + 0.5) * h;
        const double s = n * std::sin(t);
        double r = 1;
        // Beyond the critical angle there is no refracted ray, and r keeps its value of 1.
        if (s < 1) {
            const double tt = std::asin(s);
            const double rs = std::sin(t - tt) / std::sin(t + tt), rp = std::tan(t - tt) / std::tan(t + tt);
            r = (rs * rs + rp * rp) / 2;
        }
        sum += r * std::cos(t) * std::sin(t);
    }
    return 2 * std::numbers::pi * h * sum;
}

TEST(MultifluxChannels, FresnelIntegralAgreesWithTextbookFormula) {
    struct Row { double a, b, n; };
    // Within the transmitting range, and wholly beyond the critical angle (R = 1).
    const Row rows[] = {{0.01, 0.3, 1.5}, {0.3, 0.7, 1.5}, {0.2, 0.8, 1.33}, {0.0, 0.4, 2.4}, {0.75, 1.2, 1.5}};
    // The critical angle asin(1 / n) is about 0.730 for 1.5, 0.851 for 1.33 and 0.430 for 2.4, so
    // the first four rows end below it and the last starts above.
    for (const Row& row : rows) {
        const double ours = KORVELT::multiflux::integrateFresnelCosSin(row.a, row.b, 1 / row.n, row.n);
        // Simpson's error grows near the critical angle, where the reflectance steepens like a
        // square root: about 1e-6 for the rows that end close to it.
        EXPECT_NEAR(ours, fresnelIntegralApart(row.a, row.b, row.n), 3e-6 * std::abs(ours)) << row.a << " " << row.n;
    }
}

TEST(MultifluxChannels, OuterRecords) {
    const Channels channels(1.5);
    EXPECT_NEAR(channels.outer[0].lowerAngle, 0, 1e-15);
    // Refraction maps the inner bound of 3.331 degrees to asin(1.5 * sin 3.331) = 5 degrees
    // outside.
    EXPECT_NEAR(channels.outer[0].upperAngle / kDegree, 5, 1e-9);
    EXPECT_NEAR(channels.outer[7].lowerAngle / kDegree, 86.4718, 1e-9);
    // The tolerance is wide because the arc sine is infinitely steep at 1, where a rounding error
    // near 1e-16 grows to about 1e-8 in the angle.
    EXPECT_NEAR(channels.outer[7].upperAngle, std::numbers::pi / 2, 1e-6);
    for (std::size_t j = 0; j < 8; ++j) {
        EXPECT_FALSE(channels.outer[j].totalReflection) << j;
        EXPECT_GT(channels.outer[j].solidAngle, 0) << j;
        EXPECT_EQ(channels.outer[j].mirror, 0u) << j;
    }
    // The inner channels from the critical angle on have no image outside, so their outer records
    // shrink to zero width at 90 degrees.
    for (std::size_t j = 8; j < 13; ++j) {
        EXPECT_DOUBLE_EQ(channels.outer[j].lowerAngle, std::numbers::pi / 2) << j;
        EXPECT_DOUBLE_EQ(channels.outer[j].upperAngle, std::numbers::pi / 2) << j;
        EXPECT_NEAR(channels.outer[j].solidAngle, 0, 1e-12) << j;
        if (j > 8) {
            EXPECT_TRUE(channels.outer[j].totalReflection) << j;
        }
    }
}

TEST(MultifluxChannels, FindBin) {
    const Channels channels(1.5);
    struct Row { double angle; std::size_t bin; };
    const Row rows[] = {
        {0, 0},
        {0.1, 1},
        {4.999 * kDegree, 0},
        {5 * kDegree, 1},
        {60 * kDegree, 4},
        {70 * kDegree, 5},
        {88 * kDegree, 7},
        {std::numbers::pi / 2, 12},
        {2.0, 12},
        {-0.1, 12},
        {std::numeric_limits<double>::quiet_NaN(), 12},
    };
    // A bound belongs to the channel above it, so exactly 5 degrees gives 1. Angles from 90
    // degrees up, negative ones and NaN all give the last channel, 12.
    for (const Row& row : rows) EXPECT_EQ(channels.findBin(row.angle), row.bin) << row.angle;
}

TEST(MultifluxChannels, RefractiveIndexOutOfRange) {
    // The fixed bound at 52 degrees must lie beyond the critical angle, so sin 52 has to exceed 1
    // / n. That puts the limit near 1.269, with 1.26 refused and 1.27 accepted.
    const double limit = 1 / std::sin(52 * kDegree);
    const double refused[] = {1.0, 1.26, -1.5, 0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double n : refused) {
        try {
            Channels channels(n);
            ADD_FAILURE() << n << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Refractive index out of range") << n;
        }
    }
    // Just above the limit, the channel between the critical angle and 52 degrees is almost empty,
    // and its solid angle still must not turn negative.
    for (const double n : {limit * (1 + 1e-12), 1.27, 3.0}) {
        const Channels channels(n);
        for (const auto& ch : channels.inner) EXPECT_GE(ch.solidAngle, 0) << n;
    }
}

}  // namespace multiflux_channels_test
