/*
 * Instantiates both SmartEnum templates once, matching the header's extern template declarations.
 */
#include "libs/measurement/geometry/standard_illumination.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

template class ov::SmartEnum<ov::measurement::StandardIlluminationBase>;
template class ov::SmartEnum<ov::measurement::StandardGeometryBase>;
