// The matrix-factorised BTF texture decoders on files built here with the node types: the
// texture lists, shapes and parameters by platform, the shader sources, the refusals, progress,
// loading from a CPU decoder, and the baked textures read back as the shaders read them, against
// the CPU decoder's eval.
#include "processing/decode/btf_textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "processing/decode/btf_cpu.h"
#include "processing/decode/tests/btf_file_test.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/axf_records.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/tests/progress_recorder.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using test::BtfFile;

// A signed copy, so that cell numbers held as int mix with it without casts. The literal sizes in
// the expectations below (14, 28, 42 and 196 = 14 * 14) assume that it is 14.
constexpr int kR = static_cast<int>(kPMapResolution);
// Half floats hold 11 significant bits; a product of two rounded non-negative factors, and a
// sum of such products, stays within 2^-10 relative.
const float kHalfProductTolerance = std::ldexp(1.0f, -10);

template <class Decoder>
bool loadNode(Decoder& decoder, axf::AxFChunkedDataNode* node, int platform, utils::ProgressListener* progress = nullptr) {
    // The origin is fixed to top left here; tests that need the other origin call loadFromNode
    // themselves.
    return decoder.loadFromNode(node, ColorSpec::xyzE(), test::origin(test::kTopLeft), platform, progress);
}

// Null when the decoder has no texture of that name, which is normal for the textures that exist
// on one platform only. The pointer leads into the decoder and must not outlive it.
const utils::TextureStruct* findTexture(const TextureDecoder& decoder, const std::string& name) {
    for (int i = 0; i < static_cast<int>(decoder.getTextureCount()); ++i)
        if (decoder.getTexture(i).name == name) return &decoder.getTexture(i);
    return nullptr;
}

std::vector<std::string> textureNames(const TextureDecoder& decoder) {
    // Kept in index order, because the tests compare the order as well as the set of names.
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(decoder.getTextureCount()); ++i) names.push_back(decoder.getTexture(i).name);
    return names;
}

// Width, height, slices and channels of the one half level.
std::vector<std::uint64_t> shapeOf(const utils::TextureStruct& t) {
    // EXPECT is used because the ASSERT macros need a function returning void. The early return
    // below therefore keeps front() from being called on an empty list, and the empty shape then
    // fails the caller's comparison.
    EXPECT_EQ(t.halfLevels.size(), 1u) << t.name;
    EXPECT_TRUE(t.floatLevels.empty() && t.byteLevels.empty()) << t.name;
    if (t.halfLevels.empty()) return {};
    const auto& image = t.halfLevels.front();
    return {image.getWidth(), image.getHeight(), image.getDepth(), image.getChannels()};
}

float texel(const utils::TextureStruct& t, std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t c) {
    // Widening a half to a float is exact, so callers can compare with EXPECT_EQ against a float
    // that went through the same rounding to half.
    return static_cast<float>(t.halfLevels.front().at(x, y, z, c));
}

// A copy of the value: the map is the call's own.
template <class T>
std::optional<T> parameter(const TextureDecoder& decoder, const std::string& name) {
    ShaderParameterMap map;
    decoder.getParameters(map);
    const auto found = map.find(name);
    // A parameter that is absent and one that holds another type both come back as nullopt. The
    // platform test relies on this to tell an int resolution from a float one.
    const T* value = found == map.end() ? nullptr : std::get_if<T>(&found->second);
    return value != nullptr ? std::optional<T>(*value) : std::nullopt;
}

// The unit direction whose projection is the point (the projection's inverse).
std::array<float, 3> directionAt(float u, float v) {
    // Maps the unit square to x and y in [-1, 1] and lifts that point onto the sphere. The centre
    // (0.5, 0.5) gives (0, 0, 1), the edge midpoint (1, 0.5) gives (1, 0, 0), and corners, where
    // r2 exceeds 1, point below the horizon. The length is 1 because 4 r2 + (1 - r2)^2 = (1 +
    // r2)^2.
    const float x = 2.0f * u - 1.0f, y = 2.0f * v - 1.0f, r2 = x * x + y * y;
    return {2.0f * x / (1.0f + r2), 2.0f * y / (1.0f + r2), (1.0f - r2) / (1.0f + r2)};
}
std::array<float, 3> cellDirection(int row, int column) {
    // The column runs along u and the row along v. Cell (7, 7) has its centre at 7.5 / 14 = 0.536
    // on both axes, which gives a direction of about (0.141, 0.141, 0.980).
    return directionAt((static_cast<float>(column) + 0.5f) / kR, (static_cast<float>(row) + 0.5f) / kR);
}

void expectNearHalf(float got, float want, const std::string& what) {
    // The relative part allows about 0.0005 for a value of 0.5; the absolute part takes over near
    // zero, where a relative bound would shrink to nothing.
    EXPECT_NEAR(got, want, kHalfProductTolerance * std::fabs(want) + 1e-6f) << what;
}

// Captures two logs for the length of each test, so that refusals can be searched for and printed
// when an assertion fails.
class BtfTexturesTest : public ::testing::Test {
protected:
    // The comma expression makes the globalLogger() call happen before the first capture is
    // constructed; its result is dropped. Members are initialised in declaration order, so
    // decodeLog has to stay declared ahead of globalLog for this to hold.
    BtfTexturesTest() : decodeLog(((void)utils::globalLogger(), L"decode")), globalLog(L"") {}
    // Whether a line of either log starts with the text.
    bool logged(const std::wstring& start) const {
        // rfind with position 0 can match at the very start only, which makes it a prefix test. A
        // refusal may therefore be given without its variable tail.
        for (const auto* capture : {&decodeLog, &globalLog})
            for (const auto& line : capture->lines())
                if (line.text.rfind(start, 0) == 0) return true;
        return false;
    }
    std::string dump() const { return decodeLog.dump() + globalLog.dump(); }

    utils::test::LogCapture decodeLog;
    utils::test::LogCapture globalLog;
};

// 20 stored luminance components: desktop GLSL renders 20 (two by two tiles of groups, the
// fifth group only spatial); the other platforms request 36, and platform 0 adds the raw
// angular textures and the lookup grid.
TEST_F(BtfTexturesTest, DfmfTexturesAndParametersByPlatform) {
    // One platform with its expected results. The shapes are width, height, slices and channels,
    // in the order shapeOf returns them; tiles is the count along one side of the square of
    // luminance groups in the angular texture.
    struct Row {
        const char* what;
        int platform;
        bool synthesis;
        int components;
        int tiles;
        std::vector<std::string> names;
        std::vector<std::uint64_t> spatialY, spatialU, angularY;
        const char* resolutionName;
    };
    const std::vector<std::string> six = {"SpatialComponentsY", "SpatialComponentsU", "SpatialComponentsV",
                                          "AngularComponentsY", "AngularComponentsU", "AngularComponentsV"};
    // Platform 0 appends its textures after the common six, and the synthesis map comes last.
    std::vector<std::string> eleven = six;
    eleven.insert(eleven.end(), {"AngularComponentsBdiY", "AngularComponentsBdiU", "AngularComponentsBdiV",
                                 "AngularIplIndicesWeightsLightView", "SynthMap"});
    // Components are packed four to a texel, so 20 make 5 spatial slices and 36 make 9. The
    // angular texture lays groups out in a square: 2 x 2 tiles of 14 give 28, 3 x 3 give 42. With
    // synthesis the two 4 x 4 tiles are stacked, so the spatial slices double from 9 to 18 and the
    // width falls from 8 to 4.
    const Row rows[] = {
        {"desktop GLSL", 1, false, 20, 2, six, {8, 4, 5, 4}, {8, 4, 1, 4}, {28, 28, 196, 4}, "i_pmap_resolution"},
        {"platform 0, synthesis", 0, true, 36, 3, eleven, {4, 4, 18, 4}, {4, 4, 2, 4}, {42, 42, 196, 4},
         "i_pmap_resolution"},
        {"web", 2, false, 36, 3, six, {8, 4, 9, 4}, {8, 4, 1, 4}, {42, 42, 196, 4}, "f_pmap_resolution"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BtfFile f(false, 8, 4, 12, 10, 20);
        // Two stored tiles of 4 x 4 shown through a 16 x 16 map.
        std::vector<std::int32_t> map(256);
        // Tile 1 at the indices divisible by 3 and tile 0 elsewhere, so both stored tiles are in
        // use and neighbouring map texels differ.
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::int32_t>(i % 3 == 0);
        if (row.synthesis) f.addSynthesisMap(map, 16, 16, 2, 1, 4, 4);
        DfmfTextures decoder;
        ASSERT_TRUE(loadNode(decoder, f.btf, row.platform)) << dump();
        EXPECT_EQ(textureNames(decoder), row.names);
        EXPECT_EQ(*parameter<int>(decoder, "i_num_components"), row.components);
        EXPECT_EQ(*parameter<int>(decoder, "i_num_comp_tiles_x"), row.tiles);
        EXPECT_EQ(*parameter<int>(decoder, "i_num_comp_tiles_y"), row.tiles);
        EXPECT_EQ(parameter<std::vector<float>>(decoder, "m33_yuv2rgb")->size(), 9u);
        if (row.platform == ID_WEBGL) {
            // The web build passes the resolution as a float under another name, and the int form
            // has to be absent, not merely different.
            EXPECT_EQ(*parameter<float>(decoder, "f_pmap_resolution"), 14.0f);
            EXPECT_FALSE(parameter<int>(decoder, "i_pmap_resolution").has_value());
        } else {
            EXPECT_EQ(*parameter<int>(decoder, row.resolutionName), 14);
        }
        EXPECT_EQ(shapeOf(*findTexture(decoder, "SpatialComponentsY")), row.spatialY);
        EXPECT_EQ(shapeOf(*findTexture(decoder, "SpatialComponentsU")), row.spatialU);
        EXPECT_EQ(shapeOf(*findTexture(decoder, "AngularComponentsY")), row.angularY);
        // Chroma keeps a single group on each platform although the file stores 20 chroma
        // components here. The 196 slices are the light cells, and each slice spans the 14 x 14
        // view cells.
        EXPECT_EQ(shapeOf(*findTexture(decoder, "AngularComponentsV")), (std::vector<std::uint64_t>{14, 14, 196, 4}));
        EXPECT_TRUE(decoder.usePMap);
        EXPECT_EQ(decoder.withBdiTextures, row.platform == 0);
        EXPECT_EQ(decoder.hasSynthMap, row.synthesis);
        EXPECT_EQ(decoder.getRepresentationTypeName(), "com.orvane.Dfmf");
        EXPECT_EQ(decoder.getRepresentationClass().wstring(), L"FactorizedBTF");

        // Sampling state: filters min/mag, array flag.
        struct State {
            const char* name;
            std::uint32_t min, mag, wrapS;
            std::int32_t array;
        };
        // The map holds tile numbers, and a blend of two of them would name no tile, hence nearest
        // filtering. The U spatial texture is an array only with synthesis, where it has one slice
        // per tile instead of a single slice.
        const State states[] = {
            {"SpatialComponentsY", gl::kLinearMipmapLinear, gl::kLinear, gl::kRepeat, 1},
            {"SpatialComponentsU", gl::kLinearMipmapLinear, gl::kLinear, gl::kRepeat, row.synthesis ? 1 : 0},
            {"AngularComponentsY", gl::kLinear, gl::kLinear, gl::kClampToEdge, 0},
            {"AngularComponentsBdiY", gl::kNearest, gl::kNearest, gl::kClampToEdge, 1},
            {"AngularComponentsBdiU", gl::kNearest, gl::kNearest, gl::kClampToEdge, 0},
            {"AngularIplIndicesWeightsLightView", gl::kNearest, gl::kNearest, gl::kClampToEdge, 1},
            {"SynthMap", gl::kNearest, gl::kNearest, gl::kRepeat, 0},
        };
        for (const State& s : states) {
            const utils::TextureStruct* t = findTexture(decoder, s.name);
            // Not each platform builds each texture in the table. The name list checked above
            // already catches one that is wrongly missing.
            if (t == nullptr) continue;
            EXPECT_EQ(t->minFilter, s.min) << s.name;
            EXPECT_EQ(t->magFilter, s.mag) << s.name;
            EXPECT_EQ(t->wrapS, s.wrapS) << s.name;
            EXPECT_EQ(t->wrapR, gl::kClampToEdge) << s.name;
            EXPECT_EQ(t->arrayTexture, s.array) << s.name;
        }

        // The tiles beyond the stored groups (platform 0 asks for 9 of 5) are zero.
        const utils::TextureStruct& angular = *findTexture(decoder, "AngularComponentsY");
        // Group g sits in tile column g % t and tile row g / t; with t = 3, group 5 covers x 28 to
        // 41 and y 14 to 27. Every 13th slice is sampled, from 0 up to 195, which is the last one.
        // The stored angular factors are at least 0.1, so a group that was filled shows a positive
        // maximum and a padded one stays at zero.
        const std::uint64_t t = static_cast<std::uint64_t>(row.tiles);
        for (std::uint64_t group = 0; group < t * t; ++group) {
            float largest = 0;
            for (std::uint64_t slice = 0; slice < 196; slice += 13)
                for (std::uint64_t y = 0; y < 14; ++y)
                    for (std::uint64_t x = 0; x < 14; ++x)
                        largest = std::max(largest, texel(angular, (group % t) * 14 + x, (group / t) * 14 + y, slice, 3));
            EXPECT_EQ(largest > 0, group < 5) << "group " << group;
        }
        // The checks from here on need the synthesis map and the raw angular textures, which the
        // platform 0 row alone has.
        if (!row.synthesis) continue;

        EXPECT_EQ(*parameter<int>(decoder, "i_size_synth_map"), 16);
        EXPECT_EQ(*parameter<int>(decoder, "i_num_synth_tiles"), 2);
        // The patch size stays that of the stored image, two tiles of 4 side by side, although a
        // slice of the spatial texture is just one tile.
        EXPECT_EQ(decoder.patchWidth, 8u);
        EXPECT_EQ(decoder.patchHeight, 4u);
        const utils::TextureStruct& synth = *findTexture(decoder, "SynthMap");
        EXPECT_EQ(shapeOf(synth), (std::vector<std::uint64_t>{16, 16, 1, 1}));
        // Index 3 of the map's first row is divisible by 3 and index 4 is not.
        EXPECT_EQ(texel(synth, 3, 0, 0, 0), 1.0f);
        EXPECT_EQ(texel(synth, 4, 0, 0, 0), 0.0f);
        // Stored tile 1 (texels x 4 .. 7) lands in slices 9 .. 17, in the tile's own coordinates.
        const utils::TextureStruct& spatial = *findTexture(decoder, "SpatialComponentsY");
        // The CPU decoder's float records serve as the source of the expected values.
        DfmfCPU cpu;
        ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
        const auto& record = cpu.records[0];
        // Texel (1, 2) of tile 1 is column 4 + 1 = 5 of row 2 in the stored image, which is 8 wide
        // with 20 components per texel. For g = 0 the index is (2 * 8 + 5) * 20 + 3 = 423. Tile 1
        // starts at slice 9 because each tile takes 9 group slices.
        for (std::uint64_t g = 0; g < 5; ++g)
            EXPECT_EQ(texel(spatial, 1, 2, 9 + g, 3),
                      static_cast<float>(Imath::half(record.spatial[(2 * 8 + 4 + 1) * 20 + 4 * g + 3])));
        // Groups 5 to 8 are requested but not stored, so their slices are padding.
        for (std::uint64_t g = 5; g < 9; ++g) EXPECT_EQ(texel(spatial, 1, 2, 9 + g, 0), 0.0f);
        // The raw angular texture: lights across, views down.
        const utils::TextureStruct& raw = *findTexture(decoder, "AngularComponentsBdiY");
        EXPECT_EQ(shapeOf(raw), (std::vector<std::uint64_t>{10, 12, 5, 4}));
        // View 7, light 3: the record has 10 lights per view and 20 components per row. Slice 2,
        // channel 1 is component 2 * 4 + 1 = 9.
        EXPECT_EQ(texel(raw, 3, 7, 2, 1), static_cast<float>(Imath::half(record.angular[(7 * 10 + 3) * 20 + 9])));
        EXPECT_EQ(shapeOf(*findTexture(decoder, "AngularIplIndicesWeightsLightView")),
                  (std::vector<std::uint64_t>{512, 512, 4, 3}));
    }
}

TEST_F(BtfTexturesTest, DpvfTexturesAndNeverBuiltViewGrid) {
    // Four views with 12 stored luminance components, of which 8 are rendered. That makes 2 groups
    // per view, so 8 slices for luminance, and 1 group per view, so 4 slices, for chroma.
    BtfFile f(true, 4, 2, 4, 10, 12);
    DpvfTextures decoder;
    ASSERT_TRUE(loadNode(decoder, f.btf, ID_KORVELT_GLSL)) << dump();
    EXPECT_EQ(textureNames(decoder),
              (std::vector<std::string>{"AngularIplLookupWeights", "AngularComponentsY", "AngularComponentsU",
                                        "AngularComponentsV", "SpatialComponentsY", "SpatialComponentsU",
                                        "SpatialComponentsV"}));
    // The lookup texture is twice as high as wide because it stacks a 512 x 512 block of view
    // indices on an equal block of weights.
    const std::vector<std::vector<std::uint64_t>> shapes = {
        {512, 1024, 1, 3}, {14, 14, 8, 4}, {14, 14, 4, 4}, {14, 14, 4, 4}, {4, 2, 8, 4}, {4, 2, 4, 4}, {4, 2, 4, 4}};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(shapeOf(decoder.getTexture(i)), shapes[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(*parameter<int>(decoder, "i_num_components"), 8);
    EXPECT_EQ(*parameter<int>(decoder, "i_num_view_factors"), 4);
    EXPECT_EQ(decoder.getTexture(0).arrayTexture, 0);
    EXPECT_EQ(decoder.getTexture(0).minFilter, gl::kNearest);
    // The textures after the lookup hold one slice per view and group, hence arrays throughout.
    for (int i = 1; i < 7; ++i) EXPECT_EQ(decoder.getTexture(i).arrayTexture, 1) << i;
    EXPECT_EQ(decoder.getTexture(4).minFilter, gl::kLinearMipmapLinear);
    EXPECT_EQ(decoder.getTexture(4).wrapT, gl::kRepeat);
    EXPECT_EQ(decoder.getRepresentationTypeName(), "com.orvane.Dpvf");

    // Asked for the other origin, every slice of a spatial texture is upside down.
    DpvfTextures flipped;
    ASSERT_TRUE(flipped.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kBottomLeft), ID_KORVELT_GLSL,
                                     nullptr));
    EXPECT_TRUE(flipped.flipV);
    const utils::TextureStruct &upright = decoder.getTexture(4), &mirrored = flipped.getTexture(4);
    // The image is 2 texels high, so row y of one decoder has to be row 1 - y of the other. Slices
    // keep their order: the flip acts within a slice and must not reorder views or groups.
    for (std::uint64_t z = 0; z < 8; ++z)
        for (std::uint64_t y = 0; y < 2; ++y)
            for (std::uint64_t x = 0; x < 4; ++x)
                EXPECT_EQ(texel(mirrored, x, y, z, 2), texel(upright, x, 1 - y, z, 2)) << x << "," << y << "," << z;
    EXPECT_EQ(mirrored.widthMM, decoder.getWidthMM());

    // Two sampled views build no grid: every cell names view 0 with weights 1/3.
    BtfFile two(true, 4, 2, 2, 10, 8, 4);
    DpvfTextures unbuilt;
    ASSERT_TRUE(loadNode(unbuilt, two.btf, ID_KORVELT_GLSL)) << dump();
    EXPECT_TRUE(unbuilt.viewGrid.lines.empty());
    const utils::TextureStruct& lookup = unbuilt.getTexture(0);
    // The first, a middle and the last cell stand for the whole grid.
    for (const auto& [x, y] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {255, 255}, {511, 511}})
        for (std::uint64_t c = 0; c < 3; ++c) {
            // An index v is stored as (v + 0.5) / views, so view 0 of 2 reads 0.25. Multiplying by
            // the view count and truncating gives the index back, with half a step of room for the
            // rounding to half.
            EXPECT_EQ(texel(lookup, x, y, 0, c), static_cast<float>(Imath::half(0.5f / 2.0f)));
            EXPECT_EQ(texel(lookup, x, 512 + y, 0, c), static_cast<float>(Imath::half(1.0f / 3.0f)));
        }
}

TEST_F(BtfTexturesTest, ShaderSources) {
    BtfFile f(false, 4, 2, 12, 10, 16);
    BtfFile p(true, 4, 2, 4, 10, 8);
    const std::string dfmfPart = "#line 1 2\n// btf_dfmf_axf.fsh";
    const std::string dpvfPart = "#line 1 2\n// btf_dpvf_axf.fsh";
    const std::string main = "#line 1 5\n// btf_main_axf.fsh";
    // The plain pass has to come first: the Variant dataset is written into the same two files and
    // stays there for the second pass and for the loads after the loop.
    for (const bool sqrtY : {false, true}) {
        SCOPED_TRACE(sqrtY ? "SqrtY" : "plain");
        if (sqrtY) {
            f.btf->writeStringDataset("Variant", "SqrtY");
            p.btf->writeStringDataset("Variant", "SqrtY");
        }
        const std::string gamma = sqrtY ? "#define GAMMA_INV2\n" : "";
        DfmfTextures dfmf;
        ASSERT_TRUE(loadNode(dfmf, f.btf, ID_KORVELT_GLSL)) << dump();
        const std::string source = dfmf.getFragmentShaderSource();
        // The defines have to come before the decoder's own part, with nothing ahead of them. The
        // comparison is anchored at position 0, so an extra or reordered define fails.
        EXPECT_EQ(source.rfind("#define USE_PMAP\n" + gamma + dfmfPart, 0), 0u) << source.substr(0, 80);
        EXPECT_NE(source.find("\n" + main), std::string::npos);
        EXPECT_EQ(dfmf.getParametrization().isSet(), sqrtY);
        DpvfTextures dpvf;
        ASSERT_TRUE(loadNode(dpvf, p.btf, ID_KORVELT_GLSL)) << dump();
        // The per-view decoder has no USE_PMAP line, so in the plain case its source begins
        // directly with its own part.
        EXPECT_EQ(dpvf.getFragmentShaderSource().rfind(gamma + dpvfPart, 0), 0u);
        EXPECT_NE(dpvf.getFragmentShaderSource().find("\n" + main), std::string::npos);
        if (sqrtY) {
            EXPECT_EQ(dpvf.getParametrization().wstring(), L"SqrtY");
        }
    }
    DfmfTextures ios;
    ASSERT_TRUE(loadNode(ios, f.btf, ID_IOS));
    // For this platform the source is just a short preamble, even though the file carries the
    // SqrtY variant by now.
    EXPECT_EQ(ios.getFragmentShaderSource(),
              "#define NUM_POINT_LIGHTS 1\n#define NUM_DIR_LIGHTS   0\nprecision mediump float;\n");

    std::vector<std::int32_t> map(16 * 16, 0);
    // One tile of 4 x 2 covers the whole stored image, so the layout is accepted. GAMMA_INV2 is
    // expected below because the file was switched to SqrtY in the loop.
    f.addSynthesisMap(map, 16, 16, 1, 1, 4, 2);
    DfmfTextures synthesised;
    ASSERT_TRUE(loadNode(synthesised, f.btf, ID_KORVELT_GLSL)) << dump();
    EXPECT_EQ(synthesised.getFragmentShaderSource().rfind("#define USE_PMAP\n#define USE_SYNTH_LOOKUP\n#define GAMMA_INV2\n", 0), 0u);
}

// The decisions left open and the mends of reads outside the data, one row each: what the file
// or the call is, the platform, and the refusal logged (null: loads, then the check).
TEST_F(BtfTexturesTest, DecisionsAndRefusals) {
    // A null damage leaves the file as built, a null refusal means that the load must succeed, and
    // check runs after a successful load only. views is last and has a default so that most rows
    // can omit it.
    struct Row {
        const char* what;
        bool perView;
        std::function<void(BtfFile&)> damage;
        int platform;
        const wchar_t* refusal;
        std::function<void(TextureDecoder&)> check;
        int views = 4;
    };
    // Fills the map with tile 0 and keeps tiles of 4 x 2, the size of the stored image. More than
    // one tile in either direction therefore asks for texels that are not there: 1 x 2 tiles need
    // 4 rows where 2 exist.
    const auto square = [](BtfFile& f, std::uint64_t w, std::uint64_t h, int tilesX, int tilesY) {
        f.addSynthesisMap(std::vector<std::int32_t>(w * h, 0), w, h, tilesX, tilesY, 4, 2);
    };
    const Row rows[] = {
        {"DFMF for the web: no shader text", false, nullptr, ID_WEBGL, nullptr,
         [](TextureDecoder& d) { EXPECT_EQ(d.getFragmentShaderSource(), ""); }},
        {"DFMF for platform 0: no shader text", false, nullptr, 0, nullptr,
         [](TextureDecoder& d) { EXPECT_EQ(d.getFragmentShaderSource(), ""); }},
        {"DPVF for iOS: no shader text", true, nullptr, ID_IOS, nullptr,
         [](TextureDecoder& d) { EXPECT_EQ(d.getFragmentShaderSource(), ""); }},
        {"DFMF grids of two resolutions, platform 0", false,
         [](BtfFile& f) {
             // A cached light grid of another resolution than the view grid.
             DfmfCPU cpu;
             // An ASSERT inside a lambda leaves just the lambda, which is why the loop below asks
             // for fatal failures after calling damage.
             ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
             // The grid is built from the light samples the CPU decoder read from this very file,
             // so resolution is what sets it apart. The old child is removed first to make room
             // for the new one under the same name.
             utils::HemisphereLerpLUT coarse;
             coarse.resolution = 64;
             coarse.build(cpu.lightGrid.samples, nullptr);
             auto* luts = f.btf->getHemisphereLUTs(false);
             luts->removeChild("LightHemisphere");
             utils::writeLookupTable(coarse, luts->createChild<axf::AxFHemisphereLUTNode>("LightHemisphere", true));
         },
         0, L"Corrupt AxF structure: view and light grids differ in resolution", nullptr},
        {"DPVF luminance of 4 components: the count built", true,
         [](BtfFile& f) {
             // Luminance is cut to 4 components in all four views while chroma keeps 8. The shapes
             // follow the file's sizes: 10 lights by 4 and 4 * 2 = 8 texels by 4. One group for
             // each of 4 views then makes 4 slices.
             for (int v = 0; v < 4; ++v) {
                 auto* d = f.resources->getChild<axf::AxFPcaCompressedDataNode>("c0_" + std::to_string(v));
                 std::vector<float> u(10 * 4, 0.5f), s(8 * 4, 0.5f);
                 d->removeDataset("MatrixU");
                 d->removeDataset("MatrixSxV");
                 d->writeFloatArray("MatrixU", u.data(), {10, 4});
                 d->writeFloatArray("MatrixSxV", s.data(), {8, 4});
             }
         },
         ID_KORVELT_GLSL, nullptr,
         [](TextureDecoder& d) {
             EXPECT_EQ(*parameter<int>(d, "i_num_components"), 4);
             EXPECT_EQ(shapeOf(d.getTexture(1)), (std::vector<std::uint64_t>{14, 14, 4, 4}));
             EXPECT_EQ(shapeOf(d.getTexture(4)), (std::vector<std::uint64_t>{4, 2, 4, 4}));
         }},
        {"DFMF synthesis map of 16 x 8", false, [&](BtfFile& f) { square(f, 16, 8, 1, 1); }, ID_KORVELT_GLSL,
         L"Corrupt AxF structure: expected quadratic 2D dataset 'SynthLUT'", nullptr},
        {"DFMF tiles beyond the stored texels", false, [&](BtfFile& f) { square(f, 16, 16, 1, 2); },
         ID_KORVELT_GLSL, L"Corrupt AxF structure: tile layout beyond 'MatrixSxV'", nullptr},
        {"DPVF of 257 views", true,
         [](BtfFile& f) {
             // The file is built with one view, and its table is then replaced by 257 entries.
             // 8-bit indices reach 0 to 255, so 257 is the smallest count that does not fit.
             std::vector<axf::AxFChunkedDataNode::ViewEntry> views;
             for (int i = 0; i < 257; ++i)
                 views.push_back({i + 1, 0, 0.2f + 0.1f * static_cast<float>(i % 5), 6.2831853f * static_cast<float>(i) / 257});
             f.btf->setViews(views);
         },
         ID_KORVELT_GLSL, L"Corrupt AxF structure: more than 256 views for 8-bit view indices", nullptr, 1},
        {"DPVF without views", true, nullptr, ID_KORVELT_GLSL, L"Corrupt AxF structure: ", nullptr, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Without views the lights are dropped too, so that BtfFile writes neither table.
        BtfFile f(row.perView, 4, 2, static_cast<std::uint64_t>(row.views), row.views > 0 ? 10 : 0, 8);
        if (row.damage) row.damage(f);
        if (::testing::Test::HasFatalFailure()) return;
        std::unique_ptr<TextureDecoder> decoder;
        if (row.perView)
            decoder = std::make_unique<DpvfTextures>();
        else
            decoder = std::make_unique<DfmfTextures>();
        const bool loaded = decoder->loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft),
                                                  row.platform, nullptr);
        // Loading has to succeed exactly when no refusal is named, so a row cannot pass by failing
        // for an unlisted reason.
        EXPECT_EQ(loaded, row.refusal == nullptr) << dump();
        if (row.refusal != nullptr) {
            EXPECT_TRUE(logged(row.refusal)) << dump();
        }
        if (loaded && row.check) row.check(*decoder);
    }

    // Zero views through a CPU decoder of another node: the texture decoder reads its own counts.
    BtfFile good(true, 4, 2, 4, 10, 8), empty(true, 4, 2, 1, 10, 8);
    // The CPU decoder comes from the intact file and has valid views. The refusal can therefore
    // come only from what the texture decoder reads from the node it is given.
    empty.btf->removeDataset("Views");
    DpvfCPU cpu;
    ASSERT_TRUE(cpu.loadFromNode(good.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
    DpvfTextures decoder;
    EXPECT_FALSE(decoder.loadFromCPUDecoder(empty.btf, cpu, ID_KORVELT_GLSL, nullptr));
    EXPECT_TRUE(logged(L"Corrupt AxF structure: no sampled views")) << dump();
}

TEST_F(BtfTexturesTest, LoadingFromTheCpuDecoderAndWrongArguments) {
    BtfFile f(false, 8, 4, 12, 10, 20);
    // Platform 0 with a synthesis map gives the longest texture list, so the comparison below
    // covers the optional textures too.
    f.addSynthesisMap(std::vector<std::int32_t>(16 * 16, 1), 16, 16, 2, 1, 4, 4);
    DfmfTextures fromNode, fromCpu;
    ASSERT_TRUE(loadNode(fromNode, f.btf, 0)) << dump();
    DfmfCPU cpu;
    ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
    ASSERT_TRUE(fromCpu.loadFromCPUDecoder(f.btf, cpu, 0, nullptr)) << dump();
    ASSERT_EQ(fromCpu.getTextureCount(), fromNode.getTextureCount());
    for (int i = 0; i < static_cast<int>(fromNode.getTextureCount()); ++i) {
        const utils::TextureStruct &a = fromNode.getTexture(i), &b = fromCpu.getTexture(i);
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.name, b.name);
        // ASSERT, because the memcmp below reads as many values from b as a holds; with unequal
        // shapes it could run past the end.
        ASSERT_EQ(shapeOf(a), shapeOf(b));
        const auto& x = a.halfLevels.front();
        const auto& y = b.halfLevels.front();
        // Both routes have to give the same bits, not just close values: they start from the same
        // file and should differ only in who loads the CPU decoder.
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.getValueCount() * sizeof(Imath::half)), 0);
        EXPECT_EQ(a.widthMM, b.widthMM);
        EXPECT_EQ(a.minFilter, b.minFilter);
    }
    ShaderParameterMap p1, p2;
    fromNode.getParameters(p1);
    fromCpu.getParameters(p2);
    // Comparing whole maps also catches a parameter that one route sets and the other leaves out.
    EXPECT_EQ(p1, p2);

    BtfFile p(true, 4, 2, 4, 10, 8);
    DpvfCPU dpvfCpu;
    ASSERT_TRUE(dpvfCpu.loadFromNode(p.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
    DpvfTextures dpvfNode, dpvfFromCpu;
    ASSERT_TRUE(loadNode(dpvfNode, p.btf, ID_KORVELT_GLSL));
    ASSERT_TRUE(dpvfFromCpu.loadFromCPUDecoder(p.btf, dpvfCpu, ID_KORVELT_GLSL, nullptr));
    for (int i = 0; i < 7; ++i) {
        const auto& x = dpvfNode.getTexture(i).halfLevels.front();
        const auto& y = dpvfFromCpu.getTexture(i).halfLevels.front();
        ASSERT_EQ(x.getValueCount(), y.getValueCount());
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.getValueCount() * sizeof(Imath::half)), 0) << i;
    }

    // A CPU decoder of the other kind: false and nothing logged.
    const std::size_t before = decodeLog.lines().size() + globalLog.lines().size();
    DfmfTextures wrongCpu;
    // The node is of the right kind here, so the refusal can come only from the CPU decoder's
    // type. The DPVF case below is the mirror image.
    EXPECT_FALSE(wrongCpu.loadFromCPUDecoder(f.btf, dpvfCpu, ID_KORVELT_GLSL, nullptr));
    DpvfTextures wrongCpu2;
    EXPECT_FALSE(wrongCpu2.loadFromCPUDecoder(p.btf, cpu, ID_KORVELT_GLSL, nullptr));
    EXPECT_EQ(decodeLog.lines().size() + globalLog.lines().size(), before) << dump();

    // A node of the other kind.
    DfmfTextures wrongNode;
    // Unlike the mismatched CPU decoder, a mismatched node is reported, with the expected type key
    // in the message.
    EXPECT_FALSE(loadNode(wrongNode, p.btf, ID_KORVELT_GLSL));
    EXPECT_TRUE(decodeLog.has(L"error", L"Corrupt AxF structure: expected TypeKey com.orvane.Dfmf not found"))
        << dump();
    DpvfTextures wrongNode2;
    EXPECT_FALSE(loadNode(wrongNode2, f.btf, ID_KORVELT_GLSL));
    EXPECT_TRUE(decodeLog.has(L"error", L"Corrupt AxF structure: expected TypeKey com.orvane.Dpvf not found"));

    // Fewer than 4 luminance components.
    BtfFile three(false, 4, 2, 12, 10, 3, 4);
    DfmfTextures few;
    // This case throws instead of returning false. The message is part of what is checked, so the
    // exception is caught by hand; ADD_FAILURE is reached only when nothing was thrown.
    try {
        loadNode(few, three.btf, ID_KORVELT_GLSL);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Less than 4 components not allowed");
    }
}

// [0, 0.2] for the grids, then one step per texture over [0.2, 1]; DFMF does not step after the
// lookup-grid texture.
TEST_F(BtfTexturesTest, Progress) {
    // Without a synthesis map platform 0 has ten textures, so a step is 0.08. Nine steps are
    // expected, from 0.28 up to 0.92; the end value 1.0 is not reported because the lookup grid
    // makes no step.
    BtfFile f(false, 4, 2, 12, 10, 8);
    utils::test::ProgressRecorder dfmfProgress;
    DfmfTextures dfmf;
    ASSERT_TRUE(loadNode(dfmf, f.btf, 0, &dfmfProgress));
    std::vector<double> steps;
    for (const double value : dfmfProgress.values) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0 + 1e-12);
        // The small margin keeps a value of 0.2 that was reached by summing from being counted as
        // a texture step.
        if (value > 0.2 + 1e-9) steps.push_back(value);
    }
    std::vector<double> expected;
    for (int i = 1; i <= 9; ++i) expected.push_back(0.2 + 0.8 * i / 10);
    ASSERT_EQ(steps.size(), expected.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_NEAR(steps[i], expected[i], 1e-9) << i;
    EXPECT_GT(std::count_if(dfmfProgress.values.begin(), dfmfProgress.values.end(),
                            [](double v) { return v > 0.0 && v <= 0.2 + 1e-9; }),
              0) << "the grids are built within the first fifth";

    BtfFile p(true, 4, 2, 4, 10, 8);
    utils::test::ProgressRecorder dpvfProgress;
    DpvfTextures dpvf;
    ASSERT_TRUE(loadNode(dpvf, p.btf, ID_KORVELT_GLSL, &dpvfProgress));
    // Seven textures, so the last seven reports run from 0.2 + 0.8 / 7 = 0.314 to 1.0. What the
    // grids reported before them is left open. The subtraction needs at least seven recorded
    // values.
    std::vector<double> last(dpvfProgress.values.end() - 7, dpvfProgress.values.end());
    for (int k = 1; k <= 7; ++k) EXPECT_NEAR(last[static_cast<std::size_t>(k - 1)], 0.2 + 0.8 * k / 7, 1e-9) << k;
}

// The shaders' sums formed from the half textures as the shaders read them, at cell centres:
// they equal the CPU decoder's eval before the colour transform within half precision.
TEST_F(BtfTexturesTest, TexelAndAngularDotProductsEqualEval) {
    // Rows and columns 3 and 10 are left out: their centres lie on cell edges of the 512 grids,
    // where a projected direction may fall to either side.
    const std::pair<int, int> viewCells[] = {{7, 7}, {4, 9}, {11, 5}};
    // The centre of cell 3 falls at 3.5 / 14 * 512 = 128 and that of cell 10 at 384, both exact
    // cell edges, whereas cell 2 gives 91.4, well inside a cell. Row 13 covers the rim of the
    // grid. Keep new cells off 3 and 10.
    const std::pair<int, int> lightCells[] = {{6, 8}, {9, 2}, {2, 6}, {13, 7}};
    const std::pair<int, int> texels[] = {{0, 0}, {3, 2}, {1, 1}};
    const std::array<float, 9> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // With two directions of each kind the grids stay empty and stand for sample 0.
    for (const std::uint64_t directions : {12u, 2u}) {
        SCOPED_TRACE("DFMF of " + std::to_string(directions) + " views and lights");
        // The factors are non-negative so that the sums cannot cancel; with mixed signs the
        // rounding errors could be large against a small result, and a relative tolerance would
        // not hold.
        BtfFile f(false, 4, 3, directions, directions == 2 ? 2 : 10, 16, 6, true);
        DfmfTextures decoder;
        ASSERT_TRUE(loadNode(decoder, f.btf, ID_KORVELT_GLSL)) << dump();
        DfmfCPU cpu;
        ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
        // Replaced after loading, so that eval returns the luminance and chroma sums themselves,
        // which is what the loops below form.
        cpu.transform = identity;
        const utils::TextureStruct* spatial[3] = {findTexture(decoder, "SpatialComponentsY"),
                                                  findTexture(decoder, "SpatialComponentsU"),
                                                  findTexture(decoder, "SpatialComponentsV")};
        const utils::TextureStruct* angular[3] = {findTexture(decoder, "AngularComponentsY"),
                                                  findTexture(decoder, "AngularComponentsU"),
                                                  findTexture(decoder, "AngularComponentsV")};
        const int tiles = *parameter<int>(decoder, "i_num_comp_tiles_x");
        // 16 components are 4 groups, so 2 x 2 tiles hold them without a remainder and no stored
        // group is left out of the sum.
        ASSERT_EQ(tiles, 2);
        EXPECT_EQ(decoder.lightGrid.entries.empty(), directions == 2);
        for (const auto& [vr, vc] : viewCells)
            for (const auto& [lr, lc] : lightCells)
                for (const auto& [x, y] : texels) {
                    // The light cell picks the slice: cell (6, 8) is slice 6 * 14 + 8 = 92. The
                    // view cell picks the texel within a tile.
                    const std::uint64_t slice = static_cast<std::uint64_t>(lr * kR + lc);
                    float yuv[3] = {0, 0, 0};
                    // Luminance runs over four groups and chroma over one. Group ty * tiles + tx
                    // is a slice in the spatial texture but a tile in the angular one, so for ty =
                    // 0, tx = 1 slice 1 is multiplied with x = 14 + vc. Of the 6 stored chroma
                    // components the first 4 enter, and eval has to agree with that.
                    for (int c = 0; c < 3; ++c)
                        for (int ty = 0; ty < (c == 0 ? tiles : 1); ++ty)
                            for (int tx = 0; tx < (c == 0 ? tiles : 1); ++tx)
                                for (int j = 0; j < 4; ++j)
                                    yuv[c] += texel(*spatial[c], x, y, static_cast<std::uint64_t>(ty * tiles + tx), j) *
                                              texel(*angular[c], static_cast<std::uint64_t>(tx * kR + vc),
                                                    static_cast<std::uint64_t>(ty * kR + vr), slice, j);
                    const auto view = cellDirection(vr, vc), light = cellDirection(lr, lc);
                    const float uv[2] = {static_cast<float>(x) / 4.0f, static_cast<float>(y) / 3.0f};
                    float expected[3];
                    cpu.eval(expected, nullptr, light.data(), view.data(), uv, nullptr);
                    // Keeps the comparison from passing on zeros, for instance when a direction
                    // falls outside what the decoder evaluates.
                    ASSERT_GT(expected[0], 0.0f);
                    for (int c = 0; c < 3; ++c)
                        expectNearHalf(yuv[c], expected[c],
                                       "view " + std::to_string(vr) + "," + std::to_string(vc) + " light " +
                                           std::to_string(lr) + "," + std::to_string(lc) + " texel " +
                                           std::to_string(x) + "," + std::to_string(y) + " channel " +
                                           std::to_string(c));
                }
    }
    {
        SCOPED_TRACE("DPVF");
        BtfFile f(true, 4, 3, 6, 10, 8, 4, true);
        DpvfTextures decoder;
        ASSERT_TRUE(loadNode(decoder, f.btf, ID_KORVELT_GLSL)) << dump();
        DpvfCPU cpu;
        ASSERT_TRUE(cpu.loadFromNode(f.btf, ColorSpec::xyzE(), test::origin(test::kTopLeft), nullptr));
        cpu.transform = identity;
        const utils::TextureStruct& lookup = decoder.getTexture(0);
        // The width alone gives the grid resolution, because the height covers both blocks.
        const std::uint64_t n = lookup.halfLevels.front().getWidth();
        for (const auto& [vr, vc] : viewCells)
            for (const auto& [lr, lc] : lightCells)
                for (const auto& [x, y] : texels) {
                    const auto view = cellDirection(vr, vc), light = cellDirection(lr, lc);
                    // The lookup texel of the view's projection, rows of indices over rows of weights.
                    const auto p = utils::projectDirection(view);
                    // Truncation picks the cell that contains the projected point, which is the
                    // nearest-filter lookup of a shader. This is where a centre on a cell edge
                    // would be ambiguous.
                    const auto column = static_cast<std::uint64_t>(p[0] * static_cast<float>(n));
                    const auto row = static_cast<std::uint64_t>(p[1] * static_cast<float>(n));
                    float yuv[3] = {0, 0, 0};
                    for (std::uint64_t m = 0; m < 3; ++m) {
                        // Undoes the (v + 0.5) / 6 coding for the 6 views of this file: view 4 is
                        // stored as 0.75, and 0.75 * 6 = 4.5 truncates to 4. The matching weight
                        // lies n rows further down.
                        const int v = static_cast<int>(texel(lookup, column, row, 0, m) * 6.0f);
                        const float weight = texel(lookup, column, n + row, 0, m);
                        for (int c = 0; c < 3; ++c) {
                            // Slices are ordered by view, then by group. View 4, group 1 is slice
                            // 9 for luminance, while chroma with its single group uses slice 4.
                            // Textures 1 to 3 are the angular factors and 4 to 6 the spatial ones,
                            // in channel order.
                            const int groups = c == 0 ? 2 : 1;
                            for (int g = 0; g < groups; ++g)
                                for (int j = 0; j < 4; ++j)
                                    yuv[c] += weight *
                                              texel(decoder.getTexture(4 + c), x, y,
                                                    static_cast<std::uint64_t>(v * groups + g), j) *
                                              texel(decoder.getTexture(1 + c), static_cast<std::uint64_t>(lc),
                                                    static_cast<std::uint64_t>(lr),
                                                    static_cast<std::uint64_t>(v * groups + g), j);
                        }
                    }
                    // The coordinate is the texel's corner, x / 4 and y / 3, and eval is expected
                    // to resolve it to exactly the texel used in the sum above.
                    const float uv[2] = {static_cast<float>(x) / 4.0f, static_cast<float>(y) / 3.0f};
                    float expected[3];
                    cpu.eval(expected, nullptr, light.data(), view.data(), uv, nullptr);
                    ASSERT_GT(expected[0], 0.0f);
                    // The weights are rounded to halves too.
                    for (int c = 0; c < 3; ++c)
                        EXPECT_NEAR(yuv[c], expected[c], 1.5f * kHalfProductTolerance * expected[c] + 1e-6f)
                            << vr << "," << vc << " " << lr << "," << lc << " " << x << "," << y << " " << c;
                }
    }
}

}  // namespace
}  // namespace KORVELT::decode
