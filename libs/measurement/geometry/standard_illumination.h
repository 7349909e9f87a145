// The standard illuminations and standard geometries that a measurement geometry can name.
#pragma once

#include <array>
#include <string_view>

#include "libs/measurement/common/smart_enum.h"

namespace ov::measurement {

// The M0 to M3 keys are the measurement conditions of ISO 13655; the others name further
// light sources.
struct StandardIlluminationBase {
    enum value_type : int { M0_Incandescent, M1_Daylight, M2_UVExcluded, M3_Polarized, Flash, LED, Ambient, Custom };
    static constexpr std::array<std::string_view, 8> keys = {
        "M0_Incandescent", "M1_Daylight", "M2_UVExcluded", "M3_Polarized", "Flash", "LED", "Ambient", "Custom"};
};

// The ASTM D523 specular gloss method.
struct StandardGeometryBase {
    enum value_type : int { ASTM_D523_Gloss };
    static constexpr std::array<std::string_view, 1> keys = {"ASTM_D523_Gloss"};
};

using StandardIllumination = SmartEnum<StandardIlluminationBase>;
using StandardGeometry = SmartEnum<StandardGeometryBase>;

}  // namespace ov::measurement

extern template class ov::SmartEnum<ov::measurement::StandardIlluminationBase>;
extern template class ov::SmartEnum<ov::measurement::StandardGeometryBase>;
