// The material item: its representations as one list, copies with shared or own data.
#include "axf/resource/material_item.h"

#include "axf/resource/representation_item.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {

// Defined here because the header just declares AxFRepresentationItem, and destroying the
// unique_ptr children needs the full type.
AxFMaterialItem::AxFMaterialItem() = default;
AxFMaterialItem::~AxFMaterialItem() = default;

void AxFMaterialItem::setPhysicalWidth(double mm) {
    for (auto& child : children) child->setPhysicalWidth(mm);
}

void AxFMaterialItem::setPhysicalHeight(double mm) {
    for (auto& child : children) child->setPhysicalHeight(mm);
}

std::pair<std::uint32_t, std::uint32_t> AxFMaterialItem::getMaxResolution() const {
    std::pair<std::uint32_t, std::uint32_t> out{0, 0};
    for (const auto& child : children) out = maxPair(out, child->getMaxResolution());
    return out;
}

std::pair<double, double> AxFMaterialItem::getMaxPhysicalSize() const {
    std::pair<double, double> out{0, 0};
    for (const auto& child : children) out = maxPair(out, child->getMaxPhysicalSize());
    return out;
}

std::pair<double, double> AxFMaterialItem::getMinPhysicalSize() const {
    // The largest double is the neutral start for a minimum, so a material without children
    // reports kNoMinimumSize, not 0.
    std::pair<double, double> out{kNoMinimumSize, kNoMinimumSize};
    for (const auto& child : children) out = minPair(out, child->getMinPhysicalSize());
    return out;
}

AxFItem* AxFMaterialItem::getChild(std::size_t index) {
    return index < children.size() ? children[index].get() : nullptr;
}

void AxFMaterialItem::collectResourcePaths(std::set<std::string>& paths) const {
    for (const auto& child : children) child->collectResourcePaths(paths);
}

void AxFMaterialItem::assign(const AxFMaterialItem& other, int copyMode) {
    // Must come before the clear, which would otherwise destroy the very children to be copied.
    if (&other == this) return;
    children.clear();
    assignBase(other);
    name = other.name;
    wideName = other.wideName;
    exampleSpectra = other.exampleSpectra;
    // Children are first copied with mode 0. For mode 1 the data is separated once, over the
    // finished tree, so that data used by two representations can stay shared between their
    // copies.
    for (const auto& child : other.children) addChild(std::make_unique<AxFRepresentationItem>(*child, 0));
    if (copyMode == 1) makeResourcesUnique(this);
}

std::unique_ptr<AxFMaterialItem> AxFMaterialItem::clone(int copyMode) const {
    auto copy = std::make_unique<AxFMaterialItem>();
    copy->assign(*this, copyMode);
    return copy;
}

// Takes ownership and returns a plain pointer. Growth of the vector moves the unique_ptrs but not
// the items, so the pointer holds until the child is destroyed, for example by clearChildren or
// assign.
AxFRepresentationItem* AxFMaterialItem::addChild(std::unique_ptr<AxFRepresentationItem> child) {
    if (!child) return nullptr;
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

// Compares addresses and looks at direct children alone; a deeper item gives -1, as does null.
int AxFMaterialItem::indexOfChild(const AxFItem* item) const {
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == item) return static_cast<int>(i);
    return -1;
}

AxFRepresentationItem* AxFMaterialItem::getPreferredChild() const {
    return children.empty() ? nullptr : children.front().get();
}

void AxFMaterialItem::clearChildren() { children.clear(); }

// Both ends of the version range are included: 0.1.0 passes because it is not less than 0.1.0, and
// the current version passes likewise. List order decides among several matches.
AxFRepresentationItem* AxFMaterialItem::findFirstSupportedChild() const {
    for (const auto& child : children)
        if (!(child->version < AxFVersion(0, 1, 0)) && !(child->version > AxFVersion::current())) return child.get();
    return nullptr;
}

}  // namespace axf::resource
