// Hemisphere lookup speed, in one run: HemisphereLerpLUT::lookup of 10^6 seeded points on a
// 1024 grid (the flakes' light grid) against a plain nearest-cell loop in this file over a
// dense float copy of the same weights. Prints speed(ours) / speed(plain loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/utils/hemisphere_lerp_lut.h"

namespace {

using KORVELT::utils::HemisphereLerpLUT;
using KORVELT::utils::Point2f;

constexpr int kPoints = 1000000;
// Cells per side; the grid and the dense copy must share it for their cells to correspond.
constexpr int kResolution = 1024;

struct Fixture {
    HemisphereLerpLUT grid;
    std::vector<float> dense;  // 3 weights per cell, zero outside the covered cells
    std::vector<Point2f> points;

    Fixture() {
        // One centre point and four rings of twelve, 49 in all, with radii up to 0.44 so that they
        // stay within the disc of radius 0.5.
        std::vector<Point2f> samples{{0.5f, 0.5f}};
        for (int ring = 1; ring <= 4; ++ring)
            for (int k = 0; k < 12; ++k) {
                const float r = 0.11f * static_cast<float>(ring), phi = 0.5236f * static_cast<float>(k) + 0.2f * ring;
                samples.push_back({0.5f + r * std::cos(phi), 0.5f + r * std::sin(phi)});
            }
        // The resolution is set before build, whose lines are then read row by row up to
        // kResolution.
        grid.resolution = kResolution;
        grid.build(samples, nullptr);
        // 3 * 1024 * 1024 floats take 12 MiB, so the plain loop's random reads also pay for memory
        // access.
        dense.assign(3u * kResolution * kResolution, 0.0f);
        for (int row = 0; row < kResolution; ++row) {
            const HemisphereLerpLUT::Line& line = grid.lines[row];
            // A line stores just a run of cells. With firstColumn = 300 and start = 100, j = 2
            // copies entry 102 to column 302 of that row.
            for (int j = 0; j < line.count; ++j)
                for (int m = 0; m < 3; ++m)
                    dense[3u * (row * kResolution + line.firstColumn + j) + m] = grid.entries[line.start + j].weights[m];
        }
        std::mt19937 random(11);
        std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
        // The points fill the whole unit square, so about a fifth of them lie in the corners
        // outside the disc and exercise the uncovered case too.
        for (int i = 0; i < kPoints; ++i) points.push_back({coordinate(random), coordinate(random)});
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_Lookup(benchmark::State& state) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Point2f& p : f.points) {
            const HemisphereLerpLUT::Entry& e = f.grid.lookup(p[0], p[1]);
            // Summing the three weights makes the loop read the entry and not merely find its
            // address.
            sum += e.weights[0] + e.weights[1] + e.weights[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_PlainNearestCell(benchmark::State& state) {
    const Fixture& f = fixture();
    const float* dense = f.dense.data();
    for (auto _ : state) {
        float sum = 0.0f;
        for (const Point2f& p : f.points) {
            // Truncation picks the cell: 0.5 * 1024 is column 512.
            const int column = static_cast<int>(p[0] * kResolution), row = static_cast<int>(p[1] * kResolution);
            // A coordinate of exactly 1.0 would give column 1024, one past the row. The float
            // distribution can round up to its upper limit, so the check is needed.
            if (column < 0 || column >= kResolution || row < 0 || row >= kResolution) continue;
            const float* w = dense + 3 * (row * kResolution + column);
            sum += w[0] + w[1] + w[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Lookup", BM_Lookup)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainNearestCell", BM_PlainNearestCell)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nspeed(ours) / speed(plain loop) = time(plain) / time(ours) (goal: at least 0.5)\n");
    // The ratio is taken from the times the reporter gathered, so the run has to be finished, and
    // both names must match the registered ones.
    reporter.printRatio("PlainNearestCell", "Lookup");
    benchmark::Shutdown();
    return 0;
}
