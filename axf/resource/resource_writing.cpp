// Resource data written under a lookup operator: the pieces into the nodes its location list
// names, then origin, size, type, axis names and colour spec on every located node.
#include <algorithm>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"

namespace axf::resource {
namespace {

// Files before 1.0 store rows bottom-up unless the processing info says left-handed.
bool legacyExpectsTopLeft(AxFAbstractLookupOperatorNode* node) {
    AxFRepresentationNode* top = node->getTopRepresentation();
    AxFProcessingInfoNode* info = top != nullptr ? top->getProcessingInfo() : nullptr;
    std::uint8_t value = 1;
    // Top-left needs proof: a one-element dataset that reads as 0. A missing node, another size or
    // a failed read gives false, which the caller takes as bottom-left.
    return info != nullptr && info->getDatasetSize("RightHanded") == 1 &&
           info->readDataset("RightHanded", &value, 1, H5T_NATIVE_UINT8) && value == 0;
}

// Mirrors the rows within each depth slice, so with h = 4 output row 0 comes from source row 3;
// slices and channels keep their order. At most count levels are copied, and the row copy relies
// on the w * c samples of a row being contiguous.
Levels flipped(const Levels& levels, std::size_t count) {
    Levels out;
    for (std::size_t l = 0; l < std::min(count, levels.size()); ++l) {
        const Texture& source = levels[l];
        Texture image(source.getDimensions());
        const std::uint64_t w = source.getWidth(), h = source.getHeight(), c = source.getChannels();
        for (std::uint64_t z = 0; z < source.getDepth(); ++z)
            for (std::uint64_t y = 0; y < h; ++y)
                std::copy_n(&source.at(0, h - 1 - y, z, 0), w * c, &image.at(0, y, z, 0));
        out.push_back(std::move(image));
    }
    return out;
}

std::vector<std::uint64_t> toUnsigned(const std::vector<std::int64_t>& values) {
    return {values.begin(), values.end()};
}

}  // namespace

bool Resource::writeToNode(AxFResourceOperatorNode* target, const ResourceLocationType& kind) const {
    auto* node = dynamic_cast<AxFAbstractLookupOperatorNode*>(target);
    if (node == nullptr || pieces.empty()) return false;
    // A read-only file stores nothing, even where every target exists already.
    if (node->isReadOnly()) return false;
    const std::uint64_t locations = node->getResourceLocationCount();
    bool writeOrigin = true;
    // One piece over several locations is handed to the node whole. Otherwise each piece gets its
    // own location, which includes a single piece when the node has one location or none yet.
    if (pieces.size() == 1 && locations > 1) {
        if (!pieces[0]) return false;
        const std::vector<std::uint64_t> order = axisOrders.empty() ? std::vector<std::uint64_t>()
                                                                    : toUnsigned(axisOrders[0]);
        const std::vector<std::uint64_t> extents = channelExtents.empty() ? std::vector<std::uint64_t>()
                                                                          : toUnsigned(channelExtents[0]);
        AxFFile* file = node->getFile();
        if (file != nullptr && file->readVersionMajor() < 1) {
            // Here orientation is carried by row order alone, so rows are flipped where the
            // origins differ and no origin is written at the end. The other branch leaves the rows
            // as they are and has the origin written.
            writeOrigin = false;
            ImageOrigin expected;
            expected.assign(legacyExpectsTopLeft(node) ? EImageOriginBase::TOP_LEFT : EImageOriginBase::BOTTOM_LEFT);
            const Levels& levels = *pieces[0];
            if (!node->writeImages(textureOrigin == expected ? levels : flipped(levels, getLevelCount()), order,
                                   extents, kind))
                return false;
        } else if (!node->writeImages(*pieces[0], order, extents, kind)) {
            return false;
        }
    } else {
        node->setResourceLocationCount(pieces.size());
        // A failed piece does not stop the loop: the remaining ones are still written, and the
        // false return then skips the metadata below.
        bool complete = true;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            AxFResourceCollectionNode* collection = node->getResourcesNodeFor(kind, false);
            const std::string location = node->getResourceLocation(i);
            AxFResourceNode* stored =
                collection != nullptr ? AxFResourceNode::findNodeByPath(collection, location) : nullptr;
            // An existing node is reused whatever its class. A null piece still gets a node here,
            // but the test after it marks the write as incomplete.
            if (stored == nullptr) {
                if (!isTexture)
                    stored = node->createResourceForLocation<AxFUniformNode>(i, true, kind);
                else if (pieces[i] && pieces[i]->size() > 1)
                    stored = node->createResourceForLocation<AxFMipMapNode>(i, true, kind);
                else
                    stored = node->createResourceForLocation<AxFDataNode>(i, true, kind);
            }
            if (stored == nullptr || !pieces[i] || !stored->writeImages(*pieces[i], isTexture, storagePrecision == 2))
                complete = false;
        }
        if (!complete) return false;
    }

    if (writeOrigin) node->setTextureOrigin(textureOrigin, kind);
    node->setPhysicalSize(physicalWidth, physicalHeight, kind);
    if (type.isSet()) node->setResourceType(type, kind);
    if (!axisNames.empty()) node->setLayout(axisNames, kind);
    // Without a colour spec old links are removed, so none stays behind from an earlier write. A
    // spec that yields no node leaves the links as they are, and the method still returns true.
    if (type == EResourceTypeBase::Color) {
        AxFColorSpecNode* spec =
            colorSpec ? colorSpec->writeToFile(node->getFile(), AxFVersion::forSpectralColorSpecs()) : nullptr;
        if (spec != nullptr)
            node->setColorSpec(spec, kind);
        else if (!colorSpec)
            node->removeColorSpecLinks(kind);
    }
    return true;
}

}  // namespace axf::resource
