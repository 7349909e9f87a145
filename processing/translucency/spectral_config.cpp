/*
 * Derives wavelength grids, colour specs and smaller configurations from a channel count and the
 * first and last wavelength. Wavelengths are channel centres, and the step between them is
 * computed on demand, so changing the count or an end moves the whole grid.
 */
#include "processing/translucency/spectral_config.h"

#include <cmath>

#include "axf/resource/color_spec.h"
#include "axf/resource/uniform_color.h"
#include "libs/color/spectrum.h"

namespace KORVELT::translucency {

float SpectralConfig::step() const {
    if (channelCount <= 1) return 0.0f;
    // Channels sit on both ends, hence count - 1 intervals: 31 channels from 400 to 700 are 10
    // apart.
    return (lastWavelength - firstWavelength) / static_cast<float>(channelCount - 1);
}

boost::shared_ptr<const axf::resource::ColorSpec> SpectralConfig::getColorSpec() const {
    if (isTristimulus) return axf::resource::ColorSpec::xyzE();
    return axf::resource::ColorSpec::createSpectral(wavelengths(), "spectral");
}

std::vector<float> SpectralConfig::wavelengths() const {
    // The grid of one sample would be the last wavelength; a channel sits at the first.
    if (channelCount == 1) return {firstWavelength};
    if (channelCount <= 0) return {};
    const Eigen::VectorXf grid = ov::getRegularWavelengths(
        firstWavelength, lastWavelength, ov::SampleCount{static_cast<std::size_t>(channelCount)});
    return std::vector<float>(grid.data(), grid.data() + grid.size());
}

SpectralConfig SpectralConfig::downsampled(double factor) const {
    if (isTristimulus || factor <= 1.0) return *this;
    const int count = static_cast<int>(std::ceil(static_cast<double>(channelCount) / factor));
    SpectralConfig out{false, count, firstWavelength, lastWavelength};
    // A single band sits in the middle of the range.
    if (count == 1) {
        out.firstWavelength = out.lastWavelength = (firstWavelength + lastWavelength) * 0.5f;
    } else {
        // Moves both ends inwards to the centres of the merged bands. Four channels from 400 to
        // 700 with factor 2 become two: the offset is 0.5 * 100 = 50, giving 450 and 650, the
        // middles of the old pairs.
        const double offset = (factor - 1.0) * 0.5 * static_cast<double>(step());
        out.firstWavelength = static_cast<float>(firstWavelength + offset);
        out.lastWavelength = static_cast<float>(lastWavelength - offset);
    }
    return out;
}

SpectralConfig SpectralConfig::channel(int i) const {
    // The first wavelength carries the XYZ index here: channel(1) stores 1.
    if (isTristimulus) return {true, 1, static_cast<float>(i), 0.0f};
    // i is not checked; it has to lie in 0 ... channelCount - 1.
    const float w = firstWavelength + static_cast<float>(i) * step();
    return {false, 1, w, w};
}

axf::resource::UniformColor SpectralConfig::makeUniformColor() const {
    return axf::resource::UniformColor(getColorSpec(), 0.0f);
}

}  // namespace KORVELT::translucency
