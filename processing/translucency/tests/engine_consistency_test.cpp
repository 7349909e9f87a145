// The two engines of the simulator against each other on the set-up both model: a thick
// scattering chip lying on a Lambertian back, lit by an integrating sphere of radiance 1 and
// seen straight from above through one small region. The path tracer's answer is a mean of
// independent batches, so its standard error is known; the flux solver's is deterministic.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "processing/translucency/backing.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/simulator_stats.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/translucency/translucency_simulator.h"

namespace KORVELT::translucency {
namespace {

using test_support::channels;
using test_support::kPi;

constexpr double kFlat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kChipThickness = 1.0;
constexpr float kBackAlbedo = 0.5f;
const SpectralConfig kOneBand{false, 1, 550.0f, 550.0f};

// sigma_a t = 0.1, sigma_s t = 10, isotropic, n = 1.5, 60 mm wide so that light spreading
// sideways never reaches an edge; the back touches the chip's underside.
struct ThickChipOnBack {
    ThickChipOnBack()
        : chip(60.0),
          material(1),
          back(channels({kBackAlbedo}), channels({kBackAlbedo}), kFlat),
          chipObject(&material, &chip),
          backObject(&back, &back) {
        chip.addPiece(kChipThickness, 60.0);
        chip.update();
        material.sigmaA = channels({float(0.1 / kChipThickness)});
        material.sigmaS = channels({float(10.0 / kChipThickness)});
        material.ior = 1.5f;
        material.phaseFunction = std::make_shared<HenyeyGreenstein>(0.0);
        material.phaseFunctionPtr = material.phaseFunction.get();
        material.update();
        back.setHeight(0.0);
        chipObject.addNeighbour(backObject);

        // The upper hemisphere of a wide sphere around the chip: radiance 1 from every
        // direction above, as the flux solver assumes. Power = pi L times the cap's area.
        const double radius = 1000.0;
        const double capArea = 2.0 * kPi * radius * radius;
        light = std::make_unique<LambertianSphereLight>(Vector3d{0.0, 0.0, 0.0}, Vector3d{0.0, 0.0, 1.0}, radius,
                                                        kPi / 2.0, channels({float(kPi * capArea)}));
        scene.camera.position = {0.0, 0.0, 100.0};
        scene.light = light.get();
        scene.addObject(&backObject);
        scene.addObject(&chipObject);
    }

    MultiThicknessChip chip;
    HomogeneousTranslucentMaterial material;
    PlanarDiffuseTwoColorBack back;
    SceneObject chipObject;
    SceneObject backObject;
    std::unique_ptr<LambertianSphereLight> light;
    SimulatorScene scene;
};

DataSetRegion centreRegion() {
    DataSetRegion r;
    const double h = 0.05;
    r.corners = {-h, -h, h, -h, h, h, -h, h};
    r.z = kChipThickness;
    return r;
}

TEST(EngineConsistencyTest, PathTracerAndFluxEngineAgreeOnAThickScatteringChip) {
    ThickChipOnBack s;
    ASSERT_NEAR(s.light->getRadiance().values[0], 1.0f, 1e-5f);

    TranslucencySimulator flux(kOneBand);
    EngineSettings fluxSettings;
    fluxSettings.engineType = 1;
    flux.setEngineSettings(fluxSettings);
    flux.setScene(&s.scene);
    std::vector<RegionValues> fluxOut;
    flux.simulateRegions(fluxOut, {{centreRegion()}});
    const double fluxValue = fluxOut.at(0).valuesOf(0)[0];

    // 2e5 paths in 20 regions (batches) of 1e4 over the same square; long diffusive paths are
    // never cut short by the depth limit.
    constexpr int kBatches = 20;
    HaltonSampleGenerator generator(true);
    TranslucencySimulator tracer(kOneBand);
    EngineSettings tracing;
    tracing.engineType = 2;
    tracing.numSamples = 10000;
    tracing.maxRayDepth = 100000;
    tracing.minRRDepth = 100000;
    tracer.setEngineSettings(tracing);
    tracer.setSampleGenerator(&generator);
    tracer.setScene(&s.scene);
    std::vector<RegionValues> traced;
    SimulatorStats stats;
    tracer.simulateRegions(traced, {std::vector<DataSetRegion>(kBatches, centreRegion())}, &stats);
    EXPECT_EQ(stats.samples, 10000);

    double sum = 0.0, sumSquares = 0.0;
    for (int b = 0; b < kBatches; ++b) {
        const double v = traced.at(0).valuesOf(b)[0];
        sum += v;
        sumSquares += v * v;
    }
    const double mean = sum / kBatches;
    const double variance = (sumSquares - kBatches * mean * mean) / (kBatches - 1);
    ASSERT_GT(variance, 0.0) << "the batches must be independent";
    const double standardError = std::sqrt(variance / kBatches);

    // The solver's first stream averages the reflected radiance over 0-5 degrees in air where
    // the tracer looks straight down; the radiance of so diffusing a chip hardly changes across
    // that cone, and the angular quadrature adds its own small error: 2 % covers both.
    const double discretisation = 0.02 * fluxValue;
    EXPECT_GT(fluxValue, 0.05);
    EXPECT_LT(fluxValue, 1.0);
    EXPECT_NEAR(mean, fluxValue, 3.0 * standardError + discretisation)
        << "tracer " << mean << " +- " << standardError << ", flux " << fluxValue;
    EXPECT_LT(standardError, 0.005 * mean) << "the tracer's answer is too noisy to show a gross error";
}

}  // namespace
}  // namespace KORVELT::translucency
