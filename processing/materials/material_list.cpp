/*
 * Keeps the rows of a material view in order and tells listeners about each change through paired
 * signals, so that a Qt model can follow row by row. Additions find their place by scanning the
 * existing rows, which works only while those rows are already sorted. Removals and updates look
 * rows up by descriptor equality, not by index. The selection is a second vector of entries,
 * separate from the rows: updates put the new entry into both, while a plain removal leaves it
 * alone.
 */
#include "processing/materials/material_list.h"

#include <mutex>

#include "libs/base/ascii.h"
#include "libs/base/utf16_units.h"

namespace Libraries::Materials::MaterialLists {

using Descriptor::MaterialDescriptorListPtr;
using Descriptor::MaterialDescriptorPtr;

namespace {

// Kinds outside the listed four share rank 5, so for example kinds 0 and 5 are mixed together by
// name.
int rankOfKind(std::int32_t kind) {
    switch (kind) {
    case 7: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    default: return 5;
    }
}

char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

// Queued connections and QVariant need these types registered, so the constructor does it before
// any signal can be sent; the flag makes later lists skip the work.
void registerListMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<MaterialListEntryPtr>("Libraries::Materials::MaterialLists::MaterialListEntryPtr");
        qRegisterMetaType<MaterialList*>("Libraries::Materials::MaterialLists::MaterialList*");
        qRegisterMetaType<std::vector<int>>("std::vector<int>");
    });
}

// Two null pointers count as the same here; both callers turn away a null descriptor first, so a
// row without a descriptor is not matched by accident.
bool sameOrEqual(const MaterialDescriptorPtr& given, const MaterialDescriptorPtr& row) {
    return given == row || (given && given->isEqual(row.get()));
}

}  // namespace

MaterialList::MaterialList()
    : QObject(nullptr), entries(std::make_unique<MaterialEntries>()), selection(std::make_unique<MaterialEntries>()) {
    registerListMetaTypes();
    // The count signal follows from the three done signals that can change the number of rows.
    // Moves and updates keep the number and are not connected.
    connect(this, &MaterialList::materialListChanged, this, &MaterialList::materialCountChanged);
    connect(this, &MaterialList::materialsAdded, this, &MaterialList::materialCountChanged);
    connect(this, &MaterialList::materialsRemoved, this, &MaterialList::materialCountChanged);
}

MaterialList::~MaterialList() = default;

int MaterialList::materialRowCount() const {
    const int n = static_cast<int>(entries->size());
    // With 5 entries and a reserved last one this gives 4; the test for n > 0 keeps an empty list
    // at 0 instead of -1.
    return (reserveLastEntry && n > 0) ? n - 1 : n;
}

bool MaterialList::lessThan(const MaterialListEntryPtr& a, const MaterialListEntryPtr& b) const {
    const MaterialDescriptorPtr& x = a->descriptor;
    const MaterialDescriptorPtr& y = b->descriptor;
    // Entries without a descriptor sort last and compare equal among themselves, as an ordering
    // needs: neither is less than the other.
    if (!x) return false;
    if (!y) return true;
    const int rankX = rankOfKind(x->kind);
    const int rankY = rankOfKind(y->kind);
    if (x->kind != y->kind && rankX != rankY) return rankX < rankY;
    // The names fold to lower case first, so "_" (0x5F) sorts before every letter.
    return ov::utf16_less(x->name, y->name, asciiLower);
}

int MaterialList::indexOfEntry(const MaterialListEntryPtr& entry) const {
    const int m = materialRowCount();
    for (int i = 0; i < m; ++i) {
        const MaterialListEntryPtr& row = (*entries)[i];
        // An entry without a descriptor can match only itself, by pointer.
        if (row == entry || (entry->descriptor && entry->descriptor->isEqual(row->descriptor.get()))) return i;
    }
    return -1;
}

int MaterialList::indexOfDescriptor(const MaterialDescriptorPtr& descriptor, const MaterialEntries& rows) const {
    if (!descriptor) return -1;
    // Scans the whole vector it is given, a reserved last row included, so updateMaterials checks
    // the result against materialRowCount.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (sameOrEqual(descriptor, rows[i]->descriptor)) return static_cast<int>(i);
    }
    return -1;
}

int MaterialList::sortedPosition(const MaterialListEntryPtr& entry) const {
    // From the end, so rows that arrive in display order cost one comparison each and rows
    // that compare equal keep their order of arrival.
    for (int i = materialRowCount() - 1; i >= 0; --i) {
        // Among equally ranked rows Brass, Copper, Steel, a new Copper is less than Steel but not
        // less than Copper at 1, so it goes to 2.
        if (!lessThan(entry, (*entries)[i])) return i + 1;
    }
    return 0;
}

void MaterialList::addMaterial(MaterialDescriptorPtr descriptor, bool sorted, bool unique) {
    auto entry = std::make_shared<MaterialListEntry>(std::move(descriptor));
    // Unsorted material goes to the end of the material rows, which is just before a reserved last
    // row.
    const int p = sorted ? sortedPosition(entry) : materialRowCount();
    if (unique && indexOfEntry(entry) != -1) return;
    emit materialsAboutToBeAdded(p, p);
    entries->insert(entries->begin() + p, entry);
    emit materialsAdded();
}

void MaterialList::addMaterials(MaterialDescriptorListPtr descriptors, bool sorted, bool unique) {
    // Each descriptor is added and announced by itself, so with unique set a duplicate within the
    // same batch is found too.
    for (const MaterialDescriptorPtr& descriptor : *descriptors) addMaterial(descriptor, sorted, unique);
}

void MaterialList::clear() {
    if (materialRowCount() != 0) {
        emit materialListAboutToBeChanged();
        entries->clear();
        emit materialListChanged();
    }
    // Tested apart from the rows, because the selection can still hold entries whose rows were
    // removed earlier.
    if (!selection->empty()) {
        selection->clear();
        emit selectedMaterialsChanged();
    }
}

void MaterialList::removeRow(int row) {
    emit materialsAboutToBeRemoved(row, row);
    entries->erase(entries->begin() + row);
    emit materialsRemoved();
}

void MaterialList::removeMaterials(MaterialDescriptorListPtr descriptors) {
    if (!descriptors) return;
    for (const MaterialDescriptorPtr& descriptor : *descriptors) {
        if (!descriptor) continue;
        const int m = materialRowCount();
        for (int i = 0; i < m; ++i) {
            if (sameOrEqual(descriptor, (*entries)[i]->descriptor)) {
                removeRow(i);
                // Leaving after the erase keeps the loop from running on with an outdated row
                // count.
                break;
            }
        }
    }
}

void MaterialList::updateMaterials(MaterialDescriptorListPtr previous, MaterialDescriptorListPtr replacements, bool sorted) {
    if (!previous || !replacements || previous->size() != replacements->size() || previous->empty()) return;
    bool selectionChanged = false;
    bool sortOrderMarked = false;
    for (std::size_t k = 0; k < previous->size(); ++k) {
        // Looked up afresh for each pair, since earlier pairs may have removed or moved rows.
        const int d = indexOfDescriptor((*previous)[k], *entries);
        const int s = indexOfDescriptor((*previous)[k], *selection);
        if (d < 0 || d >= materialRowCount()) continue;
        const MaterialDescriptorPtr& replacement = (*replacements)[k];
        if (!replacement) {
            removeRow(d);
            continue;
        }
        auto entry = std::make_shared<MaterialListEntry>(replacement);
        // Only the user state is carried over; the view fields of the new entry start at their
        // defaults.
        entry->userState = (*entries)[d]->userState;
        bool moved = false;
        if (sorted) {
            const int e = sortedPosition(entry);
            if (e != d) sortOrderMarked = true;
            // The position is computed with the old row still present, so d and d + 1 both mean
            // "stays here". Qt's row moves refuse these two destinations as well.
            if (e != d && e != d + 1) {
                emit materialsAboutToBeMoved(d, d, e);
                entries->erase(entries->begin() + d);
                // Erasing row d shifts later rows up by one. Moving row 0 of A, B, C, D to e = 3
                // inserts at 2 and gives B, C, new, D; a move upwards needs no correction.
                entries->insert(entries->begin() + (e > d ? e - 1 : e), entry);
                emit materialsMoved();
                moved = true;
            }
        }
        if (!moved) {
            (*entries)[d] = entry;
            emit materialUpdated(entry, d);
        }
        if (s >= 0 && s < static_cast<int>(selection->size())) {
            (*selection)[s] = entry;
            selectionChanged = true;
        }
    }
    if (selectionChanged) emit selectedMaterialsChanged();
    if (sortOrderMarked) emit sortOrderChanged();
}

void MaterialList::selectMaterials(std::vector<int> indexes, bool clearPreviousSelection) {
    // Only passes the request on; the selection vector is not changed here.
    emit selectMaterialsRequested(std::move(indexes), clearPreviousSelection);
}

}  // namespace Libraries::Materials::MaterialLists
