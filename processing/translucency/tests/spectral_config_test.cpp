/*
 * Exercises a band layout along two paths, a regular 31-band spectrum and an XYZ triple, because
 * most operations branch on that kind. Layouts are coarsened, split into single channels and
 * expanded into wavelengths, then turned into color specs and black colors. The two constant
 * layouts are shared by the tests and never modified.
 */
#include "processing/translucency/spectral_config.h"

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "axf/resource/uniform_color.h"

namespace KORVELT::translucency {
namespace {

// Wavelengths are compared with a tolerance of a few float steps, so a test that needs exact grid
// values must add its own EXPECT_EQ.
void expectConfig(const SpectralConfig& actual, const SpectralConfig& expected) {
    EXPECT_EQ(actual.isTristimulus, expected.isTristimulus);
    EXPECT_EQ(actual.channelCount, expected.channelCount);
    EXPECT_FLOAT_EQ(actual.firstWavelength, expected.firstWavelength);
    EXPECT_FLOAT_EQ(actual.lastWavelength, expected.lastWavelength);
}

// 31 bands from 400 to 700 nm lie 300 / 30 = 10 nm apart; the expected values below rest on that
// step.
const SpectralConfig visible31{false, 31, 400.0f, 700.0f};
const SpectralConfig xyz{true, 3, 0.0f, 0.0f};

TEST(SpectralConfigTest, DownsampledKeepsTheRangeCentred) {
    struct Case {
        SpectralConfig in;
        double factor;
        SpectralConfig expected;
    };
    // Each end moves inwards by (factor - 1) / 2 old steps: factor 2 gives 5 nm, hence 405 to 695
    // with ceil(31 / 2) = 16 bands, now 290 / 15 = 19.33 nm apart rather than 20. Factors of 1 or
    // less, and tristimulus layouts, come back unchanged.
    const Case cases[] = {
        {visible31, 2.0, {false, 16, 405.0f, 695.0f}},
        {visible31, 31.0, {false, 1, 550.0f, 550.0f}},
        {visible31, 1.0, visible31},
        {visible31, 0.5, visible31},
        // ceil(31 / 3) = 11 bands, 10 nm inside each end.
        {visible31, 3.0, {false, 11, 410.0f, 690.0f}},
        {xyz, 2.0, xyz},
        {xyz, 3.0, xyz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.in.channelCount << " factor " << c.factor);
        expectConfig(c.in.downsampled(c.factor), c.expected);
    }
}

TEST(SpectralConfigTest, ChannelIsOneBandOrOneTristimulusIndex) {
    struct Case {
        SpectralConfig in;
        int index;
        SpectralConfig expected;
    };
    // A spectral channel collapses both ends to its own wavelength, 400 + 3 * 10 = 430 for index
    // 3. A tristimulus channel has no wavelength, so the first field carries the index instead.
    const Case cases[] = {
        {xyz, 2, {true, 1, 2.0f, 0.0f}},
        {xyz, 0, {true, 1, 0.0f, 0.0f}},
        {visible31, 3, {false, 1, 430.0f, 430.0f}},
        {visible31, 0, {false, 1, 400.0f, 400.0f}},
        {visible31, 30, {false, 1, 700.0f, 700.0f}},
        // One channel has no step: every index is the first wavelength.
        {{false, 1, 550.0f, 550.0f}, 0, {false, 1, 550.0f, 550.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index);
        const SpectralConfig out = c.in.channel(c.index);
        expectConfig(out, c.expected);
        // first + i * step is exact on these grids, not merely close.
        EXPECT_EQ(out.firstWavelength, c.expected.firstWavelength);
    }
}

TEST(SpectralConfigTest, WavelengthsOfOneChannelAreTheFirstWavelength) {
    // The regular grid of one sample would give the last wavelength.
    EXPECT_EQ(SpectralConfig({false, 1, 500.0f, 600.0f}).wavelengths(), std::vector<float>{500.0f});
    const std::vector<float> grid = visible31.wavelengths();
    ASSERT_EQ(grid.size(), 31u);
    EXPECT_EQ(grid.front(), 400.0f);
    EXPECT_EQ(grid[3], 430.0f);
    EXPECT_EQ(grid.back(), 700.0f);
    // Zero channels must give an empty list, not the first wavelength.
    EXPECT_TRUE(SpectralConfig({false, 0, 400.0f, 700.0f}).wavelengths().empty());
}

TEST(SpectralConfigTest, ColorSpecAndUniformColorFollowTheKind) {
    EXPECT_EQ(xyz.getColorSpec(), axf::resource::ColorSpec::xyzE());

    const auto spectral = visible31.getColorSpec();
    // Stops the test here, since the next lines dereference the pointer.
    ASSERT_TRUE(spectral);
    EXPECT_TRUE(spectral->isSpectral());
    EXPECT_EQ(spectral->getName(), "spectral");
    EXPECT_EQ(spectral->getNumChannels(), 31u);

    const axf::resource::UniformColor black = visible31.makeUniformColor();
    ASSERT_EQ(black.getChannelCount(), 31u);
    EXPECT_EQ(black.getWavelengths(), visible31.wavelengths());
    EXPECT_EQ(black.getValue().cwiseAbs().maxCoeff(), 0.0f);

    const axf::resource::UniformColor xyzBlack = xyz.makeUniformColor();
    EXPECT_EQ(xyzBlack.getColorSpec(), axf::resource::ColorSpec::xyzE());
    EXPECT_EQ(xyzBlack.getValue().cwiseAbs().maxCoeff(), 0.0f);
}

}  // namespace
}  // namespace KORVELT::translucency
