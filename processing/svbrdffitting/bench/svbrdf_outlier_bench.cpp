// Speed of the parameter-space outlier handling: detection by the clusters' value statistics and
// replacement by the closest pixel of the cluster, on 512 x 512 maps of 64 square clusters with
// 1 % planted outliers, on every processor; against a plain single-threaded loop over float
// copies of the maps that computes the same outlier-to-candidate distances.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <boost/make_shared.hpp>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/svbrdffitting/parameter_space_steps.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/fixed_cluster_provider.h"

namespace {

using namespace KORVELT::fitting::svbrdffitting;

constexpr std::uint64_t kSide = 512;
// Must divide kSide exactly: the cluster loops run to kSide / kBlock in integer arithmetic, so a
// remainder would leave edge pixels in no cluster. Here each cluster holds 64 x 64 = 4096 pixels.
constexpr std::uint64_t kBlock = 64;  // 8 x 8 clusters

using Clusters = test::FixedClusters;

struct Scene {
    test::GridInput input{kSide, kSide, 1};
    FittingData fd;
    boost::shared_ptr<Clusters> clusters = boost::make_shared<Clusters>();
    // One flag per pixel at y * kSide + x. Only the plain loop reads it; the step is given the
    // maps and clusters without it.
    std::vector<std::uint8_t> planted;

    Scene() {
        for (auto& pixel : input.pixels) pixel.push_back(test::GridSample{{0.5f}});
        // The fixed seed makes both benchmarks work on the same planted pattern from run to run.
        // All draws share this engine, so adding or reordering one changes the values and outliers
        // that follow.
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const auto map = [](std::uint64_t channels) {
            return boost::make_shared<KORVELT::utils::Texture<float>>(kSide, kSide, 1, channels);
        };
        fd.normal = map(3);
        fd.diffuse = map(3);
        fd.specular = map(3);
        fd.lobe = map(2);
        fd.fresnel = map(1);
        fd.anisorot = map(1);
        planted.assign(kSide * kSide, 0);
        for (std::uint64_t y = 0; y < kSide; ++y)
            for (std::uint64_t x = 0; x < kSide; ++x) {
                const float nx = noise(engine), ny = noise(engine);
                // With nx and ny within 0.01 of zero the radicand stays at or above about 0.9998,
                // so the root is real and the normal has unit length.
                const float nz = std::sqrt(1.0f - nx * nx - ny * ny);
                fd.normal->at(x, y, 0, 0) = nx;
                fd.normal->at(x, y, 0, 1) = ny;
                fd.normal->at(x, y, 0, 2) = nz;
                for (int c = 0; c < 3; ++c) {
                    fd.diffuse->at(x, y, 0, c) = 0.3f + noise(engine);
                    fd.specular->at(x, y, 0, c) = 0.1f + noise(engine);
                }
                fd.lobe->at(x, y, 0, 0) = 0.2f + noise(engine);
                fd.lobe->at(x, y, 0, 1) = 0.5f + noise(engine);
                fd.anisorot->at(x, y, 0, 0) = noise(engine);
                const bool outlier = unit(engine) < 0.01f;
                planted[y * kSide + x] = outlier ? 1 : 0;
                // Only this map sets an outlier apart: regular pixels lie between 0.039 and 0.041,
                // outliers at 0.9. At 1 % that is about 41 outliers per cluster.
                fd.fresnel->at(x, y, 0, 0) = outlier ? 0.9f : 0.04f + 0.1f * noise(engine);
            }
        for (std::uint64_t by = 0; by < kSide / kBlock; ++by)
            for (std::uint64_t bx = 0; bx < kSide / kBlock; ++bx) {
                std::vector<SpatialIndex> cluster;
                for (std::uint64_t y = by * kBlock; y < (by + 1) * kBlock; ++y)
                    for (std::uint64_t x = bx * kBlock; x < (bx + 1) * kBlock; ++x) cluster.push_back({x, y, 1.0f});
                clusters->clusters.push_back(std::move(cluster));
            }
    }
};

// Built on the first call and then shared. Both benchmarks call it ahead of their timing loop, so
// the construction is not measured.
Scene& scene() {
    static Scene s;
    return s;
}

// Re-exports execInternal as public so that the benchmark can run the step's work directly.
class Step : public ParameterSpaceHandleOutliersStep<float> {
public:
    using ParameterSpaceHandleOutliersStep<float>::ParameterSpaceHandleOutliersStep;
    using ParameterSpaceHandleOutliersStep<float>::execInternal;
};

void BM_OutlierStep(benchmark::State& state) {
    Scene& s = scene();
    Step step(1, omp_get_num_procs(), "", "outliers");
    step.setClusterProvider(s.clusters);
    for (auto _ : state) {
        // The step replaces outliers in the maps it is given, so each iteration needs a fresh
        // copy; otherwise later iterations would find the outliers already gone. The pause keeps
        // the copying out of the measured time.
        state.PauseTiming();
        FittingData fd;
        s.fd.copyMasked(fd, FittingData::allFields, nullptr, 0.0f);
        state.ResumeTiming();
        step.execInternal(s.input, fd, nullptr);
        benchmark::DoNotOptimize(fd.fresnel->data());
    }
    // The value is the work of one iteration, about 0.262 megapixels, which the library multiplies
    // by the iteration count: 10 ms per iteration gives about 26 MPix/s.
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(kSide * kSide) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The same distances (angle between the normals, half the rotation difference) from every
// planted outlier to every other pixel of its cluster, one thread, on float copies.
void BM_PlainDistances(benchmark::State& state) {
    const Scene& s = scene();
    const std::vector<float> normals(s.fd.normal->data(), s.fd.normal->data() + s.fd.normal->getValueCount());
    const std::vector<float> rotations(s.fd.anisorot->data(), s.fd.anisorot->data() + s.fd.anisorot->getValueCount());
    for (auto _ : state) {
        double total = 0.0;
        for (const auto& cluster : s.clusters->clusters) {
            // The split is part of the timed work. With about 41 outliers and 4055 candidates, a
            // cluster costs roughly 166000 distances.
            std::vector<std::uint64_t> outliers, candidates;
            for (const SpatialIndex& p : cluster)
                (s.planted[p.y * kSide + p.x] ? outliers : candidates).push_back(p.y * kSide + p.x);
            for (const std::uint64_t o : outliers) {
                float best = 3.4e38f;
                for (const std::uint64_t c : candidates) {
                    const float dot = normals[3 * o] * normals[3 * c] + normals[3 * o + 1] * normals[3 * c + 1] +
                                      normals[3 * o + 2] * normals[3 * c + 2];
                    // Rounding can push the dot product of two nearly equal unit normals just
                    // above 1, where acos gives NaN. The std::min below would then keep the old
                    // best and silently drop a very close candidate.
                    const float a = std::acos(std::min(std::max(dot, -1.0f), 1.0f));
                    const float r = 0.5f * (rotations[c] - rotations[o]);
                    best = std::min(best, std::sqrt(a * a + r * r));
                }
                total += best;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(kSide * kSide) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Wall time is needed because the step's work is spread over several threads. It also adds the
// /real_time suffix to the row names, which the lookups in main must match.
BENCHMARK(BM_OutlierStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDistances)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The step's speed over the plain loop's; the goal is at least 0.5 per thread.
    reporter.printRatio("BM_PlainDistances/real_time", "BM_OutlierStep/real_time");
    // Dividing by the processor count gives the per-thread figure: a ratio of 4.0 on 8 processors
    // prints 0.50. Without a ratio the line is left out.
    if (const auto r = reporter.ratio("BM_PlainDistances/real_time", "BM_OutlierStep/real_time"))
        std::printf("per thread (%d): %.2f\n", omp_get_num_procs(), *r / omp_get_num_procs());
    benchmark::Shutdown();
    return 0;
}
