#include "processing/scene/vector_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace KORVELT::utils {
namespace {

TEST(VectorMath, NormalizeVector3) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        Vector3f in;
        Vector3f out;
    };
    // The reciprocal of the length is formed once: 3 * (1 / 5), not 3 / 5.
    const Row rows[] = {
        {{3, 0, 4}, {3 * (1.0f / 5), 0, 4 * (1.0f / 5)}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0, -2, 0}, {0, -1, 0}},
        {{1, 1, 1}, {1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f)}},
    };
    for (const Row& row : rows) {
        Vector3f v = row.in;
        normalizeVector3(v.data());
        EXPECT_EQ(v, row.out);
        EXPECT_EQ(normalizedVector3(row.in.data()), row.out);
    }
    EXPECT_FLOAT_EQ(3 * (1.0f / 5), 0.6f);
    // A NaN length is not 0: the vector is scaled and becomes NaN.
    Vector3f v = {nan, 1, 1};
    normalizeVector3(v.data());
    EXPECT_TRUE(std::isnan(v[1]));
}

TEST(VectorMath, PrintVector3) {
    const Vector3f v = {1, 2.5f, -3};
    std::ostringstream out;
    printVector3(out, v.data());
    EXPECT_EQ(out.str(), "1 2.5 -3");
    std::ostringstream fixed;
    fixed.setf(std::ios::fixed);
    fixed.precision(1);
    printVector3(fixed, v.data());
    EXPECT_EQ(fixed.str(), "1.0 2.5 -3.0");
}

TEST(VectorMath, Invert3x3) {
    struct Row {
        const char* name;
        Matrix3f in;
        Matrix3f out;
    };
    const Row rows[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"diagonal", {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}},
        // det 1e-8, below the float epsilon.
        {"near singular", {1e-4f, 0, 0, 0, 1e-4f, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"singular", {1, 2, 3, 2, 4, 6, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // det 1: the inverse of a unit upper triangle, exact.
        {"triangle", {1, 2, 3, 0, 1, 4, 0, 0, 1}, {1, -2, 5, 0, 1, -4, 0, 0, 1}},
        // Transposed cofactors: a permutation inverts to its transpose.
        {"permutation", {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Matrix3f inv = quenvo::invert3x3(row.in.data());
        for (int i = 0; i < 9; ++i) EXPECT_EQ(inv[i] + 0.0f, row.out[i]) << i;  // + 0 folds -0 into 0
    }
}

TEST(VectorMath, AxisAngleRotation) {
    const float axis[3] = {0, 0, 1};
    const Matrix3f r = axisAngleRotation(axis, 1.5707964f);
    const float c = std::cos(1.5707964f);
    // Rows (c, -s, 0), (s, c, 0), (0, 0, t + c) in single precision.
    EXPECT_EQ(r[0], c);
    EXPECT_EQ(r[1], -1.0f);
    EXPECT_EQ(r[3], 1.0f);
    EXPECT_EQ(r[4], c);
    EXPECT_EQ(r[8], (1.0f - c) + c);  // t + c in float: just below 1
    // R[0][1] = x y (1 - cos) - z sin about a general axis.
    const float a[3] = {0.6f, 0.0f, 0.8f};
    const float angle = 0.7853982f;
    const Matrix3f g = axisAngleRotation(a, angle);
    const float t = 1.0f - std::cos(angle);
    EXPECT_EQ(g[1], a[0] * a[1] * t - a[2] * std::sin(angle));
    EXPECT_EQ(g[6], a[0] * a[2] * t - a[1] * std::sin(angle));
    // Rotating (0, 0, 1) by 45 degrees about x keeps z = cos 45.
    const float x[3] = {1, 0, 0};
    const Matrix3f rx = axisAngleRotation(x, angle);
    EXPECT_FLOAT_EQ(rx[8], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(rx[5], -std::sqrt(0.5f));
}

}  // namespace
}  // namespace KORVELT::utils
