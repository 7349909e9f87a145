// evaluate of the legacy SVBRDF decoder on a 256 x 256 Ward and a Cook-Torrance map at 10^6
// seeded texel and direction triples, against a plain loop computing the same formulas on
// float copies of the texels. The ratio plain / decoder is the decoder's share of the plain
// loop's speed (goal: at least 0.5).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/bench/evaluation_loop.h"
#include "libs/base/bench/ratio_reporter.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/legacy/tests/btf_test_writer.h"

namespace {

using namespace KORVELT::legacy::btfdecode;

// The map is kSize x kSize texels, and the texel index in plainEvaluate relies on the same value
// for its wrap. kCount is both the length of the query list and the bound of the comparison loop
// in main.
constexpr std::uint32_t kSize = 256;
constexpr std::size_t kCount = 1000000;
constexpr float kPiB = 3.1415927f;

struct Query {
    Vector2f uv;
    Vector3f view, light;
};

// One reflectance model under test, held twice: once in the decoder and once as plain floats. In
// plainEvaluate, type 6 selects the Ward formula and any other value the Cook-Torrance one. The
// params are centre values, which load scatters per texel.
struct Kind {
    std::string name;
    int type;
    std::vector<float> params;
    svbrdf decoder;
    // In a texel, floats 0 to 2 are the normal, 3 to 5 the diffuse colour, 6 to 8 the specular
    // colour, and the params start at 9. Ward thus takes 10 floats per texel and Cook-Torrance 11.
    std::vector<float> texels;  // float copy, 9 + params floats per texel
};

std::vector<Query> makeQueries() {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto direction = [&] {
        // z stays at or above 0.05, so view and light both lie above the horizon of the
        // unperturbed surface, and their sum can never vanish when the half vector is formed.
        const float z = 0.05f + 0.95f * unit(rng), phi = 6.2831853f * unit(rng), r = std::sqrt(1 - z * z);
        return Vector3f{r * std::cos(phi), r * std::sin(phi), z};
    };
    std::vector<Query> q(kCount);
    // Braced initialisation evaluates left to right, so the draws go to uv, view and light in a
    // fixed order and the seed gives the same list on each run.
    for (Query& x : q) x = {{unit(rng), unit(rng)}, direction(), direction()};
    return q;
}

// Builds an SVBRDF file in memory and lets the decoder read it. Name, type and params must be set
// beforehand, because type goes into the file and params set the texel stride.
void load(Kind& kind) {
    KORVELT::legacy::btfdecode::test::Prologue p;
    p.signature = "!SVBRDFR";
    p.width = p.height = kSize;
    std::string bytes = p.bytes();
    // The shift binds before the or, so the word is (type | 0x30000) - 6: type 6 writes 0x30000
    // and type 17 writes 0x3000B.
    test::putU32(bytes, static_cast<std::uint32_t>(kind.type | 3 << 16) - 6u);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::uint32_t t = 0; t < kSize * kSize; ++t) {
        // The tilts stay within 0.1 either way, so the root below is taken of at least 0.98 and
        // the normal has unit length.
        const float nx = 0.2f * (unit(rng) - 0.5f), ny = 0.2f * (unit(rng) - 0.5f);
        const float texel[3] = {nx, ny, std::sqrt(1 - nx * nx - ny * ny)};
        for (float v : texel) kind.texels.push_back(v);
        for (int c = 0; c < 6; ++c) kind.texels.push_back(unit(rng));
        for (float v : kind.params) kind.texels.push_back(v * (0.8f + 0.4f * unit(rng)));
    }
    // The file gets the very floats of the copy, in the same order, so a difference in colour
    // comes from the evaluation and not from the input.
    for (float v : kind.texels) test::putF32(bytes, v);
    std::istringstream in(bytes);
    kind.decoder.read(in);
}

std::vector<Kind>& kinds() {
    // Built once and never resized afterwards, so the addresses that main hands to the benchmarks
    // stay valid until the program ends.
    static std::vector<Kind> all = [] {
        std::vector<Kind> k(2);
        k[0].name = "Ward";
        k[0].type = 6;
        k[0].params = {0.3f};
        k[1].name = "CookTorrance";
        k[1].type = 17;
        k[1].params = {0.3f, 1.5f};
        for (Kind& kind : k) load(kind);
        return k;
    }();
    return all;
}

const std::vector<Query>& queries() {
    static const std::vector<Query> q = makeQueries();
    return q;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The formulas of the two models written out on the texel copy.
void plainEvaluate(const Kind& kind, const Query& q, float* rgb) {
    const std::size_t stride = 9 + kind.params.size();
    // v runs against the row order, hence the sign. Subtracting the floor wraps negative
    // coordinates: v = -0.25 becomes 0.75 and gives row 192.
    const float u = q.uv[0], v = -q.uv[1];
    // Rounds to the nearest texel. u = 0.999 gives 256.244, which truncates to 256, and the modulo
    // brings it back to column 0.
    const auto column = static_cast<std::uint32_t>((u - std::floor(u)) * kSize + 0.5f) % kSize;
    const auto row = static_cast<std::uint32_t>((v - std::floor(v)) * kSize + 0.5f) % kSize;
    const float* t = &kind.texels[(row * kSize + column) * stride];
    const float* n = t;
    const float* l = q.light.data();
    const float* w = q.view.data();
    const float cosL = std::max(0.0f, dot3(n, l));
    const float h[3] = {l[0] + w[0], l[1] + w[1], l[2] + w[2]};
    float lobe = 0.0f;
    if (kind.type == 6) {
        // The half vector needs no normalising here: dot(h, h) / d^2 is 1 / cos^2 of its angle to
        // the normal whatever its length, so the exponent is -tan^2 / t[9]^2.
        const float d = dot3(n, h);
        if (d > 0.0f) {
            const float k = 1.0f / (t[9] * t[9]);
            // The light cosine is already folded into the lobe as the root of cosL over n.w, so
            // the sum at the end does not multiply it in again. The floor of 0.1 limits the growth
            // at grazing views.
            lobe = 0.25f * std::sqrt(cosL / std::max(dot3(n, w), 0.1f)) * std::exp(k * (1.0f - dot3(h, h) / (d * d))) *
                   k / kPiB;
        }
    } else {
        const float len = std::sqrt(dot3(h, h));
        const float hn[3] = {h[0] / len, h[1] / len, h[2] / len};
        const float nh = std::max(0.0f, dot3(n, hn)), vh = std::max(0.0f, dot3(w, hn)), nv = std::max(0.0f, dot3(n, w));
        if (nh > 0.0f && nv > 0.0f) {
            const float m2 = t[9] * t[9], nh2 = nh * nh, eta = t[10];
            const float dist = std::exp((nh2 - 1) / (m2 * nh2)) / (m2 * nh2 * nh2);
            const float g = std::clamp(2 * nh / vh * std::min(cosL, nv), 0.0f, 1.0f);
            float f = 1.0f;
            // This is the squared cosine of the refracted ray. A negative value means total
            // reflection, for which f keeps its 1. With eta = 1.5 and vh = 1, e and ct are 1, both
            // amplitudes are -0.2 and f is 0.04.
            const float e = 1 - (1 - vh * vh) / (eta * eta);
            if (vh >= 0.008f && e >= 0) {
                const float ct = std::sqrt(e);
                const float rp = (ct - eta * vh) / (eta * vh + ct), rs = (vh - eta * ct) / (eta * ct + vh);
                f = 0.5f * (rs * rs + rp * rp);
            }
            lobe = dist * f * g / (kPiB * nv);
        }
    }
    // Only the diffuse part is multiplied by cosL here; both lobes carry the cosine themselves.
    for (int c = 0; c < 3; ++c) rgb[c] = t[3 + c] * cosL / kPiB + t[6 + c] * lobe;
}

void BM_Evaluate(benchmark::State& state, const Kind* kind) {
    ov::bench::timeEvaluations(state, queries(), [kind](const Query& x, Vector3f& rgb) {
        kind->decoder.evaluate(rgb, nullptr, x.view, x.light, x.uv, false);
    });
}

void BM_Plain(benchmark::State& state, const Kind* kind) {
    ov::bench::timeEvaluations(
        state, queries(), [kind](const Query& x, Vector3f& rgb) { plainEvaluate(*kind, x, rgb.data()); });
}

}  // namespace

int main(int argc, char** argv) {
    // The first call to kinds builds and decodes both maps, so loading is not part of a measured
    // time.
    for (Kind& kind : kinds()) {
        benchmark::RegisterBenchmark(("Evaluate/" + kind.name).c_str(), BM_Evaluate, &kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Plain/" + kind.name).c_str(), BM_Plain, &kind)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const Kind& kind : kinds()) reporter.printRatio("Plain/" + kind.name, "Evaluate/" + kind.name);
    // Both loops must compute the same colours.
    int mismatches = 0;
    for (const Kind& kind : kinds())
        for (std::size_t i = 0; i < kCount; i += 997) {
            Vector3f rgb;
            float plain[3];
            kind.decoder.evaluate(rgb, nullptr, queries()[i].view, queries()[i].light, queries()[i].uv, false);
            plainEvaluate(kind, queries()[i], plain);
            // The step of 997 picks 1004 queries per model, or 6024 channel values in total. The
            // comparison is negated so that a NaN on either side counts as a mismatch.
            for (int c = 0; c < 3; ++c)
                if (!(std::fabs(rgb[c] - plain[c]) <= 1e-4f * std::fabs(plain[c]) + 1e-6f)) ++mismatches;
        }
    if (mismatches != 0) {
        std::printf("decoder and plain loop differ at %d values\n", mismatches);
        return 1;
    }
    return 0;
}
