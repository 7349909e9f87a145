/*
 * Pins down the fixed properties attached to integer texture types: names, file suffixes, channel
 * counts, defaults, axis labels, the representation kind they belong to and the classes that
 * accept them. The functions take plain integers, so the tests also pass negative and too large
 * values and expect a neutral answer instead of a failure. The tests share no state. Where a loop
 * runs over a local table, the failure message carries the type, so a broken row can be found.
 */
#include "axf/nodes/texture_types.h"

#include <gtest/gtest.h>

#include "libs/image/image.h"

namespace axf {
namespace {

TEST(TextureTypesTest, RowsAndTheDefaultRow) {
    struct Case {
        std::int32_t type;
        const char* name;
        const char* display;
        const wchar_t* suffix;
        std::int32_t channels;
        std::int32_t kind;
        const wchar_t* semantic;
    };
    // Neither name nor suffix identifies a type: four rows are named "Lobes", and SpecularLobes
    // and SpecularGaussianLobes share "_r". The last four rows ask for None and for values outside
    // the range and must give one common fallback. The smallest integer is written as -2147483647
    // - 1 because 2147483648 does not fit an int.
    const Case cases[] = {
        {DiffuseColor, "Color", "Color", L"_d", 3, AxFRepresentationKind::DiffuseModel, L"Color"},
        {SpecularColor, "Color", "Color", L"_s", 3, AxFRepresentationKind::SpecularModel, L"Color"},
        {SpecularLobes, "Lobes", "Lobes", L"_r", 0, AxFRepresentationKind::SpecularModel, L"Lobe"},
        {Fresnel, "Fresnel", "Fresnel", L"_f", 0, AxFRepresentationKind::SpecularModel, L"Fresnel"},
        {DiffuseRoughnessThreshold, "DiffuseRoughnessThreshold", "Diffuse Roughness Threshold", L"_diffrough", 1,
         AxFRepresentationKind::SpecularModel, L""},
        {SheenLobes, "Lobes", "Lobes", L"_shr", 1, AxFRepresentationKind::SheenModel, L"Lobe"},
        {TransmissionLobes, "Lobes", "Lobes", L"_tr", 1, AxFRepresentationKind::TransmissionModel, L"Lobe"},
        {TransmissionFresnel, "Fresnel", "Fresnel", L"_tf", 0, AxFRepresentationKind::TransmissionModel, L"Fresnel"},
        {InternalReflectionAmount, "InternalReflectionAmount", "Internal Reflection Amount", L"_ir", 1,
         AxFRepresentationKind::TransmissionModel, L""},
        {TabulatedBrdfData, "Data", "Color", L"_tabbrdf", 3, AxFRepresentationKind::TabulatedBrdf, L"Color"},
        {FlakesData, "Data", "Color", L"_flakes", 3, AxFRepresentationKind::FlakesBtf, L"Color"},
        {SigmaA, "SigmaA", "SigmaA", L"_sigmaa", 3, AxFRepresentationKind::Volumetric, L"Color"},
        {SigmaS, "SigmaS", "SigmaS", L"_sigmas", 3, AxFRepresentationKind::Volumetric, L"Color"},
        {SynthLUT, "SynthLUT", "SynthLUT", L"_synthlut", 1, AxFRepresentationKind::DecorrelatedFullMatrixFactorization,
         L""},
        {SpecularGaussianLobes, "Lobes", "Gaussian Lobes", L"_r", 0, AxFRepresentationKind::SpecularModel, L"Lobe"},
        {SvbrdfAlpha, "Alpha", "Alpha", L"_a", 1, AxFRepresentationKind::Svbrdf, L"Alpha"},
        {DiffuseHeight, "Height", "Height", L"_h", 1, AxFRepresentationKind::DiffuseModel, L"Height"},
        {None, "", "", L"_unknown", 0, AxFRepresentationKind::None, L""},
        {100, "", "", L"_unknown", 0, AxFRepresentationKind::None, L""},
        {-1, "", "", L"_unknown", 0, AxFRepresentationKind::None, L""},
        {-2147483647 - 1, "", "", L"_unknown", 0, AxFRepresentationKind::None, L""},
    };
    for (const auto& c : cases) {
        // Six expectations follow, and the trace adds the type to whichever of them fails.
        SCOPED_TRACE(c.type);
        EXPECT_EQ(getTextureTypeName(c.type), c.name);
        EXPECT_EQ(getTextureTypeDisplayName(c.type), c.display);
        EXPECT_EQ(getTextureTypeSuffixText(c.type), c.suffix);
        EXPECT_EQ(getTextureTypeChannelCount(c.type), c.channels);
        EXPECT_EQ(getRepresentationKindOfTextureType(c.type), c.kind);
        EXPECT_EQ(getTextureTypeSemantic(c.type).wstring(), c.semantic);
    }
}

TEST(TextureTypesTest, EveryTypeLiesInOneKindList) {
    // Relies on None being one past the last real type. A type added after None would escape this
    // check.
    for (std::int32_t type = 0; type < None; ++type) {
        int lists = 0;
        for (std::int32_t kind = 0; kind <= AxFRepresentationKind::None; ++kind)
            for (const std::int32_t t : getRepresentationKindTextureTypes(kind)) lists += t == type ? 1 : 0;
        // A count of 0 means the type is missing from the lists. A count of 2 means it stands in
        // two lists or twice in one.
        EXPECT_EQ(lists, 1) << type;
    }
    // The comparison includes the order, which is not ascending: 9 comes before 7, and 35 before
    // 32.
    EXPECT_EQ(getRepresentationKindTextureTypes(AxFRepresentationKind::SpecularModel),
              (std::vector<std::int32_t>{2, 3, 4, 5, 6, 9, 7, 8, 35, 32}));
    // Kinds that own no texture types, and the invalid -1, give an empty list.
    for (const std::int32_t kind : {0, 2, 11, 12, 13, 14, 15, 18, 19, 20, 21, 23, 24, -1})
        EXPECT_TRUE(getRepresentationKindTextureTypes(kind).empty()) << kind;
    EXPECT_EQ(getRepresentationKindDisplayName(AxFRepresentationKind::DecorrelatedFullMatrixFactorization),
              "Decorrelated Full Matrix Factorization");
    EXPECT_EQ(getRepresentationKindDisplayName(99), "");
}

TEST(TextureTypesTest, Defaults) {
    struct Case {
        std::int32_t type, layerPosition;
        float value;
    };
    // The layer position matters for some types only. SpecularLobes gives 0.5 at position 0 but 0
    // at position 2, and TransmissionColor goes the other way, 0 at position 0 and 1 at position
    // 1. SheenLobes gives 0.5 even at position 3.
    const Case cases[] = {
        {SpecularLobes, 0, 0.5f}, {SpecularLobes, 2, 0.0f},     {TransmissionLobes, 0, 0.5f},
        {TransmissionLobes, -1, 0.0f}, {TransmissionColor, 0, 0.0f}, {TransmissionColor, 1, 1.0f},
        {SheenLobes, 3, 0.5f},    {SpecularGaussianLobes, 0, 0.5f}, {DiffuseRoughnessThreshold, 0, 0.3f},
        {DiffuseHeight, 0, 0.0f}, {SvbrdfHeight, 0, 1.0f},       {SpecularHeight, 0, 1.0f},
        {ClearCoatIOR, 0, 1.0f},  {DiffuseColor, 0, 0.0f},       {None, 0, 0.0f},
        {-5, 1, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getTextureTypeDefault(c.type, c.layerPosition), c.value) << c.type << " at " << c.layerPosition;
}

TEST(TextureTypesTest, AxisNames) {
    using Names = std::vector<std::wstring>;
    // The channel axis comes last and is a single label, even when it lists several channels, as
    // in "X,Y,Z".
    EXPECT_EQ(getTextureTypeAxisLabels(DiffuseRoughnessThreshold), (Names{L"V", L"U", L"Params"}));
    EXPECT_EQ(getTextureTypeAxisLabels(DiffuseNormal), (Names{L"V", L"U", L"X,Y,Z"}));
    // This type has four axes, with the angles in front of the image axes.
    EXPECT_EQ(getTextureTypeAxisLabels(SpecularGaussianLobes), (Names{L"Angles", L"V", L"U", L"Params"}));
    EXPECT_EQ(getTextureTypeAxisLabels(TabulatedBrdfData), (Names{L"ThetaH", L"ThetaD", L"R,G,B"}));
    EXPECT_EQ(getTextureTypeAxisLabels(SynthLUT), (Names{L"V", L"U", L"Index"}));
    EXPECT_EQ(getTextureTypeAxisLabels(AnisoRotation), (Names{L"V", L"U", L"Angle"}));
    ResourceType colorAlpha;
    colorAlpha.assign(EResourceTypeBase::ColorAlpha);
    EXPECT_EQ(getResourceTypeAxisNames(colorAlpha), (Names{L"V", L"U", L"R,G,B,Alpha"}));
    // An unset resource type and an unknown name both fall back to the generic "Params" axis.
    EXPECT_EQ(getResourceTypeAxisNames(ResourceType()), (Names{L"V", L"U", L"Params"}));
    EXPECT_EQ(getResourceTypeAxisNames(ResourceType(L"NotAType")), (Names{L"V", L"U", L"Params"}));
}

TEST(TextureTypesTest, Labels) {
    struct Case {
        std::int32_t type;
        std::string prefix, label;
    };
    // Slashes and backslashes at the ends of the prefix are dropped, so "//" leaves nothing. If
    // the last component already is the kind's name, the label starts there: "A/Svbrdf" gives
    // "Svbrdf/Alpha" and "A" is lost. Only a whole component counts, so "DiffuseModelX" is kept
    // and "DiffuseModel" is added after it. A backslash in the middle stays as it is. Types
    // without a kind give an empty label whatever the prefix.
    const Case cases[] = {
        {SpecularAmount, "", "SpecularModel/SpecularAmount"},
        {DiffuseColor, "/Mat/", "Mat/DiffuseModel/Color"},
        {SvbrdfAlpha, "A/Svbrdf", "Svbrdf/Alpha"},
        {SvbrdfAlpha, "A\\\\Svbrdf\\", "Svbrdf/Alpha"},
        {AnisoRotation, "//", "SpecularModel/AnisotropicRotation"},
        {DiffuseColor, "a\\b", "a\\b/DiffuseModel/Color"},
        {DiffuseColor, "Svbrdf/DiffuseModelX", "Svbrdf/DiffuseModelX/DiffuseModel/Color"},
        {None, "Mat", ""},
        {77, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(composeTextureTypeLabel(c.type, c.prefix), c.label) << c.type << " " << c.prefix;
}

TEST(TextureTypesTest, DefaultImages) {
    ov::Image<float> image;
    fillTextureTypeDefaultImage(SpecularNormal, 0, image, ov::ImageDimensions(2, 3, 1, 3));
    // The loop below reads through a raw pointer, so a wrong size has to stop the test here: 2 * 3
    // * 1 * 3 = 18 values.
    ASSERT_EQ(image.getValueCount(), 18u);
    // The default normal is (0, 0, 1), so the values at indices 2, 5, 8 and so on are 1.
    for (std::uint64_t i = 0; i < 18; ++i) EXPECT_EQ(image.data()[i], i % 3 == 2 ? 1.0f : 0.0f);
    // With a single channel there is no third component to set, so all four values stay 0. The
    // image is reused and must not keep old ones.
    fillTextureTypeDefaultImage(SpecularNormal, 0, image, ov::ImageDimensions(2, 2, 1, 1));
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(image.data()[i], 0.0f);
    fillTextureTypeDefaultImage(DiffuseRoughnessThreshold, 0, image, ov::ImageDimensions(3, 1, 2, 2));
    ASSERT_EQ(image.getValueCount(), 12u);
    // The plain default of this type fills both channels: 3 * 1 * 2 * 2 = 12 values of 0.3.
    for (std::uint64_t i = 0; i < 12; ++i) EXPECT_EQ(image.data()[i], 0.3f);
}

TEST(TextureTypesTest, VariantsAndClassRules) {
    EXPECT_EQ(normalizeTextureType(SvbrdfAlpha), TransparencyAlpha);
    for (const std::int32_t t : {SvbrdfHeight, SpecularHeight, DiffuseHeight}) EXPECT_EQ(normalizeTextureType(t), DisplacementHeight);
    // Types without a common form come back unchanged, including the negative one.
    for (const std::int32_t t : {0, 25, 26, 32, 37, -3}) EXPECT_EQ(normalizeTextureType(t), t);
    // Starts below zero so that the rules also meet an invalid type.
    for (std::int32_t t = -1; t <= 38; ++t) {
        EXPECT_EQ(isExtraHeightTextureType(t), t == 35 || t == 36) << t;
        EXPECT_EQ(isImageTextureType(t), t != 21 && t != 22) << t;
        EXPECT_TRUE(isTextureTypeAllowedForClass(RepresentationClass(), t));
        EXPECT_FALSE(isTextureTypeAllowedForClass(RepresentationClass(L"Volumetric"), t));
        // Three classes bar exactly one type each. An unset or unknown class bars none, and
        // "Volumetric" bars the whole range.
        EXPECT_EQ(isTextureTypeAllowedForClass(RepresentationClass(L"EnergyPreservingSVBRDF"), t), t != Fresnel);
        EXPECT_EQ(isTextureTypeAllowedForClass(RepresentationClass(L"SVBSDF"), t), t != InternalReflectionAmount);
        EXPECT_EQ(isTextureTypeAllowedForClass(RepresentationClass(L"DodAzuze2"), t), t != ClearCoatIOR);
        EXPECT_TRUE(isTextureTypeAllowedForClass(RepresentationClass(L"NoSuchClass"), t));
    }
    EXPECT_TRUE(isDeprecatedRepresentationClass(RepresentationClass(L"CarPaint")));
    EXPECT_TRUE(isDeprecatedRepresentationClass(RepresentationClass(L"Layered")));
    EXPECT_FALSE(isDeprecatedRepresentationClass(RepresentationClass(L"SVBRDF")));
    EXPECT_FALSE(isDeprecatedRepresentationClass(RepresentationClass()));
}

}  // namespace
}  // namespace axf
