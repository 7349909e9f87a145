// Paths per second of the path tracer through the simulator: the regions of a sphere
// measurement (chip on a two-colour back under the aperture mask and the integrating sphere, 31
// channels), a 256 x 256 image of a point-lit chip and the importer's 512 x 512 preview of a
// translucent material, on one thread and on all of them, and the time per path against a
// plain analog random walk through the same slab.
//
// OpenMP fixes its thread count when it starts, so the one-thread figures come from a second
// run of this program with OMP_NUM_THREADS=1 that the first run starts and reads.
//
// With OV_TRANSLUCENCY_BENCH_DIGEST set it times nothing: it prints a digest of the bits of the
// tracer's sums and images for a fixed seed on 1, 3 and 8 threads, so that two builds, or two
// runs of one build, can be compared for identical results (diff the outputs).
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/translucency/backing.h"
#include "processing/translucency/camera.h"
#include "processing/translucency/halton_sample_generator.h"
#include "processing/translucency/henyey_greenstein.h"
#include "processing/translucency/homogeneous_translucent_material.h"
#include "processing/translucency/monte_carlo_engine.h"
#include "processing/translucency/multi_thickness_chip.h"
#include "processing/translucency/path_tracing_engine.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/uniform_color.h"
#include "processing/translucency/point_light.h"
#include "processing/translucency/preview_scene.h"
#include "processing/translucency/scene_object.h"
#include "processing/translucency/simulator_scene.h"
#include "processing/translucency/sphere_light.h"
#include "processing/translucency/sphere_set_up.h"
#include "processing/translucency/simulator_stats.h"
#include "processing/translucency/tests/fresnel_reflectance.h"
#include "processing/translucency/translucency_simulator.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace {

using namespace KORVELT::translucency;
using test_support::fresnelReflectance;

constexpr const char* kChildFlag = "OV_TRANSLUCENCY_BENCH_ONE_THREAD";
constexpr const char* kDigestFlag = "OV_TRANSLUCENCY_BENCH_DIGEST";
constexpr double kFlat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr int kChannels = 31;
constexpr int kMaxDepth = 200;
constexpr int kMinRRDepth = 20;

// The slab of every scene here: 1 mm, sigma_a 0.5 and sigma_s 5 per mm, g 0.3, n 1.5.
constexpr double kThickness = 1.0;
constexpr double kSigmaA = 0.5;
constexpr double kSigmaS = 5.0;
constexpr double kG = 0.3;
constexpr double kIor = 1.5;

constexpr int kRegions = 8;
constexpr int kRegionSamples = 20000;
constexpr int kImageSize = 256;
constexpr int kPixelSamples = 2;
constexpr int kWalkPaths = 200000;
constexpr int kPreviewSize = 512;
// Paths of one preview, as the last run counted them.
double gPreviewPaths = 0.0;

const SpectralConfig kSpectral{false, kChannels, 400.0f, 700.0f};

RenderSpectrumT<float> flat(float value) {
    RenderSpectrumT<float> out;
    out.count = kChannels;
    for (int k = 0; k < kChannels; ++k) out.values[k] = value;
    return out;
}

RenderSpectrumT<float> ramp(double from, double to) {
    RenderSpectrumT<float> out;
    out.count = kChannels;
    for (int k = 0; k < kChannels; ++k) out.values[k] = static_cast<float>(from + (to - from) * k / (kChannels - 1));
    return out;
}

EngineSettings tracing(int samples) {
    EngineSettings s;
    s.engineType = 2;
    s.numSamples = samples;
    s.maxRayDepth = kMaxDepth;
    s.minRRDepth = kMinRRDepth;
    return s;
}

// Two chip pieces side by side on a back of two colours, the halves meeting under the chip.
struct ChipOnBack {
    ChipOnBack()
        : chip(30.0),
          material(kChannels),
          back(flat(0.8f), flat(0.05f), kFlat),
          chipObject(&material, &chip),
          backObject(&back, &back) {
        chip.addPiece(kThickness, 15.0);
        chip.addPiece(0.5 * kThickness, 15.0);
        chip.update();
        material.sigmaA = ramp(0.8 * kSigmaA, 1.2 * kSigmaA);
        material.sigmaS = ramp(1.2 * kSigmaS, 0.8 * kSigmaS);
        material.ior = static_cast<float>(kIor);
        material.phaseFunction = std::make_shared<HenyeyGreenstein>(kG);
        material.phaseFunctionPtr = material.phaseFunction.get();
        material.update();
        back.setHeight(0.0);
        chipObject.addNeighbour(backObject);
    }

    MultiThicknessChip chip;
    HomogeneousTranslucentMaterial material;
    PlanarDiffuseTwoColorBack back;
    SceneObject chipObject;
    SceneObject backObject;
};

struct SphereMeasurement : ChipOnBack {
    SphereMeasurement()
        : light(SphereLight({0.0, 0.0, kThickness + 0.01}, {0.0, 0.0, 1.0}, 75.0, 18.8).createLight(kSpectral)),
          mask(ApertureCreator(6.0, kThickness + 0.01, {0.0, 0.0, -1.0}).create(kSpectral)) {
        scene.camera.position = {0.0, 0.0, 300.0};
        scene.light = light.get();
        scene.addObject(&backObject);
        scene.addObject(&chipObject);
        scene.addObject(mask.get());
        // Squares over both pieces inside the aperture.
        for (int i = 0; i < kRegions; ++i) {
            DataSetRegion r;
            const double x = -3.5 + i, h = 0.2;
            r.corners = {x - h, -h, x + h, -h, x + h, h, x - h, h};
            r.z = x < 0.0 ? kThickness : 0.5 * kThickness;
            regions.push_back(r);
        }
    }

    std::shared_ptr<Light> light;
    std::shared_ptr<SceneObject> mask;
    std::vector<DataSetRegion> regions;
    SimulatorScene scene;
};

struct PointLitChip : ChipOnBack {
    PointLitChip() : light({20.0, 10.0, 60.0}, flat(100000.0f)) {
        scene.camera = Camera({0.0, 0.0, 120.0}, {0.0, 0.0, -1.0}, {0.0, 1.0, 0.0}, kImageSize, kImageSize,
                              2.0 * std::atan2(18.0, 120.0));
        scene.light = &light;
        scene.addObject(&backObject);
        scene.addObject(&chipObject);
    }

    PointLight light;
    SimulatorScene scene;
};

// A listener that grants every thread OpenMP has.
class AllThreads : public KORVELT::utils::ProgressListener {
public:
    void log(const std::wstring&) override {}
    void setActionText(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double) override {}
    KORVELT::utils::ThreadCount getThreadCount() override {
        return KORVELT::utils::ThreadCount(static_cast<unsigned>(omp_get_max_threads()), 0);
    }
};

void setPathsPerSecond(benchmark::State& state, double pathsPerIteration) {
    state.counters["paths/s"] =
        benchmark::Counter(pathsPerIteration * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = omp_get_max_threads();
}

void BM_SimulateSphereRegions(benchmark::State& state) {
    SphereMeasurement s;
    HaltonSampleGenerator generator(true);
    TranslucencySimulator simulator(kSpectral);
    simulator.setEngineSettings(tracing(kRegionSamples));
    simulator.setSampleGenerator(&generator);
    simulator.setScene(&s.scene);
    std::vector<RegionValues> out;
    for (auto _ : state) {
        simulator.simulateRegions(out, {s.regions});
        benchmark::DoNotOptimize(out.front().values.get());
    }
    setPathsPerSecond(state, static_cast<double>(kRegions) * kRegionSamples);
}
BENCHMARK(BM_SimulateSphereRegions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_RenderPointLitChip(benchmark::State& state) {
    PointLitChip s;
    HaltonSampleGenerator generator(true);
    TranslucencySimulator simulator(kSpectral);
    simulator.setEngineSettings(tracing(kPixelSamples));
    simulator.setSampleGenerator(&generator);
    simulator.setScene(&s.scene);
    AllThreads listener;
    KORVELT::utils::Texture<float> image;
    for (auto _ : state) {
        simulator.renderImage(image, KORVELT::utils::Progress(&listener));
        benchmark::DoNotOptimize(image.data());
    }
    setPathsPerSecond(state, static_cast<double>(kImageSize) * kImageSize * kPixelSamples);
}
BENCHMARK(BM_RenderPointLitChip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// Counts the paths an engine starts (one acquisition each); each index belongs to one thread.
class CountingGenerator : public SampleGenerator {
public:
    void initialize(int dimensionsPerStep, int maxSteps, int generatorCount, std::uint32_t seedOffset) override {
        inner.initialize(dimensionsPerStep, maxSteps, generatorCount, seedOffset);
        // Every tracer built initialises the generator again (the simulator's own one after the
        // image): the counts go on.
        const std::size_t size = static_cast<std::size_t>(generatorCount) * kSpacing;
        if (counts.size() < size) counts.resize(size, 0);
    }
    PathSampleGenerator& acquirePathGenerator(int index) override {
        ++counts[static_cast<std::size_t>(index) * kSpacing];
        return inner.acquirePathGenerator(index);
    }
    std::uint64_t reserveSamples(std::uint64_t count) override { return inner.reserveSamples(count); }
    PathSampleGenerator& acquirePathGenerator(int index, std::uint64_t sampleIndex) override {
        ++counts[static_cast<std::size_t>(index) * kSpacing];
        return inner.acquirePathGenerator(index, sampleIndex);
    }
    void clear() override { inner.clear(); }
    void preparePermutations(int dimensionsPerStep, int maxSteps) override {
        inner.preparePermutations(dimensionsPerStep, maxSteps);
    }
    void clearPermutations() override { inner.clearPermutations(); }
    std::unique_ptr<PathSampleGenerator> createPathGenerator(int index, int dimensionsPerStep, int maxSteps,
                                                             std::uint32_t seedOffset) override {
        return inner.createPathGenerator(index, dimensionsPerStep, maxSteps, seedOffset);
    }
    double total() const {
        double sum = 0.0;
        for (std::uint64_t c : counts) sum += static_cast<double>(c);
        return sum;
    }

private:
    // Counters a cache line apart, so that the threads do not share one.
    static constexpr std::size_t kSpacing = 8;
    HaltonSampleGenerator inner{true};
    std::vector<std::uint64_t> counts;
};

// The importer's material of the slab, in 31 channels of 10 nm.
TranslucentMaterial previewMaterial() {
    TranslucentMaterial material;
    std::vector<float> wavelengths, a, s;
    for (int k = 0; k < kChannels; ++k) {
        wavelengths.push_back(400.0f + 10.0f * k);
        a.push_back(static_cast<float>(0.8 * kSigmaA + 0.4 * kSigmaA * k / (kChannels - 1)));
        s.push_back(static_cast<float>(1.2 * kSigmaS - 0.4 * kSigmaS * k / (kChannels - 1)));
    }
    const auto spec = axf::resource::ColorSpec::createSpectral(wavelengths, "spectral");
    material.sigmaA = axf::resource::UniformColor(a, spec);
    material.sigmaS = axf::resource::UniformColor(s, spec);
    material.ior = kIor;
    material.phaseG = kG;
    return material;
}

// The preview's set-up of the material (which must outlive it): the importer's backing and
// stepped chip.
SimulatorSettings previewSettings(const TranslucentMaterial& material) {
    SimulatorSettings settings(material);
    settings.setBacking(1, 10.0, 0.8, 0.04, 0.0);
    settings.setGeometry(0, 6.0, 0.0);
    return settings;
}

// The importer's preview: its settings and its 512 x 512 view of a translucent material. At
// the decoder's accuracy most pixels of the chip run their 40000 samples, and the cancel
// request comes once per row, so a whole preview takes hours here: a window of 4 x 16 of its
// pixels at the centre (on the middle step) renders instead, and the paths the engine starts
// are counted.
void BM_RenderImporterPreview(benchmark::State& state) {
    const TranslucentMaterial material = previewMaterial();
    SimulatorSettings settings = previewSettings(material);
    settings.setEngineSettings(EngineSettings{2, 0, 40000, 100, 10, 0.0, 1e-8, 0.02});

    const SpectralConfig config = settings.determineSpectralConfig();
    const HomogeneousTranslucentMaterial chipMaterial(material, config);
    constexpr double size = 30.0;
    const Camera full = settings.buildScene(config, kPreviewSize, kPreviewSize, size, 0.0, chipMaterial)->scene->camera;
    const Camera band(full.position, full.forward, full.up, 4, 16, full.fovX * 4.0 / kPreviewSize);
    const auto container = settings.buildScene(config, kPreviewSize, kPreviewSize, size, 0.0, chipMaterial, &band);
    CountingGenerator generator;
    TranslucencySimulator simulator(config);
    simulator.setScene(container->scene.get());
    simulator.setSampleGenerator(&generator);
    simulator.setEngineSettings(settings.engineSettings);
    KORVELT::utils::Texture<float> image;
    double paths = 0.0;
    AllThreads listener;
    for (auto _ : state) {
        const double before = generator.total();
        simulator.renderImage(image, KORVELT::utils::Progress(&listener));
        paths += generator.total() - before;
    }
    state.counters["paths/s"] = benchmark::Counter(paths, benchmark::Counter::kIsRate);
    state.counters["threads"] = omp_get_max_threads();
    gPreviewPaths = paths / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderImporterPreview)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The analog walk through the slab of the chip: a path enters at normal incidence, flies
// freely, scatters by Henyey-Greenstein or is absorbed, and at a face is reflected with the
// Fresnel probability or leaves. No light is sampled; the numbers are the tracer's Halton ones.
// Returns the paths that left.
std::uint64_t walkPaths(SampleGenerator& generator, int index, int paths) {
    const HenyeyGreenstein phase(kG);
    const double sigmaT = kSigmaA + kSigmaS;
    std::uint64_t leaving = 0;
    for (int p = 0; p < paths; ++p) {
        PathSampleGenerator& sampler = generator.acquirePathGenerator(index);
        double xi[2];
        sampler.generate(2, xi);
        sampler.nextStep();
        if (xi[0] < fresnelReflectance(1.0, 1.0, kIor)) continue;
        Vector3d position{0.0, 0.0, kThickness};
        Vector3d direction{0.0, 0.0, -1.0};
        for (int depth = 0; depth < kMaxDepth; ++depth) {
            sampler.generate(2, xi);
            sampler.nextStep();
            const double distance = -std::log(1.0 - xi[0]) / sigmaT;
            const double z = position[2] + distance * direction[2];
            if (z < 0.0 || z > kThickness) {
                const double toFace = ((z < 0.0 ? 0.0 : kThickness) - position[2]) / direction[2];
                for (int k = 0; k < 3; ++k) position[k] += toFace * direction[k];
                if (xi[1] >= fresnelReflectance(std::abs(direction[2]), kIor, 1.0)) {
                    ++leaving;
                    break;
                }
                direction[2] = -direction[2];
                continue;
            }
            for (int k = 0; k < 3; ++k) position[k] += distance * direction[k];
            if (xi[1] * sigmaT >= kSigmaS) break;
            PhaseSample scattered;
            phase.sample(scattered, direction, sampler);
            direction = scattered.direction;
        }
    }
    return leaving;
}

void BM_AnalogRandomWalk(benchmark::State& state) {
    HaltonSampleGenerator generator(true);
    generator.initialize(2, kMaxDepth + 1, 1, 1);
    std::uint64_t leaving = 0;
    for (auto _ : state) leaving += walkPaths(generator, 0, kWalkPaths);
    benchmark::DoNotOptimize(leaving);
    setPathsPerSecond(state, kWalkPaths);
}
BENCHMARK(BM_AnalogRandomWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same walk on every thread at once, kWalkPaths each, each thread with a generator of its
// own: it shares nothing, so its all / one is what the machine gives the tracer at best at that
// moment.
void BM_AnalogRandomWalkAllThreads(benchmark::State& state) {
    const int threads = omp_get_max_threads();
    std::vector<std::unique_ptr<HaltonSampleGenerator>> generators;
    for (int t = 0; t < threads; ++t) {
        generators.push_back(std::make_unique<HaltonSampleGenerator>(true));
        generators.back()->initialize(2, kMaxDepth + 1, 1, 1);
    }
    // Counts a cache line apart.
    std::vector<std::uint64_t> leaving(static_cast<std::size_t>(threads) * 8, 0);
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num();
            leaving[static_cast<std::size_t>(t) * 8] += walkPaths(*generators[static_cast<std::size_t>(t)], 0, kWalkPaths);
        }
    }
    benchmark::DoNotOptimize(leaving.data());
    setPathsPerSecond(state, static_cast<double>(kWalkPaths) * threads);
}
BENCHMARK(BM_AnalogRandomWalkAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct Measured {
    const char* name;
    double (*paths)();
    // The tracer's, timed against the walk; else the walk on all threads.
    bool traced = true;
};
const Measured kTraced[] = {
    {"BM_SimulateSphereRegions/iterations:2/real_time", [] { return static_cast<double>(kRegions) * kRegionSamples; }},
    {"BM_RenderPointLitChip/iterations:2/real_time",
     [] { return static_cast<double>(kImageSize) * kImageSize * kPixelSamples; }},
    {"BM_RenderImporterPreview/iterations:1/real_time", [] { return gPreviewPaths; }},
    {"BM_AnalogRandomWalkAllThreads/iterations:3/real_time",
     [] { return static_cast<double>(kWalkPaths) * omp_get_max_threads(); }, false},
};
const Measured kWalk{"BM_AnalogRandomWalk/iterations:3/real_time", [] { return static_cast<double>(kWalkPaths); }};

// The one-thread run: its seconds per path, one "one-thread NAME SECONDS" line each, and the
// tracer's time per path against the walk's.
void reportOneThread(const ov::bench::RatioReporter& reporter) {
    for (const Measured& m : kTraced) {
        const auto traced = reporter.seconds(m.name);
        const auto walk = reporter.seconds(kWalk.name);
        if (!traced || m.paths() <= 0.0) continue;
        std::printf("one-thread %s %.9g\n", m.name, *traced / m.paths());
        if (walk && m.traced)
            std::printf("%s: time per path / analog walk's: %.2f (goal at most 5)\n", m.name,
                        (*traced / m.paths()) / (*walk / kWalk.paths()));
    }
}

// Starts this program again on one OpenMP thread and returns its seconds per path by name.
std::map<std::string, double> runOneThread() {
    std::map<std::string, double> out;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return out;
    self[length] = '\0';
    const std::string command = std::string("OMP_NUM_THREADS=1 ") + kChildFlag + "=1 '" + self + "'";
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, child) != nullptr) {
        std::fputs(line, stdout);
        char name[512];
        double seconds = 0.0;
        // The table may colour the start of a line.
        const char* figure = std::strstr(line, "one-thread ");
        if (figure != nullptr && std::sscanf(figure, "one-thread %511s %lf", name, &seconds) == 2) out[name] = seconds;
    }
    ::pclose(child);
    return out;
}


// FNV-1a over the bytes of the first count values of each spectrum.
template <class T>
std::uint64_t digestOf(const std::vector<RenderSpectrumT<T>>& spectra) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& s : spectra) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(s.values);
        for (std::size_t i = 0; i < sizeof(T) * static_cast<std::size_t>(s.count); ++i) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

void printDigest(const char* what, int threads, const std::vector<RenderSpectrumT<double>>& spectra) {
    RenderSpectrumT<double> total;
    total.fill(0.0, spectra.empty() ? 0 : spectra.front().count);
    for (const auto& s : spectra)
        for (int k = 0; k < total.count; ++k) total.values[k] += s.values[k];
    std::printf("%s threads %d: digest %016llx, channel 0 %a\n", what, threads,
                static_cast<unsigned long long>(digestOf(spectra)), total.count > 0 ? total.values[0] : 0.0);
}

// The sums of fixed-count region samples (each thread's own), of the adaptive region render,
// and of pixels of the point-lit chip and of the importer's preview, for seed 7.
void printDigests() {
    constexpr std::uint32_t seed = 7;
    const int threadCounts[] = {1, 3, 8};
    {
        SphereMeasurement s;
        for (int threads : threadCounts) {
            HaltonSampleGenerator generator(true);
            const PathTracingEngine engine(kSpectral, tracing(4000), threads, s.scene, &generator, seed);
            std::vector<RenderSpectrumT<double>> sums;
            for (const DataSetRegion& r : s.regions) {
                std::array<Vector3d, 4> corners;
                for (int c = 0; c < 4; ++c) corners[c] = {r.corners[2 * c], r.corners[2 * c + 1], r.z};
                std::vector<RenderSpectrumT<double>> spectra(static_cast<std::size_t>(threads));
                for (auto& x : spectra) x.fill(0.0, kChannels);
                std::vector<MonteCarloEngine::OneWorkspace> workspaces(static_cast<std::size_t>(threads));
                engine.renderRegionSamplesParallel(corners, 4000, 4000, spectra, workspaces);
                sums.insert(sums.end(), spectra.begin(), spectra.end());
                RenderSpectrumT<double> depth;
                depth.count = 0;
                for (const auto& w : workspaces) depth.values[depth.count++] = static_cast<double>(w.pathCounter);
                sums.push_back(depth);
            }
            printDigest("regions, fixed count", threads, sums);
        }
        for (int threads : threadCounts) {
            HaltonSampleGenerator generator(true);
            EngineSettings adaptive = tracing(0);
            adaptive.numSamplesMax = 30000;
            adaptive.accuracy = 0.02;
            const PathTracingEngine engine(kSpectral, adaptive, threads, s.scene, &generator, seed);
            std::vector<RenderSpectrumT<double>> sums;
            for (const DataSetRegion& r : s.regions) {
                std::array<Vector3d, 4> corners;
                for (int c = 0; c < 4; ++c) corners[c] = {r.corners[2 * c], r.corners[2 * c + 1], r.z};
                RenderSpectrumT<float> out;
                out.count = kChannels;
                RegionStats stats;
                engine.render(corners, out.values, &stats);
                sums.push_back(out.converted<double>());
                RenderSpectrumT<double> record;
                record.fill(0.0, 4);
                record.values[0] = static_cast<double>(stats.samples);
                record.values[1] = static_cast<double>(stats.depthSum);
                record.values[2] = stats.maxError;
                record.values[3] = stats.meanError;
                sums.push_back(record);
            }
            printDigest("regions, adaptive", threads, sums);
        }
    }
    // The image's rows go to the threads as the simulator deals them (row r to thread r mod
    // threads); each pixel's value and sample record land in its own place.
    const auto pixels = [&](const char* what, const SimulatorScene& scene, const SpectralConfig& config,
                            const EngineSettings& settings, int width, int height) {
        for (int threads : threadCounts) {
            HaltonSampleGenerator generator(true);
            const PathTracingEngine engine(config, settings, threads, scene, &generator, seed);
            std::vector<PixelWorkspace> workspaces = engine.createPixelWorkspaces();
            const std::array<double, 2> scale{1.0 / width, 1.0 / height};
            std::vector<RenderSpectrumT<double>> sums(2 * static_cast<std::size_t>(width * height));
#pragma omp parallel for schedule(static, 1) num_threads(threads)
            for (int y = 0; y < height; ++y) {
                PixelWorkspace& workspace = workspaces[static_cast<std::size_t>(omp_get_thread_num())];
                for (int x = 0; x < width; ++x) {
                    RenderSpectrumT<float> out;
                    out.count = config.channelCount;
                    engine.renderPixel(x, y, scale, out.values, workspace);
                    const std::size_t at = 2 * static_cast<std::size_t>(y * width + x);
                    sums[at] = out.converted<double>();
                    sums[at + 1].fill(0.0, 2);
                    sums[at + 1].values[0] = static_cast<double>(workspace.last.samples);
                    sums[at + 1].values[1] = static_cast<double>(workspace.last.depthSum);
                }
            }
            printDigest(what, threads, sums);
        }
    };
    {
        PointLitChip s;
        // A 16 x 16 image of the same view: each pixel covers 16 x 16 of the bench's.
        s.scene.camera = Camera(s.scene.camera.position, s.scene.camera.forward, s.scene.camera.up, 16, 16,
                                s.scene.camera.fovX);
        pixels("point-lit chip pixels", s.scene, kSpectral, tracing(64), 16, 16);
    }
    {
        const TranslucentMaterial material = previewMaterial();
        SimulatorSettings settings = previewSettings(material);
        const EngineSettings engineSettings{2, 0, 3000, 100, 10, 0.0, 1e-8, 0.05};
        settings.setEngineSettings(engineSettings);
        const SpectralConfig config = settings.determineSpectralConfig();
        const HomogeneousTranslucentMaterial chipMaterial(material, config);
        const Camera full = settings.buildScene(config, 8, 8, 30.0, 0.0, chipMaterial)->scene->camera;
        const auto container = settings.buildScene(config, 8, 8, 30.0, 0.0, chipMaterial, &full);
        pixels("importer preview pixels, adaptive", *container->scene, config, engineSettings, 8, 8);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv(kDigestFlag) != nullptr) {
        printDigests();
        return 0;
    }
    const bool oneThreadRun = std::getenv(kChildFlag) != nullptr;
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (oneThreadRun) {
        reportOneThread(reporter);
    } else {
        std::printf("\n-- the same on one thread --\n");
        std::fflush(stdout);
        const std::map<std::string, double> one = runOneThread();
        const int threads = omp_get_max_threads();
        for (const Measured& m : kTraced) {
            const auto all = reporter.seconds(m.name);
            const auto single = one.find(m.name);
            if (!all || single == one.end() || m.paths() <= 0.0) continue;
            const double allPerSecond = m.paths() / *all;
            const double onePerSecond = 1.0 / single->second;
            if (m.traced)
                std::printf("%s: %.0f paths/s on %d threads, %.0f on one; all / one: %.2f against %d threads (goal at "
                            "least %.2f)\n",
                            m.name, allPerSecond, threads, onePerSecond, allPerSecond / onePerSecond, threads,
                            0.75 * threads);
            else
                std::printf("%s: %.0f paths/s on %d threads, %.0f on one; all / one: %.2f, what the machine gives "
                            "now\n",
                            m.name, allPerSecond, threads, onePerSecond, allPerSecond / onePerSecond);
        }
    }
    benchmark::Shutdown();
    return 0;
}
