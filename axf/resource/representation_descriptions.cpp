// Representation descriptions of a material's representations.
#include "axf/resource/representation_descriptions.h"

#include <algorithm>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/axf_file.h"
#include "axf/detail/node_walk.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/previews.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace {

using Kind = AxFRepresentationKind;

// A class text outside the enumeration matches no value, because isKnownValue is tested before the
// comparison. Such a class therefore falls into the general branch of the callers.
bool isClass(const RepresentationClass& cls, ERepresentationClassBase::value_type value) {
    return cls.isKnownValue() && cls == value;
}

std::wstring descriptionText(AxFBaseNode* node) {
    std::wstring text;
    // A missing dataset and a failed read both end as the empty string. The clear drops whatever a
    // failed read left in the text.
    if (!node->hasDataset("RepresentationDescription") || !node->readWString("RepresentationDescription", text))
        text.clear();
    return text;
}

// The node itself when of class T, else the one node of that class below it.
template <class T>
T* selfOrSingle(AxFBaseNode* node, const std::vector<AxFBaseNode*>& below) {
    if (auto* self = dynamic_cast<T*>(node)) return self;
    // Two or more matches are ambiguous and give null, just as no match does, so callers never
    // work on an arbitrary pick.
    return below.size() == 1 ? dynamic_cast<T*>(below.front()) : nullptr;
}

AxFLayeringOperatorNode* findLayeringOperator(AxFBaseNode* node) {
    std::vector<AxFBaseNode*> found;
    if (dynamic_cast<AxFLayeringOperatorNode*>(node) == nullptr) collectLayeringOperators(node, found, false);
    return selfOrSingle<AxFLayeringOperatorNode>(node, found);
}

// Accepts null, so the result of a failed operator search can be passed straight in and counts as
// 0 operands.
std::uint64_t operandCount(AxFBaseNode* node) {
    AxFRepresentationEnumerationNode* operands = node != nullptr ? node->getOperandsNode() : nullptr;
    return operands != nullptr ? operands->getChildCount() : 0;
}

// Two things make a representation multi-layered: a layering operator with at least two operands,
// or a clear coat whose refractive index differs from 1. A layering operator with a single operand
// still goes on to the coat test.
bool isMultiLayer(AxFBaseNode* node, const RepresentationClass& cls) {
    if (isClass(cls, ERepresentationClassBase::Volumetric)) return false;
    if (operandCount(findLayeringOperator(node)) > 1) return true;
    std::vector<AxFBaseNode*> coats;
    if (dynamic_cast<AxFClearCoatFilterNode*>(node) == nullptr) collectClearCoatFilterNodes(node, coats, false);
    auto* coat = selfOrSingle<AxFClearCoatFilterNode>(node, coats);
    AxFResourceOperatorCollectionNode* sources = coat != nullptr ? coat->findSourcesNode() : nullptr;
    auto* ior = sources != nullptr ? sources->getChild<AxFResourceOperatorNode>(getTextureTypeName(ClearCoatIOR)) : nullptr;
    if (ior == nullptr) return false;
    // The cache is declared before the item that uses it, so it is destroyed after that item.
    ResourceCache cache;
    const AxFResourceItem item(ior, cache);
    // This evaluation also runs for summaries, since both constructors call this function whatever
    // summaryOnly is. Nothing here catches an exception, so it leaves the constructor.
    const boost::shared_ptr<Resource> data = item.evaluateResource(false, nullptr);
    // A refractive index of 1.0 is that of empty space, so such a coat has no optical effect and
    // does not count as a layer. A coat without evaluated data does not count either.
    return data && data->differsFrom(1.0f, 0);
}

ResourceSummary summarize(AxFResourceOperatorNode* op, std::int32_t textureType) {
    ResourceSummary summary;
    summary.semantic = getTextureTypeSemantic(textureType);
    std::int32_t width = 0, height = 0;
    // The summary keeps its default of 0 by 0 when the operator reports no size; the physical size
    // below behaves alike.
    if (op->getPixelSize(width, height))
        summary.maxResolution = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    double mmWidth = 0, mmHeight = 0;
    if (op->getPhysicalSize(mmWidth, mmHeight))
        summary.maxPhysicalSize = {static_cast<float>(mmWidth), static_cast<float>(mmHeight)};
    summary.namesOnlySpectralData = op->isSpectral();
    summary.spectralDataComplete = op->supportsSpectral(false);
    return summary;
}

void groupByKind(const std::vector<AxFBaseNode*>& operators, std::map<std::int32_t, std::vector<ResourceSummary>>& out) {
    out.clear();
    for (AxFBaseNode* node : operators) {
        auto* op = dynamic_cast<AxFResourceOperatorNode*>(node);
        if (op == nullptr) continue;
        std::int32_t type = getResourceTextureType(op);
        // The test uses the stored type, before normalisation. Operators of these two height types
        // get no entry under any kind.
        if (type == SpecularHeight || type == DiffuseHeight) continue;
        type = normalizeTextureType(type);
        std::int32_t kind = Kind::None;
        // Kind::None is both the end of the search range and the mark for "not found yet". The
        // lowest matching kind wins: a type listed for kinds 2 and 5 is filed under 2. A kind
        // numbered above None would not be searched.
        for (std::int32_t k = 0; k < Kind::None && kind == Kind::None; ++k) {
            const auto types = getRepresentationKindTextureTypes(k);
            if (std::find(types.begin(), types.end(), type) != types.end()) kind = k;
        }
        // An operator whose type belongs to no kind is kept under the None key instead of being
        // dropped.
        out[kind].push_back(summarize(op, type));
    }
}

// The one representation node below the node; none for none or several.
AxFRepresentationNode* singleRepresentationBelow(AxFBaseNode* node) {
    AxFRepresentationNode* found = nullptr;
    bool several = false;
    axf::detail::walkBelow(node, [&](AxFBaseNode* child) {
        auto* representation = dynamic_cast<AxFRepresentationNode*>(child);
        if (representation == nullptr) return axf::detail::WalkStep::descend;
        // The walk continues below a first match, so a representation nested inside it counts as a
        // second one and makes the result null.
        several = found != nullptr;
        found = representation;
        return several ? axf::detail::WalkStep::stop : axf::detail::WalkStep::descend;
    });
    return several ? nullptr : found;
}

}  // namespace

RepresentationDescription::RepresentationDescription(AxFRepresentationNode* node, std::int32_t summaryOnly_)
    : summaryOnly(summaryOnly_) {
    // A null node leaves the defaults in place, with version -1, -1, -1 and an empty class.
    if (node == nullptr) return;
    representationClass = node->getRepresentationClass(true);
    version = getNodeVersion(node, 1);
    description = descriptionText(node);
    hasSpatialTextures = node->hasSpatialExtent();
    usesSpectralData = node->usesSpectralData();
    // The qualified name is needed because the member isMultiLayer hides the function. The class
    // must be assigned before this call, which tests it for Volumetric.
    isMultiLayer = axf::resource::isMultiLayer(node, representationClass);
    if (summaryOnly == 0) {
        std::vector<AxFBaseNode*> operators;
        collectResourceOperators(node, operators, false);
        groupByKind(operators, resourcesByKind);
    }
}

// The node is no representation node here, so version and class are read directly from its
// datasets, and spectra and spatial extent are derived from its lookup operators.
RepresentationDescription::RepresentationDescription(AxFRegularNode* node) : summaryOnly(1) {
    if (node == nullptr) return;
    std::int32_t stored[3] = {-1, -1, -1};
    // Only a dataset of exactly three elements that reads successfully replaces the default
    // version. Stored 1, 2, 0 becomes version 1.2.0; a dataset of two elements leaves -1, -1, -1.
    if (node->hasDataset("Version") && node->getDatasetSize("Version") == 3 &&
        node->readDataset("Version", stored, 3, nativeTypeId(NativeType::int32)))
        version = AxFVersion(stored[0], stored[1], stored[2]);
    std::wstring cls;
    if (node->hasDataset("RepresentationClass") && node->readWString("RepresentationClass", cls) && !cls.empty())
        representationClass = RepresentationClass(cls);
    description = descriptionText(node);
    std::vector<AxFBaseNode*> lookups;
    collectLookupOperators(node, lookups, false);
    AxFMaterialNode* material = getOwningMaterial(node);
    const bool exampleSpectra = material != nullptr && material->hasExampleSpectra();
    // The cast is unchecked and relies on collectLookupOperators yielding resource operator nodes
    // only.
    const auto lookup = [](AxFBaseNode* n) { return static_cast<AxFResourceOperatorNode*>(n); };
    const bool spectral = std::any_of(lookups.begin(), lookups.end(), [&](AxFBaseNode* n) { return lookup(n)->isSpectral(); });
    // At least one lookup must be spectral; the others must then support spectral use unless the
    // material has example spectra. With three lookups, one spectral and one without support, the
    // result depends on the example spectra alone. Testing any_of first keeps an empty list from
    // counting as spectral.
    usesSpectralData = spectral && (exampleSpectra || std::all_of(lookups.begin(), lookups.end(), [&](AxFBaseNode* n) {
                                        return lookup(n)->supportsSpectral(false);
                                    }));
    hasSpatialTextures =
        std::any_of(lookups.begin(), lookups.end(), [&](AxFBaseNode* n) { return lookup(n)->hasSpatialExtent(); });
    isMultiLayer = axf::resource::isMultiLayer(node, representationClass);
}

// Being noexcept lets std::vector move elements when it grows instead of copying them.
RepresentationDescription::RepresentationDescription(RepresentationDescription&& other) noexcept
    : summaryOnly(other.summaryOnly),
      representationClass(other.representationClass),
      version(other.version),
      description(std::move(other.description)),
      hasSpatialTextures(other.hasSpatialTextures),
      usesSpectralData(other.usesSpectralData),
      isMultiLayer(other.isMultiLayer),
      resourcesByKind(std::move(other.resourcesByKind)) {
    // A moved-from string or map is only guaranteed to be valid, not empty, so both are cleared to
    // give the source a defined state.
    other.description.clear();
    other.resourcesByKind.clear();
}

RepresentationDescription& RepresentationDescription::operator=(RepresentationDescription&& other) noexcept {
    // Without this test a self-move would reach the clears at the end and wipe the object's own
    // text and map.
    if (this == &other) return *this;
    summaryOnly = other.summaryOnly;
    representationClass = other.representationClass;
    version = other.version;
    description = std::move(other.description);
    hasSpatialTextures = other.hasSpatialTextures;
    usesSpectralData = other.usesSpectralData;
    isMultiLayer = other.isMultiLayer;
    resourcesByKind = std::move(other.resourcesByKind);
    other.description.clear();
    other.resourcesByKind.clear();
    return *this;
}

// The base is always built as a summary, so it collects no operators itself. The caller's choice
// is kept in rootSummaryOnly, and describeBelow fills the map with the operators above the
// sub-representation instead of all those below the node.
RootRepresentationDescription::RootRepresentationDescription(AxFRepresentationNode* node, std::int32_t summaryOnly_)
    : RepresentationDescription(node, 1), rootSummaryOnly(summaryOnly_) {
    describeBelow(node, true);
}

RootRepresentationDescription::RootRepresentationDescription(AxFRegularNode* node, std::int32_t summaryOnly_)
    : RepresentationDescription(node), rootSummaryOnly(summaryOnly_) {
    describeBelow(node, false);
}

void RootRepresentationDescription::describeBelow(AxFRegularNode* node, bool describeLayers) {
    if (node == nullptr) return;
    AxFRepresentationNode* q = nullptr;
    if (isClass(representationClass, ERepresentationClassBase::TransmissiveLayered)) {
        q = findLayeringOperator(node);
        // Null operands are skipped, so the list can be shorter than the operand count and its
        // positions need not match the operand indices.
        if (describeLayers && q != nullptr)
            if (AxFRepresentationEnumerationNode* operands = q->getOperandsNode())
                for (std::uint64_t i = 0, n = operands->getChildCount(); i < n; ++i)
                    if (AxFRepresentationNode* layer = operands->getRepresentationChild(i))
                        subRepresentations.emplace_back(layer, rootSummaryOnly);
    } else {
        q = dynamic_cast<AxFRepresentationNode*>(node);
        if (q == nullptr) q = singleRepresentationBelow(node);
        // Displacement and transparency filters are stepped over, however many are stacked:
        // displacement over transparency over Svbrdf ends at the Svbrdf. A clear coat filter is
        // not stepped over. A filter with no representation below it gives null.
        while (q != nullptr && (q->getKind() == Kind::DisplacementFilter || q->getKind() == Kind::TransparencyFilter))
            q = axf::detail::firstBelow<AxFRepresentationNode>(q);
        if (describeLayers && q != nullptr) subRepresentations.emplace_back(q, rootSummaryOnly);
    }
    if (q == nullptr || rootSummaryOnly != 0) return;
    std::vector<AxFBaseNode*> operators;
    // Starts at the parent, so the operators of q stay out of the root's map. The climb ends at
    // the first parent that is not a representation node; if q has no representation parent, the
    // map stays empty.
    for (auto* above = dynamic_cast<AxFRepresentationNode*>(q->getParent()); above != nullptr;
         above = dynamic_cast<AxFRepresentationNode*>(above->getParent()))
        collectResourceOperators(above->findSourcesNode(), operators, false);
    groupByKind(operators, resourcesByKind);
}

std::vector<RootRepresentationDescription> describeRepresentations(AxFMaterialNode* material, std::int32_t summaryOnly) {
    std::vector<RootRepresentationDescription> out;
    if (material == nullptr) return out;
    const std::vector<std::uint64_t> order = material->getRepresentationOrder();
    out.reserve(order.size());
    for (const std::uint64_t i : order) {
        // Null means the model does not open this representation as a node of its own; the code
        // below then looks for the stored plain node under the same index.
        if (AxFRepresentationNode* node = material->getRepresentationByIndex(i)) {
            out.emplace_back(node, summaryOnly);
            continue;
        }
        AxFRepresentationEnumerationNode* representations = material->findRepresentationsNode();
        // An index that yields neither form adds nothing, so a position in the result is not a
        // representation index.
        if (auto* stored = representations != nullptr ? representations->getChild<AxFRegularNode>(indexToName(i)) : nullptr)
            out.emplace_back(stored, summaryOnly);
    }
    return out;
}

}  // namespace axf::resource
