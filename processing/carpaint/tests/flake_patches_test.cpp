#include "processing/carpaint/flake_patches.h"

#include <stdexcept>

#include <gtest/gtest.h>

using FlakeBase = KORVELT::fitting::carpaint::CarPaintPatchProcessingBase;
namespace fpv2 = KORVELT::fitting::carpaint::v2;

namespace {


// A flat residual passes both patch tests, so every cut window survives.
FlakeBase::PatchDataPtr flatPatchData(std::uint64_t width, std::uint64_t height,
                                                            float value) {
    auto data = boost::shared_ptr<FlakeBase::PatchData>(
        new FlakeBase::PatchData());
    data->residual = KORVELT::utils::Texture<Imath::half>(width, height, 1, 1);
    for (std::uint64_t i = 0; i < data->residual.getValueCount(); ++i) data->residual.data()[i] = Imath::half(value);
    data->meanValue = 1.0f;
    data->pixelRect = fpv2::closedPixelRect(width, height);
    return data;
}

}  // namespace

TEST(FlakePatchCutting, WindowCountsFollowTheExclusiveLastWindow) {
    struct Case {
        std::uint64_t width, height;
        std::size_t expected;
    };
    const Case cases[] = {
        {100, 100, 22 * 22},  // x, y = 0, 4, ..., 84
        {100, 12, 0},         // height w: none
        {100, 13, 22},        // height w + 1: one row at y = 0
    };
    fpv2::FlakePatchSettings settings;
    for (const Case& c : cases) {
        const FlakeBase::PatchDataGroup group{flatPatchData(c.width, c.height, 0.5f)};
        const auto patches = fpv2::cutFlakePatches(group, settings, 2.0f);
        EXPECT_EQ(patches.size(), c.expected) << c.width << "x" << c.height;
        if (!patches.empty()) {
            EXPECT_EQ(patches.front().getWidth(), 12u);
            EXPECT_EQ(patches.front().getHeight(), 12u);
            EXPECT_FLOAT_EQ(patches.front().at(3, 4, 0, 0), 1.0f);  // scaled by the contrast
        }
    }
}

TEST(FlakePatchCutting, CopiesTheWindowAndDropsBrightClusters) {
    auto data = flatPatchData(14, 14, 0.0f);
    for (std::uint64_t y = 0; y < 14; ++y)
        for (std::uint64_t x = 0; x < 14; ++x) data->residual.at(x, y, 0, 0) = Imath::half(float(x + 14 * y) / 256.0f);
    fpv2::FlakePatchSettings settings;
    settings.uniformityFactor = 0.0f;  // the block test answers false
    settings.window = 4;
    settings.step = 5;
    const auto patches = fpv2::cutFlakePatches(FlakeBase::PatchDataGroup{data}, settings, 1.0f);
    ASSERT_EQ(patches.size(), 4u);  // x, y in {0, 5}
    EXPECT_FLOAT_EQ(patches[1].at(2, 3, 0, 0), float(Imath::half(float(7 + 14 * 3) / 256.0f)));

    // A bright square block in the middle of a dark patch clusters.
    auto bright = flatPatchData(31, 31, 0.0f);
    for (std::uint64_t y = 10; y < 20; ++y)
        for (std::uint64_t x = 10; x < 20; ++x) bright->residual.at(x, y, 0, 0) = Imath::half(1.0f);
    fpv2::FlakePatchSettings clusters;
    clusters.window = 30;
    clusters.uniformityFactor = 0.0f;
    clusters.brightNeighbourLimit = 6.0f;
    clusters.brightWindow = 5;
    EXPECT_TRUE(fpv2::cutFlakePatches(FlakeBase::PatchDataGroup{bright}, clusters, 1.0f).empty());
}

TEST(FlakePatchCutting, RefusesAStepOrWindowThatCannotAdvance) {
    const FlakeBase::PatchDataGroup group{flatPatchData(20, 20, 0.5f)};
    for (auto [window, step] : {std::pair<std::int64_t, std::int64_t>{1, 0}, {0, 1}, {12, -1}}) {
        fpv2::FlakePatchSettings settings;
        settings.window = window;
        settings.step = step;
        EXPECT_THROW(fpv2::cutFlakePatches(group, settings, 1.0f), std::runtime_error);
    }
    EXPECT_THROW(fpv2::closedPixelRect(0, 5), std::invalid_argument);
    EXPECT_EQ(fpv2::closedPixelRect(3, 5), (std::array<std::int64_t, 4>{0, 0, 2, 4}));
}
