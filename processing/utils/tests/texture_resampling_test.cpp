/*
 * Checks bilinear sampling, box shrinking, bilinear enlarging and the combined resize against
 * values worked out by hand. Sampling takes positions in texels, where whole numbers hit texels
 * exactly, while the resizing functions map pixel centres onto each other. Where exact equality is
 * asked for, the inputs are chosen so that the results are exact in float.
 */
#include "processing/utils/texture_resampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace KORVELT::utils {
namespace texture_resampling_test {

// width x height, one channel, values row by row.
Texture<float> make(std::uint64_t width, std::uint64_t height, std::vector<float> values, std::uint64_t channels = 1,
                    std::uint64_t depth = 1) {
    // Values follow the storage order: channels of a pixel first, then x, y and slices.
    Texture<float> t(width, height, depth, channels);
    EXPECT_EQ(values.size(), t.getValueCount());
    std::copy(values.begin(), values.end(), t.data());
    return t;
}

std::vector<float> values(const Texture<float>& t) { return std::vector<float>(t.data(), t.data() + t.getValueCount()); }

// The output starts at -1, which none of the expected samples equals, so a call that writes
// nothing fails the comparison.
float sample(const Texture<float>& t, float x, float y, bool wrapX, bool wrapY) {
    float out = -1;
    sampleBilinear(t, x, y, &out, wrapX, wrapY, 1);
    return out;
}

TEST(SampleBilinearTest, ClampAndWrap) {
    const Texture<float> t = make(4, 1, {10, 20, 30, 40});
    struct Row {
        float x;
        bool wrap;
        float expected;
    };
    // 1.25 lies a quarter of the way from 20 to 30, giving 22.5. With wrapping, 3.5 lies between
    // the last texel and the first, (40 + 10) / 2 = 25, and -4 comes back to index 0.
    for (const Row& row : {Row{-0.5f, false, 10}, Row{3.5f, false, 40}, Row{-7.0f, false, 10}, Row{9.0f, false, 40},
                           Row{1.25f, false, 22.5f}, Row{3.5f, true, 25}, Row{-1.0f, true, 40}, Row{-4.0f, true, 10},
                           Row{5.0f, true, 20}})
        EXPECT_FLOAT_EQ(sample(t, row.x, 0, row.wrap, false), row.expected) << row.x << " wrap " << row.wrap;
}

// Positions far outside the texture are clamped to the 32-bit range before the floor converts:
// clamping reads the edge texel, wrapping one texel of the row. Rows inside keep their exact
// values, and NaN stays NaN.
TEST(SampleBilinearTest, PositionsBeyondThe32BitRange) {
    // 4 x 4, three channels: value = 100 y + 10 x + c.
    Texture<float> t(4, 4, 1, 3);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c) t.at(x, y, 0, c) = 100.0f * y + 10.0f * x + c;
    // A whole y reads row 2 alone, so only x can blend texels.
    const float y = 2.0f;
    // Finds the x in row 2 whose three channels all match exactly. A blend, a texel of another row
    // or an unwritten output gives -1.
    const auto texelOfRow = [&](const float* out) {
        for (int x = 0; x < 4; ++x)
            if (out[0] == t.at(x, 2, 0, 0) && out[1] == t.at(x, 2, 0, 1) && out[2] == t.at(x, 2, 0, 2)) return x;
        return -1;
    };
    const float max = std::numeric_limits<float>::max();
    // Floats this large have no fractional part, so one unblended texel is expected. Which texel
    // wrapping picks is left open; clamping must pick the last or the first.
    for (const float x : {1e10f, -1e10f, 3e9f, -3e9f, max, -max}) {
        for (const bool wrap : {false, true}) {
            float out[3] = {-1, -1, -1};
            sampleBilinear(t, x, y, out, wrap, wrap);
            const int texel = texelOfRow(out);
            EXPECT_NE(texel, -1) << x << " wrap " << wrap << ": " << out[0] << " " << out[1] << " " << out[2];
            if (!wrap) {
                EXPECT_EQ(texel, x > 0 ? 3 : 0) << x;
            }
        }
    }

    struct Row {
        float x;
        bool wrap;
        float expected;  // channel 0; exact in float
    };
    // In row 2, channel 0 is 200 + 10 x, so 2.75 gives 227.5. With wrapping, -0.5 and 3.5 both lie
    // between 230 and 200 and give 215.
    for (const Row& row : {Row{1.25f, false, 212.5f}, Row{2.75f, true, 227.5f}, Row{-0.5f, false, 200.0f},
                           Row{-0.5f, true, 215.0f}, Row{3.5f, true, 215.0f}, Row{-4.0f, true, 200.0f}}) {
        float out[3] = {-1, -1, -1};
        sampleBilinear(t, row.x, y, out, row.wrap, row.wrap);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[c], row.expected + static_cast<float>(c)) << row.x << " " << c;
    }

    // Starting from 0 shows that the NaN really was written to all three channels.
    float out[3] = {};
    sampleBilinear(t, std::numeric_limits<float>::quiet_NaN(), y, out, false, false);
    for (const float v : out) EXPECT_TRUE(std::isnan(v));
}

TEST(SampleBilinearTest, BothAxesSliceAndChannelLimit) {
    // 2 x 2 x 2 slices, 4 channels: value = 100 * slice + 10 * (y * 2 + x) + channel.
    Texture<float> t(2, 2, 2, 4);
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                for (int c = 0; c < 4; ++c) t.at(x, y, z, c) = 100.0f * z + 10.0f * (y * 2 + x) + c;
    float out[4] = {-1, -1, -1, -1};
    // Two channels of slice 1 are asked for. The centre averages 0, 10, 20 and 30 to 15, plus 100
    // for the slice: 115 and 116.
    sampleBilinear(t, 0.5f, 0.5f, out, false, false, 2, 1);
    EXPECT_FLOAT_EQ(out[0], 115.0f);
    EXPECT_FLOAT_EQ(out[1], 116.0f);
    EXPECT_EQ(out[2], -1.0f) << "only two channels are written";
    // Without the last two arguments slice 0 and all channels are read: 10 * 1 + 3 = 13 in channel
    // 3.
    sampleBilinear(t, 1.0f, 0.0f, out, false, false);
    EXPECT_FLOAT_EQ(out[3], 13.0f);
}

TEST(DownsampleBoxTest, AreaAverages) {
    const Texture<float> t = make(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    Texture<float> out;
    downsampleBox(t, 2, 2, out);
    // Each result is the mean of a 2 x 2 block; the first is (1 + 2 + 5 + 6) / 4 = 3.5.
    EXPECT_EQ(values(out), (std::vector<float>{3.5f, 5.5f, 11.5f, 13.5f}));

    const float a = 1, b = 4, c = 10;
    downsampleBox(make(3, 1, {a, b, c}), 2, 1, out);
    // A target pixel covers 1.5 source pixels, one whole and half of the middle one: (1 + 2) / 1.5
    // = 2 and (2 + 10) / 1.5 = 8.
    EXPECT_FLOAT_EQ(out.data()[0], (a + 0.5f * b) / 1.5f);
    EXPECT_FLOAT_EQ(out.data()[1], (0.5f * b + c) / 1.5f);
}

TEST(DownsampleBoxTest, WeightsAndExtent) {
    const Texture<float> t = make(2, 1, {2, 8});
    Texture<float> out;
    const Texture<float> weights = make(2, 1, {3, 1});
    downsampleBox(t, 1, 1, out, &weights);
    EXPECT_FLOAT_EQ(out.data()[0], (3 * 2 + 8) / 4.0f);
    const Texture<float> zero = make(2, 1, {0, 0});
    downsampleBox(t, 1, 1, out, &zero);
    // When the covered weights sum to 0 the result is 0, not the NaN of 0 / 0.
    EXPECT_EQ(out.data()[0], 0.0f);

    // A target covering four source widths repeats the source: the mean stays the same.
    const std::array<std::size_t, 2> extent{8, 1};
    // Two target pixels share an extent of 8, so each covers 2, 8, 2, 8 with mean 5. With weights
    // 3 and 1 the mean is (6 + 8) / 4 = 3.5.
    downsampleBox(t, 2, 1, out, nullptr, &extent);
    EXPECT_FLOAT_EQ(out.data()[0], 5.0f);
    EXPECT_FLOAT_EQ(out.data()[1], 5.0f);
    downsampleBox(t, 2, 1, out, &weights, &extent);
    EXPECT_FLOAT_EQ(out.data()[0], 3.5f);
}

TEST(UpsampleBilinearTest, EnlargesSliceZero) {
    Texture<float> out;
    upsampleBilinear(make(1, 1, {7}), 3, 3, out);
    EXPECT_EQ(values(out), std::vector<float>(9, 7.0f));

    // The slices hold 1, 2 and 3; only the first is enlarged, so the result has depth 1 and is 1
    // throughout.
    upsampleBilinear(make(1, 1, {1, 2, 3}, 1, 3), 2, 2, out);
    EXPECT_EQ(out.getDepth(), 1u);
    EXPECT_EQ(values(out), std::vector<float>(4, 1.0f));

    upsampleBilinear(make(2, 1, {0, 4}), 4, 1, out);
    // Target centres fall at source x = -0.25, 0.25, 0.75 and 1.25; the outer two are clamped,
    // giving 0, 1, 3, 4.
    EXPECT_EQ(values(out), (std::vector<float>{0, 1, 3, 4}));
}

TEST(ResampleToTest, ShrinksThenGrows) {
    Texture<float> out;
    // 4 x 2 -> 8 x 1: rows averaged, then interpolated along x.
    resampleTo(make(4, 2, {0, 4, 8, 12, 2, 6, 10, 14}), 8, 1, out);
    EXPECT_EQ(out.getWidth(), 8u);
    EXPECT_EQ(out.getHeight(), 1u);
    // The column means are 1, 5, 9 and 13. Doubling the width reads them at -0.25, 0.25, 0.75 and
    // so on: 1, then 1 + 0.25 * 4 = 2, then 4, up to the clamped 13.
    const std::vector<float> expected{1, 2, 4, 6, 8, 10, 12, 13};
    EXPECT_EQ(values(out), expected);

    Texture<float> same = make(2, 1, {1, 2});
    // Source and target may be the same object: at equal size the values stay, and below the
    // texture grows in place without reading pixels it has already overwritten.
    resampleTo(same, 2, 1, same);
    EXPECT_EQ(values(same), (std::vector<float>{1, 2}));
    resampleTo(same, 4, 1, same);
    EXPECT_EQ(values(same), (std::vector<float>{1, 1.25f, 1.75f, 2}));

    // One axis shrinks while the other grows; a constant image must pass both steps unchanged.
    resampleTo(make(4, 4, std::vector<float>(16, 2.0f)), 2, 8, out);
    EXPECT_EQ(values(out), std::vector<float>(16, 2.0f));
    resampleTo(make(2, 2, {1, 1, 3, 3}), 2, 4, out);
    EXPECT_EQ(values(out), (std::vector<float>{1, 1, 1.5f, 1.5f, 2.5f, 2.5f, 3, 3}));
}

}  // namespace texture_resampling_test
}  // namespace KORVELT::utils
