// The tangent frame of a shading normal turned by an angle about it. Inline: the anisotropic
// lobes build it once per sample in their innermost loops.
#pragma once

#include <cmath>

namespace KORVELT::utils {

namespace detail {

inline void normalizeUnlessZero(float* v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

inline void cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

}  // namespace detail

// X and Y are unit vectors perpendicular to the normal, X turned by the angle; anisotropic
// lobes pair alpha_x with X and alpha_y with Y. A zero-length vector on the way (a normal
// along the frame's y axis) stays zero instead of becoming NaN.
inline void buildTangentFrame(const float* normal, float angle, float* X, float* Y) {
    float t0[3] = {normal[2], 0.0f, -normal[0]};
    detail::normalizeUnlessZero(t0);
    float b0[3];
    detail::cross(t0, normal, b0);
    detail::normalizeUnlessZero(b0);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    for (int i = 0; i < 3; ++i) X[i] = c * t0[i] + s * b0[i];
    detail::cross(X, normal, Y);
    detail::normalizeUnlessZero(Y);
}

}  // namespace KORVELT::utils
