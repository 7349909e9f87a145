/*
 * Holds the one explicit instantiation that the header's extern declaration refers to.
 */
#include "processing/materials/length_unit.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

template class ov::SmartEnum<Libraries::Materials::ELengthUnitBase>;
