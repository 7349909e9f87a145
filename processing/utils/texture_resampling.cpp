/*
 * Samples float textures between pixels and resizes them by area averaging or bilinear
 * interpolation. resampleTo picks the method per axis: downsampleBox handles shrinking,
 * upsampleBilinear handles growing by calling sampleBilinear for each target pixel, and a mixed
 * change runs the two in that order. Outputs are resized only when their dimensions differ.
 * downsampleBox writes its output while still reading the source, so the two must be different
 * textures; the other two resizing functions go through a temporary where that is needed.
 */
#include "processing/utils/texture_resampling.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "libs/image/detail/bilinear.h"

namespace KORVELT::utils {

namespace {

void resizeIfNeeded(Texture<float>& out, const ov::ImageDimensions& dimensions) {
    if (out.getDimensions() != dimensions) out.resize(dimensions);
}

}  // namespace

// The source needs at least one pixel, and slice must be below its depth because it goes straight
// into the address. The output needs room for the smaller of the channel count and maxChannels.
void sampleBilinear(const Texture<float>& source, float x, float y, float* out, bool wrapX, bool wrapY,
                    std::size_t maxChannels, std::size_t slice) {
    // Clamped in double: a float cannot hold 2^31 - 1, and float(2^31) overflows the conversion.
    // Inside the range the fraction rounds to the float difference x - x0 exactly.
    const double xc = ov::detail::clampToInt32Range(x);
    const double yc = ov::detail::clampToInt32Range(y);
    std::int32_t x0 = ov::detail::floorToInt32(xc);
    std::int32_t y0 = ov::detail::floorToInt32(yc);
    // The fraction belongs to the floor before any wrapping or clamping, so it is taken before
    // bilinearAxis receives x0. A position of 2.75 gives x0 = 2 and a fraction of 0.75.
    float fx = static_cast<float>(xc - x0);
    float fy = static_cast<float>(yc - y0);
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    const auto width = static_cast<std::int32_t>(source.getWidth());
    const auto height = static_cast<std::int32_t>(source.getHeight());
    ov::detail::bilinearAxis(x0, x1, fx, width, wrapX);
    ov::detail::bilinearAxis(y0, y1, fy, height, wrapY);

    const std::size_t channels = static_cast<std::size_t>(source.getChannels());
    const std::size_t count = std::min(channels, maxChannels);
    // Pixels are always stepped by the full channel count, even when maxChannels limits how many
    // values are written.
    const float* base = source.data() + slice * static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * channels;
    auto pixel = [&](std::int32_t px, std::int32_t py) {
        return base + (static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)) * channels;
    };
    ov::detail::bilinearBlend<float>(pixel(x0, y0), pixel(x1, y0), pixel(x0, y1), pixel(x1, y1), fx, fy, out, count);
}

void downsampleBox(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& out,
                   const Texture<float>* weights, const std::array<std::size_t, 2>* extent) {
    const std::size_t W = static_cast<std::size_t>(source.getWidth());
    const std::size_t H = static_cast<std::size_t>(source.getHeight());
    const std::size_t D = static_cast<std::size_t>(source.getDepth());
    const std::size_t C = static_cast<std::size_t>(source.getChannels());
    const std::size_t EW = extent != nullptr ? (*extent)[0] : W;
    const std::size_t EH = extent != nullptr ? (*extent)[1] : H;
    resizeIfNeeded(out, ov::ImageDimensions(newWidth, newHeight, D, C));
    if (out.isEmpty()) return;

    // The area of one target pixel in source pixels, used as the divisor when there are no
    // weights. Reducing 5 x 4 to 2 x 2 gives 20 / 2 / 2 = 5, which is 2.5 wide by 2 high.
    const float areaWeight = static_cast<float>(EW * EH) / static_cast<float>(newHeight) / static_cast<float>(newWidth);
    const std::size_t weightChannels = weights != nullptr ? static_cast<std::size_t>(weights->getChannels()) : 0;
    std::vector<float> sum(C);
    for (std::size_t z = 0; z < D; ++z) {
        const float* slice = source.data() + z * H * W * C;
        for (std::size_t ty = 0; ty < newHeight; ++ty) {
            const float top = static_cast<float>(ty * EH) / static_cast<float>(newHeight);
            const float bottom = static_cast<float>((ty + 1) * EH) / static_cast<float>(newHeight);
            for (std::size_t tx = 0; tx < newWidth; ++tx) {
                const float left = static_cast<float>(tx * EW) / static_cast<float>(newWidth);
                const float right = static_cast<float>((tx + 1) * EW) / static_cast<float>(newWidth);
                std::fill(sum.begin(), sum.end(), 0.0f);
                float weightSum = weights != nullptr ? 0.0f : areaWeight;
                const auto jEnd = static_cast<std::int64_t>(std::ceil(right));
                const auto kEnd = static_cast<std::int64_t>(std::ceil(bottom));
                for (auto k = static_cast<std::int64_t>(std::floor(top)); k < kEnd; ++k) {
                    const float ky = std::min(static_cast<float>(k + 1), bottom) - std::max(static_cast<float>(k), top);
                    for (auto j = static_cast<std::int64_t>(std::floor(left)); j < jEnd; ++j) {
                        // The part of source column j inside the target pixel. For 5 columns
                        // reduced to 2, the second target pixel spans 2.5 to 5, so columns 2, 3
                        // and 4 count 0.5, 1 and 1.
                        const float kx = std::min(static_cast<float>(j + 1), right) - std::max(static_cast<float>(j), left);
                        std::size_t sj = static_cast<std::size_t>(j);
                        std::size_t sk = static_cast<std::size_t>(k);
                        if (extent != nullptr) {
                            // With 4 source columns and an extent of 6, column 5 reads column 1.
                            sj %= W;
                            sk %= H;
                        } else if (sj >= W || sk >= H) {
                            // Single-precision rounding can push the right or bottom edge slightly
                            // past the image, and the ceiling then adds one index too many.
                            continue;
                        }
                        float coverage = kx * ky;
                        if (weights != nullptr) {
                            // The weight of the pixel that contributes (the periodic one with an extent).
                            coverage *= weights->data()[((z * H + sk) * W + sj) * weightChannels];
                            weightSum += coverage;
                        }
                        const float* v = slice + (sk * W + sj) * C;
                        for (std::size_t c = 0; c < C; ++c) sum[c] += coverage * v[c];
                    }
                }
                float* target = out.data() + ((z * newHeight + ty) * newWidth + tx) * C;
                // A target pixel whose source pixels all weigh 0 becomes 0 instead of NaN.
                for (std::size_t c = 0; c < C; ++c) target[c] = weightSum > 0.0f ? sum[c] / weightSum : 0.0f;
            }
        }
    }
}

void upsampleBilinear(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight,
                      Texture<float>& out) {
    const std::size_t C = static_cast<std::size_t>(source.getChannels());
    if (&out == &source) {
        // Sampling reads the source throughout, so an in-place call builds its result apart and
        // swaps it in at the end.
        Texture<float> result;
        upsampleBilinear(source, newWidth, newHeight, result);
        out.swap(result);
        return;
    }
    resizeIfNeeded(out, ov::ImageDimensions(newWidth, newHeight, 1, C));
    if (out.isEmpty() || source.isEmpty()) return;
    const float sx = static_cast<float>(source.getWidth()) / static_cast<float>(newWidth);
    const float sy = static_cast<float>(source.getHeight()) / static_cast<float>(newHeight);
    for (std::size_t i = 0; i < newHeight; ++i) {
        // Maps target pixel centres onto source pixel centres. Growing 2 pixels to 4 samples at
        // -0.25, 0.25, 0.75 and 1.25, and the outer two are clamped to the edge.
        const float y = (static_cast<float>(i) + 0.5f) * sy - 0.5f;
        for (std::size_t j = 0; j < newWidth; ++j) {
            const float x = (static_cast<float>(j) + 0.5f) * sx - 0.5f;
            sampleBilinear(source, x, y, out.data() + (i * newWidth + j) * C, false, false);
        }
    }
}

void resampleTo(const Texture<float>& source, std::size_t newWidth, std::size_t newHeight, Texture<float>& out) {
    // An in-place call with unchanged size passes on to the equal-size case below, which then
    // leaves the texture alone.
    if (&out == &source && (newWidth != source.getWidth() || newHeight != source.getHeight())) {
        // Every step below reads the source while it writes the output.
        Texture<float> result;
        resampleTo(source, newWidth, newHeight, result);
        out.swap(result);
        return;
    }
    const std::size_t W = static_cast<std::size_t>(source.getWidth());
    const std::size_t H = static_cast<std::size_t>(source.getHeight());
    auto shrinkThenGrow = [&](std::size_t firstWidth, std::size_t firstHeight) {
        // Here out only holds the intermediate image. Shrinking first averages the source pixels
        // themselves and leaves fewer pixels to interpolate.
        downsampleBox(source, firstWidth, firstHeight, out);
        Texture<float> grown;
        upsampleBilinear(out, newWidth, newHeight, grown);
        out.swap(grown);
    };
    if (newWidth == W && newHeight == H) {
        if (&out != &source) out = source;
    } else if (W < newWidth) {
        // Any path that interpolates yields slice 0 alone, whereas pure shrinking and the
        // equal-size copy keep every slice.
        if (newHeight >= H)
            upsampleBilinear(source, newWidth, newHeight, out);
        else
            shrinkThenGrow(W, newHeight);
    } else if (H >= newHeight) {
        downsampleBox(source, newWidth, newHeight, out);
    } else if (newWidth == W) {
        upsampleBilinear(source, newWidth, newHeight, out);
    } else {
        // Width shrinks while height grows: 8 x 4 to 4 x 8 goes through 4 x 4.
        shrinkThenGrow(newWidth, H);
    }
}

}  // namespace KORVELT::utils
