// How the channel values of a non-spectral colour spec relate to spectra: a canonical space
// (observer response functions weighted by an illuminant) and a linear transform between the
// colour space and that canonical space. Both are immutable once shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/color_space_string.h"
#include "axf/version.h"
#include "libs/color/spectrum.h"

namespace ov {
// Forward declarations are enough because these types appear here only behind shared_ptr. Code
// that calls their methods has to include their own headers.
class ColorTransform;
class MatrixColorTransform;
}  // namespace ov

namespace axf {
class AxFBaseNode;
class AxFColorSpecNode;
}  // namespace axf

namespace axf::resource {

using CIEObserver = axf::Observer;
using TristimulusMethod = axf::TristimulusMethod;
using Chromaticity = ov::MatrixT<float, 2, 1>;

// The factories hand instances out as shared_ptr to const, so fields must be complete before an
// object is shared. A spec can also serve as a map key in the reconstruction code, where changing
// it later would upset lookups.
class CanonicalSpectralProjectionSpec {
public:
    CIEObserver observer;
    std::vector<float> observerParameters;
    ov::SpectrumArray spectralResponse;
    TristimulusMethod method;
    Illuminant illuminant;
    ov::Spectrum lightSpectrum;
    // May be empty, in which case the reconstruction code falls back to scaling without a white.
    // Otherwise it holds one entry per channel, and since the entries are used as divisors there,
    // they must not be zero.
    Eigen::VectorXf whiteNormalization;
    // One row per channel and one column per wavelength, the transpose of the N x C integration
    // matrices. Reconstruction works from this member and not from spectralResponse.
    ov::SpectrumArray weightedResponse;
    std::uint64_t hash = 0;

    CanonicalSpectralProjectionSpec() = default;
    // Takes each public field except weightedResponse and hash. Those two depend on the others and
    // have no argument here.
    CanonicalSpectralProjectionSpec(const CIEObserver& observer, const std::vector<float>& observerParameters,
                                    const ov::SpectrumArray& spectralResponse, const TristimulusMethod& method,
                                    const Illuminant& illuminant, const ov::Spectrum& lightSpectrum,
                                    const Eigen::VectorXf& whiteNormalization);

    static boost::shared_ptr<const CanonicalSpectralProjectionSpec> makeWithWhitePoint(
        const CIEObserver& observer, const std::vector<float>& parameters, const TristimulusMethod& method,
        const Illuminant& illuminant, const Chromaticity& white);
    // For response curves that are given directly: there is no observer, method or illuminant
    // argument to look them up by.
    static boost::shared_ptr<const CanonicalSpectralProjectionSpec> makeFromResponse(
        const ov::SpectrumArray& response, const ov::Spectrum& lightSpectrum, const Eigen::VectorXf& whiteNormalization);
    static boost::shared_ptr<const CanonicalSpectralProjectionSpec> makeForObserver(int observerIndex);

    // Non-const, so it can run only while the object is still mutable, before it is held through a
    // pointer to const. Check the result before sharing the object.
    bool initialize();

    // Reconstruction tests this as well as the row count of weightedResponse, and builds a direct
    // XYZ transform only when both are 3.
    std::size_t getChannelCount() const;
    // Looks at the observer value alone; the parameters and the stored response curves play no
    // part in the answer.
    bool hasStandardObserver() const { return observer.isKnownValue(); }
    Illuminant getEffectiveIlluminant() const;
    // CIE 1931 under E: the canonical values are XYZ itself.
    bool isPlainXYZ() const;

    // Empty wavelengths: no resampling.
    ov::SpectrumArray getObserverResponse(const Eigen::VectorXf& wavelengths) const;
    ov::Spectrum getIlluminantSpectrum(const Eigen::VectorXf& wavelengths) const;
    ov::SpectrumArray getWeightedResponse(const Eigen::VectorXf& wavelengths) const;

    // M is N x C (one row per wavelength).
    ov::RowMajorMatrixXf normalizeIntegrationMatrix(const ov::RowMajorMatrixXf& m) const;
    std::shared_ptr<const ov::ColorTransform> makeProjectionTransform(
        const Eigen::VectorXf& wavelengths, int mode,
        const std::shared_ptr<const ov::MatrixColorTransform>& fromCanonical) const;

    bool isEquivalent(const CanonicalSpectralProjectionSpec& other) const;
    // Together with isIdentical, this is what reconstruction specs use to compare the keys of
    // their direct transforms, so a change here also changes when two reconstructions count as
    // equal.
    bool isEqual(const CanonicalSpectralProjectionSpec& other) const;
    bool isIdentical(const CanonicalSpectralProjectionSpec& other) const;
    bool isSupportedBy(const AxFVersion& version, std::wstring* message) const;
    bool writeToNode(AxFColorSpecNode* node, bool notify) const;

private:
    std::shared_ptr<const ov::ColorTransform> makeProjection(
        const Eigen::VectorXf& wavelengths, int mode,
        const std::shared_ptr<const ov::MatrixColorTransform>& fromCanonical) const;
};

boost::shared_ptr<const CanonicalSpectralProjectionSpec> readCanonicalSpectralProjectionSpec(AxFColorSpecNode* node);
// Reconstruction files its direct XYZ transforms under this key and also derives its default basis
// from this projection.
const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& defaultCanonicalProjection();

class SpectralProjectionSpec {
public:
    boost::shared_ptr<const CanonicalSpectralProjectionSpec> canonical;
    // With four entries the white sits at index 3, after the three primaries. Test for an empty
    // vector before indexing.
    std::vector<Chromaticity> chromaticities;  // empty, or red, green, blue, white
    // Maps colour values to canonical values. This is the matrix to pass to
    // makeToSpectralTransform, which applies it ahead of the basis: colour values, then canonical
    // values, then a spectrum.
    std::shared_ptr<const ov::MatrixColorTransform> toCanonical;
    // The opposite direction, for the path from a spectrum through canonical values to the colour
    // space.
    std::shared_ptr<const ov::MatrixColorTransform> fromCanonical;

    // Only the matrix towards the canonical space is passed in; the opposite one is not an
    // argument.
    static boost::shared_ptr<const SpectralProjectionSpec> makeFromCanonical(
        const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& canonical,
        const std::shared_ptr<const ov::MatrixColorTransform>& toCanonical);
    static boost::shared_ptr<const SpectralProjectionSpec> makeFromChromaticities(
        const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& canonical, const ov::Primaries& primaries,
        const Chromaticity& white, const std::shared_ptr<const ov::MatrixColorTransform>& toCanonical);
    // M maps colour values to XYZ (column vectors).
    static boost::shared_ptr<const SpectralProjectionSpec> makeFromMatrix(const ov::MatrixT<float, 3, 3>& m);
    static boost::shared_ptr<const SpectralProjectionSpec> makeFromColorSpace(const RgbColorSpace& space,
                                                                              bool useMatrix);

    // Non-const like initialize() above, so it has to run before the spec is shared as const.
    bool derive();
    std::size_t getChannelCount() const;
    bool hasChromaticities() const;
    bool isComplete() const;

    std::shared_ptr<const ov::ColorTransform> makeSpectralTransform(const Eigen::VectorXf& wavelengths) const;
    std::shared_ptr<const ov::ColorTransform> makeSpectralTransform(const Eigen::VectorXf& wavelengths, int mode) const;

    bool isEquivalent(const SpectralProjectionSpec& other) const;
    bool isEqual(const SpectralProjectionSpec& other) const;
    bool isIdentical(const SpectralProjectionSpec& other) const;
    bool hasEqualTransformMatrix(const SpectralProjectionSpec& other) const;
    bool isSupportedBy(const AxFVersion& version, std::wstring* message) const;
    bool writeToNode(AxFColorSpecNode* node, bool notify) const;
};

boost::shared_ptr<const SpectralProjectionSpec> readSpectralProjectionSpec(
    AxFColorSpecNode* node, const std::shared_ptr<const ov::MatrixColorTransform>& xyzTransform);
const boost::shared_ptr<const SpectralProjectionSpec>& xyzEProjection();
const boost::shared_ptr<const SpectralProjectionSpec>& sRgbEProjection();

// Spectra stored as "Wavelengths" [N] and "Data" [N] or [R][N]: empty when either is missing,
// the shapes disagree or a read fails.
ov::Spectrum readSpectrum(const AxFBaseNode* node);
// An empty result is not an error for the reconstruction reader: it becomes a spec without a
// basis.
ov::SpectrumArray readSpectrumArray(const AxFBaseNode* node);
// Float datasets without data-type markers.
void writeSpectrum(AxFBaseNode* node, const ov::Spectrum& spectrum);
void writeSpectrumArray(AxFBaseNode* node, const ov::SpectrumArray& spectra);

namespace detail {
// Fingerprint helpers: q = trunc(scale * v + 0.5) in single precision, NaN as 0, saturating.
std::int64_t quantizeSigned(float value, float scale);
// Worked example with scale 10: 0.25 gives 2.5 + 0.5 = 3, while 0.125 gives 1.25 + 0.5 = 1.75,
// truncated to 1. Saturation means a negative value below the range ends at 0.
std::uint64_t quantizeUnsigned(float value, float scale);
std::uint64_t hashCombine(std::uint64_t seed, std::int64_t q);
// The seed lets several spectra feed one fingerprint: pass the hash so far as the seed of the next
// call.
std::uint64_t hashSpectrum(const ov::Spectrum& spectrum, std::uint64_t seed);
std::uint64_t hashSpectrumArray(const ov::SpectrumArray& spectra, std::uint64_t seed);
// The float 9.9999994e-11 (bits 0x2EDBE6FE).
bool frobeniusClose(const ov::RowMajorMatrixXf& a, const ov::RowMajorMatrixXf& b);
}  // namespace detail

}  // namespace axf::resource
