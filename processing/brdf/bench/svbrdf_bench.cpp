// The SVBRDF record's evaluation against its model object, in one run: svbrdf::evaluate with a
// block sampled once over many direction pairs, against evaluateBrdf of the model with the same
// parameters. Prints time(record) / time(model), then the time of evaluateParameters per
// position.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"

namespace {

using namespace KORVELT::brdf;

// One benchmark iteration covers all these pairs, so a reported time of 1 ms means 10 ns per
// evaluation.
constexpr int pairCount = 100000;
constexpr int positionCount = 10000;
const double kPosition[2] = {1.0, 2.0};
const axf::ImageOrigin kOrigin;

// Inputs shared by every benchmark here, built once and then only read. The layout is computed
// from block.data(), so the block must keep its storage: resizing it after the constructor would
// leave the layout describing memory that is gone.
struct Fixture {
    svbrdf record;
    std::vector<float> block;
    SvbrdfParameterLayout layout;
    std::vector<float> lights, views;

    // The steps depend on each other: the model comes first, then its images and the uniform
    // Fresnel value, then the block size, the sampled block and last the layout that reads that
    // block.
    Fixture() {
        BrdfModelInfo info;
        info.model = BrdfModelEntry(std::wstring(L"GGX"));
        info.hasFresnel = true;
        info.fresnelVariant = FresnelVariantEntry(std::wstring(L"Schlick1994"));
        record.setModel(info, 0);
        ov::Image<float> diffuse(ov::ImageDimensions(64, 64, 1, 3));
        ov::Image<float> lobe(ov::ImageDimensions(64, 64, 1, 1));
        // The fixed seed repeats the same images and directions from run to run with a given
        // standard library, so two runs time the same work.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::uint64_t i = 0; i < diffuse.getValueCount(); ++i) diffuse.data()[i] = 0.5f * u(rng);
        // Lobe values run from 0.1 to 0.6, which keeps them away from zero.
        for (std::uint64_t i = 0; i < lobe.getValueCount(); ++i) lobe.data()[i] = 0.1f + 0.5f * u(rng);
        record.setParameterImage(axf::DiffuseColor, diffuse, kOrigin, false);
        record.setParameterImage(axf::SpecularLobes, lobe, kOrigin, false);
        record.setUniformParameter(axf::Fresnel, 0.04f);
        // The record gives its block size in bytes while the vector counts floats: 64 bytes would
        // become 16 elements.
        block.resize(record.getParameterBlockSize() / sizeof(float));
        record.evaluateParameters(kPosition, kOrigin, block.data(), true, true, false, false);
        layout = computeParameterBlockLayout(block.data(), *record.brdfModel, nullptr, nullptr, 3);
        // Draws a unit direction on the upper hemisphere. A uniform height with a uniform angle
        // spreads the directions evenly over its area; z = 0.6 gives s = 0.8, and 0.36 + 0.64 = 1.
        const auto sample = [&](std::vector<float>& out) {
            const float z = u(rng), phi = 6.2831855f * u(rng), s = std::sqrt(1 - z * z);
            out.insert(out.end(), {s * std::cos(phi), s * std::sin(phi), z});
        };
        // Each call appends three floats, so pair i starts at index 3 * i in both vectors.
        for (int i = 0; i < pairCount; ++i) {
            sample(lights);
            sample(views);
        }
    }
};

// Built on the first call. The benchmarks call it ahead of their timing loops, so the set-up is
// not measured.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_Record(benchmark::State& state) {
    const Fixture& f = fixture();
    float values[3];
    for (auto _ : state)
        for (int i = 0; i < pairCount; ++i) {
            f.record.evaluate(values, 3, kPosition, kOrigin, true, true, f.block.data(), nullptr, &f.lights[3 * i],
                              &f.views[3 * i], false);
            // Makes the compiler treat the result as used; otherwise it could drop work whose
            // output nobody reads.
            benchmark::DoNotOptimize(values);
        }
}

// Walks the same pairs in the same order as BM_Record and takes its parameters from the layout of
// the same block, so the ratio shows what the record adds around the model call.
void BM_Model(benchmark::State& state) {
    const Fixture& f = fixture();
    const SvbrdfParameterLayout& b = f.layout;
    float values[3];
    for (auto _ : state)
        for (int i = 0; i < pairCount; ++i) {
            f.record.brdfModel->evaluateBrdf(values, 3, b.normal, *b.anisotropyRotation, b.diffuseColor,
                                             b.specularColor, b.specularLobe, b.fresnel, &f.lights[3 * i],
                                             &f.views[3 * i], *b.specularAmount, nullptr, nullptr);
            benchmark::DoNotOptimize(values);
        }
}

void BM_Parameters(benchmark::State& state) {
    const Fixture& f = fixture();
    // A private block of the same size: the fixture is const, and its own block must keep the
    // values that the layout was computed for.
    std::vector<float> block(f.block.size());
    for (auto _ : state)
        for (int i = 0; i < positionCount; ++i) {
            // The position moves with i, up to (9.999, 6.9993), so the calls do not all sample one
            // place.
            const double position[2] = {0.001 * i, 0.0007 * i};
            f.record.evaluateParameters(position, kOrigin, block.data(), true, true, false, false);
            benchmark::DoNotOptimize(block.data());
        }
}

}  // namespace

int main(int argc, char** argv) {
    // The names registered here are the keys that printRatio is given below, so both places must
    // change together.
    benchmark::RegisterBenchmark("SvbrdfEvaluate", BM_Record)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ModelEvaluateBrdf", BM_Model)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EvaluateParameters", BM_Parameters)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\ntime(svbrdf::evaluate) / time(evaluateBrdf) (goal: at most 1.2)\n");
    reporter.printRatio("SvbrdfEvaluate", "ModelEvaluateBrdf");
    {
        // Fetched before the clock starts, so building the fixture is not counted even when a
        // command-line filter has skipped every benchmark.
        const Fixture& f = fixture();
        std::vector<float> block(f.block.size());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < positionCount; ++i) {
            const double position[2] = {0.001 * i, 0.0007 * i};
            f.record.evaluateParameters(position, kOrigin, block.data(), true, true, false, false);
            benchmark::DoNotOptimize(block.data());
        }
        // Nanoseconds as a double, so the division below keeps its fraction: 5 ms in total over
        // 10000 positions prints 500.0.
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        std::printf("evaluateParameters: %.1f ns per position\n", elapsed.count() / positionCount);
    }
    benchmark::Shutdown();
    return 0;
}
