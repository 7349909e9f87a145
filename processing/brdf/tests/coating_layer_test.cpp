// The coating layer: reading both AxF forms, building from values, the storage forms per target
// class, the three written forms (the car-paint datasets in a real file, read back with h5dump
// as an outside reader) and the normal-map test on the edge cases of its first pixel.
#include "processing/brdf/coating_layer.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/resource/uniform_color.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/command_output.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/tests/coat_test_support.h"

namespace KORVELT::brdf {
namespace {

using axf::AxFRepresentationKind;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::Resource;
using axf::resource::ResourcePtr;
using Spec = CoatingLayer::Specification;
using test::key;
using test::makeSpec;
using test::sameSpec;

// The smooth coat leaves both reflection entries unset, which is what makes fromValues pass no
// transmission colour. The two rough coats differ in the transmission entries: DSPBR2020x on
// kRough rules out a colour and an internal reflection, while kRoughColored, with its variant
// unset, has both.
const Spec kSmooth = makeSpec(L"RefractiveDirac", L"NoSolidAngleCompression", nullptr, nullptr, L"SimpleFresnel");
const Spec kRough = makeSpec(L"NonRefractiveDirac", L"DSPBR2020x", L"GGX", L"Ross2005", L"SimpleFresnel");
const Spec kRoughColored = makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel");

// A null name gives an unset class, which the tables below use as a target class of its own.
axf::RepresentationClass cls(const wchar_t* name) { return key<axf::RepresentationClass>(name); }

// Builds a one-piece image with interleaved channels and a fixed physical size of 20 by 10, the
// size the layer reports when nothing overrides it. Only the first pixel holds exactly the given
// values.
ResourcePtr imageResource(axf::EResourceTypeBase::value_type type, std::uint64_t w, std::uint64_t h,
                          const std::vector<float>& pixel) {
    const double size[2] = {20.0, 10.0};
    axf::ResourceType t;
    t.assign(type);
    auto r = boost::make_shared<Resource>(1, t, size, axf::ImageOrigin());
    axf::resource::Texture image(w, h, 1, pixel.size());
    // The ramp makes the pixels differ, so an image can't pass for a uniform value. In a 4 by 2
    // image of {0, 0.1, 0.99} the last pixel, p = 7, holds about {0.007, 0.107, 0.997}. It also
    // means that an image built from {0, 0, 1} is flat in its first pixel only.
    for (std::uint64_t p = 0; p < w * h; ++p)
        for (std::size_t c = 0; c < pixel.size(); ++c) image.data()[p * pixel.size() + c] = pixel[c] + 0.001f * p;
    r->addImagePiece(image, {}, {});
    return r;
}

// Builds a coat from plain numbers: both lobe values are 0.2 and the internal reflection is 0.05.
// A null normal stands for the flat one, so these coats do hold a normal, just not one that counts
// as a normal map. A failed setup is reported, but the layer is still returned and the calling
// test goes on.
std::shared_ptr<CoatingLayer> fromValues(const Spec& spec, float ior, const float normal[3] = nullptr) {
    static const float flat[3] = {0, 0, 1};
    auto layer = std::make_shared<CoatingLayer>();
    // The colour goes in by pointer, so the optional has to live in this scope until
    // setupFromValues has returned. Without a reflection model it stays empty and a null pointer
    // is passed.
    std::optional<axf::resource::UniformColor> color;
    if (spec.reflectionModel.isSet()) color.emplace(0.9f, 0.8f, 0.7f, axf::resource::ColorSpec::sRgbE());
    EXPECT_TRUE(layer->setupFromValues(spec, normal != nullptr ? normal : flat, ior, 0.2f, 0.2f,
                                       color ? &*color : nullptr, 0.05f, axf::resource::ColorSpec::sRgbE()));
    return layer;
}

// Makes a child item carrying text parameters. The type is spelled out in setParameter so that
// each wide literal is handed over as a std::wstring, the type the tests later ask getParameter
// for.
std::unique_ptr<AxFRepresentationItem> modelItem(std::int32_t kind,
                                                 std::initializer_list<std::pair<const char*, const wchar_t*>> texts) {
    auto item = std::make_unique<AxFRepresentationItem>(kind);
    for (const auto& [name, value] : texts) item->setParameter<std::wstring>(name, value);
    return item;
}

// A coat needs one specular and one transmission child whose models, variants and Fresnel entries
// fit together. One layer serves for all attempts, so a refusal must also hold after an earlier
// item was accepted.
TEST(CoatingLayerTest, InitializeRefusesWhatIsNoCoat) {
    CoatingLayer layer;
    EXPECT_FALSE(layer.initialize(nullptr, nullptr));

    auto lone = std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::AdditionOperator);
    lone->addChild(modelItem(AxFRepresentationKind::TransmissionModel, {{"TransmissionModel", L"RefractiveDirac"}}));
    EXPECT_FALSE(layer.initialize(lone, nullptr)) << "a lone transmission child";
    // This brings the number of children to two, as in the accepted case below, yet both are of
    // the same kind. The count alone is therefore not enough.
    lone->addChild(modelItem(AxFRepresentationKind::TransmissionModel, {{"TransmissionModel", L"RefractiveDirac"}}));
    EXPECT_FALSE(layer.initialize(lone, nullptr)) << "two transmission children";

    struct Case {
        const wchar_t *tm, *tv, *transmissionFresnel, *model, *variant;
        bool accepted;
    };
    // The second and third rows differ only in the transmission variant: a GGX transmission is
    // taken with a GGX reflection, but not together with NoSolidAngleCompression. In the sixth row
    // the transmission child names Schlick1994 while the specular child has SimpleFresnel, and the
    // item is refused.
    const Case cases[] = {
        {L"RefractiveDirac", L"", L"", L"GGX", L"Ross2005", true},
        {L"GGX", L"NoSolidAngleCompression", L"", L"GGX", L"Ross2005", false},
        {L"GGX", L"", L"", L"GGX", L"Ross2005", true},
        {L"GGX", L"", L"", L"", L"", false},
        {L"RefractiveDirac", L"DSPBR2020x", L"", L"", L"", false},
        {L"RefractiveDirac", L"", L"Schlick1994", L"", L"", false},
        {L"NonRefractiveDirac", L"Unknown", L"", L"", L"", false},
        {L"", L"", L"", L"", L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ov::to_utf8(std::wstring(c.tm) + L"/" + c.tv + L"/" + c.model));
        auto item = std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::AdditionOperator);
        // The specular child goes in first here, whereas a converted clear coat filter has the
        // transmission child first. Code that looks for a child should go by its kind, not by its
        // position.
        item->addChild(modelItem(AxFRepresentationKind::SpecularModel,
                                 {{"Model", c.model}, {"Variant", c.variant}, {"FresnelVariant", L"SimpleFresnel"}}));
        item->addChild(modelItem(
            AxFRepresentationKind::TransmissionModel,
            {{"TransmissionModel", c.tm}, {"TransmissionVariant", c.tv}, {"FresnelVariant", c.transmissionFresnel}}));
        EXPECT_EQ(layer.initialize(item, nullptr), c.accepted);
        // Each row makes a new item, so this equality means that the layer took over the item of
        // this very call and not one from an earlier row.
        EXPECT_EQ(layer.getItem() == item, c.accepted);
    }
}

// initialize doesn't keep a ClearCoatFilter as it is: it builds a new addition item with a
// transmission and a specular child, and getItem returns that one. The filter names no Fresnel
// variant, and the converted coat gets SimpleFresnel.
TEST(CoatingLayerTest, OlderClearCoatFilterIsConverted) {
    auto filter = std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::ClearCoatFilter);
    filter->setParameter<std::wstring>("TransmissionModel", L"RefractiveDirac");
    filter->setParameter<std::wstring>("TransmissionVariant", L"");
    filter->setResourceItem(axf::ClearCoatIOR,
                            std::make_unique<AxFResourceItem>(axf::resource::makeUniformResource(1.5f), 0));
    filter->setResourceItem(
        axf::ClearCoatNormal,
        std::make_unique<AxFResourceItem>(imageResource(axf::EResourceTypeBase::Normal, 4, 2, {0.0f, 0.1f, 0.99f}), 0));
    CoatingLayer layer;
    ASSERT_TRUE(layer.initialize(filter, nullptr));
    EXPECT_TRUE(sameSpec(layer.getSpec(), makeSpec(L"RefractiveDirac", nullptr, nullptr, nullptr, L"SimpleFresnel")));
    const AxFRepresentationItem& item = *layer.getItem();
    EXPECT_EQ(item.kind, AxFRepresentationKind::AdditionOperator);
    EXPECT_EQ(item.representationClass.wstring(), L"SVBSDF");
    ASSERT_EQ(item.children.size(), 2u);
    EXPECT_EQ(item.children[0]->kind, AxFRepresentationKind::TransmissionModel);
    const AxFRepresentationItem& specular = *item.children[1];
    // The filter knows no reflection, but an addition item needs its specular child. The
    // conversion fills it with a single isotropic lobe of value 0, while the reflection entries of
    // the specification stay unset.
    const AxFResourceItem* lobe = specular.findResourceItem(axf::SpecularLobes, false);
    ASSERT_NE(lobe, nullptr);
    EXPECT_EQ(lobe->getResource()->getMeanValue(), 0.0f);
    // The fallbacks 0 and true are the opposite of what is expected, so a parameter that was never
    // written fails the check instead of passing through its default.
    EXPECT_EQ(specular.getParameter<std::int32_t>("NumLobes", 0), 1);
    EXPECT_EQ(specular.getParameter<bool>("Anisotropic", true), false);
    EXPECT_EQ(item.children[0]->getParameter<std::wstring>("TransmissionModel", L""), L"RefractiveDirac");
    EXPECT_EQ(item.children[0]->version, axf::AxFVersion::forFeature(20));
    // The model is a temporary that lives until the end of this statement. The cast result is only
    // compared with null and must not be kept.
    EXPECT_NE(dynamic_cast<RefractiveCCTModelAxF18*>(layer.createTransmissionModel().get()), nullptr);
    EXPECT_FLOAT_EQ(layer.getUniformIOR(), 1.5f);
    EXPECT_TRUE(layer.hasNormalMap());
    // The index is uniform, so the pixel size and the physical size come from the normal image: 4
    // by 2 pixels on 20 by 10.
    EXPECT_EQ(layer.getResolution(), PixelSize(4, 2));
    EXPECT_EQ(layer.getPhysicalSize(), PhysicalSize(20.0, 10.0));
    EXPECT_EQ(layer.getReflectionLobeTexture(true), nullptr) << "no reflection model";
}

// A layer that was never set up must still answer each of these queries: index 1, no model, no
// textures, zero size, and storage form 2 because there is nothing to store.
TEST(CoatingLayerTest, EmptyLayer) {
    CoatingLayer layer;
    EXPECT_EQ(layer.getUniformIOR(), 1.0f);
    EXPECT_EQ(layer.createTransmissionModel(), nullptr);
    EXPECT_EQ(layer.getPhysicalSize(), PhysicalSize(0.0, 0.0));
    EXPECT_FALSE(layer.hasNormalMap());
    EXPECT_EQ(layer.getNormalTexture(false), nullptr);
    // The array is left uninitialised on purpose of the check: sampleNormal has to write the flat
    // normal itself when the layer holds none.
    float n[3];
    layer.sampleNormal(n, 0.3f, 0.7f);
    EXPECT_EQ(n[2], 1.0f);
    EXPECT_EQ(layer.getStorageForm(cls(L"SVBRDF")), 2);
}

TEST(CoatingLayerTest, TexturesExistPerCoatKind) {
    const auto rough = fromValues(kRoughColored, 1.5f);
    EXPECT_NE(rough->getReflectionLobeTexture(false), nullptr);
    EXPECT_EQ(rough->getTransmissionLobeTexture(true), nullptr);
    // The mean runs over the channels of the colour from fromValues: (0.9 + 0.8 + 0.7) / 3 = 0.8.
    // The sum is rounded in float, hence the tolerance, while the single value 0.05 in the next
    // check comes back exactly.
    EXPECT_NEAR(rough->getTransmissionColorTexture(false)->getMeanValue(), 0.8f, 1e-6f);
    EXPECT_EQ(rough->getInternalReflectionTexture(false)->getMeanValue(), 0.05f);
    // An item built from values has the specular child at index 0 and the transmission child at
    // index 1, the reverse of a converted filter.
    const AxFRepresentationItem& specular = *rough->getItem()->children[0];
    EXPECT_EQ(specular.getParameter<std::wstring>("Model", L""), L"GGX");
    EXPECT_EQ(specular.getParameter<bool>("Fresnel", false), true);

    // DSPBR2020x has no transmission colour: no colour and no internal reflection, not even a
    // default.
    const auto simple = fromValues(kRough, 1.5f);
    EXPECT_EQ(simple->getTransmissionColorTexture(true), nullptr);
    EXPECT_EQ(simple->getInternalReflectionTexture(true), nullptr);

    // Both GGX with equal lobe values share one lobe resource.
    const auto ggx = fromValues(makeSpec(L"GGX", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel"), 1.5f);
    // This compares the pointers, not the contents. Since fromValues passes 0.2 for both lobes, a
    // change made through one of them would show in the other.
    EXPECT_EQ(ggx->getTransmissionLobeTexture(false), ggx->getReflectionLobeTexture(false));
    // The GGX transmission has no internal reflection even though fromValues passes 0.05, and
    // asking for a default doesn't bring one up.
    EXPECT_EQ(ggx->getInternalReflectionTexture(true), nullptr);
    EXPECT_EQ(ggx->getItem()->children[1]->getParameter<std::wstring>("GeometryTerm", L""), L"Ross2005");

    // A layer built with defaults: the default colour takes the colour spec's channels.
    CoatingLayer defaults;
    // With no resources given, the missing ones are replaced by neutral values: a colour of 1 in
    // each channel and an index of 1.
    defaults.setup(kRoughColored, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(defaults.getTransmissionColorTexture(false)->getChannelCount(), 3u);
    EXPECT_EQ(defaults.getTransmissionColorTexture(false)->getMeanValue(), 1.0f);
    EXPECT_EQ(defaults.getUniformIOR(), 1.0f);
}

// The form depends on both the coat and the class it is stored under. As the storing tests below
// bear out, 0 means a layering operator, 1 a clear coat filter, and 2 that the coat can't be
// stored there.
TEST(CoatingLayerTest, StorageFormPerTargetClass) {
    const auto smooth = fromValues(kSmooth, 1.5f);
    // Same specification as the smooth coat, but the index is an image whose values run from 1.5
    // to 1.503. The two smooth columns thus differ only by the index not being uniform.
    auto smoothImage = std::make_shared<CoatingLayer>();
    smoothImage->setup(kSmooth, nullptr, imageResource(axf::EResourceTypeBase::IOR, 2, 2, {1.5f}), nullptr, nullptr,
                       nullptr, nullptr, nullptr);
    const auto rough = fromValues(kRough, 1.5f);
    struct Row {
        const wchar_t* targetClass;
        int smooth, smoothWithIndexImage, rough;
    };
    // DodAzuze2 and Volumetric take a smooth coat only with a uniform index, so an index image
    // turns form 1 into 2. The rough coat has a form under SVBRDF alone, where it is stored as a
    // layering operator.
    const Row rows[] = {
        {L"SVBRDF", 1, 1, 0},   {L"DodAzuze2", 1, 2, 2}, {L"Volumetric", 1, 2, 2},
        {L"CarPaint", 1, 1, 2}, {nullptr, 1, 1, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.targetClass != nullptr ? ov::to_utf8(row.targetClass) : "unset");
        EXPECT_EQ(smooth->getStorageForm(cls(row.targetClass)), row.smooth);
        EXPECT_EQ(smoothImage->getStorageForm(cls(row.targetClass)), row.smoothWithIndexImage);
        EXPECT_EQ(rough->getStorageForm(cls(row.targetClass)), row.rough);
    }
    // Without a variant a refracting coat stores as a filter only under car paint or volumes.
    const auto unset = fromValues(makeSpec(L"RefractiveDirac", nullptr, nullptr, nullptr, nullptr), 1.5f);
    EXPECT_EQ(unset->getStorageForm(cls(L"SVBRDF")), 2);
    EXPECT_EQ(unset->getStorageForm(cls(L"CarPaint")), 1);
    // A normal map keeps a coat out of a volume.
    const float tilted[3] = {0.0f, 0.1f, 0.995f};
    EXPECT_EQ(fromValues(kSmooth, 1.5f, tilted)->getStorageForm(cls(L"Volumetric")), 2);
}

// Two missing resources do not count as equal, so a comparison can't succeed because a texture was
// lost on both sides. The null checks come first, as the calls after them dereference both
// pointers.
bool sameValues(const ResourcePtr& a, const ResourcePtr& b) {
    return a && b && a->getChannelCount() == b->getChannelCount() && a->equals(b);
}

// Stores a coat, reads the result into a fresh layer and compares the two, once per stored form,
// without a file in between. The target class handed to the store has to be one that
// getStorageForm accepts for that coat.
TEST(CoatingLayerTest, StoredFormsReadBackInMemory) {
    // As layering operator: the coat's item is copied below the layering item, earlier SVBSDF
    // children removed first.
    const auto rough = fromValues(kRoughColored, 1.4f);
    AxFRepresentationItem layering(AxFRepresentationKind::LayeringOperator);
    // This child stands for a coat stored earlier and is recognised by its SVBSDF class. The
    // Svbrdf child after it is the base material, which has to survive the store.
    layering.addChild(std::make_unique<AxFRepresentationItem>(AxFRepresentationKind::AdditionOperator))
        ->representationClass.assign(axf::ERepresentationClassBase::SVBSDF);
    layering.addChild(std::make_unique<AxFRepresentationItem>(AxFRepresentationKind::Svbrdf));
    EXPECT_FALSE(rough->storeAsLayering(&layering, cls(L"DodAzuze2"), true));
    ASSERT_TRUE(rough->storeAsLayering(&layering, cls(L"SVBRDF"), true));
    // Two children, one removed and one added, leave two: the base moves up to index 0 and the new
    // coat stands behind it. A leftover earlier coat would make three.
    ASSERT_EQ(layering.children.size(), 2u);
    EXPECT_EQ(layering.children[0]->kind, AxFRepresentationKind::Svbrdf);
    // The children belong to the layering item on the stack, while initialize takes shared
    // ownership. The clone gives the layer an item that is independent of that tree.
    auto copy = std::shared_ptr<AxFRepresentationItem>(layering.children[1]->clone(0));
    CoatingLayer readRough;
    ASSERT_TRUE(readRough.initialize(copy, nullptr));
    EXPECT_TRUE(sameSpec(readRough.getSpec(), kRoughColored));
    EXPECT_TRUE(sameValues(readRough.getTransmissionColorTexture(false), rough->getTransmissionColorTexture(false)));
    EXPECT_TRUE(sameValues(readRough.getReflectionLobeTexture(false), rough->getReflectionLobeTexture(false)));
    EXPECT_FLOAT_EQ(readRough.getUniformIOR(), 1.4f);

    // As clear coat filter: read back through the conversion of the older form.
    const auto smooth = fromValues(kSmooth, 1.6f);
    // The coat itself could be stored as a filter under SVBRDF, so what is refused here is the
    // kind of the item.
    AxFRepresentationItem notAFilter(AxFRepresentationKind::TransparencyFilter);
    EXPECT_FALSE(smooth->storeAsClearCoatFilter(&notAFilter, cls(L"SVBRDF")));
    auto filter = std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::ClearCoatFilter);
    ASSERT_TRUE(smooth->storeAsClearCoatFilter(filter.get(), cls(L"SVBRDF")));
    // The version depends on the coat: feature 1 is enough for a refracting one, while the
    // non-refracting coat at the end of this test raises it to feature 4.
    EXPECT_EQ(filter->version, axf::AxFVersion::forFeature(1));
    // The flat normal is stored as well. It is left out only for a volume, not because it is flat.
    EXPECT_NE(filter->findResourceItem(axf::ClearCoatNormal, false), nullptr);
    CoatingLayer readSmooth;
    ASSERT_TRUE(readSmooth.initialize(filter, nullptr));
    EXPECT_TRUE(sameSpec(readSmooth.getSpec(), kSmooth));
    EXPECT_TRUE(sameValues(readSmooth.getNormalTexture(false), smooth->getNormalTexture(false)));
    EXPECT_FLOAT_EQ(readSmooth.getUniformIOR(), 1.6f);

    // A volume's filter holds no normal.
    auto volumeFilter = std::make_shared<AxFRepresentationItem>(AxFRepresentationKind::ClearCoatFilter);
    ASSERT_TRUE(smooth->storeAsClearCoatFilter(volumeFilter.get(), cls(L"Volumetric")));
    EXPECT_EQ(volumeFilter->findResourceItem(axf::ClearCoatNormal, false), nullptr);
    const auto nonRefractive = fromValues(makeSpec(L"NonRefractiveDirac", nullptr, nullptr, nullptr, nullptr), 1.6f);
    // The same item is stored into a second time, and its version has to follow the new coat
    // instead of staying at that of the first.
    ASSERT_TRUE(nonRefractive->storeAsClearCoatFilter(volumeFilter.get(), cls(L"SVBRDF")));
    EXPECT_EQ(volumeFilter->version, axf::AxFVersion::forFeature(4));
}

TEST(CoatingLayerTest, NormalMapIsAnyNormalButAFlatOne) {
    struct Case {
        const char* name;
        ResourcePtr normal;
        bool expected;
    };
    // Makes a 2 by 1 image whose first pixel is exactly flat, so that only the second can decide.
    // The values are interleaved by three: indices 0 to 2 are the first pixel and 3 to 5 the
    // second. The second is overwritten because the ramp of imageResource would leave it at
    // (0.001, 0.001, 1.001).
    auto twoPixels = [](float secondZ) {
        auto r = imageResource(axf::EResourceTypeBase::Normal, 2, 1, {0, 0, 1});
        float* data = r->pieces[0]->front().data();
        data[2] = 1.0f;
        data[3] = 0.0f;
        data[4] = 0.0f;
        data[5] = secondZ;
        return r;
    };
    // The resource has a piece, but its texture holds no pixels. hasNormalMap must notice this
    // before it reads a first pixel and answer false.
    auto empty = boost::make_shared<Resource>();
    empty->addImagePiece(axf::resource::Texture(), {}, {});
    // A uniform normal counts as a normal map too, as soon as it is tilted. A two-channel image
    // counts as one although its first pixel is (0, 0), there being no third channel to compare
    // with 1.
    const Case cases[] = {
        {"uniform (0, 0, 1)", axf::resource::makeUniformResource(std::vector<float>{0, 0, 1}, axf::ResourceType()),
         false},
        {"uniform (0, 0.1, 0.995)",
         axf::resource::makeUniformResource(std::vector<float>{0, 0.1f, 0.995f}, axf::ResourceType()), true},
        {"flat image", twoPixels(1.0f), false},
        {"second pixel differs", twoPixels(0.9f), true},
        {"two channels", imageResource(axf::EResourceTypeBase::Normal, 2, 2, {0.0f, 0.0f}), true},
        {"no pixels", empty, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoatingLayer layer;
        layer.setup(kSmooth, c.normal, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(layer.hasNormalMap(), c.expected);
    }
}

// The options override what the layer takes from its own textures, here an 8 by 4 normal image.
// Each call replaces the overrides of the one before.
TEST(CoatingLayerTest, SamplingOptionsSetSizeAndResolution) {
    CoatingLayer layer;
    layer.setup(kSmooth, imageResource(axf::EResourceTypeBase::Normal, 8, 4, {0, 0, 1}), nullptr, nullptr, nullptr,
                nullptr, nullptr, nullptr);
    EXPECT_EQ(layer.getResolution(), PixelSize(8, 4));
    const std::uint32_t none[2] = {0, 0}, given[2] = {16, 16};
    const double noSize[2] = {0, 0}, size[2] = {5, 6};
    // The flags 2 and 4 together switch on the pixel size and the physical size passed along, and
    // zeros in them mean the layer's own values.
    layer.setSamplingOptions(2 | 4, axf::ImageOrigin(), none, noSize, nullptr);
    EXPECT_EQ(layer.getResolution(), PixelSize(8, 4)) << "a zero area takes the item's own";
    EXPECT_EQ(layer.getPhysicalSize(), PhysicalSize(20.0, 10.0));
    layer.setSamplingOptions(2 | 4, axf::ImageOrigin(), given, size, nullptr);
    EXPECT_EQ(layer.getResolution(), PixelSize(16, 16));
    EXPECT_EQ(layer.getPhysicalSize(), PhysicalSize(5.0, 6.0));
    // The override is more than a reported number: the normal texture itself comes back at 16 by
    // 16 although its image is 8 by 4.
    EXPECT_EQ(layer.getNormalTexture(false)->getLevelSize(0), PixelSize(16, 16));
    // The flag 1 covers neither size, so the values passed here are ignored and the 16 by 16 of
    // the previous call is dropped as well.
    layer.setSamplingOptions(1, axf::ImageOrigin(), given, size, nullptr);
    EXPECT_EQ(layer.getResolution(), PixelSize(8, 4)) << "a clear flag leaves its override unset";
}

// The car-paint datasets in a real file.
class CarPaintNodeTest : public ::testing::Test {
protected:
    // Each test starts with a new file holding one material, "m". A fatal failure in here keeps
    // the test body from running, so the bodies can use representations without checking it.
    void SetUp() override {
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), false, false, false);
        ASSERT_TRUE(file->isOpen());
        representations =
            file->getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true)->getRepresentationsNode(
                true);
    }
    std::filesystem::path path() const { return folder / "coat.axf"; }
    // Reads a one-byte flag, or gives -1 when the dataset is absent. The start value 2 matches no
    // expectation, so a read that fails without writing can't be taken for a stored 0 or 1.
    static int flag(axf::AxFBaseNode* node, const char* name) {
        if (!node->hasDataset(name)) return -1;
        std::uint8_t value = 2;
        EXPECT_TRUE(node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::uint8))) << name;
        return value;
    }
    // The file is closed first, so that its contents are on disk and another process can open it.
    // Nodes obtained from it must not be used afterwards. The error output is merged in, so that a
    // failing h5dump explains itself in the test message.
    std::string dump(const std::string& object) {
        file.reset();
        return ov::test::commandOutput("h5dump -d '" + object + "' '" + path().string() + "' 2>&1");
    }

    // Declared before the file and therefore destroyed after it: the file is closed before its
    // folder goes away.
    ov::test::TempFolder folder;
    std::unique_ptr<axf::AxFFile> file;
    // Reached through the open file, so it may be used only until file is reset.
    axf::AxFRepresentationEnumerationNode* representations = nullptr;
};

TEST_F(CarPaintNodeTest, DatasetsAndResourcesPerCoat) {
    struct Case {
        Spec spec;
        const wchar_t* targetClass;
        int noRefraction, solidAngleCompression;  // -1: absent
        bool normal;
        axf::AxFVersion version;
    };
    // NoRefraction is 1 only for the NonRefractiveDirac coat. UseSolidAngleCompression is 1 when
    // the variant is unset, 0 for NoSolidAngleCompression, and not written at all for a volume,
    // which gets no normal either.
    const Case cases[] = {
        {makeSpec(L"RefractiveDirac", nullptr, nullptr, nullptr, nullptr), L"CarPaint", 0, 1, true,
         axf::AxFVersion::forFeature(1)},
        {kSmooth, L"DodAzuze2", 0, 0, true, axf::AxFVersion::forFeature(1)},
        {kSmooth, L"Volumetric", 0, -1, false, axf::AxFVersion::forFeature(1)},
        {makeSpec(L"NonRefractiveDirac", nullptr, nullptr, nullptr, nullptr), nullptr, 1, 1, true,
         axf::AxFVersion::forFeature(4)},
    };
    for (const Case& c : cases) {
        // One node is appended per round, so the child count before the append, 0 to 3, is the
        // index of the row.
        SCOPED_TRACE(representations->getChildCount());
        const auto layer = fromValues(c.spec, 1.5f);
        auto* node = representations->appendChild<axf::AxFClearCoatFilterNode>();
        ASSERT_TRUE(layer->writeToCarPaintNode(node, cls(c.targetClass)));
        EXPECT_EQ(flag(node, "NoRefraction"), c.noRefraction);
        EXPECT_EQ(flag(node, "UseSolidAngleCompression"), c.solidAngleCompression);
        EXPECT_EQ(node->getVersion(), c.version);
        EXPECT_EQ(node->getLookupOperator(axf::ClearCoatNormal, false) != nullptr, c.normal);
        axf::AxFResourceLookupOperatorNode* ior = node->getLookupOperator(axf::ClearCoatIOR, false);
        ASSERT_NE(ior, nullptr);
        EXPECT_EQ(ior->getName(), "IOR");
        // Reads the stored index straight from its node, so a mistake in writing isn't hidden by a
        // matching one in CoatingLayer's own reading.
        EXPECT_FLOAT_EQ(Resource(ior, false, false).getMeanValue(), 1.5f);

        // The car-paint reader's way back: the node as an older clear coat filter.
        CoatingLayer read;
        ASSERT_TRUE(read.initializeFromNode(node, nullptr));
        Spec expected = c.spec;
        // Reading a clear coat filter yields SimpleFresnel even where the written coat had no
        // Fresnel entry, as in the first and last rows. The other entries must come back
        // unchanged: the volume row regains NoSolidAngleCompression although it has no compression
        // flag.
        expected.fresnelVariant.assign(EFresnelVariantBase::SimpleFresnel);
        EXPECT_TRUE(sameSpec(read.getSpec(), expected));
        EXPECT_FLOAT_EQ(read.getUniformIOR(), 1.5f);
        EXPECT_EQ(read.getNormalTexture(false) != nullptr, c.normal);
        // All rows use the flat normal, so even where a normal was stored it doesn't count as a
        // normal map.
        EXPECT_FALSE(read.hasNormalMap());
    }
    const auto rough = fromValues(kRough, 1.5f);
    EXPECT_FALSE(
        rough->writeToCarPaintNode(representations->appendChild<axf::AxFClearCoatFilterNode>(), cls(L"DodAzuze2")));
    EXPECT_FALSE(rough->writeToCarPaintNode(nullptr, cls(L"DodAzuze2")));

    // h5dump as the outside reader: a one-element 8-bit dataset holding the flag.
    const std::string object = representations->getPath() + "/3/NoRefraction";
    const std::string text = dump(object);
    EXPECT_NE(text.find("H5T_STD_U8LE"), std::string::npos) << text;
    EXPECT_NE(text.find("DATASPACE  SCALAR"), std::string::npos) << text;
    EXPECT_NE(text.find("(0): 1"), std::string::npos) << text;
}

// Both stored forms written into a real file by the item writer and read back by the item reader.
TEST_F(CarPaintNodeTest, StoredFormsReadBackFromAFile) {
    // The base material below the coat. Each call makes a new one, because addChild takes over
    // ownership and two parents need it.
    auto svbrdf = [] {
        auto base = std::make_unique<AxFRepresentationItem>(AxFRepresentationKind::Svbrdf);
        base->addChild(std::make_unique<AxFRepresentationItem>(AxFRepresentationKind::DiffuseModel))
            ->setParameter<std::wstring>("Model", L"Lambert");
        return base;
    };
    // Tilted, so that the layer read back must report a normal map, and uniform, so that no image
    // is involved.
    const float tilted[3] = {0.0f, 0.1f, 0.995f};
    const auto rough = fromValues(kRoughColored, 1.45f, tilted);
    AxFRepresentationItem layering(AxFRepresentationKind::LayeringOperator);
    layering.representationClass.assign(axf::ERepresentationClassBase::Layered);
    layering.addChild(svbrdf());
    ASSERT_TRUE(rough->storeAsLayering(&layering, cls(L"SVBRDF"), true));

    const auto smooth = fromValues(kSmooth, 1.6f);
    AxFRepresentationItem filter(AxFRepresentationKind::ClearCoatFilter);
    filter.addChild(svbrdf());
    ASSERT_TRUE(smooth->storeAsClearCoatFilter(&filter, cls(L"SVBRDF")));

    axf::AxFMaterialNode* material = file->getMaterialsNode(true)->getChild<axf::AxFMaterialNode>("m");
    // writeToNode reports through this variable where the item was put. The asserts matter for the
    // casts below: a leftover -1 would turn into a huge unsigned index.
    std::int32_t layeringIndex = -1, filterIndex = -1;
    ASSERT_TRUE(layering.writeToNode(material, layeringIndex, 0, false, nullptr));
    ASSERT_TRUE(filter.writeToNode(material, filterIndex, 0, false, nullptr));
    // Closing the file makes the second half read what is on disk and not nodes still in memory.
    // The material pointer is invalid from here until it is fetched again from the reopened file.
    file.reset();

    file = std::make_unique<axf::AxFFile>(ov::from_utf8(path().string()), false, true, false);
    ASSERT_TRUE(file->isOpen());
    material = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
    ASSERT_NE(material, nullptr);
    auto readLayering = std::make_shared<AxFRepresentationItem>(
        material->getRepresentationByIndex(static_cast<std::uint64_t>(layeringIndex)), nullptr);
    auto readFilter = std::make_shared<AxFRepresentationItem>(
        material->getRepresentationByIndex(static_cast<std::uint64_t>(filterIndex)), nullptr);

    // The coat of the layering operator: its addition item, kept alive by the tree it hangs in.
    AxFRepresentationItem* addition = readLayering->findChildOfKind(AxFRepresentationKind::AdditionOperator);
    ASSERT_NE(addition, nullptr);
    CoatingLayer readRough;
    // This shared pointer points at the addition item but shares the ownership of readLayering.
    // One made from the raw pointer alone would delete a child that its parent also deletes.
    ASSERT_TRUE(readRough.initialize(std::shared_ptr<AxFRepresentationItem>(readLayering, addition), nullptr));
    EXPECT_TRUE(sameSpec(readRough.getSpec(), kRoughColored));
    // sameValues is false for missing resources, so these five checks also prove that each texture
    // was written and found again.
    EXPECT_TRUE(sameValues(readRough.getNormalTexture(false), rough->getNormalTexture(false)));
    EXPECT_TRUE(sameValues(readRough.getIORTexture(false), rough->getIORTexture(false)));
    EXPECT_TRUE(sameValues(readRough.getReflectionLobeTexture(false), rough->getReflectionLobeTexture(false)));
    EXPECT_TRUE(sameValues(readRough.getTransmissionColorTexture(false), rough->getTransmissionColorTexture(false)));
    EXPECT_TRUE(sameValues(readRough.getInternalReflectionTexture(false), rough->getInternalReflectionTexture(false)));
    EXPECT_TRUE(readRough.hasNormalMap());

    CoatingLayer readSmooth;
    // The filter read back also has the base material as a child. The conversion to a coat has to
    // get along with it and still give the plain smooth specification.
    ASSERT_TRUE(readSmooth.initialize(readFilter, nullptr));
    EXPECT_TRUE(sameSpec(readSmooth.getSpec(), kSmooth));
    EXPECT_TRUE(sameValues(readSmooth.getNormalTexture(false), smooth->getNormalTexture(false)));
    EXPECT_TRUE(sameValues(readSmooth.getIORTexture(false), smooth->getIORTexture(false)));
    EXPECT_FLOAT_EQ(readSmooth.getUniformIOR(), 1.6f);
}

}  // namespace
}  // namespace KORVELT::brdf
