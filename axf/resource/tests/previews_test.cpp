// Preview images: alpha written only where it shows and the version holds it, names and name
// modes, parameters, the clear-coat flag of default previews, previews read from image nodes,
// and previews made from colour and alpha images.
#include "axf/resource/previews.h"

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/resource.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace previews_test {

using Texture = KORVELT::utils::Texture<float>;

// Gives every channel the same value, alpha included, in an image of depth 1. A test that needs
// one odd pixel changes it afterwards.
Texture filled(std::uint64_t w, std::uint64_t h, std::uint64_t c, float value) {
    Texture t(w, h, 1, c);
    for (std::uint64_t i = 0; i < t.getValueCount(); ++i) t.data()[i] = value;
    return t;
}

// Physical width and height, width first, in millimetres like the sizes set on the image nodes
// below.
const float kSize[2] = {20.0f, 10.0f};

// A white image of 4 x 2 pixels in which only the first pixel's alpha can vary. One translucent
// pixel among eight must be enough to keep the alpha channel, and passing 1.0 makes the image
// fully opaque.
std::shared_ptr<PreviewImage> rgba(float alphaOfFirstPixel) {
    Texture image = filled(4, 2, 4, 1.0f);
    image.at(0, 0, 0, 3) = alphaOfFirstPixel;
    return makePreviewImage(std::move(image), kSize, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt);
}

// Gives each test a new file holding one empty material, "m". Tests append representations to it,
// write previews through the functions under test, and then read the stored nodes back with the
// static helpers instead of trusting the return values alone. The node pointers come from the open
// file, so none may be used after the file is reset.
class PreviewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "previews.axf"), false, false, false);
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // material without checking it.
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
    }
    // Appends a node of the given type and writes its version explicitly, because what a preview
    // may store depends on the version of its representation. A null class leaves
    // "RepresentationClass" out.
    template <class T>
    T* addRepresentation(const AxFVersion& version, const char* cls) {
        auto* node = material->getRepresentationsNode(true)->appendChild<T>();
        node->writeInt3Dataset("Version", version.major, version.minor, version.revision);
        if (cls != nullptr) node->writeStringDataset("RepresentationClass", std::string(cls));
        return node;
    }
    // Looks a preview up by its stored name and returns its channel count. Zero means that no
    // preview has that name or that its image could not be read, so a comparison with 3 or 4 also
    // proves that the preview exists.
    static std::uint64_t storedChannels(AxFRepresentationNode* node, const std::string& name) {
        AxFResourceNode* stored = nullptr;
        for (std::uint64_t i = 0; i < node->getPreviewImageCount(0); ++i)
            if (node->getPreviewImageName(i, false, 0) == name) stored = node->getPreviewImage(i, false, 0);
        FloatImage image;
        return stored != nullptr && stored->readImage(image, 0, false) ? image.getChannels() : 0;
    }
    // Null stands for two cases, no parameter collection at all and no entry of that name. Tests
    // that expect "no parameters" therefore need not tell them apart.
    static AxFPreviewImageParametersNode* parametersOf(AxFRepresentationNode* node, const std::string& name) {
        auto* collection = node->findPreviewImageParametersNode();
        return collection != nullptr ? collection->getChild<AxFPreviewImageParametersNode>(name) : nullptr;
    }

    // Members are destroyed in reverse order, so the file goes before the folder it lies in. Keep
    // the folder declared first.
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
};

TEST_F(PreviewsTest, AlphaOnlyWhereItShowsAndTheVersionHoldsIt) {
    struct Case {
        const char* name;
        float alpha;
        AxFVersion version;
        std::uint64_t channels;
    };
    // Alpha needs both conditions. The opaque image loses it although 1.5 could hold it, and the
    // translucent one loses it in 1.3 although it shows; only the middle row meets both and keeps
    // four channels.
    const Case cases[] = {
        {"opaque", 1.0f, {1, 5, 0}, 3},
        {"translucent 1.4", 0.5f, {1, 4, 0}, 4},
        {"translucent 1.3", 0.5f, {1, 3, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own representation, because in mode 1 a second default preview on the
        // same node would be refused.
        auto* svbrdf = addRepresentation<AxFSvbrdfNode>(c.version, "SVBRDF");
        ASSERT_TRUE(writeToNode(*rgba(c.alpha), svbrdf, "", 1, 1, PreviewParameters()));
        EXPECT_EQ(storedChannels(svbrdf, "default"), c.channels);
    }
}

TEST_F(PreviewsTest, NamesAndRefusals) {
    auto* svbrdf = addRepresentation<AxFSvbrdfNode>({1, 5, 0}, "SVBRDF");
    // Fully opaque, so each copy that is stored has three channels.
    const auto preview = rgba(1.0f);
    EXPECT_TRUE(writeToNode(*preview, svbrdf, "", 1, 1, PreviewParameters()));
    EXPECT_NE(svbrdf->getDefaultPreviewImage(0), nullptr) << "an empty name is the default";
    EXPECT_FALSE(writeToNode(*preview, svbrdf, "default", 1, 1, PreviewParameters())) << "one default only";
    EXPECT_TRUE(writeToNode(*preview, svbrdf, "default", 0, 1, PreviewParameters())) << "mode 0 overwrites";
    EXPECT_TRUE(writeToNode(*preview, svbrdf, "front", 1, 1, PreviewParameters()));
    // In mode 1 a taken name other than the default is not refused but numbered: this call stores
    // "front_1" and the next one "front_2".
    EXPECT_TRUE(writeToNode(*preview, svbrdf, "front", 1, 1, PreviewParameters()));
    EXPECT_TRUE(writeToNode(*preview, svbrdf, "front", 1, 1, PreviewParameters()));
    EXPECT_FALSE(writeToNode(*preview, svbrdf, "front", 2, 1, PreviewParameters())) << "mode 2 refuses a taken name";
    // Four are left from seven calls: "default", "front", "front_1" and "front_2". The overwrite
    // in mode 0 replaced the default without adding one, and two calls were refused.
    EXPECT_EQ(svbrdf->getPreviewImageCount(1), 4u);
    EXPECT_EQ(storedChannels(svbrdf, "front_1"), 3u);
    EXPECT_EQ(storedChannels(svbrdf, "front_2"), 3u);

    // A copy of the preview accepted above, so the extra pair is the only possible reason for the
    // refusal.
    PreviewImage paired = *preview;
    paired.extraPair = std::make_pair(1, 2);
    EXPECT_FALSE(writeToNode(paired, svbrdf, "paired", 1, 1, PreviewParameters()));
    // Modes 0, 1 and 2 are used above; a number beyond them is refused even though the name is
    // free.
    EXPECT_FALSE(writeToNode(*preview, svbrdf, "mode3", 3, 1, PreviewParameters()));
    // Two channels are neither colour nor colour with alpha, and the image after it has no pixels
    // at all.
    const auto twoChannels = makePreviewImage(filled(2, 2, 2, 0.5f), kSize, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt);
    EXPECT_FALSE(writeToNode(*twoChannels, svbrdf, "two", 1, 1, PreviewParameters()));
    const auto empty = makePreviewImage(Texture(), kSize, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt);
    EXPECT_FALSE(writeToNode(*empty, svbrdf, "empty", 1, 1, PreviewParameters()));
    EXPECT_EQ(svbrdf->getPreviewImageCount(1), 4u) << "refusals write nothing";
}

TEST_F(PreviewsTest, Parameters) {
    auto* svbrdf = addRepresentation<AxFSvbrdfNode>({1, 5, 0}, "SVBRDF");
    // Only creator and technique are assigned. The other fields stay as constructed, which shows
    // below what is written for a field nobody set.
    PreviewParameters known;
    known.creator.assign(KORVELT::constants::ApplicationIdentityBase::Korvelt);
    known.technique.assign(KORVELT::decode::EDecoderTypeBase::OpenGL);
    ASSERT_NE(writePreviewParameters(svbrdf, "p", known), nullptr);
    AxFPreviewImageParametersNode* stored = parametersOf(svbrdf, "p");
    ASSERT_NE(stored, nullptr);
    // Starts at -1 so that the 0 expected below must come from the file.
    std::int32_t version = -1;
    ASSERT_TRUE(stored->readDataset("CreatorVersion", &version, 1, nativeTypeId(NativeType::int32)));
    EXPECT_EQ(version, 0);
    std::wstring text;
    ASSERT_TRUE(stored->readWString("CreatorVersionSuffix", text));
    EXPECT_TRUE(text.empty());
    ASSERT_TRUE(stored->readWString("Creator", text));
    EXPECT_EQ(text, L"Korvelt");
    ASSERT_TRUE(stored->readWString("Technique", text));
    EXPECT_EQ(text, L"OpenGL");
    // Unset fields fall into two groups: the version and its suffix are still written, as 0 and an
    // empty text, while these two datasets are left out.
    EXPECT_FALSE(stored->hasDataset("Illumination"));
    EXPECT_FALSE(stored->hasDataset("RenderedWithClearCoat"));

    known.creatorVersion = {2, 3, 1};
    // The ü checks that text outside ASCII survives writing and reading.
    known.creatorVersionSuffix = L"beta ü";
    ASSERT_NE(writePreviewParameters(svbrdf, "p", known), nullptr);
    // Fetched again after the second write, since writing under a name already in use may replace
    // the node the old pointer refers to.
    stored = parametersOf(svbrdf, "p");
    std::vector<std::int32_t> numbers;
    ASSERT_TRUE(stored->readIntVector("CreatorVersion", numbers));
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{2, 3, 1}));
    ASSERT_TRUE(stored->readWString("CreatorVersionSuffix", text));
    EXPECT_EQ(text, L"beta ü");

    // Null is the answer for "nothing to store", not only for a failure. The call still has an
    // effect, as the next line shows.
    EXPECT_EQ(writePreviewParameters(svbrdf, "p", PreviewParameters()), nullptr);
    EXPECT_EQ(parametersOf(svbrdf, "p"), nullptr) << "nothing to store removes the old parameters";

    // An empty version list is a rank-0 value, as the C API sees it.
    known.creatorVersion.clear();
    // The path is copied into a string while the node still exists; closing the file in the next
    // step ends the use of all nodes.
    const std::string path = writePreviewParameters(svbrdf, "r", known)->getPath() + "/CreatorVersion";
    // The file is closed before the C API opens it, so that the check reads what was really
    // stored.
    file.reset();
    test::H5Id h5(H5Fopen((folder / "previews.axf").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    ASSERT_GE(h5.id, 0);
    test::H5Id set(H5Dopen2(h5, path.c_str(), H5P_DEFAULT));
    ASSERT_GE(set.id, 0) << path;
    test::H5Id space(H5Dget_space(set));
    // Rank 0 differs from a one-dimensional list of length 0, which would give 1 here. A failed
    // call would give a negative number.
    EXPECT_EQ(H5Sget_simple_extent_ndims(space), 0);
}

TEST_F(PreviewsTest, DefaultPreviewsRenderedWithClearCoat) {
    struct Case {
        const char* name;
        const char* cls;
        AxFVersion version;
        int coats;
        bool flagged;
    };
    // The first row meets every condition, and each later row changes just one: the class, the
    // number of coats, the version, then no coat. Exactly one coat is needed; two are as wrong as
    // none.
    const Case cases[] = {
        {"svbrdf 1.7", "SVBRDF", {1, 7, 0}, 1, true},
        {"car paint", "CarPaint", {1, 7, 0}, 1, false},
        {"two coats", "SVBRDF", {1, 7, 0}, 2, false},
        {"version 1.8", "SVBRDF", {1, 8, 0}, 1, false},
        {"no coat", "SVBRDF", {1, 7, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preview is written to a transparency filter, so the coat has to be found further
        // down the chain of inputs and not on the node itself.
        auto* top = addRepresentation<AxFTransparencyFilterNode>(c.version, c.cls);
        AxFBaseNode* below = top;
        // Each coat becomes the input of the node before it. With two coats the chain is filter,
        // coat, coat, SVBRDF; with none the SVBRDF sits directly below the filter.
        for (int i = 0; i < c.coats; ++i) below = below->createChild<AxFClearCoatFilterNode>("com.orvane.Input", false);
        below->createChild<AxFSvbrdfNode>("com.orvane.Input", false);
        ASSERT_TRUE(writeToNode(*rgba(1.0f), top, "default", 1, 1, PreviewParameters()));
        AxFPreviewImageParametersNode* parameters = parametersOf(top, "default");
        // Default parameters store nothing by themselves, so a missing parameter node counts as
        // "not flagged" and is no error.
        EXPECT_EQ(parameters != nullptr && parameters->hasDataset("RenderedWithClearCoat"), c.flagged);
        // A preview of another name is never flagged.
        ASSERT_TRUE(writeToNode(*rgba(1.0f), top, "side", 1, 1, PreviewParameters()));
        EXPECT_EQ(parametersOf(top, "side"), nullptr);
    }
}

TEST_F(PreviewsTest, PreviewsFromImageNodes) {
    AxFResourceCollectionNode* resources = material->getResourcesNode(true);
    struct Case {
        const char* type;  // null: no "Type"
        std::uint64_t channels, expected;  // expected 0: no preview
    };
    int n = 0;
    // The type sets how many channels are needed and kept. "Color" with four channels drops the
    // fourth, "ColorAlpha" with three is refused rather than filled up, no type at all reads as
    // colour, and "Normal" is refused whatever its channels.
    for (const Case& c : {Case{"ColorAlpha", 4, 4}, Case{"Color", 4, 3}, Case{nullptr, 3, 3}, Case{"ColorAlpha", 3, 0},
                          Case{"Normal", 3, 0}, Case{"Color", 2, 0}}) {
        SCOPED_TRACE(c.type ? c.type : "untyped");
        auto* node = resources->getOrCreateResourceAt<AxFDataNode>("p" + std::to_string(n++), true);
        std::vector<float> values(2 * 3 * c.channels, 0.25f);
        // The shape is rows, columns, channels, so this image is 3 wide and 2 high, as the width
        // check below expects.
        const std::uint64_t shape[3] = {2, 3, c.channels};
        node->writeFloatDataset("Data", values.data(), 3, shape);
        // Only the width is set. The missing height must come back as 0 and must not be derived
        // from the width of 6 and the shape of the image.
        node->setWidthMM(6);
        if (c.type != nullptr) node->writeStringDataset("Type", std::string(c.type));
        const auto preview = makePreviewImageFromNode(node, ColorSpec::sRgbE());
        ASSERT_EQ(preview != nullptr, c.expected != 0);
        // For a refused node the null result was the whole check; there is no image to look at.
        if (!preview) continue;
        EXPECT_EQ(preview->image.getChannels(), c.expected);
        EXPECT_EQ(preview->image.getWidth(), 3u);
        EXPECT_EQ(preview->physicalSize[0], 6.0f);
        EXPECT_EQ(preview->physicalSize[1], 0.0f);
        EXPECT_EQ(preview->origin, EImageOriginBase::TOP_LEFT);
        EXPECT_FALSE(preview->extraPair);
    }
    // Null instead of an image node is allowed: loading gives no preview, and the colour spec
    // falls back to "sRGB,E". With 1 as last argument that spec comes back adapted, which shows in
    // its reconstruction basis.
    EXPECT_EQ(loadPreviewImage(material, nullptr, 1), nullptr);
    EXPECT_EQ(getPreviewColorSpec(nullptr, material, 0), ColorSpec::sRgbE());
    EXPECT_TRUE(getPreviewColorSpec(nullptr, material, 1)->hasReconstructionBasis(false)) << "adapted";
}

TEST(PreviewImages, ColourAndAlphaImagesOfOneSize) {
    Texture colour = filled(3, 2, 3, 0.2f);
    // The alpha image has two channels, yet the result has four and not five: a single channel of
    // it is used.
    Texture alpha = filled(3, 2, 2, 0.7f);
    const auto preview = makePreviewImageWithAlpha(colour, alpha, kSize, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->image.getChannels(), 4u);
    // Pixel (2, 1) is the last one of a 3 x 2 image, so the copy must have reached the end in both
    // directions.
    EXPECT_EQ(preview->image.at(2, 1, 0, 3), 0.7f);
    EXPECT_EQ(preview->image.at(2, 1, 0, 0), 0.2f);
    EXPECT_TRUE(hasAlphaChannel(*preview));
    // An alpha image of another size would be read past its end.
    for (const auto& [w, h] : {std::pair<std::uint64_t, std::uint64_t>{2, 2}, {3, 1}, {1, 1}, {0, 0}}) {
        // The colour image has 3 x 2 pixels. The 3 x 1 image matches it in width alone, so
        // comparing one side would not be enough; 0 x 0 covers an image without data.
        const Texture other = filled(w, h, 1, 1.0f);
        EXPECT_EQ(makePreviewImageWithAlpha(colour, other, kSize, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt), nullptr)
            << w << "x" << h;
    }
    auto resized = makePreviewImage(filled(4, 4, 3, 0.5f), kSize, ImageOrigin(), ColorSpec::sRgbE(), std::nullopt);
    // Resizing works in place and changes the pixel count, not the physical size: the 20 mm width
    // is covered by two pixels of 10 mm instead of four of 5 mm. A constant image has to keep its
    // value.
    resizeImage(*resized, 2, 2);
    EXPECT_EQ(resized->image.getWidth(), 2u);
    EXPECT_NEAR(resized->image.at(1, 1, 0, 2), 0.5f, 1e-6f);
    EXPECT_EQ(resized->physicalSize[0], kSize[0]);
}

TEST(PreviewImages, ColourSpecsAdaptToMaterialItems) {
    // The cast gives the null pointer its type. Without an item, the result must equal a plain
    // adapt(1).
    const ColorSpecPtr plain = ColorSpec::sRgbE()->adaptToMaterial(static_cast<const AxFMaterialItem*>(nullptr), false);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->isEqual(*ColorSpec::sRgbE()->adapt(1)));
    // An item without spectra has to behave just like no item.
    AxFMaterialItem item;
    EXPECT_TRUE(ColorSpec::sRgbE()->adaptToMaterial(&item, false)->isEqual(*plain)) << "no spectra, no change";
}

}  // namespace previews_test
}  // namespace axf::resource
