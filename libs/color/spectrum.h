// Spectra and wavelength grids of the colour library.
//
// Wavelengths are nanometres, strictly ascending, in Eigen column vectors of float; general
// matrices are dynamic row-major float matrices. These value types cross library boundaries by
// value, so their field order is part of the interface. Only Eigen's core module is included.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace ov {

// The general matrix of the colour library: row-major, dynamic size.
using RowMajorMatrixXf = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

namespace detail {

// One field that names an argument: name_argument_type<float, 0> is a wavelength interval or
// resolution in nm, name_argument_type<std::size_t, 0> a sample count. Brace-initialised.
template <class T, int Tag>
struct name_argument_type {
    T value;
};

}  // namespace detail

using WavelengthInterval = detail::name_argument_type<float, 0>;
using SampleCount = detail::name_argument_type<std::size_t, 0>;

struct Spectrum {
    Eigen::VectorXf wavelengths;
    Eigen::VectorXf values;

    Spectrum() = default;
    Spectrum(const Eigen::VectorXf& wavelengths_, const Eigen::VectorXf& values_)
        : wavelengths(wavelengths_), values(values_) {}

    // Copies both lists as they are; their lengths are not compared.
    void assign(const std::vector<float>& wavelengths_, const std::vector<float>& values_);

    // A spectrum with no values is empty; resampling leaves it alone.
    bool isEmpty() const { return values.size() == 0; }

    Spectrum& operator*=(float factor) {
        values *= factor;
        return *this;
    }

    // Both vectors element by element (vectors of different lengths are unequal).
    friend bool operator==(const Spectrum& a, const Spectrum& b);
};

// Value by value; the product keeps the left operand's wavelengths. Both hold the same count.
Spectrum operator*(const Spectrum& a, const Spectrum& b);

// Several spectra over one grid: row s of `values` is spectrum s at every wavelength.
// Colour-matching functions are three rows, x-bar, y-bar, z-bar.
struct SpectrumArray {
    Eigen::VectorXf wavelengths;
    RowMajorMatrixXf values;

    SpectrumArray() = default;
    // `count` spectra, every value 0.
    SpectrumArray(const Eigen::VectorXf& wavelengths_, std::size_t count);

    std::size_t getSpectrumCount() const { return static_cast<std::size_t>(values.rows()); }

    // Copies `spectrumValues` (one per wavelength) into row `index`.
    void setSpectrum(std::size_t index, const Eigen::VectorXf& spectrumValues);

    // Spectrum `index` (a row) on the array's wavelengths.
    Spectrum operator[](std::size_t index) const;
};

// Regular grids from `first` to `last`, both included, computed in double and rounded to float.
// Empty when first >= last or the count is 0; a count of 1 gives the single value `last`.
Eigen::VectorXf getRegularWavelengths(float first, float last,
                                      const detail::name_argument_type<std::size_t, 0>& count);
// The interval is stretched or shrunk to a whole number of steps (at least one). Empty, too,
// for an interval of 0 or less and for a billion steps or more.
Eigen::VectorXf getRegularWavelengths(float first, float last,
                                      const detail::name_argument_type<float, 0>& interval);
// first, first + interval, ..., first + (count - 1) * interval.
Eigen::VectorXf getRegularWavelengths(float first,
                                      const detail::name_argument_type<float, 0>& interval,
                                      const detail::name_argument_type<std::size_t, 0>& count);

// (last - first) / (n - 1); 0 for fewer than two samples.
detail::name_argument_type<float, 0> mean_interval(const Eigen::VectorXf& wavelengths);

// Every step within 5e-5 nm of the first one; grids of up to two samples are regular.
bool is_regular(const Eigen::VectorXf& wavelengths);

}  // namespace ov
