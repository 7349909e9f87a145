// Editing a representation item's children and resource items, and putting new resource data
// under a texture type so that an existing item of the same shape keeps its place and flags.
#include <algorithm>

#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {

// An index at or past the end appends instead of failing; a null child is refused. The returned
// pointer is not owning, as the list keeps the child.
AxFRepresentationItem* AxFRepresentationItem::insertChild(std::unique_ptr<AxFRepresentationItem> child,
                                                          std::size_t index) {
    if (!child) return nullptr;
    if (index >= children.size()) return addChild(std::move(child));
    child->parent = this;
    return children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), std::move(child))->get();
}

// An index out of range is ignored. Otherwise the child is destroyed with its subtree, and
// pointers to it become invalid.
void AxFRepresentationItem::removeChild(std::size_t index) {
    if (index < children.size()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
}

void AxFRepresentationItem::clearChildren() { children.clear(); }

// Looks only below this item; containsKind also tests the item itself.
bool AxFRepresentationItem::hasChildOfKind(std::int32_t wanted, bool recursive) const {
    return std::any_of(children.begin(), children.end(), [&](const auto& child) {
        return child->kind == wanted || (recursive && child->hasChildOfKind(wanted, true));
    });
}

bool AxFRepresentationItem::containsKind(std::int32_t wanted) const {
    return kind == wanted || hasChildOfKind(wanted, true);
}

// Appends in depth-first order, each item before its children, and keeps what the list already
// holds.
void AxFRepresentationItem::collectItemsOfKindInto(std::int32_t wanted, std::vector<AxFRepresentationItem*>& out) {
    if (kind == wanted) out.push_back(this);
    for (auto& child : children) child->collectItemsOfKindInto(wanted, out);
}

// True without a parent as well as under a parent of another type, such as a material.
bool AxFRepresentationItem::isTopLevel() const { return dynamic_cast<AxFRepresentationItem*>(parent) == nullptr; }

bool AxFRepresentationItem::isFirstRepresentationOfMaterial() {
    AxFMaterialItem* material = findMaterialItem(this);
    return material != nullptr && material->getPreferredChild() == this;
}

void AxFRepresentationItem::removeResourceItem(std::int32_t textureType) { resourceItems.erase(textureType); }

void AxFRepresentationItem::clearResourceItems() { resourceItems.clear(); }

bool AxFRepresentationItem::hasResourceItem(std::int32_t textureType) const {
    return resourceItems.count(textureType) != 0;
}

bool AxFRepresentationItem::hasParameter(const std::string& name) const { return parameters.count(name) != 0; }

AxFResourceItem* AxFRepresentationItem::setResourceData(std::int32_t textureType, const ResourcePtr& first,
                                                        const ResourcePtr& second) {
    // Makes a lone resource always the first. The swapped call has an empty second, so it recurses
    // only once.
    if (!first && second) return setResourceData(textureType, second, ResourcePtr());
    const auto found = resourceItems.find(textureType);
    AxFResourceItem* existing = found != resourceItems.end() ? found->second.get() : nullptr;
    if (existing != nullptr && existing->mode.isSet()) {
        // Only a product of exactly two plain lookups is reused; any other shape is replaced
        // further down.
        if (existing->mode == ELookupModeBase::mul && existing->children.size() == 2 && second &&
            existing->children[0]->mode == ELookupModeBase::lookup &&
            existing->children[1]->mode == ELookupModeBase::lookup) {
            // The second resource goes to child 0 and the first to child 1, the same order in
            // which a new product is built below.
            existing->children[0]->setResource(second, 0);
            existing->children[1]->setResource(first, 0);
            existing->children[0]->setEnabled(true);
            existing->children[1]->setEnabled(true);
            return existing;
        }
        // A single lookup keeps its item and takes the new resource; the paths kept for the former
        // one are dropped.
        if (existing->mode == ELookupModeBase::lookup && !second) {
            existing->setResource(first, 0);
            existing->setEnabled(true);
            existing->resourcePaths.clear();
            return existing;
        }
    }
    // Reached when no item has the wanted shape, for example a single lookup that now gets two
    // resources. The item under this texture type is then set anew.
    if (!second) return setResourceItem(textureType, std::make_unique<AxFResourceItem>(first, 0));
    LookupMode mul;
    mul.assign(ELookupModeBase::mul);
    AxFResourceItem* product = setResourceItem(textureType, std::make_unique<AxFResourceItem>(mul));
    product->addChild(std::make_unique<AxFResourceItem>(second, 0));
    product->addChild(std::make_unique<AxFResourceItem>(first, 0));
    return product;
}

void clearSubtreeResourcePaths(AxFItem* item) {
    // The item that follows the whole subtree marks the end, so the walk does not run on into
    // siblings. For the last subtree it is null and the walk ends with the tree.
    AxFItem* const end = getNextItem(item, true);
    for (AxFItem* current = item; current != nullptr && current != end; current = getNextItem(current, false))
        if (auto* resourceItem = dynamic_cast<AxFResourceItem*>(current)) resourceItem->resourcePaths.clear();
}

}  // namespace axf::resource
