// Resource data: the values of one AxF resource in memory (pieces, each a mip chain of float
// images), what they mean, their colour spec, physical size and origin, and a cached colour
// transform into the colour spec a caller last asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>
#include <boost/smart_ptr/weak_ptr.hpp>

#include "processing/utils/enumerations.h"
#include "processing/utils/texture.h"

namespace axf {
class AxFResourceNode;
class AxFResourceOperatorNode;
}  // namespace axf

namespace ov {
class ColorTransform;
namespace measurement {
class Sample;
}
}  // namespace ov

namespace axf::resource {

class ColorSpec;
using ColorSpecPtr = boost::shared_ptr<const ColorSpec>;
using Texture = KORVELT::utils::Texture<float>;
using Levels = std::vector<Texture>;
using PiecePtr = boost::shared_ptr<Levels>;

class Resource {
public:
    Resource() = default;
    // kind 1 makes a texture; physicalSize is width, height in mm (0: not given).
    Resource(int kind, const ResourceType& type, const double physicalSize[2], const ImageOrigin& textureOrigin);
    explicit Resource(const ov::measurement::Sample& sample);
    // Loads a resource operator node; std::runtime_error "Initialization of resource \"<label>\"
    // failed." when nothing could be loaded.
    Resource(AxFResourceOperatorNode* node, bool mergePieces, bool projectSpectra);
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    ~Resource();

    void assign(const Resource& other);
    void copyPropertiesTo(Resource& target) const;
    void copyPiecesTo(Resource& target) const;
    void addPiece(const PiecePtr& piece, const std::vector<std::int64_t>& axisOrder,
                  const std::vector<std::int64_t>& channelExtents);
    void addImagePiece(const ov::Image<float>& image, const std::vector<std::int64_t>& axisOrder,
                       const std::vector<std::int64_t>& channelExtents);
    void setValues(const std::vector<float>& values);
    void clearPieces();
    void resizePieceList(std::size_t n);
    void setLevelCount(std::size_t n);

    // Arithmetic operators are evaluated, lookup operators loaded; false when nothing loads.
    bool initFromNode(AxFResourceOperatorNode* node, bool mergePieces, bool projectSpectra);
    bool initFromLookupNode(AxFResourceOperatorNode* node, bool mergePieces, bool projectSpectra);
    // The pieces into the located nodes, then the descriptive values; true when every piece
    // was written.
    bool writeToNode(AxFResourceOperatorNode* node, const ResourceLocationType& kind) const;

    std::size_t getChannelCount() const;
    std::size_t getConvertedChannelCount(const ColorSpecPtr& target) const;
    std::uint64_t getFirstPieceDepth() const;
    std::size_t getLevelCount() const;
    ov::ImageDimensions getLevelExtent(std::size_t level) const;
    std::uint64_t getWidth(std::size_t level) const;
    std::uint64_t getHeight(std::size_t level) const;
    std::pair<std::uint32_t, std::uint32_t> getLevelSize(std::size_t level) const;
    float getMeanValue() const;
    float getMaximum() const;
    bool differsFrom(float value, std::size_t level) const;
    bool isSpectral() const;
    bool canReconstructSpectra(bool skip) const;

    void setColorSpec(const ColorSpecPtr& spec);
    void setColorSpecOrDefault(const std::optional<ColorSpecPtr>& spec);
    std::shared_ptr<const ov::ColorTransform> getColorTransform(const ColorSpecPtr& target) const;

    bool sample(float* out, std::size_t count, float u, float v, const ImageOrigin& origin, std::size_t level,
                bool interpolate, bool wrap, std::size_t slice) const;
    bool sampleInColorSpec(float* out, std::size_t count, float u, float v, const ImageOrigin& origin,
                           std::size_t level, bool interpolate, const ColorSpecPtr& target, bool wrap,
                           std::size_t slice) const;
    bool sampleAtPosition(float* out, std::size_t count, const double position[2], const ImageOrigin& origin,
                          std::size_t level, bool interpolate, const ColorSpecPtr& target, bool wrap,
                          std::size_t slice) const;

    // Whole images and arithmetic.
    const Texture* toImage(Texture* out, const ImageOrigin& origin, std::size_t level, bool copyAlways,
                           const ov::ImageDimensions* size, const double* physicalSize, const ColorSpecPtr& target,
                           bool expandUniform) const;
    bool sampleFiltered(float* out, std::size_t count, float u, float v, const double dUVdx[2],
                        const double dUVdy[2], const ImageOrigin& origin, bool wrap) const;
    Texture* renderRegion(Texture* out, const ImageOrigin& origin, const std::uint32_t size[2],
                          const double region[2], const double offset[2]) const;
    bool mergePieces();
    bool equals(const boost::shared_ptr<Resource>& other) const;
    bool matchesImage(const Texture& image, float tolerance) const;
    bool combine(const Resource& other, const LookupMode& operation);
    Resource& multiply(const Resource& other);
    Resource& add(const Resource& other);
    Resource& subtract(const Resource& other);
    Resource& divide(const Resource& other);
    Resource& scale(float factor);
    Resource& divideBy(float divisor);

    std::vector<PiecePtr> pieces;
    ResourceType type;
    std::uint32_t storagePrecision = 0;
    bool isTexture = false;
    std::vector<std::vector<std::int64_t>> axisOrders;
    std::vector<std::vector<std::int64_t>> channelExtents;
    double physicalWidth = 0.0;
    double physicalHeight = 0.0;
    std::vector<std::wstring> axisNames;
    ImageOrigin textureOrigin;

    const ColorSpecPtr& getColorSpec() const { return colorSpec; }

private:
    void updateColorTransform(const boost::weak_ptr<const void>& key, const ColorSpecPtr& target) const;

    ColorSpecPtr colorSpec;
    mutable std::shared_mutex conversionLock;
    mutable boost::weak_ptr<const void> cachedTarget;
    mutable std::shared_ptr<const ov::ColorTransform> cachedTransform;
};

using ResourcePtr = boost::shared_ptr<Resource>;
using ResourceList = std::vector<ResourcePtr>;

double getResourcesMaxPhysicalWidth(const ResourceList& resources);
double getResourcesMaxPhysicalHeight(const ResourceList& resources);
std::uint64_t getResourcesWidth(const ResourceList& resources, std::size_t level);
std::uint64_t getResourcesHeight(const ResourceList& resources, std::size_t level);
bool getResourcesCommonPhysicalSize(const ResourceList& resources, double* out);
bool getResourcesCommonLevelSize(const ResourceList& resources, std::size_t level, std::uint32_t* out);
std::size_t getResourcesChannelCount(const ResourceList& resources);
bool sampleResources(const ResourceList& resources, float* out, std::size_t count, float u, float v,
                     const ImageOrigin& origin, std::size_t level, bool interpolate, bool wrap);

// Uniform values of a type (kind 0, no physical size, no origin).
ResourcePtr makeUniformResource(const std::vector<float>& values, const ResourceType& type);
// One value; an unset type is none. A braced single value picks this one, not the list.
ResourcePtr makeUniformResource(float value, const ResourceType& type = ResourceType());
// A colour texture of one image piece (the image copied) with the physical size in mm, the
// origin and the colour spec: how a rendered image becomes a resource.
ResourcePtr loadTexture(const ov::Image<float>& image, float physicalWidth, float physicalHeight,
                        const ImageOrigin& origin, const ColorSpecPtr& colorSpec);
// Indices out of range give no type or no origin.
ResourcePtr makeResourceFromValues(int mode, int resourceTypeIndex, const double physicalSize[2], int originIndex);
// Resources of AxF nodes; an empty pointer when the node loads nothing.
ResourcePtr makeResourceFromNode(AxFResourceOperatorNode* node, bool mergePieces, bool projectSpectra);
// Every level converted by the transform; an empty pointer when either is empty.
PiecePtr transformLevels(const PiecePtr& levels, const std::shared_ptr<const ov::ColorTransform>& transform);
// One uniform pixel of the texture type's default; an empty spec holds no value, only right for
// one channel. std::runtime_error "Mismatching number of color channels!".
ResourcePtr makeDefaultResource(int textureType, bool inLayer, std::size_t channels,
                                const std::optional<ColorSpecPtr>& spec);
// The node of location entry `index` of a lookup operator; null when empty or unresolved.
AxFResourceNode* getResourceNodeAt(AxFResourceOperatorNode* node, std::size_t index);
bool hasUVAxes(const std::vector<std::wstring>& axisNames);

void copyChannels(Texture& target, std::size_t targetFirstChannel, std::size_t sourceFirstChannel, std::size_t count,
                  const Texture& source);

ColorSpecPtr getCommonColorSpec(const Resource& a, const Resource& b);
// Whether an image stored with origin `stored` is seen mirrored when `requested`: both set and
// different.
bool originsMirror(const ImageOrigin& requested, const ImageOrigin& stored);
// The source repeated or scaled from its physical extent onto the target extent.
void resampleImageToExtent(const Texture& source, const double sourceExtent[2], const double targetExtent[2],
                           Texture& target, const std::size_t* targetSize);

}  // namespace axf::resource
