/*
 * Checks the phase functions of a 26-channel multiflux model together with the boundary,
 * illumination and pickup that work on the same channels. A functor of the scattering cosine is
 * expanded into Legendre coefficients scaled so that the first is 1, and the expansion then gives
 * the coupling from one channel into another. Light enters through channels 0 to 12 and comes back
 * through 13 to 25. The pickup turns modes (eigenvalues, vectors and coefficients) into one value
 * per channel, the returning half at depth 0 and the entering half at the far side.
 */
#include "processing/radiative_transfer/multiflux_phase_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

#include "processing/radiative_transfer/multiflux_channels.h"
#include "processing/radiative_transfer/multiflux_components.h"

namespace multiflux_phase_function_test {

using namespace KORVELT::multiflux;

TEST(MultifluxPhaseFunction, LegendreCoefficients) {
    struct Row { const char* name; std::function<double(double)> functor; double expected[6]; double tolerance; };
    // The constant's even coefficients carry the midpoint rule's error; Henyey-Greenstein at 0.5
    // is (2l + 1) g^l = 1, 1.5, 1.25, 0.875, 0.5625, 0.34375 analytically, less that error.
    const Row rows[] = {
        {"constant", [](double) { return 1.0; }, {1, 0, -0.00025, 0, -0.0015, 0}, 1e-6},
        {"constant 3", [](double) { return 3.0; }, {1, 0, -0.00025, 0, -0.0015, 0}, 1e-6},
        {"hg 0.5", PhaseFunctorHenyeyGreenstein(0.5), {1, 1.4994, 1.2481, 0.8711, 0.5553, 0.3326}, 1e-4},
        {"hg -0.5", PhaseFunctorHenyeyGreenstein(-0.5), {1, -1.4994, 1.2481, -0.8711, 0.5553, -0.3326}, 1e-4},
    };
    for (const Row& row : rows) {
        const LegendrePhaseFunction phase(row.functor);
        ASSERT_EQ(phase.getCoefficients().size(), 6u);
        // Exact equality holds because a finite nonzero number divided by itself is exactly 1; the
        // scale of the functor drops out the same way, so the constants 1 and 3 share one expected
        // row.
        EXPECT_EQ(phase.getCoefficients()[0], 1.0) << row.name;
        for (int l = 0; l < 6; ++l) EXPECT_NEAR(phase.getCoefficients()[l], row.expected[l], row.tolerance) << row.name << " " << l;
    }
    // Unnormalised: the constant 1 integrates to 2 over [-1, 1], half of that is beta_0.
    EXPECT_NEAR(computeLegendreCoefficients([](double) { return 1.0; }, 3)[0], 1.0, 1e-14);
    // Asking for no coefficients is valid and gives an empty vector, so [0] may be read only when
    // at least one was requested.
    EXPECT_TRUE(computeLegendreCoefficients([](double) { return 1.0; }, 0).empty());
}

TEST(MultifluxPhaseFunction, HenyeyGreensteinFunctor) {
    struct Row { double g, mu, value; };
    // Worked from (1 - g^2) / (1 + g^2 - 2 g mu)^1.5: g = 0.5 at mu = 1 gives 0.75 / 0.25^1.5 = 6,
    // and at mu = -1 gives 0.75 / 2.25^1.5 = 0.75 / 3.375. Flipping the signs of both g and mu
    // changes nothing.
    const Row rows[] = {{0, 0.3, 1}, {0.5, 1, 6}, {0.5, -1, 0.75 / 3.375}, {-0.5, 1, 0.75 / 3.375}, {0.9, 0, 0.19 / std::pow(1.81, 1.5)}};
    for (const Row& row : rows) EXPECT_NEAR(PhaseFunctorHenyeyGreenstein(row.g)(row.mu), row.value, 1e-14) << row.g << " " << row.mu;
}

TEST(MultifluxPhaseFunction, UnnormalisableFunctorsAreRefused) {
    // At g = 1 or -1 the numerator 1 - g^2 is 0, so the integral vanishes; beyond that it is
    // negative (1 - 2.25 = -1.25 for 1.5) and so is the integral. Neither can be scaled to a first
    // coefficient of 1.
    for (const double g : {1.0, -1.0, 1.5, -2.0}) {
        try {
            // Braces are needed: with parentheses this would declare a function taking a parameter
            // named g, and no constructor would run.
            LegendrePhaseFunction phase{PhaseFunctorHenyeyGreenstein(g)};
            ADD_FAILURE() << g << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Phase function cannot be normalised") << g;
        }
    }
    // NaN compares false with everything, so a check written only as "integral <= 0" would let
    // this one through.
    EXPECT_THROW(LegendrePhaseFunction{[](double) { return std::nan(""); }}, std::invalid_argument);
    // An empty std::function fails when it is first called, and its own exception type reaches the
    // caller unchanged.
    EXPECT_THROW(LegendrePhaseFunction{std::function<double(double)>()}, std::bad_function_call);
}

TEST(MultifluxPhaseFunction, CouplingOfTheChannels) {
    const Channels channels(1.5);
    double totalSolidAngle = 0;
    for (const auto& ch : channels.inner) totalSolidAngle += ch.solidAngle;

    const IsotropicPhaseFunction isotropic;
    const LegendrePhaseFunction forward{PhaseFunctorHenyeyGreenstein(0.5)};
    for (std::size_t j = 0; j < 26; ++j) {
        const double mu = std::abs(channels.inner[j].meanCosine);
        // The diagonal is the loss of a channel, the same for both phase functions; only the
        // off-diagonal gains depend on the shape of the scattering.
        EXPECT_DOUBLE_EQ(isotropic.getCoupling(channels, j, j), -1 / mu);
        EXPECT_DOUBLE_EQ(forward.getCoupling(channels, j, j), -1 / mu);
        double column = 0;
        // The first index is the receiving channel and the second the source, so this sums what
        // channel j gives to the others. Each receiver's share is in proportion to its solid
        // angle, which leaves the total less channel j's own, over 4 pi.
        for (std::size_t i = 0; i < 26; ++i)
            if (i != j) column += isotropic.getCoupling(channels, i, j);
        EXPECT_NEAR(column * mu, (totalSolidAngle - channels.inner[j].solidAngle) / (4 * std::numbers::pi), 1e-14) << j;
    }
    // Forward scattering: from channel 0 more goes on into channel 1 than back into its mirror.
    EXPECT_GT(forward.getCoupling(channels, 1, 0), forward.getCoupling(channels, 24, 0));
    EXPECT_NEAR(forward.evaluate(0.3, -0.7), forward.evaluate(-0.7, 0.3), 1e-15);
    EXPECT_EQ(isotropic.evaluate(0.3, -0.7), 1.0);
}

TEST(MultifluxPhaseFunction, BoundaryIlluminationAndPickup) {
    const auto channels = std::make_shared<const Channels>(1.5);
    const SmoothFresnelBoundary boundary(channels);
    const Eigen::MatrixXd& reflection = boundary.getReflectionMatrix();
    ASSERT_EQ(reflection.rows(), 13);
    ASSERT_EQ(reflection.cols(), 13);
    for (int i = 0; i < 13; ++i)
        for (int j = 0; j < 13; ++j) EXPECT_EQ(reflection(i, j), i == j ? channels->inner[i].reflectance : 0.0);
    // Near normal incidence the reflectance is ((1.5 - 1) / (1.5 + 1))^2 = 0.04.
    EXPECT_NEAR(reflection(0, 0), 0.04, 1e-5);
    // From channel 8 on the inner angle lies beyond the critical angle, so reflection is total and
    // exactly 1.
    EXPECT_EQ(reflection(8, 8), 1.0);

    DirectionalIllumination light(channels);
    ASSERT_EQ(light.getSourceVector().size(), 26);
    // The precision argument 0 demands exact zeros; Eigen's default would also accept tiny values.
    EXPECT_TRUE(light.getSourceVector().isZero(0));
    light.setAngle(0);
    EXPECT_NEAR(light.getSourceVector()(0), 0.96, 1e-5);
    EXPECT_EQ(light.getSourceVector()(0), 1 - channels->inner[0].reflectance);
    light.setAngle(0.1);  // replaces the whole vector
    EXPECT_EQ(light.getSourceVector()(0), 0.0);
    EXPECT_EQ(light.getSourceVector()(1), 1 - channels->inner[1].reflectance);
    EXPECT_EQ((light.getSourceVector().array() != 0).count(), 1);
    // These channels reflect totally, so 1 - reflectance is exactly 0 and no light can be fed into
    // them from outside.
    for (std::size_t j = 8; j < 13; ++j) {
        light.setAngle(channels->outer[j].centerAngle);
        EXPECT_TRUE(light.getSourceVector().isZero(0)) << j;
    }

    DirectionalPickup pickup(channels);
    EXPECT_EQ(pickup.getNumberOfOutputs(), 26u);
    EXPECT_TRUE(pickup.transmission);
    EXPECT_TRUE(pickup.selection.empty());

    // Two modes: one decaying into the slab in channel 2, one of channel 20 with a coefficient
    // that an overflowing exponential has made 0.
    Eigen::VectorXd lambda = Eigen::VectorXd::Zero(26), c = Eigen::VectorXd::Zero(26);
    Eigen::MatrixXd v = Eigen::MatrixXd::Zero(26, 26);
    lambda(0) = -2;
    v(2, 0) = 1;
    v(20, 0) = 0.5;
    c(0) = 3;
    // exp(1e6 * 1.5) is infinite, and infinity times the coefficient 0 would be NaN; the mode has
    // to contribute 0 to channels 2 and 20 instead.
    lambda(1) = 1e6;
    v(2, 1) = 1;
    v(20, 1) = 1;
    double out[27];
    // A guard element one past the 26 outputs, to show that evaluate writes no further than
    // getNumberOfOutputs().
    out[26] = 42;
    pickup.evaluate(lambda, v, c, 1.5, out);
    for (int i = 0; i < 26; ++i) {
        // Channel 20 is read at depth 0, where the exponential is 1: 3 * 0.5 = 1.5, stored at 20 -
        // 13 = 7. Channel 2 is read at the thickness 1.5: 3 * exp(-2 * 1.5), stored at 13 + 2 =
        // 15.
        const double expected = i == 20 - 13 ? 1.5 : i == 13 + 2 ? 3 * std::exp(-3.0) : 0.0;
        EXPECT_NEAR(out[i], expected, 1e-15) << i;
    }
    EXPECT_EQ(out[26], 42);
    pickup.transmission = false;
    EXPECT_EQ(pickup.getNumberOfOutputs(), 13u);
    // Without transmission only the first 13 values are written, so the guard moves to index 13,
    // which the previous call had filled.
    out[13] = 42;
    pickup.evaluate(lambda, v, c, 1.5, out);
    EXPECT_EQ(out[13], 42);
}

}  // namespace multiflux_phase_function_test
