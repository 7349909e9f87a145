// Versions of representation item trees before they are written, parameter texts as
// enumeration values, and the down-conversion of SVBRDFs to AxF 1.0.
#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/required_item_version.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace representation_versions_test {

using Kind = AxFRepresentationKind;
using Params = std::vector<std::pair<std::string, ParameterValue>>;
// A wide literal alone would become the bool alternative.
using W = std::wstring;

// Builds a single item without parent or children. A name given twice keeps its last value, since
// each pair is assigned in turn.
std::unique_ptr<AxFRepresentationItem> make(std::int32_t kind, const Params& params = {}) {
    auto item = std::make_unique<AxFRepresentationItem>(kind);
    for (const auto& [name, value] : params) item->parameters[name] = value;
    return item;
}

// One value of 0.5 with the semantic of the texture type, for cases where only the presence of a
// texture matters.
std::unique_ptr<AxFResourceItem> uniform(std::int32_t textureType) {
    return std::make_unique<AxFResourceItem>(std::vector<float>{0.5f}, getTextureTypeSemantic(textureType));
}

// A colour whose spec is spectral, with three sample positions to match its three values. The
// spec, not the values, is what raises the required version in the tests below.
std::unique_ptr<AxFResourceItem> spectralColor() {
    auto item = std::make_unique<AxFResourceItem>(std::vector<float>{0.1f, 0.2f, 0.3f},
                                                  getTextureTypeSemantic(DiffuseColor));
    item->resource->setColorSpec(ColorSpec::createSpectral(std::vector<float>{400, 550, 700}, "spectral"));
    return item;
}

// A root of the class with one child of the kind and parameters; the child is the one rated.
struct Rated {
    // Owns the whole tree, so the item pointer below is valid only as long as this root lives.
    // Moving the struct is fine, because the items stay where they are on the heap.
    std::unique_ptr<AxFRepresentationItem> root;
    AxFRepresentationItem* item;
};
// The class goes on the root and not on the rated child, so a rule that depends on the class has
// to find it through the parent. A null class leaves it unset.
Rated under(const wchar_t* cls, std::int32_t kind, const Params& params) {
    Rated r{make(Kind::Svbrdf), nullptr};
    if (cls != nullptr) r.root->representationClass.assign(std::wstring(cls));
    r.item = r.root->addChild(make(kind, params));
    return r;
}

// Rates one item per row, without children or resource items, so the result comes from the kind,
// the parameters and the inherited class alone. 1.100.0 is the answer for combinations the rules
// do not cover, such as a diffuse model named OrenNayar or a sheen model without a variant.
TEST(ItemVersionRule, SingleItems) {
    struct Case {
        const char* name;
        const wchar_t* cls;
        // A plain integer, so that a row can also pass 40, a value above the named kinds.
        std::int32_t kind;
        Params params;
        AxFVersion expected;
    };
    // Some rows form pairs that differ in one point. Phong with Schlick1994 needs 1.1.0 in an
    // SVBRDF but 1.0.0 in a CarPaint. A filled "FresnelVariantExternal" wins over
    // "FresnelVariant", so GGX with Schlick1994Colored gives 1.7.0, while an empty one is passed
    // over and Schlick1994 counts again. Three lobes are outside the SVBRDF rule, yet 1.0.0 in a
    // CarPaint.
    const Case cases[] = {
        {"ggx", L"SVBRDF", Kind::SpecularModel, {{"Model", W(L"GGX")}}, {1, 5, 0}},
        {"ggx fresnel", L"SVBRDF", Kind::SpecularModel, {{"Model", W(L"GGX")}, {"Fresnel", true}}, {1, 8, 0}},
        {"phong schlick", L"SVBRDF", Kind::SpecularModel,
         {{"Model", W(L"Phong")}, {"Fresnel", true}, {"FresnelVariant", W(L"Schlick1994")}}, {1, 1, 0}},
        {"phong schlick car paint", L"CarPaint", Kind::SpecularModel,
         {{"Model", W(L"Phong")}, {"Fresnel", true}, {"FresnelVariant", W(L"Schlick1994")}}, {1, 0, 0}},
        {"external variant first", L"SVBRDF", Kind::SpecularModel,
         {{"Model", W(L"GGX")}, {"Fresnel", true}, {"FresnelVariant", W(L"Schlick1994")},
          {"FresnelVariantExternal", W(L"Schlick1994Colored")}},
         {1, 7, 0}},
        {"empty external variant", L"SVBRDF", Kind::SpecularModel,
         {{"Model", W(L"Phong")}, {"Fresnel", true}, {"FresnelVariant", W(L"Schlick1994")},
          {"FresnelVariantExternal", W()}},
         {1, 1, 0}},
        {"three lobes", L"SVBRDF", Kind::SpecularModel, {{"Model", W(L"CookTorrance")}, {"NumLobes", 3}}, {1, 100, 0}},
        {"three lobes car paint", L"CarPaint", Kind::SpecularModel, {{"Model", W(L"CookTorrance")}, {"NumLobes", 3}},
         {1, 0, 0}},
        {"diffuse empty", nullptr, Kind::DiffuseModel, {}, {1, 0, 0}},
        {"diffuse other", nullptr, Kind::DiffuseModel, {{"Model", W(L"OrenNayar")}}, {1, 100, 0}},
        {"sheen without variant", nullptr, Kind::SheenModel, {{"Model", W(L"Charlie")}}, {1, 100, 0}},
        {"sheen", nullptr, Kind::SheenModel, {{"Model", W(L"Charlie")}, {"Variant", W(L"Estevez2017")}}, {1, 9, 0}},
        {"tabulated without type", nullptr, Kind::TabulatedBrdf, {}, {1, 0, 0}},
        {"tabulated theta", nullptr, Kind::TabulatedBrdf, {{"Type", W(L"ThetaFI")}}, {1, 2, 0}},
        {"flakes", nullptr, Kind::FlakesBtf, {}, {1, 2, 0}},
        {"volume", nullptr, Kind::Volumetric, {{"PhaseFunction", W(L"HenyeyGreenstein")}}, {1, 6, 0}},
        {"volume other phase", nullptr, Kind::Volumetric, {{"PhaseFunction", W(L"Rayleigh")}}, {1, 100, 0}},
        {"factorised", nullptr, Kind::DecorrelatedPerViewFactorization, {}, {1, 0, 0}},
        {"compensation", nullptr, Kind::SpecularEnergyCompensationModel, {}, {1, 7, 0}},
        {"sheen compensation", nullptr, Kind::SheenEnergyCompensationModel, {}, {1, 9, 0}},
        {"none", nullptr, Kind::None, {}, {1, 100, 0}},
        {"above none", nullptr, 40, {}, {1, 100, 0}},
        {"transmission dirac", nullptr, Kind::TransmissionModel, {{"TransmissionModel", W(L"NonRefractiveDirac")}},
         {1, 8, 0}},
        {"transmission ggx phong", nullptr, Kind::TransmissionModel,
         {{"TransmissionModel", W(L"GGX")}, {"GeometryTerm", W(L"Phong1975")}}, {1, 100, 0}},
        {"clear coat no refraction", L"SVBRDF", Kind::ClearCoatFilter,
         {{"TransmissionModel", W(L"NonRefractiveDirac")}}, {1, 3, 0}},
        {"clear coat dspbr", L"SVBRDF", Kind::ClearCoatFilter,
         {{"TransmissionModel", W(L"NonRefractiveDirac")}, {"TransmissionVariant", W(L"DSPBR2020x")}}, {1, 7, 1}},
        {"clear coat car paint", L"CarPaint", Kind::ClearCoatFilter, {{"TransmissionModel", W(L"RefractiveDirac")}},
         {1, 0, 0}},
        {"transparency", nullptr, Kind::TransparencyFilter, {}, {1, 4, 0}},
        {"division", nullptr, Kind::DivisionOperator, {}, {1, 1, 0}},
        {"sum", L"SVBRDF", Kind::AdditionOperator, {}, {1, 1, 0}},
        {"sum car paint", L"CarPaint", Kind::AdditionOperator, {}, {1, 0, 0}},
        {"layering", nullptr, Kind::LayeringOperator, {}, {1, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result must stay in a named variable, since it owns the tree that the item reference
        // points into.
        const Rated r = under(c.cls, c.kind, c.params);
        EXPECT_EQ(getRequiredItemVersion(*r.item), c.expected);
    }
}

// Changes one thing at a time on the same tree, so each expected version follows from the step
// just before it and the steps cannot be reordered.
TEST(ItemVersionRule, ChildrenAndResources) {
    // An SVBRDF of Lambert and GGX without Fresnel.
    auto svbrdf = make(Kind::Svbrdf);
    svbrdf->representationClass.assign(ERepresentationClassBase::SVBRDF);
    AxFRepresentationItem* diffuse = svbrdf->addChild(make(Kind::DiffuseModel, {{"Model", W(L"Lambert")}}));
    svbrdf->addChild(make(Kind::SpecularModel, {{"Model", W(L"GGX")}}));
    // The parent takes the highest version among its children, here the 1.5.0 of GGX.
    EXPECT_EQ(getRequiredItemVersion(*svbrdf), AxFVersion(1, 5, 0));
    diffuse->setResourceItem(DiffuseColor, uniform(DiffuseColor));
    EXPECT_EQ(getRequiredItemVersion(*svbrdf), AxFVersion(1, 5, 0));
    // Replaces the uniform item under the same texture type. The spectral spec asks for 1.6.1,
    // which is above the 1.5.0 of GGX.
    diffuse->setResourceItem(DiffuseColor, spectralColor());
    EXPECT_EQ(getRequiredItemVersion(*svbrdf), AxFVersion(1, 6, 1));
    // Only the class on the root changes, yet the spectral colour of the child now needs 1.8.0, so
    // the class reaches down to resource items as well.
    svbrdf->representationClass.assign(ERepresentationClassBase::DodAzuze2);
    EXPECT_EQ(getRequiredItemVersion(*svbrdf), AxFVersion(1, 8, 0)) << "spectral below DodAzuze2";

    // Filters count their first child only, and only when their own rule holds.
    auto coat = make(Kind::TransparencyFilter);
    coat->addChild(make(Kind::DiffuseModel));
    // The sheen rows above ask for 1.9.0 or more, so the expected 1.4.0 shows that this second
    // child is not counted.
    coat->addChild(make(Kind::SheenModel));
    EXPECT_EQ(getRequiredItemVersion(*coat), AxFVersion(1, 4, 0));
    auto other = make(Kind::TransparencyFilter);
    // GGX with Fresnel but no variant needs 1.8.0, which outranks the 1.4.0 of the filter itself.
    other->addChild(make(Kind::SpecularModel, {{"Model", W(L"GGX")}, {"Fresnel", true}}));
    EXPECT_EQ(getRequiredItemVersion(*other), AxFVersion(1, 8, 0));

    // A bare child of a layered item counts with its stored version.
    auto layered = make(Kind::Layered);
    layered->addChild(make(Kind::Svbrdf))->version = AxFVersion(1, 7, 0);
    EXPECT_EQ(getRequiredItemVersion(*layered), AxFVersion(1, 7, 0));
    // The stored 1.0.0 is below the 1.7.0 of the first child, so the maximum stays where it was.
    layered->addChild(make(Kind::SpecularModel, {{"Model", W(L"GGX")}}))->version = AxFVersion(1, 0, 0);
    EXPECT_EQ(getRequiredItemVersion(*layered), AxFVersion(1, 7, 0));
    // The resource item switches the first child from its stored 1.7.0 to its own rule, which
    // gives less. The second child still counts with its stored 1.0.0 and not with the 1.5.0 that
    // GGX needs, so the result drops to 1.0.0.
    layered->children.front()->setResourceItem(SvbrdfAlpha, uniform(SvbrdfAlpha));
    EXPECT_EQ(getRequiredItemVersion(*layered), AxFVersion(1, 0, 0)) << "with a resource item its rule counts";

    // 1.100.0 leaves the resource items out, and the volume's refractive index raises it.
    auto unknown = make(Kind::None);
    unknown->setResourceItem(DiffuseColor, spectralColor());
    EXPECT_EQ(getRequiredItemVersion(*unknown), AxFVersion(1, 100, 0));
    auto volume = make(Kind::Volumetric);
    volume->setResourceItem(VolumeIOR, uniform(VolumeIOR));
    EXPECT_EQ(getRequiredItemVersion(*volume), AxFVersion(1, 8, 0));
}

// Each rule answers only for its own kinds and returns -1.-1.-1 otherwise. That value is no real
// version, so it cannot be mistaken for a requirement of 1.0.0.
TEST(ItemVersionRule, RulesOfOtherKindsGiveNothing) {
    const AxFVersion none{-1, -1, -1};
    const auto diffuse = make(Kind::DiffuseModel);
    EXPECT_EQ(getRequiredOperatorItemVersion(*diffuse), none);
    EXPECT_EQ(getRequiredFilterItemVersion(*diffuse), none);
    EXPECT_EQ(getRequiredSpecularItemVersion(*diffuse), none);
    EXPECT_EQ(getRequiredTransmissionItemVersion(*diffuse), none);
    EXPECT_EQ(getRequiredSheenItemVersion(*diffuse), none);
    // The model must be a wide string. An integer in its place makes the variant access throw, and
    // the exception reaches the caller instead of turning into a version.
    const auto wrongType = make(Kind::SpecularModel, {{"Model", 3}});
    EXPECT_THROW(getRequiredItemVersion(*wrongType), boost::bad_get);
}

// An empty text leaves the value unset, and a known text gives the matching constant.
TEST(RepresentationParameters, TextsAsEnumerationValues) {
    EXPECT_FALSE(parseModelVariant(L"").isSet());
    EXPECT_EQ(parseModelVariant(L"Ross2005"), KORVELT::brdf::EBrdfModelVariantBase::Ross2005);
    EXPECT_EQ(parseAnisotropyVariant(L"Covariance"), KORVELT::brdf::EAnisotropyVariantBase::Covariance);
    EXPECT_EQ(parseEnergyCompensationVariant(L"TabulatedAlbedos"),
              KORVELT::brdf::EEnergyCompensationVariantBase::TabulatedAlbedos);
    EXPECT_EQ(parsePhaseFunction(L"HenyeyGreenstein"), KORVELT::brdf::EPhaseFunctionBase::HenyeyGreenstein);
    EXPECT_EQ(parseSheenVariant(L"Estevez2017"), KORVELT::brdf::ESheenVariantBase::Estevez2017);
    EXPECT_EQ(parseTransmissionModel(L"GGX"), KORVELT::brdf::ETransmissionModelBase::GGX);
    // A text outside the known names is not refused. It gets an entry of its own, here with the
    // value 2, and parsing it again finds that same entry.
    const auto outside = parseTransmissionVariant(L"Later2030");
    EXPECT_EQ(static_cast<int>(outside.value()), 2);
    EXPECT_EQ(parseTransmissionVariant(L"Later2030"), outside) << "the same entry for the same text";
    EXPECT_NE(outside, parseTransmissionVariant(L"DSPBR2020x"));
}

// An SVBRDF 1.1 of a sum of Lambert and Ward below a transparency filter.
std::unique_ptr<AxFRepresentationItem> filteredSvbrdf(AxFRepresentationItem** specularOut) {
    auto root = make(Kind::TransparencyFilter);
    // The class is set on the root only; the refused case that resets it leaves the tree with no
    // class at all.
    root->representationClass.assign(ERepresentationClassBase::SVBRDF);
    root->version = AxFVersion(1, 1, 0);
    root->description = L"fitted";
    // Sits on the filter under its own texture type, so that the conversion has to carry it over
    // to the SVBRDF as SvbrdfAlpha.
    root->setResourceItem(TransparencyAlpha, uniform(TransparencyAlpha));
    AxFRepresentationItem* sum = root->addChild(make(Kind::AdditionOperator));
    sum->version = AxFVersion(1, 1, 0);
    sum->addChild(make(Kind::DiffuseModel, {{"Model", W(L"Lambert")}}))->version = AxFVersion(1, 1, 0);
    *specularOut = sum->addChild(make(Kind::SpecularModel, {{"Model", W(L"Ward")}}));
    (*specularOut)->version = AxFVersion(1, 1, 0);
    return root;
}

// Version 1.0 holds the same content in a flatter shape: filter, sum and two models become one
// Svbrdf item with the two models as direct children. The description and the class move from the
// filter to the new root.
TEST(ConvertToVersion, SvbrdfsDownToOneZero) {
    AxFRepresentationItem* specular = nullptr;
    const auto root = filteredSvbrdf(&specular);
    const auto converted = root->convertToVersion(AxFVersion(1, 0, 0));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->kind, Kind::Svbrdf);
    EXPECT_EQ(converted->version, AxFVersion(1, 0, 0));
    EXPECT_EQ(converted->description, L"fitted");
    EXPECT_EQ(converted->representationClass, ERepresentationClassBase::SVBRDF);
    // The filter's alpha is the only texture in the tree, and it must turn up under the new
    // texture type and not under both.
    ASSERT_EQ(converted->resourceItems.size(), 1u);
    EXPECT_EQ(converted->resourceItems.begin()->first, SvbrdfAlpha);
    ASSERT_EQ(converted->children.size(), 2u);
    for (const auto& child : converted->children) EXPECT_EQ(child->version, AxFVersion(1, 0, 0));
    EXPECT_EQ(root->version, AxFVersion(1, 1, 0)) << "the source stays as it was";

    // The tree is at 1.1.0, so a target of 1.2.0 needs no rewriting and the filter stays the root.
    const auto same = root->convertToVersion(AxFVersion(1, 2, 0));
    ASSERT_NE(same, nullptr) << "a higher target is a plain copy";
    EXPECT_EQ(same->kind, Kind::TransparencyFilter);

    // Changes the source tree itself, so it has to come after the conversions that are meant to
    // succeed. The pointer still leads into that tree because converting did not take it apart.
    specular->setResourceItem(Fresnel, uniform(Fresnel));
    EXPECT_EQ(root->convertToVersion(AxFVersion(1, 0, 0)), nullptr) << "a Fresnel texture has no 1.0 form";
}

// Each row alters one point of a tree that otherwise converts, so the null result can be put down
// to that point.
TEST(ConvertToVersion, RefusedShapes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. It gets the root
        // and the specular model, and reaches the sum through the parent of the latter.
        void (*change)(AxFRepresentationItem& root, AxFRepresentationItem& specular);
        AxFVersion target;
    };
    // The first row leaves the tree alone and asks for 0.9.0, so there the target itself is
    // refused. The third operand is added to the sum, which is the parent of the specular model,
    // and makes three children where the 1.0 form takes a diffuse and a specular model.
    const Case cases[] = {
        {"target 1.1", [](AxFRepresentationItem&, AxFRepresentationItem&) {}, {0, 9, 0}},
        {"other class", [](AxFRepresentationItem& r, AxFRepresentationItem&) { r.representationClass.assign(ERepresentationClassBase::SVBSDF); },
         {1, 0, 0}},
        {"inherited class only", [](AxFRepresentationItem& r, AxFRepresentationItem&) { r.representationClass.reset(); },
         {1, 0, 0}},
        {"specular index", [](AxFRepresentationItem&, AxFRepresentationItem& s) { s.setResourceItem(SpecularIOR, uniform(SpecularIOR)); },
         {1, 0, 0}},
        {"third operand", [](AxFRepresentationItem&, AxFRepresentationItem& s) { dynamic_cast<AxFRepresentationItem*>(s.parent)->addChild(make(Kind::DiffuseModel)); },
         {1, 0, 0}},
        {"two diffuse models", [](AxFRepresentationItem&, AxFRepresentationItem& s) { s.kind = Kind::DiffuseModel; },
         {1, 0, 0}},
        {"two transparency filters", [](AxFRepresentationItem& r, AxFRepresentationItem& s) { (void)r; s.addChild(make(Kind::TransparencyFilter)); },
         {1, 0, 0}},
        {"spectral data needs more than 1.0", [](AxFRepresentationItem&, AxFRepresentationItem& s) { s.setResourceItem(SpecularColor, spectralColor()); },
         {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxFRepresentationItem* specular = nullptr;
        // A new tree for each row, since the changes would otherwise add up.
        auto root = filteredSvbrdf(&specular);
        c.change(*root, *specular);
        EXPECT_EQ(root->convertToVersion(c.target), nullptr);
    }
}

}  // namespace representation_versions_test
}  // namespace axf::resource
