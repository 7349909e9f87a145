// evaluate of the legacy car-paint decoder on a three-lobe file with flakes at 10^6 seeded
// direction pairs and positions, against a plain loop computing the same coated lobes and
// colour-table lookup on float copies of the lobes and the table. The ratio plain / decoder is
// the decoder's share of the plain loop's speed, flakes included (goal: at least 0.4); the
// same file read without its flakes shows the share of the BRDF part alone.
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/bench/evaluation_loop.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/carpaint/bench/plain_carpaint.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/legacy/cpa_decoder.h"

namespace {

using KORVELT::legacy::btfdecode::cpa;
using KORVELT::carpaint::bench::PlainCarPaint;
using KORVELT::carpaint::bench::plainCarPaint;

constexpr std::size_t kCount = 1000000;
constexpr int kThetaH = 32, kThetaD = 16, kPhiD = 32, kChannels = 3;

struct Query {
    cpa::Vector3f view, light;
    cpa::Vector2f uv;
};

// The fixture file with three lobes and a 32 x 16 x 32 colour table of three channels.
std::string benchFile() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.05f, 1.0f);
    std::string colours;
    for (int i = 0; i < kThetaH * kThetaD * kPhiD * kChannels; ++i)
        colours += (i != 0 ? "," : "") + std::to_string(unit(rng));
    const std::string brdf = "CARPAINT(3)\n3 (1.5,0.1,0.6,0.2,0.04,0.3,0.05,0.5,0.1,0.4,0.03) (-1," +
                             std::to_string(kThetaH) + "," + std::to_string(kThetaD) + "," + std::to_string(kPhiD) +
                             ") (" + colours + ")";
    std::vector<std::string> chunks = KORVELT::carpaint::test::fixtureChunks();
    for (std::string& c : chunks)
        if (c.compare(0, 4, "BRDF") == 0) c = KORVELT::carpaint::test::chunk("BRDF", brdf);
    return KORVELT::carpaint::test::carPaintFile(chunks);
}

struct Setup {
    cpa decoder;      // with flakes
    cpa brdfOnly;     // the same file without them, for the check of the plain loop
    std::optional<PlainCarPaint> plain;  // the float copies the plain loop works on
    std::vector<Query> queries;
};

void fill(Setup& out) {
    const std::string bytes = benchFile();
    for (int only : {0, 1}) {
        std::istringstream in(bytes);
        (only != 0 ? out.brdfOnly : out.decoder).read(in, L"bench.cpa", only, nullptr, false);
    }
    out.plain.emplace(out.decoder.data);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto direction = [&] {
        const float z = 0.05f + 0.95f * unit(rng), r = std::sqrt(1 - z * z);
        const float phi = KORVELT::carpaint::bench::kPlainTwoPi * unit(rng);
        return cpa::Vector3f{r * std::cos(phi), r * std::sin(phi), z};
    };
    out.queries.resize(kCount);
    for (Query& q : out.queries) q = {direction(), direction(), {unit(rng), unit(rng)}};
}

// Built once; the decoders are not copyable.
Setup& setup() {
    static Setup s;
    static const bool filled = (fill(s), true);
    (void)filled;
    return s;
}

void plainEvaluate(const PlainCarPaint& m, const Query& q, float* rgb) {
    plainCarPaint(m, {q.view[0], q.view[1], q.view[2]}, {q.light[0], q.light[1], q.light[2]}, rgb);
}

// The decoder with flakes, or (as a breakdown) the same file read without them.
void BM_Evaluate(benchmark::State& state, bool flakes) {
    const cpa& decoder = flakes ? setup().decoder : setup().brdfOnly;
    ov::bench::timeEvaluations(state, setup().queries, [&](const Query& q, std::array<float, 3>& rgb) {
        decoder.evaluate(rgb.data(), nullptr, q.view, q.light, q.uv);
    });
}

void BM_Plain(benchmark::State& state) {
    const PlainCarPaint& plain = *setup().plain;
    ov::bench::timeEvaluations(
        state, setup().queries, [&](const Query& q, std::array<float, 3>& rgb) { plainEvaluate(plain, q, rgb.data()); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Evaluate/CarPaint", BM_Evaluate, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Evaluate/CarPaintWithoutFlakes", BM_Evaluate, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Plain/CarPaint", BM_Plain)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("Plain/CarPaint", "Evaluate/CarPaint");
    reporter.printRatio("Plain/CarPaint", "Evaluate/CarPaintWithoutFlakes");
    // The plain loop computes what the decoder does without its flakes.
    const Setup& s = setup();
    int mismatches = 0;
    for (std::size_t i = 0; i < kCount; i += 997) {
        float decoded[3], plain[3];
        s.brdfOnly.evaluate(decoded, nullptr, s.queries[i].view, s.queries[i].light, s.queries[i].uv);
        plainEvaluate(*s.plain, s.queries[i], plain);
        for (int c = 0; c < kChannels; ++c)
            if (!(std::fabs(decoded[c] - plain[c]) <= 1e-4f * std::fabs(plain[c]) + 1e-6f)) ++mismatches;
    }
    if (mismatches != 0) {
        std::printf("decoder and plain loop differ at %d values\n", mismatches);
        return 1;
    }
    return 0;
}
