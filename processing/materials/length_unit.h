// The length units of material sizes and displacements.
#pragma once

#include <array>
#include <string_view>

#include "libs/measurement/common/smart_enum.h"

namespace Libraries::Materials {

struct ELengthUnitBase {
    enum value_type : int { m, dm, cm, mm, um };
    static constexpr std::array<std::string_view, 5> keys = {"m", "dm", "cm", "mm", "um"};
};

}  // namespace Libraries::Materials

extern template class ov::SmartEnum<Libraries::Materials::ELengthUnitBase>;

namespace Libraries::Materials {

using LengthUnit = ov::SmartEnum<ELengthUnitBase>;

}  // namespace Libraries::Materials
