// The recovery check's sweep on 31 bands (400 to 700 nm): the drawn materials, the dark absorbers
// over black and white, the reported ones and the path-traced readings; and the time of a
// default estimation per set-up on 4 threads against the time of its initialization alone (the
// same estimation without refinement steps, "refine.per-chan-iters=0"), in the same process. The
// tables it prints are ACCURACY.md's "Translucency accuracy"; "--no-sweep" leaves them out.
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

// The drawn materials of a set-up kind, with their models; noise-free readings made once.
struct Drawn {
    // The two lists run in parallel: readings[i] was simulated from materials[i], so they must be
    // filled together.
    std::vector<DrawnMaterial> materials;
    std::vector<std::vector<Reading>> readings;
};

// Simulates the readings on the first request for a kind and returns the stored ones afterwards,
// so that both benchmarks and all repetitions estimate from identical input. The returned
// reference stays valid while other kinds are added, because a std::map does not move its
// elements. Filling is not locked, so calls must come from one thread at a time.
const Drawn& drawnOf(ChipSetUp s) {
    static std::map<ChipSetUp, Drawn> made;
    Drawn& d = made[s];
    if (d.materials.empty())
        for (const DrawnMaterial& m : drawnMaterials()) {
            if (m.setUp.kind != s) continue;
            SetUpModel model(m.setUp, kSweepBands);
            d.materials.push_back(m);
            d.readings.push_back(model.simulate(recoveryMaterial(m.material, kSweepBands)));
        }
    return d;
}

// The set-up's drawn materials estimated one after another; the time per estimation.
void estimateAll(benchmark::State& state, ChipSetUp s, const char* settings) {
    // Fetched ahead of the timed loop, since the first call for a kind runs the simulations.
    const Drawn& d = drawnOf(s);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(kThreads);
    for (auto _ : state)
        for (std::size_t i = 0; i < d.materials.size(); ++i)
            benchmark::DoNotOptimize(estimateReadings(d.materials[i].setUp, d.readings[i], kSweepBands, settings,
                                                      d.materials[i].material.ior, nullptr));
    omp_set_num_threads(threads);
    // One iteration covers all materials of the kind, so the items are single estimations, whereas
    // the reported time is that of the whole set.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(d.materials.size()));
}

void BM_Estimation(benchmark::State& state) { estimateAll(state, static_cast<ChipSetUp>(state.range(0)), ""); }
void BM_Initialization(benchmark::State& state) {
    estimateAll(state, static_cast<ChipSetUp>(state.range(0)), "refine.per-chan-iters=0\n");
}
// The range passes 0, 1 and 2, which are cast to ChipSetUp and appear in the benchmark's name;
// main uses the same numbers to find the times and to label them.
BENCHMARK(BM_Estimation)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_Initialization)->DenseRange(0, 2)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    bool sweep = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-sweep") {
            sweep = false;
            // Takes the flag out before the benchmark library parses the arguments, by moving the
            // later ones down a place: {program, --no-sweep, --x} becomes {program, --x} with argc
            // 2.
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nA default estimation on %d threads, mean over the set-up's drawn materials (median of 3):\n",
                kThreads);
    // Indexed by the numeric value of ChipSetUp, so the order must follow that of the enumeration.
    const char* kinds[] = {"one chip, R and T", "three chips, R and T", "one chip, RoB/RoW"};
    for (int s = 0; s < 3; ++s) {
        // Turns the time of a whole set into a mean per material: 12 s over 8 materials prints as
        // 1.50 s. The ratio of the two benchmarks needs no division, as the count cancels out.
        // This call also simulates the readings if a filter kept the benchmarks of this kind from
        // running.
        const double count = static_cast<double>(drawnOf(static_cast<ChipSetUp>(s)).materials.size());
        // For s = 1 this gives "/1/iterations:1/repeats:3/real_time_median", which has to match
        // the registration above exactly or the lookup finds nothing.
        const std::string suffix = "/" + std::to_string(s) + "/iterations:1/repeats:3/real_time_median";
        const auto whole = reporter.seconds("BM_Estimation" + suffix);
        const auto start = reporter.seconds("BM_Initialization" + suffix);
        if (whole && start)
            std::printf("%s: %.2f s, initialization alone %.2f s, estimation / initialization %.2f\n", kinds[s],
                        *whole / count, *start / count, *whole / *start);
    }
    benchmark::Shutdown();
    if (!sweep) return 0;

    std::printf("\nThe recovery check on %d bands:\n", kSweepBands.count);
    // Set again because estimateAll restored the earlier count after each run. It holds for the
    // rest of the program.
    omp_set_num_threads(kThreads);
    const auto recoverEach = [](const std::vector<DrawnMaterial>& materials) {
        std::vector<RecoveryOutcome> out;
        for (const DrawnMaterial& d : materials) {
            // Every material gets a model of its own, since the set-up can differ from one to the
            // next.
            SetUpModel model(d.setUp, kSweepBands);
            out.push_back(recover(model, d.material, ""));
        }
        return out;
    };
    // std::pair deduces const char* for both titles despite their different lengths, which gives
    // the two entries one type and lets them share a braced list.
    for (const auto& [title, materials] : {std::pair{"", drawnMaterials()},
                                           std::pair{"\nDark absorbers over black and white:\n", darkAbsorbers()}}) {
        // Kept in a variable so that the counts and the table describe the same recoveries and the
        // costly estimations run once.
        const std::vector<RecoveryOutcome> outcomes = recoverEach(materials);
        std::printf("%s", title);
        printRecoveryCounts(outcomes);
        std::printf("\n");
        printRecoveryTable(outcomes, kSweepBands);
    }
    std::printf("\nReported materials:\n");
    printRecoveryTable(recoverEach(reportedMaterials()), kSweepBands);
    std::printf("\n");
    std::vector<IndependentOutcome> independent;
    for (const DrawnMaterial& d : independentMaterials()) {
        // Both models share the set-up and the bands and differ only in the last argument;
        // recoverIndependent needs the pair for each material.
        SetUpModel model(d.setUp, kSweepBands);
        SetUpModel traced(d.setUp, kSweepBands, true);
        independent.push_back(recoverIndependent(model, traced, d.material));
    }
    printIndependentTable(independent, kSweepBands);
    return 0;
}
