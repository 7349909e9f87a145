/*
 * Checks resizing a texture in place by a factor, for the four interpolation methods 0 to 3. The
 * tests cover the resulting size, the cases that must change nothing, independence of the channels
 * and one exact bilinear result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "processing/utils/texture.h"

namespace {

using KORVELT::utils::Texture;

// Values cycle through 0 to 6 in storage order, so neighbouring channels and pixels differ and a
// mix-up would show.
Texture<float> ramp(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
    Texture<float> t(width, height, 1, channels);
    for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = static_cast<float>(i % 7);
    return t;
}

TEST(TextureRescale, SizesByFactorAndMethod) {
    struct Case {
        std::string name;
        float factor;
        int method;
        std::uint64_t width, height;
    };
    // The new size is the old one times the factor, cut to a whole number: 10 * 0.45 = 4.5 gives 4
    // and 6 * 0.45 = 2.7 gives 2. A factor of 1, 0 or below leaves the texture as it is.
    const std::vector<Case> cases = {
        {"factor 1 changes nothing", 1.0f, 1, 10, 6},
        {"factor 0 changes nothing", 0.0f, 1, 10, 6},
        {"negative factor changes nothing", -2.0f, 0, 10, 6},
        {"bicubic doubles", 2.0f, 1, 20, 12},
        {"Lanczos halves", 0.5f, 2, 5, 3},
        {"bilinear", 1.5f, 0, 15, 9},
        {"area averaging truncates", 0.45f, 3, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture<float> t = ramp(10, 6, 5);
        const Texture<float> before = t;
        t.rescale(c.factor, c.method);
        EXPECT_EQ(t.getWidth(), c.width);
        EXPECT_EQ(t.getHeight(), c.height);
        EXPECT_EQ(t.getDepth(), 1u);
        EXPECT_EQ(t.getChannels(), 5u);
        // Width 10 occurs only in the rows where nothing may change, so there the values are
        // compared with the copy as well.
        if (c.width == 10) {
            EXPECT_EQ(std::vector<float>(t.data(), t.data() + t.getValueCount()),
                      std::vector<float>(before.data(), before.data() + before.getValueCount()));
        }
    }
}

// A constant texture stays constant under every interpolation, channel by channel: the
// channels are not mixed and the rows are read at the texture's own stride.
TEST(TextureRescale, ConstantChannelsStayConstant) {
    for (const int method : {0, 1, 2, 3}) {
        SCOPED_TRACE(method);
        Texture<float> t(7, 5, 1, 4);
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = static_cast<float>(i % 4) - 1.5f;
        // Area averaging is tested while shrinking, the other methods while growing. Both factors
        // give fractional sizes for 7 x 5, so rows and channels are also checked after truncation.
        t.rescale(method == 3 ? 0.5f : 2.5f, method);
        ASSERT_FALSE(t.isEmpty());
        // The tolerance allows for interpolation weights that do not sum to exactly 1 in float.
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i)
            ASSERT_NEAR(t.data()[i], static_cast<float>(i % 4) - 1.5f, 1e-5f) << i;
    }
}

TEST(TextureRescale, BilinearDoublingOfAStep) {
    // Two columns 0 and 4: OpenCV's pixel-centre mapping puts the doubled columns at
    // source x = -0.25, 0.25, 0.75, 1.25, clamped at the edges.
    Texture<float> t(2, 1, 1, 1);
    t.data()[0] = 0.0f;
    t.data()[1] = 4.0f;
    t.rescale(2.0f, 0);
    ASSERT_EQ(t.getWidth(), 4u);
    // The positions above give 0, 0.25 * 4 = 1, 0.75 * 4 = 3 and 4.
    EXPECT_EQ(std::vector<float>(t.data(), t.data() + 4), (std::vector<float>{0.0f, 1.0f, 3.0f, 4.0f}));
}

TEST(TextureRescale, EmptyTextureIsLeftAlone) {
    Texture<float> t;
    // OpenCV raises an error when asked to resize an empty image, so the call must return before
    // that.
    t.rescale(2.0f, 1);
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.getWidth(), 0u);
}

}  // namespace
