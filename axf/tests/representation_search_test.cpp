// The subtree search for volumetric representation nodes, over trees made by the store and over
// files whose hard links make the groups a graph.
#include "axf/nodes/representation_search.h"

#include <gtest/gtest.h>

#include <string>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

using test::H5Id;
using test::wide;

// A type that neither search looks for, so these groups are just passed through.
const std::string kPlainGroup = "com.orvane.Regular";

class RepresentationSearchTest : public ::testing::Test {
protected:
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "search.axf";
};

// The second volumetric node, under "later", makes the order visible: a search level by level
// would reach it at depth two before the one at "a/b/v".
TEST_F(RepresentationSearchTest, FindsTheFirstVolumetricNodeDepthFirstAndNullWithoutOne) {
    AxFFile file(wide(path), false, false, false);
    ASSERT_TRUE(file.isOpen());
    AxFBaseNode* top = file.getRootNode()->createChild("top", kPlainGroup, false);
    AxFBaseNode* a = top->createChild("a", kPlainGroup, false);
    AxFBaseNode* b = a->createChild("b", kPlainGroup, false);
    auto* deep = b->createChild<AxFVolumetricRepresentationNode>("v", false);
    AxFBaseNode* later = top->createChild("later", kPlainGroup, false);
    later->createChild<AxFVolumetricRepresentationNode>("v", false);
    AxFBaseNode* empty = top->createChild("empty", kPlainGroup, false);
    // An SVBRDF node is a representation too, but not a volumetric one, so this subtree must yield
    // null.
    empty->createChild("x", kPlainGroup, false)->createChild<AxFSvbrdfNode>("svbrdf", false);

    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(findVolumetricRepresentationNode(top), deep) << "two levels down, before the later subtree";
    EXPECT_EQ(findVolumetricRepresentationNode(a), deep);
    EXPECT_EQ(findVolumetricRepresentationNode(deep), nullptr) << "the node itself is not searched";
    EXPECT_EQ(findVolumetricRepresentationNode(empty), nullptr);
    EXPECT_EQ(findVolumetricRepresentationNode(nullptr), nullptr);
}

TEST_F(RepresentationSearchTest, HardLinkCyclesAndSharedGroupsEnd) {
    // "top/a/up" leads back to "top"; "top/chain" is 40 levels, each linked twice from the level
    // above: 2^40 paths, 40 groups. The volumetric node lies past both in listing order.
    test::makeAxFFile(path, [](hid_t root) {
        // H5Id releases its handle at the end of the scope, whereas the raw ids in the loop below
        // are released by hand.
        H5Id top(test::makeGroup(root, "top", kPlainGroup));
        H5Id a(test::makeGroup(top, "a", kPlainGroup));
        // A hard link is a second name for the same group, so walking down through "up" arrives at
        // "top" again.
        H5Lcreate_hard(top, ".", a, "up", H5P_DEFAULT, H5P_DEFAULT);
        H5Id chain(test::makeGroup(top, "chain", kPlainGroup));
        // Opens the group a second time, so that the loop can release `level` while `chain` keeps
        // its own handle.
        hid_t level = H5Gopen2(chain, ".", H5P_DEFAULT);
        for (int k = 0; k < 40; ++k) {
            const hid_t next = test::makeGroup(level, "left", kPlainGroup);
            H5Lcreate_hard(level, "left", level, "right", H5P_DEFAULT, H5P_DEFAULT);
            // The parent may be released now that the next level is open. After the loop one id is
            // left, which is released there.
            H5Idec_ref(level);
            level = next;
        }
        H5Idec_ref(level);
        H5Id last(test::makeGroup(top, "z", kPlainGroup));
        H5Id volume(test::makeGroup(last, "v", "com.orvane.Volumetric"));
    });
    AxFFile file(wide(path), false, true, false);
    ASSERT_TRUE(file.isOpen());
    AxFBaseNode* top = file.getNodeByPath("top");
    ASSERT_NE(top, nullptr);
    AxFBaseNode* found = findVolumetricRepresentationNode(top);
    ASSERT_NE(found, nullptr);
    // Through the cycle the same group is also called "top/a/up/z/v".
    EXPECT_EQ(found->getPath(), file.getNodeByPath("top/z/v")->getPath());
    // With nothing to find, the search has to exhaust the chain. This ends in reasonable time if
    // groups are remembered once visited, but not if every path is walked.
    EXPECT_EQ(findVolumetricRepresentationNode(file.getNodeByPath("top/chain")), nullptr);
}

TEST_F(RepresentationSearchTest, LayeringOperatorSearchWalksTheSameWay) {
    // "top/a/up" leads back to "top"; the layering operator is reached only after the cycle.
    const auto write = [&](bool withOperator) {
        // Called twice for the same path, first without and then with the operator. The reader
        // between the two calls has a scope of its own, so it is gone before the file is written
        // again.
        test::makeAxFFile(path, [&](hid_t root) {
            H5Id top(test::makeGroup(root, "top", kPlainGroup));
            H5Id a(test::makeGroup(top, "a", kPlainGroup));
            H5Lcreate_hard(top, ".", a, "up", H5P_DEFAULT, H5P_DEFAULT);
            // A volumetric node on the way must neither be returned nor end the search for a
            // layering operator.
            H5Id volume(test::makeGroup(a, "v", "com.orvane.Volumetric"));
            if (withOperator) {
                H5Id last(test::makeGroup(top, "z", kPlainGroup));
                H5Id layering(test::makeGroup(last, "l", AxFLayeringOperatorNode::getTypeName()));
            }
        });
    };
    write(false);
    {
        AxFFile file(wide(path), false, true, false);
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(findLayeringOperatorNode(file.getNodeByPath("top")), nullptr);
    }
    write(true);
    AxFFile file(wide(path), false, true, false);
    ASSERT_TRUE(file.isOpen());
    AxFBaseNode* found = findLayeringOperatorNode(file.getNodeByPath("top"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getPath(), file.getNodeByPath("top/z/l")->getPath());
    EXPECT_EQ(findLayeringOperatorNode(found), nullptr) << "the node itself is not searched";
    EXPECT_EQ(findLayeringOperatorNode(nullptr), nullptr);
}

}  // namespace
}  // namespace axf
