/*
 * Hands out a material's derived properties, giving an empty optional where a value is missing or
 * has no meaning. The dominant colour is stored relative to the equal-energy white, so its getters
 * first adapt it to D65 and then convert it to Lab or encoded sRGB. Sizes are given out only when
 * width and height are both set.
 */
#include "processing/materials/material_properties.h"

#include <cmath>

#include "axf/resource/color_space_string.h"
#include "axf/resource/srgb_encoding.h"
#include "libs/color/color_space.h"

namespace Libraries::Materials {

namespace {

using Vec2 = ov::MatrixT<float, 2, 1>;
using Vec3 = ov::MatrixT<float, 3, 1>;
using Mat3 = ov::MatrixT<float, 3, 3>;

const Vec2 kD65(0.3127f, 0.3290f);
const Vec2 kD50Source(0.3457f, 0.3585f);

// Scales chromaticity to XYZ with Y = 1, so D65 becomes about (0.9505, 1, 1.0891). The y
// coordinate must not be zero.
Vec3 whiteOf(const Vec2& xy) { return Vec3(xy[0] / xy[1], 1.0f, (1.0f - xy[0] - xy[1]) / xy[1]); }

// M * ((M^-1 W) .* (M^-1 c)) with M the sRGB primaries under the equal-energy white.
Vec3 adaptTo(const MaterialProperties::Color& color, const Vec3& white) {
    // Both matrices are computed once, on first use, and shared by later calls.
    static const Mat3 m = [] {
        const ov::ColorSpace space = ov::ColorSpace::sRGB_EqualEnergy();
        return ov::conversion_to_XYZ(space.primaries, space.whitePoint);
    }();
    static const Mat3 inverse = ov::inverse3x3(m);
    const Vec3 w = inverse * white;
    const Vec3 c = inverse * Vec3(color[0], color[1], color[2]);
    // Scaling happens per channel in linear RGB: the equal-energy white (1, 1, 1) has c = (1, 1,
    // 1), so the product is w and the result is exactly the target white.
    return m * Vec3(w[0] * c[0], w[1] * c[1], w[2] * c[2]);
}

MaterialProperties::Color encodeSrgb(const MaterialProperties::Color& color, const axf::resource::WhitePoint& source) {
    static const axf::resource::ColorSpaceNonlinear_sRGB encoding(false, 0, kD65);
    // The colour is adapted to D65 for both RGB getters; they differ only in the source white
    // handed to the encoder.
    const Vec3 adapted = adaptTo(color, whiteOf(kD65));
    const float in[3] = {adapted[0], adapted[1], adapted[2]};
    MaterialProperties::Color out{};
    encoding.encode(ov::StridedRange<const float*>{in, 3, in + 3}, ov::StridedOpenRange<float*>{out.data(), 3}, nullptr,
                    nullptr, source);
    return out;
}

// Width by height not zero; a NaN product counts as not zero.
bool hasArea(float w, float h) { return !(w * h == 0.0f); }

}  // namespace

std::optional<MaterialProperties::Color> MaterialProperties::getDominantColorLabD65() const {
    if (!dominantColor) return std::nullopt;
    const Vec3 white = whiteOf(kD65);
    const Vec3 xyz = adaptTo(*dominantColor, white);
    // The CIE Lab curve: a cube root with a straight line for dark values, which meet at the
    // threshold. White has t = 1 in all three channels and gives L = 100, a = b = 0; black has f =
    // 0.1379 and gives L = 0.
    const auto f = [](double t) { return t > 0.008856451679 ? std::cbrt(t) : 7.787037037037 * t + 0.13793103448275862; };
    const double fx = f(static_cast<double>(xyz[0]) / white[0]);
    const double fy = f(static_cast<double>(xyz[1]) / white[1]);
    const double fz = f(static_cast<double>(xyz[2]) / white[2]);
    return Color{static_cast<float>(116.0 * fy - 16.0), static_cast<float>(500.0 * (fx - fy)),
                 static_cast<float>(200.0 * (fy - fz))};
}

std::optional<MaterialProperties::Color> MaterialProperties::getDominantColorRgbD65() const {
    if (!dominantColor) return std::nullopt;
    return encodeSrgb(*dominantColor, std::nullopt);
}

std::optional<MaterialProperties::Color> MaterialProperties::getDominantColorRgbD50() const {
    if (!dominantColor) return std::nullopt;
    return encodeSrgb(*dominantColor, kD50Source);
}

std::optional<LengthUnit> MaterialProperties::getDisplacementUnit() const {
    if (!displacementUnit.isKnownValue()) return std::nullopt;
    return displacementUnit;
}

std::optional<LengthUnit> MaterialProperties::getSizeUnit() const {
    if (!sizeUnit.isKnownValue()) return std::nullopt;
    return sizeUnit;
}

std::optional<float> MaterialProperties::getWidth() const {
    // Width depends on height too: 50 by 0 gives neither, so callers never get half a size.
    if (!hasArea(width, height)) return std::nullopt;
    return width;
}

std::optional<float> MaterialProperties::getHeight() const {
    if (!hasArea(width, height)) return std::nullopt;
    return height;
}

std::optional<LengthUnit> MaterialProperties::getMapUnit(Map map) const {
    // Maps have no unit of their own. The result is the common size unit, and is empty if either
    // the map has no area or that unit is unknown. The index is not checked, so map must be below
    // MapCount.
    if (!hasArea(mapSizes[map][0], mapSizes[map][1])) return std::nullopt;
    return getSizeUnit();
}

std::optional<float> MaterialProperties::getMapWidth(Map map) const {
    if (!hasArea(mapSizes[map][0], mapSizes[map][1])) return std::nullopt;
    return mapSizes[map][0];
}

std::optional<float> MaterialProperties::getMapHeight(Map map) const {
    if (!hasArea(mapSizes[map][0], mapSizes[map][1])) return std::nullopt;
    return mapSizes[map][1];
}

}  // namespace Libraries::Materials
