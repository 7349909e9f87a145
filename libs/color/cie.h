// Published colorimetric tables: CIE colour-matching functions, the CIE illuminants with their
// spectra and chromaticities, the 24-patch reference chart, and rectangle-rule integration
// weights for sampled spectra. Every table is built afresh on each call and returned by value.
#pragma once

#include "libs/color/matrix.h"
#include "libs/color/spectrum.h"

namespace ov {

// The numeric values cross library boundaries (AxF illuminant names map onto them).
enum class CIEIlluminant : int {
    A = 0,
    D65 = 1,
    D50 = 2,
    D75 = 3,
    F1 = 4,
    F4 = 5,
    F8 = 6,
    F12 = 7,
    HP1 = 8,
    HP3 = 9,
    D55 = 10,
    C = 11,
    F2 = 12,
    F3 = 13,
    F5 = 14,
    F6 = 15,
    F7 = 16,
    F9 = 17,
    F10 = 18,
    F11 = 19,
    HP2 = 20,
    HP4 = 21,
    HP5 = 22,
    E = 23,
};

// Colour-matching functions as three rows x-bar, y-bar, z-bar.
// CIE 1931 2-degree observer, the library's own table: 360 to 830 nm at 5 nm.
SpectrumArray getCIEXYZ_1931();
// CIE 1964 10-degree supplementary observer: 360 to 830 nm at 5 nm.
SpectrumArray getCIEXYZ_1960();
// CIE 2006 2-degree XYZ functions from the CIE 2006 cone fundamentals: 390 to 830 nm at 5 nm.
SpectrumArray getCIEXYZ_2006();

// The relative spectral power distribution on 380, 385, ..., 780 nm, normalised to mean 1
// (E is 1 everywhere). std::invalid_argument "Unsupported CIE Illuminant value" outside 0-23.
Spectrum getCIEIlluminantSpectrum(CIEIlluminant illuminant);

// The tabulated xy chromaticity; std::invalid_argument "Unsupported CIE Illuminant value" for
// the illuminants without one (C, F3, F5, F6, F9, F10, the HP lamps) and values outside 0-23.
MatrixT<float, 2, 1> getCIEIlluminantChromaticity(CIEIlluminant illuminant);

// Reflectance factors of the 24-patch reference chart, 380 to 730 nm at 10 nm. Row k is the
// patch in column 6 - k / 4 (from the left) and row 4 - k % 4 (from the top).
SpectrumArray getFundasyClassic();

// Element i is the width of sample i times its value: the dot product with another spectrum
// on the same wavelengths is the rectangle-rule integral of the product. The outer samples get
// a full step; with useMeanInterval every sample gets the mean interval.
Eigen::VectorXf rectangularIntegrationVector(const Spectrum& spectrum, bool useMeanInterval);

// One row per wavelength, one column per spectrum of the array: values (row vector) times this
// matrix gives one integral per spectrum, the tristimulus values for colour-matching functions.
RowMajorMatrixXf rectangularIntegrationMatrix(const SpectrumArray& spectra, bool useMeanInterval);

}  // namespace ov
