/*
 * Tests the parts of SvbrdfInputData that a concrete input inherits: listing sample indices,
 * counting valid pixels, reading one sample and disabling samples. A small input derives its
 * answers from the index it is asked about, so a value that comes back shows which index and which
 * coating flag reached the override. The collecting tests compare lists of indices or the sets of
 * pixels found in them. The disabling test reads a log of the mask writes instead, which keeps
 * growing through the test, so its later counts build on the earlier ones.
 */
#include "processing/svbrdffitting/svbrdf_input_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "processing/fitting/trichromatic_brdf_input_samples.h"
#include "processing/utils/texture.h"

namespace svbrdf_input_data_test {

using namespace KORVELT::fitting::svbrdffitting;
using Pixel = SvbrdfInputData<float>::Pixel;

// A W x 1 input with two secondary-light and three directional samples per pixel, two lights;
// directional sample 2 has no spectral value, and a mask may hide pixels.
class TwoLightKindsInput final : public SvbrdfInputData<float> {
public:
    explicit TwoLightKindsInput(std::uint64_t width) : width(width) {}

    std::uint64_t width;
    // Not owned: a test points this at its own texture, which has to outlive the calls made on the
    // input. Null stands for no mask.
    const KORVELT::utils::Texture<float>* mask = nullptr;
    // Log of the setSampleMask calls in order, with repeats kept.
    std::vector<std::pair<SampleIndex, float>> masked;

    std::uint64_t getWidth() const override { return width; }
    std::uint64_t getHeight() const override { return 1; }
    float getWidthMM() const override { return 1.0f; }
    float getHeightMM() const override { return 1.0f; }
    // The 5 for any other type is the sum of both kinds, which is what AllLights has to report.
    std::uint64_t getNumSamples(LightType type) const override {
        return type == LightType::SecondaryLight ? 2 : type == LightType::DirectionalLight ? 3 : 5;
    }
    std::int32_t getNumLights() const override { return 2; }
    std::uint64_t getNumValidSamples(ColorType, LightType, bool) const override { return 0; }
    std::optional<std::vector<float>> getWavelengths() const override { return std::nullopt; }
    void getColorSpecs(ColorSpaceSet&) const override {}
    // Bit 0 of the flags is required, so the non-empty lists expected below also depend on the
    // collecting methods passing it. Neither y nor the light number is checked here.
    bool isValid(const SampleIndex& index, std::uint64_t flags) const override {
        if ((flags & 1) == 0) return false;
        if (index.lightType == LightType::DirectionalLight && index.sample == 2 &&
            index.colorType == ColorType::Spectral)
            return false;
        // The sample limit depends on the light type: sample 2 is valid for a directional light
        // but not for a secondary one, which has samples 0 and 1 only.
        return index.x < width && index.sample < getNumSamples(index.lightType);
    }
    bool isDirectional(const SampleIndex& index) const override {
        return index.lightType == LightType::DirectionalLight;
    }
    std::uint64_t getNumChannels(const SampleIndex&) const override { return 1; }
    // Carries the sample number in x and the coating flag in y, so that a caller's choice of both
    // can be read from the result.
    Vector3 getViewDirection(const SampleIndex& index, bool coating) const override {
        return {static_cast<float>(index.sample), coating ? 1.0f : 0.0f, 1.0f};
    }
    // The sign of z tells the coating flag and the intensity tells the light number. Clearing
    // first keeps one light in the list when a caller reuses it.
    void getLights(const SampleIndex& index, LightList<float>& lights, bool coating) const override {
        lights.clear();
        lights.directions.push_back({0.0f, 0.0f, coating ? -1.0f : 1.0f});
        lights.intensities.push_back(static_cast<float>(index.light));
    }
    // One value, in step with getNumChannels, holding the pixel's x.
    void getRadiance(const SampleIndex& index, std::vector<float>& values) const override {
        values.assign(1, static_cast<float>(index.x));
    }
    ColorSpecPtr getColorSpec(const SampleIndex&) const override { return {}; }
    float getWeight(const SampleIndex& index) const override { return 0.5f + static_cast<float>(index.sample); }
    void getSpectralResponse(ColorType, ResponseMatrix&) const override {}
    void getSampleSpectralResponse(const SampleIndex&, ResponseMatrix&) const override {}
    const KORVELT::utils::Texture<float>* getMask() const override { return mask; }
    bool getGlobalFlag() const override { return false; }
    bool isPositionFlagged(const Position&) const override { return false; }
    // Only records the call. isValid does not look at the log, so a disabled sample stays valid
    // and can be disabled and counted again.
    void setSampleMask(const SampleIndex& index, float value) override { masked.emplace_back(index, value); }
};

// Pixels (0, 0) to (count - 1, 0). A count above the input's width would list pixels that isValid
// rejects.
std::vector<Pixel> row(std::uint64_t count) {
    std::vector<Pixel> pixels;
    for (std::uint64_t x = 0; x < count; ++x) pixels.emplace_back(x, 0);
    return pixels;
}

// The set folds a pixel's indices into one entry: with luminance alone, 2 lights x 2 samples give
// four secondary indices but one x.
std::set<std::uint64_t> pixelsWithSecondaryLight(const std::vector<SampleIndex>& indices) {
    std::set<std::uint64_t> xs;
    for (const SampleIndex& index : indices)
        if (index.lightType == LightType::SecondaryLight) xs.insert(index.x);
    return xs;
}

TEST(SvbrdfInputDataCollect, OrderIsPixelLightTypeColourTypeLightSample) {
    const TwoLightKindsInput input(2);
    std::vector<SampleIndex> out(3);  // emptied first
    input.collectPixelSampleIndices(1, 0, out, false, ColorType::Unspecific, LightType::AllLights);
    // Secondary: 3 colour types x 2 lights x 2 samples; directional: 3 x 2 x 3, less the two
    // spectral indices of sample 2.
    ASSERT_EQ(out.size(), 12u + 16u);
    std::vector<SampleIndex> expected;
    // The nesting from the outside in is the order under test, and the innermost condition repeats
    // the gap that isValid leaves at directional sample 2.
    for (const LightType k : {LightType::SecondaryLight, LightType::DirectionalLight})
        for (const ColorType c : {ColorType::Spectral, ColorType::Trichromatic, ColorType::Luminance})
            for (std::uint64_t light = 0; light < 2; ++light)
                for (std::uint64_t sample = 0; sample < input.getNumSamples(k); ++sample)
                    if (!(k == LightType::DirectionalLight && sample == 2 && c == ColorType::Spectral))
                        expected.push_back({1, 0, sample, light, c, k});
    // The size assertion above keeps i within `expected`, which holds the same 28 entries.
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].x, expected[i].x);
        EXPECT_EQ(out[i].sample, expected[i].sample);
        EXPECT_EQ(out[i].light, expected[i].light);
        EXPECT_EQ(out[i].colorType, expected[i].colorType);
        EXPECT_EQ(out[i].lightType, expected[i].lightType);
    }

    // 2 lights x 3 samples; the gap at sample 2 concerns spectral indices only. The vector still
    // holds the 28 earlier entries, so this also shows that they are replaced.
    input.collectPixelSampleIndices(0, 0, out, false, ColorType::Luminance, LightType::DirectionalLight);
    EXPECT_EQ(out.size(), 6u);
}

// The limit needs both a positive subsampling and more than ten pixels: 11 pixels drop to 10 with
// subsampling 1, stay at 11 with 0, and 10 pixels are left whole.
TEST(SvbrdfInputDataCollect, SecondaryLightsComeFromTenOfMorePixels) {
    const TwoLightKindsInput input(12);
    const struct {
        const char* name;
        std::uint64_t pixels;
        LightType lightType;
        std::int32_t subsampling;
        std::size_t secondaryPixels;
    } cases[] = {
        {"11 pixels, all lights", 11, LightType::AllLights, 1, 10},
        {"11 pixels, secondary only", 11, LightType::SecondaryLight, 1, 10},
        {"11 pixels, no subsampling", 11, LightType::AllLights, 0, 11},
        {"10 pixels", 10, LightType::AllLights, 1, 10},
        {"directional only", 11, LightType::DirectionalLight, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SampleIndex> out;
        input.collectSampleIndices(row(c.pixels), out, false, ColorType::Luminance, c.lightType, c.subsampling);
        const std::set<std::uint64_t> secondary = pixelsWithSecondaryLight(out);
        EXPECT_EQ(secondary.size(), c.secondaryPixels);
        // Every listed pixel still gives its directional samples.
        std::set<std::uint64_t> directional;
        for (const SampleIndex& index : out)
            if (index.lightType == LightType::DirectionalLight) directional.insert(index.x);
        // The limit must not touch the directional samples: all 11 pixels keep theirs although one
        // loses its secondary ones. A request for secondary lights alone yields none.
        EXPECT_EQ(directional.size(), c.lightType == LightType::SecondaryLight ? 0u : c.pixels);
    }

    // The choice is seeded by the sample count (23 x 5): the same ten on every run (checked
    // against a separate MT19937 and Fisher-Yates written in Python).
    std::vector<SampleIndex> first, second;
    input.collectSampleIndices(row(11), first, false, ColorType::Luminance, LightType::AllLights, 1);
    input.collectSampleIndices(row(11), second, false, ColorType::Luminance, LightType::AllLights, 1);
    const std::set<std::uint64_t> chosen = pixelsWithSecondaryLight(first);
    EXPECT_EQ(chosen, pixelsWithSecondaryLight(second));
    // Pixel 5 is the one left out. Two equal runs would not reveal a changed seed, generator or
    // shuffle; the literal set does.
    EXPECT_EQ(chosen, (std::set<std::uint64_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
}

// Pixel 3 is hidden, so 10 of the 11 listed pixels remain and the limit is not exceeded. Were
// hidden pixels counted, the choice of ten would set in and could take the secondary lights from
// an admitted pixel.
TEST(SvbrdfInputDataCollect, MaskedPixelsGiveNoIndexAndDoNotCountForTheLimit) {
    TwoLightKindsInput input(12);
    KORVELT::utils::Texture<float> mask(12, 1, 1, 1);
    mask.fill(1.0f);
    mask.at(3, 0, 0, 0) = 0.0f;
    input.mask = &mask;
    std::vector<SampleIndex> out;
    // Eleven listed, ten admitted: every admitted pixel keeps its secondary lights.
    input.collectSampleIndices(row(11), out, false, ColorType::Luminance, LightType::AllLights, 1);
    EXPECT_EQ(pixelsWithSecondaryLight(out), (std::set<std::uint64_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
    // Asking for the hidden pixel directly gives nothing either, and the entries of the previous
    // call are gone.
    input.collectPixelSampleIndices(3, 0, out, false, ColorType::Unspecific, LightType::AllLights);
    EXPECT_TRUE(out.empty());
}

TEST(SvbrdfInputDataValidPixels, CountsPositiveMaskValuesOrEveryPixel) {
    TwoLightKindsInput input(100);
    EXPECT_EQ(input.getNumValidPixels(), 100u);
    const KORVELT::utils::Texture<float> empty;
    input.mask = &empty;  // no pixel data: every pixel counts
    EXPECT_EQ(input.getNumValidPixels(), 100u);
    // The mask is not filled: the expected count relies on a new texture holding no positive value
    // in the other 97 pixels.
    KORVELT::utils::Texture<float> mask(100, 1, 1, 1);
    mask.at(3, 0, 0, 0) = 1.0f;
    // Any positive value counts as one whole pixel, so 1 and 0.25 give 2, while -1 is left out
    // like 0.
    mask.at(4, 0, 0, 0) = 0.25f;
    mask.at(5, 0, 0, 0) = -1.0f;
    input.mask = &mask;
    EXPECT_EQ(input.getNumValidPixels(), 2u);
}

TEST(SvbrdfInputDataDisable, CountsAndForwardsToTheSampleMask) {
    TwoLightKindsInput input(2);
    LightList<float> lights;
    std::vector<float> values;
    SvbrdfInputData<float>::Vector3 view{};
    float weight = 0.0f;
    // Pixel x 1, sample 2, light 1: the view's x is 2, the intensity 1, the radiance 1 and the
    // weight 0.5 + 2 = 2.5. These are exact in float, so plain equality is enough.
    input.getSample({1, 0, 2, 1, ColorType::Luminance, LightType::DirectionalLight}, view, lights, values, weight);
    EXPECT_EQ(view, (SvbrdfInputData<float>::Vector3{2.0f, 0.0f, 1.0f}));  // without coating
    EXPECT_EQ(lights.directions.front()[2], 1.0f);
    EXPECT_EQ(lights.intensities.front(), 1.0f);
    EXPECT_EQ(values, std::vector<float>{1.0f});
    EXPECT_EQ(weight, 2.5f);

    const auto secondSample = [](const SvbrdfInputData<float>&, const SampleIndex& index) { return index.sample == 1; };
    // Per pixel 2 lights x 3 colour types x (secondary sample 1, directional sample 1).
    EXPECT_EQ(input.disableSamplesIf(secondSample), 2u * 2u * 3u * 2u);
    EXPECT_EQ(input.masked.size(), 24u);
    for (const auto& entry : input.masked) {
        EXPECT_EQ(entry.first.sample, 1u);
        EXPECT_EQ(entry.second, 0.0f);
    }
    // Relies on a default index having a sample other than 1, so that the predicate picks entry 2
    // alone.
    std::vector<SampleIndex> listed(4);
    listed[2].sample = 1;
    EXPECT_EQ(input.disableSamplesIf(listed, secondSample), 1u);
    // Without a predicate all four entries are written, including the one just disabled: the
    // result counts writes, not newly disabled samples.
    EXPECT_EQ(input.disableSamples(listed), 4u);
    EXPECT_EQ(input.masked.size(), 24u + 1u + 4u);
    // An empty std::function throws when it is called, and the error has to reach the caller.
    EXPECT_THROW(input.disableSamplesIf(SvbrdfInputData<float>::SamplePredicate()), std::bad_function_call);

    std::vector<float> scratch;
    // Written out instead of using EXPECT_THROW because the message is compared too. The input
    // does not override setCoating, so the inherited one answers; returning normally is the
    // failure.
    try {
        input.setCoating(0, 0, {0.0f, 0.0f, 1.0f}, 1.5f, scratch);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "coating not supported");
    }
}

}  // namespace svbrdf_input_data_test
