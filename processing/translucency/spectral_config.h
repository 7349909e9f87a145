// The channel set of a simulation or fit: the three XYZ tristimulus values or spectral bands
// on a regular wavelength grid. A small value type that every stage copies.
#pragma once

#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

namespace axf::resource {
class ColorSpec;
class UniformColor;
}  // namespace axf::resource

namespace KORVELT::translucency {

struct SpectralConfig {
    bool isTristimulus = false;
    int channelCount = 0;
    // In a one-channel tristimulus configuration: the XYZ index of the channel.
    float firstWavelength = 0.0f;
    float lastWavelength = 0.0f;

    // (last - first) / (count - 1); 0 for one channel or none.
    float step() const;

    // "XYZ,E" for a tristimulus configuration, else a spectral spec over `wavelengths`.
    boost::shared_ptr<const axf::resource::ColorSpec> getColorSpec() const;
    // One channel: just the first wavelength; otherwise the regular grid from first to last.
    std::vector<float> wavelengths() const;
    // Fewer, wider bands: ceil(count / factor) of them, centred in the original range. A
    // tristimulus configuration and a factor of at most 1 give the configuration itself.
    SpectralConfig downsampled(double factor) const;
    // The configuration of channel i alone.
    SpectralConfig channel(int i) const;
    // A colour of the configuration's colour spec, every value 0.
    axf::resource::UniformColor makeUniformColor() const;
};

static_assert(sizeof(SpectralConfig) == 16);

}  // namespace KORVELT::translucency
