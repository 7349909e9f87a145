// The samplers' draw rates in one run: sample of the factorised (with the caller's cache), Ward
// and GGX samplers, against a plain loop of the isotropic GGX half-vector formula on one fixed
// texel with the same random numbers. Prints the rates ("samples/s") and the GGX sampler's time
// over the plain loop's (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/cpu_samplers.h"
#include "processing/decode/svbrdf_cpu.h"
#include "processing/utils/brdf_sampler.h"

namespace {

using namespace KORVELT;

// Draws in one pass of a benchmark. Each uses three random numbers, so the shared list has 300000
// entries.
constexpr int kDraws = 100000;
// A unit vector: 0.09 + 0.04 + 0.87 = 1. Its z is positive, which both the square root in the
// fixture and the reflection in the plain loop need.
const float kWo[3] = {0.3f, -0.2f, 0.93273791f};
const float kUv[2] = {0.3f, 0.7f};

axf::ImageOrigin topLeft() {
    axf::ImageOrigin o;
    o.assign(axf::EImageOriginBase::TOP_LEFT);
    return o;
}

// Builds a small SVBRDF of the named model and returns a decoder that has adopted it. A null
// variant leaves the default one in place. The program aborts if the model is not adopted, so
// callers get no null pointer.
std::unique_ptr<decode::SvbrdfCPU> decoderOf(const wchar_t* model, const wchar_t* variant) {
    brdf::BrdfModelInfo info;
    info.model = brdf::BrdfModelEntry(std::wstring(model));
    if (variant != nullptr) info.variant = brdf::BrdfVariantEntry(std::wstring(variant));
    // GGX needs a Fresnel term.
    info.hasFresnel = std::wstring(model) == L"GGX";
    // The uniform Fresnel value further down is tied to the same flag, so a model without the term
    // gets neither the variant nor the value.
    if (info.hasFresnel) info.fresnelVariant = brdf::FresnelVariantEntry(std::wstring(L"Schlick1994"));
    auto record = boost::make_shared<brdf::svbrdf>();
    record->setModel(info, 0);
    if (info.hasFresnel) record->setUniformParameter(axf::Fresnel, 0.04f);
    ov::Image<float> diffuse(ov::ImageDimensions(32, 32, 1, 3)), specular(ov::ImageDimensions(32, 32, 1, 3));
    ov::Image<float> lobe(ov::ImageDimensions(32, 32, 1, 1));
    // Seeded anew at each call, so the GGX and the Ward decoder get the same diffuse, specular and
    // lobe images as long as the order of the three loops stays the same.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::uint64_t i = 0; i < diffuse.getValueCount(); ++i) diffuse.data()[i] = 0.5f * u(rng);
    for (std::uint64_t i = 0; i < specular.getValueCount(); ++i) specular.data()[i] = 0.5f * u(rng);
    // The range from 0.1 to 0.4 keeps the lobe widths away from zero.
    for (std::uint64_t i = 0; i < lobe.getValueCount(); ++i) lobe.data()[i] = 0.1f + 0.3f * u(rng);
    record->setParameterImage(axf::DiffuseColor, diffuse, topLeft(), false);
    record->setParameterImage(axf::SpecularColor, specular, topLeft(), false);
    record->setParameterImage(axf::SpecularLobes, lobe, topLeft(), false);
    auto decoder = std::make_unique<decode::SvbrdfCPU>();
    if (!decoder->adoptModel(record, topLeft())) std::abort();
    return decoder;
}

// The samplers, the random numbers and the width for the plain formula, shared by all four
// benchmarks so that they draw with the same input.
struct Fixture {
    std::vector<float> xi;
    decode::GGXSamplerCPU ggx;
    decode::WardSamplerCPU ward;
    decode::FactorizedSamplerCPU factorized;
    decode::SamplerCache cache;
    float alpha = 0.0f;

    Fixture() {
        std::mt19937 rng(17);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (int i = 0; i < 3 * kDraws; ++i) xi.push_back(u(rng));
        // Both decoders are locals and are destroyed when the constructor ends, so the samplers
        // have to work later from what they took over while loading.
        const auto ggxDecoder = decoderOf(L"GGX", nullptr);
        const auto wardDecoder = decoderOf(L"Ward", L"Ward1992");
        if (!ggx.loadFromCPUDecoder(nullptr, *ggxDecoder, nullptr) ||
            !ward.loadFromCPUDecoder(nullptr, *wardDecoder, nullptr) ||
            !factorized.loadFromCPUDecoder(nullptr, *ggxDecoder, nullptr))
            std::abort();
        // Has to follow the load. The cache is prepared for this one outgoing direction, so
        // drawAll must pass the same kWo with it.
        factorized.prepareCache(kWo, cache);
        // The texel the GGX sampler finds at kUv, with its grazing widening.
        const ov::Image<float>& p = ggx.getParameters();
        // Rounds to the nearest texel and wraps round at the edge. At a width of 32, u = 0.3 gives
        // 9.6 + 0.5 = 10.1 and so column 10, while u = 0.99 gives 32.18, which wraps to column 0.
        const std::uint64_t column = static_cast<std::uint64_t>(kUv[0] * p.getWidth() + 0.5f) % p.getWidth();
        const std::uint64_t row = static_cast<std::uint64_t>(kUv[1] * p.getHeight() + 0.5f) % p.getHeight();
        // Reads channel 5 of the interleaved texel and widens it as the direction gets flatter:
        // the factor is 1 for a z of 1 and would be 1.2 at the horizon. For kWo it is 1.2 - 0.2 *
        // 0.966 = 1.007.
        alpha = p.data()[(row * p.getWidth() + column) * p.getChannels() + 5] * (1.2f - 0.2f * std::sqrt(kWo[2]));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Called after the timed loop, when the number of iterations is final. The library turns the total
// number of draws into a rate.
void rate(benchmark::State& state) {
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kDraws, benchmark::Counter::kIsRate);
}

// Timed body for the three samplers, called through their common interface. The cache may be null,
// as it is for GGX and Ward.
void drawAll(benchmark::State& state, const decode::SamplerInterface& s, const decode::SamplerCache* cache) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        float sum = 0.0f, wi[3];
        // Adding up the returned values gives each call a result that is used, so that the
        // compiler cannot drop the draws. The sampled direction wi is overwritten each time and
        // not read.
        for (int i = 0; i < kDraws; ++i) sum += s.sample(f.xi[3 * i], f.xi[3 * i + 1], f.xi[3 * i + 2], kWo, kUv, wi, cache);
        benchmark::DoNotOptimize(sum);
    }
    rate(state);
}

void BM_GGX(benchmark::State& state) { drawAll(state, fixture().ggx, nullptr); }
void BM_Ward(benchmark::State& state) { drawAll(state, fixture().ward, nullptr); }
// The one sampler that gets the cache, which the fixture has already prepared, so preparing it is
// not part of the measured time.
void BM_Factorized(benchmark::State& state) { drawAll(state, fixture().factorized, &fixture().cache); }

// The isotropic GGX half vector, its reflection and density, with nothing around them.
void BM_PlainGGX(benchmark::State& state) {
    const Fixture& f = fixture();
    // Constant over all draws, as the texel and the outgoing direction are fixed.
    const float a2 = f.alpha * f.alpha;
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i) {
            // Skips the first number of each triple, so draw i reads the same triple here as in
            // drawAll.
            const float xi1 = f.xi[3 * i + 1], xi2 = f.xi[3 * i + 2];
            // Inverts the GGX distribution for the squared cosine of the half vector. A draw of 0
            // gives 1, the normal itself; with a2 = 0.04 a draw of 0.5 gives 0.5 / 0.52 = 0.96.
            // The denominator does not fall below a2, so it stays positive.
            const float cos2 = (1.0f - xi1) / ((a2 - 1.0f) * xi1 + 1.0f);
            // Rounding can lift cos2 slightly above 1; the maximum keeps the square root from
            // turning that into a NaN.
            const float cosH = std::sqrt(cos2), sinH = std::sqrt(std::max(0.0f, 1.0f - cos2));
            const float phi = 6.2831855f * xi2;
            const float h[3] = {sinH * std::cos(phi), sinH * std::sin(phi), cosH};
            const float d = h[0] * kWo[0] + h[1] * kWo[1] + h[2] * kWo[2];
            // The z component of the reflected direction 2 (h.o) h - o. Its sign is all that is
            // needed to tell whether the sample lies above the surface.
            const float wz = 2.0f * d * h[2] - kWo[2];
            const float q = cos2 * (a2 - 1.0f) + 1.0f;
            // Samples below the surface add 0. For the others d is positive, because wz and the z
            // of kWo are positive and cosH is not negative, so the division by 4 d is defined.
            sum += wz > 0.0f ? a2 / (3.1415927f * q * q) / (4.0f * d) : 0.0f;
        }
        benchmark::DoNotOptimize(sum);
    }
    rate(state);
}

}  // namespace

// All four benchmarks report their rates, but the ratio is printed for the GGX sampler alone,
// since the plain loop follows that formula.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("GGXSampler", BM_GGX)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("WardSampler", BM_Ward)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FactorizedSampler", BM_Factorized)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainGGXFormula", BM_PlainGGX)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime(GGX sampler) / time(plain GGX formula) (goal: at most 2)\n");
    reporter.printRatio("GGXSampler", "PlainGGXFormula");
    return 0;
}
