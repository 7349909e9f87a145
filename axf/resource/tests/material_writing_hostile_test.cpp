// Damaged and contradictory files read into material items and written back: every case ends,
// and what the writer refuses or repairs is visible in the file.
#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace material_writing_hostile_test {

using K = AxFRepresentationKind;

// Stores damaged or contradictory materials, reads them into items and writes them back, checking
// that the work ends and what is left in the file. The fixture keeps one writable file in a
// temporary folder, and tests reopen it so that items are built from stored data, not from nodes
// still in memory. Reopening drops the old file object, so nodes are fetched again afterwards. The
// material helper creates what is missing and so suits writable files; the read-only part looks
// its material up instead.
class MaterialWritingHostileTest : public ::testing::Test {
protected:
    void reopen(bool readOnly) {
        // The old object goes first, so the file is closed before it is opened again. The ASSERT
        // below leaves this helper only, not the test that called it.
        file.reset();
        file = std::make_unique<AxFFile>(test::wide(path), false, readOnly, false);
        ASSERT_TRUE(file->isOpen());
    }
    AxFMaterialNode* material(const std::string& name) {
        return file->getMaterialsNode(true)->getOrCreateChild<AxFMaterialNode>(name, true);
    }
    // Reads the material and writes it into a fresh material of the same file; ends either way.
    bool roundTrip(const std::string& from, const std::string& to) {
        AxFMaterialItem item(material(from), false);
        return item.writeToFile(*file, to, 0, false, nullptr, nullptr);
    }
    // Order matters here: path is built from folder and file from path. Destruction runs
    // backwards, so the file closes before its folder is removed.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "hostile.axf";
    std::unique_ptr<AxFFile> file = std::make_unique<AxFFile>(test::wide(path), true, false, false);
};

TEST_F(MaterialWritingHostileTest, CyclesEndTheBuild) {
    AxFRepresentationEnumerationNode* representations = material("cycle")->getRepresentationsNode(true);
    auto* sum = representations->appendChild<AxFSummationOperatorNode>();
    AxFRepresentationEnumerationNode* operands = sum->getOperands(true);
    operands->appendChild<AxFLambertDiffuseModelNode>();
    // Kept as text because the node cannot be used once the file is closed, and the raw link
    // further down needs the path.
    const std::string cyclePath = sum->getPath();
    EXPECT_EQ(operands->linkChild(representations, false), nullptr) << "our store links nothing below itself";
    EXPECT_EQ(operands->getPath(), cyclePath + "/com.orvane.Operands");

    auto* layered = material("lookup")->getRepresentationsNode(true)->appendChild<AxFLayeredNode>();
    AxFRepresentationEnumerationNode* layers = layered->getOperandsNode();
    if (layers == nullptr)
        layers = layered->createChild<AxFRepresentationEnumerationNode>("com.orvane.Operands", false);
    ASSERT_NE(layers, nullptr);
    auto* self = layers->createChild<AxFRepresentationLookupNode>("0", false);
    ASSERT_NE(self, nullptr);
    // The lookup names its own path as destination, so following it leads straight back to the
    // same node.
    self->writeLink("LookupDestination", self->getPath());
    // The store must let go of the file before the HDF5 library opens it directly, and raw goes
    // out of scope before the store opens it again.
    file.reset();
    {
        // Our store refuses to link a group into itself; another program need not.
        test::H5Id raw(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        ASSERT_GE(raw.id, 0);
        // Operand 0 is the Lambert model, so the link takes name 1. The walk then runs from the
        // sum to its operands, to entry 1 and back to the sum.
        ASSERT_GE(H5Lcreate_hard(raw, cyclePath.c_str(), raw, (cyclePath + "/com.orvane.Operands/1").c_str(), H5P_DEFAULT,
                                 H5P_DEFAULT),
                  0);
    }
    reopen(false);

    for (const char* name : {"cycle", "lookup"}) {
        SCOPED_TRACE(name);
        test::LogCapture log;
        // The result is ignored, since either outcome will do; what counts is that the call
        // returns and the copy holds at most one representation.
        roundTrip(name, std::string(name) + "-copy");
        AxFMaterialItem back(material(std::string(name) + "-copy"), false);
        EXPECT_LE(back.children.size(), 1u);
    }
}

TEST_F(MaterialWritingHostileTest, CopiedRepresentationsClaimingOneEntry) {
    // Two items read from one entry (a copy keeps the index): both must end up stored.
    auto* diffuse = material("m")->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
    diffuse->setVersion(AxFVersion(1, 0, 0), false, false);
    reopen(false);
    AxFMaterialItem item(material("m"), false);
    ASSERT_EQ(item.children.size(), 1u);
    ASSERT_EQ(item.children[0]->storageIndex, 0);
    // The copy also carries storage index 0, so two items now claim the same entry.
    auto copy = item.children[0]->clone(0);
    copy->description = L"copy";
    copy->version = AxFVersion(-1, -1, -1);
    // A different kind makes the two stored entries distinguishable by their type names.
    copy->kind = K::SpecularModel;
    copy->setParameter<std::wstring>("Model", L"Phong");
    item.addChild(std::move(copy));
    ASSERT_TRUE(item.writeToFile(*file, "m", 0, false, nullptr, nullptr));
    AxFMaterialNode* m = material("m");
    ASSERT_EQ(m->getRepresentationCount(), 2u);
    EXPECT_EQ(m->getRepresentationByIndex(0)->typeName(), "com.orvane.LambertDiffuseModel");
    EXPECT_EQ(m->getRepresentationByIndex(1)->typeName(), "com.orvane.PhongSpecularModel");
    // The original keeps entry 0, the copy moves to 1, and the writer records the new index in the
    // item so that a later write finds its own entry.
    EXPECT_EQ(item.children[1]->storageIndex, 1);
}

TEST_F(MaterialWritingHostileTest, ReadOnlyFileAndBrokenTables) {
    auto* flakes = material("flakes")->getRepresentationsNode(true)->appendChild<AxFFlakesBtfNode>();
    // The table's extents claim more entries than the item keeps after reading it.
    const std::int32_t table[6] = {0, 1, 2, 3, 4, 5};
    // Six values are stored as 2 by 3.
    ASSERT_TRUE(flakes->setPatchesLookupTable(table, 2, 3));
    flakes->getLookupOperator(FlakesData, true)->writeResourceLocation("nowhere");
    material("plain")->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
    reopen(false);
    {
        test::LogCapture log;
        // Declared outside the try block so that it can still be filled and written after the read
        // has failed.
        AxFMaterialItem item;
        try {
            item.assign(AxFMaterialItem(material("flakes"), false), 0);
        } catch (const std::runtime_error&) {
            // The flakes data named nowhere cannot be loaded: the build ends with the error.
        }
        auto flakesItem = std::make_unique<AxFRepresentationItem>(K::FlakesBtf);
        flakesItem->setParameter<std::vector<std::int32_t>>("PatchesLookupTable", {0, 1, 2});
        // Three table entries stand against two bounds of 1000000, whose product of 10^12 does not
        // fit in 32 bits. The writer must refuse the table and report false.
        flakesItem->setParameter<std::int32_t>("MaxThetaI", 1000000);
        flakesItem->setParameter<std::int32_t>("MaxThetaF", 1000000);
        item.addChild(std::move(flakesItem));
        EXPECT_FALSE(item.writeToFile(*file, "flakes-copy", 0, false, nullptr, nullptr));
        // The representation itself is still created, as entry 0 exists; just the table is left
        // out.
        EXPECT_FALSE(material("flakes-copy")->getRepresentationByIndex(0)->hasDataset("PatchesLookupTable"));
    }
    reopen(true);
    test::LogCapture log;
    AxFMaterialItem item(file->getMaterial("plain"), false);
    ASSERT_EQ(item.children.size(), 1u);
    // Read before the change, so the last check compares against what the file really held.
    const std::wstring stored = file->getMaterial("plain")->getRepresentationByIndex(0)->getDescription();
    item.children[0]->description = L"changed";
    EXPECT_FALSE(item.writeToFile(*file, "plain", 0, false, nullptr, nullptr)) << "nothing stored, so not true";
    EXPECT_EQ(file->getMaterial("plain")->getRepresentationByIndex(0)->getDescription(), stored);
}

}  // namespace material_writing_hostile_test
}  // namespace axf::resource
