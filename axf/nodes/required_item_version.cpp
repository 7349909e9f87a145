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

using namespace KORVELT::brdf;
using resource::AxFRepresentationItem;
using Kind = AxFRepresentationKind;

// Answer of a single-kind rule to an item of a kind it does not handle. It lies below 0,1,0, the
// bound that the filter rule tests before it counts an input.
const AxFVersion kNone{-1, -1, -1};
// The value at which getRequiredItemVersion stops: an item whose kind rule gives it is returned as
// it is, without a look at its resource items.
const AxFVersion kUnsupported{1, 100, 0};

AxFVersion feature(std::uint32_t code) { return AxFVersion::forFeature(code); }
// Folding children or resources with this can raise a version but not lower it, so the order in
// which they are visited does not change the result.
AxFVersion atLeast(const AxFVersion& a, const AxFVersion& b) { return a < b ? b : a; }

// An empty text is unset; any other is looked up, a text outside the keys being kept.
template <class E>
ov::SmartEnum<E> keyParameter(const AxFRepresentationItem& item, const std::string& name) {
    return resource::parseParameterKey<E>(item.getParameter<std::wstring>(name, L""));
}

// The known-value test must come with the comparison, because a text outside the keys is kept as a
// set value. Such a text matches no key here and so ends in the caller's strictest branch.
template <class E>
bool isKey(const ov::SmartEnum<E>& value, typename E::value_type key) {
    return value.isKnownValue() && value == key;
}

// Judges the whole tree by its root, so a filter nested deep below a car paint item still gets the
// car paint rules.
RepresentationClass rootClass(const AxFRepresentationItem& item) {
    return resource::getRootRepresentationItem(&item)->getRepresentationClass(true);
}

// The rule of the item's kind alone, before its resource items count.
AxFVersion getRequiredKindVersion(const AxFRepresentationItem& item) {
    switch (item.kind) {
        case Kind::CarPaint:
        case Kind::Svbrdf:
        case Kind::AdditionOperator:
        case Kind::MultiplicationOperator:
        case Kind::SubtractionOperator:
        case Kind::DivisionOperator:
        case Kind::LayeringOperator: return getRequiredOperatorItemVersion(item);
        case Kind::Layered: {
            AxFVersion version{1, 0, 0};
            // A child with neither children nor resource items has nothing to derive a version
            // from, so the one stored in it counts; any other child is computed afresh. An empty
            // child stored as 1,2,0 thus lifts the starting 1,0,0 to 1,2,0. The children are
            // dereferenced unchecked and must not be null.
            for (const auto& child : item.children)
                version = atLeast(version, child->children.empty() && child->resourceItems.empty()
                                               ? child->version
                                               : getRequiredItemVersion(*child));
            return version;
        }
        case Kind::DiffuseModel: {
            const auto model = keyParameter<EDiffuseModelBase>(item, "Model");
            // An unset model counts as Lambert. A text that is no known key is set yet matches
            // nothing, and takes the feature 28 branch.
            return !model.isSet() || isKey(model, EDiffuseModelBase::Lambert) ? AxFVersion(1, 0, 0) : feature(28);
        }
        case Kind::SpecularModel: return getRequiredSpecularItemVersion(item);
        case Kind::TransmissionModel: return getRequiredTransmissionItemVersion(item);
        case Kind::TabulatedBrdf:
            return getTabulatedBrdfTypeVersion(keyParameter<EFlakesParametrizationBase>(item, "Type"));
        case Kind::FlakesBtf: return feature(3);
        case Kind::ClearCoatFilter:
        case Kind::TransparencyFilter:
        case Kind::DisplacementFilter: return getRequiredFilterItemVersion(item);
        case Kind::Volumetric: {
            const auto phase = keyParameter<EPhaseFunctionBase>(item, "PhaseFunction");
            // Only a phase function that is set and differs from HenyeyGreenstein decides here;
            // otherwise the VolumeIOR entry chooses between features 19 and 9.
            if (phase.isSet() && !isKey(phase, EPhaseFunctionBase::HenyeyGreenstein)) return feature(28);
            return item.resourceItems.count(VolumeIOR) != 0 ? feature(19) : feature(9);
        }
        case Kind::DecorrelatedFullMatrixFactorization:
        case Kind::DecorrelatedPerViewFactorization: return {1, 0, 0};
        case Kind::DiffuseEnergyCompensationModel:
        case Kind::SpecularEnergyCompensationModel: return feature(11);
        case Kind::SheenEnergyCompensationModel: return feature(23);
        case Kind::SheenModel: return getRequiredSheenItemVersion(item);
        default: return feature(28);
    }
}

}  // namespace

// Takes the kind's version first, then raises it by each non-null resource item. A Svbrdf item
// without children starts at 1,0,0; one spectral resource raises it to the version of feature 10,
// or of feature 22 if the root's class is DodAzuze2. The kind rules call back into this function
// for child items, so nested resources count as well.
AxFVersion getRequiredItemVersion(const AxFRepresentationItem& item) {
    AxFVersion version = getRequiredKindVersion(item);
    if (version == kUnsupported) return version;
    const bool dodAzuze2 = rootClass(item) == ERepresentationClassBase::DodAzuze2;
    for (const auto& [type, resourceItem] : item.resourceItems) {
        if (resourceItem == nullptr) continue;
        const AxFVersion needed =
            resourceItem->hasSpectralColorResource() ? (dodAzuze2 ? feature(22) : feature(10)) : AxFVersion(1, 0, 0);
        version = atLeast(version, needed);
    }
    return version;
}

// Sets a base version by kind and raises it by every child through getRequiredItemVersion, which
// leads back here for nested operators. Children must not be null.
AxFVersion getRequiredOperatorItemVersion(const AxFRepresentationItem& item) {
    AxFVersion version;
    switch (item.kind) {
        case Kind::CarPaint:
        case Kind::Svbrdf: version = {1, 0, 0}; break;
        case Kind::AdditionOperator:
        case Kind::MultiplicationOperator:
            // Sums and products inside a car paint belong to the base format and cost nothing
            // extra; under any other root they need feature 0.
            version = rootClass(item) == ERepresentationClassBase::CarPaint ? AxFVersion(1, 0, 0) : feature(0);
            break;
        case Kind::LayeringOperator: version = feature(19); break;
        case Kind::SubtractionOperator:
        case Kind::DivisionOperator: version = feature(0); break;
        // Returns at once instead of breaking, so that the children of a foreign kind cannot lift
        // the -1,-1,-1 answer.
        default: return kNone;
    }
    for (const auto& child : item.children) version = atLeast(version, getRequiredItemVersion(*child));
    return version;
}

AxFVersion getRequiredFilterItemVersion(const AxFRepresentationItem& item) {
    AxFVersion version;
    switch (item.kind) {
        case Kind::ClearCoatFilter:
            // The item names its transmission model in a parameter, whereas the node rule derives
            // it from the NoRefraction flag. Both end in the same function, so a change there
            // affects items and nodes alike.
            version = getClearCoatTransmissionVersion(keyParameter<ETransmissionModelBase>(item, "TransmissionModel"),
                                                      keyParameter<ETransmissionVariantBase>(item, "TransmissionVariant"),
                                                      rootClass(item));
            break;
        case Kind::TransparencyFilter: version = feature(6); break;
        case Kind::DisplacementFilter: version = feature(5); break;
        default: return kNone;
    }
    // The first child is the filter's input and the only one counted. The emptiness test guards
    // the call to front().
    if (!(version < AxFVersion(0, 1, 0)) && !item.children.empty())
        version = atLeast(version, getRequiredItemVersion(*item.children.front()));
    return version;
}

// Model and variant must both be set to the expected keys. Unlike the diffuse rule, an unset model
// is not taken as the default and gives feature 28.
AxFVersion getRequiredSheenItemVersion(const AxFRepresentationItem& item) {
    if (item.kind != Kind::SheenModel) return kNone;
    return isKey(keyParameter<ESheenModelBase>(item, "Model"), ESheenModelBase::Charlie) &&
                   isKey(keyParameter<ESheenVariantBase>(item, "Variant"), ESheenVariantBase::Estevez2017)
               ? feature(23)
               : feature(28);
}

AxFVersion getRequiredSpecularItemVersion(const AxFRepresentationItem& item) {
    if (item.kind != Kind::SpecularModel) return kNone;
    auto fresnelVariant = keyParameter<EFresnelVariantBase>(item, "FresnelVariantExternal");
    // The external variant wins whenever it is set, even to an unknown text; FresnelVariant is
    // only the fallback.
    if (!fresnelVariant.isSet()) fresnelVariant = keyParameter<EFresnelVariantBase>(item, "FresnelVariant");
    const std::int32_t lobes = item.getParameter<std::int32_t>("NumLobes", 1);
    // A lobe count of zero or less is passed as 0. Cast directly, -1 would become a huge unsigned
    // number and pass the rule's test for two or more lobes.
    return getSpecularModelVersion(item.getRepresentationClass(true), keyParameter<EBrdfModelTypeBase>(item, "Model"),
                                   keyParameter<EBrdfModelVariantBase>(item, "Variant"),
                                   item.getParameter<bool>("Fresnel", false), fresnelVariant,
                                   lobes > 0 ? static_cast<std::uint64_t>(lobes) : 0);
}

// The geometry term is handed over for every transmission model, but getTransmissionModelVersion
// looks at it only for GGX.
AxFVersion getRequiredTransmissionItemVersion(const AxFRepresentationItem& item) {
    if (item.kind != Kind::TransmissionModel) return kNone;
    return getTransmissionModelVersion(keyParameter<ETransmissionModelBase>(item, "TransmissionModel"),
                                       keyParameter<ETransmissionVariantBase>(item, "TransmissionVariant"),
                                       keyParameter<EFresnelVariantBase>(item, "FresnelVariant"),
                                       keyParameter<EBrdfModelVariantBase>(item, "GeometryTerm"));
}

}  // namespace axf
