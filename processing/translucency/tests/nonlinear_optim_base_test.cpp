// The optimisation runner over error functions with a known minimum.
#include "processing/translucency/nonlinear_optim_base.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace KORVELT::translucency {
namespace {

// f(x, y) over two parameters, counting evaluations.
class TestErrorFn : public NonlinearOptimBase::ErrorFn {
public:
    using Function = double (*)(double, double);
    TestErrorFn(Function f_, double x0, double y0) : f(f_), start{x0, y0} {}
    int getNumParameters() override { return 2; }
    void setParameters(const double* p) override { current = {p[0], p[1]}; }
    // Hands out the fixed start, not the values last set, so a run begins at (x0, y0) whatever was
    // evaluated before.
    void getParameters(double* p) override {
        p[0] = start[0];
        p[1] = start[1];
    }
    double computeError() override {
        ++evaluations;
        return f(current[0], current[1]);
    }

    Function f;
    std::vector<double> start;
    std::vector<double> current{0.0, 0.0};
    int evaluations = 0;
};

// Smallest at (1.5, -0.5), where it is 0; y is weighted twice as strongly as x.
double bowl(double x, double y) { return (x - 1.5) * (x - 1.5) + 2.0 * (y + 0.5) * (y + 0.5); }
// Smallest at (1, 1) with value 0, at the end of a curved valley along y = x * x. The start (-1.2,
// 1) used below gives 4.84 + 19.36 = 24.2.
double rosenbrock(double x, double y) { return (1.0 - x) * (1.0 - x) + 100.0 * (y - x * x) * (y - x * x); }
double alwaysNan(double, double) { return std::numeric_limits<double>::quiet_NaN(); }

TEST(NonlinearOptimBaseTest, Defaults) {
    const NonlinearOptimBase base;
    EXPECT_EQ(base.maxIterations, 1000);
    EXPECT_EQ(base.functionTolerance, 1e-6);
    EXPECT_EQ(base.gradientStep, 1e-6);
    EXPECT_EQ(base.trustRegionStart, 0.01);
    EXPECT_EQ(base.trustRegionMax, 1.0);
    EXPECT_FALSE(base.useDownhillSimplex);
    EXPECT_FALSE(base.relativeSimplexStep);
    EXPECT_EQ(base.stopError, 0.0);
}

// Absorption and scattering of a channel: the simplex steps by trustRegionMax, or with
// relativeSimplexStep by trustRegionMax times each start value.
TEST(NonlinearOptimBaseTest, RelativeSimplexStepFollowsEachParameter) {
    // Notes each point before it is evaluated, so the order of the list is the order in which the
    // minimizer asked. The two start values differ by a factor of 6000, which sets absolute and
    // relative steps clearly apart.
    class Recording : public TestErrorFn {
    public:
        Recording() : TestErrorFn(bowl, 0.002, 12.0) {}
        double computeError() override {
            points.push_back(current);
            return TestErrorFn::computeError();
        }
        std::vector<std::vector<double>> points;
    };
    for (bool relative : {false, true}) {
        NonlinearOptimBase base;
        base.useDownhillSimplex = true;
        base.trustRegionMax = 0.05;
        base.relativeSimplexStep = relative;
        Recording fn;
        double result[2];
        base.runOptimization(fn, result, 2, nullptr, IterationCallback());
        // The start error, then the first simplex's three vertices.
        ASSERT_GE(fn.points.size(), 4u);
        // Row 0 is the absolute step, 0.05 for both parameters. Row 1 multiplies it by the start
        // values: 0.05 * 0.002 = 1e-4 and 0.05 * 12 = 0.6. The flag `relative` picks the row.
        const double spans[2][2] = {{0.05, 0.05}, {1e-4, 0.6}};
        for (int d = 0; d < 2; ++d) {
            double lowest = 1e9, highest = -1e9;
            // Skips point 0, the start error. Highest minus lowest gives the step without
            // depending on the order of the vertices or on the direction of the step.
            for (std::size_t i = 1; i < 4; ++i) {
                lowest = std::min(lowest, fn.points[i][static_cast<std::size_t>(d)]);
                highest = std::max(highest, fn.points[i][static_cast<std::size_t>(d)]);
            }
            EXPECT_NEAR(highest - lowest, spans[relative][d], 1e-12) << relative << " " << d;
        }
    }
}

TEST(NonlinearOptimBaseTest, FindsKnownMinima) {
    struct Case {
        const char* name;
        TestErrorFn::Function f;
        double x0, y0, xMin, yMin, tolerance;
    };
    const Case cases[] = {
        {"bowl", bowl, 0.0, 0.0, 1.5, -0.5, 1e-2},
        {"rosenbrock", rosenbrock, -1.2, 1.0, 1.0, 1.0, 5e-2},
    };
    for (const Case& c : cases) {
        for (bool simplex : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (simplex ? " simplex" : " trust region"));
            NonlinearOptimBase base;
            base.useDownhillSimplex = simplex;
            base.functionTolerance = 1e-12;
            base.gradientStep = simplex ? 0.1 : 1e-6;
            base.trustRegionStart = 0.1;
            TestErrorFn fn(c.f, c.x0, c.y0);
            // Values far from both minima, so a run that never wrote its result would fail the
            // checks below.
            double result[2] = {-9.0, -9.0};
            std::vector<int> iterations;
            const MinimizeResult r = base.runOptimization(fn, result, 5000, nullptr,
                                                          [&](int it, double, const double*) { iterations.push_back(it); });
            EXPECT_DOUBLE_EQ(r.initialError, c.f(c.x0, c.y0));
            EXPECT_NEAR(result[0], c.xMin, c.tolerance);
            EXPECT_NEAR(result[1], c.yMin, c.tolerance);
            EXPECT_LT(r.finalError, 1e-3);
            // The reported error must belong to the returned parameters and not to some other
            // point tried on the way.
            EXPECT_NEAR(r.finalError, c.f(result[0], result[1]), 1e-9);
            EXPECT_GT(r.iterations, 0);
            EXPECT_FALSE(iterations.empty());
        }
    }
}

TEST(NonlinearOptimBaseTest, TargetCostStopsEarlyAndCallbackSeesTheRun) {
    for (bool simplex : {true, false}) {
        SCOPED_TRACE(simplex ? "simplex" : "trust region");
        NonlinearOptimBase full;
        full.useDownhillSimplex = simplex;
        full.functionTolerance = 1e-12;
        full.gradientStep = simplex ? 0.1 : 1e-6;
        TestErrorFn fullFn(rosenbrock, -1.2, 1.0);
        double fullResult[2];
        const MinimizeResult all = full.runOptimization(fullFn, fullResult, 5000, nullptr, {});

        // Copies all settings, so the two runs differ in stopError alone and a lower count can be
        // put down to it.
        NonlinearOptimBase early = full;
        // Lies between the start error of 24.2 and the minimum of 0, so the run has to make
        // progress before it may stop, yet stops well short of the end.
        early.stopError = 1.0;
        TestErrorFn earlyFn(rosenbrock, -1.2, 1.0);
        double earlyResult[2];
        struct Seen {
            int iteration;
            double error;
            double p0, p1;
        };
        std::vector<Seen> seen;
        const MinimizeResult stopped = early.runOptimization(
            earlyFn, earlyResult, 5000, nullptr,
            [&](int it, double error, const double* p) { seen.push_back({it, error, p[0], p[1]}); });
        EXPECT_LT(earlyFn.evaluations, fullFn.evaluations);
        EXPECT_LT(stopped.iterations, all.iterations);
        EXPECT_GT(stopped.finalError, all.finalError);
        ASSERT_FALSE(seen.empty());
        for (const Seen& s : seen) {
            // Each reported error has to match the parameters reported with it. The tolerance
            // grows with the error, to about 2.5e-8 at 24.
            EXPECT_NEAR(s.error, rosenbrock(s.p0, s.p1), 1e-9 * (1.0 + s.error));
        }
        EXPECT_LE(seen.back().iteration, stopped.iterations);
    }
}

TEST(NonlinearOptimBaseTest, NanErrorReachesTheMinimizerAsInfinity) {
    TestErrorFn fn(alwaysNan, 0.0, 0.0);
    WrappingErrorFn wrapper(fn, {});
    EXPECT_TRUE(wrapper.isSimple());
    EXPECT_EQ(wrapper.getNumBlocks(), 1);
    EXPECT_FALSE(wrapper.hasDerivatives());
    double p[2] = {0.3, 0.4}, g[2];
    // With no derivatives on offer, the wrapper declines by returning false; asking for a
    // Jacobian, further down, throws instead.
    EXPECT_FALSE(wrapper.computeCostGradient(1, g, p, 1e-6));
    wrapper.setParameters(p);
    EXPECT_EQ(fn.current[0], 0.3);
    double residual = 0.0;
    // Every ordered comparison with NaN is false, so a minimizer could not rank such a point.
    // Infinity compares as worse than any finite error.
    wrapper.getBlockResiduals(0, &residual);
    EXPECT_EQ(residual, std::numeric_limits<double>::infinity());
    wrapper.getAllResiduals(&residual, 1);
    EXPECT_EQ(residual, std::numeric_limits<double>::infinity());
    EXPECT_THROW(wrapper.getBlockJacobian(0, g, p, 1e-6), std::runtime_error);
    // Without a callback the iteration report goes nowhere.
    wrapper.onIteration(1, 0.0, p);

    // The counterpart: a finite error passes through unchanged, without a square root. At (0.3,
    // 0.4) it is 1.44 + 1.62 = 3.06.
    TestErrorFn bowlFn(bowl, 0.0, 0.0);
    WrappingErrorFn good(bowlFn, {});
    good.setParameters(p);
    good.getResidual(&residual);
    EXPECT_DOUBLE_EQ(residual, bowl(0.3, 0.4));
}

}  // namespace
}  // namespace KORVELT::translucency
