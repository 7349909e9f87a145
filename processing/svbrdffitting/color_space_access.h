// Pixel colours moved into and out of a fit's colour space through its converter, for the
// colour steps. One object per thread: it keeps the converter's scratch vector.
#pragma once

#include <array>
#include <vector>

namespace KORVELT::fitting::svbrdffitting {

template <typename T>
class ColorConverter;

class FittingSpace {
public:
    explicit FittingSpace(const ColorConverter<float>& converter);

    // The pixel's three values in the fitting space; its luminance there through `luminance`.
    std::array<float, 3> toFitting(const float* pixel, float* luminance = nullptr);
    void fromFitting(const std::array<float, 3>& v, float* pixel);
    // The converter's luminance weights applied to a fitting-space colour.
    float luminance(const std::array<float, 3>& v) const;

private:
    const ColorConverter<float>* converter;
    std::array<double, 3> weights;
    std::vector<float> scratch;
};

// v brought from luminance a to target: its chromaticity is kept, but a colour lifted by more
// than 1.5 times is blended towards grey of the target, fully so from 7.5 times on. a <= 0
// keeps the scale.
std::array<float, 3> rescaleTowards(const std::array<float, 3>& v, float a, float target);

}  // namespace KORVELT::fitting::svbrdffitting
