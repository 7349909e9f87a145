// Program-wide smart enumerations of the processing library beside the log severities: the
// clear-coat transmission models, the kinds of decoder and the angular parametrisations of
// tabulated car-paint data. Their dictionaries are built by this library (enumerations.cpp).
#pragma once

#include <array>
#include <string_view>

#include "libs/measurement/common/smart_enum.h"

namespace KORVELT::brdf {

struct ETransmissionModelBase {
    enum value_type : int { RefractiveDirac, NonRefractiveDirac, GGX };
    static constexpr std::array<std::string_view, 3> keys = {"RefractiveDirac", "NonRefractiveDirac", "GGX"};
};

// Colour tables over half and difference angles (isotropic, not reciprocal), and flake BTFs
// over flake and incidence angles.
struct EFlakesParametrizationBase {
    enum value_type : int { HalfDiffIsotropicNonreciprocal, ThetaFI };
    static constexpr std::array<std::string_view, 2> keys = {"HalfDiffIsotropicNonreciprocal", "ThetaFI"};
};

}  // namespace KORVELT::brdf

namespace KORVELT::decode {

struct EDecoderTypeBase {
    enum value_type : int { CPUDecoder, OpenGL };
    static constexpr std::array<std::string_view, 2> keys = {"CPUDecoder", "OpenGL"};
};

}  // namespace KORVELT::decode

extern template class ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase>;
extern template class ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>;
extern template class ov::SmartEnum<KORVELT::decode::EDecoderTypeBase>;
