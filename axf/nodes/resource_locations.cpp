// Resource collections by location kind, the search that turns a resource location into a
// resource node, resource paths, the location lists of lookup operators and the texture type
// under which an operator is registered.
#include <set>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/log.h"
#include "axf/detail/node_walk.h"
#include "axf/nodes/node_classes.h"

namespace axf {

// ---------------------------------------------------------------------------------------------
// Resource paths

std::string AxFResourceNode::getResourcePath() const {
    // The topmost resource node returns an empty path, so its own name never appears. For a
    // collection holding a, which holds b, the path of b is "a/b", which findNodeByPath can
    // resolve again from that collection.
    const auto* parent = dynamic_cast<const AxFResourceNode*>(getParent());
    if (parent == nullptr) return {};
    std::string path = parent->getResourcePath();
    if (!path.empty()) path += "/";
    return path + getName();
}

namespace {

// One step of a resource path walk; null when it leaves the resource nodes.
AxFResourceNode* stepResourcePath(AxFResourceNode* node, const std::string& component) {
    if (component == ".") return node;
    // The parent is accepted only while it is a resource node, so ".." can climb above the node a
    // walk started from but not out of the resources.
    if (component == "..") return dynamic_cast<AxFResourceNode*>(node->getParent());
    return node->getChild<AxFResourceNode>(component);
}

}  // namespace

AxFResourceNode* resolveResourcePath(AxFResourceNode* start, const std::vector<std::string>& components) {
    AxFResourceNode* node = start;
    // Stops one short of the end and returns the node that should hold the last component: {"a",
    // "b", "c"} gives b, and a single component gives start. Writing i + 1 < size() keeps an empty
    // list from wrapping round, as size() - 1 would.
    for (std::size_t i = 0; node != nullptr && i + 1 < components.size(); ++i) node = stepResourcePath(node, components[i]);
    return node;
}

AxFResourceNode* createResourcePath(AxFResourceNode* start, const std::vector<std::string>& components, bool create) {
    AxFResourceNode* node = start;
    for (std::size_t i = 0; node != nullptr && i + 1 < components.size(); ++i) {
        // Existing children are followed first; only a missing step is filled in with a
        // collection, and only if create is set. As in resolveResourcePath, the last component is
        // left to the caller, who knows which type it should have.
        AxFResourceNode* next = stepResourcePath(node, components[i]);
        // ".." above the top of the resources is never made into a child named "..".
        if (next == nullptr && create && components[i] != "..")
            next = node->getOrCreateChild<AxFResourceCollectionNode>(components[i], true);
        node = next;
    }
    return node;
}

AxFResourceNode* AxFResourceNode::findNodeByPath(AxFBaseNode* start, const std::string& path) {
    std::vector<std::string> components;
    splitPath(path, components);
    auto* node = dynamic_cast<AxFResourceNode*>(start);
    // An empty path names the start node itself. A null start, or one that is not a resource node,
    // gives null, because the cast has already made it so.
    if (components.empty() || node == nullptr) return node;
    AxFResourceNode* parent = resolveResourcePath(node, components);
    // The last component is looked up as a child name, without the special meaning "." and ".."
    // have in stepResourcePath.
    return parent != nullptr ? parent->getChild<AxFResourceNode>(components.back()) : nullptr;
}

AxFUniformNode* AxFResourceNode::getUniformAtPath(const std::string& path, bool create) {
    return getOrCreateResourceAt<AxFUniformNode>(path, create);
}

AxFDataNode* AxFResourceNode::getOrCreateDataNode(AxFBaseNode* node, const std::string& path, bool create) {
    return node != nullptr ? node->getOrCreateResourceAt<AxFDataNode>(path, create) : nullptr;
}

AxFResourceEnumerationNode* AxFResourceNode::getOrCreateResourceEnumeration(AxFBaseNode* node, const std::string& path,
                                                                            bool create) {
    return node != nullptr ? node->getOrCreateResourceAt<AxFResourceEnumerationNode>(path, create) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Collections by location kind

AxFMetaDataNode* AxFBaseNode::getMetaDataChild(bool create) { return getOrCreateChild<AxFMetaDataNode>("com.orvane.MetaData", create); }

AxFMetaDataNode* AxFBaseNode::findMetaDataChild() { return getChild<AxFMetaDataNode>("com.orvane.MetaData"); }

AxFResourceCollectionNode* AxFBaseNode::getMaterialResourcesNode(bool create) {
    AxFMaterialNode* material = getOwningMaterial(this);
    return material != nullptr ? material->getResourcesNode(create) : nullptr;
}

AxFResourceCollectionNode* AxFBaseNode::findMaterialResourcesNode() { return getMaterialResourcesNode(false); }

AxFResourceCollectionNode* AxFBaseNode::getEditInputResources(bool create) {
    AxFMaterialNode* material = getOwningMaterial(this);
    // The create flag is passed on at each step of the chain from material to edit node to input
    // resources. Without it, the first missing link ends in null and nothing is added to the file.
    AxFKorveltEditNode* edit = material != nullptr ? material->getEditNode(create) : nullptr;
    return edit != nullptr ? edit->getInputResources(create) : nullptr;
}

AxFResourceCollectionNode* AxFBaseNode::findEditInputResources() { return getEditInputResources(false); }

AxFKorveltEditNode* AxFBaseNode::findEditAncestor() const {
    // The search starts at the parent, so an edit node does not count as its own ancestor.
    for (AxFBaseNode* node = getParent(); node != nullptr; node = node->getParent())
        if (auto* edit = dynamic_cast<AxFKorveltEditNode*>(node)) return edit;
    return nullptr;
}

bool AxFBaseNode::hasEditResources() const { return findEditAncestor() != nullptr; }

AxFResourceCollectionNode* AxFBaseNode::findResourcesNodeFor(const ResourceLocationType& kind) {
    return getResourcesNodeFor(kind, false);
}

AxFResourceCollectionNode* AxFBaseNode::getResourcesNodeFor(const ResourceLocationType& kind, bool create) {
    // An unset or unknown kind is turned away before value() is read for the switch.
    if (!kind.isKnownValue()) return nullptr;
    switch (kind.value()) {
        case EResourceLocationTypeBase::Default:
            // Below an edit node there is no fall-back to the material.
            if (AxFKorveltEditNode* edit = findEditAncestor()) return edit->getInputResources(create);
            return getMaterialResourcesNode(create);
        // This goes down from the owning material to its edit node, so it also works for a node
        // outside the edit node, while Default looks only at what lies above the node.
        case EResourceLocationTypeBase::InProgress: return getEditInputResources(create);
        case EResourceLocationTypeBase::Material: return getMaterialResourcesNode(create);
        case EResourceLocationTypeBase::File: return getFileResourcesNode(create);
        default: return nullptr;
    }
}

namespace {

// The kinds a search tries, and the candidate a location names in one collection.
template <class T>
T* searchResource(AxFBaseNode* start, const std::string& location) {
    // An empty location finds nothing. One that is not empty but splits into no components names
    // the collection itself, which is then the candidate below.
    if (location.empty()) return nullptr;
    std::vector<EResourceLocationTypeBase::value_type> kinds;
    // The order of kinds is the order of precedence: a resource being edited hides one with the
    // same path in the material, which in turn hides the one in the file. The first kind is tried
    // only from below an edit node.
    if (start->hasEditResources()) kinds.push_back(EResourceLocationTypeBase::InProgress);
    kinds.push_back(EResourceLocationTypeBase::Material);
    kinds.push_back(EResourceLocationTypeBase::File);
    std::vector<std::string> components;
    splitPath(location, components);
    for (const auto value : kinds) {
        ResourceLocationType kind;
        kind.assign(value);
        AxFResourceCollectionNode* collection = start->findResourcesNodeFor(kind);
        if (collection == nullptr) continue;
        AxFBaseNode* candidate = collection;
        if (!components.empty()) {
            AxFResourceNode* parent = resolveResourcePath(collection, components);
            candidate = parent != nullptr ? parent->getChild(components.back()) : nullptr;
        }
        // A node of another type at the same path does not end the search; the next collection
        // still gets its turn.
        if (T* found = dynamic_cast<T*>(candidate)) return found;
    }
    return nullptr;
}

}  // namespace

AxFResourceNode* AxFBaseNode::findResourceNode(const std::string& location) {
    return searchResource<AxFResourceNode>(this, location);
}
AxFDataNode* AxFBaseNode::findDataNode(const std::string& location) { return searchResource<AxFDataNode>(this, location); }
AxFUniformNode* AxFBaseNode::findUniformNode(const std::string& location) {
    return searchResource<AxFUniformNode>(this, location);
}
AxFSpectrumNode* AxFBaseNode::findSpectrumNode(const std::string& location) {
    return searchResource<AxFSpectrumNode>(this, location);
}

// ---------------------------------------------------------------------------------------------
// Location lists

void AxFAbstractLookupOperatorNode::getResourceLocations(std::vector<std::string>& out) const {
    out.clear();
    // The older name "Sources" counts only when "ResourceLocations" is missing or empty; the two
    // lists are never merged. The second clear drops anything the first read may have left.
    if (!readStringList("ResourceLocations", out) || out.empty()) {
        out.clear();
        readStringList("Sources", out);
    }
}

std::uint64_t AxFAbstractLookupOperatorNode::getResourceLocationCount() const {
    // Must prefer the datasets in the same order as getResourceLocations, or indices below this
    // count would not fit the list. The size is taken without reading the strings.
    const std::uint64_t count = getDatasetSize("ResourceLocations");
    return count != 0 ? count : getDatasetSize("Sources");
}

std::string AxFAbstractLookupOperatorNode::getResourceLocation(std::uint64_t index) const {
    std::vector<std::string> locations;
    getResourceLocations(locations);
    return index < locations.size() ? locations[index] : std::string();
}

void AxFAbstractLookupOperatorNode::writeResourceLocations(const std::vector<std::string>& locations) {
    // Writes only the name the readers prefer, so after a non-empty list has been written, an
    // existing "Sources" no longer has any effect.
    writeStringArray("ResourceLocations", locations);
}

// Makes room for a resource at one location and returns the collection it belongs in, with its
// path in entry; creating it is left to the caller. A taken path is either replaced by a free one
// or cleared by removing the node there. Null means that nothing may be created.
AxFResourceNode* AxFAbstractLookupOperatorNode::prepareResourceForLocation(std::uint64_t index, bool makeUnique,
                                                                           const ResourceLocationType& kind,
                                                                           std::string& entry,
                                                                           std::vector<std::string>& renamed) {
    // Has to come first, because getResourcesNodeFor below is called with create set and may
    // already add nodes to the file.
    if (isReadOnly()) {
        detail::warnReadOnly();
        return nullptr;
    }
    std::vector<std::string> locations;
    getResourceLocations(locations);
    if (index >= locations.size() || locations[index].empty()) return nullptr;
    entry = locations[index];
    // Strips separators from both ends: in "/a/b/" the first other character is at 1 and the last
    // at 3, so substr(1, 3) gives "a/b". An entry made of separators only becomes empty and so
    // stands for the collection itself.
    const auto first = entry.find_first_not_of("/\\");
    const std::string trimmed =
        first == std::string::npos ? std::string() : entry.substr(first, entry.find_last_not_of("/\\") - first + 1);
    AxFResourceCollectionNode* resources = getResourcesNodeFor(kind, true);
    if (resources == nullptr) return nullptr;
    AxFResourceNode* existing = AxFResourceNode::findNodeByPath(resources, trimmed);
    if (existing == nullptr) return resources;
    if (makeUnique) {
        // Tries "0_a/b", "1_a/b" and so on until a path is free. The number goes before the first
        // component, so the new resource may end up under a differently named parent rather than
        // beside the old one.
        for (std::uint64_t k = 0;; ++k) {
            entry = std::to_string(k) + "_" + trimmed;
            if (AxFResourceNode::findNodeByPath(resources, entry) == nullptr) break;
        }
        // Only this index changes, but the whole list is handed back in renamed. Nothing is
        // written here: the caller has to store it, for example with writeResourceLocations, or
        // the operator keeps naming the old resource. In all other outcomes renamed stays
        // untouched.
        locations[index] = entry;
        renamed = std::move(locations);
        return resources;
    }
    // The collection itself (a separators-only entry) is never removed.
    if (existing == resources) return nullptr;
    // Parent and name are fetched before the removal, since existing must not be used after it.
    AxFBaseNode* parent = existing->getParent();
    const std::string name = existing->getName();
    removeNode(existing);
    // If the name is still there, the removal did not work, and null keeps the caller from
    // creating a second resource over the old one.
    if (parent->hasChild(name)) return nullptr;
    entry = trimmed;
    return resources;
}

// ---------------------------------------------------------------------------------------------
// Collecting operators and the texture type of an operator

void collectLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch) {
    detail::collectBelow<AxFResourceLookupOperatorNode>(node, out, stopAtMatch);
}

void collectLayeringOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch) {
    detail::collectBelow<AxFLayeringOperatorNode>(node, out, stopAtMatch);
}

void collectResourceOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch) {
    detail::collectBelow<AxFResourceOperatorNode>(node, out, stopAtMatch);
}

AxFResourceLookupOperatorNode* getTextureLookupNode(AxFRepresentationNode* representation, bool create) {
    if (representation == nullptr) return nullptr;
    AxFResourceOperatorCollectionNode* sources = representation->getSourcesNode(create);
    if (sources == nullptr) return nullptr;
    // An operator's child name is the name of its texture type. getResourceTextureType depends on
    // this when it finds the type again from an operator.
    const std::string name = getTextureTypeName(SpecularLobes);
    if (auto* lookup = sources->getChild<AxFResourceLookupOperatorNode>(name)) return lookup;
    return create ? sources->createChild<AxFResourceLookupOperatorNode>(name, false) : nullptr;
}

AxFChunkLookupOperatorNode* AxFResourceNode::getOrCreateChunkLookupOperator(AxFBaseNode* node, const std::string& name,
                                                                           bool create) {
    return node != nullptr ? node->getOrCreateChild<AxFChunkLookupOperatorNode>(name, create) : nullptr;
}

AxFChunkLookupOperatorNode* getChunkedDataNode(AxFRepresentationNode* representation, bool create) {
    if (representation == nullptr) return nullptr;
    AxFResourceOperatorCollectionNode* sources =
        representation->getOrCreateChild<AxFResourceOperatorCollectionNode>("com.orvane.Resources", create);
    if (sources == nullptr) return nullptr;
    // An operator under the older name is used if it exists but never created under it; new ones
    // are named "Chunks".
    if (auto* legacy = sources->getChild<AxFChunkLookupOperatorNode>("com.orvane.ChunkedData")) return legacy;
    return AxFResourceNode::getOrCreateChunkLookupOperator(sources, "Chunks", create);
}

AxFResourceLookupOperatorNode* getResourceLookup(AxFRepresentationNode* representation, std::int32_t textureType,
                                                 bool create) {
    return representation != nullptr ? representation->getLookupOperator(textureType, create) : nullptr;
}

AxFResourceLookupOperatorNode* getDiffuseColorLookup(AxFRepresentationNode* representation, bool create) {
    return getResourceLookup(representation, DiffuseColor, create);
}

// Works in two steps: the climb finds the outermost operator and the nearest representation, then
// that operator is compared with the children registered under the type names this representation
// can have.
AxFTextureType getResourceTextureType(AxFBaseNode* node) {
    if (node == nullptr) return None;
    AxFBaseNode* op = node;
    bool inCollection = false;
    AxFRepresentationNode* representation = nullptr;
    for (AxFBaseNode* above = node->getParent(); above != nullptr; above = above->getParent()) {
        // Overwritten on each match, so op ends as the outermost operator. A lookup nested in an
        // arithmetic operator therefore reports the type of the whole expression, which is what
        // carries the registered name.
        if (dynamic_cast<AxFResourceOperatorNode*>(above) != nullptr) op = above;
        if (dynamic_cast<AxFResourceOperatorCollectionNode*>(above) != nullptr) inCollection = true;
        if (representation == nullptr) representation = dynamic_cast<AxFRepresentationNode*>(above);
    }
    if (!inCollection || representation == nullptr) return None;
    AxFResourceOperatorCollectionNode* sources = representation->findSourcesNode();
    const auto matches = [&](AxFTextureType type) {
        // Compares the node itself, not its name, so an operator with the same name in some other
        // collection does not match.
        return sources != nullptr && op == sources->getChild<AxFResourceOperatorNode>(getTextureTypeName(type));
    };
    const auto firstOf = [&](std::initializer_list<AxFTextureType> types) {
        for (const AxFTextureType type : types)
            if (matches(type)) return type;
        return None;
    };
    // The first cast that succeeds decides, and its list is final: a type missing from it gives
    // None even if a later branch has it.
    AxFRepresentationNode* r = representation;
    if (dynamic_cast<AxFDiffuseModelNode*>(r)) return firstOf({DiffuseColor, DiffuseNormal, DiffuseHeight});
    if (dynamic_cast<AxFSpecularModelNode*>(r)) {
        const bool gaussian = dynamic_cast<AxFGaussianSpecularModelNode*>(r) != nullptr;
        // Gaussian models register their lobes under the same name as other specular models, so
        // the type is told apart by the model's class after the match.
        for (const AxFTextureType type : {SpecularColor, SpecularAmount, SpecularNormal, SpecularLobes, AnisoRotation,
                                          Fresnel, SpecularIOR, DiffuseRoughnessThreshold, SpecularHeight})
            if (matches(type)) return type == SpecularLobes && gaussian ? SpecularGaussianLobes : type;
        return None;
    }
    if (dynamic_cast<AxFSheenModelNode*>(r)) return firstOf({SheenColor, SheenLobes, SheenNormal});
    if (dynamic_cast<AxFTransmissionModelNode*>(r)) {
        // The types common to all transmission models are tried first; the two subclasses add
        // their own only while nothing has matched.
        AxFTextureType type = firstOf({TransmissionColor, TransmissionNormal, TransmissionIOR, InternalReflectionAmount});
        if (type == None && dynamic_cast<AxFNonRefractiveDiracTransmissionModelNode*>(r))
            type = firstOf({TransmissionSpecularColor, TransmissionSpecularAmount, TransmissionFresnel});
        if (type == None && dynamic_cast<AxFGGXTransmissionModelNode*>(r)) type = firstOf({TransmissionLobes});
        return type;
    }
    if (auto* svbrdf = dynamic_cast<AxFSvbrdfNode*>(r)) {
        // The height operator is identified through findHeightResource instead of a type name. op
        // is never null here, so a representation without a height resource cannot match by
        // accident.
        if (op == svbrdf->findHeightResource()) return SvbrdfHeight;
        return firstOf({SvbrdfAlpha});
    }
    if (dynamic_cast<AxFClearCoatFilterNode*>(r)) return firstOf({ClearCoatIOR, ClearCoatNormal});
    if (dynamic_cast<AxFDisplacementFilterNode*>(r)) return firstOf({DisplacementHeight});
    if (dynamic_cast<AxFTransparencyFilterNode*>(r)) return firstOf({TransparencyAlpha});
    if (dynamic_cast<AxFTabulatedBrdfNode*>(r)) return firstOf({TabulatedBrdfData});
    if (dynamic_cast<AxFFlakesBtfNode*>(r)) return firstOf({FlakesData});
    if (dynamic_cast<AxFVolumetricRepresentationNode*>(r)) return firstOf({SigmaA, SigmaS, PhaseFuncG, VolumeIOR});
    if (dynamic_cast<AxFCompensationModelNode*>(r)) return firstOf({SpecularAmount});
    return None;
}

}  // namespace axf
