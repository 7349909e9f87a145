// Speed of the single-BRDF fitting steps against plain solves of the same equations written
// here, and of the Fresnel fit (fresnel_fit_rows.cpp), the per-texel lobe fit of
// BaseBrdfFitter (lobe_fit_rows.cpp) and the measurement fits (measurement_fit_rows.cpp)
// against Ceres, in one run. ColorFittingStep (mode 0, plain metric) fits the diffuse and specular XYZ
// colours of many per-pixel sets (25 geometries, GGX, seeded colours); the baseline computes the
// same basis terms and solves the same weighted rows through the normal equations with Eigen's
// LDLT. Prints sets per second of both, their ratio and the largest colour difference.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/fitting/bench/fresnel_fit_rows.h"
#include "processing/fitting/bench/lobe_fit_rows.h"
#include "processing/fitting/bench/measurement_fit_rows.h"
#include "processing/brdf/brdf_model_code.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/fitting/brdf_input_samples.h"
#include "processing/fitting/brdffitting/brdf_terms.h"
#include "processing/fitting/brdffitting/color_fitting_step.h"
#include "processing/fitting/brdffitting/fit_metric.h"
#include "processing/fitting/brdffitting/fitting_data.h"
#include "processing/fitting/tests/fake_svbrdf_input.h"

namespace {

using namespace KORVELT::fitting;
using namespace KORVELT::fitting::brdffitting;
using Color = std::array<float, 3>;

constexpr int kSets = 2000;
// The samples are rendered and fitted with the same lobe and Fresnel values, so the two colours
// are the sole unknowns. That keeps each set a linear problem in six values.
constexpr float kLobe = 0.3f;
constexpr float kF0 = 0.04f;

// Unit vector with theta measured from +z, the normal used below: theta = 0 gives (0, 0, 1) for
// whatever phi, and (90, 0) gives (1, 0, 0) up to rounding.
std::array<float, 3> direction(double thetaDegrees, double phiDegrees) {
    const double t = thetaDegrees * M_PI / 180.0, p = phiDegrees * M_PI / 180.0;
    return {float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)), float(std::cos(t))};
}

// Renders the input of both benchmarks and keeps the colours it was rendered from. The fixed seed
// makes each run fit the same sets.
struct Fixture {
    std::unique_ptr<KORVELT::brdf::LambertBasedBrdfModel<float>> model{
        KORVELT::brdf::BrdfModelInfo(static_cast<KORVELT::brdf::BRDFModel>(45)).createModel()};
    std::unique_ptr<metrics::FitMetric<float>> metric = metrics::createMetric(0);
    std::vector<std::unique_ptr<BrdfInputSamples>> sets;
    std::vector<std::pair<Color, Color>> truth;

    Fixture() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> value(0.05f, 0.8f);
        const float normal[3] = {0.0f, 0.0f, 1.0f};
        const float lobe[1] = {kLobe};
        const float fresnel[1] = {kF0};
        for (int s = 0; s < kSets; ++s) {
            const Color d{value(random), value(random), value(random)};
            const Color sp{value(random), value(random), value(random)};
            testing::FakeSvbrdfInput<float> input;
            std::vector<svbrdffitting::SampleIndex> indices;
            // Views lie at 0 to 60 degrees from the normal and lights at 10 to 70, so both stay
            // above the surface. The v x l term makes the azimuth step between lights differ from
            // view to view.
            for (int v = 0; v < 5; ++v)
                for (int l = 0; l < 5; ++l) {
                    testing::FakeSample<float> sample;
                    sample.view = direction(15.0 * v, 20.0 * v + 7.0 * l);
                    const auto light = direction(10.0 + 15.0 * l, 180.0 + 20.0 * v - 9.0 * l + 5.0 * v * l);
                    sample.lights = testing::pointLight<float>(light);
                    std::vector<float> rgb(3);
                    model->evaluateBrdf(rgb.data(), 3, normal, 0.0f, d.data(), sp.data(), lobe, fresnel, light.data(),
                                        sample.view.data(), 1.0f, nullptr, nullptr);
                    sample.values[svbrdffitting::ColorType::Trichromatic] = rgb;
                    indices.push_back(input.add(sample, svbrdffitting::ColorType::Trichromatic,
                                                svbrdffitting::LightType::DirectionalLight));
                }
            auto set = std::make_unique<BrdfInputSamples>(0.0f, 0.0f, -1.0f);
            set->setSamples(input, indices, false);
            sets.push_back(std::move(set));
            truth.emplace_back(d, sp);
        }
        // Needs a filled set, hence after the loop. The first one can speak for the rest because
        // they are built alike, with three channels per sample.
        metric->initChannelOrder(*sets.front());
    }
};

// Built on the first call and shared afterwards. The benchmarks call it ahead of their timed
// loops, so rendering the sets is not part of the measured time.
const Fixture& fixture() {
    static const Fixture f;
    return f;
}

// The data member points into this object's own arrays, so a copy would still refer to the
// original's colours. Results written through those pointers are read back from diffuse and
// specular.
struct Record {
    Color diffuse{0.1f, 0.1f, 0.1f};
    Color specular{0.1f, 0.1f, 0.1f};
    float lobe[1] = {kLobe};
    float fresnel[1] = {kF0};
    data::FittingData data;
    Record() {
        data.diffuseColor = diffuse.data();
        data.specularColor = specular.data();
        data.specularLobeParameters = lobe;
        data.fresnelParameters = fresnel;
    }
};

// Kept outside the benchmarks so that main can compare the two results. A benchmark function may
// be called several times with different iteration counts; each call starts afresh and the last
// one's colours remain.
std::vector<std::pair<Color, Color>> stepColors, plainColors;

void BM_ColorFittingStep(benchmark::State& state) {
    const Fixture& f = fixture();
    LuminanceRow row(3);
    // Takes the second channel alone as luminance, which is Y in XYZ order.
    row << 0.0, 1.0, 0.0;
    ColorFittingStep step(f.metric.get(), 1e-6f, f.model.get(), row, ColorFittingOptions());
    stepColors.assign(kSets, {});
    for (auto _ : state)
        for (int s = 0; s < kSets; ++s) {
            // A fresh record per set starts each fit from the same 0.1 colours, so no fit inherits
            // the previous result. Both benchmarks build it inside the timed loop and pay the same
            // cost.
            Record record;
            step.exec(*f.sets[s], record.data);
            stepColors[s] = {record.diffuse, record.specular};
            benchmark::DoNotOptimize(record.diffuse);
        }
    state.SetItemsProcessed(state.iterations() * kSets);
}

// The same rows: per sample and channel c, sqrt(w) x (Td at column c, Ts at column 3 + c) = sqrt(w) x value.
void BM_PlainLeastSquares(benchmark::State& state) {
    const Fixture& f = fixture();
    plainColors.assign(kSets, {});
    for (auto _ : state)
        for (int s = 0; s < kSets; ++s) {
            Record record;
            const BrdfInputSamples& set = *f.sets[s];
            // Channels do not mix: channel c touches just rows and columns c and 3 + c, so the 6 x
            // 6 system is three 2 x 2 systems in one. Channel 1, for example, uses indices 1 and
            // 4.
            Eigen::Matrix<double, 6, 6> AtA = Eigen::Matrix<double, 6, 6>::Zero();
            Eigen::Matrix<double, 6, 1> Atb = Eigen::Matrix<double, 6, 1>::Zero();
            const BrdfSampleRecord* sample = set.getMultiChannelHead();
            // The samples form a linked list; the count ends the walk, so the pointer taken after
            // the last sample is not dereferenced.
            for (std::uint64_t j = 0; j < set.getNumSamples(); ++j, sample = sample->next) {
                // The terms depend on geometry, lobe and Fresnel but not on the channel, so one
                // evaluation serves the three channels.
                const BrdfTerms t = computeBrdfTerms(*f.model, *sample, record.data);
                for (int c = 0; c < 3; ++c) {
                    const BrdfChannelSample& ch = sample->channels()[c];
                    const double w = ch.weight;
                    AtA(c, c) += w * t.diffuse * t.diffuse;
                    AtA(c, 3 + c) += w * t.diffuse * t.specular;
                    AtA(3 + c, 3 + c) += w * t.specular * t.specular;
                    Atb(c) += w * t.diffuse * ch.value;
                    Atb(3 + c) += w * t.specular * ch.value;
                }
            }
            // The loop above fills only the upper coupling block. Eigen's LDLT reads the lower
            // triangle by default, so without this mirror the solve would treat diffuse and
            // specular as independent.
            for (int c = 0; c < 3; ++c) AtA(3 + c, c) = AtA(c, 3 + c);
            const Eigen::Matrix<double, 6, 1> x = AtA.ldlt().solve(Atb);
            for (int c = 0; c < 3; ++c) {
                plainColors[s].first[c] = float(x(c));
                plainColors[s].second[c] = float(x(3 + c));
            }
            benchmark::DoNotOptimize(plainColors[s]);
        }
    state.SetItemsProcessed(state.iterations() * kSets);
}

}  // namespace

int main(int argc, char** argv) {
    // The names have to match those passed to printRatio below, which looks the timings up by
    // them.
    benchmark::RegisterBenchmark("ColorFittingStep", BM_ColorFittingStep)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainLeastSquares", BM_PlainLeastSquares)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Sets per second are the table's items_per_second.
    std::printf("\ntime(ours) / time(plain solve) (goal: at most 2)\n");
    reporter.printRatio("ColorFittingStep", "PlainLeastSquares");
    float worst = 0.0f, worstTruth = 0.0f;
    const Fixture& f = fixture();
    // Bounded by both sizes because a benchmark filter can leave either vector empty; the loop
    // then does nothing and both differences print as 0.
    for (std::size_t s = 0; s < stepColors.size() && s < plainColors.size(); ++s)
        for (int c = 0; c < 3; ++c) {
            worst = std::max({worst, std::abs(stepColors[s].first[c] - plainColors[s].first[c]),
                              std::abs(stepColors[s].second[c] - plainColors[s].second[c])});
            // Compares with the colours the samples were rendered from, which shows an error that
            // the step and the plain solve have in common and the first figure would miss.
            worstTruth = std::max({worstTruth, std::abs(stepColors[s].first[c] - f.truth[s].first[c]),
                                   std::abs(stepColors[s].second[c] - f.truth[s].second[c])});
        }
    std::printf("largest colour difference, step vs plain solve: %.3g (goal: at most 1e-4)\n", worst);
    std::printf("largest colour difference, step vs rendered colours: %.3g\n", worstTruth);
    printFresnelFitResults(reporter);
    printLobeFitResults(reporter);
    printMeasurementFitResults(reporter);
    benchmark::Shutdown();
    return 0;
}
