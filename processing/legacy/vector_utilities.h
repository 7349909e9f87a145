// The rotation of an axis-angle vector (camera records) and the small vector helpers of the
// legacy header reader.
#pragma once

#include <array>

#include "processing/scene/vector_math.h"

namespace KORVELT::utils {

using Vector2f = std::array<float, 2>;

// Rotation by |r| about r / |r|, row-major; the identity below an angle of 1e-9 and for NaN.
Matrix3f rotationFromAxisAngle(const float* r);

// (x, y, z) with the integers converted.
Vector3f makeVector3(float x, int y, int z);
// a - b per component.
Vector3f subtractVector3(const Vector3f& a, const Vector3f& b);
// v * factor per component (the pixel size, the decoders' directions).
Vector2f scaleVector2(const Vector2f& v, float factor);
void scaleVector3InPlace(Vector3f& v, float factor);
Vector3f scaleVector3(const Vector3f& v, float factor);

}  // namespace KORVELT::utils
