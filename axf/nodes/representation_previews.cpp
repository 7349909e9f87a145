// Preview images of representations: where they are stored, how they are found again, how a
// preview is written for old and new readers, and the parameters it was made with.
#include <cstring>
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/image_data.h"
#include "axf/nodes/node_classes.h"
#include "processing/constants/constants.h"
#include "processing/utils/text_conversion.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

using PreviewCollection = AxFCollectionNode<AxFMipMapNode, AxFBaseNode>;
using LegacyPreviews = AxFEnumerationNode<AxFImageNode, AxFBaseNode>;

LegacyPreviews* legacyPreviews(AxFRepresentationNode* representation, bool create) {
    AxFRepresentationInfoNode* info = representation->getMetaDataNode();
    return info != nullptr ? info->getPreviewImages(create) : nullptr;
}

ResourceType typeOf(EResourceTypeBase::value_type value) {
    ResourceType type;
    type.assign(value);
    return type;
}

void linkParameters(AxFResourceNode* node, AxFBaseNode* parameters) {
    if (parameters != nullptr)
        node->setPreviewImageParameters(parameters, false, true);
    else
        node->removeDataset("PreviewImageParameters");
}

}  // namespace

void AxFResourceNode::setPreviewImageParameters(const AxFBaseNode* parameters, bool relativeToSelf, bool useMacros) {
    if (parameters != nullptr)
        writeLink("PreviewImageParameters", getReferencePath(parameters, relativeToSelf, useMacros));
}

AxFImageNode* getLegacyPreviewImage(AxFBaseNode* enumeration, std::uint64_t index) {
    return enumeration != nullptr ? enumeration->getChild<AxFImageNode>(indexToName(index)) : nullptr;
}

PreviewCollection* AxFRepresentationNode::findPreviewImagesNode() { return getPreviewImagesNode(false); }

PreviewCollection* AxFRepresentationNode::getPreviewImagesNode(bool create) {
    return getOrCreateChild<PreviewCollection>("com.orvane.PreviewImages", create);
}

PreviewCollection* AxFRepresentationNode::getPreviewImageVersionsNode(bool create) {
    return getOrCreateChild<PreviewCollection>("com.orvane.PreviewImages.ver", create);
}

AxFCollectionNode<AxFPreviewImageParametersNode, AxFBaseNode>* AxFRepresentationNode::findPreviewImageParametersNode() {
    return getPreviewImageParametersNode(false);
}

AxFCollectionNode<AxFPreviewImageParametersNode, AxFBaseNode>* AxFRepresentationNode::getPreviewImageParametersNode(
    bool create) {
    return getOrCreateChild<AxFCollectionNode<AxFPreviewImageParametersNode, AxFBaseNode>>(
        "com.orvane.PreviewImageParameters", create);
}

std::uint64_t AxFRepresentationNode::getPreviewImageCount(int mode) {
    if (PreviewCollection* previews = findPreviewImagesNode()) return previews->getChildCount();
    if (mode == 1) return 0;
    LegacyPreviews* legacy = legacyPreviews(this, false);
    return legacy != nullptr ? legacy->getChildCount() : 0;
}

std::string AxFRepresentationNode::getPreviewImageName(std::uint64_t index, bool creationOrder, int mode) {
    if (PreviewCollection* previews = findPreviewImagesNode()) {
        if (dynamic_cast<AxFMipMapNode*>(previews->getChildByIndex(index, creationOrder)) == nullptr) return {};
        return previews->getChildNameByIndex(index, creationOrder);
    }
    if (mode == 1 || getLegacyPreviewImage(legacyPreviews(this, false), index) == nullptr) return {};
    return index == 0 ? "default" : "(unknown)";
}

AxFResourceNode* AxFRepresentationNode::getPreviewImage(std::uint64_t index, bool creationOrder, int mode) {
    if (PreviewCollection* previews = findPreviewImagesNode()) {
        auto* preview = dynamic_cast<AxFMipMapNode*>(previews->getChildByIndex(index, creationOrder));
        if (preview == nullptr) return nullptr;
        return dynamic_cast<AxFMipMapNode*>(getSupersedingNode(preview, AxFVersion::current()));
    }
    return mode == 1 ? nullptr : getLegacyPreviewImage(legacyPreviews(this, false), index);
}

AxFResourceNode* AxFRepresentationNode::getDefaultPreviewImage(int mode) {
    if (PreviewCollection* previews = findPreviewImagesNode()) {
        auto* preview = previews->getChild<AxFMipMapNode>("default");
        if (preview == nullptr) return nullptr;
        return dynamic_cast<AxFMipMapNode*>(getSupersedingNode(preview, AxFVersion::current()));
    }
    return mode == 1 ? nullptr : getLegacyPreviewImage(legacyPreviews(this, false), 0);
}

void AxFRepresentationNode::forEachPreviewImage(
    std::function<bool(const AxFResourceNode&, ov::SmartEnum<Libraries::Materials::Thumbnails::EThumbnailTypeBase>)>
        callback) {
    using Libraries::Materials::Thumbnails::EThumbnailTypeBase;
    const std::uint64_t count = getPreviewImageCount(0);
    for (std::uint64_t i = 0; i < count; ++i) {
        const AxFResourceNode* node = getPreviewImage(i, false, 0);
        if (node == nullptr) continue;
        ov::SmartEnum<EThumbnailTypeBase> type;
        type.assign(getPreviewImageName(i, false, 0) == "default" ? EThumbnailTypeBase::Default
                                                                   : EThumbnailTypeBase::Custom);
        if (!callback(*node, type)) return;
    }
}

namespace {

template <class E>
ov::SmartEnum<E> readNamedValue(const AxFBaseNode& node, const std::string& name, const ov::SmartEnum<E>& fallback) {
    if (!node.hasDataset(name)) return fallback;
    std::wstring text;
    ov::SmartEnum<E> value;
    if (node.readWString(name, text) && !text.empty()) value.assign(text);
    return value;
}

}  // namespace

ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase> AxFPreviewImageParametersNode::getCreator(
    const ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase>& fallback) const {
    return readNamedValue(*this, "Creator", fallback);
}

ov::SmartEnum<EPreviewIlluminationBase> AxFPreviewImageParametersNode::getIllumination(
    const ov::SmartEnum<EPreviewIlluminationBase>& fallback) const {
    return readNamedValue(*this, "Illumination", fallback);
}

ov::SmartEnum<KORVELT::decode::EDecoderTypeBase> AxFPreviewImageParametersNode::getTechnique(
    const ov::SmartEnum<KORVELT::decode::EDecoderTypeBase>& fallback) const {
    return readNamedValue(*this, "Technique", fallback);
}

bool AxFPreviewImageParametersNode::readCreatorVersion(std::vector<std::int32_t>& values) const {
    if (!hasDataset("CreatorVersion") || getDatasetRank("CreatorVersion") != 1) return false;
    const std::uint64_t count = getDatasetSize("CreatorVersion");
    if (count != 0) {
        // The extent comes from the file: allocate only what the file can hold.
        if (!detail::plausibleDatasetBuffer(getGroup(), "CreatorVersion", count, sizeof(std::int32_t))) return false;
    }
    values.resize(count, 0);
    return !values.empty() && readInt32Array(this, "CreatorVersion", values.data(), count);
}

bool AxFRepresentationNode::setPreviewImage(const std::string& name, const float* pixels, const float* transmittance,
                                            int width, int height, float widthMM, float heightMM, int channels,
                                            AxFColorSpecNode* colorSpec, AxFBaseNode* parameters, bool hasAlpha,
                                            const ImageOrigin& origin, bool buildPyramid) {
    const bool legacy = getFile() != nullptr && getFile()->readVersionMajor() < 1 && getMetaDataNode() != nullptr;
    const AxFVersion version = getVersion();
    if (colorSpec != nullptr && colorSpec->getDataType() == EColorSpecKindBase::Spectral &&
        version < AxFVersion::forFeature(10))
        return false;
    if (colorSpec == nullptr && !legacy) return false;
    if (width <= 0 || height <= 0 || channels <= 0 || (hasAlpha && channels < 2)) return false;
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    const std::uint64_t colourChannels = static_cast<std::uint64_t>(channels) - (hasAlpha ? 1 : 0);
    const bool bottomLeft = origin == EImageOriginBase::BOTTOM_LEFT;

    const float* flattened = nullptr;
    std::uint64_t flattenedChannels = static_cast<std::uint64_t>(channels);
    std::vector<float> composed;
    if (!hasAlpha && transmittance == nullptr) {
        flattened = pixels;
    } else if (legacy || version < AxFVersion::forFeature(8) || transmittance != nullptr) {
        composed.assign(w * h * colourChannels, 0.0f);
        transformPixelRange({pixels, static_cast<std::uint64_t>(channels)}, {composed.data(), colourChannels},
                            {transmittance, colourChannels}, {w, h, colourChannels}, !bottomLeft, hasAlpha, true);
        flattened = composed.data();
        flattenedChannels = colourChannels;
    }
    const float* alpha = hasAlpha && !legacy && !(version < AxFVersion::forFeature(6)) ? pixels : nullptr;

    if (legacy) {
        LegacyPreviews* previews = legacyPreviews(this, true);
        if (previews == nullptr) return false;
        if (name == "default") previews->removeChildren();
        auto* item = previews->createChild<AxFImageNode>(indexToName(previews->getChildCount()), false);
        if (item == nullptr) return false;
        KORVELT::utils::Texture<float> image(w, h, 1, flattenedChannels);
        std::memcpy(image.data(), flattened, image.getValueCount() * sizeof(float));
        if (bottomLeft) image.flipVertical();
        item->writeImageData(image.data(), w, h, widthMM, heightMM, flattenedChannels, colorSpec, 1);
        linkParameters(item, parameters);
        return true;
    }

    PreviewCollection* previews = getPreviewImagesNode(true);
    if (previews == nullptr) return false;
    AxFMipMapNode* node = previews->createMipMap(name, true);
    if (node == nullptr) return false;
    if (flattened != nullptr) {
        writeImagePyramid(node, flattened, w, h, widthMM, heightMM, flattenedChannels,
                          typeOf(EResourceTypeBase::Color), colorSpec, origin, buildPyramid);
        linkParameters(node, parameters);
        node->setLayout(flattenedChannels == 3 ? getResourceTypeAxisNames(typeOf(EResourceTypeBase::Color))
                                               : std::vector<std::wstring>{L"V", L"U", L"Color"});
        if (alpha == nullptr) return true;
        PreviewCollection* versions = getPreviewImageVersionsNode(true);
        if (versions == nullptr) return false;
        const AxFVersion reader = AxFVersion::forFeature(8);
        AxFMipMapNode* newer =
            versions->createMipMap(name + "." + KORVELT::utils::toPlainAsciiString(reader.toString(1)), true);
        if (newer == nullptr) return false;
        node->setSupersededBy(reader, newer);
        node = newer;
    }
    writeImagePyramid(node, alpha, w, h, widthMM, heightMM, colourChannels + 1, typeOf(EResourceTypeBase::ColorAlpha),
                      colorSpec, origin, buildPyramid);
    linkParameters(node, parameters);
    node->setLayout(colourChannels + 1 == 4 ? getResourceTypeAxisNames(typeOf(EResourceTypeBase::ColorAlpha))
                                            : std::vector<std::wstring>{L"V", L"U", L"Color,Alpha"});
    return true;
}

}  // namespace axf
