#include "processing/utils/vector_operations.h"

#include <cmath>

namespace KORVELT::utils {

Vector3f reflect(const Vector3f& v, const Vector3f& n) {
    const float d = 2.0f * (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]);
    return {d * n[0] - v[0], d * n[1] - v[1], d * n[2] - v[2]};
}

Vector3f scaled3(float s, const Vector3f& v) { return {s * v[0], s * v[1], s * v[2]}; }

}  // namespace KORVELT::utils
