// The 8-bit forms of the factorised BTF textures for renderers without half-float textures:
// a region quantised to bytes with its (minimum, range) pair, and the layers of an array
// texture laid out side by side in one atlas.
#pragma once

#include <array>
#include <cstdint>

#include <Imath/half.h>

#include "processing/utils/texture.h"

namespace KORVELT::legacy::btfdecode {

// OpenGL enumerants as numbers.
inline constexpr std::uint32_t kGlNearest = 0x2600;
inline constexpr std::uint32_t kGlLinear = 0x2601;
inline constexpr std::uint32_t kGlLinearMipmapLinear = 0x2703;
inline constexpr std::uint32_t kGlRepeat = 0x2901;
inline constexpr std::uint32_t kGlClampToEdge = 0x812F;

// Bytes trunc((v - m) / (M - m) 255) of the w x h region at (x, y) of layer 0, m and M over
// all its values (a constant region gives 0), copied to (destX, destY) of `bytes` (negative:
// the region's own place). `factors` becomes (m, M - m). An empty region throws
// std::invalid_argument; a region outside either texture std::out_of_range.
void quantizeTile(const utils::Texture<Imath::half>& texture, std::int32_t x, std::int32_t y, std::uint32_t width,
                  std::uint32_t height, utils::Texture<unsigned char>& bytes, std::int32_t destX, std::int32_t destY,
                  std::array<float, 2>& factors);

// The d layers of w x h side by side: r = trunc(sqrt(d)) rows, the fewest columns q >= r with
// q r >= d, layer i at (w (i mod q), h (i div q)).
void tileLayers(const utils::Texture<Imath::half>& texture, utils::Texture<Imath::half>& atlas);

}  // namespace KORVELT::legacy::btfdecode
