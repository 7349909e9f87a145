// The nonlinear minimizers against Ceres Solver on the same residual code, in one run: a
// diffuse plus GGX fit over 25 geometries and a 1000-point curve fit. Each timed solve includes
// building that side's problem. Prints our time over Ceres' time, then the final sums of
// squares (in double, at each side's result).
#include <benchmark/benchmark.h>
#include <ceres/ceres.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/minimizer/bench/fit_problems.h"
#include "processing/minimizer/nonlinear_minimizer.h"

namespace {

using namespace KORVELT::minimizer;
using namespace KORVELT::minimizer::bench;

// Passed to our minimizers and used as Ceres' function tolerance, so a change here moves both
// sides.
constexpr double tolerance = 1e-10;
// Used as it stands for Ceres and for our kind 1; solveOurs doubles it for other kinds.
constexpr int maxIterations = 100;
// Our default parameter tolerance in double: sqrt(eps).
const double parameterTolerance = std::sqrt(std::numeric_limits<double>::epsilon());

// The templates below take a fit as a type and use its Sample, samples(), start() and residual(),
// all without an object. A new problem needs these four, with four parameters and one residual per
// sample.
struct BrdfFit {
    using Sample = BrdfSample;
    static const std::vector<Sample>& samples() {
        // Built once and kept until the program ends. Cost holds a reference to this vector and
        // the Ceres functions hold pointers into it, so it must not be a temporary or change
        // later.
        static const std::vector<Sample> s = brdfSamples();
        return s;
    }
    // Starts away from the values the samples were made with (0.3, 0.8, 0.25, 0.04), so the
    // solvers have real steps to take.
    static std::vector<double> start() { return {0.5, 0.5, 0.4, 0.1}; }
    template <typename T>
    static T residual(const T* p, const Sample& s, T* gradient) {
        return brdfResidual(p, s, gradient);
    }
};

struct CurveFit {
    using Sample = CurvePoint;
    static const std::vector<Sample>& samples() {
        static const std::vector<Sample> s = curvePoints();
        return s;
    }
    // The data come from (2.0, 1.5, 5.0, 0.3); both sides start here.
    static std::vector<double> start() { return {1.0, 1.0, 4.0, 0.0}; }
    template <typename T>
    static T residual(const T* p, const Sample& s, T* gradient) {
        return curveResidual(p, s, gradient);
    }
};

// Our side: one block of one residual per sample.
template <typename T, typename Fit>
class Cost : public MultiBlockNonlinearCostFunction<T> {
public:
    explicit Cost(bool analytic) : analytic_(analytic), samples_(Fit::samples()) {}
    // Copies the values, since the residual and Jacobian calls below read p_ and not the caller's
    // array. It must therefore come before them for each new point.
    void setParameters(const T* p) override {
        for (int i = 0; i < 4; ++i) p_[i] = p[i];
    }
    // 25 blocks for the BRDF fit, 1000 for the curve.
    std::int64_t getNumBlocks() override { return static_cast<std::int64_t>(samples_.size()); }
    void getBlockResiduals(std::int64_t block, T* r) override {
        r[0] = Fit::template residual<T>(p_, samples_[static_cast<std::size_t>(block)], nullptr);
    }
    bool hasDerivatives() override { return analytic_; }
    // With one residual per block, the block's Jacobian is a single row of four partial
    // derivatives in parameter order, which is what the gradient argument receives. The residual
    // itself is computed along the way and dropped.
    void getBlockJacobian(std::int64_t block, T* jacobian, const T*, T) override {
        Fit::template residual<T>(p_, samples_[static_cast<std::size_t>(block)], jacobian);
    }

private:
    bool analytic_;
    const std::vector<typename Fit::Sample>& samples_;
    T p_[4] = {};
};

// Kind 1 is reported as LM and kind 2 as TR by registerAll. The minimizer and its cost are built
// on each call, so the timing includes them.
template <typename T, typename Fit>
std::vector<double> solveOurs(int kind, bool analytic) {
    Cost<T, Fit> cost(analytic);
    std::unique_ptr<NonlinearMinimizer<T>> minimizer;
    // The two factories serve different precisions, so the branch for the other type must not be
    // compiled; a plain if would try to store the wrong pointer type.
    if constexpr (std::is_same_v<T, float>)
        minimizer.reset(createNonlinearMinimizer(2, &cost, 4, 1, nullptr, kind));
    else
        minimizer.reset(createNonlinearMinimizerDouble(2, &cost, 4, 1, nullptr, kind));
    const std::vector<double> start = Fit::start();
    T x[4];
    for (int i = 0; i < 4; ++i) x[i] = static_cast<T>(start[static_cast<std::size_t>(i)]);
    // Kind 1 may take 100 iterations, kind 2 200. x is start and result in one, and it is returned
    // whether or not the solve converged.
    minimizer->minimize(x, nullptr, nullptr, static_cast<T>(tolerance), kind == 1 ? maxIterations : 2 * maxIterations);
    return std::vector<double>(x, x + 4);
}

// Ceres forms the derivatives from this by forward differences, calling it at the point and again
// with each of the four parameters shifted. Returning true tells Ceres that the evaluation
// succeeded. The sample is borrowed, not owned.
template <typename Fit>
struct NumericResidual {
    const typename Fit::Sample* sample;
    bool operator()(const double* p, double* r) const {
        r[0] = Fit::template residual<double>(p, *sample, nullptr);
        return true;
    }
};

template <typename Fit>
class AnalyticResidual : public ceres::SizedCostFunction<1, 4> {
public:
    explicit AnalyticResidual(const typename Fit::Sample* sample) : sample_(sample) {}
    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
        // Ceres passes a null jacobians array when it needs just the residual, so it is tested
        // before being indexed. The residual functions skip the gradient when given null.
        residuals[0] = Fit::template residual<double>(parameters[0], *sample_,
                                                      jacobians != nullptr ? jacobians[0] : nullptr);
        return true;
    }

private:
    const typename Fit::Sample* sample_;
};

// All residuals share one parameter block, the four values in x. Ceres keeps the address and
// writes the solution there, so x must not be resized while the problem exists.
template <typename Fit>
std::vector<double> solveCeres(ceres::TrustRegionStrategyType strategy, bool analytic) {
    std::vector<double> x = Fit::start();
    ceres::Problem problem;
    for (const typename Fit::Sample& s : Fit::samples()) {
        ceres::CostFunction* f;
        // Neither object needs a delete: the problem owns the cost functions added to it, and the
        // numeric one owns its functor.
        if (analytic)
            f = new AnalyticResidual<Fit>(&s);
        else
            f = new ceres::NumericDiffCostFunction<NumericResidual<Fit>, ceres::FORWARD, 1, 4>(
                new NumericResidual<Fit>{&s});
        // A null loss leaves the residuals simply squared, so both sides minimize the same sum.
        problem.AddResidualBlock(f, nullptr, x.data());
    }
    ceres::Solver::Options options;
    options.minimizer_type = ceres::TRUST_REGION;
    options.trust_region_strategy_type = strategy;
    options.linear_solver_type = ceres::DENSE_QR;
    // One thread, so the measured time is not shortened by parallel evaluation.
    options.num_threads = 1;
    options.max_num_iterations = maxIterations;
    options.function_tolerance = tolerance;
    options.parameter_tolerance = parameterTolerance;
    // Zero practically turns off the stop on a small gradient, leaving the function and parameter
    // tolerances and the iteration limit to end the solve.
    options.gradient_tolerance = 0;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return x;
}

// Evaluates the double residual at either side's result, so float solutions are judged without
// float rounding in the sum. Ceres' own cost carries a factor of one half and could not be
// compared directly.
template <typename Fit>
double sumOfSquares(const std::vector<double>& x) {
    double sum = 0;
    for (const typename Fit::Sample& s : Fit::samples()) {
        const double r = Fit::template residual<double>(x.data(), s, nullptr);
        sum += r * r;
    }
    return sum;
}

template <typename T, typename Fit>
void BM_Ours(benchmark::State& state, int kind, bool analytic) {
    for (auto _ : state) benchmark::DoNotOptimize(solveOurs<T, Fit>(kind, analytic));
}

template <typename Fit>
void BM_Ceres(benchmark::State& state, ceres::TrustRegionStrategyType strategy, bool analytic) {
    for (auto _ : state) benchmark::DoNotOptimize(solveCeres<Fit>(strategy, analytic));
}

// Names one of our benchmarks and the Ceres one its time is divided by; both must match the
// registered names exactly.
struct Case {
    std::string name;
    std::string baseline;
};

// Registers 24 benchmarks: for each of two problems and two kinds of derivative, two Ceres
// baselines and four of ours. The 16 returned pairs are for the ratios.
std::vector<Case> registerAll() {
    std::vector<Case> cases;
    // The fit argument is passed for its type alone, which decltype recovers to choose the
    // templates.
    const auto add = [&cases](const std::string& problem, auto fit, bool analytic) {
        using Fit = decltype(fit);
        const std::string diff = analytic ? "Analytic" : "Forward";
        const std::string lmBase = problem + "/Ceres_LM/" + diff;
        const std::string tdBase = problem + "/Ceres_Dogleg/" + diff;
        benchmark::RegisterBenchmark(lmBase.c_str(), BM_Ceres<Fit>, ceres::LEVENBERG_MARQUARDT, analytic);
        benchmark::RegisterBenchmark(tdBase.c_str(), BM_Ceres<Fit>, ceres::DOGLEG, analytic);
        // Both precisions are compared with the same double Ceres run, as
        // BrdfGgx25/Ours_LM_Float/Forward and BrdfGgx25/Ours_LM_Double/Forward are with
        // BrdfGgx25/Ceres_LM/Forward.
        for (const char* precision : {"Float", "Double"}) {
            const bool isFloat = std::string(precision) == "Float";
            const std::string lm = problem + "/Ours_LM_" + precision + "/" + diff;
            const std::string tr = problem + "/Ours_TR_" + precision + "/" + diff;
            benchmark::RegisterBenchmark(lm.c_str(), isFloat ? BM_Ours<float, Fit> : BM_Ours<double, Fit>, 1, analytic);
            benchmark::RegisterBenchmark(tr.c_str(), isFloat ? BM_Ours<float, Fit> : BM_Ours<double, Fit>, 2, analytic);
            cases.push_back({lm, lmBase});
            cases.push_back({tr, tdBase});
        }
    };
    for (const bool analytic : {false, true}) {
        add("BrdfGgx25", BrdfFit{}, analytic);
        add("Curve1000", CurveFit{}, analytic);
    }
    return cases;
}

// Solves again outside the timing. With goal set, the verdict covers the double LM result alone;
// the float and TR sums are just printed.
template <typename Fit>
void printCosts(const char* problem, bool goal) {
    for (const bool analytic : {false, true}) {
        const char* diff = analytic ? "analytic" : "forward";
        const double ceresLm = sumOfSquares<Fit>(solveCeres<Fit>(ceres::LEVENBERG_MARQUARDT, analytic));
        const double ceresDogleg = sumOfSquares<Fit>(solveCeres<Fit>(ceres::DOGLEG, analytic));
        const double oursFloat = sumOfSquares<Fit>(solveOurs<float, Fit>(1, analytic));
        const double oursDouble = sumOfSquares<Fit>(solveOurs<double, Fit>(1, analytic));
        const double trFloat = sumOfSquares<Fit>(solveOurs<float, Fit>(2, analytic));
        const double trDouble = sumOfSquares<Fit>(solveOurs<double, Fit>(2, analytic));
        // A distance in either direction: 0.0200001 against 0.02 gives 5e-6 and passes, while a
        // sum lower by 2e-5 relative is reported as not within.
        const double relative = std::abs(oursDouble - ceresLm) / ceresLm;
        std::printf("%s %s: sum of squares LM ours float %.10g, double %.10g, Ceres %.10g (double relative %.2e%s)\n",
                    problem, diff, oursFloat, oursDouble, ceresLm, relative,
                    goal ? (relative <= 1e-5 ? ", within 1e-5" : ", NOT within 1e-5") : "");
        std::printf("%s %s: sum of squares TR ours float %.10g, double %.10g, Ceres dogleg %.10g\n", problem, diff,
                    trFloat, trDouble, ceresDogleg);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration has to come before the run, which executes just what is registered by then.
    const std::vector<Case> cases = registerAll();
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTime ratios (ours / Ceres; goal for BrdfGgx25 LM: at most 1.50)\n");
    for (const Case& c : cases) reporter.printRatio(c.name, c.baseline);
    std::printf("\n");
    printCosts<BrdfFit>("BrdfGgx25", true);
    printCosts<CurveFit>("Curve1000", false);
    benchmark::Shutdown();
    return 0;
}
