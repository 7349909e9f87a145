// The node classes the store itself tests for and creates, in their class tree, with their
// type names. They add no data: a class fixes its type name and the four kind flags.
#pragma once

#include <string>
#include <type_traits>

#include "axf/base_node.h"

namespace axf {

namespace detail {
// "com.orvane." + a class's own name.
std::string plainTypeName(const char* name);
// "com.orvane.Collection<T>" or "...<T,P>".
std::string containerTypeName(const char* kind, const std::string& element, const std::string* base);
// The base class joins the name only when it is not AxFBaseNode.
template <class T, class P>
std::string containerTypeNameOf(const char* kind) {
    if constexpr (std::is_same_v<P, AxFBaseNode>)
        return containerTypeName(kind, T::getTypeName(), nullptr);
    else
        return containerTypeName(kind, T::getTypeName(), &P::getTypeName());
}
}  // namespace detail

#define AXF_NODE_TYPE_NAME(Name)                                                  \
    static const std::string& getTypeName() {                                     \
        static const std::string name = ::axf::detail::plainTypeName(#Name);      \
        return name;                                                               \
    }                                                                              \
    const std::string& typeName() const override { return getTypeName(); }

template <class T, class P = AxFBaseNode>
class AxFCollectionNode : public P {
public:
    static const std::string& getTypeName() {
        static const std::string name = detail::containerTypeNameOf<T, P>("Collection");
        return name;
    }
    const std::string& typeName() const override { return getTypeName(); }
    bool isCollection() const override { return true; }
};

template <class T, class P = AxFBaseNode>
class AxFEnumerationNode : public P {
public:
    static const std::string& getTypeName() {
        static const std::string name = detail::containerTypeNameOf<T, P>("Enumeration");
        return name;
    }
    const std::string& typeName() const override { return getTypeName(); }
    bool isEnumeration() const override { return true; }
};

class AxFMaterialNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Material)
};
class AxFMetaDataNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(MetaData)
};
class AxFRepresentationInfoNode : public AxFMetaDataNode {
public:
    AXF_NODE_TYPE_NAME(RepresentationInfo)
};
class AxFColorSpecNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(ColorSpec)
};

// Intermediate classes have a type name for their containers but are not registered.
class AxFDeviceSpecNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(DeviceSpec)
};
class AxFKorveltToolNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(KorveltTool)
};
class AxFKorveltEditNode : public AxFKorveltToolNode {
public:
    AXF_NODE_TYPE_NAME(KorveltEdit)
};

class AxFRepresentationNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Representation)
    bool isRepresentation() const override { return true; }
};
class AxFDiffuseModelNode : public AxFRepresentationNode {};
class AxFLambertDiffuseModelNode : public AxFDiffuseModelNode {
public:
    AXF_NODE_TYPE_NAME(LambertDiffuseModel)
};

class AxFResourceOperatorNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(ResourceOperator)
};
class AxFAbstractLookupOperatorNode : public AxFResourceOperatorNode {};
class AxFChunkLookupOperatorNode : public AxFAbstractLookupOperatorNode {
public:
    AXF_NODE_TYPE_NAME(ChunkLookupOperator)
};
class AxFResourceLookupOperatorNode : public AxFAbstractLookupOperatorNode {
public:
    AXF_NODE_TYPE_NAME(ResourceLookupOperator)
};

class AxFResourceNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Resource)
    bool isResource() const override { return true; }
};
class AxFDataNode : public AxFResourceNode {
public:
    AXF_NODE_TYPE_NAME(Data)
};
class AxFImageNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(Image)
};
class AxFUniformNode : public AxFResourceNode {
public:
    AXF_NODE_TYPE_NAME(Uniform)
};
class AxFColorNode : public AxFResourceNode {};
class AxFTrichromaticColorNode : public AxFColorNode {
public:
    AXF_NODE_TYPE_NAME(TrichromaticColor)
};
class AxFResourceCollectionNode : public AxFCollectionNode<AxFResourceNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(ResourceCollection)
};
class AxFMipMapNode : public AxFEnumerationNode<AxFDataNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(MipMap)
};

class AxFNodeRegistry;
// Registers the classes above with their type names.
void registerStoreNodeTypes(AxFNodeRegistry& registry);

}  // namespace axf
