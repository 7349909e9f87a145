// Car-paint BRDF fit speed, in one run:
// - the fit's cost function (25 samples, three Cook-Torrance lobes): the residuals and their
//   forward-difference Jacobian, as the minimizers ask for them, against a plain loop in this
//   file that evaluates the same formulas on plain arrays;
// - the whole fit with three lobes on one worker thread against as many as the machine has;
// - the importers' fit (one lobe, F0 fixed, the L1 norm, 200 starts) likewise.
// Prints speed(ours) / speed(plain loop) and the fits' speed-ups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/brdf/clear_coat_models.h"
#include "processing/carpaint/carpaint_brdf_fitter.h"
#include "processing/carpaint/carpaint_eval.h"
#include "processing/carpaint/carpaint_fit_cost_function.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"

namespace {

using namespace KORVELT;
using fitting::carpaint::v2::CarPaintBRDFFitCostFunction;
using fitting::carpaint::v2::CarPaintBRDFFitter;
using Sample = CarPaintBRDFFitter::Sample;
using cpa2::Vec3;

// The plain loop sizes its lobe array with this and reads the parameter vector to match, so both
// sides of the comparison must use the same count.
constexpr int kLobes = 3;
// One diffuse value plus roughness, amount and F0 per lobe: 1 + 3 * 3 = 10.
constexpr int kParameters = 1 + 3 * kLobes;
// The plain loop narrows the parameters to float, where neighbouring values near 0.6 are about
// 6e-8 apart, so this step still moves a parameter by more than a hundred float steps.
constexpr double kStep = 1e-5;
constexpr float kPi = std::numbers::pi_v<float>;

// Takes degrees, with theta measured from +z, and returns a unit vector: (15, 0) gives about
// (0.259, 0, 0.966).
Vec3 fromAngles(double theta, double phi) {
    const double t = theta * std::numbers::pi / 180.0, p = phi * std::numbers::pi / 180.0;
    return {float(std::sin(t) * std::cos(p)), float(std::sin(t) * std::sin(p)), float(std::cos(t))};
}

cpa2::CarPaintBrdfParameters paint() {
    cpa2::CarPaintBrdfParameters p;
    p.numLobes = kLobes;
    p.diffuse = 0.2f;
    p.lobes[0] = {0.3f, 0.05f, 0.6f};
    p.lobes[1] = {0.4f, 0.12f, 0.4f};
    p.lobes[2] = {0.5f, 0.25f, 0.3f};
    return p;
}

// 25 samples of the paint under a coat of 1.5 (equal polar angles of light and view).
std::vector<Sample> measuredSamples() {
    const auto coat = brdf::createClearCoatTransmissionModel(
        brdf::TransmissionModelEntry(std::wstring(L"RefractiveDirac")),
        brdf::TransmissionVariantEntry(std::wstring(L"NoSolidAngleCompression")));
    const float up[3] = {0.0f, 0.0f, 1.0f};
    std::vector<Sample> samples;
    // At phi = 180 the two directions mirror each other and their half vector is the normal.
    // Smaller phi tilts it away: at phi = 90 by about 11 degrees for theta 15 and about 69 degrees
    // for theta 75.
    for (const double theta : {15.0, 35.0, 50.0, 65.0, 75.0})
        for (const double phi : {180.0, 170.0, 155.0, 135.0, 90.0}) {
            // The value 0 is a placeholder that the next line replaces. The weight of 1 makes the
            // samples count equally.
            Sample s{fromAngles(theta, 0.0), fromAngles(theta, phi), 0.0f, 1.0f};
            s.value = cpa2::evalBrdfScalar(paint(), coat, 1.5f, up, s.view, s.light);
            samples.push_back(s);
        }
    return samples;
}

struct Fixture {
    CarPaintBRDFFitter fitter{0};
    std::vector<double> start;

    Fixture() {
        const std::vector<Sample> measured = measuredSamples();
        fitter.setMaxLobes(kLobes);
        // The cost benchmarks read samples, ior and minHalfAngle back from the fitter, so this has
        // to run before either of them uses the fixture.
        fitter.setClearCoatSamples(1.5f, false, measured.data(), unsigned(measured.size()));
        // The fit's parameter layout: diffuse, then roughness, normalised amount and F0 per lobe.
        const auto p = paint();
        // The start is moved off the true paint, here by 10 %, so that the residuals are evaluated
        // away from the solution.
        start.push_back(p.diffuse * 1.1);
        for (int i = 0; i < kLobes; ++i) {
            start.push_back(p.lobes[i].roughness * 0.9);
            // The lobe model divides its Fresnel term by F0, so the amount is multiplied by F0 to
            // keep the product the same: amount 0.5 with F0 0.4 becomes 0.2, before the 1.05
            // offset.
            start.push_back(p.lobes[i].amount * p.lobes[i].f0 * 1.05);
            start.push_back(p.lobes[i].f0);
        }
    }
};

const Fixture& fixture() {
    // Built at the first call and then shared. Both cost benchmarks call this ahead of their timed
    // loop, so the set-up is not measured.
    static const Fixture f;
    return f;
}

void BM_CostFunction(benchmark::State& state) {
    const Fixture& f = fixture();
    ov::SmartEnum<brdf::EFresnelVariantBase> normalized;
    // The normalised Schlick variant corresponds to the division by F0 in plainCookTorrance;
    // another variant would make the two sides compute different things.
    normalized.assign(brdf::EFresnelVariantBase::Schlick1994Normalized);
    // The cost function is given the address of the fixture's samples, which are static and
    // outlive it.
    CarPaintBRDFFitCostFunction cost(&f.fitter.samples, 0, normalized, 0, kLobes, false, 0.0f, false, f.fitter.ior,
                                     false, f.fitter.minHalfAngle);
    // One residual per sample plus a last one for the range penalty, so 25 samples give 26.
    const std::size_t residuals = f.fitter.samples.size() + 1;
    // The Jacobian is stored column by column: the derivatives for parameter p start at p *
    // residuals. Allocating here keeps the allocation out of the timing.
    std::vector<double> base(residuals), jacobian(residuals * kParameters);
    std::vector<double> x = f.start;
    for (auto _ : state) {
        // The previous iteration ended with the last parameter still stepped, so the unstepped
        // vector has to be set again before the base residuals are taken. One iteration makes 1 +
        // 10 = 11 evaluations.
        cost.setParameters(x.data());
        cost.getResidual(base.data());
        for (int p = 0; p < kParameters; ++p) {
            // The old value is kept and put back, because subtracting the step again could leave a
            // rounding error that grows over the iterations.
            const double keep = x[p];
            x[p] += kStep;
            cost.setParameters(x.data());
            cost.getResidual(jacobian.data() + p * residuals);
            x[p] = keep;
            // The column holds the stepped residuals at this point and is turned into difference
            // quotients in place.
            for (std::size_t r = 0; r < residuals; ++r)
                jacobian[p * residuals + r] = (jacobian[p * residuals + r] - base[r]) / kStep;
        }
        benchmark::DoNotOptimize(jacobian.data());
    }
}

// ---- The plain loop: the same formulas on plain arrays. ----

struct PlainLobe {
    // This order differs from the parameter vector, which has roughness before amount;
    // plainResiduals does the mapping.
    float amount, roughness, f0;
};

// Takes unit vectors in a frame whose normal is +z, with a as the view and b as the light. The
// result already contains the cosine to the light: b[2] multiplies the diffuse term, and in the
// lobes it cancels against the denominator, which leaves a[2] alone.
float plainCookTorrance(float diffuse, const PlainLobe* lobes, const Vec3& a, const Vec3& b) {
    Vec3 h{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    const float l = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    h = {h[0] / l, h[1] / l, h[2] / l};
    const float c = a[0] * h[0] + a[1] * h[1] + a[2] * h[2];
    float value = diffuse / kPi * b[2];
    // Past this point the code divides by h[2] squared, c and a[2], so zero or negative values
    // leave with the diffuse part alone.
    if (h[2] <= 0.0f || c <= 0.0f || a[2] <= 0.0f) return value;
    // Shadowing and masking, capped at 1. In a mirror pair at 60 degrees h[2] is 1 and the other
    // cosines are 0.5, so 2 * 0.5 / 0.5 = 2 is clamped to 1. A light below the horizon gives 0,
    // which removes the lobes.
    const float g = std::clamp(2.0f * h[2] * std::min(a[2], b[2]) / c, 0.0f, 1.0f);
    const float hz2 = h[2] * h[2];
    for (int i = 0; i < kLobes; ++i) {
        const float m = 1.0f - c;
        // Schlick's Fresnel term, then divided by F0 so that it is 1 at normal incidence. With F0
        // = 0.5 and c = 0.5 it is 0.03125 * 0.5 + 0.5 = 0.515625, and 1.03125 after the division.
        float f = std::clamp(m * m * m * m * m * (1.0f - lobes[i].f0) + lobes[i].f0, 0.0f, 1.0f);
        // The lower bound keeps an F0 of zero from dividing by zero.
        f /= std::max(lobes[i].f0, 1e-8f);
        const float alpha2 = lobes[i].roughness * lobes[i].roughness;
        // Beckmann distribution without its 1 / pi, which the next line supplies. At h[2] = 1 it
        // is 1 / alpha2, so roughness 0.05 peaks at 400.
        const float d = std::exp((hz2 - 1.0f) / (alpha2 * hz2)) / (alpha2 * hz2 * hz2);
        value += lobes[i].amount * f * d * g / (kPi * a[2]);
    }
    return value;
}

// Writes samples.size() + 1 values to out, which the caller must have allocated.
void plainResiduals(const std::vector<Sample>& samples, float minRoughness, const double* x, double* out) {
    const float diffuse = float(x[0]);
    PlainLobe lobes[kLobes];
    // Lobe 1, for example, takes its roughness from x[4], its amount from x[5] and its F0 from
    // x[6].
    for (int i = 0; i < kLobes; ++i) lobes[i] = {float(x[2 + 3 * i]), float(x[1 + 3 * i]), float(x[3 + 3 * i])};
    double weights = 0.0;
    for (const Sample& s : samples) weights += s.weight;
    // Dividing by the total weight keeps the residuals independent of the sample count; 25 unit
    // weights give 0.04. If the weights sum to zero the scale stays 1.
    const double scale = weights > 0.0 ? 1.0 / weights : 1.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double v = samples[i].value;
        const double m = plainCookTorrance(diffuse, lobes, samples[i].view, samples[i].light);
        // A relative error, where 0.001 keeps a measured value of zero from dividing by zero. With
        // v = 0.099 and m = 0.049 it is 0.05 / 0.1 = 0.5, and 0.02 after a scale of 0.04.
        out[i] = (v - m) / (v + 0.001) * samples[i].weight * scale;
    }
    // Each parameter outside its range adds a flat 10, so the derivative is zero except where the
    // step crosses a bound; there it is 10 / 1e-5 = 1e6.
    double penalty = diffuse < 0.0f || diffuse > 1.0f ? 10.0 : 0.0;
    for (const PlainLobe& lobe : lobes) {
        if (lobe.amount < 0.0f || lobe.amount > 1.0f) penalty += 10.0;
        // The lower bound is compared in double: the float nearest to 0.005 lies slightly below it
        // and therefore counts as out of range.
        if (double(lobe.f0) < 0.005 || lobe.f0 > 1.0f) penalty += 10.0;
        if (lobe.roughness < minRoughness || lobe.roughness > 0.6f) penalty += 10.0;
    }
    out[samples.size()] = penalty;
}

void BM_PlainLoop(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::vector<Sample>& samples = f.fitter.samples;
    // The limit comes from the cost function's own helper, so both penalties start at the same
    // roughness. It does not depend on x and is computed once, before timing.
    const float minRoughness =
        CarPaintBRDFFitCostFunction::smallestRoughness(f.fitter.ior, false, f.fitter.minHalfAngle);
    const std::size_t residuals = samples.size() + 1;
    std::vector<double> base(residuals), jacobian(residuals * kParameters);
    std::vector<double> x = f.start;
    for (auto _ : state) {
        plainResiduals(samples, minRoughness, x.data(), base.data());
        for (int p = 0; p < kParameters; ++p) {
            const double keep = x[p];
            x[p] += kStep;
            plainResiduals(samples, minRoughness, x.data(), jacobian.data() + p * residuals);
            x[p] = keep;
            for (std::size_t r = 0; r < residuals; ++r)
                jacobian[p * residuals + r] = (jacobian[p * residuals + r] - base[r]) / kStep;
        }
        benchmark::DoNotOptimize(jacobian.data());
    }
}

// ---- The whole fit. ----

class ThreadsListener : public utils::ProgressListener {
public:
    explicit ThreadsListener(unsigned threads) : threads_(threads) {}
    // This is how the thread count reaches the fit, and it is the one setting that differs between
    // the one-thread and all-threads runs.
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(threads_, 0); }
    void log(const std::wstring&) override {}
    // Reporting no cancellation lets the fit run to its end.
    bool wasCanceled() override { return false; }
    void setProgress(double) override {}
    void setActionText(const std::wstring&) override {}

private:
    unsigned threads_;
};

constexpr unsigned kStarts = 1000;  // the encoder's count for more than one lobe

void BM_Fit(benchmark::State& state, unsigned threads) {
    const std::vector<Sample> measured = measuredSamples();
    ThreadsListener listener(threads);
    for (auto _ : state) {
        // A fresh fitter in each iteration keeps results of one fit from helping the next; its
        // set-up is part of the measured time.
        CarPaintBRDFFitter fitter(0);
        fitter.setMaxLobes(kLobes);
        fitter.setMaxIterations(1000);
        fitter.setResidualMode(1);
        fitter.stopThreshold = -1.0;  // every lobe count, as for a paint that fits badly
        fitter.setClearCoatSamples(1.5f, false, measured.data(), unsigned(measured.size()));
        // Reseeding inside the loop gives each iteration, and both thread counts, the same random
        // sequence to begin with.
        std::mt19937 engine(1);
        cpa2::CarPaintData result;
        benchmark::DoNotOptimize(fitter.fit(kStarts, engine, result, 2, &listener));
    }
}

// The importers' fit: one lobe with F0 fixed at the importers' default, the L1 norm, 200 starts.
void BM_FitL1(benchmark::State& state, unsigned threads) {
    // The data still come from the three-lobe paint, so the single lobe has to approximate them.
    const std::vector<Sample> measured = measuredSamples();
    ThreadsListener listener(threads);
    for (auto _ : state) {
        CarPaintBRDFFitter fitter(0);
        fitter.setMaxLobes(1);
        fitter.setMaxIterations(1000);
        fitter.setResidualMode(1);
        fitter.fixedF0 = 0.5f;
        fitter.setClearCoatSamples(1.5f, false, measured.data(), unsigned(measured.size()));
        std::mt19937 engine(1);
        cpa2::CarPaintData result;
        benchmark::DoNotOptimize(fitter.fit(200, engine, result, 1, &listener));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // At least one worker, even if the processor count comes back as zero. With one core both runs
    // do the same work and the ratio is near 1.
    const int cores = std::max(1, utils::processorCount());
    benchmark::RegisterBenchmark("CostFunction", BM_CostFunction)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlainLoop", BM_PlainLoop)->Unit(benchmark::kMicrosecond);
    // Wall-clock time: the work runs on the worker threads.
    benchmark::RegisterBenchmark("FitOneThread", BM_Fit, 1u)->UseRealTime()->Unit(benchmark::kMillisecond);
    // The extra argument is forwarded to BM_Fit as its thread count.
    benchmark::RegisterBenchmark("FitAllThreads", BM_Fit, unsigned(cores))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FitL1OneThread", BM_FitL1, 1u)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FitL1AllThreads", BM_FitL1, unsigned(cores))
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // Takes the library's own flags out of argv and has to come before the run.
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nspeed(ours) / speed(plain loop) = time(plain) / time(ours) (goal: at least 0.5)\n");
    // The slower-is-larger time goes first: 10 us for the plain loop against 20 us for the cost
    // function is a ratio of 0.5.
    reporter.printRatio("PlainLoop", "CostFunction");
    // The expected gain stops growing at eight cores: 4 cores give a goal of 2.4, and 8 or more
    // give 4.8.
    std::printf("\nfit speed-up = time(1 thread) / time(%d threads) (goal: at least 0.6 x min(cores, 8) = %.1f)\n",
                cores, 0.6 * std::min(cores, 8));
    // UseRealTime appends "/real_time" to the benchmark's name, so the lookup needs the suffix.
    reporter.printRatio("FitOneThread/real_time", "FitAllThreads/real_time");
    std::printf("\nL1 fit speed-up = time(1 thread) / time(%d threads) (goal: at least 0.6 x min(cores, 8) = %.1f)\n",
                cores, 0.6 * std::min(cores, 8));
    reporter.printRatio("FitL1OneThread/real_time", "FitL1AllThreads/real_time");
    benchmark::Shutdown();
    return 0;
}
