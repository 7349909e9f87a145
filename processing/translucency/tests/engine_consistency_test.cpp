// The two engines of the simulator against each other on the set-up both model: a thick
// scattering chip lying on a Lambertian back, lit by an integrating sphere of radiance 1 and
// seen straight from above through one small region. The path tracer's answer is a mean of
// independent batches, so its standard error is known; the flux solver's is deterministic.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/simulator_stats.h"
#include "processing/translucency/tests/thick_chip_scene.h"
#include "processing/translucency/translucency_simulator.h"

namespace KORVELT::translucency {
namespace {

using test_support::kChipThickness;
using test_support::kOneBand;
using test_support::ThickChipOnBack;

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

    // 2e5 paths in 20 regions (batches) of 1e4 over the same square, without roulette. A path
    // ends after at most 1000 events (the ray depth); at an albedo of 0.99 it outlives them
    // with a chance of 0.99^1000 = 4e-5, far inside the margin below.
    constexpr int kBatches = 20;
    HaltonSampleGenerator generator(true);
    TranslucencySimulator tracer(kOneBand);
    EngineSettings tracing;
    tracing.engineType = 2;
    tracing.numSamples = 10000;
    tracing.maxRayDepth = 1000;
    tracing.minRRDepth = 1000;
    tracer.setEngineSettings(tracing);
    tracer.setSampleGenerator(&generator);
    tracer.setScene(&s.scene);
    tracer.setRepeatable(178, 4);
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
