// The texture decoder base: index checks, the parameter copy, the base's empty answers and the
// texture builders (resources, uniform values, the lookup-grid textures in every layout and the
// 8-bit form of the web and iOS platforms).
#include "processing/decode/texture_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/resource/uniform_color.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/hemisphere_lerp_lut.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using utils::HemisphereLerpLUT;
using utils::TextureStruct;

// The base with nothing of its own but the two abstract answers; the test sets its state.
class BareTextures : public TextureDecoder {
public:
    std::string getFragmentShaderSource() const override { return "main"; }
    axf::RepresentationClass getRepresentationClass() const override { return {}; }

    // Writes the protected member directly, so the builders can be run for a platform without
    // loading a representation.
    void setPlatform(int value) { platform = value; }
    // The spec may be null; one test uses that to provoke the failing colour conversion.
    // ASSERT_TRUE returns from this helper alone, so after a failure the calling test records it
    // and still goes on.
    void setTarget(const DecoderColorSpecPtr& spec, int originIndex) {
        const int size[2] = {0, 0};
        const float mm[2] = {0.0f, 0.0f};
        ASSERT_TRUE(initialize(size, mm, spec, test::origin(originIndex)));
    }
    // Returns the decoder's own list by reference, so resizing it here changes what getTexture()
    // and getTextureCount() see.
    std::vector<TextureStruct>& list() { return textures; }
    ShaderParameterMap& map() { return parameters; }
};

// The message of what f throws; empty when it throws nothing.
template <class Exception, class F>
std::string thrownText(F f) {
    // Exceptions of another type are not caught and fail the test in the framework. An exception
    // with an empty message would look the same as no exception, so comparing with "" shows
    // success only for code that throws with a text.
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return {};
}

// A texture that holds something in every field, to see that a builder replaces all of it.
TextureStruct usedTexture() {
    TextureStruct t;
    t.name = "old";
    // All three level lists start filled. A builder that writes one of them must also clear the
    // other two, or the old levels would remain beside the new ones.
    t.floatLevels.emplace_back(2, 2, 1, 1);
    t.halfLevels.emplace_back(2, 2, 1, 1);
    t.byteLevels.emplace_back(2, 2, 1, 1);
    t.minFilter = t.magFilter = 1;
    t.wrapS = t.wrapT = t.wrapR = 2;
    t.arrayTexture = 1;
    t.widthMM = t.heightMM = 7.0f;
    return t;
}

TEST(TextureDecoderBase, TextureIndexOutsideTheListIsRefused) {
    BareTextures decoder;
    decoder.list().resize(2);
    // The const reference selects the const overload of getTexture(), so both overloads are tested
    // on the same object.
    const BareTextures& constant = decoder;
    // With two textures the valid indices are 0 and 1. The cases are one below the range, the
    // first index past its end and one far beyond.
    for (int index : {-1, 2, 100}) {
        EXPECT_EQ(thrownText<std::invalid_argument>([&] { (void)decoder.getTexture(index); }), "index out of range")
            << index;
        EXPECT_EQ(thrownText<std::invalid_argument>([&] { (void)constant.getTexture(index); }), "index out of range")
            << index;
    }
    // Written through one overload and read through the other, which shows that both reach the
    // same element and not a copy.
    decoder.getTexture(1).name = "second";
    EXPECT_EQ(constant.getTexture(1).name, "second");
    EXPECT_EQ(decoder.getTextureCount(), 2u);
}

TEST(TextureDecoderBase, GetParametersReplacesTheCallersMap) {
    BareTextures decoder;
    decoder.map()["a"] = 1;
    decoder.map()["b"] = std::vector<float>{1.0f, 2.0f};
    // The map starts with a key the decoder lacks and with "a" holding another type. Merging would
    // leave "stale" behind, and inserting without overwriting would keep the old vector; just a
    // full replacement compares equal.
    ShaderParameterMap out{{"stale", 3.0f}, {"a", std::vector<int>{9}}};
    decoder.getParameters(out);
    EXPECT_EQ(out, decoder.map());
}

TEST(TextureDecoderBase, AnswersEmptyValuesAndRefusesLoadsItCannotDo) {
    // Neither setTarget() nor a load has run, so the answers below are those of a freshly
    // constructed object.
    BareTextures decoder;
    EXPECT_EQ(decoder.getShadowShaderSource(), "");
    EXPECT_EQ(decoder.getSubDecoderCount(), 0u);
    EXPECT_EQ(decoder.getSubDecoder(0, nullptr), nullptr);
    EXPECT_EQ(decoder.getColorTransform(0), nullptr);
    const bool flags[] = {decoder.hasAlpha(),    decoder.hasTransmission(),     decoder.isVolumetric(),
                          decoder.hasHeight(),   decoder.hasSpatialVariation(), decoder.hasClearcoat(),
                          decoder.hasSheen(),    decoder.isAnisotropic(),       decoder.hasFresnel(),
                          decoder.getClassFlag()};
    for (bool flag : flags) EXPECT_FALSE(flag);
    EXPECT_FALSE(decoder.getDiffuseModel().isSet());
    EXPECT_FALSE(decoder.getSpecularModel().isSet());
    EXPECT_FALSE(decoder.getSpecularVariant().isSet());
    EXPECT_FALSE(decoder.getFresnelVariant().isSet());
    EXPECT_FALSE(decoder.getSheenModel().isSet());
    EXPECT_FALSE(decoder.getSheenVariant().isSet());
    EXPECT_FALSE(decoder.getEnergyCompensationVariant().isSet());
    EXPECT_FALSE(decoder.getParametrization().isSet());
    EXPECT_FALSE(decoder.getClearcoatModel().isSet());
    EXPECT_FALSE(decoder.getClearcoatVariant().isSet());
    EXPECT_EQ(decoder.getRepresentationTypeName(), "");
    EXPECT_EQ(decoder.getPlatform(), 0);
    // The refused loads pass platform 1, and the platform must still be 0 afterwards: a load that
    // fails this way does not take over its arguments.
    EXPECT_FALSE(decoder.loadFromItem(nullptr, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 1, nullptr));
    EXPECT_FALSE(decoder.loadFromNode(nullptr, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 1, nullptr));
    EXPECT_EQ(decoder.getPlatform(), 0);
}

// A 2 x 1 colour resource with distinct texels, at the given storage precision.
boost::shared_ptr<axf::resource::Resource> colorResource(std::uint32_t precision) {
    const double size[2] = {20.0, 10.0};
    auto r = boost::make_shared<axf::resource::Resource>(1, axf::ResourceType(std::wstring(L"Color")), size,
                                                         test::origin(test::kTopLeft));
    auto levels = boost::make_shared<axf::resource::Levels>(1, axf::resource::Texture(2, 1, 1, 3));
    // The six values run from 0.125 to 0.75 in steps of one eighth. A half holds these exactly, so
    // the later half and float checks can expect the same numbers.
    for (std::uint64_t i = 0; i < 6; ++i) levels->front().data()[i] = 0.125f * static_cast<float>(i + 1);
    r->addPiece(levels, {}, {});
    r->setColorSpec(ColorSpec::sRgbE());
    // This is the preference a builder falls back on when it is called with format 0.
    r->storagePrecision = precision;
    return r;
}

TEST(TextureDecoderBuilders, ResourceTextureTakesTheFormatAndSamplingState) {
    struct Row {
        std::uint32_t preferred;
        int format;
        bool asFloat, asHalf;
    };
    const Row rows[] = {
        {0, 0, true, false},   // no preference at all: float
        {2, 0, false, true},   // the resource's preference
        {2, 1, true, false},   // an explicit format wins
        {0, 2, false, true},
        {0, 7, false, false},  // unknown: only name, filters and sizes
    };
    BareTextures decoder;
    decoder.setTarget(ColorSpec::sRgbE(), test::kTopLeft);
    for (const Row& row : rows) {
        // A newly filled texture for each row, so levels left by the previous row cannot hide a
        // builder that forgets to write or clear something.
        TextureStruct out = usedTexture();
        decoder.addResourceTexture(out, *colorResource(row.preferred), "diffuseTex", row.format);
        // The trace shows the format alone, and two pairs of rows share one (0 and 0, then 2 by
        // itself and 1); the preferred precision tells the first two rows apart.
        SCOPED_TRACE(row.format);
        EXPECT_EQ(out.name, "diffuseTex");
        EXPECT_EQ(out.floatLevels.size(), row.asFloat ? 1u : 0u);
        EXPECT_EQ(out.halfLevels.size(), row.asHalf ? 1u : 0u);
        EXPECT_TRUE(out.byteLevels.empty());
        EXPECT_EQ(out.magFilter, 9729u);
        EXPECT_EQ(out.minFilter, 9987u);
        EXPECT_EQ(out.wrapS, 10497u);
        EXPECT_EQ(out.wrapT, 10497u);
        EXPECT_EQ(out.wrapR, 33071u);
        EXPECT_EQ(out.arrayTexture, 0);
        EXPECT_EQ(out.widthMM, 20.0f);
        EXPECT_EQ(out.heightMM, 10.0f);
        if (row.asFloat) {
            ASSERT_EQ(out.floatLevels[0].getWidth(), 2u);
            // Texel 1, channel 2 is the last of the six values: 0.125 * 6 = 0.75. Reading it also
            // checks the order of texels and channels.
            EXPECT_FLOAT_EQ(out.floatLevels[0].at(1, 0, 0, 2), 0.75f);
        }
        if (row.asHalf) {
            EXPECT_EQ(static_cast<float>(out.halfLevels[0].at(1, 0, 0, 2)), 0.75f);
        }
    }
}

TEST(TextureDecoderBuilders, UniformTexturesAreOneTexelAndFresh) {
    BareTextures decoder;
    decoder.setTarget(ColorSpec::sRgbE(), test::kTopLeft);
    TextureStruct scalar = usedTexture();
    decoder.setUniformScalarTexture(scalar, 0.25f, "PhaseFuncG");
    EXPECT_EQ(scalar.name, "PhaseFuncG");
    ASSERT_EQ(scalar.floatLevels.size(), 1u);
    EXPECT_EQ(scalar.floatLevels[0].getDimensions(), ov::ImageDimensions(1, 1, 1, 1));
    EXPECT_EQ(scalar.floatLevels[0].data()[0], 0.25f);
    EXPECT_TRUE(scalar.halfLevels.empty() && scalar.byteLevels.empty());
    EXPECT_EQ(scalar.minFilter, 9728u);
    EXPECT_EQ(scalar.wrapR, 33071u);
    EXPECT_EQ(scalar.arrayTexture, 0);
    // The used texture came in with 7 mm. A uniform value has no physical size, so the builder
    // must reset this rather than keep it.
    EXPECT_EQ(scalar.widthMM, 0.0f);

    TextureStruct color = usedTexture();
    decoder.setUniformColorTexture(color, axf::resource::UniformColor(0.1f, 0.2f, 0.3f, ColorSpec::sRgbE()), "SigmaS");
    ASSERT_EQ(color.floatLevels.size(), 1u);
    EXPECT_EQ(color.floatLevels[0].getDimensions(), ov::ImageDimensions(1, 1, 1, 3));
    // Source and target are the same colour space, so the value should come through unchanged; the
    // tolerance allows for rounding in the conversion.
    EXPECT_NEAR(color.floatLevels[0].data()[1], 0.2f, 1e-6f);
    EXPECT_TRUE(color.halfLevels.empty());

    BareTextures noTarget;
    // A null target is accepted by initialize() and becomes an error only when a colour has to be
    // converted.
    noTarget.setTarget(nullptr, test::kTopLeft);
    EXPECT_EQ(thrownText<std::runtime_error>([&] {
                  noTarget.setUniformColorTexture(color, axf::resource::UniformColor(0.1f, 0.2f, 0.3f,
                                                                                     ColorSpec::sRgbE()),
                                                  "SigmaS");
              }),
              "Cannot transform uniform color to target color space");
}

// An N x N grid covering every cell; entry (i, j) holds indices base + (i N + j) + {0, 1, 2}
// and the weights given.
HemisphereLerpLUT fullGrid(int n, int base, std::array<float, 3> weights, std::size_t samples) {
    // A line holds the first covered column, the number of columns and the position of its first
    // entry. With n = 2 and base 0, row 1 is {0, 2, 2}, and its first cell, k = 2, holds the
    // indices 6, 7 and 8. The samples are default values; just their count matters to the tests.
    HemisphereLerpLUT grid;
    grid.resolution = n;
    for (int i = 0; i < n; ++i) grid.lines.push_back({0, n, i * n});
    for (int k = 0; k < n * n; ++k) grid.entries.push_back({{base + 3 * k, base + 3 * k + 1, base + 3 * k + 2}, weights});
    grid.samples.resize(samples);
    return grid;
}

TEST(LookupGridScalars, IndicesAndWeightsPerCell) {
    // A resolution without lines or entries is still a valid input: 2 x 2 cells with three values
    // each give 12 zeros for the indices and equal weights of one third.
    HemisphereLerpLUT unbuilt;
    unbuilt.resolution = 2;
    std::vector<float> indices, weights;
    unbuilt.toScalarIndices(indices, weights);
    ASSERT_EQ(indices.size(), 12u);
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(indices[k], 0.0f);
        EXPECT_EQ(weights[k], 0.33333334f);
    }

    // A grid whose second row covers only column 1: the rest stays 0.
    HemisphereLerpLUT partial;
    partial.resolution = 2;
    partial.lines = {{0, 2, 0}, {1, 1, 2}};
    partial.entries = {{{1, 2, 3}, {0.5f, 0.25f, 0.25f}}, {{4, 5, 6}, {1, 0, 0}}, {{7, 8, 9}, {0.2f, 0.3f, 0.5f}}};
    // Both vectors still hold the 12 values of the previous call, so this also checks that old
    // contents are replaced. An uncovered cell in a grid that has lines gets weight 0, unlike the
    // one third of the unbuilt grid.
    partial.toScalarIndices(indices, weights);
    // Row 1 starts at column 1, so cell (1, 0) is the three zeros at positions 6 to 8, and the
    // third entry lands at positions 9 to 11.
    const std::vector<float> expectedIndices = {1, 2, 3, 4, 5, 6, 0, 0, 0, 7, 8, 9};
    const std::vector<float> expectedWeights = {0.5f, 0.25f, 0.25f, 1, 0, 0, 0, 0, 0, 0.2f, 0.3f, 0.5f};
    EXPECT_EQ(indices, expectedIndices);
    EXPECT_EQ(weights, expectedWeights);

    // 2^24 + 1 is the first integer a float does not hold.
    HemisphereLerpLUT huge = fullGrid(1, 16777217, {1, 0, 0}, 3);
    EXPECT_EQ(thrownText<std::runtime_error>([&] { huge.toScalarIndices(indices, weights); }),
              "Conversion from direction index to Scalar failed: 16777217 <> 16777216 (16777216.000000)");
}

TEST(LookupGridTextures, HalfLayoutsPlaceIndicesAndWeights) {
    const int n = 4;
    // The 16 cells use the indices 0 to 47. Halves hold these integers and the three weights
    // exactly, so the checks need no tolerance.
    const HemisphereLerpLUT grid = fullGrid(n, 0, {0.5f, 0.25f, 0.25f}, 100);
    struct Row {
        bool flip, array, unitized;
    };
    BareTextures decoder;
    decoder.setPlatform(1);
    for (const Row& row : {Row{false, false, false}, Row{true, false, false}, Row{false, true, false},
                           Row{true, true, false}, Row{false, false, true}}) {
        SCOPED_TRACE(testing::Message() << row.flip << row.array << row.unitized);
        TextureStruct out = usedTexture();
        // Mind the argument order: unitized comes before array here, while Row lists array before
        // unitized. Both are bool, so swapping them would compile.
        decoder.addLookupGridTextures(grid, row.flip, out, row.unitized, row.array);
        EXPECT_EQ(out.name, "");
        EXPECT_TRUE(out.floatLevels.empty() && out.byteLevels.empty());
        ASSERT_EQ(out.halfLevels.size(), 1u);
        const auto& image = out.halfLevels[0];
        // An array texture puts indices and weights in two n x n layers. Otherwise they share a
        // single layer of double height.
        EXPECT_EQ(image.getDimensions(),
                  row.array ? ov::ImageDimensions(n, n, 2, 3) : ov::ImageDimensions(n, 2 * n, 1, 3));
        for (std::uint64_t i = 0; i < n; ++i)
            for (std::uint64_t j = 0; j < n; ++j) {
                const std::uint64_t r = row.flip ? n - 1 - i : i;
                // Without an array, flipping turns the whole stacked image and so swaps the two
                // halves. For n = 4 and i = 0 the indices move from row 0 to row 7 and the weights
                // from row 4 to row 3. With an array each layer is flipped by itself, so both use
                // row 3.
                const std::uint64_t indexRow = row.array ? r : (row.flip ? 2 * n - 1 - i : i);
                const std::uint64_t weightRow = row.array ? r : (row.flip ? n - 1 - i : n + i);
                const std::uint64_t weightLayer = row.array ? 1 : 0;
                const float first = static_cast<float>(3 * (i * n + j));
                // Adding 0.5 before dividing by the 100 samples addresses the middle of a sample's
                // slot, not its edge; index 0 gives 0.005.
                const float expected = row.unitized ? (first + 0.5f) / 100.0f : first;
                // The expected float is rounded to half first, because unitized values such as
                // 0.005 are not exact in that type.
                EXPECT_EQ(image.at(j, indexRow, 0, 0), Imath::half(expected)) << i << "," << j;
                EXPECT_EQ(static_cast<float>(image.at(j, weightRow, weightLayer, 0)), 0.5f);
                EXPECT_EQ(static_cast<float>(image.at(j, weightRow, weightLayer, 2)), 0.25f);
            }
    }
    // The worked value: index 7 of 100 directions, unitized.
    HemisphereLerpLUT seven = fullGrid(n, 7, {1, 0, 0}, 100);
    TextureStruct out;
    decoder.addLookupGridTextures(seven, false, out, true, false);
    EXPECT_EQ(out.halfLevels[0].at(0, 0, 0, 0), Imath::half(0.075f));
}

TEST(LookupGridTextures, WebAndIosGetThreeByteGrids) {
    const int n = 2;
    for (int platform : {ID_WEBGL, ID_IOS}) {
        SCOPED_TRACE(platform);
        BareTextures decoder;
        decoder.setPlatform(platform);
        // Cell 0 starts with index 300, the other weights probe the clamping.
        HemisphereLerpLUT grid = fullGrid(n, 300, {1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()}, 10);
        grid.entries[1].weights = {0.5f, 1.0f, 0.0f};
        for (bool flip : {false, true}) {
            TextureStruct out = usedTexture();
            decoder.addLookupGridTextures(grid, flip, out, false, false);
            EXPECT_TRUE(out.halfLevels.empty() && out.floatLevels.empty());
            ASSERT_EQ(out.byteLevels.size(), 1u);
            const auto& bytes = out.byteLevels[0];
            // Three n x n grids are stacked: low index bytes, high index bytes, then weights. That
            // makes 3 * 2 = 6 rows.
            ASSERT_EQ(bytes.getDimensions(), ov::ImageDimensions(n, 3 * n, 1, 3));
            // Unlike in the half layout, flipping works inside each grid and the grids keep their
            // order. With n = 2 the first cell moves from rows 0, 2 and 4 to rows 1, 3 and 5.
            const std::uint64_t row0 = flip ? n - 1 : 0;
            EXPECT_EQ(bytes.at(0, row0, 0, 0), 44);      // 300 = 1 * 256 + 44
            EXPECT_EQ(bytes.at(0, n + row0, 0, 0), 1);
            EXPECT_EQ(bytes.at(0, 2 * n + row0, 0, 0), 255);  // 1.5 clamped
            EXPECT_EQ(bytes.at(0, 2 * n + row0, 0, 1), 0);    // -0.25 clamped
            EXPECT_EQ(bytes.at(0, 2 * n + row0, 0, 2), 0);    // NaN
            // Conversion truncates: 0.5 * 255 = 127.5 becomes 127, where rounding to nearest would
            // give 128.
            EXPECT_EQ(bytes.at(1, 2 * n + row0, 0, 0), 127);  // int(0.5 * 255)
            EXPECT_EQ(bytes.at(1, 2 * n + row0, 0, 1), 255);
        }
        TextureStruct out;
        EXPECT_EQ(thrownText<std::runtime_error>([&] { decoder.addLookupGridTextures(grid, false, out, true, false); }),
                  "Unitized lookup indices not supported for ID_WEBGL and ID_IOS");
        EXPECT_EQ(thrownText<std::runtime_error>([&] { decoder.addLookupGridTextures(grid, false, out, false, true); }),
                  "TextureArray lookup indices not supported for ID_WEBGL and ID_IOS");
        // Two bytes hold indices up to 65535 and no more.
        HemisphereLerpLUT wide = fullGrid(1, 65533, {1, 0, 0}, 10);
        // The indices are 65533 to 65535, so the largest is exactly the limit; the empty text
        // means that nothing was thrown.
        EXPECT_EQ(thrownText<std::runtime_error>([&] { decoder.addLookupGridTextures(wide, false, out, false, false); }),
                  "");
        // With n = 1 row 1 is the high-byte grid, and 65535 = 255 * 256 + 255.
        EXPECT_EQ(out.byteLevels[0].at(0, 1, 0, 2), 255);
        wide.entries[0].indices[2] = 65536;
        // The first index past the limit must throw. The test asks for some message and does not
        // fix its wording.
        EXPECT_NE(thrownText<std::runtime_error>([&] { decoder.addLookupGridTextures(wide, false, out, false, false); }),
                  "");
    }
}

TEST(LookupGridTextures, UnitizedIndicesNeedSampledDirections) {
    BareTextures decoder;
    decoder.setPlatform(1);
    // The grid has cells but no samples. Unitizing divides by the sample count, so it has to be
    // refused here, while plain indices do not use the count and still work with the same grid.
    const HemisphereLerpLUT grid = fullGrid(2, 0, {1, 0, 0}, 0);
    TextureStruct out;
    EXPECT_EQ(thrownText<std::runtime_error>([&] { decoder.addLookupGridTextures(grid, false, out, true, false); }),
              "Unitized lookup indices need sampled directions");
    EXPECT_EQ(thrownText<std::runtime_error>([&] { decoder.addLookupGridTextures(grid, false, out, false, false); }),
              "");
}

}  // namespace
}  // namespace KORVELT::decode
