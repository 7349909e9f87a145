#include "processing/legacy/vector_utilities.h"

#include <cmath>

namespace KORVELT::utils {

Matrix3f rotationFromAxisAngle(const float* r) {
    const float angle = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Written so that a NaN angle takes the identity too.
    if (!(angle >= 1e-9)) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float axis[3] = {r[0] / angle, r[1] / angle, r[2] / angle};
    return axisAngleRotation(axis, angle);
}

Vector3f makeVector3(float x, int y, int z) { return {x, static_cast<float>(y), static_cast<float>(z)}; }

Vector3f subtractVector3(const Vector3f& a, const Vector3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vector2f scaleVector2(const Vector2f& v, float factor) { return {v[0] * factor, v[1] * factor}; }

void scaleVector3InPlace(Vector3f& v, float factor) {
    for (float& c : v) c *= factor;
}

Vector3f scaleVector3(const Vector3f& v, float factor) {
    Vector3f scaled = v;
    scaleVector3InPlace(scaled, factor);
    return scaled;
}

}  // namespace KORVELT::utils
