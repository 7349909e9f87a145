// Small helpers the model and record sources share: the refusal, the bounds-index check, the
// quarter turn of a canonical rotation and the fifth power of the Schlick factor.
#pragma once

#include <stdexcept>

#include "processing/brdf/model_evaluation.h"

namespace KORVELT::brdf::detail {

// The refusal of a model, record or representation that cannot be used, with its message.
[[noreturn, gnu::cold, gnu::noinline]] inline void refuse(const char* text) { throw std::runtime_error(text); }

inline constexpr float quarterTurn = 1.5707964f;

inline float pow5(float x) {
    const float x2 = x * x;
    return x2 * x2 * x;
}

inline void checkBoundsIndex(int index) {
    if (index < 0 || index > 2) throw std::out_of_range("invalid lobe bounds index");
}

// The rotation that goes with exchanging the two roughness values.
inline float quarterTurned(float angle) {
    return angle >= 0.0f ? angle - quarterTurn : angle + quarterTurn;
}

}  // namespace KORVELT::brdf::detail
