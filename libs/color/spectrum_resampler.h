// Moving spectra between wavelength grids: a natural cubic spline through the source samples,
// after a Gaussian smoothing when the target grid is coarser, and the common grid on which two
// spectral data sets can be compared.
#pragma once

#include "libs/color/spectrum.h"

#include <optional>

namespace ov {

class SpectrumResampler {
public:
    // Empty grids, no smoothing; setWavelengths makes it usable.
    SpectrumResampler() = default;
    SpectrumResampler(const Eigen::VectorXf& source, const Eigen::VectorXf& target);

    // The source needs at least two strictly ascending wavelengths (std::invalid_argument
    // otherwise); the target is expected to be ascending. Smoothing is set up when the first
    // target step is larger than the first source step.
    void setWavelengths(const Eigen::VectorXf& source, const Eigen::VectorXf& target);

    // Reads one value per source wavelength and writes one per target wavelength; `in` and
    // `out` may be the same buffer. Targets outside the source range give 0. The vector forms
    // and the free functions below check the lengths (std::invalid_argument).
    void resample(const float* in, float* out) const;
    Eigen::VectorXf resample(const Eigen::VectorXf& in) const;
    // Writes into the storage of `out`, which already holds target-length values.
    void resample(const Eigen::VectorXf& in, Eigen::VectorXf& out) const;

    const Eigen::VectorXf& getSourceWavelengths() const { return m_sourceWavelengths; }
    const Eigen::VectorXf& getTargetWavelengths() const { return m_targetWavelengths; }
    bool isSmoothing() const { return m_smoothing; }

private:
    Eigen::VectorXf m_sourceWavelengths;
    Eigen::VectorXf m_targetWavelengths;
    bool m_smoothing = false;
    RowMajorMatrixXf m_smoothingMatrix;  // normalised Gaussian rows; only while smoothing
};

// In place: nothing changes for a spectrum without values or when `target` equals the current
// wavelengths element by element.
void resample(Spectrum& spectrum, const Eigen::VectorXf& target);
void resample(SpectrumArray& spectra, const Eigen::VectorXf& target);
Spectrum resampled(const Spectrum& spectrum, const Eigen::VectorXf& target);
SpectrumArray resampled(const SpectrumArray& spectra, const Eigen::VectorXf& target);

// The grid on which two spectral grids can be compared. Without a required resolution a grid
// that lies within the other's range with a mean interval that is not larger is taken as it is
// (and flagged as a subset); otherwise the overlap is sampled at the finer mean interval, or at
// the required resolution unless one of the grids is finer than that by 0.05 nm or more.
class CommonWavelengths {
public:
    explicit CommonWavelengths(std::optional<detail::name_argument_type<float, 0>> resolution = std::nullopt);
    CommonWavelengths(const Eigen::VectorXf& first, const Eigen::VectorXf& second,
                      std::optional<detail::name_argument_type<float, 0>> resolution = std::nullopt);

    void setWavelengths(const Eigen::VectorXf& first, const Eigen::VectorXf& second);

    const Eigen::VectorXf& getCommonWavelengths() const { return m_commonWavelengths; }
    const std::optional<detail::name_argument_type<float, 0>>& getRequiredResolution() const {
        return m_requiredResolution;
    }
    bool isFirstSubsetOfSecond() const { return m_firstSubsetOfSecond; }
    bool isSecondSubsetOfFirst() const { return m_secondSubsetOfFirst; }

private:
    std::optional<detail::name_argument_type<float, 0>> m_requiredResolution;
    bool m_firstSubsetOfSecond = false;
    bool m_secondSubsetOfFirst = false;
    Eigen::VectorXf m_commonWavelengths;
};

Eigen::VectorXf getCommonWavelengths(
    const Eigen::VectorXf& first, const Eigen::VectorXf& second,
    std::optional<detail::name_argument_type<float, 0>> resolution = std::nullopt);

namespace detail {
// Same length and every element equal (NaN counts as different).
bool equalWavelengths(const Eigen::VectorXf& a, const Eigen::VectorXf& b);
}  // namespace detail

}  // namespace ov
