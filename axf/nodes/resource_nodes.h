// Resource node classes (data, images, uniforms, colours and their collections) and resource
// operators, with the resource locations through which lookup operators name resources.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "axf/nodes/node_class_model.h"
#include "processing/utils/enumerations.h"

namespace ov {
template <class T>
class Image;
}
namespace KORVELT::utils {
template <class T>
class Texture;
}
namespace ov::options {
class Option;
}

namespace axf {

class AxFColorSpecNode;
class AxFChunkLookupOperatorNode;
class AxFLookupOperatorNode;
class AxFRepresentationInfoNode;
class AxFResourceEnumerationNode;
class AxFResourceLookupOperatorNode;
using FloatImage = ov::Image<float>;
using FloatTextures = std::vector<KORVELT::utils::Texture<float>>;

// Every resource answers the same questions (sizes, origin, values, images), each class from
// what it stores; values a node lacks come from the resource nodes above it.
class AxFResourceNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
    bool isResource() const override { return true; }

    virtual bool isSpatiallyVarying() const { return true; }
    virtual int getWidthPixel(int fallback, bool skipLegacy);
    virtual int getHeightPixel(int fallback, bool skipLegacy);
    virtual float getWidthMM(float fallback, bool skipLegacy);
    virtual float getHeightMM(float fallback, bool skipLegacy);
    virtual bool setWidthMM(float value);
    virtual bool setHeightMM(float value);
    virtual ImageOrigin getTextureOrigin(const ImageOrigin& fallback, bool skipLegacy);
    virtual bool setTextureOrigin(const ImageOrigin& origin);
    virtual bool getColor3(float* out) { return (void)out, false; }
    virtual bool getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values);
    virtual bool getWavelengths(std::vector<float>& out);
    virtual bool isSpectral();
    virtual int getRank() { return 0; }
    virtual std::uint64_t getExtent(std::uint64_t axis) { return (void)axis, 0; }
    virtual bool readImage(FloatImage& image, int level, bool foldAxes);
    virtual bool getScalar(float& out) { return (void)out, false; }
    virtual bool getValues(std::vector<float>& out) { return (void)out, false; }
    virtual bool readImages(FloatTextures& images, bool foldAxes);
    virtual int getResourceKind() const { return -1; }
    virtual bool isHalfPrecision() { return false; }

    // Inherited and legacy values.
    AxFRepresentationInfoNode* getLegacyRepresentationInfo();
    void findUsingRepresentations(std::vector<AxFRepresentationNode*>& out);
    void findUsingLookupOperators(std::vector<AxFResourceLookupOperatorNode*>& out);
    ImageOrigin findTextureOrigin();
    ResourceType getResourceType(const ResourceType& fallback, bool skipLegacy);
    bool getLayout(std::vector<std::wstring>& out, bool skipLegacy);
    AxFColorSpecNode* findColorSpecNode();
    AxFColorSpecNode* getColorSpec(bool skipLegacy);
    bool supportsSpectral(bool assumeSupported);
    bool isLegacyFile() const;

    // Axis layout of "Data" (rows, columns, then the other axes).
    bool getAxisOrder(std::vector<std::uint64_t>& order);
    bool getChannelExtents(std::vector<std::uint64_t>& order, std::vector<std::uint64_t>& extents);
    bool readImagesWithLayout(FloatTextures& images, std::vector<std::uint64_t>& order,
                              std::vector<std::uint64_t>& extents);
    bool findLayoutExtent(const std::wstring& name, int& out);

    // Writers; a writer may replace this node by one of the class the data needs, after which
    // only the new node may be used.
    bool writeImage(const FloatImage& image, bool buildPyramid, bool half);
    bool writeArray(const float* data, const std::vector<std::uint64_t>& extents, bool half);
    bool writeImagesInLayout(const FloatTextures& images, const std::vector<std::uint64_t>& order,
                             const std::vector<std::uint64_t>& channelExtents, bool half);
    bool writeImages(const FloatTextures& images, bool forceData, bool half);
    bool writeUniformScalar(float value);
    bool writeUniformValues(const std::vector<float>& values);
    void setResourceType(const ResourceType& type, bool withLayout);
    void setLayout(const std::vector<std::wstring>& names);
    AxFDataNode* appendDataChild();
    // The link "PreviewImageParameters" to the node; nothing without one.
    void setPreviewImageParameters(const AxFBaseNode* parameters, bool relativeToSelf, bool useMacros);

protected:
    // The first node of the resource chain that holds the scalar as one value.
    bool findInheritedInt(const std::string& name, int& out);
    bool findInheritedFloat(const std::string& name, float& out);
    // The pixel size of old files from the representation that uses the resource.
    bool findLegacyInt(const std::string& name, int fallback, bool skipLegacy, int& out);
    bool findLegacyFloat(const std::string& name, float fallback, bool skipLegacy, float& out);
    bool isColorResource();
    int inheritedOrLegacyInt(const std::string& name, int fallback, bool skipLegacy);

public:

    // The '/'-joined names from the top of its resource collection; empty for the collection.
    std::string getResourcePath() const;
    // The node a path names from the start node, every step a resource node; null otherwise.
    static AxFResourceNode* findNodeByPath(AxFBaseNode* start, const std::string& path);
    // The child `name` as a chunk lookup operator; with create a missing one is made (replacing a
    // child of another class of that name).
    static AxFChunkLookupOperatorNode* getOrCreateChunkLookupOperator(AxFBaseNode* node, const std::string& name,
                                                                      bool create);
    // The uniform at a path below this node, itself for an empty path; with create the missing
    // collections and the uniform are made. ".." above the resources gives null.
    AxFUniformNode* getUniformAtPath(const std::string& path, bool create);
    // The same walk from `node` for a data node and for a resource enumeration: `node` itself
    // for a path without components, created (replacing a child of another class) with create.
    static AxFDataNode* getOrCreateDataNode(AxFBaseNode* node, const std::string& path, bool create);
    static AxFResourceEnumerationNode* getOrCreateResourceEnumeration(AxFBaseNode* node, const std::string& path,
                                                                      bool create);

    // Pixel sizes as int32 scalars without data-type marker.
    void setWidthPixel(std::int32_t value);
    void setHeightPixel(std::int32_t value);
    // The link "ColorSpec" to the node, through the path macros; nothing for a null node.
    void setColorSpecLink(const AxFColorSpecNode* colorSpec);
};

class AxFDataNode : public AxFResourceNode {
public:
    AXF_NODE_TYPE_NAME(Data)
    int getWidthPixel(int fallback, bool skipLegacy) override;
    int getHeightPixel(int fallback, bool skipLegacy) override;
    float getWidthMM(float fallback, bool skipLegacy) override;
    float getHeightMM(float fallback, bool skipLegacy) override;
    bool getColor3(float* out) override;
    int getRank() override;
    std::uint64_t getExtent(std::uint64_t axis) override;
    bool readImage(FloatImage& image, int level, bool foldAxes) override;
    bool getScalar(float& out) override;
    bool readImages(FloatTextures& images, bool foldAxes) override;
    int getResourceKind() const override { return 1; }
    bool isHalfPrecision() override;
};
class AxFImageNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(Image)
    int getWidthPixel(int fallback, bool skipLegacy) override;
    int getHeightPixel(int fallback, bool skipLegacy) override;
};
class AxFJp2kCompressedDataNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(Jp2kCompressedData)
    int getWidthPixel(int fallback, bool skipLegacy) override;
    int getHeightPixel(int fallback, bool skipLegacy) override;
};
class AxFPcaCompressedDataNode : public AxFDataNode {
public:
    AXF_NODE_TYPE_NAME(PcaCompressedData)
    int getWidthPixel(int fallback, bool skipLegacy) override;
    int getHeightPixel(int fallback, bool skipLegacy) override;
};

// Resources without spatial extent: one pixel, no physical size, no origin.
class AxFPointResourceNode : public AxFResourceNode {
public:
    AXF_NODE_INTERMEDIATE
    bool isSpatiallyVarying() const override { return false; }
    int getWidthPixel(int, bool) override { return 1; }
    int getHeightPixel(int, bool) override { return 1; }
    float getWidthMM(float, bool) override { return 0; }
    float getHeightMM(float, bool) override { return 0; }
    bool setWidthMM(float) override { return false; }
    bool setHeightMM(float) override { return false; }
    ImageOrigin getTextureOrigin(const ImageOrigin&, bool) override;
    bool setTextureOrigin(const ImageOrigin&) override { return false; }
    int getRank() override { return 1; }
};
class AxFUniformNode : public AxFPointResourceNode {
public:
    AXF_NODE_TYPE_NAME(Uniform)
    bool getColor3(float* out) override;
    bool getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values) override;
    std::uint64_t getExtent(std::uint64_t axis) override;
    bool getScalar(float& out) override;
    bool getValues(std::vector<float>& out) override;
    bool readImages(FloatTextures& images, bool foldAxes) override;
    int getResourceKind() const override { return 3; }
    bool isHalfPrecision() override;
};
class AxFColorNode : public AxFPointResourceNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFSpectrumNode : public AxFColorNode {
public:
    AXF_NODE_TYPE_NAME(Spectrum)
    bool getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values) override;
    bool getWavelengths(std::vector<float>& out) override;
    bool isSpectral() override { return true; }
    std::uint64_t getExtent(std::uint64_t axis) override;
    bool getValues(std::vector<float>& out) override;
    bool readImages(FloatTextures& images, bool foldAxes) override;
    int getResourceKind() const override { return 5; }
    bool isHalfPrecision() override;
};
class AxFTrichromaticColorNode : public AxFColorNode {
public:
    AXF_NODE_TYPE_NAME(TrichromaticColor)
    bool getColor3(float* out) override;
    bool isSpectral() override { return false; }
    std::uint64_t getExtent(std::uint64_t axis) override { return axis == 0 ? 3 : 0; }
    bool readImage(FloatImage& image, int level, bool foldAxes) override;
    bool getValues(std::vector<float>& out) override;
    bool readImages(FloatTextures& images, bool foldAxes) override;
    int getResourceKind() const override { return 4; }
};
class AxFResourceCollectionNode : public AxFCollectionNode<AxFResourceNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(ResourceCollection)
    bool isSpectral() override { return false; }
};
class AxFResourceEnumerationNode : public AxFEnumerationNode<AxFResourceNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(ResourceEnumeration)
    // Child "index" as a resource node, or null.
    AxFResourceNode* getItem(std::uint64_t index);

    int getWidthPixel(int fallback, bool skipLegacy) override;
    int getHeightPixel(int fallback, bool skipLegacy) override;
    float getWidthMM(float fallback, bool skipLegacy) override;
    float getHeightMM(float fallback, bool skipLegacy) override;
    bool getColor3(float* out) override;
    bool getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values) override;
    bool isSpectral() override;
    int getRank() override;
    std::uint64_t getExtent(std::uint64_t axis) override;
    bool readImage(FloatImage& image, int level, bool foldAxes) override;
    bool getScalar(float& out) override;
    bool getValues(std::vector<float>& out) override;
    bool readImages(FloatTextures& images, bool foldAxes) override;
    int getResourceKind() const override { return 0; }
    bool isHalfPrecision() override;

private:
    int pixelSize(const std::string& dataset, const wchar_t* axis, int fallback, bool skipLegacy);
    float physicalSize(const std::string& dataset, float fallback, bool skipLegacy);
    // The only item, or null when there are more or fewer.
    AxFResourceNode* singleItem();
};
class AxFMipMapNode : public AxFEnumerationNode<AxFDataNode, AxFResourceNode> {
public:
    AXF_NODE_TYPE_NAME(MipMap)
    AxFDataNode* getBaseLevel();
    AxFDataNode* addLevel();
    int getLevelWidthPixel(std::uint64_t level, int fallback);
    int getLevelHeightPixel(std::uint64_t level, int fallback);

    int getWidthPixel(int fallback, bool skipLegacy) override;
    int getHeightPixel(int fallback, bool skipLegacy) override;
    float getWidthMM(float fallback, bool skipLegacy) override;
    float getHeightMM(float fallback, bool skipLegacy) override;
    bool getColor3(float* out) override;
    int getRank() override;
    std::uint64_t getExtent(std::uint64_t axis) override;
    bool readImage(FloatImage& image, int level, bool foldAxes) override;
    bool getScalar(float& out) override;
    bool readImages(FloatTextures& images, bool foldAxes) override;
    int getResourceKind() const override { return 2; }
    bool isHalfPrecision() override;

private:
    float physicalSize(const std::string& dataset, float fallback);
};

AxFImageNode* getLegacyPreviewImage(AxFBaseNode* enumeration, std::uint64_t index);

// 0, 1, ..., n-1; for four axes 1, 2, 0, 3 (rows, columns, depth, channels).
void defaultAxisOrder(std::uint64_t count, std::vector<std::uint64_t>& order);
// Moves the row-major array into the axis order (new axis i is old axis order[i]); the
// extents become the new ones.
bool transposeArray(const float* source, float* destination, std::vector<std::uint64_t>& extents,
                    const std::vector<std::uint64_t>& order);
// The image and its halvings down to 1 x 1.
std::vector<KORVELT::utils::Texture<float>>& buildMipChain(FloatTextures& levels, const FloatImage& image);
bool writeImageInLayout(AxFResourceNode* node, const FloatImage& image, const std::vector<std::uint64_t>& order,
                        const std::vector<std::uint64_t>& channelExtents, bool half);
void writeImagePyramid(AxFMipMapNode* mipMap, const float* pixels, std::uint64_t width, std::uint64_t height,
                       float widthMM, float heightMM, std::uint64_t channels, const ResourceType& type,
                       const AxFBaseNode* colorSpec, const ImageOrigin& origin, bool buildPyramid);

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

    virtual LookupMode getLookupMode() { return {}; }
    virtual bool getPixelSize(std::int32_t& width, std::int32_t& height);
    virtual bool getPhysicalSize(double& width, double& height);
    virtual bool isSpectral() { return false; }
    virtual bool supportsSpectral(bool assumeSupported) { return (void)assumeSupported, false; }

    std::uint64_t getOperandCount();
    AxFResourceOperatorNode* getOperand(std::uint64_t index);
    // "Operands"; with create one replaces a child of another class.
    AxFEnumerationNode<AxFResourceOperatorNode, AxFBaseNode>* getResourceOperandsNode(bool create);
    // More than one pixel and a physical size that is neither zero nor negative.
    bool hasSpatialExtent();
};
class AxFArithmeticResourceOperatorNode : public AxFResourceOperatorNode {
public:
    AXF_NODE_TYPE_NAME(ArithmeticResourceOperator)
    LookupMode getLookupMode() override;
    bool getPixelSize(std::int32_t& width, std::int32_t& height) override;
    bool getPhysicalSize(double& width, double& height) override;
    bool isSpectral() override;
    bool supportsSpectral(bool assumeSupported) override;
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

    virtual AxFResourceNode* resolveSelector(const std::string& selector) { return (void)selector, nullptr; }
    // "WidthPixel"/"HeightPixel" (or the millimetres) of the top representation's info node.
    bool getFallbackPixelSize(std::int32_t& width, std::int32_t& height);
    bool getFallbackPhysicalSize(double& width, double& height);

    // Properties of the located resources (searched in every collection kind).
    void getLocatedResources(std::vector<AxFResourceNode*>& out);
    bool isHalfPrecision();
    AxFColorSpecNode* getColorSpecNode();
    bool getLayout(std::vector<std::wstring>& names);
    bool getWavelengths(std::vector<float>& values);
    ImageOrigin getTextureOrigin(const ImageOrigin& fallback, std::uint64_t index);
    ResourceType getResourceType(const ResourceType& fallback);

    // Writers over the located resources of one collection kind.
    void setResourceLocationCount(std::uint64_t count);
    bool writeImages(const FloatTextures& images, const std::vector<std::uint64_t>& order,
                     const std::vector<std::uint64_t>& channelExtents, const ResourceLocationType& kind);
    void removeColorSpecLinks(const ResourceLocationType& kind);
    void setColorSpecLink(const std::string& path, const ResourceLocationType& kind);
    void setColorSpec(const AxFColorSpecNode* spec, const ResourceLocationType& kind);
    void setLayout(const std::vector<std::wstring>& names, const ResourceLocationType& kind);
    void setPhysicalSize(double width, double height, const ResourceLocationType& kind);
    void setTextureOrigin(const ImageOrigin& origin, const ResourceLocationType& kind);
    void setResourceType(const ResourceType& type, const ResourceLocationType& kind);

private:
    void getResourcesOfKind(const ResourceLocationType& kind, std::vector<AxFResourceNode*>& out);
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
    LookupMode getLookupMode() override;
    bool getPixelSize(std::int32_t& width, std::int32_t& height) override;
    bool getPhysicalSize(double& width, double& height) override;
    bool isSpectral() override;
    bool supportsSpectral(bool assumeSupported) override;
    // "(channel,chunk)".
    AxFResourceNode* resolveSelector(const std::string& selector) override;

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
    LookupMode getLookupMode() override;
    bool getPixelSize(std::int32_t& width, std::int32_t& height) override;
    bool getPhysicalSize(double& width, double& height) override;
    bool isSpectral() override;
    bool supportsSpectral(bool assumeSupported) override;
    // "" names location 0, "[n]" location n.
    AxFResourceNode* resolveSelector(const std::string& selector) override;
};

// The numbers of a selector read by the C scan rules: white space before each number, an
// optional sign, text after the last match ignored. False also for numbers outside int.
bool scanBracketSelector(const std::string& text, int& value);
bool scanPairSelector(const std::string& text, int& first, int& second);

// The sample's texture-scale entries as the table "TextureScaleEntries"; other options are
// skipped, an entry without value raises std::bad_optional_access.
void writeTextureScaleEntries(AxFBaseNode* node, const std::vector<std::shared_ptr<ov::options::Option>>& entries);

// The resource lookup operators below a node, depth first in name order; with stopAtMatch none
// below another lookup operator.
void collectLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch);
void collectLayeringOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch);
void collectResourceOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtMatch);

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
