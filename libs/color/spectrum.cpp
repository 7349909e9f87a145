/*
 * Implements the value types for one spectrum and for several spectra over one grid, and builds
 * and inspects wavelength grids. A spectrum array stores one spectrum per row, so reading or
 * writing a spectrum turns a row into a column vector or back. The three grid builders form a
 * chain: the interval forms work out a sample count or an end wavelength, then hand over to the
 * form that takes both ends and a count. An empty vector is the answer for arguments that describe
 * no grid.
 */
#include "libs/color/spectrum.h"
#include "libs/color/spectrum_array_resize.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace ov {

bool operator==(const Spectrum& a, const Spectrum& b) {
    // Eigen's own comparison expects equal sizes, so the lengths are settled before the elements
    // are compared.
    if (a.wavelengths.size() != b.wavelengths.size() || a.values.size() != b.values.size())
        return false;
    return a.wavelengths == b.wavelengths && a.values == b.values;
}

void Spectrum::assign(const std::vector<float>& wavelengths_, const std::vector<float>& values_) {
    // resize keeps the allocation when the length stays.
    wavelengths.resize(static_cast<Eigen::Index>(wavelengths_.size()));
    values.resize(static_cast<Eigen::Index>(values_.size()));
    std::copy(wavelengths_.begin(), wavelengths_.end(), wavelengths.data());
    std::copy(values_.begin(), values_.end(), values.data());
}

Spectrum operator*(const Spectrum& a, const Spectrum& b) {
    assert(a.values.size() == b.values.size() && "spectra of different lengths");
    return Spectrum(a.wavelengths, a.values.cwiseProduct(b.values));
}

SpectrumArray::SpectrumArray(const Eigen::VectorXf& wavelengths_, std::size_t count)
    : wavelengths(wavelengths_),
      values(RowMajorMatrixXf::Zero(static_cast<Eigen::Index>(count), wavelengths_.size())) {}

void SpectrumArray::setSpectrum(std::size_t index, const Eigen::VectorXf& spectrumValues) {
    assert(static_cast<Eigen::Index>(index) < values.rows() && "spectrum index out of range");
    assert(spectrumValues.size() == values.cols() && "one value per wavelength");
    values.row(static_cast<Eigen::Index>(index)) = spectrumValues.transpose();
}

Spectrum SpectrumArray::operator[](std::size_t index) const {
    assert(static_cast<Eigen::Index>(index) < values.rows() && "spectrum index out of range");
    return Spectrum(wavelengths, values.row(static_cast<Eigen::Index>(index)).transpose());
}

void resizeSpectrumArray(SpectrumArray& array, std::size_t count) {
    RowMajorMatrixXf& values = array.values;
    const auto rows = static_cast<Eigen::Index>(count);
    // Shrinking copies the first `count` rows and growing copies the old ones: going from 3 to 5
    // spectra keeps 3 rows and leaves two at zero.
    const Eigen::Index kept = std::min(rows, values.rows());
    RowMajorMatrixXf resized = RowMajorMatrixXf::Zero(rows, values.cols());
    resized.topRows(kept) = values.topRows(kept);
    // The new matrix is complete before the swap, so a failed allocation leaves the array as it
    // was.
    values.swap(resized);
}

Eigen::VectorXf getRegularWavelengths(float first, float last,
                                      const detail::name_argument_type<std::size_t, 0>& count) {
    const std::size_t n = count.value;
    // Written as a negated comparison so that a NaN end also gives an empty grid.
    if (!(first < last) || n == 0) return {};
    Eigen::VectorXf out(static_cast<Eigen::Index>(n));
    // A single sample is handled apart because the step below divides by n - 1.
    if (n == 1) {
        out[0] = last;
        return out;
    }
    const double f = first;
    const double l = last;
    // n samples span n - 1 steps: 380 to 780 with 81 samples gives 400 / 80 = 5.
    const double step = (l - f) / static_cast<double>(n - 1);
    // Steps are counted from the end of smaller magnitude, where they lose the least
    // precision; the other end is set exactly.
    if (std::fabs(f) <= std::fabs(l)) {
        for (std::size_t i = 0; i + 1 < n; ++i)
            out[static_cast<Eigen::Index>(i)] = static_cast<float>(f + static_cast<double>(i) * step);
        out[static_cast<Eigen::Index>(n - 1)] = last;
    } else {
        out[0] = first;
        for (std::size_t i = 1; i < n; ++i)
            out[static_cast<Eigen::Index>(i)] =
                static_cast<float>(l - static_cast<double>(n - 1 - i) * step);
    }
    return out;
}

Eigen::VectorXf getRegularWavelengths(float first, float last,
                                      const detail::name_argument_type<float, 0>& interval) {
    if (!(first < last)) return {};
    // A step of 0 or less has no grid to give, and a billion steps are no spectral grid.
    if (!(interval.value > 0.0f)) return {};
    // Adding 0.5 before the floor rounds to the nearest whole number of steps. From 400 to 431 at
    // 10, 3.1 becomes 3 steps, so four samples lie 10.33 apart.
    const float steps = std::floor((last - first) / interval.value + 0.5f);
    // This must come before the integer conversion, which is undefined for infinity, NaN or values
    // too large for the type.
    if (!(steps < 1e9f)) return {};
    std::uint64_t count = static_cast<std::uint64_t>(steps) + 1;
    // An interval more than twice the range rounds to 0 steps. Two samples keep both ends in the
    // grid.
    if (count < 2) count = 2;
    return getRegularWavelengths(first, last, detail::name_argument_type<std::size_t, 0>{count});
}

Eigen::VectorXf getRegularWavelengths(float first,
                                      const detail::name_argument_type<float, 0>& interval,
                                      const detail::name_argument_type<std::size_t, 0>& count) {
    // The count is unsigned, so count - 1 would wrap to a huge number for 0.
    if (count.value == 0) return {};
    const double last =
        static_cast<double>(first) + static_cast<double>(count.value - 1) * interval.value;
    return getRegularWavelengths(first, static_cast<float>(last), count);
}

detail::name_argument_type<float, 0> mean_interval(const Eigen::VectorXf& wavelengths) {
    const Eigen::Index n = wavelengths.size();
    if (n < 2) return {0.0f};
    // The steps add up to last - first, so the inner samples don't matter: 400, 410, 430 gives 30
    // / 2 = 15.
    return {(wavelengths[n - 1] - wavelengths[0]) / static_cast<float>(n - 1)};
}

bool is_regular(const Eigen::VectorXf& wavelengths) {
    const Eigen::Index n = wavelengths.size();
    if (n <= 2) return true;
    // Later steps are measured against this one and not against their predecessor, so a slow drift
    // in spacing is caught too.
    const float step = wavelengths[1] - wavelengths[0];
    for (Eigen::Index i = 2; i < n; ++i)
        if (!(std::fabs((wavelengths[i] - wavelengths[i - 1]) - step) < 5e-5f)) return false;
    return true;
}

}  // namespace ov
