// The ordered list of material descriptors behind a material view. Every change is announced
// the way a Qt item model announces it: an about-to signal naming the row, the change, then a
// done signal. Rows are never changed in place: a change puts a new entry in the row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <QObject>

#include "processing/materials/material_descriptor.h"

namespace Libraries::Materials::MaterialLists {

class MaterialListEntry {
public:
    explicit MaterialListEntry(Descriptor::MaterialDescriptorPtr descriptor) : descriptor(std::move(descriptor)) {}
    virtual ~MaterialListEntry() = default;

    Descriptor::MaterialDescriptorPtr descriptor;
    std::int32_t userState = 0;
    // Held for the views; the list itself only reads descriptor and userState.
    std::shared_ptr<void> viewObject;
    std::int64_t identifier = -1;
    boost::shared_ptr<void> viewResource;
    std::uint64_t viewWords[2] = {0, 0};
};

using MaterialListEntryPtr = std::shared_ptr<MaterialListEntry>;
using MaterialEntries = std::vector<MaterialListEntryPtr>;

class MaterialList : public QObject {
    Q_OBJECT

public:
    MaterialList();
    ~MaterialList() override;

    void clear();
    void addMaterial(Descriptor::MaterialDescriptorPtr descriptor, bool sorted, bool unique);
    void addMaterials(Descriptor::MaterialDescriptorListPtr descriptors, bool sorted, bool unique);
    // At most one row per given descriptor goes; the selection is left alone.
    void removeMaterials(Descriptor::MaterialDescriptorListPtr descriptors);
    // Puts a row for the k-th replacement where the k-th previous descriptor is; an empty
    // replacement removes that row.
    void updateMaterials(Descriptor::MaterialDescriptorListPtr previous, Descriptor::MaterialDescriptorListPtr replacements,
                         bool sorted);
    void selectMaterials(std::vector<int> indexes, bool clearPreviousSelection);

    int indexOfEntry(const MaterialListEntryPtr& entry) const;
    int indexOfDescriptor(const Descriptor::MaterialDescriptorPtr& descriptor, const MaterialEntries& rows) const;
    int sortedPosition(const MaterialListEntryPtr& entry) const;
    // Folders, then catalogues, combined materials, layered combined materials, the rest; within
    // a rank by display name, ASCII letter case ignored.
    bool lessThan(const MaterialListEntryPtr& a, const MaterialListEntryPtr& b) const;

    // The rows in display order; when reserveLastEntry is set the last one is a fixed row that
    // searches, ordering, insertion and removal leave alone.
    std::unique_ptr<MaterialEntries> entries;
    std::unique_ptr<MaterialEntries> selection;
    bool reserveLastEntry = false;

signals:
    void materialListAboutToBeChanged();
    void materialListChanged();
    void materialUpdated(Libraries::Materials::MaterialLists::MaterialListEntryPtr material, int index);
    void materialsAboutToBeAdded(int firstIndex, int lastIndex);
    void materialsAdded();
    void materialsAboutToBeMoved(int firstSourceIndex, int lastSourceIndex, int destinationIndex);
    void materialsMoved();
    void materialsAboutToBeRemoved(int firstIndex, int lastIndex);
    void materialsRemoved();
    void materialCountChanged();
    void sortOrderChanged();
    void selectMaterialsRequested(std::vector<int> indexes, bool clearPreviousSelection);
    void selectedMaterialsChanged();

private:
    // The material rows: all of entries but a reserved last one.
    int materialRowCount() const;
    void removeRow(int row);
};

}  // namespace Libraries::Materials::MaterialLists

Q_DECLARE_METATYPE(Libraries::Materials::MaterialLists::MaterialListEntryPtr)
