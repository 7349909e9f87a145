// The first-generation flakes as textures and on the CPU: atlas sizes, patch selection, the
// atlas and synthesis textures agreeing tile by tile, the cell mirroring, and evalFlakes with
// its refraction, its radial first view and no heap allocation.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <variant>

#include <gtest/gtest.h>

#include "processing/carpaint/legacy_carpaint_btf.h"
#include "processing/carpaint/tests/allocation_counter.h"

namespace KORVELT::carpaint {
namespace {

// Ten tiles of 64 x 64 fit 4 x 4 tiles with power-of-two sides and 4 x 3 without. 100000 tiles
// exceed both limits (8192 / 64 = 128 gives 16384 tiles, 14336 / 64 = 224 gives 50176), and the
// limit itself comes back. A zero tile side gives the limit too.
TEST(LegacyCarPaintTextures, AtlasSizes) {
    using Size = std::array<std::uint64_t, 2>;
    const struct {
        std::uint64_t tiles, width, height;
        bool powerOfTwo;
        Size expected;
    } rows[] = {
        {10, 64, 64, true, {256, 256}},       {10, 64, 64, false, {256, 192}},
        {100000, 64, 64, true, {8192, 8192}}, {100000, 64, 64, false, {14336, 14336}},
        {10, 0, 64, true, {8192, 8192}},      {10, 64, 0, false, {14336, 14336}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(chooseAtlasSize(r.tiles, r.width, r.height, r.powerOfTwo), r.expected) << r.tiles << " " << r.powerOfTwo;
}

// `count` patches of 4 x 4 texels, `channels` channels; value = 1 + patch + texel / 64.
CarPaintBTF numbered(std::uint32_t count, std::uint64_t channels, std::uint64_t views, std::uint64_t lights) {
    // `count` must be at least 1, as it is a divisor below, and `lights` at most 5, the length of
    // the table of light positions.
    CarPaintBTF btf;
    // An 8 x 8 image over 4 x 4 patches makes 2 x 2 cells, hence the four indices for each pair of
    // view and light further down.
    const std::uint64_t patch[2] = {4, 4}, image[2] = {8, 8};
    btf.initialize(channels, patch, image, 10.0f, false);
    // Views tilt from the normal in steps of 0.4 radians, so view 0 is exactly the normal.
    for (std::uint64_t v = 0; v < views; ++v) btf.views.push_back({std::sin(0.4f * v), 0.0f, std::cos(0.4f * v)});
    const float lightUv[5][2] = {{0.5f, 0.5f}, {0.8f, 0.5f}, {0.5f, 0.8f}, {0.2f, 0.5f}, {0.5f, 0.2f}};
    for (std::uint64_t l = 0; l < lights; ++l) btf.lights2D.push_back({lightUv[l][0], lightUv[l][1]});
    utils::pointsToDirections(btf.lights2D, 1, btf.lights);
    std::vector<HalfTexture> patches;
    for (std::uint32_t p = 0; p < count; ++p) {
        HalfTexture t(4, 4, 1, channels);
        // The fraction stays below 1 for up to three channels (47 / 64 at most), so the whole part
        // tells the patch and the fraction the texel. The values the tests use are exact in half
        // precision.
        for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = Imath::half(1.0f + p + i / 64.0f);
        patches.push_back(t);
    }
    std::vector<std::uint32_t> indices(views * lights * 4);
    // Spreads the patches over the cells and keeps every index below `count`. With 4 patches the
    // first entry gets 0, 3, 2, 1.
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>((i * 7 + i / 4) % count);
    btf.setPatches(patches, indices);
    btf.lightLut.resolution = 64;
    btf.prepareDecoding(true, nullptr);
    return btf;
}

// Values inside a patch differ by at most 15 / 64, so a threshold of 10 rejects every patch while
// 0 keeps all six.
TEST(LegacyCarPaintTextures, SelectionByDeviationAndTheSpareTile) {
    CarPaintBTF btf = numbered(6, 1, 1, 1);
    std::vector<std::uint32_t> selected;
    btf.selectPatches(0.0f, selected);
    EXPECT_EQ(selected, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    btf.selectPatches(10.0f, selected);
    EXPECT_TRUE(selected.empty());
    std::array<std::uint64_t, 2> atlas{};
    std::vector<CarPaintBTF::TilePosition> positions;
    btf.layoutPatchAtlas(selected, true, atlas, positions);
    // A patch that isn't selected points at the spare tile. With nothing selected that tile is (0,
    // 0) for all of them.
    for (const auto& p : positions) EXPECT_EQ(p, (CarPaintBTF::TilePosition{0, 0}));

    std::vector<HalfTexture> textures;
    ShaderParameterMap parameters;
    btf.createPatchTextures(textures, 10.0f, false, false, true, false, -1, parameters);
    ASSERT_EQ(textures.size(), 1u);
    // The spare tile is black, so cells whose patch was left out add nothing.
    for (std::uint64_t i = 0; i < textures[0].getValueCount(); ++i) ASSERT_EQ(static_cast<float>(textures[0].data()[i]), 0.0f);
}

// finishReading gives the empty BTF its three channels. Both textures then come out as 1 x 1
// placeholders that can still be bound, and no mip count is reported although the same flags
// report one for real patches.
TEST(LegacyCarPaintTextures, EmptyBtfGivesOneBlackTexel) {
    CarPaintBTF btf;
    btf.finishReading(3);
    std::vector<HalfTexture> textures;
    ShaderParameterMap parameters;
    btf.createPatchTextures(textures, 0.0f, true, false, true, true, -1, parameters);
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].getDimensions(), ov::ImageDimensions(1, 1, 1, 3));
    EXPECT_EQ(parameters.count("NUM_MIP_LEVELS"), 0u);
    utils::Texture<unsigned char> synth;
    btf.createSynthTexture(synth, 0.0f, false, true, parameters);
    EXPECT_EQ(synth.getDimensions(), ov::ImageDimensions(1, 1, 1, 3));
}

// Patches of 4 x 4 have levels of 4, 2 and 1 texels. Once level 0 is dropped, the reported level
// count, patch size and atlas size all describe level 1 as the first level.
TEST(LegacyCarPaintTextures, LevelsBeyondTheLimitAreLeftOut) {
    CarPaintBTF btf = numbered(10, 3, 1, 1);
    std::vector<HalfTexture> textures;
    ShaderParameterMap parameters;
    // A 128 x 128 atlas of three levels; 100 leaves level 0 out.
    btf.createPatchTextures(textures, 0.0f, true, false, true, true, 100, parameters);
    ASSERT_EQ(textures.size(), 1u);
    // Level 1 takes 64 x 64 and level 2, 32 x 32, goes below it: 64 + 32 = 96 rows.
    EXPECT_EQ(textures[0].getDimensions(), ov::ImageDimensions(64, 96, 1, 3));
    EXPECT_EQ(std::get<int>(parameters.at("NUM_MIP_LEVELS")), 2);
    // Pairs of x and y for each level: level 1 at (0, 0), level 2 at (0, 64). The last pair is
    // unused and stays zero.
    EXPECT_EQ(std::get<std::vector<float>>(parameters.at("btf_mip_offsets")), (std::vector<float>{0, 0, 0, 64, 0, 0}));
    EXPECT_EQ(std::get<std::vector<int>>(parameters.at("btf_patch_size")), (std::vector<int>{2, 2}));
    EXPECT_EQ(std::get<std::vector<int>>(parameters.at("btf_patchtex_size")), (std::vector<int>{64, 64}));
    // Level 1 of patch 0 sits at tile (0, 0): the mean of its top-left four texels.
    EXPECT_EQ(textures[0].at(0, 0, 0, 0), btf.mipLevels[0][0].at(0, 0, 0, 0));
}

// Follows the path of a lookup: entry and cell give a synthesis texel, the texel gives a tile, and
// the tile must hold the patch that the table names.
TEST(LegacyCarPaintTextures, SynthesisTexelsNameTheTilesOfTheirPatches) {
    CarPaintBTF btf = numbered(7, 3, 2, 5);
    std::vector<HalfTexture> textures;
    utils::Texture<unsigned char> synth;
    ShaderParameterMap parameters;
    btf.createPatchTextures(textures, 0.0f, false, false, true, false, -1, parameters);
    // Takes the same threshold as the atlas call. Both derive tile positions from the selection,
    // so different thresholds would make the texels name wrong tiles.
    btf.createSynthTexture(synth, 0.0f, false, true, parameters);
    const auto size = std::get<std::vector<int>>(parameters.at("btf_synthtex_size"));
    ASSERT_EQ(size[0], static_cast<int>(synth.getWidth()));
    const HalfTexture& atlas = textures[0];
    const std::uint64_t cellsPerEntry = btf.synthWidth * btf.synthHeight;
    for (std::size_t e = 0; e < btf.synthTable.size(); ++e) {
        // Entries fill a row of columns, then start a new block of rows. In a texture 4 wide,
        // entry 5 is in column 1 and starts at row 4.
        const std::uint64_t column = e % synth.getWidth(), base = e / synth.getWidth() * cellsPerEntry;
        for (std::uint64_t j = 0; j < btf.synthTable[e].cells.size(); ++j) {
            const HalfTexture& patch = btf.patches[btf.synthTable[e].cells[j]];
            // Channels 0 and 1 hold the tile's column and row, counted in tiles; times 4 they give
            // atlas texels.
            const std::uint64_t tx = synth.at(column, base + j, 0, 0), ty = synth.at(column, base + j, 0, 1);
            for (std::uint64_t y = 0; y < 4; ++y)
                for (std::uint64_t x = 0; x < 4; ++x)
                    for (std::uint64_t c = 0; c < 3; ++c)
                        ASSERT_EQ(atlas.at(tx * 4 + x, ty * 4 + y, 0, c).bits(), patch.at(x, y, 0, c).bits()) << e << " " << j;
        }
    }
    // Flipped copies land counted from the bottom row.
    HalfTexture flipped(8, 8, 1, 3);
    // Row 0 of the patch goes to the bottom, 8 - 1 - 0 = 7, while x is just shifted: 4 + 1 = 5.
    copyPatchInto(flipped, 4, 0, btf.patches[2], true);
    EXPECT_EQ(flipped.at(5, 7, 0, 1).bits(), btf.patches[2].at(1, 0, 0, 1).bits());
}

TEST(LegacyCarPaintTextures, CellsMirrorTheirSquarePatches) {
    CarPaintBTF btf = numbered(4, 1, 1, 1);
    // Cell c now names patch c, so a fetched value also shows whether the right cell was chosen.
    btf.synthTable[0].cells = {0, 1, 2, 3};
    // Cell c shows texel (x, y) of its patch as: swap then mirror y, same, mirror y, swap then mirror y.
    const auto expected = [](std::uint64_t cell, std::uint64_t x, std::uint64_t y) -> std::array<std::uint64_t, 2> {
        switch (cell) {
            case 0: return {y, 3 - x};
            case 1: return {x, y};
            case 2: return {x, 3 - y};
            default: return {y, 3 - x};
        }
    };
    for (std::uint64_t py = 0; py < 8; ++py)
        for (std::uint64_t px = 0; px < 8; ++px) {
            CarPaintBTF::SynthLookup lookup;
            const std::uint64_t pixel[2] = {px, py};
            // Fills slot 0 alone. Spatial interpolation is off, so this slot gives the fetched
            // value without blending.
            btf.lookupSynthCell(pixel, lookup.cells[0], lookup.texels[0].data(), 0);
            const std::uint64_t cell = px / 4 + 2 * (py / 4);
            ASSERT_EQ(lookup.cells[0], cell);
            float value = 0.0f;
            btf.fetchPatchTexels(btf.synthTable[0], lookup, &value);
            const auto [tx, ty] = expected(cell, px % 4, py % 4);
            EXPECT_EQ(value, static_cast<float>(btf.patches[cell].at(tx, ty, 0, 0))) << px << "," << py;
        }

    // Out of range from a file: zeros.
    CarPaintBTF::SynthLookup lookup;
    lookup.cells[0] = 9;
    // Starts at a value other than zero, so the check proves that the fetch writes its output even
    // when the cell is out of range.
    float value = 5.0f;
    btf.fetchPatchTexels(btf.synthTable[0], lookup, &value);
    EXPECT_EQ(value, 0.0f);
    // The cell is valid this time, but the patch it names isn't: 40 of 4.
    btf.synthTable[0].cells[1] = 40;
    lookup.cells[0] = 1;
    btf.fetchPatchTexels(btf.synthTable[0], lookup, &value);
    EXPECT_EQ(value, 0.0f);
    // A grid without width has no cell to find; the lookup must cope with it instead of dividing
    // by zero.
    btf.synthWidth = 0;
    const std::uint64_t pixel[2] = {1, 1};
    btf.lookupSynthCell(pixel, lookup.cells[0], lookup.texels[0].data(), 0);
    btf.fetchPatchTexels(btf.synthTable[0], lookup, &value);
    EXPECT_EQ(value, 0.0f);
}

// Spatial interpolation: the four pixels around the position, wrapped past the image, and
// bilinear weights from the fractional parts (fmod here, as the reference).
TEST(LegacyCarPaintTextures, SpatialLookupWrapsAndWeighsTheFourPixels) {
    CarPaintBTF btf = numbered(4, 1, 1, 1);
    btf.interpolateSpatially = true;
    const struct {
        float u, v;
        std::uint64_t x0, y0;
    } rows[] = {{0.3f, 0.6f, 2, 4}, {0.999f, 0.99f, 7, 7}, {-0.26f, 1.77f, 5, 6}, {0.5f, 0.25f, 4, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.u) + "," + std::to_string(r.v));
        const float uv[2] = {r.u, r.v};
        CarPaintBTF::SynthLookup lookup;
        btf.lookupSynth(uv, lookup, 0);
        const float px = (r.u - std::floor(r.u)) * 8.0f, py = (r.v - std::floor(r.v)) * 8.0f;
        const float fx = std::fmod(px, 1.0f), fy = std::fmod(py, 1.0f);
        // Compared bit for bit, so the order of operations matters. For the first row the
        // fractions 0.4 and 0.8 give about 0.12, 0.08, 0.48 and 0.32.
        EXPECT_EQ(lookup.weights, (std::array<float, 4>{(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}));
        // Slot order is the pixel, its right neighbour, the one in the next row, then the
        // diagonal, the same as the weights. From x0 = 7 the neighbour is (7 + 1) % 8 = 0.
        const std::uint64_t pixels[4][2] = {{r.x0, r.y0}, {(r.x0 + 1) % 8, r.y0}, {r.x0, (r.y0 + 1) % 8}, {(r.x0 + 1) % 8, (r.y0 + 1) % 8}};
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(lookup.cells[s], pixels[s][0] / 4 + 2 * (pixels[s][1] / 4)) << "slot " << s;
    }
}

// Unit vector from the polar angle against +z and the azimuth, in radians. At theta 0 the azimuth
// has no effect.
utils::Direction3f direction(float theta, float phi) {
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

TEST(LegacyCarPaintTextures, EvalFlakesRefractionAndTheRadialFirstView) {
    CarPaintBTF btf = numbered(5, 1, 2, 5);
    const float uv[2] = {0.3f, 0.6f};
    float a = 0.0f, b = 0.0f;
    // Rough scale 1: the coat index plays no part.
    btf.evalFlakes(&a, direction(0.2f, 1.0f), direction(0.5f, 2.0f), uv, nullptr, 1.5f);
    btf.evalFlakes(&b, direction(0.2f, 1.0f), direction(0.5f, 2.0f), uv, nullptr, 0.7f);
    EXPECT_GT(a, 0.0f);
    EXPECT_EQ(a, b);
    btf.roughScale = 2.0f;
    btf.evalFlakes(&a, direction(0.2f, 1.0f), direction(0.5f, 2.0f), uv, nullptr, 0.7f);
    EXPECT_GT(a, 0.0f);
    // An index below 1 bends away from the normal: sin(1.5) / 0.7 is about 1.42, so no refracted
    // direction exists and the result is black. The light at 0.5 gives about 0.68 and still
    // passes.
    btf.evalFlakes(&a, direction(0.2f, 1.0f), direction(1.5f, 2.0f), uv, nullptr, 0.7f);  // grazing light
    EXPECT_EQ(a, 0.0f);
    btf.roughScale = 1.0f;

    // Along the normal only the light's polar angle matters.
    btf.evalFlakes(&a, {0, 0, 1}, direction(0.6f, 0.3f), uv, nullptr, 1.5f);
    btf.evalFlakes(&b, {0, 0, 1}, direction(0.6f, 2.9f), uv, nullptr, 1.5f);
    EXPECT_GT(a, 0.0f);
    EXPECT_FLOAT_EQ(a, b);

    // Without views there is nothing to read.
    CarPaintBTF none;
    // The channel count tells evalFlakes how many values to write, so it is set even though there
    // are no views.
    none.channels = 1;
    a = 3.0f;
    none.evalFlakes(&a, {0, 0, 1}, {0, 0, 1}, uv, nullptr, 1.5f);
    EXPECT_EQ(a, 0.0f);
}

TEST(LegacyCarPaintTextures, EvalFlakesAllocatesNothing) {
    CarPaintBTF btf = numbered(5, 3, 2, 5);
    btf.interpolateSpatially = true;
    float out[3];
    allocations = 0;
    countAllocations = true;
    {
        std::vector<int> probe(10);  // the hook sees allocations at all
        // Counting stops before the assertion, as the test framework may allocate on its own. The
        // probe guards against a hook that counts nothing, with which the real check would pass
        // for no reason.
        countAllocations = false;
        ASSERT_EQ(allocations.load(), 1) << probe.size();
    }
    allocations = 0;
    countAllocations = true;
    // Varies the input to reach different paths: i = 0 looks along the normal, v falls below zero
    // from i = 19 on, the origin goes through 0 to 2, and the rough scale alternates between 1.5
    // and 1.
    for (int i = 0; i < 100; ++i) {
        const float uv[2] = {0.01f * i, 0.37f - 0.02f * i};
        const int origin = i % 3;
        btf.roughScale = i % 2 ? 1.0f : 1.5f;
        btf.evalFlakes(out, direction(0.013f * i, 0.1f * i), direction(0.011f * i, 2.0f + 0.07f * i), uv, &origin, 1.5f);
    }
    countAllocations = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
}  // namespace KORVELT::carpaint
