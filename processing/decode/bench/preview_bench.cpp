// The preview render of an SVBRDF decoder against the record it forwards to, in one run:
// renderImage of a GGX SvbrdfCPU at 256 x 256 pixels, and a plain loop of svbrdf::evaluate over
// the same light directions and positions. Prints pixels per second of both and the ratio of
// their times (goal: at most 1.1). The pixel rates are the "pixels/s" column.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/svbrdf_cpu.h"

namespace {

using namespace KORVELT;

// Pixels per side in both loops: 256 * 256 = 65536 evaluations a pass, and 196608 floats in the
// image.
constexpr int kSide = 256;
const int kSize[2] = {kSide, kSide};
// Physical size of the rendered patch. The fixture uses the same values to place the loop's
// samples, so changing them moves both.
const float kSizeMM[2] = {50.0f, 50.0f};

axf::ImageOrigin bottomLeft() {
    axf::ImageOrigin o;
    o.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    return o;
}

// Holds one record that the decoder adopts and the plain loop calls directly. The lights (three
// floats) and positions (two doubles) run in parallel with the pixels, so pixel k finds its data
// at 3k and 2k. Both benchmarks write to the same image buffer.
struct Fixture {
    boost::shared_ptr<brdf::svbrdf> record = boost::make_shared<brdf::svbrdf>();
    decode::SvbrdfCPU decoder;
    std::vector<float> lights;
    std::vector<double> positions;
    std::vector<float> image = std::vector<float>(kSide * kSide * 3);

    Fixture() {
        brdf::BrdfModelInfo info;
        info.model = brdf::BrdfModelEntry(std::wstring(L"GGX"));
        info.hasFresnel = true;
        info.fresnelVariant = brdf::FresnelVariantEntry(std::wstring(L"Schlick1994"));
        record->setModel(info, 0);
        // The parameter images have 64 x 64 texels, fewer than the preview has pixels. Only the
        // diffuse colour and the lobes vary over the surface; the Fresnel value is uniform.
        ov::Image<float> diffuse(ov::ImageDimensions(64, 64, 1, 3));
        ov::Image<float> lobe(ov::ImageDimensions(64, 64, 1, 1));
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::uint64_t i = 0; i < diffuse.getValueCount(); ++i) diffuse.data()[i] = 0.5f * u(rng);
        for (std::uint64_t i = 0; i < lobe.getValueCount(); ++i) lobe.data()[i] = 0.1f + 0.5f * u(rng);
        record->setParameterImage(axf::DiffuseColor, diffuse, bottomLeft(), false);
        record->setParameterImage(axf::SpecularLobes, lobe, bottomLeft(), false);
        record->setUniformParameter(axf::Fresnel, 0.04f);
        // The model must be adopted before the lines below, which ask the decoder for its width
        // and height.
        if (!decoder.adoptModel(record, bottomLeft())) std::abort();
        // The preview's own directions and positions (a square image of one patch).
        const float sx = decoder.getWidthMM() != 0 ? kSizeMM[0] / decoder.getWidthMM() : 1.0f;
        // Number of material heights that fit into the patch. A material without a height would
        // divide by zero, so it gets 1. For a height of 25 mm, sy is 2 and y = 0.5 gives 25 * (2 *
        // 0.5) = 25 mm, the middle of the 50 mm patch.
        const float sy = decoder.getHeightMM() != 0 ? kSizeMM[1] / decoder.getHeightMM() : 1.0f;
        // Rows outside, columns inside: pixel (i, j) becomes entry i * 256 + j, the order in which
        // the plain loop walks through the image.
        for (int i = 0; i < kSide; ++i) {
            for (int j = 0; j < kSide; ++j) {
                // Samples at pixel centres: column 0 lies at 0.5 / 256 = 0.00195 and column 255 at
                // 0.998, so neither border is hit.
                const float x = (static_cast<float>(j) + 0.5f) / kSide, y = (static_cast<float>(i) + 0.5f) / kSide;
                // The light direction tilts across the image from nearly +1 to nearly -1 on both
                // axes. With z fixed at 1 the length is at least 1, so the division that follows
                // cannot be by zero.
                float l[3] = {1.0f - 2.0f * x, 1.0f - 2.0f * y, 1.0f};
                const float n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
                lights.insert(lights.end(), {l[0] / n, l[1] / n, l[2] / n});
                positions.push_back(decoder.getWidthMM() * (sx * x));
                positions.push_back(decoder.getHeightMM() * (sy * y));
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Renders the whole image in one call. The second output range is default-constructed, and the
// first steps by three floats from pixel to pixel.
void BM_RenderImage(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.decoder.renderImage(decode::PixelOutRange{f.image.data(), 3}, decode::PixelOutRange{}, true, kSize, kSizeMM,
                              bottomLeft());
        benchmark::DoNotOptimize(f.image.data());
    }
    // The counter holds the total number of pixels; kIsRate makes the library divide it by the
    // elapsed time.
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

// Evaluates pixel by pixel with one view direction, straight along z. Lights and positions come
// ready from the fixture, so computing them is not part of this time.
void BM_EvaluateLoop(benchmark::State& state) {
    Fixture& f = fixture();
    const float view[3] = {0.0f, 0.0f, 1.0f};
    const axf::ImageOrigin origin = bottomLeft();
    for (auto _ : state) {
        // Receives a value from each evaluation that is overwritten and not read here.
        float alpha = 0.0f;
        // The index is widened before it is used as an array offset. All three arrays are
        // addressed by the same k, which relies on the order in which the fixture filled them.
        for (int k = 0; k < kSide * kSide; ++k)
            f.record->evaluate(&f.image[3 * static_cast<std::size_t>(k)], 3, &f.positions[2 * static_cast<std::size_t>(k)],
                               origin, true, true, nullptr, &alpha, &f.lights[3 * static_cast<std::size_t>(k)], view,
                               false);
        benchmark::DoNotOptimize(f.image.data());
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

}  // namespace

// Runs both benchmarks and prints the ratio after the reporter has collected their times. The
// fixture is not built until the first of them starts.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("RenderImage", BM_RenderImage)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SvbrdfEvaluateLoop", BM_EvaluateLoop)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime(renderImage) / time(svbrdf::evaluate loop) (goal: at most 1.1)\n");
    reporter.printRatio("RenderImage", "SvbrdfEvaluateLoop");
    return 0;
}
