// RGB colour spaces as three primary chromaticities and a white point: named primaries and
// white points, colour-space strings ("sRGB", "sRGB,D50"), the matrices between a space and CIE
// XYZ, and chromatic adaptation between white points. Matrices map column vectors.
#pragma once

#include "libs/color/matrix.h"

#include <array>
#include <optional>
#include <string>

namespace ov {

using Primaries = std::array<MatrixT<float, 2, 1>, 3>;

struct ColorSpace {
    Primaries primaries;  // xy of red, green, blue
    MatrixT<float, 2, 1> whitePoint;

    ColorSpace(const Primaries& primaries_, const MatrixT<float, 2, 1>& whitePoint_)
        : primaries(primaries_), whitePoint(whitePoint_) {}

    static ColorSpace XYZ();
    static ColorSpace sRGB_D65();
    static ColorSpace sRGB_EqualEnergy();
    // A primaries name, optionally a comma and a white-point name, letter case ignored; without
    // a white point the primaries' default one. std::runtime_error names the unknown field.
    static ColorSpace fromName(const std::string& name);
    // Primaries and white of an RGB-to-XYZ matrix.
    static ColorSpace fromMatrixToXYZ(const MatrixT<float, 3, 3>& toXYZ);

    // "primaries,white" when both have a name.
    std::optional<std::string> getName() const;

    // All eight coordinates equal (a NaN makes them unequal).
    friend bool operator==(const ColorSpace& a, const ColorSpace& b);
    friend bool operator!=(const ColorSpace& a, const ColorSpace& b) { return !(a == b); }
};

// Every coordinate closer than 0.5 / precision.
bool fuzzy_equal(const ColorSpace& a, const ColorSpace& b, float precision);

namespace primaries {
std::optional<Primaries> from_name(const std::string& name);
// The first table row within 5e-5 in every coordinate (sRGB before Rec709).
std::optional<std::string> get_name(const Primaries& primaries);
}  // namespace primaries

namespace whitepoint {
std::optional<MatrixT<float, 2, 1>> from_name(const std::string& name);
std::optional<std::string> get_name(const MatrixT<float, 2, 1>& whitePoint);
}  // namespace whitepoint

// The adjugate over the determinant; the zero matrix when |det| <= 1.1920929e-7.
MatrixT<float, 3, 3> inverse3x3(const MatrixT<float, 3, 3>& m);

// XYZ = M * RGB, scaled so that RGB (1, 1, 1) is the white with Y = 1 (the identity for the
// XYZ primaries with the equal-energy white).
MatrixT<float, 3, 3> conversion_to_XYZ(const Primaries& primaries, const MatrixT<float, 2, 1>& white);
MatrixT<float, 3, 3> conversion_from_XYZ(const Primaries& primaries, const MatrixT<float, 2, 1>& white);

enum class ChromaticAdaptation : int {
    Bradford = 0,
    Sharp = 1,
    CMCCAT2000 = 2,
    CAT02 = 3,
    None = 4,
};

// Maps XYZ under `from` to XYZ under `to` by scaling the method's cone responses.
MatrixT<float, 3, 3> getChromaticAdaptationMatrix(const MatrixT<float, 2, 1>& from,
                                                  const MatrixT<float, 2, 1>& to,
                                                  ChromaticAdaptation method);

}  // namespace ov
