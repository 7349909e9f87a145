/*
 * Pins down the plain records around the simulator: the merging of region statistics and the
 * figures derived from them, the engine defaults, the scene's object list and the camera frame.
 * Statistics flow from RegionStats through merging into SimulatorStats, where the divisor of the
 * sample count can differ from that of the error. The camera test recomputes the axes and plane
 * sizes from the constructor's arguments. Inputs are small enough to follow by hand.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "processing/translucency/camera.h"
#include "processing/translucency/engine_settings.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/simulator_stats.h"

namespace KORVELT::translucency {
namespace {

TEST(RegionStatsTest, MergeTakesMaximaAndSums) {
    // The fields are largest sample count, samples, depth sum, largest error and error sum, in
    // that order. Merging takes the larger of the first and fourth and adds the others: 100 + 300
    // = 400 and 250 + 900 = 1150.
    RegionStats a{100, 100, 250, 0.5, 0.2};
    const RegionStats b{300, 300, 900, 0.25, 0.4};
    a.merge(b);
    EXPECT_EQ(a.maxSamples, 300u);
    EXPECT_EQ(a.samples, 400u);
    EXPECT_EQ(a.depthSum, 1150u);
    EXPECT_EQ(a.maxError, 0.5);
    EXPECT_DOUBLE_EQ(a.meanError, 0.6);
    // The call also stores its quotient: meanError goes from the sum 0.6 to 0.3, as the next check
    // shows. Calling it twice would divide twice.
    EXPECT_DOUBLE_EQ(a.averageError(2.0), 0.3);
    EXPECT_DOUBLE_EQ(a.meanError, 0.3);
}

TEST(SimulatorStatsTest, FiguresOfMergedRecords) {
    const std::vector<RegionStats> records{{100, 100, 250, 0.5, 0.2}, {301, 301, 903, 0.25, 0.4}};
    const SimulatorStats perRegion = SimulatorStats::fromRecords(records);
    EXPECT_EQ(perRegion.samples, 200);  // 401 / 2, integer division
    EXPECT_DOUBLE_EQ(perRegion.secondCountPerSample, 1153.0 / 401.0);
    EXPECT_EQ(perRegion.maximum, 0.5);
    EXPECT_DOUBLE_EQ(perRegion.mean, 0.3);

    // Per-thread records of an image: samples per pixel.
    const SimulatorStats perPixel = SimulatorStats::fromRecords(records, 4);
    EXPECT_EQ(perPixel.samples, 100);
    EXPECT_DOUBLE_EQ(perPixel.mean, 0.3);

    // With no records, every divisor would be zero; the figures must be 0 and not NaN.
    const SimulatorStats none = SimulatorStats::fromRecords({});
    EXPECT_EQ(none.samples, 0);
    EXPECT_EQ(none.secondCountPerSample, 0.0);
    EXPECT_EQ(none.maximum, 0.0);
    EXPECT_EQ(none.mean, 0.0);
}

TEST(EngineSettingsTest, Defaults) {
    const EngineSettings s;
    EXPECT_EQ(s.engineType, 2);
    EXPECT_EQ(s.numSamples, 32);
    EXPECT_EQ(s.numSamplesMax, 2000000);
    EXPECT_EQ(s.maxRayDepth, 10000000);
    EXPECT_EQ(s.minRRDepth, 15);
    EXPECT_EQ(s.minVertexProb, 0.0);
    EXPECT_EQ(s.minPathProb, 0.0);
    EXPECT_EQ(s.accuracy, 0.001);
}

TEST(SimulatorSceneTest, ConstructionAndObjectList) {
    SimulatorScene scene;
    EXPECT_EQ(scene.light, nullptr);
    EXPECT_TRUE(scene.objects.empty());
    EXPECT_EQ(scene.camera.imageWidth, 0u);
    EXPECT_EQ(scene.camera.imageHeight, 0u);
    EXPECT_EQ(scene.surroundingIndex, 1.0f);

    SceneObject a(nullptr, nullptr), b(nullptr, nullptr);
    scene.addObject(&a);
    scene.addObject(&b);
    EXPECT_EQ(scene.objects, (std::vector<const SceneObject*>{&a, &b}));
    const std::size_t capacity = scene.objects.capacity();
    scene.clearObjects();
    EXPECT_TRUE(scene.objects.empty());
    // Clearing drops the pointers but keeps the allocation, so refilling the list to the same size
    // needs no new memory.
    EXPECT_EQ(scene.objects.capacity(), capacity);
}

TEST(CameraTest, OrthonormalFrameAndPlaneSize) {
    // The preview's camera: from (0, 0, 4c) down, up turned by the angle, square field.
    const double fov = 2.0 * std::atan2(0.5, 4.0);
    // The up vector is neither of unit length nor perpendicular to forward. The cross product
    // forward x up is (2, 0, 0), which normalises to (1, 0, 0), and right x forward then gives (0,
    // 1, 0).
    const Camera camera({0.0, 0.0, 40.0}, {0.0, 0.0, -1.0}, {0.0, 2.0, 0.5}, 200, 100, fov);
    EXPECT_EQ(camera.position, (Vector3d{0.0, 0.0, 40.0}));
    EXPECT_EQ(camera.forward, (Vector3d{0.0, 0.0, -1.0}));
    // right = forward x up normalised, up = right x forward normalised.
    EXPECT_NEAR(camera.right[0], 1.0, 1e-15);
    EXPECT_NEAR(camera.right[1], 0.0, 1e-15);
    EXPECT_NEAR(camera.up[1], 1.0, 1e-15);
    EXPECT_NEAR(camera.up[2], 0.0, 1e-15);
    EXPECT_EQ(camera.imageWidth, 200u);
    EXPECT_EQ(camera.imageHeight, 100u);
    EXPECT_EQ(camera.fovX, fov);
    // Linear in the aspect ratio, not through the tangent.
    EXPECT_DOUBLE_EQ(camera.fovY, 0.5 * fov);
    EXPECT_DOUBLE_EQ(camera.planeWidth, 2.0 * std::tan(fov / 2.0));
    EXPECT_DOUBLE_EQ(camera.planeWidth, 0.25);
    EXPECT_DOUBLE_EQ(camera.planeHeight, 2.0 * std::tan(fov / 4.0));
    EXPECT_DOUBLE_EQ(camera.invPlaneWidth, 4.0);
    EXPECT_DOUBLE_EQ(camera.invPlaneHeight, 1.0 / camera.planeHeight);

    // Up along forward: no frame to build, both axes stay zero.
    const Camera degenerate({0.0, 0.0, 0.0}, {0.0, 0.0, -1.0}, {0.0, 0.0, 1.0}, 10, 10, 1.0);
    EXPECT_EQ(degenerate.right, (Vector3d{0.0, 0.0, 0.0}));
    EXPECT_EQ(degenerate.up, (Vector3d{0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace KORVELT::translucency
