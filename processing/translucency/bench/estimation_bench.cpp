// A whole estimation of a 31-band single-thickness sphere measurement against the flux-solver
// calls it makes: the estimation on one thread over (calls counted x the time of one call in a
// plain loop), which is what the settings, processing, initializer, optimizer and engines add to
// the solver's own work. The calls are counted by wrapping the two solver operations at link
// time (-Wl,--wrap), so the library carries no counter.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/tests/solved_sphere_measurement.h"

namespace {

// Atomic because an estimation on several threads calls the solver from all of them. Relaxed
// increments are enough: only the totals matter, and no other data is published through them.
std::atomic<long> gReflectanceCalls{0};
std::atomic<long> gResponseCalls{0};

}  // namespace

// The linker sends the library's calls here; __real_ is the solver's own operation.
extern "C" {
// These are the mangled names of the non-const members taking (const double*, double), with the
// object passed explicitly as the first argument. A changed class name, method name or signature
// changes the symbol, so the declarations, the wrappers and the linker's wrap options must change
// together.
double __real__ZN21DiscretizedFluxSolver18computeReflectanceEPKdd(DiscretizedFluxSolver* self, const double* params,
                                                                    double n);
std::vector<double> __real__ZN21DiscretizedFluxSolver22computeAngularResponseEPKdd(DiscretizedFluxSolver* self,
                                                                                   const double* params, double n);

// The plain loops further down call through this wrapper as well, so their time per call includes
// the same small counting cost as the calls inside an estimation.
double __wrap__ZN21DiscretizedFluxSolver18computeReflectanceEPKdd(DiscretizedFluxSolver* self, const double* params,
                                                                    double n) {
    gReflectanceCalls.fetch_add(1, std::memory_order_relaxed);
    return __real__ZN21DiscretizedFluxSolver18computeReflectanceEPKdd(self, params, n);
}

std::vector<double> __wrap__ZN21DiscretizedFluxSolver22computeAngularResponseEPKdd(DiscretizedFluxSolver* self,
                                                                                   const double* params, double n) {
    gResponseCalls.fetch_add(1, std::memory_order_relaxed);
    return __real__ZN21DiscretizedFluxSolver22computeAngularResponseEPKdd(self, params, n);
}
}

namespace {

using namespace KORVELT::translucency;
using namespace KORVELT::translucency::test_support;

// Copies that main can read at the end, since the plain benchmarks go on raising the atomic
// counters after the estimations. Each estimation overwrites them, so the last one run is what
// remains.
long gEstimationReflectances = 0;
long gEstimationResponses = 0;

void estimate(benchmark::State& state) {
    // Made before the loop, so that solving the measurement is not timed; the settings are built
    // inside it and are.
    const auto measurement = solvedMeasurement();
    for (auto _ : state) {
        // Without the reset the counts would add up over the iterations and repetitions instead of
        // belonging to one estimation.
        gReflectanceCalls = 0;
        gResponseCalls = 0;
        benchmark::DoNotOptimize(estimateFromSettings(solvedSettings(), measurement, nullptr));
        gEstimationReflectances = gReflectanceCalls;
        gEstimationResponses = gResponseCalls;
    }
    state.counters["reflectance_calls"] = static_cast<double>(gEstimationReflectances);
    state.counters["response_calls"] = static_cast<double>(gEstimationResponses);
}

void BM_EstimationOneThread(benchmark::State& state) {
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    estimate(state);
    // The thread count is global to the process: left at 1, it would slow the all-threads
    // benchmark that follows and falsify the number main prints.
    omp_set_num_threads(threads);
}
// Wall time is used since the work may be spread over threads. The iteration and repetition
// settings become part of the benchmark's name, which main looks up literally, so a change here
// needs the same change there.
BENCHMARK(BM_EstimationOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

void BM_EstimationAllThreads(benchmark::State& state) { estimate(state); }
BENCHMARK(BM_EstimationAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);

// The parameters of the measurement's channels, with small changes like a simplex makes.
template <class Call>
void plainCalls(benchmark::State& state, Call call) {
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i) {
            const int c = i % kSolvedBands;
            // The change runs from 1 to 1.0096, raising absorption while lowering scattering. Call
            // 100, for example, has i % 97 = 3 and so the factor 1.0003. As 31 and 97 share no
            // factor, no pair of channel and change comes twice within the 1000 calls.
            const double change = 1.0 + 1e-4 * static_cast<double>(i % 97);
            const double params[3] = {0.0, solvedSigmaA(c) * change, solvedSigmaS(c) / change};
            call(params);
        }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_PlainReflectance(benchmark::State& state) {
    // One solver serves the whole run, so its construction stays out of the time per call.
    DiscretizedFluxSolver solver(2, 1.5, -1.0);
    plainCalls(state, [&](const double* p) { benchmark::DoNotOptimize(solver.computeReflectance(p, kSolvedIor)); });
}
BENCHMARK(BM_PlainReflectance)->Repetitions(3);

void BM_PlainResponse(benchmark::State& state) {
    DiscretizedFluxSolver solver(2, 1.5, 0.0);
    plainCalls(state, [&](const double* p) { benchmark::DoNotOptimize(solver.computeAngularResponse(p, kSolvedIor)); });
}
BENCHMARK(BM_PlainResponse)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a filter yields no value, and the reports that need it are then
    // skipped. The plain names lack "real_time" because those benchmarks do not ask for wall time.
    const auto one = reporter.seconds("BM_EstimationOneThread/iterations:1/repeats:3/real_time_median");
    const auto all = reporter.seconds("BM_EstimationAllThreads/iterations:1/repeats:3/real_time_median");
    const auto reflectance = reporter.seconds("BM_PlainReflectance/repeats:3_median");
    const auto response = reporter.seconds("BM_PlainResponse/repeats:3_median");
    if (one && reflectance && response) {
        // The plain figures are per iteration of 1000 calls, hence the division: 2000 counted
        // calls at 0.05 s per iteration make 2000 · 0.05 / 1000 = 0.1 s.
        const double solverSeconds = static_cast<double>(gEstimationReflectances) * *reflectance / 1000.0 +
                                     static_cast<double>(gEstimationResponses) * *response / 1000.0;
        std::printf("\nestimation on one thread: %.3f s, %ld reflectance and %ld response calls taking %.3f s alone\n",
                    *one, gEstimationReflectances, gEstimationResponses, solverSeconds);
        std::printf("estimation / its solver calls: %.2f (goal: at most 1.5)\n", *one / solverSeconds);
    }
    if (one && all)
        std::printf("estimation on %d threads: %.3f s, speed-up %.2f\n", omp_get_max_threads(), *all, *one / *all);
    benchmark::Shutdown();
    return 0;
}
