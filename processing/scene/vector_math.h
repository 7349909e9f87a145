// The small 3-vector and 3 x 3 matrix routines of the mesh, fitting and material code. A
// 3-vector is three consecutive floats x, y, z; a matrix is nine floats, row after row. The
// arithmetic is single precision in the order written, so results repeat bit for bit.
#pragma once

#include <array>
#include <iosfwd>

namespace KORVELT::utils {

using Vector3f = std::array<float, 3>;
using Matrix3f = std::array<float, 9>;

// Scales v to unit length with one reciprocal of the length; a zero vector stays as it is
// (a NaN length counts as not zero).
void normalizeVector3(float* v);
Vector3f normalizedVector3(const float* v);

// "x y z" with the stream's number formatting, nothing before or after.
void printVector3(std::ostream& out, const float* v);

// The rotation by `angle` radians about the unit vector `axis`:
// R = cos I + (1 - cos) a a^T + sin [a]x, so that R[0][1] = x y (1 - cos) - z sin.
Matrix3f axisAngleRotation(const float* axis, float angle);

}  // namespace KORVELT::utils

namespace KORVELT::quenvo {

// The inverse by cofactors; nine zeros when |det| <= the float epsilon. The same formula
// serves matrices stored column after column.
utils::Matrix3f invert3x3(const float* m);

}  // namespace KORVELT::quenvo
