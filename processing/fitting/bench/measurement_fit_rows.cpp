// Rows of the fitting benchmark for whole measurements: fitMultiAngleBrdf on a 25-geometry,
// 31-wavelength GGX measurement (ms per material, and the stage statistics of the fitter it
// runs, on the same tuples), fitMeasurement on the same measurement into XYZ, the "specular lobe
// fitting" stage against Ceres Solver minimising the same cost function from the same start (the
// state the roughness sampling leaves), and the per-pixel colour refit of a 64 x 64 image
// measurement (texels per second, and the time per texel against the plain solve per set of
// fitting_bench.cpp).
#include "processing/fitting/bench/measurement_fit_rows.h"

#include <benchmark/benchmark.h>

#include <boost/smart_ptr/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/fitting/bench/lobe_fit_rows.h"
#include "processing/fitting/brdffitting/conditional_switch_step.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/brdffitting/linear_coefficients_fitting_step.h"
#include "processing/fitting/brdffitting/simple_single_brdf_fitter.h"
#include "processing/fitting/brdffitting/specular_lobe_fit.h"
#include "processing/fitting/measurement/fit_measurement.h"
#include "processing/fitting/measurement/multi_angle_fits.h"
#include "processing/fitting/measurement/tests/synthetic_measurements.h"
#include "processing/fitting/measurement_tuples.h"
#include "processing/minimizer/nonlinear_minimizer.h"
#include "processing/svbrdffitting/color_converter.h"
#include "processing/utils/progress.h"

namespace {

using namespace KORVELT::fitting;
using namespace KORVELT::fitting::brdffitting;
namespace synthetic = KORVELT::fitting::test;
namespace brdf = KORVELT::brdf;
namespace utils = KORVELT::utils;
namespace minimizer = KORVELT::minimizer;

// Shared by the lobe stage, its Ceres counterpart and the statistics fit, so that all stop by the
// same limits.
constexpr std::int32_t kMaxIterations = 5000;
constexpr float kFitTolerance = 1e-12f;
constexpr float kStart = 0.1f;  // the procedure's starts without a start record
// Also part of the row name "PerPixelStage/64x64" and of the printed text, which have to follow a
// change here.
constexpr std::size_t kPixelSide = 64;

// The state after roughness sampling, from which the lobe stage starts.
struct LobeStart {
    float diffuseAmount = 0.0f;
    float specularAmount = 0.0f;
    float lobe = 0.0f;
    float error = 0.0f;
};

// Holds what the rows share: the measurement, its tuples and the state from which the lobe stage
// begins. Members are initialised in declaration order, and tuples is built from measurement, so
// measurement must stay above it.
struct Material {
    ov::measurement::Measurement measurement = synthetic::spectralMeasurementOf(synthetic::spectralMaterial());
    BrdfInputTuples<float> tuples =
        makeTupleSamples(measurement, synthetic::spectralTarget(), 10.0f, true, false, 1.0f, false);
    std::unique_ptr<metrics::FitMetric<float>> metric = metrics::createMetric(0);
    const brdf::LambertBasedBrdfModel<float>& model = synthetic::ggx();
    LuminanceMatrix luminance = svbrdffitting::ColorConverter<float>().getLuminanceWeights(synthetic::kWavelengths);
    LobeStart start;

    // Produces the lobe stage's start by running a two-step fitter once: the first step samples
    // the lobe and solves the linear amounts, the second copies the resulting record into start.
    // The channel order of the metric is set from the tuples before the fit uses it.
    Material() {
        metric->initChannelOrder(tuples);
        BrdfFitter sampling(metric.get(), &model, false);
        LinearCoefficientsFittingStep::Options options;
        options.sampleLobe = options.solveDiffuse = options.solveSpecular = options.nonNegative = true;
        sampling.addStep(boost::make_shared<LinearCoefficientsFittingStep>(&model, options), "");
        // Captures this, which is fine because the fitter is local to the constructor and the step
        // runs only during the fit below. It must be added last, as it records what the step
        // before it left.
        sampling.addStep(boost::make_shared<LambdaBasedFittingStep>([this](const BrdfInputSamples&, data::FittingData& d) {
                             start = {d.diffuseAmount, d.specularAmount, d.specularLobeParameters[0], d.error};
                         }),
                         "");
        Colors colors;
        colors.fit(sampling, tuples, kStart, kStart, 0.0f);
    }

    // Colour, lobe and Fresnel arrays of one fit, at the procedure's starts.
    struct Colors {
        // One entry per wavelength. The fit gets the bare data pointers and no length, so the size
        // has to match the channels of the tuples.
        std::vector<float> diffuse = std::vector<float>(synthetic::kWavelengths, kStart);
        std::vector<float> specular = std::vector<float>(synthetic::kWavelengths, kStart);
        float lobe = kStart;
        float fresnel = kStart;

        // Runs the fitter on this object's arrays, which are overwritten with the solution, and
        // returns the fit's error. Use a new Colors for each run that should begin at the starts.
        // Normal, rotation and the other locals are required arguments whose results are dropped.
        float fit(BrdfFitter& fitter, const BrdfInputSamples& set, float diffuseAmount, float specularAmount,
                  float error) {
            float normal[3] = {0.0f, 0.0f, 1.0f}, rotation = 0.0f, vector[3] = {0.0f, 0.0f, 1.0f}, scalar = 1.0f;
            return fitter.fit(set, diffuseAmount, specularAmount, error, 1.0f, normal, &rotation, diffuse.data(),
                              specular.data(), &lobe, &fresnel, nullptr, nullptr, vector, &scalar, L"", 0.0f, nullptr,
                              nullptr);
        }
    };
};

const Material& material() {
    static const Material m;
    return m;
}

// Diffuse, specular, lobe and F0 from the last iteration of each lobe stage row, kept for the
// comparison in printMeasurementFitResults(). They stay zero if the row does not run.
std::array<float, 4> lobeOurs{}, lobeCeres{};

// Starts from the measurement and not from the prepared tuples, so the time covers the whole
// procedure. Each iteration fills a new svbrdf, so no result carries over.
void BM_MultiAngleFit(benchmark::State& state) {
    const Material& m = material();
    for (auto _ : state) {
        brdf::svbrdf representation;
        benchmark::DoNotOptimize(fitMultiAngleBrdf(m.measurement, nullptr, representation, synthetic::spectralTarget(),
                                                   1.0f, false, 0.0f, synthetic::kGgx, false, utils::Progress()));
    }
    state.SetItemsProcessed(state.iterations());
}

// The same measurement through the driver into XYZ: the delta-E fit, which also runs the chain
// without the roughness sampling.
void BM_MultiAngleFitXyz(benchmark::State& state) {
    const Material& m = material();
    MeasurementFittingOptions options;
    options.brdfModel = synthetic::kGgx;
    for (auto _ : state) {
        brdf::svbrdf representation;
        benchmark::DoNotOptimize(fitMeasurement(m.measurement, nullptr, representation,
                                                axf::resource::ColorSpec::xyzE(), options, utils::Progress()));
    }
    state.SetItemsProcessed(state.iterations());
}

// Times a fitter that contains just the nonlinear lobe step, begun from the sampled state in
// Material. Cost, minimiser and fitter are built once outside the loop.
void BM_LobeStageOurs(benchmark::State& state) {
    const Material& m = material();
    const auto cost = boost::make_shared<SpecularLobeFitCostFunction>(&m.model, m.metric.get(), false, false);
    // BM_LobeStageCeres() sets the same switch. The two must agree, or the solvers would minimise
    // different functions and the comparison would lose its meaning.
    cost->setClampSpecular(false);
    // The minimiser gets a raw pointer to the cost, so the cost has to live at least as long. It
    // is declared first and is therefore destroyed later.
    const boost::shared_ptr<minimizer::NonlinearMinimizer<float>> lm(
        minimizer::createNonlinearMinimizer(2, cost.get(), m.model.getNumSpecularLobeParameters() + 2, 1, nullptr,
                                            minimizer::NonlinearMinimizerKind::Automatic));
    BrdfFitter fitter(m.metric.get(), &m.model, false);
    fitter.addStep(boost::make_shared<NonlinearSpecularLobeFitStep>(cost, lm, m.model.getNumSpecularLobeParameters(),
                                                                    m.model.getNumFresnelParameters(), 0,
                                                                    kFitTolerance, kMaxIterations, false, false),
                   "");
    // The amounts stay inside the record: a last step hands them out.
    fitter.addStep(boost::make_shared<LambdaBasedFittingStep>([](const BrdfInputSamples&, data::FittingData& d) {
                       lobeOurs[0] = d.diffuseAmount;
                       lobeOurs[1] = d.specularAmount;
                   }),
                   "");
    for (auto _ : state) {
        Material::Colors colors;
        // Only the lobe needs replacing: F0 begins at kStart through the default of Colors, as it
        // does on the Ceres side, and the amounts and the error go in as arguments.
        colors.lobe = m.start.lobe;
        colors.fit(fitter, m.tuples, m.start.diffuseAmount, m.start.specularAmount, m.start.error);
        lobeOurs[2] = colors.lobe;
        lobeOurs[3] = colors.fresnel;
    }
}

void BM_LobeStageCeres(benchmark::State& state) {
    const Material& m = material();
    SpecularLobeFitCostFunction cost(&m.model, m.metric.get(), false, false);
    cost.setClampSpecular(false);
    for (auto _ : state) {
        // Reset in every iteration, since the solver writes its result back through the record's
        // pointers and the next solve would otherwise begin at the solution.
        float lobe = m.start.lobe, fresnel = kStart;
        data::FittingData record;
        record.specularLobeParameters = &lobe;
        record.fresnelParameters = &fresnel;
        record.diffuseAmount = m.start.diffuseAmount;
        record.specularAmount = m.start.specularAmount;
        record.diffuseFactor = 1.0f;
        lobeCeres = solveLobeFitWithCeres(m.tuples, cost, record, kMaxIterations, kFitTolerance);
        lobeCeres[3] = fresnel;
        benchmark::DoNotOptimize(lobeCeres);
    }
}

// Builds the image measurement on first use. BM_PerPixelStage() calls it before its loop, so the
// cost of building it is not timed.
const ov::measurement::Measurement& pixelMeasurement() {
    static const ov::measurement::Measurement measurement = [] {
        synthetic::PatternImages pattern;
        pattern.side = kPixelSide;
        return pattern.measurement(true);
    }();
    return measurement;
}

void BM_PerPixelStage(benchmark::State& state) {
    const ov::measurement::Measurement& measurement = pixelMeasurement();
    for (auto _ : state) {
        brdf::svbrdf representation;
        benchmark::DoNotOptimize(fitMultiAngleBrdf(measurement, nullptr, representation,
                                                   axf::resource::ColorSpec::xyzE(), 1.0f, false, 0.04f,
                                                   synthetic::kGgx, true, utils::Progress()));
    }
    // Counts pixels: one iteration is 64 * 64 = 4096 items.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPixelSide * kPixelSide));
}

}  // namespace

BENCHMARK(BM_MultiAngleFit)->Name("MultiAngleFit/GGX25x31")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MultiAngleFitXyz)->Name("MultiAngleFit/GGX25x31/XYZ")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LobeStageCeres)->Name("LobeStage/GGX25x31/Ceres_LM/Forward")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LobeStageOurs)->Name("LobeStage/GGX25x31/NonlinearSpecularLobeFitStep")->Unit(benchmark::kMillisecond)->UseRealTime();
// The fixed count becomes part of the name, "PerPixelStage/64x64/iterations:3/real_time", which is
// looked up again when the results are printed.
BENCHMARK(BM_PerPixelStage)->Name("PerPixelStage/64x64")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Runs one more fit, untimed by the benchmark library, because the stage statistics live in the
// fitter object and the rows do not expose theirs. The comparisons after it use the times
// collected by the reporter and the results the rows left behind.
void printMeasurementFitResults(ov::bench::RatioReporter& reporter) {
    // One fit of the chain fitMultiAngleBrdf builds for this measurement (no F0 start).
    const Material& m = material();
    SimpleSingleBrdfFitter<minimizer::NormL<2>> fitter(m.metric.get(), &m.model, m.luminance, kMaxIterations,
                                                       kFitTolerance, 0x250);
    Material::Colors colors;
    const float error = colors.fit(fitter, m.tuples, kStart, kStart, 0.0f);
    std::printf("\nSimpleSingleBrdfFitter (flags 0x250) on the GGX25x31 tuples: error %.3g, lobe %.4f, F0 %.4f\n", error,
                colors.lobe, colors.fresnel);
    std::printf("  %-22s %6s %10s %10s %12s\n", "stage", "runs", "iterations", "ms", "error");
    for (const auto& child : fitter.getStatistics().children) {
        const StepStatistics& s = child.second;
        // Steps that were set up but did not run in this fit are left out of the table.
        if (s.executions == 0) continue;
        // wallTime is in seconds and printed in milliseconds. The error column is the mean over
        // the recorded errors: 0.02 and 0.04 print as 0.03, and a stage that recorded none shows 0
        // instead of dividing by zero.
        std::printf("  %-22s %6llu %10llu %10.3f %12.4g\n", child.first.c_str(),
                    static_cast<unsigned long long>(s.executions), static_cast<unsigned long long>(s.totalIterations),
                    1e3 * s.wallTime, s.errorCount > 0 ? s.errorSum / static_cast<double>(s.errorCount) : 0.0);
    }

    const char* stage = "LobeStage/GGX25x31/NonlinearSpecularLobeFitStep/real_time";
    const char* ceres = "LobeStage/GGX25x31/Ceres_LM/Forward/real_time";
    // Without times for both rows there is no ratio, and at least one result array would still
    // hold its initial zeros, so the comparison is skipped as well.
    if (reporter.ratio(stage, ceres)) {
        std::printf("\nTime ratio (goal: the lobe stage / Ceres at most 2)\n");
        reporter.printRatio(stage, ceres);
        float worst = 0.0f;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(lobeOurs[k] - lobeCeres[k]));
        std::printf("largest parameter difference (diffuse, specular, lobe, F0), stage vs Ceres: %.3g (goal: at most "
                    "1e-3)\n",
                    worst);
    }

    const auto perPixel = reporter.seconds("PerPixelStage/64x64/iterations:3/real_time");
    const auto plain = reporter.seconds("PlainLeastSquares");
    if (perPixel) {
        const double texels = static_cast<double>(kPixelSide * kPixelSide);
        std::printf("\nper-pixel stage, 64 x 64: %.0f texels per second\n", texels / *perPixel);
        // Compares one texel with one set, the plain row covering 2000 sets. With 2.048 s for the
        // image and 0.2 s for the plain row this is 0.5 ms / 0.1 ms = 5.00.
        if (plain)
            std::printf("time per texel / time per set of PlainLeastSquares: %.2f\n",
                        (*perPixel / texels) / (*plain / 2000.0));
    }
}
