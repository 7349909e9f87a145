#include "processing/utils/enumerations.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

template class ov::SmartEnum<axf::ERepresentationClassBase>;
template class ov::SmartEnum<axf::EResourceTypeBase>;
template class ov::SmartEnum<axf::EResourceLocationTypeBase>;
template class ov::SmartEnum<axf::EImageOriginBase>;
template class ov::SmartEnum<axf::ELookupModeBase>;
template class ov::SmartEnum<axf::EColorSpecKindBase>;
template class ov::SmartEnum<axf::EObserverBase>;
template class ov::SmartEnum<axf::ETristimulusMethodBase>;
template class ov::SmartEnum<axf::EIlluminantBase>;
template class ov::SmartEnum<axf::EBtfVariantBase>;
template class ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase>;
template class ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>;
template class ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase>;
template class ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase>;
template class ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>;
template class ov::SmartEnum<KORVELT::brdf::ESheenModelBase>;
template class ov::SmartEnum<KORVELT::brdf::ESheenVariantBase>;
template class ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase>;
template class ov::SmartEnum<KORVELT::brdf::EDiffuseModelBase>;
template class ov::SmartEnum<KORVELT::brdf::EPhaseFunctionBase>;
template class ov::SmartEnum<KORVELT::brdf::ELobeParametrizationBase>;
template class ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>;
template class ov::SmartEnum<KORVELT::decode::EDecoderTypeBase>;
template class ov::SmartEnum<axf::EPreviewIlluminationBase>;
template class ov::SmartEnum<Libraries::Materials::Thumbnails::EThumbnailTypeBase>;
