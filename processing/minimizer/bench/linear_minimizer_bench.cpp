// The linear minimizers against baselines on the same data, in one run: the general solver
// against LAPACK's sgelsd, the three-unknown solver against Eigen's LDLT of the same normal
// equations, and the non-negative solver against a plain Lawson-Hanson in double that solves
// every passive set afresh. Each timed solve includes filling that side's system. Prints our
// time over the baseline's, then the final sums of squares (in double, at each side's result).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/minimizer/linear_minimizer.h"
#include "processing/minimizer/tests/linear_reference.h"

namespace {

using namespace KORVELT::minimizer;
using KORVELT::minimizer::testing::LinearSystem;

// Gives one shared system per size, made on first request. The seed comes from the size (200 x 20
// gives 200020), so both solvers and the final sums work on the same numbers. The cache holds
// pointers, so a reference handed out earlier stays valid when a later size makes the vector grow.
const LinearSystem& problem(int m, int n) {
    static std::vector<std::unique_ptr<LinearSystem>> cache;
    for (const auto& s : cache)
        if (s->m == m && s->n == n) return *s;
    cache.push_back(std::make_unique<LinearSystem>(
        testing::randomSystem(m, n, static_cast<std::uint32_t>(1000 * m + n))));
    return *cache.back();
}

// Builds a new minimizer on each call, so its creation and filling count in the timed loop. The
// final sums call this too and thus judge the same solve that was timed.
std::vector<float> ours(const LinearSystem& s, bool nonNegative) {
    std::unique_ptr<LinearMinimizer<float>> m(createLinearMinimizer(2, s.m, s.n, nonNegative, false));
    return testing::solveWith(*m, s);
}

// Lawson-Hanson as in the textbook, in double: each passive set solved afresh.
std::vector<float> plainLawsonHanson(const LinearSystem& s) {
    const Eigen::MatrixXd A = s.matrix();
    const Eigen::VectorXd b = s.rhs();
    const int n = s.n;
    // At x = 0 the vector w below equals A^T b, so the threshold scales with the data: a largest
    // entry of 400 gives 0.004. With b all zero no w exceeds it and the result is zero.
    const double tolerance = 1e-5 * (A.transpose() * b).cwiseAbs().maxCoeff();
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    std::vector<bool> passive(static_cast<std::size_t>(n), false);
    // w is minus half the gradient of the sum of squares: where w(j) is positive, raising x(j)
    // lowers the sum.
    Eigen::VectorXd w = A.transpose() * (b - A * x);
    // Captures the passive flags by reference, so it must be called again after any change to
    // them. Columns outside the set get an exact zero in the full-length result.
    auto solvePassive = [&]() {
        std::vector<int> columns;
        for (int j = 0; j < n; ++j)
            if (passive[static_cast<std::size_t>(j)]) columns.push_back(j);
        Eigen::MatrixXd AP(A.rows(), static_cast<Eigen::Index>(columns.size()));
        for (std::size_t k = 0; k < columns.size(); ++k) AP.col(static_cast<Eigen::Index>(k)) = A.col(columns[k]);
        // QR works on the columns themselves; normal equations would square their condition
        // number.
        const Eigen::VectorXd zP = AP.colPivHouseholderQr().solve(b);
        Eigen::VectorXd z = Eigen::VectorXd::Zero(n);
        for (std::size_t k = 0; k < columns.size(); ++k) z(columns[k]) = zP(static_cast<Eigen::Index>(k));
        return z;
    };
    // The cap, 18 rounds for 6 unknowns, ends the loop even if rounding keeps moving the same
    // columns in and out. The last x is then returned.
    for (int outer = 0; outer < 3 * n; ++outer) {
        int best = -1;
        // Picks the steepest column still held at zero; the strict comparison keeps the lower
        // index on a tie.
        for (int j = 0; j < n; ++j)
            if (!passive[static_cast<std::size_t>(j)] && w(j) > tolerance && (best < 0 || w(j) > w(best))) best = j;
        if (best < 0) break;
        passive[static_cast<std::size_t>(best)] = true;
        Eigen::VectorXd z = solvePassive();
        for (;;) {
            // 2 stands for "nothing limits the step". A real limit is x / (x - z) with x >= 0 and
            // z < 0, which cannot exceed 1: x = 3 and z = -1 give 0.75.
            double alpha = 2;
            for (int j = 0; j < n; ++j)
                if (passive[static_cast<std::size_t>(j)] && z(j) <= 0) alpha = std::min(alpha, x(j) / (x(j) - z(j)));
            if (alpha > 1) break;
            // Goes from x towards z just until the first value reaches zero; in the example 3 +
            // 0.75 * (-4) = 0. Taking the smallest ratio keeps the other passive values from going
            // negative.
            x += alpha * (z - x);
            // Rounding can leave the limiting value slightly off zero, hence the small margin. A
            // column dropped here may keep a tiny x for now, but z has an exact zero there and
            // replaces x in the end.
            for (int j = 0; j < n; ++j)
                if (passive[static_cast<std::size_t>(j)] && x(j) <= 1e-12) passive[static_cast<std::size_t>(j)] = false;
            z = solvePassive();
        }
        x = z;
        // The next choice of a column needs the gradient at the new x, so this follows the
        // assignment.
        w = A.transpose() * (b - A * x);
    }
    std::vector<float> result(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) result[static_cast<std::size_t>(j)] = static_cast<float>(x(j));
    return result;
}

// The plain sum, neither halved nor rooted, applied alike to the results of all solvers.
double sumOfSquares(const LinearSystem& s, const std::vector<float>& x) { return s.residuals(x).squaredNorm(); }

// The system is fetched before the loop, so generating it is not timed. DoNotOptimize keeps the
// compiler from dropping a solve whose result nobody reads.
void BM_General(benchmark::State& state) {
    const LinearSystem& s = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(ours(s, false));
}

void BM_Sgelsd(benchmark::State& state) {
    const LinearSystem& s = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(testing::sgelsd(s));
}

void BM_NonNegative(benchmark::State& state) {
    const LinearSystem& s = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(ours(s, true));
}

void BM_PlainLawsonHanson(benchmark::State& state) {
    const LinearSystem& s = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(plainLawsonHanson(s));
}

// Many tiny fits: a few equations of three unknowns each. As the fitting steps do, the solution
// goes to an array on the stack, as the baseline's does.
void BM_ThreeUnknowns(benchmark::State& state) {
    const LinearSystem& s = problem(static_cast<int>(state.range(0)), 3);
    for (auto _ : state) {
        std::unique_ptr<LinearMinimizer<float>> m(createLinearMinimizer(2, s.m, 3, false, false));
        for (int i = 0; i < s.m; ++i) m->addEquation(s.row(i), s.b[static_cast<std::size_t>(i)]);
        std::array<float, 3> x;
        m->solve(x.data());
        benchmark::DoNotOptimize(x);
    }
}

// Sums A^T A and A^T b row by row, so the system solved is 3 x 3 whatever the number of equations.
void BM_Ldlt(benchmark::State& state) {
    const LinearSystem& s = problem(static_cast<int>(state.range(0)), 3);
    for (auto _ : state) {
        Eigen::Matrix3d AtA = Eigen::Matrix3d::Zero();
        Eigen::Vector3d Atb = Eigen::Vector3d::Zero();
        for (int i = 0; i < s.m; ++i) {
            // Views three consecutive floats in place and widens them before multiplying, so the
            // products are formed in double.
            const Eigen::Vector3d r = Eigen::Map<const Eigen::Vector3f>(s.row(i)).cast<double>();
            AtA.noalias() += r * r.transpose();
            Atb += r * static_cast<double>(s.b[static_cast<std::size_t>(i)]);
        }
        // The declared type makes Eigen evaluate the solve here; with auto, x could stay an
        // unevaluated expression and the work would escape the timing.
        const Eigen::Vector3f x = AtA.ldlt().solve(Atb).cast<float>();
        benchmark::DoNotOptimize(x);
    }
}

// The arguments become part of the benchmark's name, as in BM_General/1000/12. main looks results
// up by these names, so a size changed here must change there and in the paired baseline too.
BENCHMARK(BM_General)->Args({1000, 12})->Args({200, 20});
BENCHMARK(BM_Sgelsd)->Args({1000, 12})->Args({200, 20});
BENCHMARK(BM_ThreeUnknowns)->Arg(3)->Arg(50);
BENCHMARK(BM_Ldlt)->Arg(3)->Arg(50);
BENCHMARK(BM_NonNegative)->Args({20, 6})->Args({200, 30});
BENCHMARK(BM_PlainLawsonHanson)->Args({20, 6})->Args({200, 30});

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Ratios can be printed only after the run, when the reporter has seen the times of both
    // sides.
    std::printf("\nour time / baseline time (goals: non-negative at most 1.5, three unknowns at most 1.0)\n");
    for (const char* size : {"1000/12", "200/20"})
        reporter.printRatio(std::string("BM_General/") + size, std::string("BM_Sgelsd/") + size);
    for (const char* size : {"3", "50"})
        reporter.printRatio(std::string("BM_ThreeUnknowns/") + size, std::string("BM_Ldlt/") + size);
    for (const char* size : {"20/6", "200/30"})
        reporter.printRatio(std::string("BM_NonNegative/") + size, std::string("BM_PlainLawsonHanson/") + size);

    std::printf("\nfinal sums of squares (goal: equal to 1e-5 relative)\n");
    // These solves run again outside the timing, on the cached systems.
    for (auto [m, n] : {std::pair{1000, 12}, std::pair{200, 20}}) {
        const LinearSystem& s = problem(m, n);
        std::printf("general %d x %d: ours %.9g, sgelsd %.9g\n", m, n, sumOfSquares(s, ours(s, false)),
                    sumOfSquares(s, testing::sgelsd(s)));
    }
    for (int m : {3, 50}) {
        const LinearSystem& s = problem(m, 3);
        const Eigen::MatrixXd A = s.matrix();
        const Eigen::Vector3d x = (A.transpose() * A).ldlt().solve(A.transpose() * s.rhs());
        // Rounded to float like the timed baseline's result, so both sums are taken at float
        // solutions.
        const std::vector<float> ldlt = {static_cast<float>(x(0)), static_cast<float>(x(1)), static_cast<float>(x(2))};
        std::printf("three unknowns %d x 3: ours %.9g, LDLT %.9g\n", m, sumOfSquares(s, ours(s, false)),
                    sumOfSquares(s, ldlt));
    }
    for (auto [m, n] : {std::pair{20, 6}, std::pair{200, 30}}) {
        const LinearSystem& s = problem(m, n);
        std::printf("non-negative %d x %d: ours %.9g, plain Lawson-Hanson %.9g\n", m, n, sumOfSquares(s, ours(s, true)),
                    sumOfSquares(s, plainLawsonHanson(s)));
    }
    benchmark::Shutdown();
    return 0;
}
