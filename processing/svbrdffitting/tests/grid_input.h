// An SVBRDF input of W x H pixels for the clustering tests: each pixel lists its samples (values,
// weight, light direction) by hand; one light, an optional mask, optional wavelengths.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <optional>
#include <stdexcept>
#include <vector>

#include "processing/svbrdffitting/svbrdf_input_data.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/texture.h"

namespace KORVELT::fitting::svbrdffitting::test {

// Takes the narrow bytes of the path as UTF-8, so a folder name with non-ASCII letters turns into
// its characters and not into one wide character per byte.
inline std::wstring wideOf(const std::filesystem::path& path) {
    return KORVELT::utils::decodeString(path.string(), KORVELT::utils::TextEncoding::Utf8);
}

// An aggregate, so a test can write just the values in braces; the defaults then give weight 1 and
// a light along +z, the direction getViewDirection also returns.
struct GridSample {
    std::vector<float> values;
    float weight = 1.0f;
    std::array<float, 3> light{0.0f, 0.0f, 1.0f};
    bool excluded = false;
    // What the sample gives for the luminance colour type; unset: the values above.
    std::optional<float> luminance = std::nullopt;
};

class GridInput : public SvbrdfInputData<float> {
public:
    // Every pixel starts with an empty sample list. slots_ sets both the sample indices per light
    // and the announced number of valid samples; neither follows the lists, so a test that adds
    // samples keeps them in step itself.
    GridInput(std::uint64_t width_, std::uint64_t height_, std::uint64_t slots_)
        : width(width_), height(height_), slots(slots_), validSamples(slots_), pixels(width_ * height_) {}

    // Row by row: in a grid 4 wide, pixel (1, 2) is entry 9. The index is not range-checked, so x
    // must stay below width and y below height.
    std::vector<GridSample>& at(std::uint64_t x, std::uint64_t y) { return pixels[y * width + x]; }
    const std::vector<GridSample>& at(std::uint64_t x, std::uint64_t y) const { return pixels[y * width + x]; }

    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t slots;         // sample indices per light
    std::uint64_t validSamples;  // what getNumValidSamples announces
    std::vector<std::vector<GridSample>> pixels;
    std::optional<std::vector<float>> wavelengths;
    KORVELT::utils::Texture<float> mask;  // empty: every pixel valid

    std::uint64_t getWidth() const override { return width; }
    std::uint64_t getHeight() const override { return height; }
    float getWidthMM() const override { return 1.0f; }
    float getHeightMM() const override { return 1.0f; }
    std::uint64_t getNumSamples(LightType) const override { return slots; }
    std::int32_t getNumLights() const override { return 1; }
    std::uint64_t getNumValidSamples(ColorType, LightType, bool) const override { return validSamples; }
    std::optional<std::vector<float>> getWavelengths() const override { return wavelengths; }
    void getColorSpecs(ColorSpaceSet&) const override {}
    // The order matters: x and y are tested first because at() indexes without a check. The sample
    // is held against this pixel's own list, so an index below slots is still invalid where the
    // pixel lists fewer samples.
    bool isValid(const SampleIndex& index, std::uint64_t) const override {
        return index.x < width && index.y < height && index.sample < at(index.x, index.y).size();
    }
    bool isDirectional(const SampleIndex&) const override { return true; }
    std::uint64_t getNumChannels(const SampleIndex& index) const override { return sample(index).values.size(); }
    Vector3 getViewDirection(const SampleIndex&, bool) const override { return {0.0f, 0.0f, 1.0f}; }
    // The list is emptied first, so a caller may reuse it from sample to sample; one direction and
    // one intensity are then added as a pair.
    void getLights(const SampleIndex& index, LightList<float>& lights, bool) const override {
        lights.clear();
        lights.directions.push_back(sample(index).light);
        lights.intensities.push_back(1.0f);
    }
    // With values {1, 2, 3} and luminance 0.5, the luminance colour type yields {0.5} and the
    // others {1, 2, 3}. Without a luminance every colour type yields the values.
    void getRadiance(const SampleIndex& index, std::vector<float>& values) const override {
        const GridSample& s = sample(index);
        if (index.colorType == ColorType::Luminance && s.luminance)
            values.assign(1, *s.luminance);
        else
            values = s.values;
    }
    ColorSpecPtr getColorSpec(const SampleIndex&) const override { return {}; }
    float getWeight(const SampleIndex& index) const override { return sample(index).weight; }
    bool isExcluded(const SampleIndex& index) const override { return sample(index).excluded; }
    // The pointer refers to the member, so it is valid only as long as this input lives and sees
    // later changes to the mask.
    const KORVELT::utils::Texture<float>* getMask() const override { return mask.isEmpty() ? nullptr : &mask; }
    // Throwing ends a test that reaches the spectral path, where returning would leave the matrix
    // unfilled.
    void getSpectralResponse(ColorType, ResponseMatrix&) const override { throw std::runtime_error("none"); }
    void getSampleSpectralResponse(const SampleIndex&, ResponseMatrix&) const override {
        throw std::runtime_error("none");
    }
    bool getGlobalFlag() const override { return false; }
    bool isPositionFlagged(const Position&) const override { return false; }

private:
    // The vector checks the sample number and throws std::out_of_range; x and y must already lie
    // in the grid, as isValid tests.
    const GridSample& sample(const SampleIndex& index) const { return at(index.x, index.y).at(index.sample); }
};

}  // namespace KORVELT::fitting::svbrdffitting::test
