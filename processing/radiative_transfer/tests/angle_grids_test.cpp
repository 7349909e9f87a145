/*
 * Checks two builders of angle grids, RefractedAngleGrid and AddAnglesForOneLayer, in degrees.
 * Inputs go in as one-row matrices, and the results are compared with a grid worked out separately
 * from Snell's law or, where the input must come back unchanged, with the input itself. The last
 * test covers calls that must throw, checking the exception's code, message and arguments.
 */
#include "processing/radiative_transfer/angle_grids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "processing/radiative_transfer/engine_exception.h"

namespace angle_grids_test {

using Matrix = EngineMatrix<double>;

// Nine ascending angles ending at 90, so the last refracted entry is the critical angle. A total
// of 14 therefore leaves five angles to add.
const std::vector<double> seed{0, 5, 23.4895, 40, 50, 67.9406, 81.847, 86.4718, 90};

Matrix rowOf(const std::vector<double>& values) {
    Matrix row(1, values.size());
    for (std::uint64_t k = 0; k < row.cols; ++k) row(0, k) = values[k];
    return row;
}

// Reads only the first `cols` elements, which is the whole matrix only when it has one row.
std::vector<double> valuesOf(const Matrix& row) { return std::vector<double>(row.data, row.data + row.cols); }

double degrees(double radians) { return radians * 180 / 3.141592653589793; }

// Snell's law from index m0 into m1 > m0, then `extra` evenly spaced angles up to 90.
std::vector<double> expectedGrid(const std::vector<double>& angles, double m0, double m1, int extra) {
    std::vector<double> grid;
    for (double a : angles) grid.push_back(degrees(std::asin(std::sin(a * 3.141592653589793 / 180) * m0 / m1)));
    // Copied before the loop because back() changes with each push_back. `angles` must not be
    // empty.
    const double last = grid.back();
    // With 41.810 and five extras the step is 9.638, giving 51.448 up to 90. With `extra` 0 the
    // body never runs, so nothing is divided by zero.
    for (int k = 1; k <= extra; ++k) grid.push_back(last + k * (90 - last) / extra);
    return grid;
}

void expectGrid(const Matrix& actual, const std::vector<double>& expected, double tolerance) {
    // A failed ASSERT leaves only this helper, before any element is read out of range; the
    // calling test carries on.
    ASSERT_EQ(actual.rows, 1u);
    ASSERT_EQ(actual.cols, expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual(0, k), expected[k], tolerance) << k;
}

TEST(AngleGridsTest, RefractedGridIsExtendedToTheTotal) {
    expectGrid(RefractedAngleGrid(rowOf(seed), 1.5, 14),
               {0, 3.331, 15.410, 25.374, 30.710, 38.160, 41.294, 41.713, 41.810, 51.448, 61.086, 70.724, 80.362, 90},
               1e-3);
    const Matrix grid = RefractedAngleGrid(rowOf(seed), 1.5, 14);
    // Entry 8 is the seed's 90 after refraction, asin(1 / 1.5) = 41.81.
    EXPECT_NEAR(grid(0, 8), degrees(std::asin(1 / 1.5)), 1e-12);
    EXPECT_EQ(grid(0, 13), 90);
    // Below 1 the grid runs from index n into 1: the angles shrink in their sines.
    expectGrid(RefractedAngleGrid(rowOf(seed), 0.8, 14), expectedGrid(seed, 0.8, 1, 5), 1e-12);
    // Total equal to the grid's own count: refracted, nothing added.
    expectGrid(RefractedAngleGrid(rowOf(seed), 1.5, 9), expectedGrid(seed, 1, 1.5, 0), 1e-12);
}

TEST(AngleGridsTest, IndexOneAndNaNKeepTheInput) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double n : {1.0, nan}) {
        EXPECT_EQ(valuesOf(RefractedAngleGrid(rowOf(seed), n, 14)), seed) << n;
        EXPECT_EQ(valuesOf(AddAnglesForOneLayer(rowOf(seed), n, 10)), seed) << n;
        // Step 5 is refused at index 1.5 in GridChecksFail, yet here the input comes back: an
        // index of 1 or NaN takes precedence over the step check.
        EXPECT_EQ(valuesOf(AddAnglesForOneLayer(rowOf(seed), n, 5)), seed) << n;
    }
}

TEST(AngleGridsTest, TensStepsUpToNinety) {
    const std::vector<double> multiAngle{0, 2.5, 7.5, 12.5, 17.5, 22.5, 27.5, 32.5,
                                         37.5, 42.5, 47.5, 60, 72.5, 77.5, 82.5, 90};
    std::vector<double> expected = expectedGrid(multiAngle, 1, 1.5, 0);
    // The last refracted angle is 41.81, so the first multiple of ten above it is 50.
    for (double a : {50, 60, 70, 80, 90}) expected.push_back(a);
    expectGrid(AddAnglesForOneLayer(rowOf(multiAngle), 1.5, 10), expected, 1e-12);
    // From index 0.8 the last angle is asin(0.8) = 53.13: 60 ... 90.
    expected = expectedGrid(multiAngle, 0.8, 1, 0);
    for (double a : {60, 70, 80, 90}) expected.push_back(a);
    expectGrid(AddAnglesForOneLayer(rowOf(multiAngle), 0.8, 10), expected, 1e-12);
}

TEST(AngleGridsTest, GridChecksFail) {
    struct Case {
        const char* name;
        std::function<Matrix()> call;
        const char* message;
        // Values for the message's placeholders, kept apart from the text: what() still contains
        // %1. For the nine-angle seed the value is 10 minus the total, so 8 gives 2 and 3 gives 7.
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"step 5", [] { return AddAnglesForOneLayer(rowOf(seed), 1.5, 5); },
         "AddAnglesForOneLayer not initialized properly", {}},
        {"step 20", [] { return AddAnglesForOneLayer(rowOf(seed), 1.5, 20); },
         "AddAnglesForOneLayer not initialized properly", {}},
        // A negative index refracts the last angle into NaN: no extra angle ends at 90.
        {"index -2", [] { return AddAnglesForOneLayer(rowOf(seed), -2, 10); },
         "AddAnglesForOneLayer not initialized properly", {}},
        // Fewer entries than the grid's own.
        {"total 8", [] { return RefractedAngleGrid(rowOf(seed), 1.5, 8); },
         "Number of columns must be equal %1 - Linspace", {"2"}},
        {"total 3", [] { return RefractedAngleGrid(rowOf(seed), 1.5, 3); },
         "Number of columns must be equal %1 - Linspace", {"7"}},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << c.name;
        } catch (const EngineException& e) {
            EXPECT_EQ(e.code(), 2) << c.name;
            EXPECT_STREQ(e.what(), c.message) << c.name;
            EXPECT_EQ(e.arguments(), c.arguments) << c.name;
        }
    }
}

}  // namespace angle_grids_test
