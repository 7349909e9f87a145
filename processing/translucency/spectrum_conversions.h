// Moving channel values between the simulator's render spectra and the system's colour
// representations: measured spectra, AxF uniform colours and other channel configurations.
// Called per data set or material update, never per ray, so each call may allocate.
#pragma once

#include "processing/translucency/render_spectrum.h"

namespace ov {
struct Spectrum;
}

namespace axf::resource {
class UniformColor;
}

namespace KORVELT::translucency {

struct SpectralConfig;

// The results have the configuration's channel count. A configuration of more channels than a
// render spectrum holds fails with "Too many spectral channels (<n> > 36)", and a source whose
// value count differs from its wavelength (or colour-spec channel) count with "Spectrum values
// do not match wavelengths": both would otherwise run past the end of a buffer.
//
// The first of the two checks alone, for objects that size their spectra from a configuration.
void checkChannelCapacity(int channelCount);

// Spectral configurations resample along a natural cubic spline (0 outside the source range);
// tristimulus ones integrate into "XYZ,E", a one-channel configuration keeping the XYZ
// component its `firstWavelength` names.
RenderSpectrumT<float> fromSpectrum(const ov::Spectrum& spectrum, const SpectralConfig& config);
// Only spectral colours convert into spectral configurations.
RenderSpectrumT<float> fromUniformColor(const axf::resource::UniformColor& color, const SpectralConfig& config);

axf::resource::UniformColor toUniformColor(const RenderSpectrumT<float>& spectrum, const SpectralConfig& config);
// Spectral configurations only.
ov::Spectrum toSpectrum(const RenderSpectrumT<float>& spectrum, const SpectralConfig& config);

// Between two spectral configurations: box-filtered bands (each channel covers half a step on
// either side), a one-channel source spread over every target channel, a one-channel target
// read off the spline.
RenderSpectrumT<float> resampleChannels(const RenderSpectrumT<float>& source, const SpectralConfig& from,
                                        const SpectralConfig& to);

}  // namespace KORVELT::translucency
