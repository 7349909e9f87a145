// The SVBSDF and transmissive layered texture decoders: coating layers built in memory, and
// transmissive layered materials written into real AxF files and loaded back.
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
#include "processing/brdf/coating_layer.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/coat_test_support.h"
#include "processing/brdf/tests/svbrdf_test_support.h"
#include "processing/decode/decoder_registry.h"
#include "processing/decode/svbrdf_textures.h"
#include "processing/decode/svbsdf_textures.h"
#include "processing/decode/tests/decode_test_support.h"
#include "processing/utils/logging.h"
#include "processing/utils/tests/log_capture.h"

namespace KORVELT::decode {
namespace {

using axf::resource::AxFRepresentationItem;
using axf::resource::AxFResourceItem;
using axf::resource::ColorSpec;
using brdf::test::constant;
using brdf::test::makeSpec;
using brdf::test::texture;
using Kind = axf::AxFRepresentationKind;
using ItemPtr = std::shared_ptr<AxFRepresentationItem>;

// The GGX lobe here makes the coat rough, which gives the decoder five textures instead of two.
// The null second argument leaves the transmission variant out, so getClearcoatVariant() is
// expected to be unset for this coat.
const brdf::CoatingLayer::Specification kRoughCoat =
    makeSpec(L"RefractiveDirac", nullptr, L"GGX", L"Ross2005", L"SimpleFresnel");

// With the specular model and variant null there is no lobe, and the decoder then lists just "IOR"
// and "Normal".
const brdf::CoatingLayer::Specification kSmoothCoat =
    makeSpec(L"RefractiveDirac", L"NoSolidAngleCompression", nullptr, nullptr, L"SimpleFresnel");

// Only the index of refraction is supplied; the other resource arguments are null, so what a
// decoder lists beyond the IOR must come from the specification or from defaults. A null ior is a
// valid input too and leads to the layer's uniform default index.
std::shared_ptr<brdf::CoatingLayer> coat(const brdf::SvbrdfResourcePtr& ior,
                                         const brdf::CoatingLayer::Specification& spec = kRoughCoat) {
    auto layer = std::make_shared<brdf::CoatingLayer>();
    layer->setup(spec, nullptr, ior, nullptr, nullptr, nullptr, nullptr, ColorSpec::sRgbE());
    return layer;
}

// Builds a new item on each call, which matters to callers that change the result in place, as the
// refusal test does when it assigns another class.
ItemPtr svbrdfBase() { return ItemPtr(brdf::test::record(L"Schlick1994").buildRepresentationItem(false)); }

// A coat over the GGX base with the filters given, as the item tree the writer stores.
ItemPtr layeredItem(bool withCoat, const brdf::SvbrdfResourcePtr& alpha, const brdf::SvbrdfResourcePtr& height) {
    // A null alpha or height means that filter is absent from the tree, and the decoder then
    // reports neither its texture nor its flag.
    brdf::LayeredRepresentation layered;
    layered.baseLayer = svbrdfBase();
    if (withCoat) layered.layers = {coat(constant({1.5f}, L"IOR"))};
    layered.transparency = alpha;
    layered.displacement = height;
    return ItemPtr(layered.createRepresentationItem());
}

// Keeps each reported fraction in order, so a test can compare the whole sequence and not just the
// final value. It never cancels, so a decoder that asks runs to its end. Values accumulate, so use
// a new listener for each initialization that is to be checked.
struct CoatProgress : utils::ProgressListener {
    std::vector<double> values;
    void log(const std::wstring&) override {}
    bool wasCanceled() override { return false; }
    void setProgress(double fraction) override { values.push_back(fraction); }
    void setActionText(const ov::LocalizableString&) override {}
    void setActionText(const std::wstring&) override {}
    utils::ThreadCount getThreadCount() override { return utils::ThreadCount(1, 0); }
};

// Keeps the decoder's own order, so comparing the result with a list also checks which index each
// texture has. Later lines rely on that when they fetch a texture by number.
std::vector<std::string> namesOf(const TextureDecoder& d) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < d.getTextureCount(); ++i) names.push_back(d.getTexture(static_cast<int>(i)).name);
    return names;
}

class SvbsdfTexturesTest : public ::testing::Test {
protected:
    // The comma expression calls globalLogger() first and then yields L"decode" as the constructor
    // argument, so the global logger has been requested before the capture is constructed. The
    // void cast discards the logger and rules out an overloaded comma operator.
    SvbsdfTexturesTest() : capture(((void)utils::globalLogger(), L"decode")) {}
    utils::test::LogCapture capture;
};

TEST_F(SvbsdfTexturesTest, DesktopGlslKeepsTheDescriptionOnly) {
    const auto layer = coat(constant({1.5f}, L"IOR"));
    SvbsdfTextures d;
    // On this platform initialization succeeds without producing textures or shader text. The
    // model and variant answers below must therefore come from the layer's specification, not from
    // the texture list.
    ASSERT_TRUE(d.initialize(layer, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), ID_KORVELT_GLSL, nullptr));
    EXPECT_EQ(d.getTextureCount(), 0u);
    EXPECT_EQ(d.getFragmentShaderSource(), "");
    EXPECT_TRUE(d.getClearcoatModel() == brdf::ETransmissionModelBase::RefractiveDirac);
    EXPECT_FALSE(d.getClearcoatVariant().isSet());
    EXPECT_TRUE(d.getSpecularModel() == brdf::EBrdfModelTypeBase::GGX);
    EXPECT_TRUE(d.getSpecularVariant() == brdf::EBrdfModelVariantBase::Ross2005);
    EXPECT_TRUE(d.getFresnelVariant() == brdf::EFresnelVariantBase::SimpleFresnel);
    EXPECT_TRUE(d.hasFresnel());
    EXPECT_TRUE(capture.has(L"info", L"Creating texture decoder for AxF representation: SVBSDF")) << capture.dump();
    // The diffuse model stays unset, where an SVBRDF decoder answers Lambert.
    EXPECT_FALSE(d.getDiffuseModel().isSet());
    // A decoder that was never initialized already answers Lambert, so the difference comes from
    // the class and not from the data loaded.
    EXPECT_TRUE(SvbrdfTextures().getDiffuseModel() == brdf::EDiffuseModelBase::Lambert);
    // One negated chain requires each flag to be false. hasClearcoat() is among them although
    // getClearcoatModel() is set: the layer names its own transmission model but does not claim to
    // have a coat on top.
    EXPECT_FALSE(d.hasAlpha() || d.hasTransmission() || d.hasHeight() || d.hasClearcoat() || d.isVolumetric());
}

TEST_F(SvbsdfTexturesTest, OtherPlatformsGetTheCoatTextures) {
    CoatProgress progress;
    SvbsdfTextures d;
    // The smooth coat goes through the same six progress steps although just two textures result,
    // so the number of steps does not follow the number of textures.
    ASSERT_TRUE(d.initialize(coat(texture(1, 1.4f, L"IOR"), kSmoothCoat), ColorSpec::sRgbE(),
                             test::origin(test::kBottomLeft), 0, &progress));
    EXPECT_EQ(namesOf(d), (std::vector<std::string>{"IOR", "Normal"})) << "a smooth coat has nothing more";
    // The fractions are compared exactly as doubles, so the expected values are written as the
    // quotients k / 6.0. A decoder that summed up 1 / 6.0 instead could differ in the last bit and
    // fail.
    EXPECT_EQ(progress.values, (std::vector<double>{1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0, 1.0}));
    const utils::TextureStruct& ior = d.getTexture(0);
    ASSERT_EQ(ior.floatLevels.size(), 1u);
    EXPECT_EQ(ior.floatLevels[0].getWidth(), 4u);
    EXPECT_FLOAT_EQ(ior.floatLevels[0].data()[0], 1.4f);

    // A rough coat adds its colour, its lobe and its internal reflection.
    SvbsdfTextures rough;
    // Just the IOR has a resource in this layer. The three additional textures are listed although
    // the layer was set up with null for its other resources.
    ASSERT_TRUE(rough.initialize(coat(texture(1, 1.4f, L"IOR")), ColorSpec::sRgbE(), test::origin(test::kBottomLeft),
                                 0, nullptr));
    EXPECT_EQ(namesOf(rough), (std::vector<std::string>{"IOR", "Normal", "TransmissionColor", "SpecularRoughness",
                                                        "InternalReflectionAmount"}));

    // Without an IOR texture: one texel of the default index.
    SvbsdfTextures bare;
    ASSERT_TRUE(bare.initialize(coat(nullptr), ColorSpec::sRgbE(), test::origin(test::kBottomLeft), 0, nullptr));
    const utils::TextureStruct& fallback = bare.getTexture(0);
    ASSERT_EQ(fallback.name, "IOR");
    ASSERT_EQ(fallback.floatLevels.size(), 1u);
    EXPECT_EQ(fallback.floatLevels[0].getValueCount(), 1u);
    // The expected index is read from an equal layer rather than written as a number, so the test
    // follows the layer's default if that changes.
    EXPECT_FLOAT_EQ(fallback.floatLevels[0].data()[0], coat(nullptr)->getUniformIOR());

    // Null layer, unset origin.
    EXPECT_FALSE(SvbsdfTextures().initialize(nullptr, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), 0, nullptr));
    // The layer is valid here, so the unset origin alone causes the refusal, and the error line
    // checked next belongs to it.
    EXPECT_FALSE(SvbsdfTextures().initialize(coat(nullptr), ColorSpec::sRgbE(), test::origin(test::kUnset), 0, nullptr));
    EXPECT_TRUE(capture.has(L"error", L"Invalid value for texture origin argument")) << capture.dump();
}

TEST_F(SvbsdfTexturesTest, ALayerIsNoRootRepresentation) {
    const ItemPtr item = coat(constant({1.5f}, L"IOR"))->getItem();
    ASSERT_TRUE(item);
    ASSERT_EQ(item->getRepresentationClass(false).wstring(), L"SVBSDF");
    // The same class is accepted as a sub-decoder of a layered material; it is refused when it
    // stands as the root. The refusal is a null pointer plus an error line, not an exception.
    EXPECT_EQ(createTextureDecoder(item, ColorSpec::sRgbE(), test::origin(test::kBottomLeft), 0, nullptr), nullptr);
    EXPECT_TRUE(capture.has(L"error", L"Unsupported representation (class SVBSDF, version " + item->version.toString(1) +
                                          L" not supported as root representation)!"))
        << capture.dump();
}

// Holds the open file for as long as a test uses a node from it. The log capture comes from the
// base fixture.
class LayeredTexturesTest : public SvbsdfTexturesTest {
protected:
    // The item written as material m's representation "0" and read back from the file.
    axf::AxFRepresentationNode* written(const ItemPtr& item) {
        // The counter gives each call its own path: layered0.axf, layered1.axf and so on. The file
        // of the previous call is still open while the new one is written, so reusing one path
        // would write over a file in use.
        path = (folder / ("layered" + std::to_string(files++) + ".axf")).string();
        {
            // The inner scope destroys the writing handle before the file is opened again for
            // reading.
            axf::AxFFile out(ov::from_utf8(path), false, false, false);
            EXPECT_TRUE(out.isOpen());
            auto* m = out.getMaterialsNode(true)->getOrCreateChild<axf::AxFMaterialNode>("m", true);
            std::int32_t index = -1;
            EXPECT_TRUE(item->writeToNode(m, index, 0, false, nullptr));
        }
        // Closes the previous file before the next one is opened. Nodes returned by earlier calls
        // were reached through that file and must not be used from here on.
        file.reset();
        file = std::make_unique<axf::AxFFile>(ov::from_utf8(path), false, true, false);
        auto* reps = file->getMaterialsNode(false)->getChild<axf::AxFMaterialNode>("m")->getRepresentationsNode(true);
        // A missing representations node and a missing child "0" both end as null, which callers
        // must check before loading.
        return reps != nullptr ? reps->getChild<axf::AxFRepresentationNode>("0") : nullptr;
    }

    // Members are destroyed in reverse order, so file, declared last, closes before the folder
    // holding it goes away. Keep folder ahead of file.
    ov::test::TempFolder folder;
    std::string path;
    int files = 0;
    std::unique_ptr<axf::AxFFile> file;
};

TEST_F(LayeredTexturesTest, FiltersBecomeAlphaAndHeight) {
    const brdf::SvbrdfResourcePtr alpha = texture(1, 0.5f, L"Alpha");
    const brdf::SvbrdfResourcePtr height = texture(1, 0.1f, L"Height");
    struct Case {
        const char* what;
        brdf::SvbrdfResourcePtr alpha, height;
        std::vector<std::string> names;
    };
    // The "none" row expects an empty list even though coat and base are present: their textures
    // belong to the sub-decoders, and this decoder itself lists just the filters. The "both" row
    // also fixes the order, alpha before height.
    const Case cases[] = {{"none", nullptr, nullptr, {}},
                          {"height", nullptr, height, {"Height"}},
                          {"both", alpha, height, {"Alpha", "Height"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        axf::AxFRepresentationNode* node = written(layeredItem(true, c.alpha, c.height));
        ASSERT_NE(node, nullptr);
        TransmissiveLayeredTextures d;
        ASSERT_TRUE(d.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 0, nullptr))
            << capture.dump();
        EXPECT_EQ(namesOf(d), c.names);
        EXPECT_EQ(d.hasAlpha(), c.alpha != nullptr);
        EXPECT_EQ(d.hasHeight(), c.height != nullptr);
        EXPECT_EQ(d.getFragmentShaderSource(), "");
        EXPECT_TRUE(d.getClassFlag());
        // For the "none" row this loop has no iterations; the name comparison above is what covers
        // that case.
        for (std::size_t i = 0; i < d.getTextureCount(); ++i) {
            const utils::TextureStruct& t = d.getTexture(static_cast<int>(i));
            EXPECT_EQ(t.magFilter, gl::kLinear);
            EXPECT_EQ(t.minFilter, gl::kLinearMipmapLinear);
            EXPECT_EQ(t.wrapS, gl::kRepeat);
            // The filter's 4 x 2 texels counting up in steps of 0.01, the top row first.
            ASSERT_EQ(t.floatLevels.size(), 1u);
            const utils::Texture<float>& image = t.floatLevels[0];
            ASSERT_EQ(image.getWidth(), 4u);
            const float start = t.name == "Alpha" ? 0.5f : 0.1f;
            // For "Alpha" the last value, k = 7, is 0.5 + 0.07 = 0.57. The load asks for a
            // top-left origin, and the tolerance absorbs float rounding of the steps.
            for (std::uint64_t k = 0; k < 8; ++k) EXPECT_NEAR(image.data()[k], start + 0.01f * k, 1e-6f) << k;
        }
    }
}

TEST_F(LayeredTexturesTest, SubDecodersForTheLayerAndTheBase) {
    axf::AxFRepresentationNode* node = written(layeredItem(true, nullptr, nullptr));
    ASSERT_NE(node, nullptr);
    TransmissiveLayeredTextures d;
    ASSERT_TRUE(d.loadFromNode(node, ColorSpec::sRgbE(), test::origin(test::kTopLeft), ID_KORVELT_GLSL, nullptr))
        << capture.dump();
    // One coat plus the base: index 0 is the layer and index 1 the base, so the base comes after
    // the layers.
    ASSERT_EQ(d.getSubDecoderCount(), 2u);
    const std::unique_ptr<TextureDecoderInterface> layer = d.getSubDecoder(0, nullptr);
    ASSERT_NE(dynamic_cast<SvbsdfTextures*>(layer.get()), nullptr);
    EXPECT_TRUE(layer->getSpecularModel() == brdf::EBrdfModelTypeBase::GGX);
    const std::unique_ptr<TextureDecoderInterface> base = d.getSubDecoder(1, nullptr);
    ASSERT_NE(dynamic_cast<SvbrdfTextures*>(base.get()), nullptr);
    EXPECT_NE(base->getFragmentShaderSource(), "");
    EXPECT_EQ(d.getSubDecoder(2, nullptr), nullptr);
    // The cast gives the largest std::size_t. A bounds check that added one to the index would
    // wrap to 0 and let it through.
    EXPECT_EQ(d.getSubDecoder(static_cast<std::size_t>(-1), nullptr), nullptr);
    // The first decoder is still alive in layer, so the new one cannot be at the same address and
    // unequal pointers do prove a second object.
    EXPECT_NE(d.getSubDecoder(0, nullptr), layer) << "every call makes a new decoder";

    // A registry-made decoder for the class is this one.
    const ItemPtr item = layeredItem(true, nullptr, nullptr);
    const auto made = createTextureDecoder(item, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 0, nullptr);
    EXPECT_NE(dynamic_cast<TransmissiveLayeredTextures*>(made.get()), nullptr);
}

TEST_F(LayeredTexturesTest, RefusalsAndReadingErrors) {
    // The pointer is passed by value but the item is shared, so the class of the caller's own item
    // changes. Pass an item that nothing else needs, as the calls below do.
    const auto classed = [](ItemPtr item, axf::ERepresentationClassBase::value_type value) {
        item->representationClass.assign(value);
        return item;
    };
    // Children are cloned because the same coat item is passed twice in one case; each place in
    // the tree then has an item of its own. The order is top layer first, base last.
    const auto layering = [](std::vector<ItemPtr> children) {
        auto item = std::make_shared<AxFRepresentationItem>(Kind::LayeringOperator, axf::AxFVersion(1, 8, 0));
        item->representationClass.assign(axf::ERepresentationClassBase::TransmissiveLayered);
        for (const ItemPtr& c : children) item->addChild(c->clone(0));
        return item;
    };
    // Wraps one filter node around inner. Nesting two calls gives a tree with two filters of the
    // same kind, which no single call can build.
    const auto filtered = [](std::int32_t kind, std::int32_t type, const brdf::SvbrdfResourcePtr& r, ItemPtr inner) {
        auto item = std::make_shared<AxFRepresentationItem>(kind, axf::AxFVersion(1, 8, 0));
        item->representationClass.assign(axf::ERepresentationClassBase::TransmissiveLayered);
        item->addChild(inner->clone(0));
        item->setResourceItem(type, std::make_unique<AxFResourceItem>(r, 0));
        return item;
    };
    const ItemPtr coatItem = coat(constant({1.5f}, L"IOR"))->getItem();
    const brdf::SvbrdfResourcePtr alpha = constant({0.5f}, L"Alpha");
    const ItemPtr layered = layeredItem(true, nullptr, nullptr);
    // The item is given the accepted TransmissiveLayered class below, so it passes the check that
    // stops the first two cases and is refused for its type instead.
    const ItemPtr oldSvbrdf = std::make_shared<AxFRepresentationItem>(Kind::Svbrdf, axf::AxFVersion(1, 0, 0));
    struct Case {
        const char* what;
        ItemPtr item;
        std::wstring message;
    };
    const Case cases[] = {
        {"Layered class", classed(svbrdfBase(), axf::ERepresentationClassBase::Layered),
         L"Unsupported representation (class Layered, version " + svbrdfBase()->version.toString(1) + L")!"},
        {"Volumetric class", classed(svbrdfBase(), axf::ERepresentationClassBase::Volumetric),
         L"Unsupported representation (class Volumetric, version " + svbrdfBase()->version.toString(1) + L")!"},
        {"legacy base", classed(oldSvbrdf, axf::ERepresentationClassBase::TransmissiveLayered),
         L"Representation type not supported"},
        {"three layers", layering({coatItem, coatItem, svbrdfBase()}),
         L"More than one transmissive layer not supported yet!"},
        {"two transparency filters",
         filtered(Kind::TransparencyFilter, axf::TransparencyAlpha, alpha,
                  filtered(Kind::TransparencyFilter, axf::TransparencyAlpha, alpha, layered)),
         L"Multiple transparency filter nodes not supported!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own capture, so a message logged by an earlier case cannot satisfy the
        // check of a later one.
        utils::test::LogCapture lines(L"decode");
        TransmissiveLayeredTextures d;
        EXPECT_FALSE(d.loadFromItem(c.item, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 0, nullptr));
        EXPECT_TRUE(lines.has(L"error", c.message)) << lines.dump();
        // A refused load must leave no sub-decoders behind, even where the tree contained usable
        // layers.
        EXPECT_EQ(d.getSubDecoderCount(), 0u);
    }
    TransmissiveLayeredTextures d;
    EXPECT_FALSE(d.loadFromItem(nullptr, ColorSpec::sRgbE(), test::origin(test::kTopLeft), 0, nullptr));
}

}  // namespace
}  // namespace KORVELT::decode
