// The path tracer on small scenes with known answers: a clear chip over a Lambertian backing
// under a point light, the integrating sphere seen directly, and the roulette and hit rules.
#include "processing/translucency/path_tracing_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "processing/translucency/backing.h"
#include "processing/translucency/discretized_flux_engine.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/measured_brdf_two_color_back.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"

namespace KORVELT::translucency {
namespace {

using test_support::BatchMean;
using test_support::channels;
using test_support::kPi;

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kRho = 0.6;
constexpr double kIntensity = 50.0;
constexpr double kSigmaA = 0.3;
constexpr double kThickness = 1.0;
constexpr double kBackingHeight = -0.5;
const Vector3d kLightPosition{3.0, 0.0, 5.0};

// A chip from z = 0 to kThickness over a grey backing in a gap, lit by a point light; the
// camera looks straight down at the origin.
struct ChipScene {
    explicit ChipScene(double sigmaS = 0.0, bool withChip = true)
        : material(1),
          chip(20.0),
          backing(channels({float(kRho)}), channels({float(kRho)}), kIdentity),
          light(kLightPosition, channels({float(kIntensity)})),
          chipObject(&material, &chip),
          backingObject(&backing, &backing) {
        material.sigmaA.values[0] = float(kSigmaA);
        material.sigmaS.values[0] = float(sigmaS);
        material.ior = 1.0f;
        material.phaseFunction = std::make_shared<HenyeyGreenstein>(0.3);
        material.phaseFunctionPtr = material.phaseFunction.get();
        material.update();
        chip.addPiece(kThickness, 20.0);
        backing.setHeight(kBackingHeight);
        scene.camera.position = {0.0, 0.0, 10.0};
        scene.light = &light;
        if (withChip) scene.addObject(&chipObject);
        scene.addObject(&backingObject);
    }

    HomogeneousTranslucentMaterial material;
    MultiThicknessChip chip;
    PlanarDiffuseTwoColorBack backing;
    PointLight light;
    SceneObject chipObject;
    SceneObject backingObject;
    SimulatorScene scene;
};

SpectralConfig oneChannel() {
    SpectralConfig c;
    c.channelCount = 1;
    return c;
}

EngineSettings settingsOf(int samples, int maxDepth = 30) {
    EngineSettings s;
    s.numSamples = samples;
    s.numSamplesMax = 40000;
    s.maxRayDepth = maxDepth;
    s.minRRDepth = 15;
    s.accuracy = 1e-4;
    return s;
}

// A square of half-size h around the point on the backing under the camera.
std::array<Vector3d, 4> regionAround(double h) {
    const double z = kBackingHeight;
    return {{{-h, -h, z}, {h, -h, z}, {h, h, z}, {-h, h, z}}};
}

// Radiance of the backing point under the camera: the Lambertian reflection of the point
// light, attenuated along both straight paths through the index-1 chip.
double closedForm(bool withChip) {
    const Vector3d b{0.0, 0.0, kBackingHeight};
    const double dx = kLightPosition[0] - b[0], dz = kLightPosition[2] - b[2];
    const double d2 = dx * dx + dz * dz;
    const double cosL = dz / std::sqrt(d2);
    const double path = withChip ? kSigmaA * kThickness * (1.0 + 1.0 / cosL) : 0.0;
    return kRho / kPi * kIntensity * cosL / d2 * std::exp(-path);
}

struct RenderResult {
    float value = 0.0f;
    RegionStats stats;
};

RenderResult renderChip(const ChipScene& s, const EngineSettings& settings, int threads, double half,
                        std::uint32_t seed = 7) {
    HaltonSampleGenerator generator(true);
    PathTracingEngine engine(oneChannel(), settings, threads, s.scene, &generator, seed);
    RenderResult r;
    engine.render(regionAround(half), &r.value, &r.stats);
    return r;
}

TEST(PathTracingEngineTest, ClearChipOverLambertianBackingMatchesTheClosedForm) {
    const ChipScene s;
    const RenderResult r = renderChip(s, settingsOf(0), 8, 1e-3);
    const double expected = closedForm(true);
    // The adaptive error is the relative width of the 99 % interval, 5.15 standard errors;
    // the floor covers the float spectra.
    const double standardError = r.stats.maxError * expected / 5.1516586070978;
    EXPECT_NEAR(r.value, expected, std::max(3.0 * standardError, 2e-6 * expected));
    // Every contribution is the backing's light sample, two vertices below the camera.
    EXPECT_EQ(r.stats.depthSum, 2 * r.stats.samples);
}

TEST(PathTracingEngineTest, DepthLimitKeepsTheFirstLightSample) {
    struct Case {
        const char* name;
        int maxDepth;
        double expected;
    };
    const Case cases[] = {
        {"no vertex", 0, 0.0},
        {"only the backing hit", 1, closedForm(false)},
        {"full depth", 30, closedForm(false)},
    };
    const ChipScene s(0.0, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderResult r = renderChip(s, settingsOf(64, c.maxDepth), 2, 1e-6);
        EXPECT_NEAR(r.value, c.expected, 1e-6 * closedForm(false));
        EXPECT_EQ(r.stats.depthSum, 0u);
    }
}

TEST(PathTracingEngineTest, MissedRaysUnderAPointLightAddNothing) {
    ChipScene s;
    s.scene.clearObjects();
    const RenderResult r = renderChip(s, settingsOf(100), 4, 1.0);
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_EQ(r.stats.depthSum, 0u);
}

TEST(PathTracingEngineTest, ScatteringChipIsReproducibleAndAgreesAcrossThreadCounts) {
    const ChipScene s(1.5);
    const EngineSettings fixed = settingsOf(4000);
    const RenderResult first = renderChip(s, fixed, 1, 0.5, 11);
    const RenderResult second = renderChip(s, fixed, 1, 0.5, 11);
    EXPECT_EQ(first.value, second.value);
    EXPECT_EQ(first.stats.depthSum, second.stats.depthSum);
    EXPECT_GT(first.value, 0.0f);

    EngineSettings adaptive = settingsOf(0);
    adaptive.numSamplesMax = 80000;
    adaptive.accuracy = 0.02;
    const RenderResult one = renderChip(s, adaptive, 1, 0.5, 3);
    const RenderResult eight = renderChip(s, adaptive, 8, 0.5, 5);
    // Half-widths of both 99 % intervals: the errors are relative full widths.
    const double halfWidths = 0.5 * (one.stats.maxError * one.value + eight.stats.maxError * eight.value);
    EXPECT_NEAR(one.value, eight.value, halfWidths);
}

TEST(PathTracingEngineTest, EscapingCameraRayCollectsTheSphereLightWithWeightOne) {
    const LambertianSphereLight sphere({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 10.0, kPi, channels({100.0f}));
    SimulatorScene scene;
    scene.light = &sphere;
    HaltonSampleGenerator generator(false);
    PathTracingEngine engine(oneChannel(), settingsOf(50), 2, scene, &generator, 1);
    EXPECT_TRUE(engine.isAreaLight);
    EXPECT_FALSE(engine.volumeNee);

    RenderSpectrumT<float> emitted;
    SurfaceHit hit;
    double pdf = 0.0;
    sphere.emitted(emitted, Ray{{0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}, hit, &pdf);
    ASSERT_GT(emitted.values[0], 0.0f);
    float out = 0.0f;
    const std::array<Vector3d, 4> up{{{-1e-3, -1e-3, 5.0}, {1e-3, -1e-3, 5.0}, {1e-3, 1e-3, 5.0}, {-1e-3, 1e-3, 5.0}}};
    engine.render(up, &out, nullptr);
    EXPECT_FLOAT_EQ(out, emitted.values[0]);
}

// A grey backing that remembers the refractive index its light samples were evaluated in.
class RecordingBacking : public PlanarDiffuseTwoColorBack {
public:
    RecordingBacking() : PlanarDiffuseTwoColorBack(channels({0.5f}), channels({0.5f}), kIdentity) {}

    RenderSpectrumT<float> evaluate(const SurfaceHit& hit, const Vector3d& light, float ior, const Vector3d& view,
                                    double* pdfOut) const override {
        lastIor = ior;
        return PlanarDiffuseTwoColorBack::evaluate(hit, light, ior, view, pdfOut);
    }

    mutable float lastIor = 0.0f;
};

TEST(PathTracingEngineTest, ChipOnATouchingBackingContinuesInAGapWithTheChipsIndex) {
    for (const bool touching : {false, true}) {
        SCOPED_TRACE(touching ? "touching" : "apart");
        ChipScene s;
        s.material.ior = 1.5f;
        s.material.update();
        RecordingBacking backing;
        backing.setHeight(0.0);
        SceneObject backingObject(&backing, &backing);
        if (touching) s.chipObject.addNeighbour(backingObject);
        SimulatorScene scene = s.scene;
        scene.clearObjects();
        scene.addObject(&s.chipObject);
        scene.addObject(&backingObject);
        HaltonSampleGenerator generator(false);
        // One vertex past the backing: the first light sample there is the last event.
        PathTracingEngine engine(oneChannel(), settingsOf(16, 3), 1, scene, &generator, 1);
        float out = 0.0f;
        engine.render(regionAround(1e-6), &out, nullptr);
        EXPECT_EQ(backing.lastIor, touching ? 1.5f : 1.0f);
        EXPECT_GT(out, 0.0f);
    }
}

TEST(PathTracingEngineTest, DeepWalkRunsToTheBoundInConstantStack) {
    // A clear chip of index 1.5 with numbers that refract the camera ray in and then reflect it
    // at every face (0.01 is below the normal-incidence reflectance 0.04): the path bounces
    // between the faces until the depth bound, without roulette. Inside, each vertex draws a
    // free flight and a face choice.
    ChipScene s;
    s.material.ior = 1.5f;
    s.material.update();
    s.scene.clearObjects();
    s.scene.addObject(&s.chipObject);
    constexpr int depth = 100000;
    EngineSettings settings = settingsOf(1, depth);
    settings.minRRDepth = depth;
    HaltonSampleGenerator generator(true);
    const PathTracingEngine engine(oneChannel(), settings, 1, s.scene, &generator, 1);
    std::vector<double> numbers(2 * depth + 8, 0.01);
    numbers[0] = 0.5;
    test_support::FixedSampler sampler(numbers);
    std::uint64_t averageDepth = 1;
    const RenderSpectrumT<double> value =
        engine.tracePath(Ray{{0.0, 0.0, 10.0}, {0.0, 0.0, -1.0}}, sampler, averageDepth);
    EXPECT_EQ(sampler.next, std::size_t(1 + 2 * (depth - 1)));
    // Smooth faces take no light samples, and the point light is never hit.
    EXPECT_EQ(value.values[0], 0.0);
    EXPECT_EQ(averageDepth, 0u);
}

TEST(PathTracingEngineTest, GeneratorTablesDoNotGrowWithTheDepthBound) {
    const ChipScene s;
    auto tableSize = [&](int depth) {
        HaltonSampleGenerator generator(true);
        const PathTracingEngine engine(oneChannel(), settingsOf(1, depth), 1, s.scene, &generator, 1);
        return generator.getPermutations().size();
    };
    const std::size_t shallow = tableSize(30);
    const std::size_t deep = tableSize(100);
    EXPECT_LT(shallow, deep);
    for (const int depth : {101, EngineSettings{}.maxRayDepth, 100000}) EXPECT_EQ(tableSize(depth), deep) << depth;
}

TEST(PathTracingEngineTest, RussianRouletteEndsOrRescalesPaths) {
    struct Case {
        const char* name;
        int depth;
        double pathPdf;
        double xi;
        // The larger of the path's two channels, the other being 0.01.
        double largest;
        bool ends;
        double after;
        bool belowVertexCut = false;
    };
    const Case cases[] = {
        // Survival is the largest channel, and a survivor carries it as 1.
        {"survives below the throughput", 16, 1.0, 0.04, 0.05, false, 1.0},
        {"ends above the throughput", 16, 1.0, 0.06, 0.05, true, 0.05},
        {"a path carrying all its light goes on", 16, 1.0, 0.999, 1.0, false, 1.0},
        {"a weight above 1 is kept, not grown", 16, 1.0, 0.999, 1.5, false, 1.5},
        {"no test before the roulette depth", 3, 1.0, 0.99, 0.05, false, 0.05},
        {"depth limit", 30, 1.0, 0.0, 1.0, true, 1.0},
        // Below a probability cut the roulette decides before its depth; a path that carries
        // its light is not ended by the cut.
        {"path pdf below the cut, ends above the throughput", 3, 1e-9, 0.06, 0.05, true, 0.05},
        {"path pdf below the cut, survives below the throughput", 3, 1e-9, 0.04, 0.05, false, 1.0},
        {"path pdf below the cut, carrying all its light", 3, 1e-9, 0.999, 1.0, false, 1.0},
        {"vertex below the cut, ends above the throughput", 3, 1.0, 0.06, 0.05, true, 0.05, true},
        {"vertex below the cut, survives below the throughput", 3, 1.0, 0.04, 0.05, false, 1.0, true},
    };
    ChipScene s;
    EngineSettings settings = settingsOf(1);
    settings.minPathProb = 1e-6;
    HaltonSampleGenerator generator(false);
    const PathTracingEngine engine(oneChannel(), settings, 1, s.scene, &generator, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::FixedSampler sampler({c.xi});
        PathTracingEngine::PathState state;
        state.depth = c.depth;
        state.pathPdf = c.pathPdf;
        state.sampler = &sampler;
        state.throughput.fill(0.01, 2);
        state.throughput.values[1] = c.largest;
        state.belowVertexCut = c.belowVertexCut;
        EXPECT_EQ(engine.russianRoulette(state), c.ends);
        EXPECT_DOUBLE_EQ(state.throughput.values[1], c.after);
        if (!c.ends) {
            EXPECT_DOUBLE_EQ(state.throughput.values[0], 0.01 * c.after / c.largest);
        }
    }
}

TEST(PathTracingEngineTest, RouletteSurvivorsNeverCarryMoreThanOneOrWhatTheyHad) {
    // Fifty vertices past the roulette depth, each with a weight of mean 1 between 0.8 and 1.2:
    // a survivor's weight never grows beyond max(1, what it carried before the test), and the
    // mean over the paths stays what they brought in, 0.7.
    ChipScene s;
    HaltonSampleGenerator generator(false);
    const PathTracingEngine engine(oneChannel(), settingsOf(1, 100000), 1, s.scene, &generator, 1);
    test_support::RandomSampler numbers(7);
    double total = 0.0;
    constexpr int paths = 20000;
    for (int path = 0; path < paths; ++path) {
        PathTracingEngine::PathState state;
        state.depth = 100;
        state.sampler = &numbers;
        state.throughput.fill(0.7, 1);
        for (int vertex = 0; vertex < 50; ++vertex) {
            const double before = state.throughput.values[0];
            if (engine.russianRoulette(state)) {
                state.throughput.values[0] = 0.0;
                break;
            }
            ASSERT_LE(state.throughput.values[0], std::max(1.0, before));
            double xi = 0.0;
            numbers.generate(1, &xi);
            state.throughput.values[0] *= 0.8 + 0.4 * xi;
            state.depth += 1;
        }
        total += state.throughput.values[0];
    }
    EXPECT_NEAR(total / paths, 0.7, 0.035);
}

TEST(PathTracingEngineTest, NearestHitSkipsTheStartSurfaceAndKeepsTheEarlierOfTies) {
    ChipScene s;
    PlanarDiffuseTwoColorBack a(channels({0.1f}), channels({0.1f}), kIdentity);
    PlanarDiffuseTwoColorBack b(channels({0.2f}), channels({0.2f}), kIdentity);
    PlanarDiffuseTwoColorBack c(channels({0.3f}), channels({0.3f}), kIdentity);
    b.setHeight(-1.0);
    c.setHeight(-1.0);
    SceneObject oa(&a, &a), ob(&b, &b), oc(&c, &c);
    SimulatorScene scene;
    scene.addObject(&oa);
    scene.addObject(&ob);
    scene.addObject(&oc);
    scene.light = &s.light;
    HaltonSampleGenerator generator(false);
    const PathTracingEngine engine(oneChannel(), settingsOf(1), 1, scene, &generator, 1);
    const Ray down{{0.0, 0.0, 0.0}, {0.0, 0.0, -1.0}};
    SurfaceHit hit;
    EXPECT_EQ(engine.findNearestHit(down, hit, 10.0, nullptr), &oa);
    EXPECT_EQ(engine.findNearestHit(down, hit, 10.0, &oa), &ob);
    EXPECT_DOUBLE_EQ(hit.position[2], -1.0);
    EXPECT_EQ(engine.findNearestHit(down, hit, 0.5, &oa), nullptr);
}

// A lossless clear chip (1 mm, index 1.5) over a white back under radiance 1 from the whole
// upper hemisphere gives back all the light, 1 (energy conservation; so does the flux engine's
// slab): the measured two-colour back of white Lambertian halves as the grey Lambertian
// plane of reflectance 1, across an air gap and in contact. Light samples at the measured back
// are weighted against the density of the direction they sample; weighted against that of the
// view direction they gave 0.896 across the gap and 1.068 in contact.
TEST(PathTracingEngineTest, WhiteMeasuredBackGivesWhatTheWhitePlaneGives) {
    const SpectralConfig config{false, 1, 550.0f, 550.0f};
    Eigen::VectorXf wavelengths(2), one(2), zero(2);
    wavelengths << 380.0f, 780.0f;
    one.setConstant(1.0f);
    zero.setConstant(0.0f);
    SpectralCookTorranceModel::Model white;
    white.diffuseSpectrum = ov::Spectrum(wavelengths, one);
    white.specularSpectrum = ov::Spectrum(wavelengths, zero);
    white.spread = 0.3;
    white.F0 = 0.04;
    MeasuredBRDFTwoColorBack measured(config);
    measured.setBrdfNegative(white);
    measured.setBrdfPositive(white);
    const PlanarDiffuseTwoColorBack plane(channels({1.0f}), channels({1.0f}), kIdentity);

    HomogeneousTranslucentMaterial material(1);
    material.ior = 1.5f;
    material.phaseFunction = std::make_shared<HenyeyGreenstein>(0.0);
    material.phaseFunctionPtr = material.phaseFunction.get();
    material.update();
    MultiThicknessChip chip(60.0);
    chip.addPiece(1.0, 60.0);
    chip.update();
    // The upper hemisphere of a wide sphere: power pi L times the cap's area.
    const double radius = 1000.0;
    const LambertianSphereLight light({0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, radius, kPi / 2.0,
                                      channels({float(kPi * 2.0 * kPi * radius * radius)}));
    const double h = 0.05;
    const std::array<Vector3d, 4> top{{{-h, -h, 1.0}, {h, -h, 1.0}, {h, h, 1.0}, {-h, h, 1.0}}};

    constexpr int kBatches = 16;
    std::printf("back      contact  tracer          flux\n");
    for (bool contact : {false, true}) {
        BatchMean traced[2];
        for (int b = 0; b < 2; ++b) {
            const Backing& back = b == 0 ? static_cast<const Backing&>(plane) : measured;
            SceneObject chipObject(&material, &chip);
            SceneObject backObject(&back, &back);
            if (contact) chipObject.addNeighbour(backObject);
            SimulatorScene scene;
            scene.camera.position = {0.0, 0.0, 100.0};
            scene.light = &light;
            scene.addObject(&backObject);
            scene.addObject(&chipObject);
            HaltonSampleGenerator generator(true);
            const PathTracingEngine engine(config, settingsOf(4000, 100000), 4, scene, &generator, 178);
            std::vector<double> batches;
            for (int k = 0; k < kBatches; ++k) {
                float value = 0.0f;
                engine.render(top, &value, nullptr);
                batches.push_back(value);
            }
            const BatchMean& t = traced[b] = test_support::batchMean(batches);
            // The flux engine's slab over the back's albedo, up to its angular quadrature.
            const DiscretizedFluxEngine flux(config, settingsOf(1), scene);
            float slab = 0.0f;
            flux.render(top, &slab, nullptr);
            std::printf("%-9s %-8s %.4f+-%.4f  %.4f\n", b == 0 ? "plane" : "measured", contact ? "yes" : "no", t.mean,
                        t.standardError, slab);
            EXPECT_NEAR(t.mean, 1.0, 4.0 * t.standardError + 1e-4) << (b == 0 ? "plane" : "measured") << " " << contact;
            EXPECT_LT(t.standardError, 0.005) << "too noisy to show a bias";
            EXPECT_NEAR(slab, 1.0, 2e-3) << (b == 0 ? "plane" : "measured") << " " << contact;
        }
        EXPECT_NEAR(traced[1].mean, traced[0].mean, 4.0 * std::hypot(traced[0].standardError, traced[1].standardError))
            << contact;
    }
}

}  // namespace
}  // namespace KORVELT::translucency
