// Resource node classes (data, images, uniforms, colours and their collections) and resource
// operators, with the resource locations through which lookup operators name resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "axf/nodes/node_class_model.h"
#include "processing/utils/enumerations.h"

namespace axf {

class AxFResourceNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
    bool isResource() const override { return true; }

    // The '/'-joined names from the top of its resource collection; empty for the collection.
    std::string getResourcePath() const;
    // The node a path names from the start node, every step a resource node; null otherwise.
    static AxFResourceNode* findNodeByPath(AxFBaseNode* start, const std::string& path);
    // The uniform at a path below this node, itself for an empty path; with create the missing
    // collections and the uniform are made. ".." above the resources gives null.
    AxFUniformNode* getUniformAtPath(const std::string& path, bool create);
};

class AxFDataNode : public AxFResourceNode {
public:
    AXF_NODE_TYPE_NAME(Data)
};
class AxFImageNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(Image)
};
class AxFJp2kCompressedDataNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(Jp2kCompressedData)
};
class AxFPcaCompressedDataNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(PcaCompressedData)
};
class AxFUniformNode : public AxFResourceNode {
public:
    AXF_NODE_TYPE_NAME(Uniform)
};
class AxFColorNode : public AxFResourceNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFSpectrumNode : public AxFColorNode {
public:
    AXF_NODE_TYPE_NAME(Spectrum)
};
class AxFTrichromaticColorNode : public AxFColorNode {
public:
    AXF_NODE_TYPE_NAME(TrichromaticColor)
};
class AxFResourceCollectionNode : public AxFCollectionNode<AxFResourceNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(ResourceCollection)
};
class AxFResourceEnumerationNode : public AxFEnumerationNode<AxFResourceNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(ResourceEnumeration)
};
class AxFMipMapNode : public AxFEnumerationNode<AxFDataNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(MipMap)
};

// The walk of all components but the last from a resource node ("." stays, ".." goes to the
// parent resource, other names to child resources); null when a step fails.
AxFResourceNode* resolveResourcePath(AxFResourceNode* start, const std::vector<std::string>& components);
// The same walk; with create, a missing step becomes a new resource collection.
AxFResourceNode* createResourcePath(AxFResourceNode* start, const std::vector<std::string>& components,
                                    bool create);

class AxFResourceOperatorNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(ResourceOperator)
    AXF_NODE_INTERMEDIATE
};
class AxFArithmeticResourceOperatorNode : public AxFResourceOperatorNode {
public:
    AXF_NODE_TYPE_NAME(ArithmeticResourceOperator)
};

class AxFAbstractLookupOperatorNode : public AxFResourceOperatorNode {
public:
    AXF_NODE_INTERMEDIATE

    // "ResourceLocations", else the legacy "Sources".
    void getResourceLocations(std::vector<std::string>& out) const;
    std::uint64_t getResourceLocationCount() const;
    // Empty when the index is not below the count.
    std::string getResourceLocation(std::uint64_t index) const;

    // The resource node for entry `index` in the collection of `kind`: a new one when none
    // exists there; with makeUnique an existing one keeps its place and the entry becomes
    // "0_<entry>", "1_<entry>", ... (the list is rewritten); otherwise the existing one is
    // replaced.
    template <class T>
    T* createResourceForLocation(std::uint64_t index, bool makeUnique, const ResourceLocationType& kind);

private:
    // The collection to create in and the entry to create at; `renamed` holds the rewritten
    // location list when the entry had to be made unique.
    AxFResourceNode* prepareResourceForLocation(std::uint64_t index, bool makeUnique, const ResourceLocationType& kind,
                                                std::string& entry, std::vector<std::string>& renamed);
    void writeResourceLocations(const std::vector<std::string>& locations);
};

// One chunk of a chunk lookup operator's grid.
struct ChannelChunkPair {
    std::int32_t channel = 0;
    std::int32_t chunk = 0;
    friend bool operator==(const ChannelChunkPair&, const ChannelChunkPair&) = default;
};

class AxFChunkLookupOperatorNode : public AxFAbstractLookupOperatorNode {
public:
    AXF_NODE_TYPE_NAME(ChunkLookupOperator)

    // The table form (true when it has a pair per location) or the nested form (true when it
    // names a location); a table without the int columns "Channel" and "Chunk" throws.
    bool getChannelChunkPairs(std::vector<std::string>& locations, std::vector<ChannelChunkPair>& pairs);
    // The table form; nothing without locations or with a pair count that differs.
    bool writeChannelChunkPairs(const std::vector<std::string>& locations, const std::vector<ChannelChunkPair>& pairs);
    std::uint32_t getChannelCount();
    std::uint32_t getChunkCount(std::int32_t channel);
    AxFResourceNode* getChunk(std::int32_t channel, std::int32_t chunk);
    AxFResourceNode* findFirstResource();
};
class AxFResourceLookupOperatorNode : public AxFAbstractLookupOperatorNode {
public:
    AXF_NODE_TYPE_NAME(ResourceLookupOperator)
};

// The resource lookup operators below a node, depth first in name order; with stopAtMatch none
// below another lookup operator.
void collectLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch);

template <class T>
T* AxFBaseNode::getOrCreateResourceAt(const std::string& path, bool create) {
    std::vector<std::string> components;
    splitPath(path, components);
    if (components.empty()) return dynamic_cast<T*>(this);
    auto* start = dynamic_cast<AxFResourceNode*>(this);
    if (start == nullptr) return nullptr;
    AxFResourceNode* parent = createResourcePath(start, components, create);
    if (parent == nullptr) return nullptr;
    if (T* child = parent->getChild<T>(components.back())) return child;
    if (!create) return nullptr;
    return dynamic_cast<T*>(parent->createChild(components.back(), T::getTypeName(), true));
}

template <class T>
T* AxFAbstractLookupOperatorNode::createResourceForLocation(std::uint64_t index, bool makeUnique,
                                                            const ResourceLocationType& kind) {
    std::string entry;
    std::vector<std::string> renamed;
    AxFResourceNode* resources = prepareResourceForLocation(index, makeUnique, kind, entry, renamed);
    if (resources == nullptr) return nullptr;
    T* created = resources->getOrCreateResourceAt<T>(entry, true);
    if (created != nullptr && !renamed.empty()) writeResourceLocations(renamed);
    return created;
}

}  // namespace axf
