// Thumbnails of a representation: the size limits and their fallback to level 0, the type by
// the preview's exact name, and the parameters read beside the preview.
#include "processing/materials/axf_representation_thumbnail_handler.h"

#include <gtest/gtest.h>

#include <Imath/half.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/previews.h"
#include "axf/tests/axf_test_support.h"
#include "processing/materials/axf_material_handler.h"

namespace Libraries::Materials::Files {
namespace {

using Thumbnails::EThumbnailTypeBase;
using Texture = KORVELT::utils::Texture<float>;

// Each test starts from a new writable AxF file with one material "m" and one SVBRDF
// representation that has no previews yet. A test adds previews with writePreview or
// setPreviewImage, then reads them back through a handler bound to the representation.
class ThumbnailHandlerTest : public ::testing::Test {
protected:
    // Runs before each test. The open check is an ASSERT because the lines after it dereference
    // nodes of the file.
    void SetUp() override {
        file = std::make_unique<axf::AxFFile>(axf::test::wide(path), true, false, false);
        ASSERT_TRUE(file->isOpen());
        auto* material = file->getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        representation = material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>();
        representation->writeInt3Dataset("Version", 1, 5, 0);
        representation->writeStringDataset("RepresentationClass", std::string("SVBRDF"));
    }

    // A pyramid from width x height down, of which the first `levels` levels are kept.
    axf::AxFMipMapNode* writePreview(const std::string& name, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t levels, const axf::resource::PreviewParameters& parameters) {
        // One slice of three channels, filled with a constant: the tests compare sizes and
        // parameters, not pixel values.
        Texture image(width, height, 1, 3);
        for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] = 0.5f;
        const float size[2] = {10.0f, 10.0f};
        // The image is moved into the preview, so it must not be read after this call.
        const auto preview = axf::resource::makePreviewImage(std::move(image), size, axf::ImageOrigin(),
                                                             axf::resource::ColorSpec::sRgbE(), std::nullopt);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function that
        // returns a pointer cannot do.
        EXPECT_TRUE(axf::resource::writeToNode(*preview, representation, name, 0, 1, parameters));
        auto* mipMap = representation->findPreviewImagesNode()->getChild<axf::AxFMipMapNode>(name);
        // Removes levels from the highest index down, so the kept ones stay numbered 0 to levels -
        // 1. With 4 levels kept of a 512 wide image, the widths 512, 256, 128 and 64 remain. If
        // the pyramid has no more than the wanted levels, nothing is removed.
        for (std::uint64_t i = mipMap->getChildCount(); i > levels; --i) mipMap->removeChild(axf::indexToName(i - 1));
        return mipMap;
    }

    // Sets every parameter the tests read back, so a field that gets lost on the way shows up as a
    // mismatch. The suffix begins with a space, which must survive the round trip.
    static axf::resource::PreviewParameters knownParameters() {
        axf::resource::PreviewParameters p;
        p.illumination.assign(axf::EPreviewIlluminationBase::AreaLight);
        p.technique.assign(KORVELT::decode::EDecoderTypeBase::OpenGL);
        p.creator.assign(KORVELT::constants::ApplicationIdentityBase::Korvelt);
        p.creatorVersion = {1, 9, 3};
        p.creatorVersionSuffix = L" SP1";
        return p;
    }

    // Reduces a list to its image widths in list order, so one comparison checks the number of
    // thumbnails, their order and the level each came from.
    static std::vector<std::uint64_t> widths(const Thumbnails::ThumbnailList& list) {
        std::vector<std::uint64_t> out;
        for (const auto& t : list) out.push_back(t->image->image.getWidth());
        return out;
    }

    // The order of these members matters: path is built from folder, and file is destroyed before
    // both.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "thumbnails.axf";
    std::unique_ptr<axf::AxFFile> file;
    // Points into the node tree of file and does not own the node; it must not be used once file
    // has been reset.
    axf::AxFRepresentationNode* representation = nullptr;
};

TEST_F(ThumbnailHandlerTest, SizeLimitsAndTheirFallback) {
    struct Case {
        const char* what;
        std::uint64_t width, height;
        int minSize, maxSize;
        std::vector<std::uint64_t> widths;
    };
    // A level is kept when both its width and its height lie within the limits, ends included. 512
    // x 128 has the levels 512 x 128, 256 x 64, 128 x 32 and 64 x 16: the first is too wide for
    // 100 to 256, the others too low, so level 0 is returned. 256 x 100 meets both limits exactly,
    // while its next level, 128 x 50, is too low.
    const Case cases[] = {
        {"two levels fit", 512, 512, 100, 256, {256, 128}},
        {"none fits: level 0", 512, 512, 48, 48, {512}},
        {"every level", 512, 512, 0, 1000, {512, 256, 128, 64}},
        {"256 x 64 is too low", 512, 128, 100, 256, {512}},
        {"both sides at the limits", 256, 100, 100, 256, {256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the previews of the case before, so that the list holds this case's levels alone.
        // In the first round there is nothing to remove.
        representation->removeChild("com.orvane.PreviewImages");
        writePreview("default", c.width, c.height, 4, knownParameters());
        const auto list = AxFRepresentationThumbnailHandler(representation).loadAllThumbnailTypes(c.minSize, c.maxSize);
        // Ends the whole test, not just this case, because the list is dereferenced below.
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(widths(*list), c.widths);
        for (const auto& t : *list) {
            EXPECT_TRUE(t->hasParameters) << "the fallback reads the parameters too";
            EXPECT_EQ(t->illumination, axf::EPreviewIlluminationBase::AreaLight);
            EXPECT_EQ(t->technique, KORVELT::decode::EDecoderTypeBase::OpenGL);
            EXPECT_EQ(t->creator, KORVELT::constants::ApplicationIdentityBase::Korvelt);
            EXPECT_EQ(t->creatorVersion, (std::vector<std::int32_t>{1, 9, 3}));
            EXPECT_EQ(t->creatorVersionSuffix, L" SP1");
        }
    }
}

// The three previews have different widths, so the widths alone tell which preview stands at which
// place. They are not written in name order: capital "D" sorts before small "d", which moves the
// second one to the front.
TEST_F(ThumbnailHandlerTest, TypeByExactNameInNameOrder) {
    writePreview("default", 64, 64, 1, {});
    writePreview("Default", 32, 32, 1, {});
    writePreview("front", 16, 16, 1, {});
    // The limits 0 to 1000 admit every size used here, so each preview gives its single level.
    const auto list = AxFRepresentationThumbnailHandler(representation).loadAllThumbnailTypes(0, 1000);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(widths(*list), (std::vector<std::uint64_t>{32, 64, 16})) << "name order: \"Default\" sorts first";
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0]->type, EThumbnailTypeBase::Custom) << "\"Default\" is not \"default\"";
    EXPECT_EQ((*list)[1]->type, EThumbnailTypeBase::Default);
    EXPECT_EQ((*list)[2]->type, EThumbnailTypeBase::Custom);
    // These previews were written with empty parameters, which must read as unset values and not
    // as some default choice.
    for (const auto& t : *list) {
        EXPECT_FALSE(t->hasParameters);
        EXPECT_FALSE(t->illumination.isSet());
        EXPECT_FALSE(t->technique.isSet());
        EXPECT_FALSE(t->creator.isSet());
        EXPECT_TRUE(t->creatorVersion.empty());
    }

    // Three previews exist, so a walk that ignored the returned false would count 3.
    int calls = 0;
    representation->forEachPreviewImage([&](const axf::AxFResourceNode&, ov::SmartEnum<EThumbnailTypeBase>) {
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1) << "false stops the walk";
}

TEST_F(ThumbnailHandlerTest, ParameterTexts) {
    writePreview("default", 64, 64, 1, knownParameters());
    // The parameters lie under a node of their own, apart from the images, and are matched to a
    // preview by its name.
    auto* params =
        representation->findPreviewImageParametersNode()->getChild<axf::AxFPreviewImageParametersNode>("default");
    ASSERT_NE(params, nullptr);
    const auto first = [&] {
        const auto list = AxFRepresentationThumbnailHandler(representation).loadAllThumbnailTypes(0, 1000);
        EXPECT_EQ(list->size(), 1u);
        return list->at(0).get();
    };

    // Overwrites single datasets of the known parameters, to see how each kind of text or number
    // is read.
    params->writeStringDataset("Creator", std::string("Someone"));
    params->writeStringDataset("Illumination", std::string(""));
    // The two values tell truncation from other conversions: rounding would turn 1.75 into 2, and
    // rounding down would turn -2.5 into -3.
    const std::uint16_t halves[] = {Imath::half(1.75f).bits(), Imath::half(-2.5f).bits()};
    const std::uint64_t two = 2;
    params->writeHalfDataset("CreatorVersion", halves, 1, &two);
    auto t = first();
    EXPECT_TRUE(t->creator.isSetButUnknown()) << "an unlisted name is kept";
    EXPECT_EQ(t->creator.wstring(), L"Someone");
    EXPECT_FALSE(t->illumination.isSet()) << "an empty text is unset";
    EXPECT_EQ(t->creatorVersion, (std::vector<std::int32_t>{1, -2})) << "halves truncated toward zero";

    // An empty text and a missing dataset are different states in the file, yet both must read as
    // unset.
    params->writeStringDataset("Creator", std::string(""));
    params->removeDataset("Technique");
    params->removeDataset("CreatorVersionSuffix");
    const std::int32_t square[] = {1, 2, 3, 4};
    const std::uint64_t extent[] = {2, 2};
    // The version is first removed and then written as 2 x 2, so its type is a valid integer and
    // only its rank of 2 can make the reader refuse it.
    params->removeDataset("CreatorVersion");
    params->writeDataset("CreatorVersion", square, axf::nativeTypeId(axf::NativeType::int32), 4, 2, extent, nullptr);
    t = first();
    EXPECT_FALSE(t->creator.isSet());
    EXPECT_FALSE(t->technique.isSet()) << "absent: the caller's default, unset";
    EXPECT_TRUE(t->creatorVersion.empty()) << "only a list of rank 1 is a version";
    EXPECT_TRUE(t->creatorVersionSuffix.empty());
    // By now no parameter has a usable value, so the flag tells that the parameters node exists,
    // not that it holds anything.
    EXPECT_TRUE(t->hasParameters);

    // The vector is filled beforehand to show that a refused read returns false and leaves the
    // caller's value as it was.
    std::vector<std::int32_t> kept{7};
    EXPECT_FALSE(params->readCreatorVersion(kept));
    EXPECT_EQ(kept, (std::vector<std::int32_t>{7}));
}

// The two results differ on purpose: null means there is no representation to ask, an empty list
// means it was asked and has no previews.
TEST_F(ThumbnailHandlerTest, NoRepresentationOrNoPreviews) {
    EXPECT_EQ(AxFRepresentationThumbnailHandler().loadAllThumbnailTypes(0, 1000), nullptr);
    const auto none = AxFRepresentationThumbnailHandler(representation).loadAllThumbnailTypes(0, 1000);
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->empty());
}

// An old file keeps its previews as images in the representation info: the first is the
// default one, and a single image is its own only level.
TEST_F(ThumbnailHandlerTest, OldFilePreviews) {
    // The version is lowered before any preview is written, so writing and reading both treat the
    // file as an old one.
    file->writeVersion({0, 9, 0});
    ASSERT_NE(representation->createChild<axf::AxFRepresentationInfoNode>("com.orvane.MetaData", true), nullptr);
    // 4 x 2 pixels of three channels, 24 floats in all.
    const std::vector<float> pixels(4 * 2 * 3, 0.25f);
    // The order of writing matters, since the type follows from the position: the first image
    // becomes the default one and the second a custom one.
    for (const char* name : {"default", "detail"})
        ASSERT_TRUE(representation->setPreviewImage(name, pixels.data(), nullptr, 4, 2, 10, 5, 3, nullptr, nullptr, false,
                                                    {}, false));
    const auto list = AxFRepresentationThumbnailHandler(representation).loadAllThumbnailTypes(100, 256);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(widths(*list), (std::vector<std::uint64_t>{4, 4})) << "below the limits, each image still counts";
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->type, EThumbnailTypeBase::Default);
    EXPECT_EQ((*list)[1]->type, EThumbnailTypeBase::Custom) << "\"(unknown)\"";
    EXPECT_FALSE((*list)[0]->hasParameters);
}

// The material handler binds its thumbnails to the selected representation.
TEST_F(ThumbnailHandlerTest, ThroughTheMaterialHandler) {
    writePreview("default", 512, 512, 4, knownParameters());
    // Closes the writable file before the handler opens the same path. The representation pointer
    // is invalid from here on.
    file.reset();
    AxFMaterialHandler handler(path.wstring(), true, false);
    EXPECT_EQ(handler.loadThumbnails(100, 256), nullptr) << "nothing selected";
    ASSERT_TRUE(handler.selectFirstMaterial(true));
    const auto list = handler.loadThumbnails(100, 256);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(widths(*list), (std::vector<std::uint64_t>{256, 128}));
    // A second call with other limits is answered afresh: no level is 48 wide, so level 0 comes
    // back.
    EXPECT_EQ(widths(*handler.loadThumbnails(48, 48)), (std::vector<std::uint64_t>{512}));
}

}  // namespace
}  // namespace Libraries::Materials::Files
