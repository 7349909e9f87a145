// The handler's descriptors: catalogue, material (single, layered combined, layer) and the
// combined file with its layers, with the approval combined over two definition sets.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/previews.h"
#include "axf/tests/axf_test_support.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/materials/material_descriptor.h"
#include "processing/materials/tests/materials_test_support.h"
#include "processing/utils/tests/data_root_application.h"

namespace {

using namespace Libraries::Materials::Descriptor;
using Libraries::Materials::Files::AxFMaterialHandler;
using Libraries::Materials::Thumbnails::EThumbnailTypeBase;

// Two definition sets whose "Approved" properties live in the groups A1 and A2. The default
// sets load once per process, so the data root is set up before any case runs.
std::string approvalSet(const std::string& id, const std::string& group) {
    // The flag is addressed by its node and property names, here `group` and Approved, and marked
    // as the approval through the ID 'Ok' under DedicatedProperties. With "S1" and "A1" the set
    // reads the flag from the group A1.
    return "<AxFMetaDataDefinitions ID='" + id + "' DisplayName='Set' AxFNode='com.orvane." + id + "'><Properties>"
           "<Group ID='G' AxFNode='" + group + "'><Property ID='Ok' DataType='Boolean' AxFProperty='Approved'/>"
           "</Group></Properties><DedicatedProperties><Approved ID='Ok'/></DedicatedProperties>"
           "</AxFMetaDataDefinitions>";
}

// Keeps the application, and with it the data root, alive from before the first case until the
// last has run; GoogleTest calls SetUp() and TearDown() of an environment around the whole test
// run.
class DefinitionsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        application = std::make_unique<KORVELT::utils::test::DataRootApplication>();
        const ov::test::TempFolder& root = application->root();
        std::filesystem::create_directories(root / "Data/AxF/Definitions");
        root.write("Data/AxF/Definitions/a.xml", approvalSet("S1", "A1"));
        root.write("Data/AxF/Definitions/b.xml", approvalSet("S2", "A2"));
    }
    void TearDown() override { application.reset(); }

private:
    std::unique_ptr<KORVELT::utils::test::DataRootApplication> application;
};

// Registration happens during static initialisation, before the tests run, and GoogleTest takes
// ownership of the environment, so it is not deleted here. The variable exists only to make that
// call.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DefinitionsEnvironment);

// Appends one SVBRDF representation of version 1.5.0, creating the representations node if the
// material has none. A previewWidth of 0 writes no preview, so a case can mix materials with and
// without one.
axf::AxFRepresentationNode* addSvbrdf(axf::AxFMaterialNode* material, std::uint64_t previewWidth) {
    auto* r = material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>();
    r->writeInt3Dataset("Version", 1, 5, 0);
    r->writeStringDataset("RepresentationClass", std::string("SVBRDF"));
    if (previewWidth > 0) materials_test::writePreview(r, previewWidth);
    return r;
}

// One call sets the flag in one group only. Calls with A1 and A2 on the same material give the two
// definition sets separate answers, and a group that is not written leaves its set without one.
void writeApproval(axf::AxFMaterialNode* material, const std::string& group, std::uint8_t value) {
    auto* node = material->getMetaDataNode(true)->createChild<axf::AxFMetaDataNode>(group, false);
    const std::uint64_t one = 1;
    node->writeBooleanDataset("Approved", &value, 1, &one);
}

// A type with no entry gives an empty list, so comparing the result with {128} checks presence,
// number and size of the thumbnails at once.
std::vector<std::uint64_t> widths(const MaterialDescriptor& d, EThumbnailTypeBase::value_type type) {
    ThumbnailType key;
    key.assign(type);
    std::vector<std::uint64_t> out;
    if (auto it = d.thumbnails.find(key); it != d.thumbnails.end()) {
        for (const auto& t : *it->second) out.push_back(t->image->image.getWidth());
    }
    return out;
}

class AxFMaterialDescriptorsTest : public ::testing::Test {
protected:
    // `path` is built from `folder`, so `folder` has to be declared first.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "materials.axf";
};

TEST_F(AxFMaterialDescriptorsTest, CatalogueOfAFileWithoutMaterials) {
    { axf::AxFFile file(axf::test::wide(path), true, false, false); }
    // The writing file object lived in a block of its own and is closed by now, so the handler
    // opens a finished file.
    AxFMaterialHandler handler(path.string(), true, true);
    auto catalogue = handler.makeCatalogDescriptor();
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->kind, 2);
    // The name is the file name without its extension: materials.axf gives materials.
    EXPECT_EQ(catalogue->name, L"materials");
    EXPECT_EQ(catalogue->materialCount, 0);
    EXPECT_TRUE(catalogue->thumbnails.empty());
    const auto* origin = dynamic_cast<const AxFCatalogFileOrigin*>(catalogue->origin.get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->path, axf::test::wide(path));
    EXPECT_EQ(origin->version, handler.getVersion());
    EXPECT_FALSE(origin->lastWriteTime.is_not_a_date_time());
    // An empty file still has a catalogue, but nothing that describes a material: no selection, no
    // match by name and no combined material give null instead of an exception.
    EXPECT_FALSE(handler.makeMaterialDescriptor()) << "nothing selected";
    EXPECT_FALSE(handler.makeMaterialDescriptorByName("absent"));
    EXPECT_FALSE(handler.makeMultiLayeredDescriptor());
}

TEST_F(AxFMaterialDescriptorsTest, MaterialsWithApprovalAndThumbnails) {
    {
        axf::AxFFile file(axf::test::wide(path), true, false, false);
        auto* materials = file.getMaterialsNode(true);
        auto* disputed = materials->createChild<axf::AxFMaterialNode>("Disputed", false);
        addSvbrdf(disputed, 128);
        writeApproval(disputed, "A1", 1);
        writeApproval(disputed, "A2", 0);
        auto* approved = materials->createChild<axf::AxFMaterialNode>("Approved", false);
        addSvbrdf(approved, 0);
        writeApproval(approved, "A1", 1);
        addSvbrdf(materials->createChild<axf::AxFMaterialNode>("Plain", false), 0);
    }
    AxFMaterialHandler handler(path.string(), true, true);

    struct Case {
        const char* node;
        std::optional<bool> approval;
    };
    // The approval has three states. The two sets disagree on Disputed (A1 true, A2 false), only
    // A1 answers for Approved, and neither answers for Plain, which leaves the optional empty
    // rather than false.
    for (const Case& c : {Case{"Disputed", false}, Case{"Approved", true}, Case{"Plain", std::nullopt}}) {
        SCOPED_TRACE(c.node);
        auto d = handler.makeMaterialDescriptorByName(c.node);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->kind, 0);
        EXPECT_EQ(d->approval, c.approval) << "true and false give false; true and nothing give true";
        EXPECT_EQ(d->name, axf::latin1ToWide(c.node));
        EXPECT_EQ(d->nodeName, c.node);
        // True for each of the three because they share one file; the file with a single material
        // in the measurement case gives false.
        EXPECT_TRUE(d->isInMultiMaterialFile());
        EXPECT_EQ(d->representations.size(), 1u);
        EXPECT_EQ(d->selectedRepresentation, 0);
        EXPECT_TRUE(d->metaData);
        EXPECT_FALSE(d->inMultiLayered);
        EXPECT_TRUE(d->measurements.empty());
        const auto* origin = dynamic_cast<const AxFFileMaterialOrigin*>(d->origin.get());
        ASSERT_NE(origin, nullptr);
        EXPECT_EQ(origin->nodeName, c.node);
        EXPECT_EQ(origin->version, handler.getVersion());
    }
    auto withPreview = handler.makeMaterialDescriptorByName("Disputed");
    EXPECT_EQ(widths(*withPreview, EThumbnailTypeBase::Default), std::vector<std::uint64_t>({128}));

    // Disputed was created first and is the only material with a preview, so 128 can come from
    // nowhere else. The count of 3 takes in the materials without a preview.
    auto catalogue = handler.makeCatalogDescriptor();
    EXPECT_EQ(catalogue->materialCount, 3);
    EXPECT_EQ(widths(*catalogue, EThumbnailTypeBase::Default), std::vector<std::uint64_t>({128}))
        << "the catalogue shows its first material";
}

TEST_F(AxFMaterialDescriptorsTest, MeasurementSummariesSkipOtherChildren) {
    {
        axf::AxFFile file(axf::test::wide(path), true, false, false);
        auto* material = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        addSvbrdf(material, 0);
        auto* measurements = material->getMeasurementsNode(true);
        measurements->createChild<axf::AxFMeasurementNode>("0", false)->writeWStringDataset("Name", L"First");
        // A metadata node sits between the two measurements. Expecting First and Third below shows
        // that a child of another type is passed over and does not end the walk.
        measurements->createChild<axf::AxFMetaDataNode>("1", false);
        measurements->createChild<axf::AxFMeasurementNode>("2", false)->writeWStringDataset("Name", L"Third");
    }
    AxFMaterialHandler handler(path.string(), true, true);
    auto d = handler.makeMaterialDescriptorByName("m");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->isInMultiMaterialFile());
    std::vector<std::wstring> names;
    for (const auto& m : d->measurements) names.push_back(m.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"First", L"Third"}));
}

// "Z" is the combined material of the layers "B" and "A" (created in that order); "C" is named
// by no lookup.
void writeCombinedFile(const std::filesystem::path& path, const std::string& defaultName) {
    axf::AxFFile file(axf::test::wide(path), true, false, false);
    // `defaultName` is passed separately from the layers, so a case can name a default material
    // that does not exist. The callback adds a representation with a preview 96 wide.
    materials_test::writeCombinedMaterial(file, {"B", "A"}, defaultName,
                                          [](axf::AxFMaterialNode* m) { return addSvbrdf(m, 96); });
    addSvbrdf(file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("C", false), 0);
}

TEST_F(AxFMaterialDescriptorsTest, CombinedFileAndItsLayers) {
    writeCombinedFile(path, "Z");
    AxFMaterialHandler handler(path.string(), true, true);
    auto combined = handler.makeMultiLayeredDescriptor();
    ASSERT_TRUE(combined);
    EXPECT_EQ(combined->kind, 3);
    EXPECT_EQ(combined->name, L"Z");
    const auto* origin = dynamic_cast<const AxFMultiLayeredFileOrigin*>(combined->origin.get());
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->nodeName, "Z");
    EXPECT_EQ(origin->version, handler.getVersion());
    ASSERT_TRUE(combined->layers);
    ASSERT_EQ(combined->layers->size(), 2u) << "C is no layer";
    // B comes before A: the layers keep the order in which they were created, which sorting by
    // name would turn round.
    const char* expected[] = {"B", "A"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i]);
        const auto* layer = dynamic_cast<const LayeredPartialMaterialDescriptor*>((*combined->layers)[i].get());
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->nodeName, expected[i]);
        EXPECT_TRUE(layer->inMultiLayered);
        // The previews were written 96 wide and a layer's thumbnail is expected at half of that,
        // 48, whereas the plain material above keeps its 128.
        EXPECT_EQ(widths(*layer, EThumbnailTypeBase::Default), std::vector<std::uint64_t>({48}));
        EXPECT_TRUE(layer->hasOriginKind(1));
    }
    // Building the combined descriptor moves the handler's own selection, so a caller that needs a
    // certain material has to select it again afterwards.
    EXPECT_EQ(handler.getMaterial()->getName(), "A") << "the selection stays on the last layer";

    struct Case {
        const char* node;
        int kind;
    };
    // One file yields three kinds by name: the combined material, a layer, and a material outside
    // the combination. These are the kinds that reloadDescriptor() passes to reloadSingle().
    for (const Case& c : {Case{"Z", 4}, Case{"A", 5}, Case{"C", 0}}) {
        auto d = handler.makeMaterialDescriptorByName(c.node);
        ASSERT_TRUE(d) << c.node;
        EXPECT_EQ(d->kind, c.kind) << c.node;
    }
}

// Only the default name differs from the case above. It matches no material, so there is no
// combined material to describe and the result is null, although the layers are there.
TEST_F(AxFMaterialDescriptorsTest, CombinedFileWithoutItsDefaultMaterial) {
    writeCombinedFile(path, "Missing");
    AxFMaterialHandler handler(path.string(), true, true);
    EXPECT_FALSE(handler.makeMultiLayeredDescriptor());
}

}  // namespace
