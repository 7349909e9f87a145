// The wavelength grid of a spectral sample as the CxF3 fields hold it: the first wavelength
// truncated into an unsigned 16-bit field, the step truncated into a signed one.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include <Eigen/Core>

namespace KORVELT::cxf::detail {

// Refuses grids the fields cannot hold instead of converting out of range.
inline std::pair<std::uint16_t, std::int16_t> wavelengthFields(const Eigen::VectorXf& wavelengths) {
    if (wavelengths.size() < 2) throw std::runtime_error("spectral sample needs at least two wavelengths");
    const float start = std::trunc(wavelengths[0]);
    const float increment = std::trunc(wavelengths[1] - wavelengths[0]);
    if (!std::isfinite(start) || !std::isfinite(increment) || start < 0.0f || start > 65535.0f ||
        increment < -32768.0f || increment > 32767.0f)
        throw std::runtime_error("wavelength range not representable in CxF3");
    return {static_cast<std::uint16_t>(start), static_cast<std::int16_t>(increment)};
}

}  // namespace KORVELT::cxf::detail
