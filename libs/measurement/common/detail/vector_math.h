// Small vector operations on the measurement frame's MatrixT<double, 3, 1> directions.
#pragma once

#include <cmath>

#include "libs/color/matrix.h"

namespace ov::measurement::detail {

using Vector3 = ov::MatrixT<double, 3, 1>;
using Vector2 = ov::MatrixT<double, 2, 1>;

inline constexpr double pi = 3.141592653589793;

inline double toRadians(double degrees) { return degrees / 180.0 * pi; }
inline double toDegrees(double radians) { return radians * 180.0 / pi; }

inline double dot(const Vector3& a, const Vector3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return Vector3(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return Vector3(a[0] + b[0], a[1] + b[1], a[2] + b[2]); }
inline Vector3 operator*(const Vector3& a, double s) { return Vector3(a[0] * s, a[1] * s, a[2] * s); }

inline double norm(const Vector3& a) { return std::sqrt(dot(a, a)); }

// Divided by its length; a zero vector stays as it is.
inline Vector3 normalized(const Vector3& a) {
    const double length = norm(a);
    return length == 0.0 ? a : Vector3(a[0] / length, a[1] / length, a[2] / length);
}

// (sin t cos p, sin t sin p, cos t) for a polar angle t and an azimuth p in radians.
inline Vector3 fromPolar(double theta, double phi) {
    return Vector3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
}

inline double clampUnit(double x) { return x < -1.0 ? -1.0 : (x > 1.0 ? 1.0 : x); }

}  // namespace ov::measurement::detail
