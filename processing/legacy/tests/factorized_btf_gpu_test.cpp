// The DFMF and DPVF decoders' GPU resources without GL: texture shapes and texels against the
// factors, the 8-bit atlases and their factor pairs, the uniforms, and the refusals.
#include <cmath>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "processing/decode/matfac.h"
#include "processing/legacy/btf_directions.h"
#include "processing/legacy/btf_textures.h"
#include "processing/legacy/factorized_btf.h"
#include "processing/legacy/tests/factorized_payloads.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using HalfTexture = utils::Texture<Imath::half>;
using ByteTexture = utils::Texture<unsigned char>;
using test::factor;
using test::makeDfmf;
using test::makeDpvf;
using test::Shape;

// Gives the sizes in the order width, height, depth, channels, so one expected array pins a whole
// shape. Taking the common base class lets half and byte textures share it.
std::array<std::uint64_t, 4> dims(const ov::ImageBase& t) {
    return {t.getWidth(), t.getHeight(), t.getDepth(), t.getChannels()};
}

// Runs the call and hands back the exception's message. A call that does not throw gives "no
// error", so a comparison with an expected message fails with readable text. Only types derived
// from std::exception are caught.
template <class Call>
std::string errorOf(Call call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// Four components share one RGBA texel, so 36 luminance components make 9 groups. The angular
// texture lays them out as 3 x 3 tiles of 14 x 14 texels, hence 42 x 42, with one layer for each
// of the 14 x 14 = 196 light cells. The spatial texture gives each group a layer of its own.
TEST(LegacyBtfTextures, DfmfShapesFollowTheLuminanceComponents) {
    struct Row {
        std::uint64_t n;
        std::array<std::uint64_t, 4> angular, spatial;
        std::size_t webglFactors;  // floats of af2_spatial_Y_factors
        std::array<std::uint64_t, 4> webglSpatial;
    };
    // The row of 20 separates the two layouts: its five groups all get a spatial layer, but the
    // angular texture is 2 x 2 tiles and holds four. The WebGL atlas places the five layers in 3
    // columns and 2 rows of 3 x 2 texels, giving 9 x 4, with 8 floats of factors, which is four
    // pairs.
    const Row rows[] = {
        {36, {42, 42, 196, 4}, {3, 2, 9, 4}, 18, {9, 6, 1, 4}},
        {20, {28, 28, 196, 4}, {3, 2, 5, 4}, 8, {9, 4, 1, 4}},
        {4, {14, 14, 196, 4}, {3, 2, 1, 4}, 2, {3, 2, 1, 4}},
    };
    for (const Row& row : rows) {
        Shape shape;
        shape.components = {row.n, 4, 4};
        const dfmf d = makeDfmf(shape);
        utils::TextureStruct texture;
        ShaderParameterMap uniforms;
        d.getTexture(0, RENDER_GLSL, texture, uniforms);
        EXPECT_EQ(dims(texture.halfLevels.at(0)), row.angular) << row.n;
        d.getTexture(3, RENDER_GLSL, texture, uniforms);
        EXPECT_EQ(dims(texture.halfLevels.at(0)), row.spatial) << row.n;
        EXPECT_EQ(texture.arrayTexture, 1);
        EXPECT_EQ(texture.minFilter, kGlLinearMipmapLinear);
        EXPECT_EQ(texture.wrapS, kGlRepeat);
        // Checked before the WebGL call below, which fills the byte levels of this same struct.
        EXPECT_TRUE(texture.byteLevels.empty());
        d.getTexture(3, RENDER_WEBGL, texture, uniforms);
        EXPECT_EQ(dims(texture.byteLevels.at(0)), row.webglSpatial) << row.n;
        EXPECT_EQ(std::get<std::vector<float>>(uniforms.at("af2_spatial_Y_factors")).size(), row.webglFactors) << row.n;
        // The 8-bit atlas is read without interpolation, since a linear filter would blend texels
        // across tiles that have different factor pairs.
        EXPECT_EQ(texture.minFilter, kGlNearest);
    }
}

// One view and one light: every angular cell holds sample 0's row, the luminance tiles its
// successive groups; a built light grid mixes the rows of its entries.
TEST(LegacyBtfTextures, DfmfAngularTexelsAreTheInterpolatedRows) {
    Shape shape;
    shape.components = {16, 4, 4};
    dfmf d = makeDfmf(shape);
    HalfTexture texture;
    // 16 components make four groups in 2 x 2 tiles. The probe reads texel (5, 9) inside each
    // tile: tile row 1, column 0 is group 2, so x = 5, y = 23 must hold components 8 to 11. Layer
    // 100 is arbitrary, because with one view and one light the cells agree.
    d.makeDfmfAngularTexture(d.yBlock, 16, false, texture);
    for (std::uint64_t tr = 0; tr < 2; ++tr)
        for (std::uint64_t tc = 0; tc < 2; ++tc)
            for (std::uint64_t k = 0; k < 4; ++k)
                EXPECT_EQ(static_cast<float>(texture.at(tc * 14 + 5, tr * 14 + 9, 100, k)),
                          factor(0, 0, 0, 4 * (tr * 2 + tc) + k));

    // Cosine correction divides by z of the light cell; outside the disc z < 0.
    d.makeDfmfAngularTexture(d.uBlock, 4, true, texture);
    // Cell (7, 7) has x = y = 1/14 and z of about 0.98. Cell (0, 0) has x = y = -13/14 and z of
    // about -0.27, so the division flips the sign there; the quotient is expected as it is,
    // without a clamp. The layer is ly * 14 + lx, 105 for the first cell.
    for (const auto& [lx, ly] : {std::pair{7u, 7u}, std::pair{0u, 0u}}) {
        const float x = 2.0f * (lx + 0.5f) / 14.0f - 1.0f, y = 2.0f * (ly + 0.5f) / 14.0f - 1.0f;
        const float z = (1 - x * x - y * y) / (1 + x * x + y * y);
        const float value = static_cast<float>(texture.at(3, 3, ly * 14 + lx, 1));
        // The tolerance is relative because a half keeps 11 significant bits, an error of up to
        // about 5e-4 of the value.
        EXPECT_NEAR(value, factor(1, 0, 0, 1) / z, std::abs(factor(1, 0, 0, 1) / z) * 1e-3f) << lx;
        if (lx == 0) {
            EXPECT_LT(z, 0.0f);
        }
    }

    // Only the light grid is built here, so the expected rows are those of view 0, where the row
    // number equals the light index.
    shape.views = 2;
    shape.lights = 4;
    d = makeDfmf(shape);
    // With this flag an entry may name an index that is no stored light. The sum below skips such
    // indices, so their weight is lost and the result fades towards zero instead of being
    // renormalised.
    d.lightGrid.interpolationToZero = true;
    buildDirectionLookup(d.lightGrid, d.prologue.lightDirections, nullptr);
    d.makeDfmfAngularTexture(d.vBlock, 4, false, texture);
    for (const auto& [lx, ly] : {std::pair{7u, 7u}, std::pair{2u, 9u}}) {
        // The layer's cell centre is looked up in unit square coordinates, which is what the last
        // argument 1 selects; the grid is therefore sampled where the texture builder must sample
        // it.
        const auto& e = lookupDirection(d.lightGrid, (lx + 0.5f) / 14.0f, (ly + 0.5f) / 14.0f, 1);
        for (std::uint64_t k = 0; k < 4; ++k) {
            float expected = 0.0f;
            for (int j = 0; j < 3; ++j)
                if (e.indices[j] >= 0 && e.indices[j] < 4)
                    expected += e.weights[j] * factor(2, 0, static_cast<std::uint64_t>(e.indices[j]), k);
            EXPECT_NEAR(static_cast<float>(texture.at(6, 1, ly * 14 + lx, k)), expected, 2e-3f) << lx << " " << k;
        }
    }
}

TEST(LegacyBtfTextures, DfmfWebglAtlasesQuantiseEachTile) {
    Shape shape;
    shape.components = {20, 4, 4};
    const dfmf d = makeDfmf(shape);
    utils::TextureStruct ios, webgl;
    ShaderParameterMap uniforms;
    // 20 components give 2 x 2 tiles. Unrolling 196 layers of 14 x 14 texels into a 14 x 14
    // arrangement makes each tile 196 texels wide, and two of them 392.
    d.getTexture(0, RENDER_IOS, ios, uniforms);
    // Two by two tiles, each an atlas of its 196 layers of 14 x 14.
    EXPECT_EQ(dims(ios.halfLevels.at(0)), (std::array<std::uint64_t, 4>{392, 392, 1, 4}));
    EXPECT_EQ(dims(ios.byteLevels.at(0)), (std::array<std::uint64_t, 4>{392, 392, 1, 4}));
    // This reference points into the uniform map. The next getTexture call for the same texture
    // may rewrite the entry, so the pairs are used up before that call.
    const auto& pairs = std::get<std::vector<float>>(uniforms.at("af2_angular_Y_factors"));
    ASSERT_EQ(pairs.size(), 8u);
    // Every cell of tile g holds sample 0's group g: its bytes reconstruct within one step.
    for (std::uint64_t g = 0; g < 4; ++g) {
        // The offset (17, 150) lies within the tile's own atlas: column 1, row 10 of the 14 x 14
        // layers, texel (3, 10) of that layer. For group 3 the probe is at (213, 346).
        const std::uint64_t x = (g % 2) * 196 + 17, y = (g / 2) * 196 + 150;
        for (std::uint64_t k = 0; k < 4; ++k) {
            // A pair is the tile's minimum and its range. A byte b decodes to minimum + b / 255 *
            // range, so one quantisation step is range / 255, which is the tolerance used here.
            const float m = pairs[2 * g], range = pairs[2 * g + 1];
            EXPECT_NEAR(m + ios.byteLevels[0].at(x, y, 0, k) / 255.0f * range, factor(0, 0, 0, 4 * g + k),
                        range / 255.0f + 1e-6f);
        }
    }
    d.getTexture(0, RENDER_WEBGL, webgl, uniforms);
    // WebGL wants the iOS bytes with the rows reversed and nothing else changed. Flipping a copy
    // keeps the original available for the comparison.
    ByteTexture flipped(ios.byteLevels[0]);
    flipped.flip(false, true, false);
    EXPECT_TRUE(std::equal(flipped.data(), flipped.data() + flipped.getValueCount(), webgl.byteLevels.at(0).data()));

    // Four chroma components are a single group, so there is one 196 x 196 tile and one pair of
    // two floats.
    d.getTexture(1, RENDER_IOS, ios, uniforms);
    EXPECT_EQ(dims(ios.halfLevels.at(0)), (std::array<std::uint64_t, 4>{196, 196, 1, 4}));
    EXPECT_EQ(std::get<std::vector<float>>(uniforms.at("f2_angular_U_factors")).size(), 2u);
    d.getTexture(5, RENDER_IOS, ios, uniforms);
    EXPECT_EQ(std::get<std::vector<float>>(uniforms.at("f2_spatial_V_factors")).size(), 2u);
    // Once the layers are unrolled into a flat atlas, the texture must no longer be announced as
    // an array.
    EXPECT_EQ(ios.arrayTexture, 0);
}

TEST(LegacyBtfTextures, DfmfNamesIdsAndUniforms) {
    Shape shape;
    shape.components = {36, 4, 4};
    dfmf d = makeDfmf(shape);
    struct Row {
        int id, mode;
        const char* name;
        std::uint32_t minFilter;
    };
    const Row rows[] = {
        {0, RENDER_GLSL, "AngularComponentsY", kGlLinear},
        {2, RENDER_HOST_GLSL, "AngularComponentsV", kGlLinear},
        {4, RENDER_CGFX, "SpatialComponentsUSampler", kGlLinearMipmapLinear},
        {6, RENDER_GLSL, "SynthMap", kGlNearest},
        {8, RENDER_GLSL, "before", kGlLinear},
    };
    for (const Row& row : rows) {
        utils::TextureStruct texture;
        // The preset name shows which ids assign one: id 8 without a normal map leaves it
        // untouched, yet still delivers one half level.
        texture.name = "before";
        ShaderParameterMap uniforms;
        d.getTexture(row.id, row.mode, texture, uniforms);
        EXPECT_EQ(texture.name, row.name) << row.id;
        EXPECT_EQ(texture.minFilter, row.minFilter) << row.id;
        EXPECT_EQ(texture.halfLevels.size(), 1u);
    }
    utils::TextureStruct texture;
    ShaderParameterMap uniforms;
    // Id 3 fills the struct first, so the check after id 7 proves that the old image is replaced
    // by an empty one rather than left over.
    d.getTexture(3, RENDER_GLSL, texture, uniforms);
    d.getTexture(7, RENDER_GLSL, texture, uniforms);
    EXPECT_TRUE(texture.halfLevels.at(0).isEmpty());
    // A nonzero perturbation size announces a normal map, which turns the harmless id 8 of the
    // table above into a refusal.
    d.header.perturbationSize = 1;
    EXPECT_EQ(errorOf([&] { d.getTexture(8, RENDER_GLSL, texture, uniforms); }),
              "TWLIB_DFMF_TEXID_NORMAL_MAP not supported");

    d.setUniforms(uniforms, RENDER_GLSL);
    // The whole map is compared, so this also shows that the GLSL getTexture calls above added no
    // uniforms. 36 components are 9 groups, hence 3 tiles each way.
    const ShaderParameterMap glsl = {{"i_num_components", 36},
                                     {"i_pmap_resolution", 14},
                                     {"i_num_comp_tiles_y", 3},
                                     {"i_num_comp_tiles_x", 3},
                                     {"i_decorrelation", 1}};
    EXPECT_EQ(uniforms, glsl);
    uniforms.clear();
    // The synth map adds its size, 5, and the tile count 2 * 3 = 6. The iOS mode passes the
    // resolution as a float under another name, where GLSL passes an integer.
    d.header.synthMap = ByteTexture(5, 5, 1, 1);
    d.header.numTilesX = 2;
    d.header.numTilesY = 3;
    d.setUniforms(uniforms, RENDER_IOS);
    EXPECT_EQ(uniforms.at("f_pmap_resolution"), VariantType(14.0f));
    EXPECT_EQ(uniforms.at("i_size_synth_map"), VariantType(5));
    EXPECT_EQ(uniforms.at("i_num_synth_tiles"), VariantType(6));
    uniforms.clear();
    // Nine components against 36 give the quality 9 / 36 = 0.25, and this mode sets no other
    // uniform.
    d.componentCounts[0] = 9;
    d.setUniforms(uniforms, RENDER_SIMPLE);
    EXPECT_EQ(uniforms, (ShaderParameterMap{{"quality", 0.25f}}));
}

// Tile (i, j) of the measured texture goes to the layers of tile index i nx + j; the synth map's
// indices become half texels.
TEST(LegacyBtfTextures, DfmfSynthMapTilesTheSpatialLayers) {
    Shape shape;
    shape.width = 4;
    shape.height = 2;
    shape.components = {8, 4, 4};
    dfmf d = makeDfmf(shape);
    // A 4 x 2 texture is cut into 2 x 2 tiles of 2 x 1 texels. Four tiles times two groups of four
    // components make the 8 layers, and each layer has the size of a tile, not of the texture.
    d.header.synthMap = ByteTexture(2, 1, 1, 1);
    d.header.synthMap.at(1, 0, 0, 0) = 3;
    d.header.tileWidth = 2;
    d.header.tileHeight = 1;
    d.header.numTilesX = 2;
    d.header.numTilesY = 2;
    HalfTexture texture;
    d.makeDfmfSpatialTexture(d.yBlock, 8, texture);
    ASSERT_EQ(dims(texture), (std::array<std::uint64_t, 4>{2, 1, 8, 4}));
    // Tile 3 (row 1, column 1), group 1, pixel (1, 0) is measured texel (3, 1).
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<float>(texture.at(1, 0, 7, k)), factor(0, 1, 7, 4 + k));
    utils::TextureStruct description;
    ShaderParameterMap uniforms;
    // The map's index 3 must come out as the number 3.0, not scaled to 3 / 255 as a normalised
    // byte would be.
    d.getTexture(6, RENDER_GLSL, description, uniforms);
    EXPECT_EQ(static_cast<float>(description.halfLevels.at(0).at(1, 0, 0, 0)), 3.0f);
    EXPECT_EQ(description.wrapS, kGlRepeat);
}

TEST(LegacyBtfTextures, FewerThanFourComponentsAreRefused) {
    Shape shape;
    // The U band stores three components while the calls below ask for four, so the refusal
    // depends on what the block holds, not on the request. A group of four could not be filled
    // from it.
    shape.components = {4, 3, 4};
    const dfmf d = makeDfmf(shape);
    const pvf p = makeDpvf(shape);
    HalfTexture texture;
    const std::string message = "Less than 4 components not allowed";
    EXPECT_EQ(errorOf([&] { d.makeDfmfSpatialTexture(d.uBlock, 4, texture); }), message);
    EXPECT_EQ(errorOf([&] { d.makeDfmfAngularTexture(d.uBlock, 4, false, texture); }), message);
    EXPECT_EQ(errorOf([&] { p.makeDpvfSpatialTexture(1, 4, texture); }), message);
    EXPECT_EQ(errorOf([&] { p.makeDpvfAngularTexture(1, 4, false, texture); }), message);
    // The render count of each band of a DFMF file, by the AxF decoders' rule.
    decode::MatFac::ComponentMatrices record;
    // The count is the smaller of stored and requested, rounded down to whole groups of four: 22
    // requested of 36 gives 20, and 7 stored gives 4 even when 36 are requested.
    for (const auto& [k, requested, count] :
         {std::tuple{36u, 36u, 36u}, {36u, 22u, 20u}, {7u, 36u, 4u}, {9u, 4u, 4u}}) {
        record.componentCount = k;
        EXPECT_EQ(decode::MatFac::getRenderComponentCount(record, requested), count) << k << " " << requested;
    }
}

TEST(LegacyBtfTextures, DpvfTexturesPerView) {
    Shape shape;
    shape.views = 3;
    shape.lights = 1;
    shape.components = {8, 4, 4};
    const pvf p = makeDpvf(shape);
    struct Row {
        int id;
        const char* name;
        std::array<std::uint64_t, 4> dims;
        std::uint32_t minFilter;
    };
    // Each view has its own factors, so layers are views times groups: 3 * 2 = 6 for eight
    // luminance components and 3 * 1 = 3 for four chroma ones. The lookup texture stacks two 512 x
    // 512 halves, with a channel for each of the three interpolated views.
    const Row rows[] = {
        {0, "AngularIplLookupWeights", {512, 1024, 1, 3}, kGlNearest},
        {1, "AngularComponentsY", {14, 14, 6, 4}, kGlLinear},
        {3, "AngularComponentsV", {14, 14, 3, 4}, kGlLinear},
        {4, "SpatialComponentsY", {3, 2, 6, 4}, kGlLinearMipmapLinear},
    };
    for (const Row& row : rows) {
        utils::TextureStruct texture;
        ShaderParameterMap uniforms;
        p.getTexture(row.id, RENDER_WEBGL, texture, uniforms);
        EXPECT_EQ(texture.name, row.name);
        EXPECT_EQ(dims(texture.halfLevels.at(0)), row.dims) << row.id;
        EXPECT_EQ(texture.minFilter, row.minFilter) << row.id;
        // Unlike the DFMF textures, these stay in half precision in WebGL mode and need no factor
        // pairs.
        EXPECT_TRUE(texture.byteLevels.empty());
        EXPECT_TRUE(uniforms.empty());
    }
    HalfTexture texture;
    p.makeDpvfSpatialTexture(0, 8, texture);
    // View 2, group 1, texel (2, 1).
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<float>(texture.at(2, 1, 5, k)), factor(6, 0, 5, 4 + k));
    p.makeDpvfAngularTexture(1, 4, false, texture);
    // Band 1 of view 1 is block 4. Here the second argument 1 picks the angular side, the reverse
    // of DFMF, whose angular factors are side 0.
    for (std::uint64_t k = 0; k < 4; ++k) EXPECT_EQ(static_cast<float>(texture.at(4, 9, 1, k)), factor(4, 1, 0, k));
    ShaderParameterMap uniforms;
    p.setUniforms(uniforms, RENDER_IOS);
    EXPECT_EQ(uniforms,
              (ShaderParameterMap{{"i_num_components", 8}, {"i_num_view_factors", 3}, {"i_decorrelation", 2}}));
    EXPECT_EQ(errorOf([&] { (void)p.getFragmentShaderSource(RENDER_CGFX); }), "RENDER_CGFX not supported");
    EXPECT_EQ(p.getFragmentShaderSource(RENDER_IOS), "");
}

// The lookup texture holds the grid's cells: (index + 0.5) / V of the low 8 bits, then weights.
TEST(LegacyBtfTextures, DpvfLookupTextureHoldsTheViewGrid) {
    Shape shape;
    shape.views = 4;
    pvf p = makeDpvf(shape);
    HalfTexture texture;
    p.makeDpvfLookupTexture(texture);
    // Row 600 is in the lower half, where the weights are. An unbuilt grid gives three equal
    // weights, and the expected third is rounded through half so that the comparison can be exact.
    EXPECT_EQ(static_cast<float>(texture.at(100, 600, 0, 2)), static_cast<float>(Imath::half(1.0f / 3.0f)))
        << "unbuilt";

    p.viewGrid.interpolationToZero = false;
    buildDirectionLookup(p.viewGrid, p.prologue.viewDirections, nullptr);
    p.makeDpvfLookupTexture(texture);
    // A centre cell, one elsewhere inside the disc, and one near the corner, where x and y are
    // about -0.98 and the cell lies outside.
    for (const auto& [x, y] : {std::pair{256u, 256u}, std::pair{300u, 100u}, std::pair{5u, 5u}}) {
        const auto& e = p.viewGrid.lookup((x + 0.5f) / 512.0f, (y + 0.5f) / 512.0f);
        // A cell outside the disc is recognised by address, because lookup returns a reference to
        // the grid's default entry. The texture then holds index 0, written as 0.5 / 4 = 0.125,
        // and zero weights.
        const bool covered = &e != &p.viewGrid.defaultEntry;
        for (std::uint64_t m = 0; m < 3; ++m) {
            EXPECT_NEAR(static_cast<float>(texture.at(x, y, 0, m)), ((covered ? e.indices[m] : 0) + 0.5f) / 4.0f,
                        1e-3f);
            EXPECT_NEAR(static_cast<float>(texture.at(x, y + 512, 0, m)), covered ? e.weights[m] : 0.0f, 1e-3f);
        }
    }

    // 300 views: index 299 wraps to 43.
    shape.views = 300;
    p = makeDpvf(shape);
    // The grid stores entries for cells inside the disc only, so the vector is sized by that count
    // and not by 512 * 512.
    std::vector<utils::HemisphereLerpLUT::Entry> entries(utils::HemisphereLerpLUT::countInsideCells(512));
    for (auto& e : entries) e = {{299, 0, 1}, {0.5f, 0.25f, 0.25f}};
    p.viewGrid.setEntries(512, entries);
    p.makeDpvfLookupTexture(texture);
    // 299 & 255 = 43, and (43 + 0.5) / 300 = 0.145. The divisor stays the full number of views.
    EXPECT_NEAR(static_cast<float>(texture.at(256, 256, 0, 0)), 43.5f / 300.0f, 1e-4f);
}

TEST(LegacyBtfTextures, QuantizeTileAndTileLayers) {
    // With two interleaved channels, pixel (x, y) starts at value (y * 4 + x) * 2, and value i is
    // i / 2 - 2. Pixel (1, 1) therefore holds 3.0 and 3.5, and pixel (2, 1) holds 4.0 and 4.5.
    HalfTexture source(4, 3, 1, 2);
    for (std::uint64_t i = 0; i < source.getValueCount(); ++i)
        source.data()[i] = Imath::half(static_cast<float>(i) * 0.5f - 2.0f);
    ByteTexture bytes(4, 3, 1, 2);
    std::array<float, 2> pair{};
    // Pixels (1, 1) and (2, 1): values 3.0 .. 4.5 (indices 10 .. 13).
    quantizeTile(source, 1, 1, 2, 1, bytes, -1, -1, pair);
    EXPECT_EQ(pair, (std::array<float, 2>{3.0f, 1.5f}));
    EXPECT_EQ(bytes.at(1, 1, 0, 0), 0);
    EXPECT_EQ(bytes.at(1, 1, 0, 1), 85);
    EXPECT_EQ(bytes.at(2, 1, 0, 1), 255);
    EXPECT_EQ(bytes.at(0, 0, 0, 0), 0) << "outside the region";
    // The region now lands at (0, 2), so its second pixel, which holds the maximum, is at (1, 2).
    quantizeTile(source, 1, 1, 2, 1, bytes, 0, 2, pair);
    EXPECT_EQ(bytes.at(1, 2, 0, 1), 255) << "explicit destination";
    HalfTexture constant(2, 2, 1, 1);
    ByteTexture constantBytes(2, 2, 1, 1);
    // A constant region has range 0. Its bytes must be 0 so that the minimum alone restores the
    // value, with no division by the range.
    constant.fill(Imath::half(0.75f));
    quantizeTile(constant, 0, 0, 2, 2, constantBytes, -1, -1, pair);
    EXPECT_EQ(pair, (std::array<float, 2>{0.75f, 0.0f}));
    EXPECT_EQ(constantBytes.at(1, 1, 0, 0), 0);
    // Either side of zero length leaves no values to take a minimum from. The local try block also
    // checks the exception's type, which errorOf would hide.
    for (const auto& [w, h] : {std::pair{0u, 1u}, std::pair{1u, 0u}}) {
        try {
            quantizeTile(source, 0, 0, w, h, bytes, -1, -1, pair);
            ADD_FAILURE() << "empty region accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "set cardinality of closed interval must not be less than 1");
        }
    }

    struct Row {
        std::uint64_t layers, columns, rows;
    };
    // The grid need not be square or full: five layers take 3 x 2 with one place empty, and three
    // layers go in a single row.
    for (const Row& row : {Row{5, 3, 2}, Row{9, 3, 3}, Row{196, 14, 14}, Row{1, 1, 1}, Row{3, 3, 1}}) {
        HalfTexture layered(2, 3, row.layers, 1), atlas;
        // Only the last texel of each layer is marked, with its number plus one. For five layers
        // the last one, index 4, sits at column 1, row 1, so its mark 5 is read at atlas texel (3,
        // 5).
        for (std::uint64_t z = 0; z < row.layers; ++z) layered.at(1, 2, z, 0) = Imath::half(static_cast<float>(z + 1));
        tileLayers(layered, atlas);
        EXPECT_EQ(dims(atlas), (std::array<std::uint64_t, 4>{2 * row.columns, 3 * row.rows, 1, 1})) << row.layers;
        const std::uint64_t last = row.layers - 1;
        EXPECT_EQ(static_cast<float>(atlas.at(2 * (last % row.columns) + 1, 3 * (last / row.columns) + 2, 0, 0)),
                  static_cast<float>(row.layers));
    }
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
