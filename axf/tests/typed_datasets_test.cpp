// Half-float readers, float and version writers, operands and resource creation at locations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

// Checks the typed dataset calls and the creation of operands and resources by writing through
// nodes and reading the result back. Every test starts with a fresh file in its own temporary
// folder and a regular node "n" below the root, which the dataset tests use as their scratch
// place. The node belongs to the file's tree, so the pointer is of use only while that file object
// lives. The folder is declared before the file and therefore destroyed after it.
class TypedDatasetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "typed.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        node = file->getRootNode()->createChild("n", AxFRegularNode::getTypeName(), false);
        ASSERT_NE(node, nullptr);
    }
    // Stores raw 16-bit patterns as a dataset of one axis. The extent is passed by address, so it
    // is held in a local that outlives the call.
    void writeHalves(const std::string& name, std::vector<std::uint16_t> values) {
        const std::uint64_t n = values.size();
        node->writeHalfDataset(name, values.data(), 1, &n);
    }

    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFBaseNode* node = nullptr;
};

TEST_F(TypedDatasetsTest, HalfValuesAsFloatsAndUnsignedIntegers) {
    struct Case {
        std::uint16_t half;
        float asFloat;  // NaN: any NaN
        // Fractions are cut towards zero and negative values wrap modulo 2^32, so 2.900390625
        // gives 2 and -2 gives 4294967294.
        std::uint32_t asUInt;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The finite rows follow from the half layout: 0x41CD has exponent 16 - 15 = 1 and fraction
    // 461/1024, hence 2 * (1 + 461/1024) = 2.900390625. 0x0001 is the smallest subnormal, 2^-24,
    // and 0x7BFF the largest finite half. Minus infinity is expected as 0 although finite negative
    // values wrap.
    const Case cases[] = {
        {0x3C00, 1.0f, 1},
        {0xC000, -2.0f, 4294967294u},
        {0xBC00, -1.0f, 4294967295u},
        {0x41CD, 2.900390625f, 2},
        {0x0001, std::ldexp(1.0f, -24), 0},
        {0x8000, -0.0f, 0},
        {0x7BFF, 65504.0f, 65504},
        // A plain conversion of these would be undefined.
        {0x7E00, std::numeric_limits<float>::quiet_NaN(), 0},
        {0x7C00, inf, 4294967295u},
        {0xFC00, -inf, 0},
    };
    std::vector<std::uint16_t> halves;
    for (const auto& c : cases) halves.push_back(c.half);
    writeHalves("h", halves);
    std::vector<float> floats(halves.size());
    std::vector<std::uint32_t> uints(halves.size());
    ASSERT_TRUE(node->readFloatOrHalf("h", floats.data(), floats.size()));
    ASSERT_TRUE(node->readUIntOrHalf("h", uints.data(), uints.size()));
    for (std::size_t i = 0; i < halves.size(); ++i) {
        SCOPED_TRACE(cases[i].half);
        // NaN compares unequal even to itself, so that row needs its own check. The row for -0.0
        // matches a zero of either sign, because the two compare equal.
        if (std::isnan(cases[i].asFloat))
            EXPECT_TRUE(std::isnan(floats[i]));
        else
            EXPECT_EQ(floats[i], cases[i].asFloat);
        EXPECT_EQ(uints[i], cases[i].asUInt);
    }
    // The buffer holds one element fewer than the count asked for, so the reader has to refuse
    // before it writes anything.
    EXPECT_FALSE(node->readFloatOrHalf("h", floats.data(), floats.size() + 1)) << "another count";
    EXPECT_FALSE(node->readUIntOrHalf("missing", uints.data(), 1));
}

TEST_F(TypedDatasetsTest, UnmarkedDatasetsAreReadDirectly) {
    const float values[3] = {1.5f, 2.5f, -3.0f};
    // The temporary array with the extent lives until the end of the full expression, which covers
    // the whole call.
    node->writeFloatDataset("f", values, 1, std::array<std::uint64_t, 1>{3}.data());
    float out[3] = {};
    ASSERT_TRUE(node->readFloatOrHalf("f", out, 3));
    EXPECT_EQ(out[2], -3.0f);
    // Asking for fewer values than are stored is refused too; the count has to match exactly.
    EXPECT_FALSE(node->readFloatOrHalf("f", out, 2));
    std::uint32_t counts[2] = {};
    // 4000000000 lies above 2^31 - 1, so a detour through a signed 32-bit integer would show.
    const std::uint32_t stored[2] = {7, 4000000000u};
    const std::uint64_t two = 2;
    node->writeDataset("u", stored, nativeTypeId(NativeType::uint32), 4, 1, &two, nullptr);
    ASSERT_TRUE(node->readUIntOrHalf("u", counts, 2));
    EXPECT_EQ(counts[1], 4000000000u);
}

TEST_F(TypedDatasetsTest, FloatVectors) {
    const float grid[4] = {1, 2, 3, 4};
    const std::uint64_t extent[2] = {2, 2};
    node->writeFloatDataset("grid", grid, 2, extent);
    // The 9 is a sentinel that tells a vector left alone from one that was cleared or filled.
    std::vector<float> kept{9.0f};
    EXPECT_FALSE(node->readFloatVector("grid", kept));
    EXPECT_EQ(kept, std::vector<float>{9.0f}) << "a two-axis dataset leaves the vector alone";
    const std::uint64_t none = 0;
    node->writeFloatDataset("empty", nullptr, 1, &none);
    // Both refusals return false but differ in what they leave: a wrong number of axes keeps the
    // old content, a zero extent empties the vector.
    EXPECT_FALSE(node->readFloatVector("empty", kept));
    EXPECT_TRUE(kept.empty());
    writeHalves("h", {0x3C00, 0x4000});
    ASSERT_TRUE(node->readFloatVector("h", kept));
    EXPECT_EQ(kept, (std::vector<float>{1.0f, 2.0f}));
    float scalar = 4.0f;
    node->writeFloatDataset("scalar", &scalar, 0, nullptr);
    ASSERT_TRUE(node->readFloatVector("scalar", kept)) << "a scalar counts as one axis";
    EXPECT_EQ(kept, std::vector<float>{4.0f});
}

// A half dataset carries a data type marker that a float dataset lacks. If it survived the
// overwrite under the same name, it would describe the new 32-bit values as halves.
TEST_F(TypedDatasetsTest, WritersDropTheFormerMarker) {
    writeHalves("h", {0x3C00, 0x3C00});
    ASSERT_TRUE(node->getDatasetDataType("h").has_value());
    const float values[2] = {5, 6};
    node->writeFloatDataset("h", values, 1, std::array<std::uint64_t, 1>{2}.data());
    EXPECT_FALSE(node->getDatasetDataType("h").has_value());
    float out[2] = {};
    ASSERT_TRUE(node->readFloatOrHalf("h", out, 2));
    EXPECT_EQ(out[1], 6.0f);
    node->writeInt3Dataset("Version", 1, 8, 2);
    // Starts as false so that a true afterwards can only come from the reader.
    bool found = false;
    EXPECT_EQ(AxFBaseNode::readVersionDataset(node, "Version", found), AxFVersion(1, 8, 2));
    EXPECT_TRUE(found);
}

TEST_F(TypedDatasetsTest, OperandsAndLookupOperators) {
    auto* svbrdf = node->createChild<AxFSvbrdfNode>("svbrdf", false);
    ASSERT_NE(svbrdf, nullptr);
    // The operands node does not exist until the first operand is added.
    EXPECT_EQ(svbrdf->getOperandsNode(), nullptr);
    AxFLambertDiffuseModelNode* first = svbrdf->addLambertOperand();
    AxFLambertDiffuseModelNode* second = svbrdf->addLambertOperand();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->getName(), "0");
    EXPECT_EQ(second->getName(), "1");
    EXPECT_EQ(svbrdf->getOperandsNode()->typeName(), "com.orvane.Enumeration<com.orvane.Representation>");
    // Operands are counted below the operands node, so the svbrdf node itself has nothing at index
    // 0.
    EXPECT_EQ(svbrdf->getIndexedChild(0), nullptr);
    EXPECT_EQ(svbrdf->getOperandsNode()->getIndexedChild(1), second);

    AxFResourceLookupOperatorNode* lobes = first->createLobesLookupOperator();
    ASSERT_NE(lobes, nullptr);
    lobes->writeResourceLocation("a/b");
    // This call replaces the node behind the earlier pointer, which is not touched again from here
    // on.
    AxFResourceLookupOperatorNode* again = first->createLobesLookupOperator();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getResourceLocationCount(), 0u) << "an existing operator is replaced by an empty one";
    EXPECT_EQ(first->getLookupOperator(SpecularLobes, false), again);

    // A "Color" that is no lookup operator blocks the diffuse accessor but not the others.
    first->getSourcesNode(true)->createChild<AxFArithmeticResourceOperatorNode>("Color", false);
    EXPECT_EQ(first->getDiffuseLookupOperator(true), nullptr);
    EXPECT_NE(first->getLookupOperator(DiffuseColor, true), nullptr);
}

TEST_F(TypedDatasetsTest, ResourcesAtLocations) {
    auto* material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
    auto* svbrdf = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
    AxFResourceLookupOperatorNode* lookup = svbrdf->createDiffuseColorLookupOperator();
    // Entry 0 has extra slashes at both ends, entry 1 is empty and entry 2 is a plain name; the
    // calls below pick them by index.
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"/tex/a/", "", "u"});
    ResourceLocationType materialKind;
    materialKind.assign(EResourceLocationTypeBase::Material);

    auto* created = lookup->createResourceForLocation<AxFUniformNode>(0, true, materialKind);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getResourcePath(), "tex/a");
    EXPECT_EQ(created->getParent()->typeName(), "com.orvane.ResourceCollection");
    EXPECT_EQ(lookup->getResourceLocation(0), "/tex/a/") << "a new node leaves the list as it was";

    // With the flag set, a taken path gets a numeric prefix and the list entry is rewritten to
    // match: "tex/a" exists, so "0_tex/a" is used. Once that is taken as well, the next call
    // arrives at "1_tex/a".
    auto* unique = lookup->createResourceForLocation<AxFUniformNode>(0, true, materialKind);
    ASSERT_NE(unique, nullptr);
    EXPECT_EQ(lookup->getResourceLocation(0), "0_tex/a");
    EXPECT_EQ(unique->getResourcePath(), "0_tex/a");
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"tex/a", "", "u"});
    lookup->createResourceForLocation<AxFUniformNode>(0, true, materialKind);
    EXPECT_EQ(lookup->getResourceLocation(0), "1_tex/a");

    // Entry 0 now reads "1_tex/a", so it is set back to point at the first node again.
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"tex/a", "", "u"});
    const float value = 3.0f;
    // The dataset marks the old node, so its absence later proves that a new one took the place.
    created->writeFloatDataset("Data", &value, 0, nullptr);
    auto* replaced = lookup->createResourceForLocation<AxFMipMapNode>(0, false, materialKind);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->getResourcePath(), "tex/a");
    EXPECT_FALSE(replaced->hasDataset("Data")) << "the existing node is replaced by a new one";
    EXPECT_EQ(lookup->getResourceLocation(0), "tex/a");

    EXPECT_EQ(lookup->createResourceForLocation<AxFUniformNode>(1, false, materialKind), nullptr) << "empty entry";
    EXPECT_EQ(lookup->createResourceForLocation<AxFUniformNode>(3, false, materialKind), nullptr) << "past the end";
    // Entry 2 is usable, so the refusal comes from the location type, which has no kind assigned.
    EXPECT_EQ(lookup->createResourceForLocation<AxFUniformNode>(2, false, ResourceLocationType()), nullptr);
    ResourceLocationType fileKind;
    fileKind.assign(EResourceLocationTypeBase::File);
    auto* inFile = lookup->createResourceForLocation<AxFTrichromaticColorNode>(2, false, fileKind);
    ASSERT_NE(inFile, nullptr);
    EXPECT_EQ(inFile->getParent(), file->findResourcesNode());
}

TEST_F(TypedDatasetsTest, ReadOnlyFilesRefuse) {
    const auto path = folder / "typed.axf";
    file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false)->getRepresentationsNode(true)
        ->appendChild<AxFSvbrdfNode>()->createDiffuseColorLookupOperator()->writeResourceLocation("x");
    // The writable file has to be closed before it is opened again, and the fixture's node pointer
    // is not used after this.
    file.reset();
    test::LogCapture log;
    AxFFile readOnly(test::wide(path), false, true, false);
    auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(
        readOnly.getNodeByPath("com.orvane.Materials/m/com.orvane.Representations/0/com.orvane.Resources/Color"));
    ASSERT_NE(lookup, nullptr);
    ResourceLocationType kind;
    kind.assign(EResourceLocationTypeBase::Material);
    EXPECT_EQ(lookup->createResourceForLocation<AxFUniformNode>(0, false, kind), nullptr);
    EXPECT_TRUE(log.has(L"warning", L"File is read-only. No data written or removed.")) << log.dump();
    // Two steps up from "Color" lies the svbrdf node "0", where creating a child is refused as
    // well.
    EXPECT_EQ(lookup->getParent()->getParent()->createChild<AxFSvbrdfNode>("x", true), nullptr);
}

}  // namespace
}  // namespace axf
