/*
 * Turns the preview images of one representation into thumbnails. Loading all of them walks the
 * representation's previews and passes each one to the per-preview loader, which tries the levels
 * of a mip map against the size limits and falls back to a single unfiltered image when that
 * yields nothing. Both routes read the parameters linked to the preview node and copy them into
 * the thumbnail, so the levels of one preview carry the same parameters. The handler keeps no
 * state besides the representation pointer, which the image loader also needs.
 */
#include "processing/materials/axf_representation_thumbnail_handler.h"

#include <string>

#include "axf/nodes/node_classes.h"
#include "axf/resource/previews.h"

namespace Libraries::Materials::Files {

using Thumbnails::EThumbnailTypeBase;
using Thumbnails::Thumbnail;
using Thumbnails::ThumbnailList;

namespace {

// The node store loads children and links on first use, so its readers are not const; the
// preview node reaches us read-only through the preview walk.
axf::AxFResourceNode& loadable(const axf::AxFResourceNode& node) { return const_cast<axf::AxFResourceNode&>(node); }

// Holds what is read once per preview and then copied into each of its thumbnails. While `present`
// is false the other fields keep their defaults and carry no information.
struct PreviewParameters {
    bool present = false;
    ov::SmartEnum<axf::EPreviewIlluminationBase> illumination;
    ov::SmartEnum<KORVELT::decode::EDecoderTypeBase> technique;
    ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase> creator;
    std::vector<std::int32_t> creatorVersion;
    std::wstring creatorVersionSuffix;
};

// Follows the link from the preview node to its parameters node. A missing link and a target of
// another node type both end as a null cast, and the result is then returned with `present` still
// false.
PreviewParameters readParameters(axf::AxFResourceNode& previewNode) {
    PreviewParameters out;
    const auto* params =
        dynamic_cast<axf::AxFPreviewImageParametersNode*>(previewNode.followLink("PreviewImageParameters", ""));
    if (params == nullptr) return out;
    out.present = true;
    out.illumination = params->getIllumination({});
    out.technique = params->getTechnique({});
    out.creator = params->getCreator({});
    params->readCreatorVersion(out.creatorVersion);
    out.creatorVersionSuffix = params->readWStringOr("CreatorVersionSuffix", L"");
    return out;
}

// Takes over the image and copies the parameters, so one PreviewParameters can serve several
// levels. `hasParameters` lets a reader tell stored values from defaults.
std::shared_ptr<Thumbnail> makeThumbnail(std::shared_ptr<axf::resource::PreviewImage> image,
                                         const ov::SmartEnum<EThumbnailTypeBase>& type,
                                         const PreviewParameters& parameters) {
    auto thumbnail = std::make_shared<Thumbnail>(std::move(image));
    thumbnail->type = type;
    thumbnail->illumination = parameters.illumination;
    thumbnail->technique = parameters.technique;
    thumbnail->creator = parameters.creator;
    thumbnail->creatorVersion = parameters.creatorVersion;
    thumbnail->creatorVersionSuffix = parameters.creatorVersionSuffix;
    thumbnail->hasParameters = parameters.present;
    return thumbnail;
}

}  // namespace

std::shared_ptr<ThumbnailList> AxFRepresentationThumbnailHandler::loadAllThumbnailTypes(int minSize,
                                                                                        int maxSize) const {
    if (representation == nullptr) return nullptr;
    auto list = std::make_shared<ThumbnailList>();
    representation->forEachPreviewImage(
        [&](const axf::AxFResourceNode& node, ov::SmartEnum<EThumbnailTypeBase> type) {
            // The level list is never null, so it can be appended without a check; a preview that
            // could not be loaded adds nothing.
            const auto level = loadLevelThumbnails(node, type, minSize, maxSize);
            list->insert(list->end(), level->begin(), level->end());
            return true;
        });
    return list;
}

std::shared_ptr<ThumbnailList> AxFRepresentationThumbnailHandler::loadLevelThumbnails(
    const axf::AxFResourceNode& previewNode, const ov::SmartEnum<EThumbnailTypeBase>& type, int minSize,
    int maxSize) const {
    auto result = std::make_shared<ThumbnailList>();
    if (auto* mipMap = dynamic_cast<axf::AxFMipMapNode*>(&loadable(previewNode))) {
        const PreviewParameters parameters = readParameters(*mipMap);
        const std::uint64_t levels = mipMap->getChildCount();
        for (std::uint64_t i = 0; i < levels; ++i) {
            const int w = mipMap->getLevelWidthPixel(i, 0);
            const int h = mipMap->getLevelHeightPixel(i, 0);
            // Both limits are inclusive and both sides must fit. With limits 64 and 256, a level
            // of 512 x 256 is skipped for its width, 256 x 128 is kept, and 64 x 32 is skipped for
            // its height.
            if (w < minSize || w > maxSize || h < minSize || h > maxSize) continue;
            axf::AxFDataNode* data = mipMap->getDataChild(i);
            if (data == nullptr) continue;
            auto image = axf::resource::loadPreviewImage(representation, data, 0);
            if (image) result->push_back(makeThumbnail(std::move(image), type, parameters));
        }
    }
    // Reached for a preview that is no mip map, and for a mip map whose levels were all out of
    // range, without data or not loadable. The limits are not applied here, so the caller can
    // receive an image outside them.
    if (result->empty()) {
        if (auto single = loadSingleThumbnail(previewNode, type)) result->push_back(std::move(single));
    }
    return result;
}

std::shared_ptr<Thumbnail> AxFRepresentationThumbnailHandler::loadSingleThumbnail(
    const axf::AxFResourceNode& previewNode, const ov::SmartEnum<EThumbnailTypeBase>& type) const {
    axf::AxFResourceNode& node = loadable(previewNode);
    axf::AxFDataNode* data = nullptr;
    // A mip map is represented by its first level; any other preview must itself be a data node,
    // or there is no thumbnail.
    if (auto* mipMap = dynamic_cast<axf::AxFMipMapNode*>(&node))
        data = mipMap->getDataChild(0);
    else
        data = dynamic_cast<axf::AxFDataNode*>(&node);
    if (data == nullptr) return nullptr;
    auto image = axf::resource::loadPreviewImage(representation, data, 0);
    if (!image) return nullptr;
    // The parameters are read from the preview node and not from the level's data node, which
    // matches the mip map route above.
    return makeThumbnail(std::move(image), type, readParameters(node));
}

}  // namespace Libraries::Materials::Files
