/*
 * Compares the lobe-averaged Fresnel kernels with a slow brute-force integration written
 * separately in double, then pins down their limits: the horizon view, vanishing roughness and an
 * F0 of 1. The reference structure holds F0, squared roughness and the normalisation choice, and
 * its small terms feed two sums whose quotient the kernels must reproduce. The last tests cover
 * the table built from those kernels over a roughness range, first which ranges get a grazing
 * part, then how values between the ends are evaluated.
 */
#include "processing/fitting/lobe_fresnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace lobe_fresnel_test {

using namespace KORVELT::fitting;

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;

// The view lies in the xz plane. At 90 degrees the cosine rounds to about 6e-17 and not to 0, so
// divisions by z stay finite.
LobeFresnelView viewAt(double degrees) { return {std::sin(degrees * kDegree), 0.0, std::cos(degrees * kDegree)}; }

// An independent reference: a midpoint rule in (theta, phi) on a 0.1 degree grid, all in
// double, with solid angle sin(theta) dtheta dphi.
struct Reference {
    double f0;
    double alpha2;
    bool normalized;

    // Schlick's approximation. With f0 = 0.04 and c = 0.5 it gives 0.04 + 0.96 · 0.03125 = 0.07,
    // or 1.75 when normalised; the normalised form needs a nonzero f0.
    double fresnel(double c) const {
        const double f = std::clamp(f0 + (1.0 - f0) * std::pow(1.0 - c, 5.0), 0.0, 1.0);
        return normalized ? f / f0 : f;
    }
    // The GGX distribution times π · alpha2, so its peak at hz = 1 is 1 for any roughness. That
    // factor comes back in the denominators of both sums below.
    double d(double hz) const {
        const double z2 = hz * hz;
        // With alpha2 = 0 and z2 = 1 the quotient below would be 0/0; the early return gives the
        // peak value instead.
        if (z2 >= 0.9999998807907104) return 1.0;
        const double x = alpha2 / (z2 * alpha2 + 1.0 - z2);
        return x * x;
    }
    // Half of the usual Smith term: 0.5 at c = 1, and 0.5 at every positive c once alpha2 is 0.
    double g1(double c) const { return c / (std::sqrt(c * c * (1.0 - alpha2) + alpha2) + c); }
    double correlated(double vz, double lz) const {
        // Squared tangents from the cosines. The clamp stops a cosine rounded slightly above 1
        // from giving a negative square.
        const double tv = std::max(1.0 / (vz * vz) - 1.0, 0.0), tl = std::max(1.0 / (lz * lz) - 1.0, 0.0);
        return 2.0 / (std::sqrt(alpha2 * tl + 1.0) + std::sqrt(alpha2 * tv + 1.0));
    }

    // Mean Fresnel factor over the hemisphere, weighted by shadowing and distribution. In the
    // separable form the view's own shadowing is constant over l, so it is left out of the sums
    // and enters through the bound only.
    double lobe(const LobeFresnelView& v, bool separable) const {
        const double dt = 0.1 * kDegree;
        double sumF = 0.0, sum1 = 0.0;
        for (int i = 0; i < 900; ++i) {
            // Midpoints run from 0.05 to 89.95 degrees, so l[2] stays above 0: the correlated term
            // never divides by 0, and l never cancels v for a view on or above the horizon.
            const double t = (i + 0.5) * dt;
            for (int j = 0; j < 3600; ++j) {
                const double p = (j + 0.5) * dt;
                const double l[3] = {std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
                double h[3] = {l[0] + v[0], l[1] + v[1], l[2] + v[2]};
                const double n = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
                for (double& x : h) x /= n;
                const double q = (separable ? g1(l[2]) : correlated(v[2], l[2])) * d(h[2]);
                const double w = std::sin(t) * dt * dt;
                sumF += w * fresnel(v[0] * h[0] + v[1] * h[1] + v[2] * h[2]) * q;
                sum1 += w * q;
            }
        }
        // The value sum1 would have if the lobe reflected all light at a Fresnel factor of 1.
        // Taking the larger of the two lets energy lost to shadowing lower the result and keeps
        // the mean from exceeding the largest Fresnel value.
        const double bound = separable ? kPi * alpha2 * (std::sqrt(v[2] * v[2] * (1.0 - alpha2) + alpha2) + v[2])
                                       : 4.0 * kPi * alpha2 * v[2];
        return sumF / std::max(sum1, bound);
    }

    // The horizon view before its blend factor.
    double grazingSum() const {
        const double dt = 0.1 * kDegree;
        double sum = 0.0;
        for (int i = 0; i < 900; ++i) {
            const double t = (i + 0.5) * dt;
            double h[3] = {std::sin(t) + 1.0, 0.0, std::cos(t)};
            const double n = std::sqrt(h[0] * h[0] + h[2] * h[2]);
            h[0] /= n;
            h[2] /= n;
            sum += 2.0 * kPi * std::sin(t) * dt * fresnel(1.0 - h[0]) * d(h[2]) * g1(std::cos(t));
        }
        // Removes the π · alpha2 scale that d() carries.
        return sum / (alpha2 * kPi);
    }
};

struct KernelCase {
    double viewDegrees;
    float f0;
    float alpha;
    bool normalized;
};

class LobeFresnelKernels : public ::testing::TestWithParam<KernelCase> {};

template <bool normalized>
void expectKernelsMatchReference(const KernelCase& c) {
    const LobeFresnelView v = viewAt(c.viewDegrees);
    // The square is formed in float and then widened, so the reference works with a float-rounded
    // alpha2.
    const Reference reference{c.f0, static_cast<double>(c.alpha * c.alpha), normalized};
    // The kernels' own quadrature at the finest step the table uses; 1e-3 covers the
    // difference of the two rules.
    EXPECT_NEAR(integrateLobeFresnel<normalized>(kDegree, v, c.f0, c.alpha), reference.lobe(v, true), 1e-3);
    EXPECT_NEAR(integrateLobeFresnelCorrelated<normalized>(kDegree, v, c.f0, c.alpha), reference.lobe(v, false), 1e-3);
}

// The variant is a template argument, so the runtime flag of the case has to select the
// instantiation here.
TEST_P(LobeFresnelKernels, MatchABruteForceIntegration) {
    const KernelCase& c = GetParam();
    if (c.normalized)
        expectKernelsMatchReference<true>(c);
    else
        expectKernelsMatchReference<false>(c);
}

INSTANTIATE_TEST_SUITE_P(Views, LobeFresnelKernels,
                         ::testing::Values(KernelCase{0.0, 0.04f, 0.3f, false}, KernelCase{45.0, 0.04f, 0.5f, false},
                                           KernelCase{70.0, 0.5f, 0.4f, true}, KernelCase{30.0, 0.04f, 0.6f, true}));

TEST(LobeFresnelGrazing, HorizonViewBlendsByOneOverAlpha) {
    for (const float alpha : {0.3f, 0.6f}) {
        const Reference reference{0.04, static_cast<double>(alpha * alpha), false};
        const float value = integrateGrazingLobeFresnel<false>(kDegree, {1.0, 0.0, 0.0}, 0.04f, alpha);
        // For v[2] = 0 the separable bound in lobe() shrinks to π · alpha2 · alpha, which explains
        // the further division by alpha.
        EXPECT_NEAR(value, reference.grazingSum() / alpha, 1e-3) << alpha;
    }
    // At 75 degrees and above the blend factor is 0.
    EXPECT_EQ(integrateGrazingLobeFresnel<false>(kDegree, viewAt(60.0), 0.04f, 0.3f), 0.0f);
}

TEST(LobeFresnelShadowing, SmallestNormalAlphaSquared) {
    const float smallest = std::numeric_limits<float>::min();
    const LobeFresnelView horizon{1.0, 0.0, 1e-20};
    // The plain formula would give about 0.17 here, since 1.18e-38 · 1e40 is about 118; exactly 1
    // shows that the constant is used up to and including this alpha squared.
    EXPECT_EQ(heightCorrelatedSmithGGX(smallest, viewAt(30.0), horizon), 1.0);
    EXPECT_EQ(heightCorrelatedSmithGGX(0.0f, horizon, horizon), 1.0);
    // Just above that limit the formula applies: 1e-30 · 1e40 = 1e10, its root is 1e5, and 2 / 1e5
    // is about 2e-5.
    EXPECT_LT(heightCorrelatedSmithGGX(1e-30f, viewAt(30.0), horizon), 1e-4);
    EXPECT_DOUBLE_EQ(heightCorrelatedSmithGGX(0.25f, viewAt(0.0), viewAt(0.0)), 1.0);

    // A mirror lobe: the constant shadowing (0.5 and 1) keeps the horizon ring from turning
    // the sums into NaN, and the mean Fresnel factor is that of the normal view.
    for (const float alpha : {0.0f, 1e-20f}) {
        // The square of 1e-20 is 1e-40, below the smallest normal float, so both roughness values
        // fall under the constant shadowing.
        EXPECT_FLOAT_EQ(integrateLobeFresnel<false>(kDegree, viewAt(0.0), 0.04f, alpha), 0.04f) << alpha;
        EXPECT_FLOAT_EQ(integrateLobeFresnelCorrelated<false>(kDegree, viewAt(0.0), 0.04f, alpha), 0.04f) << alpha;
        EXPECT_FLOAT_EQ(integrateLobeFresnel<true>(kDegree, viewAt(0.0), 0.04f, alpha), 1.0f) << alpha;
    }
}

// With F0 = 1 Schlick's term is 1 at every angle and dividing by F0 changes nothing, hence exact
// equality.
TEST(LobeFresnelVariants, FZeroOneMakesBothEqual) {
    for (const double degrees : {0.0, 50.0, 85.0}) {
        const LobeFresnelView v = viewAt(degrees);
        EXPECT_EQ(integrateLobeFresnel<true>(kDegree, v, 1.0f, 0.4f), integrateLobeFresnel<false>(kDegree, v, 1.0f, 0.4f));
        EXPECT_EQ(integrateLobeFresnelCorrelated<true>(kDegree, v, 1.0f, 0.4f),
                  integrateLobeFresnelCorrelated<false>(kDegree, v, 1.0f, 0.4f));
        EXPECT_EQ(integrateGrazingLobeFresnel<true>(kDegree, v, 1.0f, 0.4f),
                  integrateGrazingLobeFresnel<false>(kDegree, v, 1.0f, 0.4f));
    }
    // Otherwise the normalised variant is the plain one divided by F0.
    EXPECT_NEAR(integrateLobeFresnel<true>(kDegree, viewAt(40.0), 0.25f, 0.4f),
                integrateLobeFresnel<false>(kDegree, viewAt(40.0), 0.25f, 0.4f) / 0.25f, 1e-5);
}

TEST(LobeFresnelTableBuild, GrazingOnlyBeyondSeventyFiveDegreesAboveOneTenthAndSeparable) {
    struct Row {
        double viewDegrees;
        LobeParameterRange range;
        bool separable;
        bool grazing;
    };
    // Grazing needs all three conditions, and both limits are strict: an upper end of exactly 0.1
    // or a view at exactly 75 degrees gets none. The upper end of the range decides, as 0.05 at
    // the lower end does not prevent it.
    const Row rows[] = {
        {80.0, {0.05f, 0.3f}, true, true},   {80.0, {0.05f, 0.1f}, true, false},
        {80.0, {0.05f, 0.3f}, false, false}, {74.0, {0.05f, 0.3f}, true, false},
        {75.0, {0.05f, 0.3f}, true, false},  {90.0, {0.2f, 0.2f}, true, true},
    };
    for (const Row& row : rows) {
        LobeFresnelTable table;
        LobeFresnelTable::build<false>(table, viewAt(row.viewDegrees), 0.04f, row.range, row.separable);
        EXPECT_EQ(table.hasGrazing, row.grazing) << row.viewDegrees << " " << row.range.second;
        if (row.grazing) {
            EXPECT_GT(table.grazingAtMax, 0.0f);
        } else {
            EXPECT_EQ(table.grazingAtMax, 0.0f);
        }
    }
}

TEST(LobeFresnelTableBuild, ZeroWidthRangeGivesTheIntegralAtItsEnd) {
    const LobeFresnelView v = viewAt(30.0);
    for (const bool separable : {true, false}) {
        LobeFresnelTable table;
        LobeFresnelTable::build<true>(table, v, 0.04f, {0.3f, 0.3f}, separable);
        // The step of a range starting at 0.3 is two degrees.
        const float expected = separable ? integrateLobeFresnel<true>(2.0 * kDegree, v, 0.04f, 0.3f)
                                         : integrateLobeFresnelCorrelated<true>(2.0 * kDegree, v, 0.04f, 0.3f);
        // Exact equality holds only while the table integrates with the same step as the expected
        // value.
        EXPECT_EQ(table.atMin, expected);
        EXPECT_EQ(table.curvature, 0.0f);
        // Roughness 0.7 lies outside a range of width 0, so evaluation must not let a division by
        // that width reach the result.
        EXPECT_EQ(LobeFresnelTable::evaluate(table.atMin, table.atMax, table.curvature, 0.7f, {0.3f, 0.3f}), expected);
    }
}

TEST(LobeFresnelTableEvaluate, QuadraticThroughEndsAndMidpointClamped) {
    const LobeParameterRange range{0.1f, 0.5f};
    // e0 = 1, e1 = 3, midpoint 1.5: k = -4 (1.5 - 2) = 2.
    EXPECT_FLOAT_EQ(LobeFresnelTable::evaluate(1.0f, 3.0f, 2.0f, 0.1f, range), 1.0f);
    EXPECT_FLOAT_EQ(LobeFresnelTable::evaluate(1.0f, 3.0f, 2.0f, 0.5f, range), 3.0f);
    EXPECT_FLOAT_EQ(LobeFresnelTable::evaluate(1.0f, 3.0f, 2.0f, 0.3f, range), 1.5f);
    // A quarter of the way along, the straight line gives 1.5 and the curvature adds 2 · 0.25 ·
    // (0.25 − 1) = −0.375.
    EXPECT_FLOAT_EQ(LobeFresnelTable::evaluate(1.0f, 3.0f, 2.0f, 0.2f, range), 1.125f);
    // Outside the range, or with a strong curvature, the value stays between the ends.
    EXPECT_FLOAT_EQ(LobeFresnelTable::evaluate(1.0f, 3.0f, 2.0f, 0.9f, range), 3.0f);
    // Unclamped, the midpoint would be 2 − 20 · 0.25 = −3, so the lower end value 1 is returned.
    EXPECT_FLOAT_EQ(LobeFresnelTable::evaluate(1.0f, 3.0f, 20.0f, 0.3f, range), 1.0f);
}

}  // namespace lobe_fresnel_test
