// Speed of the SVBRDF fitting steps:
// - the mixed highlight selection of the clustered sample-index provider: 10000 one-pixel work
//   items of 40 samples each (half in the highlight), selected one after another, against a
//   plain loop that collects the same pixels' valid sample indices without any classification;
// - the BRDF fitting step over 128 x 128 pixels with a stub fitter of fixed cost, on one
//   thread against as many threads as the machine has processors.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <boost/make_shared.hpp>

#include <array>
#include <cstdio>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/phong_brdf_models.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/tests/brdf_fitting_step_fixture.h"
#include "processing/svbrdffitting/tests/grid_input.h"

namespace {

using namespace KORVELT::fitting::svbrdffitting;

constexpr std::uint64_t kSide = 100;
constexpr std::uint64_t kSamples = 40;

struct Scene {
    test::GridInput input{kSide, kSide, kSamples};
    FittingData fd;
    KORVELT::brdf::BlinnPhongNormalizedBrdfModel<float> model;
    std::vector<std::vector<SpatialIndex>> clusters;

    Scene() {
        for (auto& pixel : input.pixels) {
            for (std::uint64_t i = 0; i < kSamples; ++i) {
                const std::array<float, 3> light =
                    i % 2 == 0 ? std::array<float, 3>{0.0f, 0.0f, 1.0f} : std::array<float, 3>{0.6f, 0.0f, 0.8f};
                pixel.push_back(test::GridSample{{1.0f, 1.0f, 1.0f}, 1.0f, light});
            }
        }
        const auto image = [](std::uint64_t channels, float value) {
            auto texture = boost::shared_ptr<KORVELT::utils::Texture<float>>(
                new KORVELT::utils::Texture<float>(kSide, kSide, 1, channels));
            texture->fill(value);
            return texture;
        };
        fd.normal = image(3, 0.0f);
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x) fd.normal->at(x, y, 0, 2) = 1.0f;
        fd.lobe = image(static_cast<std::uint64_t>(model.getNumSpecularLobeParameters()), 50.0f);
        fd.diffuse = image(3, 0.1f);
        fd.specular = image(3, 0.2f);
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x) clusters.push_back({{x, y, 1.0f}});
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

void BM_MixedSelection(benchmark::State& state) {
    const Scene& s = scene();
    ClusteredSampleIndexProvider<float> provider({}, &s.model, 0, 0, true, {}, L"");
    provider.clusters = s.clusters;
    SamplingOptions options;
    options.colorType = ColorType::Trichromatic;
    options.lightType = LightType::DirectionalLight;
    options.strategy = SAMPLES_MIXED;
    options.sortByScore = true;
    std::vector<SampleIndex> out;
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (std::uint64_t item = 0; item < provider.getNumWorkItems(); ++item) {
            provider.getSampleIndices(item, s.input, s.fd, out, options, 1, nullptr, nullptr);
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
}

void BM_PlainCollection(benchmark::State& state) {
    const Scene& s = scene();
    std::vector<SampleIndex> out;
    std::uint64_t total = 0;
    for (auto _ : state) {
        for (const auto& cluster : s.clusters) {
            out.clear();
            for (const SpatialIndex& pixel : cluster)
                for (std::uint64_t i = 0; i < kSamples; ++i) {
                    const SampleIndex index{pixel.x, pixel.y, i, 0, ColorType::Trichromatic,
                                            LightType::DirectionalLight};
                    if (s.input.isValid(index, 1)) out.push_back(index);
                }
            total += out.size();
        }
    }
    benchmark::DoNotOptimize(total);
}

// The step's maps are chained from run to run; the cost of a fit does not depend on them.
class StepRun : public BrdfFittingStep<float> {
public:
    using BrdfFittingStep<float>::BrdfFittingStep;
    using BrdfFittingStep<float>::execInternal;
};

void runFittingStep(benchmark::State& state, std::size_t contexts) {
    constexpr std::uint64_t side = 128;
    test::StepFixture f(side, side);
    StepRun step(contexts, "", L"");
    f.attach(step, boost::make_shared<PerPixelSampleIndexProvider<float>>(side, side, 0));
    for (const auto& fitter : f.fitters) fitter->cost = 4000;
    for (auto _ : state) step.execInternal(f.input, f.fd, nullptr);
    benchmark::DoNotOptimize(f.fd.error->data());
}

void BM_FittingStepOneThread(benchmark::State& state) { runFittingStep(state, 1); }
void BM_FittingStepAllThreads(benchmark::State& state) {
    runFittingStep(state, static_cast<std::size_t>(omp_get_num_procs()));
}

BENCHMARK(BM_MixedSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FittingStepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FittingStepAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCollection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Above 0.3 is the goal: the selection at most about three times a bare collection.
    reporter.printRatio("BM_PlainCollection", "BM_MixedSelection");
    // The speed-up of the step: the goal is at least 0.6 x min(processors, 8).
    reporter.printRatio("BM_FittingStepOneThread/real_time", "BM_FittingStepAllThreads/real_time");
    std::printf("processors: %d\n", omp_get_num_procs());
    benchmark::Shutdown();
    return 0;
}
