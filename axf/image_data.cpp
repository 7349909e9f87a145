// Image pixel data, preview composition and the resources a representation uses.
#include "axf/image_data.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "axf/detail/hdf5.h"
#include "axf/detail/node_walk.h"
#include "axf/nodes/node_classes.h"

namespace axf {

AxFCollectionNode<AxFMipMapNode, AxFBaseNode>* AxFBaseNode::getPreviewCollection(const std::string& name, bool create) {
    return getOrCreateChild<AxFCollectionNode<AxFMipMapNode, AxFBaseNode>>(name, create);
}

// The cast gives null when createChild() returns nothing or a node of another class, so callers
// must check the result before they use it.
AxFMipMapNode* AxFBaseNode::createMipMap(const std::string& name, bool overwrite) {
    return dynamic_cast<AxFMipMapNode*>(createChild(name, AxFMipMapNode::getTypeName(), overwrite));
}

// The extent runs height, width, channels, so the channels of one pixel lie next to each other and
// rows follow without padding. The marker is cleared after the write because writeDataset() reuses
// a dataset of the same type and shape along with its attributes: a leftover "half" marker would
// make readHalfOrFloat() take these floats for 16-bit patterns.
void AxFBaseNode::writeImageData(const float* pixels, std::uint64_t width, std::uint64_t height, float widthMM,
                                 float heightMM, std::uint64_t channels, const AxFBaseNode* colorSpec,
                                 std::int32_t flags) {
    const std::uint64_t extent[3] = {height, width, channels};
    writeDataset("Data", pixels, H5T_NATIVE_FLOAT, 4, 3, extent, nullptr);
    clearDatasetDataType("Data");
    setDatasetFlags("Data", flags);
    // Only resource nodes have a physical size; for other nodes the two millimetre values are
    // dropped.
    if (auto* resource = dynamic_cast<AxFResourceNode*>(this)) {
        resource->setWidthMM(widthMM);
        resource->setHeightMM(heightMM);
    }
    if (colorSpec != nullptr) writeLink("ColorSpec", getReferencePath(colorSpec, false, true));
}

// Both pointers move one stride per pixel and nothing extra per row, so the ranges must be
// contiguous images. With alpha, the value after the colour channels is the coverage: three
// channels need a source stride of at least 4, while a destination stride of 3 is enough because
// no alpha is written.
void transformPixelRange(PixelRange source, MutablePixelRange destination, PixelRange filter, PixelExtent extent,
                         bool darkParity, bool sourceHasAlpha, bool drawCheckerboard) {
    const std::uint64_t n = extent.channels;
    if (destination.stride < n || source.stride < n + (sourceHasAlpha ? 1 : 0) ||
        (filter.pixels != nullptr && filter.stride < n))
        throw std::runtime_error("Stride of given range is too small");
    // A cell is a quarter of the width and at least one pixel, which also avoids a division by
    // zero below width 4. Width 256 gives 64-pixel cells; rows use the same size, so cells are
    // square.
    const std::uint64_t cell = extent.width / 4 > 1 ? extent.width / 4 : 1;
    const float* src = source.pixels;
    float* dst = destination.pixels;
    const float* tint = filter.pixels;
    for (std::uint64_t i = 0; i < extent.height; ++i) {
        for (std::uint64_t j = 0; j < extent.width; ++j) {
            // Pixel centres map to -1..1 with the sign flipped: in a row of width 4, column 0
            // gives 0.75 and column 3 gives -0.75. The shade is the inverse length of (x, y, 1),
            // near 1 in the middle and about 0.58 towards the corners.
            const double x = -((static_cast<double>(j) + 0.5) / static_cast<double>(extent.width) * 2 - 1);
            const double y = -((static_cast<double>(i) + 0.5) / static_cast<double>(extent.height) * 2 - 1);
            const double length = std::sqrt(x * x + y * y + 1);
            const double shade = length == 0 ? 1 : 1 / length;
            if (drawCheckerboard) {
                // Parity is true where the column and row cells differ in oddness. The top left
                // cell has parity false, so darkParity false makes it black.
                const bool parity = (((j / cell) ^ (i / cell)) & 1) != 0;
                const float value = parity == darkParity ? 0.0f : static_cast<float>(shade * 0.75);
                std::fill_n(dst, n, value);
            }
            const float coverage = sourceHasAlpha ? src[n] : 1.0f;
            // Zero coverage leaves the destination, or the checkerboard just painted, as it is.
            // Otherwise the old value is weighted by the square of the uncovered part: coverage
            // 0.5, source 0.8 and destination 0.4 give 0.4 + 0.1 = 0.5. Without alpha the weight
            // is 0 and only a filter lets the old value through: tint 0.5 over 0.4 with source 0.2
            // gives 0.25 * 0.4 + 0.2 = 0.3.
            if (coverage > 0) {
                const float weight = sourceHasAlpha ? (1 - coverage) * (1 - coverage) : 0.0f;
                for (std::uint64_t c = 0; c < n; ++c) {
                    if (tint == nullptr)
                        dst[c] = src[c] * coverage + dst[c] * weight;
                    else
                        dst[c] = (tint[c] * tint[c] * dst[c] + src[c]) * coverage + dst[c] * weight;
                }
            }
            src += source.stride;
            dst += destination.stride;
            if (tint != nullptr) tint += filter.stride;
        }
    }
}

void collectChunkLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtOperators) {
    detail::collectBelow<AxFChunkLookupOperatorNode>(node, out, stopAtOperators);
}

void collectDistinctLookupOperators(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool distinct) {
    out.clear();
    std::vector<AxFBaseNode*> found;
    collectLookupOperators(node, found, true);
    std::vector<std::vector<std::string>> seen;
    for (AxFBaseNode* op : found) {
        std::vector<std::string> locations;
        static_cast<AxFAbstractLookupOperatorNode*>(op)->getResourceLocations(locations);
        // Whole lists are compared in order, so {a, b} and {b, a} count as different. The first
        // operator with a given list is the one kept.
        if (distinct && std::find(seen.begin(), seen.end(), locations) != seen.end()) continue;
        seen.push_back(locations);
        out.push_back(op);
    }
}

// Resources come out without nulls or duplicates, in the order they are first met. Lookup
// operators are resolved first; the chunk tables are read only when none of those operators sits
// below a chunk operator.
void AxFRepresentationNode::collectResourceNodes(AxFRepresentationNode* representation,
                                                 std::vector<AxFResourceNode*>& out) {
    out.clear();
    const auto add = [&out](AxFResourceNode* node) {
        if (node != nullptr && std::find(out.begin(), out.end(), node) == out.end()) out.push_back(node);
    };
    std::vector<AxFBaseNode*> operators;
    collectDistinctLookupOperators(representation, operators, true);
    bool belowChunkOperator = false;
    for (AxFBaseNode* op : operators) {
        // The climb follows parents up to the root, and once one chunk operator is found the flag
        // stays set for the remaining operators.
        for (AxFBaseNode* above = op->getParent(); above != nullptr && !belowChunkOperator; above = above->getParent())
            belowChunkOperator = dynamic_cast<AxFChunkLookupOperatorNode*>(above) != nullptr;
        std::vector<std::string> locations;
        static_cast<AxFAbstractLookupOperatorNode*>(op)->getResourceLocations(locations);
        for (const std::string& location : locations)
            if (!location.empty()) add(op->findResourceNode(location));
    }
    // Chunk operators of the table form have no lookup operators below them: their chunks
    // come from the channel and chunk pairs.
    if (belowChunkOperator || representation == nullptr) return;
    // Nested chunk operators are wanted too, since each is asked for its own table.
    std::vector<AxFBaseNode*> chunkOperators;
    collectChunkLookupOperators(representation, chunkOperators, false);
    AxFResourceCollectionNode* resources = representation->findMaterialResourcesNode();
    if (resources == nullptr) return;
    for (AxFBaseNode* op : chunkOperators) {
        std::vector<std::string> locations;
        std::vector<ChannelChunkPair> pairs;
        if (!static_cast<AxFChunkLookupOperatorNode*>(op)->getChannelChunkPairs(locations, pairs)) continue;
        for (const std::string& location : locations) {
            std::vector<std::string> components;
            splitPath(location, components);
            // An empty path has no last component, and back() on an empty vector is undefined.
            if (components.empty()) continue;
            AxFResourceNode* group = resolveResourcePath(resources, components);
            add(group != nullptr ? group->getChild<AxFResourceNode>(components.back()) : nullptr);
        }
    }
}

}  // namespace axf
