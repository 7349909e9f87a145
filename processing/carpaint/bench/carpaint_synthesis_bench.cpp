// Flake texture synthesis speed, in one run: a 512 x 512 texture from 200 seeded 12-pixel patches
// by synthesizeFromPatches with seams (overlap 4) and the tiling cut (border 8), and by
// synthesizeByInterpolation over two patch sets whose channel models were fitted beforehand
// (overlap 4, three candidates per cell),
// each against synthesizeFromPatches with overlap 0 and border 0 (plain placement of the same
// patches). Prints megapixels per second and speed(ours) / speed(plain placement).
// Then a blended 64 x 64 flake cell as the flake texture creator makes it (overlap 4, border 4,
// one candidate), from the same two sets: with the pair's value models fitted once beforehand,
// against interpolatePatchSets, which fits them for the cell itself (as every blended cell did).
// Prints speed(models of the pair) / speed(models per cell).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "libs/image/image.h"
#include "processing/carpaint/flake_texture_creator.h"
#include "processing/carpaint/texture_synthesis.h"
#include "processing/utils/numeric_routines.h"

namespace {

using namespace KORVELT::fitting::carpaint::texsynth;

constexpr int kSize = 512;
constexpr int kPatch = 12;
constexpr int kPatches = 200;
constexpr int kChannels = 3;
// The creator's default of candidate patches per cell; 12-pixel patches give the automatic overlap 4.
constexpr int kCandidates = 3;

struct Fixture {
    std::vector<ov::Image<float>> images;
    std::vector<const ov::Image<float>*> patches;
    PatchSet sets[2];
    PatchSet* setPointers[2] = {&sets[0], &sets[1]};
    NormalDistribAdjustmentMethod method{4.0f};

    Fixture() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        images.reserve(kPatches);
        for (int p = 0; p < kPatches; ++p) {
            ov::Image<float> patch(ov::ImageDimensions(kPatch, kPatch, 1, kChannels));
            // Sparse bright flakes over a dark base, brighter in the second half (the second set).
            const float base = p < kPatches / 2 ? 0.1f : 0.2f;
            for (std::uint64_t i = 0; i < patch.getValueCount(); ++i)
                patch.data()[i] = base + (value(random) < 0.05f ? 0.8f : 0.05f * value(random));
            images.push_back(std::move(patch));
        }
        for (const auto& image : images) patches.push_back(&image);
        for (int s = 0; s < 2; ++s) {
            for (int p = s * kPatches / 2; p < (s + 1) * kPatches / 2; ++p) sets[s].patches.push_back(&images[p]);
            for (int c = 0; c < kChannels; ++c) {
                KORVELT::utils::Histogram1D histogram;
                histogram.setRange(100, 0.0f, 1.0f);
                for (const ov::Image<float>* patch : sets[s].patches)
                    histogram.add(patch->data() + c, kPatch * kPatch, kChannels);
                sets[s].channelModels.push_back(method.fitModel(histogram));
            }
        }
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void fromPatches(benchmark::State& state, int overlap, int border) {
    const Fixture& f = fixture();
    std::mt19937 rng(5);
    for (auto _ : state) {
        ov::Image<float> output(ov::ImageDimensions(kSize, kSize, 1, kChannels));
        synthesizeFromPatches(output, f.patches, overlap, border, rng);
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["MPixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

void PlainPlacement(benchmark::State& state) { fromPatches(state, 0, 0); }
void SeamsAndTiling(benchmark::State& state) { fromPatches(state, 4, 8); }

void Interpolation(benchmark::State& state) {
    Fixture& f = const_cast<Fixture&>(fixture());
    const float pdf[2] = {0.4f, 0.6f};
    std::mt19937 rng(5);
    for (auto _ : state) {
        ov::Image<float> output(ov::ImageDimensions(kSize, kSize, 1, kChannels));
        synthesizeByInterpolation(output, f.setPointers, pdf, 2, f.method, 4, kCandidates, rng, L"");
        benchmark::DoNotOptimize(output.data());
    }
    state.counters["MPixel/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kSize * kSize / 1e6, benchmark::Counter::kIsRate);
}

using Creator = KORVELT::fitting::carpaint::v2::CPA2FlakeTextureCreatorHistSimple;
constexpr int kCell = 64;

const Creator& cellCreator() {
    static const Creator creator = [] {
        Creator::Settings settings(7.5f);
        settings.overlap = 4;
        settings.border = 4;
        settings.candidateCount = 1;
        return Creator(settings);
    }();
    return creator;
}

void CellModelsPerCell(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        KORVELT::utils::Texture<float> output(kCell, kCell, 1, kChannels);
        std::mt19937 rng(5);
        cellCreator().interpolatePatchSets(output, f.sets[0].patches, 0.4f, f.sets[1].patches, rng, L"");
        benchmark::DoNotOptimize(output.data());
    }
}

void CellModelsOfThePair(benchmark::State& state) {
    const Fixture& f = fixture();
    const Creator::BlendModels models = cellCreator().fitBlendModels(f.sets[0].patches, f.sets[1].patches, kChannels, L"");
    for (auto _ : state) {
        KORVELT::utils::Texture<float> output(kCell, kCell, 1, kChannels);
        std::mt19937 rng(5);
        cellCreator().blendPatchSets(output, f.sets[0].patches, 0.4f, f.sets[1].patches, models, rng, L"");
        benchmark::DoNotOptimize(output.data());
    }
}

BENCHMARK(PlainPlacement)->Unit(benchmark::kMillisecond);
BENCHMARK(SeamsAndTiling)->Unit(benchmark::kMillisecond);
BENCHMARK(Interpolation)->Unit(benchmark::kMillisecond);
BENCHMARK(CellModelsPerCell)->Unit(benchmark::kMillisecond);
BENCHMARK(CellModelsOfThePair)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Every run allocates a few textures of megabytes. Left to its defaults, glibc maps each
    // afresh and the first-touch page faults (very costly on virtual machines) would be what the
    // ratio measures; with the heap kept, both sides reuse their memory.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    (void)fixture();
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("speed(ours) / speed(plain placement), goal at least 0.03:\n");
    reporter.printRatio("PlainPlacement", "SeamsAndTiling");
    reporter.printRatio("PlainPlacement", "Interpolation");
    std::printf("speed(models of the pair) / speed(models per cell), the blended cell's gain:\n");
    reporter.printRatio("CellModelsPerCell", "CellModelsOfThePair");
    return 0;
}
