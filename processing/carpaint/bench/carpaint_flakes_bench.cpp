// First-generation flake evaluation speed, in one run: CarPaintBTF::evalFlakes at 10^6 seeded
// (view, light, position) samples of a synthetic 64-patch BTF, against a plain loop in this
// file that sums the same texels, taken from a float copy of the patches, with the same
// weights (found once per sample before timing). Prints evaluations/s and
// speed(ours) / speed(plain loop); the two sums are printed so that a difference shows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/carpaint/legacy_carpaint_btf.h"

namespace {

using KORVELT::carpaint::CarPaintBTF;
using KORVELT::carpaint::HalfTexture;
using KORVELT::utils::Direction3f;
using KORVELT::utils::HemisphereLerpLUT;

constexpr int kSamples = 1000000;
constexpr std::uint32_t kPatches = 64;
// Side in texels. The mirroring and the offsets in addTerm rely on patches being square with this
// side.
constexpr std::uint64_t kPatchSide = 8;
constexpr std::uint64_t kChannels = 3;
constexpr int kMaxTerms = 6;  // two views, three lights each

struct Sample {
    Direction3f view, light;
    float uv[2];
};

// One sample's texels as offsets into the float copy, with their weights.
struct Terms {
    // Offsets count floats, not texels, and point at a texel's first channel. Entries from count
    // onwards are unset.
    std::uint32_t offsets[kMaxTerms];
    float weights[kMaxTerms];
    int count = 0;
};

// A Gaussian shifted and scaled to be 1 at x = 0 and 0 at x = 1: 0.60653067 is exp(-0.5) and
// 0.39346933 is one minus that.
float falloff(float x) { return (std::exp(-x * x / 2.0f) - 0.60653067f) / 0.39346933f; }
float viewWeight(float x) {
    const float k = falloff(x);
    return 1.0f - k * k * k * k;
}

CarPaintBTF makeBtf() {
    CarPaintBTF btf;
    const std::uint64_t patch[2] = {kPatchSide, kPatchSide}, image[2] = {64, 64};
    btf.initialize(kChannels, patch, image, 10.0f, false);
    // The views lie in the xz plane with rising polar angles. findTerms relies on both: it turns
    // the light into that plane's frame and searches the angles in ascending order.
    for (const float theta : {0.0f, 0.35f, 0.7f, 1.05f}) btf.views.push_back({std::sin(theta), 0.0f, std::cos(theta)});
    btf.lights2D.push_back({0.5f, 0.5f});
    // One centre light and three rings of eight make 25. The largest radius, 0.42, stays inside
    // the disc of radius 0.5 that stands for the hemisphere.
    for (int ring = 1; ring <= 3; ++ring)
        for (int k = 0; k < 8; ++k) {
            const float r = 0.14f * static_cast<float>(ring), phi = 0.7853982f * static_cast<float>(k) + 0.3f * ring;
            btf.lights2D.push_back({0.5f + r * std::cos(phi), 0.5f + r * std::sin(phi)});
        }
    // The directions are derived from the 2D points, so all lights must have been added by now.
    KORVELT::utils::pointsToDirections(btf.lights2D, 1, btf.lights);
    // The fixed seed makes the patches and their indices the same in each run.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    std::vector<HalfTexture> patches;
    for (std::uint32_t p = 0; p < kPatches; ++p) {
        HalfTexture t(kPatchSide, kPatchSide, 1, kChannels);
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = Imath::half(value(random));
        patches.push_back(t);
    }
    // 64 indices for each pair of view and light: 4 * 25 * 64 = 6400.
    std::vector<std::uint32_t> indices(btf.views.size() * btf.lights.size() * 64);
    // The remainder keeps each index within the 64 patches.
    for (auto& index : indices) index = static_cast<std::uint32_t>(random() % kPatches);
    btf.setPatches(patches, indices);
    btf.lightLut.resolution = 256;
    // Decoding is prepared last, once views, lights, patches and the grid resolution are set.
    // findTerms reads the view angles, the synthesis table and the light grid from the finished
    // object.
    btf.prepareDecoding(false, nullptr);
    return btf;
}

// The texel a synthesis lookup names, as evalFlakes fetches it: mirrored once more by cell.
void addTerm(const CarPaintBTF::SynthEntry& entry, const CarPaintBTF::SynthLookup& lookup,
             float weight, Terms& terms) {
    // Only the first cell of the lookup is used, in line with the single-cell evaluation being
    // reproduced.
    const std::uint64_t cell = lookup.cells[0];
    // A cell outside the entry adds no term and leaves the count as it is.
    if (cell >= entry.cells.size()) return;
    std::uint64_t tx = lookup.texels[0][0], ty = lookup.texels[0][1];
    // The cell number modulo 4 picks the mirroring: 1 flips x, 2 flips y, 3 flips both and 0
    // neither. In cell 3 the texel (2, 5) becomes (5, 2).
    if (cell % 4 == 1 || cell % 4 == 3) tx = kPatchSide - 1 - tx;
    if (cell % 4 == 2 || cell % 4 == 3) ty = kPatchSide - 1 - ty;
    const std::uint64_t patch = entry.cells[cell];
    // Patches follow one another, then rows, then texels with their channels side by side. Patch 2
    // with tx = 5 and ty = 2 gives ((2 * 8 + 2) * 8 + 5) * 3 = 447.
    terms.offsets[terms.count] = static_cast<std::uint32_t>(((patch * kPatchSide + ty) * kPatchSide + tx) * kChannels);
    terms.weights[terms.count] = weight;
    // No bound is checked here; findTerms makes at most two times three calls, which is kMaxTerms.
    ++terms.count;
}

// What evalFlakes reads for one sample (no roughness scale, lights interpolated, one cell).
Terms findTerms(const CarPaintBTF& btf, const Sample& s) {
    Terms terms;
    const std::size_t n = btf.viewPolarAngles.size();
    // Rounding can push the z of a unit vector slightly past 1, where acos would return NaN.
    const float thetaV = std::acos(std::clamp(s.view[2], -1.0f, 1.0f));
    float phiV = std::atan2(s.view[1], s.view[0]);
    if (phiV < 0.0f) phiV += 6.2831855f;
    // Rotates the light about the normal by minus the view's azimuth, so that only the azimuth
    // between them counts: a view at 90 degrees and a light at 120 leave the light at 30.
    const float c = std::cos(-phiV), sn = std::sin(-phiV);
    const float lx = s.light[0] * c - s.light[1] * sn, ly = s.light[0] * sn + s.light[1] * c, lz = s.light[2];
    // Finds the last stored view at or below thetaV. With angles 0, 0.35, 0.7 and 1.05, thetaV =
    // 0.5 gives i = 1, and 1.3 keeps the last view, i = 3.
    std::size_t i = n - 1;
    if (thetaV <= btf.viewPolarAngles[n - 1]) {
        std::size_t leading = 0;
        while (leading < n && btf.viewPolarAngles[leading] <= thetaV) ++leading;
        i = leading > 0 ? leading - 1 : 0;
    }
    CarPaintBTF::SynthLookup a, b;
    btf.lookupSynth(s.uv, a, static_cast<int>(i));
    b = a;
    // Stereographic projection onto the disc around (0.5, 0.5): a light along the normal lands in
    // the centre, one on the horizon at radius 0.5.
    const float pu = 0.5f + 0.5f * lx / (1.0f + lz), pv = 0.5f + 0.5f * ly / (1.0f + lz);
    float t = thetaV - btf.viewPolarAngles[i], g = 0.0f;
    // Between two views t becomes the fraction of the way to the upper one. For thetaV = 0.5 it is
    // 0.15 / 0.35 = 0.43, so the lower view is weighted by viewWeight(0.57) and the upper by
    // viewWeight(0.43).
    if (i + 1 < n) {
        t /= btf.viewPolarAngles[i + 1] - btf.viewPolarAngles[i];
        g = 1.0f - t;
        btf.lookupSynth(s.uv, b, static_cast<int>(i + 1));
    } else {
        // Past the last view there is no neighbour, so its weight fades to zero at the horizon, pi
        // / 2. At 1.4 with the last view at 1.05, g is about 0.33.
        g = 1.0f - t / (1.5707964f - btf.viewPolarAngles[i]);
        t = 0.0f;
    }
    const float viewWeights[2] = {viewWeight(g), viewWeight(t)};
    const HemisphereLerpLUT::Entry& main = btf.lightLut.lookup(pu, pv);
    const float r = std::sqrt((pu - 0.5f) * (pu - 0.5f) + (pv - 0.5f) * (pv - 0.5f));
    // For the lowest view the light's azimuth is dropped: the grid is read at the same distance
    // from the centre, but along +x. The upper view still uses the real position.
    const HemisphereLerpLUT::Entry& first = i != 0 ? main : btf.lightLut.lookup(r + 0.5f, 0.5f);
    const std::uint64_t lightCount = btf.lights.size();
    // The second condition leaves out the upper view when i is already the last one.
    for (std::size_t k = 0; k < 2 && i + k < n; ++k) {
        const HemisphereLerpLUT::Entry& entry = k == 0 ? first : main;
        for (int m = 0; m < 3; ++m) {
            const std::int32_t light = entry.indices[m];
            // Negative or too large light indices mark no usable light and add nothing.
            if (light < 0 || static_cast<std::uint64_t>(light) >= lightCount) continue;
            // The table is ordered by view, then light: with 25 lights, view 2 and light 7 are
            // entry 57.
            addTerm(btf.synthTable[(i + k) * lightCount + static_cast<std::uint64_t>(light)], k == 0 ? a : b,
                    entry.weights[m] * viewWeights[k], terms);
        }
    }
    return terms;
}

struct Fixture {
    // Initialised before the constructor body runs, which reads its patches and passes it to
    // findTerms.
    CarPaintBTF btf = makeBtf();
    std::vector<float> texels;  // the patches as floats, patch by patch
    std::vector<Sample> samples;
    std::vector<Terms> terms;

    Fixture() {
        // Appending the patches whole and in order gives the layout that addTerm's offsets assume.
        for (const HalfTexture& p : btf.patches)
            for (std::uint64_t i = 0; i < p.getValueCount(); ++i) texels.push_back(static_cast<float>(p.data()[i]));
        std::mt19937 random(17);
        // Polar angles end at 1.4, short of the horizon, yet go past the last view at 1.05, so
        // both branches of the view weighting occur.
        std::uniform_real_distribution<float> polar(0.0f, 1.4f), azimuth(0.0f, 6.2831855f), position(0.0f, 3.0f);
        const auto direction = [&] {
            const float theta = polar(random), phi = azimuth(random);
            return Direction3f{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        };
        samples.reserve(kSamples);
        terms.reserve(kSamples);
        for (int i = 0; i < kSamples; ++i) {
            // Braced initialisation evaluates from left to right, so the random numbers are drawn
            // in a fixed order: view, light, position.
            Sample s{direction(), direction(), {position(random), position(random)}};
            samples.push_back(s);
            terms.push_back(findTerms(btf, s));
        }
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// Hold the sum of the last iteration for main to print; a benchmark that is filtered out leaves
// its sum at zero.
double oursSum = 0.0, plainSum = 0.0;

void BM_EvalFlakes(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        double sum = 0.0;
        float out[kChannels];
        for (const Sample& s : f.samples) {
            f.btf.evalFlakes(out, s.view, s.light, s.uv, nullptr, 1.5f);
            sum += out[0] + out[1] + out[2];
        }
        benchmark::DoNotOptimize(sum);
        oursSum = sum;
    }
    // One iteration covers the whole sample set, so the reported item rate is evaluations per
    // second.
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_PlainTexelSum(benchmark::State& state) {
    const Fixture& f = fixture();
    const float* texels = f.texels.data();
    for (auto _ : state) {
        double sum = 0.0;
        for (const Terms& t : f.terms) {
            // Starts from zero for each sample, so a sample without terms contributes nothing.
            float out[kChannels] = {0.0f, 0.0f, 0.0f};
            for (int k = 0; k < t.count; ++k) {
                const float* texel = texels + t.offsets[k];
                for (std::uint64_t c = 0; c < kChannels; ++c) out[c] += t.weights[k] * texel[c];
            }
            // Channels and samples are added in the same order as in BM_EvalFlakes, which keeps
            // the two printed sums comparable.
            sum += out[0] + out[1] + out[2];
        }
        benchmark::DoNotOptimize(sum);
        plainSum = sum;
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("EvalFlakes", BM_EvalFlakes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainTexelSum", BM_PlainTexelSum)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the benchmarks fill both sums.
    std::printf("\nsums: evalFlakes %.6g, plain loop %.6g\n", oursSum, plainSum);
    std::printf("speed(ours) / speed(plain loop) = time(plain) / time(ours) (goal: at least 0.3)\n");
    reporter.printRatio("PlainTexelSum", "EvalFlakes");
    benchmark::Shutdown();
    return 0;
}
