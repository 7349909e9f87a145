/*
 * Checks the node classes first as detached objects made by the registry, then inside files. The
 * detached checks cover type names, kind flags and the state before a node belongs to a file. The
 * file checks cover how stored type names turn into classes on loading, and how typed child
 * access, renumbering and the collecting walks behave on a tree. In the last test a writable file
 * is filled and closed, then opened read-only to show that refused changes leave it as it was.
 */
#include "axf/nodes/node_classes.h"

#include <gtest/gtest.h>

#include <memory>

#include "axf/axf_file.h"
#include "axf/nodes/node_registry.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

TEST(NodeClassesTest, TypeNamesAndKindFlags) {
    // The four flags are independent of each other. ResourceCollection is both a collection and a
    // resource, and MipMap both an enumeration and a resource. A container does not take over the
    // kind of its elements: Collection<com.orvane.MipMap> is no resource, and
    // Enumeration<com.orvane.Representation> is no representation.
    struct Case {
        std::string typeName;
        bool collection, enumeration, representation, resource;
    };
    const Case cases[] = {
        {"com.orvane.Regular", false, false, false, false},
        {"com.orvane.Material", false, false, false, false},
        {"com.orvane.LambertDiffuseModel", false, false, true, false},
        {"com.orvane.ResourceLookupOperator", false, false, false, false},
        {"com.orvane.Uniform", false, false, false, true},
        {"com.orvane.TrichromaticColor", false, false, false, true},
        {"com.orvane.ResourceCollection", true, false, false, true},
        {"com.orvane.MipMap", false, true, false, true},
        {"com.orvane.Collection<com.orvane.Material>", true, false, false, false},
        {"com.orvane.Collection<com.orvane.ResourceOperator>", true, false, false, false},
        {"com.orvane.Collection<com.orvane.MipMap>", true, false, false, false},
        {"com.orvane.Enumeration<com.orvane.Representation>", false, true, false, false},
        {"com.orvane.Enumeration<com.orvane.Regular,com.orvane.Regular>", false, true, false, false},
    };
    for (const auto& c : cases) {
        // The registry hands out a bare pointer that the caller has to delete, so it goes into a
        // unique_ptr at once.
        std::unique_ptr<AxFBaseNode> node(AxFNodeRegistry::instance().create(c.typeName));
        ASSERT_NE(node, nullptr) << c.typeName;
        EXPECT_EQ(node->typeName(), c.typeName);
        EXPECT_EQ(node->isCollection(), c.collection) << c.typeName;
        EXPECT_EQ(node->isEnumeration(), c.enumeration) << c.typeName;
        EXPECT_EQ(node->isRepresentation(), c.representation) << c.typeName;
        EXPECT_EQ(node->isResource(), c.resource) << c.typeName;
        // Until a node is attached it stands for itself, has no references and no file, and
        // carries -1 as its group.
        EXPECT_EQ(node->resolve(), node.get());
        EXPECT_EQ(node->getRefCount(), 0);
        EXPECT_EQ(node->getGroup(), -1);
        EXPECT_EQ(node->getFile(), nullptr);
    }
    // Abstract element classes name containers but are not registered.
    for (const std::string name : {"com.orvane.Representation", "com.orvane.ResourceOperator", "com.orvane.DeviceSpec"}) {
        // `resolveTypeName` rewrites its argument in place, so it needs a copy that can be
        // changed.
        std::string resolved = name;
        EXPECT_FALSE(AxFNodeRegistry::instance().resolveTypeName(resolved)) << name;
        EXPECT_EQ(AxFNodeRegistry::instance().create(name), nullptr);
    }
    // The container names are static and are built from the element's name, so they can be asked
    // for even where the element class itself cannot be created.
    EXPECT_EQ(AxFEnumerationNode<AxFRepresentationNode>::getTypeName(), "com.orvane.Enumeration<com.orvane.Representation>");
    EXPECT_EQ(AxFCollectionNode<AxFResourceOperatorNode>::getTypeName(), "com.orvane.Collection<com.orvane.ResourceOperator>");
}

// The stored name Collection<com.orvane.Resource,com.orvane.Resource> depends on where it stands.
// Below a representation it loads as a collection of ResourceOperator, while the registry alone
// resolves the same text to ResourceCollection. The Svbrdf must therefore be recognised as a
// representation before its child gets a class.
TEST(NodeClassesTest, RepresentationClassesTakePartInTheContextRules) {
    ov::test::TempFolder folder;
    const auto path = folder / "rep.axf";
    // Writes the groups with their type names given as plain text, so names that the node classes
    // would not write themselves can be put in the file.
    test::makeAxFFile(path, [](hid_t root) {
        test::H5Id rep(test::makeGroup(root, "rep", "com.orvane.Svbrdf"));
        test::H5Id sources(test::makeGroup(rep, "src", "com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>"));
        test::H5Id other(test::makeGroup(root, "other", "com.orvane.Representation"));
    });
    // Runs with the on-demand flag off and on, since the result must not depend on when the nodes
    // are loaded.
    for (const bool onDemand : {false, true}) {
        AxFFile file(test::wide(path), false, true, onDemand);
        auto* rep = dynamic_cast<AxFSvbrdfNode*>(file.getNodeByPath("rep"));
        ASSERT_NE(rep, nullptr);
        EXPECT_TRUE(rep->isRepresentation());
        EXPECT_EQ(file.getNodeByPath("rep/src")->typeName(), "com.orvane.Collection<com.orvane.ResourceOperator>");
        EXPECT_EQ(file.getNodeByPath("rep/src")->getOwningRepresentation(), rep);
        EXPECT_EQ(file.getNodeByPath("other")->typeName(), "com.orvane.Regular") << "an unregistered type loads as Regular";
    }
}

TEST(NodeClassesTest, TypedChildren) {
    ov::test::TempFolder folder;
    const auto path = folder / "typed.axf";
    {
        // The enclosing block closes the writable file before the same path is opened again
        // read-only below.
        AxFFile file(test::wide(path), false, false, false);
        AxFRegularNode* root = file.getRootNode();
        root->createChild<AxFLayeredNode>("rep", false);
        EXPECT_EQ(root->getChild<AxFSvbrdfNode>("rep"), nullptr) << "a child of another class counts as absent";
        // Without overwrite, a child of another class blocks the name: nothing is created and the
        // result is null. With overwrite, the next call replaces the Layered node by an Svbrdf.
        EXPECT_EQ(root->getOrCreateChild<AxFSvbrdfNode>("rep", false), nullptr);
        auto* svbrdf = root->getOrCreateChild<AxFSvbrdfNode>("rep", true);
        ASSERT_NE(svbrdf, nullptr);
        EXPECT_EQ(root->getChild("rep")->typeName(), "com.orvane.Svbrdf");
        EXPECT_EQ(root->getChild<AxFSummationOperatorNode>("rep"), svbrdf) << "a derived class passes";
        // Refused although the existing child has the very class asked for; only
        // `getOrCreateChild` accepts an existing node.
        EXPECT_EQ(root->createChild<AxFSvbrdfNode>("rep", false), nullptr) << "no overwrite";
        auto* items = root->createChild<AxFEnumerationNode<AxFRegularNode>>("items", false);
        for (int i = 0; i < 3; ++i) items->appendChild<AxFRegularNode>();
        EXPECT_EQ(items->appendChild<AxFRegularNode>()->getName(), "3");
        // Removing "1" from "0" to "3" moves the later children down, "2" to "1" and "3" to "2",
        // so the names of an enumeration stay without gaps. A name remembered from before the
        // removal may afterwards mean another child.
        removeNode(items->getChild("1"));
        EXPECT_EQ(items->getChildNames("", false), (std::vector<std::string>{"0", "1", "2"}));
        AxFMetaDataNode* meta = svbrdf->getMetaDataChild(true);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(svbrdf->findMetaDataChild(), meta);
        // Lookup operators below others are found too unless the walk stops at a match.
        auto* outer = svbrdf->getLookupOperator(DiffuseColor, true);
        // Nested below `outer`, so that the stop flag matters: without it the walk goes on beneath
        // a match and finds both, outer one first; with it only `outer` is reported.
        auto* inner = outer->createChild<AxFResourceLookupOperatorNode>("inner", false);
        std::vector<AxFBaseNode*> found;
        collectLookupOperators(svbrdf, found, false);
        EXPECT_EQ(found, (std::vector<AxFBaseNode*>{outer, inner}));
        found.clear();
        collectLookupOperators(svbrdf, found, true);
        EXPECT_EQ(found, std::vector<AxFBaseNode*>{outer});
        // The same walk for every resource operator and for layering operators.
        auto* sum = svbrdf->getSourcesNode(true)->createChild<AxFArithmeticResourceOperatorNode>("Normal", false);
        // Sits among the operands, while `sum` sits among the sources. The walk for resource
        // operators returns `outer` and `sum` but not this node, and `inner` is left out because
        // the walk stops at `outer`.
        auto* layering = svbrdf->getOperands(true)->appendChild<AxFLayeringOperatorNode>();
        found.clear();
        collectResourceOperators(svbrdf, found, true);
        EXPECT_EQ(found, (std::vector<AxFBaseNode*>{outer, sum}));
        found.clear();
        collectLayeringOperators(svbrdf, found, true);
        EXPECT_EQ(found, std::vector<AxFBaseNode*>{layering});
    }
    AxFFile readOnly(test::wide(path), false, true, false);
    EXPECT_EQ(readOnly.getRootNode()->createChild<AxFSvbrdfNode>("new", false), nullptr);
    // Overwriting is requested for a name held by another class. The read-only file must refuse
    // before the old child is removed, which the next check confirms.
    EXPECT_EQ(readOnly.getRootNode()->getOrCreateChild<AxFLayeredNode>("rep", true), nullptr);
    EXPECT_NE(readOnly.getRootNode()->getChild<AxFSvbrdfNode>("rep"), nullptr) << "the file is unchanged";
}

}  // namespace
}  // namespace axf
