/*
 * Implements the vector and matrix helpers on plain float pointers, so callers can pass array data
 * or part of a larger buffer. Inputs are not checked for null or size. normalizedVector3 works on
 * a copy through normalizeVector3 and so shares its treatment of zero vectors.
 */
#include "processing/scene/vector_math.h"

#include <cmath>
#include <ostream>

namespace KORVELT::utils {

void normalizeVector3(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return;
    const float r = 1.0f / length;
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}

Vector3f normalizedVector3(const float* v) {
    Vector3f n = {v[0], v[1], v[2]};
    normalizeVector3(n.data());
    return n;
}

void printVector3(std::ostream& out, const float* v) { out << v[0] << ' ' << v[1] << ' ' << v[2]; }

Matrix3f axisAngleRotation(const float* axis, float angle) {
    const float x = axis[0], y = axis[1], z = axis[2];
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    // For the axis (0, 0, 1) and a quarter turn, c = 0, s = 1 and t = 1, giving the rows (0, -1,
    // 0), (1, 0, 0), (0, 0, 1): x turns into y.
    return {x * x * t + c,     x * y * t - z * s, x * z * t + y * s,
            x * y * t + z * s, y * y * t + c,     y * z * t - x * s,
            x * z * t - y * s, y * z * t + x * s, z * z * t + c};
}

}  // namespace KORVELT::utils

namespace KORVELT::quenvo {

utils::Matrix3f invert3x3(const float* m) {
    const auto a = [m](int i, int j) { return m[3 * i + j]; };
    // Cofactors C[i][j], each one product difference.
    const float c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    const float c01 = -(a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0));
    const float c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    const float c10 = -(a(0, 1) * a(2, 2) - a(0, 2) * a(2, 1));
    const float c11 = a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0);
    const float c12 = -(a(0, 0) * a(2, 1) - a(0, 1) * a(2, 0));
    const float c20 = a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1);
    const float c21 = -(a(0, 0) * a(1, 2) - a(0, 2) * a(1, 0));
    const float c22 = a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0);
    const float det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    // The limit is absolute, so scale matters: 0.004 times the identity has determinant 6.4e-8 and
    // yields zeros. Callers can recognise failure by the all-zero result.
    if (std::fabs(det) <= 1.1920929e-7f) return {};
    const float r = 1.0f / det;
    // The adjugate: transposed cofactors.
    return {r * c00, r * c10, r * c20, r * c01, r * c11, r * c21, r * c02, r * c12, r * c22};
}

}  // namespace KORVELT::quenvo
