// The two array textures through which the previews' shaders read a clear coat: "clearcoatTex"
// (normal, index, transmission colour and roughness packed into half-float RGBA layers) and
// "cc_gaussianTex" (a rough coat's Gaussian-lobe and integral tables, computed by the caller).
#pragma once

#include <Imath/half.h>

#include <boost/smart_ptr/shared_ptr.hpp>
#include <cstdint>
#include <vector>

#include "processing/utils/enumerations.h"

namespace ov {
template <class T>
class Image;
}

namespace axf::resource {
class ColorSpec;
class Resource;
}  // namespace axf::resource

namespace KORVELT::utils {
struct TextureStruct;
}

namespace KORVELT::brdf {

class CoatingLayer;

struct CoatingTextureSet {
    boost::shared_ptr<axf::resource::Resource> normal;
    boost::shared_ptr<axf::resource::Resource> ior;
    boost::shared_ptr<axf::resource::Resource> transmissionColor;
    boost::shared_ptr<axf::resource::Resource> reflectionLobe;

    // Normal and index always; colour and lobe only when the coat has them.
    static CoatingTextureSet fromLayer(const CoatingLayer& layer);
};

// Every texture sampled onto the largest pixel size and physical size among them, in `origin`,
// the colour converted into `colorSpec`.
void createClearCoatTexture(const CoatingTextureSet& set, utils::TextureStruct& descriptor,
                            const axf::ImageOrigin& origin,
                            const boost::shared_ptr<const axf::resource::ColorSpec>& colorSpec);
void createClearCoatGaussianTexture(const ov::Image<float>& image, utils::TextureStruct& descriptor);

// The channels of the images one after the other, four to a layer of `target` (width x height x
// layers x 4); components no channel fills are 0 and values beyond the half range are clamped
// to +-65504. Null images add no channel. std::invalid_argument, before anything is written,
// for an image of another size.
void packHalfLayers(std::uint64_t width, std::uint64_t height, const std::vector<const ov::Image<float>*>& images,
                    ov::Image<Imath::half>& target);

}  // namespace KORVELT::brdf
