// Colour spaces named by short strings such as "sRGB,E" (primaries and an optional white
// point), the shared spaces behind the default colour specs, and the standard illuminants
// with their white points and spectra.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/color/color_space.h"
#include "processing/utils/enumerations.h"

namespace ov {
struct Spectrum;
}

namespace axf::resource {

using Illuminant = axf::Illuminant;

struct RgbColorSpace {
    ov::MatrixT<float, 3, 3> toXYZ;  // column-major, linear values -> XYZ
    ov::ColorSpace space{ov::Primaries{}, ov::MatrixT<float, 2, 1>{}};
    bool valid = false;
};

// Strict parsing refuses unused pieces; lenient parsing warns about them and goes on.
RgbColorSpace parseColorSpaceString(const std::string& text, bool strict);
RgbColorSpace makeRgbColorSpace(const ov::ColorSpace& space);

const RgbColorSpace& xyzColorSpace();
const RgbColorSpace& sRgbEqualEnergyColorSpace();
const ov::ColorSpace& sRgbD65ColorSpace();

// std::runtime_error "Unknown illuminant <name>" for none and unlisted entries.
ov::MatrixT<float, 2, 1> getIlluminantWhitePoint(const Illuminant& entry);
std::optional<ov::MatrixT<float, 2, 1>> findIlluminantWhitePoint(const Illuminant& entry);
// Replaces `spectrum`; "E" is flat 1.0 on `wavelengths` (360 and 830 nm when empty).
void getIlluminantSpectrum(const Illuminant& entry, const std::vector<float>& wavelengths, ov::Spectrum& spectrum);
const std::wstring& getIlluminantName(const Illuminant& entry);

}  // namespace axf::resource
