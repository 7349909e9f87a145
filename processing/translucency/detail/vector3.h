// The 3-vector arithmetic of the simulator's optics, lights and cameras, in double.
#pragma once

#include "processing/utils/vector_operations.h"

namespace KORVELT::translucency::detail {

using utils::Vector3d;

inline double dot3(const Vector3d& a, const Vector3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vector3d cross3(const Vector3d& a, const Vector3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace KORVELT::translucency::detail
