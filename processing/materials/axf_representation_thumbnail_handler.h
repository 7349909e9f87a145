// The preview images of one representation as thumbnails: every mip level within the caller's
// size limits, else the first level of the preview, with the parameters stored beside it.
#pragma once

#include <memory>

#include "processing/materials/thumbnail.h"

namespace axf {
class AxFRepresentationNode;
class AxFResourceNode;
}  // namespace axf

namespace Libraries::Materials::Files {

class AxFRepresentationThumbnailHandler {
public:
    explicit AxFRepresentationThumbnailHandler(axf::AxFRepresentationNode* representation = nullptr)
        : representation(representation) {}

    // Null without a representation; previews in name order, levels in level order.
    std::shared_ptr<Thumbnails::ThumbnailList> loadAllThumbnailTypes(int minSize, int maxSize) const;
    // Never null; a preview none of whose levels fits the limits still gives its first level.
    std::shared_ptr<Thumbnails::ThumbnailList> loadLevelThumbnails(const axf::AxFResourceNode& previewNode,
                                                                   const ov::SmartEnum<Thumbnails::EThumbnailTypeBase>& type,
                                                                   int minSize, int maxSize) const;
    std::shared_ptr<Thumbnails::Thumbnail> loadSingleThumbnail(const axf::AxFResourceNode& previewNode,
                                                               const ov::SmartEnum<Thumbnails::EThumbnailTypeBase>& type) const;

    axf::AxFRepresentationNode* getRepresentation() const { return representation; }

private:
    axf::AxFRepresentationNode* representation;
};

}  // namespace Libraries::Materials::Files
