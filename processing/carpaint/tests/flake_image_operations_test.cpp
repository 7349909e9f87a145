// The patch tests of the flake texture creator: block brightness drift and clumped bright flakes.
#include "processing/carpaint/flake_image_operations.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "libs/image/image.h"

namespace KORVELT::fitting::carpaint::texsynth {
namespace {

ov::Image<float> filled(std::uint64_t w, std::uint64_t h, std::uint64_t channels, float value) {
    ov::Image<float> image(ov::ImageDimensions(w, h, 1, channels));
    image.fill(value);
    return image;
}

TEST(FlakeImageOperations, BlockVariation) {
    // A constant image: every block equals the value.
    EXPECT_FALSE(hasBlockVariation(filled(12, 12, 3, 0.4f), 1, 0.0f, 1.0f));

    // Left third 0, the rest 1 on a 12 x 12 one-channel image: blocks spread by 1, the range is
    // 1, so level 1 compares against 0.5 * factor.
    ov::Image<float> step = filled(12, 12, 1, 1.0f);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 4; ++x) step.data()[y * 12 + x] = 0.0f;
    struct Row {
        unsigned char level;
        float floorRange;
        float factor;
        bool expected;
    };
    const Row rows[] = {
        {1, 0.0f, 1.0f, true},    // 1 > 0.5
        {1, 0.0f, 2.0f, false},   // 1 > 1 fails
        {0, 0.0f, 0.6f, true},    // level 0: blocks of 6 columns, means 1/3 and 1; 2/3 > 0.6
        {0, 0.0f, 0.7f, false},   // nothing halves the range at level 0
        {1, 3.0f, 1.0f, false},   // the floor range 3 widens the allowance to 1.5
        {1, 0.0f, 0.0f, false},   // no factor, no test
        {1, 0.0f, -1.0f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.level) << " " << row.floorRange << " " << row.factor);
        EXPECT_EQ(hasBlockVariation(step, row.level, row.floorRange, row.factor), row.expected);
    }

    // Channels are averaged per block: one channel rising while the other falls shows nothing.
    ov::Image<float> opposite(ov::ImageDimensions(9, 9, 1, 2));
    for (int p = 0; p < 81; ++p) {
        const float v = static_cast<float>(p % 9) / 8.0f;
        opposite.data()[2 * p] = v;
        opposite.data()[2 * p + 1] = 1.0f - v;
    }
    EXPECT_FALSE(hasBlockVariation(opposite, 1, 0.0f, 0.01f));
}

// Bright pixels (value 1) at the listed positions of a dark 16 x 16 image.
ov::Image<float> withBright(const std::vector<std::pair<int, int>>& positions) {
    ov::Image<float> image = filled(16, 16, 2, 0.1f);
    for (const auto& [x, y] : positions) image.data()[(y * 16 + x) * 2] = 1.0f;
    return image;
}

TEST(FlakeImageOperations, BrightClusters) {
    // A 5 x 4 block of 20 bright pixels: 55 neighbouring pairs, on average 110 / 20 = 5.5 bright
    // neighbours in a 3 x 3 window.
    std::vector<std::pair<int, int>> block;
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 9; ++x) block.emplace_back(x, y);
    EXPECT_TRUE(hasBrightClusters(withBright(block), 0.5f, 3, 5.4f));
    EXPECT_FALSE(hasBrightClusters(withBright(block), 0.5f, 3, 5.5f));
    // The same 19 pixels minus one are never a cluster, however close.
    block.pop_back();
    EXPECT_FALSE(hasBrightClusters(withBright(block), 0.5f, 3, 0.0f));

    // 20 scattered pixels: no bright neighbours.
    std::vector<std::pair<int, int>> scattered;
    for (int i = 0; i < 20; ++i) scattered.emplace_back(2 + 3 * (i % 5), 2 + 3 * (i / 5));
    EXPECT_FALSE(hasBrightClusters(withBright(scattered), 0.5f, 3, 0.0f));

    // Border pixels are never centres: a full bright first row of 16 is no cluster, but counts
    // as neighbours of the centres of the second row.
    std::vector<std::pair<int, int>> rows;
    for (int x = 0; x < 16; ++x) rows.emplace_back(x, 0);
    EXPECT_FALSE(hasBrightClusters(withBright(rows), 0.5f, 3, 0.0f));
    for (int x = 1; x < 15; ++x) rows.emplace_back(x, 1);
    for (int x = 1; x < 7; ++x) rows.emplace_back(x, 2);
    // 20 centres in rows 1 and 2 with 112 bright neighbours (5.6 each), 42 of them in row 0:
    // without those it would be 3.5.
    EXPECT_TRUE(hasBrightClusters(withBright(rows), 0.5f, 3, 5.5f));
    EXPECT_FALSE(hasBrightClusters(withBright(rows), 0.5f, 3, 5.6f));
}

}  // namespace
}  // namespace KORVELT::fitting::carpaint::texsynth
