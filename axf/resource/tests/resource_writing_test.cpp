// Resources written under lookup operators: pieces per location, one piece split over several
// locations, the descriptive values and what a failed write leaves alone; read back with the
// node loader.
#include <gtest/gtest.h>

#include <numeric>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf::resource {
namespace resource_writing_test {

ResourceLocationType defaultKind() {
    ResourceLocationType kind;
    kind.assign(EResourceLocationTypeBase::Default);
    return kind;
}

PiecePtr piece(std::uint64_t width, std::uint64_t height, std::uint64_t channels, float first) {
    // A single level whose values count up in storage order, so data()[i] is first + i. Channels
    // vary fastest: in a six-channel piece the first pixel holds 0 to 5.
    auto levels = boost::make_shared<Levels>(1, Texture(width, height, 1, channels));
    std::iota(levels->front().data(), levels->front().data() + levels->front().getValueCount(), first);
    return levels;
}

class ResourceWritingTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "written.axf"), false, false, false);
        // Setup stops here if the file did not open, because the lines below dereference it.
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        diffuse = material->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
        color = diffuse->getLookupOperator(DiffuseColor, true);
    }
    ResourcePtr texture(std::initializer_list<PiecePtr> list) {
        // The two sides differ, so width and height swapped on the way to the file or back would
        // be noticed.
        const double size[2] = {20, 30};
        ImageOrigin origin;
        origin.assign(EImageOriginBase::BOTTOM_LEFT);
        auto resource = boost::make_shared<Resource>(1, getTextureTypeSemantic(DiffuseColor), size, origin);
        for (const PiecePtr& p : list) resource->addPiece(p, {}, {});
        return resource;
    }
    // Members are destroyed in reverse order, so the file is closed before its folder goes. The
    // node pointers below are raw and are used only while the file is open.
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFLambertDiffuseModelNode* diffuse = nullptr;
    AxFResourceLookupOperatorNode* color = nullptr;
};

TEST_F(ResourceWritingTest, PiecesRoundTrip) {
    // The first piece holds 0 to 17 and the second 100 to 105, so the last value of the second,
    // data()[5], tells the two apart after reading.
    const ResourcePtr written = texture({piece(3, 2, 3, 0), piece(3, 2, 1, 100)});
    written->setColorSpec(ColorSpec::sRgbE());
    // Five names are offered for two pieces. They have to be in place before the write, which
    // takes its target locations from this list.
    color->writeStringArray("ResourceLocations", std::vector<std::string>{"a", "b", "c", "d", "e"});
    ASSERT_TRUE(written->writeToNode(color, defaultKind()));
    EXPECT_EQ(color->getResourceLocationCount(), 2u) << "the list is cut to the pieces";
    const ResourcePtr read = makeResourceFromNode(color, false, false);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->pieces.size(), 2u);
    EXPECT_EQ(read->getChannelCount(), 4u);
    EXPECT_EQ(read->physicalWidth, 20);
    EXPECT_EQ(read->physicalHeight, 30);
    EXPECT_EQ(read->textureOrigin, EImageOriginBase::BOTTOM_LEFT);
    EXPECT_EQ(read->pieces[1]->front().data()[5], 105);
    EXPECT_EQ(read->getColorSpec(), ColorSpec::sRgbE());
}

TEST_F(ResourceWritingTest, OnePieceSplitsOverTheLocations) {
    struct Case {
        std::uint64_t channels;
        std::size_t locations;
        bool written;
    };
    // Six channels over two locations give three each. Four channels cannot be shared equally
    // among three locations, so that write is refused.
    const Case cases[] = {{6, 2, true}, {4, 3, false}};
    for (const Case& c : cases) {
        std::vector<std::string> names;
        // The channel count is part of the name, so the second case cannot find nodes left by the
        // first in the same file.
        for (std::size_t i = 0; i < c.locations; ++i) names.push_back("split" + std::to_string(c.channels) + "_" + std::to_string(i));
        color->writeStringArray("ResourceLocations", names);
        const ResourcePtr written = texture({piece(2, 2, c.channels, 0)});
        EXPECT_EQ(written->writeToNode(color, defaultKind()), c.written) << c.channels;
        // A refused write must not leave a half-described resource: either there is no node at the
        // first location, or it lacks the TextureOrigin dataset.
        AxFResourceNode* first = material->getResourcesNode(true)->getOrCreateResourceAt<AxFResourceNode>(names[0], false);
        EXPECT_EQ(first != nullptr && first->hasDataset("TextureOrigin"), c.written) << c.channels;
        if (c.written) {
            const ResourcePtr read = makeResourceFromNode(color, false, false);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->pieces.size(), c.locations);
            EXPECT_EQ(read->pieces[1]->front().getChannels(), 3u);
            EXPECT_EQ(read->pieces[1]->front().data()[0], 3.0f) << "channels 3 to 5";
        }
    }
    // A resource without pieces has nothing to store and reports failure.
    EXPECT_FALSE(Resource().writeToNode(color, defaultKind()));
}

TEST_F(ResourceWritingTest, UniformValuesAndColorSpecLinks) {
    color->writeStringArray("ResourceLocations", std::vector<std::string>{"u"});
    // The type matches the operator it is written under, and the resource is not marked as a
    // texture. That mark decides between a uniform node and a data node, as the pixel further down
    // shows.
    const ResourcePtr uniform = makeUniformResource({0.5f, 0.4f, 0.3f}, getTextureTypeSemantic(DiffuseColor));
    uniform->setColorSpec(ColorSpec::sRgbE());
    ASSERT_TRUE(uniform->writeToNode(color, defaultKind()));
    auto* stored = material->getResourcesNode(true)->getChild<AxFUniformNode>("u");
    ASSERT_NE(stored, nullptr) << "a single pixel of a uniform resource";
    EXPECT_TRUE(stored->hasDataset("ColorSpec"));

    // The second write goes to the same node. Clearing the spec has to remove the dataset stored
    // before, or a reader would apply a colour spec the resource no longer has.
    uniform->setColorSpec(nullptr);
    ASSERT_TRUE(uniform->writeToNode(color, defaultKind()));
    EXPECT_FALSE(stored->hasDataset("ColorSpec"));

    // The same pixel of a texture becomes data; half floats when asked.
    AxFResourceLookupOperatorNode* normal = diffuse->getLookupOperator(DiffuseNormal, true);
    normal->writeStringArray("ResourceLocations", std::vector<std::string>{"n"});
    // The helper marks the resource as a texture, so even a 1 x 1 image is stored as a data node.
    const ResourcePtr pixel = texture({piece(1, 1, 3, 0)});
    // The helper sets the colour type, which has to be replaced before writing under the normal
    // operator.
    pixel->type = getTextureTypeSemantic(DiffuseNormal);
    pixel->storagePrecision = 2;
    ASSERT_TRUE(pixel->writeToNode(normal, defaultKind()));
    auto* data = material->getResourcesNode(true)->getChild<AxFDataNode>("n");
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->isHalfPrecision());
}

TEST_F(ResourceWritingTest, AttributesCopiedOntoAnotherResource) {
    // Everything but the pieces moves: the target keeps its own image and is written with the
    // source's size, origin and colour spec.
    const ResourcePtr source = texture({piece(3, 2, 3, 0)});
    source->setColorSpec(ColorSpec::sRgbE());
    auto target = boost::make_shared<Resource>();
    target->addPiece(piece(2, 2, 3, 50), {}, {});
    source->copyPropertiesTo(*target);
    ASSERT_EQ(target->pieces.size(), 1u);
    EXPECT_EQ(target->pieces.front()->front().getWidth(), 2u);
    EXPECT_EQ(target->physicalWidth, 20);
    EXPECT_TRUE(target->isTexture);

    color->writeStringArray("ResourceLocations", std::vector<std::string>{"copied"});
    ASSERT_TRUE(target->writeToNode(color, defaultKind()));
    const ResourcePtr read = makeResourceFromNode(color, false, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->physicalHeight, 30);
    EXPECT_EQ(read->textureOrigin, EImageOriginBase::BOTTOM_LEFT);
    EXPECT_EQ(read->getColorSpec(), ColorSpec::sRgbE());
    EXPECT_EQ(read->pieces.front()->front().data()[0], 50.0f);
    // The file must be closed before another process opens it, so that everything is on disk. No
    // node pointer may be used from here on.
    file.reset();

    // Only the check from outside is skipped; the comparisons above have already run.
    if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
    // The script finds the resource by its name and fails with a non-zero exit code on any broken
    // assertion. The shape is rows, columns, channels. Comparing lists demands exactly one dataset
    // for the width and one for the height, and not swapped.
    ov::test::ChildProcess check("/usr/bin/python3", {"-c", R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
found = []
def visit(name, obj):
    if name.endswith("copied") and isinstance(obj, h5py.Group):
        found.append(obj)
f.visititems(visit)
assert len(found) == 1, found
node = found[0]
names = set(node.keys())
assert node["Data"].shape == (2, 2, 3), node["Data"].shape
assert node["Data"][0, 0, 0] == 50, node["Data"][0, 0, 0]
widths = [node[k][()] for k in names if k.lower().startswith("width")]
heights = [node[k][()] for k in names if k.lower().startswith("height")]
assert widths == [20] and heights == [30], (names, widths, heights)
)", (folder / "written.axf").string()});
    ASSERT_TRUE(check.started());
    // The wait is limited to a minute, and the script's own output is shown on failure, since it
    // names the assertion that broke.
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace resource_writing_test
}  // namespace axf::resource
