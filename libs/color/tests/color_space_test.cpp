/*
 * Checks the colour space code from three sides: looking up primaries and white points by name and
 * back, comparing spaces exactly and with a tolerance, and building the 3x3 matrices that lead to
 * and from XYZ. The matrix tests go round in a circle: primaries and white give a matrix, and the
 * matrix gives the space back. The last test covers chromatic adaptation between two whites. The
 * tests share no state, so they can run in any order.
 */
#include "libs/color/color_space.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ov::ColorSpace;
using XY = ov::MatrixT<float, 2, 1>;
using M3 = ov::MatrixT<float, 3, 3>;

// Rows come first in the literal table, matching m(i, j). The checks are non-fatal, so one run
// reports each wrong element with its indices.
void expectRows(const M3& m, const float (&rows)[3][3], float tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m(i, j), rows[i][j], tolerance) << i << "," << j;
}

TEST(ColorSpaceNames, FromName) {
    struct Row {
        const char* name;
        const char* primaries;
        XY white;
    };
    // A name without a comma takes the default white of its space, so "ProPhotoRGB" gives (0.3457,
    // 0.3585) but "sRGB" gives (0.3127, 0.3290). Letter case does not matter, and text after a
    // second comma is ignored.
    const Row rows[] = {
        {"sRGB", "sRGB", XY(0.3127f, 0.3290f)},
        {"srgb,d50", "sRGB", XY(0.3457f, 0.3585f)},
        {"ProPhotoRGB", "ProPhotoRGB", XY(0.3457f, 0.3585f)},
        {"ACEScg", "ACEScg", XY(0.32168f, 0.33767f)},
        {"Rec709,D65,extra", "Rec709", XY(0.3127f, 0.3290f)},
        {"XYZ", "XYZ", XY(1.0f / 3.0f, 1.0f / 3.0f)},
        {"P3,DCI", "P3", XY(0.314f, 0.351f)},
    };
    for (const Row& r : rows) {
        const ColorSpace cs = ColorSpace::fromName(r.name);
        EXPECT_EQ(cs.primaries, *ov::primaries::from_name(r.primaries)) << r.name;
        EXPECT_EQ(cs.whitePoint, r.white) << r.name;
    }
}

TEST(ColorSpaceNames, FromNameFailures) {
    struct Row {
        std::string name;
        std::string message;
    };
    // A trailing comma asks for a white point with an empty name and does not fall back to the
    // default. Spaces are not trimmed, so " D65" is unknown and the message quotes it with its
    // space.
    const Row rows[] = {
        {"", "Unknown color space \"\""},
        {"sRGB,", "Unknown white point \"\""},
        {"sRGB, D65", "Unknown white point \" D65\""},
        {"NoSuchSpace", "Unknown color space \"NoSuchSpace\""},
    };
    for (const Row& r : rows) {
        try {
            ColorSpace::fromName(r.name);
            ADD_FAILURE() << "no exception for " << r.name;
        } catch (const std::runtime_error& e) {
            // The expected message is a std::string, so this compares text; two char pointers
            // would compare addresses.
            EXPECT_EQ(e.what(), r.message);
        }
    }
}

TEST(ColorSpaceNames, NamesFromValues) {
    // Several names can stand for the same values, so the name found from values need not be the
    // one that was looked up: "Rec709" comes back as "sRGB,D65".
    EXPECT_EQ(ColorSpace::fromName("Rec709").getName(), "sRGB,D65");
    EXPECT_EQ(ColorSpace::XYZ().getName(), "XYZ,E");
    EXPECT_EQ(ColorSpace::sRGB_EqualEnergy().getName(), "sRGB,E");
    // Known primaries are not enough for a name: a white that matches no table entry leaves the
    // whole space unnamed.
    EXPECT_FALSE(ColorSpace(ColorSpace::XYZ().primaries, XY(0.3f, 0.3f)).getName());
    EXPECT_EQ(ov::whitepoint::from_name("FL2"), XY(0.3721f, 0.3753f));
    EXPECT_EQ(ov::whitepoint::from_name("f2"), XY(0.3721f, 0.3753f));
    EXPECT_EQ(ov::whitepoint::get_name(XY(0.3131f, 0.3373f)), "FL1");
    EXPECT_EQ(ov::whitepoint::get_name(XY(1.0f / 3.0f, 1.0f / 3.0f)), "E");
    EXPECT_FALSE(ov::whitepoint::from_name("D65 "));
    EXPECT_FALSE(ov::primaries::from_name(""));
}

TEST(ColorSpaceEquality, ExactAndFuzzy) {
    const ColorSpace a = ColorSpace::sRGB_D65();
    EXPECT_EQ(a, ColorSpace::fromName("sRGB"));
    ColorSpace near = a;
    // With 10000 as the third argument the two offsets lie on either side of 0.5 / 10000 =
    // 0.00005: 0.00004 still counts as equal, 0.00006 does not.
    near.whitePoint[0] += 0.00004f;
    EXPECT_NE(a, near);
    EXPECT_TRUE(ov::fuzzy_equal(a, near, 10000.0f));
    ColorSpace far = a;
    far.whitePoint[1] += 0.00006f;
    EXPECT_FALSE(ov::fuzzy_equal(a, far, 10000.0f));
    ColorSpace nan = a;
    nan.whitePoint[0] = std::nanf("");
    // NaN differs from itself, so equality has to compare floats and not bytes.
    EXPECT_NE(nan, nan);
}

TEST(ColorSpaceMatrices, ToAndFromXYZ) {
    EXPECT_EQ(ov::conversion_to_XYZ(ColorSpace::XYZ().primaries, ColorSpace::XYZ().whitePoint), M3::identity());
    const ColorSpace srgb = ColorSpace::sRGB_D65();
    const M3 toXYZ = ov::conversion_to_XYZ(srgb.primaries, srgb.whitePoint);
    const float rows[3][3] = {{0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}};
    expectRows(toXYZ, rows, 1e-4f);
    // RGB (1, 1, 1) is the white with Y = 1.
    const auto white = toXYZ * ov::MatrixT<float, 3, 1>(1.0f, 1.0f, 1.0f);
    EXPECT_NEAR(white[1], 1.0f, 1e-6f);
    // With Y = 1 the white has X = x / y = 0.3127 / 0.3290, about 0.9505.
    EXPECT_NEAR(white[0], 0.3127f / 0.3290f, 1e-5f);

    const auto rgb = ov::conversion_from_XYZ(srgb.primaries, srgb.whitePoint) *
                     ov::MatrixT<float, 3, 1>(0.9505f, 1.0f, 1.089f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[static_cast<std::size_t>(i)], 1.0f, 1e-3f);

    const ColorSpace back = ColorSpace::fromMatrixToXYZ(toXYZ);
    // The argument is 50000, which by the same rule allows 0.00001 per coordinate, enough for the
    // rounding of the trip through the matrix.
    EXPECT_TRUE(ov::fuzzy_equal(back, srgb, 0.5f / 1e-5f));
    EXPECT_EQ(ColorSpace::fromMatrixToXYZ(M3::identity()), ColorSpace::XYZ());

    // Primaries on a line have no inverse: zeros, not an error.
    const ov::Primaries line{XY(0.25f, 0.25f), XY(0.5f, 0.25f), XY(0.75f, 0.25f)};
    EXPECT_EQ(ov::conversion_from_XYZ(line, XY(0.3127f, 0.329f)), M3());
}

TEST(ColorSpaceMatrices, Inverse3x3) {
    M3 m;
    m(0, 0) = 2.0f;
    m(1, 1) = 4.0f;
    m(2, 2) = 0.5f;
    // The off-diagonal element keeps the test from passing with plain reciprocals of the diagonal:
    // the inverse needs -1 at (0, 2), since 2 * -1 + 1 * 2 = 0.
    m(0, 2) = 1.0f;
    const M3 product = m * ov::inverse3x3(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0f : 0.0f, 1e-6f);
    M3 tiny = M3::identity();
    // The determinant is 1e-8, not zero, yet the matrix counts as singular and the result is all
    // zeros.
    tiny(2, 2) = 1e-8f;
    EXPECT_EQ(ov::inverse3x3(tiny), M3());
}

TEST(ChromaticAdaptation, Matrices) {
    const XY d65(0.3127f, 0.3290f);
    const XY d50(0.3457f, 0.3585f);
    EXPECT_EQ(ov::getChromaticAdaptationMatrix(d65, d65, ov::ChromaticAdaptation::Bradford), M3::identity());
    EXPECT_EQ(ov::getChromaticAdaptationMatrix(d65, d50, ov::ChromaticAdaptation::None), M3::identity());
    const float bradford[3][3] = {{1.0479f, 0.0229f, -0.0502f}, {0.0296f, 0.9904f, -0.0171f}, {-0.0092f, 0.0151f, 0.7519f}};
    expectRows(ov::getChromaticAdaptationMatrix(d65, d50, ov::ChromaticAdaptation::Bradford), bradford, 1e-4f);
    // Every method maps the source white onto the target white.
    for (auto method : {ov::ChromaticAdaptation::Bradford, ov::ChromaticAdaptation::Sharp,
                        ov::ChromaticAdaptation::CMCCAT2000, ov::ChromaticAdaptation::CAT02}) {
        const M3 m = ov::getChromaticAdaptationMatrix(d65, d50, method);
        // Both whites are written as XYZ with Y = 1, that is (x / y, 1, (1 - x - y) / y): about
        // (0.9505, 1, 1.0891) must land on (0.9643, 1, 0.8251).
        const auto w = m * ov::MatrixT<float, 3, 1>(0.3127f / 0.3290f, 1.0f, (1.0f - 0.3127f - 0.3290f) / 0.3290f);
        EXPECT_NEAR(w[0], 0.3457f / 0.3585f, 1e-5f);
        EXPECT_NEAR(w[1], 1.0f, 1e-5f);
        EXPECT_NEAR(w[2], (1.0f - 0.3457f - 0.3585f) / 0.3585f, 1e-5f);
    }
}

}  // namespace
