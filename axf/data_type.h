// What a dataset holds in AxF terms: the data-type marker "axf.datatype" (or the older
// "axf.boolean") and the storage class that getDatasetScalarType reports.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "libs/measurement/common/smart_enum.h"

namespace axf {

struct EAxFDataTypeBase {
    enum value_type : int { boolean, half, link, timestamp };
    static constexpr std::array<std::string_view, 4> keys = {"boolean", "half", "link", "timestamp"};
};

}  // namespace axf

extern template class ov::SmartEnum<axf::EAxFDataTypeBase>;

namespace axf {

using AxFDataType = ov::SmartEnum<EAxFDataTypeBase>;

AxFDataType makeDataType(EAxFDataTypeBase::value_type value);

enum class AxFScalarType : std::int32_t {
    none = 0,
    string = 1,
    integer = 2,
    floating = 3,
    compound = 4,
    boolean = 5,
    half = 6,
};

}  // namespace axf
