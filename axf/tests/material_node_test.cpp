// Materials: their children, the order of preference of their representations, the version
// they need, layer relations, unused resources; and the edit nodes with their edit area.
#include <gtest/gtest.h>

#include <limits>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

// Each test gets a new file with one empty material, A. The node pointers depend on the open file,
// so a test that resets file can't use them afterwards.
class MaterialNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(path), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = addMaterial("A");
    }
    AxFMaterialNode* addMaterial(const std::string& name) {
        return file->getMaterialsNode(true)->createChild<AxFMaterialNode>(name, false);
    }
    // Appends a representation to the material. Version (-1, -1, -1) means that none is set, which
    // gives the tests an unversioned one.
    template <class T = AxFSvbrdfNode>
    T* addRepresentation(AxFMaterialNode* m, const AxFVersion& version) {
        T* representation = m->getRepresentationsNode(true)->appendChild<T>();
        if (!(version == AxFVersion(-1, -1, -1))) representation->setVersion(version, false, false);
        return representation;
    }

    ov::test::TempFolder folder;
    // This initializer uses folder, so folder has to be declared before it.
    std::filesystem::path path = folder / "material.axf";
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
};

TEST_F(MaterialNodeTest, OrderOfPreference) {
    using Order = std::vector<std::uint64_t>;
    EXPECT_EQ(material->getRepresentationOrder(), Order{});
    addRepresentation(material, {1, 2, 0});
    material->setPreferredRepresentationIndex(3);
    EXPECT_EQ(material->getRepresentationOrder(), Order{0}) << "a single one, whatever the preference";
    // -1 clears the preference, so the versions decide again: 1.5.0 at index 1 comes before 1.2.0
    // at index 0.
    material->setPreferredRepresentationIndex(-1);
    addRepresentation(material, {1, 5, 0});
    EXPECT_EQ(material->getRepresentationOrder(), (Order{1, 0}));
    addRepresentation(material, {1, 5, 0});
    addRepresentation(material, {-1, -1, -1});
    EXPECT_EQ(material->getRepresentationOrder(), (Order{1, 2, 0, 3})) << "stable, unversioned last";
    struct Case {
        std::int32_t preferred;
        Order order;
    };
    // A stored preference of 0 or more turns the sorting by version off: the preferred index moves
    // to the front and the others follow in stored order. So 2 gives 2, 0, 1, 3, and 7, which no
    // representation has, gives plain 0, 1, 2, 3.
    for (const Case& c : {Case{2, {2, 0, 1, 3}}, Case{0, {0, 1, 2, 3}}, Case{7, {0, 1, 2, 3}}, Case{3, {3, 0, 1, 2}}}) {
        material->setPreferredRepresentationIndex(c.preferred);
        EXPECT_EQ(material->getRepresentationOrder(), c.order) << c.preferred;
    }
    // A negative index stored by someone else falls back to the versions.
    const std::int32_t negative = -5;
    // Written straight to the dataset, past the setter. Unlike the 7 above, which is merely out of
    // range, -5 brings the order by version back.
    material->writeDataset("IndexOfPreferredRepresentation", &negative, nativeTypeId(NativeType::int32), 4, 0, nullptr,
                           nullptr);
    EXPECT_EQ(material->getRepresentationOrder(), (Order{1, 2, 0, 3}));
    material->setPreferredRepresentationIndex(-1);
    EXPECT_FALSE(material->hasDataset("IndexOfPreferredRepresentation"));
}

// Reads the dataset through the HDF5 library itself, because the layout matters to other readers:
// a scalar, signed, four bytes wide, without attributes.
TEST_F(MaterialNodeTest, ThePreferredIndexIsAScalarWithoutMarker) {
    addRepresentation(material, {1, 2, 0});
    material->setPreferredRepresentationIndex(0);
    // Taken while material is still alive; the reset below ends the node and closes the file for
    // H5Fopen.
    const std::string datasetPath = material->getPath() + "/IndexOfPreferredRepresentation";
    file.reset();
    test::H5Id h5(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    test::H5Id set(H5Dopen2(h5, datasetPath.c_str(), H5P_DEFAULT));
    ASSERT_GE(set.id, 0);
    test::H5Id space(H5Dget_space(set));
    EXPECT_EQ(H5Sget_simple_extent_type(space), H5S_SCALAR);
    test::H5Id type(H5Dget_type(set));
    EXPECT_EQ(H5Tget_class(type), H5T_INTEGER);
    EXPECT_EQ(H5Tget_size(type), 4u);
    EXPECT_EQ(H5Tget_sign(type), H5T_SGN_2);
    EXPECT_EQ(H5Aget_num_attrs(set), 0);
    // Starts at -1 so that a read that fails can't pass for the stored 0.
    std::int32_t value = -1;
    H5Dread(set, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value);
    EXPECT_EQ(value, 0);
}

TEST_F(MaterialNodeTest, PreferredRepresentationAndRequiredVersion) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // Two special results: (-1, -1, -1) for a material without representations, and the largest
    // possible version when its one representation has no version.
    EXPECT_EQ(material->getRequiredVersion(), AxFVersion(-1, -1, -1));
    addRepresentation(material, {-1, -1, -1});
    EXPECT_EQ(material->getRequiredVersion(), AxFVersion(kMax, kMax, kMax));
    EXPECT_EQ(material->getPreferredRepresentation(), nullptr);
    AxFMaterialNode* newer = addMaterial("B");
    // 2.0.0 is too new to be preferred, yet it counts as the required version as long as nothing
    // lower is there.
    addRepresentation(newer, {2, 0, 0});
    EXPECT_EQ(newer->getPreferredRepresentation(), nullptr);
    EXPECT_EQ(newer->getRequiredVersion(), AxFVersion(2, 0, 0));
    auto* readable = addRepresentation(newer, {1, 7, 0});
    // 0.0.5 lies below 0.1.0 and is passed over, so among 2.0.0, 1.7.0 and 0.0.5 the required
    // version is 1.7.0.
    addRepresentation(newer, {0, 0, 5});
    EXPECT_EQ(newer->getPreferredRepresentation(), readable);
    EXPECT_EQ(newer->getRequiredVersion(), AxFVersion(1, 7, 0)) << "the lowest of at least 0.1.0";
    // A child of a type this system does not register still tells its stored version.
    auto* foreign = newer->getRepresentationsNode(false)->createChild("3", AxFRegularNode::getTypeName(), false);
    // The new child has index 3, after the three appended ones. Looking it up as a representation
    // gives nullptr, while version, class and description come from its datasets by index, and its
    // 1.3.0 even becomes the lowest required version.
    foreign->writeInt3Dataset("Version", 1, 3, 0);
    foreign->writeWStringDataset("RepresentationClass", L"Foreign");
    foreign->writeWStringDataset("RepresentationDescription", L"described");
    EXPECT_EQ(newer->getRepresentationByIndex(3), nullptr);
    EXPECT_EQ(newer->getRepresentationVersion(3), AxFVersion(1, 3, 0));
    EXPECT_EQ(newer->getRepresentationClass(3).wstring(), L"Foreign");
    EXPECT_TRUE(newer->getRepresentationClass(3).isSetButUnknown());
    EXPECT_EQ(newer->getRepresentationDescription(3), L"described");
    EXPECT_EQ(newer->getRequiredVersion(), AxFVersion(1, 3, 0));
}

// The resources finder treats a child of the right name and wrong class as absent; the getter with
// true puts a node of the expected class there.
TEST_F(MaterialNodeTest, ChildrenAreReplacedWhenOfAnotherClass) {
    material->createChild("com.orvane.Resources", AxFRegularNode::getTypeName(), false);
    EXPECT_EQ(material->findResourcesNode(), nullptr);
    AxFResourceCollectionNode* resources = material->getResourcesNode(true);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(resources->typeName(), "com.orvane.ResourceCollection");
    EXPECT_EQ(material->findResourcesNode(), resources);
    EXPECT_NE(material->getMetaDataEntry("entry", true), nullptr);
    EXPECT_EQ(material->findMetaDataNode()->typeName(), "com.orvane.Collection<com.orvane.MetaData>");
    EXPECT_FALSE(material->hasExampleSpectra());
    const float data[2] = {0.1f, 0.2f};
    material->getExampleSpectraNode(true)->writeFloatDataset("Data", data, 2, std::array<std::uint64_t, 2>{1, 2}.data());
    EXPECT_TRUE(material->hasExampleSpectra());
    EXPECT_EQ(material->getMeasurementsNode(true)->typeName(), "com.orvane.Enumeration<com.orvane.Measurement>");
    EXPECT_EQ(material->getProcessingInfosNode(true)->typeName(), "com.orvane.Collection<com.orvane.ProcessingInfo>");
}

TEST_F(MaterialNodeTest, EditArea) {
    material->getEditGroup(true);
    EXPECT_EQ(material->getInputSemanticsCount(), 0u) << "a group without edit node";
    AxFKorveltEditNode* edit = material->getEditNode(true);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getPath(), material->getPath() + "/com.orvane.Korvelt/korvelt.edit");
    EXPECT_EQ(edit->findEditInProgress(), nullptr);
    // Asking for the input resources with true also creates the edit in progress above them, which
    // was absent until now; the input semantics stay absent.
    ASSERT_NE(edit->getInputResources(true), nullptr);
    EXPECT_NE(edit->findEditInProgress(), nullptr);
    EXPECT_EQ(edit->findInputSemantics(), nullptr);
    AxFRepresentationCollectionNode* semantics = edit->getInputSemantics(true);
    semantics->createChild<AxFSvbrdfNode>("0", false);
    semantics->createChild<AxFLayeredNode>("1", false);
    EXPECT_EQ(material->getInputSemanticsCount(), 2u);
    EXPECT_NE(material->getInputSemantic(1), nullptr);
    EXPECT_EQ(edit->getInputSemantic(2), nullptr);

    EXPECT_EQ(edit->findPreset(), nullptr);
    AxFPresetNode* preset = edit->getPreset(true);
    ASSERT_NE(preset, nullptr);
    bool found = false;
    // A preset that getPreset creates is given version 1.1.0. One that exists comes back as it is,
    // which the 2.0.0 written below proves.
    EXPECT_EQ(AxFBaseNode::readVersionDataset(preset, "Version", found), AxFVersion(1, 1, 0));
    preset->writeInt3Dataset("Version", 2, 0, 0);
    EXPECT_EQ(edit->getPreset(true), preset);
    EXPECT_EQ(AxFBaseNode::readVersionDataset(preset, "Version", found), AxFVersion(2, 0, 0)) << "not written again";

    // The single preset has to go first, so that what findPreset returns next can come from the
    // Presets collection alone. The pointer is invalid from here on.
    removeNode(preset);
    auto* presets = edit->getEditInProgress(false)->createChild<AxFPresetCollectionNode>("Presets", false);
    // Created b before a, yet a is found first: the children go by name, not by creation.
    presets->createChild<AxFPresetNode>("b", false);
    presets->createChild<AxFPresetNode>("a", false);
    EXPECT_EQ(edit->getPresets(), presets);
    ASSERT_NE(edit->findPreset(), nullptr);
    EXPECT_EQ(edit->findPreset()->getName(), "a") << "the first of the presets";

    // This kind of node gives out no preset: even with a child named Preset in its edit in
    // progress, the finder and the getter with true both return nullptr.
    auto* sdk = material->getEditGroup(false)->createChild<AxFKorveltEditSDKNode>("sdk", false);
    sdk->getEditInProgress(true)->createChild<AxFPresetNode>("Preset", false);
    EXPECT_EQ(sdk->findPreset(), nullptr);
    EXPECT_EQ(sdk->getPreset(true), nullptr);
    EXPECT_EQ(sdk->getPresets(), nullptr);
}

TEST_F(MaterialNodeTest, LayerRelations) {
    AxFMaterialNode* b = addMaterial("B");
    auto* target = addRepresentation(b, {1, 5, 0});
    auto* layered = addRepresentation<AxFLayeredNode>(material, {1, 8, 0});
    // The operands node doesn't exist until the first operand is added, so the code below reaches
    // it through the parent of the Lambert operand.
    auto* operands = layered->getOperandsNode();
    ASSERT_EQ(operands, nullptr);
    auto* lookup = layered->addLambertOperand()->getParent()->createChild<AxFRepresentationLookupNode>("1", false);
    lookup->writeLink("LookupDestination", target->getPath());
    layered->getOperandsNode()->createChild<AxFRepresentationLookupNode>("2", false)
        ->writeLink("LookupDestination", target->getPath());
    std::vector<AxFMaterialNode*> layers;
    material->collectLayerMaterials(layers);
    EXPECT_EQ(layers, std::vector<AxFMaterialNode*>{b});
    EXPECT_TRUE(b->isUsedAsLayer());
    EXPECT_FALSE(material->isUsedAsLayer());
    EXPECT_TRUE(material->hasLayeredRepresentation());
    EXPECT_FALSE(b->hasLayeredRepresentation());
    std::vector<AxFRepresentationNode*> referrers;
    target->findReferencingLayeredNodes(referrers);
    EXPECT_EQ(referrers, std::vector<AxFRepresentationNode*>{layered}) << "once, though two operands lead there";
    auto* loose = file->getRootNode()->createChild<AxFSvbrdfNode>("loose", false);
    // referrers still holds layered from the call above; coming back empty shows that the call
    // clears its output. The node loose lies under the root, outside a material.
    loose->findReferencingLayeredNodes(referrers);
    EXPECT_TRUE(referrers.empty());
}

TEST_F(MaterialNodeTest, UnusedResources) {
    AxFResourceCollectionNode* resources = material->getResourcesNode(true);
    auto* used = resources->getOrCreateResourceAt<AxFUniformNode>("sub/used", true);
    resources->getOrCreateResourceAt<AxFUniformNode>("sub/unused", true);
    resources->getOrCreateResourceAt<AxFUniformNode>("sub/used/inner", true);
    resources->getOrCreateResourceAt<AxFUniformNode>("lonely", true);
    resources->getOrCreateResourceAt<AxFUniformNode>("onlyInEdit", true);
    ASSERT_NE(used, nullptr);
    auto* svbrdf = addRepresentation(material, {1, 0, 0});
    svbrdf->createDiffuseColorLookupOperator()->writeResourceLocation("sub/used");
    AxFKorveltEditNode* edit = material->getEditNode(true);
    edit->getInputResources(true)->getOrCreateResourceAt<AxFUniformNode>("pending", true);
    auto* editing = edit->getInputSemantics(true)->createChild<AxFSvbrdfNode>("0", false);
    // Named by a representation under edit alone, which doesn't keep the material's own resource
    // of that name.
    editing->createDiffuseColorLookupOperator()->writeResourceLocation("onlyInEdit");

    // Clears the material's collection by what its stored representations name. sub stays because
    // sub/used lies below it; sub/unused, lonely and onlyInEdit go.
    material->removeUnusedResources(false);
    EXPECT_EQ(resources->getChildNames("", false), std::vector<std::string>{"sub"});
    EXPECT_EQ(resources->getChild("sub")->getChildNames("", false), std::vector<std::string>{"used"});
    EXPECT_FALSE(used->hasChild("inner")) << "children of a used resource that nothing names go too";
    EXPECT_NE(edit->findInputResources()->getChild("pending"), nullptr) << "the edit's resources stay";

    edit->findInputResources()->getOrCreateResourceAt<AxFUniformNode>("onlyInEdit", true);
    // With true the edit's resources are cleaned as well, measured against its own input
    // semantics: onlyInEdit is named there and stays, pending isn't and goes.
    material->removeUnusedResources(true);
    EXPECT_EQ(edit->findInputResources()->getChildNames("", false), std::vector<std::string>{"onlyInEdit"});
}

}  // namespace
}  // namespace axf
