/*
 * Tests the helpers that write one set of fitted parameters as 1x1 maps of an svbrdf, build a
 * Gaussian kernel and refract a direction. The map tests share a fixture: they set a model on a
 * fresh svbrdf, call write, and read the result back through mapValues, the coating fields and the
 * captured log. Model and refractive index decide which optional maps appear. The kernel and
 * refraction tests stand alone and compare against values worked out from the formulas.
 */
#include "processing/fitting/uniform_parameter_maps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "libs/image/image.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace {

using namespace KORVELT::fitting;
using KORVELT::brdf::svbrdf;
using KORVELT::utils::Vector3f;
using axf::resource::ColorSpec;

// Reads level 0 of a map that must hold a single pixel, so the result has one entry per channel.
// at() throws for a missing map, which is why the tests check absence with count instead.
std::vector<float> mapValues(const svbrdf& s, const std::string& name) {
    const auto& image = s.levelStorage.at(name)->at(0);
    EXPECT_EQ(image.getWidth(), 1u);
    EXPECT_EQ(image.getHeight(), 1u);
    EXPECT_EQ(image.getDepth(), 1u);
    return std::vector<float>(image.data(), image.data() + image.getValueCount());
}

class WriteUniformParameterMaps : public ::testing::Test {
protected:
    // The comma expression runs globalLogger() first and discards its result, so the global logger
    // is obtained before LogCapture is constructed with the empty string.
    WriteUniformParameterMaps() : log(((void)KORVELT::utils::globalLogger(), L"")) {}

    // Takes only what the tests vary. The target is "XYZ,E" throughout, and the fixed 0.5 is the
    // rotation that an anisotropic model writes as anisorot. A null valueSpec means the colours
    // are written as they stand.
    void write(svbrdf& s, const brdffitting::ColorSpecPtr& valueSpec, const std::vector<float>& lobe,
               const std::vector<float>& fresnel, float ior, bool nonRefractive) {
        EXPECT_TRUE(writeUniformParameterMaps(s, valueSpec, ColorSpec::xyzE(), normal, 0.5f, diffuse, specular, lobe,
                                              fresnel, ior, nonRefractive));
    }

    const float normal[3] = {0.0f, 0.6f, 0.8f};
    const float diffuse[3] = {0.25f, 0.5f, 0.75f};
    const float specular[3] = {0.04f, 0.05f, 0.06f};
    KORVELT::utils::test::LogCapture log;
};

TEST_F(WriteUniformParameterMaps, IsotropicWithoutCoat) {
    svbrdf s;
    s.setModel(KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994"), 0);
    // An index of 1 means no coat, so no clearcoat_ior map is expected; the isotropic model drops
    // the rotation although 0.5 was passed.
    write(s, nullptr, {0.25f, 0.125f}, {0.04f}, 1.0f, false);

    EXPECT_EQ(mapValues(s, "normal"), (std::vector<float>{0.0f, 0.6f, 0.8f}));
    EXPECT_EQ(mapValues(s, "diffuse"), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(mapValues(s, "specular"), (std::vector<float>{0.04f, 0.05f, 0.06f}));
    EXPECT_EQ(mapValues(s, "lobe"), (std::vector<float>{0.25f, 0.125f}));
    EXPECT_EQ(mapValues(s, "fresnel"), (std::vector<float>{0.04f}));
    EXPECT_EQ(s.levelStorage.count("anisorot"), 0u);
    EXPECT_EQ(s.levelStorage.count("clearcoat_ior"), 0u);
    EXPECT_FALSE(s.hasCoating);
    EXPECT_EQ(s.targetColorSpec, ColorSpec::xyzE());

    EXPECT_TRUE(log.has(L"debug", L"Normal: 0 0.6 0.8")) << log.dump();
    EXPECT_TRUE(log.has(L"debug", L"Lobe: [0.25 0.125]")) << log.dump();
    EXPECT_TRUE(log.has(L"debug", L"Fresnel: [0.04]")) << log.dump();
    // Exactly the three lines checked above: the diffuse and specular colours aren't logged.
    EXPECT_EQ(log.lines().size(), 3u) << log.dump();
}

TEST_F(WriteUniformParameterMaps, AnisotropicWithRefractingCoat) {
    svbrdf s;
    // The added true makes the model anisotropic, which is what brings in the anisorot map.
    s.setModel(KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994Colored", true), 0);
    write(s, nullptr, {0.3f, 0.2f}, {}, 1.5f, false);

    EXPECT_EQ(mapValues(s, "anisorot"), (std::vector<float>{0.5f}));
    EXPECT_EQ(mapValues(s, "clearcoat_ior"), (std::vector<float>{1.5f}));
    // An empty Fresnel list writes no map and logs no line.
    EXPECT_EQ(s.levelStorage.count("fresnel"), 0u);
    ASSERT_TRUE(s.hasCoating);
    EXPECT_EQ(s.coatingTransmissionModel.wstring(), L"RefractiveDirac");
    EXPECT_EQ(s.coatingTransmissionVariant.wstring(), L"NoSolidAngleCompression");
    EXPECT_EQ(s.coatingFresnelVariant.wstring(), L"SimpleFresnel");
    EXPECT_TRUE(log.has(L"debug", L"Anisorot: 0.5")) << log.dump();
    EXPECT_TRUE(log.has(L"debug", L"ClearcoatIOR: 1.5")) << log.dump();
    EXPECT_EQ(log.count(L"Fresnel: "), 0) << log.dump();
}

TEST_F(WriteUniformParameterMaps, NonRefractingCoatAndANaNIndex) {
    svbrdf flat;
    flat.setModel(KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994"), 0);
    write(flat, nullptr, {0.3f}, {0.04f}, 1.4f, true);
    ASSERT_TRUE(flat.hasCoating);
    EXPECT_EQ(flat.coatingTransmissionModel.wstring(), L"NonRefractiveDirac");
    // The variant is set for the refracting coat and stays unset for this one.
    EXPECT_FALSE(flat.coatingTransmissionVariant.isSet());
    EXPECT_EQ(flat.coatingFresnelVariant.wstring(), L"SimpleFresnel");

    svbrdf nan;
    nan.setModel(KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994"), 0);
    // NaN isn't equal to 1, so the index map is still written, with NaN in it. The empty lobe list
    // also gives a map, holding zero values, whereas an empty Fresnel list gives none.
    write(nan, nullptr, {}, {0.04f}, std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_TRUE(std::isnan(mapValues(nan, "clearcoat_ior")[0]));
    EXPECT_EQ(nan.levelStorage.at("lobe")->at(0).getValueCount(), 0u);
    // An empty list: the text alone.
    EXPECT_TRUE(log.has(L"debug", L"Lobe: ")) << log.dump();
}

TEST_F(WriteUniformParameterMaps, ColoursConvertedFromTheValueSpec) {
    svbrdf s;
    s.setModel(KORVELT::brdf::test::describe(L"GGX", L"Ross2005", L"Schlick1994"), 0);
    write(s, ColorSpec::sRgbE(), {0.3f}, {0.04f}, 1.0f, false);

    const auto transform = ColorSpec::sRgbE()->getTransformTo(*ColorSpec::xyzE(), 1, 1);
    ASSERT_TRUE(transform);
    std::vector<float> expected(3);
    // One colour: three values, read with a stride of 3.
    transform->apply(ov::StridedRange<const float*>{diffuse, 3, diffuse + 3}, ov::StridedOpenRange<float*>{expected.data(), 3});
    const std::vector<float> written = mapValues(s, "diffuse");
    EXPECT_EQ(written, expected);
    // Guards against a transform that changes nothing, with which the equality above would prove
    // little.
    EXPECT_NE(written, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(s.targetColorSpec, ColorSpec::xyzE());
}

std::vector<float> kernelValues(const ov::Image<float>& k) { return std::vector<float>(k.data(), k.data() + k.getValueCount()); }

TEST(MakeGaussianKernel, SizesSigmasAndWorkedWeights) {
    ov::Image<float> k;
    // Size 4 grows to 5; sigma (2 - 1) 0.3 + 0.8 = 1.1.
    makeGaussianKernel(4, k, 0.0);
    ASSERT_EQ(k.getDimensions(), ov::ImageDimensions(5, 5, 1, 1));
    // Kept as the reference: the fallback kernels of size 5 further down must equal it exactly.
    const std::vector<float> five = kernelValues(k);
    double sum = 0.0;
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j) {
            sum += five[i * 5 + j];
            EXPECT_EQ(five[i * 5 + j], five[j * 5 + i]);
            // Symmetry about the diagonal together with this row flip implies the column flip as
            // well.
            EXPECT_EQ(five[i * 5 + j], five[(4 - i) * 5 + j]);
            EXPECT_LE(five[i * 5 + j], five[12]);
        }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // Edge over centre: exp(-u^2 / (2 sigma^2)) at u = 1.
    EXPECT_NEAR(five[14] / five[12], std::exp(-1.0 / (2.0 * 1.1 * 1.1)), 1e-6);

    // The SVBRDF fitters' kernel: sigma 0.8 over the coordinates -1, 0, 1.
    makeGaussianKernel(3, k, -1.0);
    ASSERT_EQ(k.getDimensions(), ov::ImageDimensions(3, 3, 1, 1));
    // Before normalising, the weights are 1 at the centre, exp(-1 / 1.28) = 0.4578 at an edge and
    // exp(-2 / 1.28) = 0.2096 at a corner. Their sum is 1 + 4 * 0.4578 + 4 * 0.2096 = 3.670, so
    // the centre becomes 1 / 3.670 = 0.2725.
    EXPECT_NEAR(k.data()[4], 0.2724960f, 1e-7f);
    EXPECT_NEAR(k.data()[1], 0.1247577f, 1e-7f);
    EXPECT_NEAR(k.data()[0], 0.0571183f, 1e-7f);

    // A given sigma is used; the default of 1.1 gives another kernel.
    ov::Image<float> given, fallback;
    makeGaussianKernel(5, given, 0.5);
    makeGaussianKernel(5, fallback, -1.0);
    // Index 13 lies one step from the centre, at u = 0.5, so the exponent is -0.25 / (2 * 0.25) =
    // -0.5.
    EXPECT_NEAR(given.data()[13] / given.data()[12], std::exp(-0.25 / 0.5), 1e-6);
    EXPECT_EQ(kernelValues(fallback), five);
    // NaN counts as no sigma given, just like the zero and negative values above.
    makeGaussianKernel(5, fallback, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(kernelValues(fallback), five);

    // One pixel has no coordinates to normalise: it is the whole kernel.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}}) {
        makeGaussianKernel(size, k, 0.0);
        ASSERT_EQ(k.getDimensions(), ov::ImageDimensions(1, 1, 1, 1));
        EXPECT_EQ(k.data()[0], 1.0f);
    }
}

TEST(ComputeRefraction, NormalIncidenceObliqueAndTotalReflection) {
    // The sevens show whether the function writes the vector at all.
    Vector3f refracted{7.0f, 7.0f, 7.0f};
    float reflectance = 0.0f;
    // The return value reports total reflection, so false is the ordinary case with a refracted
    // direction.
    EXPECT_FALSE(computeRefraction({0.0f, 0.0f, 1.0f}, 1.0f, 1.5f, refracted, reflectance));
    EXPECT_EQ(refracted, (Vector3f{0.0f, 0.0f, -1.0f}));
    // ((1.5 - 1) / (1.5 + 1))^2 = 0.2^2 = 0.04.
    EXPECT_NEAR(reflectance, 0.04f, 1e-7f);

    const float s = std::sin(0.7f), c = std::cos(0.7f);
    EXPECT_FALSE(computeRefraction({s, 0.0f, c}, 1.0f, 1.5f, refracted, reflectance));
    // Snell's law divides the sine by 1.5, from 0.6442 to 0.4295; the size of z follows from unit
    // length, with 2.25 as 1.5 squared.
    EXPECT_NEAR(refracted[0], s / 1.5f, 1e-7f);
    EXPECT_NEAR(refracted[2], -std::sqrt(1.0f - s * s / 2.25f), 1e-6f);

    // From the coat into air at a grazing direction.
    refracted = {7.0f, 7.0f, 7.0f};
    // 0.99 * 1.5 = 1.485 exceeds 1, so no refracted direction exists: the reflectance becomes 1
    // and the vector keeps its sevens.
    EXPECT_TRUE(computeRefraction({0.99f, 0.0f, 0.141067f}, 1.5f, 1.0f, refracted, reflectance));
    EXPECT_EQ(reflectance, 1.0f);
    EXPECT_EQ(refracted, (Vector3f{7.0f, 7.0f, 7.0f}));
}

}  // namespace
