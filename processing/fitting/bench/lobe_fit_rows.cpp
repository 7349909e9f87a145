// Rows of the fitting benchmark: per-texel fits of a GGX + Lambert model with Schlick Fresnel to
// 25 bidirectional geometries in one channel, 400 texels, each rendered from its own parameters
// (fixed-seed perturbations of one base set). Ours: BaseBrdfFitter's lobe fit (no normal fit,
// F0 free). Baseline: Ceres Solver minimising the same cost function (its getAllResiduals,
// forward differences) from the same start. Prints texels per second of both, the time ratio
// and the largest parameter difference.
#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/bench/lobe_fit_rows.h"
#include "processing/fitting/brdffitting/brdf_fitter.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/integral_steps.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/fitting/brdffitting/tests/rendered_samples.h"

namespace {

using namespace KORVELT::fitting;
using namespace KORVELT::fitting::brdffitting;

// Ceres sees the same residuals, computed in float.
struct SharedResiduals {
    SpecularLobeFitCostFunction* cost;
    int numParameters;
    // Float copy of the point Ceres asks for. It is as long as the packed array, so the entries
    // after numParameters exist and stay 0.
    mutable std::vector<float> parameters;
    mutable std::vector<float> buffer;
    bool operator()(double const* const* x, double* residuals) const {
        for (int k = 0; k < numParameters; ++k) parameters[k] = static_cast<float>(x[0][k]);
        cost->setParameters(parameters.data());
        cost->getAllResiduals(buffer.data(), 1);
        for (std::size_t i = 0; i < buffer.size(); ++i) residuals[i] = buffer[i];
        return true;
    }
};

}  // namespace

// Binds the cost to this set, packs the record's start values, solves on a double copy of them and
// unpacks the result. Because lobe and fresnel are the record's own arrays, unpacking writes
// straight into the caller's storage; the amounts come back through the return value alone.
std::array<float, 4> solveLobeFitWithCeres(const BrdfInputSamples& set, SpecularLobeFitCostFunction& cost,
                                           data::FittingData& record, int iterations, float tolerance) {
    float* lobe = record.specularLobeParameters;
    float* fresnel = record.fresnelParameters;
    // Has to come first: the cost may still be bound to the previous set, and the parameter and
    // block counts read below size every array and the Ceres problem.
    cost.init(&set, record, 0.0f, fresnel, 1.0f, 0.0f, nullptr);
    const int n = cost.getNumParameters();
    const auto blocks = static_cast<int>(cost.getNumBlocks());
    // Three zero entries follow the n solved values. Ceres sees just the first n, through x, while
    // packing and unpacking get the longer array.
    std::vector<float> packed(static_cast<std::size_t>(n) + 3, 0.0f);
    cost.packParameters(record, packed.data());
    std::vector<double> x(packed.begin(), packed.begin() + n);

    ceres::NumericDiffOptions diff;
    diff.relative_step_size = 3.4e-4;  // residuals in float: the square root of float's epsilon
    auto* f = new ceres::DynamicNumericDiffCostFunction<SharedResiduals, ceres::FORWARD>(
        new SharedResiduals{&cost, n, std::vector<float>(packed.size()), std::vector<float>(blocks)},
        ceres::TAKE_OWNERSHIP, diff);
    f->AddParameterBlock(n);
    f->SetNumResiduals(blocks);
    ceres::Problem problem;
    // No loss function is given, so Ceres minimises the plain sum of squares.
    problem.AddResidualBlock(f, nullptr, x.data());
    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = ceres::LEVENBERG_MARQUARDT;
    options.linear_solver_type = ceres::DENSE_QR;
    options.num_threads = 1;
    options.max_num_iterations = iterations;
    options.function_tolerance = tolerance;
    options.logging_type = ceres::SILENT;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);

    for (int k = 0; k < n; ++k) packed[k] = static_cast<float>(x[k]);
    float diffuse = 0.0f, specular = 0.0f, rotation = 0.0f;
    cost.unpackParameters(packed.data(), diffuse, specular, lobe, fresnel, rotation, set.getSampleFlag() ? 1 : 0);
    // The cost object outlives this call and is bound to other sets later, so its caches are
    // dropped once the result has been unpacked.
    cost.releaseCaches();
    return {diffuse, specular, lobe[0], fresnel != nullptr ? fresnel[0] : 0.0f};
}

namespace {

// The row names contain this number, so changing it means renaming the rows and the strings in
// printLobeFitResults() as well.
constexpr int kTexels = 400;
constexpr int kIterations = 200;
constexpr float kTolerance = 1e-10f;

// diffuse, specular, lobe, F0
using Parameters = std::array<float, 4>;
constexpr Parameters kStart = {0.25f, 0.5f, 0.3f, 0.05f};

struct Texels {
    std::unique_ptr<KORVELT::brdf::LambertBasedBrdfModel<float>> model = test::ggxWithSchlickFresnel();
    metrics::FitMetric<float> metric;
    // Held by pointer so that an input or a set keeps its address while the vectors grow.
    std::vector<std::unique_ptr<testing::FakeSvbrdfInput<float>>> inputs;
    std::vector<std::unique_ptr<BrdfInputSamples>> sets;
    std::vector<Parameters> truth;

    Texels() {
        std::mt19937 random(96);
        std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
        for (int t = 0; t < kTexels; ++t) {
            // Elements of a braced list are evaluated left to right, so the draws go to diffuse,
            // specular, lobe and F0 in that order and the fixed seed gives repeatable texels. A
            // draw of -0.5 makes the diffuse value 0.25 - 0.05 = 0.2; F0 stays between 0.03 and
            // 0.06.
            const Parameters p = {0.25f + 0.1f * jitter(random), 0.5f + 0.2f * jitter(random),
                                  0.25f + 0.1f * jitter(random), 0.045f + 0.015f * jitter(random)};
            test::RenderParameters render;
            render.diffuse = p[0];
            render.specular = p[1];
            render.lobe = {p[2]};
            render.fresnel = {p[3]};
            std::vector<test::Measurement> list = test::bidirectionalGeometries();
            test::render(*model, render, list);
            inputs.push_back(std::make_unique<testing::FakeSvbrdfInput<float>>());
            sets.push_back(std::make_unique<BrdfInputSamples>(0.0f, 0.0f, -1.0f));
            test::fillSamples(*sets.back(), *inputs.back(), list);
            truth.push_back(p);
        }
    }
};

const Texels& texels() {
    static const Texels t;
    return t;
}

// Each row leaves the results of its last iteration here for printLobeFitResults(). A row that did
// not run leaves its vector empty.
std::vector<Parameters> oursResults, ceresResults;

void BM_LobeFitOurs(benchmark::State& state) {
    const Texels& t = texels();
    BaseBrdfFitter fitter(&t.metric, t.model.get(), 0, kIterations, kTolerance, false, false, true, false, false,
                          false, false, false, false, false);
    // The amounts come back as one-channel colours, as the SVBRDF fitter has them.
    fitter.addStep(boost::make_shared<IntegralCopyStep>(1), "");
    oursResults.assign(kTexels, {});
    for (auto _ : state)
        for (int i = 0; i < kTexels; ++i) {
            // Set up anew for each texel because the fit writes its results into these arrays.
            // Declared outside the loop, they would make texel i start from the solution of texel
            // i - 1, which the Ceres side does not do.
            float normal[3] = {0.0f, 0.0f, 1.0f}, rotation = 0.0f, aux[3] = {}, auxScalar = 0.0f;
            float diffuse[1] = {}, specular[1] = {}, lobe[1] = {kStart[2]}, fresnel[1] = {kStart[3]};
            fitter.fit(*t.sets[i], kStart[0], kStart[1], -1.0f, 1.0f, normal, &rotation, diffuse, specular, lobe,
                       fresnel, nullptr, nullptr, aux, &auxScalar, L"", 0.0f, nullptr, nullptr);
            oursResults[i] = {diffuse[0], specular[0], lobe[0], fresnel[0]};
            benchmark::DoNotOptimize(lobe[0]);
        }
    // Counts texels, not passes, so the reported item rate is texels per second: 5 iterations
    // count as 2000 items.
    state.SetItemsProcessed(state.iterations() * kTexels);
}

// The record points at the two local arrays, so it must not outlive this call. The results leave
// by value.
Parameters solveCeres(const BrdfInputSamples& set, SpecularLobeFitCostFunction& cost) {
    float lobe[1] = {kStart[2]}, fresnel[1] = {kStart[3]};
    data::FittingData record;
    record.specularLobeParameters = lobe;
    record.fresnelParameters = fresnel;
    record.diffuseAmount = kStart[0];
    record.specularAmount = kStart[1];
    return solveLobeFitWithCeres(set, cost, record, kIterations, kTolerance);
}

// One cost object serves all texels, as one fitter does in BM_LobeFitOurs(), and its construction
// stays out of the timed loop.
void BM_LobeFitCeres(benchmark::State& state) {
    const Texels& t = texels();
    SpecularLobeFitCostFunction cost(t.model.get(), &t.metric, true, false);
    ceresResults.assign(kTexels, {});
    for (auto _ : state)
        for (int i = 0; i < kTexels; ++i) {
            ceresResults[i] = solveCeres(*t.sets[i], cost);
            benchmark::DoNotOptimize(ceresResults[i]);
        }
    state.SetItemsProcessed(state.iterations() * kTexels);
}

}  // namespace

BENCHMARK(BM_LobeFitCeres)->Name("LobeFit400x25/Ceres_LM/Forward")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LobeFitOurs)->Name("LobeFit400x25/BaseBrdfFitter")->Unit(benchmark::kMillisecond)->UseRealTime();

void printLobeFitResults(ov::bench::RatioReporter& reporter) {
    std::printf("\nTime ratio (goal: BaseBrdfFitter / Ceres at most 2)\n");
    reporter.printRatio("LobeFit400x25/BaseBrdfFitter/real_time", "LobeFit400x25/Ceres_LM/Forward/real_time");
    const Texels& t = texels();
    float worst = 0.0f, worstTruth = 0.0f;
    // Bounded by the shorter vector. If either row was filtered out there is nothing to compare
    // and both maxima stay 0.
    for (std::size_t i = 0; i < oursResults.size() && i < ceresResults.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            worst = std::max(worst, std::fabs(oursResults[i][k] - ceresResults[i][k]));
            worstTruth = std::max(worstTruth, std::fabs(oursResults[i][k] - t.truth[i][k]));
        }
    std::printf("largest parameter difference (diffuse, specular, lobe, F0), ours vs Ceres: %.3g (goal: at most 1e-3)\n", worst);
    std::printf("largest parameter difference, ours vs rendered: %.3g\n", worstTruth);
}
