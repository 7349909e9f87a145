/*
 * Checks the numeric helpers against independent references: the standard library for cube roots,
 * Eigen for rotations, and hand-worked values for histograms, half and difference directions,
 * colour matrices and error texts. The tests share no state, and the random directions come from a
 * fixed seed.
 */
#include "processing/utils/numeric_routines.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <fstream>
#include <random>
#include <sstream>

#include "libs/color/color_space.h"
#include "processing/utils/color_conversion.h"
#include "processing/utils/tests/test_folder.h"

namespace KORVELT::utils {
namespace {

using Vec = std::array<float, 3>;

// The fits' numbers stay what std::cbrt gave them only if every float's root has the same bits:
// a sweep over the float bit patterns (every sign, exponent and a spread of mantissas, the
// special values beside them) against std::cbrt, and each finite root within one unit in the last
// place of the double-precision root.
TEST(CubeRootTest, SameBitsAsTheLibrary) {
    std::vector<float> xs = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-40f,
                             std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0f, 8.0f, -27.0f, 0.008856f};
    // The step of 4099 gives about a million patterns, and being odd it also varies the low
    // mantissa bits. The counter has 64 bits because a 32-bit one would wrap before reaching 2^32
    // and the loop would not end.
    for (std::uint64_t b = 0; b < (std::uint64_t(1) << 32); b += 4099) xs.push_back(std::bit_cast<float>(std::uint32_t(b)));
    int differing = 0;
    for (const float x : xs) {
        // NaN has many bit patterns, so it is left out of the bit comparison and checked once at
        // the end.
        if (std::isnan(x)) continue;
        const float got = cubeRoot(x);
        // Comparing bits also tells -0 from +0. The increment runs only for a mismatch, so all of
        // them are counted but just the first five are printed.
        if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(std::cbrt(x)) && ++differing <= 5)
            ADD_FAILURE() << "cube root of " << std::hexfloat << x << ": " << got << ", the library's " << std::cbrt(x);
        // For an infinity the difference below would be NaN, which no bound accepts; zero is
        // already settled by the bit comparison.
        if (!std::isfinite(x) || x == 0.0f) continue;
        const double exact = std::cbrt(static_cast<double>(x));
        const float near = static_cast<float>(exact);
        // Stepping towards twice the value moves away from zero for either sign. For a root near 2
        // the step is 2^-22, about 2.4e-7.
        const double ulp = std::abs(static_cast<double>(std::nextafter(near, 2.0f * near)) - near);
        EXPECT_LE(std::abs(got - exact), ulp) << std::hexfloat << x;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(std::isnan(cubeRoot(std::nanf(""))));
}

TEST(HistogramTest, CountsAndFile) {
    Histogram1D histogram;
    histogram.setRange(4, 0, 1);
    const float values[] = {0, 0.25f, 0.999f, 1, 1.5f, -0.1f, std::nanf("")};
    histogram.add(values, 7, 1);
    // Four bins of width 0.25: 0 falls in the first, 0.25 opens the second, and 0.999 lands in the
    // last. The upper limit 1 also counts in the last bin, while 1.5, -0.1 and NaN are dropped.
    EXPECT_EQ(histogram.getCounts(), (std::vector<std::uint64_t>{1, 1, 0, 2}));

    testing::TestFolder folder;
    histogram.writeToFile(folder.wide("histogram.txt"));
    std::ifstream in((folder / "histogram.txt").native());
    std::stringstream text;
    text << in.rdbuf();
    // The file holds the lower limit, the upper limit and the bin count, then each bin's centre
    // and count; 0.125 is the middle of 0 to 0.25.
    EXPECT_EQ(text.str(), "0\n1\n4\n0.125 1\n0.375 1\n0.625 0\n0.875 2\n");

    // Resetting clears the counts but keeps the four bins and their range.
    histogram.reset();
    EXPECT_EQ(histogram.getCounts(), std::vector<std::uint64_t>(4, 0));
    const float strided[] = {0.1f, 9, 0.9f, 9};
    // Two values, two floats apart: 0.1 and 0.9 are read and the nines skipped. A step of one
    // would read 0.1 and 9 and give {1, 0, 0, 0}.
    histogram.add(strided, 2, 2);
    EXPECT_EQ(histogram.getCounts(), (std::vector<std::uint64_t>{1, 0, 0, 1}));

    // Without a range there are no bins, and adding values must leave it that way.
    Histogram1D empty;
    empty.add(values, 7, 1);
    EXPECT_TRUE(empty.getCounts().empty());
}

TEST(RotationMatrixTest, RightHandedAboutTheAxis) {
    const float z[3] = {0, 0, 1};
    float m[9];
    rotationMatrix(m, z, 0.0f, 1.0f);  // +90 degrees about z maps x to y
    // The matrix is stored row by row, so the image of x is the first column, (0, 1, 0).
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-7f) << i;
}

// Rodrigues' rows (x x t + c, x y t - z s, y s + z x t; ...) against Eigen's axis-angle rotation.
TEST(RotationMatrixTest, RowsOfRodriguesFormula) {
    // The axes have unit length, which the formula needs to give a rotation. The two oblique ones
    // fill every off-diagonal term, so a swapped sign shows; the last row must give the identity.
    const struct {
        Eigen::Vector3f axis;
        float angle;
    } rows[] = {
        {Eigen::Vector3f(1, 0, 0), 0.7f},
        {Eigen::Vector3f(0, 1, 0), -1.2f},
        {Eigen::Vector3f(1, 2, 3).normalized(), 2.5f},
        {Eigen::Vector3f(-0.3f, 0.4f, 0.866f).normalized(), 3.14159f},
        {Eigen::Vector3f(0, 0, 1), 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.angle);
        float m[9];
        rotationMatrix(m, row.axis.data(), std::cos(row.angle), std::sin(row.angle));
        const Eigen::Matrix3f expected = Eigen::AngleAxisf(row.angle, row.axis).toRotationMatrix();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[3 * r + c], expected(r, c), 2e-6f) << r << c;
    }
}

TEST(HalfDiffTest, WorkedValues) {
    // The order is sine and cosine of the angle from z, then sine and cosine of the angle around
    // z. At both poles the second angle is undefined and comes out as zero, hence the final 0 and
    // 1.
    EXPECT_EQ(sphericalSinCos({0, 0, 1}), (std::array<float, 4>{0, 1, 0, 1}));
    EXPECT_EQ(sphericalSinCos({1, 0, 0}), (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(sphericalSinCos({0, 0, -1}), (std::array<float, 4>{0, -1, 0, 1}));
    Vec h, d, a, b;
    // Two equal directions have themselves as half vector, and their difference direction is the
    // pole (0, 0, 1).
    toHalfDiff({0, 0, 1}, {0, 0, 1}, h, d);
    EXPECT_EQ(h, (Vec{0, 0, 1}));
    EXPECT_EQ(d, (Vec{0, 0, 1}));
    fromHalfDiff(h, d, a, b);
    EXPECT_EQ(a, (Vec{0, 0, 1}));
    EXPECT_EQ(b, (Vec{0, 0, 1}));
}

TEST(HalfDiffTest, InverseForUnitDirections) {
    std::mt19937 engine(5489u);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto unit = [&] {
        // Before scaling, z is at least 0.1. The length is therefore never zero, and two such
        // directions can't cancel out, so their half vector exists.
        Vec v{u(engine), u(engine), std::fabs(u(engine)) + 0.1f};
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return Vec{v[0] / n, v[1] / n, v[2] / n};
    };
    for (int i = 0; i < 200; ++i) {
        const Vec a = unit();
        const Vec b = unit();
        Vec h, d, a2, b2;
        toHalfDiff(a, b, h, d);
        fromHalfDiff(h, d, a2, b2);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a2[k], a[k], 2e-5f);
            EXPECT_NEAR(b2[k], b[k], 2e-5f);
        }
    }
}

TEST(ColorConversionTest, RecordAndNormalisation) {
    const ov::ColorSpace srgb = ov::ColorSpace::sRGB_D65();
    const RgbToXyzConversion record = conversionToXYZ(srgb.primaries, srgb.whitePoint);
    const ov::MatrixT<float, 3, 3> expected = ov::conversion_to_XYZ(srgb.primaries, srgb.whitePoint);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(record.matrix(r, c), expected(r, c));
    EXPECT_EQ(record.white[0], srgb.whitePoint[0]);

    const ov::MatrixT<float, 3, 3> scaled = checkEigenConversion(Eigen::MatrixXd::Identity(3, 3));
    // The identity comes back scaled to 0.999999. The comparison allows only a few units in the
    // last place, so an unscaled 1 would fail.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(scaled(r, c), r == c ? 0.999999f : 0.0f);
    try {
        // The size of a dynamic matrix is known only at run time, so a wrong shape has to be
        // reported by an exception.
        checkEigenConversion(Eigen::MatrixXd::Identity(3, 4));
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Dynamic Eigen Matrix dimensions do not match the conversion template");
    }
}

TEST(ItemListTest, JoinsNonEmptyItems) {
    struct Row {
        std::vector<std::string> items;
        const char* text;
    };
    // Empty items leave no stray separator, as in {"a", "", "b"} giving "a, b". The prefix with
    // its colon and space stays even when nothing is left to list, and the function throws in that
    // case too.
    for (const Row& row : {Row{{"a", "", "b"}, "Step: a, b"}, Row{{}, "Step: "}, Row{{"", ""}, "Step: "},
                           Row{{"one"}, "Step: one"}}) {
        try {
            throwWithItemList(row.items, "Step");
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
}

}  // namespace
}  // namespace KORVELT::utils
