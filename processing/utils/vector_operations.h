// Small 3-vector operations that the fitting, decoding and car-paint code share.
#pragma once

#include <array>

namespace KORVELT::utils {

using Vector3f = std::array<float, 3>;
using Vector3d = std::array<double, 3>;

// The mirror image of v about n: 2 (n . v) n - v.
Vector3f reflect(const Vector3f& v, const Vector3f& n);
Vector3f scaled3(float s, const Vector3f& v);
// v divided by its length; a zero vector stays as it is.
Vector3d normalized3(const Vector3d& v);

}  // namespace KORVELT::utils
