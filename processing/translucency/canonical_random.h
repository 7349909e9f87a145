// Uniform numbers of the estimation's random starts, made by hand from the engine's raw draws:
// the standard distributions differ between standard libraries, and the starts must not.
#pragma once

namespace KORVELT::translucency {

// A number in [0, 1) from two 32-bit draws, the first the low half: (lo + hi 2^32) 2^-64.
template <class Engine>
double uniformFromTwoDraws(Engine& engine) {
    const double lo = static_cast<double>(engine());
    const double hi = static_cast<double>(engine());
    const double u = (lo + hi * 4294967296.0) * 0x1p-64;
    return u < 1.0 ? u : 0x1.fffffffffffffp-1;
}

}  // namespace KORVELT::translucency
