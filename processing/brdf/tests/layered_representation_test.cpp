// The layered representation: reading item trees as layers, the filter, layer and class rules of
// the item tree built back from them, loading them into an SVBRDF record, the record's item
// rebuild, and a round trip through a real AxF file.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/progress.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::brdf {
namespace {

using test::constant;
using test::key;
using test::makeSpec;
using test::record;
using test::texture;
using test::thrown;

using axf::AxFVersion;
using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::ColorSpec;
using Kind = axf::AxFRepresentationKind;
using Item = std::unique_ptr<AxFRepresentationItem>;

// With no reflection model set, this coat is written as a clear-coat filter around the base; the
// round trip at the end of the tests depends on that storage form.
const CoatingLayer::Specification kSmoothCoat = makeSpec(L"RefractiveDirac", L"NoSolidAngleCompression", nullptr,
                                                          nullptr, L"SimpleFresnel");
// The GGX reflection keeps this coat out of the filter form: it is written as an addition operator
// holding a layering operator, with the coat and the base as its operands.
const CoatingLayer::Specification kRoughCoat = makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005",
                                                         L"SimpleFresnel");

// The default of 1.1.0 serves the filters and model nodes built here. The tests that make
// volumetric or layering nodes pass 1.8.0 themselves.
Item makeItem(std::int32_t kind, const AxFVersion& version = AxFVersion(1, 1, 0)) {
    return std::make_unique<AxFRepresentationItem>(kind, version);
}

// The class has to be copied before addChild takes the inner item, because inner is null after the
// move. Both nodes carry the class afterwards, so a test that wants it on the outer node alone
// must reset the child's.
Item wrap(std::int32_t kind, Item inner) {
    Item outer = makeItem(kind);
    outer->representationClass = inner->representationClass;
    outer->addChild(std::move(inner));
    return outer;
}

// Among the resource arguments of setup the IOR is the one a test can choose; the others stay
// null. Each call makes a new layer, so changing one layer's item does not touch a layer made
// earlier.
std::shared_ptr<CoatingLayer> coatingLayer(const CoatingLayer::Specification& spec,
                                           const SvbrdfResourcePtr& ior = nullptr) {
    auto layer = std::make_shared<CoatingLayer>();
    layer->setup(spec, nullptr, ior, nullptr, nullptr, nullptr, nullptr, ColorSpec::sRgbE());
    return layer;
}

// The base tree of a GGX record with Fresnel "Schlick1994".
Item ggxBase() { return record(L"Schlick1994").createBaseRepresentationItem(record(L"Schlick1994"))->clone(0); }


// A filter of the kind around inner, with its one resource.
Item filterAround(std::int32_t kind, std::int32_t type, const SvbrdfResourcePtr& resource, Item inner) {
    Item outer = wrap(kind, std::move(inner));
    outer->setResourceItem(type, std::make_unique<AxFResourceItem>(resource, 0));
    return outer;
}

// Names the two transmission values of kSmoothCoat but no Fresnel variant, and the reading test
// still expects the resulting spec to compare equal to kSmoothCoat.
Item smoothFilterAround(Item inner) {
    Item filter = wrap(Kind::ClearCoatFilter, std::move(inner));
    filter->setParameter<std::wstring>("TransmissionModel", L"RefractiveDirac");
    filter->setParameter<std::wstring>("TransmissionVariant", L"NoSolidAngleCompression");
    return filter;
}

// A layer of a kind the layered representation does not know.
class OtherLayer final : public BSDFLayer {
public:
    bool initialize(const std::shared_ptr<AxFRepresentationItem>&, const CoatColorSpecPtr&) override { return true; }
    // Answering false is what the refusal cases rely on: both creating an item and loading a
    // record must turn this layer down with "Unsupported BSDF layer!". The other overrides return
    // empty or zero values that carry no meaning.
    bool isCoating() const override { return false; }
    TransmissionModelEntry getTransmissionModel() const override { return {}; }
    TransmissionVariantEntry getTransmissionVariant() const override { return {}; }
    BrdfModelEntry getReflectionModel() const override { return {}; }
    BrdfVariantEntry getReflectionVariant() const override { return {}; }
    FresnelVariantEntry getFresnelVariant() const override { return {}; }
    PhysicalSize getPhysicalSize() const override { return {0.0, 0.0}; }
    PixelSize getResolution() const override { return {0, 0}; }
    void reset() override {}
};


// The "axf.type" of material m's first representation and of its input or first operand, as
// h5py reads them.
std::string nodeTypesByH5py(const std::string& path) {
    // Filters store their content under an input node and operators under numbered operands, so
    // the script tries the input first and falls back to operand 0. Attributes may come back as
    // bytes or as str, hence the decode. The print adds a newline, which the caller has to include
    // in its expected text.
    static const char* script = R"(import sys, h5py
f = h5py.File(sys.argv[1], "r")
g = f["com.orvane.Materials"]["m"]["com.orvane.Representations"]["0"]
inner = g["com.orvane.Input"] if "com.orvane.Input" in g else g["com.orvane.Operands"]["0"]
text = lambda v: v.decode() if isinstance(v, bytes) else str(v)
print(text(g.attrs["axf.type"]), text(inner.attrs["axf.type"]))
)";
    return test::h5pyOutput(script, path);
}

// Keeps the reported fractions in call order, so a test can compare the sequence and not just the
// final value. It never asks for cancellation, so an operation under test is not stopped halfway
// by it.
class RecordingListener : public utils::ProgressListener {
public:
    std::vector<double> reported;

    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(1, 0); }
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { reported.push_back(fraction); }
    void setActionText(const std::wstring&) override {}
};

class LayeredRepresentationTest : public ::testing::Test {
protected:
    // The comma operator makes sure the global logger is requested before the capture is
    // constructed; its right operand, the empty string, is the actual constructor argument. The
    // cast to void discards the logger and rules out an overloaded comma.
    LayeredRepresentationTest() : capture(((void)utils::globalLogger(), L"")) {}
    utils::test::LogCapture capture;
};

TEST_F(LayeredRepresentationTest, SetCoatingRebuildsTheItemAndKeepsProcessingInfo) {
    svbrdf s = record(L"Schlick1994");
    s.sourceItem = ggxBase();
    // Set on the old item, which setCoating replaces by a filter; the value has to be copied to
    // the new root to survive.
    s.sourceItem->setParameter<std::wstring>("ProcessingInfo", L"$(MATERIAL)/com.orvane.ProcessingInfos/p");
    s.setCoating(kSmoothCoat, false);
    ASSERT_TRUE(s.sourceItem);
    EXPECT_EQ(s.sourceItem->kind, Kind::ClearCoatFilter);
    EXPECT_EQ(s.sourceItem->getRepresentationClass(false).wstring(), L"SVBRDF");
    EXPECT_EQ(s.sourceItem->getParameter<std::wstring>("ProcessingInfo", L""),
              L"$(MATERIAL)/com.orvane.ProcessingInfos/p");
    // The coat does not show in the profile name: an uncoated GGX record gets the same one in
    // ProfileNameOrWarning.
    EXPECT_EQ(s.sourceItem->profile, L"Svbrdf [GGX]");

    // Without an earlier item, or with keepItem, nothing is carried over or rebuilt.
    svbrdf fresh = record(L"Schlick1994");
    fresh.setCoating(kSmoothCoat, false);
    ASSERT_TRUE(fresh.sourceItem);
    EXPECT_FALSE(fresh.sourceItem->hasParameter("ProcessingInfo"));
    const auto kept = fresh.sourceItem;
    fresh.setCoating(kRoughCoat, true);
    // Compares pointers, so the very same item object must still be there. It was built for the
    // smooth coat, which means that with keepItem the item does not follow the record's new coat.
    EXPECT_EQ(fresh.sourceItem, kept);
}

TEST_F(LayeredRepresentationTest, ClearCoatFilterOverAnSvbrdfIsOneCoatingLayer) {
    Item base = ggxBase();
    const SvbrdfResourcePtr ior = constant({1.6f}, L"IOR");
    Item item = smoothFilterAround(std::move(base));
    item->setResourceItem(axf::ClearCoatIOR, std::make_unique<AxFResourceItem>(ior, 0));
    // wrap left the class on both nodes. Clearing it on the base leaves the filter as its one
    // holder, so the reader has to hand the class down when it takes the filter off; otherwise the
    // base layer would end up without one.
    item->children.front()->representationClass.reset();

    LayeredRepresentation layered;
    layered.readFromItem(item.get(), nullptr);
    ASSERT_EQ(layered.getLayerCount(), 1u);
    const auto coating = layered.getCoatingLayer();
    ASSERT_TRUE(coating);
    EXPECT_TRUE(test::sameSpec(coating->getSpec(), kSmoothCoat));
    EXPECT_TRUE(coating->getIORTexture(false)->equals(ior));
    ASSERT_TRUE(layered.getBaseLayer());
    EXPECT_EQ(layered.getBaseLayer()->kind, Kind::AdditionOperator);
    EXPECT_EQ(layered.getBaseLayer()->getRepresentationClass(false).wstring(), L"SVBRDF") << "inherited class is kept";
    EXPECT_FALSE(layered.transparency);
    EXPECT_FALSE(layered.displacement);

    // Written back, the filter holds the class and the base none.
    const Item back = layered.createRepresentationItem();
    EXPECT_EQ(back->kind, Kind::ClearCoatFilter);
    EXPECT_EQ(back->getRepresentationClass(false).wstring(), L"SVBRDF");
    ASSERT_EQ(back->children.size(), 1u);
    // The child reports no class although its parent has one, so with false the query looks at the
    // node itself and does not inherit.
    EXPECT_FALSE(back->children.front()->getRepresentationClass(false).isSet());
    EXPECT_TRUE(back->hasResourceItem(axf::ClearCoatIOR));
}

TEST_F(LayeredRepresentationTest, TransparencyStaysOutermostAroundDisplacement) {
    const SvbrdfResourcePtr alpha = constant({0.5f}, L"Alpha");
    const SvbrdfResourcePtr height = texture(1, 0.1f, L"Height");
    // The displacement filter is built first as the inner item, then wrapped by transparency,
    // which gives transparency, displacement, base from the outside in.
    Item item = filterAround(Kind::TransparencyFilter, axf::TransparencyAlpha, alpha,
                             filterAround(Kind::DisplacementFilter, axf::DisplacementHeight, height, ggxBase()));
    LayeredRepresentation layered;
    layered.readFromItem(item.get(), nullptr);
    // Comparing the pointers checks that the resources are passed through as the same objects and
    // not as equal copies.
    EXPECT_EQ(layered.transparency, alpha);
    EXPECT_EQ(layered.displacement, height);
    ASSERT_TRUE(layered.getBaseLayer());
    EXPECT_EQ(layered.getBaseLayer()->kind, Kind::AdditionOperator);
    // Neither filter counts as a layer; their resources sit in members of their own, so an
    // uncoated material with both filters still has zero layers.
    EXPECT_EQ(layered.getLayerCount(), 0u);

    // Checks the order of the nodes and that the class sits on the outermost one alone. The fatal
    // ASSERT checks need a function returning void, and a failing one leaves just this lambda, so
    // the test body goes on after it.
    const auto expectNesting = [](const AxFRepresentationItem& root) {
        ASSERT_EQ(root.kind, Kind::TransparencyFilter);
        EXPECT_EQ(root.getRepresentationClass(false).wstring(), L"SVBRDF");
        ASSERT_EQ(root.children.size(), 1u);
        const AxFRepresentationItem& inner = *root.children.front();
        ASSERT_EQ(inner.kind, Kind::DisplacementFilter);
        EXPECT_FALSE(inner.getRepresentationClass(false).isSet());
        ASSERT_EQ(inner.children.size(), 1u);
        EXPECT_EQ(inner.children.front()->kind, Kind::AdditionOperator);
        EXPECT_FALSE(inner.children.front()->getRepresentationClass(false).isSet());
    };
    expectNesting(*layered.createRepresentationItem());

    // Through the record: both go to their slots and come out in the same order.
    svbrdf s;
    loadLayeredSvbrdf(s, layered, ColorSpec::sRgbE(), true, nullptr);
    EXPECT_EQ(s.parameterResources[axf::TransparencyAlpha], alpha);
    EXPECT_EQ(s.parameterResources[axf::DisplacementHeight], height);
    ASSERT_TRUE(s.sourceItem);
    expectNesting(*s.sourceItem);
    // This tree is built anew from the record, while the line before looks at the item stored by
    // loading. The two paths must agree on the nesting.
    expectNesting(*s.buildRepresentationItem(false));
}

TEST_F(LayeredRepresentationTest, VolumetricBaseTakesTheCoatingIOR) {
    const auto volumetricBase = [] {
        Item base = makeItem(Kind::Volumetric, AxFVersion(1, 8, 0));
        base->representationClass.assign(axf::ERepresentationClassBase::Volumetric);
        base->setParameter<std::wstring>("PhaseFunction", L"HenyeyGreenstein");
        // The base starts with an IOR of 1.3 while the coat below has 1.5, so the result shows
        // which of the two was taken.
        base->setResourceItem(axf::VolumeIOR, std::make_unique<AxFResourceItem>(constant({1.3f}, L"IOR"), 0));
        return std::shared_ptr<AxFRepresentationItem>(std::move(base));
    };
    const auto rough = makeSpec(L"GGX", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel");
    const SvbrdfResourcePtr ior = constant({1.5f}, L"IOR");

    LayeredRepresentation layered;
    layered.baseLayer = volumetricBase();
    layered.layers = {coatingLayer(rough, ior)};
    const Item item = layered.createRepresentationItem();
    ASSERT_EQ(item->kind, Kind::AdditionOperator) << "a layering operator at the top is wrapped";
    EXPECT_EQ(item->getRepresentationClass(false).wstring(), L"TransmissiveLayered");
    ASSERT_EQ(item->children.size(), 1u);
    const AxFRepresentationItem& layering = *item->children.front();
    ASSERT_EQ(layering.kind, Kind::LayeringOperator);
    EXPECT_EQ(layering.getRepresentationClass(false).wstring(), L"TransmissiveLayered");
    ASSERT_EQ(layering.children.size(), 2u);
    // The operands run from top to bottom: the coat comes first and the base last, so back() is
    // the volume.
    const AxFRepresentationItem& volume = *layering.children.back();
    EXPECT_EQ(volume.getRepresentationClass(false).wstring(), L"Volumetric");
    ASSERT_TRUE(volume.findResourceItem(axf::VolumeIOR, false));
    EXPECT_EQ(volume.findResourceItem(axf::VolumeIOR, false)->getResource(), ior);
    // The created tree holds the coat's 1.5 while this base still has 1.3, so the IOR must be
    // replaced in a copy. Writing to the base directly would change the layered representation
    // with each call.
    EXPECT_EQ(layered.baseLayer->findResourceItem(axf::VolumeIOR, false)->getResource()->getMeanValue(), 1.3f)
        << "the layered representation's own base is left alone";

    // Differing specular and transmission IORs, and a texture as IOR, are refused.
    const auto differing = coatingLayer(rough, ior);
    // Replaces the IOR of the transmission node alone. The specular side keeps 1.5 against 1.4
    // here, and a volume has room for just one value, so creation must stop instead of picking
    // one.
    differing->getItem()->findChildOfKind(Kind::TransmissionModel)->setResourceItem(
        axf::TransmissionIOR, std::make_unique<AxFResourceItem>(constant({1.4f}, L"IOR"), 0));
    layered.layers = {differing};
    EXPECT_EQ(thrown([&] { layered.createRepresentationItem(); }), L"Differing IORs in coating layer not supported!");
    // One texture serves the whole coat here, so the two IORs do not differ and the refusal is
    // about the texture itself: the volume needs a single constant.
    layered.layers = {coatingLayer(rough, texture(1, 1.5f, L"IOR"))};
    EXPECT_EQ(thrown([&] { layered.createRepresentationItem(); }), L"Spatially varying IOR not supported!");

    // A smooth coat becomes a clear-coat filter, and the volume IOR goes.
    layered.layers = {coatingLayer(kSmoothCoat, ior)};
    const Item filtered = layered.createRepresentationItem();
    ASSERT_EQ(filtered->kind, Kind::ClearCoatFilter);
    EXPECT_EQ(filtered->getRepresentationClass(false).wstring(), L"Volumetric");
    EXPECT_FALSE(filtered->children.front()->hasResourceItem(axf::VolumeIOR));
}

TEST_F(LayeredRepresentationTest, Refusals) {
    const auto read = [](Item item) {
        // The item moves into a shared_ptr because Case stores a std::function, which needs a
        // copyable callable; a lambda that captured the unique_ptr could not be copied. Reading
        // starts when the case runs, not when the table is built.
        return [item = std::shared_ptr<AxFRepresentationItem>(std::move(item))] {
            LayeredRepresentation layered;
            layered.readFromItem(item.get(), nullptr);
        };
    };
    const auto threeLayers = [] {
        Item layering = makeItem(Kind::LayeringOperator, AxFVersion(1, 8, 0));
        for (int i = 0; i < 3; ++i) layering->addChild(ggxBase());
        return layering;
    };
    const auto twoLayers = [] {
        Item layering = makeItem(Kind::LayeringOperator, AxFVersion(1, 8, 0));
        // A diffuse model stands where the coat is expected, above a valid base. The number of
        // operands is therefore fine, and the refusal comes from turning the first one into a
        // coating layer.
        layering->addChild(makeItem(Kind::DiffuseModel));
        layering->addChild(ggxBase());
        return layering;
    };
    const SvbrdfResourcePtr alpha = constant({0.5f}, L"Alpha");
    const SvbrdfResourcePtr height = constant({0.1f}, L"Height");

    // The layers are captured by value and the base is built inside the callable, so a run works
    // on its own tree. Passing no layers and no base isolates the check for the missing base.
    const auto create = [](std::vector<std::shared_ptr<BSDFLayer>> layers, bool withBase) {
        return [layers, withBase] {
            LayeredRepresentation layered;
            layered.layers = layers;
            if (withBase) layered.baseLayer = ggxBase();
            layered.createRepresentationItem();
        };
    };
    const auto load = [](std::vector<std::shared_ptr<BSDFLayer>> layers, std::shared_ptr<AxFRepresentationItem> base) {
        return [layers, base] {
            LayeredRepresentation layered;
            layered.layers = layers;
            layered.baseLayer = base;
            svbrdf s;
            loadLayeredSvbrdf(s, layered, ColorSpec::sRgbE(), false, nullptr);
        };
    };
    const std::shared_ptr<AxFRepresentationItem> dodAzuze = ggxBase();
    // Just the class is changed; the tree below is still a readable GGX tree. The refusal thus
    // comes from the class and not from a node the loader cannot parse.
    dodAzuze->representationClass.assign(axf::ERepresentationClassBase::DodAzuze2);
    const auto smooth = coatingLayer(kSmoothCoat);
    const auto other = std::make_shared<OtherLayer>();

    struct Case {
        const char* what;
        std::function<void()> run;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"null item", read(nullptr), L"Not a valid representation!"},
        {"unknown kind", read(std::make_unique<AxFRepresentationItem>()), L"Representation version not supported"},
        {"version above the library's", read(makeItem(Kind::AdditionOperator, AxFVersion(2, 0, 0))),
         L"Representation version not supported"},
        {"legacy SVBRDF base", read(makeItem(Kind::Svbrdf, AxFVersion(1, 0, 0))), L"Representation type not supported"},
        {"three layers", read(threeLayers()), L"More than one transmissive layer not supported yet!"},
        {"a layer that is no coat", read(twoLayers()), L"Creation of Coating Layer failed."},
        {"two transparency filters",
         read(filterAround(Kind::TransparencyFilter, axf::TransparencyAlpha, alpha,
                           filterAround(Kind::TransparencyFilter, axf::TransparencyAlpha, alpha, ggxBase()))),
         L"Multiple transparency filter nodes not supported!"},
        {"two displacement filters",
         read(filterAround(Kind::DisplacementFilter, axf::DisplacementHeight, height,
                           filterAround(Kind::DisplacementFilter, axf::DisplacementHeight, height, ggxBase()))),
         L"Multiple displacement filter nodes not supported!"},
        {"create: two layers", create({smooth, smooth}, true), L"Unsupported number of BSDF layers!"},
        {"create: no base", create({}, false), L"Base layer is missing!"},
        {"create: not a coating", create({other}, true), L"Unsupported BSDF layer!"},
        {"create: refractive coat without variant",
         create({coatingLayer(makeSpec(L"RefractiveDirac", nullptr, nullptr, nullptr, L"SimpleFresnel"))}, true),
         L"Coating cannot be stored!"},
        {"load: two layers", load({smooth, smooth}, ggxBase()), L"Unsupported number of BSDF layers!"},
        {"load: no base", load({smooth}, nullptr), L"Base layer is missing!"},
        {"load: not a coating", load({other}, ggxBase()), L"Unsupported BSDF layer!"},
        {"load: unreadable base", load({}, dodAzuze), L"Unsupported base layer!"},
        {"coat of a GGX transmission",
         [] {
             // The coat's fields are set by hand instead of through setCoating, so that
             // createCoatingLayer itself meets the GGX transmission and has to refuse it.
             svbrdf s = record(L"Schlick1994");
             s.hasCoating = true;
             s.coatingTransmissionModel.assign(ETransmissionModelBase::GGX);
             s.createCoatingLayer();
         },
         L"Unsupported transmission model!"},
    };
    // The full message is compared, so changing the wording of an error means changing this table
    // too. The name of the case is printed on failure because the loop has one line for them all.
    for (const Case& c : cases) EXPECT_EQ(thrown(c.run), c.text) << c.what;
}

// Reading reports its five steps; loading gives the base the first half and the coat the second.
TEST_F(LayeredRepresentationTest, ProgressOfReadingAndLoading) {
    const Item item = smoothFilterAround(ggxBase());
    RecordingListener reading;
    utils::Progress readingProgress(&reading);
    LayeredRepresentation layered;
    layered.readFromItem(item.get(), &readingProgress);
    // The comparison is exact, so the way the fraction is computed matters: 3.0 / 5 gives the
    // double nearest to 0.6, while adding or multiplying 0.2 can end one bit away and would fail.
    EXPECT_EQ(reading.reported, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));

    RecordingListener loading;
    utils::Progress loadingProgress(&loading);
    svbrdf s;
    loadLayeredSvbrdf(s, layered, ColorSpec::sRgbE(), false, &loadingProgress);
    // The coat's own five steps mapped to the second half: a step at 0.2 becomes 0.5 + 0.5 * 0.2 =
    // 0.6, and the last one reaches 1.0.
    const std::vector<double> coat = {0.6, 0.7, 0.8, 0.9, 1.0};
    // Demands at least one report from the base. Without it, base would be 0 and base - 1 below
    // would wrap around to a huge unsigned index.
    ASSERT_GT(loading.reported.size(), coat.size());
    const std::size_t base = loading.reported.size() - coat.size();
    // The number of reports from the base is left open. They just have to stay within the first
    // half, and the last one must land on 0.5, where the coat takes over.
    for (std::size_t i = 0; i < base; ++i) EXPECT_LE(loading.reported[i], 0.5) << i;
    EXPECT_DOUBLE_EQ(loading.reported[base - 1], 0.5);
    for (std::size_t i = 0; i < coat.size(); ++i) EXPECT_NEAR(loading.reported[base + i], coat[i], 1e-12) << i;
}

// A transparency filter with nothing below it: no base, which every later step refuses.
TEST_F(LayeredRepresentationTest, MissingBaseStaysEmpty) {
    Item item = makeItem(Kind::TransparencyFilter);
    item->representationClass.assign(axf::ERepresentationClassBase::SVBRDF);
    item->setResourceItem(axf::TransparencyAlpha, std::make_unique<AxFResourceItem>(constant({0.5f}, L"Alpha"), 0));
    LayeredRepresentation layered;
    // Reading accepts the incomplete tree and still keeps the alpha, so a caller cannot take a
    // successful read as proof that there is a base.
    ASSERT_NO_THROW(layered.readFromItem(item.get(), nullptr));
    EXPECT_FALSE(layered.getBaseLayer());
    EXPECT_TRUE(layered.transparency);
    EXPECT_EQ(thrown([&] { layered.createRepresentationItem(); }), L"Base layer is missing!");
    svbrdf s;
    EXPECT_EQ(thrown([&] { loadLayeredSvbrdf(s, layered, ColorSpec::sRgbE(), true, nullptr); }),
              L"Base layer is missing!");
}

TEST_F(LayeredRepresentationTest, ProfileNameOrWarning) {
    const wchar_t* warning = L"LayeredRepresentation: non-profile-compliant representation item created";
    const Item ggx = record(L"Schlick1994").buildRepresentationItem(false);
    EXPECT_EQ(ggx->profile, L"Svbrdf [GGX]");
    // This has to be checked before the Ward item is built, since that one does log the warning
    // and the capture keeps collecting for the whole test.
    EXPECT_EQ(capture.count(warning), 0) << capture.dump();
    // Ward with the 1992 variant fits no profile.
    const Item ward = record(nullptr).buildRepresentationItem(false);
    // An item that fits no profile is still created and returned; the empty name and the logged
    // warning are the signs of it.
    EXPECT_EQ(ward->profile, L"");
    EXPECT_TRUE(capture.has(L"warning", warning)) << capture.dump();
}

TEST_F(LayeredRepresentationTest, BuildDowngradesFresnelAndConvertsToTheNeededVersion) {
    svbrdf normalized = record(L"Schlick1994Normalized");
    const Item item = normalized.buildRepresentationItem(true);
    const auto specular = item->collectItemsOfKind(Kind::SpecularModel);
    ASSERT_EQ(specular.size(), 1u);
    // The record asks for the normalised variant, but the item names the plain one: the downgrade
    // is active by default when building with true. Clearing downgradeNormalizedFresnel below
    // keeps the record's own variant.
    EXPECT_EQ(specular.front()->getParameter<std::wstring>("FresnelVariant", L""), L"Schlick1994");
    EXPECT_EQ(item->version, AxFVersion(1, 5, 0)) << "GGX with one lobe and Schlick's Fresnel";
    normalized.downgradeNormalizedFresnel = false;
    // The item is a temporary that lives to the end of the full expression, so the node reached
    // through front() is still valid while its parameter is read.
    EXPECT_EQ(normalized.buildRepresentationItem(true)->collectItemsOfKind(Kind::SpecularModel).front()->getParameter<
                  std::wstring>("FresnelVariant", L""),
              L"Schlick1994Normalized");

    // A Ward record needs no more than 1.0, where the tree takes the older single-node form.
    const svbrdf ward = record(nullptr);
    const Item converted = ward.buildRepresentationItem(true);
    // The conversion changes the shape of the tree and not just its version number. The same
    // record built with false keeps its addition operator, so code that walks the operands must
    // not assume them after a conversion.
    EXPECT_EQ(converted->kind, Kind::Svbrdf);
    EXPECT_EQ(converted->version, AxFVersion(1, 0, 0));
    EXPECT_EQ(ward.buildRepresentationItem(false)->kind, Kind::AdditionOperator);
}

// A clear coat over a GGX SVBRDF, written into a real file, read back as layers and loaded.
TEST_F(LayeredRepresentationTest, RoundTripThroughAnAxFFile) {
    struct Case {
        const char* what;
        CoatingLayer::Specification coat;
        std::int32_t storedAs;
        const char* nodeTypes;
    };
    // The node types h5py finds: the representation and its input or first operand.
    const Case cases[] = {
        {"smooth coat", kSmoothCoat, Kind::ClearCoatFilter, "com.orvane.ClearCoatFilter com.orvane.SummationOperator"},
        {"rough coat", kRoughCoat, Kind::AdditionOperator, "com.orvane.SummationOperator com.orvane.LayeringOperator"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ov::test::TempFolder folder;
        const std::string path = (folder / "layered.axf").string();

        svbrdf source = record(L"Schlick1994");
        // The item is not built here, because the coating slots are filled just below.
        // writeRepresentation has to supply it, and the check of sourceItem's kind after writing
        // relies on that.
        source.setCoating(c.coat, true);
        auto& slots = source.coatingParameterResources;
        const SvbrdfResourcePtr normal = texture(3, 0.2f, L"Normal");
        const SvbrdfResourcePtr ior = constant({1.6f}, L"IOR");
        // Transmission and reflection share one normal and one IOR, as they belong to the same
        // surface. Both slots are compared after reading, so a value restored to just one of them
        // is noticed.
        slots[axf::TransmissionNormal] = slots[axf::SpecularNormal] = normal;
        slots[axf::TransmissionIOR] = slots[axf::SpecularIOR] = ior;
        std::vector<std::int32_t> coatingSlots = {axf::TransmissionNormal, axf::SpecularNormal, axf::TransmissionIOR,
                                                  axf::SpecularIOR};
        // These slots are filled for the rough coat alone. The smooth one has no reflection lobe,
        // and the list of slots to compare has to match what was set, since an empty slot fails
        // the comparison below.
        if (c.coat.reflectionModel.isSet()) {
            slots[axf::SpecularLobes] = constant({0.2f}, L"Lobe");
            slots[axf::TransmissionColor] = constant({0.9f, 0.8f, 0.7f});
            slots[axf::InternalReflectionAmount] = constant({0.3f}, L"SpecularAmount");
            coatingSlots.insert(coatingSlots.end(),
                                {axf::SpecularLobes, axf::TransmissionColor, axf::InternalReflectionAmount});
        }
        {
            // The enclosing braces end the life of this file object, and of the material node
            // taken from it, before h5py and the second AxFFile open the same path.
            axf::AxFFile file(ov::from_utf8(path), false, false, false);
            ASSERT_TRUE(file.isOpen());
            auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            // Starts at -1 and is passed by reference; the write stores the index of the new
            // representation in it, 0 for the first one of this material.
            std::int32_t index = -1;
            ASSERT_TRUE(source.writeRepresentation(material, index, AxFVersion(1, 0, 0), 0));
            EXPECT_EQ(index, 0);
            EXPECT_EQ(source.sourceItem->kind, c.storedAs);
        }
        // The kind of the root is not enough for the rough coat, as an uncoated GGX record has an
        // addition operator at the top too. The second node type shows that the layering operator
        // really is in the file.
        EXPECT_EQ(nodeTypesByH5py(path), std::string(c.nodeTypes) + "\n");

        axf::AxFFile file(ov::from_utf8(path), false, true, false);
        ASSERT_TRUE(file.isOpen());
        auto* material = file.getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m");
        ASSERT_NE(material, nullptr);
        LayeredRepresentation layered;
        ASSERT_NO_THROW(layered.readFromMaterial(material, nullptr));
        ASSERT_EQ(layered.getLayerCount(), 1u);
        ASSERT_TRUE(layered.getCoatingLayer());
        svbrdf read;
        ASSERT_NO_THROW(loadLayeredSvbrdf(read, layered, ColorSpec::sRgbE(), true, nullptr));

        // The casts reduce both records to their model information, so resources and items stay
        // out of this comparison; the slots are compared one by one below.
        EXPECT_TRUE(static_cast<const BrdfModelInfo&>(read) == static_cast<const BrdfModelInfo&>(source));
        EXPECT_TRUE(read.hasCoating);
        EXPECT_TRUE(test::sameSpec({read.coatingTransmissionModel, read.coatingTransmissionVariant,
                                    read.coatingReflectionModel, read.coatingReflectionVariant,
                                    read.coatingFresnelVariant},
                                   c.coat));
        for (std::int32_t type : coatingSlots) {
            SCOPED_TRACE(type);
            const auto& r = read.coatingParameterResources[static_cast<std::size_t>(type)];
            ASSERT_TRUE(r);
            // The resources were loaded from the file into new objects, so their content is
            // compared; comparing the pointers, as the tests in memory do, would fail here.
            EXPECT_TRUE(r->equals(slots[static_cast<std::size_t>(type)]));
        }
        // The coat uses slots of its own, and some type numbers, such as the lobes, occur in both
        // arrays. Checking the base as well shows that loading the coat did not overwrite it.
        for (std::int32_t type : {axf::DiffuseColor, axf::SpecularColor, axf::SpecularLobes, axf::Fresnel}) {
            SCOPED_TRACE(type);
            const auto& r = read.parameterResources[static_cast<std::size_t>(type)];
            ASSERT_TRUE(r);
            EXPECT_TRUE(r->equals(source.parameterResources[static_cast<std::size_t>(type)]));
        }
        ASSERT_TRUE(read.sourceItem);
        EXPECT_EQ(read.sourceItem->kind, c.storedAs);
    }
}

}  // namespace
}  // namespace KORVELT::brdf
