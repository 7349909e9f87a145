// The step rule and the pixel distance that every minimum-error seam of the texture synthesis
// shares, the patch seams and the wrap-around tiling seams alike.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace KORVELT::fitting::carpaint::detail {

// Picks the predecessor of a seam cell among the one before (lower index), the same and the one
// after: the straight step wins a tie with a diagonal, the later diagonal a tie of both. Returns
// the step (-1, 0, +1) and sets `taken` to its cost.
// Without branches: on flake textures the comparisons are as random as the flakes, and GCC
// turns a conditional expression of floats into jumps, so the cost is picked by bit masks.
inline int chooseSeamStep(float before, float same, float after, float& taken) {
    const bool beforeFirst = before < after;
    const bool toBefore = beforeFirst & (before < same);
    const bool toAfter = !beforeFirst & (after < same);
    const std::uint32_t maskBefore = std::uint32_t{0} - static_cast<std::uint32_t>(toBefore);
    const std::uint32_t maskAfter = std::uint32_t{0} - static_cast<std::uint32_t>(toAfter);
    taken = std::bit_cast<float>((std::bit_cast<std::uint32_t>(before) & maskBefore) |
                                 (std::bit_cast<std::uint32_t>(after) & maskAfter) |
                                 (std::bit_cast<std::uint32_t>(same) & ~(maskBefore | maskAfter)));
    return static_cast<int>(toAfter) - static_cast<int>(toBefore);
}

// The Euclidean distance of two pixels over their channels, in float.
inline float pixelDistance(const float* a, const float* b, std::uint64_t channels) {
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < channels; ++c) {
        const float d = a[c] - b[c];
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace KORVELT::fitting::carpaint::detail
