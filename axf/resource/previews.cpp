// Preview images of representations.
#include "axf/resource/previews.h"

#include <algorithm>

#include "axf/axf_file.h"
#include "axf/detail/log.h"
#include "axf/detail/node_walk.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/required_version.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "processing/utils/texture_resampling.h"

namespace axf::resource {
namespace {

using Texture = KORVELT::utils::Texture<float>;

// The loaded tree never holds a group below itself, so hard-link cycles end; a group linked
// from several places is walked once, so a file of many shared links cannot blow the walk up.
template <class E>
bool isKnown(const ov::SmartEnum<E>& value) {
    return value.isKnownValue();
}

// A name counts as taken when either collection holds it, so parameters stored without an image
// also block it. A collection that does not exist yet takes no names.
bool nameTaken(AxFRepresentationNode* node, const std::string& name) {
    auto* images = node->findPreviewImagesNode();
    auto* parameters = node->findPreviewImageParametersNode();
    return (images != nullptr && images->getChild(name) != nullptr) ||
           (parameters != nullptr && parameters->getChild(name) != nullptr);
}

std::wstring quoted(const std::string& name) { return L"\"" + ov::from_utf8(name) + L"\""; }

// Every channel but the last.
Texture withoutLastChannel(const Texture& image) {
    // Callers check hasAlphaChannel first, so there is a last channel to drop and at least the
    // spec's channels remain.
    Texture out(image.getWidth(), image.getHeight(), image.getDepth(), image.getChannels() - 1);
    copyChannels(out, 0, 0, out.getChannels(), image);
    return out;
}

bool hasTranslucentPixel(const Texture& image) {
    const std::uint64_t channels = image.getChannels();
    // Values are interleaved per pixel, so the scan starts at the last channel and steps one pixel
    // at a time: with four channels it reads values 3, 7, 11 and so on. It stops at the first
    // value below 1; exactly 1 is opaque.
    for (std::uint64_t i = channels - 1; i < image.getValueCount(); i += channels)
        if (image.data()[i] < 1.0f) return true;
    return false;
}

}  // namespace

// Takes over the pixels by move, so the caller's texture must not be read afterwards. Nothing is
// checked here, neither the channel count against the spec nor an empty spec; writeToNode does
// that before storing.
std::shared_ptr<PreviewImage> makePreviewImage(Texture&& image, const float physicalSize[2], const ImageOrigin& origin,
                                               const ColorSpecPtr& colorSpec, const PreviewOptionalPair& extraPair) {
    auto preview = std::make_shared<PreviewImage>();
    preview->image = std::move(image);
    preview->origin = origin;
    preview->colorSpec = colorSpec;
    preview->extraPair = extraPair;
    preview->physicalSize[0] = physicalSize[0];
    preview->physicalSize[1] = physicalSize[1];
    return preview;
}

std::shared_ptr<PreviewImage> makePreviewImageWithAlpha(const Texture& colourImage, const Texture& alphaImage,
                                                        const float physicalSize[2], const ImageOrigin& origin,
                                                        const ColorSpecPtr& colorSpec,
                                                        const PreviewOptionalPair& extraPair) {
    // Copying the alpha of another size would read past its pixels.
    if (alphaImage.getWidth() != colourImage.getWidth() || alphaImage.getHeight() != colourImage.getHeight() ||
        alphaImage.getChannels() == 0)
        return nullptr;
    // One channel more than the colour image: three colour channels give four, with alpha at index
    // 3. Alpha has to come last because hasTranslucentPixel and withoutLastChannel look for it
    // there.
    Texture image(colourImage.getWidth(), colourImage.getHeight(), 1, colourImage.getChannels() + 1);
    copyChannels(image, 0, 0, colourImage.getChannels(), colourImage);
    copyChannels(image, colourImage.getChannels(), 0, 1, alphaImage);
    return makePreviewImage(std::move(image), physicalSize, origin, colorSpec, extraPair);
}

std::shared_ptr<PreviewImage> makePreviewImageFromNode(AxFResourceNode* node, const ColorSpecPtr& spec) {
    if (node == nullptr || !spec) return nullptr;
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    const ResourceType type = node->getResourceType(color, false);
    const bool withAlpha = type.isKnownValue() && type == EResourceTypeBase::ColorAlpha;
    // An unknown resource type is refused like a wrong one; the known check comes before the
    // comparison in both cases.
    if (!(withAlpha || (type.isKnownValue() && type == EResourceTypeBase::Color)) || node->getRank() != 3) return nullptr;
    FloatImage level;
    if (!node->readImage(level, 0, false)) return nullptr;
    // Negative sizes become 0, the same value a PreviewImage has before any size is set.
    const float size[2] = {std::max(node->getWidthMM(0, false), 0.0f), std::max(node->getHeightMM(0, false), 0.0f)};
    ImageOrigin topLeft;
    topLeft.assign(EImageOriginBase::TOP_LEFT);
    const ImageOrigin origin = node->getTextureOrigin(topLeft, false);
    // The spec decides how many channels are needed: a three-channel spec needs three for Color
    // and four for ColorAlpha. An image with fewer is refused, one with more is cut below.
    const std::uint64_t wanted = spec->getNumChannels() + (withAlpha ? 1 : 0);
    if (level.getChannels() < wanted) return nullptr;
    Texture image(level);
    if (image.getChannels() > wanted) {
        // Keeps the leading channels only. Without the cut, a Color image stored with four
        // channels under a three-channel spec would pass hasAlphaChannel, and its fourth channel
        // would be taken for opacity.
        Texture cut(image.getWidth(), image.getHeight(), image.getDepth(), wanted);
        copyChannels(cut, 0, 0, wanted, image);
        image = std::move(cut);
    }
    return makePreviewImage(std::move(image), size, origin, spec, std::nullopt);
}

// A missing node and an unreadable spec both end in the sRGB fallback, so without adaptation the
// caller gets the same spec for either.
ColorSpecPtr getPreviewColorSpec(AxFResourceNode* node, AxFBaseNode* nodeInMaterial, int adapt) {
    ColorSpecPtr spec = node != nullptr ? ColorSpec::readFromNode(node->getColorSpec(false), false) : nullptr;
    if (!spec) spec = ColorSpec::sRgbE();
    // The adapted spec replaces the one read. Should it come back empty, makePreviewImageFromNode
    // answers with null instead of a preview without a spec.
    if (adapt == 1 && !spec->hasReconstructionBasis(false)) spec = spec->adaptToMaterial(getOwningMaterial(nodeInMaterial), false);
    return spec;
}

std::shared_ptr<PreviewImage> loadPreviewImage(AxFBaseNode* nodeInMaterial, AxFResourceNode* node, int adapt) {
    return makePreviewImageFromNode(node, getPreviewColorSpec(node, nodeInMaterial, adapt));
}

// Resamples into a separate texture because the old pixels are still being read. The physical size
// stays as it was, so the scale changes: 100 mm over 200 pixels is 0.5 mm per pixel, and 2 mm
// after resizing to 50.
void resizeImage(PreviewImage& preview, std::uint64_t width, std::uint64_t height) {
    Texture resized;
    KORVELT::utils::resampleTo(preview.image, width, height, resized);
    preview.image = std::move(resized);
}

// Alpha is told from the channel count alone, as no flag is kept: four channels under a
// three-channel spec mean alpha. Replacing the spec or the image of a preview can therefore change
// the answer.
bool hasAlphaChannel(const PreviewImage& preview) {
    return preview.colorSpec && preview.image.getChannels() == preview.colorSpec->getNumChannels() + 1;
}

AxFBaseNode* writePreviewParameters(AxFRepresentationNode* node, const std::string& name,
                                    const PreviewParameters& parameters) {
    if (node == nullptr) return nullptr;
    // The isDefault flag neither counts here nor is written below; a preview that is merely the
    // default gets no parameters node.
    const bool store = isKnown(parameters.illumination) || parameters.renderedWithClearCoat ||
                       isKnown(parameters.technique) || isKnown(parameters.creator) ||
                       !parameters.creatorVersion.empty() || !parameters.creatorVersionSuffix.empty();
    if (!store) {
        // With nothing to store, parameters already present under this name are removed, or an
        // overwritten preview would keep those of its predecessor. The find call is used so that
        // no collection is created just to delete from it.
        auto* collection = node->findPreviewImageParametersNode();
        if (collection != nullptr && collection->getChild(name) != nullptr && !collection->removeChild(name))
            axf::detail::log(axf::detail::kError, L"Could not remove parameters for preview " + quoted(name));
        return nullptr;
    }
    auto* collection = node->getPreviewImageParametersNode(true);
    auto* target = collection != nullptr ? collection->createChild<AxFPreviewImageParametersNode>(name, true) : nullptr;
    if (target == nullptr) {
        axf::detail::log(axf::detail::kError, L"Could not write parameters for preview " + quoted(name));
        return nullptr;
    }
    // An unknown value removes the dataset instead of skipping it, so that a value from an earlier
    // write under the same name cannot remain.
    const auto writeName = [target](const std::string& dataset, bool known, const std::wstring& text) {
        if (known)
            target->writeStringDataset(dataset, EncodedString::fromWide(text));
        else
            target->removeDataset(dataset);
    };
    writeName("Illumination", isKnown(parameters.illumination), parameters.illumination.wstring());
    // Only true is stored; false is expressed by the absence of the dataset.
    if (parameters.renderedWithClearCoat) {
        const std::uint8_t yes = 1;
        target->writeBooleanDataset("RenderedWithClearCoat", &yes, 0, nullptr);
    } else {
        target->removeDataset("RenderedWithClearCoat");
    }
    writeName("Technique", isKnown(parameters.technique), parameters.technique.wstring());
    writeName("Creator", isKnown(parameters.creator), parameters.creator.wstring());
    if (parameters.creatorVersion.empty()) {
        // An empty version is written as a single zero of rank 0, while a version such as 1, 4, 2
        // becomes a rank 1 array of three values. The dataset thus exists in both cases.
        const std::int32_t zero = 0;
        target->writeDataset("CreatorVersion", &zero, nativeTypeId(NativeType::int32), 4, 0, nullptr, nullptr);
    } else {
        const std::uint64_t count = parameters.creatorVersion.size();
        target->writeDataset("CreatorVersion", parameters.creatorVersion.data(), nativeTypeId(NativeType::int32), 4, 1,
                             &count, nullptr);
    }
    target->clearDatasetDataType("CreatorVersion");
    target->writeStringDataset("CreatorVersionSuffix", EncodedString(ov::to_utf8(parameters.creatorVersionSuffix), true));
    return target;
}

// All refusals come before the first write, so a preview turned down by them leaves the node
// unchanged. The parameters are taken by value because isDefault and renderedWithClearCoat are
// worked out here, whatever the caller put in them.
bool writeToNode(const PreviewImage& preview, AxFRepresentationNode* node, std::string name, int nameMode,
                 int storeOption, PreviewParameters parameters) {
    if (node == nullptr || preview.extraPair || nameMode == 3 || !preview.colorSpec) return false;
    const std::uint64_t colourChannels = preview.colorSpec->getNumChannels();
    const std::uint64_t channels = preview.image.getChannels();
    if (preview.image.getValueCount() == 0 || (channels != colourChannels && channels != colourChannels + 1))
        return false;
    if (name.empty()) name = "default";
    parameters.isDefault = name == "default";
    parameters.renderedWithClearCoat = false;
    if (nameMode != 0) {
        // This test precedes the renaming, so an existing default preview refuses the write even
        // in mode 1 and no numbered copy of it is made.
        if (parameters.isDefault && node->getDefaultPreviewImage(0) != nullptr) return false;
        if (nameTaken(node, name)) {
            if (nameMode == 2) return false;
            std::string candidate;
            // Each candidate starts again from the original name: with front and front_1 taken the
            // result is front_2, not front_1_1.
            for (int i = 1;; ++i)
                if (!nameTaken(node, candidate = name + "_" + std::to_string(i))) break;
            name = candidate;
        }
    }
    if (parameters.isDefault) {
        std::vector<AxFBaseNode*> coats;
        // Coated means that the node is itself a clear coat or has exactly one below it; two or
        // more do not count. The comma expression fills the list before its size is read, and is
        // skipped when the node itself matches.
        const bool coated = dynamic_cast<AxFClearCoatFilterNode*>(node) != nullptr ||
                            (collectClearCoatFilterNodes(node, coats, false), coats.size() == 1);
        const RepresentationClass cls = node->getRepresentationClass(true);
        // The flag is set only for nodes older than 1.8.0 that are not known to be car paint; an
        // unknown class does not prevent it.
        parameters.renderedWithClearCoat =
            coated && getNodeVersion(node, 0) < AxFVersion(1, 8, 0) &&
            !(cls.isKnownValue() && cls == ERepresentationClassBase::CarPaint);
    }
    // A null result is passed on to setPreviewImage, so a preview without parameters is still
    // written. This must run first because the image call takes the parameters node.
    AxFBaseNode* parametersNode = writePreviewParameters(node, name, parameters);

    const AxFVersion version = getNodeVersion(node, 2);
    // Alpha is kept only if some pixel is translucent and the version is not below the one for
    // feature 6. An opaque four-channel image is therefore written with three channels, and for an
    // older version translucency is dropped as well.
    const bool alpha = hasAlphaChannel(preview) && hasTranslucentPixel(preview.image) &&
                       !(version < AxFVersion::forFeature(6));
    const Texture stripped = hasAlphaChannel(preview) && !alpha ? withoutLastChannel(preview.image) : Texture();
    // An empty stripped texture means that nothing was cut. The reference avoids copying the
    // pixels, and both textures live until the write below is done.
    const Texture& written = stripped.getValueCount() != 0 ? stripped : preview.image;

    const ColorSpecPtr spec = preview.colorSpec->hasReconstructionBasis(false)
                                  ? preview.colorSpec
                                  : preview.colorSpec->adaptToMaterial(getOwningMaterial(node), false);
    // An empty spec after adaptation gives a null node, which is handed on without stopping the
    // write.
    AxFColorSpecNode* specNode = spec ? spec->writeToFile(node->getFile(), version) : nullptr;
    return node->setPreviewImage(name, written.data(), nullptr, static_cast<std::int32_t>(written.getWidth()),
                                 static_cast<std::int32_t>(written.getHeight()), preview.physicalSize[0],
                                 preview.physicalSize[1], static_cast<int>(written.getChannels()), specNode,
                                 parametersNode, alpha, preview.origin, storeOption != 0);
}

void collectClearCoatFilterNodes(AxFBaseNode* node, std::vector<AxFBaseNode*>& out, bool stopAtClearCoat) {
    axf::detail::collectBelow<AxFClearCoatFilterNode>(node, out, stopAtClearCoat);
}

}  // namespace axf::resource
