// Preview images of representations.
#include "processing/decode/previews.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/previews.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "libs/base/uostringstream.h"
#include "libs/color/spectrum.h"
#include "processing/brdf/layered_representation.h"
#include "processing/decode/decoder_base.h"
#include "processing/decode/decoder_registry.h"
#include "processing/translucency/engine_settings.h"
#include "processing/translucency/preview_scene.h"
#include "processing/translucency/translucent_material.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::decode {

namespace {

using axf::resource::ColorSpec;
using axf::resource::ColorSpecPtr;
using axf::resource::PreviewImage;
using PreviewPtr = std::shared_ptr<PreviewImage>;

constexpr int kInfo = 2, kWarning = 3, kError = 4;

// A value that is not a known enumerator matches no class, whatever the comparison would say.
bool isClass(const axf::RepresentationClass& value, axf::ERepresentationClassBase::value_type wanted) {
    return value.isKnownValue() && value == wanted;
}

axf::ImageOrigin originOf(axf::EImageOriginBase::value_type value) {
    axf::ImageOrigin origin;
    origin.assign(value);
    return origin;
}

// A sub-range of the listener, or none without one (proxies need a parent).
std::unique_ptr<utils::SubProgressListenerProxy> subRange(utils::ProgressListener* progress, double start,
                                                          double end) {
    // Callers pass the result on with get(), so a missing listener stays a null pointer all the
    // way down.
    if (progress == nullptr) return nullptr;
    return std::make_unique<utils::SubProgressListenerProxy>(progress, start, end, L"", L"");
}

// "<spec><separator>preview image of size WxH pixels at WxHmm"; the translucent line has no
// blank after the spec.
std::wstring computeText(const ColorSpec& spec, const wchar_t* separator, const PreviewImageParameters& parameters) {
    base::UOStringStream text;
    text << L"Compute " << ov::from_utf8(spec.getName()) << separator << L"preview image of size " << parameters.width
         << L"x" << parameters.height << L" pixels at " << parameters.widthMM << L"x" << parameters.heightMM << L"mm";
    return text.str();
}

// A "TransmissiveLayered" representation is translucent when its base layer is a volume.
bool isVolumetric(axf::AxFRepresentationNode* node) {
    // The node's own class settles most cases. The layers are read only for a TransmissiveLayered
    // node, and just the base layer is examined; a missing base layer counts as not volumetric.
    const axf::RepresentationClass cls = node->getRepresentationClass(true);
    if (isClass(cls, axf::ERepresentationClassBase::Volumetric)) return true;
    if (!isClass(cls, axf::ERepresentationClassBase::TransmissiveLayered)) return false;
    axf::resource::AxFRepresentationItem item(node, nullptr);
    brdf::LayeredRepresentation layered;
    layered.readFromItem(&item, nullptr);
    const std::shared_ptr<axf::resource::AxFRepresentationItem> base = layered.getBaseLayer();
    return base && isClass(base->getRepresentationClass(false), axf::ERepresentationClassBase::Volumetric);
}

// Illumination, technique and clear coat are constants here; the creator fields are the only part
// that varies between callers.
axf::resource::PreviewParameters parameterRecord(const PreviewCreator& creator) {
    axf::resource::PreviewParameters record;
    record.illumination.assign(axf::EPreviewIlluminationBase::PointLight);
    record.technique.assign(EDecoderTypeBase::CPUDecoder);
    record.renderedWithClearCoat = false;
    record.creator = creator.creator;
    record.creatorVersion.assign(creator.creatorVersion.begin(), creator.creatorVersion.end());
    record.creatorVersionSuffix = creator.creatorVersionSuffix;
    return record;
}

}  // namespace

ColorSpecPtr PreviewImageParameters::chooseColorSpec(bool usesSpectralData) const {
    // A colour spec set by the caller wins over both defaults, even for spectral data.
    if (colorSpec) return colorSpec;
    // 31 samples from 400 to 700 make a step of 10 when both ends are included.
    if (usesSpectralData)
        return ColorSpec::createSpectral(ov::getRegularWavelengths(400.0f, 700.0f, ov::SampleCount{31}), "spectral");
    return ColorSpec::sRgbE();
}

// A failure does not stop the loop: the remaining representations still get their previews, and
// the result is false if one or more failed. A null material or one without representations gives
// true, as nothing failed.
bool computeMaterialPreviews(const PreviewImageParameters& parameters, axf::AxFMaterialNode* materialNode,
                             const PreviewCreator& creator, utils::ProgressListener* progress) {
    const std::uint64_t n = materialNode != nullptr ? materialNode->getRepresentationCount() : 0;
    bool all = true;
    for (std::uint64_t i = 0; i < n; ++i) {
        const double start = static_cast<double>(i) / static_cast<double>(n);
        const double end = static_cast<double>(i + 1) / static_cast<double>(n);
        // Each representation owns an equal part of the range: with n = 4, number 2 reports in 0.5
        // to 0.75.
        const auto proxy = subRange(progress, start, end);
        if (!computeRepresentationPreview(parameters, materialNode, i, creator, proxy.get())) all = false;
        // Sent after a failure as well, so the progress still reaches 1 at the end.
        if (progress != nullptr) progress->setProgress(end);
    }
    return all;
}

bool computeRepresentationPreview(const PreviewImageParameters& parameters, axf::AxFMaterialNode* materialNode,
                                  std::uint64_t index, const PreviewCreator& creator,
                                  utils::ProgressListener* progress) {
    axf::AxFRepresentationNode* node =
        materialNode != nullptr ? materialNode->getRepresentationByIndex(index) : nullptr;
    // Covers a null material as well as an index for which the material returns no node.
    if (node == nullptr) {
        base::UOStringStream text;
        text << L"No representation #" << index << L" in material node.";
        logDecode(kWarning, text.str());
        return false;
    }
    // The callee has already logged the cause; the warning below adds which representation it was.
    if (storeRepresentationPreview(parameters, node, creator, progress)) return true;
    base::UOStringStream text;
    text << L"Computing preview image for representation #" << index << L" failed.";
    logDecode(kWarning, text.str());
    return false;
}

bool storeRepresentationPreview(const PreviewImageParameters& parameters, axf::AxFRepresentationNode* node,
                                const PreviewCreator& creator, utils::ProgressListener* progress) {
    // The image is complete before anything is written, so a failed computation leaves the node's
    // stored previews alone.
    const PreviewPtr image = createPreviewImage(parameters, node, progress);
    if (!image) {
        logDecode(kWarning, L"failed to compute preview image for representation.");
        return false;
    }
    // Name mode 0 overwrites a preview of the name; store option 1 builds the pyramid.
    if (!axf::resource::writeToNode(*image, node, parameters.name, 0, 1, parameterRecord(creator))) {
        logDecode(kWarning, L"failed to store preview in AxF.");
        return false;
    }
    return true;
}

PreviewPtr createPreviewImage(const PreviewImageParameters& parameters, axf::AxFRepresentationNode* node,
                              utils::ProgressListener* progress) {
    if (node == nullptr) return nullptr;
    // Picks one of two renderers. Volumetric nodes go to the translucency simulation and never
    // reach the decoder registry; all others are loaded into a CPU decoder and rendered by it.
    const bool volumetric = isVolumetric(node);
    // Chosen once for both ways; whether the node uses spectral data matters only when the caller
    // gave no colour spec.
    const ColorSpecPtr colorSpec = parameters.chooseColorSpec(node->usesSpectralData());
    if (volumetric) {
        translucency::TranslucentMaterial material;
        material.readFromAxFMaterial(nullptr, node);
        return renderVolumetricPreview(parameters, material, colorSpec, progress);
    }

    std::unique_ptr<CPUDecoderInterface> decoder;
    {
        // Loading takes the first half of the progress and rendering the second. The inner scope
        // ends the loading proxy before 0.5 is reported.
        const auto load = subRange(progress, 0.0, 0.5);
        decoder = createCPUDecoder(node, colorSpec, originOf(axf::EImageOriginBase::BOTTOM_LEFT), load.get());
    }
    if (!decoder) {
        logDecode(kWarning, L"failed to create CPU decoder for representation.");
        return nullptr;
    }
    if (progress != nullptr) progress->setProgress(0.5);
    const auto render = subRange(progress, 0.5, 1.0);
    return renderPreviewImage(parameters, *decoder, render.get());
}

PreviewPtr renderPreviewImage(const PreviewImageParameters& parameters, const CPUDecoderInterface& decoder,
                              utils::ProgressListener* progress) {
    if (progress != nullptr) progress->setProgress(0.0);
    // The spec comes from the decoder, not from the parameters, so the channel count matches what
    // the decoder writes. Without a spec the count is 0 and the log line is skipped.
    const ColorSpecPtr colorSpec = decoder.getTargetColorSpec();
    const std::size_t channels = colorSpec ? colorSpec->getNumChannels() : 0;
    if (colorSpec) logDecode(kInfo, computeText(*colorSpec, L" ", parameters));

    // Transmission decides first. A decoder with both transmission and alpha is rendered with a
    // background and its alpha is not kept; alpha is stored only for a decoder that has alpha and
    // no transmission.
    const bool withBackground = decoder.hasTransmission();
    const bool keepAlpha = decoder.hasAlpha() && !withBackground;
    utils::Texture<float> color(parameters.width, parameters.height, 1, channels);
    utils::Texture<float> alpha;
    // Allocated only if needed; otherwise the texture stays empty and an empty range goes to
    // renderImage.
    if (keepAlpha) alpha = utils::Texture<float>(parameters.width, parameters.height, 1, 1);

    const int size[2] = {static_cast<int>(parameters.width), static_cast<int>(parameters.height)};
    const float sizeMM[2] = {parameters.widthMM, parameters.heightMM};
    // Each range pairs a data pointer with the number of floats per pixel: the colour channels for
    // the first, 1 for alpha. The textures have to outlive this call.
    decoder.renderImage(PixelOutRange{color.data(), channels},
                        keepAlpha ? PixelOutRange{alpha.data(), 1} : PixelOutRange{}, withBackground, size, sizeMM,
                        originOf(axf::EImageOriginBase::TOP_LEFT));
    if (progress != nullptr) progress->setProgress(1.0);

    if (keepAlpha)
        return axf::resource::makePreviewImageWithAlpha(color, alpha, sizeMM, decoder.getTextureOrigin(), colorSpec,
                                                        std::nullopt);
    // The colour texture is moved into the image, so it must not be used after this line.
    return axf::resource::makePreviewImage(std::move(color), sizeMM, decoder.getTextureOrigin(), colorSpec,
                                           std::nullopt);
}

// Halves both sides, rounding down but never below 1: 5 by 1 becomes 2 by 1. The lower limit keeps
// a tiny preview from asking for an image without pixels.
std::pair<std::size_t, std::size_t> volumetricRenderSize(std::size_t width, std::size_t height) {
    return {std::max<std::size_t>(width / 2, 1), std::max<std::size_t>(height / 2, 1)};
}

PreviewPtr renderVolumetricPreview(const PreviewImageParameters& parameters,
                                   const translucency::TranslucentMaterial& material, const ColorSpecPtr& colorSpec,
                                   utils::ProgressListener* progress) {
    translucency::SimulatorSettings settings(material);
    // Backing, geometry and engine settings are the same for every preview; what varies is the
    // material, the colour spec and the size.
    settings.setBacking(1, 10.0, 0.8, 0.04, 0.0);
    settings.setGeometry(0, 6.0, 0.0);
    settings.setEngineSettings(translucency::EngineSettings{2, 0, 40000, 100, 10, 0.0, 1e-8, 0.02});

    // Half of each side means a quarter of the pixels: a 512 by 512 preview is simulated at 256 by
    // 256 and enlarged at the end.
    const auto [w, h] = volumetricRenderSize(parameters.width, parameters.height);
    if (colorSpec)
        logDecode(kInfo,
                  computeText(*colorSpec, L"", parameters) + L" at half resolution for Volumetric representation");

    // An exception thrown in this block is logged and turned into a null image, so one failing
    // material does not end the loop of computeMaterialPreviews.
    try {
        const utils::Progress reporter(progress);
        const axf::resource::ResourcePtr rendered =
            translucency::renderPreview(settings, colorSpec, w, h, parameters.widthMM, 0.0, &reporter);
        // A null result means the rendering was aborted and not that it broke, hence the info
        // level. The caller still gets null and treats the preview as not computed.
        if (!rendered) {
            logDecode(kInfo, L"Rendering translucent preview image aborted by user");
            return nullptr;
        }
        // Taken from the rendered resource, because only the width in millimetres was passed in;
        // the height follows from the result.
        const float sizeMM[2] = {static_cast<float>(rendered->physicalWidth),
                                 static_cast<float>(rendered->physicalHeight)};
        // The checked at() calls throw if the resource has no piece or the piece is empty, and the
        // handler below then reports it.
        utils::Texture<float> image(rendered->pieces.at(0)->at(0));
        PreviewPtr preview = axf::resource::makePreviewImage(std::move(image), sizeMM, rendered->textureOrigin,
                                                             colorSpec, std::nullopt);
        // Brings the half-size image back to the requested pixel size; the physical size was fixed
        // when the image was made.
        axf::resource::resizeImage(*preview, parameters.width, parameters.height);
        return preview;
    } catch (const std::exception& e) {
        logDecode(kError, L"Rendering translucent preview image failed: " + ov::from_utf8(e.what()));
    } catch (...) {
        // Catches what is not derived from std::exception and so has no text to log.
        logDecode(kError, L"Rendering translucent preview image failed with an unknown error");
    }
    return nullptr;
}

}  // namespace KORVELT::decode
