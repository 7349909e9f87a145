// The recovery check's sweep on 31 bands (400 to 700 nm), and the time of a default estimation
// per set-up on 4 threads against the time of its initialization alone (the same estimation
// without refinement steps, "refine.per-chan-iters=0"), in the same process. The tables it
// prints are the README's "Translucency accuracy"; "--no-sweep" leaves them out.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/translucency/tests/estimation_recovery.h"

namespace {

using namespace KORVELT::translucency;
using namespace KORVELT::translucency::test_support;

const Bands kSweepBands{31, 400.0f, 700.0f};
constexpr int kThreads = 4;

// Noise-free readings of every material in the set-up, made once.
const std::vector<std::vector<Reading>>& readingsOf(ChipSetUp s) {
    static std::map<ChipSetUp, std::vector<std::vector<Reading>>> made;
    auto& readings = made[s];
    if (readings.empty()) {
        SetUpModel model(s, kSweepBands);
        for (const RecoveryMaterial& m : recoveryMaterials()) readings.push_back(model.simulate(recoveryMaterial(m, kSweepBands)));
    }
    return readings;
}

// The four materials estimated one after another; the time per estimation.
void estimateAll(benchmark::State& state, ChipSetUp s, const char* settings) {
    const auto& readings = readingsOf(s);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(kThreads);
    for (auto _ : state)
        for (const auto& r : readings) benchmark::DoNotOptimize(estimateReadings(s, r, kSweepBands, settings, nullptr));
    omp_set_num_threads(threads);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(readings.size()));
}

void BM_Estimation(benchmark::State& state) { estimateAll(state, static_cast<ChipSetUp>(state.range(0)), ""); }
void BM_Initialization(benchmark::State& state) {
    estimateAll(state, static_cast<ChipSetUp>(state.range(0)), "refine.per-chan-iters=0\n");
}
BENCHMARK(BM_Estimation)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Initialization)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    bool sweep = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-sweep") {
            sweep = false;
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nA default estimation on %d threads, mean over the four materials (median of 3):\n", kThreads);
    for (int s = 0; s < 3; ++s) {
        const std::string suffix = "/" + std::to_string(s) + "/iterations:1/repeats:3/real_time_median";
        const auto whole = reporter.seconds("BM_Estimation" + suffix);
        const auto start = reporter.seconds("BM_Initialization" + suffix);
        if (whole && start)
            std::printf("%s: %.2f s, initialization alone %.2f s, estimation / initialization %.2f\n",
                        setUpName(static_cast<ChipSetUp>(s)), *whole / 4, *start / 4, *whole / *start);
    }
    benchmark::Shutdown();
    if (!sweep) return 0;

    std::printf("\nThe recovery check on %d bands:\n", kSweepBands.count);
    omp_set_num_threads(kThreads);
    std::vector<RecoveryOutcome> outcomes;
    for (const ChipSetUp s : {ChipSetUp::Single, ChipSetUp::Multi, ChipSetUp::BlackWhite}) {
        SetUpModel model(s, kSweepBands);
        for (const RecoveryMaterial& m : recoveryMaterials()) outcomes.push_back(recover(model, m, ""));
    }
    printRecoveryTable(outcomes, kSweepBands);
    return 0;
}
