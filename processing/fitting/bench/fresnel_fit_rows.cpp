// Rows of the fitting benchmark: the Fresnel fit of 2000 pixels x 20 samples (GGX with Schlick Fresnel, every pixel its own
// diffuse, specular and lobe values, common F0 0.04): our Levenberg-Marquardt against Ceres
// Solver minimising the same residuals with forward differences, one thread each, and our fit
// on two threads against one. Prints the time ratios and the fitted F0 of each side.
#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/fitting/bench/fresnel_fit_rows.h"
#include "processing/fitting/brdffitting/brdf_input_parameters.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/fresnel_fit_cost_function.h"
#include "processing/fitting/brdffitting/tests/rendered_pixels.h"
#include "processing/minimizer/nonlinear_minimizer.h"

namespace {

using namespace KORVELT::fitting;
using namespace KORVELT::fitting::brdffitting;

constexpr std::uint64_t kPixels = 2000;
constexpr std::size_t kSamplesPerPixel = 20;
// Both solvers start here, away from the 0.04 used for rendering, so each has to move to reach the
// answer.
constexpr float kStartF0 = 0.1f;

// The samples and per-pixel parameters, built once.
struct Problem {
    std::unique_ptr<KORVELT::brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    testing::FakeSvbrdfInput<float> input;
    BrdfInputSamples set{0, 0, -1};
    BrdfInputParameters<float> parameters;
    metrics::FitMetric<float> metric;
    float normal[3] = {0.0f, 0.0f, 1.0f};

    Problem() { test::renderPixels(*model, kPixels, kSamplesPerPixel, input, set, parameters); }

    // Maps the start F0 into the model's bounded-optimisation variable. Both solvers iterate on
    // that packed value, so a raw F0 must not be handed to them, and their result has to go
    // through restore() before it can be read as F0.
    float packedStart() const {
        float packed = 0.0f, f0 = kStartF0;
        model->prepareFresnelParametersForBoundedOptimization(&f0, &packed);
        return packed;
    }
    float restore(float packed) const {
        float f0 = 0.0f;
        model->restoreFresnelParametersFromBoundedOptimization(&packed, &f0);
        return f0;
    }
};

// Built on the first call and kept for the whole run. The benchmark functions call it ahead of
// their timing loop so that rendering the pixels is not measured.
Problem& problem() {
    static Problem p;
    return p;
}

// Binds a new cost function to the shared samples, minimises from the packed start and restores
// F0. The setup is timed here just as it is in solveCeres(), which uses the same 1e-10 and 100 as
// its tolerance and iteration limit.
float solveOurs(int threads) {
    Problem& p = problem();
    FresnelFitCostFunction cost(p.model.get(), &p.metric, 0);
    cost.init(&p.set, &p.parameters, p.normal, 1.0f, threads);
    float x = p.packedStart();
    const std::unique_ptr<KORVELT::minimizer::NonlinearMinimizer<float>> lm(
        KORVELT::minimizer::createNonlinearMinimizer(2, &cost, 1, 1, nullptr, 0));
    lm->minimize(&x, nullptr, nullptr, 1e-10f, 100);
    return p.restore(x);
}

// Ceres sees the same residuals, computed in float.
struct SharedResiduals {
    FresnelFitCostFunction* cost;
    // Mutable because Ceres calls the functor as const. Its length is the number of residuals
    // copied out. Each call overwrites it and the cost's parameters, so one functor must not be
    // evaluated by two threads at once.
    mutable std::vector<float> buffer;
    bool operator()(double const* const* parameters, double* residuals) const {
        // A step smaller than float's spacing would vanish in this cast. At x = 0.5 the relative
        // step of 3.4e-4 moves x by 1.7e-4, which is thousands of float steps, so the difference
        // survives.
        const float x = static_cast<float>(parameters[0][0]);
        cost->setParameters(&x);
        cost->getAllResiduals(buffer.data(), 1);
        for (std::size_t i = 0; i < buffer.size(); ++i) residuals[i] = buffer[i];
        return true;
    }
};

float solveCeres() {
    Problem& p = problem();
    FresnelFitCostFunction cost(p.model.get(), &p.metric, 0);
    cost.init(&p.set, &p.parameters, p.normal, 1.0f, 1);
    const auto n = static_cast<int>(cost.getNumBlocks());
    ceres::NumericDiffOptions diff;
    // Residuals in float: steps at the square root of float's epsilon.
    diff.relative_step_size = 3.4e-4;
    // The cost function owns the functor, and a ceres::Problem owns its cost functions by default,
    // so both allocations are released when cp goes out of scope.
    auto* f = new ceres::DynamicNumericDiffCostFunction<SharedResiduals, ceres::FORWARD>(
        new SharedResiduals{&cost, std::vector<float>(static_cast<std::size_t>(n))}, ceres::TAKE_OWNERSHIP, diff);
    f->AddParameterBlock(1);
    f->SetNumResiduals(n);
    double x = p.packedStart();
    ceres::Problem cp;
    cp.AddResidualBlock(f, nullptr, &x);
    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.linear_solver_type = ceres::DENSE_QR;
    options.num_threads = 1;
    options.max_num_iterations = 100;
    options.function_tolerance = 1e-10;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &cp, &summary);
    return p.restore(static_cast<float>(x));
}

void BM_FresnelOurs(benchmark::State& state) {
    problem();
    for (auto _ : state) benchmark::DoNotOptimize(solveOurs(static_cast<int>(state.range(0))));
}
void BM_FresnelCeres(benchmark::State& state) {
    problem();
    for (auto _ : state) benchmark::DoNotOptimize(solveCeres());
}

}  // namespace

// Wall time is needed because the main thread's CPU time would miss the work of a second thread.
// UseRealTime also adds a suffix to the row name: Arg(2) yields
// "Fresnel2000x20/Ours_LM/2/real_time", and printFresnelFitResults() must spell it exactly so.
BENCHMARK(BM_FresnelCeres)->Name("Fresnel2000x20/Ceres_LM/Forward")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FresnelOurs)->Name("Fresnel2000x20/Ours_LM")->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FresnelOurs)->Name("Fresnel2000x20/Ours_LM")->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void printFresnelFitResults(ov::bench::RatioReporter& reporter) {
    std::printf("\nTime ratios (goals: ours / Ceres at most 1.50, two threads / one at most 0.60)\n");
    reporter.printRatio("Fresnel2000x20/Ours_LM/1/real_time", "Fresnel2000x20/Ceres_LM/Forward/real_time");
    reporter.printRatio("Fresnel2000x20/Ours_LM/2/real_time", "Fresnel2000x20/Ours_LM/1/real_time");
    // Both fits run once more here, outside any timing, so F0 can be compared even when the rows
    // were filtered out.
    const float ours = solveOurs(1), ceresF0 = solveCeres();
    std::printf("\nF0: ours %.6f, Ceres %.6f (difference %.2e%s)\n", ours, ceresF0, std::fabs(ours - ceresF0),
                std::fabs(ours - ceresF0) <= 1e-4f ? ", within 1e-4" : ", NOT within 1e-4");
}
