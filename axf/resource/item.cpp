// Walks over item trees: pre-order iteration, ancestry and collected resource paths.
#include "axf/resource/item.h"

#include "axf/resource/material_item.h"

namespace axf::resource {

void AxFItem::assignBase(const AxFItem& other) {
    parameters = other.parameters;
    uninterpretedTypeName = other.uninterpretedTypeName;
    // Every walk climbs through parent, so a copy that kept the source's parent would be taken for
    // a member of that tree. It stays detached until addChild or setParent links it.
    parent = nullptr;
}

void setParent(AxFItem* item, AxFItem* parent) {
    if (item != nullptr) item->parent = parent;
}

AxFItem* getNextItem(AxFItem* item, bool skipChildren) {
    if (item == nullptr) return nullptr;
    if (!skipChildren && item->getChildCount() > 0)
        if (AxFItem* first = item->getChild(0)) return first;
    // No position is kept between calls: the item is searched for among its parent's children. A
    // last child matches nothing, because i + 1 < count leaves it out, and the climb goes on. With
    // root(A(A1), B), A1 has no later sibling, A is found at 0, and B is returned.
    for (AxFItem* current = item; current->parent != nullptr; current = current->parent) {
        AxFItem* parent = current->parent;
        const std::size_t count = parent->getChildCount();
        for (std::size_t i = 0; i + 1 < count; ++i)
            if (parent->getChild(i) == current) return parent->getChild(i + 1);
    }
    return nullptr;
}

bool isInParentChain(const AxFItem* candidate, const AxFItem* item) {
    for (; item != nullptr; item = item->parent)
        if (item == candidate) return true;
    return false;
}

AxFItem* getRootItem(AxFItem* item) {
    while (item != nullptr && item->parent != nullptr) item = item->parent;
    return item;
}

void getAllResourcePaths(const AxFItem* item, std::set<std::string>& paths) {
    paths.clear();
    if (item != nullptr) item->collectResourcePaths(paths);
}

AxFMaterialItem* findMaterialItem(AxFItem* item) {
    for (; item != nullptr; item = item->parent)
        if (auto* material = dynamic_cast<AxFMaterialItem*>(item)) return material;
    return nullptr;
}

// A 1x1 resolution has the product 1 and counts as untextured. The item must not be null here.
bool isTextured(const AxFItem* item) {
    const auto resolution = item->getMaxResolution();
    const auto size = item->getMaxPhysicalSize();
    return static_cast<std::uint32_t>(resolution.first * resolution.second) > 1 && size.first > 0 && size.second > 0;
}

}  // namespace axf::resource
