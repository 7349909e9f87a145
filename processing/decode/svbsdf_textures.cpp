/*
 * Loads a layered material and hands its parts out as separate decoders. The root decoder checks
 * the item's class, reads it into a layered representation and publishes its alpha and height
 * filters; getSubDecoder then builds a decoder for the requested layer or the base. A layer
 * decoder copies the coating's model enums and, unless the platform is ID_KORVELT_GLSL, collects
 * up to six parameter textures. Sub-decoders reuse the colour spec, origin and platform kept by
 * the root, so a load must succeed before they are requested.
 */
#include "processing/decode/svbsdf_textures.h"

#include <exception>

#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/coating_layer.h"
#include "processing/decode/decoder_registry.h"
#include "processing/utils/progress.h"

namespace KORVELT::decode {
namespace {

axf::RepresentationClass classValue(axf::ERepresentationClassBase::value_type value) {
    axf::RepresentationClass result;
    result.assign(value);
    return result;
}

// The listener is optional: a null pointer makes the report a no-op, so callers need no check of
// their own.
void reportStep(utils::ProgressListener* progress, double fraction) {
    if (progress != nullptr) progress->setProgress(fraction);
}

}  // namespace

// The function-local static is built on the first call, so code running during static
// initialisation can already use the key.
const std::string& transmissiveLayeredKey() {
    static const std::string key = "TransmissiveLayered";
    return key;
}

const std::string& svbsdfKey() {
    static const std::string key = "SVBSDF";
    return key;
}

SvbsdfTextures::SvbsdfTextures() = default;
SvbsdfTextures::~SvbsdfTextures() = default;

axf::RepresentationClass SvbsdfTextures::getRepresentationClass() const {
    return classValue(axf::ERepresentationClassBase::SVBSDF);
}

bool SvbsdfTextures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                  const axf::ImageOrigin& origin, int newPlatform,
                                  utils::ProgressListener* progress) {
    if (node == nullptr) return false;
    log(2, L"Loading data for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring() + L" (" + node->getDescription() + L")");
    const RepresentationItemPtr item = std::make_shared<axf::resource::AxFRepresentationItem>(node, nullptr);
    return loadFromItem(item, colorSpec, origin, newPlatform, progress);
}

// A null item gives empty class and version strings, so the refusal is still logged without a
// dereference.
bool SvbsdfTextures::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr&,
                                  const axf::ImageOrigin&, int, utils::ProgressListener*) {
    const std::wstring cls = item ? item->getRepresentationClass(false).wstring() : std::wstring();
    const std::wstring version = item ? item->version.toString(1) : std::wstring();
    log(4, L"Unsupported representation (class " + cls + L", version " + version +
               L" not supported as root representation)!");
    return false;
}

// Prepares a decoder for one layer; getSubDecoder calls it on a fresh object and drops that object
// on false. The base is set up before the layer is stored, so a refusal there leaves layer, models
// and textures as they were, though platform has already changed.
bool SvbsdfTextures::initialize(const std::shared_ptr<brdf::BSDFLayer>& newLayer, const DecoderColorSpecPtr& colorSpec,
                                const axf::ImageOrigin& origin, int newPlatform, utils::ProgressListener* progress) {
    if (!newLayer) return false;
    log(2, L"Creating texture decoder for AxF representation: " + getRepresentationClass().wstring());
    platform = newPlatform;
    const brdf::PhysicalSize physical = newLayer->getPhysicalSize();
    const brdf::PixelSize pixels = newLayer->getResolution();
    const int size[2] = {static_cast<int>(pixels.first), static_cast<int>(pixels.second)};
    const float sizeMM[2] = {static_cast<float>(physical.first), static_cast<float>(physical.second)};
    if (!DecoderBase::initialize(size, sizeMM, colorSpec, origin)) return false;
    layer = newLayer;
    textures.clear();
    transmissionModel = layer->getTransmissionModel();
    transmissionVariant = layer->getTransmissionVariant();
    reflectionModel = layer->getReflectionModel();
    reflectionVariant = layer->getReflectionVariant();
    fresnelVariant = layer->getFresnelVariant();
    // The model enums are filled in before this cast, so they describe the layer even when it is
    // refused as not being a coating. The raw pointer borrows from the shared_ptr in layer.
    auto* coating = dynamic_cast<brdf::CoatingLayer*>(layer.get());
    if (coating == nullptr) {
        reportStep(progress, 1.0);
        return false;
    }
    const std::uint32_t noResolution[2] = {0, 0};
    const double noSize[2] = {0.0, 0.0};
    coating->setSamplingOptions(platform == ID_KORVELT_GLSL ? 15 : 1, textureOrigin, noResolution, noSize,
                                targetColorSpec);
    // Success with an empty texture list: on this platform the number of textures says nothing
    // about failure.
    if (platform == ID_KORVELT_GLSL) return true;

    // The initialiser list runs the six getters in order before the loop starts, so the progress
    // steps below cover the adding of textures and not their retrieval.
    const std::pair<const char*, brdf::CoatResourcePtr> steps[] = {
        {"IOR", coating->getIORTexture(true)},
        {"Normal", coating->getNormalTexture(true)},
        {"TransmissionColor", coating->getTransmissionColorTexture(false)},
        {"TransmissionRoughness", coating->getTransmissionLobeTexture(false)},
        {"SpecularRoughness", coating->getReflectionLobeTexture(false)},
        {"InternalReflectionAmount", coating->getInternalReflectionTexture(false)},
    };
    textures.reserve(6);
    int k = 0;
    for (const auto& [name, resource] : steps) {
        // A null resource adds no entry but still counts as a step. Without a normal map,
        // TransmissionColor moves from index 2 to 1, so textures have to be found by name, while
        // its report stays at 3/6 = 0.5 and the last one still reaches 1.0.
        if (resource) addResourceTexture(textures.emplace_back(), *resource, name, kFormatDefault);
        reportStep(progress, static_cast<double>(++k) / 6.0);
    }
    return true;
}

TransmissiveLayeredTextures::TransmissiveLayeredTextures() = default;
TransmissiveLayeredTextures::~TransmissiveLayeredTextures() = default;

axf::RepresentationClass TransmissiveLayeredTextures::getRepresentationClass() const {
    return classValue(axf::ERepresentationClassBase::TransmissiveLayered);
}

// With two layers and a base the count is 3: indices 0 and 1 are layers, 2 is the base, and
// getSubDecoder returns null for 3. Both methods must keep the same numbering.
std::size_t TransmissiveLayeredTextures::getSubDecoderCount() const {
    return representation.layers.size() + (representation.baseLayer ? 1 : 0);
}

std::unique_ptr<TextureDecoderInterface> TransmissiveLayeredTextures::getSubDecoder(std::size_t index,
                                                                                    utils::ProgressListener* progress) {
    const std::size_t layerCount = representation.layers.size();
    if (index < layerCount) {
        auto decoder = std::make_unique<SvbsdfTextures>();
        // A layer that is not a coating ends here, so null for an index below the count means a
        // refused layer and not the end of the list.
        if (!decoder->initialize(representation.layers[index], targetColorSpec, textureOrigin, platform, progress))
            return nullptr;
        return decoder;
    }
    if (index == layerCount && representation.baseLayer)
        return createTextureDecoder(representation.getBaseLayer(), targetColorSpec, textureOrigin, platform, progress);
    return nullptr;
}

bool TransmissiveLayeredTextures::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                               const axf::ImageOrigin& origin, int newPlatform,
                                               utils::ProgressListener* progress) {
    if (node == nullptr) return false;
    log(2, L"Loading data for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring());
    const RepresentationItemPtr item = firstItemOfMaterial(node);
    return loadFromItem(item, colorSpec, origin, newPlatform, progress);
}

bool TransmissiveLayeredTextures::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& colorSpec,
                                               const axf::ImageOrigin& origin, int newPlatform,
                                               utils::ProgressListener* progress) {
    if (!item) return false;
    const axf::RepresentationClass cls = item->getRepresentationClass(false);
    // Both tests come before a member is written, so an item refused here leaves the decoder as it
    // was.
    if (!item->isSupported() || cls != getRepresentationClass()) {
        log(4, unsupportedItemText(*item));
        return false;
    }
    log(2, L"Creating texture decoder for AxF representation: " + cls.wstring());
    platform = newPlatform;
    const auto [pixelsWide, pixelsHigh] = item->getMaxResolution();
    const auto [mmWide, mmHigh] = item->getMaxPhysicalSize();
    const int size[2] = {static_cast<int>(pixelsWide), static_cast<int>(pixelsHigh)};
    const float sizeMM[2] = {static_cast<float>(mmWide), static_cast<float>(mmHigh)};
    if (!DecoderBase::initialize(size, sizeMM, colorSpec, origin)) return false;
    try {
        // Reading goes into a local and the representation is replaced after it has finished: if
        // readFromItem throws halfway, representation and textures keep their former content.
        brdf::LayeredRepresentation read;
        utils::Progress reporter(progress);
        read.readFromItem(item.get(), &reporter);
        setRepresentation(read);
        return true;
    } catch (const std::exception& e) {
        log(4, ov::from_utf8(e.what()));
        return false;
    }
}

// Rebuilds the texture list from the same pointers that hasAlpha and hasHeight look at, so the
// three agree. Height is at index 1 behind Alpha, or at 0 without transparency.
void TransmissiveLayeredTextures::setRepresentation(const brdf::LayeredRepresentation& value) {
    representation = value;
    textures.clear();
    if (representation.transparency)
        addResourceTexture(textures.emplace_back(), *representation.transparency, "Alpha", kFormatDefault);
    if (representation.displacement)
        addResourceTexture(textures.emplace_back(), *representation.displacement, "Height", kFormatDefault);
}

}  // namespace KORVELT::decode
