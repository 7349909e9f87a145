// The small vector operations the model sources share, on plain three-element arrays.
#pragma once

#include <cmath>

namespace KORVELT::brdf::detail {

template <class T>
inline T dot3(const T* a, const T* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// h = light + view, normalised unless its length is 0 (then it stays the zero vector and every
// test on it fails).
template <class T>
inline void halfVector(const T* light, const T* view, T* h) {
    h[0] = light[0] + view[0];
    h[1] = light[1] + view[1];
    h[2] = light[2] + view[2];
    const T length = std::sqrt(dot3(h, h));
    if (length != T(0)) {
        h[0] /= length;
        h[1] /= length;
        h[2] /= length;
    }
}

}  // namespace KORVELT::brdf::detail
