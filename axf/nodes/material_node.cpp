// The material node's children, the order in which its representations are preferred, the
// version it needs, the relations of layered materials and the removal of unused resources;
// and the edit nodes with their edit area.
#include <algorithm>
#include <limits>
#include <set>

#include "axf/axf_file.h"
#include "axf/detail/node_walk.h"
#include "axf/nodes/node_classes.h"

namespace axf {

// ---------------------------------------------------------------------------------------------
// Edit nodes

AxFRegularNode* AxFKorveltEditNode::getEditInProgress(bool create) {
    return getOrCreateChild<AxFRegularNode>("EditInProgress", create);
}

AxFRegularNode* AxFKorveltEditNode::findEditInProgress() { return getChild<AxFRegularNode>("EditInProgress"); }

// The create flag goes to both levels, so a single call can make the edit area and the collection
// inside it. Without it, a gap at either level gives null. getInputSemantics works the same way.
AxFResourceCollectionNode* AxFKorveltEditNode::getInputResources(bool create) {
    AxFRegularNode* area = getEditInProgress(create);
    return area != nullptr ? area->getOrCreateChild<AxFResourceCollectionNode>("InputResources", create) : nullptr;
}

AxFResourceCollectionNode* AxFKorveltEditNode::findInputResources() { return getInputResources(false); }

AxFRepresentationCollectionNode* AxFKorveltEditNode::getInputSemantics(bool create) {
    AxFRegularNode* area = getEditInProgress(create);
    return area != nullptr ? area->getOrCreateChild<AxFRepresentationCollectionNode>("InputSemantics", create) : nullptr;
}

AxFRepresentationCollectionNode* AxFKorveltEditNode::findInputSemantics() { return getInputSemantics(false); }

// The inputs are children named by their index, so the result is null for an index with no child
// as well as for a missing edit area.
AxFRepresentationNode* AxFKorveltEditNode::getInputSemantic(std::uint64_t index) {
    AxFRepresentationCollectionNode* semantics = findInputSemantics();
    return semantics != nullptr ? semantics->getChild<AxFRepresentationNode>(indexToName(index)) : nullptr;
}

// The collection is only ever looked up here; new presets go directly into the edit area, as
// getPreset shows.
AxFPresetCollectionNode* AxFKorveltEditNode::getPresets() {
    AxFRegularNode* area = findEditInProgress();
    return area != nullptr ? area->getChild<AxFPresetCollectionNode>("Presets") : nullptr;
}

// A single "Preset" in the edit area comes first. Failing that, the first child of "Presets" is
// taken, and the result is null if that child is absent or is no preset node.
AxFPresetNode* AxFKorveltEditNode::findPreset() {
    AxFRegularNode* area = findEditInProgress();
    if (area == nullptr) return nullptr;
    if (auto* preset = area->getChild<AxFPresetNode>("Preset")) return preset;
    AxFPresetCollectionNode* presets = area->getChild<AxFPresetCollectionNode>("Presets");
    return presets != nullptr ? dynamic_cast<AxFPresetNode*>(presets->getChildByIndex(0, false)) : nullptr;
}

// A preset found in either place is returned unchanged, even with create set. Only a newly made
// one gets the version 1, 1, 0 written.
AxFPresetNode* AxFKorveltEditNode::getPreset(bool create) {
    if (AxFPresetNode* preset = findPreset()) return preset;
    if (!create) return nullptr;
    AxFRegularNode* area = getEditInProgress(true);
    AxFPresetNode* preset = area != nullptr ? area->getOrCreateChild<AxFPresetNode>("Preset", true) : nullptr;
    if (preset != nullptr) preset->writeInt3Dataset("Version", 1, 1, 0);
    return preset;
}

AxFKorveltEditNode* AxFKorveltToolCollectionNode::getEditNode(bool create) {
    return getOrCreateChild<AxFKorveltEditNode>("korvelt.edit", create);
}

// ---------------------------------------------------------------------------------------------
// Material children

AxFRepresentationEnumerationNode* AxFMaterialNode::getRepresentationsNode(bool create) {
    // For this and the following children the pattern is one getter that may create and one find
    // method that passes false. Code that only reads should use the find form, so that it does not
    // add groups to the file.
    return getOrCreateChild<AxFRepresentationEnumerationNode>("com.orvane.Representations", create);
}
AxFRepresentationEnumerationNode* AxFMaterialNode::findRepresentationsNode() { return getRepresentationsNode(false); }
AxFResourceCollectionNode* AxFMaterialNode::getResourcesNode(bool create) {
    return getOrCreateChild<AxFResourceCollectionNode>("com.orvane.Resources", create);
}
AxFResourceCollectionNode* AxFMaterialNode::findResourcesNode() { return getResourcesNode(false); }
AxFMetaDataCollectionNode* AxFMaterialNode::getMetaDataNode(bool create) {
    return getOrCreateChild<AxFMetaDataCollectionNode>("com.orvane.MetaData", create);
}
AxFMetaDataCollectionNode* AxFMaterialNode::findMetaDataNode() { return getMetaDataNode(false); }
AxFProcessingInfoCollectionNode* AxFMaterialNode::getProcessingInfosNode(bool create) {
    return getOrCreateChild<AxFProcessingInfoCollectionNode>("com.orvane.ProcessingInfos", create);
}
AxFProcessingInfoCollectionNode* AxFMaterialNode::findProcessingInfosNode() { return getProcessingInfosNode(false); }
AxFMeasurementEnumerationNode* AxFMaterialNode::getMeasurementsNode(bool create) {
    return getOrCreateChild<AxFMeasurementEnumerationNode>("com.orvane.Measurements", create);
}
AxFMeasurementEnumerationNode* AxFMaterialNode::findMeasurementsNode() { return getMeasurementsNode(false); }
AxFSpectrumArrayNode* AxFMaterialNode::getExampleSpectraNode(bool create) {
    return getOrCreateChild<AxFSpectrumArrayNode>("ExampleReflectanceSpectra", create);
}
AxFSpectrumArrayNode* AxFMaterialNode::findExampleSpectraNode() { return getExampleSpectraNode(false); }
AxFKorveltToolCollectionNode* AxFMaterialNode::getEditGroup(bool create) {
    return getOrCreateChild<AxFKorveltToolCollectionNode>("com.orvane.Korvelt", create);
}
AxFKorveltToolCollectionNode* AxFMaterialNode::findEditGroup() { return getEditGroup(false); }

AxFMetaDataNode* AxFMaterialNode::getMetaDataEntry(const std::string& name, bool create) {
    // The collection has to exist before the entry can, so create applies to both. Looking up an
    // entry without it leaves the material as it was.
    AxFMetaDataCollectionNode* entries = getMetaDataNode(create);
    return entries != nullptr ? entries->getOrCreateChild<AxFMetaDataNode>(name, create) : nullptr;
}

// A spectra node alone is not enough: one whose "Data" is missing or empty counts as having no
// examples.
bool AxFMaterialNode::hasExampleSpectra() {
    AxFSpectrumArrayNode* spectra = findExampleSpectraNode();
    return spectra != nullptr && spectra->getDatasetSize("Data") > 0;
}

// The edit node sits below the tool group, and create makes whichever of the two is missing.
AxFKorveltEditNode* AxFMaterialNode::getEditNode(bool create) {
    AxFKorveltToolCollectionNode* group = getEditGroup(create);
    return group != nullptr ? group->getEditNode(create) : nullptr;
}

AxFKorveltEditNode* AxFMaterialNode::findEditNode() { return getEditNode(false); }

std::uint64_t AxFMaterialNode::getInputSemanticsCount() {
    AxFKorveltEditNode* edit = findEditNode();
    // Each level may be missing, and a gap anywhere in the chain counts as zero inputs.
    AxFRepresentationCollectionNode* semantics = edit != nullptr ? edit->findInputSemantics() : nullptr;
    return semantics != nullptr ? semantics->getChildCount() : 0;
}

AxFRepresentationNode* AxFMaterialNode::getInputSemantic(std::uint64_t index) {
    AxFKorveltEditNode* edit = findEditNode();
    return edit != nullptr ? edit->getInputSemantic(index) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Representations

std::uint64_t AxFMaterialNode::getRepresentationCount() {
    // The count is the number of children, and the methods below address them as 0 to count - 1
    // through indexToName.
    AxFRepresentationEnumerationNode* representations = findRepresentationsNode();
    return representations != nullptr ? representations->getChildCount() : 0;
}

AxFRepresentationNode* AxFMaterialNode::getRepresentationByIndex(std::uint64_t index) {
    AxFRepresentationEnumerationNode* representations = findRepresentationsNode();
    // Null does not prove that the index is free: the child may be there without being a
    // representation node. The three methods below handle that case by reading the datasets from
    // the plain node.
    return representations != nullptr ? representations->getChild<AxFRepresentationNode>(indexToName(index)) : nullptr;
}

AxFVersion AxFMaterialNode::getRepresentationVersion(std::uint64_t index) {
    // Marks an unknown version. It is lower than any real one, so it sorts last in
    // getRepresentationOrder and fails the 0.1.0 limit in the methods below.
    const AxFVersion none{-1, -1, -1};
    AxFRepresentationEnumerationNode* representations = findRepresentationsNode();
    if (representations == nullptr) return none;
    const std::string name = indexToName(index);
    if (auto* representation = representations->getChild<AxFRepresentationNode>(name)) return representation->getVersion();
    bool found = false;
    // Reached when the child does not come as a representation node: its version is then read
    // directly from the node at that path.
    const AxFVersion version = readVersionDataset(representations->resolvePath(name), "Version", found);
    return found ? version : none;
}

RepresentationClass AxFMaterialNode::getRepresentationClass(std::uint64_t index) {
    AxFRepresentationEnumerationNode* representations = findRepresentationsNode();
    if (representations == nullptr) return {};
    const std::string name = indexToName(index);
    if (auto* representation = representations->getChild<AxFRepresentationNode>(name))
        return representation->getRepresentationClass(true);
    AxFBaseNode* node = representations->resolvePath(name);
    std::wstring text;
    // A missing node, a missing dataset and empty text all give an unset class, so text reaches
    // the constructor only when there is some.
    if (node == nullptr || !node->readWString("RepresentationClass", text) || text.empty()) return {};
    return RepresentationClass(text);
}

std::wstring AxFMaterialNode::getRepresentationDescription(std::uint64_t index) {
    AxFRepresentationEnumerationNode* representations = findRepresentationsNode();
    if (representations == nullptr) return {};
    const std::string name = indexToName(index);
    if (auto* representation = representations->getChild<AxFRepresentationNode>(name)) return representation->getDescription();
    AxFBaseNode* node = representations->resolvePath(name);
    return node != nullptr ? node->readWStringOr("RepresentationDescription", L"") : std::wstring();
}

// Returns a permutation of the indices, best choice first. A stored preference moves one index to
// the front, and without one the newest version leads. Zero or one representation needs neither
// rule.
std::vector<std::uint64_t> AxFMaterialNode::getRepresentationOrder() {
    const std::uint64_t count = getRepresentationCount();
    if (count == 0) return {};
    if (count == 1) return {0};
    std::int32_t preferred = -1;
    // A failed read is put back to -1, so it counts as having no preference whatever the read left
    // in the variable.
    if (!readDataset("IndexOfPreferredRepresentation", &preferred, 1, nativeTypeId(NativeType::int32))) preferred = -1;
    std::vector<std::uint64_t> order(count);
    for (std::uint64_t i = 0; i < count; ++i) order[i] = i;
    if (preferred < 0) {
        std::vector<AxFVersion> versions(count);
        // The versions are read once per index up front, so the comparison below works from memory
        // and does not go back to the file at each step of the sort.
        for (std::uint64_t i = 0; i < count; ++i) versions[i] = getRepresentationVersion(i);
        // Comparing b with a puts the newest first, and the stable sort keeps equal versions in
        // index order. Versions 1.0.0, 1.2.0, 1.2.0 give the order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint64_t a, std::uint64_t b) { return versions[b] < versions[a]; });
    } else if (static_cast<std::uint64_t>(preferred) < count) {
        // Brings the preferred index to the front and keeps the others in their order: with four
        // entries and preference 2, the order becomes 2, 0, 1, 3. A preference beyond the last
        // index is ignored and leaves plain index order, without sorting by version.
        std::rotate(order.begin(), order.begin() + preferred, order.begin() + preferred + 1);
    }
    return order;
}

void AxFMaterialNode::setPreferredRepresentationIndex(std::int32_t index) {
    // A negative index withdraws the preference by removing the dataset, which brings back the
    // order by version.
    if (index < 0) {
        removeDataset("IndexOfPreferredRepresentation");
        return;
    }
    writeDataset("IndexOfPreferredRepresentation", &index, nativeTypeId(NativeType::int32), 4, 0, nullptr, nullptr);
    clearDatasetDataType("IndexOfPreferredRepresentation");
}

// Takes the first entry of the order that this library can handle, so a stored preference is a
// wish and not a guarantee: if the preferred one is missing or its version is out of range, the
// next in order is tried.
AxFRepresentationNode* AxFMaterialNode::getPreferredRepresentation() {
    for (const std::uint64_t index : getRepresentationOrder()) {
        AxFRepresentationNode* representation = getRepresentationByIndex(index);
        if (representation == nullptr) continue;
        const AxFVersion version = representation->getVersion();
        // Both ends are included: the version must be at least 0.1.0 and at most the current one.
        // The range is written with the less-than operator alone.
        if (!(version < AxFVersion(0, 1, 0)) && !(AxFVersion::current() < version)) return representation;
    }
    return nullptr;
}

// The lowest usable version decides, because a reader that handles one representation can already
// show the material. Versions 1.2.0 and 1.0.0 give 1.0.0. Without representations the result is
// the unknown version.
AxFVersion AxFMaterialNode::getRequiredVersion() {
    const std::uint64_t count = getRepresentationCount();
    if (count == 0) return {-1, -1, -1};
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // Starts above every real version so that the first usable one replaces it. If none reaches
    // 0.1.0, this start value is what the caller gets.
    AxFVersion lowest{kMax, kMax, kMax};
    for (std::uint64_t i = 0; i < count; ++i) {
        const AxFVersion version = getRepresentationVersion(i);
        if (!(version < AxFVersion(0, 1, 0)) && version < lowest) lowest = version;
    }
    return lowest;
}

// ---------------------------------------------------------------------------------------------
// Layer relations

bool AxFMaterialNode::hasLayeredRepresentation() {
    const std::uint64_t count = getRepresentationCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        AxFRepresentationNode* representation = getRepresentationByIndex(i);
        // Goes by the class the representation reports and not by its C++ type, while
        // collectLayerMaterials asks for both.
        if (representation != nullptr && representation->getRepresentationClass(true) == ERepresentationClassBase::Layered)
            return true;
    }
    return false;
}

bool AxFMaterialNode::isUsedAsLayer() {
    const std::uint64_t count = getRepresentationCount();
    std::vector<AxFRepresentationNode*> referrers;
    for (std::uint64_t i = 0; i < count; ++i) {
        AxFRepresentationNode* representation = getRepresentationByIndex(i);
        if (representation == nullptr) continue;
        // The list is never cleared in the loop and need not be: the method returns as soon as it
        // holds anything, so it is empty at every call.
        representation->findReferencingLayeredNodes(referrers);
        if (!referrers.empty()) return true;
    }
    return false;
}

// Lists the materials that the layered representations refer to, each once and in the order first
// met: operands from A, B, A give A, B. It goes one level deep, so layers of those materials are
// not followed.
void AxFMaterialNode::collectLayerMaterials(std::vector<AxFMaterialNode*>& out) {
    out.clear();
    const std::uint64_t count = getRepresentationCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto* layered = dynamic_cast<AxFLayeredNode*>(getRepresentationByIndex(i));
        if (layered == nullptr || layered->getRepresentationClass(true) != ERepresentationClassBase::Layered) continue;
        AxFRepresentationEnumerationNode* operands = layered->getOperandsNode();
        const std::uint64_t operandCount = operands != nullptr ? operands->getChildCount() : 0;
        for (std::uint64_t k = 0; k < operandCount; ++k) {
            auto* lookup = operands->getChild<AxFRepresentationLookupNode>(indexToName(k));
            // The path goes from the operand's lookup to the representation it points at and on to
            // the material that owns it. An operand that breaks off along the way is passed over.
            AxFRepresentationNode* destination = lookup != nullptr ? lookup->getDestination() : nullptr;
            AxFMaterialNode* material = destination != nullptr ? destination->getMaterial() : nullptr;
            if (material != nullptr && std::find(out.begin(), out.end(), material) == out.end()) out.push_back(material);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Unused resources

void AxFMaterialNode::removeUnusedResources(bool inEdit) {
    // Works in two phases: first mark every resource that some lookup reaches, then remove the
    // unmarked ones from one region. With inEdit set, both phases stay in the edit area and its
    // input resources; otherwise they cover the material without the edit area, and its resources.
    AxFKorveltEditNode* edit = findEditNode();
    AxFRegularNode* editArea = edit != nullptr ? edit->findEditInProgress() : nullptr;
    AxFBaseNode* root = inEdit ? static_cast<AxFBaseNode*>(editArea) : this;
    // Walks that list each group once: a step of nextNodeInTree lists the parent again, which
    // makes a wide resource group cost the square of its size.
    std::vector<AxFResourceLookupOperatorNode*> lookups;
    const auto addLookup = [&lookups](AxFBaseNode* node) {
        if (auto* lookup = dynamic_cast<AxFResourceLookupOperatorNode*>(node)) lookups.push_back(lookup);
    };
    if (root != nullptr) {
        // The root is added by hand because the walk visits only the nodes below it.
        addLookup(root);
        detail::walkBelow(root, [&](AxFBaseNode* node) {
            // Lookups inside the edit area do not count here, so a material resource used only by
            // an edit in progress is treated as unused.
            if (!inEdit && node == editArea) return detail::WalkStep::skip;
            addLookup(node);
            return detail::WalkStep::descend;
        });
    }
    std::set<const AxFBaseNode*> used;
    for (AxFResourceLookupOperatorNode* lookup : lookups) {
        std::vector<std::string> locations;
        lookup->getResourceLocations(locations);
        for (const std::string& location : locations) {
            if (location.empty()) continue;
            // Marks the resource and then its parents for as long as they are resources too. For a
            // used B inside A inside R, all three are marked; with A unmarked, the sweep would
            // remove it together with B. The climb stops at a node already marked, since its
            // parents were marked along with it.
            for (AxFBaseNode* node = lookup->findResourceNode(location);
                 dynamic_cast<AxFResourceNode*>(node) != nullptr && used.insert(node).second; node = node->getParent()) {
            }
        }
    }
    AxFBaseNode* region = inEdit ? static_cast<AxFBaseNode*>(edit != nullptr ? edit->findInputResources() : nullptr)
                                 : findResourcesNode();
    // Without an edit area this ends the call as well, because the input resources are looked up
    // through that area. An empty set of marks from a missing root thus never leads to a sweep.
    if (region == nullptr) return;
    std::vector<AxFBaseNode*> unused;
    detail::walkBelow(region, [&](AxFBaseNode* node) {
        // Used resources are entered as well, since unused ones may lie inside them.
        if (dynamic_cast<AxFResourceNode*>(node) == nullptr || used.count(node) != 0) return detail::WalkStep::descend;
        unused.push_back(node);
        // What lies below an unused resource goes with it. Skipping it keeps the list free of
        // nodes whose parent has been removed by the time their turn comes.
        return detail::WalkStep::skip;
    });
    // Removal waits until the walk is over, so the tree does not change while it is being walked.
    for (AxFBaseNode* node : unused) removeNode(node);
}

}  // namespace axf
