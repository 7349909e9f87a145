// The clear-coat shader textures: the channel layout of "clearcoatTex" per coat kind, a uniform
// index spread over a normal map's grid, the half range, the size check of the packing, and the
// copy into "cc_gaussianTex".
#include "processing/brdf/clear_coat_textures.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/uniform_color.h"
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/tests/coat_test_support.h"
#include "processing/utils/texture_struct.h"

namespace KORVELT::brdf {
namespace {

using axf::resource::Resource;
using axf::resource::ResourcePtr;
using Spec = CoatingLayer::Specification;
using test::key;

// Fixes the Fresnel variant, which the smooth and the rough coats here both accept.
Spec makeSpec(const wchar_t* tm, const wchar_t* tv, const wchar_t* rm, const wchar_t* rv) {
    return test::makeSpec(tm, tv, rm, rv, L"SimpleFresnel");
}

// at(0) throws if no half level was made, so a missing level fails the test instead of reading out
// of bounds.
float texel(const utils::TextureStruct& d, std::uint64_t x, std::uint64_t y, std::uint64_t layer, std::uint64_t c) {
    return float(d.halfLevels.at(0).at(x, y, layer, c));
}

// Both clear-coat textures must use the same filters and wrap modes. byteLevels has to be empty
// too, so that no level of another format is left beside the new one.
void expectSampling(const utils::TextureStruct& d, const char* name) {
    EXPECT_EQ(d.name, name);
    EXPECT_EQ(d.arrayTexture, 1);
    EXPECT_EQ(d.minFilter, 9987u);
    EXPECT_EQ(d.magFilter, 9729u);
    EXPECT_EQ(d.wrapS, 10497u);
    EXPECT_EQ(d.wrapT, 10497u);
    EXPECT_TRUE(d.byteLevels.empty());
}

// Layer 0 holds the normal and, in its last component, the index. Layer 1 exists only if there is
// a colour or a roughness; without a colour the roughness moves up to component 0.
TEST(ClearCoatTextureTest, LayoutPerCoatKind) {
    const auto srgb = axf::resource::ColorSpec::sRgbE();
    struct Case {
        const char* name;
        Spec spec;
        bool color;
        std::uint64_t layers;
        float layer1[4];
    };
    const Case cases[] = {
        {"smooth", makeSpec(L"RefractiveDirac", L"NoSolidAngleCompression", nullptr, nullptr), false, 1, {}},
        {"rough with colour",
         makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005"),
         true,
         2,
         {0.5f, 0.25f, 0.125f, 0.3f}},
        {"rough without colour",
         makeSpec(L"NonRefractiveDirac", L"DSPBR2020x", L"GGX", L"Ross2005"),
         false,
         2,
         {0.3f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoatingLayer layer;
        std::optional<axf::resource::UniformColor> color;
        // The colour is built only for the case that uses it; the others pass a null pointer to
        // the setup.
        if (c.color) color.emplace(0.5f, 0.25f, 0.125f, srgb);
        const float normal[3] = {0, 0, 1};
        layer.setupFromValues(c.spec, normal, 1.5f, 0.3f, 0.3f, color ? &*color : nullptr, 0.0f, srgb);
        utils::TextureStruct d;
        // Levels of other formats are put in beforehand, to show that the call clears what an
        // earlier use left behind.
        d.byteLevels.resize(2);
        d.floatLevels.resize(1);
        createClearCoatTexture(CoatingTextureSet::fromLayer(layer), d, axf::ImageOrigin(), srgb);
        expectSampling(d, "clearcoatTex");
        EXPECT_TRUE(d.floatLevels.empty());
        ASSERT_EQ(d.halfLevels.size(), 1u);
        EXPECT_EQ(d.halfLevels[0].getDimensions(), ov::ImageDimensions(1, 1, c.layers, 4));
        EXPECT_EQ(texel(d, 0, 0, 0, 2), 1.0f);
        EXPECT_EQ(texel(d, 0, 0, 0, 3), 1.5f);
        if (c.layers > 1) {
            // 0.3 has no exact half value, so the expectation is rounded through half as well.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(texel(d, 0, 0, 1, k), float(Imath::half(c.layer1[k]))) << k;
        }
    }

    // A colour without lobe leaves the last component of layer 1 at 0.
    CoatingTextureSet set;
    set.normal = axf::resource::makeUniformResource(std::vector<float>{0, 0, 1}, axf::ResourceType());
    set.ior = axf::resource::makeUniformResource(1.5f);
    set.transmissionColor = axf::resource::UniformColor(0.5f, 0.25f, 0.125f, srgb).toResource();
    utils::TextureStruct d;
    createClearCoatTexture(set, d, axf::ImageOrigin(), srgb);
    ASSERT_EQ(d.halfLevels.at(0).getDimensions(), ov::ImageDimensions(1, 1, 2, 4));
    // These are powers of two, exact in half precision, and can be compared without rounding.
    const float expected[4] = {0.5f, 0.25f, 0.125f, 0.0f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(texel(d, 0, 0, 1, k), expected[k]) << k;
}

TEST(ClearCoatTextureTest, UniformIndexRepeatsOverTheNormalGrid) {
    const double mm[2] = {30.0, 20.0};
    axf::ResourceType type;
    type.assign(axf::EResourceTypeBase::Normal);
    auto normal = boost::make_shared<Resource>(1, type, mm, axf::ImageOrigin());
    axf::resource::Texture image(512, 512, 1, 3);
    // Sets the third of three interleaved components, giving every texel the normal's z = 1.
    for (std::uint64_t p = 0; p < 512 * 512; ++p) image.data()[p * 3 + 2] = 1.0f;
    normal->addImagePiece(image, {}, {});
    CoatingTextureSet set;
    set.normal = normal;
    set.ior = axf::resource::makeUniformResource(1.25f);
    utils::TextureStruct d;
    createClearCoatTexture(set, d, axf::ImageOrigin(), nullptr);
    // The largest grid among the inputs decides the size: the single index value is repeated over
    // the 512 by 512 normals. The physical size in millimetres also comes from the normal map.
    ASSERT_EQ(d.halfLevels.at(0).getDimensions(), ov::ImageDimensions(512, 512, 1, 4));
    EXPECT_EQ(d.widthMM, 30.0f);
    EXPECT_EQ(d.heightMM, 20.0f);
    // Corners and an inner point catch an index that fills only the first texel or the first row.
    for (const auto& [x, y] : {std::pair<int, int>{0, 0}, {511, 0}, {200, 300}, {511, 511}}) {
        EXPECT_EQ(texel(d, x, y, 0, 3), 1.25f) << x << "," << y;
        EXPECT_EQ(texel(d, x, y, 0, 2), 1.0f);
    }
}

TEST(ClearCoatTextureTest, PackingClampsToTheHalfRangeAndRoundsToEven) {
    ov::Image<float> a(ov::ImageDimensions(2, 1, 1, 3));
    // Two pixels of three channels. 65504 is the largest finite half. Halves just above 1 are
    // 1/1024 apart, so the fourth and fifth values lie exactly midway between two of them.
    const float values[6] = {1e6f, -1e6f, 65504.0f, 1.0f + 1.0f / 2048.0f, 1.0f + 3.0f / 2048.0f, -0.0f};
    std::copy(values, values + 6, a.data());
    ov::Image<Imath::half> target(ov::ImageDimensions(2, 1, 1, 4));
    // The filler 7 would remain visible in any component the packing failed to write.
    target.fill(Imath::half(7.0f));
    // The null entry stands for an absent input and takes up no channel.
    packHalfLayers(2, 1, {&a, nullptr}, target);
    ASSERT_EQ(target.getDimensions(), ov::ImageDimensions(2, 1, 1, 4));
    EXPECT_EQ(float(target.data()[0]), 65504.0f);
    EXPECT_EQ(float(target.data()[1]), -65504.0f);
    EXPECT_EQ(float(target.data()[2]), 65504.0f);
    EXPECT_EQ(float(target.data()[3]), 0.0f) << "a component no channel fills is 0";
    // Halfway between two halves: to the even one.
    EXPECT_EQ(float(target.data()[4]), 1.0f);
    // 1 + 3/2048 lies between 1 + 1/1024, odd in its last bit, and 1 + 2/1024, which is even and
    // wins.
    EXPECT_EQ(float(target.data()[5]), 1.0f + 2.0f / 1024.0f);
    // Without the clamp, 1e6 would become infinity in half precision.
    EXPECT_FALSE(std::isinf(float(target.data()[0])));
}

// Channels run on across images and layers: channel k of the concatenation is component k % 4
// of layer k / 4, and the last layer's unfilled components read 0 whatever the target held.
TEST(ClearCoatTextureTest, PackingRunsChannelsOnAcrossLayers) {
    // The sums are 10, 4, 5 and 11 channels, hence 3, 1, 2 and 3 layers. Images begin at different
    // components and some straddle a layer boundary.
    const std::vector<std::vector<std::uint64_t>> cases = {{3, 3, 1, 3}, {4}, {1, 1, 1, 1, 1}, {3, 1, 3, 1, 2, 1}};
    const std::uint64_t w = 5, h = 3;
    for (const std::vector<std::uint64_t>& channels : cases) {
        std::vector<ov::Image<float>> images;
        std::vector<float> concatenated;  // pixel-major per channel k: [k][pixel]
        for (const std::uint64_t c : channels) {
            images.emplace_back(ov::ImageDimensions(w, h, 1, c));
            // The offset grows with the values already stored, so the images hold different
            // numbers and a swapped channel is noticed.
            for (std::uint64_t i = 0; i < images.back().getValueCount(); ++i)
                images.back().data()[i] = static_cast<float>(concatenated.size() * 100 + i) * 0.25f;
            // Turns the interleaved pixels into one run of w * h values per channel, the order in
            // which the expectation is read.
            for (std::uint64_t ch = 0; ch < c; ++ch)
                for (std::uint64_t p = 0; p < w * h; ++p) concatenated.push_back(images.back().data()[p * c + ch]);
            concatenated.resize(concatenated.size());
        }
        std::vector<const ov::Image<float>*> list;
        // A null after every image must neither shift the channels that follow nor add a layer.
        for (const ov::Image<float>& image : images) list.push_back(&image), list.push_back(nullptr);
        // The target starts with four layers, more than any case needs, so the packing has to
        // shrink it.
        ov::Image<Imath::half> target(ov::ImageDimensions(w, h, 4, 4));
        target.fill(Imath::half(7.0f));
        packHalfLayers(w, h, list, target);
        const std::uint64_t total = concatenated.size() / (w * h);
        ASSERT_EQ(target.getDimensions(), ov::ImageDimensions(w, h, (total + 3) / 4, 4));
        for (std::uint64_t k = 0; k < target.getDepth() * 4; ++k)
            for (std::uint64_t p = 0; p < w * h; ++p) {
                const float want = k < total ? float(Imath::half(concatenated[k * w * h + p])) : 0.0f;
                // Channel 5 of pixel 2 is component 1 of layer 1, at 1 * 15 * 4 + 2 * 4 + 1 = 69.
                EXPECT_EQ(float(target.data()[(k / 4) * w * h * 4 + p * 4 + k % 4]), want)
                    << "channel " << k << " pixel " << p << " of " << channels.size() << " images";
            }
    }
}

// Bit patterns spread over all floats (normal, subnormal, halfway, NaN, infinite, both signs),
// and the neighbours of every half boundary near 1: each packed bit for bit as Imath packs the
// clamped value, whichever conversion the processor offers.
TEST(ClearCoatTextureTest, PackedHalvesAreImathsOfTheClampedValue) {
    std::vector<float> values;
    // The counter has 64 bits because a 32-bit one would wrap before reaching 2^32. The odd step
    // varies the low bits too and gives about a million values.
    for (std::uint64_t b = 0; b < (1ull << 32); b += 4093) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    // 8192 float steps are exactly one half step on either side of 1, so both rounding midpoints
    // next to 1 are included.
    for (std::uint32_t b = std::bit_cast<std::uint32_t>(1.0f) - 8192; b < std::bit_cast<std::uint32_t>(1.0f) + 8192; ++b)
        values.push_back(std::bit_cast<float>(b));
    // 65520 is where unclamped rounding would reach infinity. 5.96e-8 is about the smallest
    // subnormal half, and the two values near 2.98e-8 lie on either side of half of it, where
    // rounding switches between 0 and that subnormal.
    for (const float v : {NAN, -NAN, INFINITY, -INFINITY, 65520.0f, 65519.0f, 5.96e-8f, 2.98e-8f, 2.99e-8f})
        values.push_back(v);
    while (values.size() % 12 != 0) values.push_back(0.5f);
    // Three channels in one image and one in another: every layer component comes from a stride.
    const std::uint64_t pixels = values.size() / 4;
    ov::Image<float> three(ov::ImageDimensions(pixels, 1, 1, 3)), one(ov::ImageDimensions(pixels, 1, 1, 1));
    for (std::uint64_t p = 0; p < pixels; ++p) {
        // Splitting each group of four into 3 + 1 channels means that the packed layer restores
        // the order of values, so index i agrees on both sides.
        for (std::uint64_t c = 0; c < 3; ++c) three.data()[3 * p + c] = values[4 * p + c];
        one.data()[p] = values[4 * p + 3];
    }
    ov::Image<Imath::half> target;
    packHalfLayers(pixels, 1, {&three, &one}, target);
    ASSERT_EQ(target.getDimensions(), ov::ImageDimensions(pixels, 1, 1, 4));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // std::clamp returns a NaN unchanged, since both of its comparisons are false; Imath's
        // conversion of the NaN is then the expectation.
        const Imath::half want(std::clamp(values[i], -65504.0f, 65504.0f));
        // Bits are compared because NaN is unequal to itself and -0 equals 0. ASSERT stops at the
        // first mismatch instead of reporting up to a million.
        ASSERT_EQ(target.data()[i].bits(), want.bits()) << "value " << values[i] << " bits " << std::bit_cast<std::uint32_t>(values[i]);
    }
}

// The first image fits and only the second does not, so all sizes have to be checked before the
// target is resized or written.
TEST(ClearCoatTextureTest, PackingRefusesAnImageOfAnotherSize) {
    ov::Image<float> good(ov::ImageDimensions(4, 4, 1, 3)), small(ov::ImageDimensions(2, 4, 1, 1));
    ov::Image<Imath::half> target(ov::ImageDimensions(1, 1, 1, 4));
    target.fill(Imath::half(3.0f));
    try {
        packHalfLayers(4, 4, {&good, &small}, target);
        ADD_FAILURE() << "packed";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "image does not match the layer size");
    }
    EXPECT_EQ(target.getDimensions(), ov::ImageDimensions(1, 1, 1, 4)) << "nothing written";
    EXPECT_EQ(float(target.data()[0]), 3.0f);
}

TEST(ClearCoatTextureTest, GaussianTableIsCopied) {
    ov::Image<float> table(ov::ImageDimensions(1, 1, 20, 2));
    // The table has 20 * 2 = 40 values numbered by position, so the last one, 39, shows that the
    // copy is complete.
    for (std::uint64_t i = 0; i < table.getValueCount(); ++i) table.data()[i] = float(i);
    utils::TextureStruct d;
    // As above, leftover levels must go: the half level entirely, and the three float levels down
    // to one.
    d.halfLevels.resize(1);
    d.floatLevels.resize(3);
    createClearCoatGaussianTexture(table, d);
    expectSampling(d, "cc_gaussianTex");
    EXPECT_TRUE(d.halfLevels.empty());
    ASSERT_EQ(d.floatLevels.size(), 1u);
    EXPECT_EQ(d.floatLevels[0].getDimensions(), table.getDimensions());
    EXPECT_EQ(d.floatLevels[0].data()[39], 39.0f);
    // The list's own image, or a later level of it, as the source.
    createClearCoatGaussianTexture(d.floatLevels[0], d);
    EXPECT_EQ(d.floatLevels[0].data()[39], 39.0f);
    d.floatLevels.emplace_back(ov::ImageDimensions(2, 2, 1, 1));
    d.floatLevels[1].data()[3] = 5.0f;
    // The source is itself a level that this call removes from the list, so its content must be
    // copied out before the list shrinks.
    createClearCoatGaussianTexture(d.floatLevels[1], d);
    ASSERT_EQ(d.floatLevels.size(), 1u);
    EXPECT_EQ(d.floatLevels[0].getDimensions(), ov::ImageDimensions(2, 2, 1, 1));
    EXPECT_EQ(d.floatLevels[0].data()[3], 5.0f);
}

}  // namespace
}  // namespace KORVELT::brdf
