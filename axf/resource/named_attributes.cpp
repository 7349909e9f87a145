// Named model attributes of representation item trees. Every lookup of a text adds a text
// outside the keys to the enumeration as a value of its own, so such texts survive a round trip.
#include "axf/resource/named_attributes.h"

#include "axf/detail/log.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/color_spec.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace {

using namespace KORVELT::brdf;
using Kind = AxFRepresentationKind;

// A scope without an item needs no check here, since findSingleItemOfKind takes null and returns
// null.
AxFRepresentationItem* findInScope(AxFRepresentationItem* item, std::int32_t scope, std::int32_t kind) {
    return item != nullptr ? findSingleItemOfKind(getScopeItem(item, scope), kind) : nullptr;
}

// A missing item and a missing parameter take the same route: both hand the default text to
// parseParameterKey, so callers need not test for the item first.
template <class E>
ov::SmartEnum<E> textOf(const AxFRepresentationItem* item, const std::string& name) {
    return parseParameterKey<E>(item != nullptr ? item->getParameter<std::wstring>(name, L"") : std::wstring());
}

template <class E>
ov::SmartEnum<E> attribute(AxFRepresentationItem* item, std::int32_t scope, std::int32_t kind, const std::string& name) {
    return textOf<E>(findInScope(item, scope, kind), name);
}

}  // namespace

AxFRepresentationItem* findSingleItemOfKind(AxFRepresentationItem* item, std::int32_t kind) {
    if (item == nullptr) return nullptr;
    // The item itself wins before anything below it is collected, so further items of the same
    // kind in its subtree cause neither a warning nor a null result.
    if (item->kind == kind) return item;
    const std::vector<AxFRepresentationItem*> found = item->collectItemsOfKind(kind);
    if (found.size() > 1) axf::detail::log(axf::detail::kWarning, L"Found multiple nodes unexpectedly");
    // Several matches give null, not the first one, so an ambiguous tree reads like one without
    // the model. Callers that must tell the two apart have just the log.
    return found.size() == 1 ? found.front() : nullptr;
}

// This finder and the five after it differ in the kind they pass. Null can mean a null item, a
// scope without an item, no match or several matches.
AxFRepresentationItem* findDiffuseModel(AxFRepresentationItem* item, std::int32_t scope) {
    return findInScope(item, scope, Kind::DiffuseModel);
}
AxFRepresentationItem* findSpecularModel(AxFRepresentationItem* item, std::int32_t scope) {
    return findInScope(item, scope, Kind::SpecularModel);
}
AxFRepresentationItem* findTransmissionModel(AxFRepresentationItem* item, std::int32_t scope) {
    return findInScope(item, scope, Kind::TransmissionModel);
}
AxFRepresentationItem* findDiffuseCompensation(AxFRepresentationItem* item, std::int32_t scope) {
    return findInScope(item, scope, Kind::DiffuseEnergyCompensationModel);
}
AxFRepresentationItem* findSpecularCompensation(AxFRepresentationItem* item, std::int32_t scope) {
    return findInScope(item, scope, Kind::SpecularEnergyCompensationModel);
}
AxFRepresentationItem* findSheenModel(AxFRepresentationItem* item, std::int32_t scope) {
    return findInScope(item, scope, Kind::SheenModel);
}

// Anisotropy is stored as a text on the specular model item, so without a single specular model in
// the scope the value is unset.
ov::SmartEnum<EAnisotropyVariantBase> getAnisotropyVariant(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<EAnisotropyVariantBase>(item, scope, Kind::SpecularModel, "AnisotropyVariant");
}
ov::SmartEnum<EDiffuseModelBase> getDiffuseModel(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<EDiffuseModelBase>(item, scope, Kind::DiffuseModel, "Model");
}
// The parameter name "Model" is also used on diffuse and sheen items. The kind picks the item, and
// the enumeration type must fit that kind.
ov::SmartEnum<EBrdfModelTypeBase> getSpecularModel(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<EBrdfModelTypeBase>(item, scope, Kind::SpecularModel, "Model");
}
ov::SmartEnum<EBrdfModelVariantBase> getSpecularVariant(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<EBrdfModelVariantBase>(item, scope, Kind::SpecularModel, "Variant");
}
ov::SmartEnum<EFresnelVariantBase> getSpecularFresnelVariant(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<EFresnelVariantBase>(item, scope, Kind::SpecularModel, "FresnelVariant");
}
// Transmission items use the longer names "TransmissionModel" and "TransmissionVariant", which the
// clear coat item carries too; the coating getters below rely on that.
ov::SmartEnum<ETransmissionModelBase> getTransmissionModel(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<ETransmissionModelBase>(item, scope, Kind::TransmissionModel, "TransmissionModel");
}
ov::SmartEnum<ETransmissionVariantBase> getTransmissionVariant(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<ETransmissionVariantBase>(item, scope, Kind::TransmissionModel, "TransmissionVariant");
}
// Same parameter name and enumeration as for the specular Fresnel variant, but read from the
// transmission item, so the two can differ within one scope.
ov::SmartEnum<EFresnelVariantBase> getTransmissionFresnelVariant(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<EFresnelVariantBase>(item, scope, Kind::TransmissionModel, "FresnelVariant");
}
// Read from the compensation item, which has a kind of its own, and not from the diffuse model it
// accompanies.
ov::SmartEnum<EEnergyCompensationVariantBase> getDiffuseCompensationVariant(AxFRepresentationItem* item,
                                                                            std::int32_t scope) {
    return attribute<EEnergyCompensationVariantBase>(item, scope, Kind::DiffuseEnergyCompensationModel, "Variant");
}
ov::SmartEnum<EEnergyCompensationVariantBase> getSpecularCompensationVariant(AxFRepresentationItem* item,
                                                                             std::int32_t scope) {
    return attribute<EEnergyCompensationVariantBase>(item, scope, Kind::SpecularEnergyCompensationModel, "Variant");
}
ov::SmartEnum<ESheenModelBase> getSheenModel(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<ESheenModelBase>(item, scope, Kind::SheenModel, "Model");
}
ov::SmartEnum<ESheenVariantBase> getSheenVariant(AxFRepresentationItem* item, std::int32_t scope) {
    return attribute<ESheenVariantBase>(item, scope, Kind::SheenModel, "Variant");
}

// A single clear coat item settles the answer even when its text is missing; the layers are not
// asked then. With no such item, or with several, the first layer scope is used, and without
// scopes the result is unset.
ov::SmartEnum<ETransmissionModelBase> getCoatingTransmissionModel(AxFRepresentationItem* item) {
    if (item == nullptr) return {};
    if (AxFRepresentationItem* coat = findSingleItemOfKind(item, Kind::ClearCoatFilter))
        return textOf<ETransmissionModelBase>(coat, "TransmissionModel");
    const std::vector<std::int32_t> scopes = getLayerScopes(item);
    return scopes.empty() ? ov::SmartEnum<ETransmissionModelBase>() : getTransmissionModel(item, scopes.front());
}

// Follows the same search as getCoatingTransmissionModel, so model and variant come from the same
// item. Change both together.
ov::SmartEnum<ETransmissionVariantBase> getCoatingTransmissionVariant(AxFRepresentationItem* item) {
    if (item == nullptr) return {};
    if (AxFRepresentationItem* coat = findSingleItemOfKind(item, Kind::ClearCoatFilter))
        return textOf<ETransmissionVariantBase>(coat, "TransmissionVariant");
    const std::vector<std::int32_t> scopes = getLayerScopes(item);
    return scopes.empty() ? ov::SmartEnum<ETransmissionVariantBase>() : getTransmissionVariant(item, scopes.front());
}

// A null item or a scope without an item gives a default-constructed class.
RepresentationClass getScopeRepresentationClass(AxFRepresentationItem* item, std::int32_t scope) {
    AxFRepresentationItem* scoped = item != nullptr ? getScopeItem(item, scope) : nullptr;
    return scoped != nullptr ? scoped->getRepresentationClass(true) : RepresentationClass();
}

boost::shared_ptr<Resource> findRepresentativeResource(AxFItem* item) {
    boost::shared_ptr<Resource> first;
    // getNextItem climbs out of the subtree to later siblings, so the walk needs a stop mark. For
    // item B with child B1 and sibling C, the mark is C: B and B1 are visited, and the step from
    // B1 reaches C and ends. It is null when nothing follows the subtree.
    AxFItem* const end = item != nullptr ? getNextItem(item, true) : nullptr;
    for (AxFItem* current = item; current != nullptr && current != end; current = getNextItem(current, false)) {
        const auto* resourceItem = dynamic_cast<const AxFResourceItem*>(current);
        const boost::shared_ptr<Resource> data = resourceItem != nullptr ? resourceItem->getResource() : nullptr;
        // Items without data are passed over here, so the fallback below is the first resource
        // that really exists.
        if (!data) continue;
        // The colour spec may be null and is tested before use. A spectral match ends the walk at
        // once, while other resources just compete for first place in pre-order.
        if (data->type == EResourceTypeBase::Color && data->getColorSpec() && data->getColorSpec()->isSpectral())
            return data;
        if (!first) first = data;
    }
    return first;
}

}  // namespace axf::resource
