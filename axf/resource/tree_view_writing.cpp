// Writing a tree-view tree back into its AxF file: only what changed is written, parts that may
// not be edited keep their stored nodes, Fresnel terms are stored in the file's own form, and a
// successful write clears the change flags.
#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/tree_view_item.h"

namespace axf::resource {
namespace {

using K = AxFRepresentationKind;

// Both bounds are inclusive: 0.1.0 and 1.9.0 pass, while 1.9.1 is out of range and its stored node
// is left alone.
bool inEditableRange(const AxFVersion& version) {
    return !(version < AxFVersion(0, 1, 0)) && !(version > AxFVersion(1, 9, 0));
}

// A node that exists but has neither children nor datasets counts as missing, so an unchanged
// representation is still written into it.
bool hasContent(const AxFBaseNode* node) {
    return node != nullptr && (node->getChildCount() != 0 || node->getDatasetCount() != 0);
}

// The sign test must come before the cast: -1 would otherwise become 18446744073709551615 as an
// unsigned index.
AxFRepresentationNode* storedRepresentation(AxFMaterialNode* material, std::int32_t index) {
    return index < 0 ? nullptr : material->getRepresentationByIndex(static_cast<std::uint64_t>(index));
}

bool isFilterKind(std::int32_t kind) {
    return kind == K::ClearCoatFilter || kind == K::TransparencyFilter || kind == K::DisplacementFilter;
}

}  // namespace

bool TreeViewMaterialItem::writeToFile(AxFFile& file, const std::string& materialName, int resourceWriteMode,
                                       bool toEditGroup, std::shared_ptr<WrittenResourceMap> writtenResources,
                                       bool* versionChanged) {
    if (!file.isOpen() || file.isReadOnly()) return false;
    if (!isEditable()) return false;
    std::uint64_t storedCount = 0;
    // If the collection or the material is not there, the count stays 0, so a material with
    // children is written even when nothing was modified.
    if (AxFMaterialCollectionNode* materials = file.getMaterialsNode(false))
        if (auto* material = materials->getChild<AxFMaterialNode>(materialName))
            storedCount = toEditGroup ? material->getInputSemanticsCount() : material->getRepresentationCount();
    // Catches reordering, which the count alone misses: storage indices 0, 2, 1 match a stored
    // count of 3, yet the second child sits at 2 instead of 1.
    bool outOfPlace = false;
    for (std::size_t i = 0; i < children.size(); ++i)
        outOfPlace = outOfPlace || children[i]->storageIndex != static_cast<std::int32_t>(i);
    if (!isModified() && storedCount == children.size() && !outOfPlace) return true;
    const bool result = AxFMaterialItem::writeToFile(file, materialName, resourceWriteMode, toEditGroup,
                                                     std::move(writtenResources), versionChanged);
    if (result) modified = false;
    return result;
}

bool TreeViewRepresentationItem::writeToNode(AxFMaterialNode* material, std::int32_t& index, int resourceWriteMode,
                                             bool toEditGroup, std::shared_ptr<WrittenResourceMap> written) {
    if (material == nullptr) return false;
    const bool changed = TreeViewItem::isModified() || isChangedForWriting();
    // What may not be edited was never taken apart: its stored node stays as it is.
    if (!isEditable() || kind == K::None || !inEditableRange(version))
        return hasContent(storedRepresentation(material, index));
    const bool missing = !hasContent(storedRepresentation(material, index));
    if (!changed && !missing) return true;

    std::vector<AxFRepresentationItem*> models = collectItemsOfKind(K::SpecularModel);
    // Compensation models without a specular amount of their own depend on the model's amount.
    // When that changed, they are marked modified here, because writeContents would otherwise skip
    // them as unchanged. With more than one specular model nothing is marked.
    if (getRepresentationClass(false) == ERepresentationClassBase::EnergyPreservingSVBRDF && models.size() == 1) {
        auto* amount = dynamic_cast<TreeViewResourceItem*>(models.front()->findResourceItem(SpecularAmount, false));
        if (amount != nullptr && amount->isModified())
            for (const std::int32_t compensation : {K::SpecularEnergyCompensationModel, K::DiffuseEnergyCompensationModel})
                for (AxFRepresentationItem* item : collectItemsOfKind(compensation))
                    if (item->isSupported() && !item->hasParameter("NonDefaultSpecularModel") &&
                        !item->hasResourceItem(SpecularAmount))
                        if (auto* tv = dynamic_cast<TreeViewItem*>(item)) tv->modified = true;
    }
    // From here until the normalize call the tree is in file form. The way back depends only on
    // whether something was converted, so it also happens after a failed write.
    const bool externalized = externalizeFresnelOfItems(true, false, models);
    const bool result = AxFRepresentationItem::writeToNode(material, index, resourceWriteMode, toEditGroup, written);
    if (externalized) normalizeFresnelOfItems(true, false, models);
    if (result && !toEditGroup) {
        // Walks down from this item through filters whose resources are all disabled and forgets
        // their saved states. A clear-coat filter above a transparency filter resets both if both
        // are disabled; an enabled resource in the upper one stops the walk before either is
        // reset.
        for (auto* current = this; current != nullptr && isFilterKind(current->kind);) {
            if (current->countEnabledResourceItems() != 0) break;
            for (auto& [type, item] : current->resourceItems)
                if (auto* tv = dynamic_cast<TreeViewResourceItem*>(item.get()))
                    tv->savedTextureEnabled = tv->savedUniformEnabled = false;
            current = current->children.empty()
                          ? nullptr
                          : dynamic_cast<TreeViewRepresentationItem*>(current->children.front().get());
        }
    }
    return result;
}

bool TreeViewRepresentationItem::writeContents(AxFRepresentationNode* node, int resourceWriteMode,
                                               WrittenResourceMap& written, bool skipUneditedFilters) {
    if (node == nullptr || node->isReadOnly()) return false;
    if (!isEditable() || kind == K::None || !inEditableRange(version)) return true;
    const bool changed = TreeViewItem::isModified() || isChangedForWriting();
    // An empty node is filled even without a change; only one with content may be skipped.
    if (!changed && hasContent(node)) return true;
    const bool result = AxFRepresentationItem::writeContents(node, resourceWriteMode, written, skipUneditedFilters);
    if (result) modified = false;
    return result;
}

bool TreeViewResourceItem::writeToNode(AxFRepresentationNode* representation, int textureType, bool onlyEnabled,
                                       int writeMode, WrittenResourceMap& written, bool updateVersion) {
    // With writeMode 1, a free item gets 1 if modified and 2 if not, as does any item outside the
    // preferred representation. A preferred item that is not free gets 3 when it is unmodified and
    // has resource paths, otherwise 1.
    const bool free = isFreeToEdit(this);
    int mode = writeMode;
    if (free || !isPreferredRepresentation(this))
        mode = isModified() ? writeMode : 2;
    else if (!isModified() && !resourcePaths.empty())
        mode = 3;
    const bool result =
        AxFResourceItem::writeToNode(representation, textureType, onlyEnabled, mode, written, updateVersion);
    // Flags are cleared only on success, so a failed write can be repeated without losing track of
    // the edit.
    if (result) {
        rememberEnabledState();
        textureModified = uniformModified = false;
        modified = false;
    }
    return result;
}

}  // namespace axf::resource
