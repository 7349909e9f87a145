/*
 * Turns the measured samples of each pixel into a short feature vector of percentiles per colour
 * channel. The class entry point forwards to a free function that checks the colour type and the
 * strategy, sizes its buffers from the input's sample count, and walks the image pixel by pixel.
 * For each unmasked pixel it gathers the accepted radiances and weights, optionally rescales them
 * with the normal map, and hands them to a projection object that sorts each channel and
 * interpolates the levels. The value, weight and sort buffers are reused from pixel to pixel, so
 * the pixel loop has to stay sequential as written.
 */
#include "processing/svbrdffitting/appearance_space.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "libs/base/progress.h"
#include "processing/utils/console_output.h"
#include "processing/utils/exr_texture.h"

namespace KORVELT::fitting::svbrdffitting {

namespace {

// Placeholder of an absent sample: sorts below every value that takes part.
constexpr float absentSampleValue = -1000.0f;

std::string pixelText(std::uint64_t x, std::uint64_t y) {
    return (KORVELT::utils::ClassicFormat("(%d, %d)") % x % y).str();
}

}  // namespace

// The result is assigned only after the projection has returned, so an exception leaves the former
// image in place.
void AppearanceSpace<float>::compute(const SvbrdfInputData<float>& input,
                                     const KORVELT::utils::Texture<float>* normalMap, ov::ProgressListener* listener) {
    if (listener != nullptr) listener->setActionText(std::wstring(L"Project input samples to appearance space"));
    image = computeAppearanceSpaceProjection(input, packAppearanceTypes(colorType, lightType), settings, normalMap,
                                             listener, debugFolder);
}

// The sort buffer gets its length here and `project` fills it up to numSamples, so numSamples must
// keep its constructed value.
PercentilesAppSpaceProjection<float>::PercentilesAppSpaceProjection(std::uint64_t numSamples_,
                                                                     std::uint64_t numChannels_,
                                                                     std::vector<float> levels_)
    : numSamples(numSamples_), numChannels(numChannels_), levels(std::move(levels_)), sorted_(numSamples_) {}

void PercentilesAppSpaceProjection<float>::project(const float* values, std::uint64_t channelStride,
                                                   std::uint64_t sampleStride, const float* weights,
                                                   std::uint64_t weightStride, float* out,
                                                   std::uint64_t outChannelStride, std::uint64_t outLevelStride) {
    // Example with n = 5: an absent sample and the values 0, 2, 4, 6 sort to -1000, 0, 2, 4, 6.
    // Then j0 = 2 and m = 3, and level 0.25 gives h = 2 * 0.25 + 2 = 2.5, halfway between 2 and 4,
    // so the result is 3.
    const std::uint64_t n = numSamples;
    for (std::uint64_t c = 0; c < numChannels; ++c) {
        // Absent samples are replaced rather than left out, because the buffer has a fixed length.
        // The placeholder is negative, so the search below skips it together with the zero and
        // negative values.
        for (std::uint64_t i = 0; i < n; ++i)
            sorted_[i] = weights[i * weightStride] > 0.0f ? values[c * channelStride + i * sampleStride]
                                                          : absentSampleValue;
        std::sort(sorted_.begin(), sorted_.end());
        // upper_bound finds the first value strictly above 0, so j0 counts the entries that take
        // no part and the m entries behind it are the ones ranked.
        const std::uint64_t j0 = static_cast<std::uint64_t>(
            std::upper_bound(sorted_.begin(), sorted_.end(), 0.0f) - sorted_.begin());
        const std::uint64_t m = n - j0;
        for (std::uint64_t k = 0; k < levels.size(); ++k) {
            // Stays 0 when a channel has no positive value. Without the test on m, the unsigned m
            // - 1 would wrap around.
            float result = 0.0f;
            if (m > 0) {
                const float h = static_cast<float>(m - 1) * levels[k] + static_cast<float>(j0);
                const auto l = static_cast<std::uint64_t>(std::floor(h));
                const float f = h - static_cast<float>(l);
                // Level 1 puts h on the last entry, n - 1, where l + 1 would read past the end.
                // Using l twice returns that entry itself.
                const std::uint64_t next = l + 1 == n ? l : l + 1;
                result = (1.0f - f) * sorted_[l] + f * sorted_[next];
            }
            out[c * outChannelStride + k * outLevelStride] = result;
        }
    }
}

std::uint64_t PercentilesAppSpaceProjection<float>::getPercentileIndexRange(std::uint64_t& first,
                                                                            std::uint64_t& count) const {
    // Every feature comes from a percentile, so the range starts at 0 and covers all levels.
    first = 0;
    count = levels.size();
    return levels.size();
}

std::vector<float> percentileLevels(const AppearanceSpaceSettings& settings) {
    const std::uint64_t count = settings.numPercentiles;
    std::vector<float> levels(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // One level would be 0 / 0: it is the lowest percentile.
        const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        // With the default settings, 7 levels from 0.1 to 0.6, i = 3 gives t = 0.5 and the level
        // 0.35.
        levels[i] = (1.0f - t) * settings.lowestPercentile + t * settings.highestPercentile;
    }
    return levels;
}

std::wstring debugFilePath(const std::wstring& folder, const std::wstring& name) {
    // An empty folder returns the bare name. Adding the separator there would turn a relative path
    // into one at the root.
    if (folder.empty() || folder.back() == L'/') return folder + name;
    return folder + L"/" + name;
}

KORVELT::utils::Texture<float> computeAppearanceSpaceProjection(const SvbrdfInputData<float>& input,
                                                                std::uint64_t types,
                                                                const AppearanceSpaceSettings& settings,
                                                                const KORVELT::utils::Texture<float>* normalMap,
                                                                ov::ProgressListener* listener,
                                                                const std::wstring& debugFolder) {
    // Undoes packAppearanceTypes: the mask keeps the low 32 bits and the shift brings down the
    // high 32.
    const auto colorType = static_cast<ColorType>(types & 0xFFFFFFFFu);
    const auto lightType = static_cast<LightType>(types >> 32);
    const bool skipExcluded = settings.skipExcludedSamples;
    // Sizes all per-pixel buffers. It must use the same colour type, light type and exclusion rule
    // as the sample loop below, or the count and the accepted samples drift apart.
    const std::uint64_t n = input.getNumValidSamples(colorType, lightType, skipExcluded);

    std::uint64_t channels = 0;
    switch (colorType) {
    case ColorType::Unspecific:
        throw std::runtime_error("Arbitrary color type not supported yet in appearance space projection!");
    case ColorType::Spectral:
        channels = input.getWavelengths().value().size();
        break;
    case ColorType::Trichromatic:
        channels = 3;
        break;
    case ColorType::Luminance:
        channels = 1;
        break;
    default:
        throw std::runtime_error("Unknown color type in appearance space projection!");
    }
    if (settings.strategy != 0) throw std::runtime_error("Unsupported appearance space projection strategy!");

    PercentilesAppSpaceProjection<float> projection(n, channels, percentileLevels(settings));
    // Progress goes to 0.025 and 0.05 during the setup, from 0.05 to 0.99 over the pixels, and to
    // 1 at the end. The null test lives here so that the calls need none.
    const auto report = [listener](double fraction) {
        if (listener != nullptr) listener->setProgress(fraction);
    };
    report(0.025);

    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    const std::uint64_t featureCount = projection.getDimension();
    KORVELT::utils::Texture<float> image(width, height, 1, featureCount);
    // Pixels that are masked out or have no accepted sample are never written later, so this fill
    // is what makes their features 0.
    image.fill(0.0f);
    // Allocated once: entries beyond the current pixel's samples keep earlier pixels' values
    // behind weights of 0.
    std::vector<float> values(channels * n, 0.0f);
    std::vector<float> weights(n, 0.0f);
    report(0.05);

    if (normalMap != nullptr && (normalMap->getWidth() != width || normalMap->getHeight() != height))
        throw std::runtime_error("Mismatching normal map size!");

    const KORVELT::utils::Texture<float>* mask = input.getMask();
    // An empty mask counts as no mask, so all pixels take part and its texels are not read.
    if (mask != nullptr && mask->isEmpty()) mask = nullptr;
    const std::int32_t lights = input.getNumLights();
    const std::uint64_t samplesPerLight = input.getNumSamples(lightType);
    const std::uint64_t pixelCount = width * height;
    std::vector<float> colour;
    LightList<float> lightList;

    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            const std::uint64_t k = y * width + x;
            // Written as a negated comparison, so a NaN in the mask also skips the pixel.
            if (mask != nullptr && !(mask->at(x, y, 0, 0) > 0.0f)) continue;
            std::array<float, 3> normal{0.0f, 0.0f, 1.0f};
            if (normalMap != nullptr)
                for (int c = 0; c < 3; ++c) normal[c] = normalMap->at(x, y, 0, static_cast<std::uint64_t>(c));

            std::uint64_t accepted = 0;
            // Equals accepted * channels: the values lie sample after sample, which is the layout
            // the strides passed to `project` describe.
            std::uint64_t position = 0;
            for (std::int32_t a = 0; a < lights; ++a) {
                for (std::uint64_t b = 0; b < samplesPerLight; ++b) {
                    SampleIndex index;
                    index.x = x;
                    index.y = y;
                    index.sample = b;
                    index.light = static_cast<std::uint64_t>(a);
                    index.colorType = colorType;
                    index.lightType = lightType;
                    if (!input.isValid(index, 1) || (skipExcluded && input.isExcluded(index))) continue;
                    // The buffers hold the sample count the input announced; more would overrun them.
                    if (accepted == n)
                        throw std::runtime_error("Appearance space projection: pixel " + pixelText(x, y) +
                                                 " has more valid samples than the input announced");
                    // A sample of weight 0 still uses up a place in the buffers. `project` then
                    // treats it as absent.
                    weights[accepted++] = input.getWeight(index);
                    input.getRadiance(index, colour);
                    if (colour.size() < channels)
                        throw std::runtime_error("Appearance space projection: a radiance of pixel " +
                                                 pixelText(x, y) + " has fewer values than the colour type's channels");
                    if (normalMap != nullptr) {
                        input.getLights(index, lightList, false);
                        if (!lightList.directions.empty()) {
                            // Takes the middle entry to stand for the whole light: index 0 of one
                            // direction, index 2 of five.
                            const auto& l = lightList.directions[lightList.directions.size() / 2];
                            // Re-expressed as if the surface normal were (0, 0, 1).
                            const float s = l[2] / (l[0] * normal[0] + l[1] * normal[1] + l[2] * normal[2]);
                            // With l = (0, 0, 1) and normal (0.6, 0, 0.8), s = 1 / 0.8 = 1.25, so
                            // a radiance of 0.4 becomes 0.5.
                            for (std::uint64_t c = 0; c < channels; ++c) colour[c] *= s;
                        }
                    }
                    std::copy_n(colour.begin(), channels, values.begin() + static_cast<std::ptrdiff_t>(position));
                    position += channels;
                }
            }
            if (accepted > 0) {
                // `project` reads all n weights, so without this a pixel with fewer samples than
                // an earlier one would take in that pixel's leftovers.
                std::fill(weights.begin() + static_cast<std::ptrdiff_t>(accepted), weights.end(), 0.0f);
                // The output strides place channel c of level k at c + k * channels: with 3
                // channels, channel 1 of level 2 is feature 7. Writing through one pointer relies
                // on a pixel's features being adjacent in memory.
                projection.project(values.data(), 1, channels, weights.data(), 1, &image.at(x, y, 0, 0), 1, channels);
            }
            // A one-pixel image would divide 0 by 0.
            if (listener != nullptr && k % 1000 == 0)
                listener->setProgress(static_cast<double>(k) / static_cast<double>(std::max<std::uint64_t>(
                                                                   1, pixelCount - 1)) * 0.94 + 0.05);
        }
    }

    if (!debugFolder.empty()) {
        const KORVELT::utils::ExrHeaderAttributes header;
        KORVELT::utils::writeTextureOpenEXR(debugFilePath(debugFolder, L"appearance-space.exr"), image, header, true);
        if (normalMap != nullptr)
            KORVELT::utils::writeTextureOpenEXR(debugFilePath(debugFolder, L"appearance-space-normals.exr"),
                                                *normalMap, header, true);
    }
    report(1.0);
    return image;
}

}  // namespace KORVELT::fitting::svbrdffitting
