// The rotation of an axis-angle vector (camera records) and the two 3-vector helpers of the
// legacy header reader.
#pragma once

#include "processing/scene/vector_math.h"

namespace KORVELT::utils {

// Rotation by |r| about r / |r|, row-major; the identity below an angle of 1e-9 and for NaN.
Matrix3f rotationFromAxisAngle(const float* r);

// (x, y, z) with the integers converted.
Vector3f makeVector3(float x, int y, int z);
// a - b per component.
Vector3f subtractVector3(const Vector3f& a, const Vector3f& b);

}  // namespace KORVELT::utils
