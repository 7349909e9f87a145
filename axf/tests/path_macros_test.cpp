/*
 * Tests the path macros, texts such as "$(MATERIAL)" that stand for a place relative to a node,
 * against a real file in a temporary folder. The fixture builds one tree, and tables of cases run
 * over it in both directions: macro text to absolute path or node, and a pair of nodes to
 * reference text. The later tests store such texts as link datasets and follow them, up to chains
 * of superseding representations built from links. Tests that reopen the file save a node's path
 * as text first, drop the old file object and look the node up again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace path_macros_test {

using test::LogCapture;
using test::wide;

const std::string kRegular = AxFRegularNode::getTypeName();
const std::string kRepresentation = AxFLambertDiffuseModelNode::getTypeName();

// A material "m" whose representation "0" holds a nested representation "inner", resources in
// the material and in both representations, and the root collections.
class PathMacrosTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies use these
        // nodes without checking them again.
        ASSERT_TRUE(file->isOpen());
        colorSpec = file->getColorSpecsNode(true)->createChild("cs", AxFColorSpecNode::getTypeName(), false);
        // The result is dropped and no child "d" is made, yet Expansion expects "$(DEVICESPECS)/d"
        // to expand fully: expansion works on text and does not ask whether the target exists.
        file->getDeviceSpecsNode(true);
        material = file->getMaterialsNode(true)->createChild("m", AxFMaterialNode::getTypeName(), false);
        materialResources = material->createChild("com.orvane.Resources", AxFResourceCollectionNode::getTypeName(), false);
        texture = materialResources->createChild("tex", AxFDataNode::getTypeName(), false);
        representations = material->createChild(
            "com.orvane.Representations", AxFEnumerationNode<AxFRepresentationNode>::getTypeName(), false);
        outer = representations->createChild("0", kRepresentation, false);
        outerResource = outer->createChild("res", kRegular, false);
        inner = outer->createChild("inner", kRepresentation, false);
        innerResource = inner->createChild("res2", kRegular, false);
        outside = file->getRootNode()->createChild("n", kRegular, false);
        ASSERT_TRUE(colorSpec && material && texture && outer && inner && innerResource && outside);
    }

    // Declaration order matters: the path is built from the folder and the file from the path.
    // Destruction runs in reverse, so the file object goes before the folder.
    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "macros.axf";
    // The second flag opens the file read-only; the tests that reopen it pass true there.
    std::unique_ptr<AxFFile> file = std::make_unique<AxFFile>(wide(path), false, false, false);
    // Non-owning pointers into the tree of the `file` that SetUp filled. A test that replaces
    // `file` must not go on using them.
    AxFBaseNode *colorSpec = nullptr, *material = nullptr, *materialResources = nullptr, *texture = nullptr,
                *representations = nullptr, *outer = nullptr, *outerResource = nullptr, *inner = nullptr,
                *innerResource = nullptr, *outside = nullptr;
};

// Expansion rewrites the text in place and replaces what it can. From `material`,
// "$(REPRESENTATION)/x$(MATERIAL)" keeps its first macro, since no representation encloses the
// node, but still gets "/com.orvane.Materials/m" for the second, and the result is false.
TEST_F(PathMacrosTest, Expansion) {
    const std::string m = "/com.orvane.Materials/m";
    const std::string r = m + "/com.orvane.Representations/0";
    struct Case {
        AxFBaseNode* node;
        const char* text;
        std::string expanded;
        // False as soon as one macro stays in the text. Text without macros counts as complete.
        bool complete;
    };
    // A node counts as its own context: `material` resolves "$(MATERIAL)" and `outer` resolves
    // "$(TOP_REPRESENTATION)" to themselves. From `innerResource` the two representation macros
    // differ: the nearest one is ".../0/inner", the outermost ".../0". The macros for root
    // collections work from `outside` too.
    const Case cases[] = {
        {texture, "$(MATERIAL)/com.orvane.Representations/0", r, true},
        {material, "$(MATERIAL)/com.orvane.Representations/0", r, true},
        {outside, "$(MATERIAL)/com.orvane.Representations/0", "$(MATERIAL)/com.orvane.Representations/0", false},
        {material, "$(MATERIALS)/m$(MATERIAL)", "/com.orvane.Materials/m" + m, true},
        {outside, "$(COLORSPECS)/cs|$(DEVICESPECS)/d|$(MATERIALS)",
         "/com.orvane.ColorSpecs/cs|/com.orvane.DeviceSpecs/d|/com.orvane.Materials", true},
        {inner, "$(MATERIAL_RESOURCES)/tex|$(MATERIAL_REPRESENTATIONS)/0",
         m + "/com.orvane.Resources/tex|" + m + "/com.orvane.Representations/0", true},
        {material, "$(REPRESENTATION)/x$(MATERIAL)", "$(REPRESENTATION)/x" + m, false},
        {outside, "$(MATERIAL)$(REPRESENTATION)", "$(MATERIAL)$(REPRESENTATION)", false},
        {innerResource, "$(REPRESENTATION)|$(TOP_REPRESENTATION)", r + "/inner|" + r, true},
        {outer, "$(TOP_REPRESENTATION)/res", r + "/res", true},
        {outside, "plain/text", "plain/text", true},
    };
    for (const auto& c : cases) {
        // A copy, because the call changes its argument while the messages below still need the
        // original text.
        std::string text = c.text;
        EXPECT_EQ(c.node->expandPathMacros(text), c.complete) << c.text << " on " << c.node->getPath();
        EXPECT_EQ(text, c.expanded) << c.text << " on " << c.node->getPath();
    }
    EXPECT_EQ(innerResource->getNodeByPath("$(TOP_REPRESENTATION)/res"), outerResource);
    // The ".." leads from the resource up to `inner`, and "res2" is then looked up there as a
    // child.
    EXPECT_EQ(innerResource->getNodeByPath("../res2"), innerResource);
    EXPECT_EQ(innerResource->getNodeByPath(".."), nullptr);  // a last component is a child's name
    EXPECT_EQ(inner->getNodeByPath("res2"), innerResource);
    // No material encloses `outside`, so the macro cannot be resolved and the lookup ends in null.
    EXPECT_EQ(outside->getNodeByPath("$(MATERIAL)/com.orvane.Resources"), nullptr);
    // Backslashes separate components like slashes, and a leading one starts at the root.
    EXPECT_EQ(outside->getNodeByPath("\\com.orvane.ColorSpecs\\cs"), colorSpec);
    EXPECT_EQ(innerResource->getTopRepresentation(), outer);
    EXPECT_EQ(innerResource->getTopRepresentationPath(), r);
    EXPECT_EQ(texture->getTopRepresentationPath(), "");
    EXPECT_EQ(texture->getTopRepresentation(), nullptr);
}

TEST_F(PathMacrosTest, ReferencePaths) {
    const std::string r = "/com.orvane.Materials/m/com.orvane.Representations/0";
    struct Case {
        AxFBaseNode* from;
        const AxFBaseNode* to;
        // Asks for a text starting at `from`, which works for targets at or below it. Otherwise
        // the macro form is used, as for `innerResource` to `outerResource`, or the absolute path
        // when macros are off, as for `outside` to `texture`.
        bool relative;
        bool macros;
        std::string expected;
    };
    // Relative form comes before macros: `outer` to `innerResource` with both flags gives
    // "./inner/res2". Without it, the macro depends on what encloses `from`: `texture` lies in no
    // representation, so representation "0" becomes "$(MATERIAL_REPRESENTATIONS)/0", and `outside`
    // lies in no material, so it has to start at "$(MATERIALS)/m".
    const Case cases[] = {
        {outer, outer, true, true, "."},
        {outer, outer, true, false, "."},
        {outer, outer, false, false, r},
        {outer, outer, false, true, "$(REPRESENTATION)"},
        {outer, innerResource, true, true, "./inner/res2"},
        // The deepest group wins: inside the own representation, then the outermost one.
        {inner, innerResource, false, true, "$(REPRESENTATION)/res2"},
        {inner, outerResource, false, true, "$(TOP_REPRESENTATION)/res"},
        {innerResource, outerResource, true, true, "$(TOP_REPRESENTATION)/res"},
        {outer, outerResource, false, true, "$(REPRESENTATION)/res"},
        {inner, texture, false, true, "$(MATERIAL_RESOURCES)/tex"},
        {inner, representations, false, true, "$(MATERIAL_REPRESENTATIONS)"},
        {texture, representations->getChild("0"), false, true, "$(MATERIAL_REPRESENTATIONS)/0"},
        {texture, material, false, true, "$(MATERIAL)"},
        {inner, colorSpec, false, true, "$(COLORSPECS)/cs"},
        {outside, texture, false, true, "$(MATERIALS)/m/com.orvane.Resources/tex"},
        {outside, texture, true, false, "/com.orvane.Materials/m/com.orvane.Resources/tex"},
        {outside, file->getRootNode(), true, true, ""},
        {outside, nullptr, true, true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from->getReferencePath(c.to, c.relative, c.macros), c.expected)
            << c.from->getPath() << " -> " << (c.to ? c.to->getPath() : "null");
    // Every path leads back to its target, but for '.': as a last component it names a child.
    for (const auto& c : cases) {
        // Null and the root both give an empty text, so nothing in it could lead back to one of
        // them.
        if (c.to == nullptr || c.to == file->getRootNode() || c.expected == ".") continue;
        EXPECT_EQ(c.from->getNodeByPath(c.from->getReferencePath(c.to, c.relative, c.macros)), c.to);
    }
}

// A link is stored with its macros unexpanded. The last argument of readLink decides whether the
// caller gets the stored text or the path it stands for from this node.
TEST_F(PathMacrosTest, LinkDatasets) {
    inner->writeLink("ColorSpec", "$(COLORSPECS)/cs");
    std::string text;
    EXPECT_TRUE(inner->readLink("ColorSpec", text, false));
    EXPECT_EQ(text, "$(COLORSPECS)/cs");
    EXPECT_TRUE(inner->readLink("ColorSpec", text, true));
    EXPECT_EQ(text, "/com.orvane.ColorSpecs/cs");
    EXPECT_EQ(inner->followLink("ColorSpec", ""), colorSpec);
    // Links carry a data type of their own. It is what tells "ColorSpec" from "Plain" below, whose
    // characters are the same.
    EXPECT_EQ(inner->getDatasetDataType("ColorSpec"), makeDataType(EAxFDataTypeBase::link));

    // A string that is no link, and a missing one: the default decides.
    inner->writeStringDataset("Plain", std::string("$(COLORSPECS)/cs"));
    EXPECT_FALSE(inner->readLink("Plain", text, false));
    // A failed read clears the output, which still held "/com.orvane.ColorSpecs/cs" from the read
    // above.
    EXPECT_EQ(text, "");
    EXPECT_EQ(inner->followLink("Plain", ""), nullptr);
    // The default is link text as well: its macros are expanded from `inner` before it is
    // followed.
    EXPECT_EQ(inner->followLink("Missing", "$(MATERIAL_RESOURCES)/tex"), texture);
    EXPECT_EQ(inner->getLinkPath("Missing", true, "$(REPRESENTATION)"), inner->getPath());
    EXPECT_EQ(inner->getLinkPath("Missing", false, "$(REPRESENTATION)"), "$(REPRESENTATION)");
    EXPECT_EQ(inner->getLinkPath("Missing", true, ""), "");
    // An existing link wins over the default.
    EXPECT_EQ(inner->getLinkPath("ColorSpec", false, "x"), "$(COLORSPECS)/cs");

    // Writing an empty link removes the dataset, so "no link" has a single form in the file.
    inner->writeLink("ColorSpec", "");
    EXPECT_FALSE(inner->hasDataset("ColorSpec"));
    EXPECT_EQ(inner->followLink("ColorSpec", ""), nullptr);
}

TEST_F(PathMacrosTest, ReadOnlyFilesTakeNoLinks) {
    // The link has to be written now, while the file is still writable.
    inner->writeLink("ColorSpec", "$(COLORSPECS)/cs");
    const std::string innerPath = inner->getPath();
    // Assigning the new object directly would construct it while the old one still had the same
    // path open.
    file.reset();
    file = std::make_unique<AxFFile>(wide(path), false, true, false);
    LogCapture log;
    AxFBaseNode* node = file->getNodeByPath(innerPath);
    ASSERT_NE(node, nullptr);
    // An empty text would remove the link and the next call would add one. Both are refused, with
    // one log message per call, hence the count of 2.
    node->writeLink("ColorSpec", "");
    node->writeLink("Other", "$(MATERIAL)");
    EXPECT_TRUE(node->hasDataset("ColorSpec"));
    EXPECT_FALSE(node->hasDataset("Other"));
    EXPECT_EQ(log.count(L"File is read-only. No data written or removed."), 2);
    // Following links needs no write access.
    EXPECT_EQ(node->followLink("ColorSpec", "")->getPath(), "/com.orvane.ColorSpecs/cs");
}

// Supersession chains of representations: names of the chain from `start` on.
std::vector<std::string> chain(AxFBaseNode* start) {
    std::vector<std::string> names;
    std::set<AxFBaseNode*> seen;
    // The insert fails on a node already visited, so a chain that runs in a circle ends after
    // naming its nodes once.
    for (AxFBaseNode* node = start; node != nullptr && seen.insert(node).second;
         node = node->followLink("NodeSupersededBy", ""))
        names.push_back(node->getName());
    return names;
}

// Setting a second superseding node on A does not drop the first: the new one is placed in the
// chain by its required version. C needs 1.8.0, so it goes in front of a B that needs 1.9.0 and
// behind a B that needs 1.8.0 or 1.0.0. Equal versions keep the order of the calls.
TEST_F(PathMacrosTest, SupersessionChains) {
    struct Case {
        AxFVersion bRequires;
        std::vector<std::string> expected;
    };
    const AxFVersion v(1, 8, 0);
    const Case cases[] = {
        {{1, 9, 0}, {"A", "C", "B"}},  // B is too new for v: C goes in front of it
        {{1, 8, 0}, {"A", "B", "C"}},
        {{1, 0, 0}, {"A", "B", "C"}},
    };
    for (const auto& c : cases) {
        // The last argument is true, unlike in the fixture, because A, B and C exist from the
        // round before and their links must not carry over.
        auto* a = representations->createChild("A", kRepresentation, true);
        auto* b = representations->createChild("B", kRepresentation, true);
        auto* n = representations->createChild("C", kRepresentation, true);
        a->setSupersededBy(c.bRequires, b);
        EXPECT_EQ(a->getLinkPath("NodeSupersededBy", false, ""), "$(MATERIAL_REPRESENTATIONS)/B");
        a->setSupersededBy(v, n);
        EXPECT_EQ(chain(a), c.expected);
        bool found = false;
        // The required version is kept on the superseding node, not on the one it replaces.
        EXPECT_EQ(AxFBaseNode::readVersionDataset(n, "MinSDKVersion", found), v);
        EXPECT_TRUE(found);
        EXPECT_FALSE(n->getDatasetDataType("MinSDKVersion").has_value());
        // 0.9.0 is below what B and C require in all three cases, so such a reader stays at A.
        EXPECT_EQ(getSupersedingNode(a, AxFVersion(0, 9, 0)), a);
        // 1.9.0 meets every requirement in the table, so the walk reaches the end of the chain: B
        // in the first case, C in the others.
        EXPECT_EQ(getSupersedingNode(a, AxFVersion(1, 9, 0))->getName(), c.expected.back());
    }
    EXPECT_EQ(getSupersedingNode(nullptr, AxFVersion::current()), nullptr);
}

TEST_F(PathMacrosTest, SupersessionCyclesEnd) {
    auto* a = representations->createChild("A", kRepresentation, false);
    auto* b = representations->createChild("B", kRepresentation, false);
    a->setSupersededBy({1, 0, 0}, b);
    {
        LogCapture log;
        // With A -> B set, each of these three calls would add a node that the chain already
        // holds: A behind B, A behind itself, and B a second time.
        b->setSupersededBy({1, 0, 0}, a);
        a->setSupersededBy({1, 0, 0}, a);
        a->setSupersededBy({1, 0, 0}, b);
        EXPECT_EQ(log.count(L"Superseding node not set: it would close the chain of superseding nodes into a cycle."), 3);
    }
    // A refusal writes neither the link nor the version. A would have received "MinSDKVersion" as
    // the superseding node of B.
    EXPECT_FALSE(b->hasDataset("NodeSupersededBy"));
    EXPECT_FALSE(a->hasDataset("MinSDKVersion"));

    // A file that closes the chain itself: A -> B -> A, both readable by any version.
    b->writeLink("NodeSupersededBy", "$(MATERIAL_REPRESENTATIONS)/A");
    // A needs a version of its own to be reachable from B. The value 0.0.0 is met by any reader; B
    // already has 1.0.0 from the call above.
    const std::uint64_t three = 3;
    const std::int32_t low[3] = {0, 0, 0};
    a->writeDataset("MinSDKVersion", low, nativeTypeId(NativeType::int32), 4, 1, &three, nullptr);
    const std::string aPath = a->getPath();
    file.reset();
    file = std::make_unique<AxFFile>(wide(path), false, true, true);
    AxFBaseNode* reopened = file->getNodeByPath(aPath);
    ASSERT_NE(reopened, nullptr);
    // The walk stops before it would repeat a node, so the answer is the last new one: B when
    // starting at A, and A when starting at B.
    EXPECT_EQ(getSupersedingNode(reopened, AxFVersion::current())->getName(), "B");
    EXPECT_EQ(getSupersedingNode(reopened->getParent()->getChild("B"), AxFVersion::current())->getName(), "A");
}

}  // namespace path_macros_test
}  // namespace axf
