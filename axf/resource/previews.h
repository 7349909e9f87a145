// Preview images of representations: rendered pictures with the colour spec they are in and
// their physical size, made from rendered images or stored image nodes, and written with their
// parameters (illumination, technique, creator) beside the representation.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/constants/constants.h"
#include "processing/utils/enumerations.h"
#include "processing/utils/texture.h"

namespace axf {
class AxFBaseNode;
class AxFRepresentationNode;
class AxFResourceNode;
}  // namespace axf

namespace axf::resource {

class ColorSpec;
using ColorSpecPtr = boost::shared_ptr<const ColorSpec>;

// The colour channels of colorSpec, optionally followed by alpha (1 = opaque).
struct PreviewImage {
    KORVELT::utils::Texture<float> image;
    ImageOrigin origin;
    ColorSpecPtr colorSpec;
    // Never set by the makers below; a preview with it set is never written.
    std::optional<std::pair<std::int32_t, std::int32_t>> extraPair;
    // Width and height of the rendered area in mm.
    float physicalSize[2] = {0.0f, 0.0f};
};

struct PreviewParameters {
    ov::SmartEnum<EPreviewIlluminationBase> illumination;
    bool isDefault = false;
    bool renderedWithClearCoat = false;
    ov::SmartEnum<KORVELT::decode::EDecoderTypeBase> technique;
    KORVELT::constants::ApplicationIdentity creator;
    std::vector<std::int32_t> creatorVersion;
    std::wstring creatorVersionSuffix;
};

using PreviewOptionalPair = std::optional<std::pair<std::int32_t, std::int32_t>>;

std::shared_ptr<PreviewImage> makePreviewImage(KORVELT::utils::Texture<float>&& image, const float physicalSize[2],
                                               const ImageOrigin& origin, const ColorSpecPtr& colorSpec,
                                               const PreviewOptionalPair& extraPair);
// The colour channels followed by the alpha image's first; empty when the two sizes differ.
std::shared_ptr<PreviewImage> makePreviewImageWithAlpha(const KORVELT::utils::Texture<float>& colourImage,
                                                        const KORVELT::utils::Texture<float>& alphaImage,
                                                        const float physicalSize[2], const ImageOrigin& origin,
                                                        const ColorSpecPtr& colorSpec,
                                                        const PreviewOptionalPair& extraPair);
// Empty for a node that is no colour image of rank 3, fails to load or has too few channels.
std::shared_ptr<PreviewImage> makePreviewImageFromNode(AxFResourceNode* node, const ColorSpecPtr& spec);
std::shared_ptr<PreviewImage> loadPreviewImage(AxFBaseNode* nodeInMaterial, AxFResourceNode* node, int adapt);
// The node's colour spec, else "sRGB,E"; adapt 1 adapts one without reconstruction basis to
// the example spectra of the material around nodeInMaterial.
ColorSpecPtr getPreviewColorSpec(AxFResourceNode* node, AxFBaseNode* nodeInMaterial, int adapt);
void resizeImage(PreviewImage& preview, std::uint64_t width, std::uint64_t height);
bool hasAlphaChannel(const PreviewImage& preview);

// Name modes: 0 overwrites, 1 makes the name unique (name_1, name_2, ...), 2 refuses a taken
// name, 3 refuses. storeOption goes to the node's preview writer (1 builds the pyramid).
bool writeToNode(const PreviewImage& preview, AxFRepresentationNode* node, std::string name, int nameMode,
                 int storeOption, PreviewParameters parameters);
// The parameters node, or null when nothing was to be stored or it could not be made.
AxFBaseNode* writePreviewParameters(AxFRepresentationNode* node, const std::string& name,
                                    const PreviewParameters& parameters);

// The clear-coat filter nodes below the node, depth first in listing order; with
// stopAtClearCoat none below another clear coat.
void collectClearCoatFilterNodes(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtClearCoat);

}  // namespace axf::resource
