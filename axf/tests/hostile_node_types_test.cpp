// Node-type files another program, or damage, could produce: lookups whose destinations lead
// back to themselves must end every rule that follows them.
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using test::H5Id;
using test::writeLinkDataset;

// Ends at the group of representations, not at the material, so appending "/0" names the first
// representation. SetUp has to create exactly these groups.
const std::string kMaterial = "/com.orvane.Materials/m/com.orvane.Representations";

class HostileNodeTypesTest : public ::testing::Test {
protected:
    // Writes the file again for each test, so what the writing test changes cannot reach the other
    // one.
    void SetUp() override {
        test::makeAxFFile(path, [](hid_t root) {
            H5Id materials(test::makeGroup(root, "com.orvane.Materials", "com.orvane.Collection<com.orvane.Material>"));
            H5Id m(test::makeGroup(materials, "m", "com.orvane.Material"));
            H5Id reps(test::makeGroup(m, "com.orvane.Representations", "com.orvane.Enumeration<com.orvane.Representation>"));
            const std::string lookup = "com.orvane.Lookup<com.orvane.Representation>";
            // "0" names itself; "1" and "2" name each other.
            H5Id self(test::makeGroup(reps, "0", lookup));
            // The loop runs through the content of a dataset, not through a link between groups.
            // Loading the tree does not go round it; the rules that follow destinations do.
            writeLinkDataset(self, "LookupDestination", kMaterial + "/0");
            H5Id a(test::makeGroup(reps, "1", lookup));
            // Names "2" before that group exists, so writing a destination must not need its
            // target.
            writeLinkDataset(a, "LookupDestination", kMaterial + "/2");
            H5Id b(test::makeGroup(reps, "2", lookup));
            writeLinkDataset(b, "LookupDestination", kMaterial + "/1");
            // A layered representation whose operand leads back to the layered node itself,
            // and one whose operand is the self-referring lookup.
            H5Id layered(test::makeGroup(reps, "3", "com.orvane.Layered"));
            H5Id operands(test::makeGroup(layered, "com.orvane.Operands", "com.orvane.Enumeration<com.orvane.Representation>"));
            H5Id back(test::makeGroup(operands, "0", lookup));
            writeLinkDataset(back, "LookupDestination", kMaterial + "/3");
            H5Id other(test::makeGroup(reps, "4", "com.orvane.Layered"));
            H5Id otherOperands(test::makeGroup(other, "com.orvane.Operands", "com.orvane.Enumeration<com.orvane.Representation>"));
            H5Id loop(test::makeGroup(otherOperands, "0", lookup));
            // Leads to "1", which goes on to "2" and back to "1". The operand thus has a
            // destination, but following it further never reaches a real representation.
            writeLinkDataset(loop, "LookupDestination", kMaterial + "/1");
        });
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "loops.axf";
};

// Asks every question that follows destinations, in both loading modes. A rule without an end
// would hang or exhaust the stack here rather than fail an expectation.
TEST_F(HostileNodeTypesTest, LookupLoopsEnd) {
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(test::wide(path), false, true, onDemand);
        ASSERT_TRUE(file.isOpen());
        AxFMaterialNode* material = file.getMaterialByIndex(0, false);
        ASSERT_NE(material, nullptr);
        ASSERT_EQ(material->getRepresentationCount(), 5u);
        // Representations 0 to 2 are the bare lookups: the one naming itself and the pair naming
        // each other.
        for (std::uint64_t i = 0; i < 3; ++i) {
            auto* lookup = dynamic_cast<AxFRepresentationLookupNode*>(material->getRepresentationByIndex(i));
            ASSERT_NE(lookup, nullptr);
            EXPECT_NE(lookup->resolve(), nullptr) << "the link itself is followed once";
            // A lookup answers with the properties of what it finally leads to. A loop leads to
            // nothing, so the kind is None and each part of the version is -1.
            EXPECT_EQ(lookup->getKind(), AxFRepresentationKind::None) << i;
            EXPECT_EQ(lookup->getVersion(), AxFVersion(-1, -1, -1)) << i;
            EXPECT_EQ(lookup->getTargetVersionMajor(), -1);
            EXPECT_EQ(getRequiredVersion(lookup), AxFVersion(1, 100, 0)) << i;
            // The short form is what follows the last dot of the type name, including the closing
            // bracket of the lookup type.
            EXPECT_EQ(lookup->getRepresentationClass(true).wstring(), L"Representation>");
        }
        // The operand leads back to the layered node being examined and adds no demand of its own,
        // so 1.0.0 remains. Representation 4 instead takes on the 1.100.0 that a looping lookup
        // requires.
        EXPECT_EQ(getRequiredVersion(material->getRepresentationByIndex(3)), AxFVersion(1, 0, 0));
        // Its operand has a destination, a lookup that ends in the loop.
        EXPECT_EQ(getRequiredVersion(material->getRepresentationByIndex(4)), AxFVersion(1, 100, 0));
        for (std::uint64_t i = 3; i < 5; ++i) {
            AxFRepresentationNode* layered = material->getRepresentationByIndex(i);
            // The operands lead to no representation with a size, so each measure is 0.
            EXPECT_EQ(layered->getWidthPixel(), 0) << i;
            EXPECT_EQ(layered->getHeightPixel(), 0) << i;
            EXPECT_EQ(layered->getWidthMM(), 0) << i;
            EXPECT_EQ(layered->getHeightMM(), 0) << i;
        }
        // Looping lookups still have their place in the order, but none of the five can be the
        // preferred one.
        EXPECT_EQ(material->getRepresentationOrder().size(), 5u);
        EXPECT_EQ(material->getPreferredRepresentation(), nullptr);
        EXPECT_TRUE(material->isUsedAsLayer());
        std::vector<AxFMaterialNode*> layers;
        material->collectLayerMaterials(layers);
        // The operands of 3 and 4 both lead back into this material. It is reported as its own
        // layer, but only once.
        EXPECT_EQ(layers, std::vector<AxFMaterialNode*>{material});
    }
}

TEST_F(HostileNodeTypesTest, WritingThroughALoopEnds) {
    // Opened for writing, with the whole tree loaded at once.
    AxFFile file(test::wide(path), false, false, false);
    ASSERT_TRUE(file.isOpen());
    AxFMaterialNode* material = file.getMaterialByIndex(0, false);
    // Setting a version on a lookup follows its destination, and in a loop there is no node to
    // receive it. The call must return without storing 1.8.0 on any of the three.
    for (std::uint64_t i = 0; i < 3; ++i) material->getRepresentationByIndex(i)->setVersion({1, 8, 0}, true, true);
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_FALSE(material->getRepresentationByIndex(i)->hasVersion()) << i;
    EXPECT_EQ(file.readVersion(), AxFVersion(1, 9, 0)) << "the loop ends before anything is written";
    file.updateVersion();
    // The update replaces the 1.9.0 the file was created with, so the stored version can also go
    // down.
    EXPECT_EQ(file.readVersion(), AxFVersion(1, 0, 0));
}

}  // namespace
}  // namespace axf
