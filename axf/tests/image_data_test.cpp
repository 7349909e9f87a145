// Image data, preview composition, lookup operator collection, and the resource writers' files
// as h5py and h5dump see them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <numeric>

#include "axf/axf_file.h"
#include "axf/image_data.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

using Texture = KORVELT::utils::Texture<float>;

// Shading expected of a light cell: the pixel centre maps to x and y between 1 and -1, and the
// result is 1 / sqrt(x * x + y * y + 1). For j = 0 of width 8 and a single row, x = 0.875 and y =
// 0, which gives about 0.753. Adding 0.5 turns the unsigned index into a double, so the
// subtraction from 1 can't wrap.
float shadeAt(std::uint64_t j, std::uint64_t i, std::uint64_t width, std::uint64_t height) {
    const double x = 1 - 2 * (j + 0.5) / width, y = 1 - 2 * (i + 0.5) / height;
    return static_cast<float>(1 / std::sqrt(x * x + y * y + 1));
}

TEST(TransformPixelRangeTest, CheckerCellsAndCoverage) {
    // Width 8: cells of 2 pixels; row 0 reads light, light, dark, dark, ... with dark parity 1.
    std::vector<float> dst(8 * 1);
    const std::vector<float> src(16, 0.0f);  // one channel plus alpha 0: the board shows
    // As the calls in this test show, the first flag picks which parity of cell is dark, the
    // second says that a source pixel ends in an alpha value, and the third draws the board
    // behind. Here pixels 2, 3, 6 and 7 come out black.
    transformPixelRange({src.data(), 2}, {dst.data(), 1}, {}, {8, 1, 1}, true, true, true);
    for (std::uint64_t j = 0; j < 8; ++j)
        EXPECT_FLOAT_EQ(dst[j], (j / 2) % 2 == 1 ? 0.0f : 0.75f * shadeAt(j, 0, 8, 1)) << j;
    // Width 7: cells of 1 pixel.
    std::vector<float> narrow(7);
    transformPixelRange({src.data(), 2}, {narrow.data(), 1}, {}, {7, 1, 1}, false, true, true);
    EXPECT_EQ(narrow[0], 0.0f);
    EXPECT_GT(narrow[1], 0.0f);

    struct Case {
        float alpha;
        float expected;  // source 0.8 over background 0.4
    };
    // Alpha 0.5 weighs the background by 0.25, which fits (1 - alpha) squared: 0.4 + 0.1 = 0.5,
    // where a linear blend would give 0.6. The destination is read as well as written, so each
    // round starts from a new array holding 0.4.
    for (const Case& c : {Case{0, 0.4f}, Case{1, 0.8f}, Case{0.5f, 0.8f * 0.5f + 0.4f * 0.25f}}) {
        float one[1] = {0.4f};
        const float pixel[2] = {0.8f, c.alpha};
        transformPixelRange({pixel, 2}, {one, 1}, {}, {1, 1, 1}, false, true, false);
        EXPECT_FLOAT_EQ(one[0], c.expected) << c.alpha;
    }
    float tinted[1] = {0.5f};
    const float source[1] = {0.25f}, tint[1] = {2.0f};
    // Without alpha the source is added in full, and the filter scales what the destination held.
    // The filter value 2 counts as a factor of 4: 4 * 0.5 + 0.25 = 2.25.
    transformPixelRange({source, 1}, {tinted, 1}, {tint, 1}, {1, 1, 1}, false, false, false);
    EXPECT_FLOAT_EQ(tinted[0], 4 * 0.5f + 0.25f);

    float out[3] = {};
    const float in[3] = {};
    // Three channels need strides of at least three. Each triple breaks that in one place: the
    // source, the filter, then the destination. A filter stride of 0 stands for no filter.
    for (auto strides : {std::array<std::uint64_t, 3>{2, 3, 0}, std::array<std::uint64_t, 3>{3, 3, 2},
                         std::array<std::uint64_t, 3>{3, 2, 0}}) {
        const PixelRange filter = strides[2] ? PixelRange{in, strides[2]} : PixelRange{};
        EXPECT_THROW(transformPixelRange({in, strides[0]}, {out, strides[1]}, filter, {1, 1, 3}, false, false, false),
                     std::runtime_error);
    }
    // With the alpha flag set, a source stride of 3 is too short for three colours plus alpha.
    EXPECT_THROW(transformPixelRange({in, 3}, {out, 3}, {}, {1, 1, 3}, false, true, false), std::runtime_error);
}

class ImageDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = folder / "image.axf";
        file = std::make_unique<AxFFile>(test::wide(path), false, false, false);
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs on
        // null nodes.
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        resources = material->getResourcesNode(true);
    }
    // Members are destroyed in reverse order, so file goes before folder does.
    ov::test::TempFolder folder;
    std::filesystem::path path;
    std::unique_ptr<AxFFile> file;
    // Both pointers lead into the tree of file and dangle once file is reset.
    AxFMaterialNode* material = nullptr;
    AxFResourceCollectionNode* resources = nullptr;
};

TEST_F(ImageDataTest, CollectionsOfOperatorsAndPreviews) {
    auto* representation = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
    auto* a = representation->createDiffuseColorLookupOperator();
    a->writeResourceLocation("tex/a");
    auto* sources = representation->getSourcesNode(true);
    auto* b = sources->createChild<AxFResourceLookupOperatorNode>("b", false);
    b->writeResourceLocation("tex/a");
    // An operator below another one is not collected.
    a->createChild<AxFResourceLookupOperatorNode>("inner", false)->writeResourceLocation("x");
    std::vector<AxFBaseNode*> all, distinct;
    // Both operators name tex/a, so the full list has two entries and the distinct one has one. No
    // resource exists at that location yet; operators are collected by the name they hold.
    collectDistinctLookupOperators(representation, all, false);
    collectDistinctLookupOperators(representation, distinct, true);
    EXPECT_EQ(all.size(), 2u);
    ASSERT_EQ(distinct.size(), 1u);
    // collectResourceNodes returns nodes, not names, so the resource has to exist before the call.
    auto* data = resources->getOrCreateResourceAt<AxFDataNode>("tex/a", true);
    std::vector<AxFResourceNode*> used;
    AxFRepresentationNode::collectResourceNodes(representation, used);
    EXPECT_EQ(used, std::vector<AxFResourceNode*>{data});

    // Chunk operators name their chunks in the table beside the pairs, unless a lookup
    // operator lies below one of them.
    auto* chunks = sources->createChild<AxFChunkLookupOperatorNode>("chunks", false);
    // Of the four names, c/missing has no resource and drops out, c\1 finds c/1 because the
    // backslash counts as a separator, and tex/a is already in the list through the lookup
    // operators.
    ASSERT_TRUE(chunks->writeChannelChunkPairs({"c/0", "c/missing", "c\\1", "tex/a"}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    auto* chunk0 = resources->getOrCreateResourceAt<AxFDataNode>("c/0", true);
    auto* chunk1 = resources->getOrCreateResourceAt<AxFDataNode>("c/1", true);
    AxFRepresentationNode::collectResourceNodes(representation, used);
    EXPECT_EQ(used, (std::vector<AxFResourceNode*>{data, chunk0, chunk1}));
    chunks->createChild<AxFResourceLookupOperatorNode>("inner", false)->writeResourceLocation("c/0");
    // The vector still holds three nodes from the call before. Getting two back shows that the
    // call starts its output afresh, and that c/1, named in the table alone, is no longer reached.
    AxFRepresentationNode::collectResourceNodes(representation, used);
    EXPECT_EQ(used, (std::vector<AxFResourceNode*>{data, chunk0}));

    material->createChild("previews", AxFRegularNode::getTypeName(), false);
    // A plain node holds the name: without the flag the mismatch reads as absent, with it a
    // preview collection is put in its place.
    EXPECT_EQ(material->getPreviewCollection("previews", false), nullptr);
    auto* previews = material->getPreviewCollection("previews", true);
    ASSERT_NE(previews, nullptr);
    EXPECT_NE(previews->createMipMap("0", false), nullptr);
    // A taken name yields nullptr, not the node that has it.
    EXPECT_EQ(previews->createMipMap("0", false), nullptr);
}

constexpr const char* kPython = "/usr/bin/python3";

// h5dump just has to be executable, while h5py is proved by importing it in a child. A child that
// fails to start or doesn't exit with 0 within 30 seconds counts as missing.
bool h5pyPresent() {
    if (::access("/usr/bin/h5dump", X_OK) != 0) return false;
    ov::test::ChildProcess probe(kPython, {"-c", "import h5py"});
    return probe.started() && probe.waitForExit(std::chrono::seconds(30)) == 0;
}

// Values count up from 0 in storage order, so ramp(1, 1, 3) holds 0, 1, 2 and a swapped or lost
// value shows.
Texture ramp(std::uint64_t width, std::uint64_t height, std::uint64_t channels) {
    Texture t(width, height, 1, channels);
    std::iota(t.data(), t.data() + t.getValueCount(), 0.0f);
    return t;
}

TEST_F(ImageDataTest, WritersAsOutsideReadersSeeThem) {
    if (!h5pyPresent()) GTEST_SKIP() << "h5py or h5dump missing";
    auto* spec = file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>("srgb", false);
    ASSERT_NE(spec, nullptr);
    FloatTextures one;
    one.push_back(ramp(1, 1, 3));
    ASSERT_TRUE(resources->getOrCreateResourceAt<AxFDataNode>("uniform", true)->writeImages(one, false, false));
    ASSERT_TRUE(resources->getOrCreateResourceAt<AxFDataNode>("forced", true)->writeImages(one, true, false));
    ASSERT_TRUE(resources->getOrCreateResourceAt<AxFDataNode>("pyramid", true)->writeImage(ramp(7, 3, 2), true, false));
    // Written twice with different last flags, so the second write must replace what the first one
    // stored. The resource "half" keeps the first form.
    auto* halfThenFloat = resources->getOrCreateResourceAt<AxFDataNode>("halfThenFloat", true);
    ASSERT_TRUE(halfThenFloat->writeImage(ramp(2, 2, 1), false, true));
    ASSERT_TRUE(resources->getOrCreateResourceAt<AxFDataNode>("half", true)->writeImage(ramp(2, 2, 1), false, true));
    ASSERT_TRUE(halfThenFloat->writeImage(ramp(2, 2, 1), false, false));
    auto* typed = resources->getOrCreateResourceAt<AxFDataNode>("typed", true);
    typed->setResourceType(ResourceType(L"Normal"), true);
    auto* typedUniform = resources->getOrCreateResourceAt<AxFUniformNode>("typedUniform", true);
    typedUniform->setResourceType(ResourceType(L"Normal"), true);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, red[2] = {0.64f, 0.33f};
    ASSERT_TRUE(spec->writeColorMatrix("XYZ", identity, false, true));
    spec->writePrimaries(red, red, red, true);
    spec->setObserver(Observer(L"CIE2006"), true);
    spec->setVersion({1, 6, 1});
    auto* reset = file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>("reset", false);
    reset->setVersion({1, 6, 1});
    reset->setVersion({1, 0, 0});
    const Texture big = ramp(64, 64, 3);
    resources->getOrCreateResourceAt<AxFImageNode>("image", true)
        ->writeImageData(big.data(), 64, 64, 20.0f, 10.0f, 3, spec, 1);
    // Closes the file before another process opens it; material, resources and spec are invalid
    // from here on.
    file.reset();

    const std::string script = std::string(std::getenv("OV_SOURCE_DIR") ? std::getenv("OV_SOURCE_DIR") : ".") +
                               "/axf/tests/resource_writers_check.py";
    ov::test::ChildProcess check(kPython, {script, path.string()});
    ASSERT_TRUE(check.started());
    EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
}

}  // namespace
}  // namespace axf
