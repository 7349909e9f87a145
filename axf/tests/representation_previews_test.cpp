// Preview images of representations for old and new readers.
#include <gtest/gtest.h>

#include <numeric>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

// One material with an SVBRDF representation, a colour spec, and a 4 by 2 pixel image that all
// writes share.
class RepresentationPreviewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "previews.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        representation = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
        spec = file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>("rgb", false);
        std::iota(rgba.begin(), rgba.end(), 0.0f);
        // Every fourth float is the alpha of a pixel: indices 3, 7 and so on up to 31 of the 32
        // values.
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0.5f;
    }
    // `channels` is the number of floats per pixel and `alpha` says whether the last one is alpha.
    // The buffer is sized for 4 channels, so the calls with 2 or 3 use just its front part.
    bool write(const std::string& name, AxFColorSpecNode* colorSpec, int channels, bool alpha) {
        return representation->setPreviewImage(name, rgba.data(), nullptr, 4, 2, 10, 5, channels, colorSpec, nullptr,
                                               alpha, {}, false);
    }
    static std::vector<std::wstring> layout(AxFBaseNode* node) {
        std::vector<std::wstring> names;
        node->readWStringList("Layout", names);
        return names;
    }
    static std::uint64_t channels(AxFBaseNode* mipMap) {
        std::vector<std::uint64_t> dims;
        mipMap->getChild("0")->getDatasetDims("Data", dims);
        // Zero stands for data that is not three-dimensional, and it matches none of the expected
        // counts.
        return dims.size() == 3 ? dims[2] : 0;
    }

    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFSvbrdfNode* representation = nullptr;
    AxFColorSpecNode* spec = nullptr;
    std::vector<float> rgba = std::vector<float>(4 * 2 * 4);
};

// The representation's version decides where alpha goes. At 1.3.0 it is dropped. At 1.4.0 the
// default image has three channels and a second image with alpha supersedes it for readers from
// 1.5.1 on. At 1.6.0 the default image itself has four channels.
TEST_F(RepresentationPreviewsTest, AlphaByVersion) {
    struct Case {
        AxFVersion version;
        std::uint64_t defaultChannels;
        // Whether a separate "default.1.5.1" image is expected beside the default one.
        bool superseded;
    };
    for (const Case& c : {Case{{1, 3, 0}, 3, false}, Case{{1, 4, 0}, 3, true}, Case{{1, 6, 0}, 4, false}}) {
        SCOPED_TRACE(c.version.minor);
        representation->setVersion(c.version, false, false);
        ASSERT_TRUE(write("default", spec, 4, true));
        AxFBaseNode* flat = representation->findPreviewImagesNode()->getChild("default");
        ASSERT_NE(flat, nullptr);
        EXPECT_EQ(channels(flat), c.defaultChannels);
        // Passing false creates nothing, so the node may be null where no newer image was written.
        auto* versions = representation->getPreviewImageVersionsNode(false);
        AxFBaseNode* newer = versions != nullptr ? versions->getChild("default.1.5.1") : nullptr;
        EXPECT_EQ(newer != nullptr, c.superseded);
        if (c.superseded) {
            EXPECT_EQ(layout(flat), (std::vector<std::wstring>{L"V", L"U", L"R,G,B"}));
            EXPECT_EQ(layout(newer), (std::vector<std::wstring>{L"V", L"U", L"R,G,B,Alpha"}));
            bool found = false;
            EXPECT_EQ(AxFBaseNode::readVersionDataset(newer, "MinSDKVersion", found), AxFVersion(1, 5, 1));
            // Asking for the default image follows the supersession, so the caller gets the image
            // with alpha and not the flat one.
            EXPECT_EQ(representation->getDefaultPreviewImage(0), newer);
            // The next round uses the same representation and expects no such image, so it must
            // not be left over.
            versions->removeChild("default.1.5.1");
        } else {
            EXPECT_EQ(representation->getDefaultPreviewImage(0), flat);
        }
        if (c.defaultChannels == 4) {
            EXPECT_EQ(flat->readStringOr("Type", ""), "ColorAlpha");
        }
    }
}

TEST_F(RepresentationPreviewsTest, Refusals) {
    representation->setVersion({1, 6, 0}, false, false);
    // At this version an image needs a colour spec. LegacyLayout below writes without one.
    EXPECT_FALSE(write("default", nullptr, 3, false));
    spec->writeStringDataset("Type", std::string("Spectral"));
    EXPECT_FALSE(write("default", spec, 3, false));
    // The same spectral spec and the same pixels are accepted one patch version later.
    representation->setVersion({1, 6, 1}, false, false);
    EXPECT_TRUE(write("default", spec, 3, false));
    EXPECT_EQ(layout(representation->findPreviewImagesNode()->getChild("default")),
              (std::vector<std::wstring>{L"V", L"U", L"R,G,B"}));
    // Two channels have no names of their own in the layout: the last axis is labelled "Color" as
    // a whole instead of "R,G,B".
    EXPECT_TRUE(write("two", spec, 2, false));
    EXPECT_EQ(layout(representation->findPreviewImagesNode()->getChild("two")),
              (std::vector<std::wstring>{L"V", L"U", L"Color"}));
}

TEST_F(RepresentationPreviewsTest, LegacyLayout) {
    // The old layout is chosen by the version of the file here, not by that of the representation.
    file->writeVersion({0, 9, 0});
    ASSERT_NE(representation->createChild<AxFRepresentationInfoNode>("com.orvane.MetaData", true), nullptr);
    ASSERT_TRUE(write("default", nullptr, 4, true));
    // Writing the same name again replaces the image: after "default" twice and "detail" once the
    // count is 2.
    ASSERT_TRUE(write("default", nullptr, 4, true));
    ASSERT_TRUE(write("detail", nullptr, 3, false));
    EXPECT_EQ(representation->getPreviewImageCount(0), 2u);
    EXPECT_EQ(representation->getPreviewImageCount(1), 0u);
    // The count for 1 is zero, so there is no name to give and a fixed text comes back instead of
    // an error.
    EXPECT_EQ(representation->getPreviewImageName(1, false, 0), "(unknown)");
    EXPECT_EQ(representation->getPreviewImageName(0, false, 0), "default");
    AxFResourceNode* first = representation->getDefaultPreviewImage(0);
    ASSERT_NE(first, nullptr);
    std::vector<std::uint64_t> dims;
    first->getDatasetDims("Data", dims);
    // Rows come first, then columns, then channels. Four channels were passed in, so alpha was
    // dropped.
    EXPECT_EQ(dims, (std::vector<std::uint64_t>{2, 4, 3}));
    EXPECT_EQ(first->getDatasetFlags("Data"), 1);
}

}  // namespace
}  // namespace axf
