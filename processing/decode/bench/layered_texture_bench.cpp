// Loading a transmissive layered material for desktop GLSL against the loads it is made of, in
// one run: loadFromItem of a coat over a 1024 x 1024 GGX SVBRDF with 1024 x 1024 alpha and
// height filters, with its two sub-decoders, against the SVBRDF texture decoder's load of the
// base and the filter resources' conversion alone. Prints both times and their ratio (goal: at
// most 1.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/bench/reuse_heap.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/decode/svbrdf_textures.h"
#include "processing/decode/svbsdf_textures.h"

namespace {

using namespace KORVELT;
using ItemPtr = std::shared_ptr<axf::resource::AxFRepresentationItem>;

// Side of the base's parameter images and of both filters, which gives 1024 * 1024 = 1048576
// texels for each.
constexpr std::uint64_t kSide = 1024;

// Used for building the images as well as for loading them, so the stored and the requested origin
// agree in both benchmarks.
axf::ImageOrigin topLeft() {
    axf::ImageOrigin o;
    o.assign(axf::EImageOriginBase::TOP_LEFT);
    return o;
}

// Turns a name into a typed key. A null name gives the default-constructed key, which the coat
// below uses for its transmission variant.
template <class Entry>
Entry key(const wchar_t* name) {
    return name != nullptr ? Entry(std::wstring(name)) : Entry();
}

// Makes a one-channel resource with random values between 0 and 1. The generator comes by
// reference, so a second call continues the sequence and yields a different image.
boost::shared_ptr<axf::resource::Resource> filterImage(const wchar_t* type, std::mt19937& rng) {
    const double size[2] = {50, 50};
    auto r = boost::make_shared<axf::resource::Resource>(1, axf::ResourceType(std::wstring(type)), size, topLeft());
    // There is one level, so front() below reaches all of the data.
    auto levels = boost::make_shared<axf::resource::Levels>(1, axf::resource::Texture(kSide, kSide, 1, 1));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::uint64_t i = 0; i < levels->front().getValueCount(); ++i) levels->front().data()[i] = u(rng);
    r->addPiece(levels, {}, {});
    return r;
}

// Owns the inputs of both benchmarks. The layered item is assembled from the very base and filter
// objects that the baseline loads by themselves, so both sides work on the same data. This also
// fixes the order in the constructor: base, filters, then the layered item.
struct Fixture {
    ItemPtr base;
    ItemPtr layered;
    boost::shared_ptr<axf::resource::Resource> alpha, height;

    Fixture() {
        brdf::svbrdf record;
        brdf::BrdfModelInfo info;
        info.model = brdf::BrdfModelEntry(std::wstring(L"GGX"));
        info.hasFresnel = true;
        info.fresnelVariant = brdf::FresnelVariantEntry(std::wstring(L"Schlick1994"));
        record.setModel(info, 0);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // Pairs each parameter with its channel count. The sum is 3 + 3 + 3 + 1 + 1 = 11 channels,
        // or about 11.5 million floats at this size.
        const std::pair<std::int32_t, std::uint64_t> parameters[] = {
            {axf::DiffuseNormal, 3}, {axf::DiffuseColor, 3}, {axf::SpecularColor, 3}, {axf::SpecularLobes, 1},
            {axf::Fresnel, 1}};
        for (const auto& [type, channels] : parameters) {
            ov::Image<float> image(ov::ImageDimensions(kSide, kSide, 1, channels));
            // Channels are interleaved, so i % 3 picks the component of a normal: i = 5 is the z
            // of the second texel and gets 1, while x and y stay below 0.1. The normals thus point
            // nearly straight up and are not normalised here. The other parameters lie between
            // 0.05 and 0.55.
            for (std::uint64_t i = 0; i < image.getValueCount(); ++i)
                image.data()[i] = type == axf::DiffuseNormal ? (i % 3 == 2 ? 1.0f : 0.1f * u(rng)) : 0.05f + 0.5f * u(rng);
            record.setParameterImage(type, image, topLeft(), false);
        }
        // Set before the item is built, with the same colour space that the loads ask for.
        record.setTargetColorSpec(axf::resource::ColorSpec::sRgbE(), false);
        base = ItemPtr(record.buildRepresentationItem(false));

        alpha = filterImage(L"Alpha", rng);
        height = filterImage(L"Height", rng);
        brdf::LayeredRepresentation layers;
        // The base has its own member and is not part of the list of layers, which holds the coat
        // alone.
        layers.baseLayer = base;
        auto coat = std::make_shared<brdf::CoatingLayer>();
        const brdf::CoatingLayer::Specification spec{
            key<brdf::TransmissionModelEntry>(L"RefractiveDirac"), key<brdf::TransmissionVariantEntry>(nullptr),
            key<brdf::BrdfModelEntry>(L"GGX"), key<brdf::BrdfVariantEntry>(L"Ross2005"),
            key<brdf::FresnelVariantEntry>(L"SimpleFresnel")};
        // Of the resources for the coat, the uniform index of 1.5 is given and the other pointers
        // are null.
        coat->setup(spec, nullptr, axf::resource::makeUniformResource(1.5f, axf::ResourceType(std::wstring(L"IOR"))),
                    nullptr, nullptr, nullptr, nullptr, axf::resource::ColorSpec::sRgbE());
        layers.layers = {coat};
        // The filters are handed over as pointers, so the layered item is described by the same
        // two resources that the baseline converts.
        layers.transparency = alpha;
        layers.displacement = height;
        layered = ItemPtr(layers.createRepresentationItem());

        // One load ahead of the timing checks that the material has the expected form: two
        // textures and a second sub-decoder. Without this test, a load that fails early would show
        // up as a very good time. The sub-decoder is tested last, after the load has succeeded.
        decode::TransmissiveLayeredTextures probe;
        if (!probe.loadFromItem(layered, axf::resource::ColorSpec::sRgbE(), topLeft(), 1, nullptr) ||
            probe.getTextureCount() != 2 || !probe.getSubDecoder(1, nullptr)) {
            std::fprintf(stderr, "the layered material does not load\n");
            std::abort();
        }
    }
};

// Built at the first call, which both benchmarks make before their timed loops.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Each pass starts with a new decoder, so nothing carries over from the previous one. Destroying
// the decoder and the sub-decoders counts as well, since it happens inside the loop.
void BM_LayeredLoad(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        decode::TransmissiveLayeredTextures decoder;
        const bool loaded = decoder.loadFromItem(f.layered, axf::resource::ColorSpec::sRgbE(), topLeft(), 1, nullptr);
        // The sub-decoders are requested inside the timed loop, so whatever work these calls do is
        // counted. Index 1 is the one the fixture checks for.
        auto coat = decoder.getSubDecoder(0, nullptr);
        auto base = decoder.getSubDecoder(1, nullptr);
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(base.get());
    }
}

// The lower bound for the layered load: the base through its own texture decoder, then the two
// filters converted one by one.
void BM_BaseAndFiltersAlone(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        decode::SvbrdfTextures decoder;
        const bool loaded = decoder.loadFromItem(f.base, axf::resource::ColorSpec::sRgbE(), topLeft(), 1, nullptr);
        // Iterates over the addresses of the two shared pointers, so no reference count changes.
        // The image is declared inside the loop, which makes its allocation part of each
        // conversion.
        for (const auto* filter : {&f.alpha, &f.height}) {
            utils::Texture<float> image;
            const auto* filled =
                (*filter)->toImage(&image, topLeft(), 0, true, nullptr, nullptr, axf::resource::ColorSpec::sRgbE(), true);
            benchmark::DoNotOptimize(filled);
        }
        benchmark::DoNotOptimize(loaded);
    }
}

}  // namespace

// Registers the two loads and prints the ratio of their times. The exit code is 0 whatever the
// ratio; a material that does not load aborts in the fixture.
int main(int argc, char** argv) {
    // Comes before the benchmarks run and so before the fixture exists, as that is built by the
    // first benchmark. The option is therefore handled ahead of the large image allocations.
    ov::bench::takeReuseHeapOption(argc, argv);
    benchmark::RegisterBenchmark("LayeredLoad", BM_LayeredLoad)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BaseAndFiltersAlone", BM_BaseAndFiltersAlone)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime(layered load with sub-decoders) / time(base and filters alone) (goal: at most 1.2)\n");
    // The layered load is the numerator, and both strings must match the registered names.
    reporter.printRatio("LayeredLoad", "BaseAndFiltersAlone");
    return 0;
}
