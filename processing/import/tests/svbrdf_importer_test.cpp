// The SVBRDF importer's resource maps: a grey colour map over a uniform colour, the warnings of
// the colour, Fresnel and lobe checks, normals from height (against numpy's gradient), the
// table-length errors, and a record assembled from maps written, read back and decoded.
#include "processing/import/svbrdf_importer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/child_process.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/image/image.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/decode/decoder_registry.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::import {
namespace {

// Opens the importer to the tests: the using declarations republish its setters, its queries and
// the record svbrdf, so a test can fill single maps without a source file. The two overrides do no
// work and report success.
class MapImporter : public SvbrdfImporter {
public:
    using SvbrdfImporter::SvbrdfImporter;
    bool fillMetaData(axf::AxFDocEntry*, MetaDataImportCallback&) override { return true; }
    bool collectResources(axf::AxFMaterialNode*, MaterialSourceFilter*, utils::ProgressListener*) override {
        return true;
    }
    using SvbrdfImporter::computeNormalMapFromHeight;
    using SvbrdfImporter::hasDiffuseColorMap;
    using SvbrdfImporter::hasFresnelMap;
    using SvbrdfImporter::hasHeightMap;
    using SvbrdfImporter::hasLayeredFeatures;
    using SvbrdfImporter::hasLobeParametersMap;
    using SvbrdfImporter::hasNormalMap;
    using SvbrdfImporter::hasSpecularColorMap;
    using SvbrdfImporter::setBrdfModel;
    using SvbrdfImporter::setClearCoatIorMap;
    using SvbrdfImporter::setClearCoatNormalMap;
    using SvbrdfImporter::setDiffuseColorMap;
    using SvbrdfImporter::setFresnelMap;
    using SvbrdfImporter::setHeightMap;
    using SvbrdfImporter::setLobeParametersMap;
    using SvbrdfImporter::setNormalMap;
    using SvbrdfImporter::setSpecularColorMap;
    using SvbrdfImporter::svbrdf;
};

// Fills the image by repeating the given values from the start, channel after channel within a
// pixel. Six values in a 4 x 2 image of three channels give two alternating pixels, and a single
// value gives a constant image. The list must not be empty, because the index is taken modulo its
// size.
ov::Image<float> image(std::uint64_t width, std::uint64_t height, std::uint64_t channels, std::vector<float> values) {
    ov::Image<float> out(ov::ImageDimensions(width, height, 1, channels));
    for (std::uint64_t i = 0; i < out.getValueCount(); ++i) out.data()[i] = values[i % values.size()];
    return out;
}

axf::ImageOrigin origin(axf::EImageOriginBase::value_type value = axf::EImageOriginBase::TOP_LEFT) {
    axf::ImageOrigin o;
    o.assign(value);
    return o;
}

// Reads the pixel at 0, 0 with as many values as the resource has channels. The buffer starts at
// -1, so a channel that sample leaves unwritten shows up in the comparison. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::vector<float> sampled(const brdf::SvbrdfResourcePtr& resource) {
    std::vector<float> out(resource->getChannelCount(), -1.0f);
    EXPECT_TRUE(resource->sample(out.data(), out.size(), 0, 0, origin(), 0, false, false, 0));
    return out;
}

// The tests count log lines by these texts, so a message reworded in the importer has to be
// changed here as well.
const wchar_t* const kOverwrite = L"Existing color resource will be overwritten. Intentionally?";
const wchar_t* const kNoFresnel = L"BRDF model has no Fresnel, resource is created anyway";
const wchar_t* const kLobeMismatch =
    L"Number of specular lobe parameters in resource and BRDF model do not match - resource is written anyway";

class SvbrdfImporterTest : public ::testing::Test {
protected:
    // The comma expression calls globalLogger() before the capture is constructed and then passes
    // the string on. As importer is declared ahead of capture, it is built first and destroyed
    // last, so what its constructor logs is not captured.
    SvbrdfImporterTest() : capture(((void)utils::globalLogger(), L"")) {}
    MapImporter importer{L"Maps"};
    utils::test::LogCapture capture;
    // Physical width and height, in this order. On the 4 x 2 maps used here this is 10 / 4 = 2.5
    // by 5 / 2 = 2.5 for a pixel.
    const double extent[2] = {10.0, 5.0};
};

// Sets a first colour and then a map over it, once for diffuse and once for specular. The first
// colour survives as a factor beside the map when it was uniform and the map has three channels
// that are equal within a pixel; the other cases drop it and log the overwrite warning.
TEST_F(SvbrdfImporterTest, AGreyMapKeepsTheUniformColourBesideIt) {
    struct Case {
        const char* what;
        bool uniformBefore;
        ov::Image<float> map;
        // Decides two expectations at once: a warning means that no colour factor is left, and
        // silence means that the earlier colour is kept as the factor.
        bool warns;
    };
    // The grey map has pixels of 0.5 and of 0.25, so grey is judged within a pixel and the image
    // need not be constant. The one-channel case warns too, although a single channel holds no
    // colour. The last map is grey as well, but what it replaces is a texture.
    const Case cases[] = {
        {"grey three channels", true, image(4, 2, 3, {0.5f, 0.5f, 0.5f, 0.25f, 0.25f, 0.25f}), false},
        {"coloured", true, image(4, 2, 3, {0.5f, 0.4f, 0.5f}), true},
        {"one channel", true, image(4, 2, 1, {0.5f}), true},
        {"over a texture", false, image(4, 2, 3, {0.5f}), true},
    };
    for (const Case& c : cases) {
        for (const bool specular : {false, true}) {
            // A new importer for each combination, so no colour of an earlier one is left in the
            // record. The capture is shared by the whole test, which is why the counts below are
            // compared as differences.
            MapImporter maps(L"m");
            const std::size_t before = capture.lines().size();
            const int warnedBefore = capture.count(kOverwrite);
            auto set = [&](const ov::Image<float>& img, const brdf::SvbrdfColorSpecPtr& spec, const double* size) {
                if (specular)
                    maps.setSpecularColorMap(img, spec, origin(), size);
                else
                    maps.setDiffuseColorMap(img, spec, origin(), size);
            };
            // The uniform colour is a 1 x 1 image without a physical size; the texture is a 4 x 2
            // image with one. Both are set with sRgbE, while the map that follows uses xyzE, so
            // the colour spec tells old from new.
            if (c.uniformBefore)
                set(image(1, 1, 3, {0.8f, 0.2f, 0.1f}), axf::resource::ColorSpec::sRgbE(), nullptr);
            else
                set(image(4, 2, 3, {0.3f, 0.6f, 0.9f}), axf::resource::ColorSpec::sRgbE(), extent);
            // Compares the number of all captured lines, so a different message from the first
            // call would fail here too.
            EXPECT_EQ(capture.lines().size(), before) << c.what << ": the first map never warns";
            set(c.map, axf::resource::ColorSpec::xyzE(), extent);

            EXPECT_EQ(capture.count(kOverwrite) - warnedBefore, c.warns ? 1 : 0) << c.what << capture.dump();
            const brdf::SvbrdfResourcePtr& factor = specular ? maps.svbrdf.specularColorFactor : maps.svbrdf.diffuseColorFactor;
            if (c.warns) {
                EXPECT_FALSE(factor) << c.what;
            } else {
                // The factor must exist before sampled dereferences it, hence the ASSERT.
                ASSERT_TRUE(factor) << c.what;
                // The numbers come back exactly as they were set with sRgbE, while the factor
                // reports the colour spec of the new map, xyzE.
                EXPECT_EQ(sampled(factor), (std::vector<float>{0.8f, 0.2f, 0.1f})) << c.what;
                EXPECT_EQ(factor->getColorSpec(), axf::resource::ColorSpec::xyzE()) << c.what;
            }
            const auto& texture = maps.svbrdf.parameterResources.at(specular ? axf::SpecularColor : axf::DiffuseColor);
            ASSERT_TRUE(texture);
            EXPECT_TRUE(texture->isTexture) << c.what;
            EXPECT_EQ(texture->getWidth(0), 4u) << c.what << ": the new map replaced the old";
            EXPECT_EQ(texture->getChannelCount(), c.map.getChannels()) << c.what;
            // In the case over a texture the replaced map was also four pixels wide with three
            // channels, so there the width proves nothing and the colour spec shows that the new
            // map is the one stored.
            EXPECT_EQ(texture->getColorSpec(), axf::resource::ColorSpec::xyzE()) << c.what;
            EXPECT_TRUE(specular ? maps.hasSpecularColorMap() : maps.hasDiffuseColorMap());
        }
    }
}

// The counts run on through the whole test: the Fresnel warning goes 1, 2, stays at 2 for the
// matching map and ends at 3. A step inserted in between shifts the numbers after it.
TEST_F(SvbrdfImporterTest, FresnelAndLobeChecksWarnButStore) {
    importer.setFresnelMap(image(2, 2, 1, {0.04f}), origin(), extent);
    EXPECT_EQ(capture.count(kNoFresnel), 1) << "no model at all";

    importer.setBrdfModel(brdf::IsotropicWard92);
    // The channel counts are taken from the model, so the matching and the mismatching map stay
    // right if the model's parameter count changes.
    const int lobes = importer.svbrdf.brdfModel->getNumSpecularLobeParameters();
    // The second warning below means a model without Fresnel only if this model really has none,
    // so that is established first.
    ASSERT_FALSE(importer.svbrdf.brdfModel->hasFresnel());
    importer.setFresnelMap(image(2, 2, 1, {0.04f}), origin(), extent);
    EXPECT_EQ(capture.count(kNoFresnel), 2) << "a model without Fresnel";

    importer.setLobeParametersMap(image(2, 2, static_cast<std::uint64_t>(lobes), {0.3f}), origin(), extent);
    EXPECT_EQ(capture.count(kLobeMismatch), 0) << capture.dump();
    importer.setLobeParametersMap(image(2, 2, static_cast<std::uint64_t>(lobes) + 1, {0.3f}), origin(), extent);
    EXPECT_EQ(capture.count(kLobeMismatch), 1);
    EXPECT_EQ(importer.svbrdf.parameterResources.at(axf::SpecularLobes)->getChannelCount(), lobes + 1u) << "stored anyway";

    // Changes the model on the same importer. The lobe map stored under the earlier model stays in
    // the record, as the last query of this test confirms.
    importer.setBrdfModel(brdf::IsotropicCookTorranceFSchlick);
    const int fresnel = importer.svbrdf.brdfModel->getNumFresnelParameters();
    ASSERT_TRUE(importer.svbrdf.brdfModel->hasFresnel());
    importer.setFresnelMap(image(2, 2, static_cast<std::uint64_t>(fresnel), {0.04f}), origin(), extent);
    EXPECT_EQ(capture.count(kNoFresnel), 2) << "matching Fresnel parameters";
    // A wrong number of channels gives the same text as a missing Fresnel term, even though this
    // model has one.
    importer.setFresnelMap(image(2, 2, static_cast<std::uint64_t>(fresnel) + 1, {0.04f}), origin(), extent);
    EXPECT_EQ(capture.count(kNoFresnel), 3) << "another parameter count";
    EXPECT_TRUE(importer.hasFresnelMap());
    EXPECT_TRUE(importer.hasLobeParametersMap());
}

// Covers inputs where the differences vanish or have no neighbour to be taken from. The results
// are compared exactly, without a tolerance.
TEST(NormalsFromHeightTest, FlatAndTinyHeightMaps) {
    struct Case {
        const char* what;
        ov::Image<float> height;
        float pixelSize;
        std::vector<float> normal;  // every pixel
    };
    // In the constant case the pixels are (7, 100) in two channels: a difference taken between
    // neighbouring values instead of neighbouring pixels would be 93 and tilt the normal. With
    // pixel size 0 the vector before normalising is (0, 0, 0), and the expected zeros rule out the
    // NaN that a division by its length would give.
    const Case cases[] = {
        {"1 x 1", image(1, 1, 1, {3.0f}), 0.5f, {0, 0, 1}},
        {"constant", image(3, 4, 2, {7.0f, 100.0f}), 0.1f, {0, 0, 1}},
        {"flat with pixel size 0", image(3, 2, 1, {1.0f}), 0.0f, {0, 0, 0}},
        {"one column, steps along it", image(1, 1, 1, {1.0f}), 1.0f, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        ov::Image<float> normals(ov::ImageDimensions(c.height.getWidth(), c.height.getHeight(), 1, 3));
        // No expected component is -9, so a pixel the computation skips is noticed.
        normals.fill(-9.0f);
        computeNormalsFromHeight(c.height, normals, 1.0f, c.pixelSize);
        for (std::uint64_t p = 0; p < normals.getValueCount(); ++p)
            EXPECT_EQ(normals.data()[p], c.normal[p % 3]) << c.what << " value " << p;
    }
    // A target of two channels cannot hold a normal and is refused with an exception.
    ov::Image<float> small(ov::ImageDimensions(2, 2, 1, 2));
    EXPECT_THROW(computeNormalsFromHeight(image(2, 2, 1, {0}), small, 1, 1), std::invalid_argument);
}

// A plane has one normal everywhere, so a one-sided difference at the border has to be doubled to
// match the central one, which spans two pixels. Here the height grows by 0.5 * 0.25 = 0.125 a
// pixel, and both ways give 0.25.
TEST(NormalsFromHeightTest, ARampGivesTheSameNormalInsideAndAtTheBorders) {
    const float s = 0.5f, p = 0.25f;
    ov::Image<float> ramp(ov::ImageDimensions(5, 3, 1, 1));
    for (std::uint64_t i = 0; i < 3; ++i)
        for (std::uint64_t j = 0; j < 5; ++j) ramp.data()[i * 5 + j] = s * p * static_cast<float>(j);
    ov::Image<float> normals(ov::ImageDimensions(5, 3, 1, 3));
    computeNormalsFromHeight(ramp, normals, 1.0f, p);
    // Length of the vector (-2sp, 0, 2p) = (-0.25, 0, 0.5), which is about 0.559; the normal
    // expected at all 15 pixels is about (-0.447, 0, 0.894).
    const float length = std::sqrt(4 * s * p * s * p + 4 * p * p);
    for (std::uint64_t k = 0; k < 15; ++k) {
        EXPECT_NEAR(normals.data()[3 * k + 0], -2 * s * p / length, 1e-6f) << "pixel " << k;
        // The rows of the ramp are identical, so the difference along y is exactly zero and needs
        // no tolerance.
        EXPECT_EQ(normals.data()[3 * k + 1], 0.0f) << "pixel " << k;
        EXPECT_NEAR(normals.data()[3 * k + 2], 2 * p / length, 1e-6f) << "pixel " << k;
    }
}

// numpy's gradient takes central differences inside and one-sided ones at the borders, each
// half of ours; n = (-2 gx, 2 gy, 2 p), normalised.
TEST(NormalsFromHeightTest, AnUnevenSurfaceAgreesWithNumpysGradient) {
    if (!ov::test::systemPythonHas("numpy")) GTEST_SKIP() << "numpy is missing";
    const std::uint64_t w = 6, h = 4;
    const float p = 0.2f, scale = 1.5f;
    ov::Image<float> height(ov::ImageDimensions(w, h, 1, 1));
    // A repeatable uneven surface: the remainder jumps from pixel to pixel, for example k = 3
    // gives 9, k = 4 gives 16 % 11 = 5 and k = 5 gives 3. Neighbouring differences therefore vary
    // along both axes.
    for (std::uint64_t k = 0; k < w * h; ++k) height.data()[k] = std::sin(0.7f * static_cast<float>(k * k % 11));
    ov::Image<float> normals(ov::ImageDimensions(w, h, 1, 3));
    computeNormalsFromHeight(height, normals, scale, p);
    auto list = [](const float* values, std::uint64_t n) {
        std::ostringstream out;
        // Nine significant digits bring a float through text and back without loss, so the
        // comparison in Python sees the very values computed here.
        out.precision(9);
        for (std::uint64_t k = 0; k < n; ++k) out << (k ? "," : "") << values[k];
        return out.str();
    };
    // The script gets width, height, pixel size, scale, heights and normals as arguments 1 to 6,
    // in this order. It repeats the calculation in double precision and fails its assertion, and
    // with it the exit code, when a component differs by 1e-5 or more.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, numpy as np
w, h, p, scale = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
height = np.array([float(v) for v in sys.argv[5].split(",")]).reshape(h, w)
ours = np.array([float(v) for v in sys.argv[6].split(",")]).reshape(h, w, 3)
gy, gx = np.gradient(height)
n = np.stack([-2 * gx * scale, 2 * gy * scale, np.full_like(gx, 2 * p)], axis=-1)
n /= np.linalg.norm(n, axis=-1, keepdims=True)
err = np.abs(n - ours).max()
assert err < 1e-5, (err, n, ours)
)", std::to_string(w), std::to_string(h), std::to_string(p), std::to_string(scale), list(height.data(), w * h),
                                                       list(normals.data(), w * h * 3)});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

// Starts without a height map, where the computation must fail, and then computes from a ramp
// whose normal can be worked out by hand.
TEST_F(SvbrdfImporterTest, NormalMapFromTheHeightMap) {
    try {
        importer.computeNormalMapFromHeight(origin(), nullptr);
        ADD_FAILURE() << "no height map";
    } catch (const std::runtime_error& e) {
        // The text is compared character for character, so this literal and the importer's message
        // have to change together.
        EXPECT_STREQ(e.what(), "Faild to compute Normal from Height resource");
    }
    // The failed call must not leave a half-made normal map in the record.
    EXPECT_FALSE(importer.hasNormalMap());

    // Over 4 x 1 pixels this extent gives 8 / 4 = 2 and 2 / 1 = 2, so the pixels are square with a
    // size of 2.
    const double heightExtent[2] = {8.0, 2.0};
    ov::Image<float> ramp(ov::ImageDimensions(4, 1, 1, 1));
    for (int j = 0; j < 4; ++j) ramp.data()[j] = 2.0f * static_cast<float>(j);  // 1 mm per pixel
    importer.setHeightMap(ramp, origin(), heightExtent);
    ASSERT_TRUE(importer.hasHeightMap());
    importer.computeNormalMapFromHeight(origin(), nullptr);
    EXPECT_TRUE(capture.has(L"info", L"Computed normalmap from height")) << capture.dump();
    ASSERT_TRUE(importer.hasNormalMap());
    const auto& normal = importer.svbrdf.parameterResources.at(axf::DiffuseNormal);
    // The call was given no size, so the normal map's extent of 8 by 2 matches that of the height
    // map it came from.
    EXPECT_EQ(normal->physicalWidth, 8.0);
    EXPECT_EQ(normal->physicalHeight, 2.0);
    EXPECT_EQ(normal->type, axf::EResourceTypeBase::Normal);
    EXPECT_EQ(normal->getChannelCount(), 3u);
    // dx = 4 everywhere, pixel size 2 mm: n = (-4, 0, 4) / |.|.
    const std::vector<float> n = sampled(normal);
    // The sampled pixel lies at the border, where the single step of 2 is doubled to 4. With 2 * 2
    // = 4 in z the length is sqrt(32), and 4 / sqrt(32) is sqrt(0.5).
    EXPECT_NEAR(n[0], -std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(n[1], 0.0f);
    EXPECT_NEAR(n[2], std::sqrt(0.5f), 1e-6f);
}

// Cuts the parameter table to entries 0 to 9. The diffuse colour still lies within it and is
// merely absent, while access to the height entry raises instead of reading past the end.
TEST_F(SvbrdfImporterTest, QueriesOnAShortTableRaise) {
    importer.svbrdf.parameterResources.resize(10);
    EXPECT_FALSE(importer.hasDiffuseColorMap());
    EXPECT_THROW(importer.hasHeightMap(), std::out_of_range);
    // out_of_range is a logic_error, so this is a different failure from the runtime_error thrown
    // when the table is whole but holds no height map.
    EXPECT_THROW(importer.computeNormalMapFromHeight(origin(), nullptr), std::out_of_range);
    EXPECT_THROW(importer.setHeightMap(image(1, 1, 1, {0}), origin(), nullptr), std::out_of_range);
    EXPECT_THROW(importer.setBrdfModel(static_cast<brdf::BRDFModel>(56)), std::runtime_error);
}

// Follows one record through its whole life: assembled in memory, written to a material, loaded
// into a second record, opened by a decoder and finally looked at by h5py.
TEST_F(SvbrdfImporterTest, AnAssembledRecordIsWrittenReadBackAndDecoded) {
    ov::test::TempFolder folder;
    const std::string path = (folder / "maps.axf").string();
    auto file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), true, false, false);
    auto* material = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("Maps", false);
    ASSERT_NE(material, nullptr);

    // The model comes before the maps because the Fresnel and lobe setters compare the channel
    // count with it. In the other order the Fresnel map would log a warning and the check for an
    // empty log below would fail.
    importer.setBrdfModel(brdf::IsotropicCookTorranceFSchlick);
    const auto spec = axf::resource::ColorSpec::sRgbE();
    const std::uint64_t lobes = static_cast<std::uint64_t>(importer.svbrdf.brdfModel->getNumSpecularLobeParameters());
    const std::uint64_t fresnel = static_cast<std::uint64_t>(importer.svbrdf.brdfModel->getNumFresnelParameters());
    importer.setDiffuseColorMap(image(4, 2, 3, {0.6f, 0.3f, 0.1f, 0.5f, 0.2f, 0.05f}), spec, origin(), extent);
    importer.setSpecularColorMap(image(4, 2, 3, {0.2f, 0.2f, 0.25f}), spec, origin(), extent);
    importer.setNormalMap(image(4, 2, 3, {0.0f, 0.0f, 1.0f}), origin(), extent);
    importer.setLobeParametersMap(image(4, 2, lobes, {0.3f}), origin(), extent);
    importer.setFresnelMap(image(4, 2, fresnel, {0.04f}), origin(), extent);
    EXPECT_FALSE(importer.hasLayeredFeatures());
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();
    // The stored levels must be exactly these five names. The Python script at the end searches
    // the file for the same words, so the two lists belong together.
    const std::set<std::string> names = {"diffuse", "specular", "normal", "lobe", "fresnel"};
    std::set<std::string> stored;
    for (const auto& [name, levels] : importer.svbrdf.levelStorage) stored.insert(name);
    EXPECT_EQ(stored, names);

    ASSERT_TRUE(importer.importRepresentation(material, nullptr, nullptr)) << capture.dump();
    ASSERT_EQ(material->getRepresentationCount(), 1u);
    axf::AxFRepresentationNode* node = material->getRepresentationByIndex(0);
    ASSERT_NE(node, nullptr);

    // A fresh record loaded from the node just written, so the comparison below cannot be met by
    // data left in the importer.
    brdf::svbrdf read;
    brdf::loadSvbrdfFromMaterial(read, node, nullptr);
    for (const axf::AxFTextureType type : {axf::DiffuseColor, axf::SpecularColor, axf::DiffuseNormal, axf::SpecularLobes,
                                           axf::Fresnel}) {
        const auto& written = importer.svbrdf.parameterResources.at(type);
        const auto& back = read.parameterResources.at(type);
        ASSERT_TRUE(back) << type;
        EXPECT_TRUE(back->equals(written)) << type;
    }
    EXPECT_EQ(read.getDescriptionForWriting(), importer.svbrdf.getDescriptionForWriting());

    const auto decoder = decode::createCPUDecoder(node, spec, origin(), nullptr);
    EXPECT_NE(decoder, nullptr) << capture.dump();
    // Destroys the file object before another process opens the same path. The material and node
    // pointers were obtained through it and are not used after this line.
    file.reset();

    // The comparisons above have already run by now; a missing h5py leaves out only the look at
    // the file from outside.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // Collects the last part of each path in the file and looks for the five words inside them,
    // ignoring letter case. The lambda returns None, which h5py needs to go on with the visit;
    // another value would end it.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
names = set()
f.visit(lambda name: names.add(name.split("/")[-1]))
missing = [n for n in ("diffuse", "specular", "normal", "lobe", "fresnel") if not any(n in x.lower() for x in names)]
assert not missing, (missing, sorted(names))
)", path});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

// Builds a record that the write must refuse and checks that the exception ends inside
// importRepresentation as a log line and a false result.
TEST_F(SvbrdfImporterTest, ARuntimeErrorOfTheWriteIsLoggedAndFalse) {
    ov::test::TempFolder folder;
    auto file = std::make_unique<axf::AxFFile>(ov::from_utf8((folder / "refused.axf").string()), true, false, false);
    auto* material = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("Refused", false);
    ASSERT_NE(material, nullptr);
    importer.setBrdfModel(brdf::IsotropicWard92);
    importer.setDiffuseColorMap(image(2, 2, 3, {0.5f}), axf::resource::ColorSpec::sRgbE(), origin(), extent);
    // A transmission colour needs a Fresnel term, which this model lacks.
    importer.svbrdf.setParameterImage(axf::TransmissionColor, image(2, 2, 3, {0.1f}), origin(), false);
    EXPECT_FALSE(importer.importRepresentation(material, nullptr, nullptr));
    // The logged line is the importer's own introduction followed by the text of the exception.
    EXPECT_TRUE(capture.has(L"error", L"Import of representation into AxF failed: Transmission always requires a Fresnel term"))
        << capture.dump();
    // The refused write leaves no representation in the material.
    EXPECT_EQ(material->getRepresentationCount(), 0u);
}

}  // namespace
}  // namespace KORVELT::import
