/*
 * Puts node type names together as text and hands a fixed list of node classes to a registry that
 * the caller passes in. A container's name nests its element's full name, and the base's when one
 * is given, between angle brackets, so it follows from the class names alone.
 */
#include "axf/nodes/node_classes.h"

#include "axf/nodes/node_registry.h"

namespace axf {
namespace detail {

std::string plainTypeName(const char* name) { return std::string("com.orvane.") + name; }

// Only kind gets the prefix here; element and base must arrive with theirs. "Collection",
// "com.orvane.MetaData" and a null base give "com.orvane.Collection<com.orvane.MetaData>".
std::string containerTypeName(const char* kind, const std::string& element, const std::string* base) {
    std::string name = plainTypeName(kind) + "<" + element;
    if (base != nullptr) name += "," + *base;
    return name + ">";
}

}  // namespace detail

void registerStoreNodeTypes(AxFNodeRegistry& r) {
    r.add<AxFRegularNode>();
    r.add<AxFMaterialNode>();
    r.add<AxFMetaDataNode>();
    r.add<AxFRepresentationInfoNode>();
    r.add<AxFColorSpecNode>();
    r.add<AxFKorveltEditNode>();
    r.add<AxFLambertDiffuseModelNode>();
    r.add<AxFChunkLookupOperatorNode>();
    r.add<AxFResourceLookupOperatorNode>();
    r.add<AxFDataNode>();
    r.add<AxFImageNode>();
    r.add<AxFUniformNode>();
    r.add<AxFTrichromaticColorNode>();
    r.add<AxFResourceCollectionNode>();
    r.add<AxFMipMapNode>();
    r.add<AxFCollectionNode<AxFRegularNode>>();
    r.add<AxFCollectionNode<AxFMaterialNode>>();
    r.add<AxFCollectionNode<AxFColorSpecNode>>();
    r.add<AxFCollectionNode<AxFDeviceSpecNode>>();
    r.add<AxFCollectionNode<AxFMipMapNode>>();
    r.add<AxFCollectionNode<AxFResourceOperatorNode>>();
    r.add<AxFEnumerationNode<AxFRepresentationNode>>();
    r.add<AxFEnumerationNode<AxFRegularNode, AxFRegularNode>>();
}

}  // namespace axf
