// Resource collections by location kind and the search of resource locations.
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/table.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

// Wraps a plain enumerator in the type the node methods take. A ResourceLocationType that was
// never assigned is a case of its own, tested in CollectionsByKind.
ResourceLocationType kindOf(EResourceLocationTypeBase::value_type value) {
    ResourceLocationType kind;
    kind.assign(value);
    return kind;
}

// Three resource collections around two lookup operators: `lookup` in an ordinary representation
// of the material, `editLookup` in one below the edit node. Which collection answers depends on
// where the search starts.
class ResourceLocationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "locations.axf"), false, false, false);
        ASSERT_TRUE(file->isOpen());
        material = file->getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        representation = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
        lookup = representation->createDiffuseColorLookupOperator();
        edit = material->getEditNode(true);
        editing = edit->getInputSemantics(true)->createChild<AxFSvbrdfNode>("0", false);
        editLookup = editing->createDiffuseColorLookupOperator();
        // The same path "tex/a" exists in the material and in the edit resources as two different
        // nodes, so a result shows which collection was searched first. "shared" exists in the
        // file's collection alone.
        inMaterial = material->getResourcesNode(true)->getOrCreateResourceAt<AxFDataNode>("tex/a", true);
        inEdit = edit->getInputResources(true)->getOrCreateResourceAt<AxFDataNode>("tex/a", true);
        inFile = file->getResourcesNode(true)->getOrCreateResourceAt<AxFUniformNode>("shared", true);
    }

    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* material = nullptr;
    AxFSvbrdfNode* representation = nullptr;
    AxFResourceLookupOperatorNode* lookup = nullptr;
    AxFKorveltEditNode* edit = nullptr;
    AxFSvbrdfNode* editing = nullptr;
    AxFResourceLookupOperatorNode* editLookup = nullptr;
    AxFDataNode* inMaterial = nullptr;
    AxFDataNode* inEdit = nullptr;
    AxFUniformNode* inFile = nullptr;
};

// A location is looked up in the nearest collection first and then further out. From `editLookup`,
// "tex/a" is found in the edit's resources, while "shared" is missing there and comes from the
// file.
TEST_F(ResourceLocationsTest, Search) {
    AxFResourceCollectionNode* materialResources = material->findResourcesNode();
    struct Case {
        AxFBaseNode* start;
        std::string location;
        AxFBaseNode* found;
    };
    // Runs of slashes and backslashes count as one separator, and those at the ends are ignored. A
    // ".." may move around inside a collection but not leave it: "../m/com.orvane.Resources/tex/a"
    // would name `inMaterial` in the plain tree, yet gives null. An empty location finds nothing,
    // whereas one made of separators alone means the nearest collection itself.
    const Case cases[] = {
        {lookup, "tex/a", inMaterial},
        {lookup, "//tex\\\\a/", inMaterial},
        {lookup, "./tex/./a", inMaterial},
        {lookup, "tex/../tex/a", inMaterial},
        {lookup, "../m/com.orvane.Resources/tex/a", nullptr},
        {lookup, "", nullptr},
        {lookup, "/", materialResources},
        {lookup, "\\", materialResources},
        {lookup, "//", materialResources},
        {lookup, "shared", inFile},
        {lookup, "tex", materialResources->getChild("tex")},
        {lookup, "tex/missing", nullptr},
        // Below the edit node the edit's resources shadow the material's.
        {editLookup, "tex/a", inEdit},
        {editLookup, "shared", inFile},
        {editLookup, "/", edit->findInputResources()},
        {material, "tex/a", inMaterial},
    };
    for (const auto& c : cases) EXPECT_EQ(c.start->findResourceNode(c.location), c.found) << c.location;
    EXPECT_EQ(lookup->findDataNode("tex/a"), inMaterial);
    EXPECT_EQ(lookup->findDataNode("/"), nullptr) << "a collection is no data node";
    // The typed searches return null when the node found has another class.
    EXPECT_EQ(lookup->findUniformNode("tex/a"), nullptr);
    EXPECT_EQ(lookup->findUniformNode("shared"), inFile);
    EXPECT_EQ(lookup->findSpectrumNode("shared"), nullptr);
    // A data node in the file's collection under the same path is found after the material's
    // uniform of that name fails the typed search.
    material->findResourcesNode()->getOrCreateResourceAt<AxFUniformNode>("both", true);
    // A node of the wrong class does not end a typed search; it goes on to the next collection
    // outwards.
    auto* fileData = file->findResourcesNode()->getOrCreateResourceAt<AxFDataNode>("both", true);
    EXPECT_EQ(lookup->findDataNode("both"), fileData);
}

TEST_F(ResourceLocationsTest, CollectionsByKind) {
    using K = EResourceLocationTypeBase;
    // The default kind depends on the position: the material's resources for `lookup`, the edit's
    // input resources for `editLookup`. The other kinds name a collection regardless of that, so
    // `lookup` reaches the edit's resources although it is not below the edit node.
    EXPECT_EQ(lookup->findResourcesNodeFor(kindOf(K::Default)), material->findResourcesNode());
    EXPECT_EQ(editLookup->findResourcesNodeFor(kindOf(K::Default)), edit->findInputResources());
    EXPECT_EQ(lookup->findResourcesNodeFor(kindOf(K::InProgress)), edit->findInputResources());
    EXPECT_EQ(editLookup->findResourcesNodeFor(kindOf(K::Material)), material->findResourcesNode());
    EXPECT_EQ(lookup->findResourcesNodeFor(kindOf(K::File)), file->findResourcesNode());
    // A kind without a value selects no collection, not the default one.
    EXPECT_EQ(lookup->findResourcesNodeFor(ResourceLocationType()), nullptr);
    EXPECT_TRUE(editLookup->hasEditResources());
    EXPECT_FALSE(lookup->hasEditResources());
    EXPECT_EQ(edit->findEditAncestor(), nullptr) << "the node itself never counts";

    // Without "EditInProgress" the default kind below the edit node finds nothing, and makes it.
    auto* other = material->getEditGroup(false)->createChild<AxFKorveltEditNode>("other", false);
    auto* below = other->createChild<AxFRegularNode>("below", false);
    EXPECT_EQ(below->findResourcesNodeFor(kindOf(K::Default)), nullptr);
    // With true the missing groups are made under the enclosing edit node `other`, not under
    // `edit`.
    AxFResourceCollectionNode* made = below->getResourcesNodeFor(kindOf(K::Default), true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getPath(), other->getPath() + "/EditInProgress/InputResources");
    EXPECT_EQ(material->getMaterialResourcesNode(false), material->findResourcesNode());
    // Although `below` lies under `other`, whose input resources exist by now, this call answers
    // with those of `edit`.
    EXPECT_EQ(below->getEditInputResources(false), edit->findInputResources());
    EXPECT_EQ(file->getRootNode()->findResourcesNodeFor(kindOf(K::Material)), nullptr) << "no material";
}

TEST_F(ResourceLocationsTest, LocationLists) {
    EXPECT_EQ(lookup->getResourceLocationCount(), 0u);
    // An index past the end gives an empty string, here and with index 2 further down.
    EXPECT_EQ(lookup->getResourceLocation(0), "");
    lookup->writeStringArray("Sources", std::vector<std::string>{"old/a", "old/b"});
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{});
    EXPECT_EQ(lookup->getResourceLocationCount(), 2u) << "the legacy list when the current one is empty";
    EXPECT_EQ(lookup->getResourceLocation(1), "old/b");
    EXPECT_EQ(lookup->getResourceLocation(2), "");
    // A current list with entries hides the legacy one completely: the two are not merged, so one
    // location is left.
    lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"tex/a"});
    std::vector<std::string> locations;
    lookup->getResourceLocations(locations);
    EXPECT_EQ(locations, std::vector<std::string>{"tex/a"});
}

TEST_F(ResourceLocationsTest, ResourcePaths) {
    // Resource paths are relative to the enclosing collection, which is why the collection itself
    // has an empty one.
    EXPECT_EQ(inMaterial->getResourcePath(), "tex/a");
    EXPECT_EQ(material->findResourcesNode()->getResourcePath(), "");
    EXPECT_EQ(inFile->getResourcePath(), "shared");
    AxFResourceCollectionNode* top = material->findResourcesNode();
    EXPECT_EQ(resolveResourcePath(top, {"..", "x"}), nullptr) << "a material is no resource";
    // The last component is not walked. With ".." as the single component no step is taken and the
    // start node comes back.
    EXPECT_EQ(resolveResourcePath(inMaterial, {".."}), inMaterial) << "the last component is the caller's";
    EXPECT_EQ(AxFResourceNode::findNodeByPath(top, "tex\\a"), inMaterial);
    EXPECT_EQ(AxFResourceNode::findNodeByPath(top, ""), top);
    // A node that is no resource, placed where the path below needs a step.
    top->createChild("plain", AxFRegularNode::getTypeName(), false);
    AxFResourceNode* made = createResourcePath(top, {"plain", "leaf"}, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->typeName(), "com.orvane.ResourceCollection") << "a non-resource step is replaced";
    EXPECT_EQ(createResourcePath(top, {"..", "leaf"}, true), nullptr) << "no child named \"..\"";
    // The refused creation must not leave a group of that name behind.
    EXPECT_FALSE(top->getParent()->hasChild(".."));
    // Without permission to create, a missing step ends in null.
    EXPECT_EQ(createResourcePath(top, {"none", "leaf"}, false), nullptr);
}

// Data nodes and resource enumerations along resource paths; the pixel sizes and the colour
// spec link written on them.
TEST_F(ResourceLocationsTest, DataNodesAndEnumerationsAtPaths) {
    AxFResourceCollectionNode* top = material->findResourcesNode();
    EXPECT_EQ(AxFResourceNode::getOrCreateDataNode(top, "tex/a", false), inMaterial);
    EXPECT_EQ(AxFResourceNode::getOrCreateDataNode(top, "tex/none", false), nullptr);
    // An empty path means the start node, which fails here because of its class. The next check
    // starts at a data node and gets that node back.
    EXPECT_EQ(AxFResourceNode::getOrCreateDataNode(top, "", true), nullptr) << "the collection is no data node";
    EXPECT_EQ(AxFResourceNode::getOrCreateDataNode(inMaterial, "/", false), inMaterial);
    // Both kinds of separator may be mixed. The missing steps "new" and "deep" become collections,
    // and only the leaf becomes a data node.
    AxFDataNode* made = AxFResourceNode::getOrCreateDataNode(top, "new\\deep/leaf", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getResourcePath(), "new/deep/leaf");
    EXPECT_EQ(made->getParent()->typeName(), "com.orvane.ResourceCollection");

    // This replaces the data node at "tex/a", so `inMaterial` must not be used in the rest of this
    // test.
    AxFResourceEnumerationNode* chunks = AxFResourceNode::getOrCreateResourceEnumeration(top, "tex/a", true);
    ASSERT_NE(chunks, nullptr) << "a child of another class is replaced";
    EXPECT_EQ(chunks->getResourcePath(), "tex/a");
    EXPECT_EQ(AxFResourceNode::getOrCreateDataNode(top, "tex/a", false), nullptr);
    EXPECT_EQ(AxFResourceNode::getOrCreateResourceEnumeration(top, "tex/a", false), chunks);
    EXPECT_EQ(AxFResourceNode::getOrCreateResourceEnumeration(chunks, "", false), chunks);
    // A null start gives null even when creating.
    EXPECT_EQ(AxFResourceNode::getOrCreateResourceEnumeration(nullptr, "x", true), nullptr);

    chunks->setWidthPixel(7);
    chunks->setHeightPixel(3);
    EXPECT_EQ(chunks->getWidthPixel(0, true), 7);
    EXPECT_EQ(chunks->getHeightPixel(0, true), 3);
    EXPECT_FALSE(chunks->getDatasetDataType("WidthPixel").has_value());
    AxFColorSpecNode* spec = file->getColorSpecsNode(true)->createChild<AxFColorSpecNode>("s", false);
    chunks->setColorSpecLink(spec);
    // Passing null keeps the link that is there, as the last check shows. This differs from
    // writing an empty link text, which removes the dataset.
    chunks->setColorSpecLink(nullptr);
    EXPECT_EQ(chunks->followLink("ColorSpec", ""), spec);
}

TEST_F(ResourceLocationsTest, TextureTypeOfOperators) {
    // The representation has no operands at first. Adding the Lambert operand creates their group
    // with the operand "0" in it, and the parent of that operand is used to add "1". Had operands
    // existed already, `model` would be null and the assertion would stop the test.
    auto* model = representation->getOperandsNode() == nullptr
                      ? representation->addLambertOperand()->getParent()->createChild<AxFGaussianSpecularModelNode>("1", false)
                      : nullptr;
    ASSERT_NE(model, nullptr);
    AxFResourceLookupOperatorNode* lobes = model->createLobesLookupOperator();
    // The same kind of operator means different textures depending on its model: a Gaussian model
    // has lobes of its own type, GGX has the general one.
    EXPECT_EQ(getResourceTextureType(lobes), SpecularGaussianLobes);
    auto* ggx = representation->getOperandsNode()->createChild<AxFGGXSpecularModelNode>("2", false);
    EXPECT_EQ(getResourceTextureType(ggx->createLobesLookupOperator()), SpecularLobes);
    // Color is the diffuse colour in a diffuse model and the specular colour in a specular one.
    auto* diffuse = representation->getOperandsNode()->getChild<AxFLambertDiffuseModelNode>("0");
    EXPECT_EQ(getResourceTextureType(diffuse->createDiffuseColorLookupOperator()), DiffuseColor);
    EXPECT_EQ(getResourceTextureType(ggx->createSpecularColorLookupOperator()), SpecularColor);
    // An operand deep inside arithmetic operators answers for the outermost one.
    auto* arithmetic = ggx->getSourcesNode(false)->createChild<AxFArithmeticResourceOperatorNode>("Fresnel", false);
    auto* inner = arithmetic->createChild<AxFArithmeticResourceOperatorNode>("x", false);
    auto* deep = inner->createChild<AxFResourceLookupOperatorNode>("y", false);
    EXPECT_EQ(getResourceTextureType(deep), Fresnel);
    // Outside of a model or representation there is nothing to derive a type from.
    auto* outside = file->getRootNode()->createChild<AxFResourceLookupOperatorNode>("outside", false);
    EXPECT_EQ(getResourceTextureType(outside), None);
    // Height belongs to the representation's own sources and not to those of an operand.
    auto* height = representation->getSourcesNode(true)->createChild<AxFResourceLookupOperatorNode>("Height", false);
    EXPECT_EQ(representation->findHeightResource(), height);
    EXPECT_EQ(getResourceTextureType(height), SvbrdfHeight);
    // Operand "0" is diffuse and is passed over; "1" comes before the GGX model "2".
    EXPECT_EQ(representation->getSpecularModel(), model);
    // The lobes lookup of a representation is made without replacing another operator.
    auto* other = representation->getOperandsNode()->createChild<AxFPhongSpecularModelNode>("3", false);
    other->getSourcesNode(true)->createChild<AxFArithmeticResourceOperatorNode>("Lobes", false);
    // Null although creating is allowed: the name "Lobes" is taken by an arithmetic operator, and
    // the next check confirms that an operator is still there.
    EXPECT_EQ(getTextureLookupNode(other, true), nullptr);
    EXPECT_NE(other->findLobesOperator(), nullptr);
    EXPECT_EQ(getTextureLookupNode(ggx, false), ggx->findLobesOperator());
    // The resource lookup of a texture type replaces an operator of another class when creating.
    EXPECT_EQ(getResourceLookup(other, SpecularLobes, false), nullptr);
    // In contrast to getTextureLookupNode, this call gives up the arithmetic operator and puts a
    // lookup operator in its place under the same name.
    auto* replaced = getResourceLookup(other, SpecularLobes, true);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->getName(), "Lobes");
    EXPECT_EQ(getResourceLookup(other, SpecularLobes, false), replaced);
    EXPECT_EQ(getDiffuseColorLookup(other, false), nullptr);
    AxFResourceLookupOperatorNode* color = getDiffuseColorLookup(other, true);
    ASSERT_NE(color, nullptr);
    // Both functions must agree on the node: what getDiffuseColorLookup made is found again by
    // texture type.
    EXPECT_EQ(getResourceLookup(other, DiffuseColor, false), color);
    EXPECT_EQ(getResourceLookup(nullptr, DiffuseColor, true), nullptr);
}

// A chunk is addressed by channel and chunk number. The table has one row per location in the same
// order, so the row of a pair is also the index of its location.
TEST_F(ResourceLocationsTest, ChunkTable) {
    auto* chunks = representation->getSourcesNode(true)->createChild<AxFChunkLookupOperatorNode>("chunks", false);
    auto* second = material->findResourcesNode()->getOrCreateResourceAt<AxFDataNode>("c/01", true);
    const std::vector<std::string> locations{"tex/a", "c/01", "shared"};
    // Channel 0 has the chunks 0 and 1, channel 1 has chunk 0.
    const std::vector<ChannelChunkPair> pairs{{0, 0}, {0, 1}, {1, 0}};
    EXPECT_FALSE(chunks->writeChannelChunkPairs({"a", "b"}, pairs)) << "a pair per location";
    // The sizes are compared before anything is written: the refused call with two locations for
    // three pairs leaves no dataset.
    EXPECT_FALSE(chunks->hasDataset("ResourceLocations"));
    EXPECT_FALSE(chunks->writeChannelChunkPairs({}, {}));
    ASSERT_TRUE(chunks->writeChannelChunkPairs(locations, pairs));
    std::vector<std::string> readLocations;
    std::vector<ChannelChunkPair> readPairs;
    ASSERT_TRUE(chunks->getChannelChunkPairs(readLocations, readPairs));
    EXPECT_EQ(readLocations, locations);
    EXPECT_EQ(readPairs, pairs);
    EXPECT_EQ(chunks->getChannelCount(), 2u);
    EXPECT_EQ(chunks->getChunkCount(0), 2u);
    EXPECT_EQ(chunks->getChunkCount(1), 1u);
    EXPECT_EQ(chunks->getChunk(1, 1), nullptr) << "out of range";
    // The pair (0, 1) is row 1, hence location "c/01". The pair (1, 0) is row 2, "shared", which
    // leads to the uniform node in the file's collection: chunks are found by the same outward
    // search and need not be data nodes.
    EXPECT_EQ(chunks->getChunk(0, 1), second);
    EXPECT_EQ(chunks->getChunk(1, 0), inFile);
    EXPECT_EQ(chunks->getChunk(-1, 0), nullptr);
    EXPECT_EQ(chunks->findFirstResource(), inMaterial);
    // More locations than rows: the pairs are filled, but they do not match.
    chunks->writeStringArray("ResourceLocations", std::vector<std::string>{"tex/a", "c/01", "shared", "x"});
    EXPECT_FALSE(chunks->getChannelChunkPairs(readLocations, readPairs));
    EXPECT_EQ(readPairs.size(), 3u);
    // A table whose columns are not 32-bit integers is refused loudly.
    AxFTable wrong;
    // One wrong column is enough: "Chunk" holds integers as expected, "Channel" holds floats. The
    // exception comes from reading the column variant as another type than it holds.
    wrong["Channel"] = std::vector<float>{0.0f};
    wrong["Chunk"] = std::vector<int>{0};
    ASSERT_TRUE(chunks->writeTable("ChannelChunkPairs", wrong));
    EXPECT_THROW(chunks->getChannelCount(), std::bad_variant_access);
    EXPECT_THROW(chunks->getChannelChunkPairs(readLocations, readPairs), std::bad_variant_access);
}

// The other storage form has no table: the children of the enumeration are the channels, their
// children are the chunks, and the pairs follow from the positions.
TEST_F(ResourceLocationsTest, NestedChunks) {
    using Nested = AxFEnumerationNode<AxFRegularNode, AxFRegularNode>;
    auto* chunks = representation->getSourcesNode(true)->createChild<AxFChunkLookupOperatorNode>("chunks", false);
    std::vector<std::string> locations;
    std::vector<ChannelChunkPair> pairs;
    EXPECT_FALSE(chunks->getChannelChunkPairs(locations, pairs));
    EXPECT_EQ(chunks->getChannelCount(), 0u);
    // The group alone is not enough; without channels there are still no pairs.
    auto* nested = chunks->createChild<Nested>("com.orvane.ResourceLocations", false);
    EXPECT_FALSE(chunks->getChannelChunkPairs(locations, pairs)) << "an empty enumeration";
    auto* channel0 = nested->appendChild<Nested>();
    // An operator without a location keeps its place as an empty string. Dropping it would turn
    // "tex/a" from chunk 1 into chunk 0.
    channel0->appendChild<AxFResourceLookupOperatorNode>();  // no location
    channel0->appendChild<AxFResourceLookupOperatorNode>()->writeResourceLocation("tex/a");
    nested->appendChild<Nested>()->appendChild<AxFResourceLookupOperatorNode>()->writeResourceLocation("shared");
    ASSERT_TRUE(chunks->getChannelChunkPairs(locations, pairs));
    EXPECT_EQ(locations, (std::vector<std::string>{"", "tex/a", "shared"}));
    EXPECT_EQ(pairs, (std::vector<ChannelChunkPair>{{0, 0}, {0, 1}, {1, 0}}));
    EXPECT_EQ(chunks->getChannelCount(), 2u);
    EXPECT_EQ(chunks->getChunkCount(0), 2u);
    EXPECT_EQ(chunks->getChunk(0, 1), inMaterial);
    // The chunk exists but has no location, so it leads to no node. The search for the first
    // resource skips it and returns the one after it.
    EXPECT_EQ(chunks->getChunk(0, 0), nullptr);
    EXPECT_EQ(chunks->findFirstResource(), inMaterial);
    // A channel of another class ends the pairs but not the first-resource search.
    nested->createChild<AxFRegularNode>("2", false);
    EXPECT_FALSE(chunks->getChannelChunkPairs(locations, pairs));
    EXPECT_EQ(chunks->getChunkCount(2), 0u);
    EXPECT_EQ(chunks->findFirstResource(), inMaterial);
}

}  // namespace
}  // namespace axf
