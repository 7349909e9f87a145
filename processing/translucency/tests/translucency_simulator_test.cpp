// The simulator on small scenes: which engine its settings build and when, region values of a
// lit backing, and the row-parallel image with its progress, cancellation, collected failures,
// statistics and a fault caught by the crash guard in a child process.
#include "processing/translucency/translucency_simulator.h"

#include <omp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/discretized_flux_engine.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/path_tracing_engine.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/simulator_stats.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/tests/test_support.h"
#include "processing/translucency/tests/thick_chip_scene.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::translucency {
namespace {

using test_support::channels;
using test_support::expectRuntimeError;
using test_support::kPi;

constexpr double kUnrotated[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr float kAlbedo = 0.5f;
constexpr float kLampIntensity = 40.0f;
const Vector3d kLamp{0.0, 0.0, 4.0};

const SpectralConfig kTwoChannels{false, 2, 500.0f, 600.0f};

EngineSettings fixedSamples(int engineType, int samples) {
    EngineSettings s;
    s.engineType = engineType;
    s.numSamples = samples;
    s.maxRayDepth = 10;
    s.minRRDepth = 5;
    return s;
}

// A grey backing at z = 0 under a point lamp with a clear chip of index 1 floating above it
// (z from 0.1 to 0.3), seen from above by a camera of the given image. The chip changes no
// radiance, but every path passes it: two vertices below the camera per sample.
struct LitBacking {
    explicit LitBacking(std::uint64_t width = 8, std::uint64_t height = 6)
        : backing(channels({kAlbedo, kAlbedo}), channels({kAlbedo, kAlbedo}), kUnrotated),
          lamp(kLamp, channels({kLampIntensity, kLampIntensity})),
          chip(100.0),
          clear(2),
          backingObject(&backing, &backing),
          chipObject(&clear, &chip) {
        chip.setPosition(0.0, 0.0, 0.1);
        chip.addPiece(0.2, 100.0);
        chip.update();
        clear.sigmaA = channels({0.0f, 0.0f});
        clear.sigmaS = channels({0.0f, 0.0f});
        clear.ior = 1.0f;
        clear.phaseFunction = std::make_shared<HenyeyGreenstein>(0.0);
        clear.phaseFunctionPtr = clear.phaseFunction.get();
        clear.update();
        scene.camera = Camera({0.0, 0.0, 10.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, width, height, 0.4);
        scene.light = &lamp;
        scene.addObject(&backingObject);
        scene.addObject(&chipObject);
    }

    PlanarDiffuseTwoColorBack backing;
    PointLight lamp;
    MultiThicknessChip chip;
    HomogeneousTranslucentMaterial clear;
    SceneObject backingObject;
    SceneObject chipObject;
    SimulatorScene scene;
};

// The lamp's light scattered back by the grey backing where the ray from the camera at
// (0, 0, 10) through (x, y, z) meets it, towards any view.
double backingRadiance(double x, double y, double z = 0.0) {
    const double along = 10.0 / (10.0 - z);
    x *= along;
    y *= along;
    const double dx = kLamp[0] - x, dy = kLamp[1] - y, dz = kLamp[2];
    const double d2 = dx * dx + dy * dy + dz * dz;
    return kAlbedo / kPi * kLampIntensity * (dz / std::sqrt(d2)) / d2;
}

// Reports progress and a thread count; cancels once `cancelAfter` progress calls were made.
class Listener : public utils::ProgressListener {
public:
    explicit Listener(unsigned threads_, int cancelAfter_ = -1) : threads(threads_), cancelAfter(cancelAfter_) {}

    void log(const std::wstring&) override {}
    void setActionText(const std::wstring&) override {}
    bool wasCanceled() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++cancelQueries;
        return cancelAfter >= 0 && static_cast<int>(fractions.size()) >= cancelAfter;
    }
    void setProgress(double fraction) override {
        std::lock_guard<std::mutex> lock(mutex);
        fractions.push_back(fraction);
    }
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(threads, 0); }

    unsigned threads;
    int cancelAfter;
    std::mutex mutex;
    std::vector<double> fractions;
    int cancelQueries = 0;
};

TEST(TranslucencySimulatorTest, SettersBuildTheEngineTheSettingsAskFor) {
    LitBacking s;
    HaltonSampleGenerator generator(false);

    {
        SCOPED_TRACE("path tracing before any scene, then a scene without generator");
        TranslucencySimulator simulator(kTwoChannels);
        simulator.setEngineSettings(fixedSamples(2, 4));
        EXPECT_EQ(simulator.getEngine(), nullptr);
        simulator.setScene(&s.scene);
        EXPECT_EQ(simulator.getEngine(), nullptr);
        std::vector<RegionValues> out;
        expectRuntimeError([&] { simulator.simulateRegions(out, {{DataSetRegion{}}}); },
                           "Simulator not fully initialized");
        simulator.setSampleGenerator(&generator);
        EXPECT_NE(dynamic_cast<const PathTracingEngine*>(simulator.getEngine()), nullptr);
    }
    {
        SCOPED_TRACE("type 0 is the path tracer too, on every OpenMP thread");
        TranslucencySimulator simulator(kTwoChannels);
        simulator.setSampleGenerator(&generator);
        simulator.setEngineSettings(fixedSamples(0, 4));
        simulator.setScene(&s.scene);
        const auto* engine = dynamic_cast<const PathTracingEngine*>(simulator.getEngine());
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->getThreadCount(), omp_get_max_threads());
    }
    {
        SCOPED_TRACE("a new engine replaces the old one; a path tracer needs a generator, no engine stays");
        // The flux engine needs a chip and the sphere: without them it refuses the scene.
        TranslucencySimulator simulator(kTwoChannels);
        simulator.setScene(&s.scene);
        simulator.setSampleGenerator(&generator);
        const Engine* first = simulator.getEngine();
        ASSERT_NE(first, nullptr);
        simulator.setEngineSettings(fixedSamples(2, 8));
        EXPECT_NE(simulator.getEngine(), nullptr);
        EXPECT_EQ(simulator.getEngineSettings().numSamples, 8);
        simulator.setSampleGenerator(nullptr);
        EXPECT_NE(simulator.getEngine(), nullptr) << "without a generator the current engine stays";
    }
    {
        SCOPED_TRACE("unsupported types fail once there is a scene");
        for (int type : {5, -1, 3}) {
            TranslucencySimulator simulator(kTwoChannels);
            simulator.setEngineSettings(fixedSamples(type, 4));
            expectRuntimeError([&] { simulator.setScene(&s.scene); }, "Unsupported engine type");
            expectRuntimeError([&] { simulator.setSampleGenerator(&generator); }, "Unsupported engine type");
            EXPECT_EQ(simulator.getEngine(), nullptr);
        }
    }
}

DataSetRegion squareAt(double x, double y, double z, double half) {
    DataSetRegion r;
    r.corners = {x - half, y - half, x + half, y - half, x + half, y + half, x - half, y + half};
    r.z = z;
    return r;
}

TEST(TranslucencySimulatorTest, FluxEngineNeedsNoGeneratorAndSimulatesEveryRegionList) {
    test_support::ThickChipOnBack s;
    TranslucencySimulator simulator(test_support::kOneBand);
    simulator.setEngineSettings(fixedSamples(1, 0));
    simulator.setScene(&s.scene);
    const auto* engine = dynamic_cast<const DiscretizedFluxEngine*>(simulator.getEngine());
    ASSERT_NE(engine, nullptr);

    const std::vector<std::vector<DataSetRegion>> lists{
        {squareAt(-1.0, 0.0, 1.0, 0.1), squareAt(1.0, 0.5, 1.0, 0.2)}, {}, {squareAt(0.0, -2.0, 1.0, 0.1)}};
    std::vector<RegionValues> out(5);
    SimulatorStats stats;
    stats.samples = 99;
    EXPECT_EQ(&simulator.simulateRegions(out, lists, &stats), &out);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].channels, 1u);
        ASSERT_EQ(out[i].regions.size(), lists[i].size());
        for (std::size_t j = 0; j < lists[i].size(); ++j) {
            EXPECT_EQ(out[i].regions[j].corners, lists[i][j].corners);
            std::array<Vector3d, 4> corners;
            for (int k = 0; k < 4; ++k) corners[k] = {lists[i][j].x(k), lists[i][j].y(k), lists[i][j].z};
            float expected = 0.0f;
            engine->render(corners, &expected, nullptr);
            EXPECT_GT(expected, 0.0f);
            EXPECT_EQ(out[i].valuesOf(j)[0], expected);
        }
    }
    // The flux engine samples nothing: the figures of untouched records.
    EXPECT_EQ(stats.samples, 0);
    EXPECT_EQ(stats.secondCountPerSample, 0.0);
    EXPECT_EQ(stats.maximum, 0.0);
}

TEST(TranslucencySimulatorTest, PathTracedRegionsMatchTheLitBackingAndReportTheirSamples) {
    LitBacking s;
    HaltonSampleGenerator generator(true);
    TranslucencySimulator simulator(kTwoChannels);
    simulator.setScene(&s.scene);
    simulator.setSampleGenerator(&generator);
    simulator.setEngineSettings(fixedSamples(2, 400));
    simulator.setRepeatable(178, 4);

    // Small squares, so the radiance hardly varies across one.
    const std::vector<std::vector<DataSetRegion>> lists{{squareAt(0.0, 0.0, 0.3, 0.01), squareAt(1.5, 0.0, 0.3, 0.01)},
                                                        {squareAt(0.0, -2.0, 0.3, 0.01)}};
    std::vector<RegionValues> out;
    SimulatorStats stats;
    simulator.simulateRegions(out, lists, &stats);
    ASSERT_EQ(out.size(), 2u);
    const double centres[3][2] = {{0.0, 0.0}, {1.5, 0.0}, {0.0, -2.0}};
    int n = 0;
    for (const RegionValues& values : out)
        for (std::size_t j = 0; j < values.regions.size(); ++j, ++n) {
            const double expected = backingRadiance(centres[n][0], centres[n][1], 0.3);
            for (int c = 0; c < 2; ++c) EXPECT_NEAR(values.valuesOf(j)[c], expected, 1e-3 * expected) << n;
        }
    // Every region ran its 400 samples, each the backing's light sample under the chip.
    EXPECT_EQ(stats.samples, 400);
    EXPECT_DOUBLE_EQ(stats.secondCountPerSample, 2.0);
}

TEST(TranslucencySimulatorTest, RegionsAfterAnImageOnFewerThreadsStillUseEveryThread) {
    if (omp_get_max_threads() < 2) GTEST_SKIP() << "needs two OpenMP threads";
    LitBacking s(4, 4);
    HaltonSampleGenerator generator(true);
    TranslucencySimulator simulator(kTwoChannels);
    simulator.setScene(&s.scene);
    simulator.setSampleGenerator(&generator);
    simulator.setEngineSettings(fixedSamples(2, 400));
    // Seeded; the threads stay those OpenMP gives, the count under test.
    simulator.setRepeatable(178, 0);
    // The image's tracer prepares the generator for one thread only.
    Listener one(1);
    utils::Texture<float> image;
    simulator.renderImage(image, utils::Progress(&one));
    const auto* engine = dynamic_cast<const PathTracingEngine*>(simulator.getEngine());
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getThreadCount(), omp_get_max_threads());

    std::vector<RegionValues> out;
    simulator.simulateRegions(out, {{squareAt(1.5, 0.0, 0.3, 0.01)}});
    const double expected = backingRadiance(1.5, 0.0, 0.3);
    EXPECT_NEAR(out.at(0).valuesOf(0)[0], expected, 1e-3 * expected);
}

TEST(TranslucencySimulatorTest, RenderedImageShowsTheBackingRowByRowWithProgress) {
    LitBacking s(8, 6);
    HaltonSampleGenerator generator(true);
    TranslucencySimulator simulator(kTwoChannels);
    simulator.setScene(&s.scene);
    simulator.setSampleGenerator(&generator);
    // The flux engine's type does not matter: images are always path traced.
    simulator.setEngineSettings(fixedSamples(2, 64));
    // Seeded; the threads stay the listener's, the count under test.
    simulator.setRepeatable(178, 0);

    const int threadsBefore = omp_get_max_threads();
    for (unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        Listener listener(threads);
        utils::Texture<float> image(2, 2, 1, 5);
        image.data()[0] = 7.0f;
        SimulatorStats stats;
        simulator.renderImage(image, utils::Progress(&listener), &stats);
        EXPECT_EQ(omp_get_max_threads(), threadsBefore);

        ASSERT_EQ(image.getWidth(), 8u);
        ASSERT_EQ(image.getHeight(), 6u);
        ASSERT_EQ(image.getDepth(), 1u);
        ASSERT_EQ(image.getChannels(), 2u);
        // Pixel (x, y) sees the plane z = 0 through its centre at ((x + 0.5) / w - 0.5) * plane size.
        const Camera& camera = s.scene.camera;
        for (std::uint64_t y = 0; y < 6; ++y)
            for (std::uint64_t x = 0; x < 8; ++x) {
                const double px = ((x + 0.5) / 8.0 - 0.5) * camera.planeWidth * 10.0;
                const double py = ((y + 0.5) / 6.0 - 0.5) * camera.planeHeight * 10.0;
                const Vector3d p{camera.position[0] + 10.0 * camera.forward[0] + px * camera.right[0] + py * camera.up[0],
                                 camera.position[1] + 10.0 * camera.forward[1] + px * camera.right[1] + py * camera.up[1],
                                 0.0};
                const double expected = backingRadiance(p[0], p[1]);
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR(image.at(x, y, 0, c), expected, 0.05 * expected) << x << ", " << y;
            }

        // One report per row, rising to 1 in single-precision steps; the cancel asked as often.
        ASSERT_EQ(listener.fractions.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(listener.fractions[i], static_cast<double>(static_cast<float>(i + 1) / 6.0f));
        EXPECT_EQ(listener.cancelQueries, 6);

        EXPECT_EQ(stats.samples, 64);
        EXPECT_DOUBLE_EQ(stats.secondCountPerSample, 2.0);
        EXPECT_EQ(stats.maximum, 0.0);
    }
}

TEST(TranslucencySimulatorTest, AnImageRepeatsBitForBitOnEveryThreadCount) {
    // A scattering chip on its back under the sphere, adaptive pixels: each pixel takes the run
    // of sample indices its position gives, so neither the order in which pixels come nor the
    // thread that renders them changes a bit. Paths stay within the generator's quasi-random
    // vertices here (depth bound 100), so the seed of the image's engine plays no part; a fresh
    // generator draws the same digit permutations.
    test_support::ThickChipOnBack s;
    s.scene.camera = Camera({0.0, 0.0, 100.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, 6, 4, 0.02);
    EngineSettings settings = fixedSamples(2, 0);
    settings.numSamplesMax = 1000;
    settings.accuracy = 0.05;
    settings.maxRayDepth = 100;
    settings.minRRDepth = 10;
    const auto render = [&](unsigned threads) {
        HaltonSampleGenerator generator(true);
        TranslucencySimulator simulator(test_support::kOneBand);
        simulator.setScene(&s.scene);
        simulator.setSampleGenerator(&generator);
        simulator.setEngineSettings(settings);
        simulator.setRepeatable(178, 0);
        Listener listener(threads);
        utils::Texture<float> image;
        simulator.renderImage(image, utils::Progress(&listener));
        return std::vector<float>(image.data(), image.data() + image.getValueCount());
    };
    const int threadsBefore = omp_get_max_threads();
    omp_set_num_threads(8);
    const std::vector<float> first = render(8);
    const std::vector<float> second = render(8);
    const std::vector<float> single = render(1);
    omp_set_num_threads(threadsBefore);
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, single);
    // The chip reflects about 0.57 of the sky (the flux engine's value of this slab).
    for (float v : first) EXPECT_NEAR(v, 0.57, 0.1);
}

TEST(TranslucencySimulatorTest, CancellationAfterTheFirstRowEmptiesTheImageWithoutError) {
    LitBacking s(16, 40);
    HaltonSampleGenerator generator(false);
    TranslucencySimulator simulator(kTwoChannels);
    simulator.setScene(&s.scene);
    simulator.setSampleGenerator(&generator);
    simulator.setEngineSettings(fixedSamples(2, 16));
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        Listener listener(threads, 1);
        utils::Texture<float> image;
        EXPECT_NO_THROW(simulator.renderImage(image, utils::Progress(&listener)));
        EXPECT_TRUE(image.isEmpty());
        EXPECT_EQ(image.data(), nullptr);
        // Rows already under way on other threads may still finish; the rest are skipped.
        EXPECT_GE(listener.fractions.size(), 1u);
        EXPECT_LE(listener.fractions.size(), threads);
        EXPECT_EQ(listener.fractions.front(), static_cast<double>(1.0f / 40.0f));
    }
}

TEST(TranslucencySimulatorTest, RenderingWithoutSceneOrGeneratorFails) {
    LitBacking s;
    HaltonSampleGenerator generator(false);
    Listener listener(1);
    utils::Texture<float> image;
    TranslucencySimulator noScene(kTwoChannels);
    noScene.setSampleGenerator(&generator);
    expectRuntimeError([&] { noScene.renderImage(image, utils::Progress(&listener)); },
                       "Simulator not fully initialized");
    TranslucencySimulator noGenerator(kTwoChannels);
    noGenerator.setScene(&s.scene);
    expectRuntimeError([&] { noGenerator.renderImage(image, utils::Progress(&listener)); },
                       "Simulator not fully initialized");
}

// Throws from the first ray test of each thread, once `throwers` threads have arrived (so that
// several threads fail together), with the text its OpenMP thread number picks.
class ThrowingGeometry : public Geometry {
public:
    ThrowingGeometry(int throwers_, std::vector<std::string> texts_) : throwers(throwers_), texts(std::move(texts_)) {}

    bool intersect(const Ray&, SurfaceHit&, double, double*) const override {
        const int thread = omp_get_thread_num();
        arrived.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived.load() < throwers && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        throw std::runtime_error(texts[static_cast<std::size_t>(thread) % texts.size()]);
    }

    int throwers;
    std::vector<std::string> texts;
    mutable std::atomic<int> arrived{0};
};

TEST(TranslucencySimulatorTest, PixelFailuresOfEveryThreadAreJoinedIntoOneRenderError) {
    struct Case {
        const char* name;
        unsigned threads;
        std::vector<std::string> texts;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"one thread", 1, {"boom"}, "Render error: boom"},
        {"two threads", 2, {"boom", "bang"}, "Render error: boom, bang"},
        {"three threads, an empty text left out", 3, {"boom", "", "bang"}, "Render error: boom, bang"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A machine of fewer cores runs the cases it can.
        if (static_cast<unsigned>(omp_get_max_threads()) < c.threads) continue;
        LitBacking s(4, 12);
        ThrowingGeometry geometry(static_cast<int>(c.threads), c.texts);
        SceneObject faulty(&s.backing, &geometry);
        s.scene.clearObjects();
        s.scene.addObject(&faulty);
        HaltonSampleGenerator generator(false);
        TranslucencySimulator simulator(kTwoChannels);
        simulator.setScene(&s.scene);
        simulator.setSampleGenerator(&generator);
        simulator.setEngineSettings(fixedSamples(2, 4));
        Listener listener(c.threads);
        utils::Texture<float> image;
        expectRuntimeError([&] { simulator.renderImage(image, utils::Progress(&listener)); }, c.expected);
        EXPECT_TRUE(listener.fractions.empty());
        EXPECT_EQ(geometry.arrived.load(), static_cast<int>(c.threads)) << "no pixel after the first failures";
    }
}

TEST(TranslucencySimulatorTest, FaultInAPixelIsReportedAsACrashInRenderImage) {
    ov::test::TempFolder folder;
    ov::test::ChildProcessOptions options;
    // Sanitizer reports of the deliberate fault would only add noise.
    options.environment = {{"TMPDIR", folder.path().string()},
                           {"ASAN_OPTIONS", "detect_leaks=0:allow_user_segv_handler=1:handle_abort=0"}};
    ov::test::ChildProcess child(OV_RENDER_CRASH_PROGRAM, {}, options);
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(60)), 255) << child.output();
    EXPECT_TRUE(child.waitForLine("Detected crash in Render Image:", std::chrono::seconds(5)))
        << child.output();
    EXPECT_TRUE(child.waitForLine("EXCEPTION_ACCESS_VIOLATION", std::chrono::seconds(5))) << child.output();
    EXPECT_FALSE(child.waitForLine("rendered", std::chrono::milliseconds(100))) << child.output();
}

}  // namespace
}  // namespace KORVELT::translucency
