// The unpolarised reflectance of a smooth face, written apart from the simulator's own, for the
// closed forms and references of the translucency checks and the bench's analog walk.
#pragma once

#include <cmath>

namespace KORVELT::translucency::test_support {

// For the cosine of incidence, from index `from` into index `to`; 1 beyond the critical angle.
inline double fresnelReflectance(double cosIn, double from, double to) {
    const double eta = from / to;
    const double sin2 = eta * eta * (1.0 - cosIn * cosIn);
    if (sin2 >= 1.0) return 1.0;
    const double cosOut = std::sqrt(1.0 - sin2);
    const double rs = (from * cosIn - to * cosOut) / (from * cosIn + to * cosOut);
    const double rp = (to * cosIn - from * cosOut) / (to * cosIn + from * cosOut);
    return 0.5 * (rs * rs + rp * rp);
}

}  // namespace KORVELT::translucency::test_support
