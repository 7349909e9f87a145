// Resource operators: sizes and spectral questions over their operands or located resources,
// selectors, and the properties and images of the resources a lookup operator names.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <vector>

#include "axf/axf_file.h"
#include "axf/detail/hdf5.h"
#include "axf/node_names.h"
#include "axf/nodes/node_classes.h"
#include "libs/measurement/data/texture_scale_entry.h"
#include "processing/utils/texture.h"

namespace axf {
namespace {

LookupMode modeOf(ELookupModeBase::value_type value) {
    LookupMode mode;
    mode.assign(value);
    return mode;
}

// Reads an int the way "%d" does: leading white space, an optional sign, at least one digit.
bool scanInt(const std::string& text, std::size_t& pos, int& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
    long long magnitude = 0;
    bool overflow = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        magnitude = magnitude * 10 + (text[pos++] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            overflow = true;
            magnitude = static_cast<long long>(INT_MAX) + 1;
        }
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (overflow || signedValue > INT_MAX || signedValue < INT_MIN) return false;
    value = static_cast<int>(signedValue);
    return true;
}

template <class Size, class Read>
bool maximumOverOperands(AxFResourceOperatorNode* node, Size& width, Size& height, Read read) {
    width = 0;
    height = 0;
    for (std::uint64_t i = 0; i < node->getOperandCount(); ++i) {
        AxFResourceOperatorNode* operand = node->getOperand(i);
        Size w = 0, h = 0;
        if (operand == nullptr || !read(operand, w, h)) return false;
        width = std::max(width, w);
        height = std::max(height, h);
    }
    return true;
}

}  // namespace

bool scanBracketSelector(const std::string& text, int& value) {
    std::size_t pos = 0;
    if (text.empty() || text[pos++] != '[') return false;
    return scanInt(text, pos, value);
}

bool scanPairSelector(const std::string& text, int& first, int& second) {
    std::size_t pos = 0;
    if (text.empty() || text[pos++] != '(') return false;
    if (!scanInt(text, pos, first) || pos >= text.size() || text[pos++] != ',') return false;
    return scanInt(text, pos, second);
}

// ---------------------------------------------------------------------------------------------
// Operators and operands

bool AxFResourceOperatorNode::getPixelSize(std::int32_t&, std::int32_t&) { return false; }
bool AxFResourceOperatorNode::getPhysicalSize(double&, double&) { return false; }

AxFEnumerationNode<AxFResourceOperatorNode, AxFBaseNode>* AxFResourceOperatorNode::getResourceOperandsNode(bool create) {
    return getOrCreateChild<AxFEnumerationNode<AxFResourceOperatorNode, AxFBaseNode>>("Operands", create);
}

std::uint64_t AxFResourceOperatorNode::getOperandCount() {
    auto* operands = getResourceOperandsNode(false);
    return operands != nullptr ? operands->getChildCount() : 0;
}

AxFResourceOperatorNode* AxFResourceOperatorNode::getOperand(std::uint64_t index) {
    auto* operands = getResourceOperandsNode(false);
    return operands != nullptr ? operands->getChild<AxFResourceOperatorNode>(indexToName(index)) : nullptr;
}

bool AxFResourceOperatorNode::hasSpatialExtent() {
    std::int32_t width = 0, height = 0;
    if (!getPixelSize(width, height)) return false;
    if (static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) <= 1) return false;
    double widthMM = 0, heightMM = 0;
    if (!getPhysicalSize(widthMM, heightMM)) return false;
    return widthMM * heightMM != 0 && !(widthMM < 0) && !(heightMM < 0);
}

LookupMode AxFArithmeticResourceOperatorNode::getLookupMode() {
    const std::wstring text = readWStringOr("Operation", L"");
    return text.empty() ? LookupMode() : LookupMode(text);
}

bool AxFArithmeticResourceOperatorNode::getPixelSize(std::int32_t& width, std::int32_t& height) {
    // Compared as unsigned numbers.
    std::uint32_t w = 0, h = 0;
    const bool ok = maximumOverOperands(this, w, h, [](AxFResourceOperatorNode* op, std::uint32_t& ow, std::uint32_t& oh) {
        std::int32_t a = 0, b = 0;
        const bool read = op->getPixelSize(a, b);
        ow = static_cast<std::uint32_t>(a);
        oh = static_cast<std::uint32_t>(b);
        return read;
    });
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return ok;
}

bool AxFArithmeticResourceOperatorNode::getPhysicalSize(double& width, double& height) {
    return maximumOverOperands(this, width, height, [](AxFResourceOperatorNode* op, double& w, double& h) {
        return op->getPhysicalSize(w, h);
    });
}

bool AxFArithmeticResourceOperatorNode::isSpectral() {
    const std::uint64_t count = getOperandCount();
    if (count == 0) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        AxFResourceOperatorNode* operand = getOperand(i);
        if (operand == nullptr || !operand->isSpectral()) return false;
    }
    return true;
}

bool AxFArithmeticResourceOperatorNode::supportsSpectral(bool assumeSupported) {
    const std::uint64_t count = getOperandCount();
    if (count == 0) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        AxFResourceOperatorNode* operand = getOperand(i);
        if (operand == nullptr || !operand->supportsSpectral(assumeSupported)) return false;
    }
    return true;
}

LookupMode AxFChunkLookupOperatorNode::getLookupMode() { return modeOf(ELookupModeBase::chunklookup); }
bool AxFChunkLookupOperatorNode::getPixelSize(std::int32_t& width, std::int32_t& height) {
    if (AxFResourceNode* first = findFirstResource()) {
        const int w = first->getWidthPixel(-1, true), h = first->getHeightPixel(-1, true);
        if (w >= 0 && h >= 0) {
            width = w;
            height = h;
            return true;
        }
    }
    return getFallbackPixelSize(width, height);
}

bool AxFChunkLookupOperatorNode::getPhysicalSize(double& width, double& height) {
    if (AxFResourceNode* first = findFirstResource()) {
        const double w = first->getWidthMM(-1, true), h = first->getHeightMM(-1, true);
        if (w >= 0 && h >= 0) {
            width = w;
            height = h;
            return true;
        }
    }
    return getFallbackPhysicalSize(width, height);
}

bool AxFChunkLookupOperatorNode::isSpectral() {
    AxFResourceNode* first = findFirstResource();
    return first != nullptr && first->isSpectral();
}

bool AxFChunkLookupOperatorNode::supportsSpectral(bool assumeSupported) {
    AxFResourceNode* first = findFirstResource();
    return first != nullptr && first->supportsSpectral(assumeSupported);
}

AxFResourceNode* AxFChunkLookupOperatorNode::resolveSelector(const std::string& selector) {
    int channel = 0, chunk = 0;
    return scanPairSelector(selector, channel, chunk) ? getChunk(channel, chunk) : nullptr;
}

LookupMode AxFResourceLookupOperatorNode::getLookupMode() { return modeOf(ELookupModeBase::lookup); }

// ---------------------------------------------------------------------------------------------
// Lookup operators: sizes and selectors

bool AxFAbstractLookupOperatorNode::getFallbackPixelSize(std::int32_t& width, std::int32_t& height) {
    AxFRepresentationNode* top = getTopRepresentation();
    AxFRepresentationInfoNode* info = top != nullptr ? top->getMetaDataNode() : nullptr;
    if (info == nullptr) return false;
    std::int32_t w = -1, h = -1;
    if (!info->readDataset("WidthPixel", &w, 1, H5T_NATIVE_INT32)) w = -1;
    if (!info->readDataset("HeightPixel", &h, 1, H5T_NATIVE_INT32)) h = -1;
    if (w < 0 || h < 0) return false;
    width = w;
    height = h;
    return true;
}

bool AxFAbstractLookupOperatorNode::getFallbackPhysicalSize(double& width, double& height) {
    AxFRepresentationNode* top = getTopRepresentation();
    AxFRepresentationInfoNode* info = top != nullptr ? top->getMetaDataNode() : nullptr;
    if (info == nullptr) return false;
    float w = -1, h = -1;
    if (!info->readDataset("WidthMM", &w, 1, H5T_NATIVE_FLOAT)) w = -1;
    if (!info->readDataset("HeightMM", &h, 1, H5T_NATIVE_FLOAT)) h = -1;
    if (!(w >= 0) || !(h >= 0)) return false;
    width = w;
    height = h;
    return true;
}

void AxFAbstractLookupOperatorNode::getLocatedResources(std::vector<AxFResourceNode*>& out) {
    out.clear();
    const std::uint64_t count = getResourceLocationCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string location = getResourceLocation(i);
        if (location.empty()) continue;
        if (AxFResourceNode* node = findResourceNode(location)) out.push_back(node);
    }
}

bool AxFResourceLookupOperatorNode::getPixelSize(std::int32_t& width, std::int32_t& height) {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    bool any = false;
    for (AxFResourceNode* node : located) {
        const int w = node->getWidthPixel(-1, true), h = node->getHeightPixel(-1, true);
        if (w < 0 || h < 0) continue;
        width = any ? std::max(width, w) : w;
        height = any ? std::max(height, h) : h;
        any = true;
    }
    return any || getFallbackPixelSize(width, height);
}

bool AxFResourceLookupOperatorNode::getPhysicalSize(double& width, double& height) {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    bool any = false;
    for (AxFResourceNode* node : located) {
        const double w = node->getWidthMM(-1, true), h = node->getHeightMM(-1, true);
        if (!(w >= 0) || !(h >= 0)) continue;
        width = any ? std::max(width, w) : w;
        height = any ? std::max(height, h) : h;
        any = true;
    }
    return any || getFallbackPhysicalSize(width, height);
}

bool AxFResourceLookupOperatorNode::isSpectral() {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    for (AxFResourceNode* node : located)
        if (!node->isSpectral()) return false;
    return getResourceLocationCount() != 0;
}

bool AxFResourceLookupOperatorNode::supportsSpectral(bool assumeSupported) {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    for (AxFResourceNode* node : located)
        if (!node->supportsSpectral(assumeSupported)) return false;
    return true;
}

AxFResourceNode* AxFResourceLookupOperatorNode::resolveSelector(const std::string& selector) {
    int index = 0;
    if (!selector.empty() && (!scanBracketSelector(selector, index) || index < 0)) return nullptr;
    const std::string location = getResourceLocation(static_cast<std::uint64_t>(index));
    return location.empty() ? nullptr : findResourceNode(location);
}

// ---------------------------------------------------------------------------------------------
// Properties of the located resources

bool AxFAbstractLookupOperatorNode::isHalfPrecision() {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    for (AxFResourceNode* node : located)
        if (!node->isHalfPrecision()) return false;
    return !located.empty();
}

AxFColorSpecNode* AxFAbstractLookupOperatorNode::getColorSpecNode() {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    for (AxFResourceNode* node : located)
        if (AxFColorSpecNode* spec = node->getColorSpec(true)) return spec;
    AxFRepresentationNode* top = getTopRepresentation();
    AxFRepresentationInfoNode* info = top != nullptr ? top->getMetaDataNode() : nullptr;
    return info != nullptr ? info->getNamedColorSpec() : nullptr;
}

bool AxFAbstractLookupOperatorNode::getLayout(std::vector<std::wstring>& names) {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    for (AxFResourceNode* node : located)
        if (node->getLayout(names, false)) return true;
    AxFMetaDataNode* meta = findMetaDataChild();
    return meta != nullptr && meta->readWStringList("Dimensions", names);
}

bool AxFAbstractLookupOperatorNode::getWavelengths(std::vector<float>& values) {
    const std::uint64_t count = getResourceLocationCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string location = getResourceLocation(i);
        if (location.empty()) continue;
        AxFSpectrumNode* spectrum = findSpectrumNode(location);
        if (spectrum != nullptr && spectrum->getWavelengths(values)) return true;
    }
    return false;
}

ImageOrigin AxFAbstractLookupOperatorNode::getTextureOrigin(const ImageOrigin& fallback, std::uint64_t index) {
    const std::string location = getResourceLocation(index);
    if (AxFResourceNode* node = location.empty() ? nullptr : findResourceNode(location)) {
        const ImageOrigin origin = node->getTextureOrigin({}, true);
        if (origin.isSet()) return origin;
    }
    AxFRepresentationNode* top = getTopRepresentation();
    AxFProcessingInfoNode* info = top != nullptr ? top->getProcessingInfo() : nullptr;
    if (getFile() != nullptr && getFile()->readVersionMajor() < 1 && info != nullptr && info->hasDataset("RightHanded")) {
        std::uint8_t value = 0;
        const bool right = info->readDataset("RightHanded", &value, 1, H5T_NATIVE_UINT8) && value != 0;
        ImageOrigin origin;
        origin.assign(right ? EImageOriginBase::BOTTOM_LEFT : EImageOriginBase::TOP_LEFT);
        return origin;
    }
    return fallback;
}

ResourceType AxFAbstractLookupOperatorNode::getResourceType(const ResourceType& fallback) {
    std::vector<AxFResourceNode*> located;
    getLocatedResources(located);
    for (AxFResourceNode* node : located) {
        const ResourceType type = node->getResourceType({}, true);
        if (type.isSet()) return type;
    }
    AxFMetaDataNode* meta = findMetaDataChild();
    std::wstring text;
    if (meta != nullptr && meta->readWString("Type", text)) return text.empty() ? ResourceType() : ResourceType(text);
    return fallback;
}

// ---------------------------------------------------------------------------------------------
// Writers

void AxFAbstractLookupOperatorNode::setResourceLocationCount(std::uint64_t count) {
    std::vector<std::string> locations;
    getResourceLocations(locations);
    if (count == locations.size()) return;
    if (count < locations.size()) {
        locations.resize(count);
        writeStringArray("ResourceLocations", locations);
        return;
    }
    if (locations.empty()) {
        std::string base;
        const AxFTextureType type = getResourceTextureType(this);
        if (type != None) {
            base = composeTextureTypeLabel(type, "");
        } else {
            // Without texture type or top representation the base stays the bare new name.
            AxFRepresentationNode* top = getTopRepresentation();
            base = top != nullptr ? top->typeName() + "/NewResource" : "NewResource";
        }
        if (count == 1) {
            writeStringArray("ResourceLocations", std::vector<std::string>{base});
            return;
        }
        std::vector<std::string> names = {base};
        for (std::uint64_t i = 0; i < count; ++i) names.push_back(makeUniqueNameAmong(base, names, "/"));
        writeStringArray("ResourceLocations", std::vector<std::string>(names.begin() + 1, names.end()));
        return;
    }
    std::string stem = locations.front();
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back()))) stem.pop_back();
    for (std::uint64_t i = locations.size(); i < count; ++i) locations.push_back(makeUniqueNameAmong(stem, locations, ""));
    writeStringArray("ResourceLocations", locations);
}

void AxFAbstractLookupOperatorNode::getResourcesOfKind(const ResourceLocationType& kind,
                                                       std::vector<AxFResourceNode*>& out) {
    out.clear();
    AxFResourceCollectionNode* collection = getResourcesNodeFor(kind, false);
    if (collection == nullptr) return;
    const std::uint64_t count = getResourceLocationCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::vector<std::string> components;
        splitPath(getResourceLocation(i), components);
        if (components.empty()) {
            out.push_back(collection);
            continue;
        }
        AxFResourceNode* parent = resolveResourcePath(collection, components);
        if (parent == nullptr) continue;
        if (auto* node = parent->getChild<AxFResourceNode>(components.back())) out.push_back(node);
    }
}

bool AxFAbstractLookupOperatorNode::writeImages(const FloatTextures& images, const std::vector<std::uint64_t>& order,
                                                const std::vector<std::uint64_t>& channelExtents,
                                                const ResourceLocationType& kind) {
    if (images.empty()) return false;
    AxFResourceCollectionNode* collection = getResourcesNodeFor(kind, true);
    const std::uint64_t count = getResourceLocationCount();
    if (collection == nullptr || count == 0) return false;
    if (count == 1) {
        auto* mipMap = collection->getOrCreateResourceAt<AxFMipMapNode>(getResourceLocation(0), true);
        return mipMap != nullptr && mipMap->writeImagesInLayout(images, order, channelExtents, false);
    }
    const std::uint64_t channels = images.front().getChannels();
    if (channels % count != 0) return false;
    // A later image with fewer channels than the first would be read past its end.
    for (const auto& image : images)
        if (image.getChannels() < channels) return false;
    const std::uint64_t share = channels / count;
    bool ok = true;
    for (std::uint64_t i = 0; i < count; ++i) {
        FloatTextures parts;
        for (const auto& image : images) {
            KORVELT::utils::Texture<float> part(image.getWidth(), image.getHeight(), 1, share);
            const std::uint64_t pixels = image.getWidth() * image.getHeight();
            const std::uint64_t stride = image.getChannels();
            for (std::uint64_t p = 0; p < pixels && part.data() != nullptr; ++p)
                for (std::uint64_t k = 0; k < share; ++k) part.data()[p * share + k] = image.data()[p * stride + i * share + k];
            parts.push_back(std::move(part));
        }
        auto* mipMap = collection->getOrCreateResourceAt<AxFMipMapNode>(getResourceLocation(i), true);
        if (mipMap == nullptr || !mipMap->writeImagesInLayout(parts, order, channelExtents, false)) ok = false;
    }
    return ok;
}

void AxFAbstractLookupOperatorNode::removeColorSpecLinks(const ResourceLocationType& kind) {
    std::vector<AxFResourceNode*> nodes;
    getResourcesOfKind(kind, nodes);
    for (AxFResourceNode* node : nodes) node->removeDataset("ColorSpec");
}

void AxFAbstractLookupOperatorNode::setColorSpecLink(const std::string& path, const ResourceLocationType& kind) {
    std::vector<AxFResourceNode*> nodes;
    getResourcesOfKind(kind, nodes);
    for (AxFResourceNode* node : nodes) node->writeLink("ColorSpec", path);
}

void AxFAbstractLookupOperatorNode::setColorSpec(const AxFColorSpecNode* spec, const ResourceLocationType& kind) {
    if (spec != nullptr) setColorSpecLink(spec->getPath(), kind);
}

void AxFAbstractLookupOperatorNode::setLayout(const std::vector<std::wstring>& names, const ResourceLocationType& kind) {
    if (AxFMetaDataNode* meta = findMetaDataChild()) {
        meta->writeWStringArray("Dimensions", names);
        return;
    }
    std::vector<AxFResourceNode*> nodes;
    getResourcesOfKind(kind, nodes);
    for (AxFResourceNode* node : nodes) node->setLayout(names);
}

void AxFAbstractLookupOperatorNode::setPhysicalSize(double width, double height, const ResourceLocationType& kind) {
    std::vector<AxFResourceNode*> nodes;
    getResourcesOfKind(kind, nodes);
    for (AxFResourceNode* node : nodes) {
        node->setWidthMM(static_cast<float>(width));
        node->setHeightMM(static_cast<float>(height));
    }
}

void AxFAbstractLookupOperatorNode::setTextureOrigin(const ImageOrigin& origin, const ResourceLocationType& kind) {
    std::vector<AxFResourceNode*> nodes;
    getResourcesOfKind(kind, nodes);
    for (AxFResourceNode* node : nodes) node->setTextureOrigin(origin);
}

void AxFAbstractLookupOperatorNode::setResourceType(const ResourceType& type, const ResourceLocationType& kind) {
    std::vector<AxFResourceNode*> nodes;
    getResourcesOfKind(kind, nodes);
    for (AxFResourceNode* node : nodes) node->setResourceType(type, false);
}

void writeTextureScaleEntries(AxFBaseNode* node, const std::vector<std::shared_ptr<ov::options::Option>>& entries) {
    std::vector<std::string> names, versions;
    std::vector<float> values;
    for (const auto& entry : entries) {
        const auto* scale = dynamic_cast<const ov::measurement::TextureScaleEntry*>(entry.get());
        if (scale == nullptr) continue;
        const float value = scale->getCurrentValue();
        names.push_back(EncodedString::fromWide(scale->getName().untranslated()).text);
        versions.push_back(EncodedString::fromWide(scale->getVersion()).text);
        values.push_back(value);
    }
    node->writeTable("TextureScaleEntries", {{"Name", names}, {"Version", versions}, {"Value", values}});
}

}  // namespace axf
