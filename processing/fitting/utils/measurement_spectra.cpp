#include "processing/fitting/utils/measurement_spectra.h"

#include <vector>

#include "libs/color/spectrum_resampler.h"
#include "libs/measurement/data/measurement.h"
#include "libs/measurement/data/sample.h"

namespace KORVELT::fitting::utils {

std::optional<ov::SpectrumArray> resampleMeasurementSpectra(const ov::measurement::Measurement& measurement) {
    std::vector<const ov::measurement::Sample*> kept;
    Eigen::VectorXf common;
    for (const ov::measurement::Sample& sample : measurement) {
        const std::optional<Eigen::VectorXf> wavelengths = sample.getWavelengths();
        if (!wavelengths || !sample.isUniform()) continue;
        if (kept.empty())
            common = *wavelengths;
        else if (!ov::detail::equalWavelengths(common, *wavelengths))  // NaN never equal
            common = ov::getCommonWavelengths(common, *wavelengths);
        kept.push_back(&sample);
    }
    if (kept.empty()) return std::nullopt;

    ov::SpectrumArray spectra(common, kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const ov::Spectrum spectrum(*kept[i]->getWavelengths(), kept[i]->getValue(0, 0).transpose());
        // Samples read from archives are not checked against their wavelengths: a row whose
        // values do not match its grid stays zero rather than being read past its end.
        if (spectrum.values.size() != spectrum.wavelengths.size()) continue;
        const ov::Spectrum onGrid = ov::resampled(spectrum, common);
        if (onGrid.values.size() == common.size()) spectra.setSpectrum(i, onGrid.values);
    }
    return spectra;
}

}  // namespace KORVELT::fitting::utils
