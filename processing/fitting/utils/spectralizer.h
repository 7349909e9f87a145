// Spectralizers turn fitted CIE XYZ colours ("XYZ,E") back into spectra over the wavelengths of
// a basis of measured reflectances, so that a spectrally measured material keeps spectral
// textures. Built once from the basis, then used read-only through a pointer to the base.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "libs/color/spectrum.h"

namespace axf::resource {
class ColorSpec;
}
namespace ov {
class ColorTransform;
}

namespace KORVELT::fitting::utils {

class Spectralizer {
public:
    Spectralizer(const Spectralizer&) = delete;
    Spectralizer& operator=(const Spectralizer&) = delete;
    virtual ~Spectralizer();

    // One value per basis wavelength for an "XYZ,E" triple.
    virtual std::vector<float> spectralize(const std::array<float, 3>& xyz) const = 0;

    // The spectral colour spec "spectral" over the basis wavelengths: what spectralize returns.
    const boost::shared_ptr<const axf::resource::ColorSpec>& getColorSpec() const { return colorSpec; }

protected:
    explicit Spectralizer(const Eigen::VectorXf& wavelengths);

private:
    boost::shared_ptr<const axf::resource::ColorSpec> colorSpec;
};

// A linear reconstruction from XYZ; only the base of RankCompletingSpectralizer.
class SimpleSpectralizer : public Spectralizer {
public:
    std::vector<float> spectralize(const std::array<float, 3>& xyz) const override;

protected:
    // std::runtime_error "spectralization failed" when the basis gives no reconstruction.
    explicit SimpleSpectralizer(const ov::SpectrumArray& basis);

private:
    std::shared_ptr<const ov::ColorTransform> transform;
};

// Reconstructs with the basis, first completed by chart patches when its colours do not span
// all of XYZ (a rank-deficient basis has no unique linear inverse).
class RankCompletingSpectralizer : public SimpleSpectralizer {
public:
    // std::runtime_error "spectralization failed".
    explicit RankCompletingSpectralizer(const ov::SpectrumArray& basis);
};

// Reuses the basis row that explains most of a colour and reconstructs only the remainder, so
// that colours close to a measured one come back as (nearly) that measured spectrum.
class LookupSpectralizer : public Spectralizer {
public:
    // std::runtime_error "spectralization failed"; std::invalid_argument "Dynamic Eigen Matrix
    // columns do not match the conversion template" when the colours of the rows are not triples.
    explicit LookupSpectralizer(const ov::SpectrumArray& basis);

    std::vector<float> spectralize(const std::array<float, 3>& xyz) const override;

private:
    ov::SpectrumArray basis;
    std::vector<std::array<float, 3>> basisXyz;
    // 1 / clamp(max of the row, FLT_MIN, 1): how far a dim row may be scaled up.
    std::vector<float> maxScales;
    // The colour spec's own reconstruction, for what no row explains.
    std::shared_ptr<const ov::ColorTransform> fallback;
};

// "XYZ,E" to spectra at `wavelengths`, reconstructed with `reconstructionBasis` (the colour
// spec's own reconstruction when it is empty). std::runtime_error "spectralization failed".
std::shared_ptr<const ov::ColorTransform> makeXyzToSpectralTransform(const ov::SpectrumArray& reconstructionBasis,
                                                                     const Eigen::VectorXf& wavelengths);

// The basis with rows of the training set `candidateSet` appended until the colours of its rows
// span XYZ (unchanged when they already do); empty when no row has a colour, there is no
// projection to XYZ or no candidate raises the rank.
std::optional<ov::SpectrumArray> completeSpectralBasisRank(ov::SpectrumArray basis, int candidateSet);

namespace detail {
// Converted colours as triples; std::invalid_argument "Dynamic Eigen Matrix columns do not match
// the conversion template" for a colour of another length.
std::vector<std::array<float, 3>> toTriples(const std::vector<Eigen::VectorXf>& colors);
}  // namespace detail

}  // namespace KORVELT::fitting::utils
