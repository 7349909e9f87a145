// Speed of the colour steps of the clustered SVBRDF fit on 512 x 512 maps in 64 clusters:
// - ChromaFittingStep, against a plain single-threaded loop that forms each cluster's
//   chromaticity from the same samples on the same grid and rewrites its pixels;
// - ColorOutlierHandlingStep (per-cluster colour test, dark colours, capped energy rule),
//   against a plain single-threaded loop of the same formulas on float copies of the maps.
// Both steps run on every processor; the goal is a speed-up of at least 0.5 per thread.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/svbrdffitting/chroma_fitting_step.h"
#include "processing/svbrdffitting/color_adjustment_steps.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/color_space_access.h"
#include "processing/svbrdffitting/planar_grid_binning.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/utils/cie_lab.h"

namespace {

using namespace KORVELT::fitting::svbrdffitting;
using KORVELT::utils::Texture;
using Vec3 = std::array<float, 3>;

constexpr std::uint64_t kSide = 512;
// Must divide kSide: 512 / 64 = 8 blocks per side make 64 clusters of 4096 pixels, or 8192 samples
// each. With a remainder, the cluster index computed in Scene would run past the list.
constexpr std::uint64_t kBlock = 64;  // 8 x 8 clusters of 64 x 64 pixels
constexpr std::uint64_t kSamples = 2;

// Fills the 512 * 512 * 3 = 786432 values by flat index, so the contents depend only on the state
// of the generator passed in.
TexturePtr randomMap(std::mt19937& random, float low, float high) {
    auto t = boost::make_shared<Texture<float>>(kSide, kSide, 1, 3);
    std::uniform_real_distribution<float> value(low, high);
    for (std::uint64_t i = 0; i < t->getValueCount(); ++i) t->data()[i] = value(random);
    return t;
}

// The input, the maps to be corrected, the cluster maps used as reference and the pixel lists of
// the clusters, shared by all four benchmarks.
struct Scene {
    test::GridInput input{kSide, kSide, kSamples};
    FittingData maps;
    boost::shared_ptr<FittingData> cluster = boost::make_shared<FittingData>();
    std::vector<std::vector<SpatialIndex>> clusters;

    Scene() {
        // One generator runs through the samples and then the four maps, so an added or moved draw
        // changes everything after it.
        std::mt19937 random(11);
        // The lower bound above 0 keeps the sum of a sample's three values positive, and the plain
        // chroma loop divides by that sum.
        std::uniform_real_distribution<float> value(0.05f, 0.6f);
        for (auto& pixel : input.pixels)
            for (std::uint64_t s = 0; s < kSamples; ++s)
                pixel.push_back(test::GridSample{{value(random), value(random), value(random)}, 1.0f});
        maps.diffuse = randomMap(random, 0.0f, 0.8f);
        maps.specular = randomMap(random, 0.0f, 0.6f);
        cluster->diffuse = randomMap(random, 0.0f, 0.8f);
        cluster->specular = randomMap(random, 0.0f, 0.6f);
        clusters.resize((kSide / kBlock) * (kSide / kBlock));
        // Pixel (130, 70) goes to cluster (70 / 64) * 8 + 130 / 64 = 10. Each pixel lands in
        // exactly one list.
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x)
                clusters[(y / kBlock) * (kSide / kBlock) + x / kBlock].push_back({x, y, 1.0f});
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// Copies the texels, because copying FittingData itself would share the textures and a benchmark
// would then overwrite the scene. Only the diffuse and specular maps are carried over.
FittingData copyOf(const FittingData& maps) {
    FittingData copy;
    copy.diffuse = boost::make_shared<Texture<float>>(*maps.diffuse);
    copy.specular = boost::make_shared<Texture<float>>(*maps.specular);
    return copy;
}

// One iteration handles 512 * 512 = 0.262 megapixels, and the counter scales this by the
// iterations and divides by the time: 10 ms per iteration shows as about 26 MP/s.
void countPixels(benchmark::State& state) {
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kSide * kSide) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

SamplingOptions directional() {
    SamplingOptions options;
    options.colorType = ColorType::Trichromatic;
    options.lightType = LightType::DirectionalLight;
    return options;
}

void BM_ChromaStep(benchmark::State& state) {
    Scene& s = scene();
    FittingData maps = copyOf(s.maps);
    auto provider = boost::make_shared<ClusteredSampleIndexProvider<float>>(nullptr, nullptr, 0, 0, false, nullptr, L"");
    // The ready-made pixel lists are put in directly, so that the step and the plain loop work on
    // the same clusters.
    provider->clusters = s.clusters;
    ChromaFittingStep<float> step(static_cast<std::size_t>(omp_get_max_threads()), "");
    // The callback supplies the sample container and the colour converter and leaves its second
    // argument as it is. All of this setup stays outside the timed loop.
    step.init([](boost::shared_ptr<KORVELT::fitting::brdffitting::BrdfInputSamples>& samples, auto&,
                 boost::shared_ptr<ColorConverter<float>>& converter) {
        samples = boost::make_shared<KORVELT::fitting::brdffitting::BrdfInputSamples>(0.0f, 0.0f, 0.0f);
        converter = boost::make_shared<ColorConverter<float>>();
    });
    step.setSampleIndexProvider(provider, directional());
    for (auto _ : state) step.exec(s.input, maps, nullptr);
    countPixels(state);
}

void BM_PlainChroma(benchmark::State& state) {
    Scene& s = scene();
    FittingData maps = copyOf(s.maps);
    // Declared outside the loops, so that their capacity is reused from cluster to cluster instead
    // of being allocated again.
    std::vector<float> points, values, cells;
    for (auto _ : state) {
        for (const auto& cluster : s.clusters) {
            points.clear();
            values.clear();
            for (const SpatialIndex& p : cluster)
                for (const test::GridSample& sample : s.input.at(p.x, p.y)) {
                    const float* v = sample.values.data();
                    const float sum = v[0] + v[1] + v[2];
                    // The sample (0.2, 0.3, 0.1) sums to 0.6 and gives x = 0.33, y = 0.5 and, with
                    // weight 1, w = 0.3.
                    float x = v[0] / sum, y = v[1] / sum, w = std::max(v[1], 0.0f) * sample.weight;
                    // Extreme chromaticities are neutralised: (0.6, 0.05, 0.05) gives x = 0.86 and
                    // is moved to the neutral point with weight 0. It keeps its entry, so that
                    // points and values still match one to one.
                    if (x > 0.75f || y > 0.85f) {
                        x = y = 1.0f / 3.0f;
                        w = 0.0f;
                    }
                    points.insert(points.end(), {x, y});
                    values.insert(values.end(), {x, y, w});
                }
            const PlanarGridBinning grid(points.data(), points.size() / 2, {30, 30});
            cells.resize(grid.numCells * 3);
            grid.averagePerCell(values.data(), cells.data(), 3);
            // Averages over cells rather than over samples, so a crowded cell does not count more
            // just for its number of samples. Cells with x = 0.3 at weight 1 and x = 0.5 at weight
            // 3 give (0.3 + 1.5) / 4 = 0.45.
            double sx = 0, sy = 0, sw = 0;
            for (std::uint64_t k = 0; k < grid.numCells; ++k) {
                sx += static_cast<double>(cells[3 * k]) * cells[3 * k + 2];
                sy += static_cast<double>(cells[3 * k + 1]) * cells[3 * k + 2];
                sw += cells[3 * k + 2];
            }
            const float x = static_cast<float>(sx / sw), y = static_cast<float>(sy / sw);
            for (const TexturePtr& map : {maps.diffuse, maps.specular})
                for (const SpatialIndex& p : cluster) {
                    // Keeps the middle value, the luminance, and rebuilds the other two from the
                    // cluster's x and y. With x = 0.3, y = 0.4 and luminance 0.2, both become
                    // 0.15. As the luminance stays, repeating the loop on its own output does the
                    // same work again.
                    float* px = &map->at(p.x, p.y, 0, 0);
                    const float luminance = px[1];
                    px[0] = luminance / y * x;
                    px[2] = (1.0f - x - y) * luminance / y;
                }
        }
    }
    benchmark::DoNotOptimize(maps.diffuse->data());
    countPixels(state);
}

// BM_PlainOutliers has the same thresholds of 3 and the same rules written into its loop, so a
// change here has to be made there too, or the two no longer do the same work.
ColorOutlierOptions outlierOptions() {
    ColorOutlierOptions options;
    options.checkClusterColor = true;
    options.diffuseDeltaEThreshold = 3.0f;
    options.specularDeltaEThreshold = 3.0f;
    options.desaturateDarkDiffuse = true;
    options.desaturateDarkSpecular = true;
    options.conserveEnergyCapped = true;
    return options;
}

void BM_OutlierStep(benchmark::State& state) {
    Scene& s = scene();
    FittingData maps = copyOf(s.maps);
    ColorOutlierHandlingStep<float> step({}, s.cluster, omp_get_max_threads(), false, outlierOptions());
    step.initialize([](auto&, auto&, boost::shared_ptr<ColorConverter<float>>& converter) {
        converter = boost::make_shared<ColorConverter<float>>();
    });
    for (auto _ : state) step.exec(s.input, maps, nullptr);
    countPixels(state);
}

Vec3 labOf(const Vec3& v) {
    Vec3 lab;
    KORVELT::utils::xyzToLab(v, lab);
    return lab;
}

// Fades dark colours to grey while keeping their mean. Up to a mean of 0.001 the result is fully
// grey, from 0.005 it is unchanged. For (0.006, 0.002, 0.001) the mean is 0.003 and u = 0.5, which
// gives (0.0045, 0.0025, 0.002).
Vec3 ramp(const Vec3& v) {
    const float l = (v[0] + v[1] + v[2]) / 3.0f;
    const float u = std::clamp((l - 0.001f) / 0.004f, 0.0f, 1.0f);
    return {u * v[0] + (1 - u) * l, u * v[1] + (1 - u) * l, u * v[2] + (1 - u) * l};
}

void BM_PlainOutliers(benchmark::State& state) {
    Scene& s = scene();
    FittingData maps = copyOf(s.maps);
    const auto mean = [](const Vec3& v) { return (v[0] + v[1] + v[2]) / 3.0f; };
    for (auto _ : state) {
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x) {
                float* pd = &maps.diffuse->at(x, y, 0, 0);
                float* ps = &maps.specular->at(x, y, 0, 0);
                // Works on copies and writes them back at the end, so both tests see the pixel as
                // it was before any correction.
                Vec3 d{pd[0], pd[1], pd[2]}, sp{ps[0], ps[1], ps[2]};
                const float* qd = &s.cluster->diffuse->at(x, y, 0, 0);
                const float* qs = &s.cluster->specular->at(x, y, 0, 0);
                const Vec3 cD{qd[0], qd[1], qd[2]}, cS{qs[0], qs[1], qs[2]};
                const bool flagD =
                    KORVELT::utils::deltaE94(labOf(rescaleTowards(cD, cD[1], d[1])), labOf(d)) > 3.0f;
                // A diffuse outlier marks the specular colour as well, and the short circuit then
                // saves the second colour difference. The reverse does not hold: a specular
                // outlier leaves the diffuse colour alone.
                const bool flagS =
                    flagD || KORVELT::utils::deltaE94(labOf(rescaleTowards(cS, cS[1], sp[1])), labOf(sp)) > 3.0f;
                // The replacement is scaled by the channel means, whereas the tests above scale by
                // the middle component.
                if (flagD) d = rescaleTowards(cD, mean(cD), mean(d));
                if (flagS) sp = rescaleTowards(cS, mean(cS), mean(sp));
                d = ramp(d);
                sp = ramp(sp);
                // Comes last, so that the energy rule sees the colours as the replacement and the
                // dark ramp left them.
                applyEnergyConservation(d, sp, 1.0f, false, 1.0f, true);
                std::copy(d.begin(), d.end(), pd);
                std::copy(sp.begin(), sp.end(), ps);
            }
    }
    benchmark::DoNotOptimize(maps.diffuse->data());
    countPixels(state);
}

// Wall-clock time is needed here: the default measures the CPU time of the main thread, which does
// not show what a step running on several threads really takes.
BENCHMARK(BM_ChromaStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainChroma)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OutlierStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainOutliers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints nothing when the reporter has no ratio for the pair. The ratio is the plain loop's time
// over the step's, so 6.00 on 8 threads gives 0.75 per thread.
void printPerThread(const ov::bench::RatioReporter& reporter, const char* plain, const char* step) {
    if (const auto r = reporter.ratio(plain, step)) {
        const int threads = omp_get_max_threads();
        std::printf("%s / %s: %.2f on %d threads, %.2f per thread\n", plain, step, *r, threads, *r / threads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The steps' speed-up over the plain loops; the goal is at least 0.5 per thread.
    printPerThread(reporter, "BM_PlainChroma", "BM_ChromaStep");
    printPerThread(reporter, "BM_PlainOutliers", "BM_OutlierStep");
    benchmark::Shutdown();
    return 0;
}
