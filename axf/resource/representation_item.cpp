// Representation items: copying, the combined view of resource items and children, parameter
// access, tree and layer queries, and the node type an item is written as.
#include "axf/resource/representation_item.h"

#include <algorithm>
#include <stdexcept>

#include "axf/detail/log.h"
#include "axf/resource/material_item.h"
#include "axf/resource/resource_item.h"
#include "libs/base/string_conversion.h"

namespace axf::resource {

std::unique_ptr<AxFRepresentationItem> AxFRepresentationItemFactory::createItem(std::int32_t kind,
                                                                                const AxFVersion& version) {
    return std::make_unique<AxFRepresentationItem>(kind, version);
}

// Gives null for an item that is no representation. Copy mode 0 leaves out the makeResourcesUnique
// step of assign.
std::unique_ptr<AxFRepresentationItem> AxFRepresentationItemFactory::createCopy(const AxFItem& source) {
    const auto* representation = dynamic_cast<const AxFRepresentationItem*>(&source);
    return representation != nullptr ? std::make_unique<AxFRepresentationItem>(*representation, 0) : nullptr;
}

AxFRepresentationItem::AxFRepresentationItem(std::int32_t kind_, const AxFVersion& version_)
    : kind(kind_), version(version_) {}

AxFRepresentationItem::AxFRepresentationItem(const AxFRepresentationItem& source, int copyMode) {
    assign(source, copyMode);
}

AxFRepresentationItem::~AxFRepresentationItem() = default;

// Passes the width down recursively, so one call on a root reaches the resource items of the whole
// subtree.
void AxFRepresentationItem::setPhysicalWidth(double mm) {
    for (auto& child : children) child->setPhysicalWidth(mm);
    for (auto& [type, item] : resourceItems) item->setPhysicalWidth(mm);
}

void AxFRepresentationItem::setPhysicalHeight(double mm) {
    for (auto& child : children) child->setPhysicalHeight(mm);
    for (auto& [type, item] : resourceItems) item->setPhysicalHeight(mm);
}

// The maximum is taken over the whole subtree; without resource items in it the result stays 0, 0.
std::pair<std::uint32_t, std::uint32_t> AxFRepresentationItem::getMaxResolution() const {
    std::pair<std::uint32_t, std::uint32_t> out{0, 0};
    for (const auto& child : children) out = maxPair(out, child->getMaxResolution());
    for (const auto& [type, item] : resourceItems) out = maxPair(out, item->getMaxResolution());
    return out;
}

std::pair<double, double> AxFRepresentationItem::getMaxPhysicalSize() const {
    std::pair<double, double> out{0, 0};
    for (const auto& child : children) out = maxPair(out, child->getMaxPhysicalSize());
    for (const auto& [type, item] : resourceItems) out = maxPair(out, item->getMaxPhysicalSize());
    return out;
}

std::pair<double, double> AxFRepresentationItem::getMinPhysicalSize() const {
    // The start value must not be 0, or 0 would win each comparison. A subtree without resource
    // items returns kNoMinimumSize, which callers have to tell apart from a real size.
    std::pair<double, double> out{kNoMinimumSize, kNoMinimumSize};
    for (const auto& child : children) out = minPair(out, child->getMinPhysicalSize());
    for (const auto& [type, item] : resourceItems) out = minPair(out, item->getMinPhysicalSize());
    return out;
}

std::size_t AxFRepresentationItem::getChildCount() const { return resourceItems.size() + children.size(); }

// Numbers the resource items first and the child representations after them. With 3 resource items
// and 2 children, index 2 is the last resource item, 3 the first child and 5 gives null.
AxFItem* AxFRepresentationItem::getChild(std::size_t index) {
    if (index < resourceItems.size()) return getResourceItemAt(index);
    index -= resourceItems.size();
    return index < children.size() ? children[index].get() : nullptr;
}

void AxFRepresentationItem::collectResourcePaths(std::set<std::string>& paths) const {
    for (const auto& child : children) child->collectResourcePaths(paths);
    for (const auto& [type, item] : resourceItems) item->collectResourcePaths(paths);
}

void AxFRepresentationItem::assign(const AxFRepresentationItem& other, int copyMode) {
    // The containers are cleared before anything is copied, so a self-assignment would lose the
    // content. For the same reason the source must not lie below this item.
    if (&other == this) return;
    children.clear();
    resourceItems.clear();
    assignBase(other);
    kind = other.kind;
    version = other.version;
    representationClass = other.representationClass;
    description = other.description;
    storageIndex = other.storageIndex;
    profile = other.profile;
    // Descendants are copied with mode 0 whatever copyMode is; makeResourcesUnique then runs once,
    // from the top item, after the whole tree is in place. Going through addChild and
    // setResourceItem points each copy's parent at this item.
    for (const auto& child : other.children) addChild(std::make_unique<AxFRepresentationItem>(*child, 0));
    for (const auto& [type, item] : other.resourceItems) setResourceItem(type, item->clone(0));
    if (copyMode == 1) makeResourcesUnique(this);
}

std::unique_ptr<RepresentationItemFactory> AxFRepresentationItem::createFactory() const {
    return std::make_unique<AxFRepresentationItemFactory>();
}

// Both version bounds are inclusive: 0.1.0 and the current version pass, while 0.0.9 or anything
// newer than current fails.
bool AxFRepresentationItem::isSupported() const {
    return kind != AxFRepresentationKind::None && !(version < AxFVersion(0, 1, 0)) && !(version > AxFVersion::current());
}

AxFResourceItem* AxFRepresentationItem::setResourceItem(std::int32_t textureType,
                                                        std::unique_ptr<AxFResourceItem> item) {
    // A null item is ignored and does not remove the item already stored for the type.
    if (!item) return nullptr;
    item->parent = this;
    auto& slot = resourceItems[textureType];
    // Takes ownership and destroys any earlier item of the same type, so raw pointers to that one
    // become invalid.
    slot = std::move(item);
    return slot.get();
}

std::unique_ptr<AxFRepresentationItem> AxFRepresentationItem::clone(int copyMode) const {
    return std::make_unique<AxFRepresentationItem>(*this, copyMode);
}

// The returned pointer stays valid when more children are added, since the vector moves only the
// owning pointers and not the items.
AxFRepresentationItem* AxFRepresentationItem::addChild(std::unique_ptr<AxFRepresentationItem> child) {
    if (!child) return nullptr;
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

std::string AxFRepresentationItem::getParameter(const std::string& name) const {
    const std::wstring text = getParameter<std::wstring>(name, L"");
    // A value that cannot be converted reads as an empty string, which a caller cannot tell from a
    // missing parameter.
    try {
        return ov::to_utf8(text);
    } catch (const std::exception&) {
        return {};
    }
}

void AxFRepresentationItem::setParameter(const std::string& name, const std::string& utf8) {
    setParameter<std::wstring>(name, ov::from_utf8(utf8));
}

// Looks at direct children only and returns the first match; collectItemsOfKind covers the whole
// subtree.
AxFRepresentationItem* AxFRepresentationItem::findChildOfKind(std::int32_t wanted) const {
    for (const auto& child : children)
        if (child->kind == wanted) return child.get();
    return nullptr;
}

// Starts at the parent, so the item itself never matches. The search ends at the first parent that
// is no representation item.
AxFRepresentationItem* AxFRepresentationItem::findAncestorOfKind(std::int32_t wanted) const {
    for (auto* above = dynamic_cast<AxFRepresentationItem*>(parent); above != nullptr;
         above = dynamic_cast<AxFRepresentationItem*>(above->parent))
        if (above->kind == wanted) return above;
    return nullptr;
}

std::vector<AxFRepresentationItem*> AxFRepresentationItem::collectItemsOfKind(std::int32_t wanted) {
    std::vector<AxFRepresentationItem*> out;
    // The second argument makes getNextItem pass over the item's own subtree, which gives the
    // first item after it. That item bounds the walk; without it the loop would run on into
    // following siblings. The item itself is part of the search.
    AxFItem* const end = getNextItem(this, true);
    for (AxFItem* item = this; item != nullptr && item != end; item = getNextItem(item, false))
        if (auto* representation = dynamic_cast<AxFRepresentationItem*>(item); representation && representation->kind == wanted)
            out.push_back(representation);
    return out;
}

// Counts child representations only, so the result is not an index for getChild, which puts the
// resource items first.
int AxFRepresentationItem::indexOfChild(const AxFItem* item) const {
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == item) return static_cast<int>(i);
    return -1;
}

// With inherit set, the nearest ancestor that has a class supplies it. If none has, the result is
// unset, so callers still have to test it.
RepresentationClass AxFRepresentationItem::getRepresentationClass(bool inherit) const {
    if (representationClass.isSet() || !inherit) return representationClass;
    const auto* above = dynamic_cast<const AxFRepresentationItem*>(parent);
    return above != nullptr ? above->getRepresentationClass(true) : representationClass;
}

// The item's own entry wins over those below it. Children are searched depth first in their stored
// order, and the first hit is returned.
AxFResourceItem* AxFRepresentationItem::findResourceItem(std::int32_t textureType, bool searchChildren) const {
    if (const auto found = resourceItems.find(textureType); found != resourceItems.end()) return found->second.get();
    if (searchChildren)
        for (const auto& child : children)
            if (AxFResourceItem* hit = child->findResourceItem(textureType, true)) return hit;
    return nullptr;
}

// Positions follow the iteration order of the map and can shift when an item of another type is
// added, so they should not be kept across changes.
AxFResourceItem* AxFRepresentationItem::getResourceItemAt(std::size_t index) const {
    if (index >= resourceItems.size()) return nullptr;
    return std::next(resourceItems.begin(), static_cast<std::ptrdiff_t>(index))->second.get();
}

// Compares addresses, not content, and does not look into children: an item owned by a child gives
// None.
std::int32_t AxFRepresentationItem::getTextureTypeOf(const AxFResourceItem* item) const {
    for (const auto& [type, stored] : resourceItems)
        if (stored.get() == item) return type;
    return AxFTextureType::None;
}

std::size_t AxFRepresentationItem::countEnabledResourceItems() const {
    return std::count_if(resourceItems.begin(), resourceItems.end(),
                         [](const auto& entry) { return entry.second->isEnabled(); });
}

// Writes the result into version, here and in each child, so calling it changes the tree. The
// version is only raised: at 1.0.0 with a child needing 1.2.0 and a resource needing 1.1.0 it
// becomes 1.2.0.
AxFVersion AxFRepresentationItem::getRequiredVersion() {
    for (auto& child : children) version = std::max(version, child->getRequiredVersion());
    for (const auto& [type, item] : resourceItems) version = std::max(version, item->getRequiredVersion());
    return version;
}

ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> parseSpecularModel(const std::wstring& text) {
    return parseParameterKey<KORVELT::brdf::EBrdfModelTypeBase>(text);
}

// An empty result means there is no node type for the item, either because of its kind or because
// its model parameter is missing or not recognised. The kinds that stand for a model read that
// parameter, so it has to be set before the name is asked for.
std::string AxFRepresentationItem::getNodeTypeName() const {
    using K = AxFRepresentationKind;
    using M = KORVELT::brdf::EBrdfModelTypeBase;
    switch (kind) {
        case K::CarPaint: return "com.orvane.Carpaint";
        case K::Svbrdf: return "com.orvane.Svbrdf";
        case K::Layered: return "com.orvane.Layered";
        case K::DiffuseModel:
            // The comparison is exact and case-sensitive: "lambert" gives no type name.
            return getParameter<std::wstring>("Model", L"") == L"Lambert" ? "com.orvane.LambertDiffuseModel" : "";
        case K::SpecularModel: {
            const auto model = parseSpecularModel(getParameter<std::wstring>("Model", L""));
            // Text that names no model has to be turned away before value() is used in the switch.
            if (!model.isKnownValue()) return "";
            switch (model.value()) {
                case M::Gaussian: return "com.orvane.GaussianSpecularModel";
                case M::Phong: return "com.orvane.PhongSpecularModel";
                case M::BlinnPhong: return "com.orvane.BlinnPhongSpecularModel";
                case M::Ward: return "com.orvane.WardSpecularModel";
                case M::CookTorrance: return "com.orvane.CookTorranceSpecularModel";
                case M::GGX: return "com.orvane.GGXSpecularModel";
                // This model is recognised but has no node type to be stored as, so it logs an
                // error besides returning the empty name.
                case M::Gaussian2:
                    axf::detail::log(axf::detail::kError, L"Gaussian2 model not intended for storage in AxF file");
                    return "";
            }
            return "";
        }
        case K::TransmissionModel: {
            const std::wstring model = getParameter<std::wstring>("TransmissionModel", L"");
            // The parameter text itself becomes part of the type name, so only these three exact
            // spellings are let through.
            if (model == L"RefractiveDirac" || model == L"NonRefractiveDirac" || model == L"GGX")
                return "com.orvane." + ov::to_utf8(model) + "TransmissionModel";
            return "";
        }
        case K::TabulatedBrdf: return "com.orvane.TabulatedBrdf";
        case K::FlakesBtf: return "com.orvane.FlakesBtf";
        case K::ClearCoatFilter: return "com.orvane.ClearCoatFilter";
        case K::TransparencyFilter: return "com.orvane.TransparencyFilter";
        case K::DisplacementFilter: return "com.orvane.DisplacementFilter";
        // Type names cannot be derived from the kind names: addition is written as
        // SummationOperator, and the subtraction name carries an AxF prefix that the other
        // operators lack.
        case K::AdditionOperator: return "com.orvane.SummationOperator";
        case K::MultiplicationOperator: return "com.orvane.MultiplicationOperator";
        case K::SubtractionOperator: return "com.orvane.AxFSubtractionOperator";
        case K::DivisionOperator: return "com.orvane.DivisionOperator";
        case K::LayeringOperator: return "com.orvane.LayeringOperator";
        case K::Volumetric: return "com.orvane.Volumetric";
        case K::DiffuseEnergyCompensationModel: return "com.orvane.DiffuseCompensationModel";
        case K::SpecularEnergyCompensationModel: return "com.orvane.SpecularCompensationModel";
        case K::SheenEnergyCompensationModel: return "com.orvane.SheenCompensationModel";
        case K::SheenModel:
            return getParameter<std::wstring>("Model", L"") == L"Charlie" ? "com.orvane.CharlieSheenModel" : "";
        default: return "";
    }
}

// Climbs as long as the parent is a representation, so it stops below the material item. Null
// gives null.
AxFRepresentationItem* getRootRepresentationItem(AxFRepresentationItem* item) {
    while (item != nullptr) {
        auto* above = dynamic_cast<AxFRepresentationItem*>(item->parent);
        if (above == nullptr) break;
        item = above;
    }
    return item;
}

// Accepts any item of the tree: it climbs to the nearest representation first, for instance from a
// resource item to its owner, and from there to the root.
AxFRepresentationItem* findRootRepresentation(AxFItem* item) {
    for (; item != nullptr; item = item->parent)
        if (auto* representation = dynamic_cast<AxFRepresentationItem*>(item))
            return getRootRepresentationItem(representation);
    return nullptr;
}

// True for any item inside the preferred representation, since the roots are compared and not the
// item itself. A tree that hangs under no material is never preferred.
bool isPreferredRepresentation(AxFItem* item) {
    AxFRepresentationItem* root = findRootRepresentation(item);
    auto* material = root != nullptr ? dynamic_cast<AxFMaterialItem*>(root->parent) : nullptr;
    return material != nullptr && material->getPreferredChild() == root;
}

namespace {

// The item itself when it is one, else the single layering operator of its subtree.
AxFRepresentationItem* findLayeringOperator(AxFRepresentationItem* item) {
    if (item == nullptr) return nullptr;
    if (item->kind == AxFRepresentationKind::LayeringOperator) return item;
    const auto found = item->collectItemsOfKind(AxFRepresentationKind::LayeringOperator);
    // With several layering operators in the subtree none is chosen, and the layer functions below
    // treat the item as unlayered.
    return found.size() == 1 ? found.front() : nullptr;
}

}  // namespace

// An item without a layering operator counts as one layer, and so does null; a layering operator
// without children gives 0.
std::size_t getLayerCount(AxFRepresentationItem* item) {
    AxFRepresentationItem* layering = findLayeringOperator(item);
    return layering != nullptr ? layering->children.size() : 1;
}

AxFRepresentationItem* getLayer(AxFRepresentationItem* item, std::size_t index) {
    if (AxFRepresentationItem* layering = findLayeringOperator(item))
        return index < layering->children.size() ? layering->children[index].get() : nullptr;
    if (index != 0) return nullptr;
    // An unlayered item has only layer 0, which is what lies under its leading transparency and
    // displacement filters, followed through their first children. A filter without children gives
    // null.
    while (item != nullptr && (item->kind == AxFRepresentationKind::TransparencyFilter ||
                               item->kind == AxFRepresentationKind::DisplacementFilter))
        item = item->children.empty() ? nullptr : item->children.front().get();
    return item;
}

std::vector<std::int32_t> getLayerScopes(AxFRepresentationItem* item) {
    AxFRepresentationItem* layering = findLayeringOperator(item);
    if (layering == nullptr) return {kScopeLastLayer};
    const std::size_t n = layering->children.size();
    // Has to precede the next line, where n - 1 would wrap around to a huge unsigned count for 0
    // layers.
    if (n == 0) return {};
    // Entry i is the scope of layer i: three layers give 1, 1, kScopeLastLayer.
    // collectResourceItemsByScope relies on this alignment.
    std::vector<std::int32_t> scopes(n - 1, 1);
    scopes.push_back(kScopeLastLayer);
    return scopes;
}

// Scope 2 is the whole item, 1 the second to last layer and 0 the last one. With three layers, 1
// gives the layer at index 1 and 0 the one at index 2. Scope 1 needs a layering operator with at
// least two layers.
AxFRepresentationItem* getScopeItem(AxFRepresentationItem* item, std::int32_t scope) {
    const std::size_t count = getLayerCount(item);
    switch (scope) {
        case 2: return item;
        case 1: return findLayeringOperator(item) != nullptr && count >= 2 ? getLayer(item, count - 2) : nullptr;
        case 0: return count > 0 ? getLayer(item, count - 1) : nullptr;
        default: return nullptr;
    }
}

// The index refers to the layers of the item's root, however deep the item lies. Items outside the
// layers, such as a filter above them, get -1.
int getLayerIndex(AxFItem* item) {
    AxFRepresentationItem* root = findRootRepresentation(item);
    if (root == nullptr) return -1;
    const std::size_t count = getLayerCount(root);
    for (std::size_t i = 0; i < count; ++i)
        if (AxFRepresentationItem* layer = getLayer(root, i); layer != nullptr && isInParentChain(layer, item))
            return static_cast<int>(i);
    return -1;
}

std::int32_t getLayerScope(AxFItem* item) {
    AxFRepresentationItem* root = findRootRepresentation(item);
    if (root == nullptr) return kScopeNone;
    // Scopes are tried in layer order and the first one whose item contains the given item is
    // returned.
    for (const std::int32_t scope : getLayerScopes(root))
        if (AxFRepresentationItem* scoped = getScopeItem(root, scope); scoped != nullptr && isInParentChain(scoped, item))
            return scope;
    return kScopeNone;
}

ResourceItemsByLayer collectResourceItemsByLayer(AxFRepresentationItem* item, bool normalizeTypes) {
    ResourceItemsByLayer out;
    AxFItem* const end = getNextItem(item, true);
    for (AxFItem* current = item; current != nullptr && current != end; current = getNextItem(current, false)) {
        auto* representation = dynamic_cast<AxFRepresentationItem*>(current);
        if (representation == nullptr) continue;
        // The layer is found once per representation, as its resource items share it. It is
        // counted from the root even when the walk started at a lower item.
        const int layer = getLayerIndex(representation);
        for (const auto& [type, resourceItem] : representation->resourceItems)
            out[{layer, normalizeTypes ? normalizeTextureType(type) : type}] = resourceItem.get();
    }
    return out;
}

// The key changes its order: the input holds layer and type, the result type and scope, although
// both use the same map type.
ResourceItemsByLayer collectResourceItemsByScope(AxFRepresentationItem* item, const ResourceItemsByLayer& byLayer) {
    const std::vector<std::int32_t> scopes = getLayerScopes(item);
    ResourceItemsByLayer out;
    for (const auto& [key, resourceItem] : byLayer) {
        // Layer -1 has no scope entry and becomes kScopeNone. Other indices must fit the layers of
        // the item passed in, or at() throws: a map made from a three-layer root does not fit an
        // unlayered sub-item, which has one scope.
        const std::int32_t scope = key.first < 0 ? kScopeNone : scopes.at(static_cast<std::size_t>(key.first));
        // emplace keeps the first entry for a key. With three layers, the first two share scope 1,
        // so of two items of the same type there only the one met first is kept.
        out.emplace(std::make_pair(key.second, scope), resourceItem);
    }
    return out;
}

}  // namespace axf::resource
