// The appearance space of the clustered fit: every pixel described by a few percentiles of its
// sample values per channel, so that pixels that look alike over all their measured geometries
// lie close together whatever the geometries' order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "processing/svbrdffitting/svbrdf_input_data.h"
#include "processing/utils/texture.h"

namespace ov {
class ProgressListener;
}

namespace KORVELT::fitting::svbrdffitting {

struct AppearanceSpaceSettings {
    std::int32_t strategy = 0;  // 0 = percentiles, the only one supported
    float lowestPercentile = 0.1f;
    float highestPercentile = 0.6f;
    std::uint64_t numPercentiles = 7;
    bool skipExcludedSamples = false;
};

// The 64-bit word that carries a colour type (low half) and a light type (high half).
inline std::uint64_t packAppearanceTypes(ColorType colorType, LightType lightType) {
    return static_cast<std::uint64_t>(colorType) | (static_cast<std::uint64_t>(lightType) << 32);
}

template <typename T>
class AppearanceSpace;

template <>
class AppearanceSpace<float> {
public:
    virtual ~AppearanceSpace() = default;

    // Listener and normal map may be null.
    virtual void compute(const SvbrdfInputData<float>& input, const KORVELT::utils::Texture<float>* normalMap,
                         ov::ProgressListener* listener);

    AppearanceSpaceSettings settings;
    // One 64-bit word, colour type in the low half.
    ColorType colorType = ColorType::Trichromatic;
    LightType lightType = LightType::DirectionalLight;
    std::wstring debugFolder;
    // W x H x 1 x (C * P), the C channels of a level one after another, level after level.
    KORVELT::utils::Texture<float> image;
};

template <typename T>
class AppSpaceProjection;

template <>
class AppSpaceProjection<float> {
public:
    virtual ~AppSpaceProjection() = default;

    virtual std::uint64_t getDimension() const = 0;
    // One pixel's feature vector; strides are in elements.
    virtual void project(const float* values, std::uint64_t channelStride, std::uint64_t sampleStride,
                         const float* weights, std::uint64_t weightStride, float* out, std::uint64_t outChannelStride,
                         std::uint64_t outLevelStride) = 0;
    virtual std::uint64_t getPercentileIndexRange(std::uint64_t& first, std::uint64_t& count) const = 0;
};

template <typename T>
class PercentilesAppSpaceProjection;

// Not for concurrent use: `project` sorts in a scratch buffer of the object.
template <>
class PercentilesAppSpaceProjection<float> final : public AppSpaceProjection<float> {
public:
    PercentilesAppSpaceProjection(std::uint64_t numSamples, std::uint64_t numChannels, std::vector<float> levels);

    std::uint64_t getDimension() const override { return levels.size() * numChannels; }
    // A sample of weight 0 is absent; values that are zero or negative take no part either.
    void project(const float* values, std::uint64_t channelStride, std::uint64_t sampleStride, const float* weights,
                 std::uint64_t weightStride, float* out, std::uint64_t outChannelStride,
                 std::uint64_t outLevelStride) override;
    std::uint64_t getPercentileIndexRange(std::uint64_t& first, std::uint64_t& count) const override;

    std::uint64_t numSamples;
    std::uint64_t numChannels;
    std::vector<float> levels;

private:
    std::vector<float> sorted_;
};

// The percentile levels from lowest to highest in equal steps; a single level is the lowest.
std::vector<float> percentileLevels(const AppearanceSpaceSettings& settings);

// The feature image of the input. `types` = packAppearanceTypes(colour, light). Normal map,
// listener may be null; an empty folder writes no files.
KORVELT::utils::Texture<float> computeAppearanceSpaceProjection(const SvbrdfInputData<float>& input,
                                                                std::uint64_t types,
                                                                const AppearanceSpaceSettings& settings,
                                                                const KORVELT::utils::Texture<float>* normalMap,
                                                                ov::ProgressListener* listener,
                                                                const std::wstring& debugFolder);

// folder + "/" + name; the separator only when the folder does not end with one.
std::wstring debugFilePath(const std::wstring& folder, const std::wstring& name);

}  // namespace KORVELT::fitting::svbrdffitting
