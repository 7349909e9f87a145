#include "processing/translucency/sphere_set_up.h"

#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/spectral_config.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::kPi;

const SpectralConfig kThreeChannels{false, 3, 450.0f, 650.0f};

// The wall's area 2 pi R (R + h) follows from the opening angle; the emission is pi · area ·
// radiance, which the sphere makes 1.
TEST(SphereLight, CreatesTheOpenLambertianSphere) {
    struct Case {
        double R;
        double r;
        double h;
        double emission;
        double tolerance;
        double halfAngle;
    } cases[] = {
        {75.0, 18.8, 72.6055, 218521.2, 0.1, 0.25337},
        {75.0, 0.0, 75.0, 4.0 * kPi * kPi * 75.0 * 75.0, 0.05, 0.0},
    };
    for (const Case& c : cases) {
        const SphereLight source({0.0, 0.0, 2.0}, {0.0, 0.0, 1.0}, c.R, c.r);
        const std::shared_ptr<Light> light = source.createLight(kThreeChannels);
        const auto* sphere = dynamic_cast<const LambertianSphereLight*>(light.get());
        ASSERT_NE(sphere, nullptr);
        EXPECT_NEAR(sphere->getArea(), 2.0 * kPi * c.R * (c.R + c.h), 1e-6 * sphere->getArea());
        ASSERT_EQ(sphere->getRadiance().count, 3);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sphere->getRadiance().values[k], 1.0f, 1e-6f);
        EXPECT_NEAR(sphere->getRadiance().values[0] * kPi * sphere->getArea(), c.emission, c.tolerance);
        // The wall reaches up to the polar angle pi - asin(r / R) from the axis.
        EXPECT_NEAR(1.0 - std::cos(kPi - c.halfAngle), sphere->getArea() / (2.0 * kPi * c.R * c.R), 1e-5);

        // From the centre the wall lies R away along the axis; down the axis lies the opening.
        SurfaceHit hit;
        double distance = 0.0;
        ASSERT_TRUE(sphere->intersect({{0.0, 0.0, 2.0 + c.R}, {0.0, 0.0, 1.0}}, hit, distance));
        EXPECT_NEAR(distance, c.R, 1e-9);
        if (c.r > 0.0) {
            EXPECT_FALSE(sphere->intersect({{0.0, 0.0, 2.0 + c.R}, {0.0, 0.0, -1.0}}, hit, distance));
        }
    }
}

TEST(SphereLight, IsBelowSampleOnlyWhenItPointsDown) {
    EXPECT_FALSE(SphereLight({0, 0, 1}, {0, 0, 1}, 75, 18.8).isBelowSample());
    EXPECT_TRUE(SphereLight({0, 0, 0}, {0, 0, -1}, 75, 18.8).isBelowSample());
    EXPECT_FALSE(SphereLight({0, 0, 0}, {1, 0, 0}, 75, 18.8).isBelowSample());
}

TEST(ApertureCreator, CreatesABlackMaskSharingOneAllocation) {
    const ApertureCreator creator(4.0, 1.5, {0.0, 0.0, -1.0});
    const std::shared_ptr<SceneObject> object = creator.create(kThreeChannels);
    ASSERT_NE(object, nullptr);
    const auto* mask = dynamic_cast<const RoundHoleMaskBacking*>(object->geometry);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(object->material, static_cast<const Material*>(mask));
    EXPECT_EQ(object.use_count(), 1);
    ASSERT_EQ(mask->reflectance.count, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mask->reflectance.values[k], 0.0f);
    EXPECT_EQ(mask->channelCount, 3);
    EXPECT_EQ(mask->radius, 4.0);
    EXPECT_EQ(mask->position, (Vector3d{0.0, 0.0, 1.5}));
    EXPECT_EQ(mask->normal, (Vector3d{0.0, 0.0, -1.0}));
}

// The processor's mask 0.01 mm above a chip of thickness 2: rays from above reach the chip
// inside the aperture radius and stop at the mask outside it.
TEST(ApertureCreator, MaskAboveTheChipOpensTheApertureOnly) {
    const double thickness = 2.0;
    MultiThicknessChip chip(50.0);
    chip.addPiece(thickness, 50.0);
    const std::shared_ptr<SceneObject> mask = ApertureCreator(5.0, thickness + 0.01, {0, 0, -1}).create(kThreeChannels);
    for (double x : {0.0, 3.0, 4.999, 5.001, 8.0}) {
        const Ray ray{{x, 0.0, 10.0}, {0.0, 0.0, -1.0}};
        SurfaceHit hit;
        double t = 0.0;
        const bool onMask = mask->geometry->intersect(ray, hit, 1e9, &t);
        EXPECT_EQ(onMask, x >= 5.0) << x;
        if (onMask) {
            EXPECT_NEAR(t, 10.0 - thickness - 0.01, 1e-12);
        }
        ASSERT_TRUE(chip.intersect(ray, hit, 1e9, &t)) << x;
        EXPECT_NEAR(t, 10.0 - thickness, 1e-9);
    }
}

// A hole over each reading, in the chip's coordinates, whichever way the mask faces: the holes
// of the two readings over black and white at y = -5 and 5, and the part between stays closed.
TEST(ApertureCreator, OneMaskWithAHoleOverEachReading) {
    for (const Vector3d& normal : {Vector3d{0, 0, -1}, Vector3d{0, 0, 1}}) {
        const std::shared_ptr<SceneObject> mask =
            ApertureCreator(2.0, 1.01, normal, {{0.0, -5.0}, {0.0, 5.0}}).create(kThreeChannels);
        struct Case {
            double x, y;
            bool open;
        } cases[] = {{0.0, -5.0, true}, {1.9, -5.0, true}, {0.0, -6.9, true}, {0.0, 5.0, true}, {-1.0, 6.5, true},
                     {0.0, 0.0, false}, {0.0, -2.9, false}, {0.0, 7.1, false}, {2.1, 5.0, false}, {0.0, -8.0, false}};
        for (const Case& c : cases) {
            const Ray ray{{c.x, c.y, 10.0}, {0.0, 0.0, -1.0}};
            SurfaceHit hit;
            double t = 0.0;
            EXPECT_EQ(mask->geometry->intersect(ray, hit, 1e9, &t), !c.open) << c.x << " " << c.y << " " << normal[2];
        }
    }
}

TEST(SphereSetUp, TooManyChannelsAreRefused) {
    const SpectralConfig tooMany{false, 40, 380.0f, 770.0f};
    EXPECT_THROW(SphereLight({0, 0, 1}, {0, 0, 1}, 75, 18.8).createLight(tooMany), std::runtime_error);
    EXPECT_THROW(ApertureCreator(5.0, 1.0, {0, 0, -1}).create(tooMany), std::runtime_error);
}

}  // namespace
}  // namespace KORVELT::translucency
