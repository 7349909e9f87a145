/*
 * Pins down which rows a material list ends up with and which signals it sends on the way, in
 * exact order. A Recorder turns the signals into short texts, and take() hands them over and
 * empties the record, so each expectation sees only the step before it. Helpers build descriptors
 * whose origin follows from the name, since the list finds rows by equal descriptors and not by
 * name. The update tests start from a common list of five sorted rows.
 */
#include "processing/materials/material_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Libraries::Materials::Descriptor;
using namespace Libraries::Materials::MaterialLists;

// Writes down every signal of a list in the order it comes.
struct Recorder {
    std::vector<std::string> events;
    // The connected lambdas keep the address of this Recorder, so it must stay where it is and the
    // list must send nothing after it is gone.
    explicit Recorder(MaterialList& list) {
        auto note = [this](std::string text) { events.push_back(std::move(text)); };
        auto pair = [](const char* name, int a, int b) {
            return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
        };
        QObject::connect(&list, &MaterialList::materialListAboutToBeChanged, [=] { note("listAboutToBeChanged"); });
        QObject::connect(&list, &MaterialList::materialListChanged, [=] { note("listChanged"); });
        QObject::connect(&list, &MaterialList::materialUpdated,
                         [=](MaterialListEntryPtr, int i) { note("updated(" + std::to_string(i) + ")"); });
        QObject::connect(&list, &MaterialList::materialsAboutToBeAdded, [=](int a, int b) { note(pair("aboutToBeAdded", a, b)); });
        QObject::connect(&list, &MaterialList::materialsAdded, [=] { note("added"); });
        QObject::connect(&list, &MaterialList::materialsAboutToBeMoved, [=](int a, int b, int c) {
            note("aboutToBeMoved(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")");
        });
        QObject::connect(&list, &MaterialList::materialsMoved, [=] { note("moved"); });
        QObject::connect(&list, &MaterialList::materialsAboutToBeRemoved, [=](int a, int b) { note(pair("aboutToBeRemoved", a, b)); });
        QObject::connect(&list, &MaterialList::materialsRemoved, [=] { note("removed"); });
        QObject::connect(&list, &MaterialList::materialCountChanged, [=] { note("countChanged"); });
        QObject::connect(&list, &MaterialList::sortOrderChanged, [=] { note("sortOrderChanged"); });
        // The flag is written as 0 or 1, so a request for two rows with clearing reads
        // "selectRequested(2,1)".
        QObject::connect(&list, &MaterialList::selectMaterialsRequested, [=](std::vector<int> rows, bool clear) {
            note("selectRequested(" + std::to_string(rows.size()) + "," + std::to_string(clear) + ")");
        });
        QObject::connect(&list, &MaterialList::selectedMaterialsChanged, [=] { note("selectionChanged"); });
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// The list's own connections (done signal to materialCountChanged) come before any receiver's,
// so a receiver sees materialCountChanged just before the done signal that caused it.
using Events = std::vector<std::string>;

// The path comes from the name, so materials of different names are unequal. Another node makes
// two materials of one name unequal too; an empty node stands for "N".
MaterialDescriptorPtr material(const std::wstring& name, const std::string& node = "") {
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->name = name;
    d->origin = std::make_shared<AxFFileMaterialOrigin>(L"/m/" + name + L".axf", node.empty() ? "N" : node);
    return d;
}

// Two folders made with the same name compare equal, which the test of the reserved row uses to
// address that row.
MaterialDescriptorPtr folder(const std::wstring& name) {
    auto d = std::make_shared<FileSystemFolderDescriptor>();
    d->name = name;
    d->origin = std::make_shared<FolderOrigin>(L"/f/" + name);
    return d;
}

// The clone keeps its origin, so it still equals d under the new name. That is how the tests get a
// changed version of a listed row.
MaterialDescriptorPtr renamed(const MaterialDescriptorPtr& d, const std::wstring& name) {
    auto copy = std::dynamic_pointer_cast<MaterialDescriptor>(d->clone());
    copy->name = name;
    return copy;
}

MaterialDescriptorListPtr listOf(std::initializer_list<MaterialDescriptorPtr> items) {
    return std::make_shared<std::vector<MaterialDescriptorPtr>>(items);
}

// Follows each descriptor pointer, so it can't be used on a list that contains an entry without
// one.
std::wstring names(const MaterialList& list) {
    std::wstring out;
    for (const auto& entry : *list.entries) out += (out.empty() ? L"" : L",") + entry->descriptor->name;
    return out;
}

TEST(MaterialListTest, SortedAdditions) {
    MaterialList list;
    Recorder recorder(list);
    // "b" goes to row 0, "A" sorts before it and takes row 0 as well, and "c" goes to row 2. The
    // signals give the first and last new row, which are the same for a single addition.
    for (const wchar_t* name : {L"b", L"A", L"c"}) list.addMaterial(material(name), true, false);
    EXPECT_EQ(names(list), L"A,b,c");
    EXPECT_EQ(recorder.take(), (Events{"aboutToBeAdded(0,0)", "countChanged", "added", "aboutToBeAdded(0,0)",
                                       "countChanged", "added", "aboutToBeAdded(2,2)", "countChanged", "added"}));
    list.addMaterial(folder(L"z"), true, false);
    EXPECT_EQ(names(list), L"z,A,b,c") << "folders go first";

    auto second = material(L"B", "other");
    list.addMaterial(second, true, false);
    EXPECT_EQ(names(list), L"z,A,b,B,c") << "a name that compares equal goes after the one listed";
    EXPECT_EQ((*list.entries)[3]->descriptor, second);

    // '_' is 95, between 'Z' (90) and 'a' (97). Folding to upper case would put it after the
    // letters instead.
    list.addMaterial(material(L"_x"), true, false);
    EXPECT_EQ(names(list), L"z,_x,A,b,B,c") << "letters fold to lower case, so '_' sorts before them";

    list.addMaterial(material(L"zz"), false, false);
    EXPECT_EQ(names(list), L"z,_x,A,b,B,c,zz");
}

TEST(MaterialListTest, KindsRankBeforeNames) {
    MaterialList list;
    auto catalogue = std::make_shared<MaterialCatalogDescriptor>();
    catalogue->name = L"a";
    auto combined = std::make_shared<MultiLayeredMaterialDescriptor>();
    combined->name = L"a";
    auto layered = std::make_shared<LayeredCombinedMaterialDescriptor>();
    layered->name = L"a";
    auto partial = std::make_shared<LayeredPartialMaterialDescriptor>();
    partial->name = L"a";
    // Added roughly in reverse of the expected order, so the result can't come from the order of
    // insertion. The folder "z" must still come first, and the layer "a" must come before the
    // single material "b".
    for (MaterialDescriptorPtr d : {MaterialDescriptorPtr(partial), material(L"b"), MaterialDescriptorPtr(layered),
                                    MaterialDescriptorPtr(combined), MaterialDescriptorPtr(catalogue), folder(L"z")})
        list.addMaterial(d, true, false);
    std::vector<int> kinds;
    for (const auto& entry : *list.entries) kinds.push_back(entry->descriptor->kind);
    EXPECT_EQ(kinds, (std::vector<int>{7, 2, 3, 4, 5, 0})) << "single and layer share a rank and order by name";

    list.addMaterial(nullptr, true, false);
    EXPECT_EQ(list.entries->back()->descriptor, nullptr) << "an empty descriptor sorts last";
}

TEST(MaterialListTest, UniqueAdditionsAndRemovals) {
    MaterialList list;
    auto red = material(L"red");
    list.addMaterial(red, true, true);
    Recorder recorder(list);
    // Uniqueness goes by descriptor equality, which ignores the name: the renamed clone has the
    // same origin and is refused.
    list.addMaterial(renamed(red, L"other name"), true, true);
    EXPECT_TRUE(recorder.take().empty()) << "an equal descriptor is not added twice";
    list.addMaterial(renamed(red, L"other name"), true, false);
    EXPECT_EQ(list.entries->size(), 2u);
    recorder.take();

    // "other name" sorts before "red" and so stands in row 0. It equals red through its origin and
    // is the first match, so it goes and the row named "red" stays.
    list.removeMaterials(listOf({red}));
    EXPECT_EQ(recorder.take(), (Events{"aboutToBeRemoved(0,0)", "countChanged", "removed"}));
    EXPECT_EQ(names(list), L"red") << "only the first equal row goes";
    list.removeMaterials(listOf({material(L"absent")}));
    EXPECT_TRUE(recorder.take().empty());
}

TEST(MaterialListTest, Clear) {
    MaterialList list;
    Recorder recorder(list);
    list.clear();
    EXPECT_TRUE(recorder.take().empty());

    list.addMaterial(material(L"a"), true, false);
    // Selects the entry by writing to the selection directly, so that clear() has something to
    // drop and must report selectionChanged at the end.
    list.selection->push_back(list.entries->front());
    recorder.take();
    list.clear();
    EXPECT_EQ(recorder.take(), (Events{"listAboutToBeChanged", "countChanged", "listChanged", "selectionChanged"}));
    EXPECT_TRUE(list.entries->empty());
    EXPECT_TRUE(list.selection->empty());
}

TEST(MaterialListTest, ReservedLastRowStaysLast) {
    MaterialList list;
    // Put into the entries by hand before the flag is set, because the flag makes the row that is
    // last at that time the reserved one.
    list.entries->push_back(std::make_shared<MaterialListEntry>(folder(L"reserved")));
    list.reserveLastEntry = true;
    list.addMaterial(material(L"b"), true, false);
    // Added unsorted, "a" goes behind "b" although it sorts before it, yet still in front of the
    // reserved row.
    list.addMaterial(material(L"a"), false, false);
    EXPECT_EQ(names(list), L"b,a,reserved");
    EXPECT_EQ(list.indexOfEntry(std::make_shared<MaterialListEntry>(folder(L"reserved"))), -1);
    EXPECT_EQ(list.indexOfDescriptor(folder(L"reserved"), *list.entries), 2) << "the descriptor search sees every row";
    // The descriptor matches the reserved row, but removal must leave that row in place.
    list.removeMaterials(listOf({folder(L"reserved")}));
    EXPECT_EQ(list.entries->size(), 3u);
}

class MaterialListUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"}) {
            // The names are already in order, so rows[i] describes row i. After an update rows
            // still holds the old descriptor, which keeps finding its row because a renamed clone
            // has the same origin.
            rows.push_back(material(name));
            list.addMaterial(rows.back(), true, false);
        }
    }
    MaterialList list;
    std::vector<MaterialDescriptorPtr> rows;
};

TEST_F(MaterialListUpdateTest, SortedMoveOfRowTwo) {
    Recorder recorder(list);
    list.updateMaterials(listOf({rows[2]}), listOf({renamed(rows[2], L"z")}), true);
    // The target 5 is counted while the old row is still there, as in Qt's beginMoveRows: "z"
    // belongs behind all five rows. Once row 2 is taken out, it ends up in row 4.
    EXPECT_EQ(recorder.take(), (Events{"aboutToBeMoved(2,2,5)", "moved", "sortOrderChanged"}));
    EXPECT_EQ(names(list), L"a,b,d,e,z");
}

TEST_F(MaterialListUpdateTest, InPlaceUpdates) {
    (*list.entries)[1]->userState = 9;
    Recorder recorder(list);
    // The new entry is placed while the old row is still there: a name between "a" and "b"
    // lands on d itself, a name between "b" and "c" on d + 1.
    list.updateMaterials(listOf({rows[1]}), listOf({renamed(rows[1], L"ab")}), true);
    EXPECT_EQ(recorder.take(), (Events{"updated(1)"}));
    // An update puts a new entry in the row, so the user state has to be carried over from the old
    // one.
    EXPECT_EQ((*list.entries)[1]->userState, 9);

    // The row now reads "ab", and "b2" belongs right behind it, at position 2 = d + 1. The row
    // stays where it is, but this case also reports sortOrderChanged.
    list.updateMaterials(listOf({rows[1]}), listOf({renamed(rows[1], L"b2")}), true);
    EXPECT_EQ(recorder.take(), (Events{"updated(1)", "sortOrderChanged"}));

    // Without sorting the row keeps its place even though "zzz" belongs at the end, and no change
    // of order is reported.
    list.updateMaterials(listOf({rows[0]}), listOf({renamed(rows[0], L"zzz")}), false);
    EXPECT_EQ(recorder.take(), (Events{"updated(0)"}));
    EXPECT_EQ(names(list), L"zzz,b2,c,d,e");
}

TEST_F(MaterialListUpdateTest, SelectionAndRemovalByUpdate) {
    list.selection->push_back((*list.entries)[1]);
    list.selection->push_back((*list.entries)[3]);
    const MaterialListEntryPtr selectedBefore = list.selection->front();
    Recorder recorder(list);
    list.updateMaterials(listOf({rows[1], rows[3]}), listOf({renamed(rows[1], L"a2"), renamed(rows[3], L"c2")}), true);
    // Both new names fit where the old rows stand, so nothing moves. Two selected entries are
    // replaced, but the selection is reported once, after both updates.
    EXPECT_EQ(recorder.take(), (Events{"updated(1)", "updated(3)", "selectionChanged"}));
    // The selection must point to the new entry of the row, or it would go on holding one that is
    // no longer listed.
    EXPECT_EQ(list.selection->front(), (*list.entries)[1]);
    EXPECT_NE(list.selection->front(), selectedBefore);

    // An empty new descriptor means that the row is to be removed.
    list.updateMaterials(listOf({rows[1]}), listOf({nullptr}), true);
    EXPECT_EQ(recorder.take(), (Events{"aboutToBeRemoved(1,1)", "countChanged", "removed"}));
    EXPECT_EQ(list.selection->size(), 2u) << "the selection keeps its element";

    // Four calls that must have no effect and send no signal: lists of unequal length, empty
    // lists, a missing list and a material that is not listed.
    list.updateMaterials(listOf({rows[0], rows[2]}), listOf({renamed(rows[0], L"x")}), true);
    list.updateMaterials(listOf({}), listOf({}), true);
    list.updateMaterials(nullptr, listOf({rows[0]}), true);
    list.updateMaterials(listOf({material(L"absent")}), listOf({material(L"x")}), true);
    EXPECT_TRUE(recorder.take().empty());
}

TEST(MaterialListTest, SelectRequestOnly) {
    MaterialList list;
    Recorder recorder(list);
    // The list only passes the request on. Its own selection stays empty until a receiver acts.
    list.selectMaterials({1, 2}, true);
    EXPECT_EQ(recorder.take(), (Events{"selectRequested(2,1)"}));
    EXPECT_TRUE(list.selection->empty());
}

}  // namespace
