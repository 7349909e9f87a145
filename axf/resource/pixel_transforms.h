// Pixel values between a colour spec and a non-linear encoding (8-bit or float sRGB): the
// spec's own transform to a linear target, with an "sRGB,E" reading when it offers none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "axf/resource/color_spec.h"
#include "axf/resource/srgb_encoding.h"

namespace axf::resource {

struct NonlinearTransformOptions {
    Illuminant illuminant;
    ov::MatrixT<float, 2, 1> whitePoint{0.3127f, 0.3290f};
    ov::Primaries primaries{ov::MatrixT<float, 2, 1>(0.64f, 0.33f), ov::MatrixT<float, 2, 1>(0.30f, 0.60f),
                            ov::MatrixT<float, 2, 1>(0.15f, 0.06f)};
    // 0 never spectral, 1 for spectral colour specs, 2 for every one with a spectral definition.
    std::int32_t spectralMode = 0;

    NonlinearTransformOptions() = default;
    // The white point is the illuminant's ("Unknown illuminant ..." when it has none).
    NonlinearTransformOptions(const Illuminant& illuminant, std::int32_t spectralMode);
};

// True when the colour spec supplied the transform; false after the fallback or an error.
bool toColorSpaceNonlinear(const ColorSpaceNonlinear& encoding, const ov::StridedRange<const float*>& source,
                           const ov::StridedOpenRange<std::uint8_t*>& destination, const ColorSpec& sourceSpec,
                           const NonlinearTransformOptions& options, int mode);
bool toColorSpaceNonlinear(const ColorSpaceNonlinear& encoding, const ov::StridedRange<const float*>& source,
                           const ov::StridedOpenRange<float*>& destination, const ColorSpec& sourceSpec,
                           const WhitePoint& adaptation, int mode);
bool fromColorSpaceNonlinear(const ColorSpaceNonlinearReversible& encoding, const ov::StridedRange<const float*>& source,
                             const ov::StridedOpenRange<float*>& destination, const ColorSpec& destinationSpec,
                             const NonlinearTransformOptions& options, int mode);

boost::shared_ptr<const CanonicalSpectralProjectionSpec> makeCanonicalProjection(
    int observerIndex, const std::vector<float>& observerParameters, int methodIndex, const Illuminant& illuminant,
    const ov::MatrixT<float, 2, 1>& whitePoint);

}  // namespace axf::resource
