/*
 * Checks point and sphere lights, and the quadratic solver, against values worked out by hand from
 * the geometry. A fixed sampler supplies chosen random numbers, so each light sample lands on a
 * known point whose position, value and pdf can be predicted. The sphere tests then go the other
 * way: they send a ray towards a sampled point and expect the ray queries to report the same wall
 * point and the same pdf. Radiance follows power / (area * pi), and one helper picks its power so
 * that this quotient is 1.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "processing/translucency/point_light.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::FixedSampler;
using test_support::kPi;

RenderSpectrumT<float> filled(float value, int count) {
    RenderSpectrumT<float> s;
    s.fill(value, count);
    return s;
}

// Roots are expected in ascending order, and a double root is reported twice. With a = 0 the
// equation is linear: 2x - 4 = 0 gives 2 in both outputs, while a = b = 0 has no solution.
TEST(SolveQuadraticTest, Roots) {
    struct Case {
        double a, b, c;
        bool solvable;
        double root0, root1;
    };
    const Case cases[] = {
        {0, 0, 1, false, 0, 0}, {0, 2, -4, true, 2, 2}, {1, 0, -1, true, -1, 1},
        {1, -2, 1, true, 1, 1}, {1, 0, 1, false, 0, 0}, {2, -10, 12, true, 2, 3},
        // Roots of very different size keep their precision.
        {1, -1e8, 1, true, 1e-8, 1e8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
        double r0 = -99.0, r1 = -99.0;
        ASSERT_EQ(solveQuadratic(c.a, c.b, c.c, r0, r1), c.solvable);
        if (!c.solvable) continue;
        // EXPECT_DOUBLE_EQ allows 4 units in the last place, which is what makes the 1e-8 case
        // strict. Subtracting sqrt(1e16 - 4) from 1e8 directly would leave about 7.45e-9 after
        // halving, because doubles near 1e8 are about 1.5e-8 apart.
        EXPECT_DOUBLE_EQ(r0, c.root0);
        EXPECT_DOUBLE_EQ(r1, c.root1);
    }
}

TEST(PointLightTest, InverseSquareFalloffAndNoEmission) {
    const PointLight light({0.0, 0.0, 2.0}, filled(3.0f, 4));
    FixedSampler sampler({0.5});
    LightSample sample;
    light.sample(sample, {0.0, 0.0, 0.0}, sampler);
    EXPECT_EQ(sample.position, (Vector3d{0.0, 0.0, 2.0}));
    EXPECT_EQ(sample.value.count, 4);
    // Power 3 at distance 2 gives 3 / 2^2 = 0.75.
    EXPECT_EQ(sample.value.values[3], 0.75f);
    EXPECT_EQ(sample.pdf, 1.0);
    // The position is fixed, so no random number may be taken; this agrees with sampleDimensions()
    // being 0 below.
    EXPECT_EQ(sampler.next, 0u);

    // The output starts with the wrong channel count and nonzero values, so the test notices if
    // emitted() leaves either of them as it was.
    RenderSpectrumT<float> out = filled(9.0f, 2);
    SurfaceHit hit;
    double pdf = 5.0;
    light.emitted(out, Ray{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}, hit, &pdf);
    EXPECT_EQ(out.count, 4);
    EXPECT_EQ(out.values[0], 0.0f);
    EXPECT_EQ(out.values[1], 0.0f);
    EXPECT_EQ(pdf, 0.0);
    // The pdf pointer is optional; a null pointer must be accepted.
    light.emitted(out, Ray{}, hit, nullptr);

    EXPECT_EQ(light.sampleDimensions(), 0);
    EXPECT_FALSE(light.isArea());
    EXPECT_EQ(light.pdf({0.0, 0.0, 0.0}, hit), 0.0);
}

// The integrating sphere of a reflectance measurement: R = 75 mm, port radius 18.8 mm, port
// centre on the chip at the origin, sphere above it.
LambertianSphereLight integratingSphere(int channels) {
    const double R = 75.0, r = 18.8;
    // h is the distance from the sphere's centre to the plane of the port's rim, about 72.61 mm
    // for these numbers.
    const double h = std::sqrt(R * R - r * r);
    // The wall runs from the top down to the polar angle pi - asin(r / R), so its area is 2 pi R
    // (R + h). The power passed in is that area times pi, which makes the radiance exactly 1 up to
    // rounding.
    return LambertianSphereLight({0.0, 0.0, R}, {0.0, 0.0, 1.0}, R, kPi - std::asin(r / R),
                                 filled(static_cast<float>(R * (h + R) * 2.0 * kPi * kPi), channels));
}

TEST(SphereLightTest, WholeSphereAreaAndPdfFromTheCentre) {
    const double r = 2.0;
    const Vector3d centre{1.0, -2.0, 3.0};
    const LambertianSphereLight light(centre, {0.0, 1.0, 0.0}, r, kPi, filled(1.0f, 2));
    EXPECT_DOUBLE_EQ(light.getArea(), 4.0 * kPi * r * r);
    EXPECT_TRUE(light.isArea());
    EXPECT_EQ(light.sampleDimensions(), 2);
    EXPECT_FLOAT_EQ(light.getRadiance().values[1], static_cast<float>(1.0 / (light.getArea() * kPi)));

    // From the centre every point of the wall is seen head-on at distance r.
    for (double u1 : {0.0, 0.3, 0.999}) {
        for (double u2 : {0.0, 0.6}) {
            FixedSampler sampler({u1, u2});
            LightSample sample;
            light.sample(sample, centre, sampler);
            SCOPED_TRACE(::testing::Message() << u1 << " " << u2);
            // The pdf is per solid angle: distance^2 / (cosine * area). Here the cosine is 1, so
            // it is 4 / (16 pi), about 0.0796, for each pair of random numbers.
            EXPECT_NEAR(sample.pdf, r * r / light.getArea(), 1e-12);
            Vector3d d;
            for (int i = 0; i < 3; ++i) d[i] = sample.position[i] - centre[i];
            EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), r, 1e-12);
            // The sample's value is already divided by its pdf, so a caller must not divide again.
            EXPECT_NEAR(sample.value.values[0], light.getRadiance().values[0] / sample.pdf, 1e-6);
        }
    }
}

TEST(SphereLightTest, IntegratingSphereHasRadianceOne) {
    const LambertianSphereLight light = integratingSphere(5);
    const double R = 75.0, h = std::sqrt(75.0 * 75.0 - 18.8 * 18.8);
    // A sphere cut by a plane has area 2 pi R times its height, and the height left above the port
    // is R + h.
    EXPECT_NEAR(light.getArea(), 2.0 * kPi * R * (R + h), 1e-9);
    ASSERT_EQ(light.getRadiance().count, 5);
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(light.getRadiance().values[i], 1.0f, 1e-6f);
}

TEST(SphereLightTest, SamplesSeenFromOutsideFaceAway) {
    const Vector3d centre{0.0, 0.0, 0.0};
    const LambertianSphereLight light(centre, {0.0, 0.0, 1.0}, 1.0, kPi, filled(1.0f, 3));
    // On a whole sphere local z is 2 u1 - 1, so the samples are drawn for heights -0.8, 0 and 0.8.
    // Each must come back with pdf 0 and a black value that still has its 3 channels.
    for (double u1 : {0.1, 0.5, 0.9}) {
        FixedSampler sampler({u1, 0.25});
        LightSample sample;
        light.sample(sample, {0.0, 0.0, 5.0}, sampler);
        EXPECT_EQ(sample.pdf, 0.0);
        EXPECT_EQ(sample.value.count, 3);
        EXPECT_EQ(sample.value.values[0], 0.0f);
    }
}

// What `sample` returns for a point is what a ray towards it finds: the same wall point, the
// same pdf through `emitted` and through `pdf`. From inside, from the chip below the port and
// from the port's rim region.
TEST(SphereLightTest, PdfOfAHitEqualsThePdfOfItsSample) {
    const LambertianSphereLight light = integratingSphere(3);
    int seen = 0;
    for (const Vector3d& reference : {Vector3d{0.0, 0.0, 75.0}, Vector3d{0.0, 0.0, 0.5}, Vector3d{0.0, 0.0, 0.0},
                                      Vector3d{5.0, -3.0, 0.0}, Vector3d{10.0, 20.0, 60.0}}) {
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 8; ++j) {
                // Cell midpoints keep both numbers strictly between 0 and 1, away from the pole
                // and the rim.
                FixedSampler sampler({(i + 0.5) / 16.0, (j + 0.5) / 8.0});
                LightSample sample;
                light.sample(sample, reference, sampler);
                if (sample.pdf <= 0.0) continue;
                ++seen;
                SCOPED_TRACE(::testing::Message() << "reference " << reference[0] << " " << reference[1] << " "
                                                << reference[2] << " cell " << i << " " << j);
                Vector3d toLight;
                for (int k = 0; k < 3; ++k) toLight[k] = sample.position[k] - reference[k];
                SurfaceHit hit;
                RenderSpectrumT<float> radiance;
                double pdf = 0.0;
                // This call fills the hit that the pdf() check below reads, so it has to come
                // first.
                light.emitted(radiance, Ray{reference, utils::normalized3(toLight)}, hit, &pdf);
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(hit.position[k], sample.position[k], 1e-9);
                EXPECT_NEAR(pdf, sample.pdf, 1e-9 * sample.pdf);
                EXPECT_NEAR(light.pdf(reference, hit), sample.pdf, 1e-9 * sample.pdf);
                EXPECT_NEAR(radiance.values[2], 1.0f, 1e-6f);
            }
        }
    }
    // Five references with 128 cells give at most 640 samples. The bound keeps the test from
    // passing merely because most samples were skipped for a zero pdf.
    EXPECT_GT(seen, 500);
}

TEST(SphereLightTest, RaysThroughThePortReachTheFarWall) {
    const LambertianSphereLight light = integratingSphere(1);
    SurfaceHit hit;
    double distance = 0.0;
    // Straight up from below the port: the port crossing does not count, the top of the
    // sphere does.
    ASSERT_TRUE(light.intersect(Ray{{0.0, 0.0, -1.0}, {0.0, 0.0, 1.0}}, hit, distance));
    // The top of the sphere is at z = 150 and the ray starts at z = -1. The normal there points
    // down, into the sphere.
    EXPECT_NEAR(distance, 151.0, 1e-9);
    EXPECT_NEAR(hit.normal[2], -1.0, 1e-12);
    // From the centre the first root lies behind the origin.
    ASSERT_TRUE(light.intersect(Ray{{0.0, 0.0, 75.0}, {1.0, 0.0, 0.0}}, hit, distance));
    EXPECT_NEAR(distance, 75.0, 1e-9);
    // Straight down from the centre: only the port.
    EXPECT_FALSE(light.intersect(Ray{{0.0, 0.0, 75.0}, {0.0, 0.0, -1.0}}, hit, distance));
    // Missing the sphere.
    EXPECT_FALSE(light.intersect(Ray{{200.0, 0.0, 75.0}, {0.0, 1.0, 0.0}}, hit, distance));

    RenderSpectrumT<float> out;
    double pdf = 1.0;
    // On a miss emitted() still sets the channel count and writes zeros to the radiance and to the
    // pdf, which started at 1.
    light.emitted(out, Ray{{0.0, 0.0, 75.0}, {0.0, 0.0, -1.0}}, hit, &pdf);
    EXPECT_EQ(out.count, 1);
    EXPECT_EQ(out.values[0], 0.0f);
    EXPECT_EQ(pdf, 0.0);
}

TEST(SphereLightTest, CutPlanesRemoveWallPoints) {
    LambertianSphereLight light({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 1.0, kPi, filled(1.0f, 1));
    // The plane has normal +z and offset 0.5, so wall points with z above 0.5 no longer belong to
    // the light, for sampling and for rays alike.
    light.cutPlanes.push_back({{0.0, 0.0, 1.0}, 0.5, 0.0});
    SurfaceHit hit;
    // Local z = 2 u1 - 1: above 0.5 is cut.
    EXPECT_FALSE(light.samplePoint({0.0, 0.0, 0.0}, 0.9, 0.0, hit));
    EXPECT_TRUE(light.samplePoint({0.0, 0.0, 0.0}, 0.5, 0.0, hit));
    double distance = 0.0;
    // The upward ray would meet the wall at z = 1, which is cut; the downward one meets it at z =
    // -0.8, which remains.
    EXPECT_FALSE(light.intersect(Ray{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}, hit, distance));
    EXPECT_TRUE(light.intersect(Ray{{0.0, 0.0, 0.0}, {0.6, 0.0, -0.8}}, hit, distance));
}

}  // namespace
}  // namespace KORVELT::translucency
