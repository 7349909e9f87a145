// The Monte-Carlo engine's sampling plans, error estimates and error reports, driven by camera
// "paths" whose values the tests choose.
#include "processing/translucency/monte_carlo_engine.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "processing/translucency/halton_sample_generator.h"

namespace KORVELT::translucency {
namespace {

// Values per camera ray from a callback of the render thread; depth 3 per ray.
class ScriptedEngine : public MonteCarloEngine {
public:
    using Script = std::function<RenderSpectrumT<double>(int thread)>;

    ScriptedEngine(const EngineSettings& settings, int threads, int channels, HaltonSampleGenerator& generator,
                   Script script_, const SimulatorScene& scene = SimulatorScene{})
        : MonteCarloEngine(configOf(channels), settings, threads, scene, &generator),
          script(std::move(script_)) {
        generator.initialize(2, 1, threads, 0);
    }

    RenderSpectrumT<double> tracePath(const Ray&, PathSampleGenerator&, std::uint64_t& depth) const override {
        depth = 3;
        calls.fetch_add(1);
        return script(omp_get_thread_num());
    }

    static SpectralConfig configOf(int channels) {
        SpectralConfig c;
        c.channelCount = channels;
        return c;
    }

    Script script;
    mutable std::atomic<int> calls{0};
};

RenderSpectrumT<double> spectrum(std::initializer_list<double> values) {
    RenderSpectrumT<double> s;
    for (double v : values) s.values[s.count++] = v;
    return s;
}

EngineSettings fixedSettings(int samples) {
    EngineSettings s;
    s.numSamples = samples;
    return s;
}

EngineSettings adaptiveSettings(int maxSamples, double accuracy) {
    EngineSettings s;
    s.numSamples = 0;
    s.numSamplesMax = maxSamples;
    s.accuracy = accuracy;
    return s;
}

const std::array<Vector3d, 4> kRegion{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};

TEST(MonteCarloEngineTest, FixedSamplesRunInStaticBlocksAndAverage) {
    HaltonSampleGenerator generator(false);
    ScriptedEngine engine(fixedSettings(100), 8, 1, generator, [](int) { return spectrum({1.0}); });

    // 100 samples in blocks of 100 / 8 = 12: thread 0 takes blocks 0 and 8, the others one each.
    std::vector<RenderSpectrumT<double>> spectra(8, spectrum({0.0}));
    std::vector<MonteCarloEngine::OneWorkspace> workspaces(8);
    engine.renderRegionSamplesParallel(kRegion, 100, 100, spectra, workspaces);
    EXPECT_EQ(spectra[0].values[0], 16.0);
    for (int t = 1; t < 8; ++t) EXPECT_EQ(spectra[t].values[0], 12.0) << "thread " << t;
    EXPECT_EQ(workspaces[0].pathCounter, 48u);

    // The thread number as the value: out = the sum over 100 samples / 100.
    ScriptedEngine byThread(fixedSettings(100), 8, 1, generator, [](int t) { return spectrum({double(t)}); });
    float out = -1.0f;
    RegionStats stats;
    byThread.render(kRegion, &out, &stats);
    EXPECT_FLOAT_EQ(out, (12.0 * (1 + 2 + 3 + 4 + 5 + 6 + 7)) / 100.0);
    EXPECT_EQ(stats.samples, 100u);
    EXPECT_EQ(stats.maxSamples, 100u);
    EXPECT_EQ(stats.depthSum, 300u);
    EXPECT_EQ(stats.maxError, 0.0);
    EXPECT_EQ(stats.meanError, 0.0);
}

TEST(MonteCarloEngineTest, FewerSamplesThanThreadsStillRender) {
    // min(5 / 8, 5) is a block of 0, which OpenMP refuses; blocks of one take the five samples.
    HaltonSampleGenerator generator(false);
    ScriptedEngine engine(fixedSettings(5), 8, 1, generator, [](int) { return spectrum({2.0}); });
    float out = 0.0f;
    RegionStats stats;
    engine.render(kRegion, &out, &stats);
    EXPECT_EQ(engine.calls.load(), 5);
    EXPECT_FLOAT_EQ(out, 2.0f);
    EXPECT_EQ(stats.samples, 5u);
}

struct AdaptiveCase {
    const char* name;
    int maxSamples;
    double accuracy;
    bool noisy;
    std::uint64_t samples;
    bool errorsZero;
};

TEST(MonteCarloEngineTest, AdaptiveSamplingStopsAtTheBudgetOrTheAccuracy) {
    const AdaptiveCase cases[] = {
        // g = max(500, 18750 / 50) = 500, 150000 / 4000 + 1 = 38 batches of 4000.
        {"budget of 38 batches", 150000, 0.0, true, 38u * 4000u, false},
        // One batch of 8 x 500 covers the whole budget: no test, no error.
        {"one batch", 1000, 0.0, true, 4000u, true},
        {"two batches", 4000, 0.0, true, 8000u, true},
        // Noise-free values meet any accuracy at the first test, after two batches.
        {"accuracy reached", 150000, 1e-6, false, 8000u, true},
    };
    for (const AdaptiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        HaltonSampleGenerator generator(false);
        std::atomic<int> counter{0};
        ScriptedEngine engine(adaptiveSettings(c.maxSamples, c.accuracy), 8, 1, generator, [&](int) {
            return spectrum({c.noisy ? 1.0 + (counter.fetch_add(1) % 7) : 1.0});
        });
        float out = 0.0f;
        RegionStats stats;
        engine.render(kRegion, &out, &stats);
        EXPECT_EQ(stats.samples, c.samples);
        EXPECT_EQ(stats.maxSamples, c.samples);
        EXPECT_EQ(static_cast<std::uint64_t>(engine.calls.load()), c.samples);
        EXPECT_EQ(stats.depthSum, 3 * c.samples);
        EXPECT_EQ(stats.maxError == 0.0, c.errorsZero);
        EXPECT_NEAR(out, c.noisy ? 4.0 : 1.0, 0.01);
    }
}

TEST(MonteCarloEngineTest, RelativeErrorOfAZeroMeanChannelUsesTheFloor) {
    // Three batches of 8 x 500; the first test after two. Channel 0 is constant, channel 1
    // gives +1 on even threads and -1 on odd ones: chunk sums of +-500 with mean 0.
    HaltonSampleGenerator generator(false);
    ScriptedEngine engine(adaptiveSettings(8000, 1e9), 8, 2, generator,
                          [](int t) { return spectrum({1.0, t % 2 == 0 ? 1.0 : -1.0}); });
    float out[2] = {};
    RegionStats stats;
    engine.render(kRegion, out, &stats);
    const double sigma = std::sqrt(16 * 500.0 * 500.0 / 15.0);
    const double expected = 5.1516586070978 / 4.0 * sigma / 1e-4;
    EXPECT_EQ(stats.samples, 8000u);
    EXPECT_NEAR(stats.maxError, expected, expected * 1e-12);
    EXPECT_NEAR(stats.meanError, expected / 2, expected * 1e-12);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(MonteCarloEngineTest, ErrorsOfSamplesSurfaceWithTheirTexts) {
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* message;
    };
    const Case cases[] = {
        {"std::exception in a sample", [] { throw std::runtime_error("no exit"); }, "Render error: no exit"},
        {"exception escaping the guard", [] { throw 42; }, "Render Samples: Unreconized exception type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HaltonSampleGenerator generator(false);
        std::atomic<int> counter{0};
        ScriptedEngine engine(fixedSettings(1000), 8, 1, generator, [&](int) {
            if (counter.fetch_add(1) == 10) c.thrower();
            return spectrum({1.0});
        });
        float out = 0.0f;
        try {
            engine.render(kRegion, &out, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // Samples after the failure are skipped (those already running finish).
        EXPECT_LT(engine.calls.load(), 1000);
    }
}

TEST(MonteCarloEngineTest, PixelsFillChunksUpToTheirBudget) {
    struct Case {
        const char* name;
        EngineSettings settings;
        std::size_t slots;
        std::uint64_t budget;
        std::uint64_t samples;
    };
    const Case cases[] = {
        // One chunk of 500 covers the budget, but two are always filled before the first test.
        {"budget below one chunk", adaptiveSettings(400, 0.0), 2, 500, 1000},
        // d = max(500, 40000 / 20) = 2000, 21 chunks; noisy values never meet accuracy 0.
        {"adaptive", adaptiveSettings(40000, 0.0), 21, 42000, 42000},
        {"fixed", fixedSettings(7), 2, 500, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HaltonSampleGenerator generator(false);
        int counter = 0;
        ScriptedEngine engine(c.settings, 2, 1, generator, [&](int) { return spectrum({double(counter++ % 3)}); });
        std::vector<PixelWorkspace> workspaces = engine.createPixelWorkspaces();
        ASSERT_EQ(workspaces.size(), 2u);
        EXPECT_EQ(workspaces[1].threadIndex, 1);
        EXPECT_EQ(workspaces[1].chunks.size(), c.slots);
        EXPECT_EQ(workspaces[1].budget, c.budget);
        float out = 0.0f;
        const std::array<double, 2> scale{0.5, 0.5};
        engine.renderPixel(1, 0, scale, &out, workspaces[1]);
        engine.renderPixel(0, 1, scale, &out, workspaces[1]);
        EXPECT_EQ(workspaces[1].last.samples, c.samples);
        EXPECT_EQ(workspaces[1].last.depthSum, 3 * c.samples);
        EXPECT_EQ(workspaces[1].total.samples, 2 * c.samples);
        EXPECT_EQ(workspaces[1].pixelCount, 2u);
        EXPECT_NEAR(out, 1.0, c.samples < 100 ? 0.5 : 0.01);
    }
}


// The value of a camera ray is the first number of its second step: with an unscrambled
// generator, the radical inverse of its sample index in base 5.
class IndexEngine : public MonteCarloEngine {
public:
    IndexEngine(int samples, int threads, HaltonSampleGenerator& generator)
        : MonteCarloEngine(ScriptedEngine::configOf(1), fixedSettings(samples), threads, SimulatorScene{}, &generator) {
        generator.initialize(2, 2, threads, 0);
    }

    RenderSpectrumT<double> tracePath(const Ray&, PathSampleGenerator& sampler, std::uint64_t& depth) const override {
        depth = 1;
        double xi = 0.0;
        sampler.generate(1, &xi);
        return spectrum({xi});
    }
};

double radicalInverse5(std::uint64_t n) {
    double v = 0.0;
    for (double place = 0.2; n != 0; n /= 5, place /= 5) v += static_cast<double>(n % 5) * place;
    return v;
}

TEST(MonteCarloEngineTest, RegionSamplesTakeConsecutiveIndicesBlockByBlock) {
    // 100 samples on 8 threads in blocks of 12: block b is samples 12 b ... of thread b % 8,
    // whichever thread comes first, so the sums repeat bit for bit; the next call takes the
    // next 100 indices.
    HaltonSampleGenerator generator(false);
    for (const int threads : {1, 3, 8}) {
        std::vector<RenderSpectrumT<double>> previous;
        for (int run = 0; run < 3; ++run) {
            IndexEngine engine(100, threads, generator);
            std::vector<RenderSpectrumT<double>> spectra(static_cast<std::size_t>(threads), spectrum({0.0}));
            std::vector<MonteCarloEngine::OneWorkspace> workspaces(static_cast<std::size_t>(threads));
            engine.renderRegionSamplesParallel(kRegion, 100, 100, spectra, workspaces);
            std::vector<RenderSpectrumT<double>> second(static_cast<std::size_t>(threads), spectrum({0.0}));
            engine.renderRegionSamplesParallel(kRegion, 100, 100, second, workspaces);
            const std::uint64_t chunk = std::max<std::uint64_t>(1, std::min<std::uint64_t>(100 / threads, 100));
            for (int t = 0; t < threads; ++t) {
                double expected = 0.0, expectedSecond = 0.0;
                for (std::uint64_t i = 0; i < 100; ++i)
                    if ((i / chunk) % static_cast<std::uint64_t>(threads) == static_cast<std::uint64_t>(t)) {
                        expected += radicalInverse5(i);
                        expectedSecond += radicalInverse5(100 + i);
                    }
                EXPECT_NEAR(spectra[t].values[0], expected, 1e-12) << threads << " threads, thread " << t;
                EXPECT_NEAR(second[t].values[0], expectedSecond, 1e-12) << threads << " threads, thread " << t;
            }
            if (run > 0) {
                for (int t = 0; t < threads; ++t)
                    EXPECT_EQ(spectra[t].values[0], previous[t].values[0]) << threads << " threads, run " << run;
            }
            previous = spectra;
        }
    }
}

// A path "reaches the depth bound" when its sample index is a multiple of 5 (its first number
// of the second step below 0.2).
class CuttingEngine : public IndexEngine {
public:
    using IndexEngine::IndexEngine;

    RenderSpectrumT<double> tracePath(const Ray& ray, PathSampleGenerator& sampler,
                                      std::uint64_t& depth) const override {
        const RenderSpectrumT<double> value = IndexEngine::tracePath(ray, sampler, depth);
        if (value.values[0] < 0.2) countCutPath();
        return value;
    }
};

TEST(MonteCarloEngineTest, CutPathsAreCountedPerRegionAndPerPixel) {
    // 100 samples of a region on 1, 3 and 8 threads, twice: 20 cut each time, whichever thread
    // traced them. Pixel (x, y) of a 2 x 2 image takes the 8 indices from 8 (2 y + x).
    for (const int threads : {1, 3, 8}) {
        HaltonSampleGenerator generator(false);
        CuttingEngine engine(100, threads, generator);
        for (int run = 0; run < 2; ++run) {
            float out = 0.0f;
            RegionStats stats;
            engine.render(kRegion, &out, &stats);
            EXPECT_EQ(stats.cutPaths, 20u) << threads << " threads, run " << run;
        }
    }
    HaltonSampleGenerator generator(false);
    CuttingEngine engine(8, 1, generator);
    std::vector<PixelWorkspace> workspaces = engine.createPixelWorkspaces();
    const std::array<double, 2> scale{0.5, 0.5};
    std::uint64_t total = 0;
    for (std::uint64_t pixel = 0; pixel < 4; ++pixel) {
        float value = 0.0f;
        engine.renderPixel(static_cast<int>(pixel % 2), static_cast<int>(pixel / 2), scale, &value, workspaces[0]);
        std::uint64_t multiples = 0;
        for (std::uint64_t i = 8 * pixel; i < 8 * pixel + 8; ++i) multiples += i % 5 == 0 ? 1 : 0;
        EXPECT_EQ(workspaces[0].last.cutPaths, multiples) << "pixel " << pixel;
        total += multiples;
    }
    EXPECT_EQ(workspaces[0].total.cutPaths, total);
    EXPECT_EQ(SimulatorStats::fromRecords({workspaces[0].total}).cutShare, static_cast<double>(total) / 32.0);
}

// Between two of a pixel's samples another thread takes an index, as threads in step do.
class InterleavedIndexEngine : public IndexEngine {
public:
    InterleavedIndexEngine(int samples, HaltonSampleGenerator& generator_)
        : IndexEngine(samples, 2, generator_), generator(generator_) {}

    RenderSpectrumT<double> tracePath(const Ray& ray, PathSampleGenerator& sampler,
                                      std::uint64_t& depth) const override {
        const RenderSpectrumT<double> value = IndexEngine::tracePath(ray, sampler, depth);
        generator.acquirePathGenerator(1);
        return value;
    }

    HaltonSampleGenerator& generator;
};

TEST(MonteCarloEngineTest, APixelsSamplesAreTheRunOfIndicesItsPositionGives) {
    // Pixel (x, y) of a 2 x 2 image takes the eight indices from 8 (2 y + x), whatever indices
    // other threads take in between (every other index would give the pixel a base-5
    // subsequence that covers part of the domain only) and in whichever order the pixels come.
    HaltonSampleGenerator generator(false);
    const auto expected = [](std::uint64_t pixel) {
        double mean = 0.0;
        for (std::uint64_t i = 0; i < 8; ++i) mean += radicalInverse5(8 * pixel + i) / 8.0;
        return mean;
    };
    const std::array<double, 2> scale{0.5, 0.5};
    const int orders[2][4][2] = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{1, 1}, {0, 1}, {1, 0}, {0, 0}}};
    for (const auto& order : orders) {
        InterleavedIndexEngine engine(8, generator);
        std::vector<PixelWorkspace> workspaces = engine.createPixelWorkspaces();
        for (const auto& [x, y] : order) {
            float value = 0.0f;
            engine.renderPixel(x, y, scale, &value, workspaces[0]);
            EXPECT_NEAR(value, expected(static_cast<std::uint64_t>(2 * y + x)), 1e-6) << x << ", " << y;
        }
    }
}

TEST(MonteCarloEngineTest, AnImageReservesItsRunsAndAdaptivePixelsTheirWholeBudget) {
    // A 3 x 2 camera: the workspaces share the image's first index, and the generator's next
    // free index lies behind every pixel's run (a fixed count, or the budget of its chunks).
    struct Case {
        const char* name;
        EngineSettings settings;
        std::uint64_t run;
    };
    const Case cases[] = {{"fixed", fixedSettings(7), 7}, {"adaptive", adaptiveSettings(40000, 0.0), 42000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HaltonSampleGenerator generator(false);
        SimulatorScene scene;
        scene.camera.imageWidth = 3;
        scene.camera.imageHeight = 2;
        ScriptedEngine engine(c.settings, 2, 1, generator, [](int) { return spectrum({1.0}); }, scene);
        const std::uint64_t before = generator.reserveSamples(0);
        const std::vector<PixelWorkspace> workspaces = engine.createPixelWorkspaces();
        EXPECT_EQ(workspaces[0].firstSample, before);
        EXPECT_EQ(workspaces[1].firstSample, before);
        EXPECT_EQ(generator.reserveSamples(0), before + 6 * c.run);
    }
}

}  // namespace
}  // namespace KORVELT::translucency
