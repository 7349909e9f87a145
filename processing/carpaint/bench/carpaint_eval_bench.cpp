// DodAzuze2 evaluation speed, in one run: evalBrdf (three GGX lobes under a refracting coat of
// 1.5, a 64 x 64 colour table) and CarpaintBTF::eval over 10^6 seeded direction pairs, each
// against a plain loop in this file that evaluates the same formulas on float copies of the
// parameters. Prints evaluations per second and speed(ours) / speed(plain loop).
#include <benchmark/benchmark.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/carpaint/carpaint_eval.h"

namespace {

using namespace KORVELT::cpa2;

// One benchmark iteration walks through all pairs, so the item counts below are iterations times
// this number.
constexpr int kPairs = 1000000;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kIor = 1.5f;

// The input shared by the four benchmarks, so that each library call and its plain loop work on
// the same parameters and directions. It is const once built; the plain loops copy what they
// modify.
struct Fixture {
    CarPaintData data;
    CoatingModelPtr coat;
    CarpaintBTF flakes;
    std::vector<Vec3> lights, views;

    Fixture() {
        data.model = 1;
        data.numLobes = 3;
        data.diffuse = 0.3f;
        data.lobes[0] = {0.4f, 0.15f, 0.04f};
        data.lobes[1] = {0.2f, 0.35f, 0.5f};
        data.lobes[2] = {0.1f, 0.6f, 0.9f};
        data.colorTable.resize(ov::ImageDimensions(64, 64, 1, 3));
        for (std::uint64_t i = 0; i < data.colorTable.getValueCount(); ++i)
            data.colorTable.data()[i] = 0.5f + 0.001f * float(i % 97);
        const KORVELT::brdf::CoatingLayer::Specification coatSpec{
            KORVELT::brdf::TransmissionModelEntry(std::wstring(L"RefractiveDirac")),
            KORVELT::brdf::TransmissionVariantEntry(std::wstring(L"NoSolidAngleCompression")), {}, {}, {}};
        const float up[3] = {0.0f, 0.0f, 1.0f};
        data.coating.setupFromValues(coatSpec, up, kIor, 0.0f, 0.0f, nullptr, 0.0f, axf::resource::ColorSpec::sRgbE());
        coat = data.coating.createTransmissionModel();

        flakes.initialize(32, 32, 10.0f, 16, 8, 16, 8, axf::resource::ColorSpec::sRgbE());
        // One generator with a fixed seed fills the patches first and draws the directions
        // afterwards, so a change of the patch sizes also changes the direction pairs.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        for (auto& patch : flakes.patches)
            for (std::uint64_t i = 0; i < patch.getValueCount(); ++i) patch.data()[i] = Imath::half(value(random));

        // The lower bound 0.05 keeps directions off the horizon: plainGgx divides by a cosine, and
        // the sum of two directions can never be zero.
        std::uniform_real_distribution<float> cosine(0.05f, 1.0f), angle(0.0f, 2.0f * kPi);
        auto draw = [&] {
            const float z = cosine(random), s = std::sqrt(1.0f - z * z), phi = angle(random);
            return Vec3{s * std::cos(phi), s * std::sin(phi), z};
        };
        for (int i = 0; i < kPairs; ++i) {
            lights.push_back(draw());
            views.push_back(draw());
        }
    }
};

// Built on the first call. The benchmarks call this ahead of their timed loops, so the setup does
// not enter the measured time.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// ---- The plain loop: the same formulas, written out on float copies. ----

struct PlainLobe {
    // k is the squared roughness, computed once before the timed loop.
    float amount, k, f0;
};

// Snell refraction into the coat (z kept positive) and the unpolarised transmittance.
float refractInto(Vec3& d, float n) {
    // Expects a unit vector and n >= 1, so that sinT2 stays at most 1 and total reflection needs
    // no branch; for 1.5 it is at most 0.444. At normal incidence rs = -0.2 and rp = 0.2, which
    // gives a transmittance of 0.96.
    const float cosI = d[2];
    const float sinT2 = (1.0f - cosI * cosI) / (n * n);
    const float cosT = std::sqrt(1.0f - sinT2);
    const float rs = (cosI - n * cosT) / (cosI + n * cosT), rp = (n * cosI - cosT) / (n * cosI + cosT);
    // Dividing x and y by n scales the sine as Snell's law asks, so the vector has unit length
    // again without a normalisation.
    d = {d[0] / n, d[1] / n, cosT};
    return 1.0f - 0.5f * (rs * rs + rp * rp);
}

float plainGgx(const PlainLobe* lobes, float diffuse, const Vec3& a, const Vec3& b) {
    Vec3 h{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const float l = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    h = {h[0] / l, h[1] / l, h[2] / l};
    const float c = a[0] * h[0] + a[1] * h[1] + a[2] * h[2];
    if (c < 0.0f) return 0.0f;
    // b[2] is the cosine factor of the result. In the specular term it cancels against the
    // denominator 4 a[2] b[2], which is why only a[2] is divided out below.
    float value = diffuse / kPi * b[2];
    const float hz2 = h[2] * h[2];
    for (int i = 0; i < 3; ++i) {
        const float k = lobes[i].k;
        const float m = 1.0f - c;
        // Schlick's Fresnel term: f0 when the directions coincide (c = 1), rising towards 1 as c
        // approaches 0.
        const float f = std::clamp(m * m * m * m * m * (1.0f - lobes[i].f0) + lobes[i].f0, 0.0f, 1.0f);
        // ga and gb are the Smith masking terms of the two directions; each is 1 along the normal
        // and falls towards the horizon.
        const float ga = 2.0f * a[2] / (std::sqrt((1.0f - k) * a[2] * a[2] + k) + a[2]);
        const float gb = 2.0f * b[2] / (std::sqrt((1.0f - k) * b[2] * b[2] + k) + b[2]);
        // q * q / k is the GGX distribution without its 1 / pi. At the peak hz2 = 1 gives q = 1,
        // so k = 0.0225 yields 44.4.
        const float q = k / (hz2 * k + 1.0f - hz2);
        value += lobes[i].amount * f * q * q * ga * gb * 0.0795775f / (k * a[2]);
    }
    return value;
}

// Bilinear lookup in a square table of interleaved triples; size must be at least 2. The cell
// index stops at size - 2 so that the right and lower neighbours exist: x = 63 of 64 becomes cell
// 62 with fx = 1, the last texel alone.
void plainTable(const float* table, int size, float x, float y, float* out) {
    x = std::clamp(x, 0.0f, float(size - 1));
    y = std::clamp(y, 0.0f, float(size - 1));
    const int x0 = std::min(int(x), size - 2), y0 = std::min(int(y), size - 2);
    const float fx = x - float(x0), fy = y - float(y0);
    for (int c = 0; c < 3; ++c) {
        const float* p = table + (y0 * size + x0) * 3 + c;
        out[c] = (1 - fy) * ((1 - fx) * p[0] + fx * p[3]) + fy * ((1 - fx) * p[size * 3] + fx * p[size * 3 + 3]);
    }
}

void BM_EvalBrdf(benchmark::State& state) {
    const Fixture& f = fixture();
    float out[3];
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i) {
            // out is overwritten for each pair; DoNotOptimize keeps the compiler from dropping
            // calls whose result is never read.
            evalBrdf(out, 1.0f, f.data, f.coat, kIor, nullptr, f.data.colorTable, f.lights[i], f.views[i]);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_PlainBrdf(benchmark::State& state) {
    const Fixture& f = fixture();
    PlainLobe lobes[3];
    for (int i = 0; i < 3; ++i)
        lobes[i] = {f.data.lobes[i].amount, f.data.lobes[i].roughness * f.data.lobes[i].roughness, f.data.lobes[i].f0};
    const float diffuse = f.data.diffuse;
    const std::vector<float> table(f.data.colorTable.data(), f.data.colorTable.data() + 64 * 64 * 3);
    float out[3];
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i) {
            // Copies, because refractInto changes its argument. From here on the lobes, the half
            // vector and the table angles use the directions inside the coat.
            Vec3 a = f.lights[i], b = f.views[i];
            const float t = refractInto(a, kIor) * refractInto(b, kIor);
            const float m = plainGgx(lobes, diffuse, a, b);
            Vec3 h{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
            const float l = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            // The clamps keep rounding from pushing a cosine past 1, where acos returns NaN.
            const float thetaF = std::acos(std::clamp(h[2] / l, -1.0f, 1.0f));
            const float thetaI = std::acos(std::clamp((b[0] * h[0] + b[1] * h[1] + b[2] * h[2]) / l, -1.0f, 1.0f));
            // Texel centres lie at half steps: pi/4 maps to 31.5, midway between texels 31 and 32,
            // and angle 0 maps to -0.5, which plainTable clamps to the first texel.
            plainTable(table.data(), 64, thetaF / (kPi / 2) * 64 - 0.5f, thetaI / (kPi / 2) * 64 - 0.5f, out);
            for (float& v : out) v *= m * t;
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_EvalFlakes(benchmark::State& state) {
    const Fixture& f = fixture();
    float out[3];
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i) {
            // 997 and 991 are prime, so a (u, v) pair recurs only after 988027 steps, nearly the
            // whole run. BM_PlainFlakes must use the same sequence for the ratio to mean anything.
            float u = 0.001f * float(i % 997), v = 0.0013f * float(i % 991);
            CarpaintBTF::eval(f.flakes, out, f.lights[i], f.views[i], u, v, nullptr, nullptr, 1.0f, nullptr);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_PlainFlakes(benchmark::State& state) {
    const Fixture& f = fixture();
    const int n = int(f.flakes.numThetaF), rows = int(f.flakes.patches.size()), depth = int(f.flakes.patches[0].getDepth());
    // w and h repeat the 32 x 32 passed to initialize in the fixture and have to change together
    // with it.
    const int w = 32, h = 32, channels = 3, numI = int(f.flakes.numThetaI);
    float offsets[45][2];
    // The offsets shift the texture lookup per angle bin. They run from 0 to 0.88, and bins beyond
    // 44 start over through the modulo below.
    for (int i = 0; i < 45; ++i) offsets[i][0] = offsets[i][1] = 0.02f * float(i);
    std::vector<const Imath::half*> patches;
    for (const auto& p : f.flakes.patches) patches.push_back(p.data());
    float out[3];
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i) {
            float u = 0.001f * float(i % 997), v = 0.0013f * float(i % 991);
            // The row of v decides how the coordinates are shifted or mirrored. v = 0.5 gives row
            // -1, whose remainder is -1 and not 0, so with u = 0.3 the second branch turns v into
            // -0.5.
            const int row = int(std::floor(-v));
            if (row % 2 == 0) u += 0.5f;
            else if (int(std::fabs(u)) % 3 == 0) v = -v;
            else u = -u;
            const Vec3& a = f.lights[i];
            const Vec3& b = f.views[i];
            Vec3 hv{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
            const float l = std::sqrt(hv[0] * hv[0] + hv[1] * hv[1] + hv[2] * hv[2]);
            const float pF = std::acos(std::clamp(hv[2] / l, -1.0f, 1.0f)) / (kPi / 2) * float(n);
            const float pI =
                std::acos(std::clamp((b[0] * hv[0] + b[1] * hv[1] + b[2] * hv[2]) / l, -1.0f, 1.0f)) / (kPi / 2) *
                float(n);
            // The remainder folds an angle of exactly pi/2, which would be bin n, back to bin 0.
            // Unlike the colour table there is no half-step shift here.
            const int iF = int(pF) % n, iI = int(pI) % n;
            const float fF = pF - std::floor(pF), fI = pI - std::floor(pI);
            // Both angles were scaled by n, so the second is rescaled to patch rows in integers:
            // numI = 8 and n = 16 would take bins 5 and 6 to rows 2 and 3.
            const int rowIndex[2] = {numI * iI / n, numI * (iI + 1) / n};
            const float* offset[2] = {offsets[iI % 45], offsets[(iI + 1) % 45]};
            const Imath::half* s[4] = {nullptr, nullptr, nullptr, nullptr};
            for (int k = 0; k < 2; ++k) {
                // Adding w after the first remainder handles negative coordinates: -16 % 32 stays
                // -16 and becomes 16. A plain remainder would index before the slice.
                const int x = ((int(std::floor(w * (offset[k][0] + u))) % w) + w) % w;
                const int y = ((int(std::floor(h * (offset[k][1] + v))) % h) + h) % h;
                for (int j = 0; j < 2; ++j)
                    if (rowIndex[k] < rows && iF + j < depth)
                        s[2 * k + j] = patches[rowIndex[k]] + (((iF + j) * h + y) * w + x) * channels;
            }
            for (int c = 0; c < channels; ++c) {
                // Neighbours past the last row or slice stayed null and count as 0 with their full
                // weight, so the blend fades out there. Half values are converted to float at each
                // read.
                auto at = [&](int q) { return s[q] != nullptr ? float(s[q][c]) : 0.0f; };
                // fI blends the two patch rows and fF the two slices within each row, matching the
                // order 2 * k + j of s.
                out[c] = (1 - fI) * ((1 - fF) * at(0) + fF * at(1)) + fI * ((1 - fF) * at(2) + fF * at(3));
            }
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

}  // namespace

// The registered names are the keys printRatio is given further down, so a renamed benchmark must
// be renamed there too.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("EvalBrdf", BM_EvalBrdf)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainBrdf", BM_PlainBrdf)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("EvalFlakes", BM_EvalFlakes)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainFlakes", BM_PlainFlakes)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Evaluations per second are the table's items_per_second.
    std::printf("\nspeed(ours) / speed(plain loop) = time(plain) / time(ours) (goal: at least 0.5)\n");
    // The baseline goes first: 100 ms for the plain loop against 200 ms for the library would be a
    // ratio of 0.5, just at the goal. The benchmarks must have run by now.
    reporter.printRatio("PlainBrdf", "EvalBrdf");
    reporter.printRatio("PlainFlakes", "EvalFlakes");
    benchmark::Shutdown();
    return 0;
}
