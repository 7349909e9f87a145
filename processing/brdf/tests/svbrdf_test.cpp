// The SVBRDF record: its life cycle, parameter textures, lobe packing, parameter kinds and its
// model, coating and version services.
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <boost/make_shared.hpp>

#include "axf/resource/color_space_string.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/spectral_projection.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/shadow_models.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using test::key;
using test::describe;

using axf::AxFVersion;
using axf::resource::ColorSpec;

// Takes the description by value, so the caller's copy stays unchanged, and uses the same
// compensation variant for the specular and the diffuse part.
BrdfModelInfo compensated(BrdfModelInfo info) {
    info.energyCompensation = true;
    info.specularCompensationVariant = key<ov::SmartEnum<EEnergyCompensationVariantBase>>(L"KullaConty2017");
    info.diffuseCompensationVariant = info.specularCompensationVariant;
    return info;
}

ov::Image<float> image(std::uint64_t w, std::uint64_t h, std::uint64_t channels, float value) {
    ov::Image<float> out(ov::ImageDimensions(w, h, 1, channels));
    out.fill(value);
    return out;
}

// The size is asserted before the loop indexes the tables with the unchecked operator. A failed
// ASSERT leaves this helper only; the calling test goes on.
void expectEmptyTables(const svbrdf& s) {
    ASSERT_EQ(s.parameterResources.size(), 38u);
    ASSERT_EQ(s.coatingParameterResources.size(), 38u);
    for (std::size_t i = 0; i < 38; ++i) {
        EXPECT_FALSE(s.parameterResources[i]) << i;
        EXPECT_FALSE(s.coatingParameterResources[i]) << i;
    }
    // 38 is the first index past the end, where at() must throw instead of handing out an empty
    // slot.
    EXPECT_THROW((void)s.parameterResources.at(38), std::out_of_range);
}

TEST(SvbrdfRecord, ConstructionAndClearModel) {
    svbrdf s;
    expectEmptyTables(s);
    EXPECT_EQ(s.targetColorSpec->getName(), "sRGB,E");
    EXPECT_EQ(s.coatingTransmissionModel.wstring(), L"RefractiveDirac");
    EXPECT_EQ(s.coatingTransmissionVariant.wstring(), L"NoSolidAngleCompression");
    EXPECT_FALSE(s.coatingReflectionModel.isSet());
    EXPECT_EQ(s.coatingFresnelVariant.wstring(), L"SimpleFresnel");
    EXPECT_EQ(s.transmissionModel.wstring(), L"NonRefractiveDirac");
    EXPECT_EQ(s.transmissionVariant.wstring(), L"") << "unset is written as the empty text";
    EXPECT_TRUE(s.coatingReflection && s.coatingTransmission);
    EXPECT_TRUE(s.downgradeNormalizedFresnel);
    EXPECT_FALSE(s.normalizeFresnelOnRead);
    // Unset compares as one past the last index, so it is never "SimpleFresnel".
    EXPECT_EQ(static_cast<int>(s.fresnelVariant.value()), 5);
    EXPECT_NE(s.fresnelVariant, EFresnelVariantBase::SimpleFresnel);
    // The same rule for the model kind: unset reads as 7, one past its last index.
    EXPECT_EQ(static_cast<int>(s.model.value()), 7);

    // Moves the state away from its construction values first. Otherwise the checks after
    // clearModel could not tell a member that was reset from one that was never changed, nor show
    // which members are kept.
    s.setModel(describe(L"GGX", nullptr, L"Schlick1994"), 2);
    s.setUniformParameter(axf::DiffuseColor, 0.5f);
    s.coatingParameterResources[5] = s.parameterResources[0];
    s.setDiffuseColorFactor(1, 2, 3, ColorSpec::sRgbE());
    s.physicalSize = {4.0, 5.0};
    s.transmissionModel.assign(ETransmissionModelBase::GGX);
    s.downgradeNormalizedFresnel = false;
    s.normalizeFresnelOnRead = true;
    s.hasCoating = true;
    s.normalExaggeration = 2.0f;
    s.targetColorSpec = ColorSpec::xyzE();
    s.clearCoatGaussianTexture = utils::Texture<float>(2, 2, 1, 1);
    s.clearModel();

    expectEmptyTables(s);
    EXPECT_TRUE(s.levelStorage.empty());
    EXPECT_FALSE(s.brdfModel || s.shadowModel || s.diffuseColorFactor || s.hasShadowModel || s.hasCoating);
    EXPECT_EQ(s.shadowModelKind, 0);
    EXPECT_EQ(s.normalExaggeration, 0.0f);
    EXPECT_EQ(s.targetColorSpec->getName(), "sRGB,E");
    // The record derives from BrdfModelInfo; the cast compares that base part alone with a default
    // description.
    EXPECT_TRUE(static_cast<const BrdfModelInfo&>(s) == BrdfModelInfo());
    // Kept.
    EXPECT_EQ(s.physicalSize, (std::array<double, 2>{4.0, 5.0}));
    EXPECT_EQ(s.transmissionModel.wstring(), L"GGX");
    EXPECT_FALSE(s.downgradeNormalizedFresnel);
    EXPECT_TRUE(s.normalizeFresnelOnRead);
    EXPECT_EQ(s.clearCoatGaussianTexture.getWidth(), 2u);
}

TEST(SvbrdfRecord, ModelCodes) {
    for (int code : {55, 71}) EXPECT_THROW(BrdfModelInfo(static_cast<BRDFModel>(code)), std::runtime_error) << code;
    // The loop above already proves that 55 throws, so this block needs no failure branch and
    // checks just the text.
    try {
        BrdfModelInfo(static_cast<BRDFModel>(55));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "invalid BRDF model");
    }
    // One code stands for a whole description: 54 sets the model, the anisotropy flag, the variant
    // and the Fresnel variant together.
    const BrdfModelInfo info(static_cast<BRDFModel>(54));
    EXPECT_EQ(info.model.wstring(), L"GGX");
    EXPECT_TRUE(info.anisotropic);
    EXPECT_EQ(info.variant.wstring(), L"Ross2005");
    EXPECT_EQ(info.fresnelVariant.wstring(), L"Schlick1994Normalized");
}

TEST(SvbrdfTextures, NormalSharingAndCollapse) {
    svbrdf s;
    s.setParameterImage(axf::DiffuseNormal, image(4, 4, 3, 0.5f), axf::ImageOrigin(), false);
    // The diffuse normal set before already serves both slots with one shared resource object, so
    // the stored values stay 0.5 and do not become 0.9.
    s.setParameterImage(axf::SpecularNormal, image(2, 2, 3, 0.9f), axf::ImageOrigin(), false);
    EXPECT_EQ(s.parameterResources[axf::SpecularNormal], s.parameterResources[axf::DiffuseNormal]);
    EXPECT_FALSE(s.parameterResources[axf::DiffuseNormal]->differsFrom(0.5f, 0)) << "the second image is ignored";
    EXPECT_EQ(s.parameterResources[axf::DiffuseNormal]->physicalWidth, 10.0) << "the fallback size";

    struct Case {
        const char* name;
        std::int32_t type;
        bool nan;
        bool collapses;
    };
    // A constant image can be kept as a single texel without loss. A NaN compares unequal even to
    // itself, so an image holding one does not count as constant. Tabulated BRDF and flakes data
    // keep their full size even when constant.
    const Case cases[] = {
        {"constant colour", axf::DiffuseColor, false, true},
        {"a NaN texel", axf::DiffuseColor, true, false},
        {"tabulated BRDF", axf::TabulatedBrdfData, false, false},
        {"flakes", axf::FlakesData, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svbrdf r;
        ov::Image<float> big = image(512, 512, 3, 0.25f);
        if (c.nan) big.data()[0] = std::numeric_limits<float>::quiet_NaN();
        r.setParameterImage(c.type, big, axf::ImageOrigin(L"TOP_LEFT"), true);
        const auto& res = r.parameterResources[static_cast<std::size_t>(c.type)];
        ASSERT_TRUE(res);
        EXPECT_EQ(res->getWidth(0), c.collapses ? 1u : 512u);
        EXPECT_EQ(res->isTexture, !c.collapses);
        EXPECT_EQ(res->textureOrigin.isSet(), !c.collapses) << "no area drops the origin";
        EXPECT_EQ(res->getChannelCount(), 3u);
        // The colour resource is tagged with a colour spec, here the sRGB,E one that a new record
        // has as its target.
        if (c.type == axf::DiffuseColor) {
            EXPECT_EQ(res->getColorSpec(), ColorSpec::sRgbE());
        }
    }
}

TEST(SvbrdfTextures, NamedPiecesAndLevelWarning) {
    (void)utils::globalLogger();
    utils::test::LogCapture capture(L"");
    svbrdf s;
    s.sourceItem = std::make_shared<axf::resource::AxFRepresentationItem>();
    const double size[2] = {3, 4};
    // The returned reference points to levels kept by the record. It has to stay valid when
    // further pieces are added, since a is used again below after "lobe1" came in.
    SvbrdfLevels& a = s.setParameterTexture(axf::SpecularGaussianLobes, ResourceType(L"Lobe"), nullptr, 2, size,
                                            axf::ImageOrigin(), "lobe0", false);
    SvbrdfLevels& b = s.setParameterTexture(axf::SpecularGaussianLobes, ResourceType(L"Lobe"), nullptr, 1, size,
                                            axf::ImageOrigin(), "lobe1", false);
    // Setting a texture also resets the source item that was assigned above.
    EXPECT_FALSE(s.sourceItem);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(s.parameterResources[axf::SpecularGaussianLobes]->pieces.size(), 2u);
    EXPECT_TRUE(s.parameterResources[axf::SpecularGaussianLobes]->isTexture);
    EXPECT_EQ(s.parameterResources[axf::SpecularGaussianLobes]->physicalHeight, 4.0);

    // The same name again: one shared vector, resized, with a warning; no second piece.
    SvbrdfLevels& again = s.setParameterTexture(axf::SpecularGaussianLobes, ResourceType(L"Lobe"), nullptr, 3,
                                                size, axf::ImageOrigin(), "lobe0", false);
    // Both names refer to one vector, so the resize from 2 to 3 levels shows through a as well.
    EXPECT_EQ(&again, &a);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(s.parameterResources[axf::SpecularGaussianLobes]->pieces.size(), 2u);
    // The blank after the 3 belongs to the message text.
    EXPECT_TRUE(capture.has(L"warning", L"Number of levels (3 ) does not match previous definition (2).")) << capture.dump();

    // The default name is the type's suffix.
    s.setUniformParameter(axf::SpecularColor, 0.5f);
    EXPECT_EQ(s.levelStorage.count("_s"), 1u);
    // The type serves as the index into the 38 slots, so 38 itself is out of range.
    EXPECT_THROW(s.setUniformParameter(38, 1.0f), std::out_of_range);
}

TEST(SvbrdfTextures, SharedResourceAndCoatingFallbacks) {
    svbrdf s;
    // Empty slots are no error: the result is then null.
    EXPECT_FALSE(s.collectSharedResource(axf::ClearCoatNormal, {14, 4}));
    auto normal = makeDefaultNormalResource();
    // One object placed in two slots counts as a single definition, so collecting both slots
    // returns it.
    s.coatingParameterResources[14] = normal;
    s.coatingParameterResources[4] = normal;
    EXPECT_EQ(s.collectSharedResource(axf::ClearCoatNormal, {14, 4}), normal);
    EXPECT_EQ(s.getClearCoatNormalResource(), normal);
    // Now the slots hold two objects. Both come from the same default function, yet the call must
    // throw: what counts is the identity of the resource, not its content.
    s.coatingParameterResources[4] = makeDefaultNormalResource();
    try {
        (void)s.collectSharedResource(axf::ClearCoatNormal, {14, 4});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Representation parameter defined multiple times.");
    }
    svbrdf empty;
    // With no coating resources the getters return defaults instead of null, so callers can sample
    // them without a check.
    EXPECT_EQ(empty.getClearCoatNormalResource()->getChannelCount(), 3u);
    EXPECT_FLOAT_EQ(empty.getClearCoatIORResource()->getMeanValue(), axf::getTextureTypeDefault(axf::TransmissionIOR, 1));
    // Slot 9 is read for the coating IOR. That a lobe resource stands in it does not matter here,
    // because the check compares pointers.
    empty.coatingParameterResources[9] = makeDefaultLobeResource();
    EXPECT_EQ(empty.getClearCoatIORResource(), empty.coatingParameterResources[9]);
}

// One image per lobe, with the angles side by side in its channels: 4 parameters * 2 angles = 8
// channels. Packing turns this into one output layer per angle and lobe with 4 channels each.
class LobePacking : public ::testing::Test {
protected:
    LobePacking() {
        s.numGaussParams = 4;
        s.gaussThetaAngles = {0.0f, 0.5f};
        lobe = ov::Image<float>(ov::ImageDimensions(2, 1, 1, 8));
        // The values differ from each other, so a copy from the wrong texel, angle or parameter
        // cannot pass by chance.
        for (std::uint64_t i = 0; i < lobe.getValueCount(); ++i) lobe.data()[i] = 0.1f * static_cast<float>(i) + 0.013f;
    }
    svbrdf s;
    ov::Image<float> lobe;
};

TEST_F(LobePacking, AngleZeroCopiesBitForBitAndRotationTurnsTheFirstPair) {
    // One rotation angle per texel: texel 0 is not turned, texel 1 is turned by 0.3 radians.
    ov::Image<float> rotation(ov::ImageDimensions(2, 1, 1, 1));
    rotation.data()[0] = 0.0f;
    rotation.data()[1] = 0.3f;
    ov::Image<float> out;
    // Two lobe images with two angles each give 2 * 2 = 4 layers. The same image may be passed
    // twice.
    s.packGaussianLobeTextures(2, 1, {&lobe, &lobe}, &rotation, out);
    ASSERT_EQ(out.getDimensions(), ov::ImageDimensions(2, 1, 4, 4));
    // Texel 0, angle 1, lobe 1 is layer 1 + 1 * 2 = 3.
    const std::uint64_t layer = 2 * 4;
    // Layer 3 starts at float 3 * 8 = 24 of the output, and its texel 0 comes first. In the
    // source, angle 1 of texel 0 starts at channel 4. Comparing the bytes shows that an angle of
    // zero changes no bit.
    EXPECT_EQ(std::memcmp(out.data() + 3 * layer, lobe.data() + 4, 4 * sizeof(float)), 0);
    const float* x = lobe.data() + 8;  // texel 1, angle 0
    // Layer 0, texel 1: one texel of 4 parameters further on.
    const float* d = out.data() + 4;
    const float c = std::cos(0.3f), sn = std::sin(0.3f);
    // The first two parameters are turned as a vector by minus the texel's angle. The third is
    // copied as it is.
    EXPECT_FLOAT_EQ(d[0], c * x[0] + sn * x[1]);
    EXPECT_FLOAT_EQ(d[1], c * x[1] - sn * x[0]);
    EXPECT_EQ(d[2], x[2]);
}

TEST_F(LobePacking, HalfRoundsToNearestEven) {
    ov::Image<float> one(ov::ImageDimensions(1, 1, 1, 4));
    // 1 + 2^-11 lies halfway between 1 and the next half; ties go to the even 1.
    one.data()[0] = 1.0f + std::ldexp(1.0f, -11);
    // Above 1 the half values lie 2^-10 apart, so this is the middle between 1 + 2^-10 and 1 +
    // 2^-9. The first has an odd last bit, so the tie goes up to 1 + 2^-9, where truncation would
    // give the lower one.
    one.data()[1] = 1.0f + 3.0f * std::ldexp(1.0f, -11);
    // Beyond 65504, the largest finite half, so it has to become infinity.
    one.data()[2] = 70000.0f;
    one.data()[3] = std::numeric_limits<float>::quiet_NaN();
    // One angle, so 4 parameters * 1 angle match the 4 channels of the image; the fixture's two
    // angles would need 8.
    s.gaussThetaAngles = {0.0f};
    ov::Image<Imath::half> out;
    s.packGaussianLobeTextures(1, 1, {&one}, nullptr, out);
    ASSERT_EQ(out.getValueCount(), 4u);
    EXPECT_EQ(static_cast<float>(out.data()[0]), 1.0f);
    EXPECT_EQ(static_cast<float>(out.data()[1]), 1.0f + std::ldexp(1.0f, -9));
    EXPECT_TRUE(out.data()[2].isInfinity());
    EXPECT_TRUE(out.data()[3].isNan());
}

TEST_F(LobePacking, MismatchedLobeImageIsRefusedBeforeAllocating) {
    // 7 channels instead of 4 * 2 = 8, while the image after it has the right channels but is one
    // texel wide instead of two.
    ov::Image<float> narrow(ov::ImageDimensions(2, 1, 1, 7));
    ov::Image<float> small(ov::ImageDimensions(1, 1, 1, 8));
    ov::Image<float> out;
    for (const ov::Image<float>* bad : {&narrow, &small}) {
        try {
            // The good image comes first, so the bad one must be found before any work on the
            // first touches out, which is still empty afterwards.
            s.packGaussianLobeTextures(2, 1, {&lobe, bad}, nullptr, out);
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "lobe image does not match the Gaussian lobe table");
        }
        EXPECT_TRUE(out.isEmpty());
    }
    // A table read from a file with a huge angle count is refused, not allocated.
    s.gaussThetaAngles.assign(100000, 0.0f);
    // With 100000 angles a lobe image would need 4 * 100000 = 400000 channels, and this one has 8.
    // The output for 2^20 by 2^20 texels could not be allocated, so the check has to come first; a
    // failed allocation would throw another type and fail the test.
    EXPECT_THROW(s.packGaussianLobeTextures(1u << 20, 1u << 20, {&lobe}, nullptr, out), std::invalid_argument);
}

TEST(SvbrdfKinds, NamesAndUsedTypes) {
    EXPECT_EQ(getParameterName(32), "SpecularLobe");
    EXPECT_EQ(getParameterName(24), "ClearcoatIOR");
    try {
        (void)getParameterName(4);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported SVBRDF parameter");
    }
    struct Case {
        const char* name;
        BrdfModelInfo info;
        std::set<std::int32_t> used;
    };
    // Anisotropy adds type 7 to the Ward set. The compensated GGX case gains type 3 and loses type
    // 6 against the plain Schlick set.
    const Case cases[] = {
        {"ward schlick", describe(L"Ward", L"Ward1992", L"Schlick1994"), {0, 1, 2, 5, 6}},
        {"ward anisotropic", describe(L"Ward", L"Ward1992", L"Schlick1994", true), {0, 1, 2, 5, 6, 7}},
        {"compensated ggx, no separate F0", compensated(describe(L"GGX", nullptr, L"Schlick1994ColoredNoSeparateF0")),
         {0, 1, 2, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svbrdf s;
        // Without a model there is nothing to derive the used types from, so the set is empty.
        EXPECT_TRUE(s.getUsedParameterTypes().empty());
        s.setModel(c.info, 0);
        EXPECT_EQ(s.getUsedParameterTypes(), c.used);
    }
    svbrdf s;
    s.setModel(describe(L"GGX", nullptr, L"Schlick1994"), 0);
    s.setUniformParameter(axf::TransparencyAlpha, 0.5f);
    s.setUniformParameter(axf::TransmissionColor, 0.5f);
    // The model gives 0, 1, 2, 5 and 6; the two resources set above add 13 and 25.
    EXPECT_EQ(s.getUsedParameterTypes(), (std::set<std::int32_t>{0, 1, 2, 5, 6, 13, 25}));
    EXPECT_TRUE(s.hasAlphaTexture() && s.hasTransmissionColorTexture());
    EXPECT_FALSE(s.hasHeightTexture() || s.hasLayeredFeatures() || s.hasSmoothCoating());
    // A resource in the coating table is enough to make the record layered; its slot 19 is then
    // reported among the used types as 23.
    s.coatingParameterResources[19] = makeDefaultIORResource();
    EXPECT_TRUE(s.hasLayeredFeatures() && s.hasSmoothCoating());
    EXPECT_EQ(s.getUsedParameterTypes().count(23), 1u);
}

TEST(SvbrdfServices, SetModelOnlyWhenSomethingChanged) {
    svbrdf s;
    const BrdfModelInfo info = describe(L"GGX", nullptr, L"Schlick1994");
    s.setModel(info, 1);
    // Holding these pointers keeps the old objects alive, so a rebuilt model cannot land at the
    // same address and look unchanged in the comparisons below.
    const auto model = s.brdfModel;
    const auto shadow = s.shadowModel;
    ASSERT_TRUE(model && shadow);
    EXPECT_TRUE(s.hasShadowModel);
    // Same description and same shadow kind: the existing objects have to stay, as others may
    // share them.
    s.setModel(info, 1);
    EXPECT_EQ(s.brdfModel, model);
    EXPECT_EQ(s.shadowModel, shadow);
    // A change of the shadow kind alone is enough to rebuild the BRDF model too.
    s.setModel(info, 3);
    EXPECT_NE(s.brdfModel, model);
    EXPECT_NE(dynamic_cast<ExplicitShadowModelDiffuse*>(s.shadowModel.get()), nullptr);
    // For kind 7 no shadow model is created, and the flag has to follow the pointer.
    s.setModel(info, 7);
    EXPECT_FALSE(s.shadowModel || s.hasShadowModel);
}

TEST(SvbrdfServices, RequiredVersions) {
    struct Case {
        const char* name;
        BrdfModelInfo info;
        bool alpha;
        AxFVersion version;
    };
    BrdfModelInfo cookTorrance = describe(L"CookTorrance", nullptr, nullptr);
    const Case cases[] = {
        {"alpha, GGX, Schlick", describe(L"GGX", nullptr, L"Schlick1994"), true, AxFVersion(1, 5, 0)},
        {"Ward without Fresnel", describe(L"Ward", L"Ward1992", nullptr), false, AxFVersion(1, 0, 0)},
        {"Cook-Torrance", cookTorrance, false, AxFVersion(1, 100, 0)},
        {"GGX Ross2005", describe(L"GGX", L"Ross2005", L"Schlick1994Colored"), false, AxFVersion(1, 7, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        svbrdf s;
        if (c.alpha) s.setUniformParameter(axf::TransparencyAlpha, 0.5f);
        // The description to be checked is passed in, and the record itself has no model here.
        // What the record adds is its resources, such as the alpha.
        EXPECT_EQ(s.getRequiredVersion(&c.info), c.version);
    }
    svbrdf s;
    s.setUniformParameter(axf::TransmissionColor, 0.5f);
    const BrdfModelInfo ward = describe(L"Ward", L"Ward1992", nullptr);
    // The Ward description alone needs 1.0.0, as in the table above, so the higher version comes
    // from the transmission colour.
    EXPECT_EQ(s.getRequiredVersion(&ward), AxFVersion::forFeature(18));
    s.transmissionVariant.assign(ETransmissionVariantBase::DSPBR2020x);
    // The transmission variant now asks for more than the colour does, and the higher demand
    // counts.
    EXPECT_EQ(s.getRequiredVersion(&ward), AxFVersion::forFeature(28));
    EXPECT_EQ(s.getRequiredItemVersion(axf::AxFRepresentationKind::TransmissionModel, ward), AxFVersion::forFeature(28));
    // Asked for a single item kind, the answer does not depend on whether the record uses it: this
    // record has no sheen.
    EXPECT_EQ(s.getRequiredItemVersion(axf::AxFRepresentationKind::SheenModel, ward), AxFVersion(1, 9, 0));
    EXPECT_EQ(s.getRequiredItemVersion(axf::AxFRepresentationKind::Layered, ward), AxFVersion(1, 0, 0));

    // A coating: a non-refracting one with the DSPBR variant needs 1.7.1, the filter item too.
    svbrdf coated;
    CoatingLayer::Specification coat;
    coat.transmissionModel.assign(ETransmissionModelBase::NonRefractiveDirac);
    coat.transmissionVariant.assign(ETransmissionVariantBase::DSPBR2020x);
    coat.fresnelVariant.assign(EFresnelVariantBase::SimpleFresnel);
    coated.setCoating(coat, true);
    // The description on its own would need 1.0.0; the coating raises the version for the whole
    // record.
    EXPECT_EQ(coated.getRequiredVersion(&ward), AxFVersion(1, 7, 1));
    EXPECT_EQ(coated.getRequiredItemVersion(axf::AxFRepresentationKind::ClearCoatFilter, ward), AxFVersion(1, 7, 1));

    // The specular item: the normalised variant asks for its feature only while it may be downgraded.
    const BrdfModelInfo normalized = describe(L"GGX", nullptr, L"Schlick1994Normalized");
    EXPECT_EQ(coated.getRequiredItemVersion(axf::AxFRepresentationKind::SpecularModel, normalized),
              AxFVersion::forFeature(26));
    coated.downgradeNormalizedFresnel = false;
    EXPECT_EQ(coated.getRequiredItemVersion(axf::AxFRepresentationKind::SpecularModel, normalized),
              AxFVersion(1, 5, 0));
}

TEST(SvbrdfServices, DescriptionForWritingDowngradesNormalizedFresnel) {
    svbrdf s;
    s.setModel(describe(L"GGX", nullptr, L"Schlick1994Normalized"), 0);
    // The downgrade touches the returned description alone. The second check, with the flag off,
    // still finds the normalised variant in the record.
    EXPECT_EQ(s.getDescriptionForWriting().fresnelVariant.wstring(), L"Schlick1994");
    s.downgradeNormalizedFresnel = false;
    EXPECT_EQ(s.getDescriptionForWriting().fresnelVariant.wstring(), L"Schlick1994Normalized");
}

TEST(SvbrdfServices, CoatingFromClearCoatFilterItem) {
    svbrdf s;
    axf::resource::AxFRepresentationItem filter(axf::AxFRepresentationKind::ClearCoatFilter, AxFVersion(1, 3, 0));
    // The item names nothing but the transmission model, so the checks below show what the record
    // fills in for the rest.
    filter.setParameter<std::wstring>("TransmissionModel", L"NonRefractiveDirac");
    s.setCoatingFromItem(filter, true);
    EXPECT_TRUE(s.hasCoating);
    EXPECT_EQ(s.coatingTransmissionModel.wstring(), L"NonRefractiveDirac");
    // A new record starts with NoSolidAngleCompression here, so being unset shows that the coating
    // from the item replaced the old values completely.
    EXPECT_FALSE(s.coatingTransmissionVariant.isSet());
    EXPECT_FALSE(s.coatingReflectionModel.isSet());
    // The item names no Fresnel variant, and the simple one is assumed.
    EXPECT_EQ(s.coatingFresnelVariant.wstring(), L"SimpleFresnel");
    // The coating object has to be rebuilt along with the description, or evaluation would go on
    // with the previous coat.
    EXPECT_EQ(s.coatingTransmission->getTransmissionModel().wstring(), L"NonRefractiveDirac");

    filter.setParameter<std::wstring>("TransmissionModel", L"GGX");
    try {
        s.setCoatingFromItem(filter, true);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GGX transmission not supported");
    }
    // Without keepItem the item is rebuilt; a refractive coat without its variant has no place
    // over an SVBRDF.
    filter.setParameter<std::wstring>("TransmissionModel", L"RefractiveDirac");
    try {
        s.setCoatingFromItem(filter, false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Coating cannot be stored!");
    }
    // The variant was the missing part: with it, the same call succeeds and leaves a newly built
    // item in sourceItem.
    filter.setParameter<std::wstring>("TransmissionVariant", L"NoSolidAngleCompression");
    s.setCoatingFromItem(filter, false);
    ASSERT_TRUE(s.sourceItem);
    EXPECT_EQ(s.sourceItem->kind, axf::AxFRepresentationKind::ClearCoatFilter);
    // The kind of the item is checked first of all, so its lack of parameters plays no part in the
    // error.
    const axf::resource::AxFRepresentationItem other(axf::AxFRepresentationKind::SpecularModel, AxFVersion(1, 3, 0));
    try {
        s.setCoatingFromItem(other, true);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid RepresentationItemType - expected FILTER_CLEARCOAT");
    }
}

}  // namespace
}  // namespace KORVELT::brdf

namespace KORVELT::brdf {
namespace {

// A GGX record with the same 2x2 colour image as its diffuse and specular colour. The normal, lobe
// and Fresnel resources stay absent, so the tests also meet the defaults.
class SvbrdfConversion : public ::testing::Test {
protected:
    SvbrdfConversion() : capture(((void)utils::globalLogger(), L"")) {
        s.setModel(describe(L"GGX", nullptr, L"Schlick1994"), 0);
        ov::Image<float> colour(ov::ImageDimensions(2, 2, 1, 3));
        // Twelve different values, 0.1 to 1.2, so that a mixed-up texel or channel is noticed.
        for (std::uint64_t i = 0; i < colour.getValueCount(); ++i) colour.data()[i] = 0.1f * static_cast<float>(i + 1);
        s.setParameterImage(axf::DiffuseColor, colour, axf::ImageOrigin(), false);
        s.setParameterImage(axf::SpecularColor, colour, axf::ImageOrigin(), false);
    }
    svbrdf s;
    utils::test::LogCapture capture;
};

TEST_F(SvbrdfConversion, ColourFactors) {
    struct Case {
        const char* name;
        std::int32_t type;
        std::vector<float> factor;
        bool fallsBack;      // to the default, with the warning
        bool unmultiplied;
    };
    // Three outcomes: a matching factor is multiplied in channel by channel, a diffuse factor of
    // the wrong length brings the default texture and a warning, and a specular one of the wrong
    // length is passed over while the image is kept.
    const Case cases[] = {
        {"diffuse times three values", axf::DiffuseColor, {0.5f, 2.0f, 4.0f}, false, false},
        {"diffuse with two values", axf::DiffuseColor, {0.5f, 2.0f}, true, false},
        {"specular with two values", axf::SpecularColor, {0.5f, 2.0f}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceType color(L"Color");
        auto factor = axf::resource::makeUniformResource(c.factor, color);
        // The factors with two values get no colour spec, as a three-channel spec would not fit
        // them.
        if (c.factor.size() == 3) factor->setColorSpec(ColorSpec::sRgbE());
        (c.type == axf::DiffuseColor ? s.diffuseColorFactor : s.specularColorFactor) = factor;
        utils::Texture<float> image;
        // The capture keeps the lines of earlier cases. Without this count an old warning could be
        // taken for a new one.
        const std::size_t before = capture.lines().size();
        ASSERT_NE(s.getParameterImageOrDefault(0, c.type, image, axf::ImageOrigin(), nullptr), nullptr);
        const bool warned = capture.lines().size() > before &&
                            capture.lines().back().text.find(L"Reverting to default texture.") != std::wstring::npos;
        EXPECT_EQ(warned, c.fallsBack) << capture.dump();
        if (c.fallsBack) {
            EXPECT_EQ(image.getDimensions(), ov::ImageDimensions(1, 1, 1, 3));
            EXPECT_FLOAT_EQ(image.data()[0], axf::getTextureTypeDefault(axf::DiffuseColor, 0));
        } else {
            ASSERT_EQ(image.getDimensions(), ov::ImageDimensions(2, 2, 1, 3));
            for (std::uint64_t i = 0; i < 12; ++i) {
                // The factor is chosen by channel: for i = 4 in the first case that is channel 1,
                // so 0.1 * 5 * 2 = 1.0.
                const float expected = 0.1f * static_cast<float>(i + 1) * (c.unmultiplied ? 1.0f : c.factor[i % 3]);
                EXPECT_NEAR(image.data()[i], expected, 1e-5f) << i;
            }
        }
        // The loop works on one shared record, so a factor left behind would also affect the next
        // case.
        s.diffuseColorFactor.reset();
        s.specularColorFactor.reset();
    }
    // Without a resource the factor stands in for it.
    s.parameterResources[axf::DiffuseColor].reset();
    s.setDiffuseColorFactor(0.25f, 0.5f, 0.75f, ColorSpec::sRgbE());
    utils::Texture<float> image;
    ASSERT_NE(s.getParameterImage(0, axf::DiffuseColor, image, axf::ImageOrigin(), nullptr), nullptr);
    EXPECT_FLOAT_EQ(image.data()[1], 0.5f);
}

TEST_F(SvbrdfConversion, PerParameterTexturesOfSystemZero) {
    const std::size_t n = s.getNumRenderingTextures(0);
    // The count includes parameters without a resource: of the five, this record has images for
    // the two colours alone.
    ASSERT_EQ(n, 5u) << "diffuse, normal, specular, lobes, Fresnel";
    utils::TextureStruct texture;
    ShaderParameterMap parameters;
    ASSERT_TRUE(s.prepareRenderingTextures(0, 0, texture, axf::ImageOrigin(), parameters));
    EXPECT_EQ(texture.name, "DiffuseColor");
    EXPECT_EQ(texture.minFilter, 9987u);
    EXPECT_EQ(texture.magFilter, 9729u);
    EXPECT_EQ(texture.wrapS, 10497u);
    EXPECT_EQ(texture.wrapT, 10497u);
    EXPECT_EQ(texture.widthMM, 10.0f);
    ASSERT_EQ(texture.floatLevels.size(), 1u);
    EXPECT_EQ(texture.floatLevels[0].getWidth(), 2u);
    // The same structs are passed again, so the name, size and levels of the first texture have to
    // be replaced.
    ASSERT_TRUE(s.prepareRenderingTextures(1, 0, texture, axf::ImageOrigin(), parameters));
    EXPECT_EQ(texture.name, "Normal");
    EXPECT_EQ(texture.widthMM, 10.0f) << "an absent resource takes the largest size";
    EXPECT_EQ(texture.floatLevels[0].getDimensions(), ov::ImageDimensions(1, 1, 1, 3));

    // n is the first index past the end. The call reports failure by its return value and the log,
    // not by an exception.
    EXPECT_FALSE(s.prepareRenderingTextures(n, 0, texture, axf::ImageOrigin(), parameters));
    EXPECT_TRUE(capture.has(L"error", L"Invalid texture index")) << capture.dump();
    EXPECT_FALSE(s.prepareRenderingTextures(0, 2, texture, axf::ImageOrigin(), parameters));
    EXPECT_TRUE(capture.has(L"error", L"Invalid or unsupported target system ID"));
    // A record without a model has no textures at all, which gets a message of its own.
    svbrdf empty;
    EXPECT_FALSE(empty.prepareRenderingTextures(0, 0, texture, axf::ImageOrigin(), parameters));
    EXPECT_TRUE(capture.has(L"error", L"Invalid texture index (no textures available)"));

    // Null dimensions ask for the resource at its own size; given dimensions make the call
    // resample it, as the 4x4 request below shows.
    const auto own = s.getParameterResourceImage(axf::DiffuseColor, axf::ImageOrigin(), nullptr);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->getDimensions(), ov::ImageDimensions(2, 2, 1, 3));
    const ov::ImageDimensions larger(4, 4, 1, 3);
    const auto resized = s.getParameterResourceImage(axf::DiffuseColor, axf::ImageOrigin(), &larger);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->getWidth(), 4u);
    // This call has no fallback: an absent resource gives null, not a default image.
    EXPECT_FALSE(s.getParameterResourceImage(axf::TransparencyAlpha, axf::ImageOrigin(), nullptr));
    EXPECT_EQ(s.getPhysicalSize(true), (std::pair<double, double>(10.0, 10.0)));
    EXPECT_EQ(s.getResourcesOfType(ResourceType(L"Color")).size(), 2u);

    ov::Image<float> values(ov::ImageDimensions(2, 1, 1, 2));
    // The channels are interleaved, so channel 1 holds -3 and -2. A search that started from 0
    // would wrongly return 0 for it.
    const float v[] = {1.0f, -3.0f, 0.5f, -2.0f};
    std::copy(v, v + 4, values.data());
    EXPECT_EQ(getChannelMaximum(values, 1), -2.0f);
    // An empty image has no maximum, and 0 is returned in its place.
    EXPECT_EQ(getChannelMaximum(ov::Image<float>(), 0), 0.0f);
}

}  // namespace
}  // namespace KORVELT::brdf

namespace KORVELT::brdf {
namespace {

namespace res = axf::resource;

// Complete: the CIE 1931 observer with a derived transform. Incomplete: that observer's response
// but no transform yet. Empty: no response at all. NoColourSpace: an empty projection without
// chromaticities.
enum class SpecKind { Complete, Incomplete, Empty, NoColourSpace, Spectral };

// A spectral spec has no chromaticities, so name and space are ignored for it. The three partial
// kinds are put together by hand, because makeFromChromaticities would derive the transform they
// are meant to lack.
res::ColorSpecPtr makeSpec(const std::string& name, SpecKind kind, const ov::ColorSpace& space) {
    using res::CanonicalSpectralProjectionSpec;
    if (kind == SpecKind::Spectral) return ColorSpec::createSpectral(std::vector<float>{400, 500, 600}, "spectral");
    if (kind == SpecKind::Complete)
        return ColorSpec::createNonSpectral(
            name, res::SpectralProjectionSpec::makeFromChromaticities(CanonicalSpectralProjectionSpec::makeForObserver(0),
                                                                      space.primaries, space.whitePoint, nullptr));
    auto projection = boost::make_shared<res::SpectralProjectionSpec>();
    projection->canonical = kind == SpecKind::Incomplete ? CanonicalSpectralProjectionSpec::makeForObserver(0)
                                                         : boost::make_shared<const CanonicalSpectralProjectionSpec>();
    // The chromaticities are what gives a spec its colour space, so leaving them out makes the
    // last partial kind.
    if (kind != SpecKind::NoColourSpace)
        projection->chromaticities = {space.primaries[0], space.primaries[1], space.primaries[2], space.whitePoint};
    return ColorSpec::createNonSpectral(name, projection);
}

// The cast to a reference throws std::bad_cast for a spectral spec, so it is used below just where
// the spec is known to be non-spectral.
const res::NonSpectralColorSpec& asNonSpectral(const res::ColorSpecPtr& spec) {
    return dynamic_cast<const res::NonSpectralColorSpec&>(*spec);
}

// The values index the spaces array of the test below, so the two orders must agree: sRGB with the
// equal-energy white, the same primaries with the D65 white, and XYZ with other primaries.
enum Space { SameSpace, OtherWhite, OtherPrimaries };

struct ColourResource {
    SpecKind kind;
    Space space;
    bool coating = false;  // placed in the coating table, else in the parameter table
};

// At most one of adopted and projectionFrom is set. With both at -1 the record must keep the very
// spec it was given.
struct WalkCase {
    const char* name;
    std::vector<ColourResource> resources;  // resource i goes to slot i of its table
    int adopted;                            // the resource whose spec becomes the target, or -1
    int projectionFrom;                     // the resource whose projection the new target takes, or -1
    SpecKind target = SpecKind::Empty;
    bool complete = true;
};

// Two ways to complete a target are told apart. A resource in the target's own colour space hands
// over its spec object; one that differs just in the white point lends its spectral response to a
// new spec. Complete specs win over incomplete ones, whatever their order, and the parameter table
// is walked before the coating table.
TEST(SvbrdfServices, TargetColorSpecTakesTheColourResourcesProjection) {
    const ov::ColorSpace spaces[] = {res::sRgbEqualEnergyColorSpace().space, res::sRgbD65ColorSpace(),
                                     res::xyzColorSpace().space};
    using K = SpecKind;
    const WalkCase cases[] = {
        {"complete, other white: its projection with the target's white", {{K::Complete, OtherWhite}}, -1, 0},
        {"complete, same space: adopted", {{K::Complete, SameSpace}}, 0, -1},
        {"complete replaces a projection from an incomplete one",
         {{K::Incomplete, OtherWhite}, {K::Complete, OtherWhite}}, -1, 1},
        {"complete drops a spec adopted from an incomplete one",
         {{K::Incomplete, SameSpace}, {K::Complete, OtherWhite}}, -1, 1},
        {"first complete remembered, a later same space adopted",
         {{K::Complete, OtherWhite}, {K::Complete, SameSpace}}, 1, -1},
        {"the walk stops at a complete same space", {{K::Complete, SameSpace}, {K::Complete, SameSpace}}, 0, -1},
        {"incomplete after a complete one does not count",
         {{K::Complete, OtherWhite}, {K::Incomplete, SameSpace}}, -1, 0},
        {"incomplete: first projection remembered", {{K::Incomplete, OtherWhite}, {K::Incomplete, OtherWhite}}, -1, 0},
        {"incomplete, same space: adopted", {{K::Incomplete, OtherWhite}, {K::Incomplete, SameSpace}}, 1, -1},
        {"after an adoption incomplete ones no longer count",
         {{K::Incomplete, SameSpace}, {K::Incomplete, SameSpace}}, 0, -1},
        {"empty projection ignored", {{K::Empty, SameSpace}, {K::Incomplete, OtherWhite}}, -1, 1},
        {"only an empty projection: unchanged", {{K::Empty, SameSpace}}, -1, -1},
        {"other primaries and spectral specs do not take part",
         {{K::Complete, OtherPrimaries}, {K::Spectral, SameSpace}}, -1, -1},
        {"parameter table before the coating table",
         {{K::Complete, SameSpace, true}, {K::Complete, SameSpace}}, 1, -1},
        {"complete target unchanged", {{K::Complete, SameSpace}}, -1, -1, K::Complete},
        {"spectral target unchanged", {{K::Complete, SameSpace}}, -1, -1, K::Spectral},
        {"target without a colour space unchanged", {{K::Complete, SameSpace}}, -1, -1, K::NoColourSpace},
        {"nothing without complete", {{K::Complete, SameSpace}}, -1, -1, K::Empty, false},
    };
    // A new record per case, as the resources and the target of one case would otherwise count in
    // the next.
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        svbrdf s;
        std::vector<res::ColorSpecPtr> specs;
        for (std::size_t i = 0; i < c.resources.size(); ++i) {
            const ColourResource& r = c.resources[i];
            // The specs are kept by resource index, so that the expectations can compare the
            // target with the exact object.
            specs.push_back(makeSpec("resource " + std::to_string(i), r.kind, spaces[r.space]));
            auto resource = res::makeUniformResource(std::vector<float>{0.5f, 0.5f, 0.5f}, ResourceType(L"Color"));
            resource->setColorSpec(specs.back());
            (r.coating ? s.coatingParameterResources : s.parameterResources).at(i) = resource;
        }
        const res::ColorSpecPtr given = makeSpec("target", c.target, spaces[SameSpace]);
        // Comes after the resources are in place, because the call looks at the tables as they are
        // at that moment.
        s.setTargetColorSpec(given, c.complete);
        if (c.adopted >= 0) {
            // Compares pointers: the spec has to be the resource's own object, and an equal copy
            // would not do.
            EXPECT_EQ(s.targetColorSpec, specs[static_cast<std::size_t>(c.adopted)]);
        } else if (c.projectionFrom >= 0) {
            // A new object is required here. The given spec may be shared, so it must not be
            // completed in place.
            ASSERT_NE(s.targetColorSpec, given);
            EXPECT_EQ(s.targetColorSpec->getName(), "target");
            EXPECT_TRUE(s.targetColorSpec->hasSpectralDefinition());
            const auto& projection = *asNonSpectral(s.targetColorSpec).getProjection();
            // The spectral response is shared with the resource's projection, not copied.
            EXPECT_EQ(projection.canonical,
                      asNonSpectral(specs[static_cast<std::size_t>(c.projectionFrom)]).getProjection()->canonical);
            // The target keeps its own primaries and white, even where the lending resource has
            // another white point.
            EXPECT_EQ(projection.chromaticities, asNonSpectral(given).getProjection()->chromaticities);
        } else {
            EXPECT_EQ(s.targetColorSpec, given);
        }
    }
}

}  // namespace
}  // namespace KORVELT::brdf
