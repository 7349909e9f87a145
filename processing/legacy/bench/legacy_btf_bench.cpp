// renderImage of the factorised legacy BTF decoders on synthetic 256 x 256 files, against a
// plain loop over float copies of the same factor rows with the same nine (view, light) pairs,
// weights and colour conversion. The ratio plain / decoder is the decoder's share of the plain
// loop's speed (goal: at least 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/legacy/bench/btf_bench_support.h"
#include "processing/legacy/btf_directions.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/tests/btf_test_writer.h"

namespace {

using namespace KORVELT::legacy::btfdecode;
namespace test = KORVELT::legacy::btfdecode::test;

// Sets the texture's width and height as well as the image's, so every texel is drawn exactly once
// and one frame is 65536 texels.
constexpr std::uint32_t kSize = 256;
// Polar angle, then azimuth, in radians, the order grid() writes them. Both directions fall
// between rings of the synthetic grids: with grid(9) the rings are about 0.144 apart, so 0.45 lies
// between 0.389 and 0.533, and 0.6 between 0.533 and 0.678.
const Vector2f kView{0.45f, 1.3f};
const Vector2f kLight{0.6f, 4.1f};

using bench::grid;
using bench::loaded;

// Widening a half to float is exact, so the copies hold the same factors as the decoder's blocks.
// The copy is made during setup, which keeps the conversion out of the timed plain loop.
std::vector<float> toFloat(const std::vector<Imath::half>& values) {
    return std::vector<float>(values.begin(), values.end());
}

// Three grid entries with their weights for the view and three for the light. Combining each view
// with each light gives the nine pairs, and they hold for the whole image because both directions
// are fixed.
struct Pairs {
    std::array<std::uint64_t, 3> view{}, light{};
    std::array<float, 3> viewWeight{}, lightWeight{};
};

// Uses the decoders' own direction lookup, so both sides blend the same entries. The indices are
// widened to 64 bits here because they are later multiplied by direction counts and row strides.
Pairs pairsOf(const FactorizedBtf& btf) {
    const auto& v = lookupDirection(btf.viewGrid, kView[0], kView[1], 2);
    const auto& l = lookupDirection(btf.lightGrid, kLight[0], kLight[1], 2);
    Pairs p;
    for (int k = 0; k < 3; ++k) {
        p.view[k] = static_cast<std::uint64_t>(v.indices[k]);
        p.light[k] = static_cast<std::uint64_t>(l.indices[k]);
        p.viewWeight[k] = v.weights[k];
        p.lightWeight[k] = l.weights[k];
    }
    return p;
}

// One accumulator, added in index order. Only the first n elements are read, so a row may be wider
// than the number of components used; n = 0 gives 0.
inline float dot(const float* a, const float* b, std::uint64_t n) {
    float sum = 0.0f;
    for (std::uint64_t k = 0; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

// Turns luminance and two colour differences into RGB. With clamp, negative channels become 0 but
// large ones are kept: y = 0.2, u = 0, v = -0.5 gives about (-0.37, 0.49, 0.2), stored as (0,
// 0.49, 0.2). The flag has to agree with the decoder being compared, or the final image check
// differs on dark texels.
inline void store(float* out, float y, float u, float v, bool clamp) {
    float rgb[3] = {y + 1.13983f * v, y - 0.39465f * u - 0.5806f * v, y + 2.03211f * u};
    for (int c = 0; c < 3; ++c) out[c] = clamp && rgb[c] < 0.0f ? 0.0f : rgb[c];
}

// The image rows of renderImage: texture row (H - i) mod H.
inline std::uint64_t texelOf(std::uint32_t i, std::uint32_t j) { return static_cast<std::uint64_t>((kSize - i) % kSize) * kSize + j; }

// The image of the plain loops: `bands` (texel, view entry, light entry, out) writes one pair's
// three band sums, which are weighted, summed and converted as the decoders do.
template <class Bands>
void plainImage(const Pairs& pairs, bool clamp, std::vector<float>& image, const Bands& bands) {
    // The image is written in place and never resized, so the caller must supply kSize * kSize * 3
    // floats.
    for (std::uint32_t i = 0; i < kSize; ++i)
        for (std::uint32_t j = 0; j < kSize; ++j) {
            // Row 0 reads texture row 0 and row 1 reads row 255, so for i = 1, j = 5 the texel is
            // 255 * 256 + 5 = 65285.
            const std::uint64_t texel = texelOf(i, j);
            float sum[3] = {0, 0, 0};
            for (int a = 0; a < 3; ++a) {
                float viewSum[3] = {0, 0, 0};
                // The three lights are blended within one view entry first, and the view weight is
                // applied to that sum afterwards.
                for (int b = 0; b < 3; ++b) {
                    float c[3];
                    bands(texel, a, b, c);
                    for (int k = 0; k < 3; ++k) viewSum[k] += pairs.lightWeight[b] * c[k];
                }
                for (int k = 0; k < 3; ++k) sum[k] += pairs.viewWeight[a] * viewSum[k];
            }
            // Colour conversion comes last, on the blended sums. Clamping each pair instead would
            // give another result as soon as one pair had a negative channel.
            store(&image[3 * (static_cast<std::size_t>(i) * kSize + j)], sum[0], sum[1], sum[2], clamp);
        }
}

// One file format with its decoder and the matching plain loop. A plain closure may point into the
// decoder's payload, so the decoder must live as long as it; being declared first, it is destroyed
// last.
struct Kind {
    std::string name;
    std::unique_ptr<DecodeWrapper> decoder;
    std::function<void(std::vector<float>&)> plain;
};

// Built on the first call and left unchanged afterwards. The benchmarks keep pointers to the
// elements, which adding or removing one later could invalidate.
std::vector<Kind>& kinds() {
    static std::vector<Kind> all = [] {
        std::vector<Kind> out;
        {
            test::FileShape shape;
            shape.width = shape.height = kSize;
            // 81 view and 81 light directions, hence 6561 angular samples.
            shape.views = shape.lights = grid(9);
            shape.bandComponents = {36, 4, 4};
            shape.maxComponents = 36;
            auto d = loaded<dfmf>(test::dfmfFile(shape));
            // The reference stays valid when d is moved into the Kind below, since only the
            // pointer moves and the decoder stays where it is on the heap.
            const dfmf& p = d->payload;
            // Entries 0 to 2 hold the angular factors of the three bands, 3 to 5 the texel
            // factors. The shared pointer lets copies of the closure use one set of tables, as
            // std::function needs a copyable target.
            auto data = std::make_shared<std::array<std::vector<float>, 6>>();
            const HalfBlock* blocks[3] = {&p.yBlock, &p.uBlock, &p.vBlock};
            for (int b = 0; b < 3; ++b) {
                (*data)[b] = toFloat(blocks[b]->a);
                (*data)[3 + b] = toFloat(blocks[b]->b);
            }
            const Pairs pairs = pairsOf(p);
            const std::uint64_t lights = p.prologue.lightDirections.size();
            const std::array<std::uint64_t, 3> n{p.componentCounts[0], p.componentCounts[1], p.componentCounts[2]};
            // Rows start at multiples of the block's own component count, while n says how many
            // components enter the sum. The two are kept apart because a row can be wider than
            // what is used.
            const std::array<std::uint64_t, 3> stride{blocks[0]->components, blocks[1]->components, blocks[2]->components};
            auto plain = [data, pairs, lights, n, stride](std::vector<float>& image) {
                plainImage(pairs, true, image, [&](std::uint64_t texel, int a, int b, float* c) {
                    // Angular rows run through all lights of one view before the next view: view
                    // 10 with light 4 is row 10 * 81 + 4 = 814.
                    const std::uint64_t s = pairs.view[a] * lights + pairs.light[b];
                    for (int k = 0; k < 3; ++k)
                        c[k] = dot((*data)[k].data() + s * stride[k], (*data)[3 + k].data() + texel * stride[k], n[k]);
                });
            };
            out.push_back({"DFMF", std::move(d), plain});
        }
        {
            test::FileShape shape;
            shape.width = shape.height = kSize;
            // 25 views and 25 lights. This format has a separate pair of factor blocks for each
            // view, so the direction count also sets the number of blocks.
            shape.views = shape.lights = grid(5);
            shape.bandComponents = {4, 3, 3};
            shape.maxComponents = 4;
            auto d = loaded<pvf>(test::dpvfFile(shape));
            const pvf& p = d->payload;
            // The blocks of all bands are laid end to end, band after band and by view within a
            // band, which the index computation in the closure relies on.
            auto data = std::make_shared<std::vector<std::array<std::vector<float>, 2>>>();
            for (int b = 0; b < 3; ++b)
                for (const HalfBlock& block : p.bands[b]) data->push_back({toFloat(block.a), toFloat(block.b)});
            const Pairs pairs = pairsOf(p);
            const std::uint64_t views = p.prologue.viewDirections.size();
            const std::array<std::uint64_t, 3> n{p.componentCounts[0], p.componentCounts[1], p.componentCounts[2]};
            // The stride is read from the first block of each band and applied to all its views,
            // so the blocks of one band must share one row width.
            const std::array<std::uint64_t, 3> stride{p.bands[0][0].components, p.bands[1][0].components,
                                                      p.bands[2][0].components};
            auto plain = [data, pairs, views, n, stride](std::vector<float>& image) {
                plainImage(pairs, true, image, [&](std::uint64_t texel, int a, int b, float* c) {
                    for (int k = 0; k < 3; ++k) {
                        // With 25 views, band 2 and view 7 select block 2 * 25 + 7 = 57. Here the
                        // first factor is indexed by texel and the second by light, the reverse of
                        // DFMF.
                        const auto& block = (*data)[static_cast<std::size_t>(k) * views + pairs.view[a]];
                        c[k] = dot(block[0].data() + texel * stride[k], block[1].data() + pairs.light[b] * stride[k], n[k]);
                    }
                });
            };
            out.push_back({"DPVF", std::move(d), plain});
        }
        {
            test::FileShape shape;
            shape.width = shape.height = kSize;
            shape.views = shape.lights = grid(9);
            shape.components = shape.maxComponents = 8;
            auto d = loaded<bwf>(test::bwfFile(shape));
            const bwf& p = d->payload;
            auto data = std::make_shared<std::vector<std::array<std::vector<float>, 2>>>();
            for (int b = 0; b < 3; ++b)
                for (const HalfBlock& block : p.bands[b]) data->push_back({toFloat(block.a), toFloat(block.b)});
            const Pairs pairs = pairsOf(p);
            const std::uint64_t lights = p.prologue.lightDirections.size();
            // One count serves all three bands, both as the length of the sum and as the row
            // stride.
            const std::uint64_t k = p.componentCounts[0];
            // The closure reads the cluster and row tables straight from the payload, so unlike
            // the other two it depends on the decoder staying alive.
            const bwf* w = &p;
            auto plain = [data, pairs, lights, k, w](std::vector<float>& image) {
                const std::size_t blocksPerBand = w->bands[0].size();
                // No clamping for this format: negative channels stay in the image.
                plainImage(pairs, false, image, [&](std::uint64_t texel, int a, int b, float* c) {
                    // The texel and the angular sample each name a cluster and a row within it.
                    // The two clusters together pick the block, the two rows pick the factor rows
                    // inside it.
                    const std::uint64_t s = w->texelCluster[texel], r = w->texelRow[texel];
                    const std::uint64_t sample = pairs.view[a] * lights + pairs.light[b];
                    const std::size_t index = s * w->angularClusterCount + w->angularCluster[sample];
                    const std::uint64_t q = w->angularRow[sample];
                    for (int band = 0; band < 3; ++band) {
                        const auto& block = (*data)[static_cast<std::size_t>(band) * blocksPerBand + index];
                        c[band] = dot(block[0].data() + q * k, block[1].data() + r * k, k);
                    }
                });
            };
            out.push_back({"BWF", std::move(d), plain});
        }
        return out;
    }();
    return all;
}

void BM_Render(benchmark::State& state, const Kind* kind) {
    KORVELT::utils::Texture<float> image;
    for (auto _ : state) {
        // The image lives outside the loop, so constructing the texture object is not timed.
        kind->decoder->renderImage(kView, kLight, image);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["texels/s"] = benchmark::Counter(static_cast<double>(kSize) * kSize * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_Plain(benchmark::State& state, const Kind* kind) {
    // Allocated once at full size, because the plain loop writes through it without resizing.
    std::vector<float> image(static_cast<std::size_t>(kSize) * kSize * 3);
    for (auto _ : state) {
        kind->plain(image);
        benchmark::DoNotOptimize(image.data());
    }
    state.counters["texels/s"] = benchmark::Counter(static_cast<double>(kSize) * kSize * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    // The names registered here must match those given to printRatio below.
    for (const Kind& kind : kinds()) {
        benchmark::RegisterBenchmark(("Render/" + kind.name).c_str(), BM_Render, &kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Plain/" + kind.name).c_str(), BM_Plain, &kind)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Kind& kind : kinds()) reporter.printRatio("Plain/" + kind.name, "Render/" + kind.name);
    // The two loops must compute the same image.
    for (const Kind& kind : kinds()) {
        KORVELT::utils::Texture<float> image;
        kind.decoder->renderImage(kView, kLight, image);
        // Sized from the decoder's image, which must hold the 196608 values (256 * 256 * 3) that
        // the plain loop writes.
        std::vector<float> plain(image.getValueCount());
        kind.plain(plain);
        double worst = 0.0;
        for (std::size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, static_cast<double>(std::abs(plain[i] - image.data()[i])));
        // A difference above the limit is only printed; the exit status stays 0.
        std::printf("%s largest difference: %.3g%s\n", kind.name.c_str(), worst, worst <= 1e-4 ? "" : "  EXCEEDS 1e-4");
    }
    benchmark::Shutdown();
    return 0;
}
