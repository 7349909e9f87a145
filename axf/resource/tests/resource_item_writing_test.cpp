// Resource items written as operator trees: collapsing operators, the write modes' location
// lists, data shared within and between materials linked once, and moves out of enumerations;
// plus the editing of resource items that decides what a write stores.
#include <gtest/gtest.h>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"
#include "axf/tests/axf_test_support.h"

namespace axf::resource {
namespace resource_item_writing_test {

using K = AxFRepresentationKind;

// Each piece is filled with value plus its index, so the number read back tells which piece it
// came from: texture(0.1f, 2) holds 0.1 and 1.1.
ResourcePtr texture(float value, std::size_t pieces = 1) {
    const double physical[2] = {10, 10};
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    auto resource = boost::make_shared<Resource>(1, color, physical, ImageOrigin());
    for (std::size_t p = 0; p < pieces; ++p) {
        auto levels = boost::make_shared<Levels>(1, Texture(2, 2, 1, 3));
        std::fill_n(levels->front().data(), levels->front().getValueCount(), value + static_cast<float>(p));
        resource->addPiece(levels, {}, {});
    }
    resource->setColorSpec(ColorSpec::sRgbE());
    return resource;
}

// The paths say where the data is to be stored, one for each piece. Left empty, the write picks a
// location or takes over that of data already written. Null data is allowed and makes an item
// whose write has to fail.
std::unique_ptr<AxFResourceItem> lookup(const ResourcePtr& data, std::vector<std::string> paths = {}) {
    auto item = std::make_unique<AxFResourceItem>(data, 0);
    item->resourcePaths = std::move(paths);
    return item;
}

// Takes the enum value, in contrast to the tests that build a mode from a name, so the mode is a
// known one.
std::unique_ptr<AxFResourceItem> operatorOf(ELookupModeBase::value_type value) {
    LookupMode mode;
    mode.assign(value);
    return std::make_unique<AxFResourceItem>(mode);
}

// Gives -1 for a missing node, a failed read and an empty image list alike. The tests store no
// negative numbers, so -1 cannot be mistaken for data.
float firstValue(AxFResourceNode* node) {
    FloatTextures images;
    return node != nullptr && node->readImages(images, false) && !images.empty() ? images.front().data()[0] : -1.0f;
}

// Gives each test a new file with two materials, "a" and "b", each with one diffuse
// representation. Two materials are needed because shared data is placed differently within one
// material than between two. The node pointers belong to the open file and must be fetched again
// once it is reopened.
class ResourceItemWritingTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = std::make_unique<AxFFile>(test::wide(folder / "resources.axf"), false, false, false);
        // Stops the setup here, as creating the materials needs an open file.
        ASSERT_TRUE(file->isOpen());
        a = makeMaterial("a");
        b = makeMaterial("b");
    }
    AxFMaterialNode* makeMaterial(const std::string& name) {
        AxFMaterialNode* m = file->getMaterialsNode(true)->createChild<AxFMaterialNode>(name, false);
        m->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
        return m;
    }
    // Index 0 is the representation made by makeMaterial; ones appended later have to be addressed
    // directly.
    AxFRepresentationNode* representation(AxFMaterialNode* m) { return m->getRepresentationByIndex(0); }
    // Writes the item under the diffuse colour of the material's representation.
    bool write(AxFRepresentationItem& holder, AxFMaterialNode* m, bool onlyEnabled, int mode, WrittenResourceMap& written) {
        // The caller passes the map because it carries knowledge from one write to the next: with
        // the same map a later write finds data already stored and links to it, with a new map it
        // starts from nothing. An item must have been set for DiffuseColor, or at() throws.
        return holder.resourceItems.at(DiffuseColor)
            ->writeToNode(representation(m), DiffuseColor, onlyEnabled, mode, written, false);
    }
    // Must stay above the file member: members are destroyed in reverse order, so the file closes
    // before its folder goes.
    ov::test::TempFolder folder;
    std::unique_ptr<AxFFile> file;
    AxFMaterialNode* a = nullptr;
    AxFMaterialNode* b = nullptr;
};

TEST_F(ResourceItemWritingTest, OperatorsCollapseToWhatIsEnabled) {
    struct Case {
        const char* name;
        std::vector<bool> enabled;
        const char* stored;  // type of the texture type's operator node, null when none
        bool result;
    };
    // A sum of one enabled operand is stored as a plain lookup and one of two as an arithmetic
    // operator. With nothing enabled no operator is left, and that still counts as success.
    const Case cases[] = {
        {"one enabled", {true, false}, "com.orvane.ResourceLookupOperator", true},
        {"none enabled", {false, false}, nullptr, true},
        {"two enabled", {true, true}, "com.orvane.ArithmeticResourceOperator", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AxFRepresentationItem holder(K::DiffuseModel);
        AxFResourceItem* sum = holder.setResourceItem(DiffuseColor, operatorOf(ELookupModeBase::add));
        for (const bool on : c.enabled) sum->addChild(lookup(texture(0.5f)))->setEnabled(on);
        // A stale operator of the other kind is replaced or removed.
        representation(a)->getLookupOperator(DiffuseColor, true);
        // New for each row, so no row can link to data recorded by an earlier one.
        WrittenResourceMap written;
        EXPECT_EQ(write(holder, a, true, 0, written), c.result);
        AxFResourceOperatorNode* stored = findOperatorNode(representation(a), DiffuseColor);
        EXPECT_EQ(stored != nullptr, c.stored != nullptr);
        // EXPECT does not end the test, so the pointer is checked again before it is used.
        if (stored != nullptr && c.stored != nullptr) {
            EXPECT_EQ(stored->typeName(), c.stored);
        }
        // The cast yields null for a lookup as well as for a missing operator, so this part runs
        // for the two-operand row.
        if (auto* arithmetic = dynamic_cast<AxFArithmeticResourceOperatorNode*>(stored)) {
            EXPECT_EQ(arithmetic->readWStringOr("Operation", L""), L"add");
            EXPECT_EQ(arithmetic->getOperandCount(), 2u);
        }
    }
}

TEST_F(ResourceItemWritingTest, OperandWithoutDataFailsTheOthersAreWritten) {
    AxFRepresentationItem holder(K::DiffuseModel);
    AxFResourceItem* product = holder.setResourceItem(DiffuseColor, operatorOf(ELookupModeBase::mul));
    product->addChild(lookup(texture(0.2f)));
    product->addChild(lookup(texture(0.4f)));
    // The operand without data makes the whole write report failure, but it must not keep its two
    // siblings from being stored.
    product->addChild(lookup(nullptr));
    // Four stale operands: trimmed to the two that count, then the third is appended again.
    AxFArithmeticResourceOperatorNode* stale = getArithmeticOperatorNode(representation(a), DiffuseColor, true);
    for (int i = 0; i < 4; ++i) stale->getResourceOperandsNode(true)->appendChild<AxFResourceLookupOperatorNode>();
    WrittenResourceMap written;
    EXPECT_FALSE(write(holder, a, true, 0, written));
    auto* stored = dynamic_cast<AxFArithmeticResourceOperatorNode*>(findOperatorNode(representation(a), DiffuseColor));
    ASSERT_NE(stored, nullptr);
    // The operand without data still has its node, so the count is three and not two.
    EXPECT_EQ(stored->getOperandCount(), 3u);
    // One entry for each resource that was stored; the null operand adds none.
    EXPECT_EQ(written.size(), 2u);
}

TEST_F(ResourceItemWritingTest, WriteModesDecideLocationsAndData) {
    struct Case {
        int mode;
        std::vector<std::string> existing;
        std::vector<std::string> paths;  // after the write
        float atP;                       // first value stored at "P" afterwards (-1: none)
    };
    // With "P" stored as zeros and the item holding 0.5, mode 0 overwrites the node in place. Mode
    // 1 leaves it alone and takes the next free name, "P_1", or "P_2" when that is taken too. Mode
    // 2 links to an existing node without touching its data and writes the data when the node is
    // missing. Mode 3 records the location alone, so nothing is found at "P" and the reader gives
    // -1.
    const Case cases[] = {
        {0, {"P"}, {"P"}, 0.5f},
        {1, {"P"}, {"P_1"}, 0.0f},
        {1, {"P", "P_1"}, {"P_2"}, 0.0f},
        {2, {"P"}, {"P"}, 0.0f},
        {2, {}, {"P"}, 0.5f},
        {3, {}, {"P"}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " with " << c.existing.size() << " stored");
        // The rows share one material, so its resources are dropped first; a node left by an
        // earlier row would change which names are free.
        a->removeChild("com.orvane.Resources");
        AxFResourceCollectionNode* resources = a->getResourcesNode(true);
        const float zero[3] = {0, 0, 0};
        // The two pointers in braces are a range and give three zeros. Zero differs from the
        // item's 0.5, which shows whether the old data was replaced.
        for (const std::string& name : c.existing) resources->createChild<AxFUniformNode>(name, true)->writeUniformValues({zero, zero + 3});
        AxFRepresentationItem holder(K::DiffuseModel);
        AxFResourceItem* item = holder.setResourceItem(DiffuseColor, lookup(texture(0.5f), {"P"}));
        // With a map kept across rows, locations recorded for nodes that have since been removed
        // would still be in it.
        WrittenResourceMap written;
        EXPECT_TRUE(write(holder, a, false, c.mode, written));
        // The write also updates the item in memory: after mode 1 it names "P_1", the place where
        // the data really is, and must agree with the locations in the stored lookup.
        EXPECT_EQ(item->resourcePaths, c.paths);
        std::vector<std::string> stored;
        representation(a)->getLookupOperator(DiffuseColor, false)->getResourceLocations(stored);
        EXPECT_EQ(stored, c.paths);
        EXPECT_EQ(firstValue(resources->getChild<AxFResourceNode>("P")), c.atP);
    }
}

TEST_F(ResourceItemWritingTest, SharedDataIsLinkedAndMovedWhereBothReachIt) {
    // Material a keeps the data inside a resource enumeration; b shares the same texture.
    AxFResourceEnumerationNode* enumeration = a->getResourcesNode(true)->createChild<AxFResourceEnumerationNode>("e", false);
    // Children of the enumeration are named by their index, so the two nodes are "0" and "1", and
    // the path "e/1" below means the second.
    enumeration->appendChild<AxFDataNode>();
    enumeration->appendChild<AxFDataNode>();
    const ResourcePtr shared = texture(0.7f);
    AxFRepresentationItem first(K::DiffuseModel), second(K::DiffuseModel);
    first.setResourceItem(DiffuseColor, lookup(shared, {"e/1"}));
    // No path is given: the item has to learn the location from the entry the first write left in
    // the map.
    second.setResourceItem(DiffuseColor, lookup(shared));
    WrittenResourceMap written;
    ASSERT_TRUE(write(first, a, false, 0, written));
    // Put below 1.8.0 on purpose, so the check further down proves that linking to the file's
    // resources raises the version.
    representation(b)->setVersion(AxFVersion(1, 5, 0), false, false);
    // This write finds the texture already stored under material a, out of reach for b, and so
    // moves the node up to the file's resources under the same path.
    ASSERT_TRUE(write(second, b, false, 0, written));

    AxFBaseNode* moved = file->getResourcesNode(false)->resolvePath("e/1");
    ASSERT_NE(moved, nullptr) << "shared between materials: in the file's resources";
    EXPECT_FLOAT_EQ(firstValue(dynamic_cast<AxFResourceNode*>(moved)), 0.7f);
    // Taking "1" out of an enumeration would break its numbering, which is why the node has to
    // change its type for "0" to keep its name.
    AxFBaseNode* left = a->getResourcesNode(false)->getChild("e");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->typeName(), "com.orvane.ResourceCollection") << "the enumeration became a collection";
    EXPECT_NE(left->getChild("0"), nullptr) << "and kept its other child's name";
    // Both lookups are checked, since the move also affects a, whose lookup was written before it.
    for (AxFMaterialNode* m : {a, b}) {
        std::vector<std::string> paths;
        representation(m)->getLookupOperator(DiffuseColor, false)->getResourceLocations(paths);
        EXPECT_EQ(paths, std::vector<std::string>{"e/1"}) << m->getName();
        // Written as "not less than" so that any version from 1.8.0 on passes.
        EXPECT_FALSE(representation(m)->getVersion() < AxFVersion(1, 8, 0)) << m->getName();
    }
    // Two writes used the same resource, and its entry has grown with them.
    EXPECT_EQ(written.at(shared).size(), 2u);
    EXPECT_EQ(second.resourceItems.at(DiffuseColor)->resourcePaths, std::vector<std::string>{"e/1"});

    // Within one material the data stays in the material's resources.
    AxFRepresentationNode* other = a->getRepresentationsNode(true)->appendChild<AxFLambertDiffuseModelNode>();
    // A new texture, so the entry recorded for the shared one plays no part although the map is
    // the same.
    const ResourcePtr local = texture(0.3f);
    AxFRepresentationItem third(K::DiffuseModel), fourth(K::DiffuseModel);
    third.setResourceItem(DiffuseColor, lookup(local, {"local"}));
    fourth.setResourceItem(DiffuseColor, lookup(local));
    ASSERT_TRUE(write(third, a, false, 0, written));
    // Called directly because write() goes to the representation at index 0, and this one was
    // appended after it.
    ASSERT_TRUE(fourth.resourceItems.at(DiffuseColor)->writeToNode(other, DiffuseColor, false, 0, written, false));
    // Taken over from the third item through the map; both representations reach the material's
    // resources, so no move is needed.
    EXPECT_EQ(fourth.resourceItems.at(DiffuseColor)->resourcePaths, std::vector<std::string>{"local"});
    EXPECT_NE(a->getResourcesNode(false)->getChild("local"), nullptr);
}

TEST_F(ResourceItemWritingTest, FailedMoveAfterOthersKeepsTheEarlierLookupsValid) {
    // The data of a's lookup lies in two places; moving the second one fails because the file's
    // resources hold a non-collection "d" where its path needs a collection.
    AxFResourceCollectionNode* fileResources = file->getResourcesNode(true);
    const float one[3] = {9, 9, 9};
    // Holds 9, a number the texture does not contain, and occupies the name "x", so a node moved
    // here from the material has to be renamed.
    fileResources->createChild<AxFUniformNode>("x", false)->writeUniformValues({one, one + 3});
    fileResources->createChild<AxFUniformNode>("d", false)->writeUniformValues({one, one + 3});
    const ResourcePtr shared = texture(0.1f, 2);
    AxFRepresentationItem first(K::DiffuseModel), second(K::DiffuseModel);
    // One location for each piece: 0.1 goes to "x" and 1.1 to "d/y".
    first.setResourceItem(DiffuseColor, lookup(shared, {"x", "d/y"}));
    second.setResourceItem(DiffuseColor, lookup(shared));
    WrittenResourceMap written;
    ASSERT_TRUE(write(first, a, false, 0, written));
    // The first piece moves before the second one fails, so a's lookup must already follow the new
    // name when the write turns to its fallback. The call still succeeds, because b gets data of
    // its own.
    ASSERT_TRUE(write(second, b, false, 0, written)) << "the fallback writes the data anew";

    std::vector<std::string> paths;
    AxFResourceLookupOperatorNode* early = representation(a)->getLookupOperator(DiffuseColor, false);
    early->getResourceLocations(paths);
    // Fatal, because the checks below index into the list.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "x_1") << "the moved node's new name";
    EXPECT_EQ(paths[1], "d/y");
    // With the old name "x" the search could end at the file's node and return 9, so the value is
    // checked along with the path.
    EXPECT_FLOAT_EQ(firstValue(early->findResourceNode(paths[0])), 0.1f) << "not the file's own \"x\"";
    EXPECT_FLOAT_EQ(firstValue(early->findResourceNode(paths[1])), 1.1f);
    // Reads b's copy back through its lookup to show that the fallback stored both pieces and not
    // just the one whose move failed.
    const ResourcePtr back = makeResourceFromNode(representation(b)->getLookupOperator(DiffuseColor, false), false, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pieces.size(), 2u);
}

TEST_F(ResourceItemWritingTest, RefusedWrites) {
    AxFRepresentationItem holder(K::DiffuseModel);
    holder.setResourceItem(DiffuseColor, lookup(nullptr));
    WrittenResourceMap written;
    EXPECT_FALSE(write(holder, a, false, 0, written)) << "a lookup without data";
    // A mode that is set but unknown has no stored form, so the write is refused; an unset mode,
    // below, is refused as well.
    AxFResourceItem unknown(LookupMode(L"pow"));
    EXPECT_FALSE(unknown.writeToNode(representation(a), DiffuseColor, false, 0, written, false));
    // The braces matter: with empty round brackets this line would declare a function instead of
    // an item.
    AxFResourceItem none(LookupMode{});
    EXPECT_FALSE(none.writeToNode(representation(a), DiffuseColor, false, 0, written, false));
    EXPECT_FALSE(none.writeToNode(nullptr, DiffuseColor, false, 0, written, false));
}

TEST_F(ResourceItemWritingTest, ReadOnlyFileStoresNothingAndSaysSo) {
    AxFRepresentationItem holder(K::DiffuseModel);
    holder.setResourceItem(DiffuseColor, lookup(texture(0.5f), {"stored"}));
    WrittenResourceMap written;
    // The data and its lookup have to exist before the file is reopened; otherwise the later calls
    // would fail for want of a node and not because writing is refused.
    ASSERT_TRUE(write(holder, a, false, 0, written));
    // Taken before the reset, as the file object is gone afterwards.
    const auto path = file->getPath();
    // Closed before the same path is opened again.
    file.reset();
    file = std::make_unique<AxFFile>(path, false, true, false);
    ASSERT_TRUE(file->isOpen());
    // The earlier pointer belonged to the closed file. Material b is not fetched again, so it must
    // not be used from here on.
    a = file->getMaterial("a");
    test::LogCapture log;
    AxFResourceLookupOperatorNode* stored = representation(a)->getLookupOperator(DiffuseColor, false);
    ASSERT_NE(stored, nullptr);
    // Every target exists, so no creation is refused; the writes are, and so is the call.
    EXPECT_FALSE(texture(0.9f)->writeToNode(stored, ResourceLocationType(L"Default")));
    // A new map, because the first one describes nodes of the closed file.
    WrittenResourceMap again;
    EXPECT_FALSE(write(holder, a, false, 0, again));
    // A direct write that had got through would have left 0.9 here.
    EXPECT_FLOAT_EQ(firstValue(a->findResourcesNode()->getChild<AxFResourceNode>("stored")), 0.5f);
}

TEST(ResourceDataEditingTest, SetResourceDataReusesItemsOfTheSameShape) {
    const ResourcePtr first = texture(0.1f), second = texture(0.2f);
    AxFRepresentationItem item(K::DiffuseModel);
    // With one of the two resources null there is nothing to multiply, so a plain lookup is made.
    AxFResourceItem* single = item.setResourceData(DiffuseColor, nullptr, second);
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->isLookup());
    EXPECT_EQ(single->resource, second);

    // Two resources need a product, which takes the place of the lookup; the earlier pointer is
    // not used after this. The last argument becomes operand 0 and the middle one operand 1.
    AxFResourceItem* product = item.setResourceData(DiffuseColor, first, second);
    ASSERT_EQ(product->children.size(), 2u);
    EXPECT_EQ(product->getModeName(), L"mul");
    EXPECT_EQ(product->children[0]->resource, second);
    EXPECT_EQ(product->children[1]->resource, first);
    // These two changes are markers: they show what a reused product resets, the enabled state,
    // and what it keeps, the locations of its operands.
    product->children[0]->setEnabled(false);
    product->children[1]->resourcePaths = {"kept"};
    // The same shape is asked for again with the data swapped, so the item stays, pointers to it
    // remain usable and just the resources of its operands change.
    EXPECT_EQ(item.setResourceData(DiffuseColor, second, first), product) << "reused";
    EXPECT_TRUE(product->children[0]->enabled);
    EXPECT_EQ(product->children[0]->resource, first);
    EXPECT_EQ(product->children[1]->resourcePaths, std::vector<std::string>{"kept"});

    // The shape changes back to a single lookup, so the product cannot be reused.
    AxFResourceItem* replaced = item.setResourceData(DiffuseColor, first, nullptr);
    EXPECT_TRUE(replaced->isLookup());
    replaced->resourcePaths = {"stored"};
    replaced->setEnabled(false);
    // A reused lookup loses its old paths when it gets new data, unlike the operands of the
    // product above, and is enabled again.
    EXPECT_EQ(item.setResourceData(DiffuseColor, second, nullptr), replaced);
    EXPECT_TRUE(replaced->resourcePaths.empty());
    EXPECT_TRUE(replaced->enabled);

    item.addChild(std::make_unique<AxFRepresentationItem>(K::SpecularModel))->setResourceData(SpecularColor, first, nullptr);
    // The path is set on an item one level down, so that clearing from the root has to descend to
    // reach it.
    item.children[0]->resourceItems.at(SpecularColor)->resourcePaths = {"s"};
    clearSubtreeResourcePaths(&item);
    EXPECT_TRUE(item.children[0]->resourceItems.at(SpecularColor)->resourcePaths.empty());
}

TEST(ResourceDataEditingTest, ChildrenAndKinds) {
    AxFRepresentationItem sum(K::AdditionOperator);
    sum.addChild(std::make_unique<AxFRepresentationItem>(K::DiffuseModel));
    AxFRepresentationItem* layer = sum.addChild(std::make_unique<AxFRepresentationItem>(K::LayeringOperator));
    layer->addChild(std::make_unique<AxFRepresentationItem>(K::SpecularModel));
    // A position past the end appends: with two children present, 10 ends up as index 2.
    AxFRepresentationItem* appended = sum.insertChild(std::make_unique<AxFRepresentationItem>(K::SheenModel), 10);
    EXPECT_EQ(appended, sum.children[2].get());
    // Inserting at the front shifts the others, but the items themselves stay where they are in
    // memory, so the pointer to the layer remains valid.
    AxFRepresentationItem* inserted = sum.insertChild(std::make_unique<AxFRepresentationItem>(K::Volumetric), 0);
    EXPECT_EQ(inserted, sum.children[0].get());
    // A null child is refused, and the list keeps its four entries, as the count after the
    // removals confirms.
    EXPECT_EQ(sum.insertChild(nullptr, 0), nullptr);
    // The specular model sits below the layer, not directly below the sum. containsKind searches
    // the whole subtree, while hasChildOfKind goes below the direct children when its flag is
    // true.
    EXPECT_TRUE(sum.containsKind(K::SpecularModel));
    EXPECT_FALSE(sum.hasChildOfKind(K::SpecularModel, false));
    EXPECT_TRUE(sum.hasChildOfKind(K::SpecularModel, true));
    EXPECT_TRUE(layer->children[0]->isTopLevel() == false && sum.isTopLevel());
    // Being at the top is not enough, as this item belongs to no material.
    EXPECT_FALSE(sum.isFirstRepresentationOfMaterial());
    // An index out of range is ignored. Removing index 0 then takes out the volumetric item, which
    // leaves three children with the diffuse model in front.
    sum.removeChild(9);
    sum.removeChild(0);
    EXPECT_EQ(sum.children.size(), 3u);
    EXPECT_EQ(sum.children[0]->kind, K::DiffuseModel);
    AxFMaterialItem material;
    AxFRepresentationItem* first = material.addChild(std::make_unique<AxFRepresentationItem>(K::Svbrdf));
    // First child of its own parent but not of the material, so it must not count as the
    // material's first representation.
    AxFRepresentationItem* nested = first->addChild(std::make_unique<AxFRepresentationItem>(K::DiffuseModel));
    EXPECT_TRUE(first->isFirstRepresentationOfMaterial());
    EXPECT_FALSE(nested->isFirstRepresentationOfMaterial());
}

}  // namespace resource_item_writing_test
}  // namespace axf::resource
