/*
 * Computes two independent yes-or-no statistics over a float image and leaves the image unchanged.
 * `hasBlockVariation` compares the spread of block means with a limit, while `hasBrightClusters`
 * counts bright pixels around bright pixels. Both take their scale from `valueRange`, so the
 * limits follow the content of the image.
 */
#include "processing/carpaint/flake_image_operations.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "libs/image/image.h"

namespace KORVELT::fitting::carpaint::texsynth {
namespace {

// Smallest and largest of all values; (0, 0) for an image without values.
std::pair<float, float> valueRange(const ov::Image<float>& image) {
    const float* v = image.data();
    if (v == nullptr) return {0.0f, 0.0f};
    const auto [lo, hi] = std::minmax_element(v, v + image.getValueCount());
    return {*lo, *hi};
}

}  // namespace

bool hasBlockVariation(const ov::Image<float>& image, unsigned char level, float floorRange, float factor) {
    if (factor <= 0.0f || image.isEmpty()) return false;
    const std::uint64_t n = static_cast<std::uint64_t>(level) + 2;
    // Integer division: a width of 32 at level 1 gives three blocks of 10, and the last two
    // columns belong to no block.
    const std::uint64_t bw = image.getWidth() / n;
    const std::uint64_t bh = image.getHeight() / n;
    const auto [lo, hi] = valueRange(image);
    // The floor keeps a nearly flat image from failing over a tiny drift. A range of 0.8, a floor
    // of 0.2, level 1 and factor 0.5 give a limit of 0.8 * 0.5 * 0.5 = 0.2.
    const float r = std::max(hi - lo, floorRange) * (level != 0 ? 0.5f : 1.0f) * factor;
    const std::uint64_t channels = image.getChannels();
    std::vector<float> means(channels);
    float smallest = std::numeric_limits<float>::max();
    float largest = -std::numeric_limits<float>::max();
    for (std::uint64_t by = 0; by < n; ++by)
        for (std::uint64_t bx = 0; bx < n; ++bx) {
            image.boxMean(means.data(), bx * bw, by * bh, 0, bw, bh, 1);
            float block = 0.0f;
            for (float m : means) block += m;
            if (channels > 0) block /= static_cast<float>(channels);
            smallest = std::min(smallest, block);
            largest = std::max(largest, block);
        }
    return largest - smallest > r;
}

bool hasBrightClusters(const ov::Image<float>& image, float brightFraction, int window, float threshold) {
    if (image.isEmpty()) return false;
    const std::int64_t h = std::max(0, window / 2);
    const auto width = static_cast<std::int64_t>(image.getWidth());
    const auto height = static_cast<std::int64_t>(image.getHeight());
    const std::int64_t channels = static_cast<std::int64_t>(image.getChannels());
    const float t = brightFraction * valueRange(image).second;
    const float* values = image.data();
    const auto isBright = [&](std::int64_t x, std::int64_t y) { return values[(y * width + x) * channels] >= t; };
    std::int64_t bright = 0;
    std::int64_t total = 0;
    // The margin of `h` keeps the whole window inside the image, so `isBright` needs no bounds
    // check. Windows of 4 and 5 both give h = 2, that is 5 x 5 pixels.
    for (std::int64_t y = h; y < height - h; ++y)
        for (std::int64_t x = h; x < width - h; ++x) {
            if (!isBright(x, y)) continue;
            ++bright;
            std::int64_t around = -1;  // the pixel itself is no neighbour
            for (std::int64_t wy = y - h; wy <= y + h; ++wy)
                for (std::int64_t wx = x - h; wx <= x + h; ++wx) around += isBright(wx, wy) ? 1 : 0;
            total += around;
        }
    // This also keeps a zero count out of the division below. With 25 bright pixels and 100
    // neighbours in total the average is 4, which exceeds a threshold of 3.
    if (bright < 20) return false;
    return static_cast<float>(total) / static_cast<float>(bright) > threshold;
}

}  // namespace KORVELT::fitting::carpaint::texsynth
