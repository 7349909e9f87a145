// The SVBRDF record as representation items: the checks and splits of reading, the item tree
// of the base layer and its refusals, and a round trip through a real AxF file.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_space_string.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/resource/spectral_projection.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using test::constant;
using test::describe;
using test::key;
using test::record;
using test::texture;
using test::thrown;

using axf::AxFVersion;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::ColorSpec;
using axf::resource::Resource;
using Kind = axf::AxFRepresentationKind;

// Gives the reading tests a log capture and a way to turn a record into an item tree, which they
// then alter before reading it back.
class SvbrdfReading : public ::testing::Test {
protected:
    SvbrdfReading() : capture(((void)utils::globalLogger(), L"")) {}
    // The record is passed to its own method because it is also the model description: svbrdf
    // converts to BrdfModelInfo, and the method takes the description separately from the record
    // that supplies the resources.
    std::shared_ptr<AxFRepresentationItem> written(const svbrdf& s) { return s.createBaseRepresentationItem(s); }
    utils::test::LogCapture capture;
};

// Three reasons for refusing an item: an unknown class, a class that only the parent has, and a
// version that is too old. readRepresentation reports them by returning false and logging an
// error.
TEST_F(SvbrdfReading, ClassChecksLogAndRefuse) {
    auto item = written(record(L"Schlick1994"));
    // The item is written as a valid one and altered afterwards, so the class is the only thing
    // that can cause the refusal.
    item->representationClass.assign(axf::ERepresentationClassBase::DodAzuze2);
    svbrdf s;
    EXPECT_FALSE(s.readRepresentation(item, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Unsupported representation class DodAzuze2")) << capture.dump();
    // A false result does not mean an untouched record. A caller that goes on after a refusal
    // finds the resources of the refused item in it.
    EXPECT_TRUE(s.parameterResources[axf::DiffuseColor]) << "resources are read all the same";
    // The load function turns the same refusal into an exception, so its callers need no result to
    // test.
    EXPECT_EQ(thrown([&] { loadSvbrdfFromRepresentation(s, item, ColorSpec::sRgbE(), nullptr); }),
              L"Unsupported representation class or version");

    // A class inherited from a parent does not count.
    auto parent = std::make_shared<AxFRepresentationItem>(Kind::AdditionOperator, AxFVersion(1, 1, 0));
    parent->representationClass.assign(axf::ERepresentationClassBase::EnergyPreservingSVBRDF);
    // Adds a copy of a complete record tree below the parent. The parent owns the copy, and the
    // raw pointer is just a view of it.
    AxFRepresentationItem* child = parent->addChild(std::make_unique<AxFRepresentationItem>(*written(record(nullptr)), 0));
    // Clears the child's own class. From here on a class can be found only by asking the parent,
    // which is the case under test.
    child->representationClass.reset();
    ASSERT_FALSE(child->getRepresentationClass(false).isSet());
    // This constructor shares ownership of the parent but points to the child. The child stays
    // valid as long as the pointer lives, and it is not deleted a second time, since its parent
    // already owns it.
    auto shared = std::shared_ptr<AxFRepresentationItem>(parent, child);
    EXPECT_FALSE(s.readRepresentation(shared, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Unsupported representation class ")) << capture.dump();

    auto old = written(record(nullptr));
    old->version = AxFVersion(0, 2, 0);
    EXPECT_FALSE(s.readRepresentation(old, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Representation version not supported")) << capture.dump();
}

// A colour bound as a product can be read in two ways. A constant factor is kept apart from its
// texture, while two textures are multiplied into one new texture and leave no factor.
TEST_F(SvbrdfReading, ProductColoursAreSplitIntoTextureAndFactor) {
    svbrdf source = record(nullptr);
    source.diffuseColorFactor = constant({0.5f, 0.5f, 0.5f});
    // Both operands vary over the image, so neither can be kept as a plain factor, and the factor
    // must be null after reading.
    source.specularColorFactor = texture(3, 0.5f);  // two textures: read as one product
    auto item = written(source);
    svbrdf s;
    ASSERT_TRUE(s.readRepresentation(item, nullptr)) << capture.dump();
    ASSERT_TRUE(s.diffuseColorFactor);
    EXPECT_FALSE(s.diffuseColorFactor->isTexture);
    EXPECT_FLOAT_EQ(s.diffuseColorFactor->getMeanValue(), 0.5f);
    // The texture itself must come through unscaled. If the factor were also multiplied into it,
    // the colour would be dimmed twice.
    EXPECT_TRUE(s.parameterResources[axf::DiffuseColor]->equals(source.parameterResources[axf::DiffuseColor]));
    EXPECT_FALSE(s.specularColorFactor);
    // The product is a new resource with no counterpart in the source, so it is checked by
    // sampling a texel instead of by equals.
    float product[3] = {};
    ASSERT_TRUE(s.parameterResources[axf::SpecularColor]->sample(product, 3, 0.0f, 0.0f, axf::ImageOrigin(), 0, false,
                                                                 false, 0));
    // Texel (0, 0): 0.4 times 0.5 in the first channel.
    EXPECT_NEAR(product[0], 0.4f * 0.5f, 1e-6f);
}

// Two independent reading rules on one item: a Fresnel value of 1 changes the variant's name but
// no colour, and a coating is taken from a clear coat filter only when there is exactly one.
TEST_F(SvbrdfReading, FresnelNormalisationAndCoatingFilters) {
    svbrdf source = record(L"Schlick1994");
    source.parameterResources[axf::Fresnel] = constant({1.0f}, L"Fresnel");
    auto item = written(source);
    // Two clear coat filters: none is read, and nothing is reported.
    for (int i = 0; i < 2; ++i) {
        // The filters are appended behind the children of the written record. The item owns them,
        // and the returned pointer is used just to set the parameter.
        AxFRepresentationItem* filter = item->addChild(
            std::make_unique<AxFRepresentationItem>(Kind::ClearCoatFilter, AxFVersion(1, 3, 0)));
        filter->setParameter<std::wstring>("TransmissionModel", L"NonRefractiveDirac");
    }
    svbrdf s;
    // The switch is consulted while reading, so it has to be set before the call. A record without
    // it keeps the variant that the item names.
    s.normalizeFresnelOnRead = true;
    ASSERT_TRUE(s.readRepresentation(item, nullptr)) << capture.dump();
    EXPECT_FALSE(s.hasCoating);
    EXPECT_EQ(s.fresnelVariant.wstring(), L"Schlick1994Normalized");
    EXPECT_TRUE(s.parameterResources[axf::SpecularColor]->equals(source.parameterResources[axf::SpecularColor]))
        << "a Fresnel of 1 leaves the colour";
    // The ambiguous filters are passed over without any message, so a caller can learn of it only
    // from hasCoating.
    EXPECT_TRUE(capture.lines().empty()) << capture.dump();

    // Removes the last child, which is the second filter, and leaves one. Reading the same item
    // again now yields a coating, so it was the number that prevented it before.
    item->children.pop_back();
    svbrdf one;
    ASSERT_TRUE(one.readRepresentation(item, nullptr));
    EXPECT_TRUE(one.hasCoating);
    EXPECT_EQ(one.coatingTransmissionModel.wstring(), L"NonRefractiveDirac");
}

// With a Fresnel value other than 1, normalising moves the value into the specular colour as a
// factor, so that the product of the two stays the same. The transmission part shares that colour
// and has to move with it.
TEST_F(SvbrdfReading, FresnelOtherThanOneMovesIntoTheSpecularColour) {
    svbrdf source = record(L"Schlick1994");
    source.parameterResources[axf::Fresnel] = constant({0.5f}, L"Fresnel");
    // The transmission colour is what makes the writer add a transmission item, and so brings the
    // shared specular colour into play.
    source.parameterResources[axf::TransmissionColor] = texture(3, 0.1f);
    svbrdf s;
    s.normalizeFresnelOnRead = true;
    ASSERT_TRUE(s.readRepresentation(written(source), nullptr)) << capture.dump();
    EXPECT_EQ(s.fresnelVariant.wstring(), L"Schlick1994Normalized");
    float texel[3] = {};
    ASSERT_TRUE(s.parameterResources[axf::SpecularColor]->sample(texel, 3, 0.0f, 0.0f, axf::ImageOrigin(), 0, false,
                                                                 false, 0));
    // The first texel was 0.4 and the Fresnel value is 0.5, so the colour must now be 0.2.
    EXPECT_NEAR(texel[0], 0.4f * 0.5f, 1e-6f);
    // Compares pointers, not contents: both slots must hold the same resource object, because
    // createBaseRepresentationItem refuses to write a transmission colour that is not shared.
    EXPECT_EQ(s.parameterResources[axf::TransmissionSpecularColor], s.parameterResources[axf::SpecularColor]);

    // A transmission specular colour of its own cannot follow.
    auto item = written(source);
    AxFRepresentationItem* transmission = item->collectItemsOfKind(Kind::TransmissionModel).at(0);
    // Replaces the shared colour in the tree with a separate texture. Scaling the specular colour
    // alone would then leave the two parts inconsistent, so the conversion is refused.
    transmission->setResourceItem(axf::TransmissionSpecularColor, std::make_unique<AxFResourceItem>(texture(3, 0.7f), 0));
    svbrdf refused;
    refused.normalizeFresnelOnRead = true;
    EXPECT_FALSE(refused.readRepresentation(item, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Could not convert model to normalized Fresnel variant")) << capture.dump();
    // After the refusal the record still has the old variant name and does not claim to be
    // normalised.
    EXPECT_EQ(refused.fresnelVariant.wstring(), L"Schlick1994");
}

// Finds the first direct child of a kind; deeper levels are not searched. The pointer belongs to
// the item, so the tree has to outlive it. A null result means there is no such child.
const AxFRepresentationItem* childOfKind(const AxFRepresentationItem& item, std::int32_t kind) {
    for (const auto& c : item.children)
        if (c->kind == kind) return c.get();
    return nullptr;
}

// Leads one record through the writer's checks step by step. Each correction removes the first
// complaint and uncovers the next, so the messages also show the order of the checks.
TEST(SvbrdfWriting, TransmissionItemAndItsChecks) {
    svbrdf s = record(L"Schlick1994");
    s.parameterResources[axf::TransmissionSpecularColor] = texture(3, 0.9f);
    s.parameterResources[axf::TransmissionFresnel] = constant({0.5f}, L"Fresnel");
    EXPECT_EQ(childOfKind(*s.createBaseRepresentationItem(s), Kind::TransmissionModel), nullptr)
        << "no transmission colour, no transmission item";

    s.parameterResources[axf::TransmissionColor] = texture(3, 0.1f);
    // Copies just the description part of the record. The Fresnel term can be switched off in the
    // copy while the record and its resources stay as they are.
    BrdfModelInfo noFresnel = s;
    noFresnel.hasFresnel = false;
    EXPECT_EQ(thrown([&] { (void)s.createBaseRepresentationItem(noFresnel); }),
              L"Transmission always requires a Fresnel term");
    EXPECT_EQ(thrown([&] { (void)s.createBaseRepresentationItem(s); }),
              L"The specular color resource of the transmission model must be shared with the specular model");
    // Assigning the pointer is what makes the colour shared. A second texture with equal content
    // would not be the same object.
    s.parameterResources[axf::TransmissionSpecularColor] = s.parameterResources[axf::SpecularColor];
    EXPECT_EQ(thrown([&] { (void)s.createBaseRepresentationItem(s); }),
              L"The Fresnel resource of the transmission model must be shared with the specular model");
    // Now both resources are shared and the writer has nothing left to refuse.
    s.parameterResources[axf::TransmissionFresnel] = s.parameterResources[axf::Fresnel];

    // The root has to be kept in a variable, because the transmission pointer below refers into
    // its tree.
    const auto root = s.createBaseRepresentationItem(s);
    const AxFRepresentationItem* transmission = childOfKind(*root, Kind::TransmissionModel);
    ASSERT_NE(transmission, nullptr);
    EXPECT_EQ(transmission->getParameter<std::wstring>("TransmissionModel", L"?"), L"NonRefractiveDirac");
    EXPECT_EQ(transmission->getParameter<std::wstring>("TransmissionVariant", L"?"), L"");
    // The transmission item repeats the Fresnel variant of the specular model, in line with the
    // shared Fresnel resource.
    EXPECT_EQ(transmission->getParameter<std::wstring>("FresnelVariant", L"?"), L"Schlick1994");
    EXPECT_EQ(transmission->version, AxFVersion::forFeature(18));
    EXPECT_TRUE(transmission->hasResourceItem(axf::TransmissionFresnel));
    EXPECT_EQ(root->getRepresentationClass(false).wstring(), L"SVBRDF");
}

// A factor is written as a product item of colour and factor, unless the factor is the colour
// resource itself, which is then written once as a plain lookup.
TEST(SvbrdfWriting, FactorsBindAsProductsUnlessTheyAreTheResource) {
    svbrdf s = record(nullptr);
    // The same object stands in both slots. Writing it as a product would square the colour.
    s.diffuseColorFactor = s.parameterResources[axf::DiffuseColor];
    s.specularColorFactor = constant({0.5f, 0.5f, 0.5f});
    const auto root = s.createBaseRepresentationItem(s);
    const AxFRepresentationItem* diffuse = childOfKind(*root, Kind::DiffuseModel);
    const AxFRepresentationItem* specular = childOfKind(*root, Kind::SpecularModel);
    ASSERT_TRUE(diffuse && specular);
    EXPECT_EQ(diffuse->resourceItems.at(axf::DiffuseColor)->mode.wstring(), L"lookup");
    const AxFResourceItem& product = *specular->resourceItems.at(axf::SpecularColor);
    EXPECT_EQ(product.mode.wstring(), L"mul");
    ASSERT_EQ(product.children.size(), 2u);
    // The order of the operands is fixed: the colour comes first and its factor second. Both refer
    // to the record's own resources and not to copies.
    EXPECT_EQ(product.children[0]->resource, s.parameterResources[axf::SpecularColor]);
    EXPECT_EQ(product.children[1]->resource, s.specularColorFactor);
    EXPECT_EQ(specular->getParameter<std::wstring>("Model", L""), L"Ward");
    EXPECT_FALSE(specular->hasParameter("GaussThetaAngles"));
    EXPECT_FALSE(specular->hasParameter("FresnelVariant"));
    EXPECT_THROW((void)s.createBaseRepresentationItem(describe(L"GGX", nullptr, L"SimpleFresnel")), std::runtime_error);
}

// Checks the nested tree of an energy-preserving description with sheen. The sum at the top has
// two terms: the base multiplied by the sheen compensation, and the sheen lobe itself. The same
// description without compensation falls back to the plain class.
TEST(SvbrdfWriting, CompensationAndSheenTree) {
    BrdfModelInfo d = describe(L"GGX", L"Ross2005", L"Schlick1994Colored");
    d.energyCompensation = true;
    d.specularCompensationVariant = key<ov::SmartEnum<EEnergyCompensationVariantBase>>(L"KullaConty2017");
    d.diffuseCompensationVariant = d.specularCompensationVariant;
    d.hasSheen = true;
    d.sheenModel = key<ov::SmartEnum<ESheenModelBase>>(L"Charlie");
    d.sheenVariant = key<ov::SmartEnum<ESheenVariantBase>>(L"Estevez2017");
    svbrdf s = record(nullptr);
    // The description comes from d and the resources from the record, whose own model is not
    // changed by the call.
    const auto root = s.createBaseRepresentationItem(d);
    EXPECT_EQ(root->kind, Kind::AdditionOperator);
    EXPECT_EQ(root->getRepresentationClass(false).wstring(), L"EnergyPreservingSVBRDF");
    ASSERT_EQ(root->children.size(), 2u);
    const AxFRepresentationItem& product = *root->children[0];
    EXPECT_EQ(product.kind, Kind::MultiplicationOperator);
    EXPECT_EQ(product.version, AxFVersion(1, 9, 0));
    ASSERT_EQ(product.children.size(), 2u);
    // In this product the compensation comes first and the base second. In the diffuse product
    // further down the order is reversed, so code that walks the tree should go by kind and not by
    // position.
    EXPECT_EQ(product.children[0]->kind, Kind::SheenEnergyCompensationModel);
    const AxFRepresentationItem& base = *product.children[1];
    EXPECT_EQ(root->children[1]->kind, Kind::SheenModel);
    EXPECT_EQ(root->children[1]->getParameter<std::wstring>("Model", L""), L"Charlie");
    // The base: (diffuse x compensation) + specular + specular compensation.
    ASSERT_EQ(base.children.size(), 3u);
    EXPECT_EQ(base.children[0]->kind, Kind::MultiplicationOperator);
    EXPECT_EQ(base.children[0]->children[1]->kind, Kind::DiffuseEnergyCompensationModel);
    EXPECT_EQ(base.children[0]->children[1]->version, AxFVersion(1, 7, 0));
    EXPECT_EQ(base.children[2]->getParameter<std::wstring>("Variant", L""), L"KullaConty2017");

    // A Fresnel texture is for the plain class only.
    s.parameterResources[axf::Fresnel] = texture(3, 0.05f, L"Fresnel");
    // The check depends on the class and the resource together. The texture is refused here and
    // accepted a few lines below, where only the compensation has been turned off.
    EXPECT_EQ(thrown([&] { (void)s.createBaseRepresentationItem(d); }),
              L"An energy-preserving representation holds no Fresnel texture");
    d.energyCompensation = false;
    const auto plain = s.createBaseRepresentationItem(d);
    EXPECT_EQ(plain->getRepresentationClass(false).wstring(), L"SVBRDF");
    EXPECT_TRUE(plain->findResourceItem(axf::Fresnel, true));
}

// A Gaussian description carries its angles as parameters of the specular item. The record has no
// resources at all, so what is checked here comes from the description alone.
TEST(SvbrdfWriting, GaussianWritesItsAngleLists) {
    BrdfModelInfo d = describe(L"Gaussian", nullptr, nullptr);
    d.approximatedModel = key<BrdfModelEntry>(L"GGX");
    d.numGaussParams = 4;
    d.numGaussLobes = 2;
    d.gaussThetaAngles = {0.0f, 0.5f};
    d.integralThetaAngles = {0.25f};
    svbrdf s;
    const auto root = s.createBaseRepresentationItem(d);
    const AxFRepresentationItem* specular = childOfKind(*root, Kind::SpecularModel);
    ASSERT_NE(specular, nullptr);
    EXPECT_EQ(specular->getParameter<std::vector<float>>("GaussThetaAngles", {}), d.gaussThetaAngles);
    EXPECT_EQ(specular->getParameter<std::vector<float>>("IntegralThetaAngles", {}), d.integralThetaAngles);
    // The model that the table approximates is stored under the name OriginalModel, beside the
    // Gaussian model's own name.
    EXPECT_EQ(specular->getParameter<std::wstring>("OriginalModel", L""), L"GGX");
    EXPECT_EQ(specular->getParameter<std::int32_t>("NumGaussLobes", 0), 2);
}

// The nodes below material m's representations collection, as h5py lists them (none when the
// collection is missing).
std::string representationNodesByH5py(const std::string& path) {
    // The script lines start at the left margin because leading blanks in a raw string would reach
    // Python and be an indentation error. Sorting makes the output independent of the order in the
    // file.
    static const char* script = R"(import sys, h5py
m = h5py.File(sys.argv[1], "r")["com.orvane.Materials"]["m"]
print(sorted(m["com.orvane.Representations"].keys()) if "com.orvane.Representations" in m else [])
)";
    // Reads the file with a separate HDF5 implementation layer, so the result does not depend on
    // the AxF classes that wrote it. The output is a Python list with a line break, such as ['0']
    // for one representation.
    return test::h5pyOutput(script, path);
}

// Written by the record into a real file and read back by both readers; what the readers
// would refuse is refused when written, and leaves nothing in the file.
TEST(SvbrdfRoundTrip, ThroughAnAxFFile) {
    // One file to write. The refusal text decides which branch runs: null stands for a successful
    // round trip, and otherwise it is the exact message expected.
    struct Case {
        const char* what;
        SvbrdfResourcePtr fresnel;
        const wchar_t* refusal;  // null: written and read back
    };
    const Case cases[] = {
        {"uniform Fresnel", constant({0.05f, 0.06f, 0.07f}, L"Fresnel"), nullptr},
        {"Fresnel texture", texture(3, 0.05f, L"Fresnel"),
         L"An energy-preserving representation holds no Fresnel texture"},
    };
    BrdfModelInfo d = describe(L"GGX", L"Ross2005", L"Schlick1994Colored");
    d.energyCompensation = true;
    d.specularCompensationVariant = key<ov::SmartEnum<EEnergyCompensationVariantBase>>(L"KullaConty2017");
    d.diffuseCompensationVariant = d.specularCompensationVariant;
    d.hasSheen = true;
    d.sheenModel = key<ov::SmartEnum<ESheenModelBase>>(L"Charlie");
    d.sheenVariant = key<ov::SmartEnum<ESheenVariantBase>>(L"Estevez2017");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so the count of nodes in one file cannot be affected by the case
        // before.
        ov::test::TempFolder folder;
        const std::string path = (folder / "svbrdf.axf").string();
        svbrdf source;
        // The model is the same in both cases; just the Fresnel resource set below differs, so the
        // refusal can be traced to it.
        source.setModel(d, 0);
        source.parameterResources[axf::DiffuseColor] = texture(3, 0.2f);
        source.parameterResources[axf::SpecularColor] = texture(3, 0.4f);
        source.parameterResources[axf::SpecularLobes] = texture(1, 0.3f, L"Lobe");
        source.parameterResources[axf::Fresnel] = c.fresnel;
        source.parameterResources[axf::SpecularAmount] = constant({0.8f}, L"SpecularAmount");
        source.parameterResources[axf::SheenColor] = constant({0.1f, 0.2f, 0.3f});
        source.parameterResources[axf::SheenLobes] = constant({0.5f}, L"Lobe");
        source.parameterResources[axf::TransmissionColor] = texture(3, 0.6f);
        {
            // The surrounding block ends the life of this file object before h5py and the second
            // AxFFile open the same path, so they see the finished file.
            axf::AxFFile file(ov::from_utf8(path), false, false, false);
            ASSERT_TRUE(file.isOpen());
            auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            std::int32_t index = -1;
            if (c.refusal != nullptr) {
                EXPECT_EQ(thrown([&] { (void)source.writeRepresentation(material, index, AxFVersion(1, 0, 0), 0); }),
                          c.refusal);
                // The refusal must come before anything is created. If a node were added first,
                // the exception would leave a half-written representation behind.
                EXPECT_EQ(material->getRepresentationCount(), 0u);
            } else {
                ASSERT_TRUE(source.writeRepresentation(material, index, AxFVersion(1, 0, 0), 0));
                EXPECT_EQ(material->getRepresentationClass(0).wstring(), L"EnergyPreservingSVBRDF");
            }
        }
        if (c.refusal != nullptr) {
            // Repeats the check on the closed file, where a collection without entries and a
            // missing collection both print as an empty list.
            EXPECT_EQ(representationNodesByH5py(path), "[]\n");
            continue;
        }
        EXPECT_EQ(representationNodesByH5py(path), "['0']\n");

        axf::AxFFile file(ov::from_utf8(path), false, true, false);
        ASSERT_TRUE(file.isOpen());
        auto* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        ASSERT_NE(material, nullptr);
        // Two ways to the same record: directly from the representation node, and through the
        // layered reader with a target colour given. The checks below are the same for both, so
        // the two paths cannot drift apart unnoticed.
        const std::function<void(svbrdf&)> loads[] = {
            [&](svbrdf& s) { loadSvbrdfFromMaterial(s, material->getRepresentationByIndex(0), nullptr); },
            [&](svbrdf& s) {
                // Local to this function, so the record is examined after the layered
                // representation is gone and must hold all that it needs.
                LayeredRepresentation layered;
                layered.readFromMaterial(material, nullptr);
                // The file has a base and no further layers, so the layer count is 0 and not 1.
                EXPECT_EQ(layered.getLayerCount(), 0u);
                loadLayeredSvbrdf(s, layered, ColorSpec::sRgbE(), true, nullptr);
            },
        };
        for (const auto& load : loads) {
            svbrdf read;
            ASSERT_NO_THROW(load(read));
            // The casts select the comparison of the descriptions. The resources are not part of
            // it and are compared one by one below.
            EXPECT_TRUE(static_cast<const BrdfModelInfo&>(read) == static_cast<const BrdfModelInfo&>(source));
            EXPECT_TRUE(read.brdfModel);
            ASSERT_TRUE(read.sourceItem);
            // The numbers index parameterResources directly. Each of these slots must be filled
            // after reading, and the comparison is by content, since loading creates new resource
            // objects.
            for (std::int32_t type : {0, 2, 3, 5, 6, 10, 11, 13}) {
                SCOPED_TRACE(type);
                const auto& r = read.parameterResources[static_cast<std::size_t>(type)];
                ASSERT_TRUE(r);
                EXPECT_TRUE(r->equals(source.parameterResources[static_cast<std::size_t>(type)]));
            }
            // The transmission item is looked for in the kept source tree. The search goes by
            // kind, so it does not matter how deep the energy-preserving tree places it.
            const auto transmission = read.sourceItem->collectItemsOfKind(Kind::TransmissionModel);
            ASSERT_EQ(transmission.size(), 1u);
            EXPECT_EQ(transmission[0]->getParameter<std::wstring>("TransmissionModel", L""), L"NonRefractiveDirac");
        }
        EXPECT_FALSE(isCarPaintRepresentation(material->getRepresentationByIndex(0)));
    }
}

// A target spec that fails its completeness test and shares no primaries with the record's
// sRGB resources is completed from the material's example spectra by both entry points.
TEST(SvbrdfRoundTrip, IncompleteTargetIsCompletedFromExampleSpectra) {
    namespace res = axf::resource;
    ov::test::TempFolder folder;
    const std::string path = (folder / "spectra.axf").string();
    // 31 samples from 400 to 700 are 10 apart. The three spectra are straight ramps that start at
    // 0.1, 0.2 and 0.3 and all end at 0.9.
    ov::SpectrumArray spectra(Eigen::VectorXf::LinSpaced(31, 400, 700), 3);
    for (std::size_t i = 0; i < 3; ++i)
        spectra.setSpectrum(i, Eigen::VectorXf::LinSpaced(31, 0.1f * static_cast<float>(i + 1), 0.9f));
    {
        axf::AxFFile file(ov::from_utf8(path), false, false, false);
        ASSERT_TRUE(file.isOpen());
        auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        const svbrdf source = record(L"Schlick1994");
        std::int32_t index = -1;
        // The representation is written first and the spectra are stored at the material, not
        // inside the representation. The readers have to go up to the material to find them.
        ASSERT_TRUE(source.createBaseRepresentationItem(source)->writeToNode(material, index, 0, false, nullptr));
        res::writeSpectrumArray(material->getExampleSpectraNode(true), spectra);
    }
    // The CIE 1931 response without a transform to it yet: incomplete, but adaptable.
    auto projection = boost::make_shared<res::SpectralProjectionSpec>();
    projection->canonical = res::CanonicalSpectralProjectionSpec::makeForObserver(0);
    const auto& xyz = res::xyzColorSpace().space;
    // Three primaries and the white point, in this order, taken from the XYZ space so that they
    // differ from the primaries of the record's sRGB resources.
    projection->chromaticities = {xyz.primaries[0], xyz.primaries[1], xyz.primaries[2], xyz.whitePoint};
    const res::ColorSpecPtr given = ColorSpec::createNonSpectral("XYZ,E", projection);
    // Guards the precondition: if the target were complete already, the load functions would have
    // no reason to use the spectra.
    ASSERT_FALSE(given->hasSpectralDefinition());
    // The cast to a reference throws if the spec is of another kind, so a wrong type ends the test
    // at once instead of giving a null pointer.
    const auto reconstruction = [](const res::ColorSpecPtr& spec) {
        return dynamic_cast<const res::NonSpectralColorSpec&>(*spec).getReconstruction();
    };
    const auto expected = reconstruction(given->adaptToSpectra(spectra, 1, false));
    ASSERT_TRUE(expected->hasBasis());
    // Compares with the result of adapting without spectra. If the two were equal, a load function
    // that ignores the example spectra would pass as well.
    ASSERT_FALSE(expected->isEqual(*reconstruction(given->adapt(1)))) << "the spectra must make a difference";

    axf::AxFFile file(ov::from_utf8(path), false, true, false);
    ASSERT_TRUE(file.isOpen());
    auto* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    ASSERT_NE(material, nullptr);
    auto materialItem = std::make_shared<res::AxFMaterialItem>(material, false);
    ASSERT_EQ(materialItem->children.size(), 1u);
    const std::function<void(svbrdf&)> loads[] = {
        [&](svbrdf& s) { loadSvbrdfFromMaterial(s, material->getRepresentationByIndex(0), given, nullptr); },
        [&](svbrdf& s) {
            // The pointer shares ownership of the whole material item but refers to its first
            // child. The material stays alive during the load, so its spectra can be reached from
            // the representation.
            loadSvbrdfFromRepresentation(
                s, std::shared_ptr<AxFRepresentationItem>(materialItem, materialItem->children[0].get()), given, nullptr);
        },
    };
    for (const auto& load : loads) {
        svbrdf s;
        ASSERT_NO_THROW(load(s));
        // The given spec is shared with the caller and is not completed in place. The record
        // receives a new one with the same name and the same projection object, and just the
        // reconstruction differs.
        ASSERT_NE(s.targetColorSpec, given);
        EXPECT_EQ(s.targetColorSpec->getName(), "XYZ,E");
        EXPECT_EQ(dynamic_cast<const res::NonSpectralColorSpec&>(*s.targetColorSpec).getProjection(), projection);
        EXPECT_TRUE(reconstruction(s.targetColorSpec)->isEqual(*expected));
    }

    // A complete target is kept as it is.
    svbrdf s;
    // The same file with its spectra, but a target that needs no completion. The pointer
    // comparison shows that the spec is passed through and not replaced by an equal copy.
    loadSvbrdfFromMaterial(s, material->getRepresentationByIndex(0), ColorSpec::xyzE(), nullptr);
    EXPECT_EQ(s.targetColorSpec, ColorSpec::xyzE());
}

}  // namespace
}  // namespace KORVELT::brdf
