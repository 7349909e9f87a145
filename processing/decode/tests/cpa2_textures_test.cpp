// The DodAzuze2 texture decoder on representations written by the DodAzuze2 writer: the texture
// table, the parameters and the assembled defines, the paint without flakes, the patch-count
// limits, the mip chain (against numpy), the flip rule, the failures inside the parallel flake
// assembly, byte-identical results on one and two threads, and the stored preview.
#include "processing/decode/cpa2_textures.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "axf/resource/color_spec.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/command_output.h"
#include "libs/color/color_transform.h"
#include "processing/carpaint/tests/carpaint_test_support.h"
#include "processing/constants/constants.h"
#include "processing/decode/cpa2_cpu.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/previews.h"
#include "processing/decode/tests/cpa2_test_support.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::ColorSpec;

// Decodes records whose values the tests know and compares textures, parameters and shader text
// with them. There are two ways in: load goes through loadFromNode on a written representation,
// where failures come back as false and a log line, while OpenCpa2Textures::setup hands a record
// straight to the assembly, where they arrive as exceptions. The fixture keeps the record it
// wrote, so that decoded texels can be checked against their source. param and hasParam ask the
// decoder for its parameter map anew on each call.
template <class T>
T param(const TextureDecoder& decoder, const std::string& name) {
    ShaderParameterMap parameters;
    decoder.getParameters(parameters);
    const auto found = parameters.find(name);
    if (found == parameters.end()) {
        // A non-fatal failure, as this function returns a value; the caller goes on with a default
        // value and the test still fails.
        ADD_FAILURE() << "no parameter " << name;
        return T{};
    }
    // Throws std::bad_variant_access when the parameter holds another type, so the template
    // argument also checks the type.
    return std::get<T>(found->second);
}

bool hasParam(const TextureDecoder& decoder, const std::string& name) {
    ShaderParameterMap parameters;
    decoder.getParameters(parameters);
    return parameters.count(name) != 0;
}

// setupFromData on a record of the test's making; optionally with another flakes transform.
class OpenCpa2Textures : public Cpa2Textures {
public:
    // Nothing on this path chooses colour transforms, so the tests assign colorTableTransform and
    // flakesTransform first. The target is set by hand for the same reason, and the paint measures
    // 1 x 1 mm.
    void setup(const cpa2::CarPaintData& data, int target = ID_KORVELT_GLSL) {
        platform = target;
        const float size[2] = {1.0f, 1.0f};
        setupFromData(data, size, nullptr);
    }
    // Left null, the decoder keeps the flakes transform it already has.
    std::shared_ptr<const ov::ColorTransform> replacement;

protected:
    void setupFromData(const cpa2::CarPaintData& data, const float sizeMM[2],
                       utils::ProgressListener* progress) override {
        // loadFromNode reaches this override too. The swap therefore comes after the load has
        // picked its transforms and before the assembly uses them.
        if (replacement) flakesTransform = replacement;
        Cpa2Textures::setupFromData(data, sizeMM, progress);
    }
};

// A transform that fails on every pixel.
class FailingTransform : public ov::MatrixColorTransform {
public:
    // The queries answer normally and only apply throws, so the failure arises while pixels are
    // converted and not during preparation.
    std::size_t getInputChannelCount() const override { return 3; }
    std::size_t getOutputChannelCount() const override { return 4; }
    void apply(const ov::StridedRange<const float*>&, const ov::StridedOpenRange<float*>&) const override {
        // Thrown from within the parallel flake assembly. An exception that leaves an OpenMP
        // region ends the program, so the decoder has to catch it on the worker thread and report
        // it afterwards.
        throw std::runtime_error("transform refused");
    }
    ov::RowMajorMatrixXf getTransformMatrix() const override { return ov::RowMajorMatrixXf::Zero(3, 4); }
    std::shared_ptr<const ov::MatrixColorTransform> getInverseMatrixTransform(
        const std::shared_ptr<const ov::MatrixColorTransform>&) const override {
        return nullptr;
    }
    std::shared_ptr<const ov::MatrixColorTransform> composeWithMatrixTransform(
        const std::shared_ptr<const ov::MatrixColorTransform>&,
        const std::shared_ptr<const ov::MatrixColorTransform>&) const override {
        return nullptr;
    }
};

// The error line of a failed load of representation 0, which our writer marks 1.2.0.
std::wstring failureLine(const std::wstring& reason) {
    return L"Cannot load DodAzuze2 representation " + ov::from_utf8(cpa2::test::kMaterialPath) +
           L"/0 (AxF version 1.2.0): " + reason;
}

// Holds the record behind the current representation. The write helpers call fresh() before they
// fill and write it, and the expected log lines name representation 0 even after a second write in
// one test.
class Cpa2TexturesTest : public cpa2::test::CarPaintFile {
protected:
    // Three lobes, with fillRecord's own 2 x 3 patches when flakes are asked for; those follow a
    // formula, so single texels can be predicted.
    axf::AxFRepresentationNode* write(int model, bool flakes) {
        fresh();
        cpa2::test::fillRecord(written, model, 3, flakes);
        return cpa2::test::writeRecord(written, material);
    }
    // Patch images of w x h pixels, one per thetaI row, `slices` each; values from the seed.
    axf::AxFRepresentationNode* writePatches(std::uint64_t rows, std::uint64_t w, std::uint64_t h,
                                             std::uint64_t slices = 2, unsigned seed = 1) {
        fresh();
        // The record is filled without flakes because the patches are set up below in the size the
        // test wants.
        cpa2::test::fillRecord(written, 0, 2, false);
        // Every row gets the same number of slices, so the flake texture has rows * slices layers:
        // 5 rows of 3 slices make 15.
        written.flakes.initialize(w, h, 4.0f, 64, 64, slices, rows, ColorSpec::sRgbE());
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> value(0.05f, 1.0f);
        for (std::uint64_t r = 0; r < rows; ++r)
            for (std::uint64_t c = 0; c < slices; ++c) {
                ov::Image<Imath::half> slice(ov::ImageDimensions(w, h, 1, 3));
                for (std::uint64_t i = 0; i < slice.getValueCount(); ++i) slice.data()[i] = Imath::half(value(random));
                // Slice c of row r ends up in layer r * slices + c of the decoded texture.
                written.flakes.patches.setSlice(c, r, slice);
            }
        return written.writeToAxF(material, "", nullptr);
    }
    // The defaults match the origin and colour space of the written patches, so such a load
    // neither flips nor converts them.
    bool load(Cpa2Textures& decoder, axf::AxFRepresentationNode* node, int origin = test::kTopLeft,
              const DecoderColorSpecPtr& target = ColorSpec::sRgbE()) {
        return decoder.loadFromNode(node, target, test::origin(origin), ID_KORVELT_GLSL, nullptr);
    }

    // Some tests alter this record after writing and pass it to setup directly, so it can differ
    // from what the file holds.
    cpa2::CarPaintData written;
};

TEST_F(Cpa2TexturesTest, TexturesParametersAndDefines) {
    axf::AxFRepresentationNode* node = write(0, true);
    const auto made = createTextureDecoder(std::make_shared<axf::resource::AxFRepresentationItem>(node, nullptr),
                                           ColorSpec::sRgbE(), test::origin(test::kTopLeft), ID_KORVELT_GLSL, nullptr);
    // The factory picks the class from the representation; the cast proves that it chose this
    // decoder. The detailed checks run on a second one, loaded directly.
    ASSERT_NE(dynamic_cast<Cpa2Textures*>(made.get()), nullptr);
    Cpa2Textures decoder;
    ASSERT_TRUE(load(decoder, node));
    EXPECT_EQ(decoder.getRepresentationClass(), axf::ERepresentationClassBase::DodAzuze2);
    EXPECT_TRUE(decoder.hasSpatialVariation());
    EXPECT_TRUE(decoder.hasClearcoat());
    EXPECT_EQ(decoder.getSpecularModel(), brdf::EBrdfModelTypeBase::CookTorrance);
    EXPECT_EQ(decoder.getWidth(), 2u);
    EXPECT_EQ(decoder.getHeight(), 3u);
    ASSERT_EQ(decoder.getTextureCount(), 2u);

    const utils::TextureStruct& colors = decoder.getTexture(0);
    EXPECT_EQ(colors.name, "BRDFcolors");
    EXPECT_EQ(colors.halfLevels.at(0).getDimensions(), ov::ImageDimensions(4, 3, 1, 3));
    EXPECT_EQ(colors.minFilter, gl::kLinear);
    EXPECT_EQ(colors.wrapS, gl::kClampToEdge);
    EXPECT_EQ(colors.arrayTexture, 0);
    // Zero stands for no physical size: the colour table is indexed by angles, not by a position
    // on the paint.
    EXPECT_EQ(colors.widthMM, 0.0f);
    const utils::TextureStruct& flakes = decoder.getTexture(1);
    EXPECT_EQ(flakes.name, "BTFflakes");
    // Texels within a level are never blended, only neighbouring levels are.
    EXPECT_EQ(flakes.minFilter, gl::kNearestMipmapLinear);
    EXPECT_EQ(flakes.magFilter, gl::kNearest);
    EXPECT_EQ(flakes.wrapS, gl::kRepeat);
    EXPECT_EQ(flakes.wrapT, gl::kRepeat);
    EXPECT_EQ(flakes.arrayTexture, 1);
    EXPECT_EQ(flakes.widthMM, written.flakes.widthMM);
    ASSERT_EQ(flakes.halfLevels.size(), 1u);  // 2 x 3 pixels
    // The depth of 4 is two thetaI rows of two slices each.
    EXPECT_EQ(flakes.halfLevels[0].getDimensions(), ov::ImageDimensions(2, 3, 4, 3));
    // Layer 2 is row 1, slice 0 of the writer's values: 1 + 10 r + c + i / 100.
    EXPECT_EQ(float(flakes.halfLevels[0].data()[2 * 18]), float(Imath::half(11.0f)));

    // Entry r is the first layer of thetaI row r, a running sum of slice counts. Two rows of two
    // slices give 0, 2, 4, where the 4 is the end of the last row; unused entries stay 0.
    std::vector<int> slices(64, 0);
    slices[1] = 2;
    slices[2] = 4;
    EXPECT_EQ(param<std::vector<int>>(decoder, "thetaFI_sliceLUT"), slices);
    EXPECT_EQ(param<int>(decoder, "num_thetaF"), 8);
    EXPECT_EQ(param<int>(decoder, "max_thetaI"), 2);
    EXPECT_EQ(param<int>(decoder, "cc_no_refraction"), 0);
    EXPECT_EQ(param<float>(decoder, "IOR"), 1.5f);
    EXPECT_EQ(param<std::vector<float>>(decoder, "CT_coeffs"), (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_FLOAT_EQ(param<float>(decoder, "btf_lightsigma_sqr"), decoder.thetaFStep * decoder.thetaFStep);
    // The scale exists only for a coat with a normal map, which this record lacks.
    EXPECT_FALSE(hasParam(decoder, "cc_uv_scale"));
    const std::string text = decoder.getFragmentShaderSource();
    // rfind with position 0 tests for a prefix. It fixes the order of the defines and also shows
    // that neither NO_FLAKES nor a clear coat define is among them.
    EXPECT_EQ(text.rfind("#define NUM_LOBES 3\n#define THETA_FI_SLICE_LUT_SIZE 64\n#define MODEL_CT\n#line 1 2\n", 0), 0u)
        << text.substr(0, 200);

    // Target 0: the parameters of both, placeholder shader; 2 and 3 refused.
    utils::test::LogCapture capture(L"decode");
    Cpa2Textures other;
    // Target 0 loads successfully although it only gets the placeholder text, so success alone
    // does not promise a usable shader.
    ASSERT_TRUE(other.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 0, nullptr));
    EXPECT_FALSE(hasParam(other, "flakes_uv_scale"));
    EXPECT_FALSE(hasParam(other, "brdf_scale"));
    EXPECT_TRUE(hasParam(other, "thetaFI_sliceLUT"));
    EXPECT_EQ(other.getFragmentShaderSource(), unsupportedTargetShaderText());
    for (const int target : {ID_WEBGL, ID_IOS, 4}) {
        Cpa2Textures refused;
        EXPECT_FALSE(refused.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), target, nullptr));
    }
    // The capture covers all three refused loads. Each message must occur in it somewhere, without
    // being tied to one particular target.
    EXPECT_TRUE(capture.has(L"error", failureLine(L"TargetSystem not supported"))) << capture.dump();
    EXPECT_TRUE(capture.has(L"error", failureLine(L"Not implemented yet")));
}

TEST_F(Cpa2TexturesTest, PaintWithoutFlakesAndNonRefractiveCoat) {
    fresh();
    cpa2::test::fillRecord(written, 1, 2, false);
    const float up[3] = {0.0f, 0.0f, 1.0f};
    brdf::CoatingLayer::Specification spec = cpa2::test::smoothCoat();
    spec.transmissionModel = brdf::TransmissionModelEntry(std::wstring(L"NonRefractiveDirac"));
    // The variant is reset together with the model so that none is left over from the smooth
    // coat's transmission.
    spec.transmissionVariant = brdf::TransmissionVariantEntry();
    // The coat is replaced before the record is written; its index stays 1.5 and only the
    // transmission model turns refraction off.
    written.coating.setupFromValues(spec, up, 1.5f, 0.0f, 0.0f, nullptr, 0.0f, ColorSpec::sRgbE());
    axf::AxFRepresentationNode* node = cpa2::test::writeRecord(written, material);
    Cpa2Textures decoder;
    ASSERT_TRUE(load(decoder, node));
    // With no patches to give a size, the paint counts as a single pixel.
    EXPECT_EQ(decoder.getWidth(), 1u);
    EXPECT_EQ(decoder.getHeight(), 1u);
    EXPECT_FALSE(decoder.hasSpatialVariation());
    EXPECT_EQ(param<std::vector<float>>(decoder, "flakes_uv_scale"), (std::vector<float>{1.0f, 1.0f}));
    // The value used without flakes is 1, not the square of a thetaF step.
    EXPECT_EQ(param<float>(decoder, "btf_lightsigma_sqr"), 1.0f);
    EXPECT_EQ(param<int>(decoder, "cc_no_refraction"), 1);
    // Compares the pointers: without flakes both members share one transform object.
    EXPECT_EQ(decoder.flakesTransform, decoder.colorTableTransform);
    const std::string text = decoder.getFragmentShaderSource();
    // The table size is defined even without flakes, and NO_FLAKES stands between the lobe count
    // and that size.
    EXPECT_EQ(text.rfind("#define NUM_LOBES 2\n#define NO_FLAKES\n#define THETA_FI_SLICE_LUT_SIZE 64\n#define MODEL_GGX\n", 0),
              0u);
}

TEST_F(Cpa2TexturesTest, PatchCountLimits) {
    utils::test::LogCapture capture(L"decode");
    {
        Cpa2Textures decoder;
        ASSERT_TRUE(load(decoder, writePatches(63, 2, 2, 1))) << capture.dump();
        // 63 rows need 64 entries, 63 starts and one end, so the end lands in the last place of
        // the table.
        EXPECT_EQ(param<std::vector<int>>(decoder, "thetaFI_sliceLUT")[63], 63);
    }
    {
        Cpa2Textures decoder;
        // One row more needs 65 entries, which the 64 of the uniform cannot hold, so the load must
        // fail and not truncate the table.
        EXPECT_FALSE(load(decoder, writePatches(64, 2, 2, 1)));
        EXPECT_TRUE(capture.has(L"error", failureLine(L"Internal shader uniform too small"))) << capture.dump();
    }
    // A record whose MaxThetaI differs from its patches, and (mended) patches of another size.
    cpa2::test::fillRecord(written, 0, 1, true);
    cpa2::CarPaintBase base;
    OpenCpa2Textures decoder;
    // An identity on three channels takes the place of the transforms that a load would have
    // chosen.
    decoder.colorTableTransform = decoder.flakesTransform =
        std::make_shared<ov::IdentityColorTransform>(3);
    // The record has two patches, so the count and the limit now disagree.
    written.flakes.maxThetaI = 3;
    try {
        decoder.setup(written);
        ADD_FAILURE() << "MaxThetaI 3 of 2 patches accepted";
    } catch (const std::runtime_error& e) {
        // Caught by hand and not with EXPECT_THROW, so that the message can be checked too.
        EXPECT_STREQ(e.what(), "Inconsistent FlakeBTF parameters");
    }
    // The first mismatch is undone, so the next failure can come only from the patch size.
    written.flakes.maxThetaI = 2;
    // Only the width changes, from 2 to 4; height, slice count and channels stay as in patch 0.
    written.flakes.patches[1].resize(ov::ImageDimensions(4, 3, 2, 3));
    try {
        decoder.setup(written);
        ADD_FAILURE() << "patches of two sizes accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Inconsistent FlakeBTF parameters");
    }
}

// Model 2 is a known value for which no shader can be assembled, whereas model 3 is rejected as a
// value; the two messages tell these cases apart.
TEST_F(Cpa2TexturesTest, ModelsRoughnessRequestAndSpectralTargets) {
    cpa2::test::fillRecord(written, 0, 2, true);
    OpenCpa2Textures decoder;
    decoder.colorTableTransform = decoder.flakesTransform = std::make_shared<ov::IdentityColorTransform>(3);
    written.model = 2;
    try {
        decoder.setup(written);
        ADD_FAILURE() << "model 2 assembled";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported BRDF model");
    }
    // Model and variant are set before the shader text is assembled, so they can be read even
    // though setup threw.
    EXPECT_EQ(decoder.getSpecularModel(), brdf::EBrdfModelTypeBase::CookTorrance);
    EXPECT_EQ(decoder.getSpecularVariant(), brdf::EBrdfModelVariantBase::CpaEllens);
    written.model = 3;
    try {
        decoder.setup(written);
        ADD_FAILURE() << "model 3 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid BRDF model");
    }

    // The roughness only as index target + 2, and only of a transmission model that has one.
    written.model = 0;
    struct Row {
        int target;
        const char* message;
    };
    for (const Row& row : {Row{ID_KORVELT_GLSL, "Given transmission model has no roughness!"},
                           Row{0, "Invalid parameter"}}) {
        // The index arithmetic depends on the target, so the decoder is set up again for each row.
        decoder.setup(written, row.target);
        utils::TextureStruct texture;
        ShaderParameterMap parameters;
        try {
            // Index 3 is target + 2 for the GLSL target and reaches the roughness, which this
            // coat's transmission does not have. On target 0 the roughness would be index 2, so 3
            // is no valid texture.
            decoder.getTexture(3, written, texture, parameters, nullptr);
            ADD_FAILURE() << "roughness built on target " << row.target;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
    }
}

TEST_F(Cpa2TexturesTest, SpectralTargetsKeepTheFlakesChannelsForTheShader) {
    axf::AxFRepresentationNode* node = write(0, true);
    std::vector<float> wavelengths;
    // 31 wavelengths from 400 to 700 in steps of 10.
    for (int i = 0; i < 31; ++i) wavelengths.push_back(400.0f + 10.0f * float(i));
    const auto spectral = ColorSpec::createSpectral(wavelengths, "spectral");
    Cpa2Textures decoder;
    ASSERT_TRUE(load(decoder, node, test::kTopLeft, spectral));
    // Index 1 is the flake texture, the only one with a matrix left for the renderer to apply.
    const auto matrix = decoder.getColorTransform(1);
    if (!std::dynamic_pointer_cast<const ov::MatrixColorTransform>(decoder.flakesTransform)) {
        // Even when the test is skipped, the decoder must not offer a matrix that does not exist.
        EXPECT_EQ(matrix, nullptr);
        GTEST_SKIP() << "the flakes' transform into this target is no matrix";
    }
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->getOutputChannelCount(), 31u);
    EXPECT_EQ(decoder.getColorTransform(0), nullptr);
    EXPECT_EQ(decoder.getColorTransform(2), nullptr);
    // The flakes stay at three channels, and the matrix takes them to 31 at draw time; the colour
    // table below is already converted to all 31.
    EXPECT_EQ(decoder.getTexture(1).halfLevels[0].getChannels(), 3u);
    EXPECT_EQ(decoder.getTexture(0).halfLevels[0].getChannels(), 31u);
}

TEST_F(Cpa2TexturesTest, CoatNormalMapTextureAndDefines) {
    fresh();
    cpa2::test::fillRecord(written, 0, 2, true);
    test::setNormalMapCoat(written);
    axf::AxFRepresentationNode* node = written.writeToAxF(material, "", nullptr);
    utils::test::LogCapture capture(L"decode");
    // One node read with two origins: the map is stored top-left, so only the second decoder has
    // to flip it.
    Cpa2Textures same, flipped;
    ASSERT_TRUE(load(same, node, test::kTopLeft)) << capture.dump();
    ASSERT_TRUE(load(flipped, node, test::kBottomLeft)) << capture.dump();
    ASSERT_EQ(same.getTextureCount(), 3u);
    const utils::TextureStruct& normal = same.getTexture(2);
    EXPECT_EQ(normal.name, "ClearcoatNormal");
    // The smaller side of 2 allows one level only, although the filter would use more.
    ASSERT_EQ(normal.halfLevels.size(), 1u);
    EXPECT_EQ(normal.halfLevels[0].getDimensions(), ov::ImageDimensions(4, 2, 1, 3));
    EXPECT_EQ(normal.minFilter, gl::kLinearMipmapLinear);
    EXPECT_EQ(normal.magFilter, gl::kLinear);
    EXPECT_EQ(normal.wrapS, gl::kRepeat);
    EXPECT_EQ(normal.widthMM, 20.0f);
    EXPECT_EQ(normal.heightMM, 10.0f);
    // Grown to the normal map: the patches are 2 x 3.
    EXPECT_EQ(same.getWidth(), 4u);
    // Each axis takes the larger count: width max(2, 4) = 4 and height max(3, 2) = 3, so the
    // result matches neither image alone.
    EXPECT_EQ(same.getHeight(), 3u);
    const auto scale = param<std::vector<float>>(same, "cc_uv_scale");
    ASSERT_EQ(scale.size(), 2u);
    // The scale is the paint's size over the map's size, the number of times the map repeats along
    // that axis.
    EXPECT_FLOAT_EQ(scale[0], same.getWidthMM() / 20.0f);
    EXPECT_FLOAT_EQ(scale[1], same.getHeightMM() / 10.0f);
    EXPECT_NE(same.getFragmentShaderSource().find("#define CLEARCOAT_AXF\n#define CLEARCOAT_AXF_NORMAL_ONLY\n"),
              std::string::npos);
    const auto& a = same.getTexture(2).halfLevels[0];
    const auto& b = flipped.getTexture(2).halfLevels[0];
    // A row of 4 pixels has 12 values, so the flip exchanges values 0 to 11 with 12 to 23. The
    // components keep their bits: y is moved with its row but not negated.
    for (std::uint64_t i = 0; i < 12; ++i) {
        EXPECT_EQ(a.data()[i].bits(), b.data()[12 + i].bits()) << i;
        EXPECT_EQ(a.data()[12 + i].bits(), b.data()[i].bits()) << i;
    }
}

// The smaller side decides: it is halved while at least 2 remain, and there is always one level.
// 16 x 9 goes 9, 4, 2 and gives 3; 2 x 64 gives 1 however long the other side is; 0 and 1 also
// give 1.
TEST(Cpa2FlakeMips, LevelCounts) {
    struct Row {
        std::uint64_t w, h;
        int levels;
    };
    for (const Row& row : {Row{4, 4, 2}, Row{3, 3, 1}, Row{1, 1, 1}, Row{0, 0, 1}, Row{16, 9, 3}, Row{2, 64, 1}})
        EXPECT_EQ(flakeMipLevelCount(row.w, row.h), row.levels) << row.w << "x" << row.h;
}

// Level 1 of a random 8 x 6 patch against numpy's reduction of its level 0 (the same kernel
// and mirrored borders), within half precision.
TEST_F(Cpa2TexturesTest, MipChainMatchesNumpy) {
    if (!ov::test::systemPythonHas("numpy")) GTEST_SKIP() << "numpy is missing";
    Cpa2Textures decoder;
    // One row of two slices. The smaller side of 6 gives two levels, 8 x 6 and 4 x 3.
    ASSERT_TRUE(load(decoder, writePatches(1, 8, 6, 2, 7)));
    const utils::TextureStruct& flakes = decoder.getTexture(1);
    ASSERT_EQ(flakes.halfLevels.size(), 2u);
    const auto& level0 = flakes.halfLevels[0];
    const auto& level1 = flakes.halfLevels[1];
    ASSERT_EQ(level1.getDimensions(), ov::ImageDimensions(4, 3, 2, 3));
    const std::string in = (folder / "level0.txt").string(), out = (folder / "level1.txt").string();
    {
        std::ofstream file(in);
        // The stream prints six significant digits, an error of at most about 5e-6 relative. That
        // is far below half precision, so the text form does not disturb the comparison. The inner
        // scope closes the file before Python reads it.
        for (std::uint64_t i = 0; i < level0.getValueCount(); ++i) file << float(level0.data()[i]) << "\n";
    }
    // The values are ordered layer, row, pixel, channel, hence the reshape to (2, 6, 8, 3). The 3
    // x 3 kernel is centred on source pixel (2x, 2y). Index -1 mirrors to 1, leaving out the edge
    // pixel; the upper branch would map n to n - 1, but the largest indices here are 7 of 8 and 5
    // of 6.
    const std::string script =
        "import numpy as np\n"
        "a = np.loadtxt('" + in + "').reshape(2, 6, 8, 3)\n"
        "k = np.array([[np.exp(-2.0 * (x * x + y * y)) for x in (-1, 0, 1)] for y in (-1, 0, 1)])\n"
        "k /= k.sum()\n"
        "def m(p, n):\n"
        "    p = -p if p < 0 else p\n"
        "    return 2 * n - p - 1 if p >= n else p\n"
        "o = np.zeros((2, 3, 4, 3))\n"
        "for z in range(2):\n"
        "    for y in range(3):\n"
        "        for x in range(4):\n"
        "            for b in range(3):\n"
        "                for c in range(3):\n"
        "                    o[z, y, x] += k[b, c] * a[z, m(2 * y - 1 + b, 6), m(2 * x - 1 + c, 8)]\n"
        "np.savetxt('" + out + "', o.reshape(-1))\n";
    {
        std::ofstream file((folder / "mip.py").string());
        file << script;
    }
    // Error output is merged into the result, so a Python traceback appears as the difference from
    // the expected empty string.
    EXPECT_EQ(ov::test::commandOutput("/usr/bin/python3 '" + (folder / "mip.py").string() + "' 2>&1"), "");
    std::ifstream result(out);
    for (std::uint64_t i = 0; i < level1.getValueCount(); ++i) {
        double want = 0.0;
        // Also fails when the script wrote no file or too few values.
        ASSERT_TRUE(result >> want) << i;
        // The input was already half; one more rounding to half: 2^-11 relative.
        EXPECT_NEAR(float(level1.data()[i]), want, std::ldexp(std::fabs(want), -10)) << i;
    }
}

TEST_F(Cpa2TexturesTest, DifferingOriginsFlipSlicesEqualOnesNot) {
    axf::AxFRepresentationNode* node = writePatches(2, 4, 4, 2, 3);
    Cpa2Textures same, other;
    ASSERT_TRUE(load(same, node, test::kTopLeft));
    ASSERT_TRUE(load(other, node, test::kBottomLeft));
    const auto& a = same.getTexture(1).halfLevels[0];
    const auto& b = other.getTexture(1).halfLevels[0];
    ASSERT_EQ(a.getDimensions(), b.getDimensions());
    // Values per row: 4 pixels of 3 channels.
    const std::uint64_t row = 4 * 3;
    for (std::uint64_t layer = 0; layer < 4; ++layer)
        for (std::uint64_t y = 0; y < 4; ++y)
            for (std::uint64_t i = 0; i < row; ++i) {
                // Only rows within a layer change places, the layers keep their order. For layer 1
                // and y = 0, at is 48 and flipped is (4 + 3) * 12 = 84.
                const std::uint64_t at = (layer * 4 + y) * row + i, flipped = (layer * 4 + 3 - y) * row + i;
                // With two slices per row, layer / 2 is the thetaI row and layer % 2 the slice.
                // Bits can be compared because source and target colour space are the same.
                ASSERT_EQ(a.data()[at].bits(), written.flakes.patches[layer / 2].data()[((layer % 2) * 4 + y) * row + i].bits());
                ASSERT_EQ(b.data()[flipped].bits(), a.data()[at].bits()) << layer << " " << y;
            }
}

TEST_F(Cpa2TexturesTest, FailuresInsideTheAssemblyComeBackAsOneError) {
    axf::AxFRepresentationNode* node = writePatches(4, 4, 4, 2, 5);
    utils::test::LogCapture capture(L"decode");
    OpenCpa2Textures decoder;
    // Must be set before load, as the override of setupFromData reads it during the load.
    decoder.replacement = std::make_shared<FailingTransform>();
    EXPECT_FALSE(load(decoder, node));
    bool found = false;
    // Matches the start of the line and the transform's own message separately, so whatever text
    // stands between them does not matter.
    for (const auto& line : capture.lines())
        found = found || (line.severity == L"error" && line.text.rfind(failureLine(L"Assemble Texture: "), 0) == 0 &&
                          line.text.find(L"transform refused") != std::wstring::npos);
    EXPECT_TRUE(found) << capture.dump();
}

TEST_F(Cpa2TexturesTest, OneAndTwoThreadsGiveTheSameBytes) {
    axf::AxFRepresentationNode* node = writePatches(5, 8, 8, 3, 11);
    // The thread count applies to later parallel regions as well, so it is remembered here and put
    // back after the loop.
    const int before = omp_get_max_threads();
    std::vector<std::vector<std::uint16_t>> levels[2];
    for (int threads : {1, 2}) {
        omp_set_num_threads(threads);
        Cpa2Textures decoder;
        // The other origin and the XYZ target make the flip and the colour conversion part of the
        // threaded work being compared.
        ASSERT_TRUE(load(decoder, node, test::kBottomLeft, ColorSpec::xyzE()));
        for (const auto& level : decoder.getTexture(1).halfLevels) {
            std::vector<std::uint16_t> bits(level.getValueCount());
            // Bit patterns are compared, not numbers, so even a last-bit difference in rounding
            // counts.
            for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = level.data()[i].bits();
            levels[threads - 1].push_back(bits);
        }
    }
    omp_set_num_threads(before);
    // An 8 x 8 patch has three levels. Without this check two empty results would count as equal.
    ASSERT_EQ(levels[0].size(), 3u);
    EXPECT_EQ(levels[0], levels[1]);
}

TEST_F(Cpa2TexturesTest, MaterialPreviewIsStored) {
    write(0, true);
    PreviewImageParameters parameters;
    parameters.width = 16;
    parameters.height = 12;
    ASSERT_TRUE(computeMaterialPreviews(parameters, material, constants::previewCreatorStamp(), nullptr));
    // Read back through the representation and not from the call's result, which shows that the
    // image was really stored there.
    axf::AxFResourceNode* stored = representation(0)->getDefaultPreviewImage(0);
    ASSERT_NE(stored, nullptr);
    ov::Image<float> image;
    ASSERT_TRUE(stored->readImage(image, 0, false));
    EXPECT_EQ(image.getWidth(), 16u);
    EXPECT_EQ(image.getHeight(), 12u);
    double sum = 0.0;
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i) sum += image.data()[i];
    // Rejects an all-black picture, and a NaN as well, since the comparison is false for it.
    EXPECT_GT(sum, 0.0);
}

}  // namespace
}  // namespace KORVELT::decode
