// Writing a material item into an AxF file: its representations (stored ones at their entries,
// new ones after them, shared data stored once), then the entries renumbered in the item's
// order, the preferred index, the example spectra and the file version.
#include <algorithm>
#include <map>
#include <set>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace {

// Two items with the same location list but different data cannot both keep it: the later one
// is written as new data. An item without data has nothing the list could name.
void resolveSharedPaths(const std::vector<AxFRepresentationItem*>& items) {
    std::map<std::vector<std::string>, const Resource*> registered;
    for (AxFRepresentationItem* item : items) {
        AxFItem* const end = getNextItem(item, true);
        for (AxFItem* current = item; current != nullptr && current != end; current = getNextItem(current, false)) {
            auto* resourceItem = dynamic_cast<AxFResourceItem*>(current);
            if (resourceItem == nullptr || resourceItem->resourcePaths.empty()) continue;
            const Resource* data = resourceItem->resource.get();
            const auto [entry, inserted] = registered.emplace(resourceItem->resourcePaths, data);
            if (data == nullptr || (!inserted && entry->second != data)) resourceItem->resourcePaths.clear();
            if (inserted && data == nullptr) registered.erase(entry);
        }
    }
}

void writeExampleSpectra(AxFMaterialNode* material, const ov::SpectrumArray& spectra) {
    if (spectra.getSpectrumCount() == 0 || spectra.wavelengths.size() == 0) {
        if (material->findExampleSpectraNode() != nullptr) material->removeChild("ExampleReflectanceSpectra");
        return;
    }
    AxFSpectrumArrayNode* node = material->getExampleSpectraNode(true);
    if (node == nullptr) return;
    const std::uint64_t count = static_cast<std::uint64_t>(spectra.wavelengths.size());
    node->writeFloatDataset("Wavelengths", spectra.wavelengths.data(), 1, &count);
    const std::uint64_t extent[2] = {spectra.getSpectrumCount(), static_cast<std::uint64_t>(spectra.values.cols())};
    node->writeFloatDataset("Data", spectra.values.data(), 2, extent);
}

}  // namespace

bool AxFMaterialItem::writeToFile(AxFFile& file, const std::string& materialName, int resourceWriteMode,
                                  bool toEditGroup, std::shared_ptr<WrittenResourceMap> writtenResources,
                                  bool* versionChanged) {
    // A read-only file would take nothing, yet every write below would report success.
    if (!file.isOpen() || file.isReadOnly()) return false;
    AxFMaterialCollectionNode* materials = file.getMaterialsNode(true);
    if (materials == nullptr) return false;
    AxFMaterialNode* material = materials->getChild<AxFMaterialNode>(materialName);
    if (material == nullptr) material = materials->createChild<AxFMaterialNode>(materialName, true);
    if (material == nullptr) return false;
    if (!writtenResources) writtenResources = std::make_shared<WrittenResourceMap>();

    std::vector<AxFRepresentationItem*> sorted;
    for (const auto& child : children) sorted.push_back(child.get());
    std::stable_sort(sorted.begin(), sorted.end(), [](const AxFRepresentationItem* a, const AxFRepresentationItem* b) {
        if (a->storageIndex < 0 || b->storageIndex < 0) return a->storageIndex >= 0 && b->storageIndex < 0;
        return a->storageIndex < b->storageIndex;
    });
    resolveSharedPaths(sorted);

    bool result = true;
    std::set<std::int32_t> taken;
    for (AxFRepresentationItem* item : sorted) {
        const AxFVersion before = item->version;
        // Two items claiming one entry (a copy keeps its source's index) would overwrite each
        // other there: the later one becomes a new entry.
        std::int32_t index = item->storageIndex >= 0 && taken.count(item->storageIndex) != 0 ? -1 : item->storageIndex;
        result = item->writeToNode(material, index, resourceWriteMode, toEditGroup, writtenResources) && result;
        if (item->storageIndex >= 0) taken.insert(item->storageIndex);
        if (versionChanged != nullptr && !(item->version == before)) *versionChanged = true;
    }

    std::vector<std::uint64_t> stored;
    for (const auto& child : children)
        if (child->storageIndex >= 0) stored.push_back(static_cast<std::uint64_t>(child->storageIndex));
    if (stored.size() < children.size()) return false;

    const std::size_t n = children.size();
    std::vector<std::int32_t> newIndex(n);
    for (std::size_t k = 0; k < n; ++k) newIndex[k] = static_cast<std::int32_t>(k);
    if (n >= 2 && children[1]->version == AxFVersion(1, 0, 0)) {
        std::swap(stored[0], stored[1]);
        std::swap(newIndex[0], newIndex[1]);
    }

    bool renumbered = true;
    // Without representations there is nothing to renumber and no preference to keep.
    if (n > 0) {
        AxFBaseNode* target = nullptr;
        if (toEditGroup) {
            AxFKorveltEditNode* edit = material->getEditNode(true);
            target = edit != nullptr ? edit->getInputSemantics(true) : nullptr;
        } else {
            target = material->findRepresentationsNode();
        }
        renumbered = target != nullptr && target->reindexEnumeration(stored);
        for (std::size_t k = 0; k < n; ++k) children[k]->storageIndex = newIndex[k];
    }
    material->setPreferredRepresentationIndex(n > 0 ? newIndex[0] : -1);
    writeExampleSpectra(material, exampleSpectra);
    material->removeUnusedResources(toEditGroup);
    file.updateVersion();
    return result && renumbered;
}

}  // namespace axf::resource
