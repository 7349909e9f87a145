/*
 * Checks the node tree of an AxFFile against real HDF5 files in a temporary folder: creating,
 * finding, ordering and retyping nodes, and counting their references. Tests of stored state first
 * write a file, through the store or as raw HDF5 groups, and let a scope end so that it is closed
 * before it is opened again. Several then repeat the same checks on a fully loaded tree and on one
 * opened on demand, because the two agree on most results but not on all. In the AxFFile
 * constructor the third argument opens read-only and the fourth on demand.
 */
#include "axf/base_node.h"

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using test::H5Id;
using test::LogCapture;
using test::wide;

const std::string kRegular = "com.orvane.Regular";

// Reads the attribute through HDF5 itself, so the answer does not depend on the node tree.
// H5Aexists_by_name returns a negative value on failure, which also comes out as false here.
bool hasTypeAttribute(const std::filesystem::path& path, const char* object) {
    H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    return H5Aexists_by_name(file, object, "axf.type", H5P_DEFAULT) > 0;
}

// Every node of a walk as "path:type".
std::vector<std::string> walk(AxFFile& file) {
    std::vector<std::string> seen;
    // Starts from the root's successor, so the root itself is not listed. The false lets the walk
    // go down into children; true would skip the subtree of the node.
    for (AxFBaseNode* node = nextNodeInTree(file.getRootNode(), false); node != nullptr;
         node = nextNodeInTree(node, false))
        seen.push_back(node->getPath() + ":" + node->typeName());
    return seen;
}

class NodeTreeTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer uses it. GoogleTest builds a new fixture
    // for each test, so no test sees another's file.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "tree.axf";
};

TEST_F(NodeTreeTest, CreateChildTakenNamesAndUnregisteredTypes) {
    AxFFile file(wide(path), false, false, false);
    auto* root = file.getRootNode();
    auto* a = root->createChild("a", kRegular, false);
    ASSERT_NE(a, nullptr);
    auto* below = a->createChild("below", kRegular, false);
    ASSERT_NE(below, nullptr);
    // Without the replace flag a taken name yields null, even for another type, and the existing
    // node stays.
    EXPECT_EQ(root->createChild("a", AxFMaterialNode::getTypeName(), false), nullptr);
    EXPECT_EQ(root->getChild("a"), a);
    EXPECT_EQ(root->createChild("b", "com.orvane.NoSuchType", false), nullptr);
    // The refused type must not leave an empty group behind in the file.
    EXPECT_FALSE(root->hasChildGroup("b"));

    auto* replaced = root->createChild("a", AxFMaterialNode::getTypeName(), true);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(dynamic_cast<AxFMaterialNode*>(replaced), nullptr);
    // The old node had the child "below"; a replacement starts empty instead of inheriting it.
    EXPECT_EQ(replaced->getChildCount(), 0u);
    EXPECT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(replaced->getRefCount(), 1);
}

TEST_F(NodeTreeTest, PathsNamesAndAncestors) {
    AxFFile file(wide(path), false, false, false);
    auto* root = file.getRootNode();
    auto* a = root->createChild("a", kRegular, false);
    auto* b = a->createChild("b", kRegular, false);
    // A child really named ".." shows where path resolution treats the two dots as a name and
    // where as a step up.
    auto* dots = b->createChild("..", kRegular, false);
    EXPECT_EQ(root->getPath(), "");
    EXPECT_EQ(a->getPath(), "/a");
    EXPECT_EQ(b->getPath(), "/a/b");
    EXPECT_EQ(b->getFilePath(), wide(path));

    struct Case {
        const char* path;
        AxFBaseNode* node;
    };
    // A ".." or "." is a step only when more path follows. "a/b/../b" climbs from b to a and comes
    // down to b again, while in "a/b/.." the last part is looked up as a child name and finds
    // dots. "a/b/." is null because no child is called ".". "../a" fails because the root has no
    // parent.
    const Case cases[] = {{"", root},     {"a/b", b},     {"a/b/", b},     {"/a", a},         {"//", nullptr},
                          {"a/./b", b},   {"a\\b", b},    {"a/b/..", dots}, {"a/b/../b", b},  {"x/b", nullptr},
                          {"../a", nullptr}, {"a/b/.", nullptr}};
    for (const auto& c : cases) EXPECT_EQ(root->resolvePath(c.path), c.node) << c.path;
    EXPECT_EQ(b->resolvePath("../b"), b);

    EXPECT_EQ(b->getAncestor(0), b);
    // Counts steps upwards: 0 is b, 1 is a, 2 is the root, and 3 runs past it to null.
    EXPECT_EQ(b->getAncestor(2), root);
    EXPECT_EQ(b->getAncestor(3), nullptr);
    EXPECT_TRUE(isAncestorOf(a, b));
    EXPECT_TRUE(isAncestorOf(b, b));
    EXPECT_FALSE(isAncestorOf(b, a));
    // The root has one child, so index 1 is just past the end.
    EXPECT_EQ(root->getChildNameByIndex(1, false), "");
    EXPECT_EQ(root->getChildByIndex(1, false), nullptr);

    AxFRegularNode loose;
    // Both characters are path separators, so initialize turns each into an underscore; kept as
    // they are, the name could not be resolved as one part.
    loose.initialize(&file, "a/b\\c");
    EXPECT_EQ(loose.getName(), "a_b_c");
}

TEST_F(NodeTreeTest, OwningMaterialAndRepresentation) {
    AxFFile file(wide(path), false, false, false);
    auto* material = file.getMaterialsNode(true)->createChild("m", AxFMaterialNode::getTypeName(), false);
    auto* rep = material->createChild("r", AxFLambertDiffuseModelNode::getTypeName(), false);
    auto* inner = rep->createChild("x", kRegular, false);
    EXPECT_EQ(inner->getMaterial(), material);
    EXPECT_EQ(getOwningMaterial(material), material);
    // getMaterial looks only above the node, whereas getOwningMaterial accepts the node itself.
    EXPECT_EQ(material->getMaterial(), nullptr);
    EXPECT_EQ(inner->getOwningRepresentation(), rep);
    EXPECT_EQ(rep->getOwningRepresentation(), rep);
    EXPECT_EQ(rep->getParentRepresentation(), nullptr);
    EXPECT_TRUE(rep->isRepresentation());
    // Must come before the creating call below: the find variant makes nothing, so it returns null
    // only while the resources node does not exist.
    EXPECT_EQ(inner->findFileResourcesNode(), nullptr);
    auto* resources = inner->getFileResourcesNode(true);
    ASSERT_NE(resources, nullptr);
    EXPECT_EQ(file.findResourcesNode(), resources);
    EXPECT_TRUE(resources->isResource() && resources->isCollection());
}

TEST_F(NodeTreeTest, OrdersAndWalksAgreeOnLoadedAndOnDemandFiles) {
    {
        AxFFile file(wide(path), false, false, false);
        // The HDF5 root group keeps no creation order; the groups the store creates do.
        auto* root = file.getRootNode()->createChild("top", kRegular, false);
        // Created out of name order, so that creation order (c, a, b) and name order (a, b, c)
        // give different results.
        for (const char* name : {"c", "a", "b"}) root->createChild(name, kRegular, false);
        root->getChild("a")->createChild("z", AxFMaterialNode::getTypeName(), false);
        root->getChild("a")->createChild("y", kRegular, false);
    }
    // Depth first, siblings by name: z was created before y but follows it, and all of a's subtree
    // precedes b.
    const std::vector<std::string> order = {"/top:com.orvane.Regular",   "/top/a:com.orvane.Regular",
                                            "/top/a/y:com.orvane.Regular", "/top/a/z:com.orvane.Material",
                                            "/top/b:com.orvane.Regular", "/top/c:com.orvane.Regular"};
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path), false, true, onDemand);
        ASSERT_TRUE(file.isOpen());
        EXPECT_FALSE(hasLinkCreationOrder(file.getRootNode()->getGroup()));
        auto* root = file.getNodeByPath("top");
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(hasLinkCreationOrder(root->getGroup()));
        // An empty type name filters nothing; the flag selects creation order.
        EXPECT_EQ(root->getChildNames("", true), (std::vector<std::string>{"c", "a", "b"}));
        EXPECT_EQ(root->getChildNames("", false), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(root->getFirstChild(true)->getName(), "c");
        EXPECT_EQ(root->getFirstChild(false)->getName(), "a");
        EXPECT_EQ(root->getChildCount(), 3u);
        EXPECT_EQ(root->getChild("a")->getChildNames(AxFMaterialNode::getTypeName(), false),
                  std::vector<std::string>{"z"});
        EXPECT_EQ(walk(file), order);
    }
}

TEST_F(NodeTreeTest, UntypedGroupsAreRegularAndTypedOnlyByAWritableLoad) {
    test::makeAxFFile(path, [](hid_t root) {
        H5Id plain(test::makeGroup(root, "plain", ""));
        H5Id typed(test::makeGroup(root, "typed", kRegular));
    });
    for (const bool onDemand : {false, true}) {
        AxFFile file(wide(path), false, true, onDemand);
        auto* plain = file.getRootNode()->getChild("plain");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->typeName(), kRegular);
        // The type filter differs by mode: a loaded tree counts the untyped group as Regular,
        // while on demand only the group with a stored type is listed, even though getChild has
        // just opened "plain" as Regular.
        const std::vector<std::string> typed = onDemand ? std::vector<std::string>{"typed"}
                                                        : std::vector<std::string>{"plain", "typed"};
        EXPECT_EQ(file.getRootNode()->getChildNames(kRegular, false), typed);
    }
    EXPECT_FALSE(hasTypeAttribute(path, "plain"));
    { AxFFile onDemand(wide(path), false, false, true); }
    // This check has to precede the writable full load, which stores the attribute for good.
    EXPECT_FALSE(hasTypeAttribute(path, "plain")) << "on-demand opening writes nothing";
    { AxFFile loaded(wide(path), false, false, false); }
    EXPECT_TRUE(hasTypeAttribute(path, "plain"));
}

TEST_F(NodeTreeTest, LegacyTypeNamesAreCorrectedByTheirContext) {
    const std::string legacyEnumeration = "com.orvane.Enumeration<com.orvane.Resource>";
    test::makeAxFFile(path, [&](hid_t root) {
        H5Id chunk(test::makeGroup(root, "chunk", AxFChunkLookupOperatorNode::getTypeName()));
        H5Id direct(test::makeGroup(chunk, "direct", legacyEnumeration));
        H5Id x(test::makeGroup(chunk, "x", kRegular));
        // The chunk node is two levels up here, one level up for "direct"; that distance is what
        // separates the two lookups.
        H5Id deeper(test::makeGroup(x, "deeper", legacyEnumeration));
        H5Id elsewhere(test::makeGroup(root, "elsewhere", legacyEnumeration));
        H5Id rep(test::makeGroup(root, "rep", AxFLambertDiffuseModelNode::getTypeName()));
        H5Id sources(test::makeGroup(rep, "src", "com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>"));
        H5Id notRep(test::makeGroup(root, "other", kRegular));
        H5Id notSources(test::makeGroup(notRep, "src", "com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>"));
    });
    const std::string pair = "com.orvane.Enumeration<com.orvane.Regular,com.orvane.Regular>";
    // Outside their contexts the registry's legacy table renames them.
    const std::string enumeration = "com.orvane.ResourceEnumeration";
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path), false, true, onDemand);
        // The loader looks above the node being loaded, getChild at the node itself too.
        EXPECT_EQ(file.getNodeByPath("chunk/direct")->typeName(), onDemand ? pair : enumeration);
        // While x's children are loaded, chunk lies above x, so both modes find it. For "direct"
        // the node being loaded is chunk itself, which the loader does not consider.
        EXPECT_EQ(file.getNodeByPath("chunk/x/deeper")->typeName(), pair);
        EXPECT_EQ(file.getNodeByPath("elsewhere")->typeName(), enumeration);
        EXPECT_EQ(file.getNodeByPath("rep/src")->typeName(), "com.orvane.Collection<com.orvane.ResourceOperator>");
        EXPECT_EQ(file.getNodeByPath("other/src")->typeName(), "com.orvane.ResourceCollection");
    }
}

TEST_F(NodeTreeTest, AGroupLinkedTwiceIsOneNode) {
    test::makeAxFFile(path, [&](hid_t root) {
        H5Id p(test::makeGroup(root, "p", kRegular));
        H5Id q(test::makeGroup(root, "q", kRegular));
        H5Id shared(test::makeGroup(p, "shared", kRegular));
        H5Lcreate_hard(p, "shared", q, "again", H5P_DEFAULT, H5P_DEFAULT);
    });
    // Set up before the file is opened, since the warnings are logged during the load.
    LogCapture log;
    AxFFile file(wide(path), false, true, false);
    ASSERT_TRUE(file.isOpen());
    auto* first = file.getNodeByPath("p/shared");
    ASSERT_NE(first, nullptr);
    // The link in q is called "again", yet the node keeps the name it was first reached by, and q
    // lists it under that name.
    EXPECT_EQ(file.getNodeByPath("q/shared"), first) << "listed under its first name";
    EXPECT_EQ(first->getParent(), file.getNodeByPath("p"));
    // One reference for each of the two parents, p and q, though getParent can name only p.
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(log.count(L"Multiple-linked node found. Parent pointer will be invalid.\n"), 2);
}

TEST_F(NodeTreeTest, ReadOnlyFilesRefuseNewChildren) {
    { AxFFile create(wide(path), false, false, false); }
    AxFFile file(wide(path), false, true, false);
    LogCapture log;
    EXPECT_EQ(file.getRootNode()->createChild("a", kRegular, false), nullptr);
    // The materials group does not exist yet, so asking for it with true means a write, which is
    // refused as well.
    EXPECT_EQ(file.getMaterialsNode(true), nullptr);
    EXPECT_TRUE(log.has(L"warning", L"File is read-only. No data written or removed."));
    EXPECT_TRUE(file.isEmpty());
}

TEST_F(NodeTreeTest, ReleasingBelowOneReferenceThrows) {
    // Must be on the heap: the release that drops the last reference deletes the node, and the
    // pointer is dead afterwards.
    AxFRegularNode* node = new AxFRegularNode;
    node->retain();
    node->release();  // destroyed
    AxFRegularNode held;
    // Never retained, so there is no reference to give up; throwing keeps release from deleting a
    // stack object.
    EXPECT_THROW(held.release(), std::runtime_error);
}

}  // namespace
}  // namespace axf
