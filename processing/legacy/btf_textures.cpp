/*
 * Prepares half-float textures for more compact use. quantizeTile reduces a rectangle to bytes
 * with one offset and one range for the whole tile, and tileLayers lays the depth layers of a
 * texture side by side in a single-layer atlas. The two do not call each other and share no state.
 */
#include "processing/legacy/btf_textures.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "processing/legacy/closed_interval.h"

namespace KORVELT::legacy::btfdecode {

void quantizeTile(const utils::Texture<Imath::half>& texture, std::int32_t x, std::int32_t y, std::uint32_t width,
                  std::uint32_t height, utils::Texture<unsigned char>& bytes, std::int32_t destX, std::int32_t destY,
                  std::array<float, 2>& factors) {
    const utils::ClosedInterval2i region({x, y}, {width, height});
    // A negative target coordinate means the same position as in the source, separately for x and
    // y.
    if (destX < 0) destX = x;
    if (destY < 0) destY = y;
    const std::uint64_t channels = texture.getChannels();
    const auto inside = [&](const ov::ImageBase& image, std::int64_t px, std::int64_t py) {
        return px >= 0 && py >= 0 && static_cast<std::uint64_t>(px) + width <= image.getWidth() &&
               static_cast<std::uint64_t>(py) + height <= image.getHeight() && image.getDepth() >= 1;
    };
    // The checks come before the first write, so a refused tile leaves the bytes and factors
    // untouched.
    if (!inside(texture, region.origin[0], region.origin[1]) || !inside(bytes, destX, destY) ||
        bytes.getChannels() != channels)
        throw std::out_of_range("Tile outside the texture");
    // The extremes run over all channels together. A NaN fails both comparisons inside min and max
    // and so does not affect them.
    float lowest = INFINITY, highest = -INFINITY;
    for (std::uint32_t j = 0; j < height; ++j)
        for (std::uint32_t i = 0; i < width; ++i)
            for (std::uint64_t c = 0; c < channels; ++c) {
                const float v = texture.at(static_cast<std::uint64_t>(x) + i, static_cast<std::uint64_t>(y) + j, 0, c);
                lowest = std::min(lowest, v);
                highest = std::max(highest, v);
            }
    const float range = highest - lowest;
    for (std::uint32_t j = 0; j < height; ++j)
        for (std::uint32_t i = 0; i < width; ++i)
            for (std::uint64_t c = 0; c < channels; ++c) {
                const float v = texture.at(static_cast<std::uint64_t>(x) + i, static_cast<std::uint64_t>(y) + j, 0, c);
                // With lowest 0.5 and highest 2.5, the value 1.5 scales to 127.5 and is cut to
                // 127. A constant tile has range 0 and stores zeros; its value survives in the
                // offset.
                float scaled = range > 0.0f ? (v - lowest) / range * 255.0f : 0.0f;
                // A NaN value would make the byte conversion undefined.
                if (!(scaled >= 0.0f)) scaled = 0.0f;
                bytes.at(static_cast<std::uint64_t>(destX) + i, static_cast<std::uint64_t>(destY) + j, 0, c) =
                    static_cast<unsigned char>(std::min(scaled, 255.0f));
            }
    // A reader gets a value back as lowest + byte / 255 * range: 127 in the example above gives
    // about 1.496.
    factors = {lowest, range};
}

void tileLayers(const utils::Texture<Imath::half>& texture, utils::Texture<Imath::half>& atlas) {
    const std::uint64_t w = texture.getWidth(), h = texture.getHeight(), d = texture.getDepth();
    // Starts from the whole part of the square root and widens until the layers fit. Five layers
    // give 2 rows and 3 columns, with layer 4 in column 1 of row 1 and the sixth cell not copied
    // to. Zero layers give an empty atlas.
    const auto rows = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(d)));
    std::uint64_t columns = rows;
    while (columns * rows < d) ++columns;
    atlas = utils::Texture<Imath::half>(columns * w, rows * h, 1, texture.getChannels());
    for (std::uint64_t i = 0; i < d; ++i)
        atlas.copyRegion(w * (i % columns), h * (i / columns), 0, texture, 0, 0, i, w, h, 1);
}

}  // namespace KORVELT::legacy::btfdecode
