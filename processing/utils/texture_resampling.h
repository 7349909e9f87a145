// Bilinear sampling and area-weighted resizing of float textures. Positions are in pixels with
// pixel centres at integer coordinates: pixel (x, y) covers [x - 0.5, x + 0.5). Arithmetic on
// positions and weights is single precision.
#pragma once

#include <array>
#include <cstddef>
#include <limits>

#include "processing/utils/texture.h"

namespace KORVELT::utils {

// Writes min(channels, maxChannels) values of the slice at (x, y): each axis wraps around or
// is clamped to the edge. Allocates nothing and touches only the four neighbours.
void sampleBilinear(const Texture<float>& source, float x, float y, float* out, bool wrapX, bool wrapY,
                    std::size_t maxChannels = std::numeric_limits<std::size_t>::max(), std::size_t slice = 0);

// Reduces every slice by area averaging. With weights, channel 0 of the weight image weights
// each source pixel; with an extent (width, height), the target covers that many source pixels,
// the source repeated periodically.
void downsampleBox(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& out,
                   const Texture<float>* weights = nullptr, const std::array<std::size_t, 2>* extent = nullptr);

// Enlarges slice 0 by clamped bilinear sampling; the output has one slice.
void upsampleBilinear(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight,
                      Texture<float>& out);

// Shrinking axes are area-averaged first, growing axes interpolated. The output may be the
// source itself.
void resampleTo(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& out);

}  // namespace KORVELT::utils
