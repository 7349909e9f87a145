/*
 * Turns a node's type name into a new object of the matching class. The first call of instance()
 * builds the one table: the constructor runs registerAll, which walks the class lists below and
 * stores a creator under the name each class reports. Lookup in create is exact, so a name that
 * may come from an earlier format has to pass through resolveTypeName first, which rewrites it to
 * a registered one. A class that is not listed here cannot be created by name, even though its
 * type name exists.
 */
#include "axf/nodes/node_registry.h"

#include <stdexcept>

#include "axf/nodes/ggx_sampler_node.h"
#include "axf/nodes/node_classes.h"

namespace axf {
namespace {

// One instantiation per registered class; its address is the creator kept in the table. T must be
// default constructible and concrete, so a class marked AXF_NODE_INTERMEDIATE fails to compile
// here.
template <class T>
AxFBaseNode* createNode() {
    return new T;
}

// Stored names of earlier format versions and the names of today.
struct LegacyName {
    const char* stored;
    const char* current;
};
// Matched against the whole stored name, so a container of a renamed element needs a row of its
// own, as the collection of "com.orvane.ResourceLookup" has. A row takes effect only while its
// current name is registered.
constexpr LegacyName kLegacyNames[] = {
    {"com.orvane.RepresentationLookup", "com.orvane.Lookup<com.orvane.Representation>"},
    {"com.orvane.CarpaintV1Flakes", "com.orvane.CarpaintFlakes"},
    {"com.orvane.legacy.CarpaintV1", "com.orvane.Carpaint"},
    {"com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>", "com.orvane.ResourceCollection"},
    {"com.orvane.Enumeration<com.orvane.Resource>", "com.orvane.ResourceEnumeration"},
    {"com.orvane.ResourceLookup", "com.orvane.ResourceLookupOperator"},
    {"com.orvane.Collection<com.orvane.ResourceLookup>", "com.orvane.Collection<com.orvane.ResourceOperator>"},
    {"com.orvane.ChunkLookup", "com.orvane.ChunkLookupOperator"},
    {"com.orvane.uniform", "com.orvane.Uniform"},
};

}  // namespace

namespace detail {

std::string plainTypeName(const char* name) { return std::string("com.orvane.") + name; }

// The result is a lookup key compared character by character, so the comma has no space after it.
// With element and base both "com.orvane.Resource", "Collection" gives
// "com.orvane.Collection<com.orvane.Resource,com.orvane.Resource>".
std::string containerTypeName(const char* kind, const std::string& element, const std::string* base) {
    std::string name = plainTypeName(kind) + "<" + element;
    if (base != nullptr) name += "," + *base;
    return name + ">";
}

}  // namespace detail

// Declared in regular_nodes.h, so code can ask for this sampler by name without including its node
// class. The string is built on the first call and shared afterwards.
const std::string& getGGXSamplerTypeName() {
    static const std::string name = detail::plainTypeName("GGXSampler");
    return name;
}

AxFNodeRegistry::AxFNodeRegistry() { registerAll(); }

// The language makes the first call initialise the pointer exactly once, even with several
// threads. If registerAll throws, the pointer stays uninitialised and the next call tries again.
// Nothing run by the constructor may call instance(), since that would re-enter the unfinished
// initialisation.
AxFNodeRegistry& AxFNodeRegistry::instance() {
    // Never destroyed: node trees of static objects may still be torn down at exit.
    static AxFNodeRegistry* registry = new AxFNodeRegistry;
    return *registry;
}

// emplace leaves an existing entry alone and reports false in second; registerAll turns that into
// an exception, while other callers have to look at the result.
bool AxFNodeRegistry::add(const std::string& typeName, AxFNodeCreator creator) {
    return creators_.emplace(typeName, creator).second;
}

// Does not try legacy names itself. The template createChild relies on the null for an unknown
// name: its probe then fails the cast and nothing is written.
AxFBaseNode* AxFNodeRegistry::create(const std::string& typeName) const {
    const auto it = creators_.find(typeName);
    return it == creators_.end() ? nullptr : it->second();
}

// Tries three things in order: the name as it stands, the table of legacy names, then the name
// without its "legacy." part. True means that typeName is now registered and can go to create; on
// false it is unchanged.
bool AxFNodeRegistry::resolveTypeName(std::string& typeName) const {
    if (creators_.count(typeName) != 0) return true;
    // The work is done on a copy so that a failed attempt leaves the caller's string as it was.
    std::string candidate = typeName;
    bool fromTable = false;
    for (const auto& legacy : kLegacyNames) {
        if (typeName == legacy.stored) {
            candidate = legacy.current;
            fromTable = true;
            break;
        }
    }
    // A table row takes precedence over stripping: "com.orvane.legacy.CarpaintV1" has to become
    // "com.orvane.Carpaint", while stripping would leave "com.orvane.CarpaintV1".
    if (!fromTable) {
        const auto at = candidate.find("legacy.");
        // Erases the 7 characters of "legacy.", first occurrence only and wherever it stands, so
        // also inside a container's brackets: "com.orvane.legacy.Svbrdf" becomes
        // "com.orvane.Svbrdf".
        if (at != std::string::npos) candidate.erase(at, 7);
    }
    // An equal candidate means that neither step applied, and that name was already found missing
    // above.
    if (candidate == typeName || creators_.count(candidate) == 0) return false;
    typeName = std::move(candidate);
    return true;
}

// Element classes with both a collection and an enumeration over AxFBaseNode (the tool
// collection is a derived class of its own).
#define AXF_COLLECTED_AND_ENUMERATED(X)                                                            \
    X(AxFRegularNode)                                                                              \
    X(AxFMetaDataNode)                                                                             \
    X(AxFFileInfoNode)                                                                             \
    X(AxFProcessingInfoNode) X(AxFRepresentationInfoNode) X(AxFResourceLookupOperatorNode)         \
    X(AxFArithmeticResourceOperatorNode) X(AxFChunkLookupOperatorNode) X(AxFTrichromaticColorNode) \
    X(AxFSpectrumNode) X(AxFDataNode) X(AxFJp2kCompressedDataNode) X(AxFPcaCompressedDataNode)     \
    X(AxFImageNode) X(AxFUniformNode) X(AxFRepresentationLookupNode) X(AxFChunkedDataNode)         \
    X(AxFDfmfNode) X(AxFDpvfNode) X(AxFBdiNode) X(AxFSummationOperatorNode) X(AxFSvbrdfNode)       \
    X(AxFCarpaintNode) X(AxFMultiplicationOperatorNode) X(AxFSubtractionOperatorNode)              \
    X(AxFDivisionOperatorNode) X(AxFLayeringOperatorNode) X(AxFLayeredNode)                        \
    X(AxFLambertDiffuseModelNode) X(AxFGGXSpecularModelNode) X(AxFCookTorranceSpecularModelNode)   \
    X(AxFWardSpecularModelNode) X(AxFPhongSpecularModelNode) X(AxFBlinnPhongSpecularModelNode)     \
    X(AxFGaussianSpecularModelNode) X(AxFDiffuseCompensationModelNode)                             \
    X(AxFSpecularCompensationModelNode) X(AxFSheenCompensationModelNode)                           \
    X(AxFCharlieSheenModelNode) X(AxFVolumetricRepresentationNode)                                 \
    X(AxFNonRefractiveDiracTransmissionModelNode) X(AxFRefractiveDiracTransmissionModelNode)       \
    X(AxFGGXTransmissionModelNode) X(AxFKorveltEditNode) X(AxFKorveltEditSDKNode)                  \
    X(AxFResponseCurveNode) X(AxFTurnTableNode) X(AxFRoiNode) X(AxFFactorizedSamplerNode)          \
    X(AxFWardSamplerNode) X(AxFHemisphereLUTNode) X(AxFSpectralSpecNode) X(AxFSparseMatrixNode)    \
    X(AxFSparseRepresentationNode) X(AxFSparseChannelNode) X(AxFTabulatedBrdfNode)                 \
    X(AxFCarpaintFlakesNode) X(AxFFlakesBtfNode) X(AxFClearCoatFilterNode)                         \
    X(AxFDisplacementFilterNode) X(AxFTransparencyFilterNode) X(AxFMaterialNode)                   \
    X(AxFColorSpecNode) X(AxFSpectrumArrayNode) X(AxFRepresentationNode)                           \
    X(AxFResourceOperatorNode) X(AxFDeviceSpecNode)

// Classes created under their own names, so each must be concrete. Abstract elements such as
// AxFRepresentationNode stand only in the list above, where just their containers are created, and
// those derive from AxFBaseNode instead of the element.
#define AXF_PLAIN_CLASSES(X)                                                                          \
    X(AxFRegularNode) X(AxFMaterialNode) X(AxFMetaDataNode) X(AxFFileInfoNode)                        \
    X(AxFProcessingInfoNode) X(AxFRepresentationInfoNode) X(AxFColorSpecNode) X(AxFSpectralSpecNode) \
    X(AxFSpectrumArrayNode) X(AxFPresetNode) X(AxFPreviewImageParametersNode) X(AxFAuxiliaryDataNode) \
    X(AxFKorveltEditNode) X(AxFKorveltEditSDKNode) X(AxFDataNode) X(AxFImageNode)                     \
    X(AxFJp2kCompressedDataNode) X(AxFPcaCompressedDataNode) X(AxFMipMapNode) X(AxFUniformNode)       \
    X(AxFSpectrumNode) X(AxFTrichromaticColorNode) X(AxFResourceCollectionNode)                       \
    X(AxFResourceEnumerationNode) X(AxFArithmeticResourceOperatorNode) X(AxFChunkLookupOperatorNode)  \
    X(AxFResourceLookupOperatorNode) X(AxFRepresentationLookupNode) X(AxFSvbrdfNode)                  \
    X(AxFCarpaintNode) X(AxFLayeredNode) X(AxFVolumetricRepresentationNode) X(AxFTabulatedBrdfNode)   \
    X(AxFSparseRepresentationNode) X(AxFCarpaintFlakesNode) X(AxFFlakesBtfNode)                       \
    X(AxFChunkedDataNode) X(AxFDfmfNode) X(AxFDpvfNode) X(AxFBdiNode) X(AxFLambertDiffuseModelNode)   \
    X(AxFBlinnPhongSpecularModelNode) X(AxFCookTorranceSpecularModelNode)                             \
    X(AxFGaussianSpecularModelNode) X(AxFGGXSpecularModelNode) X(AxFPhongSpecularModelNode)           \
    X(AxFWardSpecularModelNode) X(AxFCharlieSheenModelNode) X(AxFDiffuseCompensationModelNode)        \
    X(AxFSpecularCompensationModelNode) X(AxFSheenCompensationModelNode)                              \
    X(AxFGGXTransmissionModelNode) X(AxFNonRefractiveDiracTransmissionModelNode)                      \
    X(AxFRefractiveDiracTransmissionModelNode) X(AxFClearCoatFilterNode)                              \
    X(AxFDisplacementFilterNode) X(AxFTransparencyFilterNode) X(AxFSubtractionOperatorNode)           \
    X(AxFDivisionOperatorNode) X(AxFLayeringOperatorNode) X(AxFMultiplicationOperatorNode)            \
    X(AxFSummationOperatorNode) X(AxFFactorizedSamplerNode) X(AxFWardSamplerNode) X(AxFGGXSamplerNode) \
    X(AxFHemisphereLUTNode) X(AxFSparseMatrixNode) X(AxFSparseChannelNode)                            \
    X(AxFMultiAngleDeviceSpecNode) X(AxFSingleAngleDeviceSpecNode) X(AxFSphereGeometryDeviceSpecNode) \
    X(AxFVyrDeviceSpecNode) X(AxFMeasurementNode) X(AxFMeasurementGeometryNode)                       \
    X(AxFReflectanceSampleNode) X(AxFTransmittanceSampleNode) X(AxFAnnularLightNode)                  \
    X(AxFDirectionalLightNode) X(AxFSphereGeometryNode) X(AxFOrthographicViewNode)                    \
    X(AxFDiscApertureNode) X(AxFRectangularApertureNode) X(AxFCameraNode) X(AxFLEDNode)               \
    X(AxFLinearLightNode) X(AxFProjectorNode) X(AxFPerspectiveProjectionNode) X(AxFResponseCurveNode) \
    X(AxFTurnTableNode) X(AxFRoiNode)                                                                 \
    X(AxFPresetCollectionNode) X(AxFKorveltToolCollectionNode) X(AxFCameraEnumerationNode)            \
    X(AxFLEDEnumerationNode) X(AxFLinearLightEnumerationNode) X(AxFProjectorEnumerationNode)          \
    X(AxFPerspectiveProjectionEnumerationNode)

// Runs only from the constructor. A class listed twice, or two classes with the same type name,
// makes the first use of the registry throw.
void AxFNodeRegistry::registerAll() {
    const auto put = [this](const std::string& name, AxFNodeCreator creator) {
        if (!add(name, creator)) throw std::invalid_argument("name already registered");
    };
// The semicolon is part of the macro because the lists place their entries side by side without
// separators.
#define AXF_REGISTER(T) put(T::getTypeName(), &createNode<T>);
// For element classes that have both containers. One with a single container, such as
// AxFMipMapNode, is registered by itself below; putting it in the list as well would register that
// container twice and throw.
#define AXF_REGISTER_BOTH(T) \
    AXF_REGISTER(AxFCollectionNode<T>) \
    AXF_REGISTER(AxFEnumerationNode<T>)
    // Each list takes a macro's name and applies it to its entries, so adding a class means adding
    // one X(...) to the right list.
    AXF_PLAIN_CLASSES(AXF_REGISTER)
    AXF_COLLECTED_AND_ENUMERATED(AXF_REGISTER_BOTH)
    AXF_REGISTER(AxFCollectionNode<AxFMipMapNode>)
    AXF_REGISTER(AxFCollectionNode<AxFPreviewImageParametersNode>)
    AXF_REGISTER(AxFCollectionNode<AxFMeasurementGeometryNode>)
    AXF_REGISTER(AxFEnumerationNode<AxFMeasurementNode>)
    AXF_REGISTER(AxFEnumerationNode<AxFMeasurementSampleNode>)
    AXF_REGISTER(AxFEnumerationNode<AxFKorveltToolNode>)
    using AxFRegularPairEnumerationNode = AxFEnumerationNode<AxFRegularNode, AxFRegularNode>;
    // The alias is needed because the preprocessor would split AxFEnumerationNode<AxFRegularNode,
    // AxFRegularNode> at its comma into two macro arguments.
    AXF_REGISTER(AxFRegularPairEnumerationNode)
#undef AXF_REGISTER_BOTH
#undef AXF_REGISTER
}

}  // namespace axf
