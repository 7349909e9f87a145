// The Kubelka-Munk start of an estimation: the fit of a 31-channel data set of reflectances over
// two backings and transmittances, on all OpenMP threads and on one, printed as the speed-up per
// thread; and the time of single tries against a plain loop of as many flux-solver calls as
// those tries made, which is what a try with transmittances should cost.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/translucency/error_metric.h"
#include "processing/translucency/kubelka_munk_fitter.h"

namespace {

using namespace KORVELT::translucency;

constexpr int kChannels = 31;
constexpr int kTries = 20;

// Channel c: K from 0.05 to 0.8, S from 2 to 0.5 across the spectrum.
KubelkaMunk::Parameters channelTruth(int c) {
    const double t = static_cast<double>(c) / (kChannels - 1);
    return {0.05 + 0.75 * t, 2.0 - 1.5 * t};
}

std::vector<KubelkaMunkFitter::Sample> channelSamples(int c) {
    const KubelkaMunk::Parameters truth = channelTruth(c);
    std::vector<KubelkaMunkFitter::Sample> out;
    for (double h : {0.5, 1.0, 2.0}) {
        for (double backing : {0.05, 0.9}) out.push_back({h, truth.reflectance(backing, h), backing, false});
        out.push_back({h, truth.transmittance(h, 100), 0.0, true});
    }
    return out;
}

const std::vector<std::vector<KubelkaMunkFitter::Sample>>& dataSet() {
    static const auto samples = [] {
        std::vector<std::vector<KubelkaMunkFitter::Sample>> out;
        for (int c = 0; c < kChannels; ++c) out.push_back(channelSamples(c));
        return out;
    }();
    return samples;
}

KubelkaMunkFitter makeFitter() {
    KubelkaMunkFitter fitter(createMetricByName("rel"), 2);
    fitter.triesTransmittance = kTries;
    return fitter;
}

void fitAll(benchmark::State& state) {
    const KubelkaMunkFitter fitter = makeFitter();
    for (auto _ : state)
        for (const auto& samples : dataSet()) benchmark::DoNotOptimize(fitter.fitKubelkaMunk(samples, nullptr));
}

void BM_FitAllThreads(benchmark::State& state) { fitAll(state); }
BENCHMARK(BM_FitAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FitOneThread(benchmark::State& state) {
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    fitAll(state);
    omp_set_num_threads(threads);
}
BENCHMARK(BM_FitOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Counts the evaluations of the error function it wraps.
class CountingErrorFn : public NonlinearOptimBase::ErrorFn {
public:
    explicit CountingErrorFn(NonlinearOptimBase::ErrorFn& inner_) : inner(&inner_) {}
    int getNumParameters() override { return inner->getNumParameters(); }
    void setParameters(const double* p) override { inner->setParameters(p); }
    void getParameters(double* p) override { inner->getParameters(p); }
    double computeError() override {
        ++evaluations;
        return inner->computeError();
    }

    NonlinearOptimBase::ErrorFn* inner;
    long evaluations = 0;
};

long gSolverCalls = 0;

// The tries of channel 15 one after another, as the fit runs each of them.
void BM_SingleTries(benchmark::State& state) {
    const KubelkaMunkFitter fitter = makeFitter();
    const auto& samples = dataSet()[kChannels / 2];
    long transmittances = 0;
    for (const auto& s : samples) transmittances += s.isTransmittance ? 1 : 0;
    long evaluations = 0;
    for (auto _ : state) {
        std::mt19937 random(5489u);
        evaluations = 0;
        for (int t = 0; t < kTries; ++t) {
            const double u1 = uniformFromTwoDraws(random);
            const double u2 = uniformFromTwoDraws(random);
            const double range = fitter.maxCoefficient - fitter.minCoefficient;
            KubelkaMunkErrorFn fn(samples, createTransmittanceComputeBuffer(fitter.slabCount), fitter.metric,
                                  fitter.accumulationType, fitter.minCoefficient + range * u2 * u2,
                                  fitter.minCoefficient + range * u1 * u1);
            CountingErrorFn counting(fn);
            double p[2];
            fitter.runOptimization(counting, p, fitter.maxIterations, nullptr, IterationCallback());
            evaluations += counting.evaluations;
        }
    }
    gSolverCalls = evaluations * transmittances;
    state.counters["solver_calls"] = static_cast<double>(gSolverCalls);
}
BENCHMARK(BM_SingleTries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Calls [first, last) of the plain loop on one solver, with parameters that vary like a simplex's.
void solverCalls(DiscretizedFluxSolver& solver, long first, long last) {
    for (long i = first; i < last; ++i) {
        const double h = 0.5 * static_cast<double>(1 + i % 3);
        const double params[3] = {0.0, (0.4 + 1e-6 * static_cast<double>(i % 1000)) * h / 2.0, 1.25 * h};
        benchmark::DoNotOptimize(solver.computeAngularResponse(params, 1.5));
    }
}

// As many solver calls as the tries made.
void BM_PlainSolverLoop(benchmark::State& state) {
    DiscretizedFluxSolver solver(2, 1.5, 0.0);
    for (auto _ : state) solverCalls(solver, 0, gSolverCalls);
}
BENCHMARK(BM_PlainSolverLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same calls shared by all threads, each with its own solver: the speed-up the machine
// offers at the moment, against which the fit's is read.
void BM_PlainSolverLoopAllThreads(benchmark::State& state) {
    for (auto _ : state) {
#pragma omp parallel
        {
            const long threads = omp_get_num_threads();
            const long t = omp_get_thread_num();
            DiscretizedFluxSolver solver(2, 1.5, 0.0);
            solverCalls(solver, gSolverCalls * t / threads, gSolverCalls * (t + 1) / threads);
        }
    }
}
BENCHMARK(BM_PlainSolverLoopAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int threads = omp_get_max_threads();
    if (const auto r =
            reporter.ratio("BM_FitOneThread/iterations:1/real_time", "BM_FitAllThreads/iterations:1/real_time"))
        std::printf("speed-up on %d threads: %.2f, per thread %.2f (goal at least 0.7)\n", threads, *r, *r / threads);
    if (const auto r =
            reporter.ratio("BM_SingleTries/iterations:3/real_time", "BM_PlainSolverLoop/iterations:3/real_time"))
        std::printf("tries / plain loop of their %ld solver calls: %.2f (goal at most 1.5)\n", gSolverCalls, *r);
    if (const auto r = reporter.ratio("BM_PlainSolverLoop/iterations:3/real_time",
                                      "BM_PlainSolverLoopAllThreads/iterations:3/real_time"))
        std::printf("speed-up of the plain loop on %d threads: %.2f, per thread %.2f (what the machine offers now)\n",
                    threads, *r, *r / threads);
    benchmark::Shutdown();
    return 0;
}
