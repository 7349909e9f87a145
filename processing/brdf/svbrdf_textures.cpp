// The SVBRDF record's parameters as images of a target system: conversion through the model,
// the colour factors of product-form colours, the default fallback, and the per-parameter
// textures of system 0.
#include <algorithm>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "processing/brdf/lambert_based_brdf_model.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/svbrdf_glsl_textures.h"
#include "processing/utils/logging.h"

namespace KORVELT::brdf {

namespace {

// The numeric values of OpenGL's filter and wrap enums, spelled out so that no GL header is
// needed.
constexpr std::uint32_t kGlLinear = 9729;
constexpr std::uint32_t kGlLinearMipmapLinear = 9987;
constexpr std::uint32_t kGlRepeat = 10497;

// Must stay in ascending order: getExportedTypes stops at the first type beyond the resource
// table. The order also decides which texture index a type gets.
constexpr std::int32_t kExportable[] = {0, 1, 2, 3, 5, 6, 7, 10, 11, 13, 23, 24, 25, 26, 32};

void logError(const wchar_t* text) { BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(4)) << text; }

// The resource into the image; its own size unless requested gives one. With `share` the
// resource's own image comes back, uncopied, where it needs no conversion. Null on failure.
const utils::Texture<float>* convert(const axf::resource::Resource& resource, utils::Texture<float>& image,
                                     const ImageOrigin& origin, const ov::ImageDimensions* requested,
                                     const SvbrdfColorSpecPtr& target, bool share = false) {
    ov::ImageDimensions size;
    // Only width, height and depth are taken from the request; the channel count follows from
    // converting the resource to the target colour spec.
    if (requested != nullptr)
        size = ov::ImageDimensions(requested->width, requested->height, requested->depth,
                                   resource.getConvertedChannelCount(target));
    const utils::Texture<float>* out = resource.toImage(&image, origin, 0, !share, requested != nullptr ? &size : nullptr,
                                                        nullptr, target, requested != nullptr);
    if (out == nullptr) return nullptr;
    // toImage may hand back an image other than the one passed in. Without share it is copied, so
    // the caller can modify the result without touching the resource.
    if (out != &image && !share) {
        image = *out;
        return &image;
    }
    return out;
}

// Multiplies by a constant factor; false when the channel counts do not fit.
bool multiplyByFactor(utils::Texture<float>& image, const axf::resource::Resource& factor,
                      const SvbrdfColorSpecPtr& target) {
    // Counted after conversion to the target spec, since the image it multiplies is in that spec
    // as well.
    const std::size_t n = factor.getConvertedChannelCount(target);
    // At least one element, so that the vector is never empty. A count of zero is refused right
    // below, before anything is sampled.
    std::vector<float> value(std::max<std::size_t>(n, 1));
    if (n == 0 || !factor.sampleInColorSpec(value.data(), n, 0.0f, 0.0f, ImageOrigin(), 0, false, target, false, 0))
        return false;
    const std::uint64_t channels = image.getChannels();
    // A single value scales all channels alike, so the image's channel count does not matter.
    if (n == 1) {
        for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] *= value[0];
        return true;
    }
    // A grey image takes on the factor's channels: texels 0.5 and 1.0 with the factor (0.2, 0.4,
    // 0.6) become (0.1, 0.2, 0.3) and (0.2, 0.4, 0.6).
    if (channels == 1) {
        const ov::ImageDimensions d = image.getDimensions();
        utils::Texture<float> expanded(d.width, d.height, d.depth, n);
        const std::uint64_t texels = d.width * d.height * d.depth;
        for (std::uint64_t t = 0; t < texels; ++t)
            for (std::size_t c = 0; c < n; ++c) expanded.data()[t * n + c] = image.data()[t] * value[c];
        image = std::move(expanded);
        return true;
    }
    // Refused before a pixel is changed, so after a false result the image is still the
    // unmultiplied one. parameterImage relies on this for specular colours.
    if (channels != n) return false;
    // Channels are interleaved and as many as the factor's, so i % n is the channel of value i.
    for (std::uint64_t i = 0; i < image.getValueCount(); ++i) image.data()[i] *= value[i % n];
    return true;
}

}  // namespace

// Steps through the interleaved values one texel at a time. For two channels and the values 1, 5,
// 3, 2, channel 1 compares 5 and 2 and returns 5. An empty image or a channel out of range gives
// zero.
float getChannelMaximum(const ov::Image<float>& image, std::uint64_t channel) {
    const std::uint64_t channels = image.getChannels();
    if (image.isEmpty() || channel >= channels) return 0.0f;
    // Starts from the first texel and not from zero, so a channel with only negative values still
    // returns its true maximum.
    float best = image.data()[channel];
    for (std::uint64_t i = channel; i < image.getValueCount(); i += channels) best = std::max(best, image.data()[i]);
    return best;
}

// Delivers the stored resource in the target colour spec only: neither the model's conversion nor
// a colour factor is applied, unlike in getParameterImage. Null when the resource is absent or
// cannot be converted.
boost::shared_ptr<utils::Texture<float>> svbrdf::getParameterResourceImage(std::int32_t type,
                                                                           const ImageOrigin& origin,
                                                                           const ov::ImageDimensions* requested) const {
    const SvbrdfResourcePtr& resource = parameterResources.at(static_cast<std::size_t>(type));
    if (!resource) return nullptr;
    auto image = boost::make_shared<utils::Texture<float>>();
    if (!convert(*resource, *image, origin, requested, targetColorSpec)) return nullptr;
    return image;
}

utils::Texture<float>* svbrdf::getParameterImage(int system, std::int32_t type, utils::Texture<float>& image,
                                                 const ImageOrigin& origin,
                                                 const ov::ImageDimensions* requested) const {
    // Without sharing, a successful result is always written to the caller's image, so returning
    // its address is correct.
    return parameterImage(system, type, image, origin, requested, false) != nullptr ? &image : nullptr;
}

// Takes one of two routes: a plain conversion if the model has none for this parameter, otherwise
// the model's conversion with the specular lobes as a second input. A colour factor is multiplied
// in at the end of both. Null means that no image could be made.
const utils::Texture<float>* svbrdf::parameterImage(int system, std::int32_t type, utils::Texture<float>& image,
                                                    const ImageOrigin& origin, const ov::ImageDimensions* requested,
                                                    bool share) const {
    // A local copy of the pointer, so that putting the factor in its place below does not alter
    // the table.
    SvbrdfResourcePtr resource = parameterResources.at(static_cast<std::size_t>(type));
    SvbrdfResourcePtr factor;
    const SvbrdfResourcePtr* colorFactor = type == axf::DiffuseColor    ? &diffuseColorFactor
                                           : type == axf::SpecularColor ? &specularColorFactor
                                                                        : nullptr;
    // With a colour resource the factor is kept for the multiplication at the end. Without one it
    // becomes the resource itself, and the factor pointer stays empty so that it is not applied
    // twice.
    if (colorFactor != nullptr && *colorFactor) {
        if (resource)
            factor = *colorFactor;
        else
            resource = *colorFactor;
    }
    const auto textureType = static_cast<axf::AxFTextureType>(type);
    if (!brdfModel || !brdfModel->canConvertParameterImage(system, textureType, nullptr)) {
        if (!resource) return nullptr;
        // A colour factor multiplies the image: that needs a copy of its own.
        const utils::Texture<float>* out = convert(*resource, image, origin, requested, targetColorSpec, share && !factor);
        if (out == nullptr) return nullptr;
        // Happens only when sharing was passed on to convert, which requires that there is no
        // factor; returning here therefore skips no multiplication.
        if (out != &image) return out;
    } else {
        utils::Texture<float> first;
        if (resource) {
            if (!convert(*resource, first, origin, requested, targetColorSpec)) return nullptr;
        }
        ov::ImageDimensions d = first.getDimensions();
        // Without a resource there is no image to take a size from, so the request decides, or a
        // single texel.
        if (!resource) d = requested != nullptr ? *requested : ov::ImageDimensions(1, 1, 1, 1);
        utils::Texture<float> second;
        // The lobes are passed along only if the model can convert them for this system and the
        // table has them. When they are the requested parameter they are already the first input.
        const bool withLobes = type != axf::SpecularLobes &&
                               brdfModel->canConvertParameterImage(system, axf::SpecularLobes, nullptr) &&
                               parameterResources.at(axf::SpecularLobes);
        if (withLobes) {
            // The lobes are brought to the size of the first image, because the model gets one
            // width, height and depth for both inputs.
            const ov::ImageDimensions lobeSize(d.width, d.height, d.depth,
                                               static_cast<std::uint64_t>(getNumParameters(axf::SpecularLobes)));
            if (!convert(*parameterResources.at(axf::SpecularLobes), second, origin, &lobeSize, targetColorSpec))
                return nullptr;
        }
        // Either input may be null: the model is also asked when the table has no resource for
        // this type.
        if (!brdfModel->convertParameterImage(system, textureType, &image, d.width, d.height, d.depth,
                                              resource ? &first : nullptr, withLobes ? &second : nullptr))
            return nullptr;
    }
    if (factor && !multiplyByFactor(image, *factor, targetColorSpec)) {
        // A specular colour that does not fit its factor is delivered unmultiplied.
        if (type == axf::DiffuseColor) return nullptr;
    }
    return &image;
}

// Always returns the caller's image, since sharing is off and a default replaces whatever cannot
// be converted.
utils::Texture<float>* svbrdf::getParameterImageOrDefault(int system, std::int32_t type, utils::Texture<float>& image,
                                                          const ImageOrigin& origin,
                                                          const ov::ImageDimensions* requested) const {
    (void)getSharedParameterImageOrDefault(system, type, image, origin, requested, false);
    return &image;
}

// The reference is either to the caller's image or, with share, to one the resource owns. Image
// and resource must therefore stay alive as long as the result is used.
const utils::Texture<float>& svbrdf::getSharedParameterImageOrDefault(int system, std::int32_t type,
                                                                      utils::Texture<float>& image,
                                                                      const ImageOrigin& origin,
                                                                      const ov::ImageDimensions* requested,
                                                                      bool share) const {
    if (const utils::Texture<float>* out = parameterImage(system, type, image, origin, requested, share)) return *out;
    // Warns only if a resource exists and could not be used; an absent one is an ordinary case and
    // gets its default silently.
    if (parameterResources.at(static_cast<std::size_t>(type)))
        BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
            << L"Invalid resource for given SVBRDF representation encountered that couldn't be converted to the "
               L"target system (e.g. wrong number of channels)! Reverting to default texture.";
    const auto textureType = static_cast<axf::AxFTextureType>(type);
    // A request with a zero in any dimension, channels included, counts as no request, and the
    // default becomes one texel with the parameter's own channel count.
    const bool sized = requested != nullptr && requested->width != 0 && requested->height != 0 &&
                       requested->depth != 0 && requested->channels != 0;
    const ov::ImageDimensions d =
        sized ? *requested : ov::ImageDimensions(1, 1, 1, static_cast<std::uint64_t>(getNumParameters(textureType)));
    axf::fillTextureTypeDefaultImage(type, 0, image, d);
    return image;
}

// A type is exported if the model uses it, if the table has a resource for it, or if the model can
// produce it for system 0. The last test needs a model, which both callers check for first.
std::vector<std::int32_t> svbrdf::getExportedTypes() const {
    std::vector<std::int32_t> out;
    const std::set<std::int32_t> used = getUsedParameterTypes();
    for (std::int32_t t : kExportable) {
        // Stopping instead of skipping is right only because kExportable ascends: all later types
        // lie beyond the table too.
        if (static_cast<std::size_t>(t) >= parameterResources.size()) break;
        if (used.count(t) != 0 || parameterResources[static_cast<std::size_t>(t)] ||
            brdfModel->canConvertParameterImage(0, static_cast<axf::AxFTextureType>(t), nullptr))
            out.push_back(t);
    }
    return out;
}

std::size_t svbrdf::getNumRenderingTextures(int system) const {
    if (system == 1) return getNumGlslRenderingTextures(*this);
    if (system != 0 || !brdfModel) return 0;
    // Counted from the same list that prepareRenderingTextures indexes, so each index below this
    // number is valid there for system 0.
    return getExportedTypes().size();
}

bool svbrdf::prepareRenderingTextures(std::size_t index, int system, utils::TextureStruct& texture,
                                      const ImageOrigin& origin, ShaderParameterMap& parameters) const {
    if (!brdfModel) {
        logError(L"Invalid texture index (no textures available)");
        return false;
    }
    if (system == 1) return prepareGlslRenderingTexture(*this, index, texture, origin, parameters);
    if (system != 0) {
        logError(L"Invalid or unsupported target system ID");
        return false;
    }
    // The index is a position in this list and not a parameter type: if the list is 0, 1, 3, index
    // 2 means type 3. Adding or removing a resource can shift later indices.
    const std::vector<std::int32_t> types = getExportedTypes();
    if (index >= types.size()) {
        logError(L"Invalid texture index");
        return false;
    }
    const std::int32_t t = types[index];
    texture.name = getParameterName(t);
    texture.arrayTexture = 0;
    texture.minFilter = kGlLinearMipmapLinear;
    texture.magFilter = kGlLinear;
    texture.wrapS = texture.wrapT = kGlRepeat;
    // A reused TextureStruct may still carry levels from an earlier call, so both lists are
    // emptied before the single float level is made.
    texture.floatLevels.clear();
    texture.halfLevels.clear();
    texture.floatLevels.resize(1);
    const SvbrdfResourcePtr& resource = parameterResources[static_cast<std::size_t>(t)];
    // The size in millimetres comes from the resource itself; a type with no table entry takes the
    // record's physical size.
    texture.widthMM = static_cast<float>(resource ? resource->physicalWidth : getPhysicalWidth(false));
    texture.heightMM = static_cast<float>(resource ? resource->physicalHeight : getPhysicalHeight(false));
    (void)getParameterImageOrDefault(0, t, texture.floatLevels[0], origin, nullptr);
    // True also when the image is only the default: an unusable resource is logged as a warning
    // and does not make the call fail.
    return true;
}

}  // namespace KORVELT::brdf
