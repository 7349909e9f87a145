/*
 * Checks the planar backings, which are opaque sheets with a two-colour, checkerboard, round-hole
 * or measured surface, from ray hit to shading. Rays give a distance and texture coordinates, the
 * coordinates choose a colour, and that colour drives evaluation, sampling and density. Many tests
 * skip the ray and build the hit directly, so each stage is pinned on its own. The closing tests
 * join the stages: sampling is compared with a numerical integral of evaluation, and threads
 * sharing the same backings must reproduce a single-threaded run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "libs/color/spectrum.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/measured_brdf_two_color_back.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::dot;
using test_support::kPi;
using test_support::length;
using test_support::channels;
using test_support::unit;

// Texture transforms are 3x3 matrices stored row by row and applied to (x, y, 1) in the plane. The
// identity makes u and v equal to the plane coordinates.
constexpr double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

RenderSpectrumT<float> flat(float value, int n) {
    RenderSpectrumT<float> out;
    out.fill(value, n);
    return out;
}

// Stands in for intersect when a test needs exact coordinates. The surface faces +z, so a
// direction's z component is also its cosine with the normal.
SurfaceHit hitAt(double u, double v) {
    SurfaceHit hit;
    hit.normal = {0.0, 0.0, 1.0};
    hit.tangent = {1.0, 0.0, 0.0};
    hit.u = u;
    hit.v = v;
    return hit;
}

// A measured back whose halves differ in colour and gloss; the spectra are flat over the
// configuration's range.
std::unique_ptr<MeasuredBRDFTwoColorBack> makeMeasuredBack() {
    // The three channels span 450 to 650, inside the 400 to 700 of the spectra below, so no
    // channel needs a value from beyond their ends.
    const SpectralConfig config{false, 3, 450.0f, 650.0f};
    auto back = std::make_unique<MeasuredBRDFTwoColorBack>(config);
    Eigen::VectorXf wavelengths(2), values(2);
    wavelengths << 400.0f, 700.0f;
    SpectralCookTorranceModel::Model black, white;
    values.setConstant(0.04f);
    black.diffuseSpectrum = ov::Spectrum(wavelengths, values);
    values.setConstant(0.3f);
    black.specularSpectrum = ov::Spectrum(wavelengths, values);
    black.spread = 0.2;
    black.F0 = 0.04;
    values.setConstant(0.85f);
    white.diffuseSpectrum = ov::Spectrum(wavelengths, values);
    values.setConstant(0.1f);
    white.specularSpectrum = ov::Spectrum(wavelengths, values);
    white.spread = 0.4;
    white.F0 = 1.0;
    // The negative half (v < 0) takes the black model and the positive half the white one. The
    // tests tell them apart by diffuse values of 0.04 and 0.85.
    back->setBrdfNegative(black);
    back->setBrdfPositive(white);
    return back;
}

TEST(Backing, RayHitTable) {
    // The last element makes w = 2, and dividing by it halves both coordinates: (1, -3) becomes
    // (0.5, -1.5).
    const double halving[9] = {1, 0, 0, 0, 1, 0, 0, 0, 2};
    // Adds 0.5 to u and -1 to v, so (1, -3) becomes (1.5, -4).
    const double shifted[9] = {1, 0, 0.5, 0, 1, -1, 0, 0, 1};
    // The cases sit on both sides of each limit. The barely parallel ray would meet the plane near
    // distance 101000, well under its maximum of 1e9, so it is refused for its angle. A plane 5e-6
    // behind the origin still counts, with a negative t, and one 2e-5 behind does not. The maximum
    // distance itself is included.
    struct Case {
        const char* name;
        Ray ray;
        double maxDistance;
        const double* transform;
        bool hits;
        double t;
        double u;
        double v;
    } cases[] = {
        {"parallel", {{0, 0, 1}, {1, 0, 0}}, 100, identity, false, 0, 0, 0},
        {"barely parallel", {{0, 0, 1}, unit(1, 0, -9.9e-6)}, 1e9, identity, false, 0, 0, 0},
        {"5e-6 behind", {{0.1, 0.2, -5e-6}, {0, 0, -1}}, 100, identity, true, -5e-6, 0.1, 0.2},
        {"2e-5 behind", {{0.1, 0.2, -2e-5}, {0, 0, -1}}, 100, identity, false, 0, 0, 0},
        {"at the maximum", {{1, 2, 3}, {0, 0, -1}}, 3.0, identity, true, 3.0, 1, 2},
        {"beyond the maximum", {{1, 2, 3}, {0, 0, -1}}, 2.999, identity, false, 0, 0, 0},
        {"w = 2 halves", {{1, -3, 3}, {0, 0, -1}}, 100, halving, true, 3.0, 0.5, -1.5},
        {"translated", {{1, -3, 3}, {0, 0, -1}}, 100, shifted, true, 3.0, 1.5, -4},
    };
    for (const Case& c : cases) {
        PlanarDiffuseTwoColorBack back(flat(0.1f, 2), flat(0.9f, 2), identity);
        // The transform is replaced after construction, so intersect has to use the member's
        // current value.
        std::copy(c.transform, c.transform + 9, back.textureTransform);
        // Sentinel values: on a miss, neither the distance nor the hit may be touched, so a caller
        // can keep an earlier hit.
        SurfaceHit hit = hitAt(77.0, 88.0);
        double t = 123.0;
        EXPECT_EQ(back.intersect(c.ray, hit, c.maxDistance, &t), c.hits) << c.name;
        if (c.hits) {
            EXPECT_NEAR(t, c.t, 1e-12) << c.name;
            EXPECT_NEAR(hit.u, c.u, 1e-12) << c.name;
            EXPECT_NEAR(hit.v, c.v, 1e-12) << c.name;
            EXPECT_EQ(hit.normal, (Vector3d{0, 0, 1})) << c.name;
            EXPECT_EQ(hit.tangent, (Vector3d{1, 0, 0})) << c.name;
        } else {
            EXPECT_EQ(t, 123.0) << c.name;
            EXPECT_EQ(hit.u, 77.0) << c.name;
        }
    }
}

// The plane is raised to z = 2.5 and turned to face down, and a ray from below must meet it there.
// The ray runs at x = 3 to stay clear of the hole of radius 1.
TEST(Backing, PlacementMovesThePlane) {
    RoundHoleMaskBacking mask({0.0, 0.0}, 1.0, flat(0.0f, 3));
    mask.setHeight(2.5);
    mask.setNormal({0.0, 0.0, -1.0});
    SurfaceHit hit;
    double t = 0.0;
    ASSERT_TRUE(mask.intersect({{3, 0, 0}, {0, 0, 1}}, hit, 100, &t));
    EXPECT_NEAR(t, 2.5, 1e-12);
    EXPECT_EQ(hit.normal, (Vector3d{0, 0, -1}));
    // Just the size of u is checked, since turning the normal over can also reverse the direction
    // of the u axis.
    EXPECT_NEAR(std::fabs(hit.u), 3.0, 1e-12);
}

// The two-colour back goes by the sign of v alone, with v = 0 on the P side. The checkerboard goes
// by the parity of the cell indices: an even sum is N, an odd sum P. The mask has a single colour.
TEST(Backing, CellLookUps) {
    const RenderSpectrumT<float> n = channels({0.1f, 0.2f});
    const RenderSpectrumT<float> p = channels({0.8f, 0.9f});
    const PlanarDiffuseTwoColorBack twoColor(n, p, identity);
    const CheckerboardBacking unitCells(n, p, {1.0, 1.0}, identity);
    const CheckerboardBacking tenCells(n, p, {10.0, 10.0}, identity);
    const RoundHoleMaskBacking mask({0.0, 0.0}, 1.0, p);
    struct Case {
        // All three kinds are reached through their shared base, so one table can serve them.
        const DiffusePlanarBacking* backing;
        double u;
        double v;
        bool isP;
    } cases[] = {
        {&twoColor, 0.0, 0.0, true},        {&twoColor, 5.0, -1e-12, false},  {&twoColor, -5.0, 1e-12, true},
        {&twoColor, 1e9, -0.001, false},    {&unitCells, 0.25, 0.25, false}, {&unitCells, 1.25, 0.25, true},
        {&tenCells, 5, 5, false},           {&tenCells, 15, 15, false},       {&tenCells, 15, 5, true},
        {&tenCells, 5, 15, true},           {&tenCells, -5, 5, true},         {&tenCells, -5, -5, false},
        {&mask, -3.0, -3.0, true},
    };
    // With cells of 10, u = -5 and v = 5 lie in cells -1 and 0, an odd sum, hence P. This needs
    // rounding down: cutting toward zero would give cell 0 and the wrong colour. At (-5, -5) the
    // sum is -2, so N.
    for (const Case& c : cases) {
        const SurfaceHit hit = hitAt(c.u, c.v);
        EXPECT_EQ(c.backing->reflectanceAt(hit).values[0], c.isP ? 0.8f : 0.1f) << c.u << ", " << c.v;
        // The BRDF is the reflectance times 1/pi in float, and the comparison is exact. Checking
        // channel 1 here and channel 0 above shows that the channels are not mixed.
        EXPECT_EQ(c.backing->brdfAt(hit).values[1], (c.isP ? 0.9f : 0.2f) * 0.31830987f) << c.u << ", " << c.v;
    }

    // A reflectance of 1 on the N side exposes the 1/pi factor by itself. The zero on the P side
    // would reveal a wrong choice of half at v = -1.
    const PlanarDiffuseTwoColorBack ones(flat(1.0f, 5), flat(0.0f, 5), identity);
    const RenderSpectrumT<float>& brdf = ones.brdfAt(hitAt(0.0, -1.0));
    ASSERT_EQ(brdf.count, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(brdf.values[k], 0.31830987f);
    EXPECT_EQ(ones.channelCount, 5);
    EXPECT_EQ(ones.ior, 1.48f);
}

TEST(Backing, LookUpsUseTheTransformedCoordinates) {
    // A quarter turn about z maps the plane's u axis onto v.
    const double turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    const PlanarDiffuseTwoColorBack back(flat(0.1f, 1), flat(0.9f, 1), turn);
    SurfaceHit hit;
    // The ray lands at (-2, 7), which the matrix turns into u = -7 and v = -2, so the N colour
    // applies. The raw y of 7 would have chosen P. The null pointer shows that a caller may
    // decline the distance.
    ASSERT_TRUE(back.intersect({{-2, 7, 1}, {0, 0, -1}}, hit, 10, nullptr));
    EXPECT_NEAR(hit.v, -2.0, 1e-12);
    EXPECT_EQ(back.reflectanceAt(hit).values[0], 0.1f);
}

TEST(Backing, RoundHoleLetsRaysThroughInsideTheRimOnly) {
    // The second argument is the radius: with the centre at (1, 0.5), the rim passes through x =
    // 1.5. The rim belongs to the sheet, so a ray at distance 0.5 hits while one at 0.4999 passes
    // through.
    const RoundHoleMaskBacking mask({1.0, 0.5}, 0.5, flat(0.0f, 3));
    struct Case {
        double x;
        double y;
        bool hits;
    } cases[] = {
        {1.5, 0.5, true},    // on the rim
        {1.0, 1.0, true},    // on the rim
        {1.25, 0.5, false},  // inside
        {1.0, 0.5, false},   // the centre
        {1.4999, 0.5, false},
        {0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SurfaceHit hit;
        double t = -1.0;
        EXPECT_EQ(mask.intersect({{c.x, c.y, 4}, {0, 0, -1}}, hit, 10, &t), c.hits) << c.x << ", " << c.y;
        // A ray through the hole is a miss like any other and leaves the caller's distance as it
        // was.
        EXPECT_EQ(t, c.hits ? 4.0 : -1.0);
    }
}

TEST(Backing, LambertianSurface) {
    const RenderSpectrumT<float> n = channels({0.1f, 0.25f, 0.4f});
    const PlanarDiffuseTwoColorBack back(n, flat(0.5f, 3), identity);
    const SurfaceHit hit = hitAt(0.0, -1.0);
    // Three samples use two numbers each. The list includes 0.0 and 0.999999 to reach both ends of
    // the unit interval, where the direction must still lie above the surface.
    test_support::FixedSampler sampler({0.0, 0.3, 0.64, 0.9, 0.999999, 0.5});
    for (int i = 0; i < 3; ++i) {
        // Directions point the way the light or path travels, so an arriving one has negative z
        // here and a scattered one positive z.
        const ScatterSample s = back.sampleScattering(hit, unit(0.2, 0.1, -1.0), 1.0f, sampler);
        EXPECT_FALSE(s.transmitted);
        EXPECT_NEAR(length(s.direction), 1.0, 1e-12);
        EXPECT_GT(s.direction[2], 0.0);
        // The density is cos/pi. The weight is BRDF times cosine over density, (rho/pi) * cos /
        // (cos/pi) = rho, so the weights below equal the reflectance exactly.
        EXPECT_NEAR(s.probability, s.direction[2] / kPi, 1e-15);
        EXPECT_EQ(back.pdf(hit, {}, s.direction), s.probability);
        ASSERT_EQ(s.weight.count, 3);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(s.weight.values[k], n.values[k]);
    }

    // Arriving from behind gives a zero weight that still has all three channels, the normal as
    // direction and probability 0. Callers can then multiply by the weight without a special case.
    const ScatterSample behind = back.sampleScattering(hit, unit(0.2, 0.1, 1.0), 1.0f, sampler);
    EXPECT_FALSE(behind.transmitted);
    EXPECT_EQ(behind.weight.count, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(behind.weight.values[k], 0.0f);
    EXPECT_EQ(behind.direction, (Vector3d{0, 0, 1}));
    EXPECT_EQ(behind.probability, 0.0);

    const Vector3d light = unit(0.3, 0.0, -1.0);
    double pdf = -1.0;
    // The result already includes the light's cosine. For this light the cosine is 1/sqrt(1.09),
    // about 0.958, so channel 0 is 0.1 * 0.3183 * 0.958, about 0.0305.
    const RenderSpectrumT<float> value = back.evaluate(hit, light, 1.0f, unit(0, 0, 1), &pdf);
    EXPECT_NEAR(pdf, -light[2] / kPi, 1e-15);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(value.values[k], n.values[k] * 0.31830987f * static_cast<float>(-light[2]));
    // The same pdf variable is passed again, so the zero checked next must have been written by
    // this call.
    EXPECT_EQ(back.evaluate(hit, unit(0.3, 0.0, 1.0), 1.0f, unit(0, 0, 1), &pdf).values[0], 0.0f);
    EXPECT_EQ(pdf, 0.0);
    EXPECT_EQ(back.pdf(hit, {}, unit(0, 1, -1)), 0.0);
}

// The backing adds little of its own: it picks the model by the sign of v and turns directions
// around. Each result is therefore compared with a direct call to the chosen model.
TEST(Backing, MeasuredBackUsesTheHalfAndTheLightsDensity) {
    const std::unique_ptr<MeasuredBRDFTwoColorBack> back = makeMeasuredBack();
    EXPECT_EQ(back->channelCount, 3);
    EXPECT_NEAR(back->modelN.diffuse.values[1], 0.04f, 1e-6);
    EXPECT_NEAR(back->modelP.diffuse.values[1], 0.85f, 1e-6);
    EXPECT_EQ(back->modelP.lobe, 0.4);

    const Vector3d light = unit(0.3, 0.0, -1.0);
    const Vector3d view = unit(-0.5, 0.2, 1.0);
    // The two values straddle the border as closely as matters: -1e-12 is already the negative
    // half, and 0.0 belongs to the positive one.
    for (double v : {-1e-12, 0.0}) {
        const SurfaceHit hit = hitAt(0.0, v);
        const SpectralCookTorranceModel& model = v < 0 ? back->modelN : back->modelP;
        double pdf = -1.0;
        const RenderSpectrumT<float> value = back->evaluate(hit, light, 1.0f, view, &pdf);
        // The density reported is that of the light direction, although a view direction is given
        // as well.
        EXPECT_NEAR(pdf, -light[2] / kPi, 1e-15);
        // The model expects both directions to point away from the surface, so the light is
        // reversed before the call.
        const RenderSpectrumT<float> expected = model.evaluate(hit.normal, {-light[0], -light[1], -light[2]}, view);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(value.values[k], expected.values[k]);
        EXPECT_EQ(back->pdf(hit, {}, {-light[0], -light[1], -light[2]}), pdf);

        test_support::FixedSampler sampler({0.3, 0.7});
        const ScatterSample s = back->sampleScattering(hit, {-view[0], -view[1], -view[2]}, 1.0f, sampler);
        // A second sampler with the same numbers gives both calls identical input, so the samples
        // can be compared exactly.
        test_support::FixedSampler again({0.3, 0.7});
        const ScatterSample direct = model.sample(hit, view, again);
        EXPECT_EQ(s.direction, direct.direction);
        EXPECT_EQ(s.probability, direct.probability);
        EXPECT_EQ(s.weight.values[2], direct.weight.values[2]);

        // The view direction points up, so using it as an arriving direction means coming from
        // behind.
        const ScatterSample behind = back->sampleScattering(hit, view, 1.0f, sampler);
        EXPECT_EQ(behind.weight.count, 3);
        EXPECT_EQ(behind.weight.values[0], 0.0f);
        EXPECT_EQ(behind.direction, (Vector3d{0, 0, 1}));
        EXPECT_EQ(behind.probability, 0.0);
    }
}

// The limit is 36 channels and is checked in the constructor, before a model has been set. The
// exact limit must still be accepted.
TEST(Backing, TooManyChannelsAreRefusedBeforeAnySpectrum) {
    try {
        MeasuredBRDFTwoColorBack back(SpectralConfig{false, 37, 380.0f, 740.0f});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Too many spectral channels (37 > 36)");
    }
    EXPECT_NO_THROW(MeasuredBRDFTwoColorBack(SpectralConfig{false, 36, 380.0f, 730.0f}));
}

// Pins the answers to questions about the inside of a material, which an opaque sheet must still
// give. The measured back has no models set, so these answers cannot depend on them.
TEST(Backing, EveryBackingIsOpaque) {
    const PlanarDiffuseTwoColorBack twoColor(flat(0.2f, 4), flat(0.7f, 4), identity);
    const CheckerboardBacking checker(flat(0.2f, 4), flat(0.7f, 4), {2.0, 3.0}, identity);
    const RoundHoleMaskBacking mask({0.0, 0.0}, 1.0, flat(0.0f, 4));
    const SpectralConfig config{false, 4, 400.0f, 700.0f};
    const MeasuredBRDFTwoColorBack measured(config);
    test_support::FixedSampler sampler({0.5});
    for (const Backing* b : std::initializer_list<const Backing*>{&twoColor, &checker, &mask, &measured}) {
        EXPECT_TRUE(b->isOpaque());
        EXPECT_FALSE(b->isSpecular());
        EXPECT_FALSE(b->isNonScattering());
        EXPECT_EQ(b->getSampleDimension(), 2);
        EXPECT_EQ(b->getDistanceSampleDimension(), 0);
        // Transmittance is zero in each channel and keeps the channel count, unlike the weight of
        // a distance sample below, which has no channels.
        const RenderSpectrumT<float> t = b->transmittance(0.5);
        ASSERT_EQ(t.count, 4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(t.values[k], 0.0f);
        const PhaseSample phase = b->samplePhaseFunction({0, 0, -1}, sampler);
        EXPECT_EQ(phase.value, 0.0);
        EXPECT_EQ(phase.direction, (Vector3d{0, 0, 1}));
        EXPECT_EQ(phase.pdf, 0.0);
        // Starts at 1 so that the zero expected afterwards has to be written by the call.
        double pdf = 1.0;
        EXPECT_EQ(b->evaluatePhaseFunction({0, 0, 1}, {0, 0, 1}, &pdf), 0.0);
        EXPECT_EQ(pdf, 0.0);
        const DistanceSample distance = b->sampleDistance(10.0, sampler);
        EXPECT_FALSE(distance.scattered);
        EXPECT_EQ(distance.distance, 0.0);
        EXPECT_EQ(distance.weight.count, 0);
        EXPECT_EQ(distance.pdf, 0.0);
        EXPECT_EQ(b->passProbability(1.0), 0.0);
        SurfaceHit a, c;
        Vector3d d;
        // The ray does point at the plane; the answer is false because there is no interior to
        // leave.
        EXPECT_FALSE(b->intersectExit({{0, 0, 1}, {0, 0, -1}}, a, nullptr));
        EXPECT_FALSE(b->escapes({0, 0, -1}, {0, 0, 1}, 1.0f, 1.0f, a, nullptr));
        EXPECT_FALSE(b->traverse({0, 0, 1}, {0, 0, -1}, 1.0f, 1.0f, 1.0f, a, c, d, nullptr, nullptr));
    }
}

// The integral of evaluate over the upper hemisphere of light directions, cosine included,
// by a midpoint rule of 0.1° cells, per channel.
std::vector<double> reflectedByQuadrature(const Material& m, const SurfaceHit& hit, const Vector3d& view) {
    std::vector<double> total;
    const double step = 0.1 * kPi / 180.0;
    for (int b = 0; b < 900; ++b) {
        const double theta = (b + 0.5) * step;
        for (int j = 0; j < 3600; j += 2) {
            const double phi = (j + 1) * step;
            const Vector3d out{std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta)};
            // No cosine is multiplied in, because evaluate already includes the light's. The
            // direction is negated since light travels toward the surface.
            const RenderSpectrumT<float> value = m.evaluate(hit, {-out[0], -out[1], -out[2]}, 1.0f, view, nullptr);
            // The first cell sets the number of channels and zeroes them; later calls change
            // nothing.
            total.resize(value.count, 0.0);
            for (int k = 0; k < value.count; ++k) total[k] += value.values[k] * std::sin(theta) * step * 2 * step;
        }
    }
    return total;
}

// Sampling and evaluation describe one surface: the mean sample weight is the reflected
// fraction, and the pdf that sampling reports is the one pdf gives for its direction.
TEST(Backing, SamplingMatchesEvaluation) {
    const PlanarDiffuseTwoColorBack twoColor(channels({0.2f, 0.6f}), channels({0.9f, 0.1f}), identity);
    const CheckerboardBacking checker(channels({0.3f, 0.4f}), channels({0.05f, 0.8f}), {1.0, 1.0}, identity);
    const RoundHoleMaskBacking mask({0.0, 0.0}, 1.0, channels({0.5f, 0.25f}));
    const std::unique_ptr<MeasuredBRDFTwoColorBack> measured = makeMeasuredBack();
    const Vector3d view = unit(0.4, -0.3, 1.0);
    // One hit per kind of surface, with both halves of the measured back, since these differ in
    // gloss as well as colour.
    struct Case {
        const char* name;
        const Material* material;
        SurfaceHit hit;
    } cases[] = {
        {"two-colour N", &twoColor, hitAt(0.0, -2.0)},
        {"checker P", &checker, hitAt(1.5, 0.5)},
        {"mask", &mask, hitAt(3.0, 3.0)},
        {"measured N", measured.get(), hitAt(0.0, -1.0)},
        {"measured P", measured.get(), hitAt(0.0, 1.0)},
    };
    constexpr int sampleCount = 100000;
    for (const Case& c : cases) {
        const std::vector<double> expected = reflectedByQuadrature(*c.material, c.hit, view);
        // A fixed seed makes the run repeatable, so the statistical bound below cannot fail at
        // random from one run to the next.
        test_support::RandomSampler sampler(12345);
        std::vector<double> sum(expected.size(), 0.0), sumSquares(expected.size(), 0.0);
        for (int i = 0; i < sampleCount; ++i) {
            const ScatterSample s =
                c.material->sampleScattering(c.hit, {-view[0], -view[1], -view[2]}, 1.0f, sampler);
            // These are ASSERTs so that a wrong channel count ends the test before the loop reads
            // past the spectrum's channels.
            ASSERT_EQ(static_cast<std::size_t>(s.weight.count), expected.size());
            ASSERT_NEAR(c.material->pdf(c.hit, {}, s.direction), s.probability, 1e-12) << c.name;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                sum[k] += s.weight.values[k];
                sumSquares[k] += double(s.weight.values[k]) * s.weight.values[k];
            }
        }
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const double mean = sum[k] / sampleCount;
            // For nearly constant weights, rounding can push the difference slightly below zero,
            // and its square root would then be NaN.
            const double variance = std::max(0.0, sumSquares[k] / sampleCount - mean * mean);
            const double standardError = std::sqrt(variance / sampleCount);
            // The Lambertian weights do not vary; the quadrature's own error bounds those.
            EXPECT_NEAR(mean, expected[k], 3.0 * standardError + 1e-5 * expected[k]) << c.name << " " << k;
        }
    }
}

// Eight threads tracing and shading against one checkerboard and one measured back get what
// one thread gets.
TEST(Backing, ConcurrentQueriesAgreeWithOneThread) {
    const CheckerboardBacking checker(channels({0.3f, 0.4f, 0.5f}), channels({0.05f, 0.8f, 0.6f}), {0.7, 1.3},
                                      identity);
    const std::unique_ptr<MeasuredBRDFTwoColorBack> measured = makeMeasuredBack();
    const Backing* backings[2] = {&checker, measured.get()};
    constexpr int rayCount = 4000;

    // Each call owns its sampler with the same seed, and rays and scattering draw from it in turn.
    // A single query that consumed a different number of values would shift all that follow.
    auto trace = [&](std::vector<float>& out) {
        test_support::RandomSampler sampler(99);
        for (int i = 0; i < rayCount; ++i) {
            double r[3];
            sampler.generate(3, r);
            // Origins lie within 5 units of the axis at height 5. Every direction goes down, with
            // a distance to the plane below 6, far inside the limit of 100.
            const Ray ray{{(r[0] - 0.5) * 10, (r[1] - 0.5) * 10, 5}, unit(r[2] - 0.5, 0.3, -1.0)};
            for (const Backing* b : backings) {
                SurfaceHit hit;
                double t = 0.0;
                if (!b->intersect(ray, hit, 100.0, &t)) {
                    out.push_back(-1.0f);
                    continue;
                }
                const ScatterSample s = b->sampleScattering(hit, ray.direction, 1.0f, sampler);
                double pdf = 0.0;
                // The ray serves as the light and the sampled direction as the view, so pdf here
                // belongs to the ray and differs in meaning from s.probability.
                const RenderSpectrumT<float> value = b->evaluate(hit, ray.direction, 1.0f, s.direction, &pdf);
                out.push_back(static_cast<float>(t));
                out.push_back(static_cast<float>(s.probability));
                out.push_back(static_cast<float>(pdf));
                for (int k = 0; k < 3; ++k) {
                    out.push_back(s.weight.values[k]);
                    out.push_back(value.values[k]);
                }
            }
        }
    };

    std::vector<float> reference;
    trace(reference);
    // Sized before the threads start, so the references they hold stay valid and each thread
    // writes to its own vector.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&trace, &r] { trace(r); });
    for (auto& t : threads) t.join();
    // Exact equality is intended: the same calls on shared, unchanging backings must give the same
    // floats.
    for (const auto& r : results) EXPECT_EQ(r, reference);
}

}  // namespace
}  // namespace KORVELT::translucency
