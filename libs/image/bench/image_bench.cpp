// Speed of the image operations over a 4096 x 4096 x 3 float image, each as a fraction of the
// speed of memcpy over the same bytes in the same run (1.0: as fast as copying the image).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "libs/base/bench/ratio_reporter.h"
#include "libs/image/image.h"

namespace {

using ov::Image;
using ov::ImageDimensions;

// With three float channels this makes 4096 * 4096 * 12 = 201326592 bytes.
constexpr std::uint64_t kSide = 4096;
constexpr std::uint64_t kChannels = 3;

// Built on the first call and shared by all benchmarks, so fills and flips leave their changes for
// the benchmarks that run later.
Image<float>& image() {
    static Image<float> instance = [] {
        Image<float> i(ImageDimensions(kSide, kSide, 1, kChannels));
        for (std::uint64_t k = 0; k < i.getValueCount(); ++k) i.data()[k] = static_cast<float>(k % 251) / 251.0f;
        return i;
    }();
    return instance;
}

std::size_t imageBytes() { return image().getValueCount() * sizeof(float); }

void BM_Memcpy(benchmark::State& state) {
    // The image is made before the timing starts.
    const float* source = image().data();
    // The trailing () zeroes the array, so its memory is already written once before the timed
    // copies.
    const std::unique_ptr<float[]> target(new float[image().getValueCount()]());
    for (auto _ : state) {
        std::memcpy(target.get(), source, imageBytes());
        // Together with the clobber below, this keeps the compiler from dropping copies whose
        // result is not read.
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state) {
    Image<float>& i = image();
    float value = 0.0f;
    for (auto _ : state) {
        i.fill(value);
        value += 1.0f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

void BM_FlipHorizontal(benchmark::State& state) {
    for (auto _ : state) {
        image().flipHorizontal();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlipHorizontal)->Unit(benchmark::kMillisecond);

void BM_FlipVertical(benchmark::State& state) {
    for (auto _ : state) {
        image().flipVertical();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlipVertical)->Unit(benchmark::kMillisecond);

void BM_ChannelSum(benchmark::State& state) {
    for (auto _ : state) {
        const ov::ChannelValues sums = image().channelSum();
        benchmark::DoNotOptimize(sums.data());
    }
}
BENCHMARK(BM_ChannelSum)->Unit(benchmark::kMillisecond);

// One sample per pixel, between pixel centres, clamped.
void BM_SampleBilinearAt(benchmark::State& state) {
    const Image<float>& i = image();
    // Sampling writes one float per image channel, which exactly fills this array.
    float out[kChannels];
    for (auto _ : state) {
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x) {
                // The weights are 0.5 across and 0.25 down, so four pixels are blended; at x =
                // 4095.5 the right neighbour is clamped back to column 4095.
                i.sampleBilinearAt(static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.25, out, false, false);
                benchmark::DoNotOptimize(out);
            }
    }
}
BENCHMARK(BM_SampleBilinearAt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so it must come before the run.
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    // The reporter has to see the whole run first, since the ratios below are read from it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If a filter left every benchmark out, this call is what builds the image.
    std::printf("Speed as a fraction of memcpy over the same %zu bytes:\n", imageBytes());
    // A name without a ratio prints no line; a printed 0.50 means half the speed of memcpy.
    for (const char* name : {"BM_Fill", "BM_FlipHorizontal", "BM_FlipVertical", "BM_ChannelSum", "BM_SampleBilinearAt"})
        if (const auto r = reporter.ratio("BM_Memcpy", name)) std::printf("  %s: %.2f\n", name, *r);
    benchmark::Shutdown();
    return 0;
}
