// The SVBRDF-family CPU decoders.
#include "processing/decode/svbrdf_cpu.h"

#include <exception>

#include <boost/make_shared.hpp>

#include "axf/nodes/node_classes.h"
#include "axf/nodes/representation_search.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "libs/base/string_conversion.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/utils/progress.h"
#include "processing/utils/texture.h"

namespace KORVELT::decode {
namespace {

using ClassBase = axf::ERepresentationClassBase;

const float kZero[3] = {0.0f, 0.0f, 0.0f};

const float* orZero(const float* direction) { return direction != nullptr ? direction : kZero; }

bool isSvbrdfClass(const axf::RepresentationClass& value) {
    return value == ClassBase::SVBRDF || value == ClassBase::EnergyPreservingSVBRDF;
}

// Only a supported item of one of the classes is read.
bool acceptsItem(const RepresentationItemPtr& item, bool (*isClass)(const axf::RepresentationClass&)) {
    return item->isSupported() && isClass(item->getRepresentationClass(false));
}

bool isTransmissiveLayeredClass(const axf::RepresentationClass& value) {
    return value == ClassBase::TransmissiveLayered;
}

std::wstring creatingText(const axf::resource::AxFRepresentationItem& item) {
    return L"Creating CPU decoder for AxF representation: " + item.getRepresentationClass(false).wstring() + L" (" +
           item.description + L")";
}

}  // namespace

SvbrdfCPUBase::SvbrdfCPUBase() = default;
SvbrdfCPUBase::~SvbrdfCPUBase() = default;

void SvbrdfCPUBase::eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3],
                         const float uv[2], void* texelParameters) const {
    double position[2];
    positionMM(uv, position);
    model->evaluate(colorOut, channelCount, position, textureOrigin, true, true,
                    static_cast<const float*>(texelParameters), alphaOut, orZero(lightDir), orZero(viewDir),
                    layeredFeatures);
}

void SvbrdfCPUBase::evalTransmission(float* out, const float direction[3], const float uv[2],
                                     void* texelParameters) const {
    double position[2];
    positionMM(uv, position);
    model->evaluate(out, channelCount, position, textureOrigin, true, true, static_cast<const float*>(texelParameters),
                    orZero(direction), layeredFeatures);
}

void SvbrdfCPUBase::evalClearcoatReflection(float* out, const float viewDir[3], float reflection[4],
                                            const float uv[2], void* texelParameters) const {
    double position[2];
    positionMM(uv, position);
    model->evaluateMirrorReflection(out, channelCount, position, textureOrigin, true, true,
                                    static_cast<const float*>(texelParameters), orZero(viewDir), reflection);
}

void SvbrdfCPUBase::fetchTexelParameters(const float uv[2], void* buffer) const {
    double position[2];
    positionMM(uv, position);
    model->evaluateParameters(position, textureOrigin, static_cast<float*>(buffer), true, true, layeredFeatures, false);
}

std::size_t SvbrdfCPUBase::getTexelParameterSize() const { return model ? model->getParameterBlockSize() : 0; }

void SvbrdfCPUBase::getBrdfTableResolution(int& nThetaView, int& nPhiView, int& nThetaHalf, int& nPhiHalf,
                                           int& samples) const {
    fineBrdfTableResolution(nThetaView, nPhiView, nThetaHalf, nPhiHalf, samples);
}

bool SvbrdfCPUBase::hasAlpha() const { return model && model->hasAlphaTexture(); }

bool SvbrdfCPUBase::hasTransmission() const { return model && model->hasTransmissionColorTexture(); }

bool SvbrdfCPUBase::hasClearcoat() const { return layeredFeatures && model && model->hasCoating; }

bool SvbrdfCPUBase::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    return node != nullptr && isSvbrdfClass(node->getRepresentationClass(true));
}

bool SvbrdfCPUBase::adoptModel(const boost::shared_ptr<brdf::svbrdf>& filled, const axf::ImageOrigin& origin) {
    const auto& a = filled->parameterResources;
    const auto& b = filled->coatingParameterResources;
    const int size[2] = {
        static_cast<int>(std::max(axf::resource::getResourcesWidth(a, 0), axf::resource::getResourcesWidth(b, 0))),
        static_cast<int>(std::max(axf::resource::getResourcesHeight(a, 0), axf::resource::getResourcesHeight(b, 0)))};
    const float sizeMM[2] = {
        static_cast<float>(std::max(axf::resource::getResourcesMaxPhysicalWidth(a),
                                    axf::resource::getResourcesMaxPhysicalWidth(b))),
        static_cast<float>(std::max(axf::resource::getResourcesMaxPhysicalHeight(a),
                                    axf::resource::getResourcesMaxPhysicalHeight(b)))};
    if (!initialize(size, sizeMM, filled->targetColorSpec, origin)) return false;
    model = filled;
    layeredFeatures = filled->hasLayeredFeatures();
    return true;
}

bool SvbrdfCPUBase::fillAndAdopt(const std::function<void(brdf::svbrdf&)>& fill, const axf::ImageOrigin& origin) {
    try {
        auto filled = boost::make_shared<brdf::svbrdf>();
        fill(*filled);
        return adoptModel(filled, origin);
    } catch (const std::exception& e) {
        log(4, ov::from_utf8(e.what()));
        return false;
    }
}

void SvbrdfCPUBase::getParameterTexture(std::shared_ptr<utils::Texture<float>>& out, std::int32_t textureType,
                                        const axf::ImageOrigin& origin, const ov::ImageDimensions* size) const {
    out = std::make_shared<utils::Texture<float>>();
    model->getParameterImageOrDefault(0, textureType, *out, origin, size);
}

bool SvbrdfCPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                             const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (node == nullptr) return false;
    const axf::RepresentationClass cls = node->getRepresentationClass(true);
    const std::wstring what = node->getNameW() + L": " + cls.wstring() + L" (" + node->getDescription() + L")";
    log(2, L"Loading data for AxF representation " + what);
    if (!isSvbrdfClass(cls)) {
        log(4, L"Unsupported representation class!");
        return false;
    }
    log(2, L"Creating CPU decoder for AxF representation " + what);
    return fillAndAdopt(
        [&](brdf::svbrdf& filled) {
            utils::Progress reporter(progress);
            brdf::loadSvbrdfFromMaterial(filled, node, colorSpec, &reporter);
        },
        origin);
}

bool SvbrdfCPU::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& colorSpec,
                             const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (!item) return false;
    if (!acceptsItem(item, isSvbrdfClass)) {
        log(4, unsupportedItemText(*item));
        return false;
    }
    log(2, creatingText(*item));
    return fillAndAdopt(
        [&](brdf::svbrdf& filled) {
            utils::Progress reporter(progress);
            brdf::loadSvbrdfFromRepresentation(filled, item, colorSpec, &reporter);
        },
        origin);
}

bool TransmissiveLayeredCPU::supportsRepresentation(axf::AxFRepresentationNode* node) const {
    if (node == nullptr || !isTransmissiveLayeredClass(node->getRepresentationClass(true))) return false;
    axf::AxFLayeringOperatorNode* layering = dynamic_cast<axf::AxFLayeringOperatorNode*>(node);
    if (layering == nullptr) layering = axf::findLayeringOperatorNode(node);
    if (layering == nullptr) return false;
    axf::AxFRepresentationEnumerationNode* operands = layering->getOperandsNode();
    const std::uint64_t count = operands != nullptr ? operands->getChildCount() : 0;
    if (count == 0) return false;
    auto* last = operands->getChild<axf::AxFRepresentationNode>(axf::indexToName(count - 1));
    return last != nullptr && SvbrdfCPUBase::supportsRepresentation(last);
}

bool TransmissiveLayeredCPU::loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& colorSpec,
                                          const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (node == nullptr) return false;
    log(2, L"Loading data for AxF representation " + node->getNameW() + L": " +
               node->getRepresentationClass(true).wstring());
    const RepresentationItemPtr first = firstItemOfMaterial(node);
    return loadFromItem(first, colorSpec, origin, progress);
}

bool TransmissiveLayeredCPU::loadFromItem(const RepresentationItemPtr& item, const DecoderColorSpecPtr& colorSpec,
                                          const axf::ImageOrigin& origin, utils::ProgressListener* progress) {
    if (!item) return false;
    if (!acceptsItem(item, isTransmissiveLayeredClass)) {
        log(4, unsupportedItemText(*item));
        return false;
    }
    log(2, creatingText(*item));
    return fillAndAdopt(
        [&](brdf::svbrdf& filled) {
            brdf::LayeredRepresentation layered;
            {
                utils::SubProgress reading(progress, 0.0, 0.5, L"", L"");
                layered.readFromItem(item.get(), &reading);
            }
            utils::SubProgress loading(progress, 0.5, 1.0, L"", L"");
            brdf::loadLayeredSvbrdf(filled, layered, colorSpec, false, &loading);
        },
        origin);
}

}  // namespace KORVELT::decode
