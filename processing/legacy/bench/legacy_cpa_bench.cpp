// evaluate of the legacy car-paint decoder on a three-lobe file with flakes at 10^6 seeded
// direction pairs and positions, against a plain loop computing the same coated lobes and
// colour-table lookup on float copies of the lobes and the table. The ratio plain / decoder is
// the decoder's share of the plain loop's speed, flakes included (goal: at least 0.4); the
// same file read without its flakes shows the share of the BRDF part alone.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/legacy/bench/evaluation_loop.h"
#include "processing/carpaint/tests/legacy_carpaint_fixtures.h"
#include "processing/legacy/cpa_decoder.h"

namespace {

using KORVELT::legacy::btfdecode::cpa;
using Vec3 = std::array<float, 3>;

constexpr std::size_t kCount = 1000000;
constexpr int kThetaH = 32, kThetaD = 16, kPhiD = 32, kChannels = 3;
constexpr float kPiB = 3.14159265f;
constexpr float kTwoPiB = 6.2831855f;

struct Query {
    cpa::Vector3f view, light;
    cpa::Vector2f uv;
};

struct Lobe {
    float weight, roughness, f0;
};

// The float copies the plain loop works on.
struct Plain {
    float ior = 1.0f, diffuse = 0.0f;
    std::vector<Lobe> lobes;
    std::vector<float> table;  // [theta h][theta d][phi d][channel]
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
    Plain plain;
    std::vector<Query> queries;
};

void fill(Setup& out) {
    const std::string bytes = benchFile();
    for (int only : {0, 1}) {
        std::istringstream in(bytes);
        (only != 0 ? out.brdfOnly : out.decoder).read(in, L"bench.cpa", only, nullptr, false);
    }
    const auto& data = out.decoder.data;
    out.plain.ior = data.binderIOR;
    out.plain.diffuse = data.diffuse;
    for (int i = 0; i < data.lobeCount; ++i) {
        const auto& lobe = data.lobes[static_cast<std::size_t>(i)];
        out.plain.lobes.push_back({lobe.weight, lobe.roughness, lobe.f0});
    }
    out.plain.table = data.brdf.colors;
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto direction = [&] {
        const float z = 0.05f + 0.95f * unit(rng), phi = kTwoPiB * unit(rng), r = std::sqrt(1 - z * z);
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

float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 unitSum(const Vec3& a, const Vec3& b) {
    Vec3 h{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const float length = std::sqrt(dot3(h, h));
    if (length != 0.0f)
        for (float& c : h) c /= length;
    return h;
}

// Snell's law into the binder with the unpolarised Fresnel reflectance; the direction inside
// points away from the surface. False under total reflection.
bool intoBinder(const Vec3& d, float ior, Vec3& inside, float& reflectance) {
    const float ci = d[2], r = 1.0f / ior, k = 1.0f - (1.0f - ci * ci) * r * r;
    if (k < 0.0f) return false;
    const float ct = std::sqrt(k);
    const float s = (ct - ci * ior) / (ct + ci * ior), p = (ci - ct * ior) / (ci + ct * ior);
    reflectance = std::clamp((s * s + p * p) / 2.0f, 0.0f, 1.0f);
    inside = {-r * d[0], -r * d[1], ct};
    return true;
}

float coatedLobes(const Plain& m, const Vec3& a, const Vec3& b) {
    Vec3 u, v;
    float ra, rb;
    if (!intoBinder(a, m.ior, u, ra) || !intoBinder(b, m.ior, v, rb)) return 0.0f;
    const Vec3 h = unitSum(u, v);
    const float c = dot3(u, h), hz = h[2], hz2 = hz * hz;
    float value = m.diffuse / kPiB * v[2];
    for (const Lobe& lobe : m.lobes) {
        const float f = std::pow(1.0f - c, 5.0f) * (1.0f - lobe.f0) + lobe.f0;
        const float a2 = lobe.roughness * lobe.roughness;
        const float d = std::exp((hz2 - 1.0f) / (a2 * hz2)) / (a2 * hz2 * hz2);
        const float g = std::min({2.0f * hz * v[2] / c, 2.0f * hz * u[2] / c, 1.0f});
        value += lobe.weight * f * d * g / (kPiB * u[2]);
    }
    return value * (1.0f - rb) * (1.0f - ra) * b[2] / v[2];
}

// Trilinear in (theta h, theta d, phi d) of the half and difference vectors, phi d wrapping.
void tableColour(const Plain& m, const Vec3& a, const Vec3& b, float* rgb) {
    const Vec3 h = unitSum(a, b);
    const float sinH = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    const float cosP = sinH > 0.0f ? h[0] / sinH : 1.0f, sinP = sinH > 0.0f ? h[1] / sinH : 0.0f;
    const Vec3 z{b[0] * cosP + b[1] * sinP, -b[0] * sinP + b[1] * cosP, b[2]};
    const Vec3 d{z[0] * h[2] - z[2] * sinH, z[1], z[0] * sinH + z[2] * h[2]};
    const float thetaH = std::acos(std::clamp(h[2], -1.0f, 1.0f)), thetaD = std::acos(std::clamp(d[2], -1.0f, 1.0f));
    float phiD = std::atan2(d[1], d[0]);
    if (phiD < 0.0f) phiD += kTwoPiB;
    const auto axis = [](float angle, int count, int& i0, int& i1, float& f) {
        const float p = angle * static_cast<float>(count - 1) / (kPiB / 2.0f), base = std::floor(p);
        f = p - base;
        i0 = std::clamp(static_cast<int>(base), 0, count - 1);
        i1 = std::min(i0 + 1, count - 1);
    };
    int h0, h1, d0, d1;
    float fh, fd;
    axis(thetaH, kThetaH, h0, h1, fh);
    axis(thetaD, kThetaD, d0, d1, fd);
    const float p = phiD * static_cast<float>(kPhiD) / kTwoPiB, pBase = std::floor(p), fp = p - pBase;
    int p0 = static_cast<int>(std::fmod(pBase, static_cast<float>(kPhiD)));
    if (p0 < 0) p0 += kPhiD;
    const int hs[2] = {h0, h1}, ds[2] = {d0, d1}, ps[2] = {p0, (p0 + 1) % kPhiD};
    const float wh[2] = {1 - fh, fh}, wd[2] = {1 - fd, fd}, wp[2] = {1 - fp, fp};
    rgb[0] = rgb[1] = rgb[2] = 0.0f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const float w = wh[i] * wd[j] * wp[k];
                const float* texel = &m.table[static_cast<std::size_t>(((hs[i] * kThetaD + ds[j]) * kPhiD + ps[k]) * kChannels)];
                for (int c = 0; c < kChannels; ++c) rgb[c] += w * texel[c];
            }
}

void plainEvaluate(const Plain& m, const Query& q, float* rgb) {
    const Vec3 view{q.view[0], q.view[1], q.view[2]}, light{q.light[0], q.light[1], q.light[2]};
    const float lobe = coatedLobes(m, view, light);
    tableColour(m, view, light, rgb);
    for (int c = 0; c < kChannels; ++c) rgb[c] *= lobe;
}

// The decoder with flakes, or (as a breakdown) the same file read without them.
void BM_Evaluate(benchmark::State& state, bool flakes) {
    const cpa& decoder = flakes ? setup().decoder : setup().brdfOnly;
    KORVELT::legacy::bench::timeEvaluations(state, setup().queries, [&](const Query& q, std::array<float, 3>& rgb) {
        decoder.evaluate(rgb.data(), nullptr, q.view, q.light, q.uv);
    });
}

void BM_Plain(benchmark::State& state) {
    const Plain& plain = setup().plain;
    KORVELT::legacy::bench::timeEvaluations(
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
        plainEvaluate(s.plain, s.queries[i], plain);
        for (int c = 0; c < kChannels; ++c)
            if (!(std::fabs(decoded[c] - plain[c]) <= 1e-4f * std::fabs(plain[c]) + 1e-6f)) ++mismatches;
    }
    if (mismatches != 0) {
        std::printf("decoder and plain loop differ at %d values\n", mismatches);
        return 1;
    }
    return 0;
}
