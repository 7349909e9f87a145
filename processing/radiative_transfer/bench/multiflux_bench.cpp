// The multi-flux engine's evaluate, in the decoder's configuration (n = 1.5, Henyey-Greenstein
// g = 0.5, 13 measurements), against the same matrices solved by LAPACK's dgeev, dgeqp3, dormqr
// and dtrtrs in the same run, and the time of a volumetric decoder's load of 15 thicknesses by
// 31 spectral channels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/radiative_transfer/multiflux_channels.h"
#include "processing/radiative_transfer/multiflux_components.h"
#include "processing/radiative_transfer/multiflux_engine_impl.h"
#include "processing/radiative_transfer/multiflux_phase_function.h"

extern "C" {
// Fortran routines: every argument goes by pointer, matrices are stored by columns, and the
// trailing size_t values are the hidden lengths of the character arguments, one for each. dgeev
// has two such arguments, dtrtrs three and dgeqp3 none.
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda, double* wr, double* wi,
            double* vl, const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork, int* info,
            std::size_t, std::size_t);
void dgeqp3_(const int* m, const int* n, double* a, const int* lda, int* jpvt, double* tau, double* work,
             const int* lwork, int* info);
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k, const double* a,
             const int* lda, const double* tau, double* c, const int* ldc, double* work, const int* lwork, int* info,
             std::size_t, std::size_t);
void dtrtrs_(const char* uplo, const char* trans, const char* diag, const int* n, const int* nrhs, const double* a,
             const int* lda, double* b, const int* ldb, int* info, std::size_t, std::size_t, std::size_t);
}

namespace {

using namespace KORVELT::multiflux;

// kN counts all streams and kH those of one hemisphere. Streams 0 to 12 form the first half of
// each vector and 13 to 25 the second.
constexpr int kN = 26, kH = 13;
constexpr double kAbsorption = 0.5, kScattering = 2, kThickness = 1.2;

// The input shared by both routes. Channels and phase come first because the constructor body and
// engine() use them; the setup then holds two equal smooth boundaries and the measurements.
struct Configuration {
    std::shared_ptr<const Channels> channels = std::make_shared<const Channels>(1.5);
    std::shared_ptr<PhaseFunction> phase = std::make_shared<LegendrePhaseFunction>(PhaseFunctorHenyeyGreenstein(0.5));
    MeasurementSetup setup;

    Configuration() {
        setup.top = std::make_shared<SmoothFresnelBoundary>(channels);
        setup.bottom = std::make_shared<SmoothFresnelBoundary>(channels);
        const auto pickup = std::make_shared<DirectionalPickup>(channels);
        // Each measurement has a light of its own, centred on one outer channel, while all 13
        // share one pickup. A shared light would end up with the last angle set.
        for (int i = 0; i < kH; ++i) {
            auto light = std::make_shared<DirectionalIllumination>(channels);
            light->setAngle(channels->outer[i].centerAngle);
            setup.measurements.emplace_back(pickup, light);
        }
    }
    MultiFluxEngineImpl engine() const { return MultiFluxEngineImpl(channels, 1.5, phase, {setup}); }
};

// The same solution by LAPACK, with its matrices prepared once as the engine prepares its own.
class LapackRoute {
public:
    // Copies whatever does not depend on the slab's coefficients into column-ordered arrays and
    // sizes the work buffers, so evaluate need not build them again.
    explicit LapackRoute(const Configuration& config)
        : pickup(config.channels), coupling(kN * kN), boundary(kN * kN, 0.0), sources(kN * kH, 0.0) {
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) coupling[i + kN * j] = config.phase->getCoupling(*config.channels, i, j);
        const Eigen::MatrixXd& top = config.setup.top->getReflectionMatrix();
        const Eigen::MatrixXd& bottom = config.setup.bottom->getReflectionMatrix();
        for (int i = 0; i < kH; ++i)
            for (int j = 0; j < kH; ++j) {
                // The second hemisphere is numbered in mirrored order, so the index is reversed on
                // its side of each block. For j = 0, column 13 of the full matrix takes column 12
                // of top; for i = 0, row 13 takes row 12 of bottom. The two diagonal blocks stay
                // zero.
                boundary[i + kN * (kH + j)] = top(i, kH - 1 - j);
                boundary[(kH + i) + kN * j] = bottom(kH - 1 - i, j);
            }
        for (int m = 0; m < kH; ++m) {
            const Eigen::VectorXd& s = config.setup.measurements[m].second->getSourceVector();
            for (int i = 0; i < kN; ++i) sources[i + kN * m] = s(i);
        }
        a.resize(kN * kN);
        vr.resize(kN * kN);
        slab.resize(kN * kN);
        rhs.resize(kN * kH);
        wr.resize(kN);
        wi.resize(kN);
        tau.resize(kN);
        pivots.resize(kN);
        // One workspace serves all the LAPACK calls. Its 1664 doubles are well above the minimum
        // of the most demanding one, dgeev, which needs 4 n = 104 when it returns vectors.
        work.resize(64 * kN);
    }

    // Builds the transport matrix, decomposes it, sets up the boundary system for the mode
    // amplitudes, solves it for all 13 sources at once and hands each solution to the pickup. The
    // member buffers are overwritten by each call, so one object must not be used by two threads
    // at the same time.
    void evaluate(double sa, double ss, double t, double* out) {
        // Column j holds what stream j passes on. The diagonal loses the sum of the off-diagonal
        // entries, so scattering alone conserves flux: with sa = 0 each column sums to zero before
        // the sign change.
        for (int j = 0; j < kN; ++j) {
            double scattered = 0;
            for (int k = 0; k < kN; ++k) {
                if (k == j) continue;
                a[k + kN * j] = ss * coupling[k + kN * j];
                scattered += a[k + kN * j];
            }
            a[j + kN * j] = sa * coupling[j + kN * j] - scattered;
            // The second hemisphere runs against the depth axis, so its rows change sign. This
            // must follow the diagonal entry, which for j >= 13 lies in one of these rows and has
            // to flip too.
            for (int k = kH; k < kN; ++k) a[k + kN * j] = -a[k + kN * j];
        }
        const int n = kN, nrhs = kH, lwork = static_cast<int>(work.size());
        int info = 0, one = 1;
        double dummy = 0;
        // Only right eigenvectors are asked for, so the left ones get a dummy of leading dimension
        // 1. The call destroys a, which is why the matrix is built anew each time.
        dgeev_("N", "V", &n, a.data(), &n, wr.data(), wi.data(), &dummy, &one, vr.data(), &n, work.data(), &lwork,
               &info, 1, 1);
        // M = V - B V, the far-face rows scaled, the lit-face rows of growing modes dropped.
        for (int k = 0; k < kN; ++k) {
            const double exponent = t * wr[k];
            // A mode with exponent above 30 is solved for its amplitude at the far face, which
            // keeps huge factors out of the matrix. For an exponent of 40 the far rows take factor
            // 1, and the lit rows, which would carry exp(-40), about 4e-18, are set to 0.
            const bool growing = exponent > 30;
            const double factor = growing ? 1 : std::exp(exponent);
            for (int i = 0; i < kN; ++i) {
                double coupled = 0;
                for (int l = 0; l < kN; ++l) coupled += boundary[i + kN * l] * vr[l + kN * k];
                double value = vr[i + kN * k] - coupled;
                if (i >= kH) value *= factor;
                else if (growing) value = 0;
                slab[i + kN * k] = value;
            }
        }
        // dgeqp3 moves columns with a nonzero entry to the front and keeps them there, so the
        // permutation left by the last call has to be cleared.
        std::fill(pivots.begin(), pivots.end(), 0);
        dgeqp3_(&n, &n, slab.data(), &n, pivots.data(), tau.data(), work.data(), &lwork, &info);
        // The next two calls overwrite the right-hand sides, first with Q^T b and then with the
        // solution, so they work on a copy of the sources.
        rhs = sources;
        dormqr_("L", "T", &n, &nrhs, &n, slab.data(), &n, tau.data(), rhs.data(), &n, work.data(), &lwork, &info, 1, 1);
        dtrtrs_("U", "N", "N", &n, &nrhs, slab.data(), &n, rhs.data(), &n, &info, 1, 1, 1);
        Eigen::VectorXd lambda = Eigen::Map<const Eigen::VectorXd>(wr.data(), kN);
        Eigen::MatrixXd v = Eigen::Map<const Eigen::MatrixXd>(vr.data(), kN, kN);
        Eigen::VectorXd c(kN);
        for (int m = 0; m < kH; ++m) {
            // Undoes the column pivoting. Pivots count from 1: with pivots[0] = 5, the first
            // solved value is the amplitude of mode 4.
            for (int i = 0; i < kN; ++i) c(pivots[i] - 1) = rhs[i + kN * m];
            for (int k = 0; k < kN; ++k)
                if (t * wr[k] > 30) c(k) /= std::exp(t * wr[k]);
            // Measurement m starts at m * 26, so out needs room for 26 x 13 = 338 values.
            pickup.evaluate(lambda, v, c, t, out + m * kN);
        }
    }

private:
    DirectionalPickup pickup;
    std::vector<double> coupling, boundary, sources;
    std::vector<double> a, vr, slab, rhs, wr, wi, tau, work;
    std::vector<int> pivots;
};

void BM_MultiFluxEngine(benchmark::State& state) {
    const Configuration config;
    auto engine = config.engine();
    // Configuration, engine and output buffer are made before the loop, so only evaluate is timed.
    std::vector<double> out(engine.getNumberOfOutputs());
    for (auto _ : state) {
        engine.evaluate(kAbsorption, kScattering, kThickness, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_MultiFluxEngine);

void BM_Lapack(benchmark::State& state) {
    const Configuration config;
    // The matrices prepared in the constructor stay outside the timing, as the engine's do.
    LapackRoute lapack(config);
    std::vector<double> out(kN * kH);
    for (auto _ : state) {
        lapack.evaluate(kAbsorption, kScattering, kThickness, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Lapack);

// 15 thicknesses by 31 spectral channels, as a volumetric decoder computes its tables.
double decoderLoadMilliseconds() {
    const Configuration config;
    auto engine = config.engine();
    std::vector<double> out(engine.getNumberOfOutputs());
    // The clock starts after the engine has been built, so the result covers the 15 x 31 = 465
    // evaluations alone.
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < 15; ++t)
        for (int c = 0; c < 31; ++c) {
            // Absorption runs from 0.1 to 1.6 and scattering from 1 to 10 over the channels.
            // Thickness grows geometrically from 0.01 to 0.01 * 1.6^14, about 7.2.
            engine.evaluate(0.1 + 0.05 * c, 1 + 0.3 * c, 0.01 * std::pow(1.6, t), out.data());
            benchmark::DoNotOptimize(out.data());
        }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Largest difference between the two routes over a few slabs, thin to growing modes. Not at
// t = 0: there the totally reflected channels trap any flux, the slab matrix is singular and
// each QR returns a solution of its own.
double largestDifference() {
    const Configuration config;
    auto engine = config.engine();
    LapackRoute lapack(config);
    std::vector<double> ours(kN * kH), theirs(kN * kH);
    double largest = 0;
    // The list includes the thickness that the benchmarks time, so the agreement is checked at
    // that very point as well.
    for (const double t : {1e-3, 0.3, kThickness, 10.0, 100.0}) {
        engine.evaluate(kAbsorption, kScattering, t, ours.data());
        lapack.evaluate(kAbsorption, kScattering, t, theirs.data());
        double here = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) here = std::max(here, std::abs(ours[i] - theirs[i]));
        std::printf("t = %g: %.3g\n", t, here);
        largest = std::max(largest, here);
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv) {
    // The comparison runs before any timing: if the two routes disagree, the program ends with
    // code 1, as a ratio of their times would mean nothing.
    const double difference = largestDifference();
    std::printf("largest difference of the engine's outputs from LAPACK's: %.3g (must be below 1e-8)\n", difference);
    if (!(difference < 1e-8)) return 1;
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_MultiFluxEngine", "BM_Lapack");
    std::printf("(goal: at most 1.5)\n");
    // The smallest of five runs is kept, since other load on the machine can only lengthen a run.
    double best = decoderLoadMilliseconds();
    for (int i = 0; i < 4; ++i) best = std::min(best, decoderLoadMilliseconds());
    std::printf("decoder load, 15 thicknesses x 31 channels: %.1f ms\n", best);
    benchmark::Shutdown();
    return 0;
}
