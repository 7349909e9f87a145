#include "processing/utils/enumerations.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

template class ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase>;
template class ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>;
template class ov::SmartEnum<KORVELT::decode::EDecoderTypeBase>;
