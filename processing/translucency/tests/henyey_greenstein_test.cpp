/*
 * Checks the Henyey-Greenstein phase function against closed forms, numerical integration and
 * histograms of its own samples, and then the factory that creates it by name. Directions are
 * compared through the cosine between the incoming and the sampled one, so the results do not
 * depend on the frame built around the incoming direction. Fixed random numbers pin down single
 * samples, while a seeded random sampler feeds the statistical test. The asymmetries ±1 are tested
 * apart because the density degenerates there.
 */
#include "processing/translucency/henyey_greenstein.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::dot;
using test_support::FixedSampler;
using test_support::kPi;
using test_support::RandomSampler;
using test_support::unit;

// The direction at cosine mu and azimuth phi around the z axis.
Vector3d polar(double mu, double phi) {
    // Rounding can push 1 - mu² slightly below 0 near the poles; the square root would then be
    // NaN.
    const double s = std::sqrt(std::max(0.0, 1.0 - mu * mu));
    return {s * std::cos(phi), s * std::sin(phi), mu};
}

// The first number selects the cosine and the second the azimuth, so a test can fix the cosine
// through xi1 alone.
PhaseSample sampleWith(const HenyeyGreenstein& hg, const Vector3d& w, double xi1, double xi2) {
    FixedSampler sampler({xi1, xi2});
    PhaseSample out;
    hg.sample(out, w, sampler);
    return out;
}

TEST(HenyeyGreensteinTest, IsotropicCase) {
    const HenyeyGreenstein hg(0.0);
    for (const Vector3d& b : {unit(0, 0, 1), unit(1, 2, -3), unit(0, 0, -1)}) {
        double pdf = 0.0;
        EXPECT_DOUBLE_EQ(hg.evaluate(unit(0, 0, 1), b, &pdf), 1.0 / (4.0 * kPi));
        EXPECT_EQ(pdf, 1.0 / (4.0 * kPi));
        EXPECT_EQ(hg.pdf(unit(0, 0, 1), b), pdf);
    }
    const Vector3d w = unit(0.3, -0.4, 0.5);
    for (double xi1 : {0.0, 0.1, 0.5, 0.75, 0.999}) {
        const PhaseSample s = sampleWith(hg, w, xi1, 0.3);
        // At g = 0 the cosine falls as xi1 grows: 0.1 gives 0.8 and 0.75 gives -0.5.
        EXPECT_NEAR(dot(s.direction, w), 1.0 - 2.0 * xi1, 1e-12);
        EXPECT_EQ(s.value, 1.0);
        EXPECT_DOUBLE_EQ(s.pdf, 1.0 / (4.0 * kPi));
    }
    EXPECT_EQ(hg.sampleDimensions(), 2);
}

TEST(HenyeyGreensteinTest, SamplingEndsOfTheRange) {
    const HenyeyGreenstein hg(0.5);
    for (const Vector3d& w : {unit(0, 0, 1), unit(1, 0, 0), unit(0, 1, 0), unit(-2, 1, 3)}) {
        // For g other than 0 the cosine rises with xi1, opposite to the isotropic case. With g =
        // 0.5 the inversion gives 1.25 - (0.75 / 0.5)² = -1 at xi1 = 0 and 1.25 - (0.75 / 1.5)² =
        // 1 at xi1 = 1.
        EXPECT_NEAR(dot(sampleWith(hg, w, 0.0, 0.4).direction, w), -1.0, 1e-12);
        EXPECT_NEAR(dot(sampleWith(hg, w, 1.0, 0.4).direction, w), 1.0, 1e-12);
    }
}

// Sampling matches the density: a 20-bin histogram of sampled cosines against the density's
// own quadrature (chi-square, 19 degrees of freedom, 0.1 % level 43.8), and the quadrature of
// evaluate over the sphere is 1.
TEST(HenyeyGreensteinTest, SamplesFollowTheDensity) {
    const Vector3d w = unit(0.2, -0.5, 0.8);
    const Vector3d z{0.0, 0.0, 1.0};
    for (double g : {-0.7, 0.0, 0.5, 0.9}) {
        SCOPED_TRACE(::testing::Message() << "g " << g);
        // Built with another asymmetry on purpose: setG has to replace whatever the constructor
        // derived from 0.3, or the histogram would follow the wrong density.
        HenyeyGreenstein hg(0.3);
        hg.setG(g);

        // The marginal density of mu is 2 pi times the value; midpoint rule per bin.
        constexpr int bins = 20, steps = 2000;
        double expected[bins];
        double total = 0.0;
        for (int b = 0; b < bins; ++b) {
            double sum = 0.0;
            for (int k = 0; k < steps; ++k) {
                const double mu = -1.0 + (b + (k + 0.5) / steps) * (2.0 / bins);
                // The azimuth of 1.0 is arbitrary, since the density depends on the angle to z
                // alone; the factor 2 pi below stands for the integral over it.
                sum += hg.evaluate(z, polar(mu, 1.0), nullptr);
            }
            expected[b] = 2.0 * kPi * sum * (2.0 / bins) / steps;
            total += expected[b];
        }
        EXPECT_NEAR(total, 1.0, 1e-5);

        RandomSampler sampler(12345);
        constexpr int n = 100000;
        int counts[bins] = {};
        for (int i = 0; i < n; ++i) {
            PhaseSample s;
            hg.sample(s, w, sampler);
            const double mu = dot(s.direction, w);
            ASSERT_NEAR(dot(s.direction, s.direction), 1.0, 1e-12);
            ASSERT_NEAR(s.pdf, hg.evaluate(w, s.direction, nullptr), 1e-9 * s.pdf);
            // A cosine of 1 would land in bin 20, one past the end, so it is counted in the last
            // bin.
            counts[std::min(bins - 1, static_cast<int>((mu + 1.0) * 0.5 * bins))] += 1;
        }
        double chi2 = 0.0;
        for (int b = 0; b < bins; ++b) {
            const double e = expected[b] * n;
            chi2 += (counts[b] - e) * (counts[b] - e) / e;
        }
        EXPECT_LT(chi2, 43.8);

        // Evaluate over the sphere through full directions, not just the cosine.
        double sphere = 0.0;
        constexpr int nm = 1000, np = 1000;
        for (int i = 0; i < nm; ++i)
            for (int j = 0; j < np; ++j)
                sphere += hg.evaluate(w, polar(-1.0 + (i + 0.5) * 2.0 / nm, (j + 0.5) * 2.0 * kPi / np), nullptr);
        EXPECT_NEAR(sphere * (2.0 / nm) * (2.0 * kPi / np), 1.0, 1e-4);
    }
}

// |g| = 1 is a delta: no 0 / 0 at xi1 = 0 or at the peak, and g beyond 1 is held at 1.
TEST(HenyeyGreensteinTest, DeltaAtUnitAsymmetry) {
    const Vector3d w = unit(1, 1, 1);
    for (double given : {1.0, -1.0, 1.5, -3.0}) {
        SCOPED_TRACE(given);
        const HenyeyGreenstein hg(given);
        const double g = given > 0 ? 1.0 : -1.0;
        EXPECT_EQ(hg.getG(), g);
        for (double xi1 : {0.0, 0.5, 1.0}) {
            const PhaseSample s = sampleWith(hg, w, xi1, 0.2);
            EXPECT_NEAR(dot(s.direction, w), g, 1e-12);
            EXPECT_EQ(s.value, 1.0);
            EXPECT_EQ(s.pdf, 1.0);
        }
        const Vector3d peak{g * w[0], g * w[1], g * w[2]};
        // The 7 shows that evaluate really writes the density. A delta has no finite value even at
        // its peak, so evaluation gives 0 there while sampling reports value and pdf 1.
        double pdf = 7.0;
        EXPECT_EQ(hg.evaluate(w, peak, &pdf), 0.0);
        EXPECT_EQ(pdf, 0.0);
        EXPECT_EQ(hg.pdf(w, peak), 0.0);
        EXPECT_EQ(hg.evaluate(w, unit(1, 0, 0), nullptr), 0.0);
    }
}

TEST(PhaseFunctionFactoryTest, OnlyHenyeyGreensteinInAnyCase) {
    for (const char* name : {"HenyeyGreenstein", "henyeygreenstein", "HENYEYGREENSTEIN"}) {
        const auto phase = createPhaseFunction(name, 0.25);
        const auto* hg = dynamic_cast<const HenyeyGreenstein*>(phase.get());
        ASSERT_NE(hg, nullptr) << name;
        EXPECT_EQ(hg->getG(), 0.25);
    }
    EXPECT_DOUBLE_EQ(createPhaseFunction("HenyeyGreenstein", 0.0)->evaluate(unit(0, 0, 1), unit(1, 0, 0), nullptr),
                     1.0 / (4.0 * kPi));
    // Apart from letter case the name must match exactly: a hyphen, an abbreviation or a trailing
    // space is refused, and the message repeats the name as given.
    for (const std::string name : {"Henyey-Greenstein", "HG", "", "HenyeyGreenstein "}) {
        try {
            createPhaseFunction(name, 0.5);
            ADD_FAILURE() << "accepted \"" << name << "\"";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported phase function type: " + name);
        }
    }
}

}  // namespace
}  // namespace KORVELT::translucency
