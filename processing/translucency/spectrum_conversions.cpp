/*
 * Converts between the fixed-capacity channel arrays and the colour library's lists of wavelengths
 * and values. The two importing functions check capacity and value counts first, then branch on
 * isTristimulus: XYZ goes through fromXyz, wavelengths through the spline in resampledTo. The two
 * exporting functions check that the spectrum has the configuration's channel count.
 * resampleChannels stays on the channel arrays and borrows toSpectrum for a one-channel target.
 * Nothing is kept between calls.
 */
#include "processing/translucency/spectrum_conversions.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <string>

#include "axf/resource/color_spec.h"
#include "axf/resource/uniform_color.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/translucency/spectral_config.h"

namespace KORVELT::translucency {

namespace {

using Values = RenderSpectrumT<float>;

// The resampler and the colour transforms read one value per wavelength or channel.
void checkValueCount(Eigen::Index values, Eigen::Index expected) {
    if (values != expected) throw std::runtime_error("Spectrum values do not match wavelengths");
}

// The Map only views the argument's memory; returning it as a VectorXf copies the elements, so the
// argument may be a temporary.
Eigen::VectorXf toVector(const std::vector<float>& values) {
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// xyz must hold three floats even if one is wanted. In a one-channel configuration firstWavelength
// is a component index and no wavelength: 1.0 picks xyz[1], which is Y.
Values fromXyz(const float* xyz, const SpectralConfig& config) {
    Values out;
    out.count = config.channelCount;
    if (config.channelCount == 1) {
        const int component = static_cast<int>(config.firstWavelength);
        assert(component >= 0 && component < 3 && "one-channel XYZ configuration names no X, Y or Z");
        out.values[0] = xyz[component];
    } else {
        std::copy(xyz, xyz + 3, out.values);
    }
    return out;
}

// The final copy writes one float per target wavelength without looking at the array's capacity,
// so callers run checkCapacity first.
Values resampledTo(const Eigen::VectorXf& wavelengths, const Eigen::VectorXf& values, const SpectralConfig& config) {
    const Eigen::VectorXf target = toVector(config.wavelengths());
    const Eigen::VectorXf resampled = ov::SpectrumResampler(wavelengths, target).resample(values);
    Values out;
    out.count = config.channelCount;
    std::copy(resampled.data(), resampled.data() + resampled.size(), out.values);
    return out;
}

void checkCount(const Values& spectrum, const SpectralConfig& config) {
    if (spectrum.count != config.channelCount) throw std::runtime_error("Spectral config does not match spectrum");
}

// The intersection of [a0, a1] and [b0, b1]; 0 when they do not overlap.
double overlap(double a0, double a1, double b0, double b1) {
    // Bands that lie apart give a negative difference, which max turns into 0: [0, 2] and [3, 5]
    // give 2 - 3 = -1, so 0, while [0, 4] and [3, 5] give 4 - 3 = 1.
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

void checkCapacity(const SpectralConfig& config) { checkChannelCapacity(config.channelCount); }

}  // namespace

void checkChannelCapacity(int channelCount) {
    if (channelCount > Values::capacity)
        throw std::runtime_error("Too many spectral channels (" + std::to_string(channelCount) + " > " +
                                 std::to_string(Values::capacity) + ")");
}

Values fromSpectrum(const ov::Spectrum& spectrum, const SpectralConfig& config) {
    checkCapacity(config);
    // The two lists have separate lengths and readSpectrum fills them uncompared, so their pairing
    // is tested here, before either route reads them.
    checkValueCount(spectrum.values.size(), spectrum.wavelengths.size());
    if (config.isTristimulus) {
        Eigen::VectorXf xyz;
        if (!axf::resource::spectrumToColor(spectrum, *axf::resource::ColorSpec::xyzE(), xyz, 1))
            throw std::runtime_error("Cannot convert spectrum to XYZ");
        return fromXyz(xyz.data(), config);
    }
    return resampledTo(spectrum.wavelengths, spectrum.values, config);
}

Values fromUniformColor(const axf::resource::UniformColor& color, const SpectralConfig& config) {
    checkCapacity(config);
    const axf::resource::ColorSpec& spec = *color.getColorSpec();
    const Eigen::VectorXf& values = color.getValue();
    // A tristimulus target takes a colour of whatever spec has a transform to XYZ, spectral or
    // not, so the values are counted against the spec's channels and not against wavelengths.
    if (config.isTristimulus) {
        checkValueCount(values.size(), static_cast<Eigen::Index>(spec.getNumChannels()));
        const axf::resource::ColorTransformPtr toXyz = spec.getTransformTo(*axf::resource::ColorSpec::xyzE(), 1, 1);
        if (!toXyz || toXyz->getOutputChannelCount() != 3) throw std::runtime_error("Cannot convert color to XYZ");
        float xyz[3] = {};
        const std::size_t n = static_cast<std::size_t>(values.size());
        toXyz->apply({values.data(), n, values.data() + n}, {xyz, 3});
        return fromXyz(xyz, config);
    }
    if (!spec.isSpectral())
        throw std::runtime_error("Currently, conversion color -> spectrum in translucency lib unsupported");
    const Eigen::VectorXf wavelengths = toVector(color.getWavelengths());
    checkValueCount(values.size(), wavelengths.size());
    return resampledTo(wavelengths, values, config);
}

// Works for both kinds of configuration, because the colour spec comes from the same configuration
// that the values were counted against.
axf::resource::UniformColor toUniformColor(const Values& spectrum, const SpectralConfig& config) {
    checkCount(spectrum, config);
    return axf::resource::UniformColor(std::vector<float>(spectrum.values, spectrum.values + spectrum.count),
                                       config.getColorSpec());
}

ov::Spectrum toSpectrum(const Values& spectrum, const SpectralConfig& config) {
    checkCount(spectrum, config);
    if (config.isTristimulus) throw std::runtime_error("Currently, conversion XYZ -> spectrum unsupported");
    return ov::Spectrum(toVector(config.wavelengths()),
                        Eigen::Map<const Eigen::VectorXf>(spectrum.values, spectrum.count));
}

Values resampleChannels(const Values& source, const SpectralConfig& from, const SpectralConfig& to) {
    if (from.isTristimulus || to.isTristimulus)
        throw std::runtime_error("Spectral resampling not allowed for XYZ values");
    if (from.channelCount != source.count) throw std::runtime_error("Source config does not match in resampling");
    checkCapacity(to);

    Values out;
    // One source channel has no neighbour to give it a band width, so this case comes before
    // step() is used. The value is repeated: 0.5 into four channels gives 0.5 four times.
    if (source.count == 1) {
        out.fill(source.values[0], to.channelCount);
        return out;
    }
    if (to.channelCount == 1) {
        out.fill(0.0f, 1);
        // No source channels: no band overlaps, as below.
        if (source.count == 0) return out;
        const ov::Spectrum resampled = ov::resampled(toSpectrum(source, from), toVector(to.wavelengths()));
        out.values[0] = resampled.values[0];
        return out;
    }

    out.count = to.channelCount;
    const double stepFrom = from.step();
    const double stepTo = to.step();
    // Sources at 400, 500, 600 and 700 (step 100) and targets at 400 and 700 (step 300): target 0
    // covers 250 to 550 and overlaps sources 0 and 1 by 100 each, so it becomes their mean; target
    // 1 covers 550 to 850 and averages sources 2 and 3.
    for (int i = 0; i < to.channelCount; ++i) {
        const double lo = to.firstWavelength + (i - 0.5) * stepTo;
        const double hi = to.firstWavelength + (i + 0.5) * stepTo;
        double weighted = 0.0;
        double weights = 0.0;
        for (int j = 0; j < source.count; ++j) {
            const double w = overlap(lo, hi, from.firstWavelength + (j - 0.5) * stepFrom,
                                     from.firstWavelength + (j + 0.5) * stepFrom);
            weighted += source.values[j] * w;
            weights += w;
        }
        // Dividing by the overlap found, not by the full band width, keeps a target band that
        // sticks out of the source range from being darkened. A band without overlap has weight 0
        // and becomes 0 instead of NaN.
        out.values[i] = weights == 0.0 ? 0.0f : static_cast<float>(weighted / weights);
    }
    return out;
}

}  // namespace KORVELT::translucency
