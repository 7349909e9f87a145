/*
 * Edits the structure of a node tree: removing, renumbering, copying, moving, renaming, reindexing
 * and replacing nodes, run once with a loaded tree and once with one read on demand. A test builds
 * its tree through make, which writes and closes a file and reopens it in the tested mode. It then
 * edits through node pointers and often reopens the file, to check what was stored and not just
 * what is in memory. Ids serve as markers that stay with a node when its name changes, so "0=b"
 * says that the node made as b is now entry 0. Node pointers belong to the open file and must be
 * fetched again after reopening.
 */
#include <gtest/gtest.h>

#include <memory>

#include "axf/axf_file.h"
#include "axf/base_node.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace tree_editing_test {

using test::LogCapture;
using test::wide;

const std::string kRegular = AxFRegularNode::getTypeName();
const std::string kEnumeration = AxFEnumerationNode<AxFRegularNode, AxFRegularNode>::getTypeName();
const std::string kCollection = AxFCollectionNode<AxFRegularNode>::getTypeName();
// Logged when an enumeration cannot take the requested name. CopyCases also counts it, to tell a
// bad name from one that is merely taken.
const std::wstring kBadName =
    L"Nothing copied: Invalid target name for copying into enumeration. Do not specify any target name for automatic "
    L"generation.";

// The children as "name=id", in name order; the ids are markers set when the tree was built.
std::string children(AxFBaseNode* node) {
    std::string out;
    for (const auto& name : node->getChildNames("", false)) {
        // A "?" in the result means that a name is listed but its child cannot be fetched. A node
        // without an id prints as "e=".
        AxFBaseNode* child = node->getChild(name);
        out += (out.empty() ? "" : " ") + name + "=" + (child ? ov::to_utf8(child->getId()) : "?");
    }
    return out;
}

AxFBaseNode* addMarked(AxFBaseNode* parent, const std::string& name, const std::string& type, const std::string& id) {
    AxFBaseNode* node = parent->createChild(name, type, false);
    node->setId(ov::from_utf8(id));
    return node;
}

// An enumeration "e" of children "0", "1", "2" marked "a", "b", "c".
AxFBaseNode* makeEnumeration(AxFBaseNode* parent, const std::string& name = "e") {
    AxFBaseNode* e = parent->createChild(name, kEnumeration, true);
    // The name comes from the number of children so far, so the three entries become "0", "1" and
    // "2".
    for (const char* id : {"a", "b", "c"}) addMarked(e, indexToName(e->getChildCount()), kRegular, id);
    return e;
}

// The bool parameter selects the load mode and is handed to AxFFile as its last argument; true
// means on demand. The file owns the nodes, so root and other node pointers are valid only until
// the next open or make.
class TreeEditingTest : public ::testing::TestWithParam<bool> {
protected:
    void open(bool readOnly = false) {
        // Closes the old file before the path is opened again. The assignment alone would
        // construct the new file while the old one was still open.
        file.reset();
        file = std::make_unique<AxFFile>(wide(path), false, readOnly, GetParam());
        // A fatal failure here leaves only open(), not the calling test, which would go on with an
        // old root.
        ASSERT_TRUE(file->isOpen());
        root = file->getRootNode();
    }
    // Builds through `build` on a fresh file, then reopens in the test's mode.
    template <class Build>
    void make(Build build) {
        // The previous file must let go of the path before the writer takes it. make can be called
        // repeatedly in one test, and each call starts from an empty tree.
        file.reset();
        {
            // The writer lives in its own block, so it is closed before open() reads the path.
            AxFFile writer(wide(path), true, false, false);
            build(writer.getRootNode());
        }
        open();
    }

    ov::test::TempFolder folder;
    std::filesystem::path path = folder / "edit.axf";
    std::unique_ptr<AxFFile> file;
    AxFBaseNode* root = nullptr;
};

TEST_P(TreeEditingTest, RemovingAndRenumbering) {
    make([](AxFBaseNode* r) {
        makeEnumeration(r);
        AxFBaseNode* n = addMarked(r, "n", kRegular, "n");
        addMarked(n, "x", kRegular, "x");
        addMarked(n, "y", kRegular, "y");
        const float v = 1;
        n->writeDataset("d1", &v, nativeTypeId(NativeType::float32), 4, 0, nullptr, nullptr);
        n->writeStringDataset("d2", std::string("t"));
    });
    AxFBaseNode* e = root->getChild("e");
    EXPECT_TRUE(removeNode(e->getChild("1")));
    // Removing "1" closes the gap: the entry marked c moves from "2" to "1".
    EXPECT_EQ(children(e), "0=a 1=c");
    EXPECT_FALSE(e->removeChild("5"));
    // The root has no parent to be removed from. It and a null node give false.
    EXPECT_FALSE(removeNode(root));
    EXPECT_FALSE(removeNode(nullptr));

    AxFBaseNode* n = root->getChild("n");
    n->removeDatasets();
    // Datasets and child nodes are removed separately: after this call x and y are still there.
    EXPECT_EQ(n->getDatasetCount(), 0u);
    EXPECT_EQ(children(n), "x=x y=y");
    n->removeChildren();
    EXPECT_EQ(n->getChildCount(), 0u);
    // Reopening makes e and n stale, so the checks below fetch the nodes anew from the stored
    // file.
    open();
    EXPECT_EQ(children(root->getChild("e")), "0=a 1=c");
    EXPECT_EQ(root->getChild("n")->getChildCount(), 0u);
}

TEST_P(TreeEditingTest, RenumberingLosesNoChildOfTheSameNumber) {
    // "01" and "1" are both 1, "x" and "0" both 0: each would land on the other.
    make([](AxFBaseNode* r) {
        AxFBaseNode* e = r->createChild("e", kEnumeration, false);
        for (const char* name : {"0", "01", "1", "x", "7"}) addMarked(e, name, kRegular, name);
    });
    AxFBaseNode* e = root->getChild("e");
    // Entries are ordered by number and, where numbers are equal, by name: "0" and "x" for 0, "01"
    // and "1" for 1, then "7". They become 0 to 4 in that order. Renaming them one by one straight
    // to the final name would hit children that are still waiting.
    EXPECT_TRUE(e->renumberEnumeration());
    EXPECT_EQ(e->getChildCount(), 5u);
    EXPECT_EQ(children(e), "0=0 1=x 2=01 3=1 4=7");
    // The root is no enumeration, so there is nothing to renumber.
    EXPECT_FALSE(root->renumberEnumeration());
}

TEST_P(TreeEditingTest, CopyCases) {
    make([](AxFBaseNode* r) {
        makeEnumeration(r);
        AxFBaseNode* a = addMarked(r, "a", AxFMaterialNode::getTypeName(), "a");
        addMarked(a, "inner", kRegular, "inner");
    });
    AxFBaseNode* a = root->getChild("a");
    AxFBaseNode* e = root->getChild("e");
    // Copying a node onto itself gives back the source when its own name is stated. With an empty
    // name and no overwriting, copyChild refuses instead. Neither adds a child.
    EXPECT_EQ(root->copyChild("a", root, "a", true), a);
    EXPECT_EQ(root->copyChild("a", root, "", false), nullptr);
    EXPECT_EQ(copyNode(a, root, "a", false), a);
    EXPECT_EQ(root->getChildCount(), 2u);

    struct Case {
        const char* targetName;
        const char* created;  // null: refused
    };
    // The rows build on each other. The enumeration starts with three entries, so an empty name
    // gives "3" and then "4" is the next free index. After that "6" would leave a gap, "05" is not
    // the plain spelling of 5, and "x" is no number. "2" is a good name but taken, so it is
    // refused without the bad-name message.
    const Case cases[] = {{"", "3"}, {"4", "4"}, {"6", nullptr}, {"05", nullptr}, {"x", nullptr}, {"2", nullptr}};
    for (const auto& c : cases) {
        LogCapture log;
        AxFBaseNode* copy = root->copyChild("a", e, c.targetName, false);
        if (c.created == nullptr) {
            EXPECT_EQ(copy, nullptr) << c.targetName;
            EXPECT_EQ(log.count(kBadName), std::string(c.targetName) == "2" ? 0 : 1) << c.targetName;
            continue;
        }
        ASSERT_NE(copy, nullptr) << c.targetName;
        EXPECT_EQ(copy->getName(), c.created);
        EXPECT_EQ(copy->getParent(), e);
        // The copy keeps the class of its source, has a reference count of its own and brings the
        // children along.
        EXPECT_NE(dynamic_cast<AxFMaterialNode*>(copy), nullptr);
        EXPECT_EQ(copy->getRefCount(), 1);
        EXPECT_EQ(children(copy), "inner=inner");
    }
    EXPECT_EQ(children(e), "0=a 1=b 2=c 3=a 4=a");
    // Overwriting an entry replaces it; the source's own subtree may take a copy of it.
    ASSERT_NE(root->copyChild("a", e, "1", true), nullptr);
    // The entry marked b is gone. Replacing it in place keeps the count, so the other entries keep
    // their names.
    EXPECT_EQ(children(e), "0=a 1=a 2=c 3=a 4=a");
    AxFBaseNode* inside = root->copyChild("a", a->getChild("inner"), "again", false);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->getPath(), "/a/inner/again");
    EXPECT_EQ(children(inside), "inner=inner");

    LogCapture log;
    EXPECT_EQ(root->copyChild("nothing", e, "", false), nullptr);
    EXPECT_TRUE(log.has(L"warning", L"No child with name 'nothing' found! Nothing copied."));
    // Replacing "a" by a copy of its own child would remove the source first.
    EXPECT_EQ(a->copyChild("inner", root, "a", true), nullptr);
    // The refusal comes before anything is removed, so the very same node object is still in
    // place.
    EXPECT_EQ(root->getChild("a"), a);
    EXPECT_TRUE(log.has(L"warning", L"Nothing copied: the child to be replaced holds the node to be copied."));
}

TEST_P(TreeEditingTest, CopyIntoAnotherFileAndFromAReadOnlyOne) {
    make([](AxFBaseNode* r) {
        AxFBaseNode* a = addMarked(r, "a", AxFMaterialNode::getTypeName(), "a");
        addMarked(a, "inner", kRegular, "inner");
    });
    // The source is read-only from here on. Copying out of it has to work, because only the target
    // is written.
    open(true);
    const auto otherPath = folder / "other.axf";
    {
        AxFFile other(wide(otherPath), false, false, GetParam());
        AxFBaseNode* copy = root->copyChild("a", other.getRootNode(), "b", false);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getFile(), &other);
        EXPECT_EQ(children(copy), "inner=inner");
        LogCapture log;
        EXPECT_EQ(other.getRootNode()->copyChild("b", root, "", false), nullptr);
        EXPECT_TRUE(log.has(L"warning", L"Target file is read-only. Nothing copied."));
        EXPECT_EQ(other.getRootNode()->moveChild("b", root, "", false, false), nullptr);
        EXPECT_TRUE(log.has(L"warning", L"Target file is read-only. Nothing moved."));
        EXPECT_FALSE(root->removeChild("a"));
        EXPECT_FALSE(root->getChild("a")->rename("z", false));
        EXPECT_EQ(root->getChild("a")->replaceByType(kRegular), nullptr);
        // One message each from removeChild, rename and replaceByType. The copy and move above log
        // their own texts and do not count here.
        EXPECT_EQ(log.count(L"File is read-only. No data written or removed."), 3);
    }
    // The block above has closed the other file, so this reads what was stored. The node is called
    // "b" but still carries the marker "a".
    AxFFile other(wide(otherPath), false, true, false);
    EXPECT_EQ(children(other.getRootNode()), "b=a");
}

TEST_P(TreeEditingTest, MoveCases) {
    make([](AxFBaseNode* r) {
        makeEnumeration(r);
        AxFBaseNode* a = addMarked(r, "a", kRegular, "a");
        addMarked(a, "inner", kRegular, "inner");
        addMarked(r, "m", kRegular, "m");
    });
    AxFBaseNode* a = root->getChild("a");
    AxFBaseNode* e = root->getChild("e");
    {
        LogCapture log;
        EXPECT_EQ(root->moveChild("m", e, "9", false, false), nullptr);
        EXPECT_TRUE(log.has(L"warning", kBadName));
    }
    AxFBaseNode* m = root->getChild("m");
    // With the last argument set, the enumeration takes a name beyond its next index. The node
    // stays at "9" and leaves a gap until something renumbers the entries.
    EXPECT_EQ(root->moveChild("m", e, "9", false, true), m);
    EXPECT_EQ(m->getPath(), "/e/9");
    EXPECT_EQ(m->getRefCount(), 1);
    // Moving a node to the place it already has succeeds only when overwriting is allowed.
    EXPECT_EQ(root->moveChild("a", root, "a", true, false), a);
    EXPECT_EQ(root->moveChild("a", root, "a", false, false), nullptr);
    EXPECT_EQ(moveNode(e->getChild("0"), root, "zero", false)->getPath(), "/zero");
    // Taking out "0" renumbers the rest, which also closes the earlier gap: "9" becomes "2".
    EXPECT_EQ(children(e), "0=b 1=c 2=m");  // the source enumeration is renumbered

    LogCapture log;
    EXPECT_EQ(root->moveChild("a", a->getChild("inner"), "", false, false), nullptr);
    EXPECT_EQ(root->moveChild("a", a, "", false, false), nullptr);
    // The node itself counts as lying inside itself, so both moves are refused with the same
    // message.
    EXPECT_EQ(log.count(L"Nothing moved: the target lies inside the node to be moved."), 2);
    EXPECT_EQ(a->moveChild("inner", root, "a", true, false), nullptr);
    EXPECT_TRUE(log.has(L"warning", L"Nothing moved: the child to be replaced holds the node to be moved."));
    EXPECT_EQ(root->moveChild("nothing", e, "", false, false), nullptr);
    EXPECT_TRUE(log.has(L"warning", L"No child with name 'nothing' found! Nothing moved."));

    // Between two files nothing moves, and the target's child of that name stays.
    const auto otherPath = folder / "other.axf";
    AxFFile other(wide(otherPath), false, false, GetParam());
    addMarked(other.getRootNode(), "a", kRegular, "other");
    // The empty name stands for the source's own name, "a". Overwriting is allowed, yet the
    // target's "a" has to survive because the move fails.
    EXPECT_EQ(root->moveChild("a", other.getRootNode(), "", true, false), nullptr);
    EXPECT_TRUE(log.has(L"error", L"Moving failed!"));
    EXPECT_EQ(children(other.getRootNode()), "a=other");
    EXPECT_EQ(root->getChild("a"), a);
    EXPECT_EQ(children(a), "inner=inner");
    open();
    // "zero" carries the marker a because it was entry "0" of the enumeration. The enumeration
    // itself was never marked.
    EXPECT_EQ(children(root), "a=a e= zero=a");
    EXPECT_EQ(children(root->getChild("e")), "0=b 1=c 2=m");
}

TEST_P(TreeEditingTest, RefusedMovesLeaveTheFileAsItWas) {
    make([](AxFBaseNode* r) {
        AxFBaseNode* a = addMarked(r, "a", kRegular, "a");
        addMarked(a, "inner", kRegular, "inner");
    });
    // The file is closed before its bytes are read, here and again at the end, so that both
    // snapshots are complete.
    file.reset();
    const std::string before = test::readFileBytes(path);
    // Opened for writing on purpose. Only then do equal bytes prove that a refused move left
    // nothing behind, such as groups made on the way to the target.
    open();
    AxFBaseNode* a = root->getChild("a");
    EXPECT_EQ(root->moveChild("a", a->getChild("inner"), "", true, false), nullptr);
    EXPECT_EQ(moveNodeByPath(root, "a", a->getChild("inner"), "a", true), nullptr);
    EXPECT_EQ(moveNodeByPath(root, "a", a, "", true), nullptr);
    file.reset();
    EXPECT_EQ(test::readFileBytes(path), before);
}

TEST_P(TreeEditingTest, Renaming) {
    make([](AxFBaseNode* r) {
        AxFBaseNode* c = r->createChild("c", kCollection, false);
        addMarked(c, "first", kRegular, "first");
        addMarked(c, "second", kRegular, "second");
        // This dataset names one item of the collection. Renaming that item has to update it,
        // while renaming another must leave it alone.
        c->writeStringDataset("DefaultItemName", std::string("first"));
        makeEnumeration(r);
    });
    AxFBaseNode* c = root->getChild("c");
    // Renaming to the current name succeeds even without overwriting; a sibling's name is refused.
    EXPECT_TRUE(c->getChild("first")->rename("first", false));
    EXPECT_FALSE(c->getChild("first")->rename("second", false));
    EXPECT_TRUE(c->getChild("second")->rename("other", false));
    EXPECT_EQ(c->readStringOr("DefaultItemName", ""), "first");
    EXPECT_TRUE(c->getChild("first")->rename("renamed", false));
    EXPECT_EQ(c->readStringOr("DefaultItemName", ""), "renamed");
    EXPECT_FALSE(root->rename("x", false));

    AxFBaseNode* e = root->getChild("e");
    EXPECT_TRUE(e->getChild("0")->rename("2", true));  // replaces the entry, then closes the gap
    // The node a takes the place of c, which leaves 1=b and 2=a. Renumbering then gives 0=b and
    // 1=a.
    EXPECT_EQ(children(e), "0=b 1=a");
    open();
    EXPECT_EQ(children(root->getChild("c")), "other=second renamed=first");
    EXPECT_EQ(root->getChild("c")->readStringOr("DefaultItemName", ""), "renamed");
}

TEST_P(TreeEditingTest, Reindexing) {
    struct Case {
        std::vector<std::uint64_t> order;
        bool result;
        const char* children;
    };
    // The list holds old indices, and the position in it is the new index. {2, 0} puts c at 0 and
    // a at 1, and b, which is not listed, is removed. A repeated or unknown index is refused and
    // changes nothing; an empty list removes the whole content.
    const Case cases[] = {
        {{2, 0}, true, "0=c 1=a"},
        {{0, 1, 2}, true, "0=a 1=b 2=c"},
        {{0, 1}, true, "0=a 1=b"},
        {{2, 1, 0}, true, "0=c 1=b 2=a"},
        {{1, 1}, false, "0=a 1=b 2=c"},
        {{3}, false, "0=a 1=b 2=c"},
        {{}, true, ""},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh tree because a successful row drops or reorders entries.
        make([](AxFBaseNode* r) { makeEnumeration(r); });
        AxFBaseNode* e = root->getChild("e");
        EXPECT_EQ(e->reindexEnumeration(c.order), c.result) << ::testing::PrintToString(c.order);
        EXPECT_EQ(children(e), c.children) << ::testing::PrintToString(c.order);
    }

    // An index-named collection takes missing indices; parked children are never overwritten.
    make([](AxFBaseNode* r) {
        AxFBaseNode* c = r->createChild("c", kCollection, false);
        addMarked(c, "0", kRegular, "a");
        addMarked(c, "1", kRegular, "b");
    });
    AxFBaseNode* c = root->getChild("c");
    // The indices 7, 8 and 9 do not exist but still use up positions 0 to 2. So "0" goes to 3 and
    // "1" to 4, where an enumeration would have refused the list.
    EXPECT_TRUE(c->reindexEnumeration({7, 8, 9, 0, 1}));
    EXPECT_EQ(children(c), "3=a 4=b");

    // Names that are no numbers: false, and nothing changes.
    make([](AxFBaseNode* r) {
        AxFBaseNode* e = makeEnumeration(r);
        addMarked(e, "x", kRegular, "x");
        // This name consists of digits but is too large for a 64-bit index, so it is no usable
        // number either.
        addMarked(e, "99999999999999999999999", kRegular, "big");
    });
    AxFBaseNode* e = root->getChild("e");
    EXPECT_FALSE(e->reindexEnumeration({2, 0}));
    EXPECT_EQ(children(e), "0=a 1=b 2=c 99999999999999999999999=big x=x");

    make([](AxFBaseNode* r) { makeEnumeration(r); });
    open(true);
    // The present order needs no writing and succeeds even on a read-only file; a real change
    // fails.
    EXPECT_TRUE(root->getChild("e")->reindexEnumeration({0, 1, 2}));
    EXPECT_FALSE(root->getChild("e")->reindexEnumeration({1, 0, 2}));
}

TEST_P(TreeEditingTest, MovingByPath) {
    make([](AxFBaseNode* r) {
        AxFBaseNode* s = r->createChild("s", kRegular, false);
        AxFBaseNode* mat = s->createChild("mat", AxFMaterialNode::getTypeName(), false);
        addMarked(mat->createChild("deep", kCollection, false), "leaf", kRegular, "leaf");
        addMarked(mat, "keep", kRegular, "keep");
        AxFBaseNode* t = r->createChild("t", kRegular, false);
        t->createChild("mat", kRegular, false);  // another type than the source's
        r->createChild("u", kRegular, false);
    });
    AxFBaseNode* s = root->getChild("s");
    // The target already has a "mat", but of another type than the one on the source path, so the
    // move is refused instead of mixing the two.
    EXPECT_EQ(moveNodeByPath(s, "mat/deep/leaf", root->getChild("t"), "", false), nullptr);
    // An empty path, a path that leads nowhere and a null source are refused as well.
    EXPECT_EQ(moveNodeByPath(s, "", root->getChild("u"), "", false), nullptr);
    EXPECT_EQ(moveNodeByPath(s, "mat/nothing", root->getChild("u"), "", false), nullptr);
    EXPECT_EQ(moveNodeByPath(nullptr, "mat", root, "", false), nullptr);

    AxFBaseNode* moved = moveNodeByPath(s, "mat/deep/leaf", root->getChild("u"), "", false);
    ASSERT_NE(moved, nullptr);
    // The parents on the path are rebuilt below the target with the types they have in the source,
    // as the next two checks confirm.
    EXPECT_EQ(moved->getPath(), "/u/mat/deep/leaf");
    EXPECT_NE(dynamic_cast<AxFMaterialNode*>(root->getNodeByPath("u/mat")), nullptr);
    EXPECT_EQ(root->getNodeByPath("u/mat/deep")->typeName(), kCollection);
    EXPECT_EQ(root->getNodeByPath("s/mat/deep"), nullptr);  // emptied: pruned
    EXPECT_NE(root->getNodeByPath("s/mat"), nullptr);      // still holds "keep"

    // Up to, not including, the source root.
    moved = moveNodeByPath(s, "mat/keep", root->getChild("u"), "kept", false);
    ASSERT_NE(moved, nullptr);
    // The given name replaces only the last part of the path. "u/mat" exists from the first move
    // and has the right type this time, so it is reused.
    EXPECT_EQ(moved->getPath(), "/u/mat/kept");
    EXPECT_EQ(root->getNodeByPath("s/mat"), nullptr);
    // The source root is now empty too but stays, because pruning stops below it.
    EXPECT_EQ(root->getChild("s"), s);
    open();
    EXPECT_EQ(children(root->getNodeByPath("u/mat")), "deep= kept=keep");
    EXPECT_EQ(root->getChild("s")->getChildCount(), 0u);
}

TEST_P(TreeEditingTest, ReplacingByType) {
    make([](AxFBaseNode* r) { addMarked(r->createChild("p", kRegular, false), "x", kRegular, "x"); });
    AxFBaseNode* p = root->getChild("p");
    // An unknown type is refused before the old node is touched, so p and its child remain.
    EXPECT_EQ(p->replaceByType("com.orvane.NoSuchType"), nullptr);
    EXPECT_EQ(root->getChild("p"), p);
    EXPECT_EQ(children(p), "x=x");
    AxFBaseNode* replaced = p->replaceByType(AxFMaterialNode::getTypeName());
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(dynamic_cast<AxFMaterialNode*>(replaced), nullptr);
    // The new node takes over the name but not the content: the child "x" is gone. From here on
    // the returned pointer is the one to use, not p.
    EXPECT_EQ(replaced->getChildCount(), 0u);
    EXPECT_EQ(root->getChild("p"), replaced);
}

// Bool runs the whole suite for false and true. The generator replaces the numeric suffix of the
// test names with the load mode.
INSTANTIATE_TEST_SUITE_P(LoadedAndOnDemand, TreeEditingTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "OnDemand" : "Loaded"; });

}  // namespace tree_editing_test
}  // namespace axf
