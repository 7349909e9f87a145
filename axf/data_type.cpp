/*
 * Holds the explicit instantiation behind AxFDataType and builds such values from a plain
 * enumerator.
 */
#include "axf/data_type.h"

#include "libs/measurement/common/detail/smart_enum_impl.h"

template class ov::SmartEnum<axf::EAxFDataTypeBase>;

namespace axf {

AxFDataType makeDataType(EAxFDataTypeBase::value_type value) {
    AxFDataType type;
    type.assign(value);
    return type;
}

}  // namespace axf
