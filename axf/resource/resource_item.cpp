// Resource items read from resource operator nodes, evaluated into one resource, hashed and
// compared by structure, and copied with or without their own data.
#include "axf/resource/resource_item.h"

#include <algorithm>
#include <map>

#include <boost/container_hash/hash.hpp>
#include <boost/smart_ptr/make_shared.hpp>

#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"

namespace axf::resource {
namespace {

// Builds trees of resource items from operator nodes and answers questions about them by
// recursion: a lookup answers from its own resource, an operator asks its children. Loading goes
// through a cache keyed by location list, so lookups of the same locations share one Resource
// object. Hashing and comparison rely on that sharing, since both look at the address of the data
// and not at its content. Evaluation therefore copies before it combines, and makeResourcesUnique
// separates a subtree from the shared data while keeping the sharing inside it.
LookupMode lookupMode(ELookupModeBase::value_type value) {
    LookupMode mode;
    mode.assign(value);
    return mode;
}

boost::shared_ptr<Resource> copyOf(const Resource& source) {
    auto copy = boost::make_shared<Resource>();
    copy->assign(source);
    return copy;
}

}  // namespace

// The order of the paths counts, as it does for the vector comparison of the cache, so the same
// locations in another order are a separate entry. An empty list hashes to 0.
std::size_t ResourcePathsHash::operator()(const std::vector<std::string>& paths) const {
    std::size_t seed = 0;
    for (const std::string& path : paths) boost::hash_combine(seed, path);
    return seed;
}

// assign is virtual, but while this constructor runs the call reaches AxFResourceItem::assign and
// no override of a derived class.
AxFResourceItem::AxFResourceItem(const AxFResourceItem& other, int copyMode) { assign(other, copyMode); }

AxFResourceItem::AxFResourceItem(const boost::shared_ptr<Resource>& data, int copyMode)
    : mode(lookupMode(ELookupModeBase::lookup)) {
    setResource(data, copyMode);
}

AxFResourceItem::AxFResourceItem(const std::vector<float>& values, const ResourceType& type)
    : mode(lookupMode(ELookupModeBase::lookup)) {
    resource = boost::make_shared<Resource>(0, type, nullptr, ImageOrigin());
    resource->setValues(values);
}

// The result of the load is not kept: a null node or one of an unsupported type leaves an item
// without children or data instead of raising an error.
AxFResourceItem::AxFResourceItem(AxFResourceOperatorNode* node, ResourceCache& cache) { loadFromNode(node, cache); }

AxFResourceItem::AxFResourceItem(const LookupMode& mode_) : mode(mode_) {}

AxFResourceItem::~AxFResourceItem() = default;

bool AxFResourceItem::isLookup() const {
    return mode == ELookupModeBase::lookup || mode == ELookupModeBase::chunklookup;
}

bool AxFResourceItem::isOperator() const {
    return mode == ELookupModeBase::mul || mode == ELookupModeBase::add || mode == ELookupModeBase::div ||
           mode == ELookupModeBase::sub;
}

bool AxFResourceItem::isPlainLookup() const { return mode == ELookupModeBase::lookup; }

// Writes into the Resource itself, so other items holding the same object see the new width too.
// Call makeResourcesUnique first where that is not wanted.
void AxFResourceItem::setPhysicalWidth(double mm) {
    if (resource) resource->physicalWidth = mm;
    for (auto& child : children) child->setPhysicalWidth(mm);
}

void AxFResourceItem::setPhysicalHeight(double mm) {
    if (resource) resource->physicalHeight = mm;
    for (auto& child : children) child->setPhysicalHeight(mm);
}

std::pair<std::uint32_t, std::uint32_t> AxFResourceItem::getMaxResolution() const {
    if (isPlainLookup()) return resource ? resource->getLevelSize(0) : std::pair<std::uint32_t, std::uint32_t>{0, 0};
    std::pair<std::uint32_t, std::uint32_t> out{0, 0};
    for (const auto& child : children) out = maxPair(out, child->getMaxResolution());
    return out;
}

std::pair<double, double> AxFResourceItem::getMaxPhysicalSize() const {
    if (isPlainLookup())
        return resource ? std::pair<double, double>{resource->physicalWidth, resource->physicalHeight}
                        : std::pair<double, double>{0, 0};
    std::pair<double, double> out{0, 0};
    for (const auto& child : children) out = maxPair(out, child->getMaxPhysicalSize());
    return out;
}

std::pair<double, double> AxFResourceItem::getMinPhysicalSize() const {
    // A lookup has just one size, so its minimum equals its maximum.
    if (isPlainLookup()) return getMaxPhysicalSize();
    // An operator without children hands this starting pair back unchanged.
    std::pair<double, double> out{kNoMinimumSize, kNoMinimumSize};
    for (const auto& child : children) out = minPair(out, child->getMinPhysicalSize());
    return out;
}

AxFItem* AxFResourceItem::getChild(std::size_t index) {
    return index < children.size() ? children[index].get() : nullptr;
}

void AxFResourceItem::collectResourcePaths(std::set<std::string>& paths) const {
    for (const auto& child : children) child->collectResourcePaths(paths);
    paths.insert(resourcePaths.begin(), resourcePaths.end());
}

void AxFResourceItem::assign(const AxFResourceItem& other, int copyMode) {
    // Without this check the clear below would destroy the children that are about to be copied.
    if (&other == this) return;
    children.clear();
    assignBase(other);
    mode = other.mode;
    resourcePaths = other.resourcePaths;
    enabled = other.enabled;
    setResource(other.resource, copyMode);
    // Children are always rebuilt as new items, whatever the copy mode; the mode only decides
    // whether their data is shared (0) or copied. addChild points each new child at this item as
    // its parent.
    for (const auto& child : other.children) addChild(std::make_unique<AxFResourceItem>(*child, copyMode));
}

std::unique_ptr<AxFResourceItem> AxFResourceItem::clone(int copyMode) const {
    return std::make_unique<AxFResourceItem>(*this, copyMode);
}

void AxFResourceItem::setResource(const boost::shared_ptr<Resource>& data, int copyMode) {
    // The condition groups as (copyMode != 0 && data), so null data stays null in every mode and
    // copyOf never dereferences a null pointer.
    resource = copyMode != 0 && data ? copyOf(*data) : data;
}

bool AxFResourceItem::isEnabled() const {
    if (isLookup()) return enabled;
    // An operator counts as enabled only while some child is. One without children, or with all of
    // them disabled, is not enabled even when its own flag is set.
    return enabled && std::any_of(children.begin(), children.end(), [](const auto& c) { return c->isEnabled(); });
}

bool AxFResourceItem::hasEnabledResource() const {
    if (isLookup()) return enabled && resource;
    return enabled &&
           std::any_of(children.begin(), children.end(), [](const auto& c) { return c->hasEnabledResource(); });
}

bool AxFResourceItem::hasResource() const {
    if (isLookup()) return bool(resource);
    return std::any_of(children.begin(), children.end(), [](const auto& c) { return c->hasResource(); });
}

std::size_t AxFResourceItem::countEnabledChildren(bool requireResource) const {
    return std::count_if(children.begin(), children.end(), [&](const auto& c) {
        // The first test reads the child's own flag, not isEnabled(). An operator child whose
        // operands are all disabled is thus counted when requireResource is false and left out
        // when it is true.
        return c->enabled && (!requireResource || c->hasEnabledResource());
    });
}

AxFResourceItem* AxFResourceItem::findFirstEnabledChild(bool requireResource) const {
    for (const auto& c : children)
        if (c->enabled && (!requireResource || c->hasEnabledResource())) return c.get();
    return nullptr;
}

std::vector<AxFResourceItem*> AxFResourceItem::getContributingChildren(bool onlyEnabled) const {
    std::vector<AxFResourceItem*> out;
    // Lookups and items of unset mode have no contributing children, which is what leads hashValue
    // to its data branch for them.
    if (!isOperator() || (onlyEnabled && !enabled)) return out;
    for (const auto& c : children)
        if (onlyEnabled ? c->enabled && c->hasEnabledResource() : c->hasResource()) out.push_back(c.get());
    return out;
}

bool AxFResourceItem::hasSpectralColorResource() const {
    if (isPlainLookup())
        return resource && resource->type == EResourceTypeBase::Color && resource->getColorSpec() &&
               resource->getColorSpec()->isSpectral();
    return std::any_of(children.begin(), children.end(), [](const auto& c) { return c->hasSpectralColorResource(); });
}

bool AxFResourceItem::hasTextureResource() const {
    if (isPlainLookup()) return resource && resource->isTexture;
    return std::any_of(children.begin(), children.end(), [](const auto& c) { return c->hasTextureResource(); });
}

std::uint64_t AxFResourceItem::getChannelCount() const {
    if (isPlainLookup()) return resource ? resource->getChannelCount() : 0;
    std::uint64_t out = 0;
    for (const auto& c : children) out = std::max(out, c->getChannelCount());
    return out;
}

AxFVersion AxFResourceItem::getRequiredVersion() const {
    AxFVersion out(0, 0, 0);
    if (isPlainLookup()) {
        AxFVersion required;
        // The version is taken over only when the color spec reports one; otherwise the result
        // stays 0.0.0, which never wins the maximum in a parent.
        if (resource && resource->getColorSpec() && resource->getColorSpec()->getRequiredVersion(required))
            out = required;
        return out;
    }
    for (const auto& c : children) out = std::max(out, c->getRequiredVersion());
    return out;
}

int AxFResourceItem::getTextureType() const {
    const AxFItem* top = this;
    while (dynamic_cast<const AxFResourceItem*>(top->parent) != nullptr) top = top->parent;
    const auto* representation = dynamic_cast<const AxFRepresentationItem*>(top->parent);
    return representation != nullptr ? representation->getTextureTypeOf(static_cast<const AxFResourceItem*>(top))
                                     : AxFTextureType::None;
}

ResourceType AxFResourceItem::getResourceType() const {
    const int textureType = getTextureType();
    // The slot in the representation decides before the data does. Only an item outside such a
    // slot falls back to its own resource, then to the first child with a set type.
    if (textureType != AxFTextureType::None) return getTextureTypeSemantic(textureType);
    if (resource) return resource->type;
    for (const auto& c : children)
        if (const ResourceType type = c->getResourceType(); type.isSet()) return type;
    return {};
}

std::wstring AxFResourceItem::getModeName() const { return mode.wstring(); }

std::size_t AxFResourceItem::hashValue(bool onlyEnabled) const {
    const std::vector<AxFResourceItem*> contributing = getContributingChildren(onlyEnabled);
    const std::size_t n = contributing.size();
    // An enabled operator with one contributing child hashes like that child, so mul(A) and A
    // agree. Writing collapses such operators in the same way.
    if (enabled && n == 1) return contributing.front()->hashValue(onlyEnabled);
    std::size_t seed = 0;
    boost::hash_combine(seed, enabled ? 1 : 0);
    boost::hash_combine(seed, n);
    if (n == 0) {
        // With onlyEnabled, a disabled lookup hashes as if it had no data. Otherwise the address
        // is hashed, so a deep copy gets another value than its source, and the hash has no
        // meaning beyond the running process.
        const Resource* data = onlyEnabled && !enabled ? nullptr : resource.get();
        boost::hash_combine(seed, data);
        return seed;
    }
    // Unset and unrecognised modes are told apart by the identity of their entry.
    if (mode.isKnownValue())
        boost::hash_combine(seed, static_cast<int>(mode.value()));
    else
        boost::hash_combine(seed, &mode.wstring());
    // The seed is carried from child to child, so the order of the operands takes part in the
    // hash.
    for (const AxFResourceItem* child : contributing) boost::hash_combine(seed, child->hashValue(onlyEnabled));
    return seed;
}

boost::shared_ptr<Resource> AxFResourceItem::evaluateResource(bool copy, bool* copied) const {
    boost::shared_ptr<Resource> result;
    bool madeCopy = false;
    if (isEnabled() && mode.isSet()) {
        if (isLookup()) {
            result = resource;
        } else if (isOperator()) {
            for (const auto& child : children) {
                if (!child->hasEnabledResource()) continue;
                if (!result) {
                    // The first operand becomes the accumulator. madeCopy tells whether it is
                    // already private to this call, as it is when a nested operator has combined
                    // something.
                    result = child->evaluateResource(copy, &madeCopy);
                    continue;
                }
                // The accumulator may still be the shared data of a lookup, so it is copied once
                // before the first combine. For mul(A, B, C) with copy false, A is copied when B
                // arrives and C goes into the same copy.
                if (!madeCopy) {
                    result = copyOf(*result);
                    madeCopy = true;
                }
                // A child of unknown mode evaluates to nothing: skipped.
                if (const auto operand = child->evaluateResource(false, nullptr)) result->combine(*operand, mode);
            }
        }
    }
    // Catches results nothing was combined into, such as a lookup. Checking madeCopy avoids a
    // second copy of data that is already private.
    if (copy && !madeCopy && result) {
        result = copyOf(*result);
        madeCopy = true;
    }
    if (copied != nullptr) *copied = madeCopy;
    return result;
}

bool AxFResourceItem::loadFromNode(AxFResourceOperatorNode* node, ResourceCache& cache) {
    if (node == nullptr) return false;
    std::uint8_t flag = 1;
    // Only a stored single value of 0 disables the item. A missing dataset, one of another size or
    // a failed read leaves it enabled.
    enabled = node->getDatasetSize("korvelt.edit.enabled") != 1 ||
              !node->readDataset("korvelt.edit.enabled", &flag, 1, H5T_NATIVE_UINT8) || flag != 0;
    if (auto* arithmetic = dynamic_cast<AxFArithmeticResourceOperatorNode*>(node)) {
        mode = arithmetic->getLookupMode();
        bool complete = true;
        const std::uint64_t count = arithmetic->getOperandCount();
        for (std::uint64_t i = 0; i < count; ++i) {
            AxFResourceOperatorNode* operand = arithmetic->getOperand(i);
            if (operand == nullptr) {
                // A missing operand does not stop the load: the remaining ones are still added,
                // and the false result reports the gap.
                complete = false;
                continue;
            }
            addChildFromNode(operand, cache);
        }
        return complete;
    }
    auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(node);
    if (lookup == nullptr) return false;
    mode = lookupMode(ELookupModeBase::lookup);
    lookup->getResourceLocations(resourcePaths);
    // A hit shares the Resource already loaded for these locations. On a miss the entry is added
    // after construction, so a load that throws leaves nothing in the cache.
    if (const auto found = cache.find(resourcePaths); found != cache.end()) {
        resource = found->second;
    } else {
        resource = boost::make_shared<Resource>(lookup, false, false);
        cache.emplace(resourcePaths, resource);
    }
    return true;
}

AxFResourceItem* AxFResourceItem::addChildFromNode(AxFResourceOperatorNode* node, ResourceCache& cache) {
    if (node == nullptr) return nullptr;
    auto child = std::unique_ptr<AxFResourceItem>(new AxFResourceItem());
    // The child is added even when its load returns false. Such an item holds no data, and
    // evaluateResource passes over it.
    child->loadFromNode(node, cache);
    return addChild(std::move(child));
}

AxFResourceItem* AxFResourceItem::addChild(std::unique_ptr<AxFResourceItem> child) {
    if (!child) return nullptr;
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

bool isSameResourceTree(const AxFResourceItem* a, const AxFResourceItem* b) {
    if (a == nullptr || b == nullptr || a->mode != b->mode) return false;
    if (a->mode != ELookupModeBase::lookup) {
        if (a->children.size() != b->children.size()) return false;
        for (std::size_t i = 0; i < a->children.size(); ++i)
            if (!isSameResourceTree(a->children[i].get(), b->children[i].get())) return false;
        return true;
    }
    // Lookups match by identity of the data object, so equal content in two separate objects does
    // not count as the same.
    return a->isEnabled() == b->isEnabled() && a->resource == b->resource;
}

void makeResourcesUnique(AxFItem* root) {
    // The originals stay alive while the map is used, so that no address is reused.
    std::map<const Resource*, std::pair<boost::shared_ptr<Resource>, boost::shared_ptr<Resource>>> copies;
    // Found before the walk starts; the loop ends here or at null, which keeps it from running on
    // into items after the subtree.
    AxFItem* const end = getNextItem(root, true);
    for (AxFItem* item = root; item != nullptr && item != end; item = getNextItem(item, false)) {
        auto* resourceItem = dynamic_cast<AxFResourceItem*>(item);
        if (resourceItem == nullptr || !resourceItem->resource) continue;
        auto& entry = copies[resourceItem->resource.get()];
        // The first item to show an object makes the copy and later ones find it. Two lookups
        // sharing one Resource therefore share one copy afterwards.
        if (!entry.second) entry = {resourceItem->resource, copyOf(*resourceItem->resource)};
        // Mode 0, because the copy exists already; another mode would give each item its own and
        // break the sharing.
        resourceItem->setResource(entry.second, 0);
    }
}

}  // namespace axf::resource
