/*
 * Checks the projection that turns each pixel's samples into a feature vector of percentiles,
 * channel by channel. The first tests drive the percentile projection directly with small value
 * lists; the later ones run whole synthetic grids through computeAppearanceSpaceProjection and
 * compare pixels with hand-derived numbers. Mask, excluded samples, normal map, colour type,
 * refused input, progress and debug images each get their own test. The last one also goes through
 * AppearanceSpace, which wraps the same computation and keeps the image.
 */
#include "processing/svbrdffitting/appearance_space.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "libs/base/tests/temp_folder.h"
#include "processing/svbrdffitting/tests/grid_input.h"
#include "processing/svbrdffitting/tests/progress_recorder.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {
namespace {

using test::GridInput;
using test::wideOf;
using test::GridSample;

// Colour type and light type travel packed in one number, the form the projection takes them in.
const std::uint64_t trichromaticTypes = packAppearanceTypes(ColorType::Trichromatic, LightType::DirectionalLight);

// One channel, one level per row: the percentile of the samples' values.
struct PercentileCase {
    const char* name;
    std::vector<float> values;
    // One weight per value; a weight of 0 removes the sample.
    std::vector<float> weights;
    // A fraction from 0, the smallest value, to 1, the largest.
    float level;
    float expected;
};

// With n remaining values in ascending order, the result lies at position level * (n - 1),
// interpolated linearly. Level 0.1 of 1 ... 5 is position 0.4, hence 1.4; level 0.6 is position
// 2.4, hence 3.4. Were the weightless 100 counted in the third case, n would be 6, the position 3
// and the result 4.
TEST(PercentilesAppSpaceProjection, InterpolatesBetweenOrderStatisticsOfThePositiveSamples) {
    const std::vector<PercentileCase> cases = {
        {"level 0.1 of 1 ... 5", {3, 1, 5, 2, 4}, {1, 1, 1, 1, 1}, 0.1f, 1.4f},
        {"level 0.6 of 1 ... 5", {3, 1, 5, 2, 4}, {1, 1, 1, 1, 1}, 0.6f, 3.4f},
        {"weight 0 is absent, not a value", {100, 1, 2, 3, 4, 5}, {0, 1, 1, 1, 1, 1}, 0.6f, 3.4f},
        {"zero and negative values take no part", {0, -2, 1, 2, 3, 4, 5}, {1, 1, 1, 1, 1, 1, 1}, 0.1f, 1.4f},
        {"only zero and negative values", {0, -2, -0.5f}, {1, 1, 1}, 0.5f, 0.0f},
        {"no sample of weight above 0", {4, 5}, {0, 0}, 0.5f, 0.0f},
        {"one positive value", {0, 7}, {1, 1}, 0.6f, 7.0f},
        {"level 1 is the largest value", {1, 2, 3}, {1, 1, 1}, 1.0f, 3.0f},
    };
    for (const PercentileCase& c : cases) {
        SCOPED_TRACE(c.name);
        PercentilesAppSpaceProjection<float> projection(c.values.size(), 1, {c.level});
        // Starts at a value no case expects, so the cases expecting 0 prove that project writes
        // its output even when no sample remains.
        float out = -1.0f;
        projection.project(c.values.data(), 1, 1, c.weights.data(), 1, &out, 1, 1);
        EXPECT_NEAR(out, c.expected, 1e-5f);
    }
}

TEST(PercentilesAppSpaceProjection, LevelsRunInEqualStepsAndOneLevelIsTheLowest) {
    AppearanceSpaceSettings settings;
    // The defaults spread seven levels from 0.1 to 0.6, so the six steps between them are 0.5 / 6
    // = 1 / 12 each.
    const std::vector<float> levels = percentileLevels(settings);
    ASSERT_EQ(levels.size(), 7u);
    for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], 0.1f + static_cast<float>(i) / 12.0f, 1e-6f);
    // Compared exactly, unlike the levels above: the top level must not carry a rounding error
    // from the steps.
    EXPECT_EQ(levels.back(), 0.6f);

    // One level leaves no interval to divide by; the result is the lowest level alone.
    settings.numPercentiles = 1;
    EXPECT_EQ(percentileLevels(settings), std::vector<float>{0.1f});

    PercentilesAppSpaceProjection<float> projection(4, 3, {0.1f, 0.5f});
    // Both outputs start at 9, so the checks fail if the call leaves them untouched. Two levels of
    // three channels give the dimension 6.
    std::uint64_t first = 9, count = 9;
    EXPECT_EQ(projection.getPercentileIndexRange(first, count), 2u);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(projection.getDimension(), 6u);
}

// Pixel (x, y) has samples whose channel c holds (s + 1) * (c + 1) + x + 10 y for s = 0 ... 4.
GridInput rampInput(std::uint64_t width, std::uint64_t height) {
    GridInput input(width, height, 5);
    for (std::uint64_t y = 0; y < height; ++y)
        for (std::uint64_t x = 0; x < width; ++x)
            for (int s = 0; s < 5; ++s) {
                GridSample sample;
                // Pixel (2, 1), s = 3, c = 1 holds 4 * 2 + 2 + 10 = 20. The smallest value in any
                // grid is 1, so the projection, which ignores values of 0 and below, drops none of
                // them.
                for (int c = 0; c < 3; ++c)
                    sample.values.push_back(static_cast<float>((s + 1) * (c + 1)) + static_cast<float>(x + 10 * y));
                input.at(x, y).push_back(sample);
            }
    return input;
}

TEST(AppearanceSpaceProjection, DefaultSettingsGiveTwentyOneFeaturesLevelByLevel) {
    const GridInput input = rampInput(3, 2);
    const KORVELT::utils::Texture<float> image =
        computeAppearanceSpaceProjection(input, trichromaticTypes, AppearanceSpaceSettings(), nullptr, nullptr, L"");
    ASSERT_EQ(image.getWidth(), 3u);
    ASSERT_EQ(image.getHeight(), 2u);
    ASSERT_EQ(image.getDepth(), 1u);
    ASSERT_EQ(image.getChannels(), 21u);
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 3; ++x)
            for (int level = 0; level < 7; ++level)
                for (int c = 0; c < 3; ++c) {
                    // Five ordered values (s + 1)(c + 1) + offset: h = 4 * level value.
                    const float h = 4.0f * (0.1f + static_cast<float>(level) / 12.0f);
                    // Neighbouring ordered values of a channel lie c + 1 apart, so position h is
                    // worth (h + 1)(c + 1) plus the pixel's offset. Level 0 has h = 0.4, which
                    // gives 1.4 * 3 + 1 = 5.2 for pixel (1, 0) and channel 2.
                    const float expected = (h + 1.0f) * static_cast<float>(c + 1) + static_cast<float>(x + 10 * y);
                    // Features are stored pixel by pixel, then level by level, with the channels
                    // innermost. Pixel (1, 1), level 2, channel 1 is at (3 + 1) * 21 + 7 = 91.
                    EXPECT_NEAR(image.data()[(y * 3 + x) * 21 + static_cast<std::uint64_t>(level * 3 + c)], expected,
                                1e-4f)
                        << "pixel " << x << "," << y << " level " << level << " channel " << c;
                }
}

TEST(AppearanceSpaceProjection, MaskExclusionAndNormalMapShapeThePixels) {
    GridInput input = rampInput(2, 1);
    // Pixel 1 is masked out; pixel 0 has an excluded sample of a large value.
    input.mask = KORVELT::utils::Texture<float>(2, 1, 1, 1);
    // Pixel 1 is never written and counts as masked because its mask value stays 0.
    input.mask.at(0, 0, 0, 0) = 1.0f;
    input.at(0, 0)[4].values = {1000.0f, 1000.0f, 1000.0f};
    input.at(0, 0)[4].excluded = true;
    AppearanceSpaceSettings settings;
    // A single level of 1.0 makes every feature the largest value that took part, so the result
    // shows directly whether the excluded sample was used.
    settings.numPercentiles = 1;
    settings.lowestPercentile = 1.0f;

    KORVELT::utils::Texture<float> image =
        computeAppearanceSpaceProjection(input, trichromaticTypes, settings, nullptr, nullptr, L"");
    // Exclusion has no effect by default; the setting below turns it on. The masked pixel reads 0.
    EXPECT_EQ(image.at(0, 0, 0, 0), 1000.0f);
    EXPECT_EQ(image.at(1, 0, 0, 0), 0.0f);

    settings.skipExcludedSamples = true;
    // Samples s = 0 ... 3 remain, whose first channel holds 1 ... 4.
    image = computeAppearanceSpaceProjection(input, trichromaticTypes, settings, nullptr, nullptr, L"");
    EXPECT_EQ(image.at(0, 0, 0, 0), 4.0f);  // the largest of the other four samples
    for (int c = 0; c < 3; ++c) EXPECT_EQ(image.at(1, 0, 0, static_cast<std::uint64_t>(c)), 0.0f);

    // With the light at (0.6, 0, 0.8), a normal equal to it scales by L_z / (L . N) = 0.8; the
    // up normal keeps the value.
    for (auto& sample : input.at(0, 0)) sample.light = {0.6f, 0.0f, 0.8f};
    KORVELT::utils::Texture<float> normals(2, 1, 1, 3);
    normals.at(0, 0, 0, 0) = 0.6f;
    normals.at(0, 0, 0, 2) = 0.8f;
    normals.at(1, 0, 0, 2) = 1.0f;
    image = computeAppearanceSpaceProjection(input, trichromaticTypes, settings, &normals, nullptr, L"");
    // Light and normal coincide, so L . N = 0.36 + 0.64 = 1 and the factor is 0.8 / 1.
    EXPECT_NEAR(image.at(0, 0, 0, 0), 4.0f * 0.8f, 1e-6f);
    // With the up normal, L . N equals L_z = 0.8 and the factor becomes 1. The y component was 0
    // for both normals, so two writes are enough.
    normals.at(0, 0, 0, 0) = 0.0f;
    normals.at(0, 0, 0, 2) = 1.0f;
    image = computeAppearanceSpaceProjection(input, trichromaticTypes, settings, &normals, nullptr, L"");
    EXPECT_NEAR(image.at(0, 0, 0, 0), 4.0f, 1e-6f);
}

TEST(AppearanceSpaceProjection, ChannelCountFollowsTheColourType) {
    GridInput input(1, 1, 2);
    input.at(0, 0) = {GridSample{{1, 2, 3, 4}}, GridSample{{5, 6, 7, 8}}};
    // A spectral projection needs the wavelengths; without them it throws, as the refusal test
    // shows.
    input.wavelengths = std::vector<float>{400, 500, 600, 700};
    AppearanceSpaceSettings settings;
    settings.numPercentiles = 2;
    const auto spectral =
        computeAppearanceSpaceProjection(input, packAppearanceTypes(ColorType::Spectral, LightType::DirectionalLight),
                                         settings, nullptr, nullptr, L"");
    // Two levels times four wavelengths; luminance has one channel and so gives two features.
    EXPECT_EQ(spectral.getChannels(), 8u);
    const auto luminance =
        computeAppearanceSpaceProjection(input, packAppearanceTypes(ColorType::Luminance, LightType::DirectionalLight),
                                         settings, nullptr, nullptr, L"");
    ASSERT_EQ(luminance.getChannels(), 2u);
    // Two values put level 0.1 at position 0.1, and 1 + 0.1 * (5 - 1) = 1.4.
    EXPECT_NEAR(luminance.data()[0], 1.4f, 1e-6f);  // level 0.1 of {1, 5}
}

// Each row of the table spoils one argument and keeps the others valid, so its message can be tied
// to that one cause. The 10 x 10 normal map meets an image of 20 x 20.
TEST(AppearanceSpaceProjection, RefusesWhatItCannotProject) {
    GridInput input = rampInput(20, 20);
    const KORVELT::utils::Texture<float> smallNormals(10, 10, 1, 3);
    AppearanceSpaceSettings strategyOne;
    strategyOne.strategy = 1;
    struct Case {
        const char* name;
        ColorType colorType;
        AppearanceSpaceSettings settings;
        const KORVELT::utils::Texture<float>* normals;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unspecific", ColorType::Unspecific, {}, nullptr,
         "Arbitrary color type not supported yet in appearance space projection!"},
        {"unknown colour type", static_cast<ColorType>(7), {}, nullptr,
         "Unknown color type in appearance space projection!"},
        {"strategy 1", ColorType::Trichromatic, strategyOne, nullptr,
         "Unsupported appearance space projection strategy!"},
        {"normal map of 10 x 10", ColorType::Trichromatic, {}, &smallNormals, "Mismatching normal map size!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            computeAppearanceSpaceProjection(input, packAppearanceTypes(c.colorType, LightType::DirectionalLight),
                                             c.settings, c.normals, nullptr, L"");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Kept apart from the table because std::bad_optional_access does not derive from
    // std::runtime_error. The grid has no wavelengths here.
    EXPECT_THROW(computeAppearanceSpaceProjection(
                     input, packAppearanceTypes(ColorType::Spectral, LightType::DirectionalLight),
                     AppearanceSpaceSettings(), nullptr, nullptr, L""),
                 std::bad_optional_access);
}

TEST(AppearanceSpaceProjection, APixelBeyondTheAnnouncedSamplesOrChannelsFailsNamingIt) {
    GridInput input = rampInput(3, 2);
    // Announces fewer samples than the pixels hold. The very first pixel already exceeds the
    // count, so the message must name (0, 0).
    input.validSamples = 4;  // pixels deliver 5
    try {
        computeAppearanceSpaceProjection(input, trichromaticTypes, AppearanceSpaceSettings(), nullptr, nullptr, L"");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("pixel (0, 0)"), std::string::npos) << e.what();
    }

    // A fresh grid also discards the lowered sample count, leaving the short sample as the one
    // cause of failure.
    input = rampInput(3, 2);
    // Two channels instead of three in one sample of the last pixel, so the error has to carry the
    // position of the failing pixel and not just the first one.
    input.at(2, 1)[3].values = {1.0f, 2.0f};
    try {
        computeAppearanceSpaceProjection(input, trichromaticTypes, AppearanceSpaceSettings(), nullptr, nullptr, L"");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("pixel (2, 1)"), std::string::npos) << e.what();
    }
}

TEST(AppearanceSpaceProjection, ReportsProgressInItsSteps) {
    struct Case {
        std::uint64_t width;
        std::vector<double> expected;
    };
    // The expected values fit reports at pixels 0, 1000 and 2000, scaled by the last pixel index
    // into the range 0.05 to 0.99: pixel 1000 of 2001 gives 0.5 * 0.94 + 0.05 = 0.52. For a width
    // of 1 the last index is 0, and the report must still be 0.05 rather than the result of 0 / 0.
    const std::vector<Case> cases = {
        {1, {0.025, 0.05, 0.05, 1.0}},
        {2001, {0.025, 0.05, 0.05, 1000.0 / 2000.0 * 0.94 + 0.05, 2000.0 / 2000.0 * 0.94 + 0.05, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const GridInput input = rampInput(c.width, 1);
        test::ProgressRecorder recorder;
        computeAppearanceSpaceProjection(input, trichromaticTypes, AppearanceSpaceSettings(), nullptr, &recorder, L"");
        // Must hold before the loop, which indexes the recorded values by the expected count.
        ASSERT_EQ(recorder.values.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_DOUBLE_EQ(recorder.values[i], c.expected[i]);
    }
}

TEST(AppearanceSpaceProjection, WritesItsImagesOnlyIntoAGivenFolder) {
    const GridInput input = rampInput(4, 3);
    KORVELT::utils::Texture<float> normals(4, 3, 1, 3);
    // Sets z to 1 for all 4 * 3 pixels, giving up normals.
    for (std::uint64_t i = 0; i < 12; ++i) normals.data()[i * 3 + 2] = 1.0f;

    ov::test::TempFolder folder;
    // The working directory is moved into the empty folder so that a file written under a relative
    // name would show up there. It is put back before the checks, so a failing one cannot leave
    // later tests in a temporary folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    computeAppearanceSpaceProjection(input, trichromaticTypes, AppearanceSpaceSettings(), &normals, nullptr, L"");
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    AppearanceSpace<float> space;
    // From here on a folder is given, and compute has to write both images into it.
    space.debugFolder = wideOf(folder.path());
    test::ProgressRecorder recorder;
    space.compute(input, &normals, &recorder);
    ASSERT_EQ(space.image.getChannels(), 21u);

    ov::Image<float> read;
    ASSERT_TRUE(KORVELT::utils::readTextureOpenEXR(wideOf(folder / "appearance-space.exr"), read, nullptr));
    ASSERT_EQ(read.getChannels(), 21u);
    // The file must return the values in the same order as the image in memory; EXPECT_FLOAT_EQ
    // allows a difference of a few units in the last place.
    for (std::uint64_t i = 0; i < read.getValueCount(); ++i) EXPECT_FLOAT_EQ(read.data()[i], space.image.data()[i]);
    // For the normal map, the check covers the file's existence, not its contents.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "appearance-space-normals.exr"));
}

}  // namespace
}  // namespace KORVELT::fitting::svbrdffitting
