// Writing resource items as trees of resource operator nodes below a representation: operators
// collapse to what is enabled, lookups get their location list before their data is written,
// and data another lookup of the same write already stored is linked instead, its node moved
// where both lookups can reach it.
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace {

// Stores a tree of resource items under the operator node of a texture type. writeToNode chooses
// or removes that node, and writeOperatorNode descends through operators and operands until it
// reaches lookups. For a lookup it first asks reuseWrittenData to link data recorded in the
// written map, and only when that fails does it settle the paths, record the lookup and write the
// data. The map has to be passed on through all calls of one write, since it is what lets later
// lookups find earlier ones. Moves can rename stored data, so the locations of every affected
// lookup are rewritten along with them.
ResourceLocationType defaultKind() {
    ResourceLocationType kind;
    kind.assign(EResourceLocationTypeBase::Default);
    return kind;
}

// Must apply the same test as singleChild: callers take a count of 1 as proof that singleChild
// returns the one child that counts.
std::size_t contributingCount(const AxFResourceItem& item, bool onlyEnabled) {
    return onlyEnabled ? item.countEnabledChildren(true) : item.children.size();
}

AxFResourceItem* singleChild(const AxFResourceItem& item, bool onlyEnabled) {
    if (onlyEnabled) return item.findFirstEnabledChild(true);
    return item.children.empty() ? nullptr : item.children.front().get();
}

bool isTypeRegistered(const std::string& typeName) {
    // Creating a node is the test itself; the probe is destroyed on return and never joins a tree.
    const std::unique_ptr<AxFBaseNode> probe(AxFNodeRegistry::instance().create(typeName));
    return probe != nullptr;
}

// The path does not name a node below the resources collection.
bool isFreePath(AxFResourceNode* resources, const std::string& path) {
    std::vector<std::string> components;
    splitPath(path, components);
    // A path without components can name no node, so it is never free. In preparePaths this forces
    // a suffix onto it.
    if (components.empty()) return false;
    if (resources == nullptr) return true;
    AxFResourceNode* parent = resolveResourcePath(resources, components);
    // A missing parent on the way also means that nothing is stored at the path.
    return parent == nullptr || parent->getChild<AxFResourceNode>(components.back()) == nullptr;
}

// Whether the data must be written; renames the paths where the mode asks for unique ones.
bool preparePaths(AxFResourceItem& item, int textureType, int writeMode, AxFResourceNode* resources) {
    std::set<std::string> used;
    if (item.resourcePaths.empty()) {
        // The names in use are collected before the item gets its own label. The other way round
        // the label would collide with itself and always get a suffix.
        getRootItem(&item)->collectResourcePaths(used);
        item.resourcePaths.push_back(composeTextureTypeLabel(textureType, ""));
    } else if (writeMode == 0) {
        return true;
    } else if (writeMode == 3) {
        return false;
    } else if (writeMode == 2) {
        if (resources == nullptr) return true;
        // One missing path is enough to ask for a write; the data is left alone only when every
        // path names a stored node.
        for (const std::string& path : item.resourcePaths)
            if (isFreePath(resources, path)) return true;
        return false;
    }
    for (std::string& path : item.resourcePaths) {
        const std::string original = path;
        std::string candidate = original;
        // Tries the plain name first, then counts up from it: with "color" and "color_1" taken,
        // the result is "color_2". The suffix is added to the original each time, so suffixes do
        // not pile up.
        for (std::uint64_t k = 1; used.count(candidate) != 0 || !isFreePath(resources, candidate); ++k)
            candidate = original + "_" + std::to_string(k);
        path = candidate;
    }
    return true;
}

void writeLocations(AxFBaseNode* node, const std::vector<std::string>& paths) {
    node->writeStringArray("ResourceLocations", paths);
}

// Links the lookup to data that an earlier lookup of the write stored; false leaves the data to
// be written anew.
bool reuseWrittenData(AxFResourceItem& item, AxFResourceLookupOperatorNode* node,
                      std::vector<AxFResourceLookupOperatorNode*>& earlier, bool isTexture) {
    AxFMaterialNode* material = getOwningMaterial(node);
    AxFResourceLookupOperatorNode* first = nullptr;
    // A lookup of the same material comes first, because its data can be linked without leaving
    // the material.
    for (AxFResourceLookupOperatorNode* lookup : earlier)
        if (getOwningMaterial(lookup) == material) {
            first = lookup;
            break;
        }
    // Only textures may be shared across materials, and only within one file.
    if (first == nullptr && isTexture)
        for (AxFResourceLookupOperatorNode* lookup : earlier)
            if (lookup->getFile() == node->getFile()) {
                first = lookup;
                break;
            }
    if (first == nullptr) return false;

    std::vector<std::string> paths;
    first->getResourceLocations(paths);
    if (paths.empty()) return false;
    // Starts below every real version, so relink leaves the representations' versions alone unless
    // data is moved to the file's own resources.
    AxFVersion required(-1, -1, -1);
    bool moved = false;
    // Paths of nodes already moved must reach the earlier lookups even when a later move fails,
    // or they would name nodes that are gone.
    const auto relink = [&](const std::vector<std::string>& locations) {
        for (AxFResourceLookupOperatorNode* lookup : earlier) {
            // Lookups in another file keep their locations, since these paths hold only in the
            // file of this node.
            if (lookup->getFile() != node->getFile()) continue;
            writeLocations(lookup, locations);
            // True only after required was raised for data outside the material. Each linked
            // representation is then lifted to at least that version and never lowered.
            if (!(required < AxFVersion(0, 1, 0)))
                if (AxFRepresentationNode* above = lookup->getParentRepresentation())
                    above->setVersion(std::max(above->getVersion(), required), false, false);
        }
    };
    // Paths are replaced in place as the nodes move. If the third of three moves fails, the list
    // holds two new paths and one old one, which is just what relink has to write.
    for (std::string& path : paths) {
        AxFResourceNode* data = first->findResourceNode(path);
        if (data == nullptr) {
            if (moved) relink(paths);
            return false;
        }
        AxFBaseNode* container = nullptr;
        if (getOwningMaterial(data) == material) {
            // Below an edit node no container is chosen, so data of the same material stays where
            // it is and keeps its path.
            if (node->findEditAncestor() == nullptr && material != nullptr) container = material->getResourcesNode(true);
        } else {
            if (!isTexture) {
                if (moved) relink(paths);
                return false;
            }
            // Data of another material goes to the resources of the file, where lookups of both
            // materials can reach it.
            container = node->getFile() != nullptr ? node->getFile()->getResourcesNode(true) : nullptr;
            required = AxFVersion::forFeature(21);
        }
        if (container == nullptr) continue;
        AxFResourceNode* target = moveResourceNode(data, container);
        if (target == nullptr) {
            if (moved) relink(paths);
            return false;
        }
        // Data that was already in the container comes back as the same node with the same path
        // and does not count as moved.
        moved = moved || target != data || target->getResourcePath() != path;
        path = target->getResourcePath();
    }
    // The node joins the list before relink runs, which is how it gets its own locations written;
    // the caller returns without doing so.
    earlier.push_back(node);
    item.resourcePaths = paths;
    relink(paths);
    return true;
}

// Replaces a resource enumeration by a collection of the same name and children, so that the
// names of its children stay valid when one of them moves away.
AxFResourceNode* enumerationToCollection(AxFResourceEnumerationNode* enumeration, AxFBaseNode* scratch) {
    AxFBaseNode* above = enumeration->getParent();
    if (above == nullptr || scratch == nullptr) return nullptr;
    std::string name = "tmp";
    // Finds an unused name for the temporary collection: "tmp", then "tmp_1", "tmp_2" and so on.
    for (std::uint64_t k = 1; scratch->hasChild(name); ++k) name = "tmp_" + std::to_string(k);
    AxFBaseNode* temporary = scratch->createChild(name, AxFResourceCollectionNode::getTypeName(), false);
    if (temporary == nullptr) return nullptr;
    for (const std::string& child : enumeration->getChildNames("", true))
        if (enumeration->moveChild(child, temporary, child, false, true) == nullptr) return nullptr;
    // The name is read before the move, as the collection takes the enumeration's place under it.
    // The old pointer must not be used afterwards; callers go on with the returned node.
    const std::string enumerationName = enumeration->getName();
    return dynamic_cast<AxFResourceNode*>(scratch->moveChild(name, above, enumerationName, true, true));
}

}  // namespace

AxFResourceNode* getParentResourceNode(AxFBaseNode* node) {
    return node != nullptr ? dynamic_cast<AxFResourceNode*>(node->getParent()) : nullptr;
}

AxFResourceOperatorNode* findOperatorNode(AxFRepresentationNode* representation, int textureType) {
    AxFResourceOperatorCollectionNode* sources = representation != nullptr ? representation->findSourcesNode() : nullptr;
    return sources != nullptr ? sources->getChild<AxFResourceOperatorNode>(getTextureTypeName(textureType)) : nullptr;
}

AxFArithmeticResourceOperatorNode* getArithmeticOperatorNode(AxFRepresentationNode* representation, int textureType,
                                                             bool create) {
    AxFResourceOperatorCollectionNode* sources = representation != nullptr ? representation->getSourcesNode(create) : nullptr;
    if (sources == nullptr) return nullptr;
    const std::string name = getTextureTypeName(textureType);
    // An arithmetic node already stored is returned whatever create says; the flag matters only
    // when there is none.
    if (auto* found = sources->getChild<AxFArithmeticResourceOperatorNode>(name)) return found;
    if (!create || !isTypeRegistered(AxFArithmeticResourceOperatorNode::getTypeName())) return nullptr;
    return dynamic_cast<AxFArithmeticResourceOperatorNode*>(
        sources->createChild(name, AxFArithmeticResourceOperatorNode::getTypeName(), true));
}

bool isLookupOperatorTypeRegistered() { return isTypeRegistered(AxFResourceLookupOperatorNode::getTypeName()); }

AxFResourceNode* moveResourceNode(AxFResourceNode* node, AxFBaseNode* container) {
    if (node == nullptr || container == nullptr) return nullptr;
    // A node already below the container stays put, so asking again for the same move changes
    // nothing.
    if (isAncestorOf(container, node)) return node;
    AxFKorveltEditNode* edit = node->findEditAncestor();
    AxFMaterialNode* material = getOwningMaterial(node);
    // The collection the node is moved out of: the input resources of its edit node if it has one,
    // otherwise the resources of its material.
    AxFBaseNode* source = edit != nullptr ? static_cast<AxFBaseNode*>(edit->findInputResources())
                                          : material != nullptr ? material->findResourcesNode() : nullptr;
    // The path used below is relative to the source, so a node outside it cannot be moved.
    if (source == nullptr || !isAncestorOf(source, node)) return nullptr;
    for (AxFBaseNode* above = node->getParent(); above != nullptr && above != source && above->isResource();) {
        if (auto* enumeration = dynamic_cast<AxFResourceEnumerationNode*>(above)) {
            // The climb goes on from the new collection, because the enumeration it replaces is no
            // longer in the tree.
            above = enumerationToCollection(enumeration, source);
            if (above == nullptr) return nullptr;
        }
        if (dynamic_cast<AxFResourceCollectionNode*>(above) == nullptr) break;
        above = above->getParent();
    }
    const std::string relative = node->getResourcePath();
    std::string candidate = relative;
    // An occupied path gets a counted suffix, so nothing in the container is overwritten. The
    // suffix ends up in the last component, which is passed on as the new name.
    for (std::uint64_t k = 1; AxFResourceNode::findNodeByPath(container, candidate) != nullptr; ++k)
        candidate = relative + "_" + std::to_string(k);
    std::vector<std::string> components;
    splitPath(candidate, components);
    if (components.empty()) return nullptr;
    auto* moved =
        dynamic_cast<AxFResourceNode*>(moveNodeByPath(source, relative, container, components.back(), false));
    // A source left empty by the move is removed from its parent. Each call looks its source up
    // afresh and so does not depend on it still being there.
    if (moved != nullptr && source->getChildCount() == 0 && source->getParent() != nullptr)
        source->getParent()->removeChild(source->getName());
    return moved;
}

bool AxFResourceItem::writeToNode(AxFRepresentationNode* representation, int textureType, bool onlyEnabled,
                                  int writeMode, WrittenResourceMap& written, bool updateVersion) {
    if (representation == nullptr || representation->isReadOnly() || !mode.isSet()) return false;
    bool result = false;
    if (isOperator()) {
        const std::size_t n = contributingCount(*this, onlyEnabled);
        if (n == 0) {
            AxFResourceOperatorNode* stored = findOperatorNode(representation, textureType);
            // Nothing to write means that no node may remain; if none was stored, that is already
            // a success.
            result = stored == nullptr || removeNode(stored);
        } else if (n == 1) {
            AxFResourceItem* child = singleChild(*this, onlyEnabled);
            // The child is written under the same texture type and so takes the operator's place.
            // It gets false for updateVersion, which leaves the version update to the outermost
            // call.
            result = child != nullptr && child->writeToNode(representation, textureType, onlyEnabled, writeMode, written, false);
        } else {
            result = writeOperatorNode(this, getArithmeticOperatorNode(representation, textureType, true), onlyEnabled,
                                       writeMode, written);
        }
    } else if (isLookup()) {
        if (onlyEnabled && !isEnabled()) {
            AxFResourceOperatorNode* stored = findOperatorNode(representation, textureType);
            result = stored == nullptr || removeNode(stored);
        } else {
            result = writeOperatorNode(this, representation->getLookupOperator(textureType, true), onlyEnabled,
                                       writeMode, written);
        }
    }
    if (result && updateVersion && representation->getFile() != nullptr) representation->getFile()->updateVersion();
    return result;
}

bool writeOperatorNode(AxFResourceItem* item, AxFResourceOperatorNode* node, bool onlyEnabled, int writeMode,
                       WrittenResourceMap& written) {
    while (item != nullptr && item->mode.isSet() && item->isOperator()) {
        const std::size_t n = contributingCount(*item, onlyEnabled);
        // Goes down through operators with one contributing child, keeping the same node. For
        // add(mul(A, B)) with B disabled and onlyEnabled set, item becomes mul, then A, and A is
        // written straight into node.
        if (n == 1) {
            item = singleChild(*item, onlyEnabled);
            continue;
        }
        // Without a node nothing is removed, and operands to write have no place: a failure.
        if (node == nullptr) return n == 0;
        if (n == 0) return removeNode(node);
        auto* arithmetic = dynamic_cast<AxFArithmeticResourceOperatorNode*>(node);
        if (arithmetic == nullptr)
            arithmetic = dynamic_cast<AxFArithmeticResourceOperatorNode*>(
                node->replaceByType(AxFArithmeticResourceOperatorNode::getTypeName()));
        if (arithmetic == nullptr) return false;
        arithmetic->writeWStringDataset("Operation", item->getModeName());
        auto* operands = arithmetic->getResourceOperandsNode(false);
        // Surplus operands go from the end, so the indexes of the rest stay without gaps: with
        // four stored and n = 2, number 3 is removed, then 2.
        while (operands != nullptr && operands->getChildCount() > n)
            operands->removeChild(indexToName(operands->getChildCount() - 1));
        bool result = true;
        std::uint64_t e = 0;
        for (const auto& child : item->children) {
            if (onlyEnabled && !child->isEnabled()) continue;
            // Fetched anew for each child, since the operands node may have been created, or its
            // children changed, in the round before.
            operands = arithmetic->getResourceOperandsNode(false);
            const std::uint64_t count = operands != nullptr ? operands->getChildCount() : 0;
            AxFBaseNode* target = operands != nullptr ? operands->getChild(indexToName(e)) : nullptr;
            // Every operand starts as a lookup node; if the child is an operator, the recursive
            // call replaces it by an arithmetic one.
            if (target != nullptr && dynamic_cast<AxFResourceLookupOperatorNode*>(target) == nullptr)
                target = target->replaceByType(AxFResourceLookupOperatorNode::getTypeName());
            if (target == nullptr && e == count && isLookupOperatorTypeRegistered()) {
                operands = arithmetic->getResourceOperandsNode(true);
                target = operands != nullptr ? operands->createChild(indexToName(operands->getChildCount()),
                                                                     AxFResourceLookupOperatorNode::getTypeName(), false)
                                             : nullptr;
            }
            // The call stands before && result, so the remaining operands are written even after
            // one has failed.
            result = writeOperatorNode(child.get(), dynamic_cast<AxFResourceOperatorNode*>(target), onlyEnabled,
                                       writeMode, written) &&
                     result;
            // Advances only for children that were written. With A, a disabled B, and C, the
            // operands are stored as 0 and 1.
            ++e;
        }
        return result;
    }
    if (item == nullptr || !item->mode.isSet() || !item->isLookup()) return false;
    if (!item->resource) return false;
    // A disabled lookup without a node counts as done; an enabled one has nowhere to go and fails.
    if (node == nullptr) return !item->enabled;
    if (!item->enabled && onlyEnabled) return removeNode(node);
    auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(node);
    if (lookup == nullptr)
        lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(
            node->replaceByType(AxFResourceLookupOperatorNode::getTypeName()));
    if (lookup == nullptr) return false;
    // The flag is stored only below an edit node. loadFromNode takes a missing flag as enabled.
    if (lookup->findEditAncestor() != nullptr) {
        const std::uint8_t flag = item->enabled ? 1 : 0;
        lookup->writeBooleanDataset("korvelt.edit.enabled", &flag, 0, nullptr);
    }
    // When linking fails, control falls through and this lookup stores data of its own.
    if (const auto found = written.find(item->resource);
        found != written.end() && reuseWrittenData(*item, lookup, found->second, item->resource->isTexture))
        return true;
    AxFResourceNode* resources = lookup->findResourcesNodeFor(defaultKind());
    const bool mustWrite = preparePaths(*item, item->getTextureType(), writeMode, resources);
    writeLocations(lookup, item->resourcePaths);
    // Recorded even when the write mode leaves the data alone, so later lookups of the same
    // Resource can link to these locations.
    written[item->resource].push_back(lookup);
    return !mustWrite || item->resource->writeToNode(lookup, defaultKind());
}

}  // namespace axf::resource
