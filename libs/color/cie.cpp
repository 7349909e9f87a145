/*
 * Turns constant colorimetric tables into spectrum objects and derives integration weights from
 * sampled wavelengths. Colour-matching functions and the reference chart are copied unscaled,
 * while illuminant spectra are normalised on the way out. Both integration functions get their
 * sample widths from one helper, so a vector and a matrix built on the same wavelengths weigh
 * samples alike. No state is kept between calls.
 */
#include "libs/color/cie.h"

#include "libs/color/detail/cie_tables.h"

#include <stdexcept>

namespace ov {

namespace {

// The wavelength count and the column count both follow from the table's row count N, so they
// can't disagree; the last wavelength is first + 5 * (N - 1).
template <std::size_t N>
SpectrumArray makeCmf(const detail::CmfRow (&table)[N], float first) {
    SpectrumArray out(getRegularWavelengths(first, detail::name_argument_type<float, 0>{5.0f},
                                            detail::name_argument_type<std::size_t, 0>{N}),
                      3);
    for (std::size_t i = 0; i < N; ++i) {
        const auto c = static_cast<Eigen::Index>(i);
        out.values(0, c) = table[i].x;
        out.values(1, c) = table[i].y;
        out.values(2, c) = table[i].z;
    }
    return out;
}

[[noreturn]] void throwUnsupported() {
    throw std::invalid_argument("Unsupported CIE Illuminant value");
}

// An inner sample reaches halfway to each neighbour and an end sample gets the whole adjacent
// step: 400, 410, 430 give widths 10, 15, 20. A single sample has no interval and gets width 1,
// which leaves its value unchanged; that case must return before w[1] is read.
Eigen::VectorXf sampleWidths(const Eigen::VectorXf& w, bool useMeanInterval) {
    const Eigen::Index n = w.size();
    Eigen::VectorXf widths(n);
    if (n == 0) return widths;
    if (useMeanInterval && n > 1) {
        widths.setConstant(mean_interval(w).value);
        return widths;
    }
    if (n == 1) {
        widths[0] = 1.0f;
        return widths;
    }
    widths[0] = w[1] - w[0];
    widths[n - 1] = w[n - 1] - w[n - 2];
    for (Eigen::Index i = 1; i + 1 < n; ++i) widths[i] = (w[i + 1] - w[i - 1]) / 2.0f;
    return widths;
}

}  // namespace

SpectrumArray getCIEXYZ_1931() { return makeCmf(detail::kCie1931, 360.0f); }
SpectrumArray getCIEXYZ_1960() { return makeCmf(detail::kCie1964, 360.0f); }
SpectrumArray getCIEXYZ_2006() { return makeCmf(detail::kCie2006, 390.0f); }

Spectrum getCIEIlluminantSpectrum(CIEIlluminant illuminant) {
    const int index = static_cast<int>(illuminant);
    if (index < 0 || index > static_cast<int>(CIEIlluminant::E)) throwUnsupported();
    Spectrum out(getRegularWavelengths(380.0f, 780.0f, detail::name_argument_type<std::size_t, 0>{81}),
                 Eigen::VectorXf::Ones(81));
    // The spectrum was built as all ones, which is already E, so no table row is read for it.
    if (illuminant == CIEIlluminant::E) return out;
    const double* spd = detail::kIlluminantSpd[index];
    double sum = 0.0;
    for (int i = 0; i < 81; ++i) sum += spd[i];
    // Dividing by the mean makes the 81 results add up to about 81, whatever scale the table row
    // uses.
    const double mean = sum / 81.0;
    for (int i = 0; i < 81; ++i) out.values[i] = static_cast<float>(spd[i] / mean);
    return out;
}

MatrixT<float, 2, 1> getCIEIlluminantChromaticity(CIEIlluminant illuminant) {
    namespace c = detail::chromaticity;
    detail::Chromaticity xy{};
    switch (illuminant) {
        case CIEIlluminant::A: xy = c::A; break;
        case CIEIlluminant::D65: xy = c::D65; break;
        case CIEIlluminant::D50: xy = c::D50; break;
        case CIEIlluminant::D75: xy = c::D75; break;
        case CIEIlluminant::F1: xy = c::F1; break;
        case CIEIlluminant::F4: xy = c::F4; break;
        case CIEIlluminant::F8: xy = c::F8; break;
        case CIEIlluminant::F12: xy = c::F12; break;
        case CIEIlluminant::D55: xy = c::D55; break;
        case CIEIlluminant::F2: xy = c::F2; break;
        case CIEIlluminant::F7: xy = c::F7; break;
        case CIEIlluminant::F11: xy = c::F11; break;
        case CIEIlluminant::E: xy = c::E; break;
        // Covers out-of-range values and also illuminants that do have a spectrum, such as C, so
        // success in getCIEIlluminantSpectrum doesn't imply a chromaticity here.
        default: throwUnsupported();
    }
    return MatrixT<float, 2, 1>(xy.x, xy.y);
}

SpectrumArray getFundasyClassic() {
    SpectrumArray out(getRegularWavelengths(380.0f, 730.0f, detail::name_argument_type<std::size_t, 0>{36}), 24);
    for (Eigen::Index k = 0; k < 24; ++k)
        for (Eigen::Index i = 0; i < 36; ++i) out.values(k, i) = detail::kFundasyClassic[k][i];
    return out;
}

Eigen::VectorXf rectangularIntegrationVector(const Spectrum& spectrum, bool useMeanInterval) {
    return sampleWidths(spectrum.wavelengths, useMeanInterval).cwiseProduct(spectrum.values);
}

RowMajorMatrixXf rectangularIntegrationMatrix(const SpectrumArray& spectra, bool useMeanInterval) {
    const Eigen::VectorXf widths = sampleWidths(spectra.wavelengths, useMeanInterval);
    // After the transpose a row is one wavelength, so a single width scales all spectra at that
    // sample.
    RowMajorMatrixXf out = spectra.values.transpose();
    for (Eigen::Index i = 0; i < out.rows(); ++i) out.row(i) *= widths[i];
    return out;
}

}  // namespace ov
