// Model descriptions and one-pixel parameter images of the SVBRDF record tests, written as
// their key texts.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/image/image.h"
#include "processing/brdf/svbrdf.h"
#include "processing/brdf/tests/coat_test_support.h"

namespace KORVELT::brdf::test {

// A null text is an unset entry; a null Fresnel text is no Fresnel term.
inline BrdfModelInfo describe(const wchar_t* model, const wchar_t* variant, const wchar_t* fresnel,
                              bool anisotropic = false) {
    BrdfModelInfo info;
    info.model = key<BrdfModelEntry>(model);
    info.variant = key<BrdfVariantEntry>(variant);
    info.hasFresnel = fresnel != nullptr;
    info.fresnelVariant = key<FresnelVariantEntry>(fresnel);
    info.anisotropic = anisotropic;
    return info;
}

inline BrdfModelInfo describe(const wchar_t* model, const wchar_t* fresnel) {
    return describe(model, nullptr, fresnel);
}

inline void setPixel(svbrdf& s, std::int32_t type, const std::vector<float>& values) {
    ov::Image<float> pixel(ov::ImageDimensions(1, 1, 1, values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) pixel.data()[i] = values[i];
    s.setParameterImage(type, pixel, axf::ImageOrigin(), true);
}

}  // namespace KORVELT::brdf::test
