// The SVBRDF record as layers: its coating as a coating layer and back, the layered item tree
// built from it, the rebuild of its own item and the writing of that item into a material.
#include <stdexcept>

#include "axf/nodes/texture_types.h"
#include "axf/resource/representation_item.h"
#include "processing/brdf/layered_representation.h"
#include "processing/brdf/svbrdf.h"
#include "processing/utils/progress.h"

namespace KORVELT::brdf {

using axf::resource::AxFRepresentationItem;

// Each normal and index of refraction goes into both the transmission and the specular slot as one
// shared object, which createCoatingLayer later collects again from those pairs. progress may be
// null, as report tests it.
void svbrdf::readCoatingLayer(const CoatingLayer& coating, utils::Progress* progress) {
    const auto report = [progress](double fraction) {
        if (progress != nullptr) progress->setProgress(fraction);
    };
    auto& c = coatingParameterResources;
    const CoatResourcePtr normal = coating.getNormalTexture(false);
    c.at(axf::TransmissionNormal) = normal;
    c.at(axf::SpecularNormal) = normal;
    report(0.2);
    const CoatResourcePtr ior = coating.getIORTexture(false);
    c.at(axf::TransmissionIOR) = ior;
    c.at(axf::SpecularIOR) = ior;
    report(0.4);
    c.at(axf::SpecularLobes) = coating.getReflectionLobeTexture(false);
    report(0.6);
    c.at(axf::TransmissionColor) = coating.getTransmissionColorTexture(false);
    report(0.8);
    c.at(axf::InternalReflectionAmount) = coating.getInternalReflectionTexture(false);
    report(1.0);
    // The item is the caller's to keep or rebuild once the record is complete.
    setCoating(coating.getSpec(), true);
}

// Null means that the record has no coating, and toLayeredRepresentation then adds no layer.
// Otherwise only the two Dirac transmission models are accepted and others throw.
std::shared_ptr<BSDFLayer> svbrdf::createCoatingLayer() const {
    if (!hasLayeredFeatures()) return nullptr;
    const SvbrdfResourcePtr normal =
        collectSharedResource(axf::ClearCoatNormal, {axf::TransmissionNormal, axf::SpecularNormal});
    const SvbrdfResourcePtr ior = collectSharedResource(axf::ClearCoatIOR, {axf::TransmissionIOR, axf::SpecularIOR});
    if (coatingTransmissionModel != ETransmissionModelBase::RefractiveDirac &&
        coatingTransmissionModel != ETransmissionModelBase::NonRefractiveDirac)
        throw std::runtime_error("Unsupported transmission model!");
    // The fields are filled by position, so their order here must follow the declaration of
    // CoatingSpecification.
    const CoatingSpecification spec{coatingTransmissionModel, coatingTransmissionVariant, coatingReflectionModel,
                                    coatingReflectionVariant, coatingFresnelVariant};
    const auto& c = coatingParameterResources;
    auto layer = std::make_shared<CoatingLayer>();
    layer->setup(spec, normal, ior, nullptr, c.at(axf::SpecularLobes), c.at(axf::TransmissionColor),
                 c.at(axf::InternalReflectionAmount), targetColorSpec);
    return layer;
}

// The base is built from the description meant for writing, not from the record's model as it
// stands. Exceptions from either builder pass through to the caller.
std::shared_ptr<LayeredRepresentation> svbrdf::toLayeredRepresentation() const {
    auto layered = std::make_shared<LayeredRepresentation>();
    if (std::shared_ptr<BSDFLayer> coating = createCoatingLayer()) layered->layers.push_back(std::move(coating));
    layered->baseLayer = createBaseRepresentationItem(getDescriptionForWriting());
    // Height and alpha belong to the whole stack of layers, and createBaseRepresentationItem does
    // not bind them, so they are handed over here.
    layered->displacement = parameterResources.at(axf::DisplacementHeight);
    layered->transparency = parameterResources.at(axf::TransparencyAlpha);
    return layered;
}

// Conversion only goes down: an item at 1.4.0 whose content requires 1.2.0 is converted, one
// already at 1.2.0 is left alone. If the conversion gives null, the item as built is returned.
std::unique_ptr<AxFRepresentationItem> svbrdf::buildRepresentationItem(bool convertVersion) const {
    std::unique_ptr<AxFRepresentationItem> item = toLayeredRepresentation()->createRepresentationItem();
    if (convertVersion) {
        // Uses the same description as the tree itself, so the required version matches what was
        // written.
        const BrdfModelInfo written = getDescriptionForWriting();
        const axf::AxFVersion required = getRequiredVersion(&written);
        if (required < item->version)
            if (std::unique_ptr<AxFRepresentationItem> converted = item->convertToVersion(required))
                item = std::move(converted);
    }
    return item;
}

bool svbrdf::createRepresentationItem() {
    std::shared_ptr<AxFRepresentationItem> built = buildRepresentationItem(true);
    // The old item's ProcessingInfo must be copied before sourceItem is replaced below. Only a
    // non-empty wide string is taken; the pointer form of boost::get gives null for another type
    // instead of throwing.
    if (sourceItem && built && !built->hasParameter("ProcessingInfo")) {
        const auto found = sourceItem->parameters.find("ProcessingInfo");
        if (found != sourceItem->parameters.end())
            if (const auto* info = boost::get<std::wstring>(&found->second); info != nullptr && !info->empty())
                built->setParameter<std::wstring>("ProcessingInfo", *info);
    }
    sourceItem = std::move(built);
    return static_cast<bool>(sourceItem);
}

// An existing sourceItem is written as it is, so changes made to the record since then need
// createRepresentationItem first.
bool svbrdf::writeRepresentation(axf::AxFMaterialNode* material, std::int32_t& index, const axf::AxFVersion& version,
                                 int flags) {
    if (!sourceItem) createRepresentationItem();
    if (!sourceItem) return false;
    // Only an older item is raised to the requested version, and the converted item replaces
    // sourceItem for later calls too. If conversion gives null, the item is written in its present
    // version.
    if (sourceItem->version < version)
        if (std::shared_ptr<AxFRepresentationItem> converted = sourceItem->convertToVersion(version))
            sourceItem = std::move(converted);
    return sourceItem->writeToNode(material, index, flags, false, nullptr);
}

}  // namespace KORVELT::brdf
