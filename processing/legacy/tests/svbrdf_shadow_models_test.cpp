// The shadow terms the legacy SVBRDF texels add to a colour, and the shader's shadow texture.
#include "processing/legacy/svbrdf_shadow_models.h"

#include <cmath>
#include <vector>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include "libs/image/image.h"

namespace KORVELT::legacy::btfdecode {
namespace {

// A texel whose diffuse values (from index 3) are d.
std::vector<float> texelWithDiffuse(std::vector<float> d) {
    std::vector<float> t(3, 0.0f);
    t.insert(t.end(), d.begin(), d.end());
    return t;
}

// A 5 x 5 table of `channels` values per cell: value (j, k, ch) = 100 j + 10 k + ch + 1.
std::vector<float> table(int channels) {
    std::vector<float> t;
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
            for (int ch = 0; ch < channels; ++ch) t.push_back(100.0f * j + 10.0f * k + ch + 1);
    return t;
}

TEST(SvbrdfShadowModels, PtmOnlyDarkens) {
    const struct {
        std::vector<float> c;
        float light[3];
        float diffuse;
        float added;
    } rows[] = {
        {{0, 0, 0, 0, 0, 0.3f}, {0, 0, 1}, 0.4f, 0.0f},
        {{0, 0, 0, 0, 0, -0.5f}, {0, 0, 1}, 0.4f, -0.2f},
        // No diffuse colour: the factor is the clamp 0.002.
        {{0, 0, 0, 0, 0, -0.5f}, {0, 0, 1}, 0.0f, -0.001f},
        // Every term at l = (0.6, 0, 0.8): 0.36 c0 + 0.6 c3 + c5 = -0.25, times 0.8 * 0.5.
        {{1, 7, 9, -1, 5, -0.01f}, {0.6f, 0, 0.8f}, 0.5f, 0.4f * -0.25f},
    };
    const PTMShadowModel ptm;
    for (const auto& row : rows) {
        float colour[2] = {1, 2};
        const auto texel = texelWithDiffuse({row.diffuse, row.diffuse});
        ptm.addShadow(colour, 2, row.light, row.c.data(), texel.data());
        EXPECT_NEAR(colour[0], 1 + row.added, 1e-6f) << row.c[5];
        EXPECT_NEAR(colour[1], 2 + row.added, 1e-6f) << row.c[5];
    }
    float colour[1] = {1};
    const float light[3] = {0, 0, 1};
    CosLobesShadowModel(2).addShadow(colour, 1, light, nullptr, nullptr);
    EXPECT_EQ(colour[0], 1.0f);
}

TEST(SvbrdfShadowModels, ExplicitLookup) {
    const auto diffuseTable = table(1);
    const auto colorTable = table(3);
    const ExplicitShadowModelDiffuse diffuse(5);
    const ExplicitShadowModelColor color(5, 3);
    const float s = std::sqrt(0.5f);
    const struct {
        float light[3];
        float d;
        std::vector<float> cells;  // expected lookup of channel 0
        float factor;
    } rows[] = {
        // Zenith: centre cell (2, 2) with weight 1, factor only the clamp as 1 - z = 0.
        {{0, 0, 1}, 0.7f, {221}, 0.002f},
        // Horizon along x: u = 1, fu clamps to 4, v = 0.5 gives row 2: column 4 only.
        {{1, 0, 0}, 0.5f, {241}, 0.5f},
        // Along -y: v = 0, fv clamps to 0: row 0, column 2.
        {{0, -1, 0}, 0.5f, {21}, 0.5f},
        // 45 degrees towards x: u = 0.5 + 0.5 s / (1 + s) = 0.7071; fu = 3.0355, between columns 3 and 4.
        {{s, 0, s}, 1.0f, {231 + 0.0355339f * 10}, 1 - s},
    };
    for (const auto& row : rows) {
        const auto texel = texelWithDiffuse({row.d, row.d, 0.0f});
        float one[1] = {0};
        diffuse.addShadow(one, 1, row.light, diffuseTable.data(), texel.data());
        EXPECT_NEAR(one[0], row.factor * row.cells[0], 2e-3f) << row.light[0];
        float rgb[3] = {0, 0, 0};
        color.addShadow(rgb, 3, row.light, colorTable.data(), texel.data());
        EXPECT_NEAR(rgb[0], row.factor * row.cells[0], 2e-3f) << row.light[0];
        EXPECT_NEAR(rgb[1], row.factor * (row.cells[0] + 1), 2e-3f) << row.light[0];
        // Channel 2 has diffuse 0: the clamp.
        EXPECT_NEAR(rgb[2], 0.002f * (row.cells[0] + 2), 2e-3f) << row.light[0];
    }
}

TEST(SvbrdfShadowModels, ShadowTextureHoldsEveryTableAsHalfFloats) {
    // A 3 x 2 map, texels 80 floats apart (75 shadow values after 5 others).
    const int width = 3, height = 2, stride = 80, offset = 5;
    std::vector<float> texels(width * height * stride);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = 0.001f * static_cast<float>(i) + 1.0f / 3.0f;
    const ExplicitShadowModelColor color(5, 3);
    ov::Image<Imath::half> image;
    color.fillShadowTexture(0, image, width, height, texels.data() + offset, stride);
    ASSERT_EQ(image.getDimensions(), ov::ImageDimensions(15, 10, 1, 3));
    for (int w = 0; w < height; ++w)
        for (int i = 0; i < width; ++i)
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 5; ++k)
                    for (int ch = 0; ch < 3; ++ch) {
                        const float value = texels[(w * width + i) * stride + offset + (j * 5 + k) * 3 + ch];
                        const std::size_t pixel = ((w * 5 + j) * 15 + (i * 5 + k)) * 3 + ch;
                        EXPECT_EQ(image.data()[pixel].bits(), Imath::half(value).bits());
                    }

    // The same dimensions keep the array; the polynomial and lobe models leave the image empty.
    const Imath::half* before = image.data();
    color.fillShadowTexture(0, image, width, height, texels.data() + offset, stride);
    EXPECT_EQ(image.data(), before);
    const ExplicitShadowModelDiffuse diffuse(5);
    diffuse.fillShadowTexture(0, image, 1, 1, texels.data(), stride);
    EXPECT_EQ(image.getDimensions(), ov::ImageDimensions(5, 5, 1, 1));
    EXPECT_EQ(image.data()[7].bits(), Imath::half(texels[7]).bits());
    PTMShadowModel().fillShadowTexture(0, image, width, height, texels.data(), stride);
    EXPECT_TRUE(image.isEmpty());
    EXPECT_EQ(image.getDimensions(), ov::ImageDimensions());
    color.fillShadowTexture(0, image, 1, 1, texels.data(), stride);
    CosLobesShadowModel(2).fillShadowTexture(0, image, 1, 1, texels.data(), stride);
    EXPECT_TRUE(image.isEmpty());
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
