// Costs of the texture hot paths beside a baseline measured in the same run: bilinear sampling
// against reading the nearest pixel, and the area reduction against a plain 2 x 2 block mean.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/utils/texture_resampling.h"

namespace {

using KORVELT::utils::Texture;

// One 512 x 512 image with three channels, built on the first call and shared by the benchmarks,
// so each pair works on the same pixels. The values repeat every 97 floats and run from 0 to
// 96/97.
const Texture<float>& source() {
    static const Texture<float> texture = [] {
        Texture<float> t(512, 512, 1, 3);
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = static_cast<float>(i % 97) / 97.0f;
        return t;
    }();
    return texture;
}

void BM_SampleBilinear(benchmark::State& state) {
    const Texture<float>& t = source();
    float out[3];
    for (auto _ : state) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // The largest position is x = 63 * 7.3 + 0.4 = 460.3 and y = 63 * 7.9 + 0.6 =
                // 498.3, so the 4096 samples per iteration stay inside the image.
                KORVELT::utils::sampleBilinear(t, x * 7.3f + 0.4f, y * 7.9f + 0.6f, out, true, false);
                benchmark::DoNotOptimize(out);
            }
    }
}
BENCHMARK(BM_SampleBilinear);

void BM_NearestPixelBaseline(benchmark::State& state) {
    const Texture<float>& t = source();
    float out[3];
    for (auto _ : state) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Same positions as the bilinear run, truncated to a pixel, so the ratio compares
                // equal access patterns. The remainder changes nothing here, since the column
                // stays at or below 460.
                const float* p = t.data() + (static_cast<std::size_t>(y * 7.9f + 0.6f) * 512 +
                                             static_cast<std::size_t>(x * 7.3f + 0.4f) % 512) * 3;
                for (int c = 0; c < 3; ++c) out[c] = p[c];
                benchmark::DoNotOptimize(out);
            }
    }
}
BENCHMARK(BM_NearestPixelBaseline);

void BM_DownsampleBox(benchmark::State& state) {
    Texture<float> out;
    for (auto _ : state) {
        KORVELT::utils::downsampleBox(source(), 256, 256, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DownsampleBox);

void BM_BlockMeanBaseline(benchmark::State& state) {
    const Texture<float>& t = source();
    Texture<float> out(256, 256, 1, 3);
    for (auto _ : state) {
        for (std::size_t y = 0; y < 256; ++y)
            for (std::size_t x = 0; x < 256; ++x)
                for (std::size_t c = 0; c < 3; ++c) {
                    // Offsets 0 and 3 are the same channel in two neighbouring pixels, and 512 * 3
                    // steps one row down. For output pixel (255, 255) the block covers rows and
                    // columns 510 and 511, the last ones.
                    const float* p = t.data() + ((2 * y) * 512 + 2 * x) * 3 + c;
                    out.data()[(y * 256 + x) * 3 + c] = (p[0] + p[3] + p[512 * 3] + p[512 * 3 + 3]) * 0.25f;
                }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BlockMeanBaseline);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions, and the ratios come after the run because
    // they are formed from its results.
    reporter.printRatio("BM_SampleBilinear", "BM_NearestPixelBaseline");
    reporter.printRatio("BM_DownsampleBox", "BM_BlockMeanBaseline");
    benchmark::Shutdown();
    return 0;
}
