/*
 * Checks the optics and geometry matrices that the slab setup functions hand back, by deriving the
 * same quantities another way and comparing. The helpers turn solid angles back into bin
 * boundaries and test the normalisation of scattering and white-reference matrices, so the tests
 * can state physical rules rather than long tables. Streams come in two halves: column h + j
 * mirrors column j, with the opposite sign of mu and the same solid angle and reflectance. The
 * fixed-angle setups, their refusal of unusable indices, the interface reflectance and the
 * multi-angle configuration are each tested from fresh matrices, so the tests do not depend on
 * their order.
 */
#include "processing/radiative_transfer/slab_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "processing/radiative_transfer/angle_grids.h"
#include "processing/radiative_transfer/engine_exception.h"
#include "processing/radiative_transfer/tests/optics_reference.h"

namespace slab_setup_test {

using Matrix = EngineMatrix<double>;
using radiative_transfer_testing::midpointIntegral;
using radiative_transfer_testing::textbookReflectance;

const double pi = 3.141592653589793;

// Copies the elements in storage order, which lets whole matrices be compared exactly with one
// EXPECT_EQ; the shape is lost, so it is asserted separately where it matters.
std::vector<double> valuesOf(const Matrix& m) { return std::vector<double>(m.data, m.data + m.rows * m.cols); }

Matrix rowOf(const std::vector<double>& values) {
    Matrix row(1, values.size());
    for (std::uint64_t k = 0; k < row.cols; ++k) row(0, k) = values[k];
    return row;
}

// The bin boundaries (degrees) behind the solid angles of the first hemisphere: each bin's
// Omega = 2 pi (cos of its start - cos of its end), the first starting at 0.
std::vector<double> gridFromSolidAngles(const Matrix& omega) {
    // c is the cosine of the boundary reached so far, starting at cos 0 = 1. A first bin with
    // Omega = pi, for example, lowers it by 0.5 and gives a boundary at acos 0.5 = 60 degrees.
    std::vector<double> grid{0};
    double c = 1;
    for (std::uint64_t i = 0; i < omega.cols / 2; ++i) {
        c -= omega(0, i) / (2 * pi);
        // Only the argument is clamped, since acos gives NaN outside [-1, 1]; the running c keeps
        // its rounding error.
        grid.push_back(std::acos(std::max(-1.0, std::min(1.0, c))) * 180 / pi);
    }
    return grid;
}

// Every column of S sums in magnitude to 1 / |mu_l|, positive in the first hemisphere's rows and
// negative in the second's.
void expectScatteringColumns(const Matrix& s, const Matrix& mu) {
    const std::uint64_t h = s.rows / 2;
    for (std::uint64_t l = 0; l < s.cols; ++l) {
        double sum = 0;
        for (std::uint64_t k = 0; k < s.rows; ++k) {
            sum += std::fabs(s(k, l));
            // Both comparisons are strict, so a zero entry fails in either half.
            EXPECT_TRUE(k < h ? s(k, l) > 0 : s(k, l) < 0) << k << ", " << l;
        }
        // The tolerance is relative: grazing streams have a small mu and large sums, so mu = 0.05
        // means a sum of 20 checked to 2e-11.
        EXPECT_NEAR(sum, 1 / std::fabs(mu(0, l)), 1e-12 / std::fabs(mu(0, l))) << l;
    }
}

// Identical columns, each summing to 1: the white reference over the external bins.
void expectWhiteLambert(const Matrix& l) {
    for (std::uint64_t j = 0; j < l.cols; ++j) {
        double sum = 0;
        for (std::uint64_t i = 0; i < l.rows; ++i) {
            sum += l(i, j);
            // Exact equality with column 0: the columns must be copies, not merely close.
            EXPECT_EQ(l(i, j), l(i, 0));
        }
        EXPECT_NEAR(sum, 1, 1e-12);
    }
}

TEST(SlabSetupTest, ZeroFortyFiveSetUpAtIndexOnePointFive) {
    std::vector<Matrix> optics(4), geometry(4);
    SetupSlab_0_45(1.5, rowOf({0.25}), optics, geometry);
    const Matrix& omega = optics[0];
    const Matrix& mu = optics[1];
    const Matrix& R = optics[2];
    ASSERT_EQ(omega.cols, 26u);
    ASSERT_EQ(optics[3].rows, 26u);

    const std::vector<double> grid = gridFromSolidAngles(omega);
    const double critical = std::asin(1 / 1.5) * 180 / pi;
    const std::vector<double> expected{0,       3.331,   15.410, 25.374, 30.710, 38.160, 41.294,
                                       41.713,  critical, 52,    63,     73,     82,     90};
    // Boundaries given to three decimals are held to 1e-3 only; the next loop holds the fixed
    // ones, from 52 degrees on, to 1e-9.
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(grid[k], expected[k], 1e-3) << k;
    for (std::size_t k = 9; k < expected.size(); ++k) EXPECT_NEAR(grid[k], expected[k], 1e-9) << k;

    double solidAngle = 0;
    for (std::uint64_t j = 0; j < 26; ++j) solidAngle += omega(0, j);
    // Each hemisphere's bins run from 0 to 90 degrees and add up to 2 pi (1 - 0), so both together
    // cover the full sphere.
    EXPECT_NEAR(solidAngle, 4 * pi, 1e-12);
    for (std::uint64_t j = 0; j < 13; ++j) {
        EXPECT_EQ(mu(0, 13 + j), -mu(0, j));
        EXPECT_EQ(omega(0, 13 + j), omega(0, j));
        EXPECT_EQ(R(0, 13 + j), R(0, j));
        // Streams 9 .. 13 lie beyond the critical angle.
        if (j >= 8) {
            EXPECT_EQ(R(0, j), 1.0) << j;
        } else {
            EXPECT_LT(R(0, j), 1.0) << j;
        }
    }
    expectScatteringColumns(optics[3], mu);

    ASSERT_EQ(geometry.size(), 4u);
    ASSERT_EQ(geometry[0].rows, 8u);
    expectWhiteLambert(geometry[0]);
    EXPECT_EQ(valuesOf(geometry[1]), std::vector<double>{1});
    EXPECT_EQ(valuesOf(geometry[2]), std::vector<double>{4});
    EXPECT_EQ(valuesOf(geometry[3]), std::vector<double>{0.25});

    // The 45/0 setup must give the same optics and white reference; only geometry entries 1 and 2
    // trade places, 1 and 4 becoming 4 and 1.
    std::vector<Matrix> optics45(4), geometry45(4);
    SetupSlab_45_0(1.5, rowOf({0.25}), optics45, geometry45);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(valuesOf(optics45[k]), valuesOf(optics[k])) << k;
    EXPECT_EQ(valuesOf(geometry45[0]), valuesOf(geometry[0]));
    EXPECT_EQ(valuesOf(geometry45[1]), std::vector<double>{4});
    EXPECT_EQ(valuesOf(geometry45[2]), std::vector<double>{1});
    EXPECT_EQ(valuesOf(geometry45[3]), valuesOf(geometry[3]));
}

TEST(SlabSetupTest, IndicesWhoseGridCannotHoldTheFixedAnglesAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The critical angle asin(1 / n) has to stay below the fixed 52 degree boundary. At 1.269 it
    // is still a hair above 52, and at 0.8 the arcsine has no real value.
    for (double n : {1.0, 1.26, 1.269, 0.8, -1.5, nan, inf, -inf}) {
        for (auto setup : {SetupSlab_0_45, SetupSlab_45_0}) {
            // The 7s are markers: a setup that wrote any output before throwing would overwrite
            // them, and the loop after the catch would show it.
            std::vector<Matrix> optics(4, rowOf({7})), geometry(4, rowOf({7}));
            try {
                setup(n, rowOf({0}), optics, geometry);
                ADD_FAILURE() << "no exception for " << n;
            } catch (const EngineException& e) {
                EXPECT_EQ(e.code(), 2);
                EXPECT_STREQ(e.what(), "Refractive index out of range");
            }
            for (std::size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(valuesOf(optics[k]), std::vector<double>{7}) << n;
                EXPECT_EQ(valuesOf(geometry[k]), std::vector<double>{7}) << n;
            }
        }
    }
    // Just above 1 / sin 52 degrees the critical angle stays below the first fixed entry.
    std::vector<Matrix> optics(4), geometry(4);
    // asin(1 / 1.27) is about 51.94 degrees, which leaves a very narrow but still positive bin
    // before 52.
    SetupSlab_0_45(1.27, rowOf({0}), optics, geometry);
    for (std::uint64_t j = 0; j < optics[0].cols; ++j) EXPECT_GT(optics[0](0, j), 0) << j;
    const std::vector<double> grid = gridFromSolidAngles(optics[0]);
    EXPECT_LT(grid[8], 52);
    EXPECT_NEAR(grid[9], 52, 1e-9);
}

TEST(SlabSetupTest, InterfaceReflectanceIsTheBinMeanOfFresnel) {
    const std::vector<double> seed{0, 5, 23.4895, 40, 50, 67.9406, 81.847, 86.4718, 90};
    for (double n : {1.5, 1.33, 2.0}) {
        const Matrix grid = RefractedAngleGrid(rowOf(seed), n, 14);
        const std::vector<Matrix> streams = StreamCosinesAndSolidAngles(grid);
        const Matrix R = InterfaceStreamReflectance(n, grid, streams[1], streams[0], 9);
        ASSERT_EQ(R.cols, 26u);
        // The 14 boundaries make 13 bins per hemisphere; the first 8 lie inside the critical
        // angle, the other 5 are totally reflecting.
        for (std::uint64_t k = 0; k < 13; ++k) {
            const double a = grid(0, k) * pi / 180, b = grid(0, k + 1) * pi / 180;
            // The cosine-weighted mean over the bin, with the cosine-weighted measure of the bin
            // (sin^2 b - sin^2 a) / 2 in closed form.
            const double weighted = midpointIntegral(
                [n](double t) { return textbookReflectance(n, 1.0, t) * std::cos(t) * std::sin(t); }, a, b, 20000);
            // The integral of cos t sin t is sin^2 t / 2, so a bin from 0 to 30 degrees would have
            // the measure 0.25 / 2 = 0.125.
            const double mean = weighted / ((std::sin(b) * std::sin(b) - std::sin(a) * std::sin(a)) / 2);
            const double expected = k < 8 ? mean : 1.0;
            // R rises to 1 with a square-root edge at the critical angle, where the bin's 50-panel
            // Simpson rule is good to about 3e-5 only.
            EXPECT_NEAR(R(0, k), expected, k == 7 ? 1e-4 : 1e-6) << n << " bin " << k;
            EXPECT_EQ(R(0, 13 + k), R(0, k));
        }
        // Without an interface nothing is reflected, not even beyond the critical angle.
        EXPECT_EQ(valuesOf(InterfaceStreamReflectance(1.0, grid, streams[1], streams[0], 9)),
                  std::vector<double>(26, 0.0));
    }
}

TEST(SlabSetupTest, MultiAngleConfiguration) {
    std::vector<Matrix> configuration[4] = {std::vector<Matrix>(5), std::vector<Matrix>(9), std::vector<Matrix>(41),
                                            std::vector<Matrix>(6)};
    SetupMultiAngleSlab(configuration, 1.5);
    ASSERT_EQ(configuration[0].size(), 5u);
    ASSERT_EQ(configuration[1].size(), 9u);
    ASSERT_EQ(configuration[2].size(), 41u);
    ASSERT_EQ(configuration[3].size(), 6u);

    const std::vector<double> seed{0, 2.5, 7.5, 12.5, 17.5, 22.5, 27.5, 32.5, 37.5, 42.5, 47.5, 60, 72.5, 77.5, 82.5, 90};
    const std::vector<Matrix>& grids = configuration[3];
    EXPECT_EQ(valuesOf(grids[0]), seed);
    const std::vector<double> internal = valuesOf(grids[1]);
    ASSERT_EQ(internal.size(), 21u);
    // The 15 external bins end at the critical angle inside the slab, index 15; five further bins
    // up to 90 degrees make 20 per hemisphere and 40 streams.
    EXPECT_NEAR(internal[15], std::asin(1 / 1.5) * 180 / pi, 1e-12);
    EXPECT_EQ(std::vector<double>(internal.begin() + 16, internal.end()), (std::vector<double>{50, 60, 70, 80, 90}));
    const std::vector<double> g = valuesOf(grids[2]);
    ASSERT_EQ(g.size(), 41u);
    EXPECT_EQ(g[0], 0.05);
    EXPECT_NEAR(g[40], 0.25, 1e-12);
    // Exact equality requires the values to be built by repeated addition; 0.05 + k * 0.005 can
    // differ in the last bit. The end value 0.25 therefore gets a tolerance above.
    for (std::size_t k = 1; k < 41; ++k) EXPECT_EQ(g[k], g[k - 1] + 0.005);
    ASSERT_EQ(grids[3].cols, 30u);
    for (std::uint64_t j = 0; j < 30; ++j)
        EXPECT_NEAR(grids[4](0, j), std::sqrt(1 - grids[3](0, j) * grids[3](0, j)), 1e-15);

    const std::vector<Matrix>& optics = configuration[0];
    const Matrix& mu = optics[1];
    ASSERT_EQ(mu.cols, 40u);
    // Entry 2 holds sines here, which moves reflectance to entry 3 and scattering to entry 4, one
    // later than in the fixed-angle setups.
    for (std::uint64_t j = 0; j < 40; ++j) EXPECT_NEAR(optics[2](0, j), std::sqrt(1 - mu(0, j) * mu(0, j)), 1e-15);
    // 15 bins inside the critical angle, 5 beyond.
    for (std::uint64_t j = 0; j < 20; ++j) {
        if (j >= 15) {
            EXPECT_EQ(optics[3](0, j), 1.0) << j;
        } else {
            EXPECT_LT(optics[3](0, j), 1.0) << j;
        }
        EXPECT_EQ(optics[3](0, 20 + j), optics[3](0, j));
    }
    expectScatteringColumns(optics[4], mu);

    const std::vector<Matrix>& geometry = configuration[1];
    ASSERT_EQ(geometry[0].rows, 15u);
    expectWhiteLambert(geometry[0]);
    std::vector<double> pairs;
    for (int k = 1; k <= 19; ++k) pairs.push_back(k);
    // The lists have two lengths, 19 and 4. Order and repeats count: in entry 3 the value 11
    // occurs four times and must not be merged.
    EXPECT_EQ(valuesOf(geometry[1]), std::vector<double>(19, 1.0));
    EXPECT_EQ(valuesOf(geometry[2]), std::vector<double>(4, 1.0));
    EXPECT_EQ(valuesOf(geometry[3]),
              (std::vector<double>{3, 6, 10, 11, 12, 1, 11, 11, 7, 7, 3, 4, 10, 11, 9, 10, 10, 8, 8}));
    EXPECT_EQ(valuesOf(geometry[4]), (std::vector<double>{6, 10, 4, 10}));
    EXPECT_EQ(valuesOf(geometry[5]), pairs);
    EXPECT_EQ(valuesOf(geometry[6]), (std::vector<double>{2, 3, 12, 13}));
    EXPECT_EQ(valuesOf(geometry[7]), std::vector<double>{0});
    EXPECT_EQ(valuesOf(geometry[8]), std::vector<double>(19, 1.0));

    // There are 41 matrices, as many as values in grids[2], and each must meet the column rule on
    // its own. Signs are not checked in this loop.
    for (const Matrix& p : configuration[2]) {
        ASSERT_EQ(p.rows, 40u);
        for (std::uint64_t j = 0; j < 40; ++j) {
            double sum = 0;
            for (std::uint64_t k = 0; k < 40; ++k) sum += std::fabs(p(k, j));
            EXPECT_NEAR(sum, 1 / std::fabs(mu(0, j)), 1e-12 / std::fabs(mu(0, j)));
        }
    }
}

}  // namespace slab_setup_test
