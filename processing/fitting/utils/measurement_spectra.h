// The spectra of a measurement on one wavelength grid: the basis from which spectralizers turn
// fitted colours back into spectra of the measured material.
#pragma once

#include <optional>

#include "libs/color/spectrum.h"

namespace ov::measurement {
class Measurement;
}

namespace KORVELT::fitting::utils {

// One row per uniform sample with wavelengths, in sample order, its value at pixel (0, 0)
// resampled to the samples' common wavelengths; empty when no sample qualifies.
std::optional<ov::SpectrumArray> resampleMeasurementSpectra(const ov::measurement::Measurement& measurement);

}  // namespace KORVELT::fitting::utils
