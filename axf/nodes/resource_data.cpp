// Reading resources: the axes of a data node's "Data" matched to an image, the pixel sizes
// derived from them, and the uniform, colour, mip-map and enumeration nodes built on them.
#include <cstring>
#include <limits>
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "processing/utils/texture.h"
#include "processing/utils/texture_resampling.h"

namespace axf {
namespace {

// The element count of the extents; false on a zero extent, on overflow, or when the dataset
// holds another count.
bool checkedCount(const std::vector<std::uint64_t>& extents, std::uint64_t stored, std::uint64_t& count) {
    // The count starts at 1, so an empty extent list, as a scalar dataset has, matches a stored
    // count of 1. Extents {4, 3} match a stored count of 12 and nothing else.
    count = 1;
    for (std::uint64_t extent : extents) {
        // The zero test comes first because the extent is the divisor in the next one. Dividing
        // the maximum instead of multiplying finds the overflow before it happens, so count never
        // wraps round to a small, plausible number.
        if (extent == 0 || count > std::numeric_limits<std::uint64_t>::max() / extent) return false;
        count *= extent;
    }
    return count == stored;
}

bool readDataVector(AxFBaseNode* node, std::vector<float>& out) {
    // A scalar counts as one axis.
    return node->readFloatVector("Data", out);
}

bool isHalfDataset(const AxFBaseNode* node, const std::string& name) {
    return node->getDatasetScalarType(name, true) == AxFScalarType::half;
}

// One 1 x 1 x 1 x N texture of "Data"; false when absent, empty or of more than one axis.
bool readValuesTexture(AxFBaseNode* node, FloatTextures& images) {
    // The list is brought to one entry before the read, so after a failure the caller still finds
    // one texture in it and must go by the return value, not by the size of the list.
    images.resize(1);
    std::vector<float> values;
    if (!readDataVector(node, values)) return false;
    images[0].resize(ov::ImageDimensions(1, 1, 1, values.size()));
    std::memcpy(images[0].data(), values.data(), values.size() * sizeof(float));
    return true;
}

bool readOneTexture(AxFResourceNode* node, FloatTextures& images, bool foldAxes) {
    images.resize(1);
    return node->readImage(images[0], 0, foldAxes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Axis order and transposition

void defaultAxisOrder(std::uint64_t count, std::vector<std::uint64_t>& order) {
    // Entry i of an order names the stored axis that becomes axis i of the result: row, column,
    // then the rest. Four axes are taken as slice, row, column, channel, so extents {5, 64, 32, 3}
    // give height 64, width 32, 5 slices and 3 channels. Any other count keeps the stored order.
    if (count == 4) {
        order = {1, 2, 0, 3};
        return;
    }
    order.resize(count);
    for (std::uint64_t i = 0; i < count; ++i) order[i] = i;
}

// Puts the axis named V first and the one named U second, followed by the others in stored order.
// It fails only when a layout of the right length lacks U or V; order is then left as the caller
// passed it.
bool AxFResourceNode::getAxisOrder(std::vector<std::uint64_t>& order) {
    std::vector<std::wstring> layout;
    // A layout that does not name every axis of "Data" says nothing about them.
    if (!getLayout(layout, false) || layout.size() != static_cast<std::size_t>(getRank())) {
        defaultAxisOrder(static_cast<std::uint64_t>(getRank()), order);
        return true;
    }
    // -1 marks an axis not found yet. A repeated U or V overwrites the earlier index without
    // reaching rest, so the order comes out shorter than the rank; readImage compares the two
    // sizes for that reason.
    std::int64_t row = -1;
    std::int64_t column = -1;
    std::vector<std::uint64_t> rest;
    for (std::uint64_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == L"U")
            column = static_cast<std::int64_t>(i);
        else if (layout[i] == L"V")
            row = static_cast<std::int64_t>(i);
        else
            rest.push_back(i);
    }
    if (row < 0 || column < 0) return false;
    // With V at position 1, U at position 2 and another axis at 0, the order becomes {1, 2, 0}.
    order = {static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(column)};
    order.insert(order.end(), rest.begin(), rest.end());
    return true;
}

// Copies source so that stored axis order[i] becomes axis i of the destination, and rewrites
// extents to the new shape. Both buffers must hold the product of the extents and must not
// overlap. On false neither destination nor extents has been changed.
bool transposeArray(const float* source, float* destination, std::vector<std::uint64_t>& extents,
                    const std::vector<std::uint64_t>& order) {
    if (source == nullptr || destination == nullptr || order.size() != extents.size() || extents.empty())
        return false;
    const std::size_t rank = extents.size();
    std::uint64_t count = 1;
    for (std::uint64_t extent : extents) {
        if (extent == 0 || count > std::numeric_limits<std::uint64_t>::max() / extent) return false;
        count *= extent;
    }
    // A single axis has nothing to reorder, so this returns before the value in order is looked
    // at, and extents stays as it is.
    if (rank == 1) {
        std::memcpy(destination, source, extents[0] * sizeof(float));
        return true;
    }
    std::vector<std::uint64_t> shape(rank);
    std::vector<bool> seen(rank, false);
    bool identity = true;
    for (std::size_t i = 0; i < rank; ++i) {
        // The order must be a permutation: an index out of range would read past extents, and a
        // repeated one, as in {0, 0}, would leave another source axis without a destination
        // stride.
        if (order[i] >= rank || seen[order[i]]) return false;
        seen[order[i]] = true;
        shape[i] = extents[order[i]];
        identity = identity && order[i] == i;
    }
    if (count == 1 || identity) {
        std::memcpy(destination, source, count * sizeof(float));
    } else {
        // Destination strides, seen from the source axes.
        std::vector<std::uint64_t> destStride(rank);
        std::uint64_t stride = 1;
        // Walks the destination axes from the fastest to the slowest and files each stride under
        // the source axis it comes from. For extents {2, 3} and order {1, 0} the shape is {3, 2}:
        // source axis 0 gets stride 1 and source axis 1 gets stride 2.
        for (std::size_t i = rank; i-- > 0;) {
            destStride[order[i]] = stride;
            stride *= shape[i];
        }
        std::vector<std::uint64_t> coordinate(rank, 0);
        std::uint64_t target = 0;
        // Reads the source in sequence and moves target along like an odometer, with the last
        // source axis turning fastest. With extents {2, 3} and order {1, 0}, the six values go to
        // positions 0, 2, 4, 1, 3, 5.
        for (std::uint64_t n = 0; n < count; ++n) {
            destination[target] = source[n];
            for (std::size_t k = rank; k-- > 0;) {
                target += destStride[k];
                if (++coordinate[k] < extents[k]) break;
                // When an axis runs out, its full run of steps is taken back before the next
                // slower axis advances. Exactly extents[k] steps have been added by then, so the
                // unsigned subtraction cannot go below zero.
                target -= destStride[k] * extents[k];
                coordinate[k] = 0;
            }
        }
    }
    extents = shape;
    return true;
}

bool AxFResourceNode::getChannelExtents(std::vector<std::uint64_t>& order, std::vector<std::uint64_t>& extents) {
    extents.clear();
    if (!getAxisOrder(order)) return false;
    // The first two entries of the order are row and column, so what follows are the axes that end
    // up in the channels. Extents {5, 64, 32, 3} with order {1, 2, 0, 3} give {5, 3}; a dataset
    // with two axes gives an empty list.
    for (std::size_t i = 2; i < order.size(); ++i) extents.push_back(getExtent(order[i]));
    return true;
}

bool AxFResourceNode::readImagesWithLayout(FloatTextures& images, std::vector<std::uint64_t>& order,
                                           std::vector<std::uint64_t>& extents) {
    // The images are read with the extra axes folded into the channels; order and extents tell the
    // caller how to take such a channel index apart again. Success depends on the images alone,
    // and extents is empty when no axis order can be found.
    if (!readImages(images, true)) return false;
    getChannelExtents(order, extents);
    return true;
}

// Gives the extent of the first axis with this name. The layout must have as many names as "Data"
// has axes, since the position of a name is used as the index into dims. On false, out is left
// untouched.
bool AxFResourceNode::findLayoutExtent(const std::wstring& name, int& out) {
    std::vector<std::wstring> layout;
    std::vector<std::uint64_t> dims;
    if (!getLayout(layout, false) || !getDatasetDims("Data", dims)) return false;
    if (layout.size() != dims.size() || layout.empty()) return false;
    for (std::size_t i = 0; i < layout.size(); ++i)
        if (layout[i] == name) {
            out = static_cast<std::int32_t>(dims[i]);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Data nodes

int AxFDataNode::getWidthPixel(int fallback, bool skipLegacy) {
    int value = fallback;
    // The first source that answers wins: the axis named in the layout, then the dataset stored on
    // this node, then the legacy value, and last the shape of "Data" itself.
    if (findLayoutExtent(L"U", value)) return value;
    if (readDataset("WidthPixel", &value, 1, H5T_NATIVE_INT32)) return value;
    if (findLegacyInt("WidthPixel", fallback, skipLegacy, value)) return value;
    // A dataset of fewer than two elements holds a single value or nothing, so its shape says
    // nothing about an image size and the caller's fallback stands.
    if (getDatasetSize("Data") < 2) return fallback;
    return static_cast<int>(getExtent(1));
}

int AxFDataNode::getHeightPixel(int fallback, bool skipLegacy) {
    int value = fallback;
    if (findLayoutExtent(L"V", value)) return value;
    if (readDataset("HeightPixel", &value, 1, H5T_NATIVE_INT32)) return value;
    if (findLegacyInt("HeightPixel", fallback, skipLegacy, value)) return value;
    if (getDatasetSize("Data") < 2) return fallback;
    // Rows come first in "Data" here: extents {64, 32} without a layout or a stored size give
    // height 64, while getWidthPixel takes axis 1 and gives 32.
    return static_cast<int>(getExtent(0));
}

float AxFDataNode::getWidthMM(float fallback, bool skipLegacy) {
    float value = fallback;
    // The legacy value is asked for only when the inherited one is missing. A physical size cannot
    // be derived from the extents of "Data", so nothing is left to try after these two. Failure
    // returns fallback rather than value, so whatever a failed search may have left there does not
    // count.
    if (findInheritedFloat("WidthMM", value) || findLegacyFloat("WidthMM", fallback, skipLegacy, value)) return value;
    return fallback;
}

float AxFDataNode::getHeightMM(float fallback, bool skipLegacy) {
    float value = fallback;
    if (findInheritedFloat("HeightMM", value) || findLegacyFloat("HeightMM", fallback, skipLegacy, value)) return value;
    return fallback;
}

bool AxFDataNode::getColor3(float* out) { return readFloatOrHalf("Data", out, 3); }

bool AxFDataNode::getScalar(float& out) { return readFloatOrHalf("Data", &out, 1); }

int AxFDataNode::getRank() { return getDatasetRank("Data"); }

std::uint64_t AxFDataNode::getExtent(std::uint64_t axis) {
    std::vector<std::uint64_t> dims;
    if (!getDatasetDims("Data", dims)) return 0;
    // A scalar dataset has no extents at all, so it counts as one axis of length 1, but only if it
    // exists. Beyond the last axis, as for a missing dataset, the extent is 0.
    if (dims.empty()) return axis == 0 && hasDataset("Data") ? 1 : 0;
    return axis < dims.size() ? dims[axis] : 0;
}

bool AxFDataNode::readImage(FloatImage& image, int level, bool foldAxes) {
    // A data node holds one image only. Mip-map and enumeration nodes therefore pick the child by
    // level themselves and ask that child for level 0.
    if (level > 0) return false;
    std::vector<std::uint64_t> dims;
    if (!getDatasetDims("Data", dims) || dims.empty()) return false;
    std::uint64_t count = 0;
    // Both checks come before any buffer is sized, because the extents are read from the file and
    // count decides how much memory is allocated and how many values the reads below fill in.
    if (!checkedCount(dims, getDatasetSize("Data"), count) ||
        !detail::plausibleDatasetBuffer(getGroup(), "Data", count, sizeof(float)))
        return false;
    const std::size_t rank = dims.size();
    // One axis is taken as the channels of a single pixel, so three values become a 1 x 1 x 1 x 3
    // image, the same shape readValuesTexture produces.
    if (rank == 1) {
        image.resize(ov::ImageDimensions(1, 1, 1, dims[0]));
        return readFloatOrHalf("Data", image.data(), count);
    }
    std::vector<std::uint64_t> order;
    // If the layout gives no usable order, the axes are taken as stored, row first and column
    // second. The size check is needed because order is indexed up to the rank below.
    if (!getAxisOrder(order) || order.size() != rank) {
        order.resize(rank);
        for (std::size_t i = 0; i < rank; ++i) order[i] = i;
    }
    const std::uint64_t height = dims[order[0]];
    const std::uint64_t width = dims[order[1]];
    // Two axes give one channel and three take the third as channels. With foldAxes, more axes are
    // multiplied into the channels: {5, 64, 32, 3} in the default order becomes 32 x 64 with 15
    // channels, where slice s and channel c land at s * 3 + c. Without folding, four axes are the
    // limit.
    if (rank == 2)
        image.resize(ov::ImageDimensions(width, height, 1, 1));
    else if (rank == 3)
        image.resize(ov::ImageDimensions(width, height, 1, dims[order[2]]));
    else if (foldAxes)
        image.resize(ov::ImageDimensions(width, height, 1, count / height / width));
    else if (rank == 4)
        image.resize(ov::ImageDimensions(width, height, dims[order[2]], dims[order[3]]));
    else
        return false;
    // The image keeps its slices slowest, so the depth axis goes first.
    if (rank == 4 && !foldAxes) order = {order[2], order[0], order[1], order[3]};
    // If the stored order is already the image's order, the values can be read straight into the
    // image. Comparing row and column is enough in the second case, as getAxisOrder lists the
    // other axes in ascending order. The default {1, 2, 0, 3} is a direct read when unfolded but
    // needs transposing when folded.
    const bool stored = rank == 4 && !foldAxes ? order == std::vector<std::uint64_t>{0, 1, 2, 3}
                                               : order[0] == 0 && order[1] == 1;
    if (stored) return readFloatOrHalf("Data", image.data(), count);
    // The transposition cannot work in place, so the stored values go through a buffer of their
    // own first.
    std::vector<float> values(count);
    if (!readFloatOrHalf("Data", values.data(), count)) return false;
    return transposeArray(values.data(), image.data(), dims, order);
}

bool AxFDataNode::readImages(FloatTextures& images, bool foldAxes) { return readOneTexture(this, images, foldAxes); }

bool AxFDataNode::isHalfPrecision() { return isHalfDataset(this, "Data"); }

namespace {

int threeAxisExtent(AxFBaseNode* node, std::size_t axis, int fallback) {
    // Image nodes take their size from the shape of "Data" alone, axis 0 as the height and axis 1
    // as the width. Layout names, stored pixel sizes and legacy values are not consulted, which is
    // why the callers ignore their second parameter.
    std::uint64_t dims[3] = {0, 0, 0};
    if (!node->getDatasetExtent("Data", 3, dims)) return fallback;
    return static_cast<int>(dims[axis]);
}

}  // namespace

int AxFImageNode::getWidthPixel(int fallback, bool) { return threeAxisExtent(this, 1, fallback); }
int AxFImageNode::getHeightPixel(int fallback, bool) { return threeAxisExtent(this, 0, fallback); }

// For the compressed nodes the extents of "Data" are not consulted, unlike in
// AxFDataNode::getWidthPixel; the size comes from the inherited or legacy value alone.
int AxFJp2kCompressedDataNode::getWidthPixel(int fallback, bool skipLegacy) {
    return inheritedOrLegacyInt("WidthPixel", fallback, skipLegacy);
}
int AxFJp2kCompressedDataNode::getHeightPixel(int fallback, bool skipLegacy) {
    return inheritedOrLegacyInt("HeightPixel", fallback, skipLegacy);
}
int AxFPcaCompressedDataNode::getWidthPixel(int fallback, bool skipLegacy) {
    return inheritedOrLegacyInt("WidthPixel", fallback, skipLegacy);
}
int AxFPcaCompressedDataNode::getHeightPixel(int fallback, bool skipLegacy) {
    return inheritedOrLegacyInt("HeightPixel", fallback, skipLegacy);
}

// ---------------------------------------------------------------------------------------------
// Uniform, spectrum and trichromatic colour nodes

bool AxFUniformNode::getColor3(float* out) { return readFloatOrHalf("Data", out, 3); }

bool AxFUniformNode::getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values) {
    // The wavelengths are read first and stay filled when the values then fail, so both vectors
    // count only if the result is true.
    return getWavelengths(wavelengths) && readDataVector(this, values);
}

// Axis 0 reports the element count of the whole dataset, whatever its rank; any other axis reports
// 0.
std::uint64_t AxFUniformNode::getExtent(std::uint64_t axis) { return axis == 0 ? getDatasetSize("Data") : 0; }

bool AxFUniformNode::getScalar(float& out) { return readFloatOrHalf("Data", &out, 1); }

bool AxFUniformNode::getValues(std::vector<float>& out) { return readDataVector(this, out); }

bool AxFUniformNode::readImages(FloatTextures& images, bool) { return readValuesTexture(this, images); }

bool AxFUniformNode::isHalfPrecision() { return isHalfDataset(this, "Data"); }

bool AxFSpectrumNode::getWavelengths(std::vector<float>& out) { return readFloatVector("Wavelengths", out); }

bool AxFSpectrumNode::getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values) {
    return getWavelengths(wavelengths) && readDataVector(this, values);
}

std::uint64_t AxFSpectrumNode::getExtent(std::uint64_t axis) { return axis == 0 ? getDatasetSize("Data") : 0; }

bool AxFSpectrumNode::getValues(std::vector<float>& out) { return readDataVector(this, out); }

bool AxFSpectrumNode::readImages(FloatTextures& images, bool) { return readValuesTexture(this, images); }

// Both datasets must be half precision. If only one of them is, the node counts as full precision.
bool AxFSpectrumNode::isHalfPrecision() { return isHalfDataset(this, "Data") && isHalfDataset(this, "Wavelengths"); }

bool AxFTrichromaticColorNode::getColor3(float* out) { return readFloatOrHalf("Values", out, 3); }

bool AxFTrichromaticColorNode::getValues(std::vector<float>& out) { return readFloatVector("Values", out); }

bool AxFTrichromaticColorNode::readImage(FloatImage& image, int, bool) {
    // A colour is a single pixel with three channels; the level and folding arguments have no
    // meaning for it and are ignored. The image already has its size when the read fails.
    image.resize(ov::ImageDimensions(1, 1, 1, 3));
    return readFloatOrHalf("Values", image.data(), 3);
}

bool AxFTrichromaticColorNode::readImages(FloatTextures& images, bool foldAxes) {
    return readOneTexture(this, images, foldAxes);
}

// ---------------------------------------------------------------------------------------------
// Mip maps

AxFDataNode* AxFMipMapNode::getBaseLevel() { return getChild<AxFDataNode>("0"); }

// The new level is named after the number of children, so three existing levels make the next one
// index 3. This needs the children to be numbered from 0 without gaps, as the loops over
// getChildCount below expect too.
AxFDataNode* AxFMipMapNode::addLevel() { return createChild<AxFDataNode>(indexToName(getChildCount()), false); }

int AxFMipMapNode::getLevelWidthPixel(std::uint64_t level, int fallback) {
    AxFDataNode* data = getChild<AxFDataNode>(indexToName(level));
    return data != nullptr ? data->getWidthPixel(fallback, true) : fallback;
}

int AxFMipMapNode::getLevelHeightPixel(std::uint64_t level, int fallback) {
    AxFDataNode* data = getChild<AxFDataNode>(indexToName(level));
    return data != nullptr ? data->getHeightPixel(fallback, true) : fallback;
}

int AxFMipMapNode::getWidthPixel(int fallback, bool) {
    AxFDataNode* base = getBaseLevel();
    return base != nullptr ? base->getWidthPixel(fallback, true) : fallback;
}

int AxFMipMapNode::getHeightPixel(int fallback, bool) {
    AxFDataNode* base = getBaseLevel();
    return base != nullptr ? base->getHeightPixel(fallback, true) : fallback;
}

// Searches from near to far: this node, then its levels from 0 upwards, then the resource nodes
// above it. A size stored on any level is taken as the size of the whole chain, since every level
// covers the same area.
float AxFMipMapNode::physicalSize(const std::string& dataset, float fallback) {
    float value = fallback;
    if (readDataset(dataset, &value, 1, H5T_NATIVE_FLOAT)) return value;
    for (std::uint64_t i = 0; i < getChildCount(); ++i) {
        AxFBaseNode* level = getChild(indexToName(i));
        if (level != nullptr && level->readDataset(dataset, &value, 1, H5T_NATIVE_FLOAT)) return value;
    }
    // The cast ends the climb at the first parent that is not a resource node, so a size stored
    // further up is not picked up.
    for (auto* node = dynamic_cast<AxFResourceNode*>(getParent()); node != nullptr; node = dynamic_cast<AxFResourceNode*>(node->getParent()))
        if (node->readDataset(dataset, &value, 1, H5T_NATIVE_FLOAT)) return value;
    return fallback;
}

float AxFMipMapNode::getWidthMM(float fallback, bool) { return physicalSize("WidthMM", fallback); }
float AxFMipMapNode::getHeightMM(float fallback, bool) { return physicalSize("HeightMM", fallback); }

bool AxFMipMapNode::getColor3(float* out) {
    AxFDataNode* base = getBaseLevel();
    return base != nullptr && base->readFloatOrHalf("Data", out, 3);
}

bool AxFMipMapNode::getScalar(float& out) {
    AxFDataNode* base = getBaseLevel();
    return base != nullptr && base->readFloatOrHalf("Data", &out, 1);
}

int AxFMipMapNode::getRank() {
    AxFDataNode* base = getBaseLevel();
    return base != nullptr ? base->getRank() : 0;
}

std::uint64_t AxFMipMapNode::getExtent(std::uint64_t axis) {
    AxFDataNode* base = getBaseLevel();
    return base != nullptr ? base->getExtent(axis) : 0;
}

bool AxFMipMapNode::readImage(FloatImage& image, int level, bool foldAxes) {
    if (level < 0) return false;
    AxFDataNode* data = getChild<AxFDataNode>(indexToName(static_cast<std::uint64_t>(level)));
    return data != nullptr && data->readImage(image, 0, foldAxes);
}

bool AxFMipMapNode::readImages(FloatTextures& images, bool foldAxes) {
    const std::uint64_t count = getChildCount();
    // The list gets its full length first. One unreadable level makes the whole read fail, with
    // the levels before it already filled in.
    images.resize(count);
    for (std::uint64_t i = 0; i < count; ++i)
        if (!readImage(images[i], static_cast<int>(i), foldAxes)) return false;
    return true;
}

bool AxFMipMapNode::isHalfPrecision() {
    bool any = false;
    for (std::uint64_t i = 0; i < getChildCount(); ++i) {
        auto* data = dynamic_cast<AxFDataNode*>(getChildByIndex(i, false));
        if (data == nullptr) continue;
        // One data level that is not half precision decides the answer for the chain. Children
        // that are not data nodes are passed over, and a chain without any data level reports
        // false.
        if (!isHalfDataset(data, "Data")) return false;
        any = true;
    }
    return any;
}

// Fills levels with the image and its halved copies down to 1 x 1 and returns the same list. A 5 x
// 2 image gives 5 x 2, 2 x 1 and 1 x 1. The image must not be an element of levels, because the
// list is cleared before the image is read.
std::vector<KORVELT::utils::Texture<float>>& buildMipChain(FloatTextures& levels, const FloatImage& image) {
    levels.clear();
    // An image without pixels yields an empty chain. Without this test the clamp to 1 below would
    // ask for a level of at least one pixel from a source that has none.
    if (image.isEmpty() || image.getWidth() == 0 || image.getHeight() == 0) return levels;
    levels.emplace_back(image);
    while (levels.back().getWidth() > 1 || levels.back().getHeight() > 1) {
        const std::size_t width = std::max<std::size_t>(levels.back().getWidth() / 2, 1);
        const std::size_t height = std::max<std::size_t>(levels.back().getHeight() / 2, 1);
        KORVELT::utils::Texture<float> next;
        // The next level is built in a texture of its own and appended afterwards, since appending
        // can move the list's elements while levels.back() is still being read.
        KORVELT::utils::downsampleBox(levels.back(), width, height, next);
        levels.push_back(std::move(next));
    }
    return levels;
}

// ---------------------------------------------------------------------------------------------
// Resource enumerations

AxFResourceNode* AxFResourceEnumerationNode::getItem(std::uint64_t index) {
    return getChild<AxFResourceNode>(indexToName(index));
}

// Spectrum, scalar and plain values are answered only for a collection of exactly one item; with
// several, no single item can speak for the whole.
AxFResourceNode* AxFResourceEnumerationNode::singleItem() { return getChildCount() == 1 ? getItem(0) : nullptr; }

int AxFResourceEnumerationNode::pixelSize(const std::string& dataset, const wchar_t* axis, int fallback,
                                          bool skipLegacy) {
    int value = fallback;
    // Unlike in AxFDataNode, a stored or inherited size comes before the layout here. After that
    // only item 0 is asked, and only if it is a data node; the legacy value comes last.
    if (findInheritedInt(dataset, value)) return value;
    if (auto* first = dynamic_cast<AxFDataNode*>(getItem(0))) {
        if (first->findLayoutExtent(axis, value)) return value;
        if (first->readDataset(dataset, &value, 1, H5T_NATIVE_INT32)) return value;
    }
    if (findLegacyInt(dataset, fallback, skipLegacy, value)) return value;
    return fallback;
}

int AxFResourceEnumerationNode::getWidthPixel(int fallback, bool skipLegacy) {
    return pixelSize("WidthPixel", L"U", fallback, skipLegacy);
}
int AxFResourceEnumerationNode::getHeightPixel(int fallback, bool skipLegacy) {
    return pixelSize("HeightPixel", L"V", fallback, skipLegacy);
}

float AxFResourceEnumerationNode::physicalSize(const std::string& dataset, float fallback, bool skipLegacy) {
    float value = fallback;
    if (readDataset(dataset, &value, 1, H5T_NATIVE_FLOAT)) return value;
    // Only item 0 is asked, whereas a mip map asks each of its levels. The resource nodes above
    // follow, and the legacy value is the last resort.
    if (auto* first = dynamic_cast<AxFDataNode*>(getItem(0)))
        if (first->readDataset(dataset, &value, 1, H5T_NATIVE_FLOAT)) return value;
    for (auto* node = dynamic_cast<AxFResourceNode*>(getParent()); node != nullptr;
         node = dynamic_cast<AxFResourceNode*>(node->getParent()))
        if (node->readDataset(dataset, &value, 1, H5T_NATIVE_FLOAT)) return value;
    if (findLegacyFloat(dataset, fallback, skipLegacy, value)) return value;
    return fallback;
}

float AxFResourceEnumerationNode::getWidthMM(float fallback, bool skipLegacy) {
    return physicalSize("WidthMM", fallback, skipLegacy);
}
float AxFResourceEnumerationNode::getHeightMM(float fallback, bool skipLegacy) {
    return physicalSize("HeightMM", fallback, skipLegacy);
}

bool AxFResourceEnumerationNode::getColor3(float* out) {
    const std::uint64_t count = getChildCount();
    if (count == 1) {
        AxFResourceNode* item = getItem(0);
        return item != nullptr && item->getColor3(out);
    }
    // A colour is either one item that holds it or three items with one scalar each, taken in
    // index order. Two items, or more than three, are no colour. If the second or third scalar
    // fails, the earlier entries of out are already overwritten.
    if (count != 3) return false;
    for (std::uint64_t i = 0; i < 3; ++i) {
        AxFResourceNode* item = getItem(i);
        if (item == nullptr || !item->getScalar(out[i])) return false;
    }
    return true;
}

bool AxFResourceEnumerationNode::getSpectrum(std::vector<float>& wavelengths, std::vector<float>& values) {
    AxFResourceNode* item = singleItem();
    return item != nullptr && item->getSpectrum(wavelengths, values);
}

bool AxFResourceEnumerationNode::isSpectral() {
    AxFResourceNode* item = singleItem();
    return item != nullptr && item->isSpectral();
}

bool AxFResourceEnumerationNode::getScalar(float& out) {
    AxFResourceNode* item = singleItem();
    return item != nullptr && item->getScalar(out);
}

bool AxFResourceEnumerationNode::getValues(std::vector<float>& out) {
    AxFResourceNode* item = singleItem();
    return item != nullptr && item->getValues(out);
}

int AxFResourceEnumerationNode::getRank() {
    AxFResourceNode* item = getItem(0);
    return item != nullptr ? item->getRank() : 0;
}

std::uint64_t AxFResourceEnumerationNode::getExtent(std::uint64_t axis) {
    AxFResourceNode* item = getItem(0);
    return item != nullptr ? item->getExtent(axis) : 0;
}

bool AxFResourceEnumerationNode::readImage(FloatImage& image, int level, bool foldAxes) {
    if (level < 0 || static_cast<std::uint64_t>(level) >= getChildCount()) return false;
    AxFResourceNode* item = getItem(static_cast<std::uint64_t>(level));
    // The level has served to choose the item, so the item is read at its own level 0. An item
    // that is a mip map thus contributes its base level only.
    return item != nullptr && item->readImage(image, 0, foldAxes);
}

bool AxFResourceEnumerationNode::readImages(FloatTextures& images, bool foldAxes) {
    // The list grows item by item, so after a failure it holds the images read so far, unlike the
    // mip-map version, which has its full length from the start.
    images.clear();
    const std::uint64_t count = getChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        KORVELT::utils::Texture<float> texture;
        if (!readImage(texture, static_cast<int>(i), foldAxes)) return false;
        images.push_back(std::move(texture));
    }
    return true;
}

bool AxFResourceEnumerationNode::isHalfPrecision() {
    bool any = false;
    for (std::uint64_t i = 0; i < getChildCount(); ++i) {
        auto* item = dynamic_cast<AxFResourceNode*>(getChildByIndex(i, false));
        if (item == nullptr) continue;
        // Each item answers for itself, so nested mip maps and enumerations are included. One
        // full-precision item makes the result false, and so does having no resource item at all.
        if (!item->isHalfPrecision()) return false;
        any = true;
    }
    return any;
}

}  // namespace axf
