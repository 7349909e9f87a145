// The car-paint operand tree and its lobes, the flakes node's patches and directions, and the
// files they make as h5py reads them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf {
namespace {

// Builds car-paint representations through the node API in a temporary file and checks what comes
// back by node calls, by raw HDF5 calls or by a Python script on the closed file. Each test starts
// from material "m" with one bare car-paint node. Getters called with true make the missing parts
// of the operand tree, while false only looks them up. `material` and `carpaint` are plain
// pointers obtained through `file`, so a test that closes the file either ends there or fetches
// its nodes again.
class CarpaintNodesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use `material` and
    // `carpaint` without checking them again.
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(path), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        carpaint = material->getRepresentationsNode(true)->appendChild<AxFCarpaintNode>();
        ASSERT_NE(carpaint, nullptr);
    }
    // Operands are children named by their index, so this gives the type of the child at that
    // position. A missing operand list or child gives "", which fails a comparison with a type
    // name instead of crashing. `node` has to be a representation operator.
    std::string operandType(AxFBaseNode* node, int index) {
        auto* operands = dynamic_cast<AxFRepresentationOperatorNode*>(node)->getOperands(false);
        AxFBaseNode* child = operands != nullptr ? operands->getChild(indexToName(index)) : nullptr;
        return child != nullptr ? child->typeName() : "";
    }
    // Runs a check script on the closed file; skipped when h5py is missing.
    void checkWithH5py(const std::string& script) {
        // The skip returns from this helper only, not from the calling test, so the call belongs
        // at the end of a test.
        if (!ov::test::systemPythonHas("h5py")) GTEST_SKIP() << "h5py is missing";
        // Closes the file before the other process opens it, so that the script sees everything
        // written.
        file.reset();
        ov::test::ChildProcess check("/usr/bin/python3", {"-c", script, path.string()});
        ASSERT_TRUE(check.started());
        // A failed Python assert ends the script with a non-zero status, and its traceback becomes
        // the failure message.
        EXPECT_EQ(check.waitForExit(std::chrono::seconds(60)), 0) << check.output();
    }
    // Uses three channels and a budget of 0. The check is an EXPECT because the ASSERT macros need
    // a function returning void.
    AxFCarpaintFlakesNode* flakesWithPatches(std::uint64_t count, std::uint64_t height, std::uint64_t width) {
        AxFCarpaintFlakesNode* flakes = carpaint->getFlakes(true);
        EXPECT_TRUE(flakes->allocatePatches(count, height, width, 3, 0));
        return flakes;
    }

    // Members are destroyed in reverse order, so the file is closed before its folder goes. `path`
    // is built from `folder` and has to follow it.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "carpaint.axf";
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFCarpaintNode* carpaint = nullptr;
};

// One call for the specular model makes the whole chain above it: clear coat filter,
// multiplication, summation, model. The later calls have to find those nodes rather than append
// second ones.
TEST_F(CarpaintNodesTest, SpecularModelBuildsTheTreeAndLobesAreUniforms) {
    AxFCookTorranceSpecularModelNode* model = carpaint->getSpecularModel(true);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(carpaint->getClearCoatFilter(true), carpaint->getClearCoatFilter(false));
    EXPECT_EQ(carpaint->getOperands(false)->getChildCount(), 1u) << "a found filter appends nothing";
    EXPECT_EQ(carpaint->getSpecularModel(true), model);
    EXPECT_EQ(carpaint->getLobeCount(), 0);

    // All nine values differ, so a mixed-up lobe or parameter shows: lobe 1 has to give 4, 5, 6.
    const float lobes[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    for (const auto& lobe : lobes) ASSERT_NE(carpaint->addLobe(lobe[0], lobe[1], lobe[2], false), nullptr);
    EXPECT_EQ(carpaint->getLobeCount(), 3);
    float p[3] = {0, 0, 0};
    ASSERT_TRUE(carpaint->getLobe(1, p[0], p[1], p[2]));
    EXPECT_EQ(std::vector<float>(p, p + 3), std::vector<float>({4, 5, 6}));
    // Three lobes have the indexes 0 to 2, so 3 and -1 are the nearest ones outside on either
    // side.
    EXPECT_FALSE(carpaint->getLobe(3, p[0], p[1], p[2]));
    EXPECT_FALSE(carpaint->getLobe(-1, p[0], p[1], p[2]));
    // The fallback "absent" tells a missing dataset from an empty one: Variant has to exist and
    // hold "".
    EXPECT_EQ(model->readWStringOr("Variant", L"absent"), L"") << "no BrdfModel: an empty variant";

    // Follows the tree from the file's side. The model holds no lobe values itself: its "Lobes"
    // lookup lists locations, and each location names a uniform under the material's resources, so
    // "CarPaint1/Specular/Lobes/1" holds 4, 5, 6.
    checkWithH5py(R"(
import sys, h5py, numpy as np
f = h5py.File(sys.argv[1], "r")
def t(node): return node.attrs["axf.type"].decode() if isinstance(node.attrs["axf.type"], bytes) else node.attrs["axf.type"]
def marker(node, name):
    v = node[name].attrs.get("axf.datatype")
    return v.decode() if isinstance(v, bytes) else v
m = f["com.orvane.Materials/m"]
cp = m["com.orvane.Representations/0"]
assert t(cp) == "com.orvane.Carpaint", t(cp)
cc = cp["com.orvane.Operands/0"]
assert t(cc) == "com.orvane.ClearCoatFilter", t(cc)
assert list(cc["Version"][()]) == [1, 0, 0], cc["Version"][()]
mul = cc["com.orvane.Input"]
assert t(mul) == "com.orvane.MultiplicationOperator", t(mul)
s = mul["com.orvane.Operands/0"]
assert t(s) == "com.orvane.SummationOperator", t(s)
ct = s["com.orvane.Operands/0"]
assert t(ct) == "com.orvane.CookTorranceSpecularModel", t(ct)
assert ct["Fresnel"].dtype == np.uint8 and ct["Fresnel"][()] == 1
assert marker(ct, "Fresnel") == "boolean", marker(ct, "Fresnel")
fv = ct["FresnelVariant"][()]
assert (fv.decode() if isinstance(fv, bytes) else fv) == "Schlick1994", fv
lobes = ct["com.orvane.Resources/Lobes"]
assert t(lobes) == "com.orvane.ResourceLookupOperator", t(lobes)
locations = [x.decode() if isinstance(x, bytes) else x for x in lobes["ResourceLocations"][()]]
assert locations == ["CarPaint1/Specular/Lobes/%d" % i for i in range(3)], locations
lobe = m["com.orvane.Resources/CarPaint1/Specular/Lobes/1"]
assert t(lobe) == "com.orvane.Uniform", t(lobe)
assert lobe["Data"].dtype == np.float32 and lobe["Data"].shape == (3,), lobe["Data"]
assert list(lobe["Data"][()]) == [4, 5, 6]
assert marker(lobe, "Data") is None
)");
}

// Readers look for the tree without making it: a missing filter stays missing.
TEST_F(CarpaintNodesTest, LookupsWithoutCreateMakeNothing) {
    // The deepest nodes are asked for first and the filter and operand list last, so anything a
    // lookup had made on its way would be found by the last two checks.
    EXPECT_EQ(carpaint->getTabulatedBrdf(false), nullptr);
    EXPECT_EQ(carpaint->getBaseSummation(false), nullptr);
    EXPECT_EQ(carpaint->getDiffuseModel(false), nullptr);
    EXPECT_EQ(carpaint->getSpecularModel(false), nullptr);
    EXPECT_EQ(carpaint->getLobeCount(), 0);
    float a = 0, b = 0, c = 0;
    EXPECT_FALSE(carpaint->getLobe(0, a, b, c));
    EXPECT_EQ(carpaint->getClearCoatFilter(false), nullptr);
    EXPECT_EQ(carpaint->getOperands(false), nullptr);
}

TEST_F(CarpaintNodesTest, OperandsAreFoundByClassAndAppendedAtTheCount) {
    // The flakes are made first and take index 0, so the filter lands at 1. A lookup that expected
    // the filter at a fixed index 0 would fail here.
    ASSERT_NE(carpaint->getFlakes(true), nullptr);
    AxFClearCoatFilterNode* filter = carpaint->getClearCoatFilter(true);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(operandType(carpaint, 0), AxFCarpaintFlakesNode::getTypeName());
    EXPECT_EQ(operandType(carpaint, 1), AxFClearCoatFilterNode::getTypeName());
    EXPECT_EQ(carpaint->findFlakes(), carpaint->getFlakes(false));
    EXPECT_NE(carpaint->getTabulatedBrdf(true), nullptr);
    EXPECT_NE(carpaint->getBaseSummation(true), nullptr);
    // The order inside the multiplication follows the order of the two calls above: the tabulated
    // BRDF at 0, then the summation at 1.
    EXPECT_EQ(operandType(filter->getMultiplicationInput(false), 0), AxFTabulatedBrdfNode::getTypeName());
    EXPECT_EQ(operandType(filter->getMultiplicationInput(false), 1), AxFSummationOperatorNode::getTypeName());
    EXPECT_NE(carpaint->getDiffuseModel(true), nullptr);

    // BrdfModel has to be written before the specular model exists. addLobe makes the model here,
    // and its Variant takes the name found at that moment.
    carpaint->writeStringDataset("BrdfModel", "CookTorrance_FSchlick");
    ASSERT_NE(carpaint->addLobe(1, 2, 3, false), nullptr);
    EXPECT_EQ(carpaint->getSpecularModel(false)->readStringOr("Variant", ""), "CookTorrance_FSchlick");
    EXPECT_EQ(KORVELT::carpaint::readBrdfModel(carpaint).string(), "CookTorrance_FSchlick");
}

TEST_F(CarpaintNodesTest, SizesComeFromTheSynthesisedFlakeTexture) {
    auto* info = carpaint->createChild<AxFRepresentationInfoNode>("com.orvane.MetaData", false);
    // With no flakes, the width comes from the metadata. No pixel width is stored there, so that
    // one is 0.
    const float width = 80;
    info->writeFloatDataset("WidthMM", &width, 0, nullptr);
    EXPECT_EQ(carpaint->getWidthMM(), 80.0f);
    EXPECT_EQ(carpaint->getWidthPixel(), 0);

    // Patches are 64 high and 32 wide, and SynthSize gives 4 across and 3 down. This makes 4 * 32
    // = 128 by 3 * 64 = 192 pixels, and 4 * 2.5 = 10 mm of width, which takes precedence over the
    // 80 in the metadata.
    AxFCarpaintFlakesNode* flakes = flakesWithPatches(100, 64, 32);
    const std::uint32_t synth[2] = {4, 3};
    const std::uint64_t two = 2;
    flakes->writeDataset("SynthSize", synth, H5T_NATIVE_UINT32, 4, 1, &two, nullptr);
    const float patchWidth = 2.5f;
    flakes->writeFloatDataset("PatchesWidthMM", &patchWidth, 0, nullptr);
    EXPECT_EQ(carpaint->getWidthMM(), 10.0f);
    EXPECT_EQ(carpaint->getWidthPixel(), 128);
    EXPECT_EQ(carpaint->getHeightPixel(), 192);
    EXPECT_EQ(carpaint->getHeightMM(), 0.0f) << "no PatchesHeightMM and no HeightMM";
}

// Reads the chunk extents from the dataset's creation properties, as the file really has them. A
// dataset that is not chunked or not four-dimensional gives an empty list, which equals no
// expected chunk. The layout is tested first because only a chunked one has extents to ask for.
std::vector<hsize_t> chunkOf(AxFBaseNode* node, const char* name) {
    const hid_t set = H5Dopen2(node->getGroup(), name, H5P_DEFAULT);
    const hid_t plist = H5Dget_create_plist(set);
    std::vector<hsize_t> chunk(4, 0);
    if (H5Pget_layout(plist) != H5D_CHUNKED || H5Pget_chunk(plist, 4, chunk.data()) != 4) chunk.clear();
    H5Pclose(plist);
    H5Dclose(set);
    return chunk;
}

// The budget counts values, not bytes or patches. With 0 a chunk is one patch. A patch of 64 * 64
// * 3 holds 12288 values, so a budget of 12288000 gives 1000 patches a chunk, although 2400 is no
// multiple of that. A budget of 2 is less than one pixel's three channels, so even the channels
// are split.
TEST_F(CarpaintNodesTest, PatchesAreChunkedByTheElementBudget) {
    AxFCarpaintFlakesNode* flakes = carpaint->getFlakes(true);
    struct Case {
        std::uint64_t count, height, width, channels, budget;
        std::vector<hsize_t> chunk;
    };
    const Case cases[] = {
        {2500, 64, 64, 3, 0, {1, 64, 64, 3}},
        {2400, 64, 64, 3, 1000 * 64 * 64 * 3, {1000, 64, 64, 3}},
        // Two values a chunk: just above the compact limit, which keeps the chunk count low.
        {10, 24, 24, 3, 2, {1, 1, 1, 2}},
    };
    // The cases share one node and differ in extent, so each allocation also has to replace the
    // dataset of the case before.
    for (const Case& c : cases) {
        ASSERT_TRUE(flakes->allocatePatches(c.count, c.height, c.width, c.channels, c.budget));
        EXPECT_EQ(chunkOf(flakes, "Patches"), c.chunk) << c.budget;
        EXPECT_EQ(flakes->getPatchCount(), c.count);
        EXPECT_EQ(flakes->getPatchChannels(), c.channels);
    }
    // Zero channels would divide the budget by zero; zero extents leave no chunk size.
    const std::uint64_t refused[][4] = {{0, 64, 64, 3}, {10, 0, 64, 3}, {10, 64, 0, 3}, {10, 64, 64, 0}};
    for (const auto& r : refused) EXPECT_FALSE(flakes->allocatePatches(r[0], r[1], r[2], r[3], 0)) << r[0] << r[3];
    // The 10 patches are those of the last case above.
    EXPECT_EQ(flakes->getPatchCount(), 10u) << "a refused allocation keeps the patches";

    // The same extent keeps the contents.
    std::vector<std::uint16_t> patch(24 * 24 * 3, 7);
    // Marks the last patch with sevens. The next call repeats the extent with another budget, and
    // a dataset made anew would read back as zeros.
    ASSERT_TRUE(flakes->writePatches(9, 1, patch.data(), patch.size()));
    ASSERT_TRUE(flakes->allocatePatches(10, 24, 24, 3, 0));
    std::vector<std::uint16_t> back(patch.size(), 0);
    ASSERT_TRUE(flakes->readPatches(9, 1, back.data(), back.size()));
    EXPECT_EQ(back, patch);
}

TEST_F(CarpaintNodesTest, PatchRunsStayInsideTheDatasetAndTheBuffer) {
    AxFCarpaintFlakesNode* flakes = carpaint->getFlakes(true);
    // Room for four patches of 2 * 3 * 3 = 18 values each.
    std::vector<std::uint16_t> buffer(4 * 2 * 3 * 3);
    {
        test::LogCapture log;
        EXPECT_FALSE(flakes->writePatches(0, 1, buffer.data(), buffer.size()));
        EXPECT_TRUE(log.has(L"warning", L"Allocate patches first!\n")) << log.dump();
    }
    EXPECT_FALSE(flakes->readPatches(0, 1, buffer.data(), buffer.size()));
    ASSERT_TRUE(flakes->allocatePatches(5, 2, 3, 3, 0));
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint16_t>(i);
    // The buffer counts up from 0 and goes to patches 1 to 4, so patch 2 holds its second 18
    // values, 18 to 35.
    ASSERT_TRUE(flakes->writePatches(1, 4, buffer.data(), buffer.size()));
    std::vector<std::uint16_t> back(18);
    ASSERT_TRUE(flakes->readPatches(2, 1, back.data(), back.size()));
    EXPECT_EQ(back[0], 18);
    EXPECT_EQ(back[17], 35);

    struct Case {
        std::uint64_t first, count, bufferSize;
    };
    // In turn: a start just past the five patches, a run whose second patch is outside, a buffer
    // one value short of 2 * 18 = 36, and a start where first + count wraps around to 1 and would
    // pass a check made on the sum.
    const Case refused[] = {{5, 1, 18}, {4, 2, 36}, {0, 2, 35}, {std::numeric_limits<std::uint64_t>::max(), 2, 36}};
    for (const Case& c : refused) {
        EXPECT_FALSE(flakes->readPatches(c.first, c.count, back.data(), c.bufferSize)) << c.first << " " << c.count;
        EXPECT_FALSE(flakes->writePatches(c.first, c.count, buffer.data(), c.bufferSize)) << c.first;
    }

    // Extents from a damaged file whose product overflows.
    const hsize_t dims[4] = {2, hsize_t(1) << 31, hsize_t(1) << 31, hsize_t(1) << 31};
    // HDF5 limits the size of a chunk, hence the smallest one. Chunked storage is allocated as it
    // is written, so the huge extent takes no room in the file.
    const hsize_t chunk[4] = {1, 1, 1, 1};
    const hid_t space = H5Screate_simple(4, dims, nullptr);
    const hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(plist, 4, chunk);
    // The name has to be free, since H5Dcreate2 fails on an existing link.
    flakes->removeDataset("Patches");
    const hid_t set = H5Dcreate2(flakes->getGroup(), "Patches", H5T_NATIVE_UINT16, space, H5P_DEFAULT, plist,
                                 H5P_DEFAULT);
    ASSERT_GE(set, 0);
    H5Dclose(set);
    H5Pclose(plist);
    H5Sclose(space);
    EXPECT_FALSE(flakes->readPatches(0, 1, back.data(), back.size()));
    EXPECT_FALSE(flakes->writePatches(0, 1, buffer.data(), buffer.size()));
}

TEST_F(CarpaintNodesTest, LightsAndViewsAreWholeTriples) {
    AxFCarpaintFlakesNode* flakes = carpaint->getFlakes(true);
    std::vector<std::vector<float>> directions, back;
    for (int i = 0; i < 5; ++i) directions.push_back({0.1f * i, 0.2f, 0.9f});
    flakes->writeLights(directions);
    ASSERT_TRUE(flakes->readLights(back));
    EXPECT_EQ(back, directions);
    // `back` still holds the five lights, so a failed read also has to empty it.
    EXPECT_FALSE(flakes->readViews(back)) << "absent";
    EXPECT_TRUE(back.empty());

    // Half floats are widened; the writer clears the marker again.
    const std::uint16_t halves[6] = {0x3C00, 0x3800, 0, 0x4000, 0xBC00, 0x3C00};  // 1, 0.5, 0, 2, -1, 1
    const std::uint64_t extent[2] = {2, 3};
    flakes->writeHalfDataset("Views", halves, 2, extent);
    ASSERT_TRUE(flakes->readViews(back));
    EXPECT_EQ(back, std::vector<std::vector<float>>({{1, 0.5f, 0}, {2, -1, 1}}));
    // Float directions replace the half floats. A marker left behind would describe the new values
    // wrongly.
    flakes->writeViews(directions);
    EXPECT_FALSE(flakes->getDatasetDataType("Views").has_value());

    // Four values are no list of directions.
    const float four[4] = {1, 2, 3, 4};
    const std::uint64_t n = 4;
    // A flat list of four values does not divide into triples, so the whole read is refused and
    // nothing of it is returned.
    flakes->writeFloatDataset("Lights", four, 1, &n);
    EXPECT_FALSE(flakes->readLights(back));
    EXPECT_TRUE(back.empty());
}

TEST_F(CarpaintNodesTest, ALobeOfFewerThanThreeValuesIsNoLobe) {
    AxFUniformNode* lobe = carpaint->addLobe(1, 2, 3, false);
    ASSERT_NE(lobe, nullptr);
    const float two[2] = {1, 2};
    const std::uint64_t n = 2;
    // The lobe stays registered with the model and only its data gets shorter, so the refusal has
    // to come from the number of values.
    lobe->writeFloatDataset("Data", two, 1, &n);
    float p[3] = {0, 0, 0};
    EXPECT_FALSE(carpaint->getLobe(0, p[0], p[1], p[2]));
}

TEST_F(CarpaintNodesTest, SvbrdfModelsAreFoundByClassWhereverTheyStand) {
    auto* svbrdf = material->getRepresentationsNode(false)->appendChild<AxFSvbrdfNode>();
    EXPECT_EQ(svbrdf->getDiffuseModel(), nullptr);
    auto* operands = svbrdf->getOperands(true);
    // The specular model is placed before the diffuse one, so a search by position would return
    // the wrong node.
    auto* specular = operands->appendChild<AxFWardSpecularModelNode>();
    auto* diffuse = operands->appendChild<AxFLambertDiffuseModelNode>();
    EXPECT_EQ(svbrdf->getDiffuseModel(), diffuse);
    EXPECT_EQ(svbrdf->getSpecularModel(), specular);
    // The height lookup sits among the sources of the diffuse model, and the search from the
    // representation has to reach it there.
    diffuse->getSourcesNode(true)->createChild<AxFResourceLookupOperatorNode>("Height", false);
    EXPECT_NE(svbrdf->findHeightResource(), nullptr);
}

TEST_F(CarpaintNodesTest, ReadOnlyFilesGetNoOperands) {
    // Made while the file is writable, so that the read-only file has an operand at 0 and patches
    // that a write could reach.
    carpaint->getFlakes(true)->allocatePatches(2, 2, 2, 1, 0);
    // Closes the first file before the second is opened. Assignment alone would open the new one
    // while the old one still exists.
    file.reset();
    file = std::make_unique<AxFFile>(test::wide(path), false, true, false);
    ASSERT_TRUE(file->isOpen());
    auto* node = file->getMaterialByIndex(0, false)->getRepresentationByIndex(0);
    auto* readOnly = dynamic_cast<AxFCarpaintNode*>(node);
    ASSERT_NE(readOnly, nullptr);
    test::LogCapture log;
    EXPECT_EQ(readOnly->getClearCoatFilter(true), nullptr);
    EXPECT_EQ(readOnly->getSpecularModel(true), nullptr);
    EXPECT_EQ(readOnly->addLobe(1, 2, 3, false), nullptr);
    // Index 1 is where the filter would have been appended after the flakes.
    EXPECT_FALSE(readOnly->getOperands(false)->hasChild("1"));
    // Four values are exactly one patch of 2 * 2 * 1 and patch 0 exists, so the range is valid and
    // only the read-only state can refuse the write.
    const std::uint16_t patch[4] = {1, 2, 3, 4};
    EXPECT_FALSE(readOnly->findFlakes()->writePatches(0, 1, patch, 4));
    EXPECT_TRUE(log.has(L"warning", L"File is read-only. No data written or removed.")) << log.dump();
}

}  // namespace
}  // namespace axf
