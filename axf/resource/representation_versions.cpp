// Parameter texts of representation items as enumeration values, and the down-conversion of a
// representation to AxF 1.0, which only a plain SVBRDF of one diffuse and one specular model
// (optionally under one transparency and one displacement filter) survives.
#include "axf/resource/representation_item.h"
#include "axf/resource/resource_item.h"

namespace axf::resource {
namespace {

using namespace KORVELT::brdf;
using Kind = AxFRepresentationKind;

// The single resource item of an item when it is of the given texture type.
const AxFResourceItem* singleResourceOfType(const AxFRepresentationItem* item, std::int32_t type) {
    // An item holding two or more resource items yields null even if one of them has the wanted
    // type. The returned pointer stays owned by the item, so callers clone what they keep.
    if (item == nullptr || item->resourceItems.size() != 1) return nullptr;
    const auto& [storedType, resourceItem] = *item->resourceItems.begin();
    return storedType == type ? resourceItem.get() : nullptr;
}

}  // namespace

ov::SmartEnum<EAnisotropyVariantBase> parseAnisotropyVariant(const std::wstring& text) {
    return parseParameterKey<EAnisotropyVariantBase>(text);
}
ov::SmartEnum<EEnergyCompensationVariantBase> parseEnergyCompensationVariant(const std::wstring& text) {
    return parseParameterKey<EEnergyCompensationVariantBase>(text);
}
ov::SmartEnum<EPhaseFunctionBase> parsePhaseFunction(const std::wstring& text) {
    return parseParameterKey<EPhaseFunctionBase>(text);
}
ov::SmartEnum<ESheenVariantBase> parseSheenVariant(const std::wstring& text) {
    return parseParameterKey<ESheenVariantBase>(text);
}
ov::SmartEnum<EBrdfModelVariantBase> parseModelVariant(const std::wstring& text) {
    return parseParameterKey<EBrdfModelVariantBase>(text);
}
ov::SmartEnum<ETransmissionModelBase> parseTransmissionModel(const std::wstring& text) {
    return parseParameterKey<ETransmissionModelBase>(text);
}
ov::SmartEnum<ETransmissionVariantBase> parseTransmissionVariant(const std::wstring& text) {
    return parseParameterKey<ETransmissionVariantBase>(text);
}

const AxFRepresentationItem* getRootRepresentationItem(const AxFRepresentationItem* item) {
    // The walk only reads the parent chain.
    return getRootRepresentationItem(const_cast<AxFRepresentationItem*>(item));
}

// Returns a new tree owned by the caller, or null when the representation can't be expressed in
// the target version. The source tree stays unchanged.
std::unique_ptr<AxFRepresentationItem> AxFRepresentationItem::convertToVersion(const AxFVersion& target) const {
    // A target equal to or newer than the item's version needs no down-conversion, so any
    // representation class is simply cloned.
    if (!(target < version)) return clone(0);
    // The patch number isn't compared: a target of 1.0.5 is accepted here and still produces a
    // result marked 1.0.0.
    if (!(representationClass.isKnownValue() && representationClass == ERepresentationClassBase::SVBRDF) ||
        target.major != 1 || target.minor != 0)
        return nullptr;
    // The walks below only read the tree.
    auto* self = const_cast<AxFRepresentationItem*>(this);
    // An addition operator takes precedence as the base; SVBRDF items are looked for if the tree
    // has none. Either way exactly one must exist, because the result has a single root.
    std::vector<AxFRepresentationItem*> bases = self->collectItemsOfKind(Kind::AdditionOperator);
    if (bases.empty()) bases = self->collectItemsOfKind(Kind::Svbrdf);
    if (bases.size() != 1) return nullptr;
    const AxFRepresentationItem* base = bases.front();
    // Exactly two children, together with the two lookups below, means one diffuse and one
    // specular model. A third operand, such as a sheen model, ends in null.
    if (base->children.size() != 2) return nullptr;
    const AxFRepresentationItem* specular = base->findChildOfKind(Kind::SpecularModel);
    if (base->findChildOfKind(Kind::DiffuseModel) == nullptr || specular == nullptr) return nullptr;
    if (specular->resourceItems.count(Fresnel) != 0 || specular->resourceItems.count(SpecularIOR) != 0) return nullptr;
    const auto transparency = self->collectItemsOfKind(Kind::TransparencyFilter);
    const auto displacement = self->collectItemsOfKind(Kind::DisplacementFilter);
    if (transparency.size() > 1 || displacement.size() > 1) return nullptr;

    // The base is copied without the filters above it, which is why their textures are moved over
    // separately below. The base's own description survives if this item has none.
    auto result = std::make_unique<AxFRepresentationItem>(*base, 0);
    result->representationClass.assign(ERepresentationClassBase::SVBRDF);
    if (!description.empty()) result->description = description;
    result->version = AxFVersion(1, 0, 0);
    result->kind = Kind::Svbrdf;
    // The filter's texture becomes a resource of the SVBRDF itself. A filter without exactly one
    // resource item of the expected type is dropped, and the conversion goes on.
    if (!transparency.empty())
        if (const AxFResourceItem* alpha = singleResourceOfType(transparency.front(), TransparencyAlpha))
            result->setResourceItem(SvbrdfAlpha, alpha->clone(0));
    if (!displacement.empty())
        if (const AxFResourceItem* height = singleResourceOfType(displacement.front(), DisplacementHeight))
            result->setResourceItem(SvbrdfHeight, height->clone(0));
    if (AxFRepresentationItem* diffuse = result->findChildOfKind(Kind::DiffuseModel))
        diffuse->version = AxFVersion(1, 0, 0);
    if (AxFRepresentationItem* model = result->findChildOfKind(Kind::SpecularModel))
        model->version = AxFVersion(1, 0, 0);
    // Last check on the finished copy: if anything left in it still requires a version other than
    // 1.0.0, the copy is discarded.
    if (result->getRequiredVersion() != AxFVersion(1, 0, 0)) return nullptr;
    return result;
}

}  // namespace axf::resource
