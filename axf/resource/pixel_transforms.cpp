/*
 * Converts strided pixels between a colour spec and a nonlinear colour encoding, in both
 * directions. The conversions that take options try a spectral transform if the mode and the spec
 * allow it, then go through RGB with the chosen primaries and a matrix; the float encoding goes
 * straight to XYZ. The transform, the matrix and the adaptation white are handed to the encoding,
 * which does the pixel work. If no transform exists, pixels are still converted as sRGB,E, but the
 * result is false. Standard exceptions are logged and also give false, so false alone does not
 * tell whether the destination was filled.
 */
#include "axf/resource/pixel_transforms.h"

#include <exception>
#include <string>

#include "axf/detail/log.h"
#include "axf/detail/widen.h"
#include "libs/color/color_space.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace {

// Equal-energy white: x = y = 1/3 leaves z = 1/3, so X, Y and Z are equal.
const ov::MatrixT<float, 2, 1> kE(1.0f / 3.0f, 1.0f / 3.0f);

Matrix3 rgbToXYZ(const ov::Primaries& primaries, const ov::MatrixT<float, 2, 1>& white) {
    return ov::conversion_to_XYZ(primaries, white);
}

// The "sRGB,E" matrix to XYZ.
const Matrix3& sRgbEMatrix() { return sRgbEqualEnergyColorSpace().toXYZ; }

// Mode 1 asks for a spec that is itself spectral; mode 2 also admits a non-spectral one with a
// spectral definition. Other values choose the matrix path.
bool spectralPath(const ColorSpec& spec, std::int32_t spectralMode) {
    if (spectralMode == 1) return spec.isSpectral() && spec.hasSpectralDefinition();
    if (spectralMode == 2) return spec.hasSpectralDefinition();
    return false;
}

// Encoding and decoding both build their projection here, so the same options give the same
// illuminant and white point in both directions.
boost::shared_ptr<const CanonicalSpectralProjectionSpec> canonicalFor(const NonlinearTransformOptions& options) {
    return makeCanonicalProjection(0, {}, 0, options.illuminant, options.whitePoint);
}

}  // namespace

// The white point is computed from the illuminant once, here; assigning another illuminant later
// does not update it.
NonlinearTransformOptions::NonlinearTransformOptions(const Illuminant& illuminant_, std::int32_t spectralMode_)
    : illuminant(illuminant_), whitePoint(getIlluminantWhitePoint(illuminant_)), spectralMode(spectralMode_) {}

boost::shared_ptr<const CanonicalSpectralProjectionSpec> makeCanonicalProjection(
    int observerIndex, const std::vector<float>& observerParameters, int methodIndex, const Illuminant& illuminant,
    const ov::MatrixT<float, 2, 1>& whitePoint) {
    CIEObserver observer;
    // The range test guards the cast: an index outside 0 to 2 leaves the observer as
    // default-constructed. Likewise, a method index other than 0 leaves the method unassigned.
    if (observerIndex >= 0 && observerIndex < 3) observer.assign(static_cast<EObserverBase::value_type>(observerIndex));
    TristimulusMethod method;
    if (methodIndex == 0) method.assign(ETristimulusMethodBase::Default);
    return CanonicalSpectralProjectionSpec::makeWithWhitePoint(observer, observerParameters, method, illuminant,
                                                               whitePoint);
}

bool toColorSpaceNonlinear(const ColorSpaceNonlinear& encoding, const ov::StridedRange<const float*>& source,
                           const ov::StridedOpenRange<std::uint8_t*>& destination, const ColorSpec& spec,
                           const NonlinearTransformOptions& options, int mode) {
    try {
        const WhitePoint adaptation = options.whitePoint;
        if (spectralPath(spec, options.spectralMode)) {
            const ColorSpecPtr used = spec.hasReconstructionBasis(false) ? spec.self() : spec.adapt(1);
            const auto t = used->getTransformTo(SpectralProjectionSpec::makeFromCanonical(canonicalFor(options), nullptr), mode);
            // A missing transform is no failure yet; control drops to the matrix path below.
            if (t) {
                encoding.encode(source, destination, t, nullptr, adaptation);
                return true;
            }
        }
        const auto target = SpectralProjectionSpec::makeFromChromaticities(defaultCanonicalProjection(), options.primaries,
                                                                           kE, nullptr);
        const auto t = spec.getTransformTo(target, mode);
        // The target RGB has white E, while this matrix uses the options' white point. Source
        // white thus becomes RGB (1, 1, 1) and then the chosen white point, not E.
        Matrix3 m = rgbToXYZ(options.primaries, options.whitePoint);
        if (!t) {
            axf::detail::log(axf::detail::kWarning,
                             L"transform to ColorSpaceNonlinear: invalid/unsupported source color spec; falling back to "
                             L"sRGB,E assumption (if applicable)");
            // Read from right to left: the source numbers are taken as sRGB,E and brought to XYZ,
            // then to RGB of the chosen primaries with white E, and then by the former m to XYZ
            // with the chosen white.
            m = m * ov::inverse3x3(rgbToXYZ(options.primaries, kE)) * sRgbEMatrix();
        }
        encoding.encode(source, destination, t, &m, adaptation);
        return t != nullptr;
    } catch (const std::exception& e) {
        axf::detail::log(axf::detail::kError, L"transform to ColorSpaceNonlinear: " + axf::detail::widen(e.what()));
        return false;
    }
}

bool toColorSpaceNonlinear(const ColorSpaceNonlinear& encoding, const ov::StridedRange<const float*>& source,
                           const ov::StridedOpenRange<float*>& destination, const ColorSpec& spec,
                           const WhitePoint& adaptation, int mode) {
    try {
        // The target is already XYZ, so a found transform needs no matrix. In the fallback it is
        // the other way round: no transform, and the sRGB,E matrix alone.
        const auto t = spec.getTransformTo(xyzEProjection(), mode);
        if (t) {
            encoding.encode(source, destination, t, nullptr, adaptation);
            return true;
        }
        axf::detail::log(axf::detail::kWarning,
                         L"transform to ColorSpaceNonlinear: invalid/unsupported source color spec; falling back to "
                         L"sRGB,E assumption (if applicable)");
        encoding.encode(source, destination, nullptr, &sRgbEMatrix(), adaptation);
        return false;
    } catch (const std::exception& e) {
        axf::detail::log(axf::detail::kError, L"transform to ColorSpaceNonlinear: " + axf::detail::widen(e.what()));
        return false;
    }
}

bool fromColorSpaceNonlinear(const ColorSpaceNonlinearReversible& encoding, const ov::StridedRange<const float*>& source,
                             const ov::StridedOpenRange<float*>& destination, const ColorSpec& spec,
                             const NonlinearTransformOptions& options, int mode) {
    try {
        const WhitePoint adaptation = options.whitePoint;
        if (spectralPath(spec, options.spectralMode)) {
            const auto canonical = canonicalFor(options);
            const auto projection = SpectralProjectionSpec::makeFromCanonical(canonical, nullptr);
            ColorTransformPtr t;
            // Three non-spectral channels match the three tristimulus values, so the forward
            // transform can be inverted. Other specs have no such inverse; for them a source spec
            // with a reconstruction derived from the same projection is made and transformed to
            // the destination spec.
            if (!spec.isSpectral() && spec.getNumChannels() == 3) {
                const ColorSpecPtr used = spec.hasReconstructionBasis(false) ? spec.self() : spec.adapt(1);
                if (const auto u = used->getTransformTo(projection, mode)) t = u->getInverse(u);
            } else {
                const auto lit = ColorSpec::createNonSpectral(
                    "lit", projection, SpectralReconstructionSpec::deriveFromProjection(canonical, ov::SpectrumArray(), 4));
                t = lit->getTransformTo(spec, mode, 0);
            }
            if (t) {
                encoding.decode(source, destination, t, nullptr, adaptation);
                return true;
            }
        }
        const ColorSpecPtr custom = ColorSpec::fromMatrix(rgbToXYZ(options.primaries, kE), false, "custom");
        const auto t = custom->getTransformTo(spec, mode, 1);
        // The mirror of the encoding matrix: XYZ of the chosen white point becomes RGB (1, 1, 1),
        // which the custom spec, built with white E, then carries on to the destination spec.
        Matrix3 m = ov::inverse3x3(rgbToXYZ(options.primaries, options.whitePoint));
        if (!t) {
            axf::detail::log(axf::detail::kWarning,
                             L"transform from ColorSpaceNonlinear: invalid/unsupported dest color spec; falling back to "
                             L"sRGB,E assumption (if applicable)");
            // Again from right to left: XYZ to RGB of the chosen primaries, to XYZ with white E,
            // to sRGB,E. The chosen white ends at (1, 1, 1).
            m = ov::inverse3x3(sRgbEMatrix()) * rgbToXYZ(options.primaries, kE) * m;
        }
        encoding.decode(source, destination, t, &m, adaptation);
        return t != nullptr;
    } catch (const std::exception& e) {
        axf::detail::log(axf::detail::kError, L"transform from ColorSpaceNonlinear: " + axf::detail::widen(e.what()));
        return false;
    }
}

}  // namespace axf::resource
