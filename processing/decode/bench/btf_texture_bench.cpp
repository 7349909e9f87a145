// Baking a full-matrix-factorised BTF for desktop GLSL against the conversion it cannot avoid,
// in one run: a 36-component DFMF of 256 x 256 texels and 151 view and light directions loaded
// on platform 1 (its grids already cached in the file, as after the first load), and a plain
// loop that converts the same factor matrices to half floats in the same tile layout (spatial
// groups of four per slice, angular groups of four per light and view) into preallocated images.
// The decoder's loadFromItem is the base's, which loads nothing, so the two ways in are timed:
// loadFromNode, which also inflates the stored matrices, and loadFromCPUDecoder, which takes
// them from a loaded DfmfCPU. Prints the times and the ratios (goal: at most 2). Run with
// --reuse-heap where page faults are dear.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <Imath/half.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/bench/ratio_reporter.h"
#include "libs/base/bench/reuse_heap.h"
#include "libs/base/string_conversion.h"
#include "processing/decode/btf_cpu.h"
#include "processing/decode/btf_textures.h"

namespace {

using namespace KORVELT;

constexpr std::uint64_t kSide = 256;
constexpr std::uint64_t kDirections = 151;
constexpr std::uint64_t kComponents = 36;

axf::ImageOrigin topLeft() {
    axf::ImageOrigin o;
    o.assign(axf::EImageOriginBase::TOP_LEFT);
    return o;
}

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<axf::AxFFile> file;
    axf::AxFDfmfNode* node = nullptr;
    // The channels' matrices as written, and the baseline's images.
    std::vector<std::vector<float>> angular, spatial;
    std::vector<utils::Texture<Imath::half>> spatialHalves, angularHalves;
    decode::DfmfCPU cpu;

    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ov-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        folder = pattern;
        file = std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "dfmf.axf").string()), false, false, false);
        auto* material = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        node = material->getRepresentationsNode(true)->appendChild<axf::AxFDfmfNode>();
        auto* resources = material->getMaterialResourcesNode(true);

        std::mt19937 rng(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<axf::AxFChunkedDataNode::ViewEntry> views;
        std::vector<axf::AxFChunkedDataNode::LightEntry> lights;
        for (std::uint64_t i = 0; i < kDirections; ++i) {
            views.push_back({static_cast<int>(i + 1), 0, 1.4f * std::sqrt(unit(rng)), 6.2831853f * unit(rng)});
            lights.push_back({static_cast<int>(i + 1), 0, 0, 0, 1.4f * std::sqrt(unit(rng)), 6.2831853f * unit(rng)});
        }
        node->setViews(views);
        node->setLights(lights);
        const std::float_t identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const std::uint64_t nine = 9, one = 1;
        node->writeDataset("DecorrelatingTransform", identity, axf::nativeTypeId(axf::NativeType::float32), 4, 1, &nine,
                           nullptr);
        std::vector<std::string> locations;
        std::vector<axf::ChannelChunkPair> pairs;
        for (int c = 0; c < 3; ++c) {
            const std::uint64_t k = c == 0 ? kComponents : 4;
            const std::string name = "c" + std::to_string(c);
            auto* data = resources->createChild<axf::AxFPcaCompressedDataNode>(name, true);
            std::vector<float> u(kDirections * kDirections * k), s(kSide * kSide * k);
            for (float& x : u) x = unit(rng);
            for (float& x : s) x = unit(rng) - 0.5f;
            data->writeFloatArray("MatrixU", u.data(), {kDirections * kDirections, k});
            data->writeFloatArray("MatrixSxV", s.data(), {kSide * kSide, k});
            for (const char* size : {"WidthPixel", "HeightPixel"}) {
                const std::int32_t value = kSide;
                data->writeDataset(size, &value, axf::nativeTypeId(axf::NativeType::int32), 4, 1, &one, nullptr);
            }
            locations.push_back(name);
            pairs.push_back({c, 0});
            spatialHalves.emplace_back(kSide, kSide, k / 4, 4);
            angularHalves.emplace_back(kDirections, kDirections, k / 4, 4);
            angular.push_back(std::move(u));
            spatial.push_back(std::move(s));
        }
        axf::getChunkedDataNode(node, true)->writeChannelChunkPairs(locations, pairs);

        // The first load builds the grids and caches them in the file.
        if (!cpu.loadFromNode(node, axf::resource::ColorSpec::xyzE(), topLeft(), nullptr)) std::abort();
        decode::DfmfTextures probe;
        if (!probe.loadFromNode(node, axf::resource::ColorSpec::xyzE(), topLeft(), decode::ID_KORVELT_GLSL, nullptr) ||
            probe.getTextureCount() != 6) {
            std::fprintf(stderr, "the DFMF does not load\n");
            std::abort();
        }
    }
    ~Fixture() {
        file.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_LoadFromNode(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        decode::DfmfTextures decoder;
        const bool loaded = decoder.loadFromNode(f.node, axf::resource::ColorSpec::xyzE(), topLeft(),
                                                 decode::ID_KORVELT_GLSL, nullptr);
        benchmark::DoNotOptimize(loaded);
    }
}

void BM_LoadFromCPUDecoder(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        decode::DfmfTextures decoder;
        const bool loaded = decoder.loadFromCPUDecoder(f.node, f.cpu, decode::ID_KORVELT_GLSL, nullptr);
        benchmark::DoNotOptimize(loaded);
    }
}

// Group g of row r goes to slice g, four values per texel.
void toHalfTiles(const std::vector<float>& matrix, std::uint64_t k, utils::Texture<Imath::half>& out) {
    const std::uint64_t rows = out.getWidth() * out.getHeight(), groups = k / 4;
    Imath::half* target = out.data();
    for (std::uint64_t g = 0; g < groups; ++g)
        for (std::uint64_t r = 0; r < rows; ++r) {
            const float* in = matrix.data() + r * k + 4 * g;
            Imath::half* texel = target + (g * rows + r) * 4;
            for (int j = 0; j < 4; ++j) texel[j] = Imath::half(in[j]);
        }
}

void BM_HalfConversionLoop(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint64_t k = c == 0 ? kComponents : 4;
            toHalfTiles(f.spatial[c], k, f.spatialHalves[c]);
            toHalfTiles(f.angular[c], k, f.angularHalves[c]);
        }
        benchmark::DoNotOptimize(f.spatialHalves.front().data());
    }
}

}  // namespace

int main(int argc, char** argv) {
    ov::bench::takeReuseHeapOption(argc, argv);
    benchmark::RegisterBenchmark("LoadFromNode", BM_LoadFromNode)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("LoadFromCPUDecoder", BM_LoadFromCPUDecoder)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HalfConversionLoop", BM_HalfConversionLoop)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ntime(load) / time(half conversion loop) (goal: at most 2)\n");
    reporter.printRatio("LoadFromNode", "HalfConversionLoop");
    reporter.printRatio("LoadFromCPUDecoder", "HalfConversionLoop");
    return 0;
}
