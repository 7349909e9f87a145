// Direction arithmetic on sample records, shared by the sample set and the weights: single
// precision in the order written; normalising leaves a zero vector as it is.
#pragma once

#include "processing/fitting/brdf_input_samples.h"
#include "processing/scene/vector_math.h"

namespace KORVELT::fitting::brdffitting::detail {

using utils::Vector3f;

inline Vector3f add(const Vector3f& a, const Vector3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vector3f sub(const Vector3f& a, const Vector3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vector3f scale(const Vector3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float dot(const Vector3f& a, const Vector3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vector3f cross(const Vector3f& a, const Vector3f& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Vector3f normalized(const Vector3f& a) { return utils::normalizedVector3(a.data()); }
inline Vector3f load(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

// The normalised direction to the centre of the record's emitter box.
inline Vector3f emitterCentre(const BrdfSampleRecord& record) {
    return normalized(add(load(record.emitterBoxMin), scale(load(record.emitterBoxExtent), 0.5f)));
}

}  // namespace KORVELT::fitting::brdffitting::detail
