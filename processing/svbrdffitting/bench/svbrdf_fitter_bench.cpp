// Speed of the per-pixel SVBRDF fit: fitSvbrdf of a synthetic 256 x 256 multi-angle measurement
// (25 geometries, fixed seed) in pixels per second on one, two, four and eight threads, against the
// single-BRDF fitters that its factories build (initial normal, BRDF, colour) run directly, one
// after the other, on the same pixels' sample sets on one thread. The gap is what the step
// framework costs around the fits: the providers, the maps and the per-context bookkeeping.
// Beside it, the clustered fit with the driver's clustering options, on one and eight threads, of
// a measurement of the same size and geometries whose pixels belong to a few materials.
#include "processing/svbrdffitting/bench/svbrdf_fitter_bench.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/svbrdffitting/cluster_svbrdf_fitter.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/svbrdffitting/fitting_data.h"
#include "processing/svbrdffitting/sample_index_provider.h"
#include "processing/svbrdffitting/tests/svbrdf_fitter_test_support.h"
#include "processing/svbrdffitting/tests/svbrdf_synthetic_measurement.h"
#include "processing/svbrdffitting/zrk_svbrdf_input_data.h"
#include "processing/utils/progress.h"

namespace {

using namespace KORVELT::fitting::svbrdffitting;
namespace brdffitting = KORVELT::fitting::brdffitting;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSide = 256;

const test::SyntheticMeasurement& measurement() {
    static const test::SyntheticMeasurement m = test::SyntheticMeasurement::make(kSide, kSide, 11);
    return m;
}

// What a clustered fit is for: a surface of a few materials, each with one lobe, one F0 and one
// specular colour (grey on the dielectrics, the metals' own over a dark diffuse part), the
// dielectrics' diffuse colours textured by up to 15 % per channel, and normals tilted by up to 4
// degrees. The per-pixel measurement draws every pixel's gloss and its diffuse and specular
// amounts apart: a continuum that the clustered chain's clusters, each fitted as one luminance
// BRDF before the colours are fitted per pixel under the cluster's lobe, cannot express (a
// cluster's lobe takes up the spread of its pixels' amounts, and thousands of pixels end beyond
// the far-fit bound).
const test::SyntheticMeasurement& clusteredMeasurement() {
    static const test::SyntheticMeasurement m = [] {
        test::SyntheticMeasurement s = test::SyntheticMeasurement::empty(kSide, kSide);
        const std::unique_ptr<KORVELT::brdf::LambertBasedBrdfModel<float>> model(s.modelInfo.createModel());
        struct Material {
            std::array<float, 3> diffuse, specular;
            float gloss, f0;
        };
        const Material materials[8] = {{{0.30f, 0.20f, 0.10f}, {0.6f, 0.6f, 0.6f}, 0.55f, 0.04f},
                                       {{0.08f, 0.10f, 0.30f}, {0.5f, 0.5f, 0.5f}, 0.45f, 0.05f},
                                       {{0.25f, 0.35f, 0.15f}, {0.4f, 0.4f, 0.4f}, 0.40f, 0.045f},
                                       {{0.40f, 0.38f, 0.35f}, {0.3f, 0.3f, 0.3f}, 0.50f, 0.04f},
                                       {{0.35f, 0.06f, 0.05f}, {0.7f, 0.7f, 0.7f}, 0.60f, 0.05f},
                                       {{0.01f, 0.01f, 0.01f}, {0.9f, 0.7f, 0.5f}, 0.55f, 0.6f},
                                       {{0.005f, 0.005f, 0.005f}, {0.8f, 0.8f, 0.85f}, 0.65f, 0.8f},
                                       {{0.02f, 0.02f, 0.015f}, {0.7f, 0.5f, 0.45f}, 0.45f, 0.5f}};
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto between = [&](float a, float b) { return a + (b - a) * unit(random); };
        s.pixels.resize(kSide * kSide);
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x) {
                // Two rows of four blocks.
                const Material& material = materials[(y * 2 / kSide) * 4 + x * 4 / kSide];
                test::SyntheticMeasurement::Pixel& p = s.pixels[y * kSide + x];
                const float tilt = between(0.0f, 4.0f) * std::numbers::pi_v<float> / 180.0f;
                const float azimuth = between(0.0f, 2.0f * std::numbers::pi_v<float>);
                p.normal = {std::sin(tilt) * std::cos(azimuth), std::sin(tilt) * std::sin(azimuth), std::cos(tilt)};
                const bool metal = material.f0 > 0.2f;
                for (int c = 0; c < 3; ++c)
                    p.diffuse[c] = material.diffuse[c] * (metal ? 1.0f : between(0.85f, 1.15f));
                p.specular = material.specular;
                p.lobe = model->lobeParameterFromGloss(material.gloss, 0);
                p.f0 = material.f0;
            }
        s.render();
        return s;
    }();
    return m;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FitSvbrdf(benchmark::State& state) {
    const test::SyntheticMeasurement& m = measurement();
    for (auto _ : state) {
        ZRKSvbrdfInputData<float> input(m.measurement, ZRKSvbrdfInputOptions{});
        KORVELT::brdf::svbrdf out;
        out.setModel(m.modelInfo, 0);
        out.physicalSize = {10.0, 10.0};
        SvbrdfFitterL2 fitter(brdffitting::InputColorSpace(),
                              test::SyntheticMeasurement::fitOptions(static_cast<int>(state.range(0))));
        const Clock::time_point start = Clock::now();
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kSide * kSide) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

void BM_FitSvbrdfClustered(benchmark::State& state) {
    const test::SyntheticMeasurement& m = clusteredMeasurement();
    // The per-cluster fits pool luminance samples, which the delta-E metric does not take.
    SvbrdfFittingOptions options = test::SyntheticMeasurement::fitOptions(static_cast<int>(state.range(0)));
    options.metricType = 0;
    ClusterFittingOptions cluster;
    cluster.refineSpecularPerPixel = false;
    cluster.scaleColorByIntegral = false;
    const int previous = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ZRKSvbrdfInputData<float> input(m.measurement, ZRKSvbrdfInputOptions{});
        KORVELT::brdf::svbrdf out;
        out.setModel(m.modelInfo, 0);
        out.physicalSize = {10.0, 10.0};
        ClusterSvbrdfFitterL2 fitter(brdffitting::InputColorSpace(), options, cluster);
        const Clock::time_point start = Clock::now();
        fitter.fitSvbrdf(input, out, KORVELT::utils::Progress());
        state.SetIterationTime(secondsSince(start));
    }
    omp_set_num_threads(previous);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kSide * kSide) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

// One context's fitters, made by the fitter's own factories.
struct Context {
    SvbrdfFitterL2::FitterPtr fitter;
    SvbrdfFitterL2::SamplesPtr samples;
    SvbrdfFitterL2::MetricPtr metric;
    SvbrdfFitterL2::ConverterPtr converter;
};

void BM_DirectFitters(benchmark::State& state) {
    const test::SyntheticMeasurement& m = measurement();
    for (auto _ : state) {
        ZRKSvbrdfInputData<float> input(m.measurement, ZRKSvbrdfInputOptions{});
        test::OpenFitter fitter(brdffitting::InputColorSpace(), test::SyntheticMeasurement::fitOptions(1));
        KORVELT::brdf::BrdfModelInfo info = m.modelInfo;
        info.normalizeFresnelVariant();
        const std::unique_ptr<KORVELT::brdf::LambertBasedBrdfModel<float>> model(info.createModel());
        model->setFresnelUpperBound(1.0f);
        model->setInitialUserFresnel(test::SyntheticMeasurement::kF0);
        fitter.analyzeInputSamples(input);
        fitter.separateColorFitting = true;
        Context normal, brdf, colour;
        fitter.initNormalInitStep(model.get(), normal.fitter, normal.samples, normal.metric, normal.converter);
        fitter.initBrdfFitStep(model.get(), brdf.fitter, brdf.samples, brdf.metric, brdf.converter);
        fitter.initColorFitStep(model.get(), colour.fitter, colour.samples, colour.metric, colour.converter);

        PerPixelSampleIndexProvider<float> provider(kSide, kSide, 1);
        const FittingData noMaps;
        std::vector<SampleIndex> indices;
        const int lobeCount = model->getNumSpecularLobeParameters();
        std::vector<float> initialLobe(static_cast<std::size_t>(lobeCount));
        model->initDefaultSpecularLobeParameters(initialLobe.data());
        float initialF0 = 0.0f;
        model->getInitialFresnel(&initialF0, 1);

        const Clock::time_point start = Clock::now();
        for (std::uint64_t item = 0; item < kSide * kSide; ++item) {
            provider.getSampleIndices(item, input, noMaps, indices, SamplingOptions(), 1, nullptr, nullptr);
            float n[3] = {0.0f, 0.0f, 1.0f}, rotation = 0.0f, fresnel = initialF0, statistic = 1.0f;
            std::vector<float> diffuse(3, 0.0f), specular(3, 0.01f);
            float auxiliary[3] = {0.0f, 0.0f, 1.0f}, scalar = 0.0f;
            std::vector<float> lobe = initialLobe;
            for (Context* c : {&normal, &brdf, &colour}) {
                c->samples->setSamples(input, indices, false);
                c->metric->initChannelOrder(*c->samples);
                c->fitter->fit(*c->samples, c->converter->computeLuminance(diffuse),
                               c->converter->computeLuminance(specular), -1.0f, 1.0f, n, &rotation, diffuse.data(),
                               specular.data(), lobe.data(), &fresnel, nullptr, &statistic, auxiliary,
                               &scalar, std::wstring(), 0.0f, nullptr, nullptr);
                c->samples->clear();
            }
        }
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["texels/s"] = benchmark::Counter(static_cast<double>(kSide * kSide) * state.iterations(),
                                                    benchmark::Counter::kIsRate);
}

BENCHMARK(BM_FitSvbrdf)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_DirectFitters)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FitSvbrdfClustered)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

void printSvbrdfFitterRates(const ov::bench::RatioReporter& reporter) {
    const auto rate = [&](const char* name) {
        const std::optional<double> seconds = reporter.seconds(name);
        return seconds && *seconds > 0.0 ? static_cast<double>(kSide * kSide) / *seconds
                                         : std::numeric_limits<double>::quiet_NaN();
    };
    const double fit = rate("BM_FitSvbrdf/1/iterations:1/manual_time");
    const double direct = rate("BM_DirectFitters/iterations:1/manual_time");
    std::printf("per-pixel SVBRDF fit, 256 x 256, one thread:\n");
    std::printf("  fitSvbrdf        %10.1f pixels/s\n", fit);
    std::printf("  direct fitters   %10.1f texels/s\n", direct);
    std::printf("  ratio fitSvbrdf / direct %.3f (goal at least 0.85)\n", fit / direct);
    std::printf("  fitSvbrdf on 2 threads %10.1f pixels/s, on 4 threads %10.1f pixels/s, on 8 threads %10.1f pixels/s\n",
                rate("BM_FitSvbrdf/2/iterations:1/manual_time"), rate("BM_FitSvbrdf/4/iterations:1/manual_time"),
                rate("BM_FitSvbrdf/8/iterations:1/manual_time"));
    const double clustered = rate("BM_FitSvbrdfClustered/1/iterations:1/manual_time");
    std::printf("  clustered fitSvbrdf %7.1f pixels/s, ratio clustered / per-pixel %.3f\n", clustered, clustered / fit);
    std::printf("  clustered fitSvbrdf on 8 threads %7.1f pixels/s\n",
                rate("BM_FitSvbrdfClustered/8/iterations:1/manual_time"));
}
