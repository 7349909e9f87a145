/*
 * Runs factorizeWeightedNonNegative on small tables with known answers and on generated ones, and
 * checks the factors, the product, the recorded errors and times, and the stopping iteration. The
 * early tests share the Problem fixture, whose run() lets the routine work in place on the
 * fixture's arrays, so what a test wants to compare with has to be copied before the run. Plain
 * function callbacks report through namespace-level variables, which a test sets before the runs
 * whose values it reads. The last two tests compare with independent computations: a double
 * precision loop written out here, and a reference routine that is also repeated over thread
 * counts and lane forms.
 */
#include "processing/minimizer/non_negative_factorization.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "processing/minimizer/table_products.h"
#include "processing/minimizer/tests/factorization_reference.h"

namespace KORVELT::minimizer {
namespace {

// A rank-one 6 x 5 table u v^T and positive start values.
struct Problem {
    // The sizes are read when run() is called, so a test may change rank after construction,
    // provided it refills W and H to rows * rank and rank * cols entries.
    int rows = 6;
    int cols = 5;
    int rank = 2;
    std::vector<float> data;
    std::vector<float> W;
    std::vector<float> H;
    std::vector<float> product;

    Problem() {
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) data.push_back(static_cast<float>((1 + i) * (2 + j % 3)) / 10.0f);
        // Row-major, rows x rank, with values from 0.3 to 0.6. The period 7 is no multiple of the
        // rank 2, so the two columns of W start different.
        for (int i = 0; i < rows * rank; ++i) W.push_back(0.3f + 0.05f * static_cast<float>(i % 7));
        // The period 5 equals cols, so both rows of H start as 0.2, 0.3, 0.4, 0.5, 0.6; only W
        // tells the two components apart at the start.
        for (int i = 0; i < rank * cols; ++i) H.push_back(0.2f + 0.1f * static_cast<float>(i % 5));
        // The factors hold no negative values, so an entry the routine failed to write stays at -1
        // and fails the comparison with W * H.
        product.assign(data.size(), -1.0f);
    }

    // Passes the member arrays themselves: W, H and product are overwritten, and with weights data
    // is too. A second run on the same object would therefore start from the results of the first.
    float run(const float* weights, int minIterations, int maxIterations, std::vector<double>* times = nullptr,
              std::vector<double>* errors = nullptr, FactorizationProgress progress = nullptr, void* context = nullptr,
              FactorizationIteration onIteration = nullptr) {
        return factorizeWeightedNonNegative(data.data(), weights, rows, cols, W.data(), H.data(), rank, product.data(),
                                            minIterations, maxIterations, progress, context, onIteration, times,
                                            errors);
    }
};

// The progress callback is a plain function without captures, so it finds its target here. Point
// this at a live vector before passing recordProgress to a run, as the callback dereferences it
// without a test.
std::vector<double>* g_fractions = nullptr;
void recordProgress(double fraction, void*) { g_fractions->push_back(fraction); }

unsigned g_iterations = 0;
bool g_columnsSumToOne = true;
// Called once per iteration with the current factors. The flag is only ever lowered, so one bad
// column in one iteration is still visible after the run; a NaN sum lowers it too, because the
// comparison is then false. Set the counter to 0 and the flag to true before a run that checks
// them.
void checkIteration(unsigned, float* W, float*, unsigned rows, int, int rank) {
    ++g_iterations;
    for (int j = 0; j < rank; ++j) {
        double sum = 0;
        for (unsigned i = 0; i < rows; ++i) sum += W[i * static_cast<unsigned>(rank) + static_cast<unsigned>(j)];
        g_columnsSumToOne = g_columnsSumToOne && std::fabs(sum - 1.0) < 1e-5;
    }
}

TEST(NonNegativeFactorizationTest, ConvergesAndStopsAtTheFirstTest) {
    Problem p;
    const std::vector<float> original = p.data;
    std::vector<double> times;
    std::vector<double> errors;
    std::vector<double> fractions;
    g_fractions = &fractions;
    g_iterations = 0;
    g_columnsSumToOne = true;
    const float error = p.run(nullptr, 10, 3000, &times, &errors, &recordProgress, nullptr, &checkIteration);

    // Tests run at iterations 0, 100, 200, ...; the run stops right after one of them.
    ASSERT_GE(g_iterations, 101u);
    // The callback count is one more than the index of the last iteration: a stop at iteration 100
    // gives 101 calls, one at 200 gives 201.
    EXPECT_EQ(g_iterations % 100, 1u);
    EXPECT_TRUE(g_columnsSumToOne);
    // One start error plus one for each test. With 101 iterations the tests ran at 0 and 100, so 2
    // + 101 / 100 = 3 entries.
    ASSERT_EQ(errors.size(), 2u + g_iterations / 100);
    EXPECT_EQ(times.size(), errors.size());
    EXPECT_EQ(times[0], 0.0);
    EXPECT_LT(errors.back(), 1e-4);
    // The return value is the last recorded error, narrowed to float.
    EXPECT_FLOAT_EQ(error, static_cast<float>(errors.back()));
    EXPECT_EQ(p.data, original) << "without weights the data stays";

    // The product is W * H of the returned factors.
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j) {
            // Summed in the same single precision as the factors, so the bound 1e-5 covers only a
            // different order of rounding. The looser 0.01 on the next check is for the fit to the
            // table itself.
            float sum = 0;
            for (int k = 0; k < p.rank; ++k)
                sum += p.W[static_cast<std::size_t>(i * p.rank + k)] * p.H[static_cast<std::size_t>(k * p.cols + j)];
            EXPECT_NEAR(p.product[static_cast<std::size_t>(i * p.cols + j)], sum, 1e-5f);
            EXPECT_NEAR(sum, original[static_cast<std::size_t>(i * p.cols + j)], 0.01f);
        }

    // 1/3002 first, then every twentieth step, 1.0 last.
    ASSERT_GE(fractions.size(), 3u);
    // The denominator is the iteration limit plus two: 3000 + 2.
    EXPECT_DOUBLE_EQ(fractions.front(), 1.0 / 3002.0);
    EXPECT_DOUBLE_EQ(fractions[1], 20.0 / 3002.0);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    // t = iterations + 1 counts up from 2; every multiple of 20 reports.
    EXPECT_EQ(fractions.size(), 2u + (g_iterations + 1) / 20);
}

TEST(NonNegativeFactorizationTest, StartAtTheSolutionStopsAtIterationHundred) {
    Problem p;
    // Set before W and H are refilled, since run() takes the rank from here. The product array
    // needs no change because its size does not depend on the rank.
    p.rank = 1;
    // data(i, j) = (1 + i) * (2 + j % 3) / 10: W the normalised column, H the scaled row.
    p.W.clear();
    p.H.clear();
    // The column sums to one because 1 + 2 + ... + 6 = 21. The factor 21 moves into H, so W * H
    // gives the table back and normalising W changes nothing beyond rounding.
    for (int i = 0; i < p.rows; ++i) p.W.push_back((1.0f + static_cast<float>(i)) / 21.0f);
    for (int j = 0; j < p.cols; ++j) p.H.push_back(21.0f * (2.0f + static_cast<float>(j % 3)) / 10.0f);
    std::vector<double> errors;
    g_iterations = 0;
    p.run(nullptr, 10, 3000, nullptr, &errors, nullptr, nullptr, &checkIteration);
    // The error cannot fall noticeably from the start, yet iteration 0 does not end the run
    // because at least 10 iterations are asked for. The next test, at iteration 100, is the first
    // that may.
    EXPECT_EQ(g_iterations, 101u);
    EXPECT_EQ(errors.size(), 3u) << "the start error, then the errors at iterations 0 and 100";
}

TEST(NonNegativeFactorizationTest, IterationLimitAndNoLimit) {
    Problem limited;
    g_iterations = 0;
    // Seven iterations end before the test at iteration 100, so the limit alone stops this run.
    limited.run(nullptr, 0, 7, nullptr, nullptr, nullptr, nullptr, &checkIteration);
    EXPECT_EQ(g_iterations, 7u);

    Problem unlimited;
    std::vector<double> errors;
    // A limit of 0 means none, so the error test must end the run. Three errors are the least
    // possible here: the start and iterations 0 and 100.
    unlimited.run(nullptr, 10, 0, nullptr, &errors);
    EXPECT_GE(errors.size(), 3u);
}

TEST(NonNegativeFactorizationTest, WeightsScaleTheData) {
    Problem p;
    const std::vector<float> original = p.data;
    // Weight 1 must leave an entry as it was, 0 must clear it and 2 must double it. All three
    // products are exact in float, which allows the comparisons below to use equality.
    std::vector<float> weights(p.data.size(), 1.0f);
    weights[3] = 0.0f;
    weights[4] = 2.0f;
    std::vector<double> errors;
    p.run(weights.data(), 10, 500, nullptr, &errors);
    EXPECT_EQ(p.data[3], 0.0f);
    EXPECT_EQ(p.data[4], 2.0f * original[4]);
    EXPECT_EQ(p.data[5], original[5]);
    EXPECT_TRUE(std::isfinite(errors.back()));
}

TEST(NonNegativeFactorizationTest, TimesNeverDecrease) {
    Problem p;
    std::vector<double> times;
    // The minimum of 1000 holds back a stop until the test at that iteration. Tests at 0, 100,
    // ..., 1000 make 11 times, plus the one for the start.
    p.run(nullptr, 1000, 1500, &times);
    ASSERT_GE(times.size(), 1u + 11u) << "no stop before iteration 1000";
    EXPECT_EQ(times[0], 0.0);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

TEST(NonNegativeFactorizationTest, WithWeightsTheProductAndErrorsAreUnweighted) {
    Problem p;
    const std::vector<float> original = p.data;
    std::vector<float> weights;
    // The weights run from 0.5 to 2.0, so a product or an error formed with the weighted table
    // would differ clearly from the expected one.
    for (std::size_t i = 0; i < p.data.size(); ++i) weights.push_back(0.5f + 0.25f * static_cast<float>(i % 7));
    std::vector<double> errors;
    // One iteration: its error is measured at the product of the returned factors.
    p.run(weights.data(), 10, 1, nullptr, &errors);
    // The start error and the one of iteration 0.
    ASSERT_EQ(errors.size(), 2u);
    float expected = 0;
    for (int i = 0; i < p.rows; ++i)
        for (int j = 0; j < p.cols; ++j) {
            const std::size_t e = static_cast<std::size_t>(i * p.cols + j);
            float wh = 0;
            for (int k = 0; k < p.rank; ++k)
                wh += p.W[static_cast<std::size_t>(i * p.rank + k)] * p.H[static_cast<std::size_t>(k * p.cols + j)];
            EXPECT_NEAR(p.product[e], wh, 1e-5f) << "product is W * H, not weighted";
            // The difference is taken in float, weighted in double and rounded to float before
            // squaring. The weight multiplies the whole difference, so it enters the error
            // squared.
            const float term = static_cast<float>(static_cast<double>(weights[e]) * (original[e] - p.product[e]));
            expected += term * term;
        }
    EXPECT_NEAR(errors[1], 0.5 * expected, 1e-5 * expected) << "measured against the unweighted data";
}

TEST(NonNegativeFactorizationTest, NanErrorEndsAnUnlimitedRun) {
    Problem p;
    // A zero start column makes the normalisation divide by zero.
    for (int i = 0; i < p.rows; ++i) p.W[static_cast<std::size_t>(i * p.rank)] = 0.0f;
    std::vector<double> errors;
    const float error = p.run(nullptr, 10, 0, nullptr, &errors);
    EXPECT_TRUE(std::isnan(error));
    // The start error and the one at iteration 0. A NaN therefore ends the run at once, even
    // before the minimum of 10 iterations; as comparisons with NaN are false, a test for a falling
    // error alone would not settle it.
    EXPECT_EQ(errors.size(), 2u);
}

// Without weights the denominators come from rank x rank products; the updates must still be
// those of the plain multiplicative rule. The reference runs it in double precision with P = W H
// formed in full, on a noisy rank-3 table.
TEST(NonNegativeFactorizationTest, UnweightedUpdatesFollowTheMultiplicativeRule) {
    constexpr int rows = 23, cols = 17, rank = 3, iterations = 40;
    std::vector<float> data, W, H;
    unsigned state = 12345;
    const auto next = [&state] {
        // Unsigned arithmetic wraps, so the sequence is the same on every platform. Bits 8 to 23
        // divided by 65536 give values from 0 up to but not including 1.
        state = state * 1103515245u + 12345u;
        return static_cast<float>((state >> 8) & 0xFFFF) / 65536.0f;
    };
    // The offsets keep the table and the factors above zero, so no denominator in the reference
    // loop can vanish.
    for (int i = 0; i < rows * cols; ++i) data.push_back(0.05f + next());
    for (int i = 0; i < rows * rank; ++i) W.push_back(0.1f + next());
    for (int i = 0; i < rank * cols; ++i) H.push_back(0.1f + next());
    // Copied before the routine runs, because it overwrites W and H. Both computations must start
    // from the same values.
    std::vector<double> w(W.begin(), W.end()), h(H.begin(), H.end());
    const auto at = [](std::vector<double>& m, int r, int c, int n) -> double& {
        return m[static_cast<std::size_t>(r * n + c)];
    };
    for (int it = 0; it < iterations; ++it) {
        // Formed once per iteration from the old factors and used for both updates. Forming it
        // again after the W step would be a different rule.
        std::vector<double> p(static_cast<std::size_t>(rows * cols), 0.0);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j)
                for (int k = 0; k < rank; ++k) at(p, i, j, cols) += at(w, i, k, rank) * at(h, k, j, cols);
        for (int i = 0; i < rows; ++i)
            for (int k = 0; k < rank; ++k) {
                double n = 0, d = 0;
                for (int j = 0; j < cols; ++j) {
                    n += data[static_cast<std::size_t>(i * cols + j)] * at(h, k, j, cols);
                    d += at(p, i, j, cols) * at(h, k, j, cols);
                }
                // W may change in place, because the denominator reads the old product from p and
                // not the entries already updated.
                at(w, i, k, rank) *= n / d;
            }
        // Only W is scaled here, and H gets no opposite factor. The H update below makes up for
        // it, as its denominator pairs the scaled W with the old p.
        for (int k = 0; k < rank; ++k) {
            double sum = 0;
            for (int i = 0; i < rows; ++i) sum += at(w, i, k, rank);
            for (int i = 0; i < rows; ++i) at(w, i, k, rank) /= sum;
        }
        // The new W against the P of the previous factors.
        for (int k = 0; k < rank; ++k)
            for (int j = 0; j < cols; ++j) {
                double n = 0, d = 0;
                for (int i = 0; i < rows; ++i) {
                    n += at(w, i, k, rank) * data[static_cast<std::size_t>(i * cols + j)];
                    d += at(w, i, k, rank) * at(p, i, j, cols);
                }
                at(h, k, j, cols) *= n / d;
            }
    }
    std::vector<float> product(data.size());
    // The limit of 40 leaves the test at iteration 0 as the only one inside the run, so both sides
    // do the same number of updates.
    factorizeWeightedNonNegative(data.data(), nullptr, rows, cols, W.data(), H.data(), rank, product.data(), 0,
                                 iterations, nullptr, nullptr, nullptr, nullptr, nullptr);
    for (std::size_t i = 0; i < W.size(); ++i) EXPECT_NEAR(W[i], w[i], 1e-4 * w[i]) << "W " << i;
    for (std::size_t i = 0; i < H.size(); ++i) EXPECT_NEAR(H[i], h[i], 1e-4 * h[i]) << "H " << i;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // Formed from the final factors: p in the loop above belongs to the factors before the
            // last update.
            double expected = 0;
            for (int k = 0; k < rank; ++k) expected += at(w, i, k, rank) * at(h, k, j, cols);
            EXPECT_NEAR(product[static_cast<std::size_t>(i * cols + j)], expected, 1e-4 * expected);
        }
}

// The blocked products over the caller's arrays against the routine they replaced (plain Eigen
// products one after the other, factorization_reference.h): the same stopping iteration and
// errors, factors that differ by float rounding only; and the same bits on any number of
// threads, in the AVX2 and the plain form alike.
TEST(NonNegativeFactorizationTest, BlockedProductsMatchTheEigenRoutineOnEveryThreadCount) {
    struct Case {
        int rows, cols, rank;
        bool weighted;
        int maxIterations;  // 3000: until the error stops falling
    };
    // A run to its stop, the car-paint table's size for a few iterations, odd sizes past the
    // lanes, ranks of the generic path and of one, a weighted run.
    const Case cases[] = {{130, 64, 4, false, 3000}, {2048, 256, 6, false, 20}, {101, 37, 3, false, 300},
                          {70, 45, 9, false, 200},   {64, 19, 1, false, 300},   {77, 45, 5, true, 200},
                          {1024, 128, 5, true, 20}};
    // Widens before multiplying. It also serves as a row offset: size(i, c.cols) + j is the entry
    // (i, j).
    const auto size = [](int a, int b) { return static_cast<std::size_t>(a) * static_cast<std::size_t>(b); };
    // Read before the first omp_set_num_threads, which changes what omp_get_max_threads returns.
    const int most = omp_get_max_threads();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rows << " x " << c.cols << " rank " << c.rank << (c.weighted ? " weighted" : ""));
        // Each case has its own fixed seed, for example 777 + 130 * 31 + 4 = 4811 for the first,
        // so adding or moving cases leaves the tables of the others alone.
        unsigned state = 777u + static_cast<unsigned>(c.rows * 31 + c.rank);
        const auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return static_cast<float>((state >> 8) & 0xFFFF) / 65536.0f;
        };
        // A table of the case's rank (positive factors) plus a little noise: the run to its stop
        // converges to one solution, so float rounding cannot move the factors far.
        std::vector<float> data(size(c.rows, c.cols)), weights(data.size()), W0(size(c.rows, c.rank)),
            H0(size(c.rank, c.cols));
        std::vector<float> u(size(c.rows, c.rank)), v(size(c.rank, c.cols));
        for (float& x : u) x = 0.1f + next();
        for (float& x : v) x = 0.1f + next();
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.cols; ++j) {
                // The noise is at most 0.01, while each of the rank terms is at least 0.1 * 0.1 =
                // 0.01.
                float sum = 0.01f * next();
                for (int k = 0; k < c.rank; ++k)
                    sum += u[size(i, c.rank) + static_cast<std::size_t>(k)] *
                           v[size(k, c.cols) + static_cast<std::size_t>(j)];
                data[size(i, c.cols) + static_cast<std::size_t>(j)] = sum;
            }
        for (float& v : weights) v = 0.2f + next();
        for (float& v : W0) v = 0.01f + next();
        for (float& v : H0) v = 0.01f + next();
        const float* M = c.weighted ? weights.data() : nullptr;

        // The reference gets copies, because data, W0 and H0 must stay untouched as the start of
        // every run below.
        std::vector<float> refData = data, refW = W0, refH = H0, refP(data.size());
        std::vector<double> refErrors;
        const testing::ReferenceRun reference =
            testing::referenceFactorize(refData.data(), M, c.rows, c.cols, refW.data(), refH.data(), c.rank,
                                        refP.data(), 10, c.maxIterations, &refErrors);
        const auto largest = [](const std::vector<float>& v) { return *std::max_element(v.begin(), v.end()); };

        // Declared outside both loops, so the first run is the yardstick for every later thread
        // count and also for the other lane form.
        std::vector<float> firstW, firstH;
        for (const bool wide : {true, false}) {
            // The call selects the form as well as reporting it, so it has to stand before the &&
            // : with the operands swapped, the plain pass would skip the call and keep the wide
            // form. Only the wide pass is left out when that form is not available.
            if (!detail::useWideLanes(wide) && wide) continue;
            for (const int threads : {1, 2, 3, most}) {
                SCOPED_TRACE(::testing::Message() << threads << " threads, " << (wide ? "AVX2" : "plain") << " form");
                std::vector<float> table = data, W = W0, H = H0, product(data.size());
                std::vector<double> errors;
                omp_set_num_threads(threads);
                g_iterations = 0;
                factorizeWeightedNonNegative(table.data(), M, c.rows, c.cols, W.data(), H.data(), c.rank,
                                             product.data(), 10, c.maxIterations, nullptr, nullptr, &checkIteration,
                                             nullptr, &errors);
                // Put back before the checks, since a failing ASSERT leaves the test body at once.
                omp_set_num_threads(most);
                EXPECT_EQ(static_cast<long>(g_iterations), reference.iterations);
                // An ASSERT, because the loop below indexes both vectors by the length of the
                // first.
                ASSERT_EQ(errors.size(), refErrors.size());
                // The errors near the fit's noise are differences of close numbers: 1e-4 of them.
                for (std::size_t e = 0; e < errors.size(); ++e)
                    EXPECT_NEAR(errors[e], refErrors[e], 1e-4 * refErrors[e]);
                EXPECT_EQ(table, refData) << "the weighted data";
                double dW = 0, dH = 0, dP = 0;
                for (std::size_t i = 0; i < W.size(); ++i)
                    dW = std::max(dW, std::fabs(static_cast<double>(W[i]) - refW[i]));
                for (std::size_t i = 0; i < H.size(); ++i)
                    dH = std::max(dH, std::fabs(static_cast<double>(H[i]) - refH[i]));
                for (std::size_t i = 0; i < product.size(); ++i)
                    dP = std::max(dP, std::fabs(static_cast<double>(product[i]) - refP[i]));
                // The bounds are relative to the largest entry and not to each one, as rounding
                // can change a tiny entry by a large share of its own value.
                EXPECT_LE(dW, 1e-5 * largest(refW));
                EXPECT_LE(dH, 1e-5 * largest(refH));
                EXPECT_LE(dP, 1e-5 * largest(refP)) << "the product is W H";
                if (firstW.empty()) {
                    firstW = W;
                    firstH = H;
                } else {
                    // Compares the stored bits and not the values, so even 0 against -0 would
                    // count as a difference.
                    EXPECT_EQ(std::memcmp(W.data(), firstW.data(), W.size() * sizeof(float)), 0) << "W, bit for bit";
                    EXPECT_EQ(std::memcmp(H.data(), firstH.data(), H.size() * sizeof(float)), 0) << "H, bit for bit";
                }
            }
        }
        // The choice of form outlasts the call, so the wide form is asked for again before the
        // next case.
        detail::useWideLanes(true);
    }
}

}  // namespace
}  // namespace KORVELT::minimizer
