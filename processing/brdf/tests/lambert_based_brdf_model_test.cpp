// Root defaults of the model interface: parameter counts, lobe initialisation, the missing
// operations, parameter images, cache sizes and the model-name enumerations.
#include "processing/brdf/lambert_based_brdf_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "axf/nodes/texture_types.h"
#include "libs/image/image.h"
#include "processing/brdf/gaussian_brdf_model.h"
#include "processing/brdf/phong_brdf_models.h"

namespace KORVELT::brdf {
namespace {

// The root with only its abstract operations filled in: a chosen lobe size, anisotropy and
// gloss mapping.
template <class T>
class RootModel final : public LambertBasedBrdfModel<T> {
public:
    // The defaults describe a single isotropic lobe parameter. The gloss value is fixed by the
    // caller, so a test can tell which number the root code wrote.
    RootModel(int lobeCount = 1, bool anisotropic = false, T glossParameter = T(0.25))
        : lobeCount_(lobeCount), anisotropic_(anisotropic), glossParameter_(glossParameter) {}

    ov::SmartEnum<EBrdfModelTypeBase> getModelName() const override { return {}; }
    // A factor other than 1, so a result shows whether the normalisation was applied.
    T getSpecularNormalization(const T*) const override { return T(2); }
    // Reads only the lobe block and ignores normal and directions, which lets the tests below pass
    // null for them.
    T evaluateSpecularLobe(const T*, T, const T* lobe, const T*, const T*, T) const override { return lobe[0]; }
    // Three times the parameter, so a width cannot be mistaken for the parameter itself: 0.5
    // becomes 1.5.
    T getLobeWidth(const T* lobe) const override { return lobe[0] * T(3); }
    T lobeParameterFromWidth(T width) const override { return width; }
    int getNumSpecularLobeParameters() const override { return lobeCount_; }
    bool isAnisotropic() const override { return anisotropic_; }
    void initDefaultSpecularLobeParameters(T*) const override {}
    void scaleSpecularLobeParameters(T*, T, int) const override {}
    // Ignores the gloss and the index. The numbers passed to initSpecularLobeParameters therefore
    // do not influence the expected entries.
    T lobeParameterFromGloss(T, int) const override { return glossParameter_; }
    T glossFromLobeParameter(T, int) const override { return T(0); }
    T getGlossUpperBound(int) const override { return T(1); }
    T getGlossLowerBound(int) const override { return T(0); }
    void restoreParametersFromBoundedOptimization(const T*, T*, T*, int) const override {}

private:
    int lobeCount_;
    bool anisotropic_;
    T glossParameter_;
};

TEST(LambertBasedBrdfModel, NumParametersByTextureType) {
    const RootModel<float> anisotropic(2, true);
    const PhongNormalizedBrdfModel<float> phong;
    const GaussianBrdfModel<float, 1> gaussian(2, 4, {0.1f, 0.5f, 0.9f});
    struct Case {
        const LambertBasedBrdfModel<float>* model;
        axf::AxFTextureType type;
        int expected;
    };
    // A texture type that the model does not use counts 0, as with Fresnel and sheen for Phong.
    // The Gaussian model reports its lobes under their own type and gives 0 for the ordinary one,
    // so callers have to ask with the matching type.
    const Case cases[] = {
        {&anisotropic, axf::SpecularLobes, 2},   {&phong, axf::Fresnel, 0},
        {&phong, axf::DiffuseColor, 3},          {&anisotropic, axf::DiffuseColor, 3},
        {&gaussian, axf::DiffuseColor, 3},       {&gaussian, axf::SpecularGaussianLobes, 24},
        {&phong, axf::SheenLobes, 0},            {&phong, axf::SpecularAmount, 1},
        {&gaussian, axf::SpecularLobes, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.model->getNumParameters(c.type), c.expected) << c.type;
}

TEST(LambertBasedBrdfModel, InitSpecularLobeParametersWritesEveryEntry) {
    // The 7 marks entries that were not written; the first call has to replace all three, even
    // where the mapped value is 0.
    float lobe[3] = {7, 7, 7};
    RootModel<float>(3, false, 0.0f).initSpecularLobeParameters(lobe, 0.3f, 1.0f);
    EXPECT_EQ(lobe[0], 0.0f);
    EXPECT_EQ(lobe[1], 0.0f);
    EXPECT_EQ(lobe[2], 0.0f);
    // The anisotropic model has two parameters and both receive the mapped 0.25. Entry 2 still
    // holds the 0 from the first call.
    RootModel<float>(2, true, 0.25f).initSpecularLobeParameters(lobe, 0.3f, 2.0f);
    EXPECT_EQ(lobe[0], 0.25f);
    EXPECT_EQ(lobe[1], 0.25f);
    EXPECT_EQ(lobe[2], 0.0f);  // past the lobe block: untouched
}

// Checks what a model inherits when it overrides nothing beyond the abstract operations. Many
// pointers are null, so these defaults must not read them.
TEST(LambertBasedBrdfModel, RootDefaults) {
    const RootModel<double> model;
    const double lobe[1] = {0.5};
    double mutableLobe[1] = {0.5};
    EXPECT_FALSE(model.getModelVariant().isSet());
    // Normalisation times lobe: 2 * 0.5 = 1.
    EXPECT_EQ(model.evaluateNormalizedSpecularLobe(nullptr, 0, lobe, nullptr, nullptr, 0), 1.0);
    EXPECT_EQ(model.getLobeWidth(mutableLobe), 1.5);
    // An isotropic model reports the same width for both axes.
    EXPECT_EQ(model.getLobeWidths(lobe), std::make_pair(1.5, 1.5));
    // The width divided by the square root of 2, about 1.0607.
    EXPECT_NEAR(model.getLobeWidthScaled(lobe), 1.5 * 0.70710678, 1e-7);
    // The default returns its second argument unchanged, so no Fresnel parameters are needed.
    EXPECT_EQ(model.evaluateFresnel(0.2, 0.7, nullptr), 0.7);
    EXPECT_EQ(model.evaluateEnergyCompensation(0.5, 0.5, lobe, nullptr), 1.0);
    // The variant with Fresnel defaults to 0, while the one above defaults to the neutral factor
    // 1.
    EXPECT_EQ(model.evaluateEnergyCompensationWithFresnel(0.5, 0.5, lobe, nullptr, 1.0), 0.0);
    double albedo = 9;
    // The albedo starts at 9 to prove that the default writes a 0 there as well as returning 0.
    EXPECT_EQ(model.evaluateSheenLobe(&albedo, nullptr, nullptr, nullptr, 0.5, nullptr), 0.0);
    EXPECT_EQ(albedo, 0.0);
    EXPECT_EQ(model.getSheenAlbedoScaling(nullptr, 3, 0.5), 1.0);
    // A model without a Fresnel factor still reports a normalised one, so this flag alone does not
    // tell whether a factor exists.
    EXPECT_TRUE(model.hasNormalizedFresnel());
    EXPECT_FALSE(model.hasFresnel() || model.hasColoredFresnel() || model.hasSheenLobe() ||
                 model.isEnergyPreserving());
    EXPECT_EQ(model.getFresnelNormalization(0.2), 1.0);
    // Even F0 = 0 gives 1: the default does not divide by F0.
    EXPECT_EQ(model.getFresnelNormalization(0.0), 1.0);
    EXPECT_EQ(model.getNumLobes(), 1);
    // -1 stands for "no range" here, as the model has no sheen lobe.
    EXPECT_EQ(model.getMinSheenRoughness(), -1.0);
    EXPECT_EQ(model.getMaxSheenRoughness(), -1.0);
    // Without a sheen lobe the function hands back the very pointer it was given.
    EXPECT_EQ(model.getSheenLobeParameters(mutableLobe), mutableLobe);
    // The sizes scale with the scalar type: 11 values make 88 bytes in double and 44 in float, 14
    // values make 112 and 56.
    EXPECT_EQ(model.getGeometryCacheSize(), 88);
    EXPECT_EQ(model.getTermsCacheSize(), 112);
    EXPECT_EQ(RootModel<float>().getGeometryCacheSize(), 44);
    EXPECT_EQ(RootModel<float>().getTermsCacheSize(), 56);

    // The 3 has to survive: without a Fresnel factor there is no initial value to write.
    double fresnelOut = 3;
    model.getInitialFresnel(&fresnelOut, 1);
    EXPECT_EQ(fresnelOut, 3.0);

    // Without a Fresnel factor only the lobe values are packed.
    const double two[2] = {0.1, 0.2};
    // The last entry stays at 9 if nothing is written behind the two lobe values.
    double packed[3] = {9, 9, 9};
    RootModel<double>(2).prepareSpecularParametersForBoundedOptimization(two, two, packed, 0);
    EXPECT_EQ(packed[0], 0.1);
    EXPECT_EQ(packed[1], 0.2);
    EXPECT_EQ(packed[2], 9.0);
}

TEST(LambertBasedBrdfModel, MissingOperationsThrowTheirTexts) {
    RootModel<float> model;
    float p[4] = {};
    // Each name is the text expected in the message. The two overloads of initSheenLobeParameters
    // share one text, so the name appears twice.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"initSheenLobeParameters", [&] { model.initSheenLobeParameters(p, 0.5f); }},
        {"initSheenLobeParameters", [&] { model.initSheenLobeParameters(p); }},
        {"restoreSpecularParametersFromBoundedOptimization",
         [&] { model.restoreSpecularParametersFromBoundedOptimization(p, p); }},
        {"prepareSheenLobeParametersForBoundedOptimization",
         [&] { model.prepareSheenLobeParametersForBoundedOptimization(p, p); }},
        {"restoreSheenLobeParametersFromBoundedOptimization",
         [&] { model.restoreSheenLobeParametersFromBoundedOptimization(p, p); }},
    };
    for (const auto& [name, call] : cases) {
        try {
            call();
            // Reached only when the call returns. ADD_FAILURE records the error without leaving
            // the loop, so the remaining operations are still tested.
            ADD_FAILURE() << name << " did not throw";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "MISSING IMPLEMENTATION of " + name + "() for this BRDF model!");
        }
    }
}

TEST(LambertBasedBrdfModel, ConvertLobeImageToStoredForm) {
    const RootModel<float> model(2, true);
    struct Case {
        float a0, a1;
        float s, anisotropy;
    };
    // The pair becomes a mean roughness and a signed anisotropy. For 0.2 and 0.8 the mean is
    // sqrt(0.16) = 0.4 and the anisotropy 1 - sqrt(0.2 / 0.8) = 0.5; swapping the two flips only
    // the sign. For 0 and 0 that ratio is undefined, and the expected result is fixed at 0 and 1.
    const Case cases[] = {{0.2f, 0.8f, 0.4f, 0.5f}, {0.8f, 0.2f, 0.4f, -0.5f}, {0.0f, 0.0f, 0.0f, 1.0f},
                          {0.5f, 0.5f, 0.5f, 0.0f}};
    // Four texels in a row with two interleaved channels, so texel i starts at 2 * i.
    ov::Image<float> source(ov::ImageDimensions(4, 1, 1, 2));
    for (int i = 0; i < 4; ++i) {
        source.data()[2 * i] = cases[i].a0;
        source.data()[2 * i + 1] = cases[i].a1;
    }
    ov::Image<float> target;
    ASSERT_TRUE(model.convertParameterImage(1, axf::SpecularLobes, &target, 4, 1, 1, &source, nullptr));
    // Stops the test on a wrong size, as the loop below would otherwise read outside the image.
    ASSERT_EQ(target.getDimensions(), ov::ImageDimensions(4, 1, 1, 2));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(target.data()[2 * i], cases[i].s, 1e-6f) << i;
        EXPECT_NEAR(target.data()[2 * i + 1], cases[i].anisotropy, 1e-6f) << i;
    }

    // No source: every texel from the default (0.5, 0.5).
    ASSERT_TRUE(model.convertParameterImage(1, axf::SpecularLobes, &target, 2, 3, 1, nullptr, nullptr));
    // The target from the first conversion is reused and must now hold 2 * 3 texels. The default
    // pair is equal, so its anisotropy is 0.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(target.data()[2 * i], 0.5f);
        EXPECT_EQ(target.data()[2 * i + 1], 0.0f);
    }
}

TEST(LambertBasedBrdfModel, ConvertRotationImageAndRefusals) {
    const RootModel<double> model(2, true);
    ov::Image<double> angles(ov::ImageDimensions(2, 1, 1, 1));
    angles.data()[0] = 0.0;
    angles.data()[1] = 0.3;
    ov::Image<double> target;
    ASSERT_TRUE(model.convertParameterImage(1, axf::AnisoRotation, &target, 2, 1, 1, &angles, nullptr));
    // An angle is stored as the cosine and sine of twice its value, so one channel becomes two: 0
    // gives (1, 0) and 0.3 gives cos 0.6 and sin 0.6. Doubling makes a rotation by half a turn
    // store the same pair.
    EXPECT_EQ(target.data()[0], 1.0);
    EXPECT_EQ(target.data()[1], 0.0);
    EXPECT_NEAR(target.data()[2], std::cos(0.6), 1e-15);
    EXPECT_NEAR(target.data()[3], std::sin(0.6), 1e-15);

    // Refusals leave the target as it was.
    const ov::Image<double> before = target;
    const RootModel<double> isotropic(1, false);
    ov::Image<double> threeChannels(ov::ImageDimensions(2, 1, 1, 3));
    // Each call breaks one condition: an anisotropic model, a first argument other than 0, a
    // target, a lobe source with matching channels, a source of the requested size, and a type
    // that is either lobes or rotation.
    EXPECT_FALSE(isotropic.convertParameterImage(1, axf::SpecularLobes, &target, 2, 1, 1, nullptr, nullptr));
    EXPECT_FALSE(model.convertParameterImage(0, axf::SpecularLobes, &target, 2, 1, 1, nullptr, nullptr));
    EXPECT_FALSE(model.convertParameterImage(1, axf::SpecularLobes, nullptr, 2, 1, 1, nullptr, nullptr));
    EXPECT_FALSE(model.convertParameterImage(1, axf::SpecularLobes, &target, 2, 1, 1, &threeChannels, nullptr));
    EXPECT_FALSE(model.convertParameterImage(1, axf::AnisoRotation, &target, 3, 1, 1, &angles, nullptr));
    EXPECT_FALSE(model.convertParameterImage(1, axf::DiffuseColor, &target, 2, 1, 1, nullptr, nullptr));
    ASSERT_EQ(target.getDimensions(), before.getDimensions());
    // Two texels with two channels make four values; they must still be the cosine and sine pairs
    // from the successful conversion.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(target.data()[i], before.data()[i]);
}

TEST(LambertBasedBrdfModel, CanConvertParameterImage) {
    const RootModel<float> anisotropic(2, true);
    const RootModel<float> isotropic(1, false);
    const BlinnPhongNormalizedASBrdfModel<float, 0> anisotropicPhong;
    // The answer depends on the anisotropy of the model, the first argument and the type. The
    // source may be null, as the lobe conversion can start from its default.
    EXPECT_TRUE(anisotropic.canConvertParameterImage(1, axf::SpecularLobes, nullptr));
    EXPECT_TRUE(anisotropic.canConvertParameterImage(1, axf::AnisoRotation, nullptr));
    EXPECT_TRUE(anisotropicPhong.canConvertParameterImage(1, axf::SpecularLobes, nullptr));
    EXPECT_FALSE(anisotropic.canConvertParameterImage(0, axf::SpecularLobes, nullptr));
    EXPECT_FALSE(anisotropic.canConvertParameterImage(1, axf::DiffuseColor, nullptr));
    EXPECT_FALSE(isotropic.canConvertParameterImage(1, axf::SpecularLobes, nullptr));
    // An isotropic model refuses the rotation too, not just the lobes.
    EXPECT_FALSE(PhongNormalizedBrdfModel<float>().canConvertParameterImage(1, axf::AnisoRotation, nullptr));
}

TEST(BrdfEnumerations, IndicesAndNames) {
    using ModelName = ov::SmartEnum<EBrdfModelTypeBase>;
    using Variant = ov::SmartEnum<EBrdfModelVariantBase>;
    using FresnelVariant = ov::SmartEnum<EFresnelVariantBase>;
    ModelName name;
    // Assigning an index outside the table leaves the enumeration unset instead of throwing. The
    // same holds below for 11 and 5 in the other two tables.
    name.assign(static_cast<EBrdfModelTypeBase::value_type>(7));
    EXPECT_FALSE(name.isSet());
    name.assign(static_cast<EBrdfModelTypeBase::value_type>(0));
    EXPECT_EQ(name.wstring(), L"Gaussian");
    Variant variant;
    variant.assign(static_cast<EBrdfModelVariantBase::value_type>(11));
    EXPECT_FALSE(variant.isSet());
    variant.assign(static_cast<EBrdfModelVariantBase::value_type>(0));
    EXPECT_EQ(variant.wstring(), L"Phong1975");
    FresnelVariant fresnel;
    fresnel.assign(static_cast<EFresnelVariantBase::value_type>(5));
    EXPECT_FALSE(fresnel.isSet());
    fresnel.assign(static_cast<EFresnelVariantBase::value_type>(0));
    EXPECT_EQ(fresnel.wstring(), L"Schlick1994");

    // Another case is no key: a set value equal to none of the five.
    const FresnelVariant lower(std::wstring(L"schlick1994"));
    // Construction from text keeps a string that is not in the table, so isSet alone does not
    // prove that the value is a known key.
    EXPECT_TRUE(lower.isSet());
    for (int i = 0; i < 5; ++i) {
        FresnelVariant known;
        known.assign(static_cast<EFresnelVariantBase::value_type>(i));
        EXPECT_NE(lower, known) << i;
    }

    // The anisotropy variant shares the lobe parametrisation's dictionary.
    const ov::SmartEnum<EAnisotropyVariantBase> covariance(std::wstring(L"Covariance"));
    // Two different enumeration types compare equal here because they hold the same key of a
    // shared dictionary.
    EXPECT_EQ(covariance, ov::SmartEnum<ELobeParametrizationBase>(std::wstring(L"Covariance")));
    EXPECT_EQ(covariance.value(), EAnisotropyVariantBase::Covariance);

    // The last keys of each table, as the files store them.
    name.assign(EBrdfModelTypeBase::GGX);
    // Assigning the enumerator has to produce exactly this spelling. An entry inserted or
    // reordered in only one of the lists, enumerators or keys, would show up in these checks.
    EXPECT_EQ(name.wstring(), L"GGX");
    variant.assign(EBrdfModelVariantBase::CpaEllens);
    EXPECT_EQ(variant.wstring(), L"CpaEllens");
    fresnel.assign(EFresnelVariantBase::Schlick1994ColoredNoSeparateF0);
    EXPECT_EQ(fresnel.wstring(), L"Schlick1994ColoredNoSeparateF0");
}

}  // namespace
}  // namespace KORVELT::brdf
