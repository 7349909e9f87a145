// The flux solver against LAPACK in one run: computeReflectance and computeAngularResponse per
// call over the estimation's parameter grid against the same slab solved through the full 26 x 26
// decomposition (dgeev) and dgesv; the eigen routine on the reduced 13 x 13 matrix against dgeev
// and Eigen's EigenSolver on that matrix; simeqsolver against dgesv on a 26 x 26 boundary system.
// Prints our time over the baseline's, from the medians of the repetitions.
#include <benchmark/benchmark.h>

#include <Eigen/Eigenvalues>
#include <cstdio>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/radiative_transfer/discretized_flux_solver.h"
#include "processing/radiative_transfer/linear_systems.h"
#include "processing/radiative_transfer/slab_systems.h"
#include "processing/radiative_transfer/tests/slab_reference.h"

namespace {

using Matrix = EngineMatrix<double>;
using namespace radiative_transfer_testing;

// The field order is the order of the params array that the solver's methods read: reflectance of
// the backing, absorption, scattering.
struct Triple {
    double rho, tauA, tauS;
};

// The static vector is filled once, on the first call, with 4 x 5 x 3 = 60 triples. tauS = 0 gives
// a slab that only absorbs, and rho = 0 and 1 are the two ends of the backing's range. All four
// slab benchmarks loop over this one grid, so their times compare like with like.
const std::vector<Triple>& grid() {
    static const std::vector<Triple> triples = [] {
        std::vector<Triple> t;
        for (const double tauA : {1e-3, 0.1, 1.0, 10.0})
            for (const double tauS : {0.0, 0.1, 1.0, 10.0, 100.0})
                for (const double rho : {0.0, 0.5, 1.0}) t.push_back({rho, tauA, tauS});
        return t;
    }();
    return triples;
}

// A scattering layer of the 0/45 set-up: its 26 x 26 transport matrix and the 13 x 13 matrix the
// block reduction decomposes.
struct Layer {
    // Declared first because the constructor body reads its optics set, and members are
    // initialised in the order of declaration. Mode 2 takes the same set-up branch as mode 0; only
    // mode 1 takes the other.
    DiscretizedFluxSolver solver{2, 1.5, 0};
    Matrix transport;
    Matrix reduced;
    Matrix system;
    Layer() {
        const Matrix& mu = solver.optics[1];
        const Matrix& S = solver.optics[3];
        const double tauA = 0.1, tauS = 10;
        transport = Matrix(mu.cols, mu.cols);
        // Entry (r, c) is the scattering from stream c into stream r, and the diagonal also loses
        // the extinction divided by the stream's cosine. With tauA = 0.1 and tauS = 10, entry (r,
        // r) is 10 S(r, r) - 10.1 / mu(0, r).
        for (std::uint64_t r = 0; r < mu.cols; ++r) {
            for (std::uint64_t c = 0; c < mu.cols; ++c) transport(r, c) = tauS * S(r, c);
            transport(r, r) -= (tauA + tauS) / mu(0, r);
        }
        reduced = reducedMatrix(transport);
        // The boundary matrix handed over is all zeros, and entry 2 of the returned set is the
        // matrix that the two linear-solver benchmarks share.
        system = SlabSystem(tauA, tauS, mu, S, Matrix(mu.cols, mu.cols))[2];
    }
};

// Built on the first call and then shared read-only, so the eigen and linear-solver benchmarks
// work on identical matrices.
const Layer& layer() {
    static const Layer l;
    return l;
}

void BM_Reflectance(benchmark::State& state) {
    DiscretizedFluxSolver solver(static_cast<int>(state.range(0)), 1.5, 0);
    for (auto _ : state)
        for (const Triple& t : grid()) {
            const double params[3] = {t.rho, t.tauA, t.tauS};
            benchmark::DoNotOptimize(solver.computeReflectance(params, 1.5));
        }
    // One iteration covers the whole grid of 60 triples, so counting 60 items per iteration makes
    // the reported rate one per call.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid().size()));
}

// The same loop as BM_Reflectance over the two-value response, which solves against a black
// backing as well as the real one.
void BM_AngularResponse(benchmark::State& state) {
    DiscretizedFluxSolver solver(static_cast<int>(state.range(0)), 1.5, 0);
    for (auto _ : state)
        for (const Triple& t : grid()) {
            const double params[3] = {t.rho, t.tauA, t.tauS};
            benchmark::DoNotOptimize(solver.computeAngularResponse(params, 1.5));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid().size()));
}

// The LAPACK route of the same slab: one decomposition and one solve for a reflectance (over the
// mode's backing), two solves for the angular response (over the backing behind the interface).
void BM_LapackReflectance(benchmark::State& state) {
    // The solver serves only as the source of the optics and geometry sets, so both routes start
    // from the same matrices. The test mode >= 2 picks the backing model by the same rule as
    // computeReflectance.
    const DiscretizedFluxSolver solver(static_cast<int>(state.range(0)), 1.5, 0);
    for (auto _ : state)
        for (const Triple& t : grid())
            benchmark::DoNotOptimize(lapackSlabResponse(solver.optics, solver.geometry, solver.mode >= 2, t.rho,
                                                        t.tauA, t.tauS, false));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid().size()));
}

// The backing flag is fixed to true, since computeAngularResponse uses the backing behind the
// interface in every mode.
void BM_LapackAngularResponse(benchmark::State& state) {
    const DiscretizedFluxSolver solver(static_cast<int>(state.range(0)), 1.5, 0);
    for (auto _ : state)
        for (const Triple& t : grid())
            benchmark::DoNotOptimize(lapackSlabResponse(solver.optics, solver.geometry, true, t.rho, t.tauA, t.tauS));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(grid().size()));
}

void BM_Eigensolver(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(layer().reduced.Eigensolver());
}

void BM_Dgeev(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(dgeevVectors(layer().reduced));
}

void BM_EigenEigenSolver(benchmark::State& state) {
    const Matrix& m = layer().reduced;
    // The matrix is copied into Eigen's own storage before the loop, so the copy is not timed. The
    // map reads m.data in column order, the default of MatrixXd.
    const Eigen::MatrixXd a = Eigen::Map<const Eigen::MatrixXd>(m.data, static_cast<Eigen::Index>(m.rows),
                                                                static_cast<Eigen::Index>(m.cols));
    for (auto _ : state) {
        Eigen::EigenSolver<Eigen::MatrixXd> solver(a);
        // EigenSolver keeps a real form of the vectors and assembles the complex ones in this
        // call, so it belongs to the timed work.
        benchmark::DoNotOptimize(solver.eigenvectors());
    }
}

void BM_Simeqsolver(benchmark::State& state) {
    const Matrix& m = layer().system;
    const std::uint64_t n = m.rows;
    // simeqsolver gets a plain array with entry (i, j) at i * n + j; for n = 26, entry (1, 2) sits
    // at 28.
    std::vector<double> rowMajor(n * n);
    for (std::uint64_t i = 0; i < n; ++i)
        for (std::uint64_t j = 0; j < n; ++j) rowMajor[i * n + j] = m(i, j);
    std::vector<double> a(n * n), b(n);
    for (auto _ : state) {
        // Matrix and right-hand side are refilled in every iteration, so that each one solves the
        // same system whatever the solver leaves in the buffers. The refill is part of the
        // measured time.
        a = rowMajor;
        std::fill(b.begin(), b.end(), 0.0);
        b[0] = 1;
        benchmark::DoNotOptimize(simeqsolver(a.data(), b.data(), static_cast<int>(n)));
    }
}

void BM_Dgesv(benchmark::State& state) {
    const Matrix& m = layer().system;
    // The right-hand side is the first unit vector, as in BM_Simeqsolver.
    std::vector<double> b(m.rows, 0.0);
    b[0] = 1;
    for (auto _ : state) benchmark::DoNotOptimize(dgesv(m, b));
}

// The arguments 0 and 2 are modes and become the name suffixes /0 and /2. The five repetitions add
// /repeats:5 to the name, which main relies on when it looks up the medians, so a change of the
// count must be made there too.
BENCHMARK(BM_Reflectance)->Arg(0)->Arg(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AngularResponse)->Arg(0)->Arg(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LapackReflectance)->Arg(0)->Arg(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LapackAngularResponse)->Arg(0)->Arg(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Eigensolver)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Dgeev)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EigenEigenSolver)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Simeqsolver)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Dgesv)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looks up two medians by their full names, such as BM_Reflectance/0/repeats:5_median. A pair
    // for which the reporter has no ratio prints nothing.
    auto printRatio = [&](const std::string& name, const std::string& baseline) {
        const std::string median = "/repeats:5_median";
        if (const auto r = reporter.ratio(name + median, baseline + median))
            std::printf("%s / %s: %.2f (medians)\n", name.c_str(), baseline.c_str(), *r);
    };
    std::printf("\nour time / LAPACK time per call over the grid (goal: at most 1.0)\n");
    for (const char* mode : {"/0", "/2"}) {
        printRatio(std::string("BM_Reflectance") + mode, std::string("BM_LapackReflectance") + mode);
        printRatio(std::string("BM_AngularResponse") + mode, std::string("BM_LapackAngularResponse") + mode);
    }
    std::printf("\nour time / baseline time (goal: at most 2)\n");
    printRatio("BM_Eigensolver", "BM_Dgeev");
    printRatio("BM_Eigensolver", "BM_EigenEigenSolver");
    printRatio("BM_Simeqsolver", "BM_Dgesv");
    benchmark::Shutdown();
    return 0;
}
