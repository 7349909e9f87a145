// The texture decoder of the first-generation car paint on representations written through the
// car-paint nodes: the four textures and the parameters for desktop GLSL, the shader's defines,
// the empty BTF and the missing clear coat, the 8-bit textures and reduced parameters of the web
// and iOS targets, the refusals, the zero patch side, and the half colour-matrix pass.
#include "processing/decode/carpaint_textures.h"

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/tests/carpaint_file.h"
#include "processing/utils/tests/log_capture.h"
#include "processing/utils/tests/recording_progress.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;
using test::topLeft;

// Writes small paints through the shared fixture, loads them with CarPaintTextures and compares
// the textures, parameter map and shader text it hands out with values worked out by hand. The
// order in the file tests is write, add flakes if wanted, load, then query, since the getters
// describe the last load. Two tests skip the file, filling a CarPaintData in memory and calling
// retrieveParameters directly, and the refusal test does likewise with describeModel. The ramp
// gives each table entry its own value, 0.2 + 0.01 i, so entry 70 is 0.9 and a swapped axis or
// channel shows up as a wrong number.
std::vector<float> ramp(std::size_t count) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = 0.01f * static_cast<float>(i) + 0.2f;
    return values;
}

// Clear coat of index `ior`, a 2 x 3 x 4 x 3 table (`values`, else a ramp), diffuse 0.25 in
// sRGB, two lobes.
struct Paint : test::CarPaintRepresentationFile {
    // An empty `values` selects the ramp, so a caller's table must hold all 72 entries (2 x 3 x 4
    // x 3) to match the extents.
    explicit Paint(float ior, std::vector<float> values = {})
        : CarPaintRepresentationFile(ior, {2, 3, 4, 3}, values.empty() ? ramp(72) : values, 0.25f,
                                     {{0.5f, 0.2f, 0.04f}, {0.3f, 0.4f, 0.05f}}) {}
};

// Looks up one parameter with its exact type: a variant holding an int is not converted when T is
// float. A missing key or another type adds a non-fatal failure and gives T{}, so the checks that
// follow still run and the message names the key.
template <class T>
T value(const ShaderParameterMap& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) ADD_FAILURE() << "no " << key;
    const T* v = it == map.end() ? nullptr : std::get_if<T>(&it->second);
    if (it != map.end() && v == nullptr) ADD_FAILURE() << key << " holds another type";
    return v != nullptr ? *v : T{};
}

// An ordered set of the names alone, so that two parameter lists compare whole: a surplus key
// fails the test just as a missing one does.
std::set<std::string> keys(const ShaderParameterMap& map) {
    std::set<std::string> out;
    for (const auto& entry : map) out.insert(entry.first);
    return out;
}

// Kept apart from the other names because both target families share them. The reduced targets
// must deliver all five, while the desktop test leaves the two mip entries out of its comparison.
const std::set<std::string> kBuilderKeys = {"btf_patch_size", "NUM_MIP_LEVELS", "btf_mip_offsets",
                                            "btf_patchtex_size", "btf_synthtex_size"};

TEST(CarPaintTextures, BuildsFourTexturesParametersAndShaderForDesktopGlsl) {
    Paint f(1.6f);
    f.addFlakes(test::smallFlakes(2));
    CarPaintTextures decoder;
    utils::test::RecordingProgress progress;
    ASSERT_TRUE(decoder.loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), ID_KORVELT_GLSL, &progress));
    // The four quarters are exact in binary, so the doubles can be compared for equality. A step
    // added to or dropped from the load changes this list.
    EXPECT_EQ(progress.fractions, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    // The size is that of the 8 x 8 flake image, not of the 4 x 4 patches or the 2 x 3 x 4 colour
    // table.
    EXPECT_EQ(decoder.getWidth(), 8u);
    EXPECT_EQ(decoder.getHeight(), 8u);
    EXPECT_TRUE(decoder.hasSpatialVariation());
    EXPECT_TRUE(decoder.hasClearcoat());
    EXPECT_TRUE(decoder.hasFresnel());
    EXPECT_FALSE(decoder.isAnisotropic());
    EXPECT_EQ(decoder.getRepresentationClass(), axf::ERepresentationClassBase::CarPaint);
    EXPECT_EQ(decoder.getDiffuseModel(), brdf::EDiffuseModelBase::Lambert);
    EXPECT_EQ(decoder.getFresnelVariant(), brdf::EFresnelVariantBase::Schlick1994);
    EXPECT_EQ(decoder.getSpecularModel(), brdf::EBrdfModelTypeBase::CookTorrance);
    EXPECT_FALSE(decoder.getSpecularVariant().isSet());
    EXPECT_EQ(decoder.getClearcoatModel(), brdf::ETransmissionModelBase::RefractiveDirac);
    EXPECT_EQ(decoder.getClearcoatVariant(), brdf::ETransmissionVariantBase::NoSolidAngleCompression);
    EXPECT_EQ(decoder.getColorTransform(0), nullptr);

    // Fatal on purpose: the loop below indexes textures 0 to 3.
    ASSERT_EQ(decoder.getTextureCount(), 4u);
    struct Expected {
        const char* name;
        std::uint32_t minFilter, magFilter, wrapR;
    };
    // The rows stand in texture index order, which is part of what is checked. Only the colour
    // table repeats in R, because its third axis is the angle phi d; the other textures clamp on
    // every axis.
    const Expected expected[] = {{"BRDFcolors", gl::kLinear, gl::kLinear, gl::kRepeat},
                                 {"BTFpatches", gl::kNearestMipmapLinear, gl::kNearest, gl::kClampToEdge},
                                 {"BTFsynth", gl::kNearest, gl::kNearest, gl::kClampToEdge},
                                 {"BTFLightIndicesAndWeights", gl::kNearest, gl::kNearest, gl::kClampToEdge}};
    for (int i = 0; i < 4; ++i) {
        const utils::TextureStruct& t = decoder.getTexture(i);
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.name, expected[i].name);
        EXPECT_EQ(t.minFilter, expected[i].minFilter);
        EXPECT_EQ(t.magFilter, expected[i].magFilter);
        EXPECT_EQ(t.wrapS, gl::kClampToEdge);
        EXPECT_EQ(t.wrapT, gl::kClampToEdge);
        EXPECT_EQ(t.wrapR, expected[i].wrapR);
        EXPECT_EQ(t.arrayTexture, 0);
        // A texture fills either its half levels or its byte levels. Index 2 is the synthesis map,
        // so there the half levels must be empty and exactly one byte level present; for the
        // others it is the reverse.
        EXPECT_EQ(t.halfLevels.empty(), i == 2) << "the synthesis map alone is 8-bit";
        EXPECT_EQ(t.byteLevels.size(), i == 2 ? 1u : 0u);
    }
    // The written extents {2, 3, 4, 3} become width (theta h), height (theta d), depth (phi d) and
    // channels, although in the file the channel runs fastest and theta h slowest.
    const carpaint::HalfTexture& table = decoder.getTexture(0).halfLevels.at(0);
    EXPECT_EQ(table.getWidth(), 2u);
    EXPECT_EQ(table.getHeight(), 3u);
    EXPECT_EQ(table.getDepth(), 4u);
    EXPECT_EQ(table.getChannels(), 3u);
    EXPECT_GT(decoder.getTexture(1).halfLevels.size(), 1u) << "the patch atlas has mip levels";
    const carpaint::HalfTexture& grid = decoder.getTexture(3).halfLevels.at(0);
    // The half version of this grid is twice as high as wide. The byte version for the reduced
    // targets is three times as high, so code that addresses its rows must know which one it has.
    EXPECT_EQ(grid.getHeight(), 2 * grid.getWidth());

    ShaderParameterMap p;
    decoder.getParameters(p);
    std::set<std::string> full = {"IOR", "CT_diffuse", "CT_coeffs", "CT_F0s", "CT_spreads", "btf_num_light_dirs",
                                  "btf_num_view_dirs", "btf_synth_size", "btf_rough_scale", "btf_spatial_scale",
                                  "hue_rot", "clearcoat_scale", "brdf_scale", "flake_scale", "btf_flake_boost",
                                  "btf_view_parab_dist", "btf_lightsigma_sqr"};
    full.insert(kBuilderKeys.begin(), kBuilderKeys.end());
    // The two mip keys are erased from both sets, and erasing an absent key does nothing, so this
    // comparison holds whether or not the decoder wrote them. Every other name must match exactly.
    std::set<std::string> got = keys(p);
    got.erase("NUM_MIP_LEVELS");  // only the one-texture mip chain writes these two
    got.erase("btf_mip_offsets");
    full.erase("NUM_MIP_LEVELS");
    full.erase("btf_mip_offsets");
    EXPECT_EQ(got, full);
    EXPECT_EQ(value<float>(p, "IOR"), 1.6f);
    // The diffuse was written in sRGB and the target is the same space, so the value comes back
    // without a change from a colour conversion.
    EXPECT_EQ(value<float>(p, "CT_diffuse"), 0.25f);
    // The lobes are written one by one as (weight, roughness, F0) and come out regrouped by
    // quantity: {0.5, 0.2, 0.04} and {0.3, 0.4, 0.05} give the weights {0.5, 0.3}, the roughnesses
    // {0.2, 0.4} and the F0s {0.04, 0.05}. The lobe order must be the same in all three arrays.
    EXPECT_EQ(value<std::vector<float>>(p, "CT_coeffs"), (std::vector<float>{0.5f, 0.3f}));
    EXPECT_EQ(value<std::vector<float>>(p, "CT_spreads"), (std::vector<float>{0.2f, 0.4f}));
    EXPECT_EQ(value<std::vector<float>>(p, "CT_F0s"), (std::vector<float>{0.04f, 0.05f}));
    EXPECT_EQ(value<int>(p, "btf_num_view_dirs"), 2);
    EXPECT_EQ(value<int>(p, "btf_num_light_dirs"), 5);
    // The synthesis grid counts patches, not texels: 8 / 4 = 2 along each side.
    EXPECT_EQ(value<std::vector<int>>(p, "btf_synth_size"), (std::vector<int>{2, 2}));
    EXPECT_EQ(value<std::vector<int>>(p, "btf_patch_size"), (std::vector<int>{4, 4}));
    EXPECT_EQ(value<int>(p, "btf_flake_boost"), 0);
    // The views (0, 0, 1) and (0.6, 0, 0.8) project to (0.5, 0.5) and (0.5 + 0.6 / 3.6, 0.5).
    EXPECT_NEAR(value<float>(p, "btf_view_parab_dist"), 0.6f / 3.6f, 1e-6f);
    EXPECT_FLOAT_EQ(value<float>(p, "btf_lightsigma_sqr"), decoder.lightSpacing * decoder.lightSpacing);

    const std::string shader = decoder.getFragmentShaderSource();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The lobe count has to be the very first line: the GL test swaps it by replacing everything
    // up to the first newline.
    EXPECT_EQ(shader.rfind("#define NUM_LOBES 2\n#line 1 2\n// carpaint_axf.fsh", 0), 0u) << shader.substr(0, 80);
}

// No flakes node: the neutral one-texel BTF. Index of refraction 1.0: no clear coat.
TEST(CarPaintTextures, EmptyFlakesAndNoClearCoat) {
    Paint f(1.0f);
    CarPaintTextures decoder;
    ASSERT_TRUE(decoder.loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), ID_KORVELT_GLSL, nullptr));
    EXPECT_FALSE(decoder.hasSpatialVariation());
    EXPECT_FALSE(decoder.hasClearcoat());
    EXPECT_FALSE(decoder.getClearcoatModel().isSet());
    EXPECT_FALSE(decoder.getClearcoatVariant().isSet());
    EXPECT_EQ(decoder.getTextureCount(), 4u);
    ShaderParameterMap p;
    decoder.getParameters(p);
    EXPECT_EQ(value<std::vector<int>>(p, "btf_synth_size"), (std::vector<int>{0, 0}));
    EXPECT_EQ(value<float>(p, "btf_view_parab_dist"), 1.0f) << "fewer than two views";
    EXPECT_EQ(p.count("btf_view_polar_dist"), 0u) << "only with area foreshortening";
    EXPECT_EQ(decoder.getFragmentShaderSource().rfind("#define NUM_LOBES 2\n#define NO_FLAKES\n#line 1 2\n", 0), 0u);

    // iOS with an empty BTF: the colour table alone.
    CarPaintTextures ios;
    // The result goes into a variable and the capture ends before the assertion, because a failing
    // ASSERT returns at once and would leave stderr captured for the tests that follow.
    testing::internal::CaptureStderr();  // the lobe count's line
    const bool loaded = ios.loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), ID_IOS, nullptr);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(ios.getTextureCount(), 1u);
    EXPECT_EQ(ios.getTexture(0).name, "BRDFcolors");
}

// Web and iOS: 8-bit textures and the reduced parameter list; a lobe count other than 3 is
// reported on stderr. Texel 0 of the table is (4, -1, 0.5) and texel 1 holds a NaN (which the
// colour matrix spreads over the texel); the flake patches hold (-0.03, 1.5, 0.5).
TEST(CarPaintTextures, ReducedTargetsGetBytesAndTheirParameters) {
    // The channel runs fastest in the table, so entries 0 to 2 are one texel. Texel (theta h,
    // theta d, phi d) starts at 3 x ((3 theta h + theta d) x 4 + phi d), which for (0, 1, 0) is
    // entry 12.
    std::vector<float> table = ramp(72);
    table[0] = 4.0f;
    table[1] = -1.0f;
    table[2] = 0.5f;
    table[3 * 4] = std::numeric_limits<float>::quiet_NaN();  // texel (theta h 0, theta d 1, phi d 0)
    for (const int target : {ID_WEBGL, ID_IOS}) {
        SCOPED_TRACE(target);
        Paint f(1.6f, table);
        // The triple repeats through each patch's 48 values, and 48 is a multiple of 3, so every
        // flake texel is the same colour and can be recognised in the atlas wherever it was
        // placed.
        f.addFlakes(test::smallFlakes(2, {-0.03f, 1.5f, 0.5f}));
        CarPaintTextures decoder;
        testing::internal::CaptureStderr();
        const bool loaded = decoder.loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), target, nullptr);
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(errors, "error: CPA BRDF has 2 lobes, but only 3 are supported.\n");
        EXPECT_EQ(decoder.getFragmentShaderSource(), unsupportedTargetShaderText());
        EXPECT_EQ(unsupportedTargetShaderText().size(), 512u);

        ShaderParameterMap p;
        decoder.getParameters(p);
        // Against the desktop list this one lacks btf_rough_scale, btf_spatial_scale, hue_rot,
        // clearcoat_scale, btf_flake_boost and btf_lightsigma_sqr. It gains the slice count needed
        // to address the flattened table and the range needed to decode the flake bytes.
        std::set<std::string> reduced = {"IOR", "CT_diffuse", "CT_coeffs", "CT_F0s", "CT_spreads",
                                         "btf_num_light_dirs", "btf_num_view_dirs", "btf_synth_size", "brdf_scale",
                                         "flake_scale", "btf_view_parab_dist", "BRDFcolors_phid_slices", "btf_min",
                                         "btf_max"};
        reduced.insert(kBuilderKeys.begin(), kBuilderKeys.end());
        // Here the mip keys are required: the byte atlas is a single level that holds the whole
        // mip chain, so a shader needs the offsets to find a level.
        EXPECT_EQ(keys(p), reduced);
        EXPECT_EQ(value<float>(p, "BRDFcolors_phid_slices"), 4.0f);
        EXPECT_EQ(value<float>(p, "btf_min"), -0.03f);
        EXPECT_EQ(value<float>(p, "btf_max"), 1.5f);

        ASSERT_EQ(decoder.getTextureCount(), 4u);
        const utils::TextureStruct& colors = decoder.getTexture(0);
        // The phi d layers lie below one another in a 2D image. Linear filtering would blend the
        // last row of one layer with the first row of the next, which belongs to another angle.
        EXPECT_EQ(colors.minFilter, gl::kNearest);
        EXPECT_EQ(colors.wrapR, gl::kClampToEdge);
        ASSERT_TRUE(colors.halfLevels.empty());
        ASSERT_EQ(colors.byteLevels.size(), 1u);
        const utils::Texture<unsigned char>& bytes = colors.byteLevels[0];
        ASSERT_EQ(bytes.getWidth(), 2u);
        ASSERT_EQ(bytes.getHeight(), 12u) << "four layers of three rows";
        ASSERT_EQ(bytes.getDepth(), 1u);
        // The bytes use 85 steps per unit, so 3.0 already reaches 255. The 4.0 here would be 340
        // and saturates, and the -1.0 next to it ends at 0 instead of wrapping round.
        EXPECT_EQ(bytes.at(0, 0, 0, 0), 255);
        EXPECT_EQ(bytes.at(0, 0, 0, 1), 0);
        EXPECT_EQ(bytes.at(0, 0, 0, 2), 42);  // 0.5 x 85
        for (int c = 0; c < 3; ++c) EXPECT_EQ(bytes.at(0, 1, 0, c), 0) << "NaN";
        // Table value 70 (theta h 1, theta d 2, phi d 3, green) is 0.9, half 0.8999, byte 76, in row
        // 3 x 3 + 2.
        EXPECT_EQ(bytes.at(1, 11, 0, 1), 76);

        const utils::TextureStruct& patches = decoder.getTexture(1);
        EXPECT_EQ(patches.minFilter, target == ID_IOS ? gl::kNearest : gl::kNearestMipmapLinear);
        ASSERT_TRUE(patches.halfLevels.empty());
        ASSERT_EQ(patches.byteLevels.size(), 1u);
        const utils::Texture<unsigned char>& atlas = patches.byteLevels[0];
        ASSERT_EQ(atlas.getChannels(), 3u);
        std::size_t flakeTexels = 0;
        for (std::uint64_t y = 0; y < atlas.getHeight(); ++y)
            for (std::uint64_t x = 0; x < atlas.getWidth(); ++x) {
                const int texel[3] = {atlas.at(x, y, 0, 0), atlas.at(x, y, 0, 1), atlas.at(x, y, 0, 2)};
                // The range -0.03 to 1.5 maps to 0 and 255. The 150 agrees with a square root
                // taken over that range: (0.5 + 0.03) / 1.53 is 0.346, its root 0.589, times 255
                // about 150.
                if (texel[0] == 0 && texel[1] == 255 && texel[2] == 150) ++flakeTexels;
                // Everything else is the zero of the spare tile and the space between levels.
                else
                    EXPECT_TRUE(texel[0] == texel[1] && texel[1] == texel[2]) << x << "," << y;
            }
        // Three patches of 4 x 4 texels at the finest level make 48. It is a lower bound because
        // the coarser levels of a constant patch may hold the same colour.
        EXPECT_GE(flakeTexels, 3u * 16u);

        const utils::TextureStruct& grid = decoder.getTexture(3);
        ASSERT_EQ(grid.byteLevels.size(), 1u);
        EXPECT_EQ(grid.byteLevels[0].getHeight(), 3 * grid.byteLevels[0].getWidth());
        EXPECT_EQ(grid.name, "BTFLightIndicesAndWeights");
    }
}

TEST(CarPaintTextures, RefusesOtherTargetsKindsAndColourSpaces) {
    Paint f(1.6f);
    {
        // Target 0: the desktop parameters without the shader.
        CarPaintTextures decoder;
        ASSERT_TRUE(decoder.loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), 0, nullptr));
        EXPECT_EQ(decoder.getFragmentShaderSource(), unsupportedTargetShaderText());
        ShaderParameterMap p;
        decoder.getParameters(p);
        // hue_rot is absent from the reduced list, so its presence shows that target 0 took the
        // desktop branch.
        EXPECT_EQ(p.count("hue_rot"), 1u);
    }
    utils::test::LogCapture capture(L"decode");
    CarPaintTextures beyond;
    EXPECT_FALSE(beyond.loadFromNode(f.paint, ColorSpec::sRgbE(), topLeft(), 4, nullptr));
    EXPECT_EQ(capture.count(L"Not implemented yet"), 1) << capture.dump();
    CarPaintTextures spectral;
    // Four wavelengths make a target colour space with four channels, which the three-channel
    // textures cannot carry, so the load is refused even for a supported target.
    EXPECT_FALSE(spectral.loadFromNode(
        f.paint, ColorSpec::createSpectral(std::vector<float>{400.0f, 500.0f, 600.0f, 700.0f}, "four"), topLeft(),
        ID_KORVELT_GLSL, nullptr));
    EXPECT_EQ(capture.count(L"Only trichromatic target color space supported in this decoder"), 1);

    // The model description by kind; 3 and beyond are refused.
    carpaint::CarPaintData data;
    // One decoder is described three times in a row, so each call also has to replace what the
    // previous kind had set.
    CarPaintTextures d;
    data.brdfModel = 1;
    d.describeModel(data);
    EXPECT_EQ(d.getClearcoatModel(), brdf::ETransmissionModelBase::RefractiveDirac);
    EXPECT_FALSE(d.getClearcoatVariant().isSet()) << "solid-angle compression has no variant";
    data.brdfModel = 2;
    d.describeModel(data);
    EXPECT_EQ(d.getSpecularModel(), brdf::EBrdfModelTypeBase::CookTorrance);
    EXPECT_EQ(d.getSpecularVariant(), brdf::EBrdfModelVariantBase::CpaEllens);
    data.brdfModel = 3;
    try {
        d.describeModel(data);
        ADD_FAILURE() << "kind 3 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid BRDF model");
    }
}

// A BTF with patches but a patch side of 0 has no synthesis grid, rather than dividing by 0.
TEST(CarPaintTextures, ZeroPatchSideGivesNoSynthesisGrid) {
    carpaint::CarPaintData data;
    data.btf = test::smallFlakes(2);
    // Without patches the grid would be (0, 0) anyway, as in the test without flakes, and the loop
    // below would prove nothing about the zero side.
    ASSERT_FALSE(data.btf.isEmpty());
    for (const bool width : {true, false}) {
        // One side at a time is 0 while the other stays 4, so each of the two divisions has to be
        // guarded on its own, and the result is (0, 0) rather than (0, 2) or (2, 0).
        data.btf.patchWidth = width ? 0 : 4;
        data.btf.patchHeight = width ? 4 : 0;
        CarPaintTextures decoder;
        decoder.retrieveParameters(data);
        ShaderParameterMap p;
        decoder.getParameters(p);
        EXPECT_EQ(value<std::vector<int>>(p, "btf_synth_size"), (std::vector<int>{0, 0})) << width;
    }
}

// Area foreshortening (which only the legacy file sets) adds the polar distance of the first two
// views; with one view both distances are 1.
TEST(CarPaintTextures, ViewDistancesWithAreaForeshortening) {
    for (const std::size_t views : {1u, 2u}) {
        carpaint::CarPaintData data;
        data.btf = test::smallFlakes(views);
        data.btf.foreshortened = true;
        // smallFlakes fills the directions but not their projections, and no load runs here, so
        // views2D has to be filled before retrieveParameters is called.
        utils::directionsToPoints(data.btf.views, data.btf.views2D, 1);
        CarPaintTextures decoder;
        decoder.retrieveParameters(data);
        ShaderParameterMap p;
        decoder.getParameters(p);
        // The first view is the zenith, so the polar distance is the second view's angle from it,
        // acos(0.8) or about 0.6435. The projected distance is 0.6 / (2 x (1 + 0.8)) = 0.1667.
        EXPECT_NEAR(value<float>(p, "btf_view_polar_dist"), views == 2 ? std::acos(0.8f) : 1.0f, 1e-5f) << views;
        EXPECT_NEAR(value<float>(p, "btf_view_parab_dist"), views == 2 ? 0.6f / 3.6f : 1.0f, 1e-6f) << views;
    }
}

TEST(CarPaintTextures, TransformHalfRgbByColumnsRoundingToEven) {
    // Column k is the image of unit vector k; the fourth value of each pixel stays.
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<Imath::half> pixels = {Imath::half(1), Imath::half(0), Imath::half(0), Imath::half(-7),
                                       Imath::half(0), Imath::half(0), Imath::half(1), Imath::half(-7)};
    // Source and destination are the same memory, so a pixel's three inputs must all be read
    // before its first output is written. The stride of 4 steps over the fourth value, whose -7
    // would reveal a stray write.
    transformHalfRgb(m, {pixels.data(), 4, pixels.data() + 8}, {pixels.data(), 4});
    const std::vector<float> expected = {1, 2, 3, -7, 7, 8, 9, -7};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<float>(pixels[i]), expected[i]) << i;

    // Halfway between halves: 1 + 2^-11 goes down to 1, 1 + 3 2^-11 up to 1 + 2^-9.
    const float halfway[9] = {1.0f + std::ldexp(1.0f, -11), 0, 0, 0, 1.0f + 3.0f * std::ldexp(1.0f, -11), 0, 0, 0, 1};
    // Halves just above 1 lie 2^-10 apart, so both diagonal entries fall exactly between two
    // neighbours and the even mantissa decides. The products are exact in single precision, so
    // only the conversion to half rounds.
    std::vector<Imath::half> in = {Imath::half(1), Imath::half(1), Imath::half(1)}, out(3);
    transformHalfRgb(halfway, {in.data(), 3, in.data() + 3}, {out.data(), 3});
    EXPECT_EQ(static_cast<float>(out[0]), 1.0f);
    EXPECT_EQ(static_cast<float>(out[1]), 1.0f + std::ldexp(1.0f, -9));

    // A stride of 2 cannot hold three channels. Source and destination are shortened in turn, so a
    // check on only one of the ranges would fail here.
    for (const bool sourceShort : {true, false}) {
        try {
            transformHalfRgb(m, {in.data(), sourceShort ? 2u : 3u, in.data() + 2}, {out.data(), sourceShort ? 3u : 2u});
            ADD_FAILURE() << "short stride accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Stride of given range is too small");
        }
    }
}

}  // namespace
}  // namespace KORVELT::decode
