// Uniform resources by path below a resources node, with and without creation.
#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

TEST(UniformPathTest, WalksAndCreatesCollections) {
    ov::test::TempFolder folder;
    AxFFile file(test::wide(folder / "uniform.axf"), true, false, false);
    ASSERT_TRUE(file.isOpen());
    AxFResourceCollectionNode* resources = file.getResourcesNode(true);
    ASSERT_NE(resources, nullptr);

    EXPECT_EQ(resources->getUniformAtPath("a/b/c", false), nullptr);
    EXPECT_FALSE(resources->hasChild("a"));
    AxFUniformNode* c = resources->getUniformAtPath("a/b/c", true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getPath(), "/com.orvane.Resources/a/b/c");
    EXPECT_NE(dynamic_cast<AxFResourceCollectionNode*>(resources->getChild("a")), nullptr);

    struct Case {
        const char* path;
        bool create;
        bool found;
    };
    const Case cases[] = {
        {"a\\b\\c", false, true}, {"a/./b/c", false, true}, {"a/b/../b/c", false, true},
        {"../x", true, false},     // nothing above the resources
        {"a/../../x", true, false},
        {"", false, false},        // the collection itself is no uniform
        {"a/b", false, false},     // a collection, not a uniform
    };
    for (const Case& k : cases)
        EXPECT_EQ(resources->getUniformAtPath(k.path, k.create) == c, k.found) << k.path;
    EXPECT_FALSE(file.getRootNode()->hasChild("x"));
    EXPECT_EQ(c->getUniformAtPath("", false), c);

    // A uniform replaces a node of another type with that name when asked to create.
    AxFUniformNode* b = resources->getUniformAtPath("a/b", true);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->typeName(), AxFUniformNode::getTypeName());
    EXPECT_EQ(resources->getUniformAtPath("a/b/c", false), nullptr);
}

}  // namespace
}  // namespace axf
