// The BWF, DFMF and DPVF loaders and their CPU evaluation: colours against the written factors
// summed again in double, the texel addressing, the component caps, the synth map, progress,
// and the damaged files every load must refuse.
#include "processing/legacy/factorized_btf.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "processing/legacy/btf_directions.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/tests/btf_test_writer.h"
#include "processing/utils/progress.h"

namespace KORVELT::legacy::btfdecode {
namespace {

using test::FileShape;
using test::RecordingProgress;
using test::testFactor;
using Colour = std::array<double, 3>;

// Loads from memory, but passes a path, because the loader derives the header's source directory
// from it. The payload comes back on the heap, and an exception from load passes straight to the
// test.
template <class T>
std::unique_ptr<T> load(const std::string& bytes, utils::ProgressListener* listener = nullptr) {
    std::istringstream in(bytes);
    auto payload = std::make_unique<T>();
    payload->load(in, "/data/set/file.btf", listener, 1.0);
    return payload;
}

// An empty string means that the file loaded. Tests of damaged files therefore only need a result
// other than "", and whole files must give exactly "".
template <class T>
std::string loadError(const std::string& bytes) {
    try {
        load<T>(bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// One grid lookup widened for the reference sums: three row numbers and their weights, in double.
struct Interpolation {
    std::array<std::uint64_t, 3> index;
    std::array<double, 3> weight;
};

// Uses the decoder's own grid, so these tests check the sums and the addressing but not the
// triangulation itself. The last argument 2 means that a direction is a polar angle and an
// azimuth, as in the evaluateEncoded calls. Indices must not be negative, since the cast would
// turn -1 into a huge row.
Interpolation entry(const utils::HemisphereLerpLUT& grid, const Vector2f& direction) {
    const auto& e = lookupDirection(grid, direction[0], direction[1], 2);
    Interpolation out{};
    for (int k = 0; k < 3; ++k) {
        out.index[k] = static_cast<std::uint64_t>(e.indices[k]);
        out.weight[k] = e.weights[k];
    }
    return out;
}

// Takes the bands in the order Y, U, V. Red uses only V and blue only U, while green subtracts
// both.
Colour yuvToRgb(const Colour& c) {
    return {c[0] + 1.13983 * c[2], c[0] - 0.39465 * c[1] - 0.5806 * c[2], c[0] + 2.03211 * c[1]};
}

// The colour models of DFMF and DPVF on accumulated bands.
Colour finish(const Colour& bands, std::uint32_t model) {
    // Model 0 keeps the bands as RGB. Models 1 and 3 convert from YUV, and model 3 has already
    // been through squareY for each sample.
    Colour rgb = bands;
    if (model == 1 || model == 3) rgb = yuvToRgb(bands);
    if (model == 2) {
        rgb = yuvToRgb(bands);
        // The square comes before the clamp below, so a channel of -0.5 becomes 0.25 and not 0.
        // Swapping the two steps would change the expected colours.
        for (double& c : rgb) c *= c;
    }
    for (double& c : rgb) c = std::max(c, 0.0);
    return rgb;
}

// One entry of the product of a block's two factor matrices. Side 0 is indexed by rowA and side 1
// by rowB, so callers must pass the rows in the order of their format: DFMF has the angular sample
// first, the other two formats the texel side. A smaller n leaves out the last components.
double dot(int band, std::uint64_t rowA, std::uint64_t rowB, std::uint64_t n) {
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) sum += testFactor(band, 0, rowA, k) * testFactor(band, 1, rowB, k);
    return sum;
}

// Sums over the three views and lights; `sample` gives one entry's three band sums.
template <class Sample>
Colour interpolate(const FactorizedBtf& btf, const Vector2f& view, const Vector2f& light, Sample sample) {
    // Nine view and light pairs are blended with the product of their weights. The sampler
    // finishes whatever is not linear before the blend, while finish runs after it.
    const Interpolation v = entry(btf.viewGrid, view), l = entry(btf.lightGrid, light);
    Colour sum{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const Colour c = sample(v.index[i], l.index[j]);
            for (int b = 0; b < 3; ++b) sum[b] += v.weight[i] * l.weight[j] * c[b];
        }
    return sum;
}

Colour squareY(Colour yuv, std::uint32_t model) {
    // Luminance is stored as a root and chroma relative to luminance: Y = 2, U = 3 gives Y = 4, U
    // = 12. The braces are evaluated in full before the assignment, so all three terms see the old
    // Y.
    if (model == 3) yuv = {yuv[0] * yuv[0], yuv[1] * yuv[0] * yuv[0], yuv[2] * yuv[0] * yuv[0]};
    return yuv;
}

Colour expectedDfmf(const dfmf& d, std::uint64_t texel, const Vector2f& view, const Vector2f& light, bool half) {
    const std::uint64_t lights = d.prologue.lightDirections.size();
    // Halving is an integer division and touches luminance only: 5 components become 2.
    const std::uint64_t nY = half ? d.componentCounts[0] / 2 : d.componentCounts[0];
    return finish(interpolate(d, view, light,
                              [&](std::uint64_t iv, std::uint64_t il) {
                                  // Angular rows run through the lights fastest, so view 2 and
                                  // light 1 of three lights is row 2 * 3 + 1 = 7.
                                  const std::uint64_t s = iv * lights + il;
                                  return squareY({dot(0, s, texel, nY), dot(1, s, texel, d.componentCounts[1]),
                                                  dot(2, s, texel, d.componentCounts[2])},
                                                 d.colourModel);
                              }),
                  d.colourModel);
}

Colour expectedDpvf(const pvf& p, std::uint64_t texel, const Vector2f& view, const Vector2f& light) {
    return finish(interpolate(p, view, light,
                              [&](std::uint64_t iv, std::uint64_t il) {
                                  Colour c{};
                                  // Each view has three blocks of its own, numbered band + 3 *
                                  // view. The view therefore picks the block and only the light
                                  // picks a row, in contrast to DFMF, where both together form the
                                  // row.
                                  for (int b = 0; b < 3; ++b)
                                      c[b] = dot(b + 3 * static_cast<int>(iv), texel, il, p.componentCounts[b]);
                                  return squareY(c, p.colourModel);
                              }),
                  p.colourModel);
}

Colour expectedBwf(const bwf& w, std::uint64_t texel, const Vector2f& view, const Vector2f& light, bool half) {
    const std::uint64_t lights = w.prologue.lightDirections.size();
    // The expected split of texels into two clusters: even texels in cluster 0, odd ones in
    // cluster 1, and half the texel number as the row. It has to match the arrays bwfFile writes.
    // Texel 5 is cluster 1, row 2.
    const std::uint64_t s = texel % 2, r = texel / 2;
    const Colour sum = interpolate(w, view, light, [&](std::uint64_t iv, std::uint64_t il) {
        // Samples are split the same way. Sample 3 is angular cluster 1, row 1; with texel 5 its
        // luminance block is 0 + 3 * (2 * 1 + 1) = 9.
        const std::uint64_t sample = iv * lights + il, a = sample % 2, q = sample / 2;
        Colour c{};
        for (int b = 0; b < 3; ++b) {
            const std::uint64_t n = b == 0 && half ? w.componentCounts[0] / 2 : w.componentCounts[b];
            c[b] = dot(b + 3 * static_cast<int>(2 * s + a), q, r, n);
        }
        return c;
    });
    // No clamp and no squaring, unlike finish: BWF returns negative sums as they are.
    return w.colourModel == 1 ? yuvToRgb(sum) : sum;
}

void expectColour(const Vector3f& actual, const Colour& expected, const std::string& what) {
    // Float sums of a few dozen products of values below 2: a few float ulps of the magnitudes.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[c], expected[c], 2e-5 + 1e-5 * std::abs(expected[c])) << what << " c" << c;
}

// Pairs of polar angle and azimuth in radians, including the pole, where the azimuth has no effect
// on the direction.
const Vector2f kViews[] = {{0.3f, 1.0f}, {0.5f, 3.0f}, {0.0f, 0.0f}};
const Vector2f kLights[] = {{0.2f, 5.0f}, {0.55f, 0.5f}};
// Columns run with u and rows against v. For (0.5, -0.5) the column is 0.5 * 4 = 2 and the row
// trunc(0.5 * 2 + 0.5) = 1, so the texel is 4 + 2. Values outside 0 to 1 wrap: u = 1.25 is column
// 1, and v = 3 is row 0.
const struct {
    Vector2f uv;
    std::uint64_t texel;  // on a 4 x 2 texture: row trunc(frac(-v) 2 + 0.5) mod 2
} kTexels[] = {{{0.0f, 0.0f}, 0}, {{0.5f, -0.5f}, 4 + 2}, {{1.25f, 0.5f}, 4 + 1}, {{0.75f, 3.0f}, 3}, {{0.6f, -0.2f}, 2}};

TEST(FactorizedBtf, DfmfColoursFollowTheFactors) {
    for (const std::uint32_t model : {0u, 1u, 2u, 3u}) {
        FileShape shape;
        shape.colourModel = model;
        shape.components = shape.maxComponents = 5;
        const auto d = load<dfmf>(test::dfmfFile(shape));
        // Five components are stored in each band, but chroma is capped at four, so the reference
        // must use the loaded counts and not those of the file.
        EXPECT_EQ(d->componentCounts, (std::array<std::uint32_t, 3>{5, 4, 4}));
        for (const auto& view : kViews)
            for (const auto& light : kLights)
                for (const auto& t : kTexels)
                    for (const bool half : {false, true}) {
                        Vector3f rgb{};
                        float alpha = 0.0f;
                        // With half set, luminance uses 5 / 2 = 2 components, which tells the two
                        // settings apart in the result.
                        d->evaluateEncoded(rgb, &alpha, view, light, t.uv, half, 2);
                        EXPECT_EQ(alpha, 1.0f);
                        expectColour(rgb, expectedDfmf(*d, t.texel, view, light, half),
                                     "model " + std::to_string(model) + " texel " + std::to_string(t.texel));
                    }
    }
}

TEST(FactorizedBtf, DpvfColoursFollowTheFactorsOfEachView) {
    for (const std::uint32_t model : {0u, 1u, 2u, 3u}) {
        FileShape shape;
        shape.colourModel = model;
        const auto p = load<pvf>(test::dpvfFile(shape));
        for (const auto& view : kViews)
            for (const auto& light : kLights)
                for (const auto& t : kTexels) {
                    Vector3f rgb{}, halfRgb{};
                    p->evaluateEncoded(rgb, nullptr, view, light, t.uv, false, 2);
                    p->evaluateEncoded(halfRgb, nullptr, view, light, t.uv, true, 2);
                    // DPVF ignores the request for half the components, so the two results must be
                    // equal bit for bit.
                    EXPECT_EQ(rgb, halfRgb);
                    expectColour(rgb, expectedDpvf(*p, t.texel, view, light), "model " + std::to_string(model));
                }
    }
}

TEST(FactorizedBtf, BwfColoursFollowTheClusterBlocksAndKeepNegatives) {
    bool sawNegative = false;
    for (const std::uint32_t model : {0u, 1u}) {
        FileShape shape;
        shape.colourModel = model;
        shape.components = shape.maxComponents = 5;
        const auto w = load<bwf>(test::bwfFile(shape));
        // BWF applies no chroma cap here: all three bands keep the five stored components.
        EXPECT_EQ(w->componentCounts, (std::array<std::uint32_t, 3>{5, 5, 5}));
        for (const auto& view : kViews)
            for (const auto& light : kLights)
                for (const auto& t : kTexels)
                    for (const bool half : {false, true}) {
                        Vector3f rgb{};
                        w->evaluateEncoded(rgb, nullptr, view, light, t.uv, half, 2);
                        const Colour expected = expectedBwf(*w, t.texel, view, light, half);
                        expectColour(rgb, expected, "model " + std::to_string(model));
                        // The threshold is far above the comparison tolerance, so a sum that is
                        // negative only through rounding does not count. Without a truly negative
                        // sum the test could not tell whether the decoder clamps.
                        for (const double c : expected) sawNegative |= c < -1e-3;
                    }
    }
    EXPECT_TRUE(sawNegative) << "the data should exercise unclamped negative sums";
}

TEST(FactorizedBtf, ProjectedAndVectorDirectionsAgree) {
    DecoderT<dfmf> decoder;
    // The payload is moved out of the loader's pointer into the decoder, since evaluate with
    // direction vectors is called on the decoder.
    decoder.payload = std::move(*load<dfmf>(test::dfmfFile(FileShape{})));
    for (const auto& view : kViews)
        for (const auto& light : kLights) {
            // Turns polar angle and azimuth into a unit vector with z along the normal, the
            // inverse of what evaluate has to do.
            const auto vector = [](const Vector2f& d) {
                return Vector3f{std::sin(d[0]) * std::cos(d[1]), std::sin(d[0]) * std::sin(d[1]), std::cos(d[0])};
            };
            Vector3f a{}, b{};
            decoder.evaluate(a, nullptr, vector(view), vector(light), {0.3f, 0.4f}, false);
            decoder.evaluateEncoded(b, nullptr, view, light, {0.3f, 0.4f}, false, 2);
            // Wider than the colour tolerance, because the direction goes through trigonometric
            // functions and back and the weights shift slightly.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 1e-4);
        }
}

TEST(FactorizedBtf, TexelAddressingWrapsAndRunsAgainstV) {
    FileShape shape;
    // Eight rows make the direction of v visible. v = -0.25 gives trunc(0.25 * 8 + 0.5) = 2, and v
    // = 0.25 wraps to 0.75 and gives row 6; with only two rows, up and down would coincide.
    shape.width = 4;
    shape.height = 8;
    const auto w = load<bwf>(test::bwfFile(shape));
    const Vector2f view = kViews[0], light = kLights[0];
    const auto at = [&](float u, float v) {
        Vector3f rgb{};
        w->evaluateEncoded(rgb, nullptr, view, light, {u, v}, false, 2);
        return rgb;
    };
    EXPECT_EQ(at(1.25f, 0.0f), at(0.25f, 0.0f));
    expectColour(at(0.25f, 0.0f), expectedBwf(*w, 1, view, light, false), "column 1 row 0");
    // v = -0.25 is the row a quarter down; v = 0.25 the row a quarter up, from the bottom.
    expectColour(at(0.0f, -0.25f), expectedBwf(*w, 2 * 4, view, light, false), "row 2");
    expectColour(at(0.0f, 0.25f), expectedBwf(*w, 6 * 4, view, light, false), "row 6");
    // Coordinates that are not finite name texel 0 rather than an undefined conversion.
    EXPECT_EQ(at(std::numeric_limits<float>::infinity(), std::nanf("")), at(0.0f, 0.0f));
}

TEST(FactorizedBtf, HalfComponentsHalveOnlyLuminance) {
    // An odd count rounds down, 5 to 2. The 36 is the luminance cap that applies without a higher
    // quality setting, so 18 is the largest half there.
    const struct {
        std::uint32_t stored;
        std::uint32_t used;
    } rows[] = {{5, 2}, {36, 18}};
    for (const auto& row : rows) {
        FileShape shape;
        shape.components = shape.maxComponents = row.stored;
        const auto w = load<bwf>(test::bwfFile(shape));
        const auto d = load<dfmf>(test::dfmfFile(shape));
        Vector3f a{}, b{};
        w->evaluateEncoded(a, nullptr, kViews[0], kLights[1], kTexels[1].uv, true, 2);
        d->evaluateEncoded(b, nullptr, kViews[0], kLights[1], kTexels[1].uv, true, 2);
        // The expectations take nY / 2 of the luminance band and everything else in full.
        expectColour(a, expectedBwf(*w, kTexels[1].texel, kViews[0], kLights[1], true), "bwf " + std::to_string(row.stored));
        expectColour(b, expectedDfmf(*d, kTexels[1].texel, kViews[0], kLights[1], true), "dfmf " + std::to_string(row.stored));
        EXPECT_EQ(d->componentCounts[0] / 2, row.used);
    }
}

TEST(FactorizedBtf, RenderQualityCapsTheComponents) {
    // The caps limit luminance and chroma separately and never raise a count: six stored
    // components at quality 1 stay 6 in luminance and become 4 in chroma. Quality -1 gives the
    // same counts as 0.
    const struct {
        std::string quality;
        std::uint32_t stored;
        std::array<std::uint32_t, 3> dfmfCounts, dpvfCounts;
    } rows[] = {
        {"5", 120, {100, 8, 8}, {12, 5, 5}}, {"-1", 120, {36, 4, 4}, {4, 3, 3}}, {"1", 120, {36, 4, 4}, {8, 4, 4}},
        {"0", 20, {20, 4, 4}, {4, 3, 3}},    {"0", 60, {36, 4, 4}, {4, 3, 3}},   {"1", 6, {6, 4, 4}, {6, 4, 4}},
    };
    for (const auto& row : rows) {
        FileShape shape;
        shape.components = shape.maxComponents = row.stored;
        // One texel is enough for checking counts and keeps files with 120 components small.
        shape.width = shape.height = 1;
        shape.xml = "<measurement><renderquality default=\"" + row.quality + "\"/></measurement>";
        EXPECT_EQ(load<dfmf>(test::dfmfFile(shape))->componentCounts, row.dfmfCounts) << row.quality << " " << row.stored;
        EXPECT_EQ(load<pvf>(test::dpvfFile(shape))->componentCounts, row.dpvfCounts) << row.quality << " " << row.stored;
    }
}

TEST(FactorizedBtf, SynthMapTilesTheDecodedTexture) {
    FileShape shape;
    shape.components = shape.maxComponents = 1;
    shape.colourModel = 0;
    // The measured texture is 256 x 128, four by two tiles of 64. The map selects tiles 0 and 5 in
    // its first row and 9 and 3 in its second, so the decoded texture is 2 * 64 = 128 each way.
    shape.width = 256;
    shape.height = 128;
    shape.xml = R"(<measurement><synthmap width="2" height="2" tilewidth="64" tileheight="64" numtilesX="4"
                   numtilesY="2">0 5 9 3</synthmap></measurement>)";
    DecoderT<dfmf> decoder;
    decoder.payload = std::move(*load<dfmf>(test::dfmfFile(shape)));
    const dfmf& d = decoder.payload;
    EXPECT_EQ(decoder.getWidth(), 128u);
    EXPECT_EQ(decoder.getHeight(), 128u);
    // The physical width follows the 128 decoded columns, not the 256 measured ones.
    EXPECT_FLOAT_EQ(decoder.getPhysicalWidth(), 128 * 0.05615234375f);
    // Converts an output texel to uv. The row is negated because rows run against v, and the
    // current decoder size is read at each call, so the lambda stays right after setHeaderXml
    // changes it.
    const auto at = [&](std::uint32_t column, std::uint32_t row) {
        Vector3f rgb{};
        const auto w = static_cast<float>(decoder.getWidth()), h = static_cast<float>(decoder.getHeight());
        d.evaluateEncoded(rgb, nullptr, kViews[0], kLights[0], {column / w, -(row / h)}, false, 2);
        return rgb;
    };
    // Output texel (70, 10) lies in cell (1, 0), whose tile 5 starts at (64, 64).
    expectColour(at(70, 10), expectedDfmf(d, 74 * 256 + 70, kViews[0], kLights[0], false), "tile 5");
    // Output (70, 74) is in cell (1, 1) and therefore shows tile 3, measured texel (198, 10). The
    // two reads share a column but come from different tiles.
    EXPECT_NE(at(70, 10), at(70, 74));
    // Tile 9 of a 4 x 2 set starts at row 128, past the measured texture.
    EXPECT_EQ(at(10, 70), (Vector3f{0.0f, 0.0f, 0.0f}));
    // Tile 3 is column 3 of row 0 and starts at (192, 0). Offset (6, 6) inside the cell gives
    // measured texel (198, 6).
    expectColour(at(70, 70), expectedDfmf(d, 6 * 256 + 3 * 64 + 6, kViews[0], kLights[0], false), "tile 3");

    // Replacing the header re-derives both sizes; texels the blocks do not hold evaluate black.
    decoder.setHeaderXml(R"(<measurement><synthmap width="1" height="1" tilewidth="64" tileheight="64" numtilesX="8"
                            numtilesY="2">7</synthmap></measurement>)");
    EXPECT_EQ(decoder.getWidth(), 64u);
    // The measured size now follows from the new tiling, 8 * 64 by 2 * 64, while the factor blocks
    // keep their 256 * 128 = 32768 rows. Texel numbers use the new width of 512.
    EXPECT_EQ(d.prologue.width, 512u);
    EXPECT_EQ(d.prologue.height, 128u);
    expectColour(at(3, 3), expectedDfmf(d, 3 * 512 + 7 * 64 + 3, kViews[0], kLights[0], false), "tile 7");
    // Tile 15 starts at row 64 of a measured texture now 512 wide: past the blocks' rows.
    decoder.setHeaderXml(R"(<measurement><synthmap width="1" height="1" tilewidth="64" tileheight="64" numtilesX="8"
                            numtilesY="2">15</synthmap></measurement>)");
    // Tile 15 starts at (448, 64), so (3, 3) is texel 67 * 512 + 451 = 34755. That is beyond the
    // 32768 stored rows and must give black rather than a read past the block.
    EXPECT_EQ(at(3, 3), (Vector3f{0.0f, 0.0f, 0.0f}));

    // Tiles of size 0 are refused at load and by setHeaderXml, which then changes nothing.
    const std::string zeroTiles = R"(<measurement><synthmap width="1" height="1" tilewidth="0" tileheight="64"
                                     numtilesX="8" numtilesY="2">1</synthmap></measurement>)";
    EXPECT_THROW(decoder.setHeaderXml(zeroTiles), std::runtime_error);
    // Both sizes still belong to the header accepted before, so the check has to come before any
    // assignment.
    EXPECT_EQ(decoder.getWidth(), 64u);
    EXPECT_EQ(d.prologue.width, 512u);
    shape.xml = zeroTiles;
    EXPECT_EQ(loadError<dfmf>(test::dfmfFile(shape)), "Invalid tile size of the synth map");
}

TEST(FactorizedBtf, RenderImageRowsRunAgainstTextureRows) {
    DecoderT<pvf> decoder;
    decoder.payload = std::move(*load<pvf>(test::dpvfFile(FileShape{})));
    utils::Texture<float> image;
    decoder.renderImage(kViews[1], kLights[1], image);
    ASSERT_EQ(image.getWidth(), 4u);
    ASSERT_EQ(image.getHeight(), 2u);
    ASSERT_EQ(image.getChannels(), 3u);
    for (std::uint32_t i = 0; i < 2; ++i)
        for (std::uint32_t j = 0; j < 4; ++j) {
            // Image row i shows texture row (height - i) mod height. The modulo keeps row 0 in
            // place, since 2 - 0 would otherwise name a row past the end.
            const Colour expected = expectedDpvf(decoder.payload, ((2 - i) % 2) * 4 + j, kViews[1], kLights[1]);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.at(j, i, 0, c), expected[c], 2e-5) << i << " " << j;
        }
}

TEST(FactorizedBtf, GridsOfFewDirectionsTakeTheFirstSample) {
    FileShape shape;
    // One view and two lights cannot span a triangle, so no interpolation is possible and any
    // direction must give sample 0. The directions evaluated below are chosen away from the stored
    // ones.
    shape.views = {{0.3f, 0.0f}};
    shape.lights = {{0.2f, 1.0f}, {0.4f, 2.0f}};
    const auto d = load<dfmf>(test::dfmfFile(shape));
    Vector3f rgb{};
    d->evaluateEncoded(rgb, nullptr, {1.0f, 1.0f}, {0.1f, 3.0f}, {0.0f, 0.0f}, false, 2);
    // Row 0 on both sides with all three components in each band, converted with colour model 1,
    // as the default shape writes it.
    const Colour yuv{dot(0, 0, 0, 3), dot(1, 0, 0, 3), dot(2, 0, 0, 3)};
    expectColour(rgb, finish(yuv, 1), "sample 0");
}

TEST(FactorizedBtf, DpvfReportsProgressPerBandAndGrid) {
    RecordingProgress progress;
    load<pvf>(test::dpvfFile(FileShape{}), &progress);
    // The three bands share the first 0.8 equally, and the view and light grids take 0.1 each.
    const std::vector<double> expected{0.8 / 3, 1.6 / 3, 0.8, 0.9, 1.0};
    ASSERT_EQ(progress.fractions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(progress.fractions[i], expected[i], 1e-12);
}

TEST(FactorizedBtf, DfmfReportsProgressAndActions) {
    RecordingProgress progress;
    const auto d = load<dfmf>(test::dfmfFile(FileShape{}), &progress);
    EXPECT_EQ(progress.actions, (std::vector<std::wstring>{L"Loading matrices", L"Parsing XML"}));
    ASSERT_GE(progress.fractions.size(), 5u);
    // Each of the three matrices advances the progress by 0.2, so the third report is 0.6 and the
    // grid builds start from there.
    EXPECT_NEAR(progress.fractions[0], 0.2, 1e-12);
    EXPECT_NEAR(progress.fractions[2], 0.6, 1e-12);
    EXPECT_EQ(progress.fractions.back(), 1.0);
    // The grid builds report into 0.6 .. 0.8 and 0.8 .. 1.0, each closed by its own end.
    const auto has = [&](double value) {
        return std::find(progress.fractions.begin(), progress.fractions.end(), value) != progress.fractions.end();
    };
    // Looked up by exact value, because the first grid build has to end on 0.8 itself and not
    // merely come close.
    EXPECT_TRUE(has(0.8));
    for (std::size_t i = 3; i < progress.fractions.size(); ++i) EXPECT_GE(progress.fractions[i], 0.6);
    // The directory part of the path that load passes in; the file name is dropped.
    EXPECT_EQ(d->header.sourceDirectory, "/data/set");
}

TEST(FactorizedBtf, BwfRefusesClusterArraysThatDifferPerBand) {
    const auto error = [](int array) {
        return loadError<bwf>(test::bwfFile(FileShape{}, [array](int band, auto& arrays) {
            // Changes one element in band 1 only, so the arrays of the bands disagree. The flipped
            // bit keeps the value a small index, and the refusal comes from the comparison between
            // bands.
            if (band == 1) arrays[static_cast<std::size_t>(array)][1] ^= 1;
        }));
    };
    for (int array = 0; array < 4; ++array) EXPECT_EQ(error(array), "Per-channel cluster indices not supported") << array;
}

TEST(FactorizedBtf, BwfIndicesOutsideTheBlocksFailTheLoad) {
    // Each value is the first one outside its range: cluster 2 of two, row 8 of eight, row 4 of
    // four. The edit ignores the band and so hits all three alike; otherwise the comparison
    // between bands would refuse the file first.
    const struct {
        int array;
        std::uint32_t value;
        std::string message;
    } rows[] = {
        {2, 2, "Angular cluster index out of range"},
        {3, 8, "Angular row index out of range"},  // clusters hold 8 samples each
        {1, 4, "Texel row index out of range"},    // and 4 texels each
    };
    for (const auto& row : rows)
        EXPECT_EQ(loadError<bwf>(test::bwfFile(FileShape{},
                                               [&row](int, auto& arrays) {
                                                   arrays[static_cast<std::size_t>(row.array)][3] = row.value;
                                               })),
                  row.message);
    // A texel cluster beyond the count is no error: the texel evaluates black.
    const auto w = load<bwf>(test::bwfFile(FileShape{}, [](int, auto& arrays) { arrays[0][5] = 2; }));
    // Starting from ones shows that the evaluation writes black itself instead of leaving the
    // output untouched.
    Vector3f rgb{1.0f, 1.0f, 1.0f};
    w->evaluateEncoded(rgb, nullptr, kViews[0], kLights[0], {0.25f, 0.5f}, false, 2);
    EXPECT_EQ(rgb, (Vector3f{0.0f, 0.0f, 0.0f}));
}

TEST(FactorizedBtf, DamagedFilesAreRefused) {
    FileShape empty;
    empty.width = 0;
    FileShape flat;
    flat.height = 0;
    FileShape noViews;
    noViews.views.clear();
    FileShape noLights;
    noLights.lights.clear();
    // Only the refusal is checked and not its wording, because the formats may stop at different
    // fields.
    for (const FileShape& shape : {empty, flat, noViews, noLights}) {
        EXPECT_NE(loadError<bwf>(test::bwfFile(shape)), "");
        EXPECT_NE(loadError<dfmf>(test::dfmfFile(shape)), "");
        EXPECT_NE(loadError<pvf>(test::dpvfFile(shape)), "");
    }
    // Blocks whose rows do not match the samples and texels.
    FileShape wide;
    const std::string dfmfBytes = test::dfmfFile(wide);
    const std::string dpvfBytes = test::dpvfFile(wide);
    // Splices a prologue for a 2 x 2 texture onto factors written for 4 x 2. The file stays
    // complete, but its texel side has 8 rows where 4 are expected.
    wide.width = 2;
    const std::string shortRows = test::prologueOf(wide, "!DFMF08FCR").bytes() +
                                  dfmfBytes.substr(test::prologueOf(FileShape{}, "!DFMF08FCR").bytes().size());
    EXPECT_EQ(loadError<dfmf>(shortRows), "Factor block does not match the directions and the texture size");
    const std::string shortViews = test::prologueOf(wide, "!DPVF10FCR").bytes() +
                                   dpvfBytes.substr(test::prologueOf(FileShape{}, "!DPVF10FCR").bytes().size());
    EXPECT_EQ(loadError<pvf>(shortViews), "Factor block does not match the directions and the texture size");
    // No clusters at all.
    std::string noClusters = test::bwfFile(FileShape{});
    // The offset skips the prologue and one 32-bit field to reach the spatial cluster count. Only
    // those four bytes are cleared, so the angular count stays valid and a single zero is enough
    // for the refusal.
    const std::size_t counts = test::prologueOf(FileShape{}, "!BWF08FCR").bytes().size() + 4;
    noClusters.replace(counts, 4, std::string(4, '\0'));
    EXPECT_EQ(loadError<bwf>(noClusters), "No spatial or angular clusters");
}

TEST(FactorizedBtf, TruncatedFilesAreRefusedAtEveryField) {
    FileShape shape;
    // One texel and one direction keep the files short, since each possible length is loaded
    // separately.
    shape.width = shape.height = 1;
    shape.views = shape.lights = {{0.1f, 0.2f}};
    const std::string files[3] = {test::bwfFile(shape), test::dfmfFile(shape), test::dpvfFile(shape)};
    for (int kind = 0; kind < 3; ++kind) {
        const std::string& bytes = files[kind];
        // Starts with the empty file and ends one byte short of the whole, so a cut falls inside
        // each field as well as between fields.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const std::string part = bytes.substr(0, length);
            const std::string error = kind == 0 ? loadError<bwf>(part) : kind == 1 ? loadError<dfmf>(part) : loadError<pvf>(part);
            EXPECT_NE(error, "") << kind << " " << length;
        }
        // The complete file must load; otherwise the refusals above could have a cause other than
        // the truncation.
        const std::string whole = kind == 0 ? loadError<bwf>(bytes) : kind == 1 ? loadError<dfmf>(bytes) : loadError<pvf>(bytes);
        EXPECT_EQ(whole, "") << kind;
    }
}

TEST(FactorizedBtf, CountsBeyondTheFileAreRefusedBeforeAllocating) {
    // Width and height of 65535 each: W H texel indices (BWF) or rows (DFMF, DPVF) the file
    // cannot hold.
    FileShape shape;
    // 65535 * 65535 = 4294836225 still fits in 32 bits, so the size looks valid by itself and only
    // a comparison with the bytes left in the stream can refuse it.
    shape.width = shape.height = 65535;
    test::Prologue bigTexture = test::prologueOf(shape, "!BWF08FCR");
    std::string bytes = bigTexture.bytes();
    // The fields after the prologue, in the order of the file: the band count, the spatial and
    // angular cluster counts, and one more word. Twelve bytes then stand where the large arrays
    // would begin.
    test::putU32(bytes, 3);
    test::putU32(bytes, 2);
    test::putU32(bytes, 2);
    test::putU32(bytes, 1);
    bytes += std::string(12, '\0');
    EXPECT_EQ(loadError<bwf>(bytes), "Unexpected end of file");
    // 2^32 - 1 spatial clusters times 2^32 - 1 angular ones.
    std::string clusters = test::bwfFile(FileShape{});
    const std::size_t counts = test::prologueOf(FileShape{}, "!BWF08FCR").bytes().size() + 4;
    // Eight bytes cover both cluster counts. Their product, 2^64 - 2^33 + 1, just fits in 64 bits,
    // but three bands of it do not, so a size computed without an overflow check could wrap to a
    // small number and pass.
    clusters.replace(counts, 8, std::string(8, '\xff'));
    EXPECT_EQ(loadError<bwf>(clusters), "Unexpected end of file");
}

}  // namespace
}  // namespace KORVELT::legacy::btfdecode
