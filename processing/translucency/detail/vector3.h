// The 3-vector arithmetic of the simulator's optics, lights and cameras, in double.
#pragma once

#include <cmath>

#include "processing/utils/vector_operations.h"

namespace KORVELT::translucency::detail {

using utils::Vector3d;

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

inline double dot3(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vector3d cross3(const Vector3d& a, const Vector3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A unit vector perpendicular to the unit vector w, from its two larger components.
inline Vector3d perpendicular3(const Vector3d& w) {
    if (std::fabs(w[0]) > std::fabs(w[1])) {
        const double length = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        return {-w[2] / length, 0.0, w[0] / length};
    }
    const double length = std::sqrt(w[1] * w[1] + w[2] * w[2]);
    return {0.0, w[2] / length, -w[1] / length};
}

inline Vector3d difference3(const Vector3d& a, const Vector3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

inline double length3(const Vector3d& v) { return std::sqrt(dot3(v, v)); }

}  // namespace KORVELT::translucency::detail
