#include "processing/carpaint/flake_patches.h"

#include <algorithm>
#include <stdexcept>

#include "processing/carpaint/flake_image_operations.h"

namespace KORVELT::fitting::carpaint::v2 {

std::array<std::int64_t, 4> closedPixelRect(std::uint64_t width, std::uint64_t height) {
    if (width < 1 || height < 1)
        throw std::invalid_argument("set cardinality of closed interval must not be less than 1");
    return {0, 0, static_cast<std::int64_t>(width) - 1, static_cast<std::int64_t>(height) - 1};
}

std::deque<KORVELT::utils::Texture<float>> cutFlakePatches(
    const CarPaintPatchProcessingBase::PatchDataGroup& group, const FlakePatchSettings& settings,
    float contrastScale) {
    const std::int64_t w = settings.window;
    const std::int64_t s = settings.step;
    // A step of 0 (a patch size below 2) would never advance.
    if (w < 1 || s < 1) throw std::runtime_error("Flake patch window and step must be at least 1");

    std::deque<KORVELT::utils::Texture<float>> patches;
    for (const auto& data : group) {
        const ov::Image<float> image = data->residual.toFloatImage(ov::ValueCastType::Plain);
        const auto W = static_cast<std::int64_t>(image.getWidth());
        const auto H = static_cast<std::int64_t>(image.getHeight());
        const std::uint64_t C = image.getChannels();
        const auto uw = static_cast<std::uint64_t>(w);
        for (std::int64_t y = 0; y < H - w; y += s) {
            for (std::int64_t x = 0; x < W - w; x += s) {
                KORVELT::utils::Texture<float> patch(uw, uw, 1, C);
                for (std::uint64_t py = 0; py < uw; ++py) {
                    const float* src = image.data() + ((static_cast<std::uint64_t>(y) + py) * image.getWidth() +
                                                       static_cast<std::uint64_t>(x)) * C;
                    std::copy(src, src + uw * C, patch.data() + py * uw * C);
                }
                if (texsynth::hasBrightClusters(patch, settings.brightFraction, settings.brightWindow,
                                                settings.brightNeighbourLimit))
                    continue;
                if (texsynth::hasBlockVariation(patch, 1, data->meanValue, settings.uniformityFactor)) continue;
                for (std::uint64_t i = 0; i < patch.getValueCount(); ++i) patch.data()[i] *= contrastScale;
                patches.push_back(std::move(patch));
            }
        }
    }
    return patches;
}

}  // namespace KORVELT::fitting::carpaint::v2
