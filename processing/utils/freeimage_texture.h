// Ordinary picture files (PNG, JPEG, TIFF, BMP, the PNM family and whatever else FreeImage
// supports) read into float textures in the library's conventions (top row first, R, G, B, A,
// 8- and 16-bit values scaled to the unit range) and written from float or 8-bit textures in
// the richest pixel type the format stores. FreeImage chooses the format from the file name
// (and, when reading, from the signature). Paths are handed to FreeImage as UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "processing/utils/texture.h"

namespace KORVELT::utils {

// `image` must be a float image; it receives the loaded texture, or is left empty when the file
// cannot be identified, read or converted (false). `dotsPerMeter`, when given and the load
// succeeds, receives the resolution (x, y), EXIF XResolution/YResolution taking precedence.
bool loadTextureFreeImage(const std::wstring& path, ov::ImageBase& image, bool ignoreAlpha,
                          std::uint32_t* dotsPerMeter);

// False for an unidentified or read-only format, or one that stores none of the candidate pixel
// types; std::runtime_error "unsupported channel count for FreeImage" for other than 1, 3 or 4
// channels. Slices of a 3-D texture are stacked vertically.
bool saveTextureFreeImage(const std::wstring& path, const Texture<float>& texture, bool preferEightBit = false,
                          bool pnmAscii = false, const std::uint32_t* dotsPerMeter = nullptr,
                          bool tiffUncompressed = false);
bool saveTextureFreeImage(const std::wstring& path, const Texture<unsigned char>& texture);

// The same on plain value arrays.
bool saveBufferFreeImage(const std::wstring& path, const float* values, std::uint64_t width, std::uint64_t height,
                         std::uint64_t depth, std::uint64_t channels, bool preferEightBit, bool pnmAscii,
                         const std::uint32_t* dotsPerMeter, bool tiffUncompressed);
bool saveBufferFreeImage(const std::wstring& path, const unsigned char* values, std::uint64_t width,
                         std::uint64_t height, std::uint64_t depth, std::uint64_t channels);

}  // namespace KORVELT::utils
