// Model choices of a representation item tree by name: the single item of a kind in a layer's
// subtree and its text parameters as enumeration values (unset when the item or the text is
// missing), the colour-spec class of a layer and the resource that stands for a subtree.
#pragma once

#include <cstdint>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "processing/utils/enumerations.h"

namespace axf::resource {

class AxFItem;
class AxFRepresentationItem;
class Resource;

// The item itself when of the kind, else the one item of that kind below it; none for none or
// several (several log "Found multiple nodes unexpectedly").
AxFRepresentationItem* findSingleItemOfKind(AxFRepresentationItem* item, std::int32_t kind);

// The single item of a kind below the item of a layer scope.
AxFRepresentationItem* findDiffuseModel(AxFRepresentationItem* item, std::int32_t scope);
AxFRepresentationItem* findSpecularModel(AxFRepresentationItem* item, std::int32_t scope);
AxFRepresentationItem* findTransmissionModel(AxFRepresentationItem* item, std::int32_t scope);
AxFRepresentationItem* findDiffuseCompensation(AxFRepresentationItem* item, std::int32_t scope);
AxFRepresentationItem* findSpecularCompensation(AxFRepresentationItem* item, std::int32_t scope);
AxFRepresentationItem* findSheenModel(AxFRepresentationItem* item, std::int32_t scope);

ov::SmartEnum<KORVELT::brdf::EAnisotropyVariantBase> getAnisotropyVariant(AxFRepresentationItem* item, std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EDiffuseModelBase> getDiffuseModel(AxFRepresentationItem* item, std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> getSpecularModel(AxFRepresentationItem* item, std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getSpecularVariant(AxFRepresentationItem* item, std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase> getSpecularFresnelVariant(AxFRepresentationItem* item,
                                                                            std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> getTransmissionModel(AxFRepresentationItem* item,
                                                                          std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> getTransmissionVariant(AxFRepresentationItem* item,
                                                                              std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase> getTransmissionFresnelVariant(AxFRepresentationItem* item,
                                                                                std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase> getDiffuseCompensationVariant(AxFRepresentationItem* item,
                                                                                           std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase> getSpecularCompensationVariant(
    AxFRepresentationItem* item, std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::ESheenModelBase> getSheenModel(AxFRepresentationItem* item, std::int32_t scope);
ov::SmartEnum<KORVELT::brdf::ESheenVariantBase> getSheenVariant(AxFRepresentationItem* item, std::int32_t scope);

// The clear coat's transmission when there is one, else that of the first layer scope.
ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> getCoatingTransmissionModel(AxFRepresentationItem* item);
ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> getCoatingTransmissionVariant(AxFRepresentationItem* item);

RepresentationClass getScopeRepresentationClass(AxFRepresentationItem* item, std::int32_t scope);

// The first spectral colour resource of the subtree, else its first resource; null for none.
boost::shared_ptr<Resource> findRepresentativeResource(AxFItem* item);

}  // namespace axf::resource
