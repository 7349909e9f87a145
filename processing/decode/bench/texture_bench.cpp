// Baking an SVBRDF for desktop GLSL against the conversion it cannot avoid, in one run:
// loadFromItem of a GGX SvbrdfTextures at 1024 x 1024 texels on platform 1, and a plain loop
// that converts the same parameter images to half floats into preallocated images. Prints both
// times and their ratio (goal: at most 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/bench/reuse_heap.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/svbrdf_textures.h"

namespace {

using namespace KORVELT;

// Side of each parameter image. The half-float outputs are allocated at this size too.
constexpr std::uint64_t kSide = 1024;

axf::ImageOrigin topLeft() {
    axf::ImageOrigin o;
    o.assign(axf::EImageOriginBase::TOP_LEFT);
    return o;
}

// Keeps the same parameter images twice: in the item that the decoder loads and as plain images
// for the baseline. images[k] and halves[k] belong together and have the same size, which the
// conversion loop relies on.
struct Fixture {
    brdf::svbrdf record;
    std::shared_ptr<axf::resource::AxFRepresentationItem> item;
    // The record's parameter images as the baseline converts them, and its outputs.
    std::vector<ov::Image<float>> images;
    // Allocated once here, so the baseline's time contains no allocation of its outputs.
    std::vector<ov::Image<Imath::half>> halves;

    Fixture() {
        brdf::BrdfModelInfo info;
        info.model = brdf::BrdfModelEntry(std::wstring(L"GGX"));
        info.hasFresnel = true;
        info.fresnelVariant = brdf::FresnelVariantEntry(std::wstring(L"Schlick1994"));
        record.setModel(info, 0);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // Five images with 3 + 3 + 3 + 1 + 1 = 11 channels, which makes 11534336 values to convert
        // in each pass of the baseline.
        const std::pair<std::int32_t, std::uint64_t> parameters[] = {
            {axf::DiffuseNormal, 3}, {axf::DiffuseColor, 3}, {axf::SpecularColor, 3}, {axf::SpecularLobes, 1},
            {axf::Fresnel, 1}};
        for (const auto& [type, channels] : parameters) {
            ov::Image<float> image(ov::ImageDimensions(kSide, kSide, 1, channels));
            // For the interleaved normals, every third value is z and set to 1, with x and y below
            // 0.1: values 0, 1 and 2 are the first texel, and value 2 gets the 1. The other
            // parameters lie between 0.05 and 0.55, so none of them is zero.
            for (std::uint64_t i = 0; i < image.getValueCount(); ++i)
                image.data()[i] = type == axf::DiffuseNormal ? (i % 3 == 2 ? 1.0f : 0.1f * u(rng)) : 0.05f + 0.5f * u(rng);
            // The record must get the image before the move below, which leaves the local one
            // without its contents.
            record.setParameterImage(type, image, topLeft(), false);
            halves.emplace_back(ov::ImageDimensions(kSide, kSide, 1, channels));
            images.push_back(std::move(image));
        }
        record.setTargetColorSpec(axf::resource::ColorSpec::sRgbE(), false);
        item = std::shared_ptr<axf::resource::AxFRepresentationItem>(record.buildRepresentationItem(false));
        decode::SvbrdfTextures probe;
        // Checks one load before anything is timed. The item is tested first, so a null one does
        // not reach the decoder. A load that succeeds without textures is refused as well, since
        // its time would say nothing about the baking.
        if (!item || !probe.loadFromItem(item, axf::resource::ColorSpec::sRgbE(), topLeft(), 1, nullptr) ||
            probe.getTextureCount() == 0) {
            std::fprintf(stderr, "the SVBRDF does not load\n");
            std::abort();
        }
    }
};

// The first benchmark to run builds the fixture, before it enters its timed loop.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A new decoder in each pass makes every load start from nothing; its destruction is timed too.
void BM_LoadFromItem(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        decode::SvbrdfTextures decoder;
        const bool loaded = decoder.loadFromItem(f.item, axf::resource::ColorSpec::sRgbE(), topLeft(), 1, nullptr);
        benchmark::DoNotOptimize(loaded);
    }
}

// The least work that the baking has to do: each value is read once, rounded to a half float and
// stored. No colour conversion, packing or change of layout takes place.
void BM_HalfConversionLoop(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (std::size_t k = 0; k < f.images.size(); ++k) {
            const float* in = f.images[k].data();
            Imath::half* out = f.halves[k].data();
            // Counts values and not texels, so one flat loop covers all channels of an image.
            const std::uint64_t count = f.images[k].getValueCount();
            for (std::uint64_t i = 0; i < count; ++i) out[i] = Imath::half(in[i]);
        }
        benchmark::DoNotOptimize(f.halves.front().data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Handled before the first benchmark builds the fixture, and so ahead of the image allocations
    // and the timed loads.
    ov::bench::takeReuseHeapOption(argc, argv);
    benchmark::RegisterBenchmark("LoadFromItem", BM_LoadFromItem)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HalfConversionLoop", BM_HalfConversionLoop)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime(loadFromItem) / time(half conversion loop) (goal: at most 2)\n");
    // Load time over loop time; the strings repeat the registered names and have to change with
    // them.
    reporter.printRatio("LoadFromItem", "HalfConversionLoop");
    return 0;
}
