// The properties derived from a material's appearance data for its metadata: dominant colour,
// size, texture-map sizes and displacement range, each handed out only when meaningful.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "processing/materials/length_unit.h"

namespace Libraries::Materials {

struct MaterialProperties {
    using Color = std::array<float, 3>;
    // The order of mapSizes.
    enum Map : std::size_t { Diffuse, Specular, Normal, Displacement, Alpha, Roughness, MapCount };

    std::optional<std::wstring> materialName;
    // Mean CIE XYZ relative to the equal-energy white.
    std::optional<Color> dominantColor;
    LengthUnit displacementUnit;
    std::optional<float> displacementMaxValue;  // micrometres
    LengthUnit sizeUnit;
    float width = 0;  // millimetres
    float height = 0;
    std::array<std::array<float, 2>, MapCount> mapSizes{};  // width, height in millimetres

    std::optional<std::wstring> getMaterialName() const { return materialName; }
    std::optional<Color> getDominantColorLabD65() const;
    std::optional<Color> getDominantColorRgbD65() const;
    std::optional<Color> getDominantColorRgbD50() const;
    std::optional<LengthUnit> getDisplacementUnit() const;
    std::optional<float> getDisplacementMaxValue() const { return displacementMaxValue; }
    std::optional<LengthUnit> getSizeUnit() const;
    std::optional<float> getWidth() const;
    std::optional<float> getHeight() const;
    std::optional<LengthUnit> getMapUnit(Map map) const;
    std::optional<float> getMapWidth(Map map) const;
    std::optional<float> getMapHeight(Map map) const;
};

}  // namespace Libraries::Materials
