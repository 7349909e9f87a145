// The small preview image stored under every representation an import writes, so material
// lists can show it: rendered through the representation's CPU decoder under a point light or,
// for translucent (volumetric) materials, through the translucency preview scene, and stored
// with a record of how it was made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/constants/constants.h"

namespace axf {
class AxFMaterialNode;
class AxFRepresentationNode;
}  // namespace axf

namespace axf::resource {
class ColorSpec;
struct PreviewImage;
}  // namespace axf::resource

namespace axf::decoding::v1_9::detail {
class CPUDecoderInterface;
}

namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::translucency {
class TranslucentMaterial;
}

namespace KORVELT::decode {

// Who made a preview; the program's own record is constants::previewCreatorStamp().
using PreviewCreator = constants::PreviewCreatorStamp;

struct PreviewImageParameters {
    // Empty: chosen by chooseColorSpec.
    boost::shared_ptr<const axf::resource::ColorSpec> colorSpec;
    std::string name = "default";
    std::size_t width = 256;
    std::size_t height = 256;
    float widthMM = 50.0f;
    float heightMM = 50.0f;

    // The preset spec, else "spectral" over 400-700 nm in 31 samples for spectral data, else
    // the shared "sRGB,E".
    boost::shared_ptr<const axf::resource::ColorSpec> chooseColorSpec(bool usesSpectralData) const;
};

// Every top-level representation of the material, each under its share of the listener's range;
// a failure does not stop the others. True when all succeeded, also when there are none.
bool computeMaterialPreviews(const PreviewImageParameters& parameters, axf::AxFMaterialNode* materialNode,
                             const PreviewCreator& creator, utils::ProgressListener* progress);
bool computeRepresentationPreview(const PreviewImageParameters& parameters, axf::AxFMaterialNode* materialNode,
                                  std::uint64_t index, const PreviewCreator& creator,
                                  utils::ProgressListener* progress);
// Renders and stores the preview under parameters.name, overwriting one of that name.
bool storeRepresentationPreview(const PreviewImageParameters& parameters, axf::AxFRepresentationNode* node,
                                const PreviewCreator& creator, utils::ProgressListener* progress);

// Empty when no decoder can be made or the translucent render fails or is cancelled. Exceptions
// from reading a translucent material or from a CPU render pass to the caller.
std::shared_ptr<axf::resource::PreviewImage> createPreviewImage(const PreviewImageParameters& parameters,
                                                                axf::AxFRepresentationNode* node,
                                                                utils::ProgressListener* progress);
// Transmissive materials composited over the checkerboard; with only alpha, alpha is kept.
std::shared_ptr<axf::resource::PreviewImage> renderPreviewImage(
    const PreviewImageParameters& parameters, const axf::decoding::v1_9::detail::CPUDecoderInterface& decoder,
    utils::ProgressListener* progress);
// Rendered at volumetricRenderSize and scaled up to the size asked for.
std::shared_ptr<axf::resource::PreviewImage> renderVolumetricPreview(
    const PreviewImageParameters& parameters, const translucency::TranslucentMaterial& material,
    const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec, utils::ProgressListener* progress);

// Half of each side, at least one pixel: a side of 1 would halve to an empty render.
std::pair<std::size_t, std::size_t> volumetricRenderSize(std::size_t width, std::size_t height);

}  // namespace KORVELT::decode
