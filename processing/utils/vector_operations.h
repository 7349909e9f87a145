// Small 3-vector operations that the fitting, decoding and car-paint code share.
#pragma once

#include <array>
#include <cmath>

namespace KORVELT::utils {

using Vector3f = std::array<float, 3>;
using Vector3d = std::array<double, 3>;

// The mirror image of v about n: 2 (n . v) n - v.
Vector3f reflect(const Vector3f& v, const Vector3f& n);
Vector3f scaled3(float s, const Vector3f& v);
// v divided by its length; a zero vector stays as it is. Inline: the path tracer calls it at
// every vertex.
inline Vector3d normalized3(const Vector3d& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace KORVELT::utils
