// Reading a BRDF model description from representation items.
#include "processing/brdf/read_specular_model.h"

#include <string>
#include <vector>

#include "axf/resource/named_attributes.h"
#include "axf/resource/representation_item.h"
#include "processing/brdf/brdf_model_info.h"
#include "processing/utils/logging.h"

namespace KORVELT::brdf {
namespace {

using axf::resource::AxFItem;
using axf::resource::AxFRepresentationItem;
using axf::resource::findSingleItemOfKind;
using Kind = axf::AxFRepresentationKind;

// A wide-text parameter as an enumeration entry; absent or empty gives the unset entry.
template <class E>
E entryOf(const AxFRepresentationItem* item, const char* name) {
    // Accepting null lets the compensation and sheen items below be passed on without a check; a
    // missing item simply yields the unset entry.
    if (item == nullptr) return E();
    const std::wstring text = item->getParameter<std::wstring>(name, std::wstring());
    return text.empty() ? E() : E(text);
}

}  // namespace

bool readSpecularModel(BrdfModelInfo& info, const AxFItem* item) {
    // The tree walks take mutable items but change nothing.
    AxFItem* start = const_cast<AxFItem*>(item);
    // Stays null when there is no item or no root, and the searches below still receive it.
    AxFRepresentationItem* scope = nullptr;
    if (AxFRepresentationItem* root = start != nullptr ? axf::resource::findRootRepresentation(start) : nullptr) {
        std::int32_t code = axf::resource::getLayerScope(start);
        // An item that belongs to no layer scope is read from the last layer's scope.
        if (code == axf::resource::kScopeNone) code = axf::resource::kScopeLastLayer;
        scope = axf::resource::getScopeItem(root, code);
    }

    const AxFRepresentationItem* specular = findSingleItemOfKind(scope, Kind::SpecularModel);
    // Without a specular item the fields in this block keep what the caller had in them, while the
    // compensation and sheen fields further down are still written.
    if (specular != nullptr) {
        info.model = entryOf<ov::SmartEnum<EBrdfModelTypeBase>>(specular, "Model");
        info.variant = entryOf<ov::SmartEnum<EBrdfModelVariantBase>>(specular, "Variant");
        info.normalized = specular->getParameter<bool>("Normalized", false);
        info.anisotropic = specular->getParameter<bool>("Anisotropic", false);
        info.anisotropyVariant = entryOf<ov::SmartEnum<EAnisotropyVariantBase>>(specular, "AnisotropyVariant");
        info.hasFresnel = specular->getParameter<bool>("Fresnel", false);
        info.fresnelVariant = entryOf<ov::SmartEnum<EFresnelVariantBase>>(specular, "FresnelVariant");
        // The parameter name differs from the field: "OriginalModel" fills approximatedModel.
        info.approximatedModel = entryOf<ov::SmartEnum<EBrdfModelTypeBase>>(specular, "OriginalModel");
        info.numGaussLobes = static_cast<std::uint32_t>(specular->getParameter<std::int32_t>("NumGaussLobes", 0));
        info.numGaussParams = static_cast<std::uint32_t>(specular->getParameter<std::int32_t>("NumGaussParams", 0));
        info.gaussThetaAngles = specular->getParameter<std::vector<float>>("GaussThetaAngles", {});
        info.integralThetaAngles = specular->getParameter<std::vector<float>>("IntegralThetaAngles", {});
        // Tables over phi are not supported; a single angle is accepted and not kept.
        if (specular->parameters.count("GaussPhiAngles") != 0) {
            const std::size_t count = specular->getParameter<std::vector<float>>("GaussPhiAngles", {}).size();
            // Reached only if the parameter exists, so leaving it out is accepted, as is exactly
            // one angle; an empty list or two angles are rejected.
            if (count != 1) {
                BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(3))
                    << L"Unsupported Gaussian model with " << count << L" phi angles encountered.";
                // Leaves with the specular fields set up to this point, but numLobes, compensation
                // and sheen untouched, so info is complete only when the function returns true.
                return false;
            }
        }
        // A description that gives no lobe count means one lobe.
        info.numLobes = specular->getParameter<std::int32_t>("NumLobes", 1);
    }

    const AxFRepresentationItem* specularCompensation = findSingleItemOfKind(scope, Kind::SpecularEnergyCompensationModel);
    const AxFRepresentationItem* diffuseCompensation = findSingleItemOfKind(scope, Kind::DiffuseEnergyCompensationModel);
    // Either item alone switches compensation on; the variant of the absent one is then unset, so
    // both variants need checking.
    info.energyCompensation = specularCompensation != nullptr || diffuseCompensation != nullptr;
    info.specularCompensationVariant =
        entryOf<ov::SmartEnum<EEnergyCompensationVariantBase>>(specularCompensation, "Variant");
    info.diffuseCompensationVariant =
        entryOf<ov::SmartEnum<EEnergyCompensationVariantBase>>(diffuseCompensation, "Variant");

    const AxFRepresentationItem* sheen = findSingleItemOfKind(scope, Kind::SheenModel);
    // The flag records that the item exists, even if its model and variant texts are empty and
    // both entries stay unset.
    info.hasSheen = sheen != nullptr;
    info.sheenModel = entryOf<ov::SmartEnum<ESheenModelBase>>(sheen, "Model");
    info.sheenVariant = entryOf<ov::SmartEnum<ESheenVariantBase>>(sheen, "Variant");

    // The missing specular item is reported only here, after the compensation and sheen fields
    // have been filled in. It still makes the read fail.
    if (specular != nullptr) return true;
    BOOST_LOG_SEV(utils::globalLogger(), utils::logSeverity(4)) << L"Missing specular model item";
    return false;
}

}  // namespace KORVELT::brdf
