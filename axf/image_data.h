// Pixel data of image nodes, previews painted over a shaded checkerboard, and the lookup
// operators and resources below a representation.
#pragma once

#include <cstdint>
#include <vector>

namespace axf {

class AxFBaseNode;

// A run of pixels: the first value and the distance in floats from one pixel to the next.
struct PixelRange {
    const float* pixels = nullptr;
    std::uint64_t stride = 0;
};
struct MutablePixelRange {
    float* pixels = nullptr;
    std::uint64_t stride = 0;
};
struct PixelExtent {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t channels = 0;
};

// Paints the source over the destination (optionally over a checkerboard first); a filter
// tints what shows through. Throws "Stride of given range is too small" before any write.
void transformPixelRange(PixelRange source, MutablePixelRange destination, PixelRange filter, PixelExtent extent,
                         bool darkParity, bool sourceHasAlpha, bool drawCheckerboard);

// Chunk lookup operators below the node, depth first in name order; with stopAtOperators none
// below another one.
void collectChunkLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtOperators);
// The resource lookup operators below the node, none below another; with distinct, an
// operator whose location list repeats an earlier one's is dropped.
void collectDistinctLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool distinct);

}  // namespace axf
