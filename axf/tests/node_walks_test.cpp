// Node trees that another program or damage could make and that no plain tree has: groups linked
// under several parents, thousands of siblings, nesting thousands of levels deep. Every walk must
// end in bounded time (each crafted case runs on a worker thread with a bounded wait), reach a
// shared group once, and the tree stops at the depth bound with one warning.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/document.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/child_process.h"

namespace axf {
namespace {

using test::H5Id;
using test::wide;

constexpr int kChainLevels = 25;
constexpr const char* kPython = "/usr/bin/python3";  // h5py is installed for the system python

// `levels` groups "n", each inside the one before, below the object at `path`.
void addNesting(const std::filesystem::path& file, const std::string& path, int levels) {
    H5Id handle(H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
    hid_t group = H5Gopen2(handle, path.c_str(), H5P_DEFAULT);
    for (int i = 0; i < levels; ++i) {
        const hid_t next = H5Gcreate2(group, "n", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Gclose(group);
        group = next;
    }
    H5Gclose(group);
}

std::string nestedPath(const std::string& above, int levels) {
    std::string path = above;
    for (int i = 0; i < levels; ++i) path += "/n";
    return path;
}

// The depth of the deepest node a walk from the root reaches.
int deepestNode(AxFFile& file) {
    int deepest = 0;
    for (AxFBaseNode* node = file.getRootNode(); node != nullptr; node = nextNodeInTree(node, false)) {
        int depth = 0;
        for (const AxFBaseNode* above = node->getParent(); above != nullptr; above = above->getParent()) ++depth;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

std::wstring tooDeepWarning(const std::string& path) {
    return L"Groups nested more than 256 levels deep are left out of the node tree, the first being \"" +
           ov::from_utf8(path) + L"\".";
}

class NodeWalksTest : public ::testing::Test {
protected:
    // A material "m" with one SVBRDF representation, made by the store; returns the
    // representation's path.
    std::string makeMaterial() {
        AxFFile file(wide(path), false, false, false);
        auto* material = file.getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        material->writeStringDataset("Kept", std::string("material data"));
        return material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>()->getPath();
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "walks.axf";
};

TEST_F(NodeWalksTest, SharedGroupsAreSearchedOnce) {
    const std::string representation = makeMaterial();
    {
        H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        H5Id group(H5Gopen2(file, representation.c_str(), H5P_DEFAULT));
        test::addSharedChain(group, kChainLevels, AxFLayeringOperatorNode::getTypeName());
    }
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path), false, true, onDemand);
        ASSERT_TRUE(file.isOpen());
        AxFBaseNode* node = file.getNodeByPath(representation);
        ASSERT_NE(node, nullptr);
        std::vector<AxFBaseNode*> layering, lookups, resources;
        test::runBounded([&] {
            collectLayeringOperators(node, layering, false);
            collectLookupOperators(node, lookups, false);
            collectResourceOperators(node, resources, false);
        });
        ASSERT_EQ(layering.size(), 1u) << "once, in its first place";
        EXPECT_NE(dynamic_cast<AxFLayeringOperatorNode*>(layering[0]), nullptr);
        EXPECT_EQ(layering[0]->getName(), "op");
        EXPECT_TRUE(lookups.empty());
        EXPECT_TRUE(resources.empty());
    }
    // The walk follows each shared group's first parent, loaded or on demand: it ends and meets
    // every group once (on demand the other parents reach the same node and skip it).
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path), false, true, onDemand);
        AxFBaseNode* node = file.getNodeByPath(representation);
        ASSERT_NE(node, nullptr);
        std::vector<AxFBaseNode*> walked;
        test::runBounded([&] {
            for (AxFBaseNode *n = nextNodeInTree(node, false), *end = nextNodeInTree(node, true); n != end;
                 n = nextNodeInTree(n, false))
                walked.push_back(n);
        });
        EXPECT_EQ(walked.size(), 2u * kChainLevels + 1);
        EXPECT_EQ(std::set<AxFBaseNode*>(walked.begin(), walked.end()).size(), walked.size());
        std::set<std::string> paths;
        for (const AxFBaseNode* n : walked) paths.insert(n->getPath());
        EXPECT_EQ(paths.size(), walked.size()) << "each at its own first place";
    }
}

TEST_F(NodeWalksTest, TwoLinksOfOneGroupToAnotherWalkItOnce) {
    const std::string representation = makeMaterial();
    {
        H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        H5Id group(H5Gopen2(file, representation.c_str(), H5P_DEFAULT));
        H5Id target(test::makeGroup(group, "a", ""));
        H5Id leaf(test::makeGroup(target, "leaf", ""));
        H5Lcreate_hard(group, "a", group, "b", H5P_DEFAULT, H5P_DEFAULT);
    }
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path), false, true, onDemand);
        AxFBaseNode* node = file.getNodeByPath(representation);
        ASSERT_NE(node, nullptr);
        std::vector<std::string> walked;
        test::runBounded([&] {
            for (AxFBaseNode *n = nextNodeInTree(node, false), *end = nextNodeInTree(node, true);
                 n != end && walked.size() < 10; n = nextNodeInTree(n, false))
                walked.push_back(n->getPath());
        });
        EXPECT_EQ(walked, (std::vector<std::string>{representation + "/a", representation + "/a/leaf"}));
        // On demand the second link reaches the same node; a full load holds the group under
        // its first name only.
        if (onDemand) {
            EXPECT_EQ(node->getChild("b"), node->getChild("a")) << "one group, one node";
        }
    }
}

// The groups of a long chain of second links (see addSharedGroupChain) below a material made by
// the store, loaded in full and on demand on a worker with a small stack: the node tree opens and
// closes; a document of the chain's last group holds entries down to the depth bound and is
// written back.
TEST_F(NodeWalksTest, AChainOfSharedGroupsClosesOnASmallStack) {
    constexpr int kGroups = 20000;
    constexpr std::size_t kStack = 512 * 1024;
#ifdef __SANITIZE_ADDRESS__
    // A document's 256 nested entries are 256 nested reads, whose frames AddressSanitizer makes
    // several times larger.
    constexpr std::size_t kDocumentStack = 8 * kStack;
#else
    constexpr std::size_t kDocumentStack = kStack;
#endif
    makeMaterial();
    {
        H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT));
        H5Id chain(H5Gcreate2(file, "/com.orvane.Materials/m/chain", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        test::addSharedGroupChain(chain, kGroups);
    }
    const std::string last = "/com.orvane.Materials/m/chain/g0019999";
    const std::filesystem::path written = folder / "written.axf";
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        test::runOnStack(
            [&] {
                AxFFile file(wide(path), false, true, onDemand);
                ASSERT_TRUE(file.isOpen());
                AxFMaterialNode* material = file.getMaterial("m");
                ASSERT_NE(material, nullptr);
                EXPECT_EQ(material->readStringOr("Kept", ""), "material data");
                ASSERT_NE(file.getNodeByPath(last), nullptr);
                if (!onDemand) {
                    EXPECT_EQ(file.getNodeByPath("/com.orvane.Materials/m/chain")->getChildCount(),
                              static_cast<std::uint64_t>(kGroups));
                }
            },
            kStack, std::chrono::seconds(120));
        int depth = 0;
        bool wrote = false;
        test::LogCapture log;
        test::runOnStack(
            [&] {
                AxFFile file(wide(path), false, true, onDemand);
                ASSERT_TRUE(file.isOpen());
                AxFBaseNode* end = file.getNodeByPath(last);
                ASSERT_NE(end, nullptr);
                AxFDocument document(end, nullptr, true);
                // The entries left out below the bound are named once, whatever their number; on
                // demand the tree itself stops first (and says so).
                EXPECT_EQ(log.count(L"AxFDocument of " + wide(last) + L": nodes deeper than 256 levels were left out"),
                          onDemand ? 0 : 1)
                    << log.dump();
                for (const AxFDocBaseNode* entry = document.root; entry->getChildCount() > 0;
                     entry = entry->getChildAt(0, true))
                    ++depth;
                AxFFile out(wide(written), true, false, false);
                ASSERT_TRUE(out.isOpen());
                wrote = document.writeToNode(out.getRootNode(), true);
            },
            kDocumentStack, std::chrono::seconds(120));
        // On demand the chain is opened as nested nodes, which stop at the tree's depth bound
        // (the last group is at level 4); a loaded tree holds the chain as second links.
        const int expected = onDemand ? AxFFile::kMaxNodeDepth - 4 : AxFFile::kMaxNodeDepth;
        EXPECT_EQ(depth, expected);
        EXPECT_TRUE(wrote);
        // The document's chain went into the new file as nested groups, all within the bound.
        AxFFile reread(wide(written), false, true, false);
        ASSERT_TRUE(reread.isOpen());
        EXPECT_EQ(deepestNode(reread), expected);
    }
}

TEST_F(NodeWalksTest, AWalkOverThousandsOfSiblings) {
    constexpr int kChildren = 1600;
    test::makeAxFFile(path, [](hid_t root) {
        H5Id wide(test::makeGroup(root, "wide", ""));
        for (int i = 0; i < kChildren; ++i) H5Id child(test::makeGroup(wide, ("c" + std::to_string(i)).c_str(), ""));
        H5Id after(test::makeGroup(root, "x", ""));
    });
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(path), false, true, onDemand);
        std::vector<std::string> names;
        test::runBounded([&] {
            for (AxFBaseNode* n = nextNodeInTree(file.getRootNode(), false); n != nullptr; n = nextNodeInTree(n, false))
                names.push_back(n->getName());
        });
        ASSERT_EQ(names.size(), kChildren + 2u);
        EXPECT_EQ(names.front(), "wide");
        EXPECT_EQ(names[1], "c0");
        EXPECT_EQ(names[2], "c1") << "name order: c1 before c10";
        EXPECT_EQ(names[3], "c10");
        EXPECT_EQ(names.back(), "x");
        EXPECT_TRUE(std::is_sorted(names.begin() + 1, names.end() - 1));
    }
}

TEST_F(NodeWalksTest, UnusedResourcesOfAWideGroupAreRemoved) {
    constexpr int kUnused = 2000;
    {
        AxFFile file(wide(path), false, false, false);
        auto* material = file.getMaterialsNode(true)->createChild<AxFMaterialNode>("m", false);
        AxFResourceCollectionNode* resources = material->getResourcesNode(true);
        for (int i = 0; i < kUnused; ++i)
            resources->getOrCreateResourceAt<AxFUniformNode>("unused" + std::to_string(i), true)->writeUniformValues({1.0f});
        resources->getOrCreateResourceAt<AxFUniformNode>("used", true)->writeUniformValues({0.5f});
        auto* svbrdf = material->getRepresentationsNode(true)->appendChild<AxFSvbrdfNode>();
        svbrdf->createDiffuseColorLookupOperator()->writeResourceLocation("used");
    }
    const auto copy = folder / "copy.axf";
    std::filesystem::copy_file(path, copy);
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        AxFFile file(wide(onDemand ? copy : path), false, false, onDemand);
        AxFMaterialNode* material = file.getMaterial("m");
        ASSERT_NE(material, nullptr);
        test::runBounded([&] { material->removeUnusedResources(false); });
        EXPECT_EQ(material->findResourcesNode()->getChildNames("", false), std::vector<std::string>{"used"});
    }
}

TEST_F(NodeWalksTest, NestingStopsAtTheDepthBound) {
    struct Case {
        int levels;
        bool attachedWhole;
    };
    for (const Case c : {Case{256, true}, Case{257, false}}) {
        SCOPED_TRACE(c.levels);
        test::makeAxFFile(path, [](hid_t) {});
        addNesting(path, "/", c.levels);
        const std::string first = nestedPath("", 257);  // the root's child is at level 1
        for (const bool onDemand : {false, true}) {
            SCOPED_TRACE(onDemand ? "on demand" : "loaded");
            test::LogCapture log;
            AxFFile file(wide(path), false, true, onDemand);
            ASSERT_TRUE(file.isOpen());
            int depth = 0;
            test::runBounded([&] {
                if (!onDemand) {
                    depth = deepestNode(file);
                    return;
                }
                for (AxFBaseNode* node = file.getRootNode()->getChild("n"); node != nullptr; node = node->getChild("n"))
                    ++depth;
            });
            EXPECT_EQ(depth, 256);
            EXPECT_NE(file.getNodeByPath(nestedPath("", 256)), nullptr);
            EXPECT_EQ(file.getNodeByPath(first), nullptr);
            EXPECT_EQ(log.count(tooDeepWarning(first)), c.attachedWhole ? 0 : 1);
            int warnings = 0;
            for (const auto& line : log.lines()) warnings += line.severity == L"warning";
            EXPECT_EQ(warnings, c.attachedWhole ? 0 : 1) << "one warning, and only that";
        }
    }
}

TEST_F(NodeWalksTest, TwentyThousandNestedGroupsBelowAMaterial) {
    constexpr int kLevels = 20000;
    makeMaterial();
    addNesting(path, "/com.orvane.Materials/m", kLevels);
    const std::string before = test::readFileBytes(path);
    // The material is at level 2: the group at level 257 is the 255th "n" below it.
    const std::string first = nestedPath("/com.orvane.Materials/m", 255);
    for (const bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "loaded");
        test::LogCapture log;
        int depth = 0;
        test::runBounded([&] {
            AxFFile file(wide(path), false, true, onDemand);
            ASSERT_TRUE(file.isOpen());
            AxFMaterialNode* material = file.getMaterial("m");
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->readStringOr("Kept", ""), "material data");
            EXPECT_EQ(material->getRepresentationCount(), 1u);
            depth = deepestNode(file);
        });
        EXPECT_EQ(depth, 256);
        EXPECT_EQ(log.count(tooDeepWarning(first)), 1);
    }
    EXPECT_EQ(test::readFileBytes(path), before) << "a read-only opening writes nothing";

    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no system python";
    const char* script =
        "import sys, h5py\n"
        "g = h5py.File(sys.argv[1], 'r')['com.orvane.Materials/m']\n"
        "n = 0\n"
        "while 'n' in g:\n"
        "    g = g['n']\n"
        "    n += 1\n"
        "print('levels', n)\n";
    ov::test::ChildProcess check(kPython, {"-c", script, path.string()});
    const std::optional<int> status = check.waitForExit(std::chrono::seconds(120));
    if (check.output().find("No module named 'h5py'") != std::string::npos) GTEST_SKIP() << "h5py is not installed";
    EXPECT_EQ(status, std::optional<int>(0)) << check.output();
    EXPECT_NE(check.output().find("levels 20000"), std::string::npos) << check.output();
}

}  // namespace
}  // namespace axf
