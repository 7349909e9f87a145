// eval of the first-generation car paint's CPU decoder ("CarPaint") on a representation of three
// lobes and a 32 x 16 x 32 colour table of three channels, no flakes, at 10^6 seeded direction
// pairs and positions, against the plain loop of the same coated lobes and colour-table lookup
// on float copies of what the decoder read. The ratio decoder / plain is the time the decoder
// takes over the plain loop's (goal: at most 1.3); the difference is the decoder's horizon test,
// hue and colour matrix.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "axf/resource/color_spec.h"
#include "libs/base/bench/evaluation_loop.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/carpaint/bench/plain_carpaint.h"
#include "processing/decode/carpaint_cpu.h"
#include "processing/decode/tests/carpaint_file.h"

namespace {

using axf::resource::ColorSpec;
using KORVELT::carpaint::bench::PlainCarPaint;
using KORVELT::carpaint::bench::plainCarPaint;
using KORVELT::decode::CarPaintCPU;

constexpr std::size_t kCount = 1000000;
constexpr std::uint64_t kThetaH = 32, kThetaD = 16, kPhiD = 32, kChannels = 3;

struct Query {
    std::array<float, 3> view, light;
    float uv[2];
};

struct Setup {
    std::unique_ptr<KORVELT::decode::test::CarPaintRepresentationFile> file;
    CarPaintCPU decoder;
    std::optional<PlainCarPaint> plain;  // the float copies the plain loop works on
    std::vector<Query> queries;
};

// Clear coat 1.5, three lobes, diffuse 0.1 in sRGB, the table's values seeded in [0.05, 1).
std::unique_ptr<KORVELT::decode::test::CarPaintRepresentationFile> writeCarPaint() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.05f, 1.0f);
    std::vector<float> values(kThetaH * kThetaD * kPhiD * kChannels);
    for (float& v : values) v = unit(rng);
    return std::make_unique<KORVELT::decode::test::CarPaintRepresentationFile>(
        1.5f, std::vector<std::uint64_t>{kThetaH, kThetaD, kPhiD, kChannels}, values, 0.1f,
        std::vector<KORVELT::decode::test::LobeValues>{{0.6f, 0.2f, 0.04f}, {0.3f, 0.05f, 0.5f}, {0.1f, 0.4f, 0.03f}});
}

void fill(Setup& s) {
    s.file = writeCarPaint();
    if (!s.decoder.loadFromNode(s.file->paint, ColorSpec::sRgbE(), KORVELT::decode::test::topLeft(), nullptr)) {
        std::printf("the car paint did not load\n");
        std::exit(1);
    }
    s.plain.emplace(s.decoder.data);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto direction = [&] {
        const float z = 0.05f + 0.95f * unit(rng), r = std::sqrt(1 - z * z);
        const float phi = KORVELT::carpaint::bench::kPlainTwoPi * unit(rng);
        return std::array<float, 3>{r * std::cos(phi), r * std::sin(phi), z};
    };
    s.queries.resize(kCount);
    for (Query& q : s.queries) q = {direction(), direction(), {unit(rng), unit(rng)}};
}

// Built once; the decoder is not copyable.
Setup& setup() {
    static Setup s;
    static const bool filled = (fill(s), true);
    (void)filled;
    return s;
}

void BM_Evaluate(benchmark::State& state) {
    const CarPaintCPU& decoder = setup().decoder;
    ov::bench::timeEvaluations(state, setup().queries, [&](const Query& q, std::array<float, 3>& rgb) {
        decoder.eval(rgb.data(), nullptr, q.light.data(), q.view.data(), q.uv, nullptr);
    });
}

void BM_Plain(benchmark::State& state) {
    const PlainCarPaint& plain = *setup().plain;
    ov::bench::timeEvaluations(state, setup().queries, [&](const Query& q, std::array<float, 3>& rgb) {
        plainCarPaint(plain, q.view, q.light, rgb.data());
    });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Evaluate/CarPaintCPU", BM_Evaluate)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Plain/CarPaint", BM_Plain)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Evaluate/CarPaintCPU", "Plain/CarPaint");
    // The plain loop computes what the decoder does: an sRGB table into an sRGB target.
    const Setup& s = setup();
    int mismatches = 0;
    for (std::size_t i = 0; i < kCount; i += 997) {
        const Query& q = s.queries[i];
        float decoded[3], plain[3];
        s.decoder.eval(decoded, nullptr, q.light.data(), q.view.data(), q.uv, nullptr);
        plainCarPaint(*s.plain, q.view, q.light, plain);
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(decoded[c] - plain[c]) <= 1e-4f * std::fabs(plain[c]) + 1e-6f)) ++mismatches;
    }
    if (mismatches != 0) {
        std::printf("decoder and plain loop differ at %d values\n", mismatches);
        return 1;
    }
    return 0;
}
