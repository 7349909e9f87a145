// The sRGB encoding of one megapixel to 8 bits against a plain powf loop over the same
// values, and point sampling of resource data against the bilinear sampler it wraps. Prints
// the time ratios and the heap allocations made while sampling.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/srgb_encoding.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/utils/texture_resampling.h"

// Every allocation is counted; glibc's own entry points keep the compiler from pairing these
// with malloc and free.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void __libc_free(void*);

namespace {
// Atomic because operator new can run on any thread. It only ever grows, so users take a
// difference around the code they measure.
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// A request for 0 bytes asks for 1, so a null result can only mean failure. The default array form
// of new forwards here and is counted too.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both the plain and the sized form must return memory to the allocator that operator new above
// took it from.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }

namespace {

using namespace axf::resource;

constexpr std::size_t kPixels = 1024 * 1024;
// 262144 samples an iteration, the same in all three sampling benchmarks, so their times divide
// directly.
constexpr std::size_t kSamples = 1 << 18;

const std::vector<float>& linearValues() {
    static const std::vector<float> values = [] {
        std::vector<float> v(kPixels * 3);
        // 7919 shares no factor with 1000, so each run of 1000 values visits every step from 0 to
        // 0.999 once, in jumps: 0, 0.919, 0.838 and so on.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f;
        return v;
    }();
    return values;
}

void BM_EncodeUint8(benchmark::State& state) {
    const ColorSpaceNonlinear_sRGB encoding(false, 0, ov::MatrixT<float, 2, 1>(0.3127f, 0.3290f));
    // Fetched before the loop, so filling the vector on the first call is not timed.
    const std::vector<float>& in = linearValues();
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        encoding.encode({in.data(), 3, in.data() + in.size()}, {out.data(), 3}, nullptr, nullptr, std::nullopt);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_EncodeUint8)->Unit(benchmark::kMillisecond);

// The curve alone: no matrix, one powf a value.
void BM_PowfBaseline(benchmark::State& state) {
    const std::vector<float>& in = linearValues();
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            // The power segment alone, without the linear part of sRGB near black; an input of 0
            // gives -0.055 and relies on the clamp below. An input of 0.5 gives about 0.7354 and
            // is stored as 188.
            const float e = 1.055f * std::pow(in[i], 0.41666666f) - 0.055f;
            // The clamp must come before the cast, since converting a negative float to an
            // unsigned integer is undefined. Adding 0.5 rounds to nearest; 1.0 becomes 255.5 and
            // is cut to 255.
            out[i] = static_cast<std::uint8_t>(255.0f * std::fmin(std::fmax(e, 0.0f), 1.0f) + 0.5f);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PowfBaseline)->Unit(benchmark::kMillisecond);

// Built on the first call and shared by the three sampling benchmarks, each of which calls it
// before its timed loop.
const ResourcePtr& colourTexture() {
    static const ResourcePtr resource = [] {
        const double size[2] = {10.0, 10.0};
        axf::ResourceType type;
        type.assign(axf::EResourceTypeBase::Color);
        auto r = boost::make_shared<Resource>(1, type, size, axf::ImageOrigin());
        Texture t(512, 512, 1, 3);
        // A row holds 1536 values, which is 6 * 251 + 30, so every row starts 30 steps further
        // into the pattern than the one above.
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = static_cast<float>(i % 251) / 251.0f;
        r->addImagePiece(t, {}, {});
        r->setColorSpec(ColorSpec::sRgbE());
        return r;
    }();
    return resource;
}

// One total over both resource benchmarks and all their iterations; main() prints it after the
// runs.
std::uint64_t samplingAllocations = 0;

void BM_ResourceSample(benchmark::State& state) {
    const Resource& r = *colourTexture();
    float out[3];
    const axf::ImageOrigin none;
    for (auto _ : state) {
        const std::uint64_t before = allocations.load();
        for (std::size_t i = 0; i < kSamples; ++i) {
            // 997 and 991 are primes, so a pair (u, v) returns only after 988027 samples and none
            // repeats within an iteration.
            const float u = static_cast<float>(i % 997) / 997.0f, v = static_cast<float>(i % 991) / 991.0f;
            r.sample(out, 3, u, v, none, 0, true, true, 0);
            benchmark::DoNotOptimize(out);
        }
        samplingAllocations += allocations.load() - before;
    }
}
BENCHMARK(BM_ResourceSample)->Unit(benchmark::kMillisecond);

void BM_SampleBilinearBaseline(benchmark::State& state) {
    const Texture& t = colourTexture()->pieces.front()->front();
    float out[3];
    for (auto _ : state) {
        for (std::size_t i = 0; i < kSamples; ++i) {
            const float u = static_cast<float>(i % 997) / 997.0f, v = static_cast<float>(i % 991) / 991.0f;
            // Turns u and v into pixel-centre coordinates: 0.5 becomes 255.5 and 0 becomes -0.5.
            // The 512 repeats the texture size in colourTexture() and must change with it.
            KORVELT::utils::sampleBilinear(t, 512.0f * u - 0.5f, 512.0f * v - 0.5f, out, true, true, 3, 0);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_SampleBilinearBaseline)->Unit(benchmark::kMillisecond);

// With the cached transform into XYZ.
void BM_ResourceSampleInColorSpec(benchmark::State& state) {
    const Resource& r = *colourTexture();
    float out[3];
    const axf::ImageOrigin none;
    const ColorSpecPtr& xyz = ColorSpec::xyzE();
    // Called once ahead of the loop, so that building the transform counts neither as sampling
    // time nor as an allocation.
    r.getColorTransform(xyz);
    for (auto _ : state) {
        const std::uint64_t before = allocations.load();
        for (std::size_t i = 0; i < kSamples; ++i) {
            const float u = static_cast<float>(i % 997) / 997.0f, v = static_cast<float>(i % 991) / 991.0f;
            r.sampleInColorSpec(out, 3, u, v, none, 0, true, xyz, true, 0);
            benchmark::DoNotOptimize(out);
        }
        samplingAllocations += allocations.load() - before;
    }
}
BENCHMARK(BM_ResourceSampleInColorSpec)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is a time ratio, so its inverse compares speeds: 1.25 times the baseline's time
    // prints as 0.80. An empty result skips the line.
    if (const auto r = reporter.ratio("BM_EncodeUint8", "BM_PowfBaseline"))
        std::printf("sRGB uint8 encoding speed / powf loop speed: %.2f (goal: at least 0.70)\n", 1.0 / *r);
    reporter.printRatio("BM_ResourceSample", "BM_SampleBilinearBaseline");
    reporter.printRatio("BM_ResourceSampleInColorSpec", "BM_SampleBilinearBaseline");
    std::printf("heap allocations while sampling: %llu\n", static_cast<unsigned long long>(samplingAllocations));
    return 0;
}
