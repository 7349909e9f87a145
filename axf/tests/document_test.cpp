// The document model: children and their orders, paths, properties and flags, equality,
// copying and reference counts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "axf/document.h"
#include "axf/tests/axf_test_support.h"

namespace axf {
namespace {

std::vector<std::string> childNames(const AxFDocBaseNode& node, bool inInsertionOrder) {
    std::vector<std::string> names{"stale"};
    node.getChildNames(names, inInsertionOrder);
    return names;
}

TEST(AxFDocModel, ChildrenByNameAndInInsertionOrder) {
    AxFDocument doc("root", "t");
    AxFDocEntry* root = doc.root;
    AxFDocEntry* b = root->addEntry("b", "t", false, nullptr);
    AxFDocEntry* a = root->addEntry("a", "t", false, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(root->addEntry("a", "u", false, nullptr), nullptr);
    auto* dup = new AxFDocEntry(&doc, "b", "t");
    dup->retain();
    EXPECT_EQ(root->addChild(dup), nullptr);
    EXPECT_EQ(dup->refCount, 1);
    dup->release();
    AxFDocEntry* c = root->addEntry("c", "t", false, a);  // before a
    AxFDocEntry stranger(&doc, "zz", "t");
    stranger.retain();  // a local object: never let a release destroy it
    EXPECT_NE(root->insertChildBefore(&stranger, new AxFDocEntry(&doc, "d", "t")), nullptr);  // appended
    EXPECT_EQ(root->getChildCount(), 4u);
    EXPECT_EQ(childNames(*root, true), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(childNames(*root, false), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(root->getChildAt(0, false), a);
    EXPECT_EQ(root->getChildAt(0, true), b);
    EXPECT_EQ(root->getChildAt(1, true), c);
    EXPECT_EQ(root->getChildAt(-1, true), nullptr);
    EXPECT_EQ(root->getChildAt(4, false), nullptr);
    EXPECT_EQ(a->parent, root);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_TRUE(root->hasChild("c"));
    EXPECT_EQ(root->findChild("x"), nullptr);
}

TEST(AxFDocModel, PathsAndLookups) {
    AxFDocument doc("root", "t");
    AxFDocEntry* a = doc.root->addEntry("a", "t", false, nullptr);
    AxFDocEntry* b = doc.root->addEntry("b", "t", false, nullptr);
    AxFDocEntry* ab = a->addEntry("b", "t", false, nullptr);
    AxFDocEntry* dots = a->addEntry("..", "t", false, nullptr);
    ab->id = L"deep";
    b->id = L"deep";  // pre-order: a's subtree first
    struct Case {
        const char* path;
        AxFDocBaseNode* from;
        AxFDocBaseNode* expected;
    };
    const Case cases[] = {
        {"", a, a},
        {"///", a, nullptr},
        {"a/", doc.root, a},
        {"a", doc.root, a},
        {"/a/b", doc.root, ab},
        {"\\a\\b", doc.root, ab},
        {"a/../b", doc.root, b},
        {"a/./b", doc.root, ab},
        {"a/..", doc.root, dots},
        {"a//b", doc.root, ab},
        {"x/b", doc.root, nullptr},
        {"../b", a, b},
        {"../..", a, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(c.from->findByPath(c.path), c.expected) << c.path;
    EXPECT_EQ(doc.findEntry(L"deep"), ab);
    EXPECT_EQ(doc.findEntry(L"none"), nullptr);
    EXPECT_EQ(doc.getPath(doc.root), "");
    EXPECT_EQ(a->getPath(), "/a");
    EXPECT_EQ(ab->getPath(), "/a/b");
    EXPECT_EQ(AxFDocEntry(nullptr, "x", "t").getPath(), "");
}

TEST(AxFDocModel, PropertiesFlagsAndModification) {
    AxFDocument doc("r", "t");
    doc.modified = false;
    AxFDocEntry* e = doc.root;
    EXPECT_FALSE(e->hasValue(L"x"));
    EXPECT_TRUE(e->getValue(L"x") == AxFDocValue(false));
    EXPECT_EQ(e->getValueFlags(L"x"), 0);
    EXPECT_FALSE(e->markModified(L"x"));
    EXPECT_FALSE(doc.modified);

    struct Case {
        const wchar_t* name;
        int flags;
        int stored;
    };
    const Case cases[] = {{L"minus", -1, 0}, {L"two", 2, 2}, {L"three", 3, 3}, {L"one", 1, 1}};
    for (const auto& c : cases) {
        EXPECT_TRUE(e->setValue(c.name, 1, c.flags, false));
        EXPECT_EQ(e->getValueFlags(c.name), c.stored) << ov::to_utf8(c.name);
        EXPECT_TRUE(e->properties[c.name].dirty);
    }
    EXPECT_TRUE(doc.modified);
    std::vector<std::wstring> names{L"stale"};
    e->getValueNames(names, true);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"one", L"three"}));
    e->getValueNames(names, false);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"minus", L"one", L"three", L"two"}));
    // flags of 0 leave them as they are
    e->setValue(L"three", 5, 0, false);
    EXPECT_EQ(e->getValueFlags(L"three"), 3);

    // Converting into an existing property keeps its alternative and flags; a missing one
    // takes the value as it is.
    test::LogCapture log;
    e->name = "Info";
    e->setValue(L"Weight", 0, 0, false);
    e->setValue(L"Weight", 2.5f, 3, true);
    EXPECT_TRUE(e->getValue(L"Weight") == AxFDocValue(2));
    EXPECT_EQ(e->getValueFlags(L"Weight"), 0);
    EXPECT_TRUE(log.has(L"warning", L"Convert float to int: possible loss of information (Info.Weight)")) << log.dump();
    e->setValue(L"fresh", 2.5f, 0, true);
    EXPECT_TRUE(e->getValue(L"fresh") == AxFDocValue(2.5f));

    e->properties[L"Weight"].dirty = false;
    doc.modified = false;
    EXPECT_THROW(e->setValue(L"Weight", AxFDocVec3{}, 0, true), std::runtime_error);
    EXPECT_TRUE(e->getValue(L"Weight") == AxFDocValue(2));
    EXPECT_FALSE(e->properties[L"Weight"].dirty);
    EXPECT_FALSE(doc.modified);

    EXPECT_EQ(e->removeValue(L"Weight"), 1u);
    EXPECT_EQ(e->removeValue(L"Weight"), 0u);
    EXPECT_FALSE(doc.modified);
}

TEST(AxFDocModel, Equality) {
    const auto make = [](AxFDocument& doc) {
        doc.root->setValue(L"v", 1.5f, 1, false);
        AxFDocEntry* child = doc.root->addEntry("c", "t", false, nullptr);
        child->setValue(L"w", L"x", 0, false);
        return child;
    };
    struct Case {
        const char* label;
        void (*change)(AxFDocument&);
        bool recursive;
        bool equal;
    };
    const Case cases[] = {
        {"same", [](AxFDocument&) {}, true, true},
        {"dirty and links", [](AxFDocument& d) {
             d.root->properties[L"v"].dirty = false;
             d.root->links["x"] = "/y";
         }, true, true},
        {"comment", [](AxFDocument& d) { d.root->comment = L"c"; }, true, false},
        {"id", [](AxFDocument& d) { d.root->id = L"i"; }, true, false},
        {"type", [](AxFDocument& d) { d.root->typeName = "u"; }, true, false},
        {"flags", [](AxFDocument& d) { d.root->properties[L"v"].flag1Clear = false; }, true, false},
        {"alternative", [](AxFDocument& d) { d.root->properties[L"v"].value = 1; }, true, false},
        {"extra property", [](AxFDocument& d) { d.root->setValue(L"z", 1, 0, false); }, true, false},
        {"child value", [](AxFDocument& d) { d.root->findChild("c")->setValue(L"w", L"y", 0, false); }, true, false},
        {"child value, flat", [](AxFDocument& d) { d.root->findChild("c")->setValue(L"w", L"y", 0, false); }, false,
         true},
        {"extra child", [](AxFDocument& d) { d.root->addEntry("d", "t", false, nullptr); }, true, false},
        {"extra child, flat", [](AxFDocument& d) { d.root->addEntry("d", "t", false, nullptr); }, false, true},
    };
    for (const auto& c : cases) {
        AxFDocument left("r", "t"), right("r", "t");
        make(left);
        make(right);
        c.change(right);
        EXPECT_EQ(left.root->isEqual(*right.root, c.recursive), c.equal) << c.label;
        EXPECT_EQ(right.root->isEqual(*left.root, c.recursive), c.equal) << c.label;
    }
}

TEST(AxFDocModel, CopiesValuesFlagsAndChildrenButNotIdsCommentsOrLinks) {
    AxFDocument doc("r", "rt");
    doc.modified = false;
    doc.filePath = L"/f.axf";
    doc.nodePath = "/n";
    doc.root->setValue(L"v", std::vector<float>{1, 2}, 2, false);
    AxFDocEntry* child = doc.root->addEntry("c", "ct", false, nullptr);
    child->setValue(L"w", L"x", 1, false);
    child->id = L"id";
    child->comment = L"comment";
    child->links["l"] = "/x";
    doc.root->addEntry("b", "bt", false, nullptr);

    const auto copy = doc.copy();
    EXPECT_TRUE(copy->modified);
    EXPECT_EQ(copy->filePath, L"/f.axf");
    EXPECT_EQ(copy->nodePath, "/n");
    EXPECT_EQ(copy->root->name, "");
    EXPECT_EQ(copy->root->typeName, "");
    EXPECT_TRUE(copy->root->getValue(L"v") == doc.root->getValue(L"v"));
    EXPECT_EQ(copy->root->getValueFlags(L"v"), 2);
    EXPECT_EQ(childNames(*copy->root, true), (std::vector<std::string>{"c", "b"}));
    const auto* copied = static_cast<AxFDocEntry*>(copy->root->findChild("c"));
    EXPECT_EQ(copied->typeName, "ct");
    EXPECT_EQ(copied->getValueFlags(L"w"), 1);
    EXPECT_EQ(copied->id, L"");
    EXPECT_EQ(copied->comment, L"");
    EXPECT_TRUE(copied->links.empty());
    EXPECT_EQ(copied->document, copy.get());

    // A document without properties copies unmodified; copyFrom keeps what the target has.
    AxFDocument empty("r", "t");
    empty.modified = false;
    EXPECT_FALSE(empty.copy()->modified);
    AxFDocument target("r", "t");
    target.root->setValue(L"own", 1, 0, false);
    target.root->copyFrom(*doc.root);
    EXPECT_TRUE(target.root->hasValue(L"own"));
    EXPECT_TRUE(target.root->hasValue(L"v"));
}

TEST(AxFDocModel, ReferenceCounts) {
    auto* node = new AxFDocEntry(nullptr, "n", "t");
    EXPECT_EQ(node->refCount, 0);
    try {
        node->release();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bad ref count!");
    }
    EXPECT_EQ(node->refCount, 0);
    node->retain();
    node->retain();
    node->release();
    {
        AxFDocument doc("r", "t");
        doc.root->addChild(node);  // the container holds the second reference
        EXPECT_EQ(node->refCount, 2);
        EXPECT_EQ(doc.root->refCount, 1);
    }
    EXPECT_EQ(node->refCount, 1);
    EXPECT_EQ(node->parent, nullptr);
    node->release();  // destroyed; ASan reports a leak or double free otherwise

    const auto made = AxFDocument::create();
    EXPECT_TRUE(made->modified);
    EXPECT_EQ(made->root->name, "");
    AxFDocument none(nullptr, nullptr, false);
    EXPECT_EQ(none.root, nullptr);
    EXPECT_EQ(none.findEntry(L""), nullptr);
    EXPECT_FALSE(none.writeToNode(nullptr, false));
}

}  // namespace
}  // namespace axf
