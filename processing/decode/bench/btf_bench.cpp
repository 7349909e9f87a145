// eval of the matrix-factorised BTF decoders (36 components, 151 x 151 directions) over random
// texels and direction pairs, against a plain loop in the same run that looks up the same grid
// entries and forms the same three-by-three weighted dot products from the matrices in memory.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "axf/resource/color_spec.h"
#include "processing/decode/btf_cpu.h"

namespace {

using KORVELT::decode::DfmfCPU;
using KORVELT::decode::DpvfCPU;
using KORVELT::decode::MatFac;
using Clock = std::chrono::steady_clock;

constexpr int kSide = 64;
constexpr std::uint64_t kDirections = 151;
// Used for the first DFMF channel only; the other channels and the DPVF records have fewer
// components.
constexpr std::uint64_t kComponents = 36;
constexpr int kEvaluations = 200000;

// Both matrices are stored row by row with k floats to a row, so row r starts at r * k. The plain
// loops index them the same way.
MatFac::ComponentMatrices randomRecord(std::uint64_t rows, std::uint64_t k, std::mt19937& rng) {
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    MatFac::ComponentMatrices r;
    r.angularCount = rows;
    r.spatialCount = static_cast<std::uint64_t>(kSide * kSide);
    r.componentCount = k;
    r.angular.resize(rows * k);
    r.spatial.resize(r.spatialCount * k);
    for (float& v : r.angular) v = value(rng);
    for (float& v : r.spatial) v = value(rng);
    return r;
}

// Gives both grids the same random directions, projected from the hemisphere into the unit square:
// the pole lands on (0.5, 0.5), and the largest theta, 1.4, lies tan(0.7) * 0.5 = 0.42 away from
// it. The square root keeps the samples from crowding at the pole.
void setUp(MatFac& m, std::mt19937& rng) {
    std::vector<KORVELT::utils::Point2f> samples;
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::uint64_t i = 0; i < kDirections; ++i) {
        const float theta = 1.4f * std::sqrt(unit(rng)), phi = 6.2831853f * unit(rng);
        samples.push_back({std::cos(phi) * std::sin(theta) / (std::cos(theta) + 1) * 0.5f + 0.5f,
                           std::sin(phi) * std::sin(theta) / (std::cos(theta) + 1) * 0.5f + 0.5f});
    }
    m.viewGrid.interpolationToZero = false;
    m.viewGrid.build(samples, nullptr);
    m.lightGrid.build(samples, nullptr);
    m.viewCount = m.lightCount = kDirections;
    // An identity transform and an unflipped v keep the decoders' work comparable with the plain
    // loops, which apply neither a transform nor a flip.
    m.transform = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    m.flipV = false;
}

struct Query {
    float light[3], view[3], uv[2];
};

// Drawn before any timing, so the random numbers cost the measured loops nothing, and all four
// loops run over the same queries. Theta stays below 1.5, short of the horizon at 1.571, so z is
// at least 0.07; some directions lie further out than any grid sample.
std::vector<Query> queries(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto direction = [&](float* d) {
        const float theta = 1.5f * unit(rng), phi = 6.2831853f * unit(rng);
        d[0] = std::cos(phi) * std::sin(theta);
        d[1] = std::sin(phi) * std::sin(theta);
        d[2] = std::cos(theta);
    };
    std::vector<Query> out(kEvaluations);
    for (Query& q : out) {
        direction(q.light);
        direction(q.view);
        q.uv[0] = unit(rng);
        q.uv[1] = unit(rng);
    }
    return out;
}

// Must use the same projection as setUp, or the lookup would land on the wrong samples. The
// divisor cannot reach zero because the queries have a positive z.
const KORVELT::utils::HemisphereLerpLUT::Entry& entry(const KORVELT::utils::HemisphereLerpLUT& g, const float* d) {
    return g.lookup(d[0] / (1 + d[2]) * 0.5f + 0.5f, d[1] / (1 + d[2]) * 0.5f + 0.5f);
}

float dot(const float* a, const float* b, std::uint64_t n) {
    float s = 0;
    for (std::uint64_t m = 0; m < n; ++m) s += a[m] * b[m];
    return s;
}

// Rounds to the nearest texel and wraps at the edge: u = 0.25 gives 16.5 and so column 16, while u
// = 0.995 gives 64.18, which the remainder turns into column 0.
std::uint64_t texel(const float uv[2]) {
    const auto x = static_cast<std::uint64_t>((uv[0] - std::floor(uv[0])) * kSide + 0.5f) % kSide;
    const auto y = static_cast<std::uint64_t>((uv[1] - std::floor(uv[1])) * kSide + 0.5f) % kSide;
    return y * kSide + x;
}

// The callable has to run all kEvaluations queries once, since the rate is computed from that
// count. Adding its result to sink keeps the work from being optimised away.
template <class F>
double perSecond(F&& run, float& sink) {
    const auto start = Clock::now();
    sink += run();
    return kEvaluations / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    // The fixed seed gives the same matrices, grids and queries on every run with the same
    // standard library.
    std::mt19937 rng(7);
    const int size[2] = {kSide, kSide};
    const float sizeMM[2] = {10, 10};
    axf::ImageOrigin topLeft;
    topLeft.assign(axf::EImageOriginBase::TOP_LEFT);

    DfmfCPU dfmf;
    dfmf.initialize(size, sizeMM, axf::resource::ColorSpec::xyzE(), topLeft);
    setUp(dfmf, rng);
    // One record per channel, with a row for each pair of view and light: 151 * 151 = 22801 rows.
    // The first channel has 36 components and the other two have 4, counts that the plain loop
    // below repeats as constants.
    for (int c = 0; c < 3; ++c) dfmf.records.push_back(randomRecord(kDirections * kDirections, c == 0 ? kComponents : 4, rng));
    dfmf.patchWidth = kSide;
    dfmf.patchHeight = kSide;

    DpvfCPU dpvf;
    dpvf.initialize(size, sizeMM, axf::resource::ColorSpec::xyzE(), topLeft);
    setUp(dpvf, rng);
    // Three records per view, 453 in all, each with a row per light. The view must be the outer
    // loop, because records are found at view * 3 + channel.
    for (std::uint64_t v = 0; v < kDirections; ++v)
        for (int c = 0; c < 3; ++c) dpvf.records.push_back(randomRecord(kDirections, c == 0 ? 8 : 4, rng));

    const std::vector<Query> qs = queries(rng);
    float sink = 0;

    const double dfmfRate = perSecond(
        [&] {
            float total = 0, color[3];
            for (const Query& q : qs) {
                dfmf.eval(color, nullptr, q.light, q.view, q.uv, nullptr);
                total += color[0] + color[1] + color[2];
            }
            return total;
        },
        sink);
    // Each query blends three views with three lights over three channels, which makes 27 dot
    // products and 9 * (36 + 4 + 4) = 396 multiply-adds.
    const double dfmfPlain = perSecond(
        [&] {
            float total = 0;
            for (const Query& q : qs) {
                const auto& ve = entry(dfmf.viewGrid, q.view);
                const auto& le = entry(dfmf.lightGrid, q.light);
                const std::uint64_t s = texel(q.uv);
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        // The view selects a block of 151 rows and the light a row within it: view
                        // 2 and light 5 give row 307.
                        const std::uint64_t r = static_cast<std::uint64_t>(ve.indices[a]) * kDirections +
                                                static_cast<std::uint64_t>(le.indices[b]);
                        const float w = ve.weights[a] * le.weights[b];
                        for (int c = 0; c < 3; ++c) {
                            const auto& rec = dfmf.records[static_cast<std::size_t>(c)];
                            total += w * dot(&rec.angular[r * rec.componentCount], &rec.spatial[s * rec.componentCount],
                                             c == 0 ? kComponents : 4);
                        }
                    }
            }
            return total;
        },
        sink);
    const double dpvfRate = perSecond(
        [&] {
            float total = 0, color[3];
            for (const Query& q : qs) {
                dpvf.eval(color, nullptr, q.light, q.view, q.uv, nullptr);
                total += color[0] + color[1] + color[2];
            }
            return total;
        },
        sink);
    // The same blend with the view choosing the record instead of the row, at 9 * (8 + 4 + 4) =
    // 144 multiply-adds per query.
    const double dpvfPlain = perSecond(
        [&] {
            float total = 0;
            for (const Query& q : qs) {
                const auto& ve = entry(dpvf.viewGrid, q.view);
                const auto& le = entry(dpvf.lightGrid, q.light);
                const std::uint64_t s = texel(q.uv);
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        const float w = ve.weights[a] * le.weights[b];
                        for (int c = 0; c < 3; ++c) {
                            // View 2 and channel 1 give record 7.
                            const auto& rec = dpvf.records[static_cast<std::size_t>(ve.indices[a]) * 3 + c];
                            const auto l = static_cast<std::uint64_t>(le.indices[b]);
                            total += w * dot(&rec.angular[l * rec.componentCount], &rec.spatial[s * rec.componentCount],
                                             rec.componentCount);
                        }
                    }
            }
            return total;
        },
        sink);

    // Dividing the plain rate by the decoder's gives the decoder's time relative to the plain
    // loop: 300000 /s against 200000 /s prints 1.50. Missing the goal does not change the exit
    // code.
    std::printf("DfmfCPU eval: %.0f /s, plain loop %.0f /s, ratio %.2f (goal at most 1.5)\n", dfmfRate, dfmfPlain,
                dfmfPlain / dfmfRate);
    std::printf("DpvfCPU eval: %.0f /s, plain loop %.0f /s, ratio %.2f (goal at most 1.5)\n", dpvfRate, dpvfPlain,
                dpvfPlain / dpvfRate);
    // Printing the sum makes the results of all four loops observable. It mixes decoder and plain
    // totals, so it does not show whether they agree.
    std::printf("(checksum %g)\n", static_cast<double>(sink));
    return 0;
}
