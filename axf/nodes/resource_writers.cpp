// Writing resources: images, arrays and uniform values into the node kind the data needs, and
// the descriptive members that go with them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

// The node itself when it is a T, else a new T in its place. The old node is destroyed by the
// replacement, so callers go on with the answer only.
template <class T>
T* convertNode(AxFResourceNode* node) {
    // A node that already has the wanted type is handed back untouched, so pointers to it stay
    // valid.
    if (auto* same = dynamic_cast<T*>(node)) return same;
    // Replacement is tried just for a child of a regular node. Under another kind of parent, or
    // with no parent, the answer is null and the node stays as it was.
    if (dynamic_cast<AxFRegularNode*>(node->getParent()) == nullptr) return nullptr;
    return dynamic_cast<T*>(node->replaceByType(T::getTypeName()));
}

// The node as an empty mip map.
AxFMipMapNode* emptyMipMap(AxFResourceNode* node) {
    if (auto* mipMap = dynamic_cast<AxFMipMapNode*>(node)) {
        // Tested before removeChildren, so a refused mip map keeps its levels.
        if (mipMap->isReadOnly()) return nullptr;
        mipMap->removeChildren();
        return mipMap;
    }
    return convertNode<AxFMipMapNode>(node);
}

// Extents run from the slowest index to the fastest, channels last. A depth of 1 is left out: an
// image 4 wide and 2 high with 3 channels gives {2, 4, 3}, and with a depth of 5 it gives {5, 2,
// 4, 3}.
std::vector<std::uint64_t> imageShape(const FloatImage& image) {
    if (image.getDepth() == 1) return {image.getHeight(), image.getWidth(), image.getChannels()};
    return {image.getDepth(), image.getHeight(), image.getWidth(), image.getChannels()};
}

void writeFloatData(AxFBaseNode* node, const float* data, const std::vector<std::uint64_t>& extents, bool half) {
    const int rank = static_cast<int>(extents.size());
    // Empty extents stand for a scalar, passed on as rank 0 with a null shape.
    const std::uint64_t* shape = extents.empty() ? nullptr : extents.data();
    if (!half) {
        node->writeFloatDataset("Data", data, rank, shape);
        return;
    }
    // Starting at 1 makes a scalar count as one value, while an extent of 0 brings the count to 0
    // and nothing is read from data.
    std::uint64_t count = 1;
    for (std::uint64_t extent : extents) count *= extent;
    std::vector<std::uint16_t> bits(count);
    // Narrowing to 16 bits turns 1.0f into the pattern 0x3C00, drops the finer digits and makes
    // infinity of magnitudes beyond the half range.
    for (std::uint64_t i = 0; i < count; ++i) bits[i] = Imath::half(data[i]).bits();
    node->writeHalfDataset("Data", bits.data(), rank, shape);
}

// The conversion may have destroyed node, so the write goes through data. True means that a
// writable data node was found.
bool writeDataImage(AxFResourceNode* node, const FloatImage& image, bool half) {
    AxFDataNode* data = convertNode<AxFDataNode>(node);
    if (data == nullptr || data->isReadOnly()) return false;
    writeFloatData(data, image.data(), imageShape(image), half);
    return true;
}

bool writeImageTo(AxFResourceNode* node, const FloatImage& image, bool buildPyramid, bool half) {
    // An image of at most one pixel has nothing to reduce, so it becomes a plain data node even
    // when a pyramid is asked for.
    if (!buildPyramid || image.getWidth() * image.getHeight() * image.getDepth() <= 1)
        return writeDataImage(node, image, half);
    AxFMipMapNode* mipMap = emptyMipMap(node);
    if (mipMap == nullptr) return false;
    FloatTextures levels;
    buildMipChain(levels, image);
    for (const auto& level : levels) {
        AxFDataNode* data = mipMap->addLevel();
        // The new level is a data node already, so writeDataImage keeps it in place. A failure
        // stops here with the earlier levels still in the node.
        if (data == nullptr || !writeDataImage(data, level, half)) return false;
    }
    return true;
}

bool writeUniform(AxFResourceNode* node, const std::vector<float>& values, bool scalar) {
    AxFUniformNode* uniform = convertNode<AxFUniformNode>(node);
    if (uniform == nullptr || uniform->isReadOnly()) return false;
    // No values means no dataset, yet the node has become a uniform node by now and the call
    // succeeds.
    if (values.empty()) {
        uniform->removeDataset("Data");
        return true;
    }
    const std::uint64_t count = values.size();
    // A scalar has rank 0 and a list has rank 1, so a single value can be stored either way: with
    // no shape, or with the shape {1}.
    uniform->writeFloatDataset("Data", values.data(), scalar ? 0 : 1, scalar ? nullptr : &count);
    return true;
}

// Stores the images as the levels in the order given and computes none. An empty list leaves a mip
// map without levels.
bool writeLevels(AxFResourceNode* node, const FloatTextures& images, bool half) {
    AxFMipMapNode* mipMap = emptyMipMap(node);
    if (mipMap == nullptr) return false;
    for (const auto& image : images) {
        AxFDataNode* data = mipMap->addLevel();
        if (data == nullptr || !writeDataImage(data, image, half)) return false;
    }
    return true;
}

}  // namespace


// The conversion can destroy the object this is called on. After any of these write calls, callers
// should fetch the node again from its parent unless it had the fitting type before.
bool AxFResourceNode::writeImage(const FloatImage& image, bool buildPyramid, bool half) {
    return writeImageTo(this, image, buildPyramid, half);
}

bool AxFResourceNode::writeArray(const float* data, const std::vector<std::uint64_t>& extents, bool half) {
    // Refused before the conversion, so the node keeps its type. Scalars are written as full
    // floats.
    if (half && extents.empty()) return false;
    AxFDataNode* target = convertNode<AxFDataNode>(this);
    if (target == nullptr || target->isReadOnly()) return false;
    writeFloatData(target, data, extents, half);
    return true;
}

// Splits the channels into several axes and reorders the axes before storing. With 4 by 2 pixels,
// 6 channels and channelExtents {2, 3}, the extents are {2, 4, 2, 3}, whose product 48 must match
// the image's value count, and order needs four entries.
bool writeImageInLayout(AxFResourceNode* node, const FloatImage& image, const std::vector<std::uint64_t>& order,
                        const std::vector<std::uint64_t>& channelExtents, bool half) {
    if (order.empty() || channelExtents.empty()) return node->writeImage(image, false, half);
    std::vector<std::uint64_t> extents = {image.getHeight(), image.getWidth()};
    extents.insert(extents.end(), channelExtents.begin(), channelExtents.end());
    std::uint64_t count = 1;
    for (std::uint64_t extent : extents) count *= extent;
    if (count != image.getValueCount() || order.size() != extents.size()) return false;
    std::vector<std::uint64_t> inverse(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] >= order.size()) return false;
        // Turns the order around: {2, 0, 1} gives the inverse {1, 2, 0}. The range test above
        // keeps this write inside the vector.
        inverse[order[i]] = i;
    }
    std::vector<float> stored(count);
    if (!transposeArray(image.data(), stored.data(), extents, inverse)) return false;
    return node->writeArray(stored.data(), extents, half);
}

bool AxFResourceNode::writeImagesInLayout(const FloatTextures& images, const std::vector<std::uint64_t>& order,
                                          const std::vector<std::uint64_t>& channelExtents, bool half) {
    if (order.empty() || channelExtents.empty()) return writeImages(images, false, half);
    // A single image stays a data node even at one pixel, unlike in writeImages, which may store
    // it as a uniform value.
    if (images.size() == 1) return writeImageInLayout(this, images[0], order, channelExtents, half);
    AxFMipMapNode* mipMap = emptyMipMap(this);
    if (mipMap == nullptr) return false;
    for (const auto& image : images) {
        AxFDataNode* data = mipMap->addLevel();
        if (data == nullptr || !writeImageInLayout(data, image, order, channelExtents, half)) return false;
    }
    return true;
}

// Picks the node kind from the data: one image of several pixels becomes a data node, one pixel a
// uniform node, and any other number of images a mip map. forceData keeps a single pixel as a data
// node.
bool AxFResourceNode::writeImages(const FloatTextures& images, bool forceData, bool half) {
    if (images.size() != 1) return writeLevels(this, images, half);
    const auto& image = images.front();
    if (image.getWidth() * image.getHeight() * image.getDepth() > 1 || forceData)
        return writeDataImage(this, image, half);
    std::vector<float> values;
    // A pixel with 3 channels gives 3 values, stored as full floats whatever half says. An empty
    // image gives none, which removes the dataset.
    if (!image.isEmpty()) values.assign(image.data(), image.data() + image.getChannels());
    return writeUniform(this, values, false);
}

bool AxFResourceNode::writeUniformScalar(float value) { return writeUniform(this, {value}, true); }

bool AxFResourceNode::writeUniformValues(const std::vector<float>& values) { return writeUniform(this, values, false); }

void AxFResourceNode::setResourceType(const ResourceType& type, bool withLayout) {
    if (!type.isSet()) {
        removeDataset("Type");
        if (withLayout) removeDataset("Layout");
        return;
    }
    writeWStringDataset("Type", type.wstring());
    if (withLayout) setLayout(getResourceTypeAxisNames(type));
}

// Empty names remove the layout. Other names are written just for a spatially varying node;
// elsewhere the call changes nothing.
void AxFResourceNode::setLayout(const std::vector<std::wstring>& names) {
    if (names.empty())
        removeDataset("Layout");
    else if (isSpatiallyVarying())
        writeWStringArray("Layout", names);
}

// The child count serves as the next index, so with two children the new one is named for index 2.
// This relies on the children being numbered from 0 without gaps.
AxFDataNode* AxFResourceNode::appendDataChild() {
    return dynamic_cast<AxFDataNode*>(createChild(indexToName(getChildCount()), AxFDataNode::getTypeName(), false));
}

AxFEnumerationNode<AxFImageNode, AxFBaseNode>* AxFRepresentationInfoNode::getPreviewImages(bool create) {
    return getOrCreateChild<AxFEnumerationNode<AxFImageNode, AxFBaseNode>>("com.orvane.PreviewImages", create);
}

// Appends to the children already in the mip map and does not clear them first. pixels must hold
// width * height * channels floats, row by row with the channels together.
void writeImagePyramid(AxFMipMapNode* mipMap, const float* pixels, std::uint64_t width, std::uint64_t height,
                       float widthMM, float heightMM, std::uint64_t channels, const ResourceType& type,
                       const AxFBaseNode* colorSpec, const ImageOrigin& origin, bool buildPyramid) {
    mipMap->setWidthMM(widthMM);
    mipMap->setHeightMM(heightMM);
    mipMap->setResourceType(type, false);
    // With macros on, a direct child of the colour specs node is stored as $(COLORSPECS)/ and its
    // name.
    if (colorSpec != nullptr) mipMap->writeLink("ColorSpec", mipMap->getReferencePath(colorSpec, false, true));
    mipMap->setTextureOrigin(origin);
    FloatImage image(ov::ImageDimensions(width, height, 1, channels));
    if (image.data() != nullptr) std::memcpy(image.data(), pixels, image.getValueCount() * sizeof(float));
    FloatTextures levels;
    if (buildPyramid)
        buildMipChain(levels, image);
    else
        levels.emplace_back(image);
    for (const auto& level : levels) {
        AxFDataNode* data = mipMap->appendDataChild();
        if (data == nullptr) continue;
        writeFloatData(data, level.data(), {level.getHeight(), level.getWidth(), level.getChannels()}, false);
    }
}

}  // namespace axf
