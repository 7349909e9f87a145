// The version rule over representation items: by kind, raised by the child items the kind
// counts and by spectral resources.
#include "axf/nodes/required_item_version.h"

#include <algorithm>

#include "axf/nodes/required_version.h"
#include "axf/nodes/texture_types.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/resource_item.h"

namespace axf {
namespace {

using resource::AxFRepresentationItem;
using K = AxFRepresentationKind;
using namespace KORVELT::brdf;

AxFVersion feature(std::uint32_t code) { return AxFVersion::forFeature(code); }
AxFVersion atLeast(const AxFVersion& a, const AxFVersion& b) { return a < b ? b : a; }

template <class E>
ov::SmartEnum<E> parameterValue(const AxFRepresentationItem& item, const std::string& name) {
    const std::wstring text = item.getParameter<std::wstring>(name, L"");
    return text.empty() ? ov::SmartEnum<E>() : ov::SmartEnum<E>(text);
}

bool parameterIs(const AxFRepresentationItem& item, const std::string& name, const wchar_t* key) {
    return item.getParameter<std::wstring>(name, L"") == key;
}

RepresentationClass rootClass(const AxFRepresentationItem& item) {
    AxFRepresentationItem* root = resource::getRootRepresentationItem(const_cast<AxFRepresentationItem*>(&item));
    return root != nullptr ? root->getRepresentationClass(true) : RepresentationClass();
}

AxFVersion operatorVersion(const AxFRepresentationItem& item) {
    AxFVersion v;
    switch (item.kind) {
        case K::CarPaint:
        case K::Svbrdf: v = {1, 0, 0}; break;
        case K::AdditionOperator:
        case K::MultiplicationOperator:
            v = rootClass(item) == ERepresentationClassBase::CarPaint && rootClass(item).isKnownValue() ? AxFVersion(1, 0, 0)
                                                                                                       : feature(0);
            break;
        case K::LayeringOperator: v = feature(19); break;
        default: v = feature(0); break;
    }
    for (const auto& child : item.children) v = atLeast(v, getRequiredItemVersion(*child));
    return v;
}

AxFVersion filterVersion(const AxFRepresentationItem& item) {
    AxFVersion v(-1, -1, -1);
    if (item.kind == K::ClearCoatFilter)
        v = getClearCoatTransmissionVersion(parameterValue<ETransmissionModelBase>(item, "TransmissionModel"),
                                            parameterValue<ETransmissionVariantBase>(item, "TransmissionVariant"),
                                            rootClass(item));
    else if (item.kind == K::TransparencyFilter)
        v = feature(6);
    else if (item.kind == K::DisplacementFilter)
        v = feature(5);
    if (!(v < AxFVersion(0, 1, 0)) && !item.children.empty())
        v = atLeast(v, getRequiredItemVersion(*item.children.front()));
    return v;
}

AxFVersion specularVersion(const AxFRepresentationItem& item) {
    auto fresnelVariant = parameterValue<EFresnelVariantBase>(item, "FresnelVariantExternal");
    if (!fresnelVariant.isSet()) fresnelVariant = parameterValue<EFresnelVariantBase>(item, "FresnelVariant");
    const std::int32_t lobes = item.getParameter<std::int32_t>("NumLobes", 1);
    return getSpecularModelVersion(item.getRepresentationClass(true),
                                   parameterValue<EBrdfModelTypeBase>(item, "Model"),
                                   parameterValue<EBrdfModelVariantBase>(item, "Variant"),
                                   item.getParameter<bool>("Fresnel", false), fresnelVariant,
                                   lobes > 0 ? static_cast<std::uint64_t>(lobes) : 0);
}

AxFVersion kindVersion(const AxFRepresentationItem& item) {
    switch (item.kind) {
        case K::CarPaint:
        case K::Svbrdf:
        case K::AdditionOperator:
        case K::MultiplicationOperator:
        case K::SubtractionOperator:
        case K::DivisionOperator:
        case K::LayeringOperator: return operatorVersion(item);
        case K::Layered: {
            AxFVersion v(1, 0, 0);
            for (const auto& child : item.children)
                v = atLeast(v, child->children.empty() && child->resourceItems.empty() ? child->version
                                                                                        : getRequiredItemVersion(*child));
            return v;
        }
        case K::DiffuseModel:
            return parameterIs(item, "Model", L"") || parameterIs(item, "Model", L"Lambert") ? AxFVersion(1, 0, 0)
                                                                                          : feature(28);
        case K::SpecularModel: return specularVersion(item);
        case K::TransmissionModel:
            return getTransmissionModelVersion(parameterValue<ETransmissionModelBase>(item, "TransmissionModel"),
                                               parameterValue<ETransmissionVariantBase>(item, "TransmissionVariant"),
                                               parameterValue<EFresnelVariantBase>(item, "FresnelVariant"),
                                               parameterValue<EBrdfModelVariantBase>(item, "GeometryTerm"));
        case K::TabulatedBrdf: return getTabulatedBrdfTypeVersion(parameterValue<EFlakesParametrizationBase>(item, "Type"));
        case K::FlakesBtf: return feature(3);
        case K::ClearCoatFilter:
        case K::TransparencyFilter:
        case K::DisplacementFilter: return filterVersion(item);
        case K::Volumetric: {
            const std::wstring phase = item.getParameter<std::wstring>("PhaseFunction", L"");
            if (!phase.empty() && phase != L"HenyeyGreenstein") return feature(28);
            return item.resourceItems.count(VolumeIOR) != 0 ? feature(19) : feature(9);
        }
        case K::DecorrelatedFullMatrixFactorization:
        case K::DecorrelatedPerViewFactorization: return {1, 0, 0};
        case K::DiffuseEnergyCompensationModel:
        case K::SpecularEnergyCompensationModel: return feature(11);
        case K::SheenEnergyCompensationModel: return feature(23);
        case K::SheenModel:
            return parameterIs(item, "Model", L"Charlie") && parameterIs(item, "Variant", L"Estevez2017") ? feature(23)
                                                                                                          : feature(28);
        default: return feature(28);
    }
}

}  // namespace

AxFVersion getRequiredItemVersion(const AxFRepresentationItem& item) {
    AxFVersion v = kindVersion(item);
    if (v == feature(28)) return v;
    const bool dodAzuze = rootClass(item) == ERepresentationClassBase::DodAzuze2 && rootClass(item).isKnownValue();
    for (const auto& [type, resourceItem] : item.resourceItems)
        v = atLeast(v, resourceItem->hasSpectralColorResource() ? (dodAzuze ? feature(22) : feature(10))
                                                                 : AxFVersion(1, 0, 0));
    return v;
}

}  // namespace axf
