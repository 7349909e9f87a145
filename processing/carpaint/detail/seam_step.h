// The step rule and the pixel distance that every minimum-error seam of the texture synthesis
// shares, the patch seams and the wrap-around tiling seams alike.
#pragma once

#include <cmath>
#include <cstdint>

namespace KORVELT::fitting::carpaint::detail {

// Picks the predecessor of a seam cell among the one before (lower index), the same and the one
// after: the straight step wins a tie with a diagonal, the later diagonal a tie of both. Returns
// the step (-1, 0, +1) and sets `taken` to its cost.
inline int chooseSeamStep(float before, float same, float after, float& taken) {
    if (before < after) {
        if (before < same) {
            taken = before;
            return -1;
        }
    } else if (after < same) {
        taken = after;
        return 1;
    }
    taken = same;
    return 0;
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
